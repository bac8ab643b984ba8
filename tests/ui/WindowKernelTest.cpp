// The window kernel on Qt: creation and show order, geometry against the widgets,
// headless windows of workers, the GUI thread's waits inside Qt's loops, timers on a
// pinned clock, and input that goes through hooks, filters and procedures before it
// reaches a widget.
#include <gtest/gtest.h>

#include <QApplication>
#include <QApplicationStateChangeEvent>
#include <QCheckBox>
#include <QProgressBar>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/qtui/Presenter.h"
#include "platform/time/Clock.h"
#include "platform/win/UiBackend.h"
#include "platform/win/controls/BasicControls.h"

namespace {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// A window class whose procedure calls the handler given at creation.
LRESULT CALLBACK HandlerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The first message to carry the creation data stores the Handler pointer in the window's user
  // data before the lookup below, so the handler already sees WM_NCCREATE itself. The window keeps
  // the bare address and not a copy, so the Handler must outlive the window.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  // The pointer is null for a message that comes before WM_NCCREATE, and the Handler it points to
  // may be empty, as the ones named plain are. Both cases get the default handling.
  auto* h = reinterpret_cast<Handler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return h && *h ? (*h)(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The class is registered on the first call, whichever thread makes it, since a function's static
// is initialised once even when threads race for it. A failed registration is remembered and fails
// the expectation at each later call too.
const char16_t* TestClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &HandlerProc;
    wc.lpszClassName = u"KelUiTestWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return u"KelUiTestWindow";
}

// The handler travels as the creation parameter, where HandlerProc picks it up. The id goes in the
// menu argument, which the platform reads as the control id for a child window, so it means
// something just for WS_CHILD styles.
HWND Make(Handler* h, DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, int id = 0) {
  return CreateWindowExW(0, TestClass(), u"test", style, x, y, cx, cy, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, h);
}

// The messages of window life, in order.
bool IsLifeMessage(UINT m) {
  // The recorded sequences are compared as a whole, so a message not listed here, such as
  // WM_PAINT, is dropped and cannot upset them.
  switch (m) {
    case WM_NCCREATE: case WM_NCCALCSIZE: case WM_CREATE: case WM_SHOWWINDOW: case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED: case WM_MOVE: case WM_SIZE: case WM_DESTROY: case WM_NCDESTROY: case WM_ACTIVATE:
    case WM_NCACTIVATE: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_PARENTNOTIFY:
      return true;
    default:
      return false;
  }
}

// Logs the life messages and passes every message on to the default handling. The handler captures
// this object's address, so a Recorder must stay where it is while a window uses it; a copy would
// still log into the original.
struct Recorder {
  std::vector<UINT> log;
  Handler handler = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (IsLifeMessage(m)) log.push_back(m);
    return DefWindowProcW(w, m, wp, lp);
  };
  // Hands over the log and leaves it empty, so the next step starts from nothing.
  std::vector<UINT> Take() { return std::exchange(log, {}); }
};

// Handles what is waiting for this thread and returns once nothing is left; it does not wait for
// more.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TEST(WindowKernel, CreationShowSizeAndDestroyMessagesComeInThePlatformsOrder) {
  Recorder top, child;
  // A window made hidden gets no show or position messages. The lists below reuse this one as the
  // prefix of a visible creation.
  const std::vector<UINT> createHidden{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE};
  const std::vector<UINT> showChild{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED};
  const std::vector<UINT> showTop{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
                                  WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS};
  HWND parent = Make(&top.handler, WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
  ASSERT_TRUE(parent);
  EXPECT_EQ(top.Take(), createHidden);

  // The expected list is compared with the log of the recorder in who. What the other window heard
  // in the same step, for example the parent when its child is destroyed, is thrown away at the
  // start of the next step.
  struct Step {
    const char* what;
    std::function<void()> act;
    Recorder* who;
    std::vector<UINT> expected;
  };
  // Filled by the second step and captured by reference, so the later steps see the handle. The
  // steps depend on the state the earlier ones leave and cannot be reordered: the hide step
  // expects WM_KILLFOCUS because the step before it gave the child the focus.
  HWND kid = nullptr;
  const std::vector<Step> steps{
      {"show top-level", [&] { ShowWindow(parent, SW_SHOW); }, &top, showTop},
      {"create visible child",
       [&] { kid = Make(&child.handler, WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, parent, 7); },
       &child,
       [&] {
         // A visible creation is the hidden one followed by the show: five messages and then
         // three, eight in all.
         std::vector<UINT> v = createHidden;
         v.insert(v.end(), showChild.begin(), showChild.end());
         return v;
       }()},
      {"move and size", [&] { MoveWindow(kid, 8, 9, 60, 25, TRUE); }, &child,
       {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}},
      {"move only", [&] { SetWindowPos(kid, nullptr, 1, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, &child,
       {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}},
      {"focus", [&] { SetFocus(kid); }, &child, {WM_SETFOCUS}},
      {"hide child", [&] { ShowWindow(kid, SW_HIDE); }, &child,
       {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_KILLFOCUS}},
      {"show again", [&] { ShowWindow(kid, SW_SHOWNA); }, &child, showChild},
      {"destroy child", [&] { DestroyWindow(kid); }, &child,
       {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_DESTROY, WM_NCDESTROY}},
      {"destroy top-level", [&] { DestroyWindow(parent); }, &top,
       {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE, WM_DESTROY, WM_NCDESTROY}},
  };
  for (const Step& s : steps) {
    // Both logs are emptied first, so that messages from the step before cannot count for this
    // one.
    top.Take();
    child.Take();
    s.act();
    EXPECT_EQ(s.who->Take(), s.expected) << s.what;
  }
}

TEST(WindowKernel, AVisibleWindowShowsAWidgetWhoseGeometryMatches) {
  // Left empty, so HandlerProc gives all messages to the default handling.
  Handler plain;
  HWND top = Make(&plain, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 300, 200);
  HWND kid = Make(&plain, WS_CHILD | WS_VISIBLE, 10, 20, 80, 30, top, 3);
  QWidget* tw = kel::qtui::WidgetOf(top);
  QWidget* kw = kel::qtui::WidgetOf(kid);
  ASSERT_TRUE(tw && kw);
  EXPECT_TRUE(tw->isVisible());
  EXPECT_EQ(kw->parentWidget(), tw);
  // The child is moved and resized after its widget exists, so the comparisons below prove that
  // the widget follows later changes and not just the creation size.
  SetWindowPos(kid, nullptr, 12, 22, 90, 35, SWP_NOZORDER);

  RECT r;
  GetWindowRect(top, &r);
  // A RECT holds edges and a QRect an origin with a size, so the size is the difference of the
  // edges. QWidget::geometry() leaves out the frame of the window system.
  EXPECT_EQ(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), tw->geometry());
  GetWindowRect(kid, &r);
  // A child widget's geometry is relative to its parent while GetWindowRect gives screen
  // coordinates, so the origin is mapped to the screen first.
  QPoint kidOrigin = kw->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), QRect(kidOrigin, kw->size()));
  GetClientRect(kid, &r);
  EXPECT_EQ(QRect(r.left, r.top, r.right, r.bottom), kw->rect());
  // The point goes from the child to the screen and back into the parent. With the child now at
  // (12, 22), its point (5, 6) ends as (17, 28) in the parent, and both steps are checked against
  // Qt's own mapping.
  POINT p{5, 6};
  ClientToScreen(kid, &p);
  EXPECT_EQ(QPoint(p.x, p.y), kw->mapToGlobal(QPoint(5, 6)));
  ScreenToClient(top, &p);
  EXPECT_EQ(QPoint(p.x, p.y), kw->mapTo(tw, QPoint(5, 6)));

  // The work area and the screen come from Qt's screen.
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(QRect(work.left, work.top, work.right - work.left, work.bottom - work.top), avail);
  // The structure's size has to be filled in before the call; GetMonitorInfoW reads it to tell
  // which form of the structure it was given.
  MONITORINFO mi{sizeof mi, {}, {}, 0};
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(top, MONITOR_DEFAULTTONEAREST), &mi));
  EXPECT_EQ(mi.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), QGuiApplication::primaryScreen()->geometry().width());

  ShowWindow(top, SW_HIDE);
  EXPECT_FALSE(tw->isVisible());
  // The child was not hidden itself: IsWindowVisible also asks the ancestors, and its parent is
  // hidden.
  EXPECT_FALSE(IsWindowVisible(kid));
  DestroyWindow(top);
  // Destroying the parent destroyed the child with it, so the old handle has no widget any more.
  EXPECT_EQ(kel::qtui::WidgetOf(kid), nullptr);
}

// The pointer's shape: the window under it is asked as it moves; left to the default
// handling, its parent chooses, else its class's cursor; a window holding the capture
// keeps the shape it had.
TEST(WindowKernel, ThePointersShapeIsChosenByTheWindowUnderItAndItsParent) {
  // The same procedure as the common test class but with a cursor of its own, which the last
  // fallback of the default handling needs. A class can be registered just once under its name,
  // hence the static.
  static const bool sizing = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &HandlerProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_SIZEWE);
    wc.lpszClassName = u"KelUiSizingWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  ASSERT_TRUE(sizing);
  // Each window sets its shape (null: leaves it to the default handling).
  LPCWSTR parentShape = nullptr, childShape = nullptr;
  // The handler keeps a pointer to the shape variable, not its value, so the table below can
  // change a window's choice after the window was made. Returning TRUE ends the question; without
  // a shape the default handling goes on to ask the parent.
  auto choosing = [](LPCWSTR* shape) {
    return Handler([shape](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      if (m == WM_SETCURSOR && *shape) {
        SetCursor(LoadCursorW(nullptr, *shape));
        return TRUE;
      }
      return DefWindowProcW(w, m, wp, lp);
    });
  };
  // Both handlers are locals that the windows point to, so they have to stay in scope until the
  // window is destroyed at the end of the test.
  Handler parentHandler = choosing(&parentShape), childHandler = choosing(&childShape);
  HWND top = Make(&parentHandler, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200);
  HWND plainKid = Make(&childHandler, WS_CHILD | WS_VISIBLE, 10, 10, 100, 60, top, 1);
  HWND sizingKid = CreateWindowExW(0, u"KelUiSizingWindow", u"", WS_CHILD | WS_VISIBLE, 150, 10, 100, 60, top,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(2)), nullptr, &childHandler);
  ASSERT_TRUE(top && plainKid && sizingKid);
  QWidget* topWidget = kel::qtui::WidgetOf(top);
  // The simulated pointer needs a window that is really on the screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(topWidget));
  auto shapeAfterMoveOver = [&](HWND kid) {
    // Two moves: the toolkit drops a move to where the pointer already is.
    for (QPoint at : {QPoint(10, 10), QPoint(20, 20)}) QTest::mouseMove(kel::qtui::WidgetOf(kid), at);
    // The window messages are drained first and Qt's own events after them, so the shape read
    // below is the one chosen for the last move.
    Pump();
    QCoreApplication::processEvents();
    // The shape is read from the top-level widget, also when the pointer is over a child. Without
    // a cursor set there, the pointer counts as the arrow.
    return topWidget->testAttribute(Qt::WA_SetCursor) ? topWidget->cursor().shape() : Qt::ArrowCursor;
  };
  // A null parent or child shape means that window leaves the choice to the default handling. The
  // flag overSizing picks the child whose class has a cursor.
  struct Case {
    const char* what;
    LPCWSTR parent, child;
    bool overSizing;
    Qt::CursorShape shown;
  } cases[] = {
      {"nobody chooses: the arrow", nullptr, nullptr, false, Qt::ArrowCursor},
      {"the window chooses", nullptr, IDC_HAND, false, Qt::PointingHandCursor},
      {"the window's own choice goes first", IDC_CROSS, IDC_HAND, false, Qt::PointingHandCursor},
      {"the parent chooses before the window's class", IDC_CROSS, nullptr, true, Qt::CrossCursor},
      {"the class's cursor when nobody chooses", nullptr, nullptr, true, Qt::SizeHorCursor},
      {"the window before its class", nullptr, IDC_WAIT, true, Qt::WaitCursor},
      {"back to the arrow", nullptr, nullptr, false, Qt::ArrowCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The handlers read these two variables at the next move. For the fourth case the child has no
    // shape, so the default handling asks the parent, which sets the cross and returns TRUE, and
    // the class's IDC_SIZEWE is not reached.
    parentShape = c.parent;
    childShape = c.child;
    EXPECT_EQ(shapeAfterMoveOver(c.overSizing ? sizingKid : plainKid), c.shown);
  }
  // A window dragging with the capture keeps its shape wherever the pointer goes.
  parentShape = nullptr;
  // Gives the pointer a known shape before the capture starts, one that neither child would show
  // by default.
  childShape = IDC_SIZENS;
  EXPECT_EQ(shapeAfterMoveOver(plainKid), Qt::SizeVerCursor);
  SetCapture(plainKid);
  // The capturing window stops choosing, so a shape that stays is the kept one. Without the
  // capture the same move gives the class's horizontal arrows, as the check after ReleaseCapture
  // shows.
  childShape = nullptr;
  EXPECT_EQ(shapeAfterMoveOver(sizingKid), Qt::SizeVerCursor);
  ReleaseCapture();
  EXPECT_EQ(shapeAfterMoveOver(sizingKid), Qt::SizeHorCursor);
  DestroyWindow(top);
}

// A timer whose handling outlasts its period is always due; the toolkit's events (a
// menu closing after a click, a key) still come first, as WM_TIMER waits for input.
TEST(WindowKernel, ATimerThatOutlastsItsPeriodKeepsNoToolkitEventWaiting) {
  // Each handling sleeps 15 ms for a period of 5 ms, so the next expiry is already due when the
  // procedure returns.
  Handler slow = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_TIMER) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND busy = Make(&slow, WS_OVERLAPPEDWINDOW, 10, 10, 100, 100);
  ASSERT_TRUE(busy);
  SetTimer(busy, 1, 5, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // due before the loop starts
  bool toolkitRan = false;
  // A zero timer runs as soon as Qt's event loop gets a turn. This test calls no Qt loop itself,
  // so the flag shows that GetMessageW gave Qt one.
  QTimer::singleShot(0, [&] { toolkitRan = true; });
  int timers = 0;
  MSG msg;
  // The bound makes a starved toolkit a failed expectation instead of an endless loop: 20 rounds
  // of about 15 ms are some 300 ms.
  for (int i = 0; i < 20 && !toolkitRan; ++i) {
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the test here, before msg is
    // used.
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    if (msg.message == WM_TIMER) ++timers;
    DispatchMessageW(&msg);
  }
  EXPECT_TRUE(toolkitRan) << timers << " timer messages came first";
  KillTimer(busy, 1);
  DestroyWindow(busy);
}

// A worker writes the log through the sink, so appending takes the lock. The test reads and clears
// it without the lock, which holds because it does so before the worker starts and after it is
// joined.
std::mutex g_logLock;
std::vector<std::string> g_log;
// A plain function can carry no captured state, so the lines go to the globals above.
void RecordLog(const char* line) {
  std::lock_guard<std::mutex> lock(g_logLock);
  g_log.push_back(line);
}

TEST(WindowKernel, TopLevelWindowsHearWhenTheApplicationGainsOrLosesTheScreen) {
  std::vector<std::pair<HWND, WPARAM>> heard;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_ACTIVATEAPP) heard.emplace_back(w, wp);
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND a = Make(&h, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 100, 80);
  // Made without WS_VISIBLE, to show that a hidden top-level window is told too. The visible child
  // below is there to show that children are not.
  HWND b = Make(&h, WS_OVERLAPPEDWINDOW, 30, 30, 100, 80);
  HWND child = Make(&h, WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, a, 3);
  // Stands in for the platform's own notice. The event is sent and not posted, so the windows have
  // heard of it when this returns.
  auto tell = [](Qt::ApplicationState state) {
    QApplicationStateChangeEvent ev(state);
    QCoreApplication::sendEvent(qApp, &ev);
  };
  // Brings the application to a known state first: a change is told once, so the step to inactive
  // counts just when it was active before. What this step itself caused is cleared away.
  tell(Qt::ApplicationActive);
  heard.clear();
  tell(Qt::ApplicationInactive);
  // The order in which the windows are told is not part of the rule, so both lists are sorted by
  // handle before they are compared.
  std::sort(heard.begin(), heard.end());
  std::vector<std::pair<HWND, WPARAM>> expected{{a, FALSE}, {b, FALSE}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(heard, expected) << "top-level windows only, hidden ones too";
  heard.clear();
  tell(Qt::ApplicationInactive);
  EXPECT_TRUE(heard.empty()) << "once per change";
  tell(Qt::ApplicationActive);
  // One message for each of the two top-level windows, a and b.
  EXPECT_EQ(heard.size(), 2u);
  for (auto& [w, active] : heard) EXPECT_EQ(active, static_cast<WPARAM>(TRUE));
  (void)child;
  DestroyWindow(b);
  DestroyWindow(a);
}

TEST(WindowKernel, AVisibleWindowMadeOnAWorkerStaysHeadlessAndIsLogged) {
  // The earlier sink is kept and put back after the worker is joined, when nothing can log from it
  // any more.
  kel::win::UiLogSink old = kel::win::SetUiLogSink(&RecordLog);
  g_log.clear();
  std::thread t([] {
    Handler plain;
    HWND w = Make(&plain, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100);
    // A failed assertion leaves just this lambda, so the join and the restoring of the sink below
    // still run.
    ASSERT_TRUE(w);
    // Widgets belong to the GUI thread, so a window made here gets neither a widget nor a backend.
    EXPECT_EQ(kel::qtui::WidgetOf(w), nullptr);
    EXPECT_EQ(kel::win::BackendOf(w), nullptr);
    // The kernel keeps its state all the same.
    EXPECT_TRUE(IsWindowVisible(w));
    RECT r;
    GetClientRect(w, &r);
    // The full width given at creation: no frame is taken off the client area, even with
    // WS_OVERLAPPEDWINDOW.
    EXPECT_EQ(r.right, 200);
    // The active window is kept per thread, so the worker sees its own window and not one of the
    // GUI thread's.
    EXPECT_EQ(GetActiveWindow(), w);
    // The handler lives on this thread's stack, so the window has to go before the lambda ends.
    DestroyWindow(w);
  });
  t.join();
  kel::win::SetUiLogSink(old);
  // Exactly one line for the one window. This has to stop the test, since the next line reads the
  // first entry.
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_NE(g_log[0].find("stays headless"), std::string::npos) << g_log[0];
}

TEST(WindowKernel, AWorkersPostedMessageReachesGetMessageWhileQtPaints) {
  int paints = 0;
  Handler painter = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_PAINT) {
      ++paints;
      PAINTSTRUCT ps;
      // BeginPaint marks the window as painted. The InvalidateRect after EndPaint makes it dirty
      // again, so a paint is pending whenever the procedure returns, and the wait has to get past
      // that.
      BeginPaint(w, &ps);
      EndPaint(w, &ps);
      InvalidateRect(w, nullptr, FALSE);  // paints again and again
      return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND w = Make(&painter, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100);
  ASSERT_TRUE(kel::qtui::WidgetOf(w));
  InvalidateRect(w, nullptr, FALSE);
  // Written by the worker and read by the GUI thread, hence atomic.
  std::atomic<uint64_t> postedAt{0};
  std::thread t([&] {
    // Gives the GUI thread time to be inside GetMessageW, so that the post has to wake a waiting
    // thread and does not find the message queued early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Stored before the post, so it is there when the message arrives and the difference taken
    // below cannot go below zero.
    postedAt = GetTickCount64();
    PostMessageW(w, WM_USER + 5, 1, 2);
  });
  MSG msg;
  // The filter lets through just this one message of this window. No WM_PAINT is returned to the
  // test, and none is dispatched by it, so the paints counted above came from inside the wait.
  ASSERT_GT(GetMessageW(&msg, w, WM_USER + 5, WM_USER + 5), 0);
  // Taken before the join, so that the worker's ending is not counted.
  const uint64_t latency = GetTickCount64() - postedAt.load();
  t.join();
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_GT(paints, 1);  // Qt painted while GetMessage waited
  RecordProperty("latency_ms", static_cast<int>(latency));
  EXPECT_LT(latency, 1000u);  // about a millisecond here; the bound only catches a lost wake
  DestroyWindow(w);
}

TEST(WindowKernel, AWorkersSendIsAnsweredWhileTheGuiThreadSitsInAQtMenu) {
  bool answeredInMenu = false;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER + 9) {
      // A message sent from another thread runs the procedure on the thread that owns the window,
      // so this code may ask Qt about the popup and write the flag without a lock.
      answeredInMenu = QApplication::activePopupWidget() != nullptr;
      return 42;
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND w = Make(&h, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  std::atomic<LRESULT> result{0};
  std::atomic<bool> done{false};
  QMenu menu;
  menu.addAction(QStringLiteral("Item"));
  std::thread worker;
  // A zero timer cannot fire before an event loop runs, and the first one here is the menu's own.
  // The worker therefore starts its send while the menu is open.
  QTimer::singleShot(0, &menu, [&] {
    worker = std::thread([&] {
      result = SendMessageW(w, WM_USER + 9, 0, 0);
      // Set after the result, so whoever sees done also sees the answer.
      done = true;
    });
  });
  QTimer poll;
  // The worker must not touch a widget, so it just sets the flag, and the GUI thread looks at it
  // every 5 ms and closes the menu itself.
  QObject::connect(&poll, &QTimer::timeout, &menu, [&] {
    if (done) menu.close();
  });
  poll.start(5);
  QTimer::singleShot(5000, &menu, [&] { menu.close(); });  // never hang
  // Blocks until one of the timers closes the menu.
  menu.exec(QPoint(10, 10));
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(result.load(), 42);
  EXPECT_TRUE(answeredInMenu);
  DestroyWindow(w);
}

TEST(WindowKernel, ATimerFiresWhenThePinnedClockPassesItsDueTime) {
  // Microseconds: the seconds times 1,000,000, in 64 bits because the product does not fit in 32.
  const int64_t t0 = 1700000000LL * 1000000;
  // The clock is pinned before SetTimer, so the due time counts from t0: 1000 ms later is t0 +
  // 1,000,000.
  kel::ScopedFixedClock clock(t0);
  std::vector<UINT_PTR> fired;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_TIMER) fired.push_back(wp);
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND w = Make(&h, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  ASSERT_EQ(SetTimer(w, 101, 1000, nullptr), 101u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // real time alone does nothing
  Pump();
  EXPECT_TRUE(fired.empty());
  // 999 ms after the start, one short of the period: still nothing may fire.
  kel::SetFixedClock(t0 + 999000);
  Pump();
  EXPECT_TRUE(fired.empty());
  // 1001 ms after the start, just past the due time: one pump gives one message.
  kel::SetFixedClock(t0 + 1001000);
  Pump();
  EXPECT_EQ(fired, std::vector<UINT_PTR>{101});

  // A GUI thread waiting in GetMessage wakes when another thread moves the clock.
  std::thread mover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Past the second period whether that is counted from the due time (t0 + 2,000,000) or from
    // the moment of firing (t0 + 2,001,000).
    kel::SetFixedClock(t0 + 2100000);
  });
  MSG msg;
  // Takes the timer message without dispatching it, so this second firing is checked through msg
  // and does not reach the vector.
  ASSERT_GT(GetMessageW(&msg, w, WM_TIMER, WM_TIMER), 0);
  mover.join();
  EXPECT_EQ(msg.wParam, 101u);
  DestroyWindow(w);
}

// ---------------------------------------------------------------------------
// Input through the kernel.

struct InputLog {
  // The places a click passes, in order: the hook, the loop's filter, and the edit's procedure.
  std::vector<MSG> hook, filter, proc;
};
// The hook and the subclassed procedure are plain functions and find the running test's log here.
// While it is null they record nothing and just pass messages on.
InputLog* g_input = nullptr;

LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* m = reinterpret_cast<MSG*>(lParam);
  // A message that is merely peeked at stays in the queue and would come past the hook again, so
  // just its removal is recorded.
  if (g_input && wParam == PM_REMOVE && m->message >= WM_MOUSEFIRST && m->message <= WM_MOUSELAST)
    g_input->hook.push_back(*m);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The edit's own procedure, which the subclass replaced and calls for every message.
WNDPROC g_editProc = nullptr;
LRESULT CALLBACK SubclassedEdit(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Recorded before the edit handles it. A procedure is told neither the time nor the pointer's
  // place, so these stay zero; compare them on the hook and filter entries.
  if (g_input && (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP)) g_input->proc.push_back(MSG{hwnd, msg, wParam, lParam, 0, {}});
  return CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam);
}

// An edit with id 55 in a visible parent, with a recorder at every place that input passes.
// Simulated input on the widget waits in the queue until a test calls Loop, so a test can look at
// the state before and after.
class EditInput : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = Make(&parentHandler, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 120);
    edit = CreateWindowExW(0, WC_EDITW, u"hello world", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 24, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(55)), nullptr, nullptr);
    ASSERT_TRUE(edit);
    // Null when the edit has no widget or one of another type; the next line then stops the test.
    line = qobject_cast<QLineEdit*>(kel::qtui::WidgetOf(edit));
    ASSERT_TRUE(line);
    // The caret starts at 0, so that a click which reaches the line edit shows as a change.
    SendMessageW(edit, EM_SETSEL, 0, 0);
    g_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassedEdit)));
    hook = SetWindowsHookExW(WH_GETMESSAGE, &GetMessageHook, nullptr, GetCurrentThreadId());
    // Set last, so nothing from the making of the windows gets into the log.
    g_input = &log;
  }
  void TearDown() override {
    // Recording ends before the windows go. Destroying the parent below takes the edit with it.
    g_input = nullptr;
    UnhookWindowsHookEx(hook);
    DestroyWindow(parent);
  }
  // The application's loop: a filter that may take the message, then translation and
  // dispatch.
  void Loop(bool filterTakes) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Recorded before the filter decides, so a click that is taken shows here too.
      if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) log.filter.push_back(msg);
      // Drops just the edit's messages, neither translated nor dispatched; the parent's go on as
      // usual.
      if (filterTakes && msg.hwnd == edit) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // EM_GETSEL writes the start and the end of the selection through the two pointers. The end is
  // returned, which is the caret when nothing is selected.
  DWORD Caret() {
    DWORD a = 0, b = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return b;
  }

  // Control id and notification code of what the edit told its parent, split from the low and high
  // words of WM_COMMAND's wParam.
  std::vector<std::pair<UINT, WORD>> commands;
  Handler parentHandler = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_COMMAND && reinterpret_cast<HWND>(lp) == edit) commands.emplace_back(LOWORD(wp), HIWORD(wp));
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND parent = nullptr, edit = nullptr;
  QLineEdit* line = nullptr;
  HHOOK hook = nullptr;
  InputLog log;
};

TEST_F(EditInput, AClickPassesTheHookTheFilterAndTheProcedureBeforeTheLineEdit) {
  ASSERT_EQ(line->cursorPosition(), 0);
  QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, QPoint(150, 8));
  EXPECT_EQ(line->cursorPosition(), 0);  // nothing reached the widget yet
  Loop(false);
  ASSERT_EQ(log.proc.size(), 2u);
  EXPECT_EQ(log.proc[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  // The button state in wParam is the one after the event: the left button is down for the press,
  // and nothing is held at the release.
  EXPECT_EQ(log.proc[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(log.proc[0].lParam, MAKELPARAM(150, 8));  // client coordinates
  EXPECT_EQ(log.proc[1].message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(log.proc[1].wParam, 0u);
  ASSERT_EQ(log.hook.size(), 2u);
  ASSERT_EQ(log.filter.size(), 2u);
  EXPECT_EQ(log.hook[0].hwnd, edit);
  // Hook and filter saw the same message, with the time it was given when it was queued.
  EXPECT_EQ(log.filter[0].time, log.hook[0].time);
  // MSG::pt is in screen coordinates while lParam is in the window's own, so the clicked point is
  // converted for the comparison.
  POINT screen{150, 8};
  ClientToScreen(edit, &screen);
  EXPECT_EQ(log.hook[0].pt.x, screen.x);
  EXPECT_EQ(log.hook[0].pt.y, screen.y);
  // The line edit placed its caret where it was clicked, and the kernel knows it.
  EXPECT_GT(line->cursorPosition(), 0);
  EXPECT_EQ(Caret(), static_cast<DWORD>(line->cursorPosition()));
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_NE(std::find(commands.begin(), commands.end(), std::make_pair(55u, static_cast<WORD>(EN_SETFOCUS))),
            commands.end());
}

TEST_F(EditInput, AFilterThatTakesTheClickKeepsItFromTheProcedureAndTheWidget) {
  QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, QPoint(150, 8));
  Loop(true);
  // The hook runs while PeekMessageW takes the message out, before the filter can drop it, so it
  // still sees the press and the release.
  EXPECT_EQ(log.hook.size(), 2u);
  EXPECT_EQ(log.filter.size(), 2u);
  EXPECT_TRUE(log.proc.empty());
  EXPECT_EQ(line->cursorPosition(), 0);
  EXPECT_EQ(Caret(), 0u);
}

TEST_F(EditInput, CharactersPostedAsKeyDownAndCharLandInTheEditAndTheParentHearsOfIt) {
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  // Setting the text may notify the parent as well; the count at the end is to hold just the typed
  // characters.
  commands.clear();
  // Both characters are a single UTF-16 unit, so the loop posts two full keystrokes of three
  // messages.
  for (char16_t c : std::u16string(u"é€")) {
    PostMessageW(edit, WM_KEYDOWN, 0xDE, 1);
    PostMessageW(edit, WM_CHAR, c, 1);
    // The low word is a repeat count of 1; the two top bits say that the key was down before and
    // is now being released.
    PostMessageW(edit, WM_KEYUP, 0xDE, static_cast<LPARAM>(0xC0000001u));
  }
  Loop(false);
  EXPECT_EQ(line->text(), QString::fromUtf8("é€"));
  char16_t buf[16] = {};
  GetWindowTextW(edit, buf, 16);
  EXPECT_EQ(std::u16string(buf), u"é€");
  // One change for each character. The key messages around them add neither text nor
  // notifications.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), std::make_pair(55u, static_cast<WORD>(EN_CHANGE))), 2);
}

// A character outside the basic plane comes as two WM_CHAR messages (its surrogate
// halves), as the platform sends them; the edit gets the whole character once.
TEST_F(EditInput, ACharacterOutsideTheBasicPlaneArrivesAsTwoCharsAndLandsWhole) {
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"a"));
  // Puts the caret after the "a", so the new text is appended.
  SendMessageW(edit, EM_SETSEL, 1, 1);
  commands.clear();
  const std::u16string text = u"\U0001F600b";
  // Three units: the two surrogate halves and the "b", so three WM_CHAR messages follow a single
  // key press.
  ASSERT_EQ(text.size(), 3u);
  PostMessageW(edit, WM_KEYDOWN, 0xDE, 1);
  for (char16_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
  PostMessageW(edit, WM_KEYUP, 0xDE, static_cast<LPARAM>(0xC0000001u));
  Loop(false);
  EXPECT_EQ(line->text(), QString::fromStdU16String(u"a" + text));
  char16_t buf[16] = {};
  GetWindowTextW(edit, buf, 16);
  EXPECT_EQ(std::u16string(buf), u"a" + text);
  // Two changes for three WM_CHAR messages: the first half alone changes nothing, the pair counts
  // once, and the "b" once.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), std::make_pair(55u, static_cast<WORD>(EN_CHANGE))), 2);
}

TEST_F(EditInput, TypedKeysAreTranslatedFromTheTextQtGaveThem) {
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  SetFocus(edit);
  QTest::keyClicks(line, QStringLiteral("aB"));
  // The key events wait in the queue as messages. TranslateMessage in the loop makes the
  // characters, and the capital shows that they come from the event's text.
  Loop(false);
  EXPECT_EQ(line->text(), QStringLiteral("aB"));
  QTest::keyClick(line, Qt::Key_Backspace);
  Loop(false);
  EXPECT_EQ(line->text(), QStringLiteral("a"));
  char16_t buf[8] = {};
  GetWindowTextW(edit, buf, 8);
  EXPECT_EQ(std::u16string(buf), u"a");
}

// A key with Ctrl held types no printable character, though the toolkit gives it one
// (Ctrl+1 the text "1"): Ctrl+digit is a theme's key, Ctrl+A selects all.
TEST_F(EditInput, KeysWithCtrlTypeNoCharacterButDoTheirWork) {
  struct Case {
    const char* what;
    Qt::Key key;
    // Keys pressed after the Ctrl key, without Ctrl; an empty string presses none. They show what
    // the Ctrl key left behind in the text and the selection.
    const char* typedAfter;
    const char* text;
  } cases[] = {
      {"Ctrl+1", Qt::Key_1, "", "abc"},
      {"Ctrl+0 then a letter", Qt::Key_0, "d", "abcd"},
      {"Ctrl+A then a letter replaces all", Qt::Key_A, "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the same text with the caret at its end, so none depends on the one
    // before.
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abc"));
    SendMessageW(edit, EM_SETSEL, 3, 3);
    SetFocus(edit);
    Loop(false);
    QTest::keyClick(line, c.key, Qt::ControlModifier);
    Loop(false);
    QTest::keyClicks(line, QString::fromLatin1(c.typedAfter));
    Loop(false);
    // Had Ctrl+0 typed its digit, the second case would give "abc0d" and not "abcd". In the third,
    // Ctrl+A selected all three letters, so the "x" replaces them.
    EXPECT_EQ(line->text(), QString::fromLatin1(c.text));
  }
}

// ---------------------------------------------------------------------------
// The simple controls' widgets follow the kernel.

TEST(ControlWidgets, ButtonsAndProgressShowTheKernelsState) {
  std::vector<std::pair<UINT, WORD>> commands;
  Handler parentHandler = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_COMMAND) commands.emplace_back(LOWORD(wp), HIWORD(wp));
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND parent = Make(&parentHandler, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
  HWND check = CreateWindowExW(0, WC_BUTTONW, u"&Check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 5, 5, 100, 20,
                               parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(11)), nullptr, nullptr);
  HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_CHILD | WS_VISIBLE, 5, 40, 200, 10, parent,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(12)), nullptr, nullptr);
  auto* box = qobject_cast<QCheckBox*>(kel::qtui::WidgetOf(check));
  auto* progress = qobject_cast<QProgressBar*>(kel::qtui::WidgetOf(bar));
  ASSERT_TRUE(box && progress);
  // The mnemonic mark stays in the text, as Qt reads the ampersand the same way.
  EXPECT_EQ(box->text(), QStringLiteral("&Check"));

  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
  // The click is queued as window messages, so the state changes when they are dispatched and not
  // at the click itself.
  Pump();
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(commands, (std::vector<std::pair<UINT, WORD>>{{11u, static_cast<WORD>(BN_CLICKED)}}));
  // A state set by message and not by a click must reach the widget as well, and at once: nothing
  // is pumped before the check.
  SendMessageW(check, BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_FALSE(box->isChecked());

  // The low end goes in wParam and the high end in lParam. The range is set first, so that
  // position 20 lies within it.
  SendMessageW(bar, PBM_SETRANGE32, 0, 50);
  SendMessageW(bar, PBM_SETPOS, 20, 0);
  EXPECT_EQ(progress->maximum(), 50);
  EXPECT_EQ(progress->value(), 20);
  DestroyWindow(parent);
}

TEST(ControlWidgets, AnOwnerDrawnButtonIsPaintedByItsParentThroughDrawItem) {
  std::vector<DRAWITEMSTRUCT> draws;
  Handler parentHandler = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_DRAWITEM) {
      // The structure is copied because the pointer is good just while the message is handled. The
      // device context in the copy must not be drawn on later.
      draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lp));
      return TRUE;
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND parent = Make(&parentHandler, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100);
  HWND button = CreateWindowExW(0, WC_BUTTONW, u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 5, 5, 60, 20, parent,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(21)), nullptr, nullptr);
  QWidget* w = kel::qtui::WidgetOf(button);
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  // Paints before it returns. The window may have been painted when it appeared too, so the checks
  // read the last entry and do not count them.
  w->repaint();
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws.back().CtlType, static_cast<UINT>(ODT_BUTTON));
  EXPECT_EQ(draws.back().CtlID, 21u);
  EXPECT_EQ(draws.back().hwndItem, button);
  // The rectangle is in the button's own coordinates: the right edge is its width, 60, and not 65
  // as it would be in the parent.
  EXPECT_EQ(draws.back().rcItem.right, 60);
  // Gives the button its pressed look without a click. The earlier draws are cleared after it, and
  // the forced repaint below makes sure there is a new one to look at.
  SendMessageW(button, BM_SETSTATE, TRUE, 0);
  draws.clear();
  UpdateWindow(button);
  InvalidateRect(button, nullptr, FALSE);
  w->repaint();
  ASSERT_FALSE(draws.empty());
  // Tested as a bit, since other state flags may be set beside it.
  EXPECT_TRUE(draws.back().itemState & ODS_SELECTED);
  DestroyWindow(parent);
}

// A label lies over a window made in its place (a page's placeholder), a group box
// over the controls it frames: a click on either reaches the window beneath, as the
// platform's hit test lets them through; a label that notifies (SS_NOTIFY) takes it.
TEST(ControlWidgets, AClickOnALabelOrAGroupBoxReachesTheWindowBeneathUnlessTheLabelNotifies) {
  struct Case {
    const char* what;
    const char16_t* cls;
    DWORD style;
    // Who gets the click: the window beneath through its procedure, or the parent through the
    // upper control's notification.
    bool beneathClicked, notified;
  };
  for (const Case& c : {Case{"label", WC_STATICW, SS_LEFT, true, false},
                        Case{"notifying label", WC_STATICW, SS_LEFT | SS_NOTIFY, false, true},
                        Case{"group box", WC_BUTTONW, BS_GROUPBOX, true, false}}) {
    SCOPED_TRACE(c.what);
    // The vectors and handlers belong to one round and are declared before the windows, which are
    // destroyed at the end of the round while these still exist.
    std::vector<std::pair<UINT, WORD>> commands;
    Handler parentHandler = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      if (m == WM_COMMAND) commands.emplace_back(LOWORD(wp), HIWORD(wp));
      return DefWindowProcW(w, m, wp, lp);
    };
    std::vector<MSG> clicks;
    Handler beneathHandler = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP) clicks.push_back(MSG{w, m, wp, lp, 0, {}});
      return DefWindowProcW(w, m, wp, lp);
    };
    HWND parent = Make(&parentHandler, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 200);
    HWND over = CreateWindowExW(0, c.cls, u"", WS_CHILD | WS_VISIBLE | c.style, 10, 10, 200, 100, parent,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(31)), nullptr, nullptr);
    // Made later, so lower in the z-order; placed again, so the widgets follow it.
    HWND beneath = Make(&beneathHandler, WS_CHILD | WS_VISIBLE, 10, 10, 200, 100, parent, 32);
    // Changes just the place in the z-order; the zeros for position and size are ignored because
    // of the two flags.
    SetWindowPos(beneath, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    QWidget* top = kel::qtui::WidgetOf(parent);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    // What a pointer over the place meets first: the upper window's widget.
    QWidget* hit = top->childAt(QPoint(60, 40));
    ASSERT_EQ(hit, kel::qtui::WidgetOf(over));
    // The upper window starts at (10, 10), so the parent's point (60, 40) is (50, 30) in it. The
    // window beneath covers the same place, so it must report the same numbers.
    QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    Pump();
    if (c.beneathClicked) {
      ASSERT_EQ(clicks.size(), 2u);
      EXPECT_EQ(clicks[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
      EXPECT_EQ(clicks[0].lParam, MAKELPARAM(50, 30));  // in the window beneath's own coordinates
      EXPECT_EQ(clicks[1].message, static_cast<UINT>(WM_LBUTTONUP));
    } else {
      EXPECT_TRUE(clicks.empty());
    }
    // Looks for id 31, the upper control; the window beneath has 32. STN_CLICKED and BN_CLICKED
    // are both 0, so the check also catches a group box that notifies.
    const bool notified = std::find(commands.begin(), commands.end(), std::make_pair(31u, static_cast<WORD>(STN_CLICKED))) !=
                          commands.end();
    EXPECT_EQ(notified, c.notified);
    DestroyWindow(parent);
  }
}

}  // namespace
