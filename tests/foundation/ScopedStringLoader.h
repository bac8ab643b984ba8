// Installs a string-id loader for one test case and puts the one in force back at
// the end, so later cases read the library's own texts again.
#pragma once

#include "platform/text/CString.h"

namespace kel::test {

class ScopedStringLoader {
 public:
  explicit ScopedStringLoader(CStringResourceLoader loader) : m_previous(GetCStringResourceLoader()) {
    SetCStringResourceLoader(loader);
  }
  ~ScopedStringLoader() { SetCStringResourceLoader(m_previous); }
  ScopedStringLoader(const ScopedStringLoader&) = delete;
  ScopedStringLoader& operator=(const ScopedStringLoader&) = delete;

 private:
  CStringResourceLoader m_previous;
};

}  // namespace kel::test
