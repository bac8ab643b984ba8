// The colour combo box's owner drawing, painted through the window layer.
#include <gtest/gtest.h>

#include "kelmirshare/controls/input/ColorCombo.h"
#include "platform/gdi/Gdi.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

// The combo box is a real owner-drawn window, but it gets no items: the test hands DrawItem a
// structure it has filled itself.
struct ColorComboFixture : ::testing::Test {
  Recorder rec;
  HWND combo = nullptr;
  void SetUp() override { combo = rec.Create(WC_COMBOBOXW, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS); }
  void TearDown() override { DestroyWindow(combo); }
};

TEST_F(ColorComboFixture, AnEntryDrawsItsSwatchInItsColour) {
  CColorComboBox box;
  box = combo;
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  // Made from the screen DC, not from dc: a new memory DC holds a monochrome bitmap, and a bitmap
  // compatible with it could not show the red.
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 100, 16);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_COMBOBOX;
  item.itemID = 9;
  item.itemData = RGB(255, 0, 0);
  item.hDC = dc;
  item.rcItem = RECT{0, 0, 100, 16};
  box.DrawItem(&item);
  EXPECT_EQ(::GetPixel(dc, 10, 8), RGB(255, 0, 0)) << "inside the swatch";
  EXPECT_EQ(::GetPixel(dc, 1, 8), RGB(4, 0, 0)) << "its frame";
  EXPECT_EQ(::GetPixel(dc, 98, 1), static_cast<COLORREF>(::GetSysColor(COLOR_WINDOW))) << "the background";

  // Draws over the first picture with the item's data still red, so the grey-state colour at the
  // same point shows that the disabled state overrides the item's own colour.
  item.itemState = ODS_DISABLED;
  box.DrawItem(&item);
  EXPECT_EQ(::GetPixel(dc, 10, 8), static_cast<COLORREF>(::GetSysColor(COLOR_INACTIVECAPTIONTEXT)));
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  ::ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace kel::test
