// The SQL of the stored query codes the find engine owns (unfiled, synchronise,
// last synchronised, unread, recently used, my shares, broken links ...).
#pragma once

#include "platform/text/CString.h"

namespace QelDataMan {

class MManager;

// The text a code answers when it can list nothing now (a theme never synchronised
// for the last-synchronised codes). Callers treat it as a query without rows.
const CString& EmptyQueryText();

// The whole SQL of a code for the kinds, in the theme (0 or less: the current one);
// an empty text for a code the engine does not own. 12045 for a code that needs the
// current theme or role without one.
CString QueryCodeToSQL(const MManager* man, long code, long kinds, long themeId);

// The SQL of a code for counting its list: the same rows, as many as the list keeps,
// without the list's order (a count needs none). Otherwise as QueryCodeToSQL.
CString QueryCodeCountSQL(const MManager* man, long code, long kinds, long themeId);

}  // namespace QelDataMan
