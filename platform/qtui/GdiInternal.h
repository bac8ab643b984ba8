// Inside the window layer: the objects behind GDI handles. Qt-free (QImage and
// QPainter are only named); the drawing files turn these into Qt at each call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"

class QImage;
class QPainter;

namespace kel::gdi {

enum class Kind { Font, Pen, Brush, Bitmap, Region, Palette, Dc };

// Every handle points at one of these; the live table tells real handles from others.
struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  Kind kind;
  bool stock = false;  // never deleted
};

struct Font : Object {
  Font() : Object(Kind::Font) {}
  LOGFONTW lf{};
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 0;
  COLORREF color = 0;
  bool dcPen = false;  // DC_PEN: the DC's pen colour
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  ~Brush() override;
  int style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  std::unique_ptr<QImage> pattern;  // BS_PATTERN
  bool dcBrush = false;             // DC_BRUSH: the DC's brush colour
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  ~Bitmap() override;
  // The pixels: 32-bit, bytes blue, green, red, alpha, top-down. Alpha matters only to
  // AlphaBlend, image lists and icons; every other use treats the pixels as opaque.
  std::unique_ptr<QImage> image;
  // A DIB section: its header and colour table, and its own bits in that layout,
  // which the image follows before each use and updates after each drawing.
  bool dib = false;
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> colors;
  std::vector<uint8_t> bits;
  int selectedIn = 0;  // memory DCs holding it
};

struct Region : Object {
  Region() : Object(Kind::Region) {}
  std::vector<RECT> rects;  // a union of rectangles
};

struct Palette : Object {
  Palette() : Object(Kind::Palette) {}
  std::vector<PALETTEENTRY> entries;
};

struct DcState {
  HFONT font = nullptr;
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HPALETTE palette = nullptr;
  COLORREF textColor = 0;
  COLORREF bkColor = 0x00FFFFFF;
  int bkMode = OPAQUE;
  UINT textAlign = 0;
  int stretchMode = BLACKONWHITE;
  int mapMode = MM_TEXT;
  POINT windowOrg{0, 0};
  SIZE windowExt{1, 1};
  POINT viewportOrg{0, 0};
  SIZE viewportExt{1, 1};
  POINT position{0, 0};
  COLORREF dcBrushColor = 0x00FFFFFF;
  COLORREF dcPenColor = 0;
  bool clipped = false;
  std::vector<RECT> clip;  // device coordinates, when clipped
};

enum class DcKind { Paint, Window, Memory, Printer };

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  ~Dc() override;
  DcKind dcKind = DcKind::Memory;
  QPainter* painter = nullptr;       // a paint DC's painter (borrowed)
  double base[6] = {1, 0, 0, 1, 0, 0};  // its transform when the DC was made (client to device)
  HWND hwnd = nullptr;
  std::unique_ptr<QImage> backing;   // a window DC's backing image
  HBITMAP bitmap = nullptr;          // a memory DC's selected bitmap
  HBITMAP defaultBitmap = nullptr;   // its own 1 x 1 bitmap
  void* printJob = nullptr;          // a printer DC's job (Printing.cpp); its painter draws while a page is open
  DcState state;
  std::vector<DcState> saved;
};

// Printer DCs (Printing.cpp): their device capabilities, and the end of their job
// when the DC is deleted.
int PrinterDeviceCaps(Dc* dc, int index);
// A new printer DC holding the job (GdiObjects.cpp).
HDC NewPrinterDc(void* job);
void EndPrinterJob(Dc* dc);
// DMPAPER_* <-> Qt's page size ids (QPageSize::PageSizeId as int); an unknown paper is
// A4, an unknown page size 0.
int PageSizeIdOfPaper(short paper);
short PaperOfPageSizeId(int id);

// Handles: registration, lookup (null for anything that is not a live object of the
// kind), removal.
void Register(Object* object);
void Unregister(Object* object);
Object* Lookup(const void* handle);
Font* AsFont(const void* handle);
Pen* AsPen(const void* handle);
Brush* AsBrush(const void* handle);
Bitmap* AsBitmap(const void* handle);
Region* AsRegion(const void* handle);
Palette* AsPalette(const void* handle);
Dc* AsDc(const void* handle);

// A new bitmap over the image (32-bit, taken over).
HBITMAP NewBitmap(std::unique_ptr<QImage> image);
// Brings a DIB section's image up to date with its bits, and its bits with its image.
void LoadDibBits(Bitmap* bitmap);
void StoreDibBits(Bitmap* bitmap);
// The DC's target image (memory DC's bitmap, window DC's backing image), null for a
// paint DC (its painter draws somewhere else).
QImage* TargetImage(Dc* dc);

// A DIB's rows [start, start + lines) as an image of the DIB's size; null when the
// format is not one GDI reads (1, 4, 8, 16, 24, 32 bits, uncompressed).
std::unique_ptr<QImage> ImageOfDib(const BITMAPINFO* info, const void* bits, UINT start, UINT lines);
// An icon's pixels at that size (not premultiplied ARGB32): pixel icons scaled,
// icon identities from the icon theme or a built-in page glyph.
QImage IconImage(HICON icon, int width, int height);
// A copy of an image list's image (premultiplied ARGB32); null for a bad list or index.
QImage ImageListImage(HIMAGELIST list, int index);
// Draws an image (premultiplied ARGB32) at the logical point over what is there.
void DrawImageOnDc(HDC dc, int x, int y, const QImage& image);
// The default system colours as a Qt palette for the application.
void ApplySystemPalette();

// The DC's logical-to-device mapping as a 3 x 3 affine matrix (m11, m22, dx, dy).
struct Mapping {
  double sx = 1, sy = 1, dx = 0, dy = 0;
};
Mapping MappingOf(const DcState& state);

}  // namespace kel::gdi
