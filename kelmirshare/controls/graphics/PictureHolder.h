// Holds one OLE picture (IPicture): made from resource bitmaps and icons, from
// handles or from an image file, drawn upright into a rectangle, copied to a bitmap.
#pragma once

#include "platform/gdi/OlePicture.h"

class CPictureHolder {
 public:
  CPictureHolder() = default;
  // A copy shares the picture.
  CPictureHolder(const CPictureHolder& other);
  CPictureHolder& operator=(const CPictureHolder& other);
  virtual ~CPictureHolder();

  // Each replaces the held picture on success and answers whether it succeeded.
  bool CreateEmpty();
  bool CreateFromBitmap(UINT resourceId);
  bool CreateFromBitmap(HBITMAP bitmap, HPALETTE palette = nullptr, bool transferOwnership = false);
  bool CreateFromMetafile(HMETAFILE metafile, int xExtent, int yExtent, bool transferOwnership = false);
  bool CreateFromIcon(UINT resourceId);
  bool CreateFromIcon(HICON icon, bool transferOwnership = false);
  // A local image file (path or file: URL) given as ANSI text.
  bool CreateFromPath(const char* path);

  // The picture's automation face, with a reference for the caller; null when empty.
  LPPICTUREDISP GetPictureDispatch();
  // Holds the picture of the object (none when it is no picture).
  void SetPictureDispatch(LPPICTUREDISP disp);

  // The whole picture, upright, scaled into the rectangle.
  void Render(HDC dc, const RECT& rect, const RECT& bounds);
  // The picture type; -1 when empty.
  short GetType() const;
  // The size in pixels ({0, 0} when empty).
  SIZE GetSize() const;
  // A new bitmap (the caller's) with the picture's pixels; null when empty.
  HBITMAP CopyBitmap() const;

  LPPICTURE m_pPict = nullptr;

 private:
  bool Replace(PICTDESC& desc, bool own);
};
