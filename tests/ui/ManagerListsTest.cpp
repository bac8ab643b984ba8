// The manager's item lists over a small database of two themes, opened as the
// navigation bar opens them (2372 to the frame): the tasks grouped by theme under
// counted headers with overdue ones in red, a deleted task correcting its header (or
// taking it along), the messages list, and today's sections with the due items.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/time/Clock.h"
#include "platform/ui/MessageBox.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerListWnd.h"
#include "quandel/ManagerViews.h"
#include "quandel/ManagerProgram.h"
#include "quandel/QuandelBar.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using QelDataMan::MArticleEx;

class ManagerLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateManager());
    QelDataMan::MManagerEx& man = *GetManager();
    man.Open(CString::FromUtf8(kel::test::NewDatabaseFile("managerlists")));
    kel::dao::Database& db = *man.GetDatabase()->GetDatabase();
    alpha = kel::test::AddThemeRow(db, u"Alpha");
    beta = kel::test::AddThemeRow(db, u"Beta");
    now = static_cast<double>(CDateTime());
    today = std::floor(now);
    for (const char16_t* value : {u"QuandelBarSettings", u"QuandelSplitter2", u"QuandelRightSplitter"})
      DeleteAppKey(u"Initial", value);  // the layout earlier tests of this process stored
    KelmirShare::InitKelmirShareMainWnd(&mainWnd);
    ASSERT_NE(frame.CreateFrame(), nullptr);
    mainWnd = frame.m_hWnd;
    MoveWindow(frame.m_hWnd, 0, 0, 900, 500, TRUE);
  }
  void TearDown() override {
    if (IsWindow(frame.m_hWnd)) DestroyWindow(frame.m_hWnd);
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    ReleaseManager();
  }
  long Task(long theme, const char16_t* title, double due) {
    QelDataMan::MManagerEx& man = *GetManager();
    man.Login(theme, false);
    MArticleEx art(&man);
    art.ArtType = QelDataMan::artTask;
    art.SetTitleUser(title);
    QelDataMan::CTask task(&art);
    task.SetDueDate(due);
    task.SetStatus(static_cast<QelDataMan::VyxTaskStatus>(0));  // not started
    task.Update();
    return art.ArtID;
  }
  long Event(long theme, const char16_t* title, double start) {
    QelDataMan::MManagerEx& man = *GetManager();
    man.Login(theme, false);
    MArticleEx art(&man);
    art.ArtType = QelDataMan::artEvent;
    art.SetTitleUser(title);
    QelDataMan::CEvent event(&art);
    event.SetStartTime(start);
    event.SetEndTime(start + 1.0 / 24);
    event.Update();
    return art.ArtID;
  }
  long Message(long theme, const char16_t* title) {
    QelDataMan::MManagerEx& man = *GetManager();
    man.Login(theme, false);
    MArticleEx art(&man);
    art.ArtType = QelDataMan::artVOX;
    art.SetTitleUser(title);
    art.Update();
    return art.ArtID;
  }
  CManagerListWnd* Open(const MPageParms& page) {
    SendMessageW(frame.m_hWnd, CManagerFrame::kMsgOpenView, reinterpret_cast<WPARAM>(&page), 0);
    auto* list = dynamic_cast<CManagerListWnd*>(frame.GetViewContainer().CurrentView());
    if (list) kel::test::PumpUi();
    return list;
  }
  // The rows as "#header" and "title", in order.
  static std::vector<std::u16string> Rows(CManagerListWnd& list) {
    std::vector<std::u16string> rows;
    for (int row = 0; row < list.GetItemCount(); ++row) {
      const CString title = list.GetItemValue(row, list.GetTitleColumn());
      rows.push_back((CManagerListWnd::IsHeaderData(list.GetItemData(row)) ? u"#" : u"") + title.Str());
    }
    return rows;
  }

  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  HWND mainWnd = nullptr;
  CManagerFrame frame;
  long alpha = 0, beta = 0;
  double now = 0, today = 0;
};

TEST_F(ManagerLists, TasksComeGroupedByThemeAndADeletedOneCorrectsItsHeader) {
  const long late = Task(alpha, u"Late report", today - 1);
  const long soon = Task(alpha, u"Soon", today + 3);
  const long only = Task(beta, u"Beta's only task", today + 2);
  CManagerListWnd* list = Open(CQuandelBar::PageOf(CQuandelBar::kTasksItem, 1363));
  ASSERT_NE(list, nullptr);
  EXPECT_NE(dynamic_cast<CTasksWnd*>(list), nullptr);
  EXPECT_EQ(Rows(*list), (std::vector<std::u16string>{u"#Alpha (2)", u"Late report", u"Soon", u"#Beta (1)",
                                                       u"Beta's only task"}));
  // Overdue in red, later in the list's own colour.
  EXPECT_EQ(CTasksWnd::DueColour(today - 1 + 0.5, now), RGB(255, 0, 0));
  EXPECT_EQ(CTasksWnd::DueColour(today + 3, now), static_cast<COLORREF>(CLR_DEFAULT));
  EXPECT_EQ(CTasksWnd::DueColour(now, now), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(CTasksWnd::DueColour(0, now), static_cast<COLORREF>(CLR_DEFAULT)) << "no due date";

  // A task deleted elsewhere (1526): its header counts again; the last takes its header.
  SendMessageW(frame.m_hWnd, 1526, static_cast<WPARAM>(alpha), late);
  EXPECT_EQ(Rows(*list), (std::vector<std::u16string>{u"#Alpha (1)", u"Soon", u"#Beta (1)", u"Beta's only task"}));
  SendMessageW(frame.m_hWnd, 1526, static_cast<WPARAM>(beta), only);
  EXPECT_EQ(Rows(*list), (std::vector<std::u16string>{u"#Alpha (1)", u"Soon"}));
  (void)soon;
}

TEST_F(ManagerLists, TheMessagesPageListsTheMessagesOfEveryTheme) {
  Message(alpha, u"Hello Alpha");
  Message(beta, u"Hello Beta");
  Task(alpha, u"Not a message", today);
  CManagerListWnd* list = Open(CQuandelBar::PageOf(CQuandelBar::kMessagesItem, 1369));  // the last week
  ASSERT_NE(list, nullptr);
  EXPECT_NE(dynamic_cast<CMessagesListWnd*>(list), nullptr);
  EXPECT_EQ(Rows(*list), (std::vector<std::u16string>{u"#Alpha (1)", u"Hello Alpha", u"#Beta (1)", u"Hello Beta"}));
}

TEST_F(ManagerLists, TodayShowsTheSectionsAskedForWithTheirDueItems) {
  Event(alpha, u"Meeting today", today + 0.5);
  Event(alpha, u"Meeting next week", today + 7.5);
  Task(beta, u"Due yesterday", today - 1);
  Task(beta, u"Due next week", today + 7);
  struct Case {
    const char16_t* paramXml;
    std::vector<std::u16string> rows;  // the header texts are resource strings: only marked
  } cases[] = {
      {u"<Today><Event>1364</Event><Task>1</Task></Today>",
       {u"#", u"Meeting today", u"#", u"Due yesterday"}},
      {u"<Today><Task>1</Task></Today>", {u"#", u"Due yesterday"}},
      {u"<Today><Event>1364</Event></Today>", {u"#", u"Meeting today"}},
      {u"<Today><Document>1369</Document></Today>", {}},  // no document: no header either
      {u"<not xml", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.paramXml).ToUtf8());
    MPageParms page(CTodayWnd::kViewId);
    page[u"ParamXML"] = CString(c.paramXml);
    CManagerListWnd* list = Open(page);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(dynamic_cast<CTodayWnd*>(list), nullptr);
    std::vector<std::u16string> rows = Rows(*list);
    for (std::u16string& row : rows)
      if (!row.empty() && row[0] == u'#') row = u"#";
    EXPECT_EQ(rows, c.rows);
  }
}

// The frame with the navigation bar and today's list over the fixture (a pinned day:
// 2026-03-02, 10:00 UTC), against the golden tests/fixtures/ui/goldens/manager_today.png.
TEST_F(ManagerLists, TheFrameShowsTodayBesideTheNavigationBar) {
  kel::SetFixedClock(1772445600LL * 1000000);
  now = static_cast<double>(CDateTime());
  today = std::floor(now);
  Event(alpha, u"Team meeting", today + 0.5);
  Task(beta, u"Send the offer", today - 1);
  Task(alpha, u"Call the printer", today);
  MPageParms page(CTodayWnd::kViewId);
  page[u"ParamXML"] = CString(u"<Today><Event>1364</Event><Task>1</Task></Today>");
  ASSERT_NE(Open(page), nullptr);
  ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
  kel::test::PumpUi();
  kel::test::ExpectWindowMatchesGolden(frame.m_hWnd, "goldens/manager_today.png");
  kel::ResetClock();
}

}  // namespace

namespace kel::test {
namespace {

// The manager's calendar page on the fixture at a pinned time (2026-03-02, 10:00 UTC),
// against a golden: the week with the theme's event, the month calendar of the
// navigation bar steering it.
TEST_F(ManagerLists, TheCalendarPageShowsTheWeeksEvents) {
  kel::SetFixedClock(1772445600LL * 1000000);
  now = static_cast<double>(CDateTime());
  today = std::floor(now);
  Event(alpha, u"Team meeting", today + 1 + 10.0 / 24);
  MoveWindow(frame.m_hWnd, 0, 0, 1000, 640, TRUE);
  ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
  PumpUi();
  CManagerViewContainer& view = frame.GetViewContainer();
  view.GetBar()->SetActiveItem(CQuandelBar::kCalendarItem);
  PumpUi();
  SendMessageW(frame.m_hWnd, WM_COMMAND, 34251, 0);  // the week
  PumpUi();
  ExpectWindowMatchesGolden(frame.m_hWnd, "goldens/manager_calendar.png");
  kel::ResetClock();
}

}  // namespace
}  // namespace kel::test
