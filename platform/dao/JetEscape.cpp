/*
 * Builds pieces of Jet SQL text by rewriting a copy of the input, leaving the caller's string as
 * it was.
 */
#include "platform/dao/JetEscape.h"

namespace kel::dao {

CString EscapeDoubleQuoted(const CString& text) {
  CString r(text);
  r.Replace(u"\"", u"\" + chr(34) + \"");
  return r;
}

CString EscapeSingleQuoted(const CString& text) {
  CString r(text);
  r.Replace(u"'", u"''");
  return r;
}

CString QuoteText(const CString& text) { return CString(u"\"") + EscapeDoubleQuoted(text) + u"\""; }

CString EscapeLikePattern(const CString& text) {
  std::u16string r;
  for (char16_t c : text.View()) {
    // A lone ] needs no brackets: it has a meaning only after an opening [.
    if (c == '*' || c == '?' || c == '#' || c == '[') {
      r.push_back('[');
      r.push_back(c);
      r.push_back(']');
    } else {
      r.push_back(c);
    }
  }
  return CString(r);
}

}  // namespace kel::dao
