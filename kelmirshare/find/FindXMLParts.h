// Small readers the query engine's filters share: numbers and switches of elements,
// whether a date bound is set, and the column names a sort key may name.
#pragma once

#include <vector>

#include "kelmirshare/datamanager/DataManDefs.h"
#include "platform/text/CString.h"

namespace XMLParse {
struct XMLNode;
}

namespace QelDataMan {

class MManager;

// The theme ids of a query's theme scope: those of the theme GUIDs (brace form) that
// have a change record, or every theme (by name) when the list is empty.
std::vector<long> ThemeIdsOfScope(const MManager* man, const std::vector<CString>& themeGUIDs);

// The element's text as a decimal number (blanks and a sign, digits up to the first
// other character; 0 without a number).
long ReadNumber(const XMLParse::XMLNode& node);
// A number, 0 meaning off.
inline bool ReadSwitch(const XMLParse::XMLNode& node) { return ReadNumber(node) != 0; }
// A date bound counts only strictly between 1970-01-01 and 2038-01-01.
inline bool IsDateSet(double date) { return date > 25569.0 && date < 50406.0; }
// The text of a local date inside "#...#": "yyyy-mm-dd hh:mm:ss".
CString CDateText(double date);
// A GUID in brace form as the SQL literal '{...}'.
inline CString QuotedGuid(const CString& guid) { return CString(u"'") + guid + u"'"; }
// The double-quoted LIKE literal "*text*": the text contained, its wildcards and
// quotes taken as written.
CString ContainsPattern(const CString& text);
// The column of the binder map that the name names (letter case aside), in the map's
// spelling; empty for any other name.
CString BinderColumn(const VYXBIND* map, const CString& name);

}  // namespace QelDataMan
