// Drawing helpers of the self-painted controls: solid fills and one-pixel lines in a
// colour, vertical gradients, the Tahoma fonts by point size,
// the height of one text line, and the off-screen buffer a paint pass draws into
// before one copy to the screen.
#pragma once

#include <functional>
#include <initializer_list>

#include "platform/gdi/Gdi.h"
#include "platform/text/CString.h"

namespace DrawHelpers {

constexpr COLORREF kBlack = RGB(0, 0, 0);

void Fill(HDC dc, const RECT& rect, COLORREF colour);
// A horizontal line over [x1, x2) at y, a vertical one over [y1, y2) at x.
void HLine(HDC dc, int x1, int x2, int y, COLORREF colour);
void VLine(HDC dc, int x, int y1, int y2, COLORREF colour);
void VGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom);
// Tahoma of the size, normal weight: height -points x vertical dpi / 72.
HFONT MakeFont(HDC dc, int points);
// The height of "X" drawn on one line in the font.
int LineHeight(HDC dc, HFONT font);
// Draws the text in the font and colour, transparent.
void Text(HDC dc, const CString& text, RECT rect, HFONT font, COLORREF colour, UINT format);
// The first of the texts (longest form first) that fits the width on one line in the
// font; the last when none does. A label drawn aligned to one side and cut by its
// box loses its other end ("vember 30"): a shorter form says the same.
CString FittingText(HDC dc, HFONT font, int width, std::initializer_list<CString> forms);

// A memory DC over an area of a target DC; drawing uses the target's coordinates.
class CPaintBuffer {
 public:
  CPaintBuffer(HDC target, const RECT& area);
  ~CPaintBuffer();
  CPaintBuffer(const CPaintBuffer&) = delete;
  CPaintBuffer& operator=(const CPaintBuffer&) = delete;
  HDC Dc() const { return m_mem; }
  // Copies the area to the target once.
  void Flush();

 private:
  HDC m_target;
  RECT m_area;
  HDC m_mem = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_old = nullptr;
  bool m_flushed = false;
};

// A WM_PAINT answered by drawing the whole client area into a buffer, copied once.
void PaintBuffered(HWND window, const std::function<void(HDC, const RECT&)>& draw);

}  // namespace DrawHelpers
