// The alert popup: see OutlPopup.h.
#include "kelmirshare/controls/popup/OutlPopup.h"

#include "platform/shell/ShellInfo.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/LayeredWindow.h"
#include "platform/win/WindowUi.h"

namespace {

// Starts from the stock GUI font and changes only weight, underline and face. The whole face name
// is cleared first because only six characters are copied, without a terminator. The caller owns
// the font.
HFONT MakeFont(LONG weight, bool underline) {
  LOGFONTW lf{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWeight = weight;
  lf.lfUnderline = underline ? 1 : 0;
  std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
  std::copy_n(u"Tahoma", 6, lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

SIZE TextSize(HDC dc, HFONT font, const char16_t* text) {
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &size);
  SelectObject(dc, old);
  return size;
}

void VerticalGradient(HDC dc, const RECT& rc, COLORREF top, COLORREF bottom) {
  TRIVERTEX v[2] = {};
  v[0].x = rc.left;
  v[0].y = rc.top;
  // Gradient colours are 16 bits wide, so 214 becomes 214 * 256 = 54784.
  v[0].Red = static_cast<COLOR16>(GetRValue(top) << 8);
  v[0].Green = static_cast<COLOR16>(GetGValue(top) << 8);
  v[0].Blue = static_cast<COLOR16>(GetBValue(top) << 8);
  v[1].x = rc.right;
  v[1].y = rc.bottom;
  v[1].Red = static_cast<COLOR16>(GetRValue(bottom) << 8);
  v[1].Green = static_cast<COLOR16>(GetGValue(bottom) << 8);
  v[1].Blue = static_cast<COLOR16>(GetBValue(bottom) << 8);
  GRADIENT_RECT r{0, 1};
  GradientFill(dc, v, 2, &r, 1, GRADIENT_FILL_RECT_V);
}

// LineTo leaves out the end point, so a line from x to x + 7 covers seven pixels.
void Line(HDC dc, int x1, int y1, int x2, int y2) {
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

}  // namespace

// Takes over the icon: the destructor, or a SetIcon with another handle, destroys it.
COutlPopup::COutlPopup(const CString& title, const CString& text, HICON icon) : m_icon(icon) {
  SetText(title, text);
}

COutlPopup::~COutlPopup() {
  if (m_icon) DestroyIcon(m_icon);
  for (HFONT f : {m_light, m_lightUnder, m_heavy, m_heavyUnder})
    if (f) DeleteObject(f);
}

void COutlPopup::SetText(const CString& title, const CString& text) {
  m_title = title;
  m_text = text;
  // The pair goes first, so that a Windows line break becomes one space and not two.
  m_text.Replace(u"\r\n", u" ");
  m_text.Replace(u"\r", u" ");
  m_text.Replace(u"\n", u" ");
}

void COutlPopup::SetIcon(HICON icon) {
  if (m_icon && m_icon != icon) DestroyIcon(m_icon);
  m_icon = icon;
}

HWND COutlPopup::Create() {
  HWND hwnd = ATL::CWindowImpl<COutlPopup>::Create(nullptr, rcDefault, nullptr, WS_POPUP,
                                                   WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  // OnCreate has already set the opacity to 0 and sized the window, so nothing flashes up here;
  // the popup is shown without taking the focus.
  if (hwnd) ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  return hwnd;
}

// Derives the layout from the letter X, so it scales with the font and not with the text. If X is
// 9 by 16 pixels in the heavy font and 14 high in the light one, the title is 16 high, the text
// 270 wide, the body 45 high and the margin 8.
void COutlPopup::Measure() {
  m_light = MakeFont(300, false);
  m_lightUnder = MakeFont(300, true);
  m_heavy = MakeFont(900, false);
  m_heavyUnder = MakeFont(900, true);
  HDC dc = GetDC(m_hWnd);
  const SIZE heavy = TextSize(dc, m_heavyUnder, u"X");
  const SIZE light = TextSize(dc, m_lightUnder, u"X");
  ReleaseDC(m_hWnd, dc);
  m_titleHeight = heavy.cy;
  m_textWidth = 30 * heavy.cx;
  m_bodyHeight = 3 * light.cy + 3;
  m_margin = m_titleHeight / 2;
}

// Needs the sizes from Measure. With the numbers given there and no icon the window is 270 + 16 +
// 24 = 310 wide and 16 + 45 + 16 + 7 = 84 high.
void COutlPopup::ResizeWindow() {
  const int w = m_textWidth + 2 * m_margin + 24 + IconArea();
  const int h = m_titleHeight + m_bodyHeight + 2 * m_margin + 7;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  MoveToTray();
  // Client coordinates counted from the window width: two 8-pixel squares, at 294 and 278 for a
  // width of 310, with 8 pixels between them.
  m_close = RECT{w - 16, m_margin, w - 8, m_margin + 8};
  m_settings = RECT{w - 32, m_margin, w - 24, m_margin + 8};
}

// Ends where the settings button begins, so a long title is cut before the buttons and a click on
// them is not taken for text.
RECT COutlPopup::TitleBand() const {
  return RECT{IconArea() + m_margin, m_margin, m_settings.left, m_margin + m_titleHeight};
}

RECT COutlPopup::Body() const {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  return RECT{IconArea() + m_margin, m_margin + m_titleHeight, client.right - m_margin, client.bottom - m_margin};
}

COutlPopup::HighLitePart COutlPopup::HitTest(POINT pt) const {
  const RECT title = TitleBand(), body = Body();
  if (PtInRect(&title, pt) || PtInRect(&body, pt)) return hlpText;
  if (PtInRect(&m_close, pt)) return hlpClose;
  if (PtInRect(&m_settings, pt)) return hlpSettings;
  return hlpNone;
}

// Clamping lets the timer add or subtract a step without a range check and still meet exactly 0 or
// 100. 50 percent gives alpha 127.
void COutlPopup::SetOpacity(int percent) {
  m_percent = std::clamp(percent, 0, 100);
  SetLayeredWindowAttributes(m_hWnd, 0, static_cast<BYTE>(m_percent * 255 / 100), LWA_ALPHA);
}

void COutlPopup::SwitchShow(UINT period) {
  if (m_state == ssShown) return;
  m_state = ssShown;
  SetTimer(kShowTimer, period ? period : 13000);
}

// Runs on mouse moves, button releases and double clicks. Setting the timer again restarts it, so
// the check in OnTimer whether the pointer has left comes a second after the last such event.
void COutlPopup::SwitchShowStable() {
  if (m_state != ssHeld) SetOpacity(100);
  m_state = ssHeld;
  SetTimer(kShowTimer, 1000);
}

LRESULT COutlPopup::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  m_state = ssFadeIn;
  m_hot = hlpNone;
  SetOpacity(0);
  Measure();
  ResizeWindow();
  SetTimer(kShowTimer, 50);
  MessageBeep(0x30);  // MB_ICONWARNING
  return 0;
}

LRESULT COutlPopup::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  KillTimer(kShowTimer);
  KillTimer(kHoverTimer);
  m_hoverTimer = false;
  bHandled = FALSE;
  return 0;
}

LRESULT COutlPopup::OnNcCalcSize(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // With a non-zero wParam the first rectangle of the structure is the proposed window, otherwise
  // lParam is the rectangle itself. The 8 pixels taken on top and 1 on the other sides must match
  // what OnNcPaint draws.
  RECT* rc = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
  if (rc) {
    rc->top += 8;
    rc->left += 1;
    rc->right -= 1;
    rc->bottom -= 1;
  }
  return 0;
}

LRESULT COutlPopup::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) {
  HDC dc = GetWindowDC(m_hWnd);
  if (!dc) return 0;
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  // The window DC has its origin at the window's corner, not the screen's.
  OffsetRect(&rc, -rc.left, -rc.top);
  HBRUSH frame = CreateSolidBrush(RGB(0, 0, 128));
  FrameRect(dc, &rc, frame);
  DeleteObject(frame);
  RECT band{1, 1, rc.right - 1, 8};
  VerticalGradient(dc, band, RGB(89, 135, 214), RGB(12, 64, 154));
  const int height = band.bottom - band.top;
  const int y = band.top + (height - 4) / 2;
  // Nine grip dots at a pitch of 5 pixels, 45 in all, centred: a width of 310 starts them at 132.
  const int x0 = (rc.right - 45) / 2;
  for (int i = 0; i < 9; ++i) {
    const int x = x0 + 5 * i;
    for (auto [px, py] : {std::pair{x, y}, std::pair{x + 1, y}, std::pair{x, y + 1}}) SetPixel(dc, px, py, RGB(40, 50, 71));
    SetPixel(dc, x + 1, y + 1, RGB(97, 116, 152));
    for (auto [px, py] : {std::pair{x + 2, y + 1}, std::pair{x + 2, y + 2}, std::pair{x + 1, y + 2}})
      SetPixel(dc, px, py, RGB(249, 249, 251));
  }
  ReleaseDC(m_hWnd, dc);
  return 0;
}

LRESULT COutlPopup::OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The casts keep the sign: on a monitor left of or above the primary one the coordinates are
  // negative.
  POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  if (pt.x - rc.left <= 2 || pt.y - rc.top <= 2) return HTBORDER;
  POINT client = pt;
  ::ScreenToClient(m_hWnd, &client);
  // Anything but text and buttons acts as a caption, so the popup can be dragged there.
  if (HitTest(client) == hlpNone) return HTCAPTION;
  return DefWindowProc(uMsg, wParam, lParam);
}

void COutlPopup::DrawClient(HDC dc, const RECT& client) {
  VerticalGradient(dc, client, RGB(214, 231, 252), RGB(168, 198, 238));
  if (m_icon) DrawIconEx(dc, m_margin, m_margin, m_icon, 0, 0, 0, nullptr, DI_NORMAL);
  SetBkMode(dc, TRANSPARENT);
  const bool hotText = m_hot == hlpText;
  SetTextColor(dc, GetSysColor(hotText ? COLOR_HOTLIGHT : COLOR_BTNTEXT));
  RECT title = TitleBand(), body = Body();
  // The font selected first is kept and put back at the end, so no font of the popup stays
  // selected in the DC.
  HGDIOBJ old = SelectObject(dc, hotText ? m_heavyUnder : m_heavy);
  DrawTextW(dc, m_title.GetString(), -1, &title, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, hotText ? m_lightUnder : m_light);
  DrawTextW(dc, m_text.GetString(), -1, &body,
            DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_WORD_ELLIPSIS | DT_END_ELLIPSIS);
  SelectObject(dc, old);
  for (HighLitePart part : {hlpSettings, hlpClose}) {
    const RECT& b = part == hlpClose ? m_close : m_settings;
    if (m_hot == part) {
      RECT box = b;
      // Grows the square from 8 to 16 pixels, 4 on each side.
      InflateRect(&box, (b.right - b.left) / 2, (b.bottom - b.top) / 2);
      HBRUSH fill = CreateSolidBrush(RGB(255, 238, 194));
      HBRUSH edge = CreateSolidBrush(RGB(0, 0, 128));
      FillRect(dc, &box, fill);
      FrameRect(dc, &box, edge);
      DeleteObject(fill);
      DeleteObject(edge);
    }
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (part == hlpSettings) {
      Line(dc, b.left, b.top, b.left + 7, b.top);
      Line(dc, b.left, b.top + 1, b.left + 7, b.top + 1);
      // A triangle pointing down, its rows 7, 5, 3 and 1 pixels wide.
      for (int row = 0; row < 4; ++row) Line(dc, b.left + row, b.top + 3 + row, b.left + row + 7 - 2 * row, b.top + 3 + row);
    } else {
      for (int d = -1; d <= 1; ++d) {
        Line(dc, b.left + d, b.top, b.right + d, b.bottom);
        Line(dc, b.right + d, b.top, b.left + d, b.bottom);
      }
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }
}

LRESULT COutlPopup::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // Drawn off screen and copied in one step, so the gradient and text do not flicker.
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ old = SelectObject(mem, bitmap);
  DrawClient(mem, client);
  BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT COutlPopup::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  if (m_hot == hlpNone) {
    bHandled = FALSE;
    return 0;
  }
  ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return TRUE;
}

LRESULT COutlPopup::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // Mouse moves stop arriving once the pointer has left the window, so this timer polls to clear
  // the highlight and then stops itself.
  if (wParam == kHoverTimer) {
    POINT pt{};
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hWnd, &pt);
    if (m_hot != hlpNone && HitTest(pt) == hlpNone) {
      m_hot = hlpNone;
      ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    if (m_hot == hlpNone) {
      KillTimer(kHoverTimer);
      m_hoverTimer = false;
    }
    return 0;
  }
  if (wParam != kShowTimer) {
    bHandled = FALSE;
    return 0;
  }
  // Ten fade-in ticks lead to the shown state, the one tick at the end of its period starts the
  // fade-out, and twenty more ticks end in DestroyWindow. In ssButtonDown a tick does nothing, so
  // the popup does not vanish during a click.
  switch (m_state) {
    case ssFadeIn:
      SetOpacity(m_percent + 10);
      if (m_percent >= 100) SwitchShow(13000);
      break;
    case ssShown:
      m_state = ssFadeOut;
      SetTimer(kShowTimer, 100);
      break;
    case ssFadeOut:
      SetOpacity(m_percent - 5);
      if (m_percent <= 0) {
        KillTimer(kShowTimer);
        DestroyWindow();
      }
      break;
    case ssHeld: {
      POINT pt{};
      ::GetCursorPos(&pt);
      RECT rc{};
      ::GetWindowRect(m_hWnd, &rc);
      // Once the pointer is outside, one more second is left before the fade-out.
      if (!PtInRect(&rc, pt)) SwitchShow(1000);
      break;
    }
    default:
      break;
  }
  return 0;
}

LRESULT COutlPopup::OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  DefWindowProc(uMsg, wParam, lParam);
  SwitchShowStable();
  POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  const HighLitePart part = HitTest(pt);
  if (part != m_hot) {
    m_hot = part;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    if (!m_hoverTimer) {
      SetTimer(kHoverTimer, 100);
      m_hoverTimer = true;
    }
  }
  return 0;
}

LRESULT COutlPopup::OnButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  m_state = ssButtonDown;
  // The message goes on to default handling, which a drag by the caption needs.
  bHandled = FALSE;
  return 0;
}

LRESULT COutlPopup::OnButtonOther(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  SwitchShowStable();
  bHandled = FALSE;
  return 0;
}

LRESULT COutlPopup::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  SwitchShowStable();
  POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  const HighLitePart part = HitTest(pt);
  if (part == hlpClose) {
    DestroyWindow();
    return 0;
  }
  if (part == hlpText || part == hlpSettings) {
    OnClick(part);
    return 0;
  }
  bHandled = FALSE;
  return 0;
}
