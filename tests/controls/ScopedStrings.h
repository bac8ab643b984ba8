// Resource texts a test chooses: while an object lives, the listed string ids give
// the test's texts and every other id the resource library's.
#pragma once

#include <map>

#include "platform/text/CString.h"

namespace kel::test {

class ScopedStrings {
 public:
  explicit ScopedStrings(std::map<UINT, CString> texts) : m_previous(GetCStringResourceLoader()) {
    Texts() = std::move(texts);
    Previous() = m_previous;
    SetCStringResourceLoader(&Load);
  }
  ~ScopedStrings() {
    SetCStringResourceLoader(m_previous);
    Texts().clear();
  }
  ScopedStrings(const ScopedStrings&) = delete;
  ScopedStrings& operator=(const ScopedStrings&) = delete;

 private:
  static std::map<UINT, CString>& Texts() {
    static std::map<UINT, CString> texts;
    return texts;
  }
  static CStringResourceLoader& Previous() {
    static CStringResourceLoader previous = nullptr;
    return previous;
  }
  static bool Load(UINT id, CString& out) {
    auto it = Texts().find(id);
    if (it != Texts().end()) {
      out = it->second;
      return true;
    }
    return Previous() && Previous()(id, out);
  }
  CStringResourceLoader m_previous;
};

}  // namespace kel::test
