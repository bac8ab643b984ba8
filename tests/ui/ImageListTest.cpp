// Image lists from masked bitmap strips, their drawing styles and overlays, and icons
// with pixels.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageList.h"

namespace {

// Builds an image list from a painted three-cell strip and checks it by drawing into small white
// bitmaps and reading single pixels back. The fixture gives its tests a fresh list, and Target
// supplies the white 16 x 16 surface. Two points are read again and again: (0, 0) lies in the
// keyed background of cell 0, and (8, 8) inside its red square. A white pixel therefore means
// nothing was drawn there. The last test makes an icon from its own bitmaps and needs no list.
const COLORREF kMagenta = RGB(255, 0, 255);
const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kGreen = RGB(0, 160, 0);

// A strip of three 16 x 16 cells on magenta: a red square in the middle of cell 0,
// cell 1 all blue, a green corner mark in cell 2 (the overlay).
HBITMAP MakeStrip(HDC dc) {
  HBITMAP strip = CreateCompatibleBitmap(dc, 48, 16);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, strip);
  RECT all{0, 0, 48, 16};
  HBRUSH magenta = CreateSolidBrush(kMagenta), red = CreateSolidBrush(kRed), green = CreateSolidBrush(kGreen),
         blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(mem, &all, magenta);
  // Cell 2 starts at x = 32, so the corner mark covers 12 to 15 in both directions within its
  // cell. It stays clear of the red square, which covers 4 to 11.
  RECT square{4, 4, 12, 12}, cell1{16, 0, 32, 16}, corner{32 + 12, 12, 48, 16};
  FillRect(mem, &square, red);
  FillRect(mem, &cell1, blue);
  FillRect(mem, &corner, green);
  // The strip must leave the DC before the DC is deleted, so the caller gets a bitmap that is free
  // to be used elsewhere. The caller then owns it.
  SelectObject(mem, old);
  DeleteDC(mem);
  for (HBRUSH b : {magenta, red, green, blue}) DeleteObject(b);
  return strip;
}

// A memory DC on a white 16 x 16 bitmap.
struct Target {
  // The three members are set up in the order they are declared, and that order matters: the
  // bitmap needs the DC, and the selection needs both.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 16, 16);
  HGDIOBJ old = SelectObject(dc, bmp);
  Target() {
    RECT all{0, 0, 16, 16};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Target() {
    // GDI does not delete a bitmap that is still selected, so the old one goes back in first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
};

class ImageListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 0);
    ASSERT_NE(list, nullptr);
    HBITMAP strip = MakeStrip(nullptr);
    // Returns the index of the first new image, 0 in an empty list. Magenta pixels become
    // transparent. The list keeps its own copy, so the strip can be deleted at once.
    ASSERT_EQ(ImageList_AddMasked(list, strip, kMagenta), 0);
    DeleteObject(strip);
  }
  void TearDown() override { EXPECT_TRUE(ImageList_Destroy(list)); }
  HIMAGELIST list = nullptr;
};

}  // namespace

TEST_F(ImageListTest, MaskedStripBecomesCellsWithTransparentBackground) {
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);
  Target t;
  ASSERT_TRUE(ImageList_Draw(list, 0, t.dc, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(GetPixel(t.dc, 0, 0), RGB(255, 255, 255)) << "background pixels stay";
  EXPECT_EQ(GetPixel(t.dc, 15, 15), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(t.dc, 8, 8), kRed);
  // ILD_NORMAL without a background colour is transparent too; with one it fills.
  Target n;
  ImageList_Draw(list, 0, n.dc, 0, 0, ILD_NORMAL);
  EXPECT_EQ(GetPixel(n.dc, 0, 0), RGB(255, 255, 255));
  // Returns the previous colour; CLR_NONE shows that no background was set until now.
  EXPECT_EQ(ImageList_SetBkColor(list, RGB(1, 2, 3)), static_cast<COLORREF>(CLR_NONE));
  ImageList_Draw(list, 0, n.dc, 0, 0, ILD_NORMAL);
  EXPECT_EQ(GetPixel(n.dc, 0, 0), RGB(1, 2, 3));
  Target tr;
  ImageList_Draw(list, 0, tr.dc, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(GetPixel(tr.dc, 0, 0), RGB(255, 255, 255));
  // Out of range: refused, nothing drawn.
  EXPECT_FALSE(ImageList_Draw(list, 3, t.dc, 0, 0, ILD_NORMAL));
  // The valid indices are 0 to 2, so both 3 and -1 are refused.
  EXPECT_FALSE(ImageList_Draw(list, -1, t.dc, 0, 0, ILD_NORMAL));
}

// The tint is checked at (8, 8), where the plain image is pure red (255, 0, 0).
TEST_F(ImageListTest, BlendStylesTintTheImageOnly) {
  Target normal, blend25, blend50;
  ImageList_Draw(list, 0, normal.dc, 0, 0, ILD_NORMAL);
  ImageList_Draw(list, 0, blend25.dc, 0, 0, ILD_BLEND25);
  // ILD_SELECTED is the same flag as ILD_BLEND50.
  ImageList_Draw(list, 0, blend50.dc, 0, 0, ILD_SELECTED);
  const COLORREF n = GetPixel(normal.dc, 8, 8), b25 = GetPixel(blend25.dc, 8, 8), b50 = GetPixel(blend50.dc, 8, 8);
  EXPECT_NE(b25, n);
  EXPECT_NE(b50, b25);
  // Toward the highlight colour: 25% then 50% of the way.
  const COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_NEAR(GetRValue(b25), 255 * 0.75 + GetRValue(hl) * 0.25, 1);
  EXPECT_NEAR(GetRValue(b50), 255 * 0.5 + GetRValue(hl) * 0.5, 1);
  // Red has no blue part, so half of the highlight's blue is all that remains.
  EXPECT_NEAR(GetBValue(b50), GetBValue(hl) * 0.5, 1);
  EXPECT_EQ(GetPixel(blend50.dc, 0, 0), RGB(255, 255, 255)) << "transparent pixels stay transparent";
  // An explicit blend colour.
  Target green;
  ImageList_DrawEx(list, 0, green.dc, 0, 0, 0, 0, CLR_NONE, RGB(0, 255, 0), ILD_BLEND50);
  // Halfway from green 0 to 255 is 127.5, so the tolerance of 1 allows for rounding either way.
  EXPECT_NEAR(GetGValue(GetPixel(green.dc, 8, 8)), 128, 1);
}

TEST_F(ImageListTest, OverlayIsDrawnOnTop) {
  // Overlay numbers start at 1, so 0 is refused; on the next line it is image 7 that does not
  // exist.
  EXPECT_FALSE(ImageList_SetOverlayImage(list, 2, 0));
  EXPECT_FALSE(ImageList_SetOverlayImage(list, 7, 1));
  ASSERT_TRUE(ImageList_SetOverlayImage(list, 2, 1));
  Target plain, over;
  ImageList_Draw(list, 0, plain.dc, 0, 0, ILD_TRANSPARENT);
  ImageList_Draw(list, 0, over.dc, 0, 0, ILD_TRANSPARENT | INDEXTOOVERLAYMASK(1));
  EXPECT_EQ(GetPixel(plain.dc, 14, 14), RGB(255, 255, 255));
  // The point (14, 14) lies in the corner mark of cell 2, where cell 0 is transparent.
  EXPECT_EQ(GetPixel(over.dc, 14, 14), kGreen);
  EXPECT_EQ(GetPixel(over.dc, 8, 8), kRed) << "the image stays under the overlay";
  // An overlay number without an image draws nothing extra.
  Target none;
  ImageList_Draw(list, 0, none.dc, 0, 0, ILD_TRANSPARENT | INDEXTOOVERLAYMASK(2));
  EXPECT_EQ(GetPixel(none.dc, 14, 14), RGB(255, 255, 255));
}

TEST_F(ImageListTest, IconsRemoveDuplicateAndCuts) {
  HICON icon = ImageList_GetIcon(list, 0, ILD_NORMAL);
  ASSERT_NE(icon, nullptr);
  Target viaIcon, direct;
  ASSERT_TRUE(DrawIconEx(viaIcon.dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL));
  ImageList_Draw(list, 0, direct.dc, 0, 0, ILD_TRANSPARENT);
  // Steps of 3 sample 36 points, in the square as well as in the transparent border.
  for (int y = 0; y < 16; y += 3)
    for (int x = 0; x < 16; x += 3) EXPECT_EQ(GetPixel(viaIcon.dc, x, y), GetPixel(direct.dc, x, y));
  // A copy of the icon appended, and replacing image 1.
  EXPECT_EQ(ImageList_ReplaceIcon(list, -1, icon), 3);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 1, icon), 1);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 9, icon), -1);
  // The icon is destroyed before image 1 is drawn, which shows that the list holds its own pixels.
  EXPECT_TRUE(DestroyIcon(icon));
  Target replaced;
  ImageList_Draw(list, 1, replaced.dc, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(GetPixel(replaced.dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(replaced.dc, 8, 8), kRed);

  HIMAGELIST copy = ImageList_Duplicate(list);
  ASSERT_NE(copy, nullptr);
  // The list had four images and loses one, while the copy keeps four: the two are independent.
  EXPECT_TRUE(ImageList_Remove(list, 0));
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  EXPECT_EQ(ImageList_GetImageCount(copy), 4);
  EXPECT_FALSE(ImageList_Remove(list, 5));
  // Index -1 removes the whole content but leaves the list itself valid.
  EXPECT_TRUE(ImageList_Remove(copy, -1));
  EXPECT_EQ(ImageList_GetImageCount(copy), 0);
  EXPECT_TRUE(ImageList_Destroy(copy));
  // The handle stopped being valid with the first call, so the second is refused.
  EXPECT_FALSE(ImageList_Destroy(copy));
  // Drawing a part of an image.
  Target part;
  // An 8 x 8 part reaches no further than pixel 7, so (14, 14) stays white.
  ImageList_DrawEx(list, 2, part.dc, 0, 0, 8, 8, CLR_NONE, CLR_NONE, ILD_TRANSPARENT);
  EXPECT_EQ(GetPixel(part.dc, 14, 14), RGB(255, 255, 255));
}

TEST(Icons, IconFromBitmapsKeepsAlphaOrMask) {
  // A colour bitmap with a mask: white mask pixels are transparent.
  HBITMAP color = CreateCompatibleBitmap(nullptr, 4, 4);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, color);
  RECT all{0, 0, 4, 4};
  HBRUSH red = CreateSolidBrush(kRed);
  FillRect(dc, &all, red);
  // The bitmap is taken out of the DC before the icon is made from it.
  SelectObject(dc, old);
  // Rows of a 1-bit bitmap are padded to 16 bits, so four rows need eight bytes. In the first,
  // 0xC0 is binary 11000000: pixels 0 and 1 are set, 2 and 3 are clear.
  const uint8_t maskBits[] = {0xC0, 0, 0, 0, 0, 0, 0, 0};  // two top-left pixels transparent
  HBITMAP mask = CreateBitmap(4, 4, 1, 1, maskBits);
  ICONINFO ii{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  Target t;
  // Width and height of 0 without DI_DEFAULTSIZE mean the icon's own size.
  DrawIconEx(t.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(GetPixel(t.dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(t.dc, 1, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(t.dc, 2, 0), kRed);
  EXPECT_EQ(GetPixel(t.dc, 3, 3), kRed);
  EXPECT_EQ(GetPixel(t.dc, 5, 5), RGB(255, 255, 255)) << "drawn at its own 4 x 4 size";
  ICONINFO back{};
  ASSERT_TRUE(GetIconInfo(icon, &back));
  BITMAP bm{};
  GetObjectW(back.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 4);
  // GetIconInfo hands out new bitmaps that the caller must delete.
  DeleteObject(back.hbmColor);
  DeleteObject(back.hbmMask);
  DestroyIcon(icon);
  DeleteObject(mask);
  DeleteObject(color);
  DeleteObject(red);
  DeleteDC(dc);
}
