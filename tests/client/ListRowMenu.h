// A list's context menus as the user opens them in the client's tests: a right click
// on a row (the list selects the row unless it is among the selected ones) or on a
// column's header, through the real widgets; the menu is shown through the recording
// menu service, which answers with the command queued.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "kelmirshare/controls/lists/MultiLinesListBox.h"
#include "platform/qtui/Presenter.h"

namespace kel::test {

// A point inside the row, near its left end, in the list window's client area.
inline POINT RowPoint(HWND listWindow, int row) {
  RECT item{};
  SendMessageW(listWindow, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return POINT{item.left + 30, (item.top + item.bottom) / 2};
}

// The right click on the row; the caller's loop then answers what it posted.
inline void RightClickRow(CMultiLinesListBoxImpl& list, int row) {
  QWidget* widget = kel::qtui::WidgetOf(list.GetListHwnd());
  ASSERT_NE(widget, nullptr);
  const POINT at = RowPoint(list.GetListHwnd(), row);
  QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier, QPoint(at.x, at.y));
}

// The right click on the column's header button, at its middle.
inline void RightClickHeader(CMultiLinesListBoxImpl& list, int column) {
  QWidget* widget = kel::qtui::WidgetOf(list.GetHeaderHwnd());
  ASSERT_NE(widget, nullptr);
  RECT item{};
  SendMessageW(list.GetHeaderHwnd(), HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
  QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier,
                    QPoint((item.left + item.right) / 2, (item.top + item.bottom) / 2));
}

}  // namespace kel::test
