#include "kelmirshare/foundation/UILayout.h"

void CUILayout::Initialize(HWND hwnd, int cx, int cy) {
  m_hWndLayout = hwnd;
  if (cx <= 0 || cy <= 0) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    cx = rc.right;
    cy = rc.bottom;
  }
  m_layout.Initialize({cx, cy});
}

BOOL CUILayout::AnchorControl(int topLeft, int bottomRight, HWND control, bool redraw) {
  if (!control || GetParent(control) != m_hWndLayout) return FALSE;
  return AnchorControl(topLeft, bottomRight, GetDlgCtrlID(control), redraw);
}

BOOL CUILayout::AnchorControl(int topLeft, int bottomRight, int controlId, bool) {
  HWND control = GetDlgItem(m_hWndLayout, controlId);
  if (!control) return FALSE;
  RECT rc{};
  GetWindowRect(control, &rc);
  POINT corners[2] = {{rc.left, rc.top}, {rc.right, rc.bottom}};
  MapWindowPoints(nullptr, m_hWndLayout, corners, 2);
  // The rectangle as it would lie in the dialog of the layout's initial size.
  m_initial[controlId] = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  m_layout.AnchorControl(topLeft, bottomRight, controlId);
  return TRUE;
}

void CUILayout::AdjustControls(int cx, int cy) {
  if (!m_hWndLayout) return;
  for (const auto& anchor : m_layout.Anchors()) {
    HWND control = GetDlgItem(m_hWndLayout, anchor.controlId);
    auto it = m_initial.find(anchor.controlId);
    if (!control || it == m_initial.end()) continue;
    kel::ui::Rect r = m_layout.Place(anchor.controlId, it->second, {cx, cy});
    MoveWindow(control, r.left, r.top, r.Width(), r.Height(), FALSE);
  }
  InvalidateRect(m_hWndLayout, nullptr, TRUE);
}
