// The client's wait box: shown with the wait cursor at construction, its text from a
// string id or given, the template's text and caption kept when none is given, and
// gone with the previous cursor back at destruction, also when it could not be made.
#include <gtest/gtest.h>

#include "client/WaitDlg.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/win/Window.h"

namespace {

CString TextOf(HWND wnd) {
  char16_t buffer[256] = {};
  ::GetWindowTextW(wnd, buffer, 256);
  return CString(buffer);
}

TEST(WaitDlg, ShowsItsTextWithTheWaitCursorAndGivesTheCursorBack) {
  HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
  ::SetCursor(arrow);
  RECT rc{0, 0, 200, 100};
  HWND owner = ::CreateWindowExW(0, u"#32770", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                 nullptr, nullptr);
  (void)rc;
  struct Case {
    const char* name;
    CString caption, text;
    bool fromId;
  } cases[] = {
      {"text from a string id", CString(), CString(), true},
      {"caption and text given", CString(u"Publishing"), CString(u"One moment"), false},
      {"nothing given: the template's", CString(), CString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND shown = nullptr;
    CString text, caption;
    {
      std::unique_ptr<CWaitDlg> wait;
      if (c.fromId) {
        wait = std::make_unique<CWaitDlg>(2146, owner);
      } else {
        wait = std::make_unique<CWaitDlg>();
        wait->Show(c.caption, c.text, owner);
      }
      shown = wait->m_hWnd;
      ASSERT_TRUE(::IsWindow(shown));
      EXPECT_TRUE(::IsWindowVisible(shown));
      EXPECT_EQ(::GetParent(shown) == owner || ::GetWindow(shown, GW_OWNER) == owner, true);
      EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_WAIT));
      text = TextOf(::GetDlgItem(shown, CWaitDlg::kText));
      caption = TextOf(shown);
    }
    EXPECT_FALSE(::IsWindow(shown));
    EXPECT_EQ(::GetCursor(), arrow);
    if (c.fromId) { EXPECT_EQ(text, CString(CStringResource(2146))); }
    if (!c.text.IsEmpty()) { EXPECT_EQ(text, c.text); }
    if (!c.caption.IsEmpty()) { EXPECT_EQ(caption, c.caption); }
    if (!c.fromId && c.text.IsEmpty()) {
      EXPECT_EQ(text, CString(u"Please wait..."));
      EXPECT_EQ(caption, CString(u"Kelmir"));
    }
  }
  // A text set while it shows.
  {
    CWaitDlg wait(2146, owner);
    wait.SetText(u"Almost done");
    EXPECT_EQ(TextOf(::GetDlgItem(wait.m_hWnd, CWaitDlg::kText)), CString(u"Almost done"));
  }
  ::DestroyWindow(owner);
  // Over a window that is gone the box cannot be made: only the cursor shows, and
  // comes back.
  {
    CWaitDlg wait(2146, owner);
    EXPECT_FALSE(wait.m_hWnd && ::IsWindow(wait.m_hWnd));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_WAIT));
  }
  EXPECT_EQ(::GetCursor(), arrow);
}

}  // namespace
