// The window layer on a real X server: each test program starts Xvfb with a window
// manager (openbox) on a display it picks itself, makes the QApplication on the xcb
// platform, and drives the screen with the desktop's own tools (xdotool, xprop,
// xclip) as a person and other programs would. The GUI thread keeps answering while
// a tool runs, so what the tool does reaches the windows through the X server.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Window.h"

namespace kel::xtest {


// Whether the screen works: the tools are missing (cases skip), or it does not work
// (cases fail, with the reason in ScreenProblem).
enum class ScreenState { Ready, ToolsMissing, Broken };
ScreenState GetScreenState();
const std::string& ScreenProblem();
#define KEL_REQUIRE_SCREEN()                                                                             \
  do {                                                                                                  \
    if (::kel::xtest::GetScreenState() == ::kel::xtest::ScreenState::ToolsMissing)                     \
      GTEST_SKIP() << ::kel::xtest::ScreenProblem();                                                    \
    ASSERT_EQ(::kel::xtest::GetScreenState(), ::kel::xtest::ScreenState::Ready) << ::kel::xtest::ScreenProblem(); \
  } while (0)

// A case on the screen: skipped when the tools are not installed, failed when the
// screen does not work; the windows it leaves (a failed step returns early) go at its
// end.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The test resource library (dialog 100: edit 1001 first, a pane of class
// "KelTestPane", registered here) and a window's text.
HMODULE TestResources();
std::u16string TextOf(HWND hwnd);
// Registers a window class of the test with its procedure (again: no harm).
void RegisterTestClass(const char16_t* name, WNDPROC proc);

// One round of the program's loop: the toolkit's events, then our queue.
void PumpOnce();
// Pumps for ms milliseconds / until pred holds (true) or ms pass (false).
void Pump(int ms);
bool PumpUntil(const std::function<bool()>& pred, int ms = 5000);
// The filter every pumped message passes first (a frame's PreTranslateMessage, a
// modeless dialog's IsDialogMessage); null: none.
void SetMessageFilter(std::function<bool(MSG*)> filter);

// Runs a tool to its end (its standard output) while the GUI thread pumps; status is
// its exit code (-1 when it could not start or was killed).
std::string Tool(const std::vector<std::string>& args, int* status = nullptr);
// The same from a thread other than the GUI thread, which goes on with its own loop
// (a menu's, a dialog's) meanwhile: a person's hand while the program runs.
std::string ToolOffGuiThread(const std::vector<std::string>& args, int* status = nullptr);

// Tools run one after another on a worker thread, for steps taken while the GUI thread
// is inside a loop of its own (a modal dialog, a menu, a drag).
class ToolScript {
 public:
  explicit ToolScript(std::vector<std::vector<std::string>> steps);
  ~ToolScript();
  bool Done() const { return m_done; }
  // Every step's output, once Done.
  const std::vector<std::string>& Outputs() const { return m_outputs; }
  // Every step ended with 0.
  bool Succeeded() const { return m_ok; }

 private:
  std::vector<std::string> m_outputs;
  bool m_ok = true;
  volatile bool m_done = false;
  std::thread m_thread;
};

// While it lives, a popup menu still open (or a drag still running, or a message box
// still asking) some seconds after `done` holds is closed by a timer of the toolkit's
// loop (which runs inside the menu, the drag or the box): a step the menu, the drag or
// the box did not take fails its case instead of leaving the test in that loop.
class PopupGuard {
 public:
  explicit PopupGuard(std::function<bool()> done, int graceMs = 3000);
  ~PopupGuard();
  PopupGuard(const PopupGuard&) = delete;
  PopupGuard& operator=(const PopupGuard&) = delete;
  // Whether it had to close a menu or cancel a drag.
  bool Closed() const { return m_closed; }

 private:
  std::function<bool()> m_done;
  int m_graceMs;
  long long m_doneSince = -1;
  bool m_closed = false;
  void* m_timer = nullptr;
};

// Waits until the window is the active one for the kernel and for the screen, and
// stays so for a moment (the window manager is done with windows mapped before it).
bool Settled(HWND hwnd);

// The X window of a top-level window's widget (0 when it has none).
unsigned long XWindowOf(HWND hwnd);
std::string Hex(unsigned long xid);
// The window ids a tool printed (xdotool search: decimal ids, one a line).
std::vector<unsigned long> XWindowIds(const std::string& toolOutput);
// The X window that has the input focus (xdotool getwindowfocus), 0 on failure.
unsigned long XFocusWindow();
// The X server's stacking of the managed windows, bottom first (_NET_CLIENT_LIST_STACKING).
std::vector<unsigned long> XStacking();
// A property of an X window as xprop prints it ("" when unset).
std::string XProperty(unsigned long xid, const char* name);
// Whether the screen gives the keys to the window: the toolkit's keyboard is in its
// widget (or a widget inside it) and the X server's in its top-level window.
bool ScreenKeyboardIn(HWND hwnd);

}  // namespace kel::xtest
