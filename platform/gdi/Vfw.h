// The DrawDib calls of Video for Windows, which draw a DIB dithered to the display.
// The display here has 32 bits per pixel: DrawDib draws the DIB as StretchDIBits does.
#pragma once

#include "platform/gdi/Gdi.h"

KELMIR_DECLARE_HANDLE(HDRAWDIB);

#define DDF_BACKGROUNDPAL 0x0200u

HDRAWDIB DrawDibOpen();
BOOL DrawDibClose(HDRAWDIB hdd);
// The number of palette entries that changed: always 0.
UINT DrawDibRealize(HDRAWDIB hdd, HDC dc, BOOL background);
// Draws the source rectangle of the DIB into the destination rectangle; -1 sizes
// mean the DIB's own size.
BOOL DrawDibDraw(HDRAWDIB hdd, HDC dc, int xDst, int yDst, int dxDst, int dyDst, LPBITMAPINFOHEADER header,
                 LPVOID bits, int xSrc, int ySrc, int dxSrc, int dySrc, UINT flags);
