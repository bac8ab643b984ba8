// The dialog base on dialog 100 of KelTestRes (300 x 200, OK at 50,165 anchored to
// the bottom right): settings section, stored and restored rectangle, the template
// size as minimum, help by resource id, trimmed control texts, and the keyboard hook
// of a modeless dialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kelmirshare/dialogs/DialogBase.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/support/RecordingHelpViewer.h"

namespace {

// Runs a dialog from the test resource library and checks what its base class stores, restores and
// answers. SizableDialog posts itself WM_APP once initialised; each such message runs one step and
// posts the next, and when the steps are used up the dialog ends, so DoModal returns without a
// user. The fixture points dialog creation at the library and sets one known monitor and an empty
// stored size. The last test instead drives a modeless dialog from a plain message loop. The
// library is loaded once and its handle kept.
HMODULE TestRes() {
  static HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  return res;
}

LRESULT CALLBACK PaneProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class SizableDialog : public KelmirHelp::MDialogQelHelpImpl<SizableDialog>,
                      public WTL::CDlgSizableMinLimit<SizableDialog> {
 public:
  // An ordinary member rather than a constant, so a test can change the id at run time.
  int IDD = 100;
  std::vector<std::function<void(SizableDialog&)>> steps;  // run one after the other, then the dialog ends
  RECT atInit{};

  // The chained maps see a message before the handlers here, so OnInitDialog runs only if they
  // leave WM_INITDIALOG unhandled.
  BEGIN_MSG_MAP(SizableDialog)
    CHAIN_MSG_MAP(WTL::CDlgSizableMinLimit<SizableDialog>)
    CHAIN_MSG_MAP(KelmirHelp::MDialogQelHelpImpl<SizableDialog>)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_APP, OnStep)
  END_MSG_MAP()

  void DlgSzMinLInitResize() {
    Initialize(m_hWnd, 0, 0);
    // Both corners of OK hang on the dialog's bottom-right corner, so the button moves with it and
    // keeps its size.
    AnchorControl(BOTTOM_RIGHT, BOTTOM_RIGHT, IDOK);
  }
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    GetWindowRect(m_hWnd, &atInit);
    // Posted, not sent, so the first step runs from the modal loop after initialisation has
    // finished.
    PostMessage(WM_APP);
    return TRUE;
  }
  // The next WM_APP is posted after the step has run, so messages the step itself posted stand
  // before it in the queue and are handled before the following step.
  LRESULT OnStep(UINT, WPARAM, LPARAM, BOOL&) {
    if (next < steps.size()) {
      steps[next++](*this);
      PostMessage(WM_APP);
    } else {
      EndDialog(IDCANCEL);
    }
    return 0;
  }
  // Never reset, so a dialog object runs its steps once.
  size_t next = 0;
};

class DialogBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(TestRes(), nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = PaneProc;
    wc.lpszClassName = u"KelTestPane";
    RegisterClassW(&wc);
    previous_ = ATL::GetDialogInstanceSource();
    ATL::SetDialogInstanceSource(&TestRes);
    // One screen of 1024 x 768 whose work area is 740 high; the expected positions below are
    // worked out from these numbers.
    kel::win::SetMonitors({{{0, 0, 1024, 768}, {0, 0, 1024, 740}, true}});
    // Clears what an earlier test's dialog stored when it closed.
    MDialogSettings(100).SaveSetting(u"size", u"");
  }
  void TearDown() override {
    ATL::SetDialogInstanceSource(previous_);
    kel::win::SetMonitors({});
    // Removes the value that the help test writes.
    DeleteAppKey(u"Initial", u"KelmirHelpVer");
  }
  static RECT Rect(SizableDialog& d) {
    RECT rc{};
    GetWindowRect(d.m_hWnd, &rc);
    return rc;
  }
  ATL::DialogInstanceSource previous_ = nullptr;
};

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(DialogBaseTest, TheRectangleIsStoredOnCloseAndRestoredWithTheControlsMoved) {
  SizableDialog first;
  RECT closed{};
  first.steps = {[&](SizableDialog& d) { closed = Rect(d); }};
  first.DoModal(nullptr);
  // The first open: where the template puts it (centred in the work area), and its
  // rectangle afterwards.
  EXPECT_EQ(first.atInit.right - first.atInit.left, 300);
  // Centred across the work area: (1024 - 300) / 2 = 362.
  EXPECT_EQ(first.atInit.left, (1024 - 300) / 2);
  EXPECT_EQ(MDialogSettings(100).ReadSetting(u"size"), kel::dialogs::FormatStoredRect(closed));
  EXPECT_EQ(first.GetSection(), CString(u"Dialogs\\100"));

  // 400 x 300, which is 100 more each way than the template, so a control that failed to move
  // would show.
  MDialogSettings(100).SaveSetting(u"size", u"[100,50,500,350]");
  SizableDialog second;
  RECT restored{};
  RECT ok{};
  MINMAXINFO mmi{};
  second.steps = {[&](SizableDialog& d) {
    restored = Rect(d);
    GetWindowRect(d.GetDlgItem(IDOK), &ok);
    d.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // Done last in the step, after the restored state has been read; this is the rectangle the
    // close has to store.
    MoveWindow(d.m_hWnd, 120, 60, 350, 260, TRUE);
  }};
  second.DoModal(nullptr);
  EXPECT_TRUE(Same(restored, RECT{100, 50, 500, 350}));
  // OK keeps its distance to the bottom-right corner: 100 wider, 100 higher.
  EXPECT_EQ(ok.left - restored.left, 150);
  // 165 in the template plus the 100 the dialog grew in height.
  EXPECT_EQ(ok.top - restored.top, 265);
  // The minimum stays the template's size although the dialog was opened larger.
  EXPECT_EQ(mmi.ptMinTrackSize.x, 300);
  EXPECT_EQ(mmi.ptMinTrackSize.y, 200);
  // Stored as edges, not as a size: 120 + 350 = 470 and 60 + 260 = 320.
  EXPECT_EQ(MDialogSettings(100).ReadSetting(u"size"), CString(u"[120,60,470,320]"));
}

TEST_F(DialogBaseTest, AStoredRectangleOffEveryScreenKeepsItsSizeInsideTheWorkArea) {
  // The first three are valid rectangles of 400 x 300 pushed back inside: for 3000,2000 the right
  // edge goes to 1024 and the bottom to 740, giving 624,440. The last three are refused: all
  // zeros, a right edge left of the left one, and missing brackets.
  struct Case {
    const char16_t* stored;
    RECT expected;  // {0,0,0,0}: the template's place
  } cases[] = {
      {u"[3000,2000,3400,2300]", {624, 440, 1024, 740}},
      {u"[-900,-500,-500,-200]", {0, 0, 400, 300}},
      {u"[900,100,1300,400]", {624, 100, 1024, 400}},
      {u"[0,0,0,0]", {0, 0, 0, 0}},
      {u"[50,50,40,300]", {0, 0, 0, 0}},
      {u"50,50,400,300", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    MDialogSettings(100).SaveSetting(u"size", c.stored);
    SizableDialog d;
    RECT seen{};
    d.steps = {[&](SizableDialog& self) { seen = Rect(self); }};
    d.DoModal(nullptr);
    RECT expected = c.expected;
    // For a refused rectangle the dialog must still be where it was at initialisation.
    if (Same(expected, RECT{0, 0, 0, 0})) expected = d.atInit;
    EXPECT_TRUE(Same(seen, expected)) << CString(c.stored).ToUtf8() << ": " << seen.left << "," << seen.top << ","
                                      << seen.right << "," << seen.bottom;
  }
}

TEST_F(DialogBaseTest, F1AndTheHelpButtonShowTheTopicOfTheResourceId) {
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService scoped(&boxes);
  kel::test::RecordingHelpViewer help;
  WriteAppString(u"Initial", u"KelmirHelpVer", u"5.0");
  SizableDialog d;
  // One step for the key and one for the button. Both are posted, so F1 passes through the modal
  // loop like a typed key.
  d.steps = {[](SizableDialog& self) {
               SetFocus(self.GetDlgItem(1005));
               ::PostMessageW(self.GetDlgItem(1005), WM_KEYDOWN, VK_F1, 0);
             },
             [](SizableDialog& self) {
               ::PostMessageW(self.m_hWnd, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED),
                              reinterpret_cast<LPARAM>(self.GetDlgItem(IDHELP)));
             }};
  d.DoModal(nullptr);
  const std::vector<std::string> shown = help.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find("KelmirHelp"), std::string::npos) << shown[0];
  // Both ways must lead to the same topic, as they come from the same dialog id.
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DialogBaseTest, TrimmedTextsAndTheSectionOfARuntimeId) {
  SizableDialog d;
  CString trimmed, blank, whole;
  d.steps = {[&](SizableDialog& self) {
    SetDlgItemTextW(self.m_hWnd, 1001, u" \t a b \r\n");
    // The plain read returns the text with its surrounding white space, which shows that the
    // trimming belongs to GetDlgItemTextTrim.
    whole = self.GetDlgItemText(1001);
    trimmed = self.GetDlgItemTextTrim(1001);
    SetDlgItemTextW(self.m_hWnd, 1001, u"  \t ");
    blank = self.GetDlgItemTextTrim(1001);
  }};
  d.DoModal(nullptr);
  EXPECT_EQ(whole, CString(u" \t a b \r\n"));
  EXPECT_EQ(trimmed, CString(u"a b"));
  EXPECT_EQ(blank, CString(u""));
  // The section follows the current id even after the dialog has closed, so it is worked out when
  // asked for.
  d.IDD = 349;
  EXPECT_EQ(d.GetSection(), CString(u"Dialogs\\349"));
}

}  // namespace

namespace {

// What the modeless dialog heard.
std::vector<int> g_hookCommands;

INT_PTR CALLBACK HookedDialogProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
  // Clicks and accelerators (codes 0 and 1), not the controls' notifications.
  if (msg == WM_COMMAND && HIWORD(wParam) <= 1) g_hookCommands.push_back(LOWORD(wParam));
  // TRUE for WM_INITDIALOG alone, so other messages go on to the default dialog handling.
  return msg == WM_INITDIALOG;
}

// A host's plain loop (no IsDialogMessage of its own) over the posted messages.
void PumpLikeAHost() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TEST_F(DialogBaseTest, TheKeysHookGivesAModelessDialogInAHostsLoopItsAcceleratorsAndNavigationKeys) {
  HMODULE res = TestRes();
  HWND dialog = CreateDialogParamW(res, MAKEINTRESOURCEW(100), nullptr, HookedDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  HACCEL accel = LoadAcceleratorsW(res, MAKEINTRESOURCEW(128));
  ASSERT_NE(accel, nullptr);
  // Drops commands heard while the dialog was being created.
  g_hookCommands.clear();
  HWND edit = GetDlgItem(dialog, 1001);
  SetFocus(edit);

  // From here the hook handles the dialog's keys, as the loop used below does not call
  // IsDialogMessage.
  InstallDlgKeysHook(dialog, accel);
  PostMessageW(edit, WM_KEYDOWN, VK_TAB, 0);
  PumpLikeAHost();
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1003) << "Tab moved on as in a dialog's own loop";
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_F5, 0);
  PumpLikeAHost();
  EXPECT_EQ(g_hookCommands, std::vector<int>{32771}) << "the accelerator's command";
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
  PumpLikeAHost();
  // Escape arrives as IDCANCEL, but the procedure does not close the dialog, so it can serve for
  // the second half.
  EXPECT_EQ(g_hookCommands, (std::vector<int>{32771, IDCANCEL}));

  // Removed before the dialog and the accelerator table it was given are destroyed.
  RemoveDlgKeysHook();
  g_hookCommands.clear();
  SetFocus(edit);
  // The same keys as before, now as the counter-check: the focus must stay and no command may
  // come.
  PostMessageW(edit, WM_KEYDOWN, VK_TAB, 0);
  PostMessageW(edit, WM_KEYDOWN, VK_F5, 0);
  PumpLikeAHost();
  EXPECT_EQ(GetFocus(), edit) << "without the hook the keys go to the control alone";
  EXPECT_TRUE(g_hookCommands.empty());
  DestroyWindow(dialog);
  DestroyAcceleratorTable(accel);
}

}  // namespace
