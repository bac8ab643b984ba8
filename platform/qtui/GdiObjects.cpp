// GDI objects and device contexts: the handle table, object creation and selection,
// DC state and mapping, regions and clipping, palettes, bitmaps and DIB bits, system
// colours and metrics.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/qtui/GdiInternal.h"
#include "platform/qtui/PaintHooks.h"

namespace kel::gdi {

// Implements GDI handles as plain heap objects whose addresses are kept in a table of live
// pointers, so a call can tell a real handle from a stale or foreign one before touching it.
// Creators build an object, register it and return its address; later calls turn the handle back
// into an object through the As functions and give their failure value when that yields null. A DC
// holds handles in its DcState, which is copied whole by SaveDC and RestoreDC, and drawing code
// asks for the DC's target image, mapping and clip. DIB sections keep two copies of their pixels,
// so LoadDibBits must run before the image is read and StoreDibBits after it is changed.
Object::~Object() = default;

// Falls back to 1024 x 768 when there is no application object or no primary screen, so measuring
// calls still get a usable size.
QSize ScreenSize() {
  if (QGuiApplication::instance())
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->size();
  return QSize(1024, 768);
}
// Defined here because the header only names QImage, and destroying a unique_ptr member needs the
// complete type.
Brush::~Brush() = default;
Bitmap::~Bitmap() = default;
Dc::~Dc() = default;

namespace {

// Guards the set of live pointers. The objects themselves have no lock here.
std::mutex g_tableLock;
// The set lives on the heap and is never destroyed, so handles can still be registered and removed
// while other static objects are being built or torn down.
std::unordered_set<const void*>& Table() {
  static auto* table = new std::unordered_set<const void*>();
  return *table;
}

// The kind is compared before the cast because static_cast does no check at run time: a pen handle
// passed where a brush is wanted comes back as null.
template <typename T>
T* As(const void* handle, Kind kind) {
  Object* o = Lookup(handle);
  return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}

}  // namespace

void Register(Object* object) {
  std::lock_guard<std::mutex> guard(g_tableLock);
  Table().insert(object);
}
void Unregister(Object* object) {
  std::lock_guard<std::mutex> guard(g_tableLock);
  Table().erase(object);
}
// The handle is compared by address and not dereferenced, so asking about an already deleted
// object is harmless. Handles are made by reinterpret_cast from the derived pointer, which gives
// the same address as the Object pointer because Object is the sole base of these types. A second
// base placed before it would break the lookup.
Object* Lookup(const void* handle) {
  if (!handle) return nullptr;
  std::lock_guard<std::mutex> guard(g_tableLock);
  return Table().count(handle) ? static_cast<Object*>(const_cast<void*>(handle)) : nullptr;
}
Font* AsFont(const void* h) { return As<Font>(h, Kind::Font); }
Pen* AsPen(const void* h) { return As<Pen>(h, Kind::Pen); }
Brush* AsBrush(const void* h) { return As<Brush>(h, Kind::Brush); }
Bitmap* AsBitmap(const void* h) { return As<Bitmap>(h, Kind::Bitmap); }
Region* AsRegion(const void* h) { return As<Region>(h, Kind::Region); }
Palette* AsPalette(const void* h) { return As<Palette>(h, Kind::Palette); }
Dc* AsDc(const void* h) { return As<Dc>(h, Kind::Dc); }

// The bitmap starts unselected and is not a DIB section, so LoadDibBits and StoreDibBits leave it
// alone.
HBITMAP NewBitmap(std::unique_ptr<QImage> image) {
  auto* b = new Bitmap();
  b->image = std::move(image);
  Register(b);
  return reinterpret_cast<HBITMAP>(b);
}

// Declared ahead of its definition because TargetImage needs it.
std::unique_ptr<QImage> NewImage(int w, int h, uint32_t fill);
QSize ScreenSize();

// May create the window DC's backing image, so a call that looks like a query can allocate. The
// result belongs to the DC or its bitmap. It is also null for a printer DC, and for a memory DC
// whose bitmap is no longer live.
QImage* TargetImage(Dc* dc) {
  if (!dc) return nullptr;
  if (dc->dcKind == DcKind::Window) {
    // Made when something is first drawn: most window DCs only measure. A window's
    // is its client area; the screen's (no window) the screen.
    if (!dc->backing) {
      // The size is taken once, when the backing image is made, and later window size changes do
      // not alter it. An empty client area still gives 1 x 1, so there is always an image to draw
      // on.
      QSize size = ScreenSize();
      RECT client{};
      if (dc->hwnd && GetClientRect(dc->hwnd, &client))
        size = QSize(std::max<int>(1, client.right - client.left), std::max<int>(1, client.bottom - client.top));
      dc->backing = NewImage(size.width(), size.height(), 0xFFFFFFFFu);
    }
    return dc->backing.get();
  }
  if (dc->dcKind == DcKind::Memory) {
    Bitmap* b = AsBitmap(dc->bitmap);
    return b ? b->image.get() : nullptr;
  }
  return nullptr;
}

// Device = logical * scale + offset, with the offset chosen so that the window origin lands on the
// viewport origin. With window extent 100, viewport extent 200, window origin 10 and viewport
// origin 5, the scale is 2 and the offset 5 - 10 * 2 = -15, so logical 10 maps to 5. In MM_TEXT
// the scale stays 1 and only the origins count.
Mapping MappingOf(const DcState& s) {
  Mapping m;
  if (s.mapMode != MM_TEXT && s.windowExt.cx != 0 && s.windowExt.cy != 0) {
    m.sx = static_cast<double>(s.viewportExt.cx) / s.windowExt.cx;
    m.sy = static_cast<double>(s.viewportExt.cy) / s.windowExt.cy;
  }
  m.dx = s.viewportOrg.x - s.windowOrg.x * m.sx;
  m.dy = s.viewportOrg.y - s.windowOrg.y * m.sy;
  return m;
}

// ---- DIB rows <-> 32-bit image

namespace {

// Entries in the colour table: none above 8 bits, otherwise the full 2^bits unless biClrUsed names
// fewer. A 4-bit DIB has 16 entries when biClrUsed is 0 and 10 when it is 10.
int NumColors(const BITMAPINFOHEADER& h) {
  if (h.biBitCount > 8) return 0;
  int full = 1 << h.biBitCount;
  return h.biClrUsed && static_cast<int>(h.biClrUsed) < full ? static_cast<int>(h.biClrUsed) : full;
}

// Bytes per DIB row, rounded up to a multiple of 4. Ten pixels at 24 bits are 240 bits: (240 + 31)
// / 32 = 8 words, so 32 bytes, of which 30 carry pixels.
int Stride(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

bool SupportedDib(const BITMAPINFOHEADER& h) {
  // A negative height is valid and means the rows are stored top-down; a negative width is not.
  if (h.biWidth <= 0 || h.biHeight == 0) return false;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)))
    return false;
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
  }
}

// Repeats the top bits in the low ones so the full range is reached: 31 becomes 248 | 7 = 255 and
// 0 stays 0. Shifting the result right by 3 gives the five bits back, so a load followed by a
// store keeps them.
uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// Scan line `scan` (0 = the first row in memory) of the DIB is image row y.
int ImageRowOf(const BITMAPINFOHEADER& h, int scan) {
  // A positive height means bottom-up rows. With height 10, scan 0 is image row 9; with height
  // -10, scan 0 is row 0.
  int height = std::abs(h.biHeight);
  return h.biHeight > 0 ? height - 1 - scan : scan;
}

// Decodes one scan of biWidth pixels to 0xAARRGGBB. Formats below 32 bits come out opaque, while
// 32-bit pixels are copied as they are, alpha byte included.
void RowToImage(const BITMAPINFOHEADER& h, const RGBQUAD* colors, int ncolors, const uint8_t* src, uint32_t* dst) {
  const int w = h.biWidth;
  auto fromTable = [&](int i) -> uint32_t {
    // An index beyond a short colour table gives opaque black instead of reading past its end:
    // with 16 entries in an 8-bit DIB, pixel value 20 is black.
    if (i >= ncolors || !colors) return 0xFF000000u;
    const RGBQUAD& q = colors[i];
    return 0xFF000000u | (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
  };
  switch (h.biBitCount) {
    case 1:
      // The leftmost pixel is the highest bit of its byte: x = 0 shifts by 7, x = 7 by 0, and x =
      // 8 starts the next byte.
      for (int x = 0; x < w; ++x) dst[x] = fromTable((src[x / 8] >> (7 - x % 8)) & 1);
      break;
    case 4:
      // Two pixels share a byte, the even one in the high half.
      for (int x = 0; x < w; ++x) dst[x] = fromTable((x % 2 == 0) ? (src[x / 2] >> 4) : (src[x / 2] & 0xF));
      break;
    case 8:
      for (int x = 0; x < w; ++x) dst[x] = fromTable(src[x]);
      break;
    case 16:
      for (int x = 0; x < w; ++x) {
        // The 16-bit value is put together byte by byte, low byte first, so the source needs no
        // alignment. It is read as five bits each of red, green and blue, with the top bit
        // ignored.
        uint32_t v = src[2 * x] | (uint32_t(src[2 * x + 1]) << 8);
        dst[x] = 0xFF000000u | (Expand5((v >> 10) & 31) << 16) | (Expand5((v >> 5) & 31) << 8) | Expand5(v & 31);
      }
      break;
    case 24:
      for (int x = 0; x < w; ++x)
        dst[x] = 0xFF000000u | (uint32_t(src[3 * x + 2]) << 16) | (uint32_t(src[3 * x + 1]) << 8) | src[3 * x];
      break;
    case 32:
      std::memcpy(dst, src, static_cast<size_t>(w) * 4);
      break;
  }
}

// Picks the table entry with the smallest squared distance in red, green and blue, ignoring alpha.
// On a tie the lower index wins, because only a strictly smaller distance replaces the best. An
// empty table gives 0.
int NearestColor(const RGBQUAD* colors, int n, uint32_t px) {
  int best = 0;
  // A negative value means no entry has been measured yet, so the first one is taken whatever its
  // distance.
  long bestD = -1;
  const int r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
  for (int i = 0; i < n; ++i) {
    long d = long(colors[i].rgbRed - r) * (colors[i].rgbRed - r) + long(colors[i].rgbGreen - g) * (colors[i].rgbGreen - g) +
             long(colors[i].rgbBlue - b) * (colors[i].rgbBlue - b);
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

// The reverse of RowToImage. For palette formats each pixel becomes the index of the nearest table
// colour, so colours missing from the table are approximated and a later load brings back the
// table's colour, not the drawn one.
void RowFromImage(const BITMAPINFOHEADER& h, const RGBQUAD* colors, int ncolors, const uint32_t* src, uint8_t* dst) {
  const int w = h.biWidth;
  // Clearing first is required: the 1-bit and 4-bit cases only OR bits in, and the padding at the
  // end of the row must not keep old bytes.
  std::memset(dst, 0, Stride(w, h.biBitCount));
  switch (h.biBitCount) {
    case 1:
      for (int x = 0; x < w; ++x)
        if (NearestColor(colors, ncolors, src[x]) & 1) dst[x / 8] |= uint8_t(0x80 >> (x % 8));
      break;
    case 4:
      for (int x = 0; x < w; ++x) dst[x / 2] |= uint8_t((NearestColor(colors, ncolors, src[x]) & 0xF) << (x % 2 ? 0 : 4));
      break;
    case 8:
      for (int x = 0; x < w; ++x) dst[x] = uint8_t(NearestColor(colors, ncolors, src[x]));
      break;
    case 16:
      for (int x = 0; x < w; ++x) {
        uint32_t p = src[x];
        // Keeps the top five bits of each channel: red sits in bits 16 to 23, so its top five
        // start at bit 19. Pure red 0xFFFF0000 becomes 31 << 10 = 0x7C00, stored as bytes 00 7C.
        uint32_t v = (((p >> 19) & 31) << 10) | (((p >> 11) & 31) << 5) | ((p >> 3) & 31);
        dst[2 * x] = uint8_t(v);
        dst[2 * x + 1] = uint8_t(v >> 8);
      }
      break;
    case 24:
      for (int x = 0; x < w; ++x) {
        dst[3 * x] = uint8_t(src[x]);
        dst[3 * x + 1] = uint8_t(src[x] >> 8);
        dst[3 * x + 2] = uint8_t(src[x] >> 16);
      }
      break;
    case 32:
      std::memcpy(dst, src, static_cast<size_t>(w) * 4);
      break;
  }
}

// Copies scans [start, start + lines) of DIB bits into the image (same size).
void DibToImage(QImage& img, const BITMAPINFOHEADER& h, const RGBQUAD* colors, const uint8_t* bits, UINT start,
                UINT lines) {
  const int stride = Stride(h.biWidth, h.biBitCount);
  const int n = NumColors(h);
  const int height = std::abs(h.biHeight);
  // Stops at the DIB's height even when more lines are asked for.
  for (UINT i = 0; i < lines && static_cast<int>(start + i) < height; ++i) {
    int y = ImageRowOf(h, static_cast<int>(start + i));
    // A header taller than the image maps some scans outside it, and those are skipped. With a
    // bottom-up DIB of height 10 and an image of 8 rows, scans 0 and 1 are rows 9 and 8 and are
    // dropped.
    if (y < 0 || y >= img.height()) continue;
    // The source is indexed by i, not start + i: bits points at the first scan being transferred,
    // not at the start of the whole DIB.
    RowToImage(h, colors, n, bits + static_cast<size_t>(i) * stride, reinterpret_cast<uint32_t*>(img.scanLine(y)));
  }
}

// Encodes scans [start, start + lines) of the DIB described by the header, writing the first of
// them at bits. The header may describe a different size from the image: what the image does not
// cover is written as black.
void ImageToDib(const QImage& img, const BITMAPINFOHEADER& h, const RGBQUAD* colors, uint8_t* bits, UINT start,
                UINT lines) {
  const int stride = Stride(h.biWidth, h.biBitCount);
  const int n = NumColors(h);
  const int height = std::abs(h.biHeight);
  std::vector<uint32_t> row(static_cast<size_t>(h.biWidth), 0xFF000000u);
  for (UINT i = 0; i < lines && static_cast<int>(start + i) < height; ++i) {
    int y = ImageRowOf(h, static_cast<int>(start + i));
    // The row buffer is reused, so it is blacked out again for each scan. Otherwise a scan outside
    // the image would repeat the pixels of the one before.
    std::fill(row.begin(), row.end(), 0xFF000000u);
    if (y >= 0 && y < img.height()) {
      const auto* line = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
      const int width = h.biWidth;  // the header may lie unaligned inside a caller's block
      std::copy(line, line + std::min(img.width(), width), row.begin());
    }
    RowFromImage(h, colors, n, row.data(), bits + static_cast<size_t>(i) * stride);
  }
}

}  // namespace

// Sizes below 1 are raised to 1, so the image is not null for an empty request. The fill is a raw
// 0xAARRGGBB pixel value.
std::unique_ptr<QImage> NewImage(int w, int h, uint32_t fill) {
  auto img = std::make_unique<QImage>(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
  img->fill(fill);
  return img;
}

// Must run before the image is read or drawn on, because the program may have written straight
// into the bits through the pointer CreateDIBSection gave it. Does nothing for ordinary bitmaps,
// so callers need not check the type first.
void LoadDibBits(Bitmap* b) {
  if (!b || !b->dib || !b->image) return;
  DibToImage(*b->image, b->header, b->colors.data(), b->bits.data(), 0, static_cast<UINT>(std::abs(b->header.biHeight)));
}

// Must run after the image of a DIB section is changed. Without it the program would not see the
// drawing in its bits, and the next LoadDibBits would overwrite the drawing with the old pixels.
void StoreDibBits(Bitmap* b) {
  if (!b || !b->dib || !b->image) return;
  ImageToDib(*b->image, b->header, b->colors.data(), b->bits.data(), 0, static_cast<UINT>(std::abs(b->header.biHeight)));
}

}  // namespace kel::gdi

using namespace kel::gdi;

// ---- Stock objects and system colours

namespace {

// Indexed by the COLOR_ constants, 0 to 30. GetSysColor, the system colour brushes and the Qt
// palette all read this table, so they agree with one another.
const COLORREF kSysColors[31] = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240), RGB(192, 192, 192), RGB(49, 106, 197),
    RGB(236, 233, 216)};

// The stock mark makes DeleteObject accept the handle without freeing it, so these objects last as
// long as the process.
template <typename T>
T* MakeStock(T* o) {
  o->stock = true;
  Register(o);
  return o;
}

Brush* StockBrush(COLORREF c, int style = BS_SOLID) {
  auto* b = new Brush();
  b->color = c;
  b->style = style;
  return MakeStock(b);
}
Pen* StockPen(COLORREF c, int style = PS_SOLID) {
  auto* p = new Pen();
  p->color = c;
  p->style = style;
  return MakeStock(p);
}
// The name is copied without a length check, so it must be shorter than lfFaceName. The zeroed
// LOGFONTW supplies the terminator.
Font* StockFont(int height, int weight, const char16_t* face) {
  auto* f = new Font();
  f->lf.lfHeight = height;
  f->lf.lfWeight = weight;
  std::u16string_view v(face);
  std::copy(v.begin(), v.end(), f->lf.lfFaceName);
  return MakeStock(f);
}

// Holds the shared stock objects, indexed by the GDI stock constants, and a brush for each system
// colour. A slot that nothing fills stays null, and GetStockObject returns that null.
struct Stock {
  Object* objects[20] = {};
  Brush* sysBrushes[31] = {};
  Stock() {
    objects[WHITE_BRUSH] = StockBrush(RGB(255, 255, 255));
    objects[LTGRAY_BRUSH] = StockBrush(RGB(192, 192, 192));
    objects[GRAY_BRUSH] = StockBrush(RGB(128, 128, 128));
    objects[DKGRAY_BRUSH] = StockBrush(RGB(64, 64, 64));
    objects[BLACK_BRUSH] = StockBrush(RGB(0, 0, 0));
    objects[NULL_BRUSH] = StockBrush(0, BS_NULL);
    objects[WHITE_PEN] = StockPen(RGB(255, 255, 255));
    objects[BLACK_PEN] = StockPen(RGB(0, 0, 0));
    objects[NULL_PEN] = StockPen(0, PS_NULL);
    objects[OEM_FIXED_FONT] = StockFont(-12, FW_NORMAL, u"Courier New");
    objects[ANSI_FIXED_FONT] = StockFont(-12, FW_NORMAL, u"Courier New");
    objects[ANSI_VAR_FONT] = StockFont(-11, FW_NORMAL, u"MS Sans Serif");
    objects[SYSTEM_FONT] = StockFont(-13, FW_BOLD, u"System");
    objects[DEVICE_DEFAULT_FONT] = StockFont(-13, FW_BOLD, u"System");
    objects[SYSTEM_FIXED_FONT] = StockFont(-12, FW_NORMAL, u"Courier New");
    objects[DEFAULT_GUI_FONT] = StockFont(-11, FW_NORMAL, u"MS Shell Dlg");
    auto* pal = new Palette();
    // Listed as red, green, blue. FillColorTable relies on the order and the count: the first ten
    // become colours 0 to 9 of a 256-colour table and the last ten become 246 to 255.
    const uint8_t std20[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                                  {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
                                  {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
                                  {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    for (auto& e : std20) pal->entries.push_back(PALETTEENTRY{e[0], e[1], e[2], 0});
    objects[DEFAULT_PALETTE] = MakeStock(pal);
    // A separate object from WHITE_BRUSH, because the dcBrush flag sits on the brush itself;
    // setting it on the shared white brush would make that follow the DC's colour too.
    auto* dcb = StockBrush(RGB(255, 255, 255));
    dcb->dcBrush = true;
    objects[DC_BRUSH] = dcb;
    auto* dcp = StockPen(0);
    dcp->dcPen = true;
    objects[DC_PEN] = dcp;
    for (int i = 0; i < 31; ++i) sysBrushes[i] = StockBrush(kSysColors[i]);
  }
};

// Built on first use, so it does not depend on the order in which static objects are initialised,
// and never freed.
Stock& Stocks() {
  static Stock* stock = new Stock();
  return *stock;
}

// The defaults in DcState leave the object handles null, so a DC must pass through here before use
// to have a font, pen, brush and palette selected. RestoreDC also uses it as a source of
// replacements.
void InitState(DcState& s) {
  s = DcState();
  s.font = reinterpret_cast<HFONT>(Stocks().objects[SYSTEM_FONT]);
  s.pen = reinterpret_cast<HPEN>(Stocks().objects[BLACK_PEN]);
  s.brush = reinterpret_cast<HBRUSH>(Stocks().objects[WHITE_BRUSH]);
  s.palette = reinterpret_cast<HPALETTE>(Stocks().objects[DEFAULT_PALETTE]);
}


// Paint DCs over a paint event's painter, registered with the window part.
HDC CreatePaintDC(QPainter* painter, HWND hwnd) {
  auto* dc = new Dc();
  dc->dcKind = DcKind::Paint;
  dc->painter = painter;
  dc->hwnd = hwnd;
  if (painter) {
    // The painter's transform is recorded before any drawing through the DC can change it. The
    // order is m11, m12, m21, m22, dx, dy.
    const QTransform t = painter->worldTransform();
    const double base[6] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
    std::copy(base, base + 6, dc->base);
  }
  InitState(dc->state);
  Register(dc);
  return reinterpret_cast<HDC>(dc);
}
// Frees the DC but not the painter, which is only borrowed. A handle that is no longer live is
// ignored.
void ReleasePaintDC(HDC h) {
  if (Dc* dc = AsDc(h)) {
    Unregister(dc);
    delete dc;
  }
}

// The constant exists for the side effect of its initialiser, which runs during static
// initialisation. SetPainterDCHooks therefore cannot count on globals of other source files being
// ready.
const bool g_hooksRegistered = [] {
  kel::qtui::PainterDCHooks hooks;
  hooks.create = &CreatePaintDC;
  hooks.release = &ReleasePaintDC;
  kel::qtui::SetPainterDCHooks(hooks);
  return true;
}();

}  // namespace

void kel::gdi::ApplySystemPalette() {
  auto c = [](int i) { return QColor(GetRValue(kSysColors[i]), GetGValue(kSysColors[i]), GetBValue(kSysColors[i])); };
  QPalette p;
  p.setColor(QPalette::Window, c(COLOR_BTNFACE));
  p.setColor(QPalette::WindowText, c(COLOR_WINDOWTEXT));
  p.setColor(QPalette::Base, c(COLOR_WINDOW));
  p.setColor(QPalette::AlternateBase, c(COLOR_3DLIGHT));
  p.setColor(QPalette::ToolTipBase, c(COLOR_INFOBK));
  p.setColor(QPalette::ToolTipText, c(COLOR_INFOTEXT));
  p.setColor(QPalette::PlaceholderText, c(COLOR_GRAYTEXT));
  p.setColor(QPalette::Text, c(COLOR_WINDOWTEXT));
  p.setColor(QPalette::Button, c(COLOR_BTNFACE));
  p.setColor(QPalette::ButtonText, c(COLOR_BTNTEXT));
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Light, c(COLOR_BTNHIGHLIGHT));
  p.setColor(QPalette::Midlight, c(COLOR_3DLIGHT));
  p.setColor(QPalette::Mid, c(COLOR_BTNSHADOW));
  p.setColor(QPalette::Dark, c(COLOR_BTNSHADOW));
  p.setColor(QPalette::Shadow, c(COLOR_3DDKSHADOW));
  p.setColor(QPalette::Highlight, c(COLOR_HIGHLIGHT));
  p.setColor(QPalette::HighlightedText, c(COLOR_HIGHLIGHTTEXT));
  p.setColor(QPalette::Link, c(COLOR_HOTLIGHT));
  // Must come after the calls above: setting a role without a group covers the disabled group as
  // well, and would undo the grey.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, c(COLOR_GRAYTEXT));
  QGuiApplication::setPalette(p);
}

// An index out of range gives 0, which is also the value of black, so the result alone does not
// show failure.
DWORD GetSysColor(int index) { return index >= 0 && index < 31 ? kSysColors[index] : 0; }

// The brush is shared and marked as stock, so a caller that passes it to DeleteObject does no
// harm.
HBRUSH GetSysColorBrush(int index) {
  return index >= 0 && index < 31 ? reinterpret_cast<HBRUSH>(Stocks().sysBrushes[index]) : nullptr;
}

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index >= 20) return nullptr;
  return Stocks().objects[index];
}

// ---- Device contexts

HDC GetDC(HWND hwnd) {
  auto* dc = new Dc();
  dc->dcKind = DcKind::Window;
  dc->hwnd = hwnd;
  InitState(dc->state);
  Register(dc);
  return reinterpret_cast<HDC>(dc);
}

HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

// The job pointer is only stored here. It is handed on when DeleteDC calls EndPrinterJob.
HDC kel::gdi::NewPrinterDc(void* job) {
  auto* dc = new Dc();
  dc->dcKind = DcKind::Printer;
  dc->printJob = job;
  InitState(dc->state);
  Register(dc);
  return reinterpret_cast<HDC>(dc);
}

// Accepts only DCs from GetDC or GetWindowDC; paint, memory and printer DCs give 0. The backing
// image goes with the DC. The window argument is not checked.
int ReleaseDC(HWND, HDC h) {
  Dc* dc = AsDc(h);
  if (!dc || dc->dcKind != DcKind::Window) return 0;
  Unregister(dc);
  delete dc;
  return 1;
}

HDC CreateCompatibleDC(HDC) {
  auto* dc = new Dc();
  dc->dcKind = DcKind::Memory;
  InitState(dc->state);
  // The 1 x 1 bitmap gives the new DC something to draw on, and is what the first SelectObject of
  // a bitmap returns as the previous one, so the usual select-and-restore sequence works.
  dc->defaultBitmap = NewBitmap(NewImage(1, 1, 0xFF000000u));
  dc->bitmap = dc->defaultBitmap;
  // Counting the default bitmap as selected stops DeleteObject from freeing it under the DC.
  AsBitmap(dc->bitmap)->selectedIn++;
  Register(dc);
  return reinterpret_cast<HDC>(dc);
}

// Paint DCs are refused because they end through the release hook. A bitmap of the caller's that
// is still selected survives and is only released from the DC, so it can be deleted afterwards.
BOOL DeleteDC(HDC h) {
  Dc* dc = AsDc(h);
  if (!dc || dc->dcKind == DcKind::Paint) return FALSE;
  if (dc->dcKind == DcKind::Window) return ReleaseDC(dc->hwnd, h);
  // Done first, while the DC is still registered and whole.
  if (dc->dcKind == DcKind::Printer) EndPrinterJob(dc);
  // The count must drop before the default bitmap is deleted, because the selected bitmap may be
  // that same object.
  if (Bitmap* b = AsBitmap(dc->bitmap)) b->selectedIn--;
  if (Bitmap* d = AsBitmap(dc->defaultBitmap)) {
    Unregister(d);
    delete d;
  }
  Unregister(dc);
  delete dc;
  return TRUE;
}

// Saves the DcState, which holds handles and not copies of the objects. The selected bitmap is not
// part of it, so RestoreDC does not bring an earlier bitmap back. The result is the new depth,
// counted from 1.
int SaveDC(HDC h) {
  Dc* dc = AsDc(h);
  if (!dc) return 0;
  dc->saved.push_back(dc->state);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC h, int level) {
  Dc* dc = AsDc(h);
  if (!dc) return FALSE;
  const int n = static_cast<int>(dc->saved.size());
  // A negative level counts back from the latest save: with 3 saved, -1 gives level 3 and -3 gives
  // level 1. Level 0 gives 0 and is refused below.
  int target = level < 0 ? n + level + 1 : level;  // the 1-based level to go back to
  if (target < 1 || target > n) return FALSE;
  // Copied out before the resize, which destroys the chosen entry and those saved after it. Going
  // back to level 2 of 3 leaves one saved state.
  DcState s = dc->saved[static_cast<size_t>(target - 1)];
  dc->saved.resize(static_cast<size_t>(target - 1));
  // Objects deleted while a saved state named them fall back to the stock ones.
  DcState fresh;
  InitState(fresh);
  if (!AsFont(s.font)) s.font = fresh.font;
  if (!AsPen(s.pen)) s.pen = fresh.pen;
  if (!AsBrush(s.brush)) s.brush = fresh.brush;
  if (!AsPalette(s.palette)) s.palette = fresh.palette;
  dc->state = s;
  return TRUE;
}

// Printer DCs answer for themselves; the other kinds, and handles that are not live, get the
// screen's values.
int GetDeviceCaps(HDC h, int index) {
  if (Dc* dc = AsDc(h); dc && dc->dcKind == DcKind::Printer) return PrinterDeviceCaps(dc, index);
  const QSize screen = ScreenSize();
  switch (index) {
    case HORZRES: return screen.width();
    case VERTRES: return screen.height();
    // Pixels to millimetres at the 96 dots per inch reported below: width * 25.4 / 96 in whole
    // numbers, so 1024 pixels give 270.
    case HORZSIZE: return screen.width() * 254 / 960;
    case VERTSIZE: return screen.height() * 254 / 960;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case RASTERCAPS: return RC_BITBLT | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case SIZEPALETTE: return 0;
    default: return 0;
  }
}

int GetObjectType(HGDIOBJ h) {
  Object* o = Lookup(h);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Font: return OBJ_FONT;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Region: return OBJ_REGION;
    case Kind::Palette: return OBJ_PAL;
    case Kind::Dc: return static_cast<Dc*>(o)->dcKind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
}

// ---- Objects

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  auto* f = new Font();
  f->lf = *lf;
  // The caller's name may fill the whole array without a terminator, so the last character is
  // forced to zero.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  Register(f);
  return reinterpret_cast<HFONT>(f);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // Stops one short of the array's size, so the zeroed structure keeps its terminator. A null face
  // leaves the name empty.
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

// Keeps only the line style bits and the 24 colour bits. The mask drops the top byte, where macros
// such as PALETTERGB put a marker. A negative width becomes 0.
HPEN CreatePen(int style, int width, COLORREF color) {
  auto* p = new Pen();
  p->style = style & PS_STYLE_MASK;
  p->width = std::max(width, 0);
  p->color = color & 0x00FFFFFFu;
  Register(p);
  return reinterpret_cast<HPEN>(p);
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* b = new Brush();
  b->color = color & 0x00FFFFFFu;
  Register(b);
  return reinterpret_cast<HBRUSH>(b);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  // A plain range test is enough because the hatch constants run in sequence.
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  auto* b = new Brush();
  b->style = BS_HATCHED;
  b->hatch = hatch;
  b->color = color & 0x00FFFFFFu;
  Register(b);
  return reinterpret_cast<HBRUSH>(b);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  Bitmap* bm = AsBitmap(bitmap);
  if (!bm) return nullptr;
  // The program may have painted the pattern directly into a DIB section's bits, so the image is
  // refreshed before it is copied.
  LoadDibBits(bm);
  auto* b = new Brush();
  b->style = BS_PATTERN;
  // A deep copy, so the bitmap can be changed or deleted without affecting the brush.
  b->pattern = std::make_unique<QImage>(bm->image->copy());
  Register(b);
  return reinterpret_cast<HBRUSH>(b);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    // For a pattern brush lbHatch carries the bitmap handle instead of a hatch number.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    case BS_NULL: return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    default: return nullptr;
  }
}

// The colour belongs to the DC, not to the brush, so one DC_BRUSH object can serve many DCs with
// different colours.
COLORREF SetDCBrushColor(HDC h, COLORREF color) {
  Dc* dc = AsDc(h);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->state.dcBrushColor;
  dc->state.dcBrushColor = color & 0x00FFFFFFu;
  return old;
}

COLORREF SetDCPenColor(HDC h, COLORREF color) {
  Dc* dc = AsDc(h);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->state.dcPenColor;
  dc->state.dcPenColor = color & 0x00FFFFFFu;
  return old;
}

// Stores the handle in the DC and returns the one it replaces. The DC does not take ownership.
// Regions and bitmaps differ: a region is applied as the clip, and a bitmap can go only into a
// memory DC.
HGDIOBJ SelectObject(HDC h, HGDIOBJ object) {
  Dc* dc = AsDc(h);
  Object* o = Lookup(object);
  if (!dc || !o) return nullptr;
  DcState& s = dc->state;
  switch (o->kind) {
    case Kind::Font: return std::exchange(s.font, static_cast<HFONT>(object));
    case Kind::Pen: return std::exchange(s.pen, static_cast<HPEN>(object));
    case Kind::Brush: return std::exchange(s.brush, static_cast<HBRUSH>(object));
    case Kind::Palette: return std::exchange(s.palette, static_cast<HPALETTE>(object));
    case Kind::Region: {
      // For a region the result is the region type as a number dressed up as a handle, not a
      // previous object, and must not be selected again or deleted.
      int r = SelectClipRgn(h, static_cast<HRGN>(object));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
    }
    case Kind::Bitmap: {
      if (dc->dcKind != DcKind::Memory) return nullptr;
      auto* b = static_cast<Bitmap*>(o);
      // A bitmap is selected in one memory DC at a time.
      if (b->selectedIn > 0 && dc->bitmap != object) return nullptr;
      Bitmap* old = AsBitmap(dc->bitmap);
      // Selecting the bitmap that is already in the DC takes the count from 1 to 0 and back to 1,
      // so the count stays right.
      if (old) old->selectedIn--;
      b->selectedIn++;
      HGDIOBJ prev = dc->bitmap;
      dc->bitmap = static_cast<HBITMAP>(object);
      // The clip is in the device coordinates of the old bitmap, so it means nothing for the new
      // one.
      dc->state.clipped = false;
      dc->state.clip.clear();
      return prev;
    }
    case Kind::Dc: return nullptr;
  }
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC h, UINT type) {
  Dc* dc = AsDc(h);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_FONT: return dc->state.font;
    case OBJ_PEN: return dc->state.pen;
    case OBJ_BRUSH: return dc->state.brush;
    case OBJ_PAL: return dc->state.palette;
    case OBJ_BITMAP: return dc->bitmap;
    default: return nullptr;
  }
}

// DCs have to go through DeleteDC. A bitmap is refused while a memory DC holds it. Fonts, pens,
// brushes and palettes carry no such count, which is why RestoreDC checks the handles it brings
// back.
BOOL DeleteObject(HGDIOBJ h) {
  Object* o = Lookup(h);
  if (!o || o->kind == Kind::Dc) return FALSE;
  if (o->stock) return TRUE;  // as on Windows: accepted, nothing happens
  if (o->kind == Kind::Bitmap && static_cast<Bitmap*>(o)->selectedIn > 0) return FALSE;
  // The handle leaves the table before the memory is freed, so a lookup cannot return an object
  // that is being destroyed.
  Unregister(o);
  delete o;
  return TRUE;
}

int GetObjectW(HGDIOBJ h, int size, LPVOID buffer) {
  Object* o = Lookup(h);
  if (!o) return 0;
  // A null buffer asks for the size needed. A buffer that is too small gets the first bytes, and
  // the count actually copied is returned.
  auto copyOut = [&](const void* data, int n) -> int {
    if (!buffer) return n;
    int m = std::min(size, n);
    if (m <= 0) return 0;
    std::memcpy(buffer, data, static_cast<size_t>(m));
    return m;
  };
  switch (o->kind) {
    case Kind::Font: return copyOut(&static_cast<Font*>(o)->lf, sizeof(LOGFONTW));
    case Kind::Pen: {
      auto* p = static_cast<Pen*>(o);
      LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
      return copyOut(&lp, sizeof lp);
    }
    case Kind::Brush: {
      auto* b = static_cast<Brush*>(o);
      LOGBRUSH lb{static_cast<UINT>(b->style), b->color, static_cast<ULONG_PTR>(b->hatch)};
      return copyOut(&lb, sizeof lb);
    }
    case Kind::Bitmap: {
      auto* b = static_cast<Bitmap*>(o);
      DIBSECTION ds{};
      ds.dsBm.bmWidth = b->image->width();
      ds.dsBm.bmHeight = b->image->height();
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = b->dib ? b->header.biBitCount : 32;
      ds.dsBm.bmWidthBytes = b->dib ? ((ds.dsBm.bmWidth * ds.dsBm.bmBitsPixel + 31) / 32) * 4 : ds.dsBm.bmWidth * 4;
      // For a DIB section this is the live pixel memory, the same pointer CreateDIBSection handed
      // out. Ordinary bitmaps have no bits to share and report null.
      ds.dsBm.bmBits = b->dib ? b->bits.data() : nullptr;
      // The caller's size decides the answer: room for a DIBSECTION gets the header as well, and
      // anything smaller is treated as a request for a BITMAP.
      if (b->dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
        ds.dsBmih = b->header;
        return copyOut(&ds, sizeof ds);
      }
      return copyOut(&ds.dsBm, sizeof(BITMAP));
    }
    case Kind::Palette: {
      WORD n = static_cast<WORD>(static_cast<Palette*>(o)->entries.size());
      return copyOut(&n, sizeof n);
    }
    default: return 0;
  }
}

// ---- Bitmaps

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  return NewBitmap(NewImage(width, height, 0xFF000000u));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
  if (width <= 0 || height <= 0 || planes != 1) return nullptr;
  HBITMAP h = NewBitmap(NewImage(width, height, 0xFF000000u));
  if (bits && (bitCount == 1 || bitCount == 32)) {
    // Device-dependent rows: top-down, each padded to 2 bytes (1 bit) or 4 bytes.
    QImage& img = *AsBitmap(h)->image;
    const auto* src = static_cast<const uint8_t*>(bits);
    // A 1-bit row of 17 pixels takes (17 + 15) / 16 = 2 words, so 4 bytes, while 16 pixels fit in
    // 2. This differs from Stride, which pads to 4 bytes.
    const int stride = bitCount == 1 ? ((width + 15) / 16) * 2 : width * 4;
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
      const uint8_t* row = src + static_cast<size_t>(y) * stride;
      // A set bit is white and a clear one black. For 32-bit input the alpha byte is forced to
      // opaque.
      for (int x = 0; x < width; ++x)
        line[x] = bitCount == 1 ? (((row[x / 8] >> (7 - x % 8)) & 1) ? 0xFFFFFFFFu : 0xFF000000u)
                                : (reinterpret_cast<const uint32_t*>(row)[x] | 0xFF000000u);
    }
  } else if (bitCount == 1) {
    AsBitmap(h)->image->fill(0xFF000000u);
  }
  return h;
}

// Makes a bitmap whose pixels the program can reach directly through the returned pointer. The
// output pointer is cleared first, so it is null on each failure path.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS || !SupportedDib(info->bmiHeader)) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  auto* b = new Bitmap();
  b->dib = true;
  b->header = h;
  // Only the plain header is kept, so the size is set to match even if the caller's structure was
  // a longer one.
  b->header.biSize = sizeof(BITMAPINFOHEADER);
  const int height = std::abs(h.biHeight);
  b->header.biSizeImage = static_cast<DWORD>(Stride(h.biWidth, h.biBitCount) * height);
  const int n = NumColors(h);
  b->colors.assign(info->bmiColors, info->bmiColors + n);
  b->bits.assign(b->header.biSizeImage, 0);
  b->image = NewImage(h.biWidth, height, 0);
  // Needs the header, colours, bits and image in place. It gives the image the colours that zeroed
  // bits stand for: in a palette format that is table entry 0, which need not be black.
  LoadDibBits(b);
  Register(b);
  // The program keeps this pointer for the life of the bitmap, so the bits vector must not be
  // resized or reassigned afterwards.
  if (bits) *bits = b->bits.data();
  return reinterpret_cast<HBITMAP>(b);
}

// The size comes from header and the initial pixels from info. The result is an ordinary 32-bit
// bitmap, not a DIB section, so it keeps no link to the caller's bits.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  if (!header || header->biWidth <= 0 || header->biHeight == 0) return nullptr;
  HBITMAP h = CreateCompatibleBitmap(dc, header->biWidth, std::abs(header->biHeight));
  if (h && (init & CBM_INIT) && bits && info)
    SetDIBits(dc, h, 0, static_cast<UINT>(std::abs(info->bmiHeader.biHeight)), bits, info, usage);
  return h;
}

namespace {

// The standard colour tables GetDIBits hands out for palette formats.
void FillColorTable(BITMAPINFO* info) {
  BITMAPINFOHEADER& h = info->bmiHeader;
  const int n = NumColors(h);
  RGBQUAD* c = info->bmiColors;
  if (n == 2) {
    c[0] = RGBQUAD{0, 0, 0, 0};
    c[1] = RGBQUAD{255, 255, 255, 0};
  } else if (n > 2) {
    auto* pal = AsPalette(GetStockObject(DEFAULT_PALETTE));
    const uint8_t vga16[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},
                                  {0, 0, 128},   {128, 0, 128}, {0, 128, 128},   {192, 192, 192},
                                  {128, 128, 128}, {255, 0, 0}, {0, 255, 0},     {255, 255, 0},
                                  {0, 0, 255},   {255, 0, 255}, {0, 255, 255},   {255, 255, 255}};
    for (int i = 0; i < n; ++i) {
      if (n == 16) {
        c[i] = RGBQUAD{vga16[i][2], vga16[i][1], vga16[i][0], 0};
      } else if (i < 10 || i >= 246) {
        // Maps both ends of the table onto the twenty stock colours: index 9 is entry 9, 246 is
        // entry 10 and 255 is entry 19.
        const PALETTEENTRY& e = pal->entries[static_cast<size_t>(i < 10 ? i : i - 236)];
        c[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
      } else {
        // the 6 x 6 x 6 cube, then greys
        int k = i - 10;
        // Indices 10 to 225 form the cube with steps of 51, so k = 215 gives 5 * 51 = 255 in the
        // three channels. Indices 226 to 245 are greys from 0 to 19 * 8 = 152.
        if (k < 216)
          c[i] = RGBQUAD{BYTE((k / 36) * 51), BYTE(((k / 6) % 6) * 51), BYTE((k % 6) * 51), 0};
        else
          c[i] = RGBQUAD{BYTE((k - 216) * 8), BYTE((k - 216) * 8), BYTE((k - 216) * 8), 0};
      }
    }
  }
}

}  // namespace

// Works in three ways. With biBitCount 0 it only describes the bitmap; with null bits it completes
// the header and colour table; otherwise it also converts the rows and returns how many. The
// caller's header is rewritten on the way.
int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  Bitmap* b = AsBitmap(bitmap);
  if (!b || !info || usage != DIB_RGB_COLORS) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  // Picks up what the program wrote directly into a DIB section, which the image does not show
  // yet.
  LoadDibBits(b);
  const int width = b->image->width();
  const int height = b->image->height();
  if (h.biBitCount == 0) {
    // Only the format of the bitmap is asked for.
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = b->dib ? b->header.biBitCount : 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(Stride(width, h.biBitCount) * height);
    return 1;
  }
  if (h.biWidth != width || std::abs(h.biHeight) != height) {
    // A zero size is filled in from the bitmap. Another width is refused, but another height is
    // accepted, and ImageToDib writes black for rows the bitmap does not have.
    if (h.biWidth == 0 || h.biHeight == 0) {
      h.biWidth = width;
      h.biHeight = height;
    } else if (h.biWidth != width) {
      return 0;
    }
  }
  if (!SupportedDib(h)) return 0;
  h.biPlanes = 1;
  h.biSizeImage = static_cast<DWORD>(Stride(width, h.biBitCount) * std::abs(h.biHeight));
  // At the same depth a DIB section hands out its own table, so its colours are matched exactly.
  // Otherwise the standard table is used.
  if (b->dib && b->header.biBitCount == h.biBitCount && !b->colors.empty())
    std::copy(b->colors.begin(), b->colors.end(), info->bmiColors);
  else
    FillColorTable(info);
  if (!bits) return 1;
  const UINT total = static_cast<UINT>(std::abs(h.biHeight));
  if (start >= total) return 0;
  // The test above guarantees start < total, so the unsigned subtraction cannot wrap.
  lines = std::min(lines, total - start);
  // The colour table must be filled by now, because palette formats are encoded by finding the
  // nearest entry in it.
  ImageToDib(*b->image, h, info->bmiColors, static_cast<uint8_t*>(bits), start, lines);
  return static_cast<int>(lines);
}

// Replaces scans [start, start + lines) of the bitmap and returns how many lines were accepted,
// after limiting them to the DIB's height.
int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  Bitmap* b = AsBitmap(bitmap);
  if (!b || !info || !bits || usage != DIB_RGB_COLORS || !SupportedDib(info->bmiHeader)) return 0;
  // Loading first keeps direct writes to the rows that are not replaced; the store below writes
  // the whole image back and would otherwise wipe them out.
  LoadDibBits(b);
  const UINT total = static_cast<UINT>(std::abs(info->bmiHeader.biHeight));
  if (start >= total) return 0;
  lines = std::min(lines, total - start);
  DibToImage(*b->image, info->bmiHeader, info->bmiColors, static_cast<const uint8_t*>(bits), start, lines);
  StoreDibBits(b);
  return static_cast<int>(lines);
}

UINT GetDIBColorTable(HDC h, UINT start, UINT entries, RGBQUAD* colors) {
  Dc* dc = AsDc(h);
  Bitmap* b = dc ? AsBitmap(dc->bitmap) : nullptr;
  // The range test also covers DIB sections above 8 bits, whose table is empty, so they return 0.
  if (!b || !b->dib || !colors || start >= b->colors.size()) return 0;
  UINT n = std::min<UINT>(entries, static_cast<UINT>(b->colors.size()) - start);
  std::copy_n(b->colors.begin() + start, n, colors);
  return n;
}

UINT SetDIBColorTable(HDC h, UINT start, UINT entries, const RGBQUAD* colors) {
  Dc* dc = AsDc(h);
  Bitmap* b = dc ? AsBitmap(dc->bitmap) : nullptr;
  if (!b || !b->dib || !colors || start >= b->colors.size()) return 0;
  UINT n = std::min<UINT>(entries, static_cast<UINT>(b->colors.size()) - start);
  std::copy_n(colors, n, b->colors.begin() + start);
  // The bits hold indices, so a new table changes the colour of existing pixels. Reloading
  // recolours the image to match.
  LoadDibBits(b);
  return n;
}

BOOL GdiFlush() { return TRUE; }

// A DIB as an image (for SetDIBitsToDevice and StretchDIBits).
namespace kel::gdi {
// The image has the DIB's full size even when only some rows are supplied; the others stay opaque
// black. As in DibToImage, bits points at scan start.
std::unique_ptr<QImage> ImageOfDib(const BITMAPINFO* info, const void* bits, UINT start, UINT lines) {
  if (!info || !bits || !SupportedDib(info->bmiHeader)) return nullptr;
  auto img = NewImage(info->bmiHeader.biWidth, std::abs(info->bmiHeader.biHeight), 0xFF000000u);
  DibToImage(*img, info->bmiHeader, info->bmiColors, static_cast<const uint8_t*>(bits), start, lines);
  return img;
}
}  // namespace kel::gdi

// ---- Palettes

HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palNumEntries == 0) return nullptr;
  auto* p = new Palette();
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  Register(p);
  return reinterpret_cast<HPALETTE>(p);
}

HPALETTE CreateHalftonePalette(HDC) {
  // LOGPALETTE ends in an array of entries, so it is built in a byte buffer with room for 256 of
  // them. The BITMAPINFO below is built the same way.
  std::vector<uint8_t> buf(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 256;
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
  bi->bmiHeader.biBitCount = 8;
  // With 8 bits and biClrUsed left at 0 the table has the full 256 entries. The loop then swaps
  // the blue, green, red order of RGBQUAD for that of a palette.
  FillColorTable(bi);
  for (int i = 0; i < 256; ++i)
    lp->palPalEntry[i] = PALETTEENTRY{bi->bmiColors[i].rgbRed, bi->bmiColors[i].rgbGreen, bi->bmiColors[i].rgbBlue, 0};
  return CreatePalette(lp);
}

UINT GetPaletteEntries(HPALETTE h, UINT start, UINT entries, PALETTEENTRY* out) {
  Palette* p = AsPalette(h);
  if (!p) return 0;
  // A null output asks for the number of entries, whatever the start and count.
  if (!out) return static_cast<UINT>(p->entries.size());
  if (start >= p->entries.size()) return 0;
  UINT n = std::min<UINT>(entries, static_cast<UINT>(p->entries.size()) - start);
  std::copy_n(p->entries.begin() + start, n, out);
  return n;
}

UINT SetPaletteEntries(HPALETTE h, UINT start, UINT entries, const PALETTEENTRY* in) {
  Palette* p = AsPalette(h);
  // Stock palettes cannot be changed, which also keeps the twenty entries that FillColorTable
  // reads. Writing cannot make a palette longer: the count is cut to what is there.
  if (!p || p->stock || !in || start >= p->entries.size()) return 0;
  UINT n = std::min<UINT>(entries, static_cast<UINT>(p->entries.size()) - start);
  std::copy_n(in, n, p->entries.begin() + start);
  return n;
}

HPALETTE SelectPalette(HDC h, HPALETTE palette, BOOL) {
  Dc* dc = AsDc(h);
  if (!dc || !AsPalette(palette)) return nullptr;
  return std::exchange(dc->state.palette, palette);
}

// Reports that no entries were mapped, since colours are drawn directly; a bad DC gives -1 as
// unsigned.
UINT RealizePalette(HDC h) { return AsDc(h) ? 0 : static_cast<UINT>(-1); }

// ---- Regions and clipping

namespace {

// Empty rectangles are dropped, so an empty region is always an empty list, which RegionType
// depends on.
HRGN NewRegion(std::vector<RECT> rects) {
  auto* r = new Region();
  for (const RECT& rc : rects)
    if (rc.right > rc.left && rc.bottom > rc.top) r->rects.push_back(rc);
  Register(r);
  return reinterpret_cast<HRGN>(r);
}

QRegion ToQRegion(const std::vector<RECT>& rects) {
  QRegion q;
  for (const RECT& r : rects) q += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  return q;
}

std::vector<RECT> FromQRegion(const QRegion& q) {
  std::vector<RECT> out;
  // QRect's right and bottom are the last pixels inside, while those of a RECT lie one past them.
  // A RECT from 0 to 10 becomes a QRect of width 10 whose right() is 9, and adding 1 restores 10.
  for (const QRect& r : q) out.push_back(RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  return out;
}

// Judges by the number of rectangles, so an area split into several counts as complex.
int RegionType(const std::vector<RECT>& rects) {
  return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The area a DC can draw on, in device coordinates.
QRegion DeviceArea(Dc* dc) {
  if (QImage* img = TargetImage(dc)) return QRegion(img->rect());
  if (dc->painter && dc->painter->device())
    return QRegion(0, 0, dc->painter->device()->width(), dc->painter->device()->height());
  // With no image and no painter device to measure, as for a printer DC, a square of 1048576 units
  // stands in for an unlimited area.
  return QRegion(0, 0, 1 << 20, 1 << 20);
}

// Maps both edges and then sorts them, because a negative scale swaps left with right or top with
// bottom. Edges are rounded, not sizes, so adjoining rectangles still meet: at scale 1.5, 1 to 3
// becomes 1.5 to 4.5 and rounds to 2 to 5.
QRect DeviceRect(Dc* dc, int l, int t, int r, int b) {
  Mapping m = MappingOf(dc->state);
  double x1 = l * m.sx + m.dx, x2 = r * m.sx + m.dx, y1 = t * m.sy + m.dy, y2 = b * m.sy + m.dy;
  int left = static_cast<int>(std::lround(std::min(x1, x2))), right = static_cast<int>(std::lround(std::max(x1, x2)));
  int top = static_cast<int>(std::lround(std::min(y1, y2))), bottom = static_cast<int>(std::lround(std::max(y1, y2)));
  return QRect(left, top, right - left, bottom - top);
}

// Takes a rectangle in device coordinates and narrows the clip by it. A DC without a clip starts
// from its whole drawing area.
int ClipWith(HDC h, const QRect& rect, bool exclude) {
  Dc* dc = AsDc(h);
  if (!dc) return RGN_ERROR;
  QRegion current = dc->state.clipped ? ToQRegion(dc->state.clip) : DeviceArea(dc);
  current = exclude ? current.subtracted(QRegion(rect)) : current.intersected(QRegion(rect));
  // Stays true even when the result is empty: an empty clip lets nothing through, while clipped =
  // false means no limit.
  dc->state.clipped = true;
  dc->state.clip = FromQRegion(current);
  return RegionType(dc->state.clip);
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return NewRegion({RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)}});
}
HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  Region* d = AsRegion(dest);
  Region* a = AsRegion(src1);
  Region* b = AsRegion(src2);
  // The destination must be an existing region, since its contents are replaced in place. The
  // second source is not needed for RGN_COPY.
  if (!d || !a || (mode != RGN_COPY && !b)) return RGN_ERROR;
  QRegion qa = ToQRegion(a->rects);
  QRegion qb = b ? ToQRegion(b->rects) : QRegion();
  QRegion out;
  switch (mode) {
    case RGN_AND: out = qa.intersected(qb); break;
    case RGN_OR: out = qa.united(qb); break;
    case RGN_XOR: out = qa.xored(qb); break;
    case RGN_DIFF: out = qa.subtracted(qb); break;
    case RGN_COPY: out = qa; break;
    default: return RGN_ERROR;
  }
  // Assigned only after the result is complete, so the destination may also be one of the sources.
  d->rects = FromQRegion(out);
  return RegionType(d->rects);
}

int GetRgnBox(HRGN h, RECT* box) {
  Region* r = AsRegion(h);
  if (!r || !box) return RGN_ERROR;
  QRect b = ToQRegion(r->rects).boundingRect();
  *box = r->rects.empty() ? RECT{0, 0, 0, 0} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
  return RegionType(r->rects);
}

BOOL PtInRegion(HRGN h, int x, int y) {
  Region* r = AsRegion(h);
  return r && ToQRegion(r->rects).contains(QPoint(x, y));
}

int SelectClipRgn(HDC h, HRGN region) {
  Dc* dc = AsDc(h);
  if (!dc) return RGN_ERROR;
  // A null region removes the clip, unlike an empty one, which blocks all drawing.
  if (!region) {
    dc->state.clipped = false;
    dc->state.clip.clear();
    return SIMPLEREGION;
  }
  Region* r = AsRegion(region);
  if (!r) return RGN_ERROR;
  // The region is in device coordinates and is copied.
  dc->state.clipped = true;
  dc->state.clip = r->rects;
  return RegionType(dc->state.clip);
}

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
  Dc* dc = AsDc(h);
  return dc ? ClipWith(h, DeviceRect(dc, l, t, r, b), false) : RGN_ERROR;
}

int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
  Dc* dc = AsDc(h);
  return dc ? ClipWith(h, DeviceRect(dc, l, t, r, b), true) : RGN_ERROR;
}

// The answer is in logical coordinates, although the clip is kept in device coordinates. On an
// unclipped window DC this can create the backing image through DeviceArea.
int GetClipBox(HDC h, RECT* box) {
  Dc* dc = AsDc(h);
  if (!dc || !box) return RGN_ERROR;
  QRegion area = dc->state.clipped ? ToQRegion(dc->state.clip) : DeviceArea(dc);
  if (area.isEmpty()) {
    *box = RECT{0, 0, 0, 0};
    return NULLREGION;
  }
  QRect b = area.boundingRect();
  // The edges are made exclusive before the conversion. They are sorted afterwards because a
  // negative scale turns the box round.
  POINT pts[2] = {{b.left(), b.top()}, {b.right() + 1, b.bottom() + 1}};
  DPtoLP(h, pts, 2);
  *box = RECT{std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y), std::max(pts[0].x, pts[1].x),
              std::max(pts[0].y, pts[1].y)};
  return area.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// ---- State

#define KEL_DC_SETTER(Name, Type, field, bad)  \
  Type Set##Name(HDC h, Type value) {          \
    Dc* dc = AsDc(h);                          \
    if (!dc) return bad;                       \
    return std::exchange(dc->state.field, value); \
  }                                            \
  Type Get##Name(HDC h) {                      \
    Dc* dc = AsDc(h);                          \
    return dc ? dc->state.field : bad;         \
  }
// Expands to a Set and Get pair for a field. Set returns the previous value, and both return the
// last argument when the DC is not live.
KEL_DC_SETTER(TextColor, COLORREF, textColor, CLR_INVALID)
KEL_DC_SETTER(BkColor, COLORREF, bkColor, CLR_INVALID)
KEL_DC_SETTER(TextAlign, UINT, textAlign, 0xFFFFFFFFu)
#undef KEL_DC_SETTER

int SetBkMode(HDC h, int mode) {
  Dc* dc = AsDc(h);
  // Zero is not a valid mode, so it can serve as the failure value.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->state.bkMode, mode);
}
int GetBkMode(HDC h) {
  Dc* dc = AsDc(h);
  return dc ? dc->state.bkMode : 0;
}
int SetStretchBltMode(HDC h, int mode) {
  Dc* dc = AsDc(h);
  if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return std::exchange(dc->state.stretchMode, mode);
}

int SetMapMode(HDC h, int mode) {
  Dc* dc = AsDc(h);
  // The fixed metric modes are not accepted; the call returns 0 and leaves the mode alone.
  if (!dc || (mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC)) return 0;
  int old = dc->state.mapMode;
  dc->state.mapMode = mode;
  // MM_TEXT has a scale of 1. Resetting the extents means a later change to a scalable mode starts
  // from 1 to 1 and not from old extents.
  if (mode == MM_TEXT) {
    dc->state.windowExt = SIZE{1, 1};
    dc->state.viewportExt = SIZE{1, 1};
  }
  return old;
}
int GetMapMode(HDC h) {
  Dc* dc = AsDc(h);
  return dc ? dc->state.mapMode : 0;
}

namespace {

// MM_ISOTROPIC keeps one unit equal on both axes: the larger scale shrinks.
void FixIsotropic(DcState& s) {
  // Only the viewport extent is changed, and its sign is kept so that a flipped axis stays
  // flipped. With window 100 x 100 and viewport 200 x 100 the scales are 2 and 1, so the viewport
  // becomes 100 x 100.
  if (s.mapMode != MM_ISOTROPIC || !s.windowExt.cx || !s.windowExt.cy) return;
  double sx = std::abs(static_cast<double>(s.viewportExt.cx) / s.windowExt.cx);
  double sy = std::abs(static_cast<double>(s.viewportExt.cy) / s.windowExt.cy);
  if (sx > sy)
    s.viewportExt.cx = static_cast<LONG>(std::lround((s.viewportExt.cx < 0 ? -1 : 1) * sy * std::abs(s.windowExt.cx)));
  else if (sy > sx)
    s.viewportExt.cy = static_cast<LONG>(std::lround((s.viewportExt.cy < 0 ? -1 : 1) * sx * std::abs(s.windowExt.cy)));
}

// Shared by the origin and extent setters. The old value is reported before the new one is
// examined, so it is filled in even when an extent is then refused or ignored.
template <typename T>
BOOL SetPair(HDC h, T DcState::*field, LONG a, LONG b, T* old, bool extent) {
  Dc* dc = AsDc(h);
  if (!dc) return FALSE;
  T& v = dc->state.*field;
  if (old) *old = v;
  if (extent) {
    if (dc->state.mapMode == MM_TEXT) return TRUE;  // extents are fixed in MM_TEXT
    // A zero window extent would be a divisor in the mapping, and a zero viewport extent would
    // make the scale 0, which cannot be reversed.
    if (a == 0 || b == 0) return FALSE;
  }
  v = T{a, b};
  // Runs after either extent changes, as the scale depends on both. The viewport extent read back
  // may therefore differ from the one just set.
  if (extent) FixIsotropic(dc->state);
  return TRUE;
}

template <typename T>
BOOL GetPair(HDC h, T DcState::*field, T* out) {
  Dc* dc = AsDc(h);
  if (!dc || !out) return FALSE;
  *out = dc->state.*field;
  return TRUE;
}

}  // namespace

BOOL SetWindowOrgEx(HDC h, int x, int y, POINT* old) { return SetPair(h, &DcState::windowOrg, x, y, old, false); }
BOOL SetViewportOrgEx(HDC h, int x, int y, POINT* old) { return SetPair(h, &DcState::viewportOrg, x, y, old, false); }
BOOL SetWindowExtEx(HDC h, int x, int y, SIZE* old) { return SetPair(h, &DcState::windowExt, x, y, old, true); }
BOOL SetViewportExtEx(HDC h, int x, int y, SIZE* old) { return SetPair(h, &DcState::viewportExt, x, y, old, true); }
BOOL GetWindowOrgEx(HDC h, POINT* p) { return GetPair(h, &DcState::windowOrg, p); }
BOOL GetViewportOrgEx(HDC h, POINT* p) { return GetPair(h, &DcState::viewportOrg, p); }
BOOL GetWindowExtEx(HDC h, SIZE* s) { return GetPair(h, &DcState::windowExt, s); }
BOOL GetViewportExtEx(HDC h, SIZE* s) { return GetPair(h, &DcState::viewportExt, s); }

BOOL OffsetViewportOrgEx(HDC h, int x, int y, POINT* old) {
  Dc* dc = AsDc(h);
  if (!dc) return FALSE;
  POINT p = dc->state.viewportOrg;
  return SetViewportOrgEx(h, p.x + x, p.y + y, old);
}
BOOL OffsetWindowOrgEx(HDC h, int x, int y, POINT* old) {
  Dc* dc = AsDc(h);
  if (!dc) return FALSE;
  POINT p = dc->state.windowOrg;
  return SetWindowOrgEx(h, p.x + x, p.y + y, old);
}

// Converts the points in place by the DC's own mapping. The transform stored in base for a paint
// DC is not included.
BOOL LPtoDP(HDC h, POINT* pts, int count) {
  Dc* dc = AsDc(h);
  if (!dc || (!pts && count > 0)) return FALSE;
  Mapping m = MappingOf(dc->state);
  for (int i = 0; i < count; ++i) {
    pts[i].x = static_cast<LONG>(std::lround(pts[i].x * m.sx + m.dx));
    pts[i].y = static_cast<LONG>(std::lround(pts[i].y * m.sy + m.dy));
  }
  return TRUE;
}

BOOL DPtoLP(HDC h, POINT* pts, int count) {
  Dc* dc = AsDc(h);
  if (!dc || (!pts && count > 0)) return FALSE;
  Mapping m = MappingOf(dc->state);
  // A scale of 0 has no inverse, so the points are left untouched.
  if (m.sx == 0 || m.sy == 0) return FALSE;
  for (int i = 0; i < count; ++i) {
    // Rounding means a round trip need not return the same point: at scale 2 with no offset,
    // device 5 becomes logical 3, which maps back to 6.
    pts[i].x = static_cast<LONG>(std::lround((pts[i].x - m.dx) / m.sx));
    pts[i].y = static_cast<LONG>(std::lround((pts[i].y - m.dy) / m.sy));
  }
  return TRUE;
}

// The position is kept as given, in logical coordinates, so changing the mapping later moves where
// it falls on the device. It is part of DcState, so SaveDC and RestoreDC cover it.
BOOL MoveToEx(HDC h, int x, int y, POINT* old) {
  Dc* dc = AsDc(h);
  if (!dc) return FALSE;
  if (old) *old = dc->state.position;
  dc->state.position = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC h, POINT* pos) {
  Dc* dc = AsDc(h);
  if (!dc || !pos) return FALSE;
  *pos = dc->state.position;
  return TRUE;
}

