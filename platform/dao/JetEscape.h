// The one way text from outside is placed into Jet SQL text: escaped for the quote
// that encloses it, and with LIKE wildcards made literal where it is to match as
// written. (Values can also be bound as parameters: Database::Prepare.)
#pragma once

#include "platform/text/CString.h"

namespace kel::dao {

// Text for inside a double-quoted Jet literal: each " becomes " + chr(34) + "
// (the literal is closed, chr(34) concatenated, the literal reopened).
CString EscapeDoubleQuoted(const CString& text);
// Text for inside an apostrophe literal: each ' is doubled.
CString EscapeSingleQuoted(const CString& text);
// The whole double-quoted literal: "..." around EscapeDoubleQuoted.
CString QuoteText(const CString& text);
// Text to be matched literally inside a LIKE pattern: * ? # and [ are put in
// brackets ([*] [?] [#] [[]). Escape the quotes afterwards for the literal.
CString EscapeLikePattern(const CString& text);

}  // namespace kel::dao
