// Flat combo boxes, the dim edit and the toolbar's search box (see FlatCombo.h).
#include "kelmirshare/controls/input/FlatCombo.h"

#include <string>

#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/UiBackend.h"

namespace {
// OnTimer compares against this id and passes every other timer on to the combo box's own
// procedure.
constexpr UINT_PTR kHoverTimer = 0x4B46;  // the flat combo box's own window timer
// In milliseconds. The pointer leaving the box is found by polling its position, so the raised
// frame can outlast the pointer by about this long.
constexpr UINT kHoverPeriod = 50;

CString TextOf(HWND hwnd) {
  int n = ::GetWindowTextLengthW(hwnd);
  // The extra element holds the terminating null, which GetWindowTextW counts in the size it is
  // given. An empty window still gets a valid one-element buffer.
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  ::GetWindowTextW(hwnd, buf.data(), n + 1);
  return CString(buf.c_str());
}

// Draws a frame one pixel thick just inside r. FillRect leaves out the right and bottom edges, so
// for {0,0,10,5} the top line covers x 0 to 8 and the left line y 0 to 3. The top right and bottom
// left corners therefore take the bottomRight colour.
void Frame(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
  HBRUSH a = ::CreateSolidBrush(topLeft), b = ::CreateSolidBrush(bottomRight);
  RECT top{r.left, r.top, r.right - 1, r.top + 1}, left{r.left, r.top, r.left + 1, r.bottom - 1};
  RECT bottom{r.left, r.bottom - 1, r.right, r.bottom}, right{r.right - 1, r.top, r.right, r.bottom};
  ::FillRect(dc, &top, a);
  ::FillRect(dc, &left, a);
  ::FillRect(dc, &bottom, b);
  ::FillRect(dc, &right, b);
  ::DeleteObject(a);
  ::DeleteObject(b);
}
}  // namespace

// ---------------------------------------------------------------- kFlatComboImpl

kFlatComboImpl::kFlatComboImpl() : m_buttonWidth(::GetSystemMetrics(SM_CXHTHUMB)) { ReadColours(); }

kFlatComboImpl::~kFlatComboImpl() { StopTimer(); }

void kFlatComboImpl::ReadColours() {
  m_highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  m_shadow = ::GetSysColor(COLOR_BTNSHADOW);
  m_face = ::GetSysColor(COLOR_BTNFACE);
}

// For a combo box that already exists: its WM_CREATE is long past, so the edit is hooked here and
// not in OnCreate.
BOOL kFlatComboImpl::SubclassWindow(HWND hwnd) {
  if (!ATL::CWindowImpl<kFlatComboImpl, MComboBox>::SubclassWindow(hwnd)) return FALSE;
  HookEdit();
  return TRUE;
}

void kFlatComboImpl::HookEdit() {
  // Both OnCreate and SubclassWindow come here, so an edit already hooked is left alone. A
  // drop-down list has no child edit; m_edit then stays unattached and Edit() returns null.
  if (m_edit.m_hWnd) return;
  if (HWND edit = ::GetWindow(m_hWnd, GW_CHILD)) m_edit.SubclassWindow(edit);
}

LRESULT kFlatComboImpl::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The combo box makes its child edit while it handles WM_CREATE, so the default procedure has to
  // run before HookEdit looks for a child.
  LRESULT r = DefWindowProc(uMsg, wParam, lParam);
  HookEdit();
  return r;
}

LRESULT kFlatComboImpl::OnPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  LONG ex = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
  const LONG edges = WS_EX_STATICEDGE | WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME;
  // The system's own edges would surround the flat frame. They are taken off at the first paint
  // that finds them, and SWP_FRAMECHANGED makes the new style take effect; later paints skip this
  // step.
  if (ex & edges) {
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ex & ~edges);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  // The combo box paints first and the frame goes over the result. In the other order its own
  // painting would cover the frame.
  LRESULT r = DefWindowProc(uMsg, wParam, lParam);
  if (CursorInside() || m_focused)
    DrawCombo(FC_RAISED, m_shadow, m_highlight);
  else
    DrawCombo(FC_NORMAL, m_face, m_face);
  return r;
}

LRESULT kFlatComboImpl::OnSysColorChange(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  ReadColours();
  // Unhandled, so that the combo box also gets the message and can update its own colours.
  bHandled = FALSE;
  return 0;
}

bool kFlatComboImpl::CursorInside() const {
  POINT pt{};
  ::GetCursorPos(&pt);
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

void kFlatComboImpl::DrawCombo(STATE state, COLORREF topLeft, COLORREF bottomRight) {
  // Noted before the early returns, so LastDrawn() follows the logic even where there is no
  // display.
  m_lastDrawn = state;
  if (!kel::win::GetUiBackend()) return;  // nothing to draw on without a display
  HDC dc = ::GetDC(m_hWnd);
  if (!dc) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  Frame(dc, rc, topLeft, bottomRight);
  ::InflateRect(&rc, -1, -1);
  bool enabled = ::IsWindowEnabled(m_hWnd) != FALSE;
  // A second ring inside the first covers what the combo box painted there. On a disabled box it
  // is drawn in the highlight colour.
  Frame(dc, rc, enabled ? m_face : m_highlight, enabled ? m_face : m_highlight);
  ::InflateRect(&rc, -1, -1);
  // Two rings in the face colour wipe out the raised border of the drop-down button, leaving its
  // arrow in the middle.
  RECT button{rc.right - m_buttonWidth, rc.top, rc.right, rc.bottom};
  Frame(dc, button, m_face, m_face);
  ::InflateRect(&button, -1, -1);
  Frame(dc, button, m_face, m_face);
  if (enabled) {
    // One pixel taller than the button at both ends. With a client area of 100 by 20 and a button
    // width of 17, rc is now {2,2,98,18}, the button began as {81,2,98,18} and this edge is
    // {81,1,98,19}.
    RECT edge{rc.right - m_buttonWidth, rc.top - 1, rc.right, rc.bottom + 1};
    switch (state) {
      case FC_NORMAL: {
        Frame(dc, edge, m_highlight, m_highlight);
        // The same frame again one pixel to the left makes the line between text and button two
        // pixels wide.
        RECT left{edge.left - 1, edge.top, edge.right - 1, edge.bottom};
        Frame(dc, left, m_highlight, m_highlight);
        break;
      }
      case FC_RAISED:
        Frame(dc, edge, m_highlight, m_shadow);
        break;
      case FC_PRESSED:
        ::OffsetRect(&edge, 1, 1);
        // Moved by one pixel and with the two colours swapped against FC_RAISED, which makes the
        // button look sunk.
        Frame(dc, edge, m_shadow, m_highlight);
        break;
    }
  }
  ::ReleaseDC(m_hWnd, dc);
}

LRESULT kFlatComboImpl::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // A nonzero m_timer means polling is already running, so further moves cost nothing. Clearing
  // m_hot makes the immediate TimerStep see a change and draw the raised frame without waiting for
  // the first tick.
  if (!m_timer) {
    m_timer = ::SetTimer(m_hWnd, kHoverTimer, kHoverPeriod, nullptr);
    m_hot = false;
    TimerStep();
  }
  bHandled = FALSE;
  return 0;
}

LRESULT kFlatComboImpl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (wParam != kHoverTimer) {
    bHandled = FALSE;
    return 0;
  }
  TimerStep();
  return 0;
}

void kFlatComboImpl::StopTimer() {
  // The destructor also comes here, when the window may be gone already. m_timer is cleared in
  // either case, since a leftover value would keep OnMouseMove from starting the timer again.
  if (m_timer && m_hWnd && ::IsWindow(m_hWnd)) ::KillTimer(m_hWnd, kHoverTimer);
  m_timer = 0;
}

void kFlatComboImpl::TimerStep() {
  bool inside = CursorInside();
  // While the button is down one pressed frame is drawn and polling ends; a later mouse move
  // starts it again.
  if (m_pressed) {
    StopTimer();
    if (m_hot) DrawCombo(FC_PRESSED, m_shadow, m_highlight);
  } else if (inside) {
    // Draws only on the change from outside to inside, so the ticks don't redraw the frame over
    // and over.
    if (!m_hot) {
      m_hot = true;
      DrawCombo(FC_RAISED, m_shadow, m_highlight);
    }
  } else {
    StopTimer();
    // A box with the focus stays raised after the pointer has left.
    if (m_hot && !m_focused) DrawCombo(FC_NORMAL, m_face, m_face);
    m_hot = false;
  }
}

LRESULT kFlatComboImpl::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // Only the flag is set here; the pressed frame comes from the next TimerStep.
  m_pressed = true;
  bHandled = FALSE;
  return 0;
}

LRESULT kFlatComboImpl::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // The flag is cleared before the repaint, and OnPaint then picks raised or normal from the
  // pointer and the focus.
  m_pressed = false;
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
  bHandled = FALSE;
  return 0;
}

LRESULT kFlatComboImpl::OnSetFocusNotify(WORD, WORD, HWND, BOOL&) {
  m_focused = true;
  DrawCombo(FC_RAISED, m_shadow, m_highlight);
  return 0;
}

LRESULT kFlatComboImpl::OnKillFocusNotify(WORD, WORD, HWND, BOOL&) {
  m_focused = false;
  DrawCombo(FC_NORMAL, m_face, m_face);
  return 0;
}

LRESULT kFlatComboImpl::OnEditUpdateNotify(WORD, WORD, HWND, BOOL&) {
  if (!m_autoComplete) return 0;
  CString text = TextOf(m_hWnd);
  int n = text.GetLength();
  DWORD start = 0, end = 0;
  // Read before SelectString, which replaces the edit's text and selection when it finds an entry.
  SendMessage(CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  if (SelectString(-1, text) == CB_ERR) {
    SetWindowText(text);
    // Setting the text resets the selection, so the caret is put back where the user had it.
    SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end));
    return 0;
  }
  // With the caret at the end, the added part is selected so that the next key replaces it: "ab"
  // completed to "abcd" gives n = 2 and the selection 2 to 4. A caret further left is kept, as the
  // user is editing inside the text.
  if (static_cast<int>(end) >= n)
    SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(n, ::GetWindowTextLengthW(m_hWnd)));
  else
    SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end));
  return 0;
}

LRESULT kFlatComboImpl::OnCharEdit(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (wParam != VK_RETURN) {
    bHandled = FALSE;
    return 0;
  }
  CString text = TextOf(m_edit.m_hWnd);
  // Enter counts as a choice when the text begins a list entry, which SelectString then selects.
  // With m_enterAlwaysNotifies the search is skipped and the typed text stays as it is.
  if (m_enterAlwaysNotifies || SelectString(-1, text) != CB_ERR) {
    // Posted, not sent, so the parent acts after the edit has finished with the key. It arrives
    // looking like a choice from the list.
    if (HWND parent = ::GetParent(m_hWnd))
      ::PostMessageW(parent, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(m_hWnd), CBN_SELCHANGE), reinterpret_cast<LPARAM>(m_hWnd));
    return 0;
  }
  bHandled = FALSE;
  return 0;
}

// ---------------------------------------------------------------- CDimEdit

BOOL CDimEdit::SubclassWindow(HWND edit) {
  if (!ATL::CWindowImpl<CDimEdit>::SubclassWindow(edit)) return FALSE;
  // The focus test keeps the hint from appearing under the caret when the edit is subclassed while
  // the user is in it.
  m_dimmed = Empty() && ::GetFocus() != m_hWnd;
  return TRUE;
}

LRESULT CDimEdit::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // The flag has to be cleared before the repaint, because OnPaint leaves the drawing to the edit
  // only when it is false.
  if (m_dimmed) {
    m_dimmed = false;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
  }
  bHandled = FALSE;
  return 0;
}

LRESULT CDimEdit::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  if (Empty()) {
    m_dimmed = true;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
  }
  bHandled = FALSE;
  return 0;
}

LRESULT CDimEdit::OnPaint(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  if (!m_dimmed) {
    bHandled = FALSE;
    return 0;
  }
  PAINTSTRUCT ps{};
  // The edit doesn't see this WM_PAINT, so BeginPaint and EndPaint must validate the area here, or
  // the message would keep coming.
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  if (dc) {
    ::FillRect(dc, &ps.rcPaint, ::GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
    ::SetBkMode(dc, TRANSPARENT);
    // With TA_CENTER the x passed to TextOutW is the middle of the text, not its left end.
    UINT align = ::SetTextAlign(dc, TA_CENTER);
    ::TextOutW(dc, (ps.rcPaint.right - ps.rcPaint.left) / 2, 1, m_dimText, m_dimText.GetLength());
    ::SetTextAlign(dc, align);
    ::SelectObject(dc, old);
  }
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

// ---------------------------------------------------------------- CQelFindCboToolbar

HWND CQelFindCboToolbar::Create(HWND parent) {
  // Created with no size; PutToToolbar gives it one. The window is a plain combo box subclassed
  // afterwards, so OnCreate doesn't run for it and SubclassWindow hooks the edit.
  HWND combo = ::CreateWindowExW(0, WC_COMBOBOXW, nullptr,
                                 WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, 0,
                                 0, 0, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(m_id)), nullptr, nullptr);
  if (!combo || !SubclassWindow(combo)) return nullptr;
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), 0);
  SendMessage(CB_SETEXTENDEDUI, TRUE, 0);
  if (Edit()) {
    // The same edit is subclassed a second time, on top of the base class's hook. CDimEdit sees
    // messages first, and WM_CHAR, which it doesn't handle, goes on to the hook that catches
    // Enter.
    m_dimEdit.SubclassWindow(::GetWindow(m_hWnd, GW_CHILD));
    m_dimEdit.SetDimText(CString(CStringResource(kHint)));
  }
  // A search text need not be in the list, so Enter notifies the parent for any text.
  m_enterAlwaysNotifies = true;
  return m_hWnd;
}

void MakeToolbarButtonSeparator(HWND toolbar, UINT commandId, int chars, TEXTMETRICW* metrics) {
  TEXTMETRICW tm{};
  // These estimates stay in force when there is no display or no DC; 40 characters then make 40 *
  // 7 = 280 pixels.
  tm.tmAveCharWidth = 7;
  tm.tmHeight = 13;
  if (kel::win::GetUiBackend()) {
    if (HDC dc = ::GetDC(toolbar)) {
      HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
      ::GetTextMetricsW(dc, &tm);
      ::SelectObject(dc, old);
      ::ReleaseDC(toolbar, dc);
    }
  }
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_SIZE | TBIF_STYLE;
  info.fsStyle = BTNS_SEP;
  info.cx = static_cast<WORD>(chars * tm.tmAveCharWidth);
  ::SendMessageW(toolbar, TB_SETBUTTONINFOW, commandId, reinterpret_cast<LPARAM>(&info));
  *metrics = tm;
}

void CQelFindCboToolbar::PutToToolbar(HWND toolbar, UINT commandId) {
  RECT edit{};
  if (Edit()) ::GetWindowRect(Edit(), &edit);
  // The edit's height, or 16 without one, plus a border above and below.
  int wanted = (Edit() ? edit.bottom - edit.top : 16) + 2 * ::GetSystemMetrics(SM_CYBORDER);
  int index = static_cast<int>(::SendMessageW(toolbar, TB_COMMANDTOINDEX, commandId, 0));
  if (index < 0) return;
  RECT button{};
  ::SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
  TEXTMETRICW tm{};
  // This changes the button's width, so its rectangle has to be read after the call.
  MakeToolbarButtonSeparator(toolbar, commandId, 40, &tm);
  ::SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
  int buttonHeight = button.bottom - button.top;
  // Centres the box when it fits: wanted 18 in a button 22 high gives (22 - 18 - 1) / 2 = 1. A box
  // as high as the button or higher starts at the button's top.
  int top = wanted < buttonHeight ? (buttonHeight - wanted - 1) / 2 : button.top;
  // For a drop-down combo box the window height includes the open list, hence sixteen text lines:
  // 208 pixels for a line of 13.
  int height = (tm.tmHeight + tm.tmExternalLeading) * 16;
  // The window kernel keeps a window's parent for its life: a box made in another
  // window is placed over the button in that window's coordinates.
  POINT at{button.left, top};
  if (::GetParent(m_hWnd) != toolbar) ::MapWindowPoints(toolbar, ::GetParent(m_hWnd), &at, 1);
  ::MoveWindow(m_hWnd, at.x, at.y, button.right - button.left, height, TRUE);
}

void CQelFindCboToolbar::AddToList(const CString& text) {
  // A text already in the list keeps its place; a new one goes to the top.
  if (FindStringExact(-1, text) == CB_ERR) InsertString(0, text);
}

CString CQelFindCboToolbar::GetToolSearchStr(bool add) {
  // A selected entry is returned as stored, neither trimmed nor added again, whatever add says.
  int sel = GetCurSel();
  if (sel >= 0) {
    CString text;
    GetLBText(sel, text);
    return text;
  }
  CString text = TextOf(m_hWnd);
  text.Trim(u" ");
  if (add && !text.IsEmpty()) AddToList(text);
  return text;
}
