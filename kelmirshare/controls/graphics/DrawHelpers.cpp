/*
 * Paints plain shapes and text through GDI and gives a paint pass an off-screen buffer. Lines are
 * fills one pixel thick, and the text routines put back the DC state they change, so calls on one
 * DC do not disturb each other. A buffered paint has a fixed order: the buffer is made over the
 * client area, the callback draws into it in client coordinates, Flush copies it across, and the
 * destructor frees it before EndPaint. Without Flush nothing reaches the target.
 */
#include "kelmirshare/controls/graphics/DrawHelpers.h"

#include "platform/win/WindowUi.h"

namespace DrawHelpers {

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
  // An empty or reversed rectangle draws nothing, which also covers a line whose second end is not
  // past its first.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void HLine(HDC dc, int x1, int x2, int y, COLORREF colour) { Fill(dc, RECT{x1, y, x2, y + 1}, colour); }

void VLine(HDC dc, int x, int y1, int y2, COLORREF colour) { Fill(dc, RECT{x, y1, x + 1, y2}, colour); }

void VGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom) {
  TRIVERTEX v[2]{};
  v[0].x = rect.left;
  v[0].y = rect.top;
  v[0].Red = static_cast<COLOR16>(GetRValue(top) << 8);
  v[0].Green = static_cast<COLOR16>(GetGValue(top) << 8);
  v[0].Blue = static_cast<COLOR16>(GetBValue(top) << 8);
  v[1].x = rect.right;
  v[1].y = rect.bottom;
  v[1].Red = static_cast<COLOR16>(GetRValue(bottom) << 8);
  v[1].Green = static_cast<COLOR16>(GetGValue(bottom) << 8);
  v[1].Blue = static_cast<COLOR16>(GetBValue(bottom) << 8);
  GRADIENT_RECT mesh{0, 1};
  GradientFill(dc, v, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
}

HFONT MakeFont(HDC dc, int points) {
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  // Adding 36, half of 72, rounds to the nearest pixel: 8 points at 96 dpi give (768 + 36) / 72 =
  // 11. The minus sign asks for character height rather than cell height.
  const int height = -((points * dpi + 36) / 72);
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, u"Tahoma");
}

int LineHeight(HDC dc, HFONT font) {
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, u"X", 1, &r, DT_SINGLELINE | DT_CALCRECT);
  SelectObject(dc, old);
  return r.bottom - r.top;
}

void Text(HDC dc, const CString& text, RECT rect, HFONT font, COLORREF colour, UINT format) {
  HGDIOBJ old = SelectObject(dc, font);
  const int mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, colour);
  DrawTextW(dc, text.GetString(), text.GetLength(), &rect, format);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, mode);
  SelectObject(dc, old);
}

CString FittingText(HDC dc, HFONT font, int width, std::initializer_list<CString> forms) {
  CString chosen;
  HGDIOBJ old = SelectObject(dc, font);
  for (const CString& form : forms) {
    // Kept before measuring, so the last form is returned when none fits, and an empty list gives
    // an empty string.
    chosen = form;
    SIZE size{};
    if (GetTextExtentPoint32W(dc, form.GetString(), form.GetLength(), &size) && size.cx <= width) break;
  }
  SelectObject(dc, old);
  return chosen;
}

CPaintBuffer::CPaintBuffer(HDC target, const RECT& area) : m_target(target), m_area(area) {
  m_mem = CreateCompatibleDC(target);
  const int w = area.right - area.left, h = area.bottom - area.top;
  m_bitmap = CreateCompatibleBitmap(target, w > 0 ? w : 1, h > 0 ? h : 1);
  m_old = SelectObject(m_mem, m_bitmap);
  // Shifts the origin so that the area's corner lands on bitmap pixel 0,0: with an area starting
  // at 40,10, drawing at 45,12 reaches pixel 5,2.
  SetViewportOrgEx(m_mem, -area.left, -area.top, nullptr);
}

void CPaintBuffer::Flush() {
  if (m_flushed) return;
  m_flushed = true;
  // The shift has to go first, or source 0,0 of the copy would not be the bitmap's first pixel.
  SetViewportOrgEx(m_mem, 0, 0, nullptr);
  BitBlt(m_target, m_area.left, m_area.top, m_area.right - m_area.left, m_area.bottom - m_area.top, m_mem, 0, 0,
         SRCCOPY);
}

CPaintBuffer::~CPaintBuffer() {
  // The bitmap must leave the DC before it can be deleted.
  SelectObject(m_mem, m_old);
  DeleteObject(m_bitmap);
  DeleteDC(m_mem);
}

void PaintBuffered(HWND window, const std::function<void(HDC, const RECT&)>& draw) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(window, &ps);
  RECT client{};
  ::GetClientRect(window, &client);
  {
    CPaintBuffer buffer(dc, client);
    draw(buffer.Dc(), client);
    buffer.Flush();
  }
  ::EndPaint(window, &ps);
}

}  // namespace DrawHelpers
