// DrawDib over StretchDIBits; a handle is a token of its own.
#include <mutex>
#include <unordered_set>

#include "platform/gdi/Vfw.h"

namespace {
// Keeps the set of open handles and draws DIBs through StretchDIBits. Handles are plain numbers
// that point at nothing, so DrawDibDraw asks IsOpen first; the lock covers the set and the
// counter, not the drawing.
std::mutex g_drawDibLock;
std::unordered_set<uintptr_t> g_open;
uintptr_t g_next = 0x100;

bool IsOpen(HDRAWDIB hdd) {
  std::lock_guard<std::mutex> guard(g_drawDibLock);
  return g_open.count(reinterpret_cast<uintptr_t>(hdd)) != 0;
}
}  // namespace

HDRAWDIB DrawDibOpen() {
  std::lock_guard<std::mutex> guard(g_drawDibLock);
  // Counting on from the last value gives a closed handle's number to no later one; the first is
  // 0x104.
  g_next += 4;
  g_open.insert(g_next);
  return reinterpret_cast<HDRAWDIB>(g_next);
}

BOOL DrawDibClose(HDRAWDIB hdd) {
  std::lock_guard<std::mutex> guard(g_drawDibLock);
  return g_open.erase(reinterpret_cast<uintptr_t>(hdd)) ? TRUE : FALSE;
}

UINT DrawDibRealize(HDRAWDIB, HDC, BOOL) { return 0; }

BOOL DrawDibDraw(HDRAWDIB hdd, HDC dc, int xDst, int yDst, int dxDst, int dyDst, LPBITMAPINFOHEADER header,
                 LPVOID bits, int xSrc, int ySrc, int dxSrc, int dySrc, UINT) {
  if (!IsOpen(hdd) || !header || !bits) return FALSE;
  const int w = header->biWidth, h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  if (dxSrc < 0) dxSrc = w;
  if (dySrc < 0) dySrc = h;
  // Comes after the source sizes are settled, because a negative destination size takes them over.
  if (dxDst < 0) dxDst = dxSrc;
  if (dyDst < 0) dyDst = dySrc;
  return StretchDIBits(dc, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, bits,
                       reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS, SRCCOPY) != 0;
}
