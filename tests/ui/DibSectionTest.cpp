// DIB sections with palettes, gradients and pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelmirshare/controls/graphics/BitmapSave.h"
#include "kelmirshare/controls/graphics/DIBSectionLite.h"
#include "kelmirshare/controls/graphics/PictureHolder.h"
#include "platform/text/CString.h"

namespace {

// A memory DC with a white bitmap selected into it, for drawing on and reading back with GetPixel;
// a pixel that nothing drew on reads RGB(255, 255, 255). The members must stay in this order,
// because they are initialised as declared: the bitmap is made from dc, and old takes what
// SelectObject put out of the DC.
struct Surface {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp;
  HGDIOBJ old;
  Surface(int w, int h) : bmp(CreateCompatibleBitmap(dc, w, h)), old(SelectObject(dc, bmp)) {
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Surface() {
    // The bitmap has to leave the DC first, since GDI does not delete a bitmap that is still
    // selected.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
};

// A bitmap: top half red, bottom half blue.
HBITMAP TopRedBottomBlue(int w, int h) {
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, w, h);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  // FillRect leaves out the right and bottom edges, so the halves meet without overlapping: with h
  // = 4, rows 0 and 1 are red, 2 and 3 blue.
  RECT top{0, 0, w, h / 2}, bottom{0, h / 2, w, h};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &top, red);
  FillRect(dc, &bottom, blue);
  // Deselected before it is returned, as a bitmap can be in only one DC at a time. The caller owns
  // the result.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(red);
  DeleteObject(blue);
  return bmp;
}

std::vector<PALETTEENTRY> Entries(HPALETTE pal) {
  std::vector<PALETTEENTRY> e(256);
  // Asks for up to 256 entries and shrinks to the number copied, so size() is the palette's own
  // count, and a failed call gives an empty vector.
  e.resize(GetPaletteEntries(pal, 0, 256, e.data()));
  return e;
}

bool DibSame(const PALETTEENTRY& e, int r, int g, int b) { return e.peRed == r && e.peGreen == g && e.peBlue == b; }

}  // namespace

TEST(DIBSectionLite, HalftonePaletteAndHelpers) {
  HPALETTE pal = nullptr;
  ASSERT_TRUE(CDIBSectionLite::CreateHalftonePalette(pal, 20));
  auto e = Entries(pal);
  // Twenty entries hold the 16 standard colours and then the first four of a 6 x 6 x 6 colour
  // cube, whose levels lie 51 apart.
  ASSERT_EQ(e.size(), 20u);
  for (int i = 0; i < 16; ++i) {
    const PALETTEENTRY& s = CDIBSectionLite::ms_StdColours[i];
    EXPECT_TRUE(DibSame(e[static_cast<size_t>(i)], s.peRed, s.peGreen, s.peBlue)) << i;
  }
  EXPECT_TRUE(DibSame(e[16], 0, 0, 0));
  EXPECT_TRUE(DibSame(e[17], 51, 0, 0)) << "red varies fastest";
  EXPECT_TRUE(DibSame(e[19], 153, 0, 0));
  ASSERT_TRUE(CDIBSectionLite::CreateHalftonePalette(pal, 0));
  e = Entries(pal);
  ASSERT_EQ(e.size(), 256u);
  // Six reds pass before green moves one level, and 6 * 6 = 36 entries before blue does; the
  // cube's last colour is therefore 16 + 215 = 231.
  EXPECT_TRUE(DibSame(e[16 + 6], 0, 51, 0));
  EXPECT_TRUE(DibSame(e[16 + 36], 0, 0, 51)) << "blue outermost";
  EXPECT_TRUE(DibSame(e[231], 255, 255, 255));
  EXPECT_TRUE(DibSame(e[232], 0, 0, 0));
  // A grey ramp of 24 entries fills the rest, entry 232 + i being i * 255 / 23 rounded down: 255 /
  // 23 gives 11, and 22 * 255 / 23 gives 243.
  EXPECT_TRUE(DibSame(e[233], 11, 11, 11));
  EXPECT_TRUE(DibSame(e[254], 243, 243, 243));
  EXPECT_TRUE(DibSame(e[255], 255, 255, 255));
  DeleteObject(pal);

  EXPECT_EQ(CDIBSectionLite::NumColorEntries(1), 2);
  EXPECT_EQ(CDIBSectionLite::NumColorEntries(4), 16);
  EXPECT_EQ(CDIBSectionLite::NumColorEntries(8), 256);
  EXPECT_EQ(CDIBSectionLite::NumColorEntries(24), 0);
  // Rows are padded to four bytes: 3 pixels of 24 bits take 9 bytes and become 12, 20 pixels of 1
  // bit take 3 and become 4.
  EXPECT_EQ(CDIBSectionLite::BytesPerLine(3, 24), 12);
  EXPECT_EQ(CDIBSectionLite::BytesPerLine(20, 1), 4);
  EXPECT_EQ(CDIBSectionLite::FixColorRef(0x00112233u), 0x00332211u);
  Surface s(1, 1);
  EXPECT_FALSE(CDIBSectionLite::UsesPalette(s.dc));
}

TEST(DIBSectionLite, FromBitsWithColourTableDrawsAndKeepsThePalette) {
  // 4 x 2, 8 bits: index 1 red, index 2 green; bottom row first.
  std::vector<uint8_t> buf(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  // BITMAPINFO declares just one colour, so the header lies in a byte buffer with room for 256.
  // The vector's zeros also set the fields not filled in below: biCompression 0 is BI_RGB, and
  // biClrUsed 0 means the full table.
  auto* bi = reinterpret_cast<BITMAPINFO*>(buf.data());
  bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi->bmiHeader.biWidth = 4;
  bi->bmiHeader.biHeight = 2;
  bi->bmiHeader.biPlanes = 1;
  bi->bmiHeader.biBitCount = 8;
  // RGBQUAD runs blue, green, red, the reverse of RGB().
  bi->bmiColors[1] = RGBQUAD{0, 0, 255, 0};
  bi->bmiColors[2] = RGBQUAD{0, 255, 0, 0};
  uint8_t bits[8] = {2, 2, 2, 2, 1, 1, 1, 1};
  CDIBSectionLite dib;
  ASSERT_TRUE(dib.SetBitmap(bi, bits));
  EXPECT_EQ(dib.GetWidth(), 4);
  EXPECT_EQ(dib.GetBitCount(), 8);
  EXPECT_EQ(dib.GetImageSize(), 8u);
  EXPECT_EQ(std::memcmp(dib.GetDIBits(), bits, 8), 0);
  auto e = Entries(dib.GetPalette());
  ASSERT_EQ(e.size(), 256u);
  EXPECT_TRUE(DibSame(e[1], 255, 0, 0));
  EXPECT_TRUE(DibSame(e[2], 0, 255, 0));
  Surface s(6, 4);
  ASSERT_TRUE(dib.Draw(s.dc, POINT{1, 1}));
  EXPECT_EQ(GetPixel(s.dc, 1, 1), RGB(255, 0, 0)) << "top row";
  // Drawn at (1, 1), the 4 x 2 image covers columns 1 to 4 and rows 1 and 2, so column 5 must
  // still be white.
  EXPECT_EQ(GetPixel(s.dc, 4, 2), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(s.dc, 5, 1), RGB(255, 255, 255));
  // Dithered drawing goes through DrawDib and draws the same.
  ASSERT_TRUE(dib.SetDither(TRUE));
  EXPECT_TRUE(dib.GetDither());
  Surface d(6, 4);
  ASSERT_TRUE(dib.Stretch(d.dc, POINT{0, 0}, SIZE{6, 4}));
  EXPECT_EQ(GetPixel(d.dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(d.dc, 5, 3), RGB(0, 255, 0));
  EXPECT_TRUE(dib.SetDither(FALSE));
  // A new palette goes into the colour table.
  PALETTEINFO pi;
  pi.palNumEntries = 3;
  // The top row's pixels hold index 1, so changing this entry recolours them while their bits stay
  // the same.
  pi.palPalEntry[1] = PALETTEENTRY{0, 0, 200, 0};
  ASSERT_TRUE(dib.SetLogPalette(pi));
  Surface p(4, 2);
  dib.Draw(p.dc, POINT{0, 0});
  EXPECT_EQ(GetPixel(p.dc, 0, 0), RGB(0, 0, 200));
  PALETTEINFO bad;
  // Windows logical palettes carry version 0x300; another version is refused.
  bad.palVersion = 0x200;
  bad.palNumEntries = 1;
  EXPECT_FALSE(dib.SetLogPalette(bad));

  dib.DeleteObject();
  EXPECT_EQ(dib.GetSafeHandle(), nullptr);
  EXPECT_FALSE(dib.Draw(p.dc, POINT{0, 0}));
  EXPECT_FALSE(dib.SetBitmap(4711u)) << "a missing resource";
}

TEST(DIBSectionLite, FromBitmapAndGradient) {
  HBITMAP src = TopRedBottomBlue(5, 4);
  CDIBSectionLite dib;
  ASSERT_TRUE(dib.SetBitmap(src));
  EXPECT_EQ(dib.GetWidth(), 5);
  EXPECT_EQ(dib.GetHeight(), 4);
  Surface s(5, 4);
  dib.Draw(s.dc, POINT{0, 0});
  EXPECT_EQ(GetPixel(s.dc, 2, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(s.dc, 2, 3), RGB(0, 0, 255));
  DeleteObject(src);

  // 10 steps of 2 columns from black to red; the 5 columns left keep the background.
  ASSERT_TRUE(dib.CreateGradientBmp(RGB(0, 200, 0), RGB(0, 0, 0), RGB(10, 0, 0), 25, 3, 0));
  EXPECT_EQ(dib.GetBitCount(), 32);
  Surface g(25, 3);
  dib.Draw(g.dc, POINT{0, 0});
  EXPECT_EQ(GetPixel(g.dc, 0, 1), RGB(0, 0, 0));
  // Column 3 lies in step 3 / 2 = 1 and column 19 in step 9, so the end colour's red of 10 is not
  // reached. Columns 20 to 24 are the remainder.
  EXPECT_EQ(GetPixel(g.dc, 3, 1), RGB(1, 0, 0));
  EXPECT_EQ(GetPixel(g.dc, 19, 1), RGB(9, 0, 0));
  EXPECT_EQ(GetPixel(g.dc, 21, 1), RGB(0, 200, 0));
  // The section's rows: bottom-up, bytes blue, green, red.
  const auto* bits = static_cast<const uint8_t*>(dib.GetDIBits());
  // Four bytes a pixel: pixel 3's red is at 3 * 4 + 2, pixel 21's green at 21 * 4 + 1. The
  // gradient is horizontal, so reading the bottom row serves as well as the top.
  EXPECT_EQ(bits[3 * 4 + 2], 1);
  EXPECT_EQ(bits[21 * 4 + 1], 200);
  // Vertical, and equal colours (no steps) are one band.
  ASSERT_TRUE(dib.CreateGradientBmp(RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 40), 2, 20, 1));
  Surface v(2, 20);
  dib.Draw(v.dc, POINT{0, 0});
  EXPECT_EQ(GetPixel(v.dc, 0, 0), RGB(0, 0, 0));
  // The colours are 40 levels apart but there are only 20 rows. Each row takes one level, so the
  // last shows 19 and the gradient is cut off rather than squeezed.
  EXPECT_EQ(GetPixel(v.dc, 0, 19), RGB(0, 0, 19));
  ASSERT_TRUE(dib.CreateGradientBmp(RGB(0, 0, 0), RGB(7, 7, 7), RGB(7, 7, 7), 4, 4, 0));
  Surface f(4, 4);
  dib.Draw(f.dc, POINT{0, 0});
  EXPECT_EQ(GetPixel(f.dc, 3, 3), RGB(7, 7, 7));
}

TEST(PictureHolder, BitmapsIconsFilesAndSharing) {
  CPictureHolder pic;
  // A new holder has no picture at all, which reads as -1; CreateEmpty gives it one of type
  // PICTYPE_NONE.
  EXPECT_EQ(pic.GetType(), -1);
  EXPECT_EQ(pic.GetPictureDispatch(), nullptr);
  ASSERT_TRUE(pic.CreateEmpty());
  EXPECT_EQ(pic.GetType(), PICTYPE_NONE);

  HBITMAP bmp = TopRedBottomBlue(8, 6);
  // The last argument hands bmp over to the picture, so the test does not delete it and checks its
  // lifetime through GetObjectType below.
  ASSERT_TRUE(pic.CreateFromBitmap(bmp, nullptr, true));
  EXPECT_EQ(pic.GetType(), PICTYPE_BITMAP);
  EXPECT_EQ(pic.GetSize().cx, 8);
  EXPECT_EQ(pic.GetSize().cy, 6);
  Surface s(16, 12);
  RECT r{0, 0, 16, 12};
  pic.Render(s.dc, r, r);
  EXPECT_EQ(GetPixel(s.dc, 1, 1), RGB(255, 0, 0)) << "drawn upright";
  EXPECT_EQ(GetPixel(s.dc, 14, 10), RGB(0, 0, 255));
  HBITMAP copy = pic.CopyBitmap();
  ASSERT_NE(copy, nullptr);
  CDIBSectionLite fromCopy;
  ASSERT_TRUE(fromCopy.SetBitmap(copy));
  DeleteObject(copy);

  // Copies share the picture; the owned bitmap goes with the last of them.
  {
    CPictureHolder other(pic);
    EXPECT_EQ(other.m_pPict, pic.m_pPict);
    LPPICTUREDISP disp = other.GetPictureDispatch();
    ASSERT_NE(disp, nullptr);
    CPictureHolder third;
    third.SetPictureDispatch(disp);
    EXPECT_EQ(third.GetType(), PICTYPE_BITMAP);
    // GetPictureDispatch hands out a counted reference, which the caller has to release.
    disp->Release();
  }
  // The two other holders are gone by now, and pic alone must keep the bitmap alive.
  EXPECT_EQ(GetObjectType(bmp), OBJ_BITMAP);
  CDIBSectionLite rendered;
  ASSERT_TRUE(rendered.Create32BitFromPicture(pic, 4, 4));
  Surface t(4, 4);
  rendered.Draw(t.dc, POINT{0, 0});
  EXPECT_EQ(GetPixel(t.dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(t.dc, 3, 3), RGB(0, 0, 255));

  // Metafiles are refused and leave the picture as it was.
  EXPECT_FALSE(pic.CreateFromMetafile(nullptr, 10, 10));
  EXPECT_EQ(pic.GetType(), PICTYPE_BITMAP);
  ASSERT_TRUE(pic.CreateEmpty());
  EXPECT_NE(GetObjectType(bmp), OBJ_BITMAP) << "the owned bitmap went with the picture";

  // Icons.
  HBITMAP cell = TopRedBottomBlue(4, 4);
  ICONINFO ii{TRUE, 0, 0, nullptr, cell};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_TRUE(pic.CreateFromIcon(icon, true));
  EXPECT_EQ(pic.GetType(), PICTYPE_ICON);
  EXPECT_EQ(pic.GetSize().cx, 4);
  // CreateIconIndirect copies the bitmaps it is given, so cell stays the test's to delete, while
  // the icon went to the picture.
  DeleteObject(cell);
  EXPECT_FALSE(pic.CreateFromIcon(4711u)) << "a missing resource";
  EXPECT_FALSE(pic.CreateFromBitmap(4711u));

  // Files: a local image loads; URLs of other schemes are not fetched.
  const std::string path = std::string(std::getenv("KELMIR_ROOT")) + "/picture.bmp";
  HBITMAP saved = TopRedBottomBlue(6, 4);
  ASSERT_TRUE(CBitmapSave(saved).Save(CBitmapSave::BMP, CString::FromUtf8(path)));
  DeleteObject(saved);
  ASSERT_TRUE(pic.CreateFromPath(path.c_str()));
  // Width 6 tells the loaded file from the icon before it, which was 4 wide.
  EXPECT_EQ(pic.GetSize().cx, 6);
  ASSERT_TRUE(pic.CreateFromPath(("file://" + path).c_str()));
  EXPECT_FALSE(pic.CreateFromPath("http://example.invalid/picture.bmp"));
  EXPECT_FALSE(pic.CreateFromPath((path + ".missing").c_str()));
  EXPECT_EQ(pic.GetSize().cx, 6) << "a failed load keeps the picture";
}
