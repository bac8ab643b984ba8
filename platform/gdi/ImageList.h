// Image lists of the common controls: rows of equally sized images, each kept as a
// 32-bit image with alpha (a masked bitmap becomes transparent where the mask colour
// was), drawn into a device context with ImageList_Draw(Ex). Qt-free; KelQtUi holds
// the pixels. The system image list of the shell (platform/shell/ShellInfo.h) is an
// image list too: its icons are identities drawn from the icon theme.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/shell/ShellInfo.h"
#include "platform/win/WinTypes.h"

#define ILC_MASK 0x00000001u
#define ILC_COLOR 0x00000000u
#define ILC_COLORDDB 0x000000FEu
#define ILC_COLOR4 0x00000004u
#define ILC_COLOR8 0x00000008u
#define ILC_COLOR16 0x00000010u
#define ILC_COLOR24 0x00000018u
#define ILC_COLOR32 0x00000020u

#ifndef ILD_NORMAL
#define ILD_NORMAL 0x0000u
#endif
#ifndef ILD_TRANSPARENT
#define ILD_TRANSPARENT 0x0001u
#endif
#define ILD_MASK 0x0010u
#define ILD_IMAGE 0x0020u
#define ILD_BLEND25 0x0002u
#define ILD_FOCUS ILD_BLEND25
#define ILD_BLEND50 0x0004u
#define ILD_SELECTED ILD_BLEND50
#define ILD_BLEND ILD_BLEND50
#define ILD_OVERLAYMASK 0x00000F00u
#ifndef INDEXTOOVERLAYMASK  // also in platform/win/controls/CommCtrl.h
#define INDEXTOOVERLAYMASK(i) ((UINT)(i) << 8)
#endif
#define CLR_HILIGHT CLR_DEFAULT

// A new empty list of cx x cy images. Flags: ILC_MASK and a colour depth (all lists
// hold 32-bit images); initial and grow are accepted and change nothing.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Appends the images of a bitmap strip (as many as fit its width); mask is a
// monochrome bitmap whose set pixels are transparent (null: none; a bitmap whose
// pixels carry alpha keeps it). The index of the first image, -1 on failure.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// As ImageList_Add; pixels of the mask colour become transparent.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// index -1 appends a copy of the icon, else replaces that image; the index or -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
// index -1 removes every image.
BOOL ImageList_Remove(HIMAGELIST list, int index);
inline BOOL ImageList_RemoveAll(HIMAGELIST list) { return ImageList_Remove(list, -1); }
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_SetIconSize(HIMAGELIST list, int cx, int cy);  // removes all images
HIMAGELIST ImageList_Duplicate(HIMAGELIST list);
// overlay 1-15 names the image drawn over others by INDEXTOOVERLAYMASK(overlay).
BOOL ImageList_SetOverlayImage(HIMAGELIST list, int image, int overlay);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
// Draws image index at (x, y) of the DC: ILD_NORMAL over the list's background
// colour (none: as ILD_TRANSPARENT), ILD_TRANSPARENT leaves the DC where the image is
// transparent, ILD_BLEND25/ILD_BLEND50 blend the image 25%/50% with the foreground
// colour (CLR_DEFAULT: the highlight colour), and the overlay named by
// ILD_OVERLAYMASK is drawn on top.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
// As ImageList_Draw; width/height 0 draw the whole image, less cuts it; bk and fg
// override the background and blend colours (CLR_NONE, CLR_DEFAULT).
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int width, int height, COLORREF bk,
                      COLORREF fg, UINT style);
// ImageList_GetIcon and ImageList_GetImageCount (ShellInfo.h) serve these lists too.

// The drag image (one per process): BeginDrag copies image index into a temporary list
// of its own, with the hotspot, the image's point that follows the mouse (the image is
// shown at the drag position minus the hotspot). DragEnter shows it at (x, y) from the
// top left corner of the window's rectangle (null: of the screen); DragMove moves it;
// DragShowNolock hides or shows it; DragLeave hides it; EndDrag ends the drag and frees
// the temporary list. False without a drag (BeginDrag: for a bad list or index).
BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int dxHotspot, int dyHotspot);
BOOL ImageList_DragEnter(HWND lock, int x, int y);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragShowNolock(BOOL show);
BOOL ImageList_DragLeave(HWND lock);
void ImageList_EndDrag();
// The temporary list while a drag runs (else null), the drag position on the screen
// and the hotspot.
HIMAGELIST ImageList_GetDragImage(POINT* position, POINT* hotspot);

namespace WTL {

// A non-owning wrapper of an image-list handle.
class CImageList {
 public:
  HIMAGELIST m_hImageList = nullptr;

  CImageList(HIMAGELIST list = nullptr) : m_hImageList(list) {}  // NOLINT(google-explicit-constructor)
  CImageList& operator=(HIMAGELIST list) {
    m_hImageList = list;
    return *this;
  }
  operator HIMAGELIST() const { return m_hImageList; }  // NOLINT(google-explicit-constructor)
  bool IsNull() const { return m_hImageList == nullptr; }
  void Attach(HIMAGELIST list) { m_hImageList = list; }
  HIMAGELIST Detach() {
    HIMAGELIST list = m_hImageList;
    m_hImageList = nullptr;
    return list;
  }
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
  }
  BOOL Destroy() {
    if (!m_hImageList) return FALSE;
    BOOL ok = ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    return ok;
  }
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  BOOL GetIconSize(int& cx, int& cy) const { return ImageList_GetIconSize(m_hImageList, &cx, &cy); }
  int Add(HBITMAP image, HBITMAP mask = nullptr) { return ImageList_Add(m_hImageList, image, mask); }
  int Add(HBITMAP image, COLORREF mask) { return ImageList_AddMasked(m_hImageList, image, mask); }
  int AddIcon(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
  int ReplaceIcon(int index, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, index, icon); }
  BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
  BOOL RemoveAll() { return ImageList_RemoveAll(m_hImageList); }
  HICON GetIcon(int index, UINT flags = 0) const { return ImageList_GetIcon(m_hImageList, index, flags); }
  BOOL SetOverlayImage(int image, int overlay) { return ImageList_SetOverlayImage(m_hImageList, image, overlay); }
  COLORREF SetBkColor(COLORREF color) { return ImageList_SetBkColor(m_hImageList, color); }
  BOOL Draw(HDC dc, int index, int x, int y, UINT style) {
    return ImageList_Draw(m_hImageList, index, dc, x, y, style);
  }
  BOOL Draw(HDC dc, int index, POINT pt, UINT style) { return Draw(dc, index, pt.x, pt.y, style); }
  BOOL DrawEx(int index, HDC dc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg, UINT style) {
    return ImageList_DrawEx(m_hImageList, index, dc, x, y, dx, dy, bk, fg, style);
  }
  HIMAGELIST Duplicate() const { return ImageList_Duplicate(m_hImageList); }
};

}  // namespace WTL
