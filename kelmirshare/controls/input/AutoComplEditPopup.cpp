// The edit with a variants list (see AutoComplEditPopup.h).
#include "kelmirshare/controls/input/AutoComplEditPopup.h"

#include <algorithm>

#include "kelmirshare/controls/input/AutoComplEdit.h"
#include "platform/gdi/Gdi.h"
#include "platform/text/Codec.h"

namespace {
// Also bounds the list's height, as Show makes room for every text. A sixth match hides the list
// until more is typed.
constexpr size_t kMaxVariants = 5;
}  // namespace

// ------------------------------------------------------------------ variants list

bool CAutoComplEditPopup::CVariantsWnd::Create() {
  // The list is a sibling of the edit, so its owner-draw messages go to the same parent, which has
  // to reflect them for OnDrawItem.
  HWND parent = ::GetParent(m_edit.m_hWnd);
  RECT rc{0, 0, 0, 0};
  // No WS_VISIBLE, so the window stays hidden until Show places it. LBS_HASSTRINGS keeps the texts
  // that OnDrawItem and GetCurSelText read back; LBS_SORT means a list index says nothing about
  // the position in m_variants.
  const DWORD style = WS_CHILD | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
  if (!ATL::CWindowImpl<CVariantsWnd, WTL::CListBox>::Create(parent, rc, nullptr, style, 0)) return false;
  ::SendMessageW(m_hWnd, WM_SETFONT, ::SendMessageW(m_edit.m_hWnd, WM_GETFONT, 0, 0), FALSE);
  return true;
}

bool CAutoComplEditPopup::CVariantsWnd::SetVariants(const std::vector<CString>& texts) {
  if (m_hWnd && ::IsWindowVisible(m_hWnd) && texts.size() == m_texts.size()) return false;
  m_texts = texts;
  return true;
}

// Only raises the two sizes, so the caller has to start them at 0. Texts are measured with the
// edit's font, which Create also gave to the list.
void CAutoComplEditPopup::CVariantsWnd::FillList(int* widest, int* tallest) {
  ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
  ResetContent();
  HDC dc = ::GetDC(m_edit.m_hWnd);
  HGDIOBJ old = dc ? ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(m_edit.m_hWnd, WM_GETFONT, 0, 0)))
                   : nullptr;
  for (const CString& text : m_texts) {
    AddString(text.GetString());
    SIZE size{0, 0};
    if (dc) ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
    *widest = std::max(*widest, static_cast<int>(size.cx));
    *tallest = std::max(*tallest, static_cast<int>(size.cy));
  }
  if (dc) {
    // The font belongs to the edit; the DC must get its former one back before it is released.
    if (old) ::SelectObject(dc, old);
    ::ReleaseDC(m_edit.m_hWnd, dc);
  }
  // A first selection lets Enter or Tab take a variant without any arrow key.
  SetCurSel(0);
  ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
}

void CAutoComplEditPopup::CVariantsWnd::Show() {
  // The window is made at the first showing, when the edit is subclassed and its parent is known,
  // and is reused afterwards.
  if (!m_hWnd && !Create()) return;
  int widest = 0, tallest = 0;
  FillList(&widest, &tallest);
  DWORD start = 0, end = 0;
  ::SendMessageW(m_edit.m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // The character before the caret gives the list's left edge.
  LRESULT pos = ::SendMessageW(m_edit.m_hWnd, EM_POSFROMCHAR, end > 0 ? end - 1 : 0, 0);
  RECT edit{};
  ::GetWindowRect(m_edit.m_hWnd, &edit);
  const int cxFrame = ::GetSystemMetrics(SM_CXFRAME), cyFrame = ::GetSystemMetrics(SM_CYFRAME);
  // Built in screen coordinates from the edit's window rectangle, then mapped to the parent's
  // client area, in which a child window is placed.
  RECT rc;
  // The position is a signed 16-bit value: it is negative when the character is scrolled out to
  // the left, and without the cast it would become a large positive offset.
  rc.left = edit.left + static_cast<short>(LOWORD(pos));
  rc.top = edit.bottom;
  // The list never reaches beyond the edit's right edge; longer texts end in an ellipsis. For the
  // height, 3 texts of 16 pixels with a frame of 4 give 3 * 20 + 4 = 64.
  rc.right = std::min(static_cast<int>(rc.left + widest + 3 * cxFrame), static_cast<int>(edit.right));
  rc.bottom = rc.top + static_cast<int>(m_texts.size()) * (tallest + cyFrame) + cyFrame;
  ::MapWindowPoints(nullptr, ::GetParent(m_hWnd), reinterpret_cast<POINT*>(&rc), 2);
  ::SetWindowPos(m_hWnd, HWND_TOP, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CAutoComplEditPopup::CVariantsWnd::Hide() {
  if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
}

CString CAutoComplEditPopup::CVariantsWnd::GetCurSelText() const {
  CString text;
  int sel = GetCurSel();
  if (sel >= 0) GetText(sel, text);
  return text;
}

// Up and Down wrap round: with 3 entries, Up from 0 goes to 2 and Down from 2 to 0. Without a
// selection cur is -1, so Up takes the last entry and Down the first. The page keys jump to the
// ends.
LRESULT CAutoComplEditPopup::CVariantsWnd::OnKeyForward(UINT, WPARAM key, LPARAM, BOOL&) {
  const int count = GetCount();
  if (count <= 0) return 0;
  const int cur = GetCurSel();
  int next = cur;
  switch (key) {
    case VK_UP: next = cur <= 0 ? count - 1 : cur - 1; break;
    case VK_DOWN: next = cur >= count - 1 ? 0 : cur + 1; break;
    case VK_PRIOR: next = 0; break;
    case VK_NEXT: next = count - 1; break;
    default: return 0;
  }
  SetCurSel(next);
  return 0;
}

LRESULT CAutoComplEditPopup::CVariantsWnd::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  // The item number is -1 when there is no item to draw, as in an empty list.
  if (!di || static_cast<int>(di->itemID) < 0) return TRUE;
  const bool selected = (di->itemState & ODS_SELECTED) != 0;
  ::FillRect(di->hDC, &di->rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  RECT rc = di->rcItem;
  const int cxFrame = ::GetSystemMetrics(SM_CXFRAME);
  // These two insets use up two of the three frame widths that Show adds to the widest text.
  rc.left += cxFrame;
  rc.right -= cxFrame;
  CString text;
  GetText(static_cast<int>(di->itemID), text);
  ::SetBkMode(di->hDC, TRANSPARENT);
  ::SetTextColor(di->hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  ::DrawTextW(di->hDC, text.GetString(), text.GetLength(), &rc,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  return TRUE;
}

// ------------------------------------------------------------------ the edit

void CAutoComplEditPopup::AddVariant(const CString& value) {
  if (!value.IsEmpty()) m_variants.emplace_back(value, CString());
}

void CAutoComplEditPopup::AddVariant(LPCWSTR value) {
  if (value && *value) m_variants.emplace_back(CString(value), CString());
}

// An empty value is dropped, while a null display text is stored as empty, which makes Shown fall
// back to the value.
void CAutoComplEditPopup::AddVariant(LPCWSTR value, LPCWSTR display) {
  if (value && *value) m_variants.emplace_back(CString(value), CString(display ? display : u""));
}

// Adds to the variants already present; to replace them, call ClearVariants first.
void CAutoComplEditPopup::SetVariants(const std::vector<CString>& values) {
  for (const CString& v : values) AddVariant(v);
}

bool CAutoComplEditPopup::IsVariantsVisible() const {
  return m_variantsWnd.m_hWnd && ::IsWindow(m_variantsWnd.m_hWnd) && ::IsWindowVisible(m_variantsWnd.m_hWnd);
}

// Takes Tab, Enter and Esc before dialog navigation can use them. TRUE ends the message here, so
// OnKeyDown doesn't see the same Enter; the arrow keys go on to it.
BOOL CAutoComplEditPopup::PreTranslateMessageImpl(MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN || !m_hWnd || !IsVariantsVisible()) return FALSE;
  switch (msg->wParam) {
    case VK_TAB:
    case VK_RETURN: SelectCurrentVariant(); return TRUE;
    case VK_ESCAPE: m_variantsWnd.Hide(); return TRUE;
    default: return FALSE;
  }
}

std::vector<CString> CAutoComplEditPopup::FindVariants(const CString& entry) const {
  std::vector<CString> found;
  for (const auto& v : m_variants)
    if (kel::StartsWithNoCase(v.first.View(), entry.View()) || kel::StartsWithNoCase(v.second.View(), entry.View()))
      found.push_back(Shown(v));
  return found;
}

void CAutoComplEditPopup::SelectCurrentVariant() {
  const CString text = m_variantsWnd.GetCurSelText();
  // Goes back from the shown text to the value, because the sorted list's index doesn't fit
  // m_variants. If two variants show the same text, the first one added is taken.
  auto it = std::find_if(m_variants.begin(), m_variants.end(),
                         [&](const std::pair<CString, CString>& v) { return Shown(v) == text; });
  InsertWord(it == m_variants.end() ? text : it->first);
  m_variantsWnd.Hide();
}

// Replaces everything from the start of the entry to the end of the text: "Bo;jo" with the value
// "John" becomes "Bo; John; ". The final delimiter leaves an empty entry at the caret, ready for
// the next name.
void CAutoComplEditPopup::InsertWord(const CString& value) {
  const bool was = m_inserting;
  m_inserting = true;
  DWORD start = 0, end = 0;
  ::SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  std::u16string text = AutoComplText::EditText(m_hWnd);
  std::u16string result = AutoComplText::TextBefore(text, AutoComplText::EntryStart(text, start)) +
                          std::u16string(value.View()) + u"; ";
  ::SetWindowTextW(m_hWnd, result.c_str());
  ::SendMessageW(m_hWnd, EM_SETSEL, result.size(), static_cast<LPARAM>(result.size()));
  ::SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
  ::UpdateWindow(m_hWnd);
  // Restores the former value instead of false, so that an insertion doesn't undo Enable(false),
  // which uses the same flag.
  m_inserting = was;
}

LRESULT CAutoComplEditPopup::OnChange(WORD, WORD, HWND, BOOL&) {
  // Covers both the program's own insertion and a list switched off with Enable.
  if (m_inserting) return 0;
  const CString entry = AutoComplText::EntryAtCaret(m_hWnd);
  std::vector<CString> found;
  // An empty entry, as after a delimiter or with text selected, leaves found empty and so hides
  // the list.
  if (!entry.IsEmpty()) found = FindVariants(entry);
  if (!found.empty() && found.size() <= kMaxVariants) {
    if (m_variantsWnd.SetVariants(found)) m_variantsWnd.Show();
  } else {
    m_variantsWnd.Hide();
  }
  return 0;
}

LRESULT CAutoComplEditPopup::OnKillFocus(WORD, WORD, HWND, BOOL&) {
  m_variantsWnd.Hide();
  return 0;
}

LRESULT CAutoComplEditPopup::OnKeyDown(UINT, WPARAM key, LPARAM, BOOL& handled) {
  // By default the key goes on to the edit. Only keys the visible list uses are kept back;
  // otherwise the arrows would move the caret as well. The focus stays in the edit, so the list
  // gets them through kKeyForward.
  handled = FALSE;
  if (!IsVariantsVisible()) return 0;
  switch (key) {
    case VK_RETURN:
      SelectCurrentVariant();
      handled = TRUE;
      break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
      ::SendMessageW(m_variantsWnd.m_hWnd, kKeyForward, key, 0);
      handled = TRUE;
      break;
    default: break;
  }
  return 0;
}
