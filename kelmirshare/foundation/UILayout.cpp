/*
 * Keeps a window's controls tied to anchor points while the window is resized. Initialize comes
 * first, since measuring and moving both work in the client coordinates of the window it stores.
 * Measure records anchor minus edge and AdjustControls subtracts that from the new anchor, so both
 * must keep the same sign. Controls are held as bare window handles and tested with IsWindow
 * before use, as one may have been destroyed since it was anchored.
 */
#include "kelmirshare/foundation/UILayout.h"

#include "platform/gdi/Gdi.h"

void CUILayout::Initialize(HWND hwnd, int minWidth, int minHeight) {
  m_hWndLayout = hwnd;
  if (minWidth == 0 || minHeight == 0) {
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    minWidth = rc.right - rc.left;
    minHeight = rc.bottom - rc.top;
  }
  m_minWidth = minWidth;
  m_minHeight = minHeight;
}

BOOL CUILayout::AnchorControl(int topLeft, int bottomRight, int controlId, bool redraw) {
  return AnchorControl(topLeft, bottomRight, m_hWndLayout ? GetDlgItem(m_hWndLayout, controlId) : nullptr, redraw);
}

BOOL CUILayout::AnchorControl(int topLeft, int bottomRight, HWND control, bool redraw) {
  if (!control || !IsWindow(control)) return FALSE;
  CONTROL c;
  c.hWnd = control;
  c.redrawLight = redraw;
  c.topLeft = topLeft;
  c.bottomRight = bottomRight;
  Measure(c);
  m_controls.push_back(c);
  return TRUE;
}

void CUILayout::Measure(CONTROL& c) const {
  RECT rc{};
  GetWindowRect(c.hWnd, &rc);
  POINT corners[2] = {{rc.left, rc.top}, {rc.right, rc.bottom}};
  MapWindowPoints(nullptr, m_hWndLayout, corners, 2);
  RECT client{};
  GetClientRect(m_hWndLayout, &client);
  // A client rectangle starts at 0, 0, so right and bottom are its width and height.
  const kel::ui::Size size{client.right, client.bottom};
  const kel::ui::Point a = kel::ui::AnchorPosition(c.topLeft, size);
  const kel::ui::Point b = kel::ui::AnchorPosition(c.bottomRight, size);
  // With an anchor at x 200 and a right edge at 190, dRight is 10; once the anchor lies at 300,
  // the edge moves to 290.
  c.dLeft = a.x - corners[0].x;
  c.dTop = a.y - corners[0].y;
  c.dRight = b.x - corners[1].x;
  c.dBottom = b.y - corners[1].y;
}

void CUILayout::SavePositions() {
  for (CONTROL& c : m_controls)
    if (IsWindow(c.hWnd)) Measure(c);
}

int CUILayout::AdjustControls(int cx, int cy) {
  if (!m_hWndLayout) return 0;
  // What the controls covered before the move; what they cover afterwards is taken
  // out, and the rest is painted with the face colour.
  HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
  // Runs over all controls before the first one moves, as the old rectangles are lost afterwards.
  for (const CONTROL& c : m_controls) {
    if (!IsWindow(c.hWnd)) continue;
    RECT rc{};
    GetWindowRect(c.hWnd, &rc);
    MapWindowPoints(nullptr, m_hWndLayout, reinterpret_cast<POINT*>(&rc), 2);
    HRGN r = CreateRectRgnIndirect(&rc);
    CombineRgn(uncovered, uncovered, r, RGN_OR);
    DeleteObject(r);
  }
  const kel::ui::Size size{cx, cy};
  for (const CONTROL& c : m_controls) {
    if (!IsWindow(c.hWnd)) continue;
    const kel::ui::Point a = kel::ui::AnchorPosition(c.topLeft, size);
    const kel::ui::Point b = kel::ui::AnchorPosition(c.bottomRight, size);
    RECT rc{a.x - c.dLeft, a.y - c.dTop, b.x - c.dRight, b.y - c.dBottom};
    // No repaint by the move itself; the branches below decide how each control is redrawn.
    MoveWindow(c.hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
    // A light control is only marked for a later repaint without erasing, and its area stays in
    // the region to fill.
    if (c.redrawLight) {
      InvalidateRect(c.hWnd, nullptr, FALSE);
    } else if (IsWindowVisible(c.hWnd)) {
      HRGN r = CreateRectRgnIndirect(&rc);
      CombineRgn(uncovered, uncovered, r, RGN_DIFF);
      DeleteObject(r);
      InvalidateRect(c.hWnd, nullptr, TRUE);
      // A wParam of 1 asks for the whole frame; UpdateWindow then paints the client area at once,
      // before the fill below.
      SendMessageW(c.hWnd, WM_NCPAINT, 1, 0);
      UpdateWindow(c.hWnd);
    }
  }
  if (HDC dc = GetDC(m_hWndLayout)) {
    // The system owns this brush, so it is not deleted.
    FillRgn(dc, uncovered, GetSysColorBrush(COLOR_BTNFACE));
    ReleaseDC(m_hWndLayout, dc);
  }
  DeleteObject(uncovered);
  return 0;
}

void CUILayout::HandleMinMax(MINMAXINFO* info) const {
  if (!info) return;
  info->ptMinTrackSize.x = m_minWidth;
  info->ptMinTrackSize.y = m_minHeight;
}
