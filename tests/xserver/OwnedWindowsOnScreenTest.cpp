// Owned and modal windows on a real X server: an owned window is transient for its
// owner, a modal dialog is modal on screen too and stays above its owner, and the
// owner's activation goes to the dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/win/Dialog.h"
#include "tests/xserver/XServer.h"

namespace {

using namespace kel::xtest;

// Runs dialog 100 of the test library modally over owner; inside() runs in its loop.
std::function<void(HWND)>* g_inside = nullptr;

// WM_INITDIALOG moves the g_inside pointer into this dialog's user data. Each dialog therefore
// carries its own function, even when a nested RunModal has since changed the global.
INT_PTR CALLBACK InsideProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(g_inside));
    // Posted, not called: DialogBoxParamW shows the dialog and starts its loop only after
    // WM_INITDIALOG returns, and inside() needs the dialog on the screen to settle it.
    PostMessageW(hwnd, WM_APP, 0, 0);
    return TRUE;
  }
  if (msg == WM_APP) {
    auto* inside = reinterpret_cast<std::function<void(HWND)>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    (*inside)(hwnd);
    EndDialog(hwnd, IDOK);
    return TRUE;
  }
  return FALSE;
}

void RunModal(HWND owner, std::function<void(HWND)> inside) {
  // The address of the parameter stays valid for the dialog's whole life, because DialogBoxParamW
  // returns only after EndDialog, which InsideProc calls when inside() is through.
  g_inside = &inside;
  EXPECT_EQ(DialogBoxParamW(TestResources(), MAKEINTRESOURCEW(100), owner, InsideProc, 0), IDOK);
}

// _NET_CLIENT_LIST_STACKING runs from bottom to top, so a greater index means nearer the viewer.
// With a stack of owner, dialog the indexes are 0 and 1; a window not in the list gives -1.
int StackIndex(const std::vector<unsigned long>& stack, HWND hwnd) {
  auto it = std::find(stack.begin(), stack.end(), XWindowOf(hwnd));
  return it == stack.end() ? -1 : static_cast<int>(it - stack.begin());
}

// What the screen says of a modal dialog over its owner.
void ExpectModalOver(HWND dialog, HWND owner) {
  // ASSERT returns from this helper only; the calling test goes on after it.
  ASSERT_TRUE(Settled(dialog));
  EXPECT_NE(XProperty(XWindowOf(dialog), "WM_TRANSIENT_FOR").find(Hex(XWindowOf(owner))), std::string::npos)
      << XProperty(XWindowOf(dialog), "WM_TRANSIENT_FOR");
  EXPECT_NE(XProperty(XWindowOf(dialog), "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);
  EXPECT_NE(XProperty(XWindowOf(dialog), "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"),
            std::string::npos);
  const std::vector<unsigned long> stack = XStacking();
  EXPECT_GT(StackIndex(stack, dialog), StackIndex(stack, owner)) << "the dialog is above its owner";
}

class OwnedWindowsOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // A skip or fatal failure in the base only returned from the base's SetUp, so without this
    // check a frame would be made with no usable screen.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(TestResources(), nullptr);
    frame = CreateWindowExW(0, u"Static", u"frame", WS_OVERLAPPEDWINDOW, 20, 20, 700, 500, nullptr, nullptr, nullptr,
                            nullptr);
    ShowWindow(frame, SW_SHOWNORMAL);
    ASSERT_TRUE(Settled(frame));
  }
  void TearDown() override {
    // frame is still null when SetUp left early.
    if (frame) DestroyWindow(frame);
  }
  HWND frame = nullptr;
};

TEST_F(OwnedWindowsOnScreen, AnOwnedWindowIsTransientForItsOwnerAndAnOwnerlessOneIsNot) {
  struct Case {
    const char* name;
    bool owned;
  };
  for (const Case& c : {Case{"owned", true}, Case{"ownerless", false}}) {
    SCOPED_TRACE(c.name);
    HWND win = CreateWindowExW(0, u"Static", u"article", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200,
                               c.owned ? frame : nullptr, nullptr, nullptr, nullptr);
    ShowWindow(win, SW_SHOWNORMAL);
    ASSERT_TRUE(Settled(win));
    const std::string transient = XProperty(XWindowOf(win), "WM_TRANSIENT_FOR");
    // Only the owner's id is looked for, so an empty answer for a missing property counts as not
    // transient.
    EXPECT_EQ(transient.find(Hex(XWindowOf(frame))) != std::string::npos, c.owned) << transient;
    DestroyWindow(win);
  }
}

TEST_F(OwnedWindowsOnScreen, AModalDialogStaysAboveItsOwnerAndKeepsTheTypingWhenTheOwnerIsClicked) {
  std::u16string typed;
  RunModal(frame, [&](HWND dialog) {
    ExpectModalOver(dialog, frame);
    // The person clicks the frame beside the dialog, then types.
    RECT r;
    GetWindowRect(frame, &r);
    Tool({"xdotool", "mousemove", std::to_string(r.left + 20), std::to_string(r.bottom - 20), "click", "1"});
    Pump(300);
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(XFocusWindow(), XWindowOf(dialog));
    const std::vector<unsigned long> stack = XStacking();
    EXPECT_GT(StackIndex(stack, dialog), StackIndex(stack, frame));
    Tool({"xdotool", "type", "--delay", "20", "Acme"});
    PumpUntil([&] { return TextOf(GetDlgItem(dialog, 1001)) == u"Acme"; }, 3000);
    // Read before the function returns, since InsideProc ends the dialog right after it and the
    // edit goes too.
    typed = TextOf(GetDlgItem(dialog, 1001));
  });
  EXPECT_EQ(typed, u"Acme");
}

TEST_F(OwnedWindowsOnScreen, ADialogOpenedFromAModalDialogIsModalOverThatDialog) {
  // A sheet's check dialog: a modal dialog over a modal dialog.
  bool ran = false;
  RunModal(frame, [&](HWND sheet) {
    // This runs inside the sheet's WM_APP handler, so the sheet's own EndDialog waits until the
    // check dialog is closed.
    RunModal(sheet, [&](HWND check) {
      ran = true;
      ExpectModalOver(check, sheet);
      Tool({"xdotool", "type", "--delay", "20", "Lee"});
      PumpUntil([&] { return TextOf(GetDlgItem(check, 1001)) == u"Lee"; }, 3000);
      EXPECT_EQ(TextOf(GetDlgItem(check, 1001)), u"Lee");
      EXPECT_EQ(TextOf(GetDlgItem(sheet, 1001)), u"") << "nothing typed lands in the dialog beneath";
    });
    EXPECT_TRUE(Settled(sheet)) << "the dialog beneath is active again";
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(Settled(frame));
}

}  // namespace
