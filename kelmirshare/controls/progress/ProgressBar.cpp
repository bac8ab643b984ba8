// The status bar's progress bar and its shared facade (see ProgressBar.h).
#include "kelmirshare/controls/progress/ProgressBar.h"

#include <string>

#include "kelmirshare/controls/bars/StatBar.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"

// A bar destroyed in the middle of an operation still gives the cursor back.
CProgressBar::~CProgressBar() {
  if (m_haveRestore) ::SetCursor(m_restore);
}

// Null for a plain bar or one without a window. Callers use the result as their test for sending
// status-bar messages, so a plain bar's parent never gets them from there.
HWND CProgressBar::StatusBar() const {
  if (m_type != pbStatusBar || !m_hWnd) return nullptr;
  return ::GetParent(m_hWnd);
}

void CProgressBar::BeginOperation(int steps, const CString& text) {
  if (HWND sb = StatusBar()) {
    m_saved.Empty();
    LRESULT len = ::SendMessageW(sb, SB_GETTEXTLENGTHW, 0, 0);
    if (LOWORD(len) > 0) {
      // The low word is the length without the terminator, so the buffer has one character more.
      // The text must be read before the new one is set below.
      std::u16string buf(static_cast<size_t>(LOWORD(len)) + 1, u'\0');
      ::SendMessageW(sb, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buf.data()));
      m_saved = CString(buf.c_str());
    }
    ::SendMessageW(sb, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(static_cast<const char16_t*>(text)));
    // Measured on the status bar's DC where the window layer draws; without a display
    // at 7 pixels a character, as the controls estimate their labels.
    FitInStatusBar(MStatBar::TextWidth(sb, text));
  }
  // Both limits travel in one LPARAM, so the count is cut to 16 bits: 70000 steps would give a
  // range of 4464.
  SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, static_cast<WORD>(steps)));
  SetPos(0);
  SetBarColor(kBarColour);
  ::ShowWindow(m_hWnd, SW_SHOW);
  HourGlassOn();
}

void CProgressBar::BeginOperation(int steps, int stringId) {
  BeginOperation(steps, stringId == -1 ? CString() : CString(CStringResource(stringId)));
}

void CProgressBar::NextStep(int n) { OffsetPos(n); }

void CProgressBar::ShowInfo(const CString& text) {
  if (HWND sb = StatusBar()) ::SendMessageW(sb, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(static_cast<const char16_t*>(text)));
}

void CProgressBar::EndOperation() {
  // The saved text goes back only to a status bar: a plain bar's parent is some other
  // window, to which a status-bar message means something else.
  if (HWND sb = StatusBar())
    ::SendMessageW(sb, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(static_cast<const char16_t*>(m_saved)));
  m_saved.Empty();
  ::ShowWindow(m_hWnd, SW_HIDE);
  HourGlassOff();
}

void CProgressBar::HourGlassOn() {
  // Calls nest. Only the first saves the cursor; saving again at a deeper level would store the
  // wait cursor as the one to restore.
  if (m_hourglass++ == 0) {
    m_restore = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    m_haveRestore = true;
  }
}

void CProgressBar::HourGlassOff() {
  // A surplus call is ignored, so the count cannot fall below zero and upset the next pair. After
  // two calls of HourGlassOn the first call here leaves the wait cursor, the second restores the
  // old one.
  if (m_hourglass <= 0) return;
  if (--m_hourglass == 0 && m_haveRestore) {
    ::SetCursor(m_restore);
    m_haveRestore = false;
  }
}

// Fills pane 0 from x to its right border. With x 80, a pane from (0, 2) to (300, 22) and borders
// of 2, the bar starts at (80, 4) and is 300 - 2 - 80 = 218 wide and 20 - 4 = 16 high.
void CProgressBar::FitInStatusBar(int x) {
  HWND sb = ::GetParent(m_hWnd);
  if (!sb) return;
  RECT pane{};
  ::SendMessageW(sb, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&pane));
  int borders[3] = {0, 0, 0};
  if (!::SendMessageW(sb, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders))) borders[1] = borders[2] = x;
  ::MoveWindow(m_hWnd, x, pane.top + borders[1], pane.right - borders[2] - x, pane.bottom - pane.top - 2 * borders[1], TRUE);
}

namespace SharedProgressBar {

// Borrowed, not owned: DeInit has to run before the registered bar is destroyed.
CProgressBar* CProgress::m_pBar = nullptr;

void CProgress::Init(CProgressBar* bar) { m_pBar = bar; }
void CProgress::DeInit() { m_pBar = nullptr; }
bool CProgress::IsInit() { return m_pBar != nullptr; }

CProgress::CProgress(int steps, int stringId) {
  if (m_pBar) m_pBar->BeginOperation(steps, stringId);
}

CProgress::CProgress(int steps, const CString& text) {
  if (m_pBar) m_pBar->BeginOperation(steps, text);
}

CProgress::~CProgress() { EndOperation(); }

void CProgress::EndOperation() {
  // The destructor calls this too. The flag lets an explicit early end be followed by destruction
  // without ending the bar's operation, and its wait-cursor count, twice.
  if (m_ended) return;
  m_ended = true;
  if (m_pBar) m_pBar->EndOperation();
}

void CProgress::NextStep(int n) {
  if (m_pBar) m_pBar->NextStep(n);
}

void CProgress::ShowInfo(const CString& text) {
  if (m_pBar) m_pBar->ShowInfo(text);
}

}  // namespace SharedProgressBar
