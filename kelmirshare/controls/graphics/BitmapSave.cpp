/*
 * Converts a GDI bitmap into a packed DIB in one global block and writes that block out as a BMP
 * or a JPEG. Save drives the path: DDBToDIB builds the block, then WriteDIB puts a file header
 * before it, or JpegFromDib checks it, unpacks it to RGB rows and hands them to libjpeg. The
 * colour table size and the row stride come from the same two helpers throughout, so the writer
 * and the readers agree on where the pixels begin. Save owns the block and frees it whether or not
 * the write succeeds.
 */
#include "kelmirshare/controls/graphics/BitmapSave.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>

#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"

namespace {

// Bit counts above 8 hold colours directly in the pixels, so they have no table and the pixels
// follow the header at once.
int ColorEntries(int bits) { return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0; }
// DIB rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
// 32 = 4 words, so 16 bytes.
size_t Stride(int width, int bits) { return static_cast<size_t>((width * bits + 31) / 32) * 4; }

// Locks a global block for the scope.
class BlockLock {
 public:
  explicit BlockLock(HGLOBAL block) : m_block(block), m_data(static_cast<uint8_t*>(GlobalLock(block))) {}
  ~BlockLock() {
    if (m_data) GlobalUnlock(m_block);
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  uint8_t* data() const { return m_data; }
  // A failed lock reports size 0, so a size check also rejects a block that could not be locked.
  size_t size() const { return m_data ? GlobalSize(m_block) : 0; }

 private:
  HGLOBAL m_block;
  uint8_t* m_data;
};

void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Spreads 5 bits over a byte with both ends exact: 0 stays 0, 1 gives 16, 30 gives 248 and 31
// gives 255.
uint8_t Expand5(unsigned v) { return v == 0 ? 0 : v == 31 ? 255 : static_cast<uint8_t>(16 + 8 * (v - 1)); }

// Fills height rows of 3 * width bytes (red, green, blue), top row first, from the
// DIB's bottom-up rows. The caller checked the block's size.
void FillRgbRows(const uint8_t* dib, JSAMPARRAY rows) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  const int width = h.biWidth, height = std::abs(h.biHeight), bits = h.biBitCount;
  const RGBQUAD* colors = reinterpret_cast<const RGBQUAD*>(dib + h.biSize);
  const int ncolors = ColorEntries(bits);
  const uint8_t* pixels = dib + h.biSize + 4 * ncolors;
  const size_t stride = Stride(width, bits);
  auto table = [&](int i, JSAMPROW out) {
    const RGBQUAD& q = colors[i < ncolors ? i : 0];
    out[0] = q.rgbRed;
    out[1] = q.rgbGreen;
    out[2] = q.rgbBlue;
  };
  for (int i = 0; i < height; ++i) {
    // A positive height means the last stored row is the top one, so with height 10 output row 0
    // reads stored row 9. A negative height means the rows are already stored from the top.
    const uint8_t* src = pixels + stride * static_cast<size_t>(h.biHeight > 0 ? height - 1 - i : i);
    JSAMPROW out = rows[i];
    for (int x = 0; x < width; ++x, out += 3) {
      switch (bits) {
        case 32:
        case 24: {
          const uint8_t* p = src + static_cast<size_t>(x) * (bits / 8);
          // DIB pixels are stored blue, green, red, and the JPEG input is red, green, blue. The
          // fourth byte of a 32-bit pixel is ignored.
          out[0] = p[2];
          out[1] = p[1];
          out[2] = p[0];
          break;
        }
        case 16: {
          unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
          out[0] = Expand5((v >> 10) & 31);
          out[1] = Expand5((v >> 5) & 31);
          out[2] = Expand5(v & 31);
          break;
        }
        case 8: table(src[x], out); break;
        // The left pixel of a pair sits in the high four bits. For one bit per pixel the top bit
        // is leftmost too: x = 10 reads byte 1 shifted right by 5.
        case 4: table((x % 2 == 0) ? (src[x / 2] >> 4) : (src[x / 2] & 0x0F), out); break;
        case 1: table((src[x / 8] >> (7 - x % 8)) & 1, out); break;
      }
    }
  }
}

// libjpeg reports errors by calling error_exit, which would end the process: here
// it jumps back so that the save fails instead.
struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to mgr, and JpegErrorExit casts it to
  // the whole structure to reach jump.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

bool Compress(const uint8_t* dib, int quality, FILE* file) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  // Set before the first libjpeg call that can fail. A jump back here skips destructors, so the
  // code below must not hold objects that need them; the file stays open for the caller to close.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(h.biWidth);
  cinfo.image_height = static_cast<JDIMENSION>(std::abs(h.biHeight));
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // The pool belongs to cinfo, so the rows are released with it on success and after a jump,
  // without a free here.
  JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               cinfo.image_width * 3, cinfo.image_height);
  FillRgbRows(dib, rows);
  // The library may take fewer rows than offered, so the loop resumes from next_scanline.
  while (cinfo.next_scanline < cinfo.image_height)
    jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// Whether the block holds a DIB of a bit count the JPEG conversion reads, with all
// its rows.
bool UsableDib(const BlockLock& lock) {
  if (!lock.data() || lock.size() < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, lock.data(), sizeof h);
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > lock.size()) return false;
  // Header, colour table and padded rows must fit in the block, as FillRgbRows reads without
  // further checks. A 10 x 10 DIB of 24 bits with a 40-byte header needs 40 + 0 + 32 * 10 = 360
  // bytes.
  const size_t need = h.biSize + 4u * ColorEntries(h.biBitCount) +
                      Stride(h.biWidth, h.biBitCount) * static_cast<size_t>(std::abs(h.biHeight));
  return need <= lock.size();
}

}  // namespace

bool CBitmapSave::Save(Type type, LPCWSTR path) {
  HGLOBAL dib = DDBToDIB(BI_RGB, nullptr);
  if (!dib) return false;
  bool ok = type == BMP ? WriteDIB(path, dib) : JpegFromDib(dib, 100, path);
  GlobalFree(dib);
  return ok;
}

// Works in two GetDIBits passes: the first, without a pixel buffer, fills in the header and image
// size; the second reads the pixels into the enlarged block.
HGLOBAL CBitmapSave::DDBToDIB(DWORD compression, HPALETTE palette) {
  if (compression == BI_BITFIELDS) return nullptr;
  if (!palette) palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  BITMAP bm{};
  if (!m_hBitmap || GetObjectW(m_hBitmap, sizeof bm, &bm) == 0) return nullptr;
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof(BITMAPINFOHEADER);
  bi.biWidth = bm.bmWidth;
  bi.biHeight = bm.bmHeight;
  bi.biPlanes = 1;
  bi.biBitCount = static_cast<WORD>(bm.bmPlanes * bm.bmBitsPixel);
  bi.biCompression = compression;
  const size_t headerSize = bi.biSize + 4u * ColorEntries(bi.biBitCount);

  HDC dc = GetDC(nullptr);
  HPALETTE oldPalette = SelectPalette(dc, palette, FALSE);
  RealizePalette(dc);
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, headerSize);
  bool ok = false;
  if (dib) {
    {
      // The scope ends the lock before GlobalReAlloc, which may move the block; the address is
      // taken afresh afterwards.
      BlockLock lock(dib);
      std::memcpy(lock.data(), &bi, sizeof bi);
      ok = GetDIBits(dc, m_hBitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr,
                     reinterpret_cast<BITMAPINFO*>(lock.data()), DIB_RGB_COLORS) != 0;
      if (ok) std::memcpy(&bi, lock.data(), sizeof bi);
    }
    if (ok && bi.biSizeImage == 0) {
      // Used when the driver leaves the size at 0. Compressed formats get half as much again as
      // headroom.
      bi.biSizeImage = static_cast<DWORD>(Stride(bi.biWidth, bi.biBitCount) * static_cast<size_t>(bi.biHeight));
      if (compression != BI_RGB) bi.biSizeImage = bi.biSizeImage * 3 / 2;
    }
    if (ok) {
      // A failed reallocation leaves the old block valid, so dib keeps it and the cleanup at the
      // end frees it.
      HGLOBAL grown = GlobalReAlloc(dib, headerSize + bi.biSizeImage, GMEM_MOVEABLE);
      ok = grown != nullptr;
      if (grown) dib = grown;
    }
    if (ok) {
      BlockLock lock(dib);
      std::memcpy(lock.data(), &bi, sizeof bi);
      ok = GetDIBits(dc, m_hBitmap, 0, static_cast<UINT>(bi.biHeight), lock.data() + headerSize,
                     reinterpret_cast<BITMAPINFO*>(lock.data()), DIB_RGB_COLORS) != 0;
    }
  }
  if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
  ReleaseDC(nullptr, dc);
  if (!ok && dib) {
    GlobalFree(dib);
    dib = nullptr;
  }
  return dib;
}

bool CBitmapSave::WriteDIB(LPCWSTR path, HGLOBAL dib) {
  BlockLock lock(dib);
  if (!path || !lock.data() || lock.size() < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, lock.data(), sizeof h);
  std::string file;
  file.reserve(14 + lock.size());
  // Written low byte first, this becomes the letters BM. The file header is 2 + 4 + 2 + 2 + 4 = 14
  // bytes.
  Put16(file, 0x4D42);
  Put32(file, static_cast<uint32_t>(lock.size() + 14));
  Put16(file, 0);
  Put16(file, 0);
  // Offset of the pixels from the start of the file: with a 40-byte header and 8 bits per pixel it
  // is 14 + 40 + 1024 = 1078.
  Put32(file, static_cast<uint32_t>(14 + h.biSize + 4u * ColorEntries(h.biBitCount)));
  file.append(reinterpret_cast<const char*>(lock.data()), lock.size());
  const std::string posix = kel::ToPosixPath(path);
  return !posix.empty() && kel::WriteFileReplacing(posix, file, 0644);
}

bool CBitmapSave::JpegFromDib(HGLOBAL dib, int quality, LPCWSTR path) {
  if (quality < 0 || quality > 100 || !dib || !path) return false;
  BlockLock lock(dib);
  // Checked before the file is opened, because opening with "wb" empties an existing file.
  if (!UsableDib(lock)) return false;
  const std::string posix = kel::ToPosixPath(path);
  FILE* file = posix.empty() ? nullptr : std::fopen(posix.c_str(), "wb");
  if (!file) return false;
  bool ok = Compress(lock.data(), quality, file);
  // fclose stands first so that it runs even after a failed compression; its own failure counts
  // too, since buffered data may be written only then. A partial file is removed.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) std::remove(posix.c_str());
  return ok;
}
