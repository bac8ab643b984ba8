// A window's icon (WM_SETICON) on the screen: the window keeps the icons it is given
// and shows the big one, else the small one; the first icon becomes the program's, for
// its other windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include <vector>

#include "platform/qtui/Presenter.h"
#include "platform/shell/ShellInfo.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

namespace {

// One colour throughout, so any pixel identifies the icon. The caller destroys it.
HICON Solid(uint32_t argb) {
  kel::shell::IconSource source;
  source.width = source.height = 16;
  source.pixels.assign(16 * 16, argb);
  return kel::shell::CreateIconFromSource(source);
}

// Returns an invalid colour when there is no widget or no icon, which is how the steps below write
// "no icon". Building the colour from the pixel drops its alpha, so it compares equal to the
// opaque constants.
QColor IconShown(HWND hwnd) {
  QWidget* w = kel::qtui::WidgetOf(hwnd);
  if (!w || w->windowIcon().isNull()) return QColor();
  return QColor(w->windowIcon().pixmap(16, 16).toImage().pixel(8, 8));
}

TEST(WindowIcon, TheWindowShowsItsBigIconElseItsSmallOne) {
  HWND window = CreateWindowExW(0, u"Static", u"Icons", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HICON red = Solid(0xFFFF0000), blue = Solid(0xFF0000FF);
  struct Step {
    const char* name;
    WPARAM which;
    HICON icon;
    HICON previous;
    QColor shown;  // invalid: no icon
  };
  // The steps share one window and must run in this order: each previous icon was set by an
  // earlier step. After the third, big is empty and small still red, so red shows again.
  const Step steps[] = {
      {"a small icon", ICON_SMALL, red, nullptr, QColor(255, 0, 0)},
      {"a big icon is shown before the small one", ICON_BIG, blue, nullptr, QColor(0, 0, 255)},
      {"the big one taken away", ICON_BIG, nullptr, blue, QColor(255, 0, 0)},
      {"the small one too", ICON_SMALL, nullptr, red, QColor()},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_SETICON, s.which, reinterpret_cast<LPARAM>(s.icon))),
              s.previous);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, s.which, 0)), s.icon);
    // Lets Qt handle its pending events before the widget's icon is read.
    QApplication::processEvents();
    EXPECT_EQ(IconShown(window), s.shown);
  }
  // Both of the window's own icons are gone by now, yet the program's icon stays.
  EXPECT_FALSE(QApplication::windowIcon().isNull()) << "the program's icon for its other windows";
  DestroyWindow(window);
  DestroyIcon(red);
  DestroyIcon(blue);
}

}  // namespace
