// Short texts with a small HTML-like markup drawn into a device context: bold
// (b, strong), italic (i, em), underline (u), sub- and superscript, line breaks (br),
// paragraphs (p) and colours (font color=RRGGBB). Used for rich captions and tips.
#pragma once

#include <deque>

#include "platform/gdi/Gdi.h"
#include "platform/text/CString.h"

class CDrawHtml {
 public:
  explicit CDrawHtml(HDC dc) : m_hDC(dc) {}
  CDrawHtml(const CDrawHtml&) = default;
  CDrawHtml& operator=(const CDrawHtml&) = default;

  // Draws the text into the rectangle (left to right, wrapping with DT_WORDBREAK,
  // nothing drawn with DT_CALCRECT) and returns the height used; 0 without a DC, a
  // text or a rectangle. The rectangle is not changed; the DC is left as it was.
  int DrawHTML(const CString& text, RECT* rect, UINT flags);

 protected:
  void PushColor(COLORREF color);
  void PopColor();

 private:
  HDC m_hDC;
  std::deque<COLORREF> m_colors;
};
