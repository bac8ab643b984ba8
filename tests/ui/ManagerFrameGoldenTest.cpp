// The background manager's frame as it shows: the menu as a command bar, the toolbar,
// the themes view and the status bar, against the golden PNG
// tests/fixtures/ui/goldens/manager_frame.png (KELMIR_UPDATE_GOLDENS=1 writes it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/qtui/Presenter.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(ManagerFrameGolden, FrameWithItsBarsAndTheThemesView) {
  CManagerFrame frame;
  ASSERT_NE(frame.CreateFrame(), nullptr);
  MoveWindow(frame.m_hWnd, 0, 0, 640, 400, FALSE);
  ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
  SetFocus(nullptr);
  QApplication::processEvents();
  QWidget* widget = kel::qtui::WidgetOf(frame.m_hWnd);
  ASSERT_NE(widget, nullptr);
  QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const std::string path = kel::test::FixturesFolder("ui") + "/goldens/manager_frame.png";
  if (std::getenv("KELMIR_UPDATE_GOLDENS")) {
    ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG")) << path;
  } else {
    QImage golden(QString::fromStdString(path));
    ASSERT_FALSE(golden.isNull()) << "no golden " << path << " (KELMIR_UPDATE_GOLDENS=1 writes it)";
    golden = golden.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shot.size(), golden.size());
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) differing += shot.pixel(x, y) != golden.pixel(x, y);
    EXPECT_EQ(differing, 0) << "pixels differ from " << path;
  }
  DestroyWindow(frame.m_hWnd);
}

}  // namespace
