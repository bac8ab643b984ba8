// Where the keyboard goes on a real X server: the kernel's focus is the one the
// screen types into.
#include <gtest/gtest.h>

#include "platform/win/Dialog.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/xserver/XServer.h"

namespace {

using namespace kel::xtest;

// The system's Static class saves registering one for a window that only holds children. The frame
// comes back hidden, so callers can add their edits before the first show.
HWND MakeFrame(const char16_t* title) {
  HWND frame = CreateWindowExW(0, u"Static", title, WS_OVERLAPPEDWINDOW, 40, 40, 420, 300, nullptr, nullptr, nullptr,
                               nullptr);
  return frame;
}

// A frame shown with the focus in its edit.
HWND ShowFrameWithEdit(HWND* edit) {
  HWND frame = MakeFrame(u"frame");
  *edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 24, frame, nullptr,
                          nullptr, nullptr);
  ShowWindow(frame, SW_SHOWNORMAL);
  SetFocus(*edit);
  EXPECT_TRUE(Settled(frame));
  return frame;
}

using FocusOnScreen = ScreenTest;

TEST_F(FocusOnScreen, TypingAfterSetFocusLandsInTheFocusedEdit) {
  HWND frame = MakeFrame(u"frame");
  HWND first = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 24, frame, nullptr,
                               nullptr, nullptr);
  HWND second = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 50, 200, 24, frame, nullptr,
                                nullptr, nullptr);
  ShowWindow(frame, SW_SHOWNORMAL);
  // The focus goes to the second edit, so focus that merely fell to the first tab stop would put
  // the letters into first and fail the test.
  SetFocus(second);
  ASSERT_TRUE(Settled(frame));
  Tool({"xdotool", "type", "--delay", "20", "abc"});
  EXPECT_TRUE(PumpUntil([&] { return TextOf(second) == u"abc"; }, 3000)) << "second: " << TextOf(second).size();
  EXPECT_EQ(TextOf(first), u"");
  EXPECT_EQ(GetFocus(), second);
  DestroyWindow(frame);
}

struct LabelEditCase {
  const char* name;
  const char* keys;
  bool accepted;
};

// Leaves the outcome of the label edit in the host's user data, where the test polls it: 0 while
// no edit has ended, 1 when the notification carried text, 2 when its text pointer was null, which
// is how a tree view reports a cancelled edit.
LRESULT CALLBACK TreeHost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NOTIFY) {
    // The cast comes before the code is known, which works because a WM_NOTIFY structure starts
    // with an NMHDR; item may be read only once the code has matched.
    auto* di = reinterpret_cast<NMTVDISPINFOW*>(lParam);
    if (di->hdr.code == TVN_ENDLABELEDITW) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, di->item.pszText ? 1 : 2);
      return TRUE;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(FocusOnScreen, ATreeLabelEditorHasTheKeyboardAndEndsOnEnterOrEscape) {
  RegisterTestClass(u"KelTreeHost", TreeHost);
  for (const LabelEditCase& c : {LabelEditCase{"enter", "Return", true}, LabelEditCase{"escape", "Escape", false}}) {
    SCOPED_TRACE(c.name);
    HWND host = CreateWindowExW(0, u"KelTreeHost", u"tree", WS_OVERLAPPEDWINDOW, 60, 60, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
    HWND tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_EDITLABELS, 0, 0, 380, 280, host,
                                nullptr, nullptr, nullptr);
    TVINSERTSTRUCTW ins{};
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = const_cast<LPWSTR>(u"New Folder");
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    ShowWindow(host, SW_SHOWNORMAL);
    // A tree view must have the focus before TVM_EDITLABELW, and the host is settled first so that
    // the editor opens in a window that already has the screen's keyboard.
    SetFocus(tree);
    ASSERT_TRUE(Settled(host));
    HWND edit = reinterpret_cast<HWND>(SendMessageW(tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item)));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetFocus(), edit);
    // The final label is expected to be Plans alone, so these letters must replace the old text:
    // the editor has to open with all of New Folder selected.
    Tool({"xdotool", "type", "--delay", "20", "Plans"});
    Tool({"xdotool", "key", c.keys});
    EXPECT_TRUE(PumpUntil([&] { return GetWindowLongPtrW(host, GWLP_USERDATA) != 0; }, 3000));
    EXPECT_EQ(GetWindowLongPtrW(host, GWLP_USERDATA), c.accepted ? 1 : 2);
    char16_t buf[64] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buf;
    it.cchTextMax = 63;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    EXPECT_EQ(std::u16string(buf), c.accepted ? u"Plans" : u"New Folder");
    EXPECT_EQ(GetFocus(), tree) << "the tree has the keyboard again";
    DestroyWindow(host);
  }
}

// A window opened while another of the program is active, as a person sees it: shown
// by the program (an article window, a dialog), it takes the keyboard at once.
struct OpenedWindow {
  const char* name;
  bool owned;     // owned by the frame (article windows, dialogs) or on its own
  bool viaClick;  // the frame was activated by a click of the person first
};

TEST_F(FocusOnScreen, AWindowTheProgramOpensTakesTheTypingInItsFocusedField) {
  for (const OpenedWindow& c : {OpenedWindow{"owned", true, false}, OpenedWindow{"owned after a click", true, true},
                                OpenedWindow{"ownerless", false, true}}) {
    SCOPED_TRACE(c.name);
    HWND frameEdit = nullptr;
    HWND frame = ShowFrameWithEdit(&frameEdit);
    if (c.viaClick) {
      RECT r;
      GetWindowRect(frame, &r);
      // The edit ends at about x 210 and y 34 in the frame, so a point 300 right and 200 down from
      // the corner hits bare frame: the click activates the frame without touching the edit.
      Tool({"xdotool", "mousemove", std::to_string(r.left + 300), std::to_string(r.top + 200), "click", "1"});
      ASSERT_TRUE(Settled(frame));
    }
    HWND win = CreateWindowExW(0, u"Static", u"comment", WS_OVERLAPPEDWINDOW, 200, 150, 360, 240,
                               c.owned ? frame : nullptr, nullptr, nullptr, nullptr);
    HWND title = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 24, win, nullptr,
                                 nullptr, nullptr);
    ShowWindow(win, SW_SHOW);
    SetFocus(title);
    // The person types once the window shows, without clicking into it.
    ASSERT_TRUE(Settled(win));
    Tool({"xdotool", "type", "--delay", "20", "Minutes"});
    EXPECT_TRUE(PumpUntil([&] { return TextOf(title) == u"Minutes"; }, 3000));
    EXPECT_EQ(TextOf(frameEdit), u"");
    EXPECT_EQ(GetActiveWindow(), win);
    EXPECT_EQ(XFocusWindow(), XWindowOf(win)) << "the screen's focus is the window's";
    // The new window goes first: destroying the frame would also destroy a window it owns, leaving
    // win a dead handle in the two owned cases.
    DestroyWindow(win);
    DestroyWindow(frame);
  }
}

// A modal dialog over the frame: the typing goes to its first control.
struct ModalRun {
  ToolScript* script = nullptr;
  std::vector<std::vector<std::string>> steps;
  std::u16string typed;
  HWND focus = nullptr;
  HWND edit = nullptr;
};
// Must point to a live ModalRun before the dialog is created, since WM_INITDIALOG already goes
// through it.
ModalRun* g_modal = nullptr;

// DialogBoxParamW holds the test's thread until the dialog ends, so the typing runs on the
// script's own thread while a 20 ms timer in the modal loop asks whether it is done.
INT_PTR CALLBACK ModalProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    g_modal->edit = GetDlgItem(hwnd, 1001);
    g_modal->script = new ToolScript(g_modal->steps);
    SetTimer(hwnd, 1, 20, nullptr);
    // TRUE leaves the initial focus to the dialog manager, which gives it to the first tab stop;
    // that choice is what the test checks.
    return TRUE;
  }
  if (msg == WM_TIMER && g_modal->script->Done()) {
    KillTimer(hwnd, 1);
    g_modal->focus = GetFocus();
    g_modal->typed = TextOf(g_modal->edit);
    EndDialog(hwnd, IDOK);
    return TRUE;
  }
  return FALSE;
}

TEST_F(FocusOnScreen, AModalDialogTakesTheTypingInItsFirstControl) {
  ASSERT_NE(TestResources(), nullptr);
  HWND frameEdit = nullptr;
  HWND frame = ShowFrameWithEdit(&frameEdit);
  ModalRun run;
  // The first sleep gives the dialog time to show and take the keyboard, the last one gives the
  // letters time to arrive before Done() turns true and the text is read.
  run.steps = {{"sleep", "0.3"}, {"xdotool", "type", "--delay", "20", "Budget"}, {"sleep", "0.2"}};
  g_modal = &run;
  EXPECT_EQ(DialogBoxParamW(TestResources(), MAKEINTRESOURCEW(100), frame, ModalProc, 0), IDOK);
  EXPECT_EQ(run.typed, u"Budget");
  EXPECT_EQ(run.focus, run.edit);
  EXPECT_EQ(TextOf(frameEdit), u"");
  delete run.script;
  g_modal = nullptr;
  DestroyWindow(frame);
}

}  // namespace

namespace {

// Messages a recording window got, in order.
std::vector<std::pair<HWND, UINT>> g_heard;

// Notes activations and mouse questions for Heard(). A WM_ACTIVATE whose low word is WA_INACTIVE
// is stored as message 0, so Heard(hwnd, WM_ACTIVATE) is true only for a window that became
// active, not for one that lost the activation.
LRESULT CALLBACK Recording(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ACTIVATE || msg == WM_MOUSEACTIVATE) g_heard.emplace_back(hwnd, msg == WM_ACTIVATE ? (LOWORD(wParam) ? msg : 0) : msg);
  if (msg == WM_MOUSEACTIVATE) {
    // User data holds the answer to give; 0 is not among the answers to WM_MOUSEACTIVATE and so
    // can stand for the default processing.
    const LRESULT answer = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (answer) return answer;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeRecording(const char16_t* title, int x, LRESULT mouseActivateAnswer = 0) {
  RegisterTestClass(u"KelXRecording", Recording);
  HWND w = CreateWindowExW(0, u"KelXRecording", title, WS_OVERLAPPEDWINDOW, x, 100, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
  SetWindowLongPtrW(w, GWLP_USERDATA, mouseActivateAnswer);
  return w;
}

bool Heard(HWND hwnd, UINT msg) {
  for (auto& [h, m] : g_heard)
    if (h == hwnd && m == msg) return true;
  return false;
}

using ActivationOnScreen = ScreenTest;

TEST_F(ActivationOnScreen, TheWindowManagersActivationReachesTheKernel) {
  HWND a = MakeRecording(u"first", 20);
  HWND b = MakeRecording(u"second", 400);
  ShowWindow(a, SW_SHOWNORMAL);
  ShowWindow(b, SW_SHOWNORMAL);
  ASSERT_TRUE(Settled(b));
  g_heard.clear();
  int status = -1;
  // Spawn sends a tool's errors to /dev/null, so the shell folds them into standard output to have
  // them in the failure message.
  const std::string said = Tool({"sh", "-c", "xdotool windowactivate --sync " + Hex(XWindowOf(a)) + " 2>&1"}, &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == a; }));
  EXPECT_TRUE(Heard(a, WM_ACTIVATE));
  EXPECT_EQ(GetFocus(), a) << "the default processing focuses the activated window";
  EXPECT_FALSE(Heard(a, WM_MOUSEACTIVATE)) << "not activated by the mouse";
  DestroyWindow(a);
  DestroyWindow(b);
}

// A click into an inactive window: WM_MOUSEACTIVATE, and its answer.
struct ClickCase {
  const char* name;
  LRESULT answer;  // 0: the default processing
  bool activates;
  bool clickArrives;
};

LRESULT CALLBACK ClickCounter(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LBUTTONDOWN) SetWindowLongPtrW(hwnd, GWLP_USERDATA, GetWindowLongPtrW(hwnd, GWLP_USERDATA) + 1);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(ActivationOnScreen, AClickIntoAnInactiveWindowAsksItWithMouseActivate) {
  RegisterTestClass(u"KelXClicks", ClickCounter);
  // (The window manager activates a clicked window itself, so an answer against the
  // activation cannot keep the window inactive here.)
  const ClickCase cases[] = {{"default", 0, true, true}, {"activate and eat", MA_ACTIVATEANDEAT, true, false}};
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    HWND a = MakeRecording(u"first", 20, c.answer);
    // The pane covers the whole client area, so the click hits the child. The question reaches the
    // parent only through DefWindowProcW, which forwards WM_MOUSEACTIVATE to the parent of a child
    // window.
    HWND pane = CreateWindowExW(0, u"KelXClicks", u"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, a, nullptr, nullptr,
                                nullptr);
    HWND b = MakeRecording(u"second", 400);
    ShowWindow(a, SW_SHOWNORMAL);
    ShowWindow(b, SW_SHOWNORMAL);
    ASSERT_TRUE(Settled(b));
    g_heard.clear();
    RECT r;
    GetWindowRect(a, &r);
    // Each case clicks elsewhere, so that two cases make no double click.
    const int at = 40 + 60 * static_cast<int>(&c - cases);
    // With at being 40 for the first case and 100 for the second, both points lie inside the 300
    // by 200 window and clear of b, which is created at x 400.
    Tool({"xdotool", "mousemove", std::to_string(r.left + at), std::to_string(r.top + at), "click", "1"});
    // A fixed wait, since in the eaten case there is no event to wait for: the test has to show
    // that no click came.
    Pump(200);
    EXPECT_TRUE(Heard(a, WM_MOUSEACTIVATE)) << "the child passed the question to its top-level window";
    EXPECT_EQ(GetActiveWindow() == a, c.activates);
    EXPECT_EQ(GetWindowLongPtrW(pane, GWLP_USERDATA) == 1, c.clickArrives);
    DestroyWindow(a);
    DestroyWindow(b);
  }
}

}  // namespace
