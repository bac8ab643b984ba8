// The context tree and the preview of the manager show articles of every theme: the
// tasks list holds the tasks of two themes, and whichever theme the process's data
// manager was left logged into (one of them, or none), a task chosen in the list shows
// in the preview under its own theme's heading with its title, and in the context
// tree below its own theme's folder; the data manager is left logged in as it was.
// Over the default database, which the reports' object model reads too.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kelmirshare/controls/html/PreviewWnd.h"
#include "kelmirshare/datamanager/ArticleBase.h"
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
#include "quandel/ManagerProgram.h"
#include "quandel/QuandelBar.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using QelDataMan::MArticleEx;

constexpr long long kFixtureTime = 1772445600LL * 1000000;  // 2026-03-02, 10:00 UTC

constexpr const char16_t* kThemesLayoutValues[] = {u"QuandelBarSettings",   u"QuandelSplitter2",       u"QuandelRightSplitter",
                                             u"QuandelInstSplitter",  u"QuandelPreviewSplitter", u"QuandelContextSplitter"};

struct ThemeData {
  const char16_t* name;
  const char16_t* title;
  const char16_t* folder;
  const char16_t* task;
  long id = 0;
  long task_id = 0;
  long member_id = 0;  // the user's member article
};

class ManagerPanesThemes : public ::testing::Test {
 protected:
  void SetUp() override {
    kel::SetFixedClock(kFixtureTime);  // the reports show dates
    ASSERT_TRUE(CreateManager());
    QelDataMan::MManagerEx& man = *GetManager();
    man.OpenDefaultIfNeeded();
    for (ThemeData& t : themes) {
      QelDataMan::MThemeExPtr theme = man.GetThemes()->New();  // with the user's own role and root folder
      theme->SetName(t.name);
      theme->SetTitle(t.title);
      theme->Update();
      t.id = theme->GetThemeID();
      man.Login(t.id, false);
      MArticleEx member(&man);
      member.ArtType = QelDataMan::artMember;
      member.SetTitleUser(u"Ann Example");
      member.Update();
      t.member_id = member.ArtID;
      const long folder = AddFolder(man, t.folder);
      MArticleEx art(&man);
      art.ArtType = QelDataMan::artTask;
      art.SetTitleUser(t.task);
      QelDataMan::CTask task(&art);
      task.SetDueDate(std::floor(static_cast<double>(CDateTime())) + 2);
      task.SetStatus(static_cast<QelDataMan::VyxTaskStatus>(0));  // not started
      task.Update();
      QelDataMan::MArticleCol(&man, QelDataMan::queryItems, folder).Add(art);
      t.task_id = art.ArtID;
    }
    for (const char16_t* value : kThemesLayoutValues) DeleteAppKey(u"Initial", value);
    WriteAppLong(u"Initial", u"QuandelPreviewSplitter", 290);  // room for a task's whole report
    KelmirShare::InitKelmirShareMainWnd(&mainWnd);
    ASSERT_NE(frame.CreateFrame(), nullptr);
    mainWnd = frame.m_hWnd;
    MoveWindow(frame.m_hWnd, 0, 0, 1000, 700, TRUE);
    ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);  // the panes show only while shown
    PumpUi();
  }
  void TearDown() override {
    if (IsWindow(frame.m_hWnd)) DestroyWindow(frame.m_hWnd);
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    // The default database stays for the next tests of the process: the themes leave.
    if (QelDataMan::MManagerEx* man = GetManager()) {
      man->Logout();
      kel::test::RemoveThemeRows(*man->GetDatabase()->GetDatabase(), {themes[0].id, themes[1].id});
    }
    ReleaseManager();
    for (const char16_t* value : kThemesLayoutValues) DeleteAppKey(u"Initial", value);
    kel::ResetClock();
  }
  static long LoggedInto() {
    QelDataMan::MThemeEx theme;
    return GetManager()->GetCurrentTheme(theme) ? theme.GetThemeID() : 0;
  }
  // The tree's nodes as "title" lines, children indented by two blanks.
  static void TreeLines(MTreeContextImpl& tree, HTREEITEM under, int depth, std::vector<std::string>& lines) {
    for (HTREEITEM node = under ? tree.GetChildItem(under) : tree.GetRootItem(); node;
         node = tree.GetNextSiblingItem(node)) {
      CString text;
      tree.GetItemText(node, text);
      lines.push_back(std::string(depth * 2, ' ') + text.ToUtf8());
      if (depth < 1) TreeLines(tree, node, depth + 1, lines);
    }
  }

  // An event of the theme on the day at 10:00 still waiting for an answer: the user's
  // own, with a guest who has not answered; or someone else's, inviting the user.
  long PendingEvent(const ThemeData& t, const char16_t* title, double day, bool mine) {
    QelDataMan::MManagerEx& man = *GetManager();
    man.Login(t.id, false);
    MArticleEx event(&man);
    event.ArtType = QelDataMan::artEvent;
    event.SetTitleUser(title);
    QelDataMan::CEvent facade(&event);
    facade.SetStartTime(day + 10.0 / 24);
    facade.SetEndTime(day + 11.0 / 24);
    facade.Update();
    long participant = t.member_id;
    if (mine) {
      MArticleEx guest(&man);
      guest.ArtType = QelDataMan::artMember;
      guest.SetTitleUser(u"Bob Guest");
      guest.Update();
      participant = guest.ArtID;
    }
    QelDataMan::MArticleBase::CreateRelation(&man, event.ArtID, participant, 2,
                                             mine ? CString(u"Participant;0") : CString(u"Participant"));
    CString sql;  // made by someone else, not by one of the user's roles
    sql.Format(u"UPDATE ModInfo SET ModCreator=0 WHERE ModType=1 AND ModEntType=1 AND ModEntID=%d",
               static_cast<int>(mine ? participant : event.ArtID));
    man.GetDatabase()->GetDatabase()->Execute(sql);
    return event.ArtID;
  }

  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  ThemeData themes[2] = {{u"Alpha", u"Alpha Team", u"Alpha plans", u"Alpha's task"},
                         {u"Beta", u"Beta Team", u"Beta plans", u"Beta's task"}};
  HWND mainWnd = nullptr;
  CManagerFrame frame;
};

TEST_F(ManagerPanesThemes, ATaskOfEitherThemeShowsInItsOwnThemeWhereverTheDataManagerWas) {
  CManagerViewContainer& view = frame.GetViewContainer();
  ASSERT_TRUE(view.OpenView(CQuandelBar::PageOf(CQuandelBar::kTasksItem, 1363)));
  PumpUi();
  auto* list = dynamic_cast<CManagerListWnd*>(view.CurrentView());
  ASSERT_NE(list, nullptr);
  for (const ThemeData& t : themes) EXPECT_GE(list->FindItemByData(t.task_id), 0) << "the list holds every theme's tasks";
  MPreviewWnd& preview = view.PreviewPane()->Preview();
  MTreeContextImpl& tree = view.ContextPane()->Tree();

  struct Case {
    const char* loggedInto;  // where other work left the data manager
    long theme;
  };
  const Case cases[] = {{"Beta", themes[1].id}, {"Alpha", themes[0].id}, {"no theme", 0}};
  for (const Case& c : cases) {
    for (const ThemeData& t : themes) {
      SCOPED_TRACE(testing::Message() << CString(t.task).ToUtf8() << " chosen while logged into " << c.loggedInto);
      if (c.theme > 0) {
        GetManager()->Login(c.theme, false);
      } else {
        GetManager()->Logout();
      }
      SendMessageW(frame.m_hWnd, CManagerListWnd::kMsgItemSelected, static_cast<WPARAM>(t.task_id), 0);
      ASSERT_EQ(preview.GetShownArticle(), t.task_id);
      ASSERT_EQ(tree.GetShownID(), t.task_id);
      SendMessageW(preview.m_hWnd, WM_TIMER, MPreviewWnd::kShowTimer, 0);  // what the delays would bring
      SendMessageW(tree.m_hWnd, WM_TIMER, MTreeContextImpl::kFillTimer, 0);

      const std::string shown = preview.GetTextCtrl().GetPlainText().ToUtf8();
      const std::string heading = CString(t.title).ToUtf8() + " (" + CString(t.name).ToUtf8() + ")";
      EXPECT_NE(shown.find(heading), std::string::npos) << shown;
      EXPECT_NE(shown.find(CString(t.task).ToUtf8()), std::string::npos) << shown;
      for (const ThemeData& other : themes) {
        if (&other == &t) continue;
        EXPECT_EQ(shown.find(CString(other.title).ToUtf8()), std::string::npos) << shown;
      }
      std::vector<std::string> lines;
      TreeLines(tree, nullptr, 0, lines);
      EXPECT_EQ(lines, (std::vector<std::string>{CString(t.folder).ToUtf8(), "  " + CString(t.task).ToUtf8()}));
      EXPECT_EQ(LoggedInto(), c.theme) << "the data manager is left where it was";
    }
  }
}

// The three panes below and beside the tasks list on the fixture, Alpha's task chosen,
// against goldens: the context tree with the task under its folder, the preview with
// the task's report under Alpha's heading, the pending events of both themes in their
// two groups.
TEST_F(ManagerPanesThemes, ThePanesShowTheChosenTaskAndThePendingEvents) {
  const double today = std::floor(static_cast<double>(CDateTime()));
  const long planning = PendingEvent(themes[0], u"Planning meeting", today + 1, true);
  const long budget = PendingEvent(themes[1], u"Budget review", today + 2, false);
  GetManager()->Logout();
  CManagerViewContainer& view = frame.GetViewContainer();
  ASSERT_TRUE(view.OpenView(CQuandelBar::PageOf(CQuandelBar::kTasksItem, 1363)));
  // The events changed: the refresh notices bring them into the pane.
  SendMessageW(frame.m_hWnd, 1527, static_cast<WPARAM>(themes[0].id), planning);
  SendMessageW(frame.m_hWnd, 1527, static_cast<WPARAM>(themes[1].id), budget);
  PumpUi();
  ASSERT_NE(view.EventsPane(), nullptr);
  EXPECT_EQ(view.EventsPane()->List().GroupOf(planning), CPendingEventsPane::kMineGroup);
  EXPECT_EQ(view.EventsPane()->List().GroupOf(budget), CPendingEventsPane::kToAnswerGroup);
  SendMessageW(frame.m_hWnd, CManagerListWnd::kMsgItemSelected, static_cast<WPARAM>(themes[0].task_id), 0);
  SendMessageW(view.PreviewPane()->Preview().m_hWnd, WM_TIMER, MPreviewWnd::kShowTimer, 0);
  SendMessageW(view.ContextPane()->Tree().m_hWnd, WM_TIMER, MTreeContextImpl::kFillTimer, 0);
  PumpUi();
  ExpectWindowMatchesGolden(view.ContextPane()->m_hWnd, "goldens/manager_context_pane.png");
  ExpectWindowMatchesGolden(view.PreviewPane()->m_hWnd, "goldens/manager_preview_pane.png");
  ExpectWindowMatchesGolden(view.EventsPane()->m_hWnd, "goldens/manager_events_pane.png");
}

}  // namespace
}  // namespace kel::test
