// CString: the system's reference-counted UTF-16 string, with the operations of the
// Windows string class the code is written against (Find, Mid, Format, GetBuffer, ...).
// Copies share one buffer until one of them is changed.
#pragma once

#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

class CString {
 public:
  typedef char16_t XCHAR;
  typedef const char16_t* PCXSTR;

  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  // A pointer value up to 0xFFFF is taken as a string id and the text loaded, as
  // the platform's string class does.
  CString(const char16_t* s);  // NOLINT(google-explicit-constructor)
  CString(const char16_t* s, int length);
  CString(char16_t ch, int repeat = 1);
  // From "ANSI" (Windows-1252) text.
  CString(const char* s);  // NOLINT(google-explicit-constructor)
  CString(const char* s, int length);
  CString(std::u16string_view s);  // NOLINT(google-explicit-constructor)
  CString(const std::u16string& s);  // NOLINT(google-explicit-constructor)
  CString(std::u16string&& s);       // NOLINT(google-explicit-constructor) takes the text over

  static CString FromUtf8(std::string_view s);
  std::string ToUtf8() const;
  std::string ToAnsi() const;
  std::u16string_view View() const { return std::u16string_view(GetString(), GetLength()); }
  std::u16string Str() const { return std::u16string(View()); }

  int GetLength() const { return m_p ? static_cast<int>(m_p->size()) : 0; }
  bool IsEmpty() const { return GetLength() == 0; }
  void Empty() { m_p.reset(); }
  PCXSTR GetString() const { return m_p ? m_p->c_str() : u""; }
  operator PCXSTR() const { return GetString(); }  // NOLINT(google-explicit-constructor)
  char16_t GetAt(int i) const;
  void SetAt(int i, char16_t ch);
  char16_t operator[](int i) const { return GetAt(i); }

  CString& operator=(const char16_t* s);
  CString& operator=(const char* s);
  CString& operator=(char16_t ch);
  CString& operator+=(const CString& s);
  CString& operator+=(const char16_t* s);
  CString& operator+=(const char* s);
  CString& operator+=(char16_t ch);
  CString& operator+=(char ch) { return *this += static_cast<char16_t>(static_cast<unsigned char>(ch)); }
  void Append(const char16_t* s, int length);
  void AppendChar(char16_t ch) { *this += ch; }

  int Compare(const char16_t* s) const;
  int CompareNoCase(const char16_t* s) const;

  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString SpanIncluding(const char16_t* chars) const;
  CString SpanExcluding(const char16_t* chars) const;

  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  CString& Trim();
  CString& Trim(char16_t ch);
  CString& Trim(const char16_t* chars);
  CString& TrimLeft();
  CString& TrimLeft(char16_t ch);
  CString& TrimLeft(const char16_t* chars);
  CString& TrimRight();
  CString& TrimRight(char16_t ch);
  CString& TrimRight(const char16_t* chars);
  CString& Truncate(int length);

  int Find(char16_t ch, int start = 0) const;
  int Find(const char16_t* sub, int start = 0) const;
  int ReverseFind(char16_t ch) const;
  int FindOneOf(const char16_t* chars) const;

  int Replace(char16_t oldCh, char16_t newCh);
  int Replace(const char16_t* oldText, const char16_t* newText);
  int Remove(char16_t ch);
  int Insert(int index, char16_t ch);
  int Insert(int index, const char16_t* s);
  int Delete(int index, int count = 1);
  CString Tokenize(const char16_t* tokens, int& start) const;

  // Windows printf style: %s and %c take wide text, %S/%hs/%C narrow ("ANSI") text,
  // %ls/%ws/%lc wide; I64/ll/I32/l/h size prefixes; * width and precision.
  void Format(const char16_t* fmt, ...);
  void FormatV(const char16_t* fmt, va_list args);
  void AppendFormat(const char16_t* fmt, ...);
  void AppendFormatV(const char16_t* fmt, va_list args);
  // Format with the text of a string-table id as the format.
  void Format(UINT formatId, ...);

  // Loads the text of a string id from the resource loader in force; false when
  // the id has no text (the string is then empty).
  bool LoadString(UINT id);

  char16_t* GetBuffer();
  char16_t* GetBuffer(int minLength);
  char16_t* GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);
  void Preallocate(int length);

  friend CString operator+(const CString& a, const CString& b);
  friend CString operator+(const CString& a, const char16_t* b);
  friend CString operator+(const char16_t* a, const CString& b);
  friend CString operator+(const CString& a, char16_t b);
  friend CString operator+(char16_t a, const CString& b);
  friend bool operator==(const CString& a, const CString& b) { return a.View() == b.View(); }
  friend bool operator==(const CString& a, const char16_t* b) { return a.Compare(b) == 0; }
  friend bool operator==(const char16_t* a, const CString& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, const char16_t* b) { return !(a == b); }
  friend bool operator!=(const char16_t* a, const CString& b) { return !(b == a); }
  friend bool operator<(const CString& a, const CString& b) { return a.View() < b.View(); }
  friend bool operator>(const CString& a, const CString& b) { return b < a; }
  friend bool operator<=(const CString& a, const CString& b) { return !(b < a); }
  friend bool operator>=(const CString& a, const CString& b) { return !(a < b); }

 private:
  std::u16string& Mutable();
  std::shared_ptr<std::u16string> m_p;
};

// The loader behind string ids: CString(id), CString::LoadString and Format(id).
// Installed by the shared library at load; returns false when the id has no text.
using CStringResourceLoader = bool (*)(UINT id, CString& out);
void SetCStringResourceLoader(CStringResourceLoader loader);
CStringResourceLoader GetCStringResourceLoader();

// The length of a zero-terminated UTF-16 text.
size_t WcsLen(const char16_t* s);

namespace std {
template <>
struct hash<CString> {
  size_t operator()(const CString& s) const noexcept { return hash<u16string_view>()(s.View()); }
};
}  // namespace std

// Lets tests and logs print a CString as UTF-8.
#include <ostream>
inline std::ostream& operator<<(std::ostream& os, const CString& s) { return os << s.ToUtf8(); }
