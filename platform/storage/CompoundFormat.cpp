/*
 * Holds the name rules and the error mapping for compound files: how entry names are ordered,
 * which are allowed, and which storage error stands for an errno.
 */
#include "platform/storage/CompoundFormat.h"

#include <cerrno>

#include "platform/storage/Storage.h"
#include "platform/text/Codec.h"

namespace kel::cfb {

// Length decides first and letters only between equal lengths, so "Z" comes before "aa". Case is
// ignored: "Data" and "DATA" give 0 and count as the same name.
int CompareNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = kel::ToUpper(a[i]), y = kel::ToUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The limit counts UTF-16 units, so a character outside the basic plane uses two.
bool IsValidName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameChars) return false;
  for (char16_t c : name)
    if (c == 0 || c == u'/' || c == u'\\' || c == u':' || c == u'!') return false;
  return true;
}

// The writing flag matters for ENOENT, where a write blames the path and a read the file, and for
// the fallback, which names the kind of access that failed.
HRESULT ErrorFromErrno(int e, bool writing) {
  switch (e) {
    case ENOENT: return writing ? STG_E_PATHNOTFOUND : STG_E_FILENOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return STG_E_PATHNOTFOUND;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return STG_E_ACCESSDENIED;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENOSPC:
    case EDQUOT: return STG_E_MEDIUMFULL;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case EWOULDBLOCK: return STG_E_SHAREVIOLATION;
    default: return writing ? STG_E_WRITEFAULT : STG_E_READFAULT;
  }
}

}  // namespace kel::cfb
