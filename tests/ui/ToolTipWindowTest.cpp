// The tooltip control on screen: its tip window shows the tool's text where the
// control places it, wraps at the maximum width, and goes away when the tip hides.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QVariant>
#include <QWidget>

#include "platform/gdi/Gdi.h"
#include "platform/win/Window.h"
#include "platform/win/controls/CommCtrl.h"

namespace {

// Matches the tip's handle as a plain number against the widget's kelHwnd property and never uses
// it as a window, so the search also works with the handle of a tip already destroyed and then
// gives null.
QWidget* TipWidgetOf(HWND tip) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("KelToolTip") &&
        w->property("kelHwnd").value<quintptr>() == reinterpret_cast<quintptr>(tip))
      return w;
  return nullptr;
}

TEST(ToolTipWindow, ShowsTheTextAtTheTrackingPointWrapsAndHides) {
  HWND owner = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 20, 20, 200, 100, nullptr, nullptr, nullptr,
                               nullptr);
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, owner,
                             nullptr, nullptr, nullptr);
  ASSERT_TRUE(tip);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // A tracking tool is shown by TTM_TRACKACTIVATE, not by hovering, and TTF_ABSOLUTE puts the tip
  // exactly at the tracked point. The position check below relies on both.
  tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = owner;
  tool.uId = 1;
  tool.lpszText = const_cast<LPWSTR>(u"Hello tip");
  ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
  QWidget* w = TipWidgetOf(tip);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->isVisible());

  SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(150, 120));
  SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  ASSERT_TRUE(w->isVisible());
  EXPECT_EQ(w->pos(), QPoint(150, 120));
  // Kept as the measure of one line for the wrapping check.
  const QSize oneLine = w->size();
  EXPECT_GT(oneLine.width(), 30);
  const QImage picture = w->grab().toImage();
  const COLORREF info = GetSysColor(COLOR_INFOBK);
  EXPECT_EQ(QColor(picture.pixel(2, 2)), QColor(GetRValue(info), GetGValue(info), GetBValue(info)));
  // Scans the middle row for one dark pixel and stops at the first, so the check depends on
  // neither font nor glyph shapes.
  bool inked = false;
  for (int x = 0; x < picture.width() && !inked; ++x)
    inked = qGray(picture.pixel(x, picture.height() / 2)) < 100;
  EXPECT_TRUE(inked) << "the text is drawn";

  SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 60);
  tool.lpszText = const_cast<LPWSTR>(u"A much longer tip text that must wrap");
  SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  // Hidden and activated again, so that the sizes below belong to a showing that began with the
  // new text and width.
  SendMessageW(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  EXPECT_FALSE(w->isVisible());
  SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  ASSERT_TRUE(w->isVisible());
  EXPECT_LE(w->width(), 60);
  // Eight pixels come off the line height before doubling: a 20-pixel single line asks for more
  // than 24.
  EXPECT_GT(w->height(), 2 * (oneLine.height() - 8)) << "wrapped onto several lines";

  DestroyWindow(tip);
  EXPECT_FALSE(TipWidgetOf(tip)) << "the tip window goes with the control";
  DestroyWindow(owner);
}

}  // namespace
