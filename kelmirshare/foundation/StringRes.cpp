/*
 * Loads texts from string resources, joins and splits separated lists, and offers small text,
 * number and keyboard helpers. The text classes derive from CString and do their work while being
 * constructed or assigned, after which they serve as ordinary strings. The resource list fills
 * itself on first access: its readers go through Load, which publishes the items with an atomic
 * flag. The separated list stores only the joined text, so splitting it fills a vector of the
 * caller's, and parsing ids reuses the same splitter.
 */
#include "kelmirshare/foundation/StringRes.h"

#include <charconv>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/text/Codec.h"
#include "platform/win/Keyboard.h"

// ---- CStringResource

CStringResource::CStringResource(int id) {
  if (id > 0) LoadString(static_cast<UINT>(id));
}

CStringResource::CStringResource(const char16_t* text) : CString(text) {}

CStringResource& CStringResource::operator=(int id) {
  // Unlike the constructor, this may find an earlier text in the object, so an id of 0 or below
  // has to empty it.
  if (id > 0)
    LoadString(static_cast<UINT>(id));
  else
    Empty();
  return *this;
}

CStringResource::operator _variant_t() const { return _variant_t(GetString()); }
CStringResource::operator _bstr_t() const { return _bstr_t(GetString()); }

// ---- CStringResArray

CStringResArray::CStringResArray(int id, bool loadNow) : m_id(id) {
  if (loadNow) Load();
}

// Written by hand because std::atomic cannot be copied. Loading the source first means its vector
// is complete before it is read, and the copy never goes to the resource itself.
CStringResArray::CStringResArray(const CStringResArray& other) : m_id(other.m_id) {
  other.Load();
  m_items = other.m_items;
  m_loaded.store(true, std::memory_order_release);
}

CStringResArray& CStringResArray::operator=(const CStringResArray& other) {
  if (this != &other) {
    other.Load();
    // The items are replaced outside the loading lock, so no other thread may be reading this list
    // during the assignment.
    m_id = other.m_id;
    m_items = other.m_items;
    m_loaded.store(true, std::memory_order_release);
  }
  return *this;
}

// Appends to items without clearing them. "a\nb\n" gives "a", "b" and an empty item.
void CStringResArray::SplitLines(const CString& text, std::vector<CString>& items) {
  int start = 0;
  for (int lf = text.Find(u'\n'); lf >= 0; lf = text.Find(u'\n', start)) {
    items.push_back(text.Mid(start, lf - start));
    start = lf + 1;
  }
  // The rest is pushed even when nothing is left, so an empty text still gives one empty item.
  items.push_back(text.Mid(start));
}

void CStringResArray::Load() const {
  // Pairs with the release store at the end: a thread that sees true here also sees the finished
  // items.
  if (m_loaded.load(std::memory_order_acquire)) return;
  // Loading is rare (once per list), so one lock serves every list; the second
  // test under it lets only the first of several racing threads fill the list.
  static std::mutex loading;
  std::lock_guard<std::mutex> lock(loading);
  // Relaxed is enough here, as the mutex already orders this read after the store of the thread
  // that loaded.
  if (m_loaded.load(std::memory_order_relaxed)) return;
  CString text;
  // An id of 0 or below loads nothing, yet the split below still adds one empty item, so size() is
  // then 1.
  if (m_id > 0) text.LoadString(static_cast<UINT>(m_id));
  SplitLines(text, m_items);
  // Must stay last: once the flag is set, readers use m_items without taking the lock.
  m_loaded.store(true, std::memory_order_release);
}

// Returns by value, so that an index outside the list can yield a temporary empty text.
CString CStringResArray::operator[](size_t index) const {
  Load();
  return index < m_items.size() ? m_items[index] : CString();
}

size_t CStringResArray::size() const {
  Load();
  return m_items.size();
}

// Loaded items change only by assignment to the list, so the iterators hold until then or until
// the list is destroyed.
std::vector<CString>::const_iterator CStringResArray::begin() const {
  Load();
  return m_items.begin();
}

std::vector<CString>::const_iterator CStringResArray::end() const {
  Load();
  return m_items.end();
}

// ---- CComaSepStr

CComaSepStr::CComaSepStr(char16_t separator, bool addEmpty) : m_separator(separator), m_addEmpty(addEmpty) {}

CComaSepStr::CComaSepStr(const CString& separator, bool addEmpty) : m_separator(separator), m_addEmpty(addEmpty) {}

CComaSepStr& CComaSepStr::operator=(const CString& text) {
  m_text = text;
  return *this;
}

void CComaSepStr::Add(const CString& item) {
  if (item.IsEmpty() && !m_addEmpty) return;
  // The separator depends on the text so far, not on a count of items: with empty items allowed,
  // adding "" and then "a" gives just "a".
  if (!m_text.IsEmpty()) m_text += m_separator;
  m_text += item;
}

void CComaSepStr::Add(const char16_t* item) { Add(CString(item ? item : u"")); }

void CComaSepStr::Add(const _bstr_t& item) {
  // The conversion can yield a null pointer for a _bstr_t without a string, which is then added as
  // an empty item.
  const char* ansi = item;
  Add(CString(ansi ? ansi : ""));
}

void CComaSepStr::ComaSepToVStrings(std::vector<CString>& items) const {
  ComaSepToVStrings(m_text, items, m_separator);
}

// With "," as separator, ",a,,b," gives "", "a", "" and "b".
void CComaSepStr::ComaSepToVStrings(const CString& text, std::vector<CString>& items, const CString& separator) {
  items.clear();
  const int len = text.GetLength();
  const int sepLen = separator.GetLength();
  int pos = 0;
  // With an empty separator pos could not move past a match, so the search is skipped and a
  // non-empty text becomes one item.
  if (sepLen > 0) {
    while (pos < len) {
      int found = text.Find(separator, pos);
      if (found < 0) break;
      items.push_back(text.Mid(pos, found - pos));
      pos = found + sepLen;
    }
  }
  // After a trailing separator pos equals len, so no empty item is added.
  if (pos < len) items.push_back(text.Mid(pos));
}

CString CComaSepStr::CIDsToComaSep(const std::vector<long>& ids, const CString& separator) {
  // Built in one string: a list of thousands of ids is common (search hits).
  std::u16string out;
  const std::u16string_view sep = separator.View();
  // Eight digits per id is only an estimate; longer ids make the string grow.
  out.reserve(ids.size() * (8 + sep.size()));
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += sep;
    // Room for a 64-bit value with its sign (20 characters). to_chars writes no terminator, so the
    // returned end marks the length.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, ids[i]).ptr;
    out.append(digits, end);
  }
  return CString(std::move(out));
}

CString CComaSepStr::CVStringsToComaSep(const std::vector<CString>& items) {
  CComaSepStr list(CString(u", "), false);
  for (const CString& s : items) list.Add(s);
  return list.m_text;
}

// Splitting at "," alone also reads lists joined by ", ", as the blank is skipped in each piece:
// "12, -7,x" gives 12, -7 and 0.
void CComaSepStr::ComaSepToCIDs(const CString& text, std::vector<long>& ids) {
  ids.clear();
  std::vector<CString> chunks;
  ComaSepToVStrings(text, chunks, CString(u","));
  for (const CString& chunk : chunks) {
    if (chunk.IsEmpty()) continue;
    // The runtime's decimal conversion of a 32-bit long: leading white space, a
    // sign, digits up to the first other character; out of range clamps.
    const char16_t* p = chunk.GetString();
    while (kel::IsSpace(*p)) ++p;
    bool negative = *p == u'-';
    // One sign at most is taken: "+-5" stops at the minus and gives 0.
    if (*p == u'-' || *p == u'+') ++p;
    int64_t value = 0;
    for (; kel::IsDigit(*p); ++p) {
      value = value * 10 + (*p - u'0');
      // Holding the value at 2147483648 keeps the 64-bit product from overflowing however many
      // digits follow. That is also the magnitude of the lowest 32-bit number, so negatives end at
      // -2147483648, and the test below lowers positives to 2147483647.
      if (value > INT32_MAX + 1LL) value = INT32_MAX + 1LL;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    ids.push_back(static_cast<long>(value));
  }
}

// ---- CStringTrim, CStringVar

CStringTrim::CStringTrim(const char16_t* text) : CString(text ? text : u"") { Trim(); }
CStringTrim::CStringTrim(const CString& text) : CString(text) { Trim(); }

CStringTrim& CStringTrim::operator=(const char16_t* text) {
  CString::operator=(CString(text ? text : u""));
  Trim();
  return *this;
}

CStringTrim& CStringTrim::operator=(const CString& text) {
  // Naming the base operator stores the text without calling this operator again.
  CString::operator=(text);
  Trim();
  return *this;
}

CStringVar::CStringVar(const _variant_t& value) {
  BSTR text = nullptr;
  if (value.vt == VT_BSTR)
    text = value.bstrVal;
  else if (value.vt == (VT_BSTR | VT_BYREF) && value.pbstrVal)
    text = *value.pbstrVal;
  // The length comes from the BSTR itself, not from a search for a terminator. A null BSTR leaves
  // the text empty.
  if (text) CString::operator=(CString(text, static_cast<int>(SysStringLen(text))));
}

// ---- Free functions

CString sitoa(int value) {
  CString s;
  s.Format(u"%d", value);
  return s;
}

_bstr_t bsitoa(int value) { return _bstr_t(sitoa(value).GetString()); }

CString StringFromGuid(const GUID& guid) {
  // 38 characters (two braces, 32 hex digits, four hyphens) and the terminator.
  OLECHAR text[39];
  StringFromGUID2(guid, text, 39);
  return CString(text);
}

void MakeComparableQelServer(CString& server) {
  if (server.Left(7).CompareNoCase(u"http://") == 0)
    server.Delete(0, 7);
  else if (server.Left(8).CompareNoCase(u"https://") == 0)
    server.Delete(0, 8);
  server.MakeLower();
}

bool cs_isdigit(const CString& text) {
  for (char16_t c : text.View())
    if (!kel::IsDigit(c)) return false;
  return true;
}

namespace StringTool {
void RemoveSpecialWindowsChars(CString& text) {
  text.Replace(u'\u201C', u'"');
  text.Replace(u'\u201D', u'"');
}
}  // namespace StringTool

namespace KeyState {
namespace {
// The high bit of the result means pressed and makes the SHORT negative. The state is that of the
// thread's last retrieved message, not of the keyboard at this instant.
bool Down(int key) { return GetKeyState(key) < 0; }
}  // namespace
bool IsCntr() { return Down(VK_CONTROL); }
bool IsShift() { return Down(VK_SHIFT); }
bool IsMenu() { return Down(VK_MENU); }
// AltGr, which Windows reports as Ctrl plus Alt on layouts that have it, meets neither this test
// nor IsMenuOnly.
bool IsCntrOnly() { return IsCntr() && !IsShift() && !IsMenu(); }
bool IsMenuOnly() { return IsMenu() && !IsCntr() && !IsShift(); }
}  // namespace KeyState
