/*
 * Keeps an image as a DIB section together with its header, colour table and a matching palette,
 * and draws it at its own size or stretched. The setters first drop the old image with
 * DeleteObject, then describe the new one in m_DIBinfo, let CreateSection allocate it, copy the
 * pixels in and finish with CreatePalette. Gradients and pictures are drawn on a screen-compatible
 * bitmap first and read back as 32-bit pixels by SetFromDrawn. Draw and Stretch share the choice
 * between DrawDib, when dithering is on, and plain GDI.
 */
#include "kelmirshare/controls/graphics/DIBSectionLite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kelmirshare/controls/graphics/PictureHolder.h"
#include "kelmirshare/foundation/ShareModule.h"

// Entries are red, green, blue, flags. Black and white come first, so a palette cut to 2 entries
// is still black and white.
const PALETTEENTRY CDIBSectionLite::ms_StdColours[16] = {
    {0, 0, 0, 0},       {255, 255, 255, 0}, {0, 0, 255, 0},   {0, 255, 0, 0},   {0, 255, 255, 0}, {255, 0, 0, 0},
    {255, 0, 255, 0},   {255, 255, 0, 0},   {0, 0, 128, 0},   {0, 128, 0, 0},   {0, 128, 128, 0}, {128, 0, 0, 0},
    {128, 0, 128, 0},   {128, 128, 0, 0},   {128, 128, 128, 0}, {192, 192, 192, 0}};

namespace {

// A memory DC holding one bitmap for its lifetime.
class SelectedIn {
 public:
  SelectedIn(HDC compatible, HBITMAP bitmap) : m_dc(CreateCompatibleDC(compatible)) {
    // GDI lets a bitmap be selected into one memory DC at a time, so this fails if the bitmap is
    // already in use elsewhere; ok() reports it.
    m_old = SelectObject(m_dc, bitmap);
  }
  ~SelectedIn() {
    // The bitmap must be out of the DC before its owner can delete it, so end this object's scope
    // before deleting or reading the bitmap.
    if (m_old) SelectObject(m_dc, m_old);
    DeleteDC(m_dc);
  }
  SelectedIn(const SelectedIn&) = delete;
  SelectedIn& operator=(const SelectedIn&) = delete;
  HDC dc() const { return m_dc; }
  bool ok() const { return m_old != nullptr; }

 private:
  HDC m_dc;
  HGDIOBJ m_old;
};

}  // namespace

CDIBSectionLite::CDIBSectionLite() { DeleteObject(); }

CDIBSectionLite::~CDIBSectionLite() {
  DeleteObject();
  if (m_hPal) ::DeleteObject(m_hPal);
}

// Returns the object to its empty state but leaves m_hPal, which the destructor frees and the
// palette functions replace. It also switches dithering off, so SetDither has to be called after
// an image is set, not before.
void CDIBSectionLite::DeleteObject() {
  if (m_hBitmap) ::DeleteObject(m_hBitmap);
  m_hBitmap = nullptr;
  m_ppvBits = nullptr;
  m_DIBinfo = DIBINFO();
  SetDither(FALSE);
  m_iColorDataType = DIB_RGB_COLORS;
  m_iColorTableSize = 0;
}

// Fills up to 256 entries in order: 16 standard colours, a 6 x 6 x 6 colour cube and 24 greys, 16
// + 216 + 24 = 256. A smaller count cuts the list short; a count outside 1 to 256, such as the 0
// of an image without a colour table, becomes 256. The palette passed in is deleted and replaced,
// so it must be null or a valid handle the caller owns.
BOOL CDIBSectionLite::CreateHalftonePalette(HPALETTE& palette, int entries) {
  if (entries < 1 || entries > 256) entries = 256;
  PALETTEINFO info;
  info.palNumEntries = static_cast<WORD>(entries);
  int n = 0;
  for (int i = 0; i < 16 && n < entries; ++i) info.palPalEntry[n++] = ms_StdColours[i];
  static const BYTE levels[6] = {0, 51, 102, 153, 204, 255};
  for (int b = 0; b < 6 && n < entries; ++b)
    for (int g = 0; g < 6 && n < entries; ++g)
      for (int r = 0; r < 6 && n < entries; ++r) info.palPalEntry[n++] = PALETTEENTRY{levels[r], levels[g], levels[b], 0};
  for (int k = 0; k < 24 && n < entries; ++k) {
    // Spaces the greys evenly from black to white: k = 1 gives 11, k = 23 gives 255.
    const BYTE v = static_cast<BYTE>(k * 255 / 23);
    info.palPalEntry[n++] = PALETTEENTRY{v, v, v, 0};
  }
  if (palette) ::DeleteObject(palette);
  palette = ::CreatePalette(info);
  return palette != nullptr;
}

// Rebuilds m_hPal from the section's own colour table. An image without a table, or one whose
// table cannot be read, gets a halftone palette instead.
BOOL CDIBSectionLite::CreatePalette() {
  if (m_hPal) ::DeleteObject(m_hPal);
  m_hPal = nullptr;
  if (m_iColorTableSize == 0) return CreateHalftonePalette(m_hPal, 256);
  RGBQUAD colors[256];
  UINT got = 0;
  if (m_hBitmap) {
    SelectedIn mem(nullptr, m_hBitmap);
    if (mem.ok()) got = GetDIBColorTable(mem.dc(), 0, m_iColorTableSize, colors);
  }
  if (got == 0) return CreateHalftonePalette(m_hPal, static_cast<int>(m_iColorTableSize));
  PALETTEINFO info;
  info.palNumEntries = static_cast<WORD>(got);
  for (UINT i = 0; i < got; ++i)
    info.palPalEntry[i] = PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
  m_hPal = ::CreatePalette(info);
  return m_hPal != nullptr;
}

// Needs m_DIBinfo filled in and no bitmap held, because m_hBitmap is simply overwritten. On
// failure both the handle and the pixel pointer are null.
BOOL CDIBSectionLite::CreateSection() {
  HDC screen = GetDC(nullptr);
  HPALETTE old = m_hPal ? SelectPalette(screen, m_hPal, FALSE) : nullptr;
  if (m_hPal) RealizePalette(screen);
  m_hBitmap = CreateDIBSection(screen, m_DIBinfo, m_iColorDataType, &m_ppvBits, nullptr, 0);
  if (old) SelectPalette(screen, old, FALSE);
  ReleaseDC(nullptr, screen);
  if (!m_hBitmap) {
    m_ppvBits = nullptr;
    return FALSE;
  }
  // The header as the section keeps it (image size filled in).
  DIBSECTION ds{};
  if (GetObjectW(m_hBitmap, sizeof ds, &ds) == static_cast<int>(sizeof ds)) m_DIBinfo.bmiHeader = ds.dsBmih;
  return TRUE;
}

BOOL CDIBSectionLite::SetBitmap(UINT resourceId) { return SetBitmap(MAKEINTRESOURCEW(resourceId)); }

BOOL CDIBSectionLite::SetBitmap(LPCWSTR resourceName) {
  // LR_CREATEDIBSECTION keeps the resource's own colour format instead of converting it to the
  // display's.
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageW(GetShareBaseModule().GetResourceInstance(), resourceName, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) {
    DeleteObject();
    return FALSE;
  }
  // The pixels are copied, so the loaded bitmap can be deleted whether or not this succeeds.
  BOOL ok = SetBitmap(bitmap);
  ::DeleteObject(bitmap);
  return ok;
}

// The source stays the caller's. It must not be this object's own bitmap, which is deleted first,
// and must not be selected into a DC, or the copy below fails.
BOOL CDIBSectionLite::SetBitmap(HBITMAP bitmap, HPALETTE palette) {
  DeleteObject();
  BITMAP bm{};
  if (!bitmap || GetObjectW(bitmap, sizeof bm, &bm) == 0) return FALSE;
  bm.bmHeight = std::abs(bm.bmHeight);
  BITMAPINFOHEADER& h = m_DIBinfo.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = bm.bmWidth;
  h.biHeight = bm.bmHeight;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bm.bmPlanes * bm.bmBitsPixel);
  h.biCompression = BI_RGB;
  m_iColorTableSize = static_cast<UINT>(NumColorEntries(h.biBitCount));
  HDC screen = GetDC(nullptr);
  // Without a pixel buffer this fills in the header and, for up to 8 bits per pixel, the colour
  // table that CreateSection then uses.
  const int completed = ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr, m_DIBinfo,
                                    m_iColorDataType);
  ReleaseDC(nullptr, screen);
  if (!completed) return FALSE;
  if (palette) {
    PALETTEINFO info;
    info.palNumEntries = static_cast<WORD>(GetPaletteEntries(palette, 0, 256, info.palPalEntry));
    if (m_hPal) ::DeleteObject(m_hPal);
    m_hPal = info.palNumEntries ? ::CreatePalette(info) : nullptr;
  } else {
    // The palette chosen here is the one selected while the section is created; the closing
    // CreatePalette then replaces it with one built from the section.
    CreateHalftonePalette(m_hPal, static_cast<int>(m_iColorTableSize));
  }
  if (!CreateSection()) return FALSE;
  {
    SelectedIn from(nullptr, bitmap), to(nullptr, m_hBitmap);
    if (!from.ok() || !to.ok() ||
        !BitBlt(to.dc(), 0, 0, bm.bmWidth, bm.bmHeight, from.dc(), 0, 0, SRCCOPY)) {
      DeleteObject();
      return FALSE;
    }
  }
  return CreatePalette();
}

// The info must carry a full colour table for its bit count, for example 256 entries at 8 bits,
// since that many are copied. The bits are copied as well, so both buffers remain the caller's.
BOOL CDIBSectionLite::SetBitmap(LPBITMAPINFO info, LPVOID bits) {
  DeleteObject();
  if (!info || !bits) return FALSE;
  m_DIBinfo.bmiHeader = info->bmiHeader;
  m_iColorTableSize = static_cast<UINT>(NumColorEntries(info->bmiHeader.biBitCount));
  std::memcpy(m_DIBinfo.arColors, info->bmiColors, m_iColorTableSize * sizeof(RGBQUAD));
  if (!CreateSection()) return FALSE;
  // A size of 0 is allowed for uncompressed images, so it is worked out from the row length and
  // the height without its sign.
  DWORD size = info->bmiHeader.biSizeImage;
  if (size == 0)
    size = static_cast<DWORD>(BytesPerLine(info->bmiHeader.biWidth, info->bmiHeader.biBitCount) *
                              std::abs(info->bmiHeader.biHeight));
  // Never more than the section holds.
  size = std::min(size, m_DIBinfo.bmiHeader.biSizeImage);
  std::memcpy(m_ppvBits, bits, size);
  GdiFlush();
  return CreatePalette();
}

BOOL CDIBSectionLite::Draw(HDC dc, POINT at, BOOL forceBackground) {
  if (!m_hBitmap || !dc) return FALSE;
  const int w = GetWidth(), h = std::abs(GetHeight());
  // DrawDib dithers and is used from 8 bits per pixel up; images of fewer bits take the plain GDI
  // path even with dithering on.
  if (m_bDither && GetBitCount() >= 8) {
    DrawDibRealize(m_hDrawDib, dc, forceBackground);
    // A destination size of -1 by -1 means the image's natural size.
    return DrawDibDraw(m_hDrawDib, dc, at.x, at.y, -1, -1, m_DIBinfo, m_ppvBits, 0, 0, w, h, 0);
  }
  HPALETTE old = nullptr;
  // Selecting a palette matters only on a device that uses one; elsewhere old stays null and there
  // is nothing to restore.
  if (m_hPal && UsesPalette(dc)) {
    old = SelectPalette(dc, m_hPal, forceBackground);
    RealizePalette(dc);
  }
  BOOL ok = SetDIBitsToDevice(dc, at.x, at.y, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0,
                              static_cast<UINT>(h), m_ppvBits, m_DIBinfo, m_iColorDataType) != 0;
  if (old) SelectPalette(dc, old, FALSE);
  return ok;
}

BOOL CDIBSectionLite::Stretch(HDC dc, POINT at, SIZE size, BOOL forceBackground) {
  if (!m_hBitmap || !dc) return FALSE;
  const int w = GetWidth(), h = std::abs(GetHeight());
  if (m_bDither && GetBitCount() >= 8) {
    DrawDibRealize(m_hDrawDib, dc, forceBackground);
    return DrawDibDraw(m_hDrawDib, dc, at.x, at.y, size.cx, size.cy, m_DIBinfo, m_ppvBits, 0, 0, w, h, 0);
  }
  HPALETTE old = nullptr;
  if (m_hPal && UsesPalette(dc)) {
    old = SelectPalette(dc, m_hPal, forceBackground);
    RealizePalette(dc);
  }
  // Shrinking then drops surplus rows and columns, where the default mode would combine them with
  // AND and distort the colours.
  SetStretchBltMode(dc, COLORONCOLOR);
  BOOL ok = StretchDIBits(dc, at.x, at.y, size.cx, size.cy, 0, 0, w, h, m_ppvBits, m_DIBinfo, m_iColorDataType,
                          SRCCOPY) != 0;
  if (old) SelectPalette(dc, old, FALSE);
  return ok;
}

BOOL CDIBSectionLite::SetPalette(HPALETTE palette) {
  if (!palette) return FALSE;
  PALETTEINFO info;
  info.palNumEntries = static_cast<WORD>(GetPaletteEntries(palette, 0, 256, info.palPalEntry));
  return info.palNumEntries ? SetLogPalette(info) : FALSE;
}

// Takes a palette in the 0x300 format that Windows expects. The old palette is deleted first, so
// if creation fails the object has none. For an image with a colour table the new colours also go
// into the image, which recolours its pixels.
BOOL CDIBSectionLite::SetLogPalette(LOGPALETTE* palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) return FALSE;
  if (m_hPal) ::DeleteObject(m_hPal);
  m_hPal = ::CreatePalette(palette);
  if (!m_hPal) return FALSE;
  if (m_hBitmap && m_iColorTableSize) {
    // Surplus entries are ignored, and with too few the rest of the table keeps its colours.
    const UINT n = std::min<UINT>(palette->palNumEntries, m_iColorTableSize);
    RGBQUAD colors[256];
    for (UINT i = 0; i < n; ++i) {
      const PALETTEENTRY& e = palette->palPalEntry[i];
      // The order is swapped, because a palette entry starts with red and an RGBQUAD with blue.
      // The colours go to m_DIBinfo as well as to the section, since the drawing calls take the
      // table from m_DIBinfo.
      colors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
      m_DIBinfo.arColors[i] = colors[i];
    }
    SelectedIn mem(nullptr, m_hBitmap);
    if (mem.ok()) SetDIBColorTable(mem.dc(), 0, n, colors);
  }
  return TRUE;
}

BOOL CDIBSectionLite::SetDither(BOOL dither) {
  // Compares truth values, so any nonzero argument counts as on and a repeated call does not open
  // a second DrawDib context.
  if ((dither != FALSE) == (m_bDither != FALSE)) return TRUE;
  if (dither) {
    m_hDrawDib = DrawDibOpen();
    // The flag is on only while a context is open; if opening fails dithering stays off and the
    // result is FALSE.
    m_bDither = m_hDrawDib != nullptr;
    return m_bDither;
  }
  if (m_hDrawDib) DrawDibClose(m_hDrawDib);
  m_hDrawDib = nullptr;
  m_bDither = FALSE;
  return TRUE;
}

// Replaces the image with a 32-bit copy of drawn, which stays the caller's. GetDIBits needs the
// bitmap to be out of any DC, so callers end their SelectedIn scope before calling. Reading fewer
// rows than height counts as failure and leaves the object empty.
BOOL CDIBSectionLite::SetFromDrawn(HBITMAP drawn, int width, int height) {
  DeleteObject();
  BITMAPINFOHEADER& h = m_DIBinfo.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  if (!CreateSection()) return FALSE;
  // Bottom-up rows, blue-green-red bytes: the drawn bitmap read in that format.
  HDC screen = GetDC(nullptr);
  const int rows = ::GetDIBits(screen, drawn, 0, static_cast<UINT>(height), m_ppvBits, m_DIBinfo, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != height) {
    DeleteObject();
    return FALSE;
  }
  return CreatePalette();
}

// Direction 0 runs from left to right, any other value from top to bottom. Invalid sizes or a
// failed bitmap return before the present image is touched.
BOOL CDIBSectionLite::CreateGradientBmp(COLORREF background, COLORREF start, COLORREF end, int width, int height,
                                        int direction) {
  if (width <= 0 || height <= 0) return FALSE;
  const int d[3] = {GetRValue(end) - GetRValue(start), GetGValue(end) - GetGValue(start),
                    GetBValue(end) - GetBValue(start)};
  // One band per step of the channel that changes most; equal colours: one band.
  const int steps = std::max({1, std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
  const int length = direction == 0 ? width : height;
  // At least one pixel wide: red rising from 0 to 100 over 400 pixels gives 100 steps and bands of
  // 4, so band 25 covers x 100 to 103 with red 25.
  const int band = std::max(1, length / steps);
  HDC screen = GetDC(nullptr);
  HBITMAP drawn = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  if (!drawn) return FALSE;
  {
    SelectedIn mem(nullptr, drawn);
    // The strip the bands leave uncovered keeps the background colour.
    HBRUSH back = CreateSolidBrush(background);
    RECT all{0, 0, width, height};
    FillRect(mem.dc(), &all, back);
    ::DeleteObject(back);
    for (int i = 0; i < steps && i * band < length; ++i) {
      // Multiplies before dividing, so channels that change less still move gradually; a negative
      // difference makes the channel fall.
      const COLORREF c = RGB(GetRValue(start) + i * d[0] / steps, GetGValue(start) + i * d[1] / steps,
                             GetBValue(start) + i * d[2] / steps);
      RECT r = direction == 0 ? RECT{i * band, 0, (i + 1) * band, height} : RECT{0, i * band, width, (i + 1) * band};
      HBRUSH brush = CreateSolidBrush(c);
      FillRect(mem.dc(), &r, brush);
      ::DeleteObject(brush);
    }
  }
  BOOL ok = SetFromDrawn(drawn, width, height);
  ::DeleteObject(drawn);
  return ok;
}

// Bad arguments or an empty picture return before the present image is dropped. The picture is
// rendered into a temporary bitmap, whose pixels SetFromDrawn then copies.
BOOL CDIBSectionLite::Create32BitFromPicture(CPictureHolder& picture, int width, int height) {
  if (width <= 0 || height <= 0 || !picture.m_pPict) return FALSE;
  HDC screen = GetDC(nullptr);
  HBITMAP drawn = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  if (!drawn) return FALSE;
  {
    SelectedIn mem(nullptr, drawn);
    RECT r{0, 0, width, height};
    picture.Render(mem.dc(), r, r);
  }
  BOOL ok = SetFromDrawn(drawn, width, height);
  ::DeleteObject(drawn);
  return ok;
}
