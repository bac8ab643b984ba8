// Icon and bitmap statics as the window layer draws them, on dialog 106 of KelTestRes:
// 1061 an SS_ICON naming icon 1002 (16 x 16 blue and transparent squares), 1062 and
// 1063 SS_ICON statics without an image, 1064 an SS_BITMAP naming bitmap 1001 (4 x 2),
// 1065 an SS_ICON that never gets one, 1066 a 48 x 48 SS_ICON | SS_CENTERIMAGE; and
// the system icons (LoadIconW with no module).
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <functional>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/shell/ShellInfo.h"
#include "platform/win/Dialog.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/ui/UiTestSupport.h"

namespace static_images_test {

HMODULE ImagesRes() {
  static HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  return res;
}

RECT ClientRectIn(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// What an image looks like drawn at (x, y) on a w x h area of the colour bg, through the
// drawing calls a program uses.
QImage Composed(HANDLE image, bool icon, int x, int y, int w, int h, QRgb bg) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP canvas = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ old = SelectObject(dc, canvas);
  HBRUSH brush = CreateSolidBrush(RGB(qRed(bg), qGreen(bg), qBlue(bg)));
  RECT all{0, 0, w, h};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  if (image && icon) {
    DrawIconEx(dc, x, y, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
  } else if (image) {
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ was = SelectObject(src, image);
    BITMAP bm{};
    GetObjectW(image, sizeof bm, &bm);
    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
    SelectObject(src, was);
    DeleteDC(src);
  }
  QImage out(w, h, QImage::Format_RGB32);
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      const COLORREF c = GetPixel(dc, px, py);
      out.setPixel(px, py, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  return out;
}

// The pixels where two pictures differ by more than a rounding step in any channel.
int Differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 3 || std::abs(qGreen(p) - qGreen(q)) > 3 || std::abs(qBlue(p) - qBlue(q)) > 3)
        ++n;
    }
  return n;
}

class StaticImages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(ImagesRes(), nullptr);
    dialog_ = CreateDialogParamW(ImagesRes(), MAKEINTRESOURCEW(106), nullptr, nullptr, 0);
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOWNORMAL);
    SetFocus(nullptr);
  }
  void TearDown() override {
    if (dialog_) DestroyWindow(dialog_);
  }

  // The control's area of a picture of the dialog, and the dialog's own colour.
  QImage Shown(int id) {
    kel::test::PumpUi();
    const QImage all = kel::test::GrabWindow(dialog_).convertToFormat(QImage::Format_RGB32);
    const RECT r = ClientRectIn(dialog_, GetDlgItem(dialog_, id));
    return all.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  QRgb Face() {
    kel::test::PumpUi();
    return kel::test::GrabWindow(dialog_).pixel(295, 115);  // no control there
  }
  SIZE SizeOf(int id) {
    RECT r{};
    GetClientRect(GetDlgItem(dialog_, id), &r);
    return SIZE{r.right, r.bottom};
  }

  HWND dialog_ = nullptr;
};

TEST_F(StaticImages, EachKindShowsItsImageAtItsPlaceAndNothingWithoutOne) {
  struct Case {
    const char* what;
    int id;
    bool icon;
    // Gives the control its image (or none) and returns the image it should show.
    std::function<HANDLE(HWND control)> give;
    SIZE size;    // the control's size afterwards
    POINT place;  // where the image stands in it
  };
  HICON warning = LoadIconW(nullptr, IDI_WARNING);
  auto small = static_cast<HICON>(LoadImageW(ImagesRes(), MAKEINTRESOURCEW(1002), IMAGE_ICON, 24, 24, 0));
  auto own = static_cast<HICON>(LoadImageW(ImagesRes(), MAKEINTRESOURCEW(1002), IMAGE_ICON, 0, 0, 0));
  ASSERT_NE(warning, nullptr);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(own, nullptr);
  const Case cases[] = {
      {"icon named by the template (at the default icon size)", 1061, true,
       [](HWND c) { return reinterpret_cast<HANDLE>(SendMessageW(c, STM_GETICON, 0, 0)); }, {32, 32}, {0, 0}},
      {"STM_SETICON with the system warning icon", 1062, true,
       [&](HWND c) {
         EXPECT_EQ(SendMessageW(c, STM_SETICON, reinterpret_cast<WPARAM>(warning), 0), 0);
         return static_cast<HANDLE>(warning);
       },
       {32, 32}, {0, 0}},
      {"STM_SETIMAGE with a 24-pixel icon", 1063, true,
       [&](HWND c) {
         EXPECT_EQ(SendMessageW(c, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(small)), 0);
         return static_cast<HANDLE>(small);
       },
       {24, 24}, {0, 0}},
      {"bitmap named by the template", 1064, false,
       [](HWND c) { return reinterpret_cast<HANDLE>(SendMessageW(c, STM_GETIMAGE, IMAGE_BITMAP, 0)); }, {4, 2}, {0, 0}},
      {"no image", 1065, true, [](HWND) { return HANDLE(nullptr); }, {32, 32}, {0, 0}},
      {"SS_CENTERIMAGE keeps its size and centres the icon", 1066, true,
       [&](HWND c) {
         SendMessageW(c, STM_SETICON, reinterpret_cast<WPARAM>(own), 0);
         return static_cast<HANDLE>(own);
       },
       {48, 48}, {16, 16}},
  };
  const QRgb face = Face();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND control = GetDlgItem(dialog_, c.id);
    ASSERT_NE(control, nullptr);
    const HANDLE image = c.give(control);
    EXPECT_EQ(reinterpret_cast<HANDLE>(SendMessageW(control, STM_GETIMAGE, c.icon ? IMAGE_ICON : IMAGE_BITMAP, 0)),
              image);
    if (c.id != 1065) { EXPECT_NE(image, nullptr); }
    const SIZE size = SizeOf(c.id);
    EXPECT_EQ(size.cx, c.size.cx);
    EXPECT_EQ(size.cy, c.size.cy);
    const QImage expected = Composed(image, c.icon, c.place.x, c.place.y, size.cx, size.cy, face);
    const QImage shown = Shown(c.id);
    EXPECT_EQ(Differing(shown, expected), 0);
    // The image is really there (not the dialog's colour alone), and only with one.
    const QImage blank = Composed(nullptr, c.icon, 0, 0, size.cx, size.cy, face);
    EXPECT_EQ(Differing(shown, blank) > 0, image != nullptr);
  }
  DestroyWindow(dialog_);
  dialog_ = nullptr;
  DestroyIcon(small);
  DestroyIcon(own);
}

TEST_F(StaticImages, ANewImageRepaintsAndTheSetCallReturnsTheOldOne) {
  HWND control = GetDlgItem(dialog_, 1062);
  HICON information = LoadIconW(nullptr, IDI_INFORMATION), error = LoadIconW(nullptr, IDI_ERROR);
  const QRgb face = Face();
  EXPECT_EQ(SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(information), 0), 0);
  EXPECT_EQ(Differing(Shown(1062), Composed(information, true, 0, 0, 32, 32, face)), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(error), 0)),
            information);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0)), error);
  EXPECT_EQ(Differing(Shown(1062), Composed(error, true, 0, 0, 32, 32, face)), 0);
  EXPECT_GT(Differing(Composed(information, true, 0, 0, 32, 32, face), Composed(error, true, 0, 0, 32, 32, face)), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(control, STM_SETICON, 0, 0)), error);
  EXPECT_EQ(SendMessageW(control, STM_GETICON, 0, 0), 0);
  EXPECT_EQ(Differing(Shown(1062), Composed(nullptr, true, 0, 0, 32, 32, face)), 0);
}

// The system icons are the toolkit's message-box icons, one shared handle per id that
// DestroyIcon leaves alive; another size is an icon of the caller's own.
TEST(SystemIcons, AreTheMessageBoxIconsSharedPerId) {
  struct Case {
    LPCWSTR id;
    QStyle::StandardPixmap pixmap;
  } cases[] = {
      {IDI_WARNING, QStyle::SP_MessageBoxWarning},
      {IDI_INFORMATION, QStyle::SP_MessageBoxInformation},
      {IDI_ERROR, QStyle::SP_MessageBoxCritical},
      {IDI_QUESTION, QStyle::SP_MessageBoxQuestion},
  };
  const QRgb white = qRgb(255, 255, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(reinterpret_cast<ULONG_PTR>(c.id));
    HICON icon = LoadIconW(nullptr, c.id);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, c.id), icon);
    EXPECT_EQ(static_cast<HICON>(LoadImageW(nullptr, c.id, IMAGE_ICON, 0, 0, LR_SHARED)), icon);
    QImage style(32, 32, QImage::Format_RGB32);
    style.fill(white);
    {
      QPainter p(&style);
      p.drawPixmap(0, 0, QApplication::style()->standardIcon(c.pixmap).pixmap(32, 32));
    }
    EXPECT_EQ(Differing(Composed(icon, true, 0, 0, 32, 32, white), style), 0);
    EXPECT_TRUE(DestroyIcon(icon));
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));  // still alive
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    auto sixteen = static_cast<HICON>(LoadImageW(nullptr, c.id, IMAGE_ICON, 16, 16, 0));
    ASSERT_NE(sixteen, nullptr);
    EXPECT_NE(sixteen, icon);
    ASSERT_TRUE(GetIconInfo(sixteen, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    EXPECT_TRUE(DestroyIcon(sixteen));
    EXPECT_FALSE(GetIconInfo(sixteen, &info));
  }
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(40000)), nullptr);  // no such system icon
  EXPECT_EQ(LoadImageW(nullptr, IDI_WARNING, IMAGE_BITMAP, 0, 0, 0), nullptr);
}

}  // namespace static_images_test
