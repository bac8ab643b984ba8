// Saves a bitmap as a JPEG or BMP file: the bitmap becomes a packed DIB (header,
// colour table, bottom-up rows in one global block), which is written after a BMP
// file header or compressed by libjpeg.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/win/GlobalMemory.h"

class CBitmapSave {
 public:
  enum Type { JPEG = 0, BMP = 1 };

  // The bitmap stays the caller's.
  explicit CBitmapSave(HBITMAP bitmap) : m_hBitmap(bitmap) {}

  // BMP for type 1, a JPEG of quality 100 for any other; false when the bitmap is
  // unusable or the file cannot be written.
  bool Save(Type type, LPCWSTR path);

 protected:
  // A packed DIB of the bitmap (BI_BITFIELDS refused; no palette: the default one);
  // null on failure. The caller frees the block.
  HGLOBAL DDBToDIB(DWORD compression, HPALETTE palette);
  // quality 0-100; a DIB of 1, 4, 8, 16, 24 or 32 bits per pixel.
  static bool JpegFromDib(HGLOBAL dib, int quality, LPCWSTR path);
  static bool WriteDIB(LPCWSTR path, HGLOBAL dib);

 private:
  HBITMAP m_hBitmap;
};
