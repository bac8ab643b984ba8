// A paint DC over a paint event's painter: what the window part hands over through
// the painter hooks draws with the painter's own transform and clip.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/gdi/Gdi.h"
#include "platform/qtui/PaintHooks.h"

TEST(PaintDc, DrawsThroughThePainterWithinItsClipAndOffset) {
  const auto& hooks = kel::qtui::GetPainterDCHooks();
  ASSERT_NE(hooks.create, nullptr) << "the drawing part registers its maker at load";
  ASSERT_NE(hooks.release, nullptr);
  QImage image(40, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    // A child area at (10, 10) whose update region is its left half.
    painter.translate(10, 10);
    painter.setClipRect(QRect(0, 0, 10, 20));
    HDC dc = hooks.create(&painter, nullptr);
    ASSERT_NE(dc, nullptr);
    RECT all{0, 0, 20, 20};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    // The DC's own clip narrows the painter's.
    IntersectClipRect(dc, 0, 0, 10, 5);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &all, blue);
    EXPECT_EQ(GetPixel(dc, 1, 1), static_cast<COLORREF>(CLR_INVALID)) << "a paint DC cannot be read back";
    hooks.release(dc);
    DeleteObject(red);
    DeleteObject(blue);
    // The painter is left as it was given.
    EXPECT_EQ(painter.worldTransform(), QTransform::fromTranslate(10, 10));
    EXPECT_TRUE(painter.hasClipping());
  }
  EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(Qt::white)) << "outside the area";
  EXPECT_EQ(QColor(image.pixel(12, 12)), QColor(Qt::blue));
  EXPECT_EQ(QColor(image.pixel(12, 20)), QColor(Qt::red));
  EXPECT_EQ(QColor(image.pixel(25, 12)), QColor(Qt::white)) << "outside the update region";
}
