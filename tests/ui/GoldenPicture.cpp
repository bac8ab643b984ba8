/*
 * Turns a window into pixels through its Qt widget, then either saves them as the golden or loads
 * the golden and counts unequal pixels. The checks are fatal and end just this function, so a
 * calling test runs on after a failure.
 */
#include "tests/ui/GoldenPicture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>

#include "platform/qtui/Presenter.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {
std::string GoldenPath(const std::string& name) { return kel::test::FixturesFolder("ui") + "/goldens/" + name + ".png"; }

}  // namespace

void ExpectLooksLikeGolden(HWND hwnd, const std::string& name) {
  QWidget* widget = kel::qtui::WidgetOf(hwnd);
  ASSERT_NE(widget, nullptr);
  QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(shot.isNull());
  const std::string path = GoldenPath(name);
  if (std::getenv("KELMIR_UPDATE_GOLDENS")) {
    ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG")) << path;
    return;
  }
  QImage golden(QString::fromStdString(path));
  ASSERT_FALSE(golden.isNull()) << "no golden " << path << " (KELMIR_UPDATE_GOLDENS=1 writes it)";
  golden = golden.convertToFormat(QImage::Format_ARGB32);
  // Sizes must agree before the loop, which walks the shot's bounds and reads the golden at the
  // same coordinates.
  ASSERT_EQ(shot.size(), golden.size()) << name;
  int differing = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) differing += shot.pixel(x, y) != golden.pixel(x, y);
  EXPECT_EQ(differing, 0) << name << ": pixels differ from " << path;
}

}  // namespace kel::test
