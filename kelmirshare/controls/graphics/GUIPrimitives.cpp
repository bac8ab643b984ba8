/*
 * Builds shared image lists, a brush and fonts on first request, and maps icon locations to image
 * indexes. The getters keep function-local statics and return references, so callers work on the
 * same object. Most lists are filled at once by cutting a resource bitmap into cells, while the
 * theme icon list starts empty and gains an image for each new location it accepts. The brush and
 * fonts are deleted at process exit.
 */
#include "kelmirshare/controls/graphics/GUIPrimitives.h"

#include <sys/stat.h>

#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/ShellUtils.h"
#include "platform/paths/PathText.h"
#include "platform/shell/ShellInfo.h"

CThemeIconsIml::CThemeIconsIml() { Take(ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 0)); }

// A known location returns its index without looking at the file again. One that fails is not
// recorded, so the next call tries it anew.
long CThemeIconsIml::GetIconNum(const CString& location) {
  long index = AssociateFind(location);
  if (index != -1) return index;
  KelmirIcon::CIcon icon;
  if (!icon.ExtractIconW(location)) return -1;
  // Icon texts come with synced themes: only a local regular file of icon size is read.
  kel::shell::IconSource source;
  struct stat st{};
  if (!kel::shell::GetIconSource(icon, &source) || source.file.empty() ||
      stat(kel::ToPosixPath(CString(source.file.c_str())).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > kMaxIconFileBytes)
    return -1;
  return AddIcon(icon, location);
}

long CThemeIconsIml::GetIconNum(const _bstr_t& location) {
  // Through its ANSI text, as the callers' keys were made.
  const char* ansi = static_cast<const char*>(location);
  return GetIconNum(CString(ansi ? ansi : ""));
}

namespace KelmirGUIPrimitives {

HIMAGELIST CreateImlFromBitmap(HBITMAP bitmap, int cx, int cy, COLORREF mask) {
  if (!bitmap) return nullptr;
  HIMAGELIST list = ImageList_Create(cx, cy, ILC_COLOR32 | ILC_MASK, 0, 0);
  // The number of images follows from the bitmap's width: 64 pixels with cx 16 give four.
  if (list) ImageList_AddMasked(list, bitmap, mask);
  return list;
}

HIMAGELIST CreateImlFromBitmap(ATL::_U_STRINGorID id, int cx, int cy, COLORREF mask) {
  HBITMAP bitmap = LoadBitmapW(GetShareBaseModule().GetResourceInstance(), id.m_lpstr);
  HIMAGELIST list = CreateImlFromBitmap(bitmap, cx, cy, mask);
  // The list holds its own copy of the pixels, so the loaded bitmap is no longer needed.
  if (bitmap) DeleteObject(bitmap);
  return list;
}

namespace {

// A list made once from its resource bitmap and kept until the process ends.
MImageListT<1>& SharedList(UINT id, int cx, int cy, COLORREF mask) {
  // If the bitmap can't be loaded, the holder keeps a null handle, and the getter's static holds
  // on to it without a second try.
  auto* list = new MImageListT<1>();
  *list = CreateImlFromBitmap(id, cx, cy, mask);
  return *list;
}

// A GDI object destroyed at process exit.
template <typename H>
struct ExitOwned {
  // The getters hand this out by reference, and the handle found here at exit is the one deleted.
  // A caller that replaces it takes over the old one.
  H handle;
  explicit ExitOwned(H h) : handle(h) {}
  ~ExitOwned() {
    if (handle) DeleteObject(handle);
  }
  ExitOwned(const ExitOwned&) = delete;
  ExitOwned& operator=(const ExitOwned&) = delete;
};

HFONT CaptionFont(bool small) {
  NONCLIENTMETRICSW ncm{};
  // The call reads this size to know the structure's layout, so it must be set first.
  ncm.cbSize = sizeof ncm;
  // On failure the font is null, and the getter keeps that null for the rest of the process.
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) return nullptr;
  if (small) return CreateFontIndirectW(&ncm.lfSmCaptionFont);
  ncm.lfCaptionFont.lfWeight = FW_NORMAL;
  return CreateFontIndirectW(&ncm.lfCaptionFont);
}

}  // namespace

MImageListT<1>& GetImlListView() {
  static MImageListT<1>& list = SharedList(215, 16, 16, RGB(255, 0, 255));
  return list;
}
MImageListT<1>& GetImlListViewBig() {
  static MImageListT<1>& list = SharedList(287, 32, 32, RGB(255, 0, 255));
  return list;
}
MImageListT<1>& GetImlHeader() {
  static MImageListT<1>& list = SharedList(224, 10, 10, RGB(0, 128, 128));
  return list;
}
MImageListT<1>& GetImlFaces() {
  static MImageListT<1>& list = SharedList(261, 32, 32, RGB(255, 0, 255));
  return list;
}
MImageListT<1>& GetImlFacesSmall() {
  static MImageListT<1>& list = SharedList(266, 16, 16, RGB(255, 0, 255));
  return list;
}
MImageListT<1>& GetImlTools() {
  static MImageListT<1>& list = SharedList(380, 16, 16, RGB(192, 192, 192));
  return list;
}

CThemeIconsIml& GetImlThemeIcons() {
  // Use it through the reference: a copy would share the images but have its own key map, and
  // would not know icons added later through this one.
  static CThemeIconsIml icons;
  return icons;
}

HBRUSH& GetKelmirBrush() {
  static ExitOwned<HBRUSH> brush(CreateSolidBrush(RGB(255, 210, 110)));
  return brush.handle;
}

HFONT& GetCaptionFont() {
  static ExitOwned<HFONT> font(CaptionFont(false));
  return font.handle;
}

HFONT& GetSmCaptionFont() {
  static ExitOwned<HFONT> font(CaptionFont(true));
  return font.handle;
}

}  // namespace KelmirGUIPrimitives
