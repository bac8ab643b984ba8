/*
 * Push buttons with an arrow part at the right that drops a menu, and their owner-drawn look. A
 * press is sorted by position: on the arrow it runs the menu and posts the chosen command to the
 * parent, elsewhere it goes on to the button, which reports a normal click. Two flags, one for
 * each part, carry the pressed state from the mouse handlers to the drawing code. Drawing tries
 * the visual theme first, falls back to a classic frame, and adds the separator and arrow in both
 * cases.
 */
#include "kelmirshare/controls/input/DropDownBtn.h"

#include "kelmirshare/controls/bars/StatBar.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"

// ---------------------------------------------------------------- CPopupMnuBtn

bool CPopupMnuBtn::HitMenuBtn(POINT screenPoint) const {
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  // Only the right strip of the button, kArrowWidth wide, counts as the arrow; the point must be
  // in screen coordinates.
  rc.left = rc.right - kArrowWidth;
  return ::PtInRect(&rc, screenPoint) != FALSE;
}

void CPopupMnuBtn::Repaint() {
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
  ::UpdateWindow(m_hWnd);
}

void CPopupMnuBtn::ShowPopupMenu(CPopupMenu& menu, int x, int y) {
  // Track keeps x on a monitor.
  UINT command = static_cast<UINT>(menu.Track(TPM_RETURNCMD | TPM_NONOTIFY, x, y, m_hWnd));
  // With TPM_RETURNCMD the choice comes back as a result, 0 when the menu was dismissed. Posting
  // it lets the button show itself released before the parent acts.
  if (command) ::PostMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

LRESULT CPopupMnuBtn::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // A press that arrives while the menu is still marked open only clears the mark and does not
  // open it again.
  if (m_menuPressed) {
    m_menuPressed = false;
    Repaint();
    return 0;
  }
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ClientToScreen(m_hWnd, &pt);
  if (HitMenuBtn(pt)) {
    m_menuPressed = true;
    // Repaint draws at once, so the arrow looks pressed before the menu's modal loop starts.
    Repaint();
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    {
      CPopupMenu menu(m_menuId);
      // InitPopupMnu can call the menu off by returning false; the pressed state is reset below
      // either way.
      if (menu.GetPopup() && InitPopupMnu(menu)) ShowPopupMenu(menu, rc.left, rc.bottom + 1);
    }
    m_menuPressed = false;
    Repaint();
    return 0;  // the button never sees this press
  }
  // Handling goes on in the button itself, which captures the mouse and later sends the click.
  m_btnPressed = true;
  Repaint();
  handled = FALSE;
  return 0;
}

LRESULT CPopupMnuBtn::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (m_btnPressed) {
    m_btnPressed = false;
    Repaint();
  }
  handled = FALSE;  // the button reports its click
  return 0;
}

// ---------------------------------------------------------------- CDropDownBtn

BOOL CDropDownBtn::SubclassWindow(HWND button) {
  if (!CPopupMnuBtn::SubclassWindow(button)) return FALSE;
  // BM_SETSTYLE takes the low word of the style. Only the type bits are replaced: 0x0301 (centred
  // default button) becomes 0x030B (centred, owner-drawn).
  LONG style = static_cast<LONG>(::GetWindowLongW(button, GWL_STYLE));
  ::SendMessageW(button, BM_SETSTYLE, static_cast<WPARAM>((style & ~BS_TYPEMASK & 0xFFFF) | BS_OWNERDRAW), TRUE);
  return TRUE;
}

void CDropDownBtn::DrawArrow(HDC dc, POINT tip) {
  ::SetPixel(dc, tip.x, tip.y, RGB(0, 0, 0));
  // Rows 3, 5 and 7 pixels wide above the tip make a triangle pointing down. LineTo leaves out its
  // end point, hence the + 1.
  for (int row = 1; row <= 3; ++row) {
    ::MoveToEx(dc, tip.x - row, tip.y - row, nullptr);
    ::LineTo(dc, tip.x + row + 1, tip.y - row);
  }
}

void CDropDownBtn::DrawDefButton(const DRAWITEMSTRUCT* item) {
  DrawDefButton(item, (item->itemState & ODS_SELECTED) ? ddbBtnPressed : 0, 0);
}

void CDropDownBtn::DrawDefButton(const DRAWITEMSTRUCT* item, int style, int arrowWidth) {
  HDC dc = item->hDC;
  RECT rc = item->rcItem;
  const bool btnPressed = (style & ddbBtnPressed) != 0;
  const bool menuPressed = (style & ddbMenuPressed) != 0;
  RECT focus = rc;
  ::InflateRect(&focus, -4, -4);
  // The label moves with a pressed button but stays put while only the menu is open. This
  // rectangle also bounds the text.
  if (btnPressed && !menuPressed) ::OffsetRect(&focus, 1, 1);
  focus.right -= arrowWidth;

  ::FillRect(dc, &rc, ::GetSysColorBrush(COLOR_BTNFACE));
  if (!btnPressed || menuPressed) {
    // The raised push-button frame.
    RECT frame = rc;
    ::DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
  }
  if (btnPressed && !IsDisabled(item)) {
    HBRUSH black = ::CreateSolidBrush(RGB(0, 0, 0));
    ::FrameRect(dc, &rc, black);
    ::DeleteObject(black);
    if (!menuPressed) ::DrawFocusRect(dc, &focus);
  } else if (!menuPressed && (btnPressed || (item->itemAction & ODA_FOCUS) || (item->itemState & ODS_FOCUS))) {
    ::DrawFocusRect(dc, &focus);
  }

  char16_t text[256] = {};
  ::GetWindowTextW(item->hwndItem, text, 255);
  HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
  const int oldMode = ::SetBkMode(dc, TRANSPARENT);
  const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  COLORREF oldColor;
  if (IsDisabled(item)) {
    // Disabled text looks engraved: a light copy one pixel down and right, then the grey text over
    // it.
    RECT shade = focus;
    ::OffsetRect(&shade, 1, 1);
    oldColor = ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOW));
    ::DrawTextW(dc, text, -1, &shade, format);
    ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
    ::DrawTextW(dc, text, -1, &focus, format);
  } else {
    oldColor = ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawTextW(dc, text, -1, &focus, format);
  }
  ::SetTextColor(dc, oldColor);
  ::SetBkMode(dc, oldMode);
  ::SelectObject(dc, oldFont);
}

bool CDropDownBtn::DrawItem(const DRAWITEMSTRUCT* given) {
  if (!given || given->CtlType != ODT_BUTTON || given->hwndItem != m_hWnd) return false;
  // Works on a copy, because the state is changed below and the caller's structure is const.
  DRAWITEMSTRUCT item = *given;
  RECT text = item.rcItem;
  ::InflateRect(&text, -4, -4);
  if (!m_menuPressed && m_btnPressed) ::OffsetRect(&text, 1, 1);
  text.right -= kArrowWidth;
  // Lets the theme draw the button pressed for as long as its menu is open.
  if (m_menuPressed) item.itemState |= ODS_SELECTED;

  UXTheme::CUXThemeWrap theme;
  const bool themed = theme.DrawButton(&item, &item.rcItem, &text);
  if (!themed) DrawDefButton(&item, (m_btnPressed ? ddbBtnPressed : 0) | (m_menuPressed ? ddbMenuPressed : 0), kArrowWidth);

  HDC dc = item.hDC;
  RECT inner = item.rcItem;
  ::InflateRect(&inner, -2, -2);
  // A dark line and a light one side by side form the groove between button and arrow.
  const int sepX = inner.right - kArrowWidth;
  HPEN shadow = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  HPEN light = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  // Kept so that it can be selected back before the pens are deleted; a pen still selected into a
  // DC must not be deleted.
  HGDIOBJ oldPen = ::SelectObject(dc, shadow);
  ::MoveToEx(dc, sepX, inner.top, nullptr);
  ::LineTo(dc, sepX, inner.bottom - 2);
  ::SelectObject(dc, light);
  ::MoveToEx(dc, sepX + 1, inner.top, nullptr);
  ::LineTo(dc, sepX + 1, inner.bottom - 2);

  POINT tip{sepX + 8, (inner.top + inner.bottom) / 2};
  if (m_btnPressed) {
    tip.x += 1;
    tip.y += 1;
  }
  HPEN arrow = ::CreatePen(PS_SOLID, 1, ::GetSysColor(IsDisabled(&item) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  ::SelectObject(dc, arrow);
  DrawArrow(dc, tip);
  ::SelectObject(dc, oldPen);
  ::DeleteObject(shadow);
  ::DeleteObject(light);
  ::DeleteObject(arrow);

  // The classic frame stays raised while the menu is open, so the arrow part gets a sunken edge of
  // its own.
  if (!themed && m_menuPressed && !IsDisabled(&item)) {
    RECT area{sepX - 1, inner.top - 1, inner.right + 1, inner.bottom + 1};
    ::DrawEdge(dc, &area, BDR_SUNKENOUTER, BF_RECT);
  }
  return true;
}
