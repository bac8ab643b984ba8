// Splitters: a window with two panes side by side (vertical splitter bar) or one
// above the other (horizontal bar). The panes stay child windows of the splitter
// window, which only places them: the splitter owns the bar between them, moved by
// dragging it with the left button (both panes follow while dragging with full drag,
// else when the button goes up) or by SetSplitterPos. One pane can fill the window
// alone (SetSinglePaneMode). SPLIT_PROPORTIONAL keeps the bar's share of the size when
// the window is sized, SPLIT_RIGHTALIGNED keeps the right (bottom) pane's size,
// SPLIT_NONINTERACTIVE ignores the mouse. The bar is m_cxySplitBar pixels wide and
// never leaves a pane smaller than m_cxyMin. Painting goes through GDI (the window is
// a generic window of the window layer), so it works headless too.
#pragma once

#include <algorithm>

#include "platform/atl/AtlWin.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"

// Lays out two existing child windows around a movable bar inside a host window that derives from
// the splitter class. A new area goes through SetSplitterRect, which works out the bar offset
// again from the remembered share or right pane size, and then UpdateSplitterLayout places the
// panes. A new offset, from a caller or from the mouse handlers, goes through SetSplitterPos,
// which clamps it and remembers it for the next resize. Outside single pane mode nothing is placed
// or painted until SetSplitterPos has run once, because the offset starts as -1.
// CSplitterWindowImpl adds the window itself and feeds WM_SIZE into this path.
#define SPLIT_PANE_LEFT 0
#define SPLIT_PANE_RIGHT 1
#define SPLIT_PANE_TOP SPLIT_PANE_LEFT
#define SPLIT_PANE_BOTTOM SPLIT_PANE_RIGHT
// Not a valid index into m_hWndPane, so code that uses a pane number as an index has to rule it
// out first.
#define SPLIT_PANE_NONE (-1)

#define SPLIT_PROPORTIONAL 0x00000001
#define SPLIT_NONINTERACTIVE 0x00000002
// Has an effect only while SPLIT_PROPORTIONAL is clear, since that bit is tested first and is set
// by default.
#define SPLIT_RIGHTALIGNED 0x00000004
#define SPLIT_BOTTOMALIGNED SPLIT_RIGHTALIGNED

namespace WTL {

// T is the deriving window class and must supply m_hWnd. t_bVertical fixes at compile time whether
// offsets run along x or along y.
template <class T, bool t_bVertical = true>
class CSplitterImpl {
 public:
  // m_nPropMax is the full scale of the stored share: 2500 stands for a quarter of the space left
  // beside the bar.
  enum { m_nPanesCount = 2, m_nPropMax = 10000 };

  HWND m_hWndPane[m_nPanesCount] = {nullptr, nullptr};
  // In client coordinates of the host. It need not start at 0,0, which is why the bar, pane and
  // mouse code adds or subtracts its left or top edge.
  RECT m_rcSplitter{0, 0, 0, 0};
  // Distance of the bar from the left (top) edge of m_rcSplitter, thus also the size of the first
  // pane; -1 means not set yet.
  int m_xySplitterPos = -1;
  int m_nDefActivePane = SPLIT_PANE_NONE;
  int m_cxySplitBar = 4;
  int m_cxyMin = 0;
  // Extra pixels added to m_cxySplitBar wherever the bar's thickness counts, so drawing, hit
  // testing and pane placement must use the same sum.
  int m_cxyBarEdge = 0;
  bool m_bFullDrag = true;
  // Distance from the bar's edge to the point where it was grabbed, so that the bar does not jump
  // under the pointer when a drag starts.
  int m_cxyDragOffset = 0;
  // Holds a share in units of 1/m_nPropMax with SPLIT_PROPORTIONAL, but the second pane's size in
  // pixels with SPLIT_RIGHTALIGNED.
  int m_nProportionalPos = 0;
  // Cleared for a single SetSplitterPos call during a resize, so that rounding and clamping at a
  // small size do not overwrite the remembered share or size.
  bool m_bUpdateProportionalPos = true;
  DWORD m_dwExtendedStyle = SPLIT_PROPORTIONAL;
  int m_nSinglePane = SPLIT_PANE_NONE;
  bool m_bDragging = false;

  // ---- The panes and the bar.
  void SetSplitterRect(const RECT* rc = nullptr, bool update = true) {
    if (rc) {
      m_rcSplitter = *rc;
    } else {
      ::GetClientRect(Self()->m_hWnd, &m_rcSplitter);
    }
    // The offset has to be settled before the layout below reads it. With neither style it stays
    // as it is, so the first pane keeps its size and the second takes up the change.
    if (IsProportional())
      UpdateProportionalPos();
    else if (IsRightAligned())
      UpdateRightAlignPos();
    if (update) UpdateSplitterLayout();
  }
  void GetSplitterRect(RECT* rc) const { *rc = m_rcSplitter; }

  bool SetSplitterPos(int xyPos = -1, bool update = true) {
    // -1 asks for the middle: an extent of 204 with a bar of 4 gives (204 - 4) / 2 = 100.
    if (xyPos == -1) xyPos = (Extent() - m_cxySplitBar - m_cxyBarEdge) / 2;
    int limit = Extent() - m_cxySplitBar - m_cxyBarEdge;
    // The upper bound comes first so that the lower one wins when there is no room for both. With
    // limit 200 and m_cxyMin 30 the offset stays within 30 to 170; with limit 40 a request for 100
    // becomes 10 and then 30.
    if (xyPos > limit - m_cxyMin) xyPos = limit - m_cxyMin;
    if (xyPos < m_cxyMin) xyPos = m_cxyMin;
    // Keeps a negative m_cxyMin from letting through an offset of -1, which would read as not set.
    if (xyPos < 0) xyPos = 0;
    bool changed = m_xySplitterPos != xyPos;
    m_xySplitterPos = xyPos;
    if (m_bUpdateProportionalPos) {
      if (IsProportional())
        StoreProportionalPos();
      else if (IsRightAligned())
        StoreRightAlignPos();
    } else {
      // Arms the flag again, so that the next call from a user or a caller is remembered.
      m_bUpdateProportionalPos = true;
    }
    // An unchanged offset costs no layout. A caller that passes false for update has to place the
    // panes itself later.
    if (update && changed) UpdateSplitterLayout();
    return changed;
  }
  int GetSplitterPos() const { return m_xySplitterPos; }

  // Only the handles are stored: the former panes are neither hidden nor destroyed, and no parent
  // is changed.
  void SetSplitterPanes(HWND left, HWND right, bool update = true) {
    m_hWndPane[SPLIT_PANE_LEFT] = left;
    m_hWndPane[SPLIT_PANE_RIGHT] = right;
    if (update) UpdateSplitterLayout();
  }
  bool SetSplitterPane(int pane, HWND hWnd, bool update = true) {
    if (pane != SPLIT_PANE_LEFT && pane != SPLIT_PANE_RIGHT) return false;
    m_hWndPane[pane] = hWnd;
    if (update) UpdateSplitterLayout();
    return true;
  }
  HWND GetSplitterPane(int pane) const {
    return pane == SPLIT_PANE_LEFT || pane == SPLIT_PANE_RIGHT ? m_hWndPane[pane] : nullptr;
  }

  bool SetSinglePaneMode(int pane = SPLIT_PANE_NONE) {
    if (pane != SPLIT_PANE_LEFT && pane != SPLIT_PANE_RIGHT && pane != SPLIT_PANE_NONE) return false;
    if (pane != SPLIT_PANE_NONE) {
      if (m_hWndPane[pane] && !::IsWindowVisible(m_hWndPane[pane])) ::ShowWindow(m_hWndPane[pane], SW_SHOW);
      int other = pane == SPLIT_PANE_LEFT ? SPLIT_PANE_RIGHT : SPLIT_PANE_LEFT;
      if (m_hWndPane[other]) ::ShowWindow(m_hWndPane[other], SW_HIDE);
      // Keeps the default pane on the visible one, so that it still receives the focus after
      // single pane mode ends.
      if (m_nDefActivePane != pane) m_nDefActivePane = pane;
    } else if (m_nSinglePane != SPLIT_PANE_NONE) {
      // Leaving the mode brings back the pane that was hidden on entering it, which is the one
      // opposite the old m_nSinglePane.
      int other = m_nSinglePane == SPLIT_PANE_LEFT ? SPLIT_PANE_RIGHT : SPLIT_PANE_LEFT;
      if (m_hWndPane[other]) ::ShowWindow(m_hWndPane[other], SW_SHOW);
    }
    // Stored only now because the branch above needs the old value, and before the layout, which
    // reads the new one.
    m_nSinglePane = pane;
    UpdateSplitterLayout();
    return true;
  }
  int GetSinglePaneMode() const { return m_nSinglePane; }

  DWORD GetSplitterExtendedStyle() const { return m_dwExtendedStyle; }
  // A mask of 0 replaces all the bits, otherwise only the masked ones change: from 0x1, style 0x4
  // with mask 0x5 gives 0x4, a switch from proportional to right aligned. Nothing is laid out
  // here.
  DWORD SetSplitterExtendedStyle(DWORD style, DWORD mask = 0) {
    DWORD old = m_dwExtendedStyle;
    m_dwExtendedStyle = mask == 0 ? style : (m_dwExtendedStyle & ~mask) | (style & mask);
    return old;
  }

  bool SetActivePane(int pane) {
    if ((pane != SPLIT_PANE_LEFT && pane != SPLIT_PANE_RIGHT) || !m_hWndPane[pane]) return false;
    // In single pane mode the other pane is hidden, so it is refused the focus.
    if (m_nSinglePane != SPLIT_PANE_NONE && pane != m_nSinglePane) return false;
    ::SetFocus(m_hWndPane[pane]);
    m_nDefActivePane = pane;
    return true;
  }
  int GetActivePane() const {
    // Asks for the real focus instead of m_nDefActivePane, and counts a focused descendant as its
    // pane. Empty slots are skipped, since a null focus would otherwise match them.
    HWND focus = ::GetFocus();
    for (int i = 0; i < m_nPanesCount; ++i)
      if (m_hWndPane[i] && (focus == m_hWndPane[i] || ::IsChild(m_hWndPane[i], focus))) return i;
    return SPLIT_PANE_NONE;
  }
  // Moves no focus; the choice is used when the splitter window itself receives it, in OnSetFocus.
  bool SetDefaultActivePane(int pane) {
    if (pane != SPLIT_PANE_LEFT && pane != SPLIT_PANE_RIGHT) return false;
    m_nDefActivePane = pane;
    return true;
  }
  int GetDefaultActivePane() const { return m_nDefActivePane; }

  // Places the panes (and repaints the bar).
  void UpdateSplitterLayout() {
    // A single pane fills the area whatever the offset is, so only the two-pane layout has to wait
    // for one.
    if (m_nSinglePane == SPLIT_PANE_NONE && m_xySplitterPos == -1) return;
    if (m_nSinglePane != SPLIT_PANE_NONE) {
      if (HWND h = m_hWndPane[m_nSinglePane]) Place(h, m_rcSplitter);
    } else {
      for (int i = 0; i < m_nPanesCount; ++i) {
        RECT rc;
        if (GetSplitterPaneRect(i, &rc) && m_hWndPane[i]) Place(m_hWndPane[i], rc);
      }
    }
    RECT bar;
    // Only the bar's strip needs repainting by the host. In single pane mode there is no bar and
    // the call is skipped.
    if (GetSplitterBarRect(&bar)) ::InvalidateRect(Self()->m_hWnd, &bar, TRUE);
  }

  // Leaves *rc untouched when it returns false. With a left edge of 10, an offset of 100 and a bar
  // of 4, the strip runs from 110 to 114.
  bool GetSplitterBarRect(RECT* rc) const {
    if (m_nSinglePane != SPLIT_PANE_NONE || m_xySplitterPos == -1) return false;
    if (t_bVertical) {
      rc->left = m_rcSplitter.left + m_xySplitterPos;
      rc->top = m_rcSplitter.top;
      rc->right = rc->left + m_cxySplitBar + m_cxyBarEdge;
      rc->bottom = m_rcSplitter.bottom;
    } else {
      rc->left = m_rcSplitter.left;
      rc->top = m_rcSplitter.top + m_xySplitterPos;
      rc->right = m_rcSplitter.right;
      rc->bottom = rc->top + m_cxySplitBar + m_cxyBarEdge;
    }
    return true;
  }

  bool GetSplitterPaneRect(int pane, RECT* rc) const {
    if (pane == m_nSinglePane) {
      *rc = m_rcSplitter;
      return true;
    }
    if (m_nSinglePane != SPLIT_PANE_NONE || m_xySplitterPos == -1) return false;
    *rc = m_rcSplitter;
    // a is where the first pane ends and b where the second begins: offset 100 and bar 4 in a
    // width of 204 give 0 to 100 and 104 to 204.
    int a = m_xySplitterPos, b = m_xySplitterPos + m_cxySplitBar + m_cxyBarEdge;
    if (t_bVertical) {
      if (pane == SPLIT_PANE_LEFT) rc->right = m_rcSplitter.left + a;
      else if (pane == SPLIT_PANE_RIGHT) rc->left = m_rcSplitter.left + b;
      else return false;
    } else {
      if (pane == SPLIT_PANE_TOP) rc->bottom = m_rcSplitter.top + a;
      else if (pane == SPLIT_PANE_BOTTOM) rc->top = m_rcSplitter.top + b;
      else return false;
    }
    return true;
  }

  bool IsOverSplitterBar(int x, int y) const {
    RECT bar;
    if (!GetSplitterBarRect(&bar)) return false;
    // Right and bottom are exclusive, as in other RECTs, so the first pixel of the second pane is
    // not part of the bar.
    return x >= bar.left && x < bar.right && y >= bar.top && y < bar.bottom;
  }

  void DrawSplitterBar(HDC dc) {
    RECT bar;
    if (dc && GetSplitterBarRect(&bar)) ::FillRect(dc, &bar, ::GetSysColorBrush(COLOR_3DFACE));
  }

  BEGIN_MSG_MAP(CSplitterImpl)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDoubleClick)
    MESSAGE_HANDLER(WM_CAPTURECHANGED, OnCaptureChanged)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_MOUSEACTIVATE, OnMouseActivate)
  END_MSG_MAP()

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // Marks the message as not handled, so that later map entries and the default processing still
    // see it.
    bHandled = FALSE;
    return 1;
  }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT ps{};
    // The BeginPaint and EndPaint pair is needed even when there is no bar to draw, because it
    // validates the update region; without it WM_PAINT would keep coming.
    HDC dc = ::BeginPaint(Self()->m_hWnd, &ps);
    DrawSplitterBar(dc);
    ::EndPaint(Self()->m_hWnd, &ps);
    return 0;
  }
  LRESULT OnSetCursor(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // The message also arrives from child windows, with their handle in wParam; those keep their
    // own cursor.
    if (reinterpret_cast<HWND>(wParam) == Self()->m_hWnd && LOWORD(lParam) == HTCLIENT && IsInteractive()) {
      POINT pt;
      ::GetCursorPos(&pt);
      ::ScreenToClient(Self()->m_hWnd, &pt);
      if (IsOverSplitterBar(pt.x, pt.y)) {
        ::SetCursor(::LoadCursorW(nullptr, t_bVertical ? IDC_SIZEWE : IDC_SIZENS));
        // Nonzero ends the processing; otherwise the default handling could put the class cursor
        // back.
        return 1;
      }
    }
    bHandled = FALSE;
    return 0;
  }
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
    if (!m_bDragging || ::GetCapture() != Self()->m_hWnd) return 0;
    // The macros give signed values, which matters because captured mouse messages can carry
    // negative coordinates. Grabbed at 102 with the bar at 100, the offset is 2, so a move to 150
    // puts the bar at 148.
    int xy = (t_bVertical ? GET_X_LPARAM(lParam) - m_rcSplitter.left : GET_Y_LPARAM(lParam) - m_rcSplitter.top) -
             m_cxyDragOffset;
    if (SetSplitterPos(xy, m_bFullDrag)) {
      // Without full drag only the offset has changed so far; the panes wait for OnLButtonUp or
      // OnCaptureChanged.
      if (!m_bFullDrag) ::InvalidateRect(Self()->m_hWnd, nullptr, TRUE);
    }
    return 0;
  }
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    if (IsInteractive() && IsOverSplitterBar(x, y)) {
      ::SetCapture(Self()->m_hWnd);
      m_bDragging = true;
      m_cxyDragOffset = t_bVertical ? x - m_rcSplitter.left - m_xySplitterPos : y - m_rcSplitter.top - m_xySplitterPos;
      return 0;
    }
    bHandled = FALSE;
    return 1;
  }
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    if (m_bDragging) {
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; OnCaptureChanged
      // then finds no drag and does not lay out a second time.
      m_bDragging = false;
      if (!m_bFullDrag) UpdateSplitterLayout();
      if (::GetCapture() == Self()->m_hWnd) ::ReleaseCapture();
      return 0;
    }
    bHandled = FALSE;
    return 1;
  }
  LRESULT OnLButtonDoubleClick(UINT, WPARAM, LPARAM, BOOL&) {
    if (IsInteractive()) SetSplitterPos();  // back to the middle
    return 0;
  }
  LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&) {
    // Still set only when the capture was lost in mid-drag. The bar stays at its last offset and
    // the panes are brought into line with it.
    if (m_bDragging) {
      m_bDragging = false;
      UpdateSplitterLayout();
    }
    return 0;
  }
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    if (m_nSinglePane == SPLIT_PANE_NONE) {
      // The default pane may be SPLIT_PANE_NONE, which must not be used as an index; the focus
      // then stays on the splitter window.
      if (m_nDefActivePane == SPLIT_PANE_LEFT || m_nDefActivePane == SPLIT_PANE_RIGHT)
        if (m_hWndPane[m_nDefActivePane]) ::SetFocus(m_hWndPane[m_nDefActivePane]);
    } else if (m_hWndPane[m_nSinglePane]) {
      ::SetFocus(m_hWndPane[m_nSinglePane]);
    }
    bHandled = FALSE;
    return 1;
  }
  LRESULT OnMouseActivate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 1;
  }

 protected:
  // Valid only because T derives from this class; it gives access to the host's m_hWnd without
  // virtual calls.
  T* Self() { return static_cast<T*>(this); }
  const T* Self() const { return static_cast<const T*>(this); }
  int Extent() const {
    return t_bVertical ? m_rcSplitter.right - m_rcSplitter.left : m_rcSplitter.bottom - m_rcSplitter.top;
  }
  bool IsProportional() const { return (m_dwExtendedStyle & SPLIT_PROPORTIONAL) != 0; }
  bool IsRightAligned() const { return (m_dwExtendedStyle & SPLIT_RIGHTALIGNED) != 0; }
  bool IsInteractive() const { return (m_dwExtendedStyle & SPLIT_NONINTERACTIVE) == 0; }
  void StoreProportionalPos() {
    int total = Extent() - m_cxySplitBar - m_cxyBarEdge;
    // The share is taken of the space without the bar: offset 100 of 400 is stored as 2500. With
    // no space the result is 0, which also avoids a division by zero.
    m_nProportionalPos = total > 0 ? ScaleBy(m_xySplitterPos, m_nPropMax, total) : 0;
  }
  void UpdateProportionalPos() {
    int total = Extent() - m_cxySplitBar - m_cxyBarEdge;
    // An area without room is skipped, so the remembered share survives it. Otherwise 2500 of a
    // new total of 600 gives 150.
    if (total > 0 && m_xySplitterPos != -1) {
      // Cleared only right before the call that sets it again; left false, it would make the next
      // real move go unremembered.
      m_bUpdateProportionalPos = false;
      SetSplitterPos(ScaleBy(m_nProportionalPos, total, m_nPropMax), false);
    }
  }
  void StoreRightAlignPos() {
    // Extent 304, bar 4 and offset 200 store 100; at an extent of 404 UpdateRightAlignPos then
    // gives 400 - 100 = 300.
    m_nProportionalPos = Extent() - m_cxySplitBar - m_cxyBarEdge - m_xySplitterPos;
  }
  void UpdateRightAlignPos() {
    int total = Extent() - m_cxySplitBar - m_cxyBarEdge;
    if (total > 0 && m_xySplitterPos != -1) {
      m_bUpdateProportionalPos = false;
      SetSplitterPos(total - m_nProportionalPos, false);
    }
  }
  // a * b / c rounded to the nearest, as MulDiv.
  static int ScaleBy(int a, int b, int c) {
    // Widened before multiplying, since a product with m_nPropMax can exceed an int.
    long long p = static_cast<long long>(a) * b;
    // Half the divisor is added away from zero, so 7/2 gives 4 and -7/2 gives -4. This needs c >
    // 0, which the callers ensure.
    return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
  }
  static void Place(HWND hWnd, const RECT& rc) {
    ::SetWindowPos(hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
};

// A splitter window of its own class; sized by WM_SIZE.
template <class T, bool t_bVertical = true>
class CSplitterWindowImpl : public ATL::CWindowImpl<T, ATL::CWindow, ATL::CControlWinTraits>,
                            public CSplitterImpl<T, t_bVertical> {
 public:
  // CS_DBLCLKS is required for WM_LBUTTONDBLCLK to arrive, and with it the centring of the bar.
  DECLARE_WND_CLASS_EX(nullptr, CS_DBLCLKS, COLOR_WINDOW)

  using Base = CSplitterImpl<T, t_bVertical>;

  // Own handlers run first, then the splitter's map. OnSize leaves its message unhandled, so it
  // travels on down the chain.
  BEGIN_MSG_MAP(CSplitterWindowImpl)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    CHAIN_MSG_MAP(Base)
    KEL_ATL_RUN(this->ForwardNotifications(uMsg, wParam, lParam, bHandled))
  END_MSG_MAP()

  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }  // the panes cover the rest
  LRESULT OnSize(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    // A minimized window has no useful client area, so the last rectangle and pane sizes are kept.
    if (wParam != SIZE_MINIMIZED) this->SetSplitterRect();
    bHandled = FALSE;
    return 1;
  }
};

template <bool t_bVertical = true>
class CSplitterWindowT : public CSplitterWindowImpl<CSplitterWindowT<t_bVertical>, t_bVertical> {
 public:
  // The two orientations are separate window types, so each registers under its own class name.
  DECLARE_WND_CLASS_EX(t_bVertical ? u"WTL_SplitterWindow" : u"WTL_HorSplitterWindow", CS_DBLCLKS, COLOR_WINDOW)
};

// The names follow the bar: this one puts the panes side by side, CHorSplitterWindow puts them one
// above the other.
typedef CSplitterWindowT<true> CSplitterWindow;
typedef CSplitterWindowT<false> CHorSplitterWindow;

}  // namespace WTL
