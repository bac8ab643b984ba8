// In-place completion of name lists (see AutoComplEdit.h).
#include "kelmirshare/controls/input/AutoComplEdit.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/text/Codec.h"

namespace {

// The same set as IsDelimiter, in the form find_last_of needs. EntryStart searches with this one
// while GetItems and TextBefore ask IsDelimiter, so a new delimiter has to go into both.
const char16_t kDelimiters[] = u";,";

// Allocated once and never deleted, so a control with static lifetime can still take the lock in
// its destructor while the program exits.
std::mutex& MapLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// Finds the object for a window, since the static Proc is given only the handle. Read and changed
// under MapLock.
std::unordered_map<HWND, CAutoComplEdit*>& Edits() {
  static auto* m = new std::unordered_map<HWND, CAutoComplEdit*>;
  return *m;
}

CString Trimmed(const CString& s) {
  CString t = s;
  t.Trim();
  return t;
}

}  // namespace

namespace AutoComplText {

bool IsDelimiter(char16_t c) { return c == u';' || c == u','; }

// Searches backwards from the character before the caret. In "Ann; Bo" with the caret at 7 the
// delimiter is at 3, so the entry starts at 4, its leading blank included. Caret 0 is handled
// apart because caret - 1 would wrap round and search the whole text.
size_t EntryStart(const std::u16string& text, size_t caret) {
  caret = std::min(caret, text.size());
  size_t from = caret == 0 ? std::u16string::npos : text.find_last_of(kDelimiters, caret - 1);
  return from == std::u16string::npos ? 0 : from + 1;
}

std::u16string EditText(HWND edit) {
  int len = GetWindowTextLengthW(edit);
  std::u16string buf(static_cast<size_t>(len) + 1, 0);
  // The count really copied decides the size: it cuts off the terminator the buffer had room for,
  // and a failed read gives an empty string.
  int got = GetWindowTextW(edit, buf.data(), len + 1);
  buf.resize(static_cast<size_t>(std::max(0, got)));
  return buf;
}

CString EntryAtCaret(HWND edit) {
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  if (start != end) return CString();
  std::u16string text = EditText(edit);
  // Nothing stops at a delimiter behind the caret: "Ann; Bo" with the caret at 2 gives the whole
  // "Ann; Bo".
  return Trimmed(CString(text.substr(EntryStart(text, start)).c_str()));
}

// "Ann;Bo" and "Ann; Bo" both give "Ann; " for the second entry. A blank already typed there
// belongs to the entry, so it is not doubled.
std::u16string TextBefore(const std::u16string& text, size_t entryStart) {
  std::u16string before = text.substr(0, std::min(entryStart, text.size()));
  if (!before.empty() && IsDelimiter(before.back())) before.push_back(u' ');
  return before;
}

}  // namespace AutoComplText

// A prefix test, not equality: pattern "Anna" matches "an" but not "Annabel". OnUpdate relies on
// it, whereas GetItems compares whole texts.
bool CAutoComplEdit::CStringID::operator==(const CString& start) const {
  return kel::StartsWithNoCase(text.View(), start.View());
}

CAutoComplEdit::~CAutoComplEdit() { UnsubclassWindow(); }

BOOL CAutoComplEdit::SubclassWindow(HWND edit) {
  if (!edit || m_hWnd) return FALSE;
  m_hWnd = edit;
  {
    // The entry has to be there before Proc is installed, because a message that finds none goes
    // to DefWindowProcW and bypasses the edit's own procedure.
    std::lock_guard<std::mutex> lock(MapLock());
    Edits()[edit] = this;
  }
  m_next = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  return m_next ? TRUE : FALSE;
}

// May run twice, from WM_NCDESTROY and again from the destructor; the second call finds m_hWnd
// null and does nothing.
HWND CAutoComplEdit::UnsubclassWindow() {
  HWND h = m_hWnd;
  if (!h) return nullptr;
  // The old procedure is put back only while Proc is still the outermost one; otherwise a subclass
  // installed later would be cut off.
  if (IsWindow(h) && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)) == &Proc)
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_next));
  std::lock_guard<std::mutex> lock(MapLock());
  Edits().erase(h);
  m_hWnd = nullptr;
  return h;
}

LRESULT CALLBACK CAutoComplEdit::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CAutoComplEdit* self;
  {
    // The lock covers just the lookup. The handlers below send messages to the same window, which
    // re-enter Proc on this thread, and std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(MapLock());
    auto it = Edits().find(hwnd);
    self = it == Edits().end() ? nullptr : it->second;
  }
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  WNDPROC next = self->m_next;
  // Runs before the edit sees the key, so m_deleting is already set when the deletion causes
  // EN_UPDATE.
  if (msg == WM_KEYDOWN) self->OnKeyDown(wParam);
  if (msg == OCM_COMMAND && HIWORD(wParam) == EN_UPDATE) {
    self->OnUpdate();
    return 0;
  }
  // The edit's own procedure gets this last message first; then the map entry goes, so a reused
  // handle can't lead to this object.
  if (msg == WM_NCDESTROY) {
    LRESULT r = CallWindowProcW(next, hwnd, msg, wParam, lParam);
    self->UnsubclassWindow();
    return r;
  }
  return CallWindowProcW(next, hwnd, msg, wParam, lParam);
}

// Contains a character IsDelimiter knows, so text joined with it is split again by GetItems, which
// trims the blank.
const CString& CAutoComplEdit::GetDefDelimiter() {
  static const CString d(u"; ");
  return d;
}

// Order counts: for equal texts or ids the first pattern wins in GetItems and GetText. Two
// patterns with the same text also keep OnUpdate from completing either.
void CAutoComplEdit::AddPattern(const CString& text, int id) { m_patterns.push_back(CStringID{text, id}); }

CString CAutoComplEdit::WindowText() const { return CString(AutoComplText::EditText(m_hWnd).c_str()); }

void CAutoComplEdit::GetItems(std::vector<int>& ids, std::list<CString>& others) const {
  ids.clear();
  others.clear();
  std::u16string text(WindowText().View());
  size_t start = 0;
  // Runs one step past the end so that the last entry is closed without a final delimiter. With
  // pattern "Ann" as id 7, "Ann; xyz" gives id 7 at i = 3 and the free text "xyz" at i = 8.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !AutoComplText::IsDelimiter(text[i])) continue;
    if (i > start) {
      CString piece = Trimmed(CString(text.substr(start, i - start).c_str()));
      const CStringID* hit = nullptr;
      for (const CStringID& p : m_patterns)
        if (kel::CompareNoCase(p.text.View(), piece.View()) == 0) {
          hit = &p;
          break;
        }
      if (hit) ids.push_back(hit->id);
      else others.push_back(piece);
    }
    start = i + 1;
  }
}

// No selection is stored; each call reads and splits the edit's current text.
bool CAutoComplEdit::IsSelect(long id) const {
  std::vector<int> ids;
  std::list<CString> others;
  GetItems(ids, others);
  for (int i : ids)
    if (i == id) return true;
  return false;
}

// Follows the order of the ids and silently leaves out an id without a pattern.
CString CAutoComplEdit::GetText(const std::vector<int>& ids) const {
  CString out;
  for (int id : ids)
    for (const CStringID& p : m_patterns)
      if (p == id) {
        if (!out.IsEmpty()) out += GetDefDelimiter();
        out += p.text;
        break;
      }
  return out;
}

CString CAutoComplEdit::GetText(const std::list<CString>& texts) {
  CString out;
  for (const CString& t : texts) {
    if (t.IsEmpty()) continue;
    if (!out.IsEmpty()) out += GetDefDelimiter();
    out += t;
  }
  return out;
}

void CAutoComplEdit::WriteText(const CString& text) {
  // Setting the text can make the edit send EN_UPDATE before SetWindowTextW returns; the flag
  // stops OnUpdate from completing text the program wrote.
  m_updating = true;
  SetWindowTextW(m_hWnd, text.GetString());
  m_updating = false;
}

// Names from ids come first and free texts after them, so reading "xyz; Ann" with GetItems and
// writing it back gives "Ann; xyz" if only Ann is a pattern.
void CAutoComplEdit::SetText(const std::vector<int>& ids, const std::list<CString>& others) {
  CString a = GetText(ids), b = GetText(others);
  WriteText(!a.IsEmpty() && !b.IsEmpty() ? a + GetDefDelimiter() + b : a + b);
}

void CAutoComplEdit::SetText(const std::vector<int>& ids, const CString& other) {
  std::list<CString> others;
  others.push_back(other);
  SetText(ids, others);
}

void CAutoComplEdit::SetText(const std::vector<int>& ids) { SetText(ids, std::list<CString>()); }
void CAutoComplEdit::SetText(long id) { SetText(std::vector<int>{static_cast<int>(id)}); }

// The entry at the caret: from after the last delimiter before the caret to the end
// of the text, trimmed; empty with a selection.
CString CAutoComplEdit::GetSubWord() const { return AutoComplText::EntryAtCaret(m_hWnd); }

void CAutoComplEdit::OnUpdate() {
  // Without the m_deleting test, erasing the selected rest of a name would bring it straight back.
  if (m_updating || m_deleting || m_patterns.empty()) return;
  DWORD start = 0, end = 0;
  SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  std::u16string text(WindowText().View());
  if (start != end || start != text.size()) return;  // only at the end of the text
  CString entry = GetSubWord();
  if (entry.IsEmpty()) return;
  const CStringID* hit = nullptr;
  for (const CStringID& p : m_patterns) {
    if (!(p == entry)) continue;
    if (hit) return;  // more than one pattern begins with the entry
    hit = &p;
  }
  if (!hit) return;
  // With the single match "Anna", "Bo;an" becomes "Bo; Anna; ": before has 4 characters and the
  // entry 2, so 6 to 10 is selected and the next key typed replaces it. The typed part takes the
  // pattern's upper and lower case.
  std::u16string before = AutoComplText::TextBefore(text, AutoComplText::EntryStart(text, text.size()));
  std::u16string result = before + std::u16string(hit->text.View()) + std::u16string(GetDefDelimiter().View());
  WriteText(CString(result.c_str()));
  // The caret stays behind what was typed, also when a blank went in after the delimiter.
  size_t caret = before.size() + static_cast<size_t>(entry.GetLength());
  SendMessageW(m_hWnd, EM_SETSEL, caret, static_cast<LPARAM>(result.size()));
  SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
}

void CAutoComplEdit::OnKeyDown(WPARAM key) {
  if (key == VK_DELETE || key == VK_BACK) {
    // Stays set until a different key goes down, since the update follows the key message.
    m_deleting = true;
  } else if (m_deleting) {
    m_deleting = false;
  }
}
