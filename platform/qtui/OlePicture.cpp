// OLE pictures over GDI handles; files are decoded by Qt's image readers.
#include <QImage>
#include <QString>

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/gdi/OlePicture.h"
#include "platform/paths/PathText.h"
#include "platform/qtui/GdiInternal.h"
#include "platform/shell/ShellInfo.h"

// Wraps a GDI bitmap or icon handle in a reference-counted OLE picture that reports its size in
// HIMETRIC and draws itself into a device context. OleLoadPicturePath reads an image from a path
// or file URL, makes a bitmap of it and passes that to OleCreatePictureIndirect, which checks the
// descriptor and builds the object. The size is measured once at construction, and the size
// getters and Render work from those cached pixels. Whether the handle dies with the last
// reference is settled at creation by the own flag.
const IID IID_IPicture = {0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
const IID IID_IPictureDisp = {0x7BF80981, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

namespace {

// Counts 96 pixels and 2540 HIMETRIC units to the inch; adding 48, half the divisor, rounds to
// nearest. 10 pixels give 25448 / 96 = 265.
LONG ToHimetric(int pixels) { return static_cast<LONG>((pixels * 2540L + 48) / 96); }

class Picture final : public IPicture, public IPictureDisp {
 public:
  Picture(const PICTDESC& desc, bool own) : m_desc(desc), m_own(own) {
    int w = 0, h = 0;
    if (desc.picType == PICTYPE_BITMAP) {
      BITMAP bm{};
      GetObjectW(desc.bmp.hbitmap, sizeof bm, &bm);
      w = bm.bmWidth;
      h = bm.bmHeight;
    } else if (desc.picType == PICTYPE_ICON) {
      ICONINFO ii{};
      // GetIconInfo hands over new bitmaps that belong to the caller, so both are deleted once the
      // size is read. If it fails the size stays 0 by 0.
      if (GetIconInfo(desc.icon.hicon, &ii)) {
        BITMAP bm{};
        GetObjectW(ii.hbmColor, sizeof bm, &bm);
        w = bm.bmWidth;
        h = bm.bmHeight;
        DeleteObject(ii.hbmColor);
        DeleteObject(ii.hbmMask);
      }
    }
    m_width = w;
    m_height = h;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Both bases carry an IUnknown; the one of IPicture is answered each time, because COM
    // compares IUnknown pointers to tell whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IPicture)
      *ppv = static_cast<IPicture*>(this);
    else if (riid == IID_IPictureDisp || riid == IID_IDispatch)
      *ppv = static_cast<IPictureDisp*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // Kept in a local because m_refs no longer exists after the delete.
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT get_Handle(OLE_HANDLE* h) override {
    if (!h) return E_POINTER;
    *h = m_desc.picType == PICTYPE_BITMAP ? reinterpret_cast<OLE_HANDLE>(m_desc.bmp.hbitmap)
         : m_desc.picType == PICTYPE_ICON ? reinterpret_cast<OLE_HANDLE>(m_desc.icon.hicon)
                                          : 0;
    return S_OK;
  }
  HRESULT get_hPal(OLE_HANDLE* p) override {
    if (!p) return E_POINTER;
    *p = m_desc.picType == PICTYPE_BITMAP ? reinterpret_cast<OLE_HANDLE>(m_desc.bmp.hpal) : 0;
    return S_OK;
  }
  HRESULT set_hPal(OLE_HANDLE p) override {
    if (m_desc.picType != PICTYPE_BITMAP) return E_FAIL;
    m_desc.bmp.hpal = reinterpret_cast<HPALETTE>(p);
    return S_OK;
  }
  HRESULT get_Type(SHORT* t) override {
    if (!t) return E_POINTER;
    *t = static_cast<SHORT>(m_desc.picType);
    return S_OK;
  }
  HRESULT get_Width(OLE_XSIZE_HIMETRIC* w) override {
    if (!w) return E_POINTER;
    *w = ToHimetric(m_width);
    return S_OK;
  }
  HRESULT get_Height(OLE_YSIZE_HIMETRIC* h) override {
    if (!h) return E_POINTER;
    *h = ToHimetric(m_height);
    return S_OK;
  }
  HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                 OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, LPCRECT) override {
    if (!dc) return E_INVALIDARG;
    if (m_desc.picType == PICTYPE_NONE) return S_OK;
    if (m_desc.picType == PICTYPE_ICON)
      return DrawIconEx(dc, x, y, m_desc.icon.hicon, cx, cy, 0, nullptr, DI_NORMAL) ? S_OK : E_FAIL;
    // An empty size must stop here: ToHimetric would give 0, and px divides by it.
    if (m_desc.picType != PICTYPE_BITMAP || m_width <= 0 || m_height <= 0) return E_FAIL;
    const LONG hmW = ToHimetric(m_width), hmH = ToHimetric(m_height);
    // Scales by the picture's own rounded HIMETRIC size, so the full extent maps back exactly: for
    // 10 pixels hm is 265 and (265 * 10 + 132) / 265 = 10.
    auto px = [](LONG v, int size, LONG hm) { return static_cast<int>((static_cast<long long>(v) * size + hm / 2) / hm); };
    const int sx = px(xSrc, m_width, hmW), sw = px(cxSrc, m_width, hmW);
    // HIMETRIC y runs upward from the bottom edge.
    int sy, sh;
    bool flip;
    // With a negative height ySrc is the top edge of the part: ySrc = hmH and cySrc = -hmH give sh
    // = m_height and sy = 0, the whole picture upright.
    if (cySrc < 0) {
      sh = px(-cySrc, m_height, hmH);
      sy = std::clamp(m_height - px(ySrc, m_height, hmH), 0, std::max(0, m_height - sh));
      flip = false;
    } else {
      // With a positive height ySrc is the bottom edge, so sh is subtracted too to reach the top
      // row. The target is then drawn mirrored, from its last row with height -cy.
      sh = px(cySrc, m_height, hmH);
      sy = m_height - px(ySrc, m_height, hmH) - sh;
      flip = true;
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, m_desc.bmp.hbitmap);
    BOOL ok = old != nullptr && (flip ? StretchBlt(dc, x, y + cy - 1, cx, -cy, mem, sx, std::max(0, sy), sw, sh, SRCCOPY)
                                      : StretchBlt(dc, x, y, cx, cy, mem, sx, std::max(0, sy), sw, sh, SRCCOPY));
    // The bitmap leaves the DC before the DC goes, so that the next Render can select it again.
    if (old) SelectObject(mem, old);
    DeleteDC(mem);
    return ok ? S_OK : E_FAIL;
  }

  // IDispatch: the properties are reached through IPicture.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  // Private, so a picture ends through Release; without ownership the handles are left to whoever
  // made them.
  ~Picture() {
    if (!m_own) return;
    if (m_desc.picType == PICTYPE_BITMAP) {
      DeleteObject(m_desc.bmp.hbitmap);
      if (m_desc.bmp.hpal) DeleteObject(m_desc.bmp.hpal);
    } else if (m_desc.picType == PICTYPE_ICON) {
      DestroyIcon(m_desc.icon.hicon);
    }
  }
  PICTDESC m_desc;
  bool m_own;
  int m_width = 0;
  int m_height = 0;
  // Starts at one, the creator's own reference.
  std::atomic<ULONG> m_refs{1};
};

}  // namespace

HRESULT OleCreatePictureIndirect(LPPICTDESC desc, REFIID riid, BOOL own, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  PICTDESC d{};
  d.cbSizeofstruct = sizeof d;
  d.picType = PICTYPE_NONE;
  if (desc) {
    // The cast lets an unsigned picType match PICTYPE_UNINITIALIZED, which is -1.
    switch (static_cast<int>(desc->picType)) {
      case PICTYPE_NONE:
      case PICTYPE_UNINITIALIZED: break;
      case PICTYPE_BITMAP:
        if (GetObjectType(desc->bmp.hbitmap) != OBJ_BITMAP) return E_INVALIDARG;
        d = *desc;
        break;
      case PICTYPE_ICON:
        if (!desc->icon.hicon) return E_INVALIDARG;
        d = *desc;
        break;
      default: return E_NOTIMPL;  // metafiles
    }
  }
  auto* p = new Picture(d, own != FALSE);
  // QueryInterface raises the count to 2 and Release drops it to 1, the caller's. For an
  // unsupported riid the count falls to 0 instead and the picture is destroyed, along with the
  // handle if it is owned.
  HRESULT hr = p->QueryInterface(riid, out);
  static_cast<IPicture*>(p)->Release();
  return hr;
}

HRESULT OleLoadPicturePath(LPCOLESTR path, LPUNKNOWN, DWORD, OLE_COLOR, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!path) return E_INVALIDARG;
  QString text = QString::fromUtf16(path);
  if (text.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive)) {
    text = text.mid(7);
    if (text.startsWith(QLatin1Char('/')) && text.size() > 2 && text[2] == QLatin1Char(':')) text = text.mid(1);
  } else if (text.contains(QStringLiteral("://"))) {
    return E_INVALIDARG;
  }
  const std::string posix = kel::ToPosixPath(CString(reinterpret_cast<const char16_t*>(text.utf16())));
  QImage image(QString::fromStdString(posix));
  if (image.isNull()) return CTL_E_INVALIDPICTURE;
  auto pixels = std::make_unique<QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  PICTDESC d{};
  d.cbSizeofstruct = sizeof d;
  d.picType = PICTYPE_BITMAP;
  d.bmp.hbitmap = kel::gdi::NewBitmap(std::move(pixels));
  // Ownership is TRUE because no one else holds the new bitmap.
  return OleCreatePictureIndirect(&d, riid, TRUE, out);
}
