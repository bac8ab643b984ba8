// Texts by resource id, separated lists and small helpers on wide strings.
#pragma once

#include <atomic>
#include <vector>

#include "platform/com/ComUtil.h"
#include "platform/text/CString.h"

// A text loaded by its string id from the resource library.
class CStringResource : public CString {
 public:
  CStringResource() = default;
  // An id of 0 or below gives an empty text.
  CStringResource(int id);  // NOLINT(google-explicit-constructor)
  // A pointer value up to 0xFFFF is taken as a string id, as CString does.
  CStringResource(const char16_t* text);  // NOLINT(google-explicit-constructor)
  CStringResource(const CStringResource& other) = default;
  virtual ~CStringResource() = default;

  CStringResource& operator=(int id);
  CStringResource& operator=(const CStringResource& other) = default;

  operator _variant_t() const;  // VT_BSTR with a copy of the text
  operator _bstr_t() const;
};

// One resource text split at its line feeds into an indexed list, loaded at once
// or on first access. The first access may come from several threads at once (a
// shared static list read by workers): the text is loaded exactly once, and a
// loaded list costs its readers one acquire load. A copy holds the loaded list.
class CStringResArray {
 public:
  explicit CStringResArray(int id, bool loadNow = false);
  CStringResArray(const CStringResArray& other);
  CStringResArray& operator=(const CStringResArray& other);
  virtual ~CStringResArray() = default;

  // The item, or an empty text when the index is outside the list.
  CString operator[](size_t index) const;
  size_t size() const;
  std::vector<CString>::const_iterator begin() const;
  std::vector<CString>::const_iterator end() const;

  // Splits text at every line feed: two in a row give an empty item, a final one
  // a last empty item; carriage returns stay in their items.
  static void SplitLines(const CString& text, std::vector<CString>& items);

 protected:
  void Load() const;

 private:
  long m_id;
  mutable std::atomic<bool> m_loaded{false};  // set, with release, once m_items holds the list
  mutable std::vector<CString> m_items;
};

// A list of texts joined by a separator, and the splitting and joining of such lists.
class CComaSepStr {
 public:
  CComaSepStr(char16_t separator, bool addEmpty);
  CComaSepStr(const CString& separator = CString(u", "), bool addEmpty = false);
  CComaSepStr(const CComaSepStr& other) = default;
  CComaSepStr& operator=(const CComaSepStr& other) = default;
  // Replaces the list text; separator and flag stay.
  CComaSepStr& operator=(const CString& text);

  // Appends the separator (when the list is not empty) and the item; an empty item
  // is skipped unless empty items are added.
  void Add(const CString& item);
  void Add(const char16_t* item);
  // Through ANSI (Windows-1252) and back: characters outside it become '?'.
  void Add(const _bstr_t& item);

  operator const CString&() const { return m_text; }

  // The pieces of this list between its separators.
  void ComaSepToVStrings(std::vector<CString>& items) const;
  // The pieces of text between separators: a leading separator or two in a row
  // give empty items, a trailing one gives none; an empty text gives no items.
  static void ComaSepToVStrings(const CString& text, std::vector<CString>& items, const CString& separator);
  // The ids in decimal joined by the separator.
  static CString CIDsToComaSep(const std::vector<long>& ids, const CString& separator);
  // The non-empty texts joined by ", ".
  static CString CVStringsToComaSep(const std::vector<CString>& items);
  // The numbers of the comma-separated text: empty pieces skipped, each piece read
  // as the runtime's decimal conversion does (leading blanks, stops at the first
  // non-digit, 0 without a number).
  static void ComaSepToCIDs(const CString& text, std::vector<long>& ids);

 private:
  CString m_text;
  CString m_separator;
  bool m_addEmpty;
};

// A copy of a text without leading and trailing white space.
class CStringTrim : public CString {
 public:
  CStringTrim(const char16_t* text);  // NOLINT(google-explicit-constructor)
  CStringTrim(const CString& text);   // NOLINT(google-explicit-constructor)
  CStringTrim& operator=(const char16_t* text);
  CStringTrim& operator=(const CString& text);
};

// The text of a VARIANT holding a BSTR (also by reference); empty for any other type.
class CStringVar : public CString {
 public:
  CStringVar(const _variant_t& value);  // NOLINT(google-explicit-constructor)
};

// Decimal text of a number.
CString sitoa(int value);
_bstr_t bsitoa(int value);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case.
CString StringFromGuid(const GUID& guid);
// A server address for comparison: without "http://" or "https://", lower case.
void MakeComparableQelServer(CString& server);
// True when every character is a decimal digit (also for an empty text).
bool cs_isdigit(const CString& text);

namespace StringTool {
// Typographic double quotes (U+201C, U+201D) become plain ones.
void RemoveSpecialWindowsChars(CString& text);
}  // namespace StringTool

namespace KeyState {
bool IsCntr();
bool IsShift();
bool IsMenu();  // Alt
bool IsCntrOnly();
bool IsMenuOnly();
}  // namespace KeyState
