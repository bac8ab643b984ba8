// Bitmaps saved as BMP and JPEG files, read back by readers of their own: a
// standard-library script for the file structure and sizes, Qt's image reader for
// the pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kelmirshare/controls/graphics/BitmapSave.h"
#include "platform/text/CString.h"
#include "tests/support/TestSupport.h"

namespace {

// KELMIR_ROOT must be set, since a std::string cannot be built from a null pointer.
std::string TempPath(const std::string& name) { return std::string(std::getenv("KELMIR_ROOT")) + "/" + name; }

CString Wide(const std::string& s) { return CString::FromUtf8(s); }

// "<kind> <width> <height> ..." from the standard-library reader.
std::string ImageInfo(const std::string& path) {
  // The single quotes keep blanks in the path together. Error output is merged into the result, so
  // a failing script shows its message in the failed comparison.
  std::string cmd = kel::test::SystemPython() + " '" KEL_SOURCE_DIR "/tests/ui/tools/image_info.py' '" + path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), p)) out += buf.data();
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Qt returns a null image of size 0 x 0 for a file it cannot read, so a size check before the
// pixel checks catches a failed decode.
QImage Decode(const std::string& path) { return QImage(QString::fromStdString(path)); }

// Left part red, right part blue, split at w / 2 rounded down: for a width of 37, columns 0 to 17
// are red and 18 to 36 blue. The caller owns the bitmap.
HBITMAP TwoColourBitmap(int w, int h) {
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, w, h);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT left{0, 0, w / 2, h}, right{w / 2, 0, w, h};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &left, red);
  FillRect(dc, &right, blue);
  // The bitmap must be out of the device context before it is handed on, because GDI does not let
  // one bitmap be selected into two contexts.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(red);
  DeleteObject(blue);
  return bmp;
}

// Opens the protected steps for crafted DIBs.
class BitmapSaveProbe : public CBitmapSave {
 public:
  using CBitmapSave::CBitmapSave;
  using CBitmapSave::DDBToDIB;
  using CBitmapSave::JpegFromDib;
  using CBitmapSave::WriteDIB;
};

// A packed DIB in a global block: header, colour table, rows as given (bottom-up).
HGLOBAL MakeDib(int width, int height, int bits, const std::vector<RGBQUAD>& colors,
                const std::vector<uint8_t>& rows) {
  // Zeroed fields matter: compression 0 is BI_RGB, and a colour count of 0 means the full table
  // for the bit depth, two entries at 1 bit.
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  // The size follows the rows actually given and is not checked against width and height, which
  // lets a test build a block that is too short.
  const size_t size = sizeof h + colors.size() * sizeof(RGBQUAD) + rows.size();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  auto* p = static_cast<uint8_t*>(GlobalLock(block));
  std::memcpy(p, &h, sizeof h);
  if (!colors.empty()) std::memcpy(p + sizeof h, colors.data(), colors.size() * sizeof(RGBQUAD));
  std::memcpy(p + sizeof h + colors.size() * sizeof(RGBQUAD), rows.data(), rows.size());
  // The block is returned unlocked and belongs to the caller, who frees it with GlobalFree.
  GlobalUnlock(block);
  return block;
}

}  // namespace

TEST(BitmapSave, SavedFilesReadBackAtTheSavedSize) {
  HBITMAP bmp = TwoColourBitmap(37, 21);  // odd width: rows need padding
  CBitmapSave save(bmp);
  const std::string bmpPath = TempPath("shot.bmp"), jpgPath = TempPath("ErrReportScr.jpg");
  ASSERT_TRUE(save.Save(CBitmapSave::BMP, Wide(bmpPath)));
  ASSERT_TRUE(save.Save(CBitmapSave::JPEG, Wide(jpgPath)));
  // The last number, 54, is where the pixels start: 14 bytes of file header plus 40 of info
  // header.
  EXPECT_EQ(ImageInfo(bmpPath), "bmp 37 21 32 54");
  EXPECT_EQ(ImageInfo(jpgPath), "jpeg 37 21 3");
  QImage b = Decode(bmpPath), j = Decode(jpgPath);
  ASSERT_EQ(b.size(), QSize(37, 21));
  ASSERT_EQ(j.size(), QSize(37, 21));
  EXPECT_EQ(QColor(b.pixel(2, 2)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(b.pixel(35, 19)), QColor(0, 0, 255));
  // JPEG is lossy, so its colours are checked against limits, while the BMP pixels above must
  // match exactly.
  EXPECT_GT(qRed(j.pixel(3, 3)), 240);
  EXPECT_LT(qBlue(j.pixel(3, 3)), 20);
  EXPECT_GT(qBlue(j.pixel(34, 18)), 240);
  // The bitmap stays the caller's.
  EXPECT_TRUE(DeleteObject(bmp));
}

TEST(BitmapSave, TwentyFourBitOddWidthRowsArePadded) {
  // 3 pixels of 24 bits: 9 bytes padded to 12 per row.
  std::vector<uint8_t> rows = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,
                               255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0};
  // Pixels are stored blue, green, red: the first row reads red, green, blue and the second white,
  // black, grey.
  HGLOBAL dib = MakeDib(3, 2, 24, {}, rows);
  const std::string path = TempPath("odd.bmp");
  ASSERT_TRUE(BitmapSaveProbe::WriteDIB(Wide(path), dib));
  EXPECT_EQ(ImageInfo(path), "bmp 3 2 24 54");
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  // Two rows of 12 bytes give 24, so the whole file has 78 bytes.
  EXPECT_EQ(bytes.size(), 14u + 40u + 24u);
  QImage img = Decode(path);
  EXPECT_EQ(QColor(img.pixel(0, 1)), QColor(255, 0, 0)) << "bottom row first in the file";
  EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(255, 255, 255));
  // The same block is used again after WriteDIB and freed at the end, so it stays the caller's
  // through both calls.
  ASSERT_TRUE(BitmapSaveProbe::JpegFromDib(dib, 100, Wide(TempPath("odd.jpg"))));
  EXPECT_EQ(ImageInfo(TempPath("odd.jpg")), "jpeg 3 2 3");
  GlobalFree(dib);
}

TEST(BitmapSave, SixteenAndOneBitPixelsConvert) {
  // 16 bits, 4 x 4: all bits set gives white; the 5-bit value 1 gives 16.
  std::vector<uint8_t> rows16;
  for (int i = 0; i < 16; ++i) {
    // The first eight pixels, two rows of four, are white. The others have 1 in each 5-bit
    // channel: 1024 + 32 + 1 = 0x0421.
    uint16_t v = i < 8 ? 0x7FFF : static_cast<uint16_t>((1 << 10) | (1 << 5) | 1);
    // Low byte first, so 0x0421 is stored as 0x21, 0x04. Four pixels take 8 bytes, which needs no
    // padding.
    rows16.push_back(static_cast<uint8_t>(v));
    rows16.push_back(static_cast<uint8_t>(v >> 8));
  }
  HGLOBAL dib16 = MakeDib(4, 4, 16, {}, rows16);
  const std::string p16 = TempPath("sixteen.jpg");
  ASSERT_TRUE(BitmapSaveProbe::JpegFromDib(dib16, 100, Wide(p16)));
  QImage i16 = Decode(p16);
  ASSERT_EQ(i16.size(), QSize(4, 4));
  // Bottom-up: the first two DIB rows are the bottom of the image.
  EXPECT_EQ(QColor(i16.pixel(1, 3)), QColor(255, 255, 255));
  // Row 0 of the image comes from the last DIB row, one of the dark ones; the tolerance allows for
  // JPEG loss.
  EXPECT_NEAR(qRed(i16.pixel(1, 0)), 16, 2);
  EXPECT_NEAR(qGreen(i16.pixel(1, 0)), 16, 2);
  GlobalFree(dib16);

  // 1 bit, 20 pixels wide: 3 bytes per row padded to 4; black, white alternate by 4.
  std::vector<uint8_t> rows1;
  // The highest bit is the leftmost pixel, so 0x0F is four black then four white. Of the third
  // byte, 0xF0, only the upper four bits lie within the 20 columns.
  for (int y = 0; y < 8; ++y) rows1.insert(rows1.end(), {0x0F, 0x0F, 0xF0, 0x00});
  HGLOBAL dib1 = MakeDib(20, 8, 1, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}}, rows1);
  const std::string p1 = TempPath("mono.jpg");
  ASSERT_TRUE(BitmapSaveProbe::JpegFromDib(dib1, 100, Wide(p1)));
  EXPECT_EQ(ImageInfo(p1), "jpeg 20 8 3");
  QImage i1 = Decode(p1);
  ASSERT_EQ(i1.width(), 20);
  // The last white run is eight long: columns 12 to 15 come from the second byte and 16 to 19 from
  // the third.
  const int expected[20] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  for (int x = 0; x < 20; ++x) EXPECT_EQ(qGray(i1.pixel(x, 4)) > 128, expected[x] == 1) << "column " << x;
  GlobalFree(dib1);
}

TEST(BitmapSave, FailuresAreFalseAndLeaveNoFile) {
  // Two 24-bit pixels take 6 bytes, padded to 8, so 16 bytes fill both rows and the block itself
  // is valid. The refusals below come from the other arguments.
  HGLOBAL dib = MakeDib(2, 2, 24, {}, std::vector<uint8_t>(16, 0));
  // Quality just outside 0 to 100 is refused on both sides; 100 is accepted in the tests above.
  EXPECT_FALSE(BitmapSaveProbe::JpegFromDib(dib, 101, Wide(TempPath("q.jpg"))));
  EXPECT_FALSE(BitmapSaveProbe::JpegFromDib(dib, -1, Wide(TempPath("q.jpg"))));
  EXPECT_FALSE(BitmapSaveProbe::JpegFromDib(nullptr, 50, Wide(TempPath("q.jpg"))));
  // The three refused calls share one path, so a single check covers them.
  EXPECT_FALSE(std::ifstream(TempPath("q.jpg")).good());
  EXPECT_FALSE(BitmapSaveProbe::JpegFromDib(dib, 50, Wide(TempPath("no/such/folder/a.jpg"))));
  EXPECT_FALSE(BitmapSaveProbe::WriteDIB(Wide(TempPath("no/such/folder/a.bmp")), dib));
  GlobalFree(dib);
  // An unsupported bit count, and a block too short for its rows.
  HGLOBAL odd = MakeDib(2, 2, 2, {}, std::vector<uint8_t>(8, 0));
  EXPECT_FALSE(BitmapSaveProbe::JpegFromDib(odd, 50, Wide(TempPath("two.jpg"))));
  GlobalFree(odd);
  // A row needs 300 bytes and the image 30000, but the block holds 10 after its header.
  HGLOBAL shortDib = MakeDib(100, 100, 24, {}, std::vector<uint8_t>(10, 0));
  EXPECT_FALSE(BitmapSaveProbe::JpegFromDib(shortDib, 50, Wide(TempPath("short.jpg"))));
  GlobalFree(shortDib);
  // No bitmap, or one that is gone.
  EXPECT_FALSE(CBitmapSave(nullptr).Save(CBitmapSave::BMP, Wide(TempPath("none.bmp"))));
  BitmapSaveProbe probe(TwoColourBitmap(4, 4));
  // BI_BITFIELDS is refused with a null block, while BI_RGB on the same bitmap succeeds.
  EXPECT_EQ(probe.DDBToDIB(BI_BITFIELDS, nullptr), nullptr);
  HGLOBAL made = probe.DDBToDIB(BI_RGB, nullptr);
  ASSERT_NE(made, nullptr);
  // A 40-byte header and 4 x 4 pixels of 4 bytes make 104: a 32-bit DIB without a colour table.
  EXPECT_EQ(GlobalSize(made), 40u + 4u * 4u * 4u);
  GlobalFree(made);
}
