// The panes of the manager's client area in a frame of this process: the stored sizes
// with their minimums, the lower area (context tree and preview) shown only for the
// pages that ask for it, the same page opened twice, an article selected in a list or
// in the context tree, and the pending events with the right column they open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kelmirshare/controls/html/PreviewWnd.h"
#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/ui/MessageBox.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerListWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/QuandelBar.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// The settings that decide the layout. They are deleted before and after each test, so a frame
// starts from the defaults except for what the test itself writes.
constexpr const char16_t* kLayoutValues[] = {u"QuandelBarSettings",   u"QuandelSplitter2",       u"QuandelRightSplitter",
                                             u"QuandelInstSplitter",  u"QuandelPreviewSplitter", u"QuandelContextSplitter"};

// Two managers work on one database file: the tests make articles through m, while the frame reads
// them through the global manager opened on m.path. A change made through m therefore reaches an
// open frame only when a message such as 1527 tells it to refresh.
class ManagerPanes : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    // The roles get change records: "the current user" is the personal role's record.
    for (long role : {me, other}) {
      MRoleEx r(m.get());
      ASSERT_TRUE(MRoleCol(m.get()).Read(role, r));
      r.SetName(role == me ? CString(u"Me myself") : CString(u"Someone else"));
      r.Update();
    }
    ASSERT_TRUE(CreateManager());
    GetManager()->Open(CString::FromUtf8(m.path));
    for (const char16_t* value : kLayoutValues) DeleteAppKey(u"Initial", value);
  }
  // The order matters: closing the frame writes layout values, so they are deleted last, and the
  // manager is released only once no window can use it. The main window pointer is cleared because
  // it refers to a member of this fixture.
  void TearDown() override {
    CloseFrame();
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    ReleaseManager();
    for (const char16_t* value : kLayoutValues) DeleteAppKey(u"Initial", value);
  }
  // Layout values a test wants to see applied must be written before this call. The fixed size of
  // 1000 by 700 leaves the panes room for the widths and heights the tests expect.
  CManagerViewContainer& OpenFrame() {
    frame = std::make_unique<CManagerFrame>();
    EXPECT_NE(frame->CreateFrame(), nullptr);
    mainWnd = frame->m_hWnd;
    KelmirShare::InitKelmirShareMainWnd(&mainWnd);
    MoveWindow(frame->m_hWnd, 0, 0, 1000, 700, TRUE);
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);  // the context tree and the preview work while shown
    PumpUi();
    return frame->GetViewContainer();
  }
  // Can be called repeatedly: after the first call the pointer is null, so TearDown may follow a
  // test that closed its frame itself.
  void CloseFrame() {
    if (frame && IsWindow(frame->m_hWnd)) DestroyWindow(frame->m_hWnd);
    frame.reset();
  }
  // An event from now on, with a participant: a member article linked with the answer.
  long Event(const CString& title, const CString& answer, long memberCreator) {
    MArticleEx event(m.get());
    event.ArtType = artEvent;
    event.SetTitleUser(title);
    QelDataMan::CEvent facade(&event);
    const double now = static_cast<double>(CDateTime());
    // Dates count in days, so the event starts this time tomorrow and, with 1.0 / 24 added, ends
    // one hour later.
    facade.SetStartTime(now + 1);
    facade.SetEndTime(now + 1 + 1.0 / 24);
    facade.Update();
    const long member = MakeArticle(artMember, title + u" guest").ArtID;
    // The member article gets its creator separately, so that the caller decides whose
    // participation it is.
    SetCreator(member, memberCreator);
    // The event is the first article of the relation and the member the second; the answer is the
    // relation's text, "Participant;0" while open and "Participant;1" once given. A test can
    // change the answer later by the event's id in ArtID1.
    MArticleBase::CreateRelation(m.get(), event.ArtID, member, 2, answer);
    return event.ArtID;
  }
  static int Width(HWND window) {
    RECT rc{};
    GetWindowRect(window, &rc);
    return rc.right - rc.left;
  }
  static int Height(HWND window) {
    RECT rc{};
    GetWindowRect(window, &rc);
    return rc.bottom - rc.top;
  }
  // Reads the window's own style flag, so a pane counts as shown even if a parent is hidden; a
  // null window counts as hidden.
  static bool Shown(HWND window) { return window && (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  // Its address, not its value, is handed to InitKelmirShareMainWnd, so it has to be a member that
  // lives as long as the frame.
  HWND mainWnd = nullptr;
  std::unique_ptr<CManagerFrame> frame;
};

TEST_F(ManagerPanes, StoredSizesBelowTheirMinimumsAreRaisedAndComeBackStored) {
  struct Case {
    const char16_t* value;
    LONG stored;
    int shown;     // the pane's size in the layout
    LONG written;  // what closing stores
  };
  // For each setting, one value below the minimum and one above: a stored 100 for the bar is
  // raised to 250 both on screen and in the settings, while 300 passes through unchanged.
  const Case cases[] = {
      {u"QuandelSplitter2", 100, 250, 250},
      {u"QuandelSplitter2", 300, 300, 300},
      {u"QuandelContextSplitter", 20, 200, 200},
      {u"QuandelContextSplitter", 260, 260, 260},
      {u"QuandelPreviewSplitter", 40, 150, 150},
      {u"QuandelPreviewSplitter", 190, 190, 190},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << CString(c.value).ToUtf8() << "=" << c.stored);
    WriteAppLong(u"Initial", c.value, c.stored);
    CManagerViewContainer& view = OpenFrame();
    // The page matters: on the themes list the lower area is collapsed, and the context pane would
    // have no size to measure.
    ASSERT_TRUE(view.OpenView(CQuandelBar::PageOf(CQuandelBar::kTasksItem, 1363)));  // a page with the preview
    PumpUi();
    // A string object makes the comparisons below compare text; two char16_t pointers would
    // compare addresses.
    const std::u16string name = c.value;
    int shown = 0;
    if (name == u"QuandelSplitter2") shown = Width(view.GetBar()->m_hWnd);
    if (name == u"QuandelContextSplitter") shown = Width(view.ContextPane()->m_hWnd);
    // The preview splitter sets the height of the whole lower area, so the height of the context
    // pane in it shows the value.
    if (name == u"QuandelPreviewSplitter") shown = Height(view.ContextPane()->m_hWnd);
    EXPECT_EQ(shown, c.shown);
    CloseFrame();
    // Closing the frame has to come first, as it writes the value. The default -1 stands for
    // nothing stored and matches no case.
    EXPECT_EQ(ReadAppLong(u"Initial", c.value, -1), c.written);
    DeleteAppKey(u"Initial", c.value);
  }
}

TEST_F(ManagerPanes, TheLowerAreaFollowsThePageAndTheSamePageOpensNothingNew) {
  CManagerViewContainer& view = OpenFrame();
  ASSERT_EQ(view.GetCurrentViewId(), CManagerViewContainer::kThemesView);
  EXPECT_EQ(view.LowerSplitter().GetSinglePaneMode(), SPLIT_PANE_TOP) << "the themes list has no preview";

  const MPageParms tasks = CQuandelBar::PageOf(CQuandelBar::kTasksItem, 1363);
  ASSERT_TRUE(view.OpenView(tasks));
  EXPECT_EQ(view.LowerSplitter().GetSinglePaneMode(), SPLIT_PANE_NONE) << "an item list shows context and preview";
  EXPECT_TRUE(Shown(view.ContextPane()->m_hWnd));
  EXPECT_TRUE(Shown(view.PreviewPane()->m_hWnd));
  HWND list = view.GetCurrentViewWnd();

  // OpenView returns true only when it creates a view, so false here is no failure: the page is
  // already showing.
  EXPECT_FALSE(view.OpenView(tasks)) << "the same page again";
  EXPECT_EQ(view.GetCurrentViewWnd(), list);
  // Also false, although the page changes: the view id is the same, so the existing window takes
  // the new parameters, as the GetParams check below confirms.
  EXPECT_FALSE(view.OpenView(CQuandelBar::PageOf(CQuandelBar::kTasksItem, 1367))) << "another page of the view";
  EXPECT_EQ(view.GetCurrentViewWnd(), list) << "the same window shows it";
  EXPECT_EQ(view.CurrentView()->GetParams(), CQuandelBar::PageOf(CQuandelBar::kTasksItem, 1367));

  ASSERT_TRUE(view.OpenView(CManagerViewContainer::kThemesView));
  EXPECT_EQ(view.LowerSplitter().GetSinglePaneMode(), SPLIT_PANE_TOP);
  EXPECT_FALSE(IsWindow(list)) << "the old view went";
}

TEST_F(ManagerPanes, AnArticleSelectedInAListShowsInContextAndPreviewOneInTheTreeOnlyInThePreview) {
  const long first = MakeArticle(artComment, u"First note").ArtID;
  const long second = MakeArticle(artComment, u"Second note").ArtID;
  CManagerViewContainer& view = OpenFrame();
  ASSERT_TRUE(view.OpenView(CQuandelBar::PageOf(CQuandelBar::kTasksItem, 1363)));
  struct Step {
    long item;
    LPARAM source;  // 0: a list, 1: the context tree
    // The middle step tells the sources apart: the second article chosen in the tree changes the
    // preview but leaves the tree on the first. Choosing the same article from a list then moves
    // the tree too.
    long context, preview;
  } steps[] = {{first, 0, first, first}, {second, 1, first, second}, {second, 0, second, second}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.item << " from " << s.source);
    SendMessageW(frame->m_hWnd, CManagerViewContainer::kMsgArticleSelected, static_cast<WPARAM>(s.item), s.source);
    EXPECT_EQ(view.ContextPane()->Tree().GetShownID(), s.context);
    // The preview may load its article after a delay, so a running timer is accepted as well as
    // the article already shown.
    EXPECT_TRUE(view.PreviewPane()->Preview().IsShowTimerRunning() ||
                view.PreviewPane()->Preview().GetShownArticle() == s.preview);
  }
  // 1538 shows in the preview alone.
  SendMessageW(frame->m_hWnd, CManagerViewContainer::kMsgPreviewArticle, static_cast<WPARAM>(first), 0);
  // The last step left the tree on the second article, so a preview of the first must not move it.
  EXPECT_EQ(view.ContextPane()->Tree().GetShownID(), second);
}

TEST_F(ManagerPanes, EventsWaitingForAnAnswerOpenTheRightColumnAndLeaveItOnceAnswered) {
  const long waiting = Event(u"Planning", u"Participant;0", other);   // someone has not answered
  const long answered = Event(u"Lunch", u"Participant;1", other);     // everyone answered
  // With the members hidden, only the pending events can keep the right column open, which lets
  // the checks below tie the column to them.
  WriteAppLong(u"Initial", u"QuandelRightSplitter", -200);            // the members pane hidden
  CManagerViewContainer& view = OpenFrame();
  ASSERT_NE(view.EventsPane(), nullptr);
  CPendingEventsPane& events = view.EventsPane()->List();
  EXPECT_EQ(events.GroupOf(waiting), CPendingEventsPane::kMineGroup);
  // Group 0 means that the event is not in the list.
  EXPECT_EQ(events.GroupOf(answered), 0);
  EXPECT_FALSE(view.MembersPaneShown());
  // No single pane mode means that both sides of the splitter show, even though MembersPaneShown
  // is false: the column and the members pane are separate states.
  EXPECT_EQ(view.Splitter().GetSinglePaneMode(), SPLIT_PANE_NONE) << "the right column shows for the events";
  EXPECT_TRUE(Shown(view.EventsPane()->m_hWnd));

  // The participant answers: the refresh of that event takes it out, and the column goes.
  Sql(Fmt(u"UPDATE Relation SET RelData='Participant;1' WHERE ArtID1=%d", static_cast<int>(waiting)));
  // The row was changed directly in the database, so the frame learns of it from this message,
  // with the theme in the first parameter and the article in the second.
  SendMessageW(frame->m_hWnd, 1527, static_cast<WPARAM>(theme), waiting);
  EXPECT_EQ(events.GroupOf(waiting), 0);
  EXPECT_EQ(events.Count(), 0);
  EXPECT_EQ(view.Splitter().GetSinglePaneMode(), SPLIT_PANE_LEFT) << "no members, no events: the view alone";

  // A new unanswered event refreshed as changed comes into the list.
  const long later = Event(u"Review", u"Participant;0", other);
  // The event was created after the frame had filled its list, so the refresh has to add an
  // unknown event, not just update or remove a listed one.
  SendMessageW(frame->m_hWnd, 1527, static_cast<WPARAM>(theme), later);
  EXPECT_EQ(events.GroupOf(later), CPendingEventsPane::kMineGroup);
  EXPECT_EQ(view.Splitter().GetSinglePaneMode(), SPLIT_PANE_NONE);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

TEST_F(ManagerPanes, TheCalendarItemShowsTheCalendarViewAndItsKindButtons) {
  CManagerViewContainer& view = OpenFrame();
  HWND toolbar = frame->GetToolBar();
  // Both helpers ask the toolbar itself by command id, so they test what the user would see rather
  // than the view's own state.
  auto hidden = [&](int id) { return SendMessageW(toolbar, TB_ISBUTTONHIDDEN, id, 0) != 0; };
  auto checked = [&](int id) { return SendMessageW(toolbar, TB_ISBUTTONCHECKED, id, 0) != 0; };
  for (int id = 34249; id <= 34252; ++id) EXPECT_TRUE(hidden(id)) << id << " without the calendar page";

  view.GetBar()->SetActiveItem(CQuandelBar::kCalendarItem);
  PumpUi();
  ASSERT_EQ(view.GetCurrentViewId(), CManagerCalendarView::kViewId);
  auto* calendar = dynamic_cast<CManagerCalendarView*>(view.CurrentView());
  ASSERT_NE(calendar, nullptr);
  EXPECT_NE(calendar->GetMonthCalendar(), nullptr) << "the page's month calendar drives the view";
  // The month calendar sits in the navigation bar's content window, not in the view it steers.
  EXPECT_EQ(GetParent(calendar->GetMonthCalendar()), view.GetBar()->GetContentWnd());
  EXPECT_EQ(view.LowerSplitter().GetSinglePaneMode(), SPLIT_PANE_TOP) << "the calendar has no preview";
  // Each step picks a kind other than the one before, so every command has to move the check mark
  // as well as change the view.
  struct Step {
    int command;
    CalendarData::ViewType shown;
  } steps[] = {{34252, CalendarData::vtMonth}, {34249, CalendarData::vtDay}, {34251, CalendarData::vtWeek}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    SendMessageW(frame->m_hWnd, WM_COMMAND, s.command, 0);
    EXPECT_EQ(calendar->GetViewType(), s.shown);
    for (int id = 34249; id <= 34252; ++id) {
      EXPECT_FALSE(hidden(id)) << id;
      // Compares for each of the four ids, so exactly the button of the last command is checked;
      // 34250 is never sent and has to stay unchecked.
      EXPECT_EQ(checked(id), id == s.command) << id;
    }
  }
  // Leaving the page by the bar has to bring back the themes view and hide the kind buttons again.
  view.GetBar()->SetActiveItem(CQuandelBar::kThemesItem);
  PumpUi();
  EXPECT_EQ(view.GetCurrentViewId(), CManagerViewContainer::kThemesView);
  for (int id = 34249; id <= 34252; ++id) EXPECT_TRUE(hidden(id)) << id << " gone with the page";
}

}  // namespace
}  // namespace kel::test
