// Inside the window layer: presenters, the widgets that show windows of the GUI
// thread. A presenter is made in WM_NCCREATE by the factory registered for the kind
// its class procedure names (a system class name; "" the generic window), gets the
// window's handle, and is told of every change the kernel makes (geometry,
// visibility and focus are applied to its widget by the backend; text, style and
// control state come through Changed). The window's state stays in the kernel: a
// presenter shows it and reports what the user did to its widget back through the
// control's Qt-free calls. Qt-free: QWidget and QEvent are only named.
#pragma once

#include "platform/win/UiBackend.h"

class QObject;
class QWidget;
class QEvent;

namespace kel::qtui {

class Presenter {
 public:
  explicit Presenter(HWND hwnd) : m_hwnd(hwnd) {}
  virtual ~Presenter() = default;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  HWND Hwnd() const { return m_hwnd; }
  // The widget that shows the window; the presenter owns it.
  virtual QWidget* Widget() const = 0;
  // Text, style or control state changed (kel::win::kChange...).
  virtual void Changed(UINT what, WPARAM wParam, LPARAM lParam) {}
  // Default processing of an input message: event is the toolkit event kept for it
  // (or one made from the message), receiver the widget it goes to. The base sends it.
  virtual void Replay(QEvent* event, QWidget* receiver, const MSG& msg);

 private:
  HWND m_hwnd;
};

// Makes the presenter of a window; parent is the parent window's widget (null for a
// top-level window, whose flags the backend sets).
using PresenterFactory = Presenter* (*)(HWND hwnd, const CREATESTRUCTW& cs, QWidget* parent);
// Registers the factory for a kind (names compare without case); call at load time.
bool RegisterPresenter(const char16_t* kind, PresenterFactory factory);

// Sends a widget's input (and that of its inner widgets, when the presenter calls it
// for them) through the kernel as messages of hwnd.
void RouteInput(QWidget* widget, HWND hwnd);
// The widget of a window, or null.
QWidget* WidgetOf(HWND hwnd);
// The window a widget shows (or routes the input of), or null.
HWND WindowOfWidget(const QObject* widget);
// After a loop of the toolkit's own had the keyboard (a popup menu, a message box): a
// modifier released meanwhile (the Alt of Alt+F or Alt+F4) is up for the program too.
void ForgetModifiersReleasedMeanwhile();

}  // namespace kel::qtui
