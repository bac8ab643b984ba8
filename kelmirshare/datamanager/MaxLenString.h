// A text field that never holds more than its maximum number of characters.
#pragma once

#include "platform/text/CString.h"

namespace QelDataMan {

class CMaxLenString {
 public:
  explicit CMaxLenString(LONG maxLength = 255) : m_maxLength(maxLength) {}
  CMaxLenString(const CString& text, LONG maxLength = 255) : m_maxLength(maxLength) { Set(text); }

  // Keeps only the first maximum characters (none for a maximum of 0 or below),
  // never half of a surrogate pair.
  void Set(const CString& text) {
    if (m_maxLength <= 0) {
      m_value.Empty();
    } else if (text.GetLength() > m_maxLength) {
      int keep = m_maxLength;
      char16_t last = text.GetAt(keep - 1);
      if (last >= 0xD800 && last <= 0xDBFF) --keep;
      m_value = text.Left(keep);
    } else {
      m_value = text;
    }
  }
  CMaxLenString& operator=(const CString& text) {
    Set(text);
    return *this;
  }
  const CString& Get() const { return m_value; }
  operator const CString&() const { return m_value; }  // NOLINT(google-explicit-constructor)
  LONG GetMaxLength() const { return m_maxLength; }

 private:
  CString m_value;
  LONG m_maxLength;
};

}  // namespace QelDataMan
