// The general exception of the system: a code and a message text. Thrown by value,
// caught by reference.
#pragma once

#include "platform/text/CString.h"

namespace mySTL {

class Error {
 public:
  Error() = default;
  Error(LONG code, const CString& text) : m_code(code), m_text(text) {}

  LONG GetCode() const { return m_code; }
  const CString& GetText() const { return m_text; }

 protected:
  LONG m_code = 0;
  CString m_text;
};

}  // namespace mySTL
