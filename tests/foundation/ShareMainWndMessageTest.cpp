/*
 * Checks that messages sent or posted through the library reach the host's main window. The host
 * registers the address of its window variable, and the library reads the variable when a message
 * goes out, so a replaced window is found without a new registration. Test windows answer a
 * private message with a value that identifies them. The registration can outlast a case, so the
 * fixture resets it before and after each one.
 */
#include <gtest/gtest.h>

#include "kelmirshare/foundation/ShareModule.h"
#include "platform/win/Window.h"

namespace {

using namespace KelmirShare;

constexpr UINT kPing = WM_USER + 7;

// The answer of a frame window to kPing: it names the window and echoes wParam.
LRESULT MsgAnswer(HWND hwnd, WPARAM wParam) {
  // A window whose low word is 0x1001 (4097) answers 5 with 4097005. With the small wParams used
  // here the result can't be mistaken for the failure value -1.
  return static_cast<LRESULT>(reinterpret_cast<uintptr_t>(hwnd) & 0xFFFF) * 1000 + static_cast<LRESULT>(wParam);
}

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kPing) return MsgAnswer(hwnd, wParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeFrame() {
  // The static local registers the class on the first call only; registering the same name again
  // would fail.
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = u"KelShareFrameTest";
    return RegisterClassExW(&wc);
  }();
  EXPECT_NE(atom, 0);
  return CreateWindowExW(0, u"KelShareFrameTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// The posted messages for hwnd still in the queue, taken out.
std::vector<MSG> TakePosted(HWND hwnd) {
  std::vector<MSG> out;
  MSG m;
  while (PeekMessageW(&m, hwnd, 0, 0, PM_REMOVE)) out.push_back(m);
  return out;
}

class ShareMainWndMessage : public ::testing::Test {
 protected:
  void SetUp() override { RestoreDefKelmirShare(); }
  void TearDown() override {
    // A registered address belongs to a local variable of the finished test body, so it is dropped
    // before the windows are destroyed.
    RestoreDefKelmirShare();
    for (HWND w : {m_first, m_second})
      if (w) DestroyWindow(w);
  }
  HWND m_first = nullptr;
  HWND m_second = nullptr;
};

TEST_F(ShareMainWndMessage, NothingRegisteredOrNoWindowGivesTheFailureValues) {
  EXPECT_EQ(SendMessageQelShareMainWnd(kPing, 1, 0), -1);
  EXPECT_EQ(PostMessageQelShareMainWnd(kPing, 1, 0), FALSE);

  HWND frame = nullptr;  // registered, the host has no window yet
  InitKelmirShareMainWnd(&frame);
  EXPECT_EQ(SendMessageQelShareMainWnd(kPing, 1, 0), -1);
  EXPECT_EQ(PostMessageQelShareMainWnd(kPing, 1, 0), FALSE);
}

TEST_F(ShareMainWndMessage, MessagesReachTheWindowTheHostsVariableHoldsNow) {
  HWND frame = nullptr;
  InitKelmirShareMainWnd(&frame);
  m_first = frame = MakeFrame();
  ASSERT_TRUE(m_first);

  EXPECT_EQ(SendMessageQelShareMainWnd(kPing, 5, 0), MsgAnswer(m_first, 5));
  EXPECT_TRUE(PostMessageQelShareMainWnd(kPing, 6, 77));
  std::vector<MSG> posted = TakePosted(m_first);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, kPing);
  EXPECT_EQ(posted[0].wParam, 6u);
  EXPECT_EQ(posted[0].lParam, 77);

  // The host replaces its frame window without registering again.
  m_second = frame = MakeFrame();
  ASSERT_TRUE(m_second);
  EXPECT_EQ(SendMessageQelShareMainWnd(kPing, 8, 0), MsgAnswer(m_second, 8));
  EXPECT_TRUE(PostMessageQelShareMainWnd(kPing, 9, 0));
  // An empty queue for the old window shows that the post followed the variable, not the handle
  // seen first.
  EXPECT_TRUE(TakePosted(m_first).empty());
  posted = TakePosted(m_second);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].wParam, 9u);
}

TEST_F(ShareMainWndMessage, AfterRestoreNothingIsSentThoughTheWindowExists) {
  HWND frame = m_first = MakeFrame();
  ASSERT_TRUE(frame);
  InitKelmirShareMainWnd(&frame);
  // Proves that the link worked, so the failures below come from the restore.
  ASSERT_EQ(SendMessageQelShareMainWnd(kPing, 1, 0), MsgAnswer(frame, 1));

  RestoreDefKelmirShare();
  EXPECT_TRUE(IsWindow(frame));
  EXPECT_EQ(SendMessageQelShareMainWnd(kPing, 1, 0), -1);
  EXPECT_EQ(PostMessageQelShareMainWnd(kPing, 1, 0), FALSE);
  EXPECT_TRUE(TakePosted(frame).empty());
}

}  // namespace
