// Typing into the article windows of the client's tests through the real widgets:
// a field, the HTML editor of a window (its rich-text page). The caller's loop takes
// the input (the windows' filters see it) before anything is checked.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <utility>
#include <QTextBrowser>
#include <QWidget>

#include "client/FloatWnd.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "platform/html/HtmlView.h"
#include "platform/qtui/Presenter.h"

namespace kel::test {

// Answers the thread's messages as the program's loop does, each offered to the
// windows' filters first (filter true: taken), and Qt's events; twice over, so that
// what the first round posted is answered too.
inline void PumpThroughFilters(const std::function<bool(MSG*)>& filter) {
  for (int round = 0; round < 2; ++round) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (filter(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    QApplication::processEvents();
  }
}

// A window made with the arguments, created without an owner and kept in the list
// (which owns it); created is false when the window could not be made.
template <class Wnd, class List, class... Args>
Wnd& KeepCreated(List& list, bool* created, Args&&... args) {
  auto made = std::make_unique<Wnd>(std::forward<Args>(args)...);
  Wnd& wnd = *made;
  list.push_back(std::move(made));
  *created = wnd.CreateFloat(nullptr) != nullptr;
  return wnd;
}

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

// A click of the window's save button (on a toolbar, at its place there).
inline void ClickSave(CFloatWndBase& wnd) {
  HWND control = wnd.GetSaveButton();
  ASSERT_NE(control, nullptr);
  QWidget* widget = kel::qtui::WidgetOf(control);
  ASSERT_NE(widget, nullptr);
  const POINT at = wnd.GetSaveButtonPoint();
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(at.x, at.y));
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
