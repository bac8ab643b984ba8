// The bitmaps that the programs load from the resource library SarvineRes, one row a
// bitmap: each is there, cut into cells of the size its users draw, long enough for
// every cell they use, and each used cell shows a picture with its mask colour
// transparent around it. The shared lists of the drawing primitives come from the same
// bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageList.h"

namespace {

// Every image of the shared article lists that a window or a menu draws: article
// kinds, folders, views, sharing and theme states, overlays, message states, the
// status bar's animations and the navigation bar's pages.
const std::vector<int> kListImages = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29,
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 43, 44, 45, 46, 47, 48, 50, 51, 52, 53, 54, 55, 56, 57, 58, 63,
    64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 90, 91,
    92, 93};

std::vector<int> Cells(int count) {
  std::vector<int> out(count);
  for (int i = 0; i < count; ++i) out[i] = i;
  return out;
}

struct LibraryBitmap {
  UINT id;
  const char* user;
  int cx, cy;                     // the cell size its users cut it into
  COLORREF mask;                  // the colour made transparent; CLR_NONE: none
  std::vector<int> used;          // the cells the code draws
  MImageListT<1>& (*shared)();    // the drawing primitives' list made from it, if any
};

const std::vector<LibraryBitmap>& Bitmaps() {
  using namespace KelmirGUIPrimitives;
  static const std::vector<LibraryBitmap> rows = {
      {100, "about box picture", 0, 0, CLR_NONE, {0}, nullptr},
      {263, "wizards' header picture", 0, 0, CLR_NONE, {0}, nullptr},
      {264, "wizards' watermark", 0, 0, CLR_NONE, {0}, nullptr},
      {215, "article images, small", 16, 16, RGB(255, 0, 255), kListImages, &GetImlListView},
      {224, "header sort marks", 10, 10, RGB(0, 128, 128), {0, 1}, &GetImlHeader},
      {230, "check boxes and roles", 16, 16, RGB(0, 128, 128), Cells(7), nullptr},
      {261, "role pictures, large", 32, 32, RGB(255, 0, 255), Cells(12), &GetImlFaces},
      {266, "role pictures, small", 16, 16, RGB(255, 0, 255), Cells(12), &GetImlFacesSmall},
      {271, "mind map markers", 11, 11, RGB(255, 0, 255), {0, 1}, nullptr},
      {287, "article images, large", 32, 32, RGB(255, 0, 255), kListImages, &GetImlListViewBig},
      {300, "mind map preview toolbar", 16, 16, CLR_NONE, Cells(4), nullptr},
      {305, "tip of the day header", 32, 32, RGB(255, 255, 255), {0}, nullptr},
      {328, "sync and busy states", 16, 16, RGB(255, 255, 255), Cells(12), nullptr},
      {365, "members pane and online state", 16, 16, RGB(255, 0, 255), Cells(9), nullptr},
      {380, "tools", 16, 16, RGB(192, 192, 192), {0, 1, 2}, &GetImlTools},
      {283, "article windows' toolbar", 16, 16, CLR_NONE, Cells(14), nullptr},
  };
  return rows;
}

// A memory DC on a bitmap filled with a colour no picture uses.
class BitmapCanvas {
 public:
  static constexpr COLORREF kProbe = RGB(1, 2, 3);
  BitmapCanvas(int w, int h) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateCompatibleBitmap(dc_, w, h);
    old_ = SelectObject(dc_, bmp_);
    HBRUSH brush = CreateSolidBrush(kProbe);
    RECT all{0, 0, w, h};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~BitmapCanvas() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  BitmapCanvas(const BitmapCanvas&) = delete;
  BitmapCanvas& operator=(const BitmapCanvas&) = delete;
  HDC dc() const { return dc_; }
  // Pixels drawn over the probe colour, and pixels left as they were.
  int Drawn() const { return Count(true); }
  int Left() const { return Count(false); }

 private:
  int Count(bool drawn) const {
    int n = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) n += (GetPixel(dc_, x, y) != kProbe) == drawn ? 1 : 0;
    return n;
  }
  int w_, h_;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST(LibraryBitmaps, EveryBitmapTheProgramsLoadIsThereInCellsOfItsUsersSize) {
  HINSTANCE library = GetShareBaseModule().GetResourceInstance();
  ASSERT_NE(library, nullptr) << "SarvineRes beside the shared library";
  for (const LibraryBitmap& row : Bitmaps()) {
    SCOPED_TRACE(testing::Message() << row.id << " (" << row.user << ")");
    HBITMAP strip = LoadBitmapW(library, MAKEINTRESOURCEW(row.id));
    ASSERT_NE(strip, nullptr);
    BITMAP info{};
    ASSERT_GT(GetObjectW(strip, sizeof info, &info), 0);
    const int cx = row.cx ? row.cx : info.bmWidth, cy = row.cy ? row.cy : info.bmHeight;
    EXPECT_EQ(info.bmHeight, cy);
    EXPECT_EQ(info.bmWidth % cx, 0) << "a strip of whole cells";
    const int last = *std::max_element(row.used.begin(), row.used.end());
    EXPECT_GT(info.bmWidth / cx, last) << "long enough for every used cell";

    // Each used cell, drawn as its users draw it: a picture, and (with a mask
    // colour) transparent where the picture is not.
    HIMAGELIST cells = row.mask == CLR_NONE ? ImageList_Create(cx, cy, ILC_COLOR32, 0, 0)
                                            : KelmirGUIPrimitives::CreateImlFromBitmap(strip, cx, cy, row.mask);
    if (row.mask == CLR_NONE) ImageList_Add(cells, strip, nullptr);
    ASSERT_NE(cells, nullptr);
    for (int index : row.used) {
      SCOPED_TRACE(index);
      BitmapCanvas canvas(cx, cy);
      ASSERT_TRUE(ImageList_Draw(cells, index, canvas.dc(), 0, 0, ILD_TRANSPARENT));
      EXPECT_GT(canvas.Drawn(), 0) << "an empty cell";
      if (row.mask != CLR_NONE) { EXPECT_GT(canvas.Left(), 0) << "nothing transparent: a wrong mask colour?"; }
    }
    ImageList_Destroy(cells);
    DeleteObject(strip);

    if (row.shared) {
      HIMAGELIST list = row.shared();
      ASSERT_NE(list, nullptr);
      int w = 0, h = 0;
      ASSERT_TRUE(ImageList_GetIconSize(list, &w, &h));
      EXPECT_EQ(w, cx);
      EXPECT_EQ(h, cy);
      EXPECT_EQ(ImageList_GetImageCount(list), info.bmWidth / cx);
    }
  }
}

TEST(LibraryBitmaps, TheLargeAndSmallListsHoldTheSamePictures) {
  // A role's picture and an article's image are indexes valid in both sizes.
  using namespace KelmirGUIPrimitives;
  EXPECT_EQ(GetImlListView().GetImageCount(), GetImlListViewBig().GetImageCount());
  EXPECT_EQ(GetImlFaces().GetImageCount(), GetImlFacesSmall().GetImageCount());
}

}  // namespace
