// Typing into the article windows of the client's tests through the real widgets:
// a field, the HTML editor of a window (its rich-text page). The caller's loop takes
// the input (the windows' filters see it) before anything is checked.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QTextBrowser>
#include <QWidget>

#include "client/FloatWnd.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "platform/html/HtmlView.h"
#include "platform/qtui/Presenter.h"

namespace kel::test {

inline CString WindowTextOf(HWND wnd) {
  char16_t buffer[1024] = {};
  GetWindowTextW(wnd, buffer, 1024);
  return CString(buffer);
}

// The first window below parent (depth first) with the control id, visible unless
// hidden ones are asked for too.
inline HWND FindControl(HWND parent, int id, bool hiddenToo = false) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id && (hiddenToo || IsWindowVisible(child))) return child;
    if (HWND inner = FindControl(child, id, hiddenToo)) return inner;
  }
  return nullptr;
}

// Keys typed into a field, which gets the keyboard first.
inline void TypeIntoField(HWND field, const char* text) {
  ASSERT_NE(field, nullptr);
  QWidget* widget = kel::qtui::WidgetOf(field);
  ASSERT_NE(widget, nullptr);
  SetFocus(field);
  QTest::keyClicks(widget, QString::fromLatin1(text));
}

// Keys typed into the window's HTML editor, which gets the keyboard first.
inline void TypeIntoEditor(CFloatWndBase& wnd, const char* text) {
  ASSERT_NE(wnd.GetEditor(), nullptr);
  HWND doc = kel::html::DocumentWindow(wnd.GetEditor()->m_hWnd);
  ASSERT_NE(doc, nullptr);
  auto* body = kel::qtui::WidgetOf(doc)->findChild<QTextBrowser*>();
  ASSERT_NE(body, nullptr);
  wnd.GetEditor()->SetFocus();
  QTest::keyClicks(body, QString::fromLatin1(text));
}

}  // namespace kel::test
