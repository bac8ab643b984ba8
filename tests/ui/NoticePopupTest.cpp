// The notice popup over a real database: a user away gets nothing, one notice at a
// time, each message announced once and the next one after the popup closed, themes
// that want no notices, and a click on the text that asks the frame to show it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/services/ManLight.h"
#include "quandel/ManagerFrame.h"
#include "quandel/NoticePopup.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// The window procedure has no pointer to the test, so it records here. The list outlives a single
// test, hence the clear in SetUp.
std::vector<std::pair<UINT, WPARAM>> g_frameHeard;

// Keeps the two popup messages in the order of arrival, with wParam but not lParam; the order
// matters to the click test.
LRESULT CALLBACK NoticeFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == CNoticePopup::kMsgPopupClosed || msg == CNoticePopup::kMsgShowArticle)
    g_frameHeard.emplace_back(msg, wParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Two managers work on one database file: the messages are made through the base's m, while the
// popup reads and marks them through ex. Shown reads through m again, so a mark it sees has
// reached the database.
class NoticePopupTest : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    ex.Open(CString::FromUtf8(m.path).GetString());
    g_frameHeard.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = NoticeFrameProc;
    wc.lpszClassName = u"NoticePopupTestFrame";
    // Later tests register the same name again. That fails because the class exists, which is
    // harmless, so the result is not checked.
    RegisterClassExW(&wc);
    frame = CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    SetFrameWnd(frame);
    // Replaces the real idle time by idleMs, so a test can send the user away without waiting.
    CNoticePopup::SetIdleProbe([this](DWORD ms) { return idleMs > ms; });
  }
  void TearDown() override {
    // The probe holds a pointer to this fixture and must not outlive it.
    CNoticePopup::SetIdleProbe(nullptr);
    SetFrameWnd(nullptr);
    DestroyWindow(frame);
  }
  long Message(const char16_t* title, const char16_t* text) { return MakeArticle(artVOX, title, 0, text).ArtID; }
  long Shown(long article) {
    MArticleEx art(m.get(), article);
    return art.GetValueL(0x10025, 0);
  }
  // The messages in the order given.
  std::unique_ptr<MArticleEnumAdd> Of(std::vector<long> ids) {
    // A fresh list for each call, so that the popup starts from the first message and not where an
    // earlier call stopped.
    auto list = std::make_unique<MArticleEnumAdd>();
    for (long id : ids) list->Add(MArticleEx(&ex, id));
    return list;
  }

  MManagerEx ex;
  HWND frame = nullptr;
  DWORD idleMs = 0;
};

TEST_F(NoticePopupTest, EachMessageIsAnnouncedOnceAndTheNextAfterThePopupClosed) {
  const long first = Message(u"First", u"Hello");
  const long second = Message(u"Second", u"");
  CNoticePopup popup(ex);
  // 31000 ms lies beyond the popup's limit and counts as away; the 0 set below counts as present.
  idleMs = 31000;
  EXPECT_EQ(popup.ShowArticleNotice(*Of({first, second})), CNoticePopup::kUserAway);
  EXPECT_EQ(Shown(first), 0) << "nothing marked while the user is away";
  idleMs = 0;
  EXPECT_EQ(popup.ShowArticleNotice(*Of({first, second})), CNoticePopup::kShown);
  EXPECT_EQ(popup.GetArticleId(), first);
  EXPECT_EQ(Shown(first), 1);
  EXPECT_EQ(popup.ShowArticleNotice(*Of({first, second})), CNoticePopup::kAlreadyOpen);
  popup.DestroyWindow();
  EXPECT_EQ(g_frameHeard, (std::vector<std::pair<UINT, WPARAM>>{{CNoticePopup::kMsgPopupClosed, 0}}));
  // The same list is offered as before; the popup passes over the first message because of its
  // mark, not its place.
  EXPECT_EQ(popup.ShowArticleNotice(*Of({first, second})), CNoticePopup::kShown);
  EXPECT_EQ(popup.GetArticleId(), second);
  popup.DestroyWindow();
  EXPECT_EQ(popup.ShowArticleNotice(*Of({first, second})), CNoticePopup::kNothing) << "both announced";
}

TEST_F(NoticePopupTest, ThemesThatWantNoNoticesAreNeverAnnounced) {
  const long message = Message(u"Quiet", u"Text");
  struct Case {
    long setting, value;
    int result;
  };
  // The value matters as well as the setting: 67 silences the theme at 1 but not at 2. The case
  // that shows a notice stands last, because it marks the message and any later case would find
  // nothing to announce.
  const Case cases[] = {{67, 1, CNoticePopup::kNothing}, {72, 1, CNoticePopup::kNothing},
                        {23, 2, CNoticePopup::kNothing}, {67, 2, CNoticePopup::kShown}};
  for (const Case& c : cases) {
    MThemeExPtr t = ex.GetThemes()->Read(theme);
    // Clears what the previous case set, so that a single setting is at work.
    for (long s : {23L, 67L, 72L}) t->SetSettingL(s, 0);
    t->SetSettingL(c.setting, c.value);
    CNoticePopup popup(ex);
    EXPECT_EQ(popup.ShowArticleNotice(*Of({message})), c.result) << c.setting << "=" << c.value;
  }
}

TEST_F(NoticePopupTest, AClickOnTheTextAsksTheFrameToShowTheMessageAndCloses) {
  const long message = Message(u"Click", u"Text");
  CNoticePopup popup(ex);
  ASSERT_EQ(popup.ShowArticleNotice(*Of({message})), CNoticePopup::kShown);
  popup.OnClick(COutlPopup::hlpText);
  EXPECT_FALSE(popup.m_hWnd && IsWindow(popup.m_hWnd));
  ASSERT_EQ(g_frameHeard.size(), 2u);
  EXPECT_EQ(g_frameHeard[0], (std::pair<UINT, WPARAM>{CNoticePopup::kMsgShowArticle, static_cast<WPARAM>(message)}));
  // The request to show the message must come first, and the closing after it.
  EXPECT_EQ(g_frameHeard[1].first, CNoticePopup::kMsgPopupClosed);
}

}  // namespace
}  // namespace kel::test
