// Small readers the query engine's filters share: numbers and switches of elements,
// whether a date bound is set, and the column names a sort key may name.
#pragma once

#include "kelmirshare/datamanager/DataManDefs.h"
#include "platform/text/CString.h"

namespace XMLParse {
struct XMLNode;
}

namespace QelDataMan {

// The element's text as a decimal number (blanks and a sign, digits up to the first
// other character; 0 without a number).
long ReadNumber(const XMLParse::XMLNode& node);
// A number, 0 meaning off.
inline bool ReadSwitch(const XMLParse::XMLNode& node) { return ReadNumber(node) != 0; }
// A date bound counts only strictly between 1970-01-01 and 2038-01-01.
inline bool IsDateSet(double date) { return date > 25569.0 && date < 50406.0; }
// The text of a local date inside "#...#": "yyyy-mm-dd hh:mm:ss".
CString CDateText(double date);
// The column of the binder map that the name names (letter case aside), in the map's
// spelling; empty for any other name.
CString BinderColumn(const VYXBIND* map, const CString& name);

}  // namespace QelDataMan
