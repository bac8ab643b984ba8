// Bitmaps and icons of a resource library by id (KelTestRes: bitmap 1001, a 4 x 2
// strip with magenta mask corners; icon 1002, 16 x 16 blue and transparent squares).
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/win/Module.h"

namespace {

class ResourceImages : public ::testing::Test {
 protected:
  void SetUp() override {
    res_ = LoadLibraryW(u"KelTestRes.dll");
    ASSERT_NE(res_, nullptr);
  }
  void TearDown() override { FreeLibrary(res_); }
  HMODULE res_ = nullptr;
};

// The colour of each pixel of a bitmap, row by row.
std::vector<COLORREF> PixelsOf(HBITMAP bmp, int w, int h) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  std::vector<COLORREF> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(GetPixel(dc, x, y));
  SelectObject(dc, old);
  DeleteDC(dc);
  return out;
}

TEST_F(ResourceImages, BitmapsKeepTheirPixelsAndMaskColour) {
  HBITMAP bmp = LoadBitmapW(res_, MAKEINTRESOURCEW(1001));
  ASSERT_NE(bmp, nullptr);
  BITMAP info{};
  ASSERT_GT(GetObjectW(bmp, sizeof info, &info), 0);
  EXPECT_EQ(info.bmWidth, 4);
  EXPECT_EQ(info.bmHeight, 2);
  const COLORREF M = RGB(255, 0, 255), R = RGB(255, 0, 0), G = RGB(0, 128, 0), B = RGB(0, 0, 255);
  EXPECT_EQ(PixelsOf(bmp, 4, 2), (std::vector<COLORREF>{M, R, G, B, B, G, R, M}));
  DeleteObject(bmp);

  // LR_LOADTRANSPARENT: the top-left pixel's colour becomes the window colour.
  auto* clear = static_cast<HBITMAP>(LoadImageW(res_, MAKEINTRESOURCEW(1001), IMAGE_BITMAP, 0, 0, LR_LOADTRANSPARENT));
  ASSERT_NE(clear, nullptr);
  const COLORREF W = GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(PixelsOf(clear, 4, 2), (std::vector<COLORREF>{W, R, G, B, B, G, R, W}));
  DeleteObject(clear);
}

TEST_F(ResourceImages, IconsLoadAtTheAskedSize) {
  struct Case {
    HICON icon;
    int size;
  } cases[] = {
      {LoadIconW(res_, MAKEINTRESOURCEW(1002)), 32},
      {static_cast<HICON>(LoadImageW(res_, MAKEINTRESOURCEW(1002), IMAGE_ICON, 0, 0, 0)), 16},
      {static_cast<HICON>(LoadImageW(res_, u"#1002", IMAGE_ICON, 48, 48, 0)), 48},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.icon, nullptr) << c.size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(c.icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, c.size);
    EXPECT_EQ(bm.bmHeight, c.size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  // The icon's transparent squares stay transparent when drawn.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP canvas = CreateCompatibleBitmap(dc, 16, 16);
  HGDIOBJ old = SelectObject(dc, canvas);
  RECT all{0, 0, 16, 16};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, cases[1].icon, 16, 16, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 255, 255));
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
}

TEST_F(ResourceImages, MissingOrMistypedResourcesGiveNull) {
  EXPECT_EQ(LoadBitmapW(res_, MAKEINTRESOURCEW(1002)), nullptr);  // an icon, not a bitmap
  EXPECT_EQ(LoadIconW(res_, MAKEINTRESOURCEW(1001)), nullptr);
  EXPECT_EQ(LoadBitmapW(res_, MAKEINTRESOURCEW(4711)), nullptr);
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(1001)), nullptr);  // the program holds none
}

}  // namespace
