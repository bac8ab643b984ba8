// How DrawTextW lays text out, without drawing it: the lines it draws (after the
// '&' prefix is taken out, tabs expanded, words wrapped and ellipses applied), where
// each goes, and the height DrawTextW answers. DrawTextW draws exactly these lines.
// Qt-free.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace kel::qtui {

struct DrawnTextLine {
  std::u16string text;  // as drawn; tabs kept when DT_EXPANDTABS places them
  int x = 0;            // logical left of the line
  int y = 0;            // logical top of the line
  int width = 0;
  int underline = -1;   // index in text of the character the prefix underlines
};

struct DrawTextLayout {
  int height = 0;   // what DrawTextW returns
  RECT rect{};      // with DT_CALCRECT: the fitted rectangle; else the given one
  std::vector<DrawnTextLine> lines;
  std::u16string modified;  // the text DT_MODIFYSTRING writes back ("" when unchanged)
};

// Lays out text (length -1: up to the terminator) in the DC's current font.
DrawTextLayout LayoutDrawText(HDC dc, const char16_t* text, int length, const RECT& rect, UINT format,
                              const DRAWTEXTPARAMS* params = nullptr);

}  // namespace kel::qtui
