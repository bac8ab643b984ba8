/*
 * Keeps one counted reference to an OLE picture, balanced across copying, replacement and
 * destruction. The calls that start from a bitmap, metafile or icon handle describe it in a
 * PICTDESC and pass that to Replace(); file loading and SetPictureDispatch() obtain the interface
 * themselves. An empty holder is a null m_pPict, which is tested before each use. GetSize()
 * converts the picture's HIMETRIC extent to pixels, and CopyBitmap() builds on it and on Render().
 */
#include "kelmirshare/controls/graphics/PictureHolder.h"

#include "kelmirshare/foundation/ShareModule.h"
#include "platform/shell/ShellInfo.h"
#include "platform/text/Codec.h"

CPictureHolder::CPictureHolder(const CPictureHolder& other) : m_pPict(other.m_pPict) {
  if (m_pPict) m_pPict->AddRef();
}

CPictureHolder& CPictureHolder::operator=(const CPictureHolder& other) {
  if (this != &other) {
    if (other.m_pPict) other.m_pPict->AddRef();
    if (m_pPict) m_pPict->Release();
    m_pPict = other.m_pPict;
  }
  return *this;
}

CPictureHolder::~CPictureHolder() {
  if (m_pPict) m_pPict->Release();
}

// With own set, the new picture takes over the handle and frees it at its end; otherwise the
// caller must keep the handle alive as long as the picture. On failure the held picture stays.
bool CPictureHolder::Replace(PICTDESC& desc, bool own) {
  desc.cbSizeofstruct = sizeof desc;
  LPPICTURE made = nullptr;
  if (FAILED(OleCreatePictureIndirect(&desc, IID_IPicture, own ? TRUE : FALSE, reinterpret_cast<void**>(&made))))
    return false;
  if (m_pPict) m_pPict->Release();
  m_pPict = made;
  return true;
}

bool CPictureHolder::CreateEmpty() {
  PICTDESC d{};
  d.picType = PICTYPE_NONE;
  return Replace(d, true);
}

bool CPictureHolder::CreateFromBitmap(UINT resourceId) {
  HBITMAP bitmap = LoadBitmapW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(resourceId));
  if (!bitmap) return false;
  if (CreateFromBitmap(bitmap, nullptr, true)) return true;
  // No picture took the bitmap over, so it has to be deleted here.
  DeleteObject(bitmap);
  return false;
}

bool CPictureHolder::CreateFromBitmap(HBITMAP bitmap, HPALETTE palette, bool transferOwnership) {
  PICTDESC d{};
  d.picType = PICTYPE_BITMAP;
  d.bmp.hbitmap = bitmap;
  d.bmp.hpal = palette;
  return Replace(d, transferOwnership);
}

bool CPictureHolder::CreateFromMetafile(HMETAFILE metafile, int xExtent, int yExtent, bool transferOwnership) {
  PICTDESC d{};
  d.picType = PICTYPE_METAFILE;
  d.wmf.hmeta = metafile;
  d.wmf.xExt = xExtent;
  d.wmf.yExt = yExtent;
  return Replace(d, transferOwnership);
}

bool CPictureHolder::CreateFromIcon(UINT resourceId) {
  HICON icon = LoadIconW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(resourceId));
  if (!icon) return false;
  if (CreateFromIcon(icon, true)) return true;
  DestroyIcon(icon);
  return false;
}

bool CPictureHolder::CreateFromIcon(HICON icon, bool transferOwnership) {
  PICTDESC d{};
  d.picType = PICTYPE_ICON;
  d.icon.hicon = icon;
  return Replace(d, transferOwnership);
}

bool CPictureHolder::CreateFromPath(const char* path) {
  if (!path) return false;
  const std::u16string wide = kel::AnsiToUtf16(path);
  LPPICTURE made = nullptr;
  if (FAILED(OleLoadPicturePath(wide.c_str(), nullptr, 0, 0, IID_IPicture, reinterpret_cast<void**>(&made))))
    return false;
  if (m_pPict) m_pPict->Release();
  m_pPict = made;
  return true;
}

LPPICTUREDISP CPictureHolder::GetPictureDispatch() {
  LPPICTUREDISP disp = nullptr;
  if (m_pPict && FAILED(m_pPict->QueryInterface(IID_IPictureDisp, reinterpret_cast<void**>(&disp)))) return nullptr;
  return disp;
}

void CPictureHolder::SetPictureDispatch(LPPICTUREDISP disp) {
  LPPICTURE picture = nullptr;
  // The query yields a counted reference, so the old picture can be released afterwards even when
  // disp is that same picture. A null disp empties the holder.
  if (disp && FAILED(disp->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&picture)))) picture = nullptr;
  if (m_pPict) m_pPict->Release();
  m_pPict = picture;
}

void CPictureHolder::Render(HDC dc, const RECT& rect, const RECT& bounds) {
  if (!m_pPict || !dc) return;
  OLE_XSIZE_HIMETRIC hmWidth = 0;
  OLE_YSIZE_HIMETRIC hmHeight = 0;
  m_pPict->get_Width(&hmWidth);
  m_pPict->get_Height(&hmHeight);
  // HIMETRIC heights run upward, so the source starts at the top edge, hmHeight, and extends by
  // -hmHeight to come out upright.
  m_pPict->Render(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0, hmHeight, hmWidth,
                  -hmHeight, &bounds);
}

short CPictureHolder::GetType() const {
  SHORT type = -1;
  if (!m_pPict || FAILED(m_pPict->get_Type(&type))) return -1;
  return type;
}

SIZE CPictureHolder::GetSize() const {
  SIZE size{0, 0};
  if (!m_pPict) return size;
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  m_pPict->get_Width(&w);
  m_pPict->get_Height(&h);
  // An inch is 2540 HIMETRIC units, taken as 96 pixels; adding 1270 rounds to the nearest. A width
  // of 1000 gives 97270 / 2540 = 38.
  size.cx = static_cast<LONG>((w * 96L + 1270) / 2540);
  size.cy = static_cast<LONG>((h * 96L + 1270) / 2540);
  return size;
}

HBITMAP CPictureHolder::CopyBitmap() const {
  const SIZE size = GetSize();
  if (!m_pPict || size.cx <= 0 || size.cy <= 0) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // Made from the screen DC, because a fresh memory DC holds a monochrome bitmap and would yield
  // another.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, size.cx, size.cy);
  HGDIOBJ old = SelectObject(mem, bitmap);
  RECT r{0, 0, size.cx, size.cy};
  const_cast<CPictureHolder*>(this)->Render(mem, r, r);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return bitmap;
}
