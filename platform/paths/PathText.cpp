/*
 * Converts path text between UTF-16 and UTF-8; only the way to POSIX changes separators.
 */
#include "platform/paths/PathText.h"

#include "platform/text/Codec.h"

namespace kel {

bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool HasDriveLetter(std::u16string_view p) {
  return p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
}

std::string ToPosixPath(const CString& path) {
  std::u16string_view v = path.View();
  // The drive test looks at two characters, so "C:a.txt" without a separator is refused too.
  if (v.empty() || HasDriveLetter(v) || (v.size() >= 2 && v[0] == u'\\' && v[1] == u'\\')) return std::string();
  std::u16string s(v);
  for (char16_t& c : s)
    if (c == u'\\') c = u'/';
  return Utf16ToUtf8(s);
}

CString FromPosixPath(const std::string& path) { return CString::FromUtf8(path); }

}  // namespace kel
