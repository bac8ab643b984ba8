// The date picker with its overlay edit and calendar hook (see DatePicker.h).
#include "kelmirshare/controls/input/DatePicker.h"

#include <cmath>

#include "kelmirshare/foundation/MessageBoxes.h"
#include "platform/gdi/Gdi.h"
#include "platform/time/Clock.h"
#include "platform/time/Locale.h"
#include "platform/win/Keyboard.h"
#include "platform/win/UiBackend.h"

namespace {

constexpr const char16_t* kFormat = u"XX";
constexpr int kInvalidDateMessage = 1;
constexpr UINT kDmGetDefId = WM_USER + 0;  // a dialog's default push button
constexpr WORD kDcHasDefId = 0x534B;

int DaysIn(int y, int m) {
  static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2) return ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 29 : 28;
  return k[(m - 1) % 12];
}

// The month test comes first because DaysIn indexes its table with it: month 0 would give index
// -1. 1601 is the first year the system's date functions accept.
bool Writable(const SYSTEMTIME& st) {
  return st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 && st.wDay <= DaysIn(st.wYear, st.wMonth) &&
         st.wYear >= 1601;
}

CString WindowText(HWND hwnd, int max) {
  std::u16string buf(static_cast<size_t>(max) + 1, u'\0');
  int n = ::GetWindowTextW(hwnd, buf.data(), max + 1);
  buf.resize(static_cast<size_t>(n > 0 ? n : 0));
  return CString(buf.c_str());
}

}  // namespace

// ---------------------------------------------------------------- CDatePicker

CDatePicker::CDatePicker() = default;

CDatePicker::~CDatePicker() {
  if (m_cal.m_hWnd) m_cal.UnsubclassWindow();
  if (m_edit.m_hWnd && ::IsWindow(m_edit.m_hWnd)) ::DestroyWindow(m_edit.m_hWnd);
}

// One static object, so the pointer OnFormat hands to the control stays good after the handler
// returns.
const CString& CDatePicker::GetNoneString() {
  static const CString none;
  return none;
}

BOOL CDatePicker::SubclassWindow(HWND hwnd) {
  if (!ATL::CWindowImpl<CDatePicker, WTL::CDateTimePickerCtrl>::SubclassWindow(hwnd)) return FALSE;
  SendFormat();
  return TRUE;
}

// Setting the format again makes the control ask for its callback text anew, which is how a
// changed m_text reaches the screen.
void CDatePicker::SendFormat() { SetFormat(kFormat); }

// Can clear m_valid but does not set it, so callers set it first. On failure the old text stays,
// which keeps what the user typed on view.
void CDatePicker::RewriteDateStr(const SYSTEMTIME& st) {
  char16_t buf[256] = {};
  int n = Writable(st) ? ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 255) : 0;
  if (n <= 0) {
    m_valid = false;
    return;
  }
  m_text = CString(buf);
  m_empty = false;
}

void CDatePicker::SetDate(double date) {
  // Where empty dates are not allowed, a "no date" value leaves the current date as it is.
  if (date <= kNoDateLimit) {
    if (m_emptyAllowed) {
      m_text = GetNoneString();
      m_empty = true;
      m_valid = true;
    }
  } else {
    SYSTEMTIME st{};
    if (::VariantTimeToSystemTime(date, &st)) {
      // The message passes through OnSetSystemTime, which renews the text and the flags.
      SetSystemTime(GDT_VALID, &st);
      ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
  }
  SendFormat();
}

// Reads the control, not the text: after text that did not parse, this is the date the control
// still holds, so ask IsValid as well.
double CDatePicker::GetDate() const {
  if (m_empty) return 0;
  SYSTEMTIME st{};
  if (GetSystemTime(&st) != GDT_VALID) return 0;
  double date = 0;
  if (!::SystemTimeToVariantTime(&st, &date)) return 0;
  // The small addend absorbs rounding in the conversion: 44999.999999999 becomes 45000, not 44999.
  return std::floor(date + 1e-8);
}

int CDatePicker::IsValid(bool show) {
  if (m_valid) return dpValid;
  if (show) {
    ShowError(m_hWnd, kInvalidDateMessage);
    ::SetFocus(m_hWnd);
  }
  return dpInvalidDate;
}

LRESULT CDatePicker::OnSetSystemTime(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The control takes the date first, since the text below is made from what it then reports.
  LRESULT r = DefWindowProc(uMsg, wParam, lParam);
  // Clearing the control's date, as OnDropDown does, leaves the text and the flags alone.
  if (wParam == GDT_NONE) return r;
  m_valid = true;
  SYSTEMTIME st{};
  GetSystemTime(&st);
  RewriteDateStr(st);
  SendFormat();
  if (m_edit.m_hWnd) ::SetWindowTextW(m_edit.m_hWnd, m_text);
  return r;
}

LRESULT CDatePicker::OnDateChange(int, NMHDR* hdr, BOOL& bHandled) {
  bHandled = FALSE;  // the dialog hears it too
  const auto* change = reinterpret_cast<const NMDATETIMECHANGE*>(hdr);
  // OnEditKillFocus reports empty or invalid text with GDT_NONE; when the dialog reflects that
  // back here, the state it has just set must survive.
  if (change->dwFlags == GDT_NONE) return 0;
  m_valid = true;
  RewriteDateStr(change->st);
  SendFormat();
  return 0;
}

LRESULT CDatePicker::OnFormatQuery(int, NMHDR* hdr, BOOL&) {
  auto* q = reinterpret_cast<NMDATETIMEFORMATQUERYW*>(hdr);
  if (!q->pszFormat || CString(q->pszFormat) != CString(kFormat)) return 0;
  const CString& text = m_empty ? GetNoneString() : m_text;
  // The estimate used without a UI backend: 7 by 13 per character, so a text of 10 characters asks
  // for 70 by 13. With a backend the text is measured in the control's font.
  SIZE size{7 * text.GetLength(), 13};
  if (kel::win::GetUiBackend()) {
    if (HDC dc = ::GetDC(m_hWnd)) {
      HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
      HGDIOBJ old = ::SelectObject(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
      ::GetTextExtentPoint32W(dc, text, text.GetLength(), &size);
      ::SelectObject(dc, old);
      ::ReleaseDC(m_hWnd, dc);
    }
  }
  q->szMax = size;
  return 0;
}

LRESULT CDatePicker::OnFormat(int, NMHDR* hdr, BOOL&) {
  auto* f = reinterpret_cast<NMDATETIMEFORMATW*>(hdr);
  if (m_empty && m_emptyAllowed) {
    m_valid = true;
    f->pszDisplay = GetNoneString();
    return 0;
  }
  // Gives the first text to a picker that has not been handed a date: the control's own date is
  // formatted when it is first displayed.
  if (!m_empty && m_valid && m_text.IsEmpty()) RewriteDateStr(f->st);
  // The control gets a pointer into m_text, not a copy.
  f->pszDisplay = m_text;
  return 0;
}

// Lays the edit over the control and places its caret: a click that brought the focus is replayed
// in the edit, else the field just stepped is selected again, else the whole text.
LRESULT CDatePicker::OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  LRESULT r = DefWindowProc(uMsg, wParam, lParam);
  BeginEdit();
  if (!m_edit.m_hWnd) return r;
  if (m_clickPending) {
    m_clickPending = false;
    ::SendMessageW(m_edit.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(m_clickX, 0));
    ::SendMessageW(m_edit.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(m_clickX, 0));
  } else if (m_selStart >= 0) {
    ::SendMessageW(m_edit.m_hWnd, EM_SETSEL, static_cast<WPARAM>(m_selStart), m_selEnd);
  } else {
    ::SendMessageW(m_edit.m_hWnd, EM_SETSEL, 0, -1);
  }
  ::SendMessageW(m_edit.m_hWnd, EM_SCROLLCARET, 0, 0);
  return r;
}

void CDatePicker::BeginEdit() {
  // While the calendar is down the focus belongs to it, and an edit opened now would take it away.
  if (m_calShown) return;
  if (!m_edit.m_hWnd) {
    RECT rc{};
    ::GetClientRect(m_hWnd, &rc);
    // Starts from m_text, so that OnEditKillFocus can tell by comparison whether anything was
    // typed. The 20 pixels left free at the right keep the drop-down button reachable.
    HWND edit = ::CreateWindowExW(0, u"Edit", m_text, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 2,
                                  2, std::max<int>(0, rc.right - 2 - 20), std::max<int>(0, rc.bottom - 2), m_hWnd, nullptr,
                                  nullptr, nullptr);
    if (!edit) return;
    if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)))
      ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    m_edit.SubclassWindow(edit);
  }
  ::SetFocus(m_edit.m_hWnd);
}

LRESULT CDatePicker::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  // Noted before the control's default processing takes the focus, because OnSetFocus uses it to
  // put the caret where the user clicked.
  m_clickPending = true;
  m_clickX = static_cast<short>(GET_X_LPARAM(lParam));
  bHandled = FALSE;  // the control processes the click too
  return 0;
}

// Closes the edit and takes over its text: parse, apply a pending step, store the date in the
// control, then notify the dialog. The edit lives only while it has the focus, so each commit
// passes here.
LRESULT CDatePicker::OnEditKillFocus(WORD, WORD, HWND hwndEdit, BOOL& bHandled) {
  if (!m_edit.m_hWnd || hwndEdit != m_edit.m_hWnd) {
    bHandled = FALSE;
    return 0;
  }
  NMDATETIMECHANGE nm{};
  nm.nmhdr.hwndFrom = m_hWnd;
  nm.nmhdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(m_hWnd));
  nm.nmhdr.code = DTN_DATETIMECHANGE;

  // Forgets the last stepped field; ProcessUpDown sets it again when this close comes from a step.
  m_selStart = m_selEnd = -1;
  CString typed = WindowText(m_edit.m_hWnd, 255);
  HWND edit = m_edit.m_hWnd;
  // Unsubclassing clears m_edit.m_hWnd before the window is destroyed, so a nested EN_KILLFOCUS
  // fails the test at the top instead of committing twice.
  m_edit.UnsubclassWindow();
  ::DestroyWindow(edit);
  if (!::GetFocus()) ::SetFocus(m_hWnd);

  // Taken and reset in one go, so that a later close does not repeat the step.
  int step = std::exchange(m_edit.m_step, 0);
  if (typed == m_text && step == 0) return 0;

  m_text = typed;
  CString trimmed = typed;
  // Text made up of separators alone, such as "..", counts as no date.
  trimmed.Trim(u" ./\\-");
  if (!trimmed.IsEmpty() && trimmed != GetNoneString()) {
    SYSTEMTIME st{};
    m_valid = ParseDate(trimmed, st);
    if (m_valid) {
      // The step works on the parsed date but finds its field by the caret's place in m_text,
      // which must already be the typed text.
      if (step) ProcessUpDown(st, step, m_edit.m_caret);
      RewriteDateStr(st);
      // RewriteDateStr may have cleared the flag: 31 January stepped by a month is 31 February,
      // which must not reach the control.
      if (m_valid) {
        SetSystemTime(GDT_VALID, &st);
        nm.st = st;
      }
    }
    // Unreadable text is invalid, not empty.
    m_empty = false;
  } else {
    m_empty = true;
    m_valid = m_emptyAllowed;
    m_text = u" ";
  }
  SendFormat();
  // Empty and invalid look alike in the notification; IsEmpty and IsValid tell them apart.
  nm.dwFlags = (m_empty || !m_valid) ? GDT_NONE : GDT_VALID;
  // Sent by hand because DTM_SETSYSTEMTIME does not make the control notify its parent.
  if (HWND parent = ::GetParent(m_hWnd)) ::SendMessageW(parent, WM_NOTIFY, nm.nmhdr.idFrom, reinterpret_cast<LPARAM>(&nm));
  return 0;
}

// Tries the user's locale first and drops any time of day. On failure st may already be
// overwritten, so use it only after true.
bool CDatePicker::ParseDate(const CString& text, SYSTEMTIME& st) {
  double date = 0;
  std::u16string_view view(static_cast<const char16_t*>(text), static_cast<size_t>(text.GetLength()));
  if (kel::ParseOleDate(view, ::GetUserDefaultLCID(), &date) && ::VariantTimeToSystemTime(std::floor(date), &st))
    return true;
  // A bare number: a year or a day of this month of today (UTC, as the system clock).
  ::GetSystemTime(&st);
  st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
  const char16_t* p = text;
  if (!*p) return false;
  long n = 0;
  for (; *p; ++p) {
    // The limit is tested before the next digit is added, so n stays at or below 1000009 and
    // cannot overflow.
    if (*p < u'0' || *p > u'9' || n > 100000) return false;
    n = n * 10 + (*p - u'0');
  }
  // Only the year changes: 2024 means today's day and month in 2024. Numbers that fit neither
  // range, such as 0 or 1500, are refused.
  if (n >= 1602 && n <= 2999) {
    st.wYear = static_cast<WORD>(n);
    return true;
  }
  if (n >= 1 && n <= 31) {
    st.wDay = static_cast<WORD>(n);
    return true;  // a day the month lacks leaves a date that cannot be written
  }
  return false;
}

// Moves st by one step and records in m_selStart and m_selEnd what the reopened edit is to select.
// A positive step, from the Down key, goes forward in time.
bool CDatePicker::ProcessUpDown(SYSTEMTIME& st, int step, int caret) {
  if (step == 0) {
    m_selStart = m_selEnd = -1;
    return true;
  }
  if (step == 2 || step == -2) {
    // No field is recorded, so the whole text is selected again and the next key steps the whole
    // date too.
    m_selStart = m_selEnd = -1;
    double d = 0;
    if (!::SystemTimeToVariantTime(&st, &d)) return false;
    return ::VariantTimeToSystemTime(d + (step > 0 ? 1 : -1), &st) != FALSE;
  }
  CString format = CLocaleInfo().GetShortDateFormat();
  int len = m_text.GetLength();
  if (caret < 0 || caret > len) return false;
  int at = caret == len ? len - 1 : caret;
  // Positions in the text are looked up in the short date format: with "dd.MM.yyyy" and
  // "05.03.2024", caret 4 falls on M, and the selection becomes 3 to 5.
  auto kind = [&](int i) -> char16_t { return i >= 0 && i < format.GetLength() ? format[i] : 0; };
  auto isField = [](char16_t c) { return c == u'd' || c == u'M' || c == u'y'; };
  char16_t c = kind(at);
  if (!isField(c)) {
    // A caret just behind a field belongs to it: caret 5 in that example is on the dot, so the
    // month before it is taken.
    at = caret - 1;
    c = kind(at);
  }
  if (!isField(c)) return false;
  int start = at, end = at + 1;
  while (start > 0 && kind(start - 1) == c) --start;
  while (end < format.GetLength() && kind(end) == c) ++end;
  m_selStart = start;
  m_selEnd = end;
  if (c == u'd') {
    double d = 0;
    if (!::SystemTimeToVariantTime(&st, &d)) return false;
    // Counting in OLE days carries into the next month: 31 January plus 1 is 1 February.
    return ::VariantTimeToSystemTime(d + step, &st) != FALSE;
  }
  if (c == u'M') {
    int m = st.wMonth + step;
    if (m > 12) {
      m = 1;
      ++st.wYear;
    } else if (m < 1) {
      m = 12;
      --st.wYear;
    }
    st.wMonth = static_cast<WORD>(m);  // the day stays, even where the month lacks it
  } else {
    // 29 February stays as it is even in a common year; RewriteDateStr then marks the date
    // invalid.
    st.wYear = static_cast<WORD>(st.wYear + step);
  }
  return true;
}

LRESULT CDatePicker::OnDropDown(int, NMHDR*, BOOL& bHandled) {
  bHandled = FALSE;
  SetSystemTime(GDT_NONE, nullptr);
  HWND cal = GetMonthCal();
  if (!cal) return 0;
  m_calShown = true;  // before the focus moves, so the closing edit does not reopen
  ::SetFocus(cal);
  // Hooked so that Tab can close the calendar and move on in the dialog.
  m_cal.SubclassWindow(cal);
  return 0;
}

LRESULT CDatePicker::OnCloseUp(int, NMHDR*, BOOL& bHandled) {
  bHandled = FALSE;
  if (m_cal.m_hWnd) m_cal.UnsubclassWindow(TRUE);
  // Must be reset before BeginEdit, which does nothing while it is set.
  m_calShown = false;
  int direction = std::exchange(m_cal.m_tabDirection, 0);
  HWND dialog = ::GetParent(m_hWnd);
  // After Tab the focus goes to the dialog's next or previous control; after any other close the
  // edit opens again.
  if (direction && dialog) {
    ::PostMessageW(dialog, WM_NEXTDLGCTL, direction == 2 ? 1 : 0, 0);
  } else {
    BeginEdit();
  }
  return 0;
}

// ---------------------------------------------------------------- CDTEdit

void CDTEdit::ProcessUpDown(bool down) {
  DWORD start = 0, end = 0;
  ::SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  int len = ::GetWindowTextLengthW(m_hWnd);
  bool all = start == 0 && static_cast<int>(end) == len;
  // The step is only noted here. Moving the focus to the picker closes this edit, OnEditKillFocus
  // applies the step, and OnSetFocus opens a new edit on the result. Both fields must therefore be
  // set before the focus moves.
  m_step = all ? (down ? 2 : -2) : (down ? 1 : -1);
  m_caret = static_cast<int>(end);
  ::SetFocus(m_picker.m_hWnd);
}

void CDTEdit::OpenCalendar() {
  // Moving the focus first commits the typed text; F4 is the control's own key for dropping the
  // calendar.
  HWND picker = m_picker.m_hWnd;
  ::SetFocus(picker);
  ::SendMessageW(picker, WM_KEYDOWN, VK_F4, 0);
}

LRESULT CDTEdit::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  switch (wParam) {
    case VK_DOWN:
    case VK_UP:
      ProcessUpDown(wParam == VK_DOWN);
      return 0;
    case VK_F4:
      OpenCalendar();
      return 0;
    case VK_TAB: {
      HWND dialog = ::GetParent(m_picker.m_hWnd);
      // Posted, so that this key is finished before the focus change destroys the edit.
      // OnGetDlgCode claims the keys, so the dialog does not move on by itself.
      if (dialog) ::PostMessageW(dialog, WM_NEXTDLGCTL, (::GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
      return 0;
    }
    case VK_RETURN: {
      // The default button of the outermost dialog around the control, else the next control.
      HWND last = nullptr;
      for (HWND w = ::GetParent(m_picker.m_hWnd); w; w = ::GetParent(w)) {
        char16_t cls[16] = {};
        ::GetClassNameW(w, cls, 16);
        // "#32770" is the system's dialog class; the climb stops at the first parent of another
        // class.
        if (CString(cls) != CString(u"#32770")) break;
        last = w;
      }
      LRESULT def = last ? ::SendMessageW(last, kDmGetDefId, 0, 0) : 0;
      // Without a dialog def is 0, and Enter moves on like Tab.
      if (HIWORD(def) == kDcHasDefId) {
        if (HWND button = ::GetDlgItem(last, LOWORD(def))) ::SendMessageW(button, BM_CLICK, 0, 0);
      } else if (HWND dialog = ::GetParent(m_picker.m_hWnd)) {
        ::PostMessageW(dialog, WM_NEXTDLGCTL, 0, 0);
      }
      return 0;
    }
    default:
      bHandled = FALSE;
      return 0;
  }
}

LRESULT CDTEdit::OnSysKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (wParam == VK_DOWN) {
    OpenCalendar();
    return 0;
  }
  bHandled = FALSE;
  return 0;
}

LRESULT CDTEdit::OnChar(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // Swallows the characters of keys already handled in OnKeyDown; a single-line edit would beep at
  // them.
  bHandled = wParam == VK_TAB || wParam == VK_RETURN;
  return 0;
}

LRESULT CDTEdit::OnGetDlgCode(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  // Escape is left to the default answer, so the dialog can still cancel on it.
  if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return DefWindowProc(uMsg, wParam, lParam);
  return DLGC_WANTALLKEYS;
}

// ---------------------------------------------------------------- CDTMonthCal

LRESULT CDTMonthCal::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (wParam != VK_TAB) {
    bHandled = FALSE;
    return 0;
  }
  // Set before Escape is posted: Escape closes the calendar, and OnCloseUp then reads the
  // direction.
  m_tabDirection = (::GetKeyState(VK_SHIFT) & 0x8000) ? 2 : 1;
  ::PostMessageW(m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
  return 0;
}
