// The manager's start window (421) and its modal wait for the task manager (285): the
// start window is one window without owner in the window colour, shown and closed
// once; the wait asks the tasks to stop once, says what it waits for under the given
// title, ignores the close box and Escape, and ends at the first tick that finds the
// task manager gone.
#include <gtest/gtest.h>

#include <vector>

#include "kelmirshare/foundation/StringRes.h"
#include "quandel/ManagerWaitDlgs.h"

namespace {

CString TextOf(HWND hwnd) {
  char16_t buffer[256] = {};
  ::GetWindowTextW(hwnd, buffer, 256);
  return CString(buffer);
}

TEST(ManagerStartWindow, OneOwnerlessWindowInTheWindowColourUntilClosed) {
  ShowStartWindow();
  HWND start = GetStartWindow();
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(::IsWindowVisible(start));
  EXPECT_EQ(::GetWindow(start, GW_OWNER), nullptr);
  EXPECT_EQ(::SendMessageW(start, WM_CTLCOLORDLG, 0, reinterpret_cast<LPARAM>(start)),
            reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)));
  HWND text = ::GetDlgItem(start, 1002);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(::SendMessageW(start, WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(text)),
            reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)));

  ShowStartWindow();
  EXPECT_EQ(GetStartWindow(), start) << "a second call keeps the window shown";
  CloseStartWindow();
  EXPECT_FALSE(::IsWindow(start));
  EXPECT_EQ(GetStartWindow(), nullptr);
  CloseStartWindow();  // nothing left to close
}

TEST(ManagerWaitForTasks, AsksOnceWaitsUnmovedAndEndsWhenTheTasksAreGone) {
  struct Seen {
    int cancels = 0;
    int ticks = 0;
    int cancelsBeforeFirstTick = -1;
    CString title, text;
    bool aliveAfterClose = false;
  } seen;
  CWaitTasksDlg* self = nullptr;
  CWaitTasksDlg::Probes probes;
  probes.cancel = [&] { ++seen.cancels; };
  probes.running = [&] {
    ++seen.ticks;
    if (seen.ticks == 1) {
      seen.cancelsBeforeFirstTick = seen.cancels;
      seen.title = TextOf(self->m_hWnd);
      seen.text = TextOf(::GetDlgItem(self->m_hWnd, CWaitTasksDlg::kText));
      // Neither the close box nor Escape ends the wait.
      ::SendMessageW(self->m_hWnd, WM_CLOSE, 0, 0);
      ::SendMessageW(self->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    }
    if (seen.ticks == 2) seen.aliveAfterClose = ::IsWindow(self->m_hWnd) != FALSE;
    return seen.ticks < 3;
  };
  CWaitTasksDlg dialog(2288, probes);
  self = &dialog;
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(seen.cancels, 1);
  EXPECT_EQ(seen.cancelsBeforeFirstTick, 1);
  EXPECT_EQ(seen.ticks, 3);
  EXPECT_TRUE(seen.aliveAfterClose);
  EXPECT_EQ(seen.title, CString(CStringResource(2288)));
  EXPECT_EQ(seen.text, CString(CStringResource(2135)));
  EXPECT_FALSE(seen.text.IsEmpty());
}

TEST(ManagerWaitForTasks, TheDefaultTitleIsTheManagersName) {
  CString title;
  CWaitTasksDlg* self = nullptr;
  CWaitTasksDlg::Probes probes;
  probes.running = [&] {
    title = TextOf(self->m_hWnd);
    return false;
  };
  CWaitTasksDlg dialog(-1, probes);
  self = &dialog;
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(title, CString(CStringResource(2285)));
}

}  // namespace
