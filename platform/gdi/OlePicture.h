// OLE pictures: a bitmap or an icon behind the IPicture interface (and IPictureDisp
// for automation), made from handles (OleCreatePictureIndirect) or read from an
// image file (OleLoadPicturePath). Sizes are in HIMETRIC (0.01 mm, 2540 per inch of
// 96 pixels). Handles are pointer-sized here (OLE_HANDLE is UINT_PTR). Metafiles do
// not exist on this platform: asking for one answers E_NOTIMPL.
#pragma once

#include "platform/com/OleAuto.h"
#include "platform/gdi/Gdi.h"

KELMIR_DECLARE_HANDLE(HMETAFILE);

typedef UINT_PTR OLE_HANDLE;
typedef LONG OLE_XPOS_HIMETRIC;
typedef LONG OLE_YPOS_HIMETRIC;
typedef LONG OLE_XSIZE_HIMETRIC;
typedef LONG OLE_YSIZE_HIMETRIC;
typedef DWORD OLE_COLOR;

#define PICTYPE_UNINITIALIZED (-1)
#define PICTYPE_NONE 0
#define PICTYPE_BITMAP 1
#define PICTYPE_METAFILE 2
#define PICTYPE_ICON 3
#define PICTYPE_ENHMETAFILE 4

#define CTL_E_INVALIDPICTURE ((HRESULT)0x800A01E1L)

struct PICTDESC {
  UINT cbSizeofstruct;
  UINT picType;
  union {
    struct {
      HBITMAP hbitmap;
      HPALETTE hpal;
    } bmp;
    struct {
      HMETAFILE hmeta;
      int xExt;
      int yExt;
    } wmf;
    struct {
      HICON hicon;
    } icon;
  };
};
typedef PICTDESC* LPPICTDESC;

struct IPicture : public IUnknown {
  virtual HRESULT get_Handle(OLE_HANDLE* handle) = 0;
  virtual HRESULT get_hPal(OLE_HANDLE* palette) = 0;
  virtual HRESULT get_Type(SHORT* type) = 0;
  virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
  virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) = 0;
  // Draws the source rectangle (HIMETRIC, y measured upward from the bottom: a
  // negative cySrc gives an upright picture) into the destination pixels.
  virtual HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                         OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, LPCRECT bounds) = 0;
  virtual HRESULT set_hPal(OLE_HANDLE palette) = 0;

 protected:
  ~IPicture() = default;
};
typedef IPicture* LPPICTURE;

// The automation face of a picture (its properties are reached through IPicture).
struct IPictureDisp : public IDispatch {
 protected:
  ~IPictureDisp() = default;
};
typedef IPictureDisp* LPPICTUREDISP;

extern const IID IID_IPicture;
extern const IID IID_IPictureDisp;

// A picture of the handles; with own the picture destroys them when it goes.
HRESULT OleCreatePictureIndirect(LPPICTDESC desc, REFIID riid, BOOL own, void** out);
// A picture read from an image file: a path or a file: URL; other URLs are refused
// (E_INVALIDARG), so that nothing is fetched from the network.
HRESULT OleLoadPicturePath(LPCOLESTR path, LPUNKNOWN context, DWORD reserved, OLE_COLOR colour, REFIID riid,
                           void** out);
