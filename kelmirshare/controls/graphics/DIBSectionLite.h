// A DIB section with its colour table and palette, drawn at its size or stretched,
// dithered through DrawDib when asked. Made from a resource bitmap, a bitmap, a
// BITMAPINFO with bits, a gradient, or a picture.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Vfw.h"

class CPictureHolder;

// A BITMAPINFOHEADER with room for 256 colours (1064 bytes).
struct DIBINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD arColors[256];
  DIBINFO() : bmiHeader{}, arColors{} {}
  operator LPBITMAPINFO() { return reinterpret_cast<LPBITMAPINFO>(this); }  // NOLINT(google-explicit-constructor)
  operator LPBITMAPINFOHEADER() { return &bmiHeader; }                      // NOLINT(google-explicit-constructor)
};
static_assert(sizeof(DIBINFO) == 1064, "DIBINFO is a header and 256 colours");

// A LOGPALETTE with room for 256 entries (1028 bytes).
struct PALETTEINFO {
  WORD palVersion = 0x300;
  WORD palNumEntries = 0;
  PALETTEENTRY palPalEntry[256] = {};
  operator LPLOGPALETTE() { return reinterpret_cast<LPLOGPALETTE>(this); }  // NOLINT(google-explicit-constructor)
};
static_assert(sizeof(PALETTEINFO) == 1028, "PALETTEINFO is a header and 256 entries");

class CDIBSectionLite {
 public:
  CDIBSectionLite();
  virtual ~CDIBSectionLite();
  CDIBSectionLite(const CDIBSectionLite&) = delete;
  CDIBSectionLite& operator=(const CDIBSectionLite&) = delete;

  // The 16 standard colours (red, green, blue) that start a halftone palette.
  static const PALETTEENTRY ms_StdColours[16];

  BOOL SetBitmap(UINT resourceId);
  BOOL SetBitmap(LPCWSTR resourceName);
  BOOL SetBitmap(HBITMAP bitmap, HPALETTE palette = nullptr);
  BOOL SetBitmap(LPBITMAPINFO info, LPVOID bits);
  void DeleteObject();

  BOOL Draw(HDC dc, POINT at, BOOL forceBackground = FALSE);
  BOOL Stretch(HDC dc, POINT at, SIZE size, BOOL forceBackground = FALSE);

  BOOL SetPalette(HPALETTE palette);
  BOOL SetLogPalette(LOGPALETTE* palette);
  HPALETTE GetPalette() const { return m_hPal; }
  BOOL SetDither(BOOL dither);
  BOOL GetDither() const { return m_bDither; }

  // Bands from start to end colour (direction 0 across, 1 down) over the background.
  BOOL CreateGradientBmp(COLORREF background, COLORREF start, COLORREF end, int width, int height, int direction);
  // A 32-bit section of the picture rendered at width x height.
  BOOL Create32BitFromPicture(CPictureHolder& picture, int width, int height);

  HBITMAP GetSafeHandle() const { return m_hBitmap; }
  SIZE GetSize() const { return SIZE{GetWidth(), GetHeight()}; }
  int GetWidth() const { return m_DIBinfo.bmiHeader.biWidth; }
  int GetHeight() const { return m_DIBinfo.bmiHeader.biHeight; }
  int GetBitCount() const { return m_DIBinfo.bmiHeader.biBitCount; }
  int GetPlanes() const { return m_DIBinfo.bmiHeader.biPlanes; }
  DWORD GetImageSize() const { return m_DIBinfo.bmiHeader.biSizeImage; }
  LPVOID GetDIBits() const { return m_ppvBits; }
  LPBITMAPINFO GetBitmapInfo() { return m_DIBinfo; }
  LPBITMAPINFOHEADER GetBitmapInfoHeader() { return m_DIBinfo; }

  // A COLORREF in RGBQUAD byte order (first and third byte swapped).
  static COLORREF FixColorRef(COLORREF color) {
    return (color & 0xFF00FF00u) | ((color & 0xFF) << 16) | ((color >> 16) & 0xFF);
  }
  static int NumColorEntries(int bitsPerPixel) {
    return bitsPerPixel == 1 ? 2 : bitsPerPixel == 4 ? 16 : bitsPerPixel == 8 ? 256 : 0;
  }
  static int BytesPerLine(int width, int bitsPerPixel) { return ((bitsPerPixel * width + 31) / 32) * 4; }
  static BOOL UsesPalette(HDC dc) { return (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0; }
  // A halftone palette of n entries (256 when n is not in 1-256) into palette (an
  // earlier one there is deleted).
  static BOOL CreateHalftonePalette(HPALETTE& palette, int entries);

 protected:
  BOOL CreatePalette();
  // The section from header and colour table in m_DIBinfo, on the screen DC.
  BOOL CreateSection();
  // A new 32-bit section w x h holding the pixels of the bitmap, upright.
  BOOL SetFromDrawn(HBITMAP drawn, int width, int height);

  HBITMAP m_hBitmap = nullptr;
  DIBINFO m_DIBinfo;
  LPVOID m_ppvBits = nullptr;
  UINT m_iColorDataType = DIB_RGB_COLORS;
  UINT m_iColorTableSize = 0;
  HPALETTE m_hPal = nullptr;
  BOOL m_bDither = FALSE;
  HDRAWDIB m_hDrawDib = nullptr;
};
