// Image lists and icons with pixels. An image list keeps one premultiplied ARGB32
// image per entry; a masked bitmap becomes alpha when it is added, so drawing is
// plain alpha blending. Icons with pixels are icon handles of the shell layer that
// carry their pixels (not premultiplied); icon identities are drawn from the icon
// theme on the GUI thread, else as a built-in page glyph.
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/qtui/GuiThread.h"
#include "platform/gdi/ImageList.h"
#include "platform/paths/PathText.h"
#include "platform/qtui/GdiInternal.h"
#include "platform/qtui/QtText.h"
#include "platform/shell/ShellInfo.h"
#include "platform/win/Module.h"

using namespace kel::gdi;

namespace {

// The handle given to callers is the address of one of these objects. Each image is exactly cx x
// cy: cells are cut or scaled to that size on entry, and changing the size empties the list. An
// overlay slot holds an index into images, with -1 for a slot that was not set.
struct ImageListObj {
  int cx = 16;
  int cy = 16;
  UINT flags = 0;
  std::vector<QImage> images;  // premultiplied ARGB32, cx x cy
  int overlays[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  COLORREF bk = CLR_NONE;
};

// Guards the set of lists and the contents of each list. It is recursive, so code that already
// holds it can enter another image list function on the same thread without deadlock.
std::recursive_mutex g_imageListLock;
// Built on first use and never freed, so the set is ready during static initialisation and still
// there while static objects are destroyed.
std::unordered_set<const void*>& Lists() {
  static auto* lists = new std::unordered_set<const void*>();
  return *lists;
}

// Looks the address up in the set before using it as a pointer, so a null, foreign or destroyed
// handle gives nullptr without being read. The caller must hold g_imageListLock for as long as it
// uses the result, since another thread could destroy the list.
ImageListObj* AsList(HIMAGELIST h) {
  if (!h) return nullptr;
  return Lists().count(h) ? reinterpret_cast<ImageListObj*>(h) : nullptr;
}

using kel::qtui::ToQColor;
// COLORREF keeps red in the low byte, ARGB32 keeps blue there, so the channels are swapped and
// alpha is set to opaque: RGB(255, 0, 128), stored as 0x008000FF, becomes 0xFFFF0080.
uint32_t ToPixel(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Whether the pixels carry alpha: some pixel neither transparent nor opaque, or both
// kinds present. All 0 (a DIB written without alpha) or all 255 (a bitmap drawn by
// GDI) carry none, and a mask decides.
bool HasAlpha(const QImage& img) {
  bool zero = false, full = false;
  for (int y = 0; y < img.height(); ++y) {
    // Reads each pixel as one 32-bit word with alpha in the top byte, so the image must be in a
    // 32-bit ARGB format. A null image has no rows and ends up as carrying no alpha.
    const auto* line = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const uint32_t a = line[x] >> 24;
      if (a == 0) zero = true;
      else if (a == 255) full = true;
      else return true;
    }
  }
  // Reached only when no partly transparent pixel was found; a mix of 0 and 255 still counts as
  // alpha, such as a hard-edged shape on a clear ground.
  return zero && full;
}

// The bitmap's pixels, current with its DIB bits.
QImage BitmapImage(HBITMAP h) {
  // Gives a null image when the handle is not a known bitmap, which callers test with isNull().
  // LoadDibBits has to run before the image is read.
  Bitmap* b = AsBitmap(h);
  if (!b) return QImage();
  LoadDibBits(b);
  // The returned QImage shares its pixels with the bitmap until one of them is modified through
  // QImage, so this is cheap even for large bitmaps.
  return *b->image;
}

// One list cell from a chunk of a bitmap: alpha kept when the bitmap carries it,
// else opaque with the mask (set pixels of the mask bitmap, or the mask colour)
// made transparent.
QImage Cell(const QImage& src, int x, int cx, int cy, bool alpha, const QImage* mask, const uint32_t* maskColor) {
  QImage cell(cx, cy, QImage::Format_ARGB32_Premultiplied);
  // Starts fully transparent, so a source smaller than the cell leaves the rest clear: a bitmap 10
  // rows high in a 16 x 16 cell leaves rows 10 to 15 transparent.
  cell.fill(0);
  for (int y = 0; y < std::min(cy, src.height()); ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
    auto* out = reinterpret_cast<uint32_t*>(cell.scanLine(y));
    for (int i = 0; i < cx && x + i < src.width(); ++i) {
      uint32_t p = in[x + i];
      // Pixels with alpha are copied unchanged as premultiplied values, and neither the mask nor
      // the mask colour is looked at.
      if (alpha) {
        out[i] = p;
        continue;
      }
      // Alpha is forced to opaque before the comparison, because the key from ToPixel has alpha
      // 255 and would not match a pixel whose alpha byte is 0. Transparent is written as 0, since
      // premultiplied pixels without alpha must have no colour either.
      p |= 0xFF000000u;
      if (maskColor && p == *maskColor) p = 0;
      // The mask is read at the same x offset as the source, so a mask strip must be laid out like
      // its image strip. White means transparent; pixels outside the mask stay opaque.
      if (mask && y < mask->height() && x + i < mask->width() &&
          (mask->pixel(x + i, y) & 0x00FFFFFFu) == 0x00FFFFFFu)
        p = 0;
      out[i] = p;
    }
  }
  return cell;
}

// Shared by ImageList_Add and ImageList_AddMasked. Returns the index of the first new image, or -1
// if the list or bitmap is unknown or the bitmap is narrower than one cell.
int AddCells(HIMAGELIST h, HBITMAP image, HBITMAP mask, const uint32_t* maskColor) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  QImage src = BitmapImage(image);
  if (!l || src.isNull() || src.width() < l->cx) return -1;
  QImage maskImage = mask ? BitmapImage(mask) : QImage();
  // A mask colour rules out alpha, so that the colour decides. For a DIB the top byte counts as
  // alpha only at 32 bits per pixel.
  const bool alpha = !maskColor && HasAlpha(src) && (!AsBitmap(image)->dib || AsBitmap(image)->header.biBitCount == 32);
  const int first = static_cast<int>(l->images.size());
  // Cuts the bitmap from left to right into whole cells and drops what remains: width 50 with cx
  // 16 gives cells at 0, 16 and 32, and the last 2 columns are ignored. The mask is used only if
  // the list was created with ILC_MASK.
  for (int x = 0; x + l->cx <= src.width(); x += l->cx)
    l->images.push_back(Cell(src, x, l->cx, l->cy, alpha, (mask && (l->flags & ILC_MASK)) ? &maskImage : nullptr,
                             maskColor));
  return first;
}

QImage Premultiplied(const QImage& img) { return img.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// The built-in glyph of an icon the theme cannot draw: a white page with a fold.
QImage PageGlyph(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(0);
  QPainter p(&img);
  // The margin and fold follow the width but have minimums, so tiny icons still show both. At 16 x
  // 16, m is 2 and fold is 4, which puts the page between x = 3 and x = 13 with the fold starting
  // at x = 10.
  const int m = std::max(1, w / 8), fold = std::max(2, w / 4);
  QPolygon page;
  page << QPoint(m + 1, 0) << QPoint(w - m - fold, 0) << QPoint(w - m - 1, fold) << QPoint(w - m - 1, h - 1)
       << QPoint(m + 1, h - 1);
  p.setPen(QColor(128, 128, 128));
  p.setBrush(Qt::white);
  p.drawPolygon(page);
  p.drawLine(QPoint(w - m - fold, 0), QPoint(w - m - fold, fold));
  p.drawLine(QPoint(w - m - fold, fold), QPoint(w - m - 1, fold));
  return img;
}

using kel::qtui::OnGuiThread;

// The reverse of IconImage followed by Premultiplied: icon sources hold straight alpha, so the
// pixels are converted first, then packed row by row with no gap, where row y starts at y * width.
HICON IconOfImage(const QImage& premul) {
  QImage img = premul.convertToFormat(QImage::Format_ARGB32);
  kel::shell::IconSource src;
  src.width = img.width();
  src.height = img.height();
  src.pixels.resize(static_cast<size_t>(img.width()) * img.height());
  for (int y = 0; y < img.height(); ++y)
    std::copy_n(reinterpret_cast<const uint32_t*>(img.constScanLine(y)), img.width(),
                src.pixels.begin() + static_cast<long>(y) * img.width());
  return kel::shell::CreateIconFromSource(std::move(src));
}

// Builds an icon from the stored cell on each call, so the icon does not depend on the list
// afterwards. A bad handle or index gives nullptr.
HICON GetIconHook(HIMAGELIST h, int index, UINT) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return nullptr;
  return IconOfImage(l->images[static_cast<size_t>(index)]);
}

int GetCountHook(HIMAGELIST h) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  return l ? static_cast<int>(l->images.size()) : 0;
}

// The lambda runs during static initialisation and hands the shell layer the two functions through
// which it can reach these lists.
const bool g_hooks = [] {
  kel::shell::ImageListHooks hooks;
  hooks.getIcon = &GetIconHook;
  hooks.getImageCount = &GetCountHook;
  kel::shell::SetImageListHooks(hooks);
  return true;
}();

// Blends the image's colour toward c by f (0..1), keeping its alpha.
QImage Blend(const QImage& img, COLORREF c, double f) {
  QImage out = img.copy();
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      uint32_t p = line[x];
      int a = p >> 24;
      if (!a) continue;
      // The pixels are premultiplied, so the target channel is scaled by a / 255 first; without
      // that a channel could exceed its alpha. With a = 128, v = 100, t = 255 and f = 0.5 the
      // result is 50 + 64 = 114.
      auto mix = [&](int v, int t) { return static_cast<int>(std::lround(v * (1 - f) + t * a / 255.0 * f)); };
      line[x] = (uint32_t(a) << 24) | (uint32_t(mix((p >> 16) & 255, r)) << 16) |
                (uint32_t(mix((p >> 8) & 255, g)) << 8) | uint32_t(mix(p & 255, b));
    }
  }
  return out;
}

// The message-box icons are drawn as the toolkit's message boxes draw them, so that
// a dialog's icon matches a plain box's.
std::optional<QStyle::StandardPixmap> StandardIconOf(const std::string& name) {
  if (name == "dialog-warning") return QStyle::SP_MessageBoxWarning;
  if (name == "dialog-information") return QStyle::SP_MessageBoxInformation;
  if (name == "dialog-error") return QStyle::SP_MessageBoxCritical;
  if (name == "dialog-question") return QStyle::SP_MessageBoxQuestion;
  return std::nullopt;
}

}  // namespace

// Tries one source, in the order pixels, theme names, file, and falls back to the page glyph. The
// result is ARGB32, not premultiplied, and exactly w x h. It is null for an unknown icon or a size
// that is not positive.
QImage kel::gdi::IconImage(HICON icon, int w, int h) {
  kel::shell::IconSource src;
  if (!kel::shell::GetIconSource(icon, &src) || w <= 0 || h <= 0) return QImage();
  QImage img;
  if (!src.pixels.empty() && src.width > 0 && src.height > 0) {
    img = QImage(src.width, src.height, QImage::Format_ARGB32);
    for (int y = 0; y < src.height; ++y)
      std::copy_n(src.pixels.begin() + static_cast<long>(y) * src.width, src.width,
                  reinterpret_cast<uint32_t*>(img.scanLine(y)));
  } else if (!src.themeNames.empty() && OnGuiThread()) {
    // Only the first name is matched against the message-box icons. The cast checks for a real
    // QApplication, because QApplication::style() needs one and a plainer Qt application object
    // has no widget style.
    if (auto standard = StandardIconOf(src.themeNames.front()); standard && qobject_cast<QApplication*>(qApp))
      img = QApplication::style()->standardIcon(*standard).pixmap(w, h).toImage();
    for (const auto& name : src.themeNames) {
      if (!img.isNull()) break;
      QIcon qi = QIcon::fromTheme(QString::fromStdString(name));
      if (!qi.isNull()) {
        img = qi.pixmap(w, h).toImage();
        break;
      }
    }
  } else if (!src.file.empty()) {
    QImage file(QString::fromStdString(kel::ToPosixPath(src.file)));
    if (!file.isNull()) img = file;
  }
  if (img.isNull()) img = PageGlyph(w, h);
  img = img.convertToFormat(QImage::Format_ARGB32);
  // Needed for all sources: stored pixels and files have their own size, and QIcon may return a
  // pixmap smaller than the one asked for.
  if (img.width() != w || img.height() != h) img = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return img;
}

// ---- Image lists

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  // An empty cell size is refused here; AddCells steps through a bitmap by cx and would never
  // finish with 0. The last two parameters are not used, since the vector grows as images are
  // added.
  if (cx <= 0 || cy <= 0) return nullptr;
  auto* l = new ImageListObj();
  l->cx = cx;
  l->cy = cy;
  l->flags = flags;
  // The lock is taken only now because no other thread can know the object before it is in the
  // set.
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  Lists().insert(l);
  return reinterpret_cast<HIMAGELIST>(l);
}

BOOL ImageList_Destroy(HIMAGELIST h) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  if (!l) return FALSE;
  // Leaves the set and is freed under one lock, so no other thread can pass AsList and then use a
  // deleted list.
  Lists().erase(l);
  delete l;
  return TRUE;
}

int ImageList_Add(HIMAGELIST h, HBITMAP image, HBITMAP mask) { return AddCells(h, image, mask, nullptr); }

int ImageList_AddMasked(HIMAGELIST h, HBITMAP image, COLORREF mask) {
  // The key lives on this stack frame, which suffices because AddCells reads it only during the
  // call.
  const uint32_t key = ToPixel(mask);
  return AddCells(h, image, nullptr, &key);
}

// Index -1 appends, any other valid index replaces; both return the index the icon now has, and
// failure returns -1.
int ImageList_ReplaceIcon(HIMAGELIST h, int index, HICON icon) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  if (!l || index < -1 || index >= static_cast<int>(l->images.size())) return -1;
  // The icon is drawn at the list's size once and kept as pixels. Called off the GUI thread, an
  // icon that has only theme names is therefore stored as the page glyph.
  QImage img = IconImage(icon, l->cx, l->cy);
  if (img.isNull()) return -1;
  if (index == -1) {
    l->images.push_back(Premultiplied(img));
    return static_cast<int>(l->images.size()) - 1;
  }
  l->images[static_cast<size_t>(index)] = Premultiplied(img);
  return index;
}

BOOL ImageList_Replace(HIMAGELIST h, int index, HBITMAP image, HBITMAP mask) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
  QImage src = BitmapImage(image);
  if (src.isNull()) return FALSE;
  QImage maskImage = mask ? BitmapImage(mask) : QImage();
  // Only the top-left cell of the bitmap is used, however wide it is; unlike adding, a bitmap
  // narrower than the cell is accepted and padded with transparency.
  l->images[static_cast<size_t>(index)] =
      Cell(src, 0, l->cx, l->cy, HasAlpha(src), (mask && (l->flags & ILC_MASK)) ? &maskImage : nullptr, nullptr);
  return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST h, int index) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  if (!l) return FALSE;
  // Index -1 empties the list. Removing a single image moves the later ones down: after removing
  // 1, the former image 2 is found at 1.
  if (index == -1) {
    l->images.clear();
    return TRUE;
  }
  if (index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
  l->images.erase(l->images.begin() + index);
  return TRUE;
}

BOOL ImageList_SetImageCount(HIMAGELIST h, UINT count) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  if (!l) return FALSE;
  QImage blank(l->cx, l->cy, QImage::Format_ARGB32_Premultiplied);
  blank.fill(0);
  // Shrinking drops images from the end; growing appends transparent cells of the list's size,
  // ready to be filled by ImageList_Replace or ImageList_ReplaceIcon.
  l->images.resize(count, blank);
  return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
  // The system image list is the shell's: its icons are drawn at their list's size.
  if (kel::shell::IsSystemImageList(h)) {
    if (!cx || !cy) return FALSE;
    *cx = *cy = kel::shell::SystemImageListIconSize(h);
    return TRUE;
  }
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  if (!l || !cx || !cy) return FALSE;
  *cx = l->cx;
  *cy = l->cy;
  return TRUE;
}

BOOL ImageList_SetIconSize(HIMAGELIST h, int cx, int cy) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  if (!l || cx <= 0 || cy <= 0) return FALSE;
  l->cx = cx;
  l->cy = cy;
  // The stored cells have the old size, so they must go to keep each image at cx x cy. This
  // happens even when the new size equals the old one.
  l->images.clear();
  return TRUE;
}

QImage kel::gdi::ImageListImage(HIMAGELIST h, int index) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return QImage();
  // A deep copy, so the caller may keep or change it after the lock is released and the list is
  // gone.
  return l->images[static_cast<size_t>(index)].copy();
}

HIMAGELIST ImageList_Duplicate(HIMAGELIST h) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  if (!l) return nullptr;
  // Copies size, flags, images, overlays and background. The images share pixels until written, so
  // the copy is cheap, yet later changes to one list do not show in the other.
  auto* copy = new ImageListObj(*l);
  Lists().insert(copy);
  return reinterpret_cast<HIMAGELIST>(copy);
}

BOOL ImageList_SetOverlayImage(HIMAGELIST h, int image, int overlay) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  // Slot 0 is refused because overlay number 0 in a draw style means no overlay. The image must
  // already be in the list.
  if (!l || overlay < 1 || overlay > 15 || image < 0 || image >= static_cast<int>(l->images.size())) return FALSE;
  l->overlays[overlay] = image;
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST h, COLORREF color) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  if (!l) return CLR_NONE;
  return std::exchange(l->bk, color);
}

COLORREF ImageList_GetBkColor(HIMAGELIST h) {
  std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
  ImageListObj* l = AsList(h);
  return l ? l->bk : CLR_NONE;
}

// Collects the image, overlay and background first, then crops, and after that either draws the
// mask alone or applies blend, background and overlay in that order.
BOOL ImageList_DrawEx(HIMAGELIST h, int index, HDC dc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg,
                      UINT style) {
  QImage img;
  QImage overlay;
  COLORREF listBk = CLR_NONE;
  if (kel::shell::IsSystemImageList(h)) {
    const int cx = kel::shell::SystemImageListIconSize(h);
    // The system list has no cells here, so its entry is fetched as an icon, drawn at the list's
    // size and destroyed once the pixels are in img.
    HICON icon = ImageList_GetIcon(h, index, 0);
    if (!icon) return FALSE;
    img = Premultiplied(IconImage(icon, cx, cx));
    DestroyIcon(icon);
  } else {
    std::lock_guard<std::recursive_mutex> guard(g_imageListLock);
    ImageListObj* l = AsList(h);
    if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
    // These assignments keep the pixels alive on their own, so the lock can be dropped before
    // drawing even if the list is changed or destroyed meanwhile.
    img = l->images[static_cast<size_t>(index)];
    // The overlay number sits in bits 8 to 11 of the style: 0x0200 selects slot 2.
    int ov = static_cast<int>((style & ILD_OVERLAYMASK) >> 8);
    // The slot's index is checked again at draw time, since images may have been removed after the
    // overlay was set.
    if (ov >= 1 && ov <= 15 && l->overlays[ov] >= 0 && l->overlays[ov] < static_cast<int>(l->images.size()))
      overlay = l->images[static_cast<size_t>(l->overlays[ov])];
    listBk = l->bk;
  }
  if (!AsDc(dc)) return FALSE;
  if (dx > 0 || dy > 0) {
    // A dx or dy of 0 or less keeps the full extent on that axis. The crop starts at the top-left
    // corner, and a size larger than the image adds transparent pixels instead of scaling. The
    // overlay is cut to the same size to stay aligned.
    img = img.copy(0, 0, dx > 0 ? dx : img.width(), dy > 0 ? dy : img.height());
    if (!overlay.isNull()) overlay = overlay.copy(0, 0, img.width(), img.height());
  }
  // Draws only the mask, black where the image has any alpha and white where it is fully
  // transparent. Blend, background and overlay play no part.
  if (style & ILD_MASK) {
    QImage mask(img.size(), QImage::Format_ARGB32_Premultiplied);
    for (int yy = 0; yy < img.height(); ++yy)
      for (int xx = 0; xx < img.width(); ++xx)
        mask.setPixel(xx, yy, (img.pixel(xx, yy) >> 24) ? 0xFF000000u : 0xFFFFFFFFu);
    DrawImageOnDc(dc, x, y, mask);
    return TRUE;
  }
  if (style & (ILD_BLEND25 | ILD_BLEND50)) {
    // Without an explicit colour the image is tinted with the selection colour. If both blend
    // flags are set, the 50 percent one wins.
    COLORREF c = (fg == CLR_DEFAULT || fg == CLR_NONE) ? GetSysColor(COLOR_HIGHLIGHT) : fg;
    img = Blend(img, c, (style & ILD_BLEND50) ? 0.5 : 0.25);
  }
  // CLR_DEFAULT defers to the list's own colour, and CLR_NONE from either place means no
  // background, so the image is blended straight onto the DC.
  COLORREF back = bk == CLR_DEFAULT ? listBk : bk;
  if (!(style & ILD_TRANSPARENT) && back != CLR_NONE) {
    QImage filled(img.size(), QImage::Format_ARGB32_Premultiplied);
    filled.fill(ToQColor(back));
    QPainter p(&filled);
    p.drawImage(0, 0, img);
    // The painter must be finished before its image is assigned, as it would otherwise still be
    // active on filled.
    p.end();
    img = filled;
  }
  DrawImageOnDc(dc, x, y, img);
  // Drawn last and separately, so the overlay keeps its own colours over a tinted image.
  if (!overlay.isNull()) DrawImageOnDc(dc, x, y, overlay);
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST h, int index, HDC dc, int x, int y, UINT style) {
  // Zero extents select the whole image, and CLR_DEFAULT selects the list's background and the
  // highlight tint.
  return ImageList_DrawEx(h, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

// ---- Icons

HICON CreateIconIndirect(ICONINFO* info) {
  if (!info) return nullptr;
  QImage color = BitmapImage(info->hbmColor);
  if (color.isNull()) return nullptr;
  QImage mask = info->hbmMask ? BitmapImage(info->hbmMask) : QImage();
  const bool alpha = HasAlpha(color);
  // The whole colour bitmap is treated as one cell. The mask matters only when the colour bitmap
  // carries no alpha, because Cell ignores it otherwise.
  QImage cell = Cell(color, 0, color.width(), color.height(), alpha, mask.isNull() ? nullptr : &mask, nullptr);
  return IconOfImage(cell);
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  kel::shell::IconSource src;
  if (!info || !kel::shell::GetIconSource(icon, &src)) return FALSE;
  // An icon known only by identity may have no size; it is then rendered at 32 x 32.
  const int w = src.width > 0 ? src.width : 32, h = src.height > 0 ? src.height : 32;
  QImage img = Premultiplied(IconImage(icon, w, h));
  auto color = std::make_unique<QImage>(img);
  auto mask = std::make_unique<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
  // Black where the icon shows and white where it is transparent, the same sense that Cell
  // expects, so the pair can be passed back to CreateIconIndirect.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask->setPixel(x, y, (img.pixel(x, y) >> 24) ? 0xFF000000u : 0xFFFFFFFFu);
  info->fIcon = TRUE;
  // The hotspot is reported as the centre, (16, 16) for a 32 x 32 icon.
  info->xHotspot = static_cast<DWORD>(w / 2);
  info->yHotspot = static_cast<DWORD>(h / 2);
  // Both bitmaps are made for this call, and the caller has to delete them, as with the Win32
  // function.
  info->hbmColor = NewBitmap(std::move(color));
  info->hbmMask = NewBitmap(std::move(mask));
  return TRUE;
}

namespace {

// The image of a bitmap (RT_BITMAP) or icon (RT_GROUP_ICON) resource of a module, as
// its PNG holds it (a mask colour stays a colour); null when there is none.
QImage ResourceImage(HINSTANCE module, LPCWSTR name, LPCWSTR type) {
  if (!module || !name) return QImage();
  HRSRC res = FindResourceW(module, name, type);
  if (!res) return QImage();
  const auto* bytes = static_cast<const uchar*>(LockResource(LoadResource(module, res)));
  // The data is decoded strictly as PNG, so a resource in another format gives a null image.
  QImage img = QImage::fromData(bytes, static_cast<int>(SizeofResource(module, res)), "PNG");
  return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// LR_LOADTRANSPARENT: the colour of the top-left pixel becomes the window colour.
void ReplaceCornerColour(QImage& img) {
  if (img.isNull()) return;
  // Read before the loop, which overwrites this very pixel. The comparison includes alpha, so a
  // pixel of the same colour but different transparency is kept.
  const QRgb corner = img.pixel(0, 0);
  const COLORREF w = GetSysColor(COLOR_WINDOW);
  const QRgb window = qRgb(GetRValue(w), GetGValue(w), GetBValue(w));
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) == corner) img.setPixel(x, y, window);
}

HICON IconOfSized(QImage img, int cx, int cy, UINT flags) {
  // Each axis is settled by itself: a positive size wins, then 32 with LR_DEFAULTSIZE, then the
  // image's own size. A 48 x 48 image with cx 0, cy 16 and no flag becomes 48 x 16.
  const int w = cx > 0 ? cx : (flags & LR_DEFAULTSIZE) ? 32 : img.width();
  const int h = cy > 0 ? cy : (flags & LR_DEFAULTSIZE) ? 32 : img.height();
  if (img.width() != w || img.height() != h) img = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return IconOfImage(img);
}

}  // namespace

namespace {

// The icon names of a system icon id (IDI_...), empty for an unknown id.
std::vector<std::string> SystemIconNames(LPCWSTR name) {
  // A name may be a string pointer or a small integer in pointer form; only the integer form can
  // be compared with the ids below.
  if (!IS_INTRESOURCE(name)) return {};
  switch (reinterpret_cast<ULONG_PTR>(name)) {
    case 32512:  // IDI_APPLICATION
    case 32517:  // IDI_WINLOGO
      return {"application-x-executable"};
    case 32513: return {"dialog-error"};
    case 32514: return {"dialog-question"};
    case 32515: return {"dialog-warning"};
    case 32516: return {"dialog-information"};
    default: return {};
  }
}

HICON SystemIcon(LPCWSTR name, int cx, int cy, UINT flags) {
  std::vector<std::string> names = SystemIconNames(name);
  if (names.empty()) return nullptr;
  kel::shell::IconSource src;
  src.themeNames = std::move(names);
  src.width = cx > 0 ? cx : 32;
  src.height = cy > 0 ? cy : 32;
  // Only a request without LR_SHARED for a size other than 32 x 32 gets its own handle. All others
  // get the shared one, so LR_SHARED with 48 x 48 still yields the 32 x 32 icon.
  if (!(flags & LR_SHARED) && (src.width != 32 || src.height != 32)) return kel::shell::CreateIconFromSource(src);
  // One shared handle per id.
  static std::mutex lock;
  // Never freed, so the shared handles stay available until the process ends.
  static auto* shared = new std::unordered_map<ULONG_PTR, HICON>();
  std::lock_guard<std::mutex> guard(lock);
  // A first request inserts a null entry that is filled through the reference; if creation fails,
  // the entry stays null and the next call tries again.
  HICON& icon = (*shared)[reinterpret_cast<ULONG_PTR>(name)];
  if (!icon) {
    src.width = src.height = 32;
    src.shared = true;
    icon = kel::shell::CreateIconFromSource(std::move(src));
  }
  return icon;
}

}  // namespace

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name) return nullptr;
  // With neither a module nor a file to load from, only the predefined system icons can be meant.
  if (!module && !(flags & LR_LOADFROMFILE)) return type == IMAGE_ICON ? SystemIcon(name, cx, cy, flags) : nullptr;
  QImage img;
  if (flags & LR_LOADFROMFILE) {
    // A file name has to be real text; an integer id would be read as a pointer to characters.
    if (IS_INTRESOURCE(name)) return nullptr;
    QImage file(QString::fromStdString(kel::ToPosixPath(name)));
    if (!file.isNull()) img = file.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  } else {
    // Every type other than IMAGE_BITMAP, cursors included, is looked up as RT_GROUP_ICON.
    img = ResourceImage(module, name, type == IMAGE_BITMAP ? RT_BITMAP : RT_GROUP_ICON);
  }
  if (img.isNull()) return nullptr;
  // Bitmaps keep the size they were stored with: cx and cy affect only icons and cursors. The
  // image is moved into the new bitmap handle.
  if (type == IMAGE_BITMAP) {
    if (flags & LR_LOADTRANSPARENT) ReplaceCornerColour(img);
    return NewBitmap(std::make_unique<QImage>(std::move(img)));
  }
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) return IconOfSized(std::move(img), cx, cy, flags);
  return nullptr;
}

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
  return static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, 0));
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
  // LR_DEFAULTSIZE with zero sizes gives a 32 x 32 icon. With a null module the same zeros lead
  // SystemIcon to its shared handle.
  return static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}
