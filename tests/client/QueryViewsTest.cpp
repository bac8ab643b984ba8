// The client's query, stored-query, special, task, link and ticket lists over a theme
// holding an article of every kind they select: each view id of the factory makes its
// view, and the view lists its rows; the edge cases of the special and stored-query
// lists (hit contexts aside): unread items refuse deletion, documents show their
// size, closing the problem items with the scans off clears the marks, and taking
// articles out of the recently used list sends one hint for all of them. Then the
// versions pane of a document: its groups and an older version opened read-only.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "client/ClientProgram.h"
#include "client/ViewFactory.h"
#include "client/views/QueryViews.h"
#include "client/views/TypeViews.h"
#include "client/views/VersionsPane.h"
#include "platform/shell/ShellRun.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/client/ListRowMenu.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/win/controls/BasicControls.h"

namespace {

using namespace QelDataMan;

// A main window of the test that keeps the refresh hints it is sent.
class HintWindow {
 public:
  // Self() is set only after CreateWindowExW returns, so the messages sent while the window is
  // being created find no object and go straight to DefWindowProcW. The pointer is a single static
  // one, so one HintWindow can live at a time.
  HintWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = u"KelmirTestHints";
    RegisterClassW(&wc);
    wnd = CreateWindowExW(0, u"KelmirTestHints", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Self() = this;
  }
  // The window goes first and the pointer after it, so a message that arrives during the
  // destruction still finds a live object.
  ~HintWindow() {
    DestroyWindow(wnd);
    Self() = nullptr;
  }
  // The address of this field, not its value, is handed to InitKelmirShareMainWnd, so the object
  // has to stay where it is until that registration is taken back.
  HWND wnd = nullptr;
  std::vector<MRefreshHint> hints;

 private:
  static HintWindow*& Self() {
    static HintWindow* self = nullptr;
    return self;
  }
  // The lParam of a hint is a pointer to an MRefreshHint of the sender. Proc keeps a copy, so the
  // test can look at the hints after the call that sent them has returned. Every message, recorded
  // or not, then gets the default handling.
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == kMsgRefreshHint && Self() && l) Self()->hints.push_back(*reinterpret_cast<MRefreshHint*>(l));
    return DefWindowProcW(h, msg, w, l);
  }
};

// The fixture logs a manager in to a new theme and files eight articles there, which the tests
// list, change and add to. Message boxes go to a recorder, so a warning or question is checked
// instead of waiting for a user. Views are made as children of one hidden parent window.
class QueryViewsTest : public kel::test::ManagerFrameTest {
 protected:
  // The order matters: the base class and the server come first, then the box recorder, so that it
  // is in place before the manager does any work. The manager is made the current one before the
  // theme is created, and the login to that theme comes before the first article.
  void SetUp() override {
    kel::test::ManagerFrameTest::SetUp();
    StartServer();
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    man = std::make_unique<MManagerEx>();
    Kelmir::SetManager(man.get());
    MThemeExPtr theme = man->GetThemes()->New();
    theme->SetName(u"Every kind");
    theme->Update();
    themeId = theme->GetThemeID();
    man->Login(themeId, false);
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
    // A CDateTime as a double counts days, with the time of day as the fraction, and the cast to
    // long cuts the fraction off: 45000.75 becomes 45000. The added 1e-8, less than a millisecond,
    // keeps a value that rounding left just below a whole day, such as 44999.999999995, from
    // falling to the day before.
    const double today = static_cast<long>(static_cast<double>(CDateTime()) + 1e-8);

    // New has already stored the article with its title. CTask and CURL work on the article whose
    // address they get, so what is set through them is stored by a further Update of that article.
    MArticleEx task = New(queryTasks, u"Order paper");
    CTask(&task).SetStatus(tskInProgress);
    CTask(&task).SetDueDate(today);
    task.Update();
    MArticleEx done = New(queryTasks, u"Book the room");
    CTask(&done).SetStatus(tskCompleted);
    done.Update();
    MArticleEx url = New(queryUrls, u"Home page");
    CURL(&url).SetURL(u"http://example.org/");
    url.Update();
    // The title is all this article needs, and New has stored it, so the returned object can be
    // dropped.
    New(queryBusinessCases, u"Hiring");
    MArticleEx open = New(queryBusinessTickets, u"Open ticket");
    open.SetArtRef(u"Waiting for review");
    open.Update();
    // It gets no reference, and that is what sets it apart from the open one: the open ticket
    // views list the ticket with a reference, view 33322 this one.
    New(queryBusinessTickets, u"Closed ticket");
    // One article serves several lists. The value 0x1001D is the mark that closing view 33112
    // clears, the text in 0x10019 is what view 33005 shows below the title, and SetUsedNow brings
    // the article into view 33049. Leaving one of them out would empty the view that depends on
    // it.
    MArticleEx comment = New(queryComments, u"Unread note");
    comment.PutValue(0x20007L, 1L);
    comment.PutValue(0x1001DL, 1L);
    comment.PutValue(0x10019L, CString(u"The server refused it"));
    comment.SetUsedNow();
    comment.Update();
    unread = comment.GetID();
    // The link points into a new folder where no file is written, so the link is broken from the
    // start. The value 0x10017 is what puts the document into the broken links view 33600; Moved
    // sets it back to 0 to take this document off that list.
    MArticleEx document = New(queryDocuments, u"Report");
    document.SetLinkUser(CString::FromUtf8(kel::test::NewTempDir("gone") + "/missing.txt"));
    document.PutValue(0x10017L, 1L);
    document.Update();
    documentId = document.GetID();
  }
  // The windows go before the manager they read from, and the global pointer is cleared before the
  // object behind it is deleted. A logout that throws is swallowed so that the rest of the cleanup
  // still runs. The box service is put back after the logout, so a box raised by it would still go
  // to the recorder.
  void TearDown() override {
    DestroyWindow(parent);
    Kelmir::SetManager(nullptr);
    try {
      man->Logout(ltFullClose);
    } catch (...) {
    }
    man.reset();
    kel::ui::SetMessageBoxService(oldBoxes);
    kel::test::ManagerFrameTest::TearDown();
  }
  // The collection for the given kinds makes the article, and Update stores it before it is
  // returned, so the caller can use its id at once. Values set on the returned object afterwards
  // need another Update to be stored.
  MArticleEx New(long kinds, const char16_t* title) {
    MArticleEx a(man.get());
    man->GetArticles(kinds)->New(a);
    a.SetTitleUser(title);
    a.Update();
    return a;
  }
  // The view of the id, made, opened and filled; null when the factory has none.
  std::unique_ptr<IViewContainerItem> Open(UINT id, MPageParms page = MPageParms()) {
    std::unique_ptr<IViewContainerItem> view = CreateViewItem(parent, id, WS_CHILD | WS_VISIBLE, 0, man.get());
    if (!view) return nullptr;
    // The page is taken by value, so the id written here does not change the caller's page, and
    // the table of cases can reuse its entries. The id has to be in the page before the view opens
    // with it.
    page.SetViewID(id);
    view->Open(page);
    // A list completes its rows step by step: each kMsgListPump does one step and answers non-zero
    // while there is more to do. Pumping until zero means that a test sees finished rows without
    // running a message loop. A view that is not a list skips this.
    auto* list = dynamic_cast<MBaseListWnd*>(view.get());
    if (list)
      while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
      }
    return view;
  }
  // Rows with data of zero or below are group headers and are passed over. The titles come from
  // the stored articles, not from the cells, so additions such as a document's size do not get in
  // the way. A view that is not a list makes the reference cast throw, which fails the test.
  std::vector<CString> Titles(IViewContainerItem& view) {
    std::vector<CString> titles;
    auto& list = dynamic_cast<MBaseListWnd&>(view);
    for (int row = 0; row < list.GetItemCount(); ++row) {
      MArticleEx a;
      if (list.GetItemData(row) > 0 && man->GetArticles(queryAllTypes)->Read(list.GetItemData(row), a))
        titles.push_back(a.GetTitleUser());
    }
    return titles;
  }

  std::unique_ptr<MManagerEx> man;
  // The ids of the fixture's comment and document. Tests read the articles again by them, so they
  // work on what is stored and not on an object left from SetUp.
  long themeId = 0, unread = 0, documentId = 0;
  HWND parent = nullptr;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

// Compares whole titles: "Report" does not match a cell that reads "Report (12 bytes)".
bool Has(const std::vector<CString>& titles, const char16_t* title) {
  return std::find(titles.begin(), titles.end(), CString(title)) != titles.end();
}

// The articles listed show that a view finds its kind, and those left out show that it filters:
// both tasks are in 33200, for example, but 33216 lists only the open one and 33217 only the
// completed one. Each case opens a view of its own, so no rows carry over.
TEST_F(QueryViewsTest, EveryViewIdMakesItsViewWithItsRows) {
  // View 33198 lists whatever the page's query asks for. This one names two types, so the link and
  // both tasks are listed and the document is not.
  MPageParms results;
  results[u"FindXML"] = u"<KelmirFind><Articles><Type>Url</Type><Type>Task</Type></Articles></KelmirFind>";
  MPageParms today;
  // Only the task group is asked for. "Order paper" is in progress and due today, so it is listed;
  // "Book the room" is completed, so it is not.
  today[u"ParamXML"] = u"<Today><Task>1</Task></Today>";
  const struct {
    UINT id;
    MPageParms page;
    std::vector<const char16_t*> listed;  // among the rows
    std::vector<const char16_t*> left;    // not among them
  } cases[] = {
      {33198, results, {u"Home page", u"Order paper", u"Book the room"}, {u"Report"}},
      {33199, MPageParms(), {u"Report", u"Hiring"}, {}},
      {33405, MPageParms(), {u"Unread note"}, {u"Report"}},
      {33112, MPageParms(), {u"Unread note"}, {u"Report"}},
      {33005, MPageParms(), {u"Unread note"}, {u"Order paper"}},
      {33600, MPageParms(), {u"Report"}, {u"Unread note"}},
      {33049, MPageParms(), {u"Unread note"}, {u"Report"}},
      {33099, MPageParms(), {u"Unread note"}, {}},
      {33229, today, {u"Order paper"}, {u"Book the room"}},
      {33200, MPageParms(), {u"Order paper", u"Book the room"}, {u"Report"}},
      {33216, MPageParms(), {u"Order paper"}, {u"Book the room"}},
      {33217, MPageParms(), {u"Book the room"}, {u"Order paper"}},
      {33225, MPageParms(), {u"Order paper"}, {u"Home page"}},
      {33300, MPageParms(), {u"Order paper"}, {}},
      {33202, MPageParms(), {u"Home page"}, {u"Order paper"}},
      {33302, MPageParms(), {u"Home page"}, {}},
      {33221, MPageParms(), {u"Hiring"}, {u"Open ticket"}},
      {33321, MPageParms(), {u"Hiring"}, {}},
      {33222, MPageParms(), {u"Open ticket", u"Closed ticket"}, {u"Hiring"}},
      {33220, MPageParms(), {u"Open ticket"}, {u"Closed ticket"}},
      {33322, MPageParms(), {u"Closed ticket"}, {}},
      {33320, MPageParms(), {u"Open ticket"}, {u"Closed ticket"}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<IViewContainerItem> view = Open(c.id, c.page);
    // An assertion and not an expectation, since the next lines go through the pointer. The id in
    // the message tells which row of the table failed.
    ASSERT_NE(view, nullptr) << c.id;
    EXPECT_EQ(view->GetViewID(), c.id);
    EXPECT_FALSE(view->GetTitle().IsEmpty()) << c.id;
    const std::vector<CString> titles = Titles(*view);
    for (const char16_t* t : c.listed) EXPECT_TRUE(Has(titles, t)) << c.id << " lists " << CString(t).ToUtf8();
    for (const char16_t* t : c.left) EXPECT_FALSE(Has(titles, t)) << c.id << " leaves out " << CString(t).ToUtf8();
  }
  // The server search exists for shared themes; here it finds nothing and says so.
  MPageParms text;
  // The word does occur in the title "Order paper", so the empty list comes from the server search
  // itself and not from a word that no article holds.
  text[u"text"] = u"paper";
  std::unique_ptr<IViewContainerItem> server = Open(34288, text);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(dynamic_cast<CMultiLinesListBoxImpl&>(*server).GetEmptyText(), CStringResArray(2119)[1]);
}

// Restore in the sync problems' row menu asks the background manager to fetch each
// selected article again: the row right-clicked, or all the selected rows when it is
// among them; rows not selected are left alone.
TEST_F(QueryViewsTest, TheSyncProblemsRestoreAsksTheManagerToFetchEachSelectedArticle) {
  // The fixture's comment already carries a text in 0x10019. A second article with such a text
  // gives the list two rows, which the cases need to tell the clicked row from the selected ones.
  MArticleEx other = New(queryComments, u"Refused too");
  other.PutValue(0x10019L, CString(u"The server refused it too"));
  other.Update();
  std::unique_ptr<IViewContainerItem> view = Open(33005);
  ASSERT_NE(view, nullptr);
  auto& list = dynamic_cast<MBaseListWnd&>(*view);
  // The parent is created hidden. It is shown and the list given a real size so that the
  // right-click has a visible row to land on.
  ShowWindow(parent, SW_SHOW);
  MoveWindow(list.m_hWnd, 0, 0, 600, 400, TRUE);
  const int row = list.FindItemByData(unread);
  ASSERT_GE(row, 0);
  ASSERT_GE(list.FindItemByData(other.GetID()), 0);
  // The click always goes to the row of the fixture's comment. In the second case only the other
  // row is selected, so the command must go to the clicked row and leave the selected one alone.
  const struct {
    const char* what;
    std::vector<long> selected;
    std::vector<long> restored;
  } cases[] = {
      {"nothing selected: the row clicked", {}, {unread}},
      {"another row selected: the row clicked instead", {other.GetID()}, {unread}},
      {"both selected", {unread, other.GetID()}, {unread, other.GetID()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    list.UnSelectItem(-1);
    for (long id : c.selected) list.SelectItem(list.FindItemByData(id));
    tasks.Clear();
    // The recorder stands in for the menu on screen and answers with the restore command, as if
    // the user had picked it. A new one for each case keeps the menus of earlier cases out of the
    // count.
    kel::test::RecordingMenuService menus;
    menus.Answer(CSyncProblemsWnd::kCmdRestore);
    kel::test::RightClickRow(list, list.FindItemByData(unread));
    // The calls reach the recording manager from another thread, so the test pumps until as many
    // ids as expected have come, or five seconds have passed. Each check walks all the calls
    // again, hence the clear. The set ignores order and repeats, and the later comparison for
    // equality also catches an article that was not to be fetched.
    std::set<long> restored;
    kel::test::PumpUntil(
        [&] {
          restored.clear();
          // In a recorded call, a holds the theme id, b the kind of task and d the article id.
          // Other calls recorded in the meantime are passed over.
          for (const kel::test::TaskCall& call : tasks.Calls())
            if (call.name == "Exec" && call.b == Quandel::ttRestoreArticle && call.a == themeId) restored.insert(call.d);
          return restored.size() >= c.restored.size();
        },
        5000);
    ASSERT_EQ(menus.shown.size(), 1u) << "the row menu";
    const kel::ui::MenuItemSnapshot* item = kel::test::FindItem(menus.shown[0].items, CSyncProblemsWnd::kCmdRestore);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->grayed);
    EXPECT_EQ(restored, std::set<long>(c.restored.begin(), c.restored.end()));
  }
  ShowWindow(parent, SW_HIDE);
}

// The Today list shows each group the page asks for, with its header row, and in
// each group only the articles its mode selects: today's events (not tomorrow's), the
// open tasks due by today (not a completed one, nor one due later), the documents the
// user changed this week or those on hold, the messages unread or created today.
TEST_F(QueryViewsTest, TheTodayListShowsEachGroupItsPageAsksFor) {
  const double today = static_cast<long>(static_cast<double>(CDateTime()) + 1e-8);
  // Times are fractions of a day, so day + 10.0 / 24 is ten in the morning and the event ends an
  // hour later. The 10.0 matters: 10 / 24 in whole numbers would be 0, which is midnight.
  const auto event = [&](const char16_t* title, double day) {
    MArticleEx e = New(queryEvents, title);
    QelDataMan::CEvent(&e).SetStartTime(day + 10.0 / 24);
    QelDataMan::CEvent(&e).SetEndTime(day + 11.0 / 24);
    e.Update();
  };
  event(u"Stand-up", today);
  event(u"Review", today + 1);
  const auto task = [&](const char16_t* title, double due) {
    MArticleEx t = New(queryTasks, title);
    CTask(&t).SetStatus(tskNotStarted);
    CTask(&t).SetDueDate(due);
    t.Update();
  };
  // Due by today includes what is overdue: a task due two days ago belongs in the list, one due in
  // five days does not. Neither is completed, so the date alone decides.
  task(u"Pay the bill", today - 2);
  task(u"Plan the party", today + 5);
  // The two document modes are told apart by this one: mode 1370 lists the draft on hold and not
  // the report, while mode 1369 lists the report.
  MArticleEx held = New(queryDocuments, u"Draft");
  held.SetSharedStateUser(shrOnHold);
  held.Update();
  // Both messages are created today, so mode 1373 lists both. Only the second gets the unread
  // value 0x20007, so mode 1372 lists it alone.
  New(queryVOX, u"Hello all");
  MArticleEx unreadMessage = New(queryVOX, u"Read me");
  unreadMessage.PutValue(0x20007L, 1L);
  unreadMessage.Update();
  // Each param is one child element of the Today page. Its name chooses the group, and where a
  // group has several modes its number chooses among them, as 1369 and 1370 do for documents.
  const struct {
    const char16_t* param;
    std::vector<const char16_t*> listed;
    std::vector<const char16_t*> left;
  } groups[] = {
      {u"<Event>1</Event>", {u"Stand-up"}, {u"Review", u"Order paper", u"Report", u"Hello all"}},
      {u"<Task>1</Task>",
       {u"Order paper", u"Pay the bill"},
       {u"Book the room", u"Plan the party", u"Stand-up", u"Report", u"Hello all"}},
      {u"<Document>1369</Document>", {u"Report"}, {u"Order paper", u"Stand-up", u"Hello all"}},
      {u"<Document>1370</Document>", {u"Draft"}, {u"Report"}},
      {u"<Vox>1373</Vox>", {u"Hello all", u"Read me"}, {u"Stand-up", u"Order paper", u"Report"}},
      {u"<Vox>1372</Vox>", {u"Read me"}, {u"Hello all"}},
  };
  for (const auto& shown : groups) {
    SCOPED_TRACE(CString(shown.param).ToUtf8());
    MPageParms page;
    page[u"ParamXML"] = CString(u"<Today>") + shown.param + u"</Today>";
    std::unique_ptr<IViewContainerItem> view = Open(33229, page);
    ASSERT_NE(view, nullptr);
    const std::vector<CString> titles = Titles(*view);
    for (const char16_t* title : shown.listed) {
      EXPECT_TRUE(Has(titles, title)) << CString(title).ToUtf8();
    }
    for (const char16_t* title : shown.left) {
      EXPECT_FALSE(Has(titles, title)) << CString(title).ToUtf8();
    }
    auto& list = dynamic_cast<MBaseListWnd&>(*view);
    int headers = 0;
    // Adding the bool counts the header rows. The test is for zero or below, not just below zero,
    // because the header of the task group has the data 0.
    for (int row = 0; row < list.GetItemCount(); ++row) headers += list.GetItemData(row) <= 0;
    EXPECT_EQ(headers, 1) << "the group's header";
  }
  // All four groups: each header (its image) in turn, its articles below it.
  MPageParms page;
  page[u"ParamXML"] = u"<Today><Event>1</Event><Task>1</Task><Document>1369</Document><Vox>1373</Vox></Today>";
  std::unique_ptr<IViewContainerItem> view = Open(33229, page);
  ASSERT_NE(view, nullptr);
  auto& list = dynamic_cast<MBaseListWnd&>(*view);
  std::vector<long> headers;
  // The rows are walked from the top, so the last header met is the one an article stands under.
  std::map<long, long> groupOf;  // article id -> the header above it
  for (int row = 0; row < list.GetItemCount(); ++row) {
    const long data = list.GetItemData(row);
    if (data <= 0)
      headers.push_back(data);
    else if (!headers.empty())
      groupOf[data] = headers.back();
  }
  // The headers come in the order of the page's elements: events, tasks, documents, messages. An
  // article absent from the list would give 0 from the map, which is also the data of the task
  // header, so the two lookups below check articles of groups whose header is not 0.
  EXPECT_EQ(headers, (std::vector<long>{-1, 0, -8, -26}));
  EXPECT_EQ(groupOf[documentId], -8);
  EXPECT_EQ(groupOf[unreadMessage.GetID()], -26);
}

// Rows are completed with property values read for many rows at once: each row shows
// its own article's marks (unread in bold, the follow-up flag in the title), and a
// row read again while the list fills keeps what it read then, not the values read
// ahead for it before the change.
TEST_F(QueryViewsTest, RowsCompletedTogetherShowTheirOwnMarks) {
  // The fixture's comment is unread too and is listed with the 90 notes, which makes the 91 rows
  // expected below. Every third note is unread and every fourth flagged, so all four combinations
  // occur: note 12 has both marks, 3 only the first, 4 only the second, 1 neither. A value given
  // to a neighbouring row would therefore show.
  std::set<long> unreadIds{unread}, flagged;
  for (int n = 0; n < 90; ++n) {
    MArticleEx note = New(queryComments, CString::FromUtf8("Note " + std::to_string(n)));
    if (n % 3 == 0) {
      note.PutValue(0x20007L, 1L);
      unreadIds.insert(note.GetID());
    }
    if (n % 4 == 0) {
      note.PutValue(0x20006L, 1L);
      flagged.insert(note.GetID());
    }
    note.Update();
  }
  // The view is made here and not with Open, because Open pumps the list until it is complete and
  // this test has to step in while rows are still waiting.
  MPageParms page(33198);
  page[u"FindXML"] = u"<KelmirFind><Articles><Type>Comment</Type></Articles></KelmirFind>";
  std::unique_ptr<IViewContainerItem> view = CreateViewItem(parent, 33198, WS_CHILD | WS_VISIBLE, 0, man.get());
  ASSERT_NE(view, nullptr);
  view->Open(page);
  auto* list = dynamic_cast<CArticleListWnd*>(view.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetItemCount(), 91);
  // A few rows completed, then an article further down is marked read and its row
  // read again, as a change notice does.
  for (int i = 0; i < 3; ++i) ASSERT_NE(SendMessageW(list->m_hWnd, kMsgListPump, 0, 0), 0);
  // Looks for the first unread article from row 10 on, past the rows just completed, and stops
  // once one is found.
  long changed = 0;
  for (int row = 10; row < list->GetItemCount() && !changed; ++row)
    if (unreadIds.count(static_cast<long>(list->GetItemData(row)))) changed = static_cast<long>(list->GetItemData(row));
  ASSERT_NE(changed, 0);
  // The change goes through an object of its own, so the list knows nothing of it until
  // RefreshItems. If the values read ahead were then used for this row, it would come out bold
  // again, while its id is no longer among the unread ones.
  MArticleEx read(man.get());
  ASSERT_TRUE(man->GetArticles(queryAll)->Read(changed, read));
  read.PutValue(0x20007L, 0L);
  read.Update();
  unreadIds.erase(changed);
  list->RefreshItems(changed);
  while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
  }
  for (int row = 0; row < list->GetItemCount(); ++row) {
    const long id = static_cast<long>(list->GetItemData(row));
    SCOPED_TRACE(id);
    // Both marks are compared in both directions: a row with a mark it should not have fails just
    // like one that lacks its own.
    EXPECT_EQ(list->IsItemBold(row), unreadIds.count(id) == 1);
    // A title cell without images may give no column at all, which counts as no flag.
    CMultiLinesListBoxImpl::CColumn* title = list->GetImages(row, list->GetTitleColumn());
    EXPECT_EQ(title && title->FindImageByData(76), flagged.count(id) == 1);
  }
}

TEST_F(QueryViewsTest, ColumnsOfTasksLinksAndTickets) {
  // This local hides the fixture's recorder of the same name for the rest of the test. The view is
  // made directly because the columns have to be inserted before the rows are filled and pumped.
  std::unique_ptr<IViewContainerItem> tasks = CreateViewItem(parent, 33225, WS_CHILD, 0, man.get());
  auto& list = dynamic_cast<CTasksListWnd&>(*tasks);
  tasks->Open(MPageParms(33225));
  for (const char16_t* name : {u"Status", u"DueDate", u"Priority", u"Reminder"}) ASSERT_GE(list.InsertColumn(name), 0);
  list.FillRows();
  while (SendMessageW(list.m_hWnd, kMsgListPump, 0, 0) != 0) {
  }
  ASSERT_EQ(list.GetItemCount(), 2);
  for (int row = 0; row < 2; ++row) {
    // The four columns were inserted behind those of the default layout, so the status is the
    // fourth from the end and the reminder the last. With seven columns in all, the status is
    // column 3 and the reminder column 6.
    const int status = list.GetColumnCount() - 4;
    // The order of the two tasks is not fixed here, so either state text is accepted for either
    // row.
    const CString state = list.GetItemValue(row, status);
    EXPECT_TRUE(state == CStringResArray(2016)[1] || state == CStringResArray(2016)[2]) << state.ToUtf8();
    EXPECT_EQ(list.GetItemValue(row, status + 3), CString()) << "no reminder set";
  }

  // The web links and the tickets show their address and status in their default
  // layouts, full and mini.
  auto column = [](const MBaseListWnd& list, const char16_t* name) {
    // Columns are looked up by their internal name and not by the caption shown. A column that is
    // not in the layout gives -1, which fails the comparison with 0.
    for (int i = 0; i < list.GetColumnCount(); ++i)
      if (list.GetColumn(i)->m_name == name) return i;
    return -1;
  };
  const struct {
    UINT view;
    std::vector<const char16_t*> columns;
  } layouts[] = {
      {33200, {u"Status", u"DueDate", u"Owner", u"Priority"}}, {33300, {u"DueDate"}},
      {33202, {u"URL"}},                                        {33302, {u"URL"}},
      {33222, {u"Status"}},                                     {33322, {u"Status"}},
  };
  for (const auto& l : layouts) {
    std::unique_ptr<IViewContainerItem> view = Open(l.view);
    for (const char16_t* name : l.columns)
      EXPECT_GE(column(dynamic_cast<MBaseListWnd&>(*view), name), 0) << l.view << " " << CString(name).ToUtf8();
  }

  std::unique_ptr<IViewContainerItem> links = Open(33202);
  auto& urls = dynamic_cast<CUrlsListWnd&>(*links);
  ASSERT_EQ(urls.GetItemCount(), 1);
  EXPECT_EQ(urls.GetItemValue(0, column(urls, u"URL")), CString(u"http://example.org/"));
  // LinksText works on the selected rows, so the row has to be selected first. The separator
  // stands between links only: with one link, the three spaces passed in do not appear.
  urls.SelectItem(0);
  EXPECT_EQ(urls.LinksText(u"   "), CString(u"Home page: http://example.org/"));

  std::unique_ptr<IViewContainerItem> tickets = Open(33222);
  auto& t = dynamic_cast<CTicketsListWnd&>(*tickets);
  const int status = column(t, u"Status");
  // The states are collected first and then searched, so the test does not depend on which ticket
  // comes first.
  std::vector<CString> states;
  for (int row = 0; row < t.GetItemCount(); ++row) states.push_back(t.GetItemValue(row, status));
  EXPECT_TRUE(Has(states, u"Waiting for review"));
  EXPECT_TRUE(Has(states, CStringResArray(2196)[1])) << "a ticket without a reference";
}

TEST_F(QueryViewsTest, UnreadItemsAreNotDeletedFromTheirList) {
  MPageParms unreadPage;
  // The type in the page turns view 33199 into the selection of unread items. The same view
  // without a type, opened at the end, is the one that lets its rows be deleted.
  unreadPage[u"type"] = 33105L;
  std::unique_ptr<IViewContainerItem> view = Open(33199, unreadPage);
  auto& special = dynamic_cast<CSpecialViewWnd&>(*view);
  EXPECT_TRUE(special.IsUnreadSelection());
  // CanDelete does more than answer: when it refuses, it also shows the warning, and that is why
  // exactly one is recorded afterwards.
  EXPECT_FALSE(special.CanDelete());
  ASSERT_EQ(boxes.Warnings().size(), 1u);
  EXPECT_EQ(boxes.Warnings()[0].warningId, 5036u);
  EXPECT_EQ(CString(boxes.Warnings()[0].text.c_str()), CStringResource(5036));
  std::unique_ptr<IViewContainerItem> all = Open(33199);
  EXPECT_TRUE(dynamic_cast<CSpecialViewWnd&>(*all).CanDelete()) << "other selections delete as usual";
}

TEST_F(QueryViewsTest, ADocumentRowShowsItsSizeAfterItsTitle) {
  // The file is written in binary mode, so it holds exactly the twelve characters, and it is
  // closed before anyone asks for its size.
  const std::string path = kel::test::NewTempDir("docsize") + "/report.txt";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite("twelve bytes", 1, 12, f);
  fclose(f);
  // The fixture's document, linked so far to a path without a file, is pointed at the new file and
  // stored before the view opens, since the row is made from the stored article.
  MArticleEx document;
  ASSERT_TRUE(man->GetArticles(queryDocuments)->Read(documentId, document));
  document.SetLinkUser(CString::FromUtf8(path));
  document.Update();
  MPageParms page;
  page[u"FindXML"] = u"<KelmirFind><Articles><Type>Document</Type><Type>Url</Type></Articles></KelmirFind>";
  std::unique_ptr<IViewContainerItem> view = Open(33198, page);
  auto& list = dynamic_cast<CQueryListWnd&>(*view);
  const int title = list.GetTitleColumn();
  ASSERT_GE(title, 0);
  std::vector<CString> cells;
  for (int row = 0; row < list.GetItemCount(); ++row) cells.push_back(list.GetItemValue(row, title));
  // The expected cell is built with the same caption function and the document's own size, so the
  // test checks where the size stands and not how a size is written.
  EXPECT_TRUE(Has(cells, CString(u"Report (") + CFile::GetFileSizeCaption(CDocument(&document).GetSize()) + u")"));
  EXPECT_TRUE(Has(cells, u"Home page")) << "other kinds keep their title";
}

TEST_F(QueryViewsTest, ClosingTheProblemItemsClearsTheMarksUnlessTheScansAreOn) {
  // A view only made, as the frame makes every view to learn which view commands
  // it may offer, was never shown: it neither clears the marks nor asks for scans.
  // The case that asks for a rescan comes last: its call reaches the recording
  // manager on another thread and could land after the next case began.
  const struct {
    long rule;
    bool opened;
    bool cleared;
    bool rescan;
  } cases[] = {{0, true, true, false}, {0, false, false, false}, {1, false, false, false}, {1, true, false, true}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.rule) + (c.opened ? " opened" : " only made");
    MThemeExPtr theme = man->GetCurrentTheme();
    theme->SetSettingL(64, c.rule);
    // An earlier case may have cleared the mark, so each case sets it again. The recorded calls
    // are dropped after that Update, so only what closing the view causes is counted.
    MArticleEx comment;
    ASSERT_TRUE(man->GetArticles(queryComments)->Read(unread, comment));
    comment.PutValue(0x1001DL, 1L);
    comment.Update();
    tasks.Clear();
    if (c.opened) {
      std::unique_ptr<IViewContainerItem> view = Open(33112);
      ASSERT_EQ(dynamic_cast<MBaseListWnd&>(*view).GetItemCount(), 1) << what;
      // Closing is what is tested, so the window is destroyed here, while the view object still
      // exists.
      DestroyWindow(view->getWindow().m_hWnd);
    } else {
      // The view is only a temporary and is gone at the end of the statement, without ever having
      // been opened.
      ASSERT_NE(MakeViewItem(33112, man.get()), nullptr) << what;
    }
    // A rescan reaches the recording manager on the call server's worker, after the call returned.
    if (c.rescan) kel::test::PumpUntil([&] { return !tasks.Calls().empty(); }, 10000);
    // Read into a new object, because the one above still holds the 1 it was given, whatever was
    // stored since.
    MArticleEx after;
    ASSERT_TRUE(man->GetArticles(queryComments)->Read(unread, after));
    EXPECT_EQ(after.GetValueL(0x1001DL, 0) == 0, c.cleared) << what;
    // The background manager takes a call on its own thread: it may come a little later.
    for (int i = 0; i < 300 && c.rescan && tasks.Calls().empty(); ++i) Sleep(10);
    // To show that nothing comes, the test has to wait: the condition is never true, so this pumps
    // for the full 200 milliseconds in which an unwanted call could arrive.
    if (!c.rescan) kel::test::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(!tasks.Calls().empty(), c.rescan) << what << ": a rescan is asked for only with the scans on";
  }
}

TEST_F(QueryViewsTest, TakingThreeArticlesOutOfTheRecentlyUsedSendsOneHint) {
  // The fixture's comment was marked as used in SetUp, so with the two articles made here the list
  // has three rows.
  std::vector<long> ids{unread};
  for (const char16_t* title : {u"One", u"Two"}) {
    MArticleEx a = New(queryComments, title);
    a.SetUsedNow();
    a.Update();
    ids.push_back(a.GetID());
  }
  HintWindow main;
  // From here on refresh hints go to the test's own window, where they can be counted.
  KelmirShare::InitKelmirShareMainWnd(&main.wnd);
  std::unique_ptr<IViewContainerItem> view = Open(33049);
  auto& recent = dynamic_cast<CRecentlyUsedWnd&>(*view);
  ASSERT_EQ(recent.GetItemCount(), 3);
  EXPECT_FALSE(recent.CanDelete()) << "never deleted from this list";
  recent.RemoveFromList(ids);
  // The registration is taken back before the hints are counted, so the window records only what
  // came while the three articles were removed.
  KelmirShare::InitKelmirShareMainWnd(nullptr);
  EXPECT_EQ(recent.GetItemCount(), 0);
  ASSERT_EQ(main.hints.size(), 1u);
  EXPECT_EQ(main.hints[0].ids.size(), 3u);
  // A new view reads the stored articles again. If the removal had only dropped the rows of the
  // first list, they would come back here.
  std::unique_ptr<IViewContainerItem> again = Open(33049);
  EXPECT_EQ(dynamic_cast<MBaseListWnd&>(*again).GetItemCount(), 0) << "their date of last use is gone";
}

TEST_F(QueryViewsTest, ProblemRowsSayWhatIsWrongInTheirColour) {
  // The same article stands in both views with a different second line: 33112 shows a fixed text
  // from the resources, 33005 the text stored with the article.
  const struct {
    UINT view;
    CString text;
  } cases[] = {{33112, CStringResArray(2237)[0]}, {33005, CString(u"The server refused it")}};
  for (const auto& c : cases) {
    std::unique_ptr<IViewContainerItem> view = Open(c.view);
    auto& list = dynamic_cast<CArticleListWnd&>(*view);
    const int row = list.FindItemByData(unread);
    ASSERT_GE(row, 0) << c.view;
    EXPECT_EQ(list.GetItemText(row), c.text) << c.view;
    EXPECT_EQ(list.GetItemP(row)->GetColorTextPreview(), RGB(255, 0, 0)) << c.view;
  }
}

// ---- broken document links

TEST(BrokenLinks, AMoveReplacesTheFoldersTheTwoPathsDoNotShare) {
  // What the two paths share at their end is cut off, and what is left are the prefixes. In the
  // second case the shared end is a/b/f.txt, leaving /data/ and /mnt/x/. A separator before the
  // shared part stays with the prefixes. The drive letter case shows that upper and lower case
  // count as equal, and the last one that the split may fall inside a file name, where only .txt
  // is shared.
  const struct {
    const char16_t *oldPath, *newPath, *oldPrefix, *newPrefix;
  } cases[] = {
      {u"/home/ann/old/a.txt", u"/home/ann/new/a.txt", u"/home/ann/old/", u"/home/ann/new/"},
      {u"/data/a/b/f.txt", u"/mnt/x/a/b/f.txt", u"/data/", u"/mnt/x/"},
      {u"/a/b/f.txt", u"/x/a/b/f.txt", u"/", u"/x/"},
      {u"C:\\Docs\\Plan.doc", u"D:\\Archive\\Docs\\plan.doc", u"C:\\", u"D:\\Archive\\"},
      {u"/same/f.txt", u"/same/g.txt", u"/same/f", u"/same/g"},
  };
  for (const auto& c : cases) {
    CString oldPrefix, newPrefix;
    CBrokenLinksListWnd::MovedPrefixes(c.oldPath, c.newPath, oldPrefix, newPrefix);
    EXPECT_EQ(oldPrefix, CString(c.oldPrefix)) << CString(c.oldPath).ToUtf8();
    EXPECT_EQ(newPrefix, CString(c.newPrefix)) << CString(c.newPath).ToUtf8();
  }
}

// Adds documents whose files have moved to the fixture's theme, so that the broken links list has
// something to repair. It inherits the recorder for boxes, which the questions about other content
// need.
class BrokenLinksTest : public QueryViewsTest {
 protected:
  // Documents filed from files of the old folder whose files then moved to the new
  // one (a different content for the names given).
  std::vector<long> Moved(const std::vector<std::string>& names, const std::set<std::string>& changed = {},
                          const std::string& under = "") {
    // Without a folder given, old and new are separate temporary folders. With one, they are made
    // side by side under it, which the search test uses to have the new place near the old one.
    if (under.empty()) {
      oldDir = kel::test::NewTempDir("old");
      newDir = kel::test::NewTempDir("new");
    } else {
      oldDir = under + "/old";
      newDir = under + "/new";
      std::filesystem::create_directories(oldDir);
      std::filesystem::create_directories(newDir);
    }
    std::vector<long> ids;
    for (const std::string& name : names) {
      // The document is linked and stored while its file still lies in the old folder, and only
      // then is the new file written and the old one removed. The order is that of a real move:
      // the document knew a good file before its link broke.
      kel::test::WriteFile(oldDir + "/" + name, "content of " + name);
      MArticleEx d = New(queryDocuments, CString::FromUtf8(name).GetString());
      d.SetLinkUser(CString::FromUtf8(oldDir + "/" + name));
      d.SetSharedStateUser(shrPublished);
      d.Update();
      kel::test::WriteFile(newDir + "/" + name, changed.count(name) ? "other content" : "content of " + name);
      std::remove((oldDir + "/" + name).c_str());
      // The mark of a broken link is set by hand, since the tests record the calls to the
      // background manager that would ask for it.
      d.PutValue(0x10017L, 1L);
      d.Update();
      ids.push_back(d.GetID());
    }
    // The fixture's own broken document is not among them.
    MArticleEx report;
    // Takes the fixture's document off the list, so that the number of rows is the number of names
    // given.
    man->GetArticles(queryDocuments)->Read(documentId, report);
    report.PutValue(0x10017L, 0L);
    report.Update();
    return ids;
  }
  // Reads the article anew, so it tells which link is stored and not what a list or an earlier
  // object still shows.
  CString LinkOf(long id) {
    MArticleEx a;
    man->GetArticles(queryAllTypes)->Read(id, a);
    return a.GetDocLink();
  }
  // Set by each call of Moved, so they name the folders of the latest one.
  std::string oldDir, newDir;
};

TEST_F(BrokenLinksTest, RelinkingOneDocumentCarriesTheMoveOverToItsNeighbours) {
  const std::vector<long> ids = Moved({"a.txt", "b.txt", "c.txt"}, {"c.txt"});
  kel::ui::RecordingCommonDialogService dialogs;
  // Declared after the service it installs, so it is destroyed first, while that service still
  // exists.
  kel::ui::ScopedCommonDialogService scoped(&dialogs);
  // The answer has to wait in the queue before the command is sent, because SendMessageW does not
  // return until the command, with its dialog, is done. The answer is the file a.txt in the new
  // folder.
  dialogs.QueueFile({true, {CString::FromUtf8(newDir + "/a.txt").Str()}, 0});
  tasks.Clear();
  {
    std::unique_ptr<IViewContainerItem> view = Open(33600);
    auto& list = dynamic_cast<CBrokenLinksListWnd&>(*view);
    ASSERT_EQ(list.GetItemCount(), 3);
    list.SelectItem(list.FindItemByData(ids[0]));
    SendMessageW(list.m_hWnd, WM_COMMAND, CBrokenLinksListWnd::kCmdRelink, 0);
    ASSERT_EQ(dialogs.FileRequests().size(), 1u);
    const kel::ui::FileDialogRequest asked = dialogs.FileRequests()[0];
    EXPECT_EQ(asked.fileName, u"a.txt");
    EXPECT_NE(asked.title.find(u"a.txt"), std::u16string::npos) << "the title names the document";
    EXPECT_TRUE(boxes.Boxes().empty()) << "the same content needs no question";
    EXPECT_EQ(LinkOf(ids[0]), CString::FromUtf8(newDir + "/a.txt"));
    EXPECT_EQ(LinkOf(ids[1]), CString::FromUtf8(newDir + "/b.txt")) << "found at the new place";
    // Relinking a.txt shows that the old folder became the new one. The same step applied to b.txt
    // leads to a file with its content, so it is relinked too. For c.txt there is also a file at
    // the new place, but its content differs, so it keeps the old link and is the one row left of
    // three.
    EXPECT_EQ(LinkOf(ids[2]), CString::FromUtf8(oldDir + "/c.txt")) << "another content stays listed";
    EXPECT_EQ(list.GetItemCount(), 1);
    EXPECT_TRUE(list.IsChanged());
    DestroyWindow(view->getWindow().m_hWnd);
  }
  // The background manager takes the call on its own thread.
  auto marked = [&] {
    // Looks through all the calls recorded so far, since others may come with the one wanted.
    for (const kel::test::TaskCall& call : tasks.Calls())
      if (call.b == Quandel::ttMarkBrokenLinks) return true;
    return false;
  };
  // Waits at most 300 times 10 milliseconds, about three seconds, and stops as soon as the call is
  // there.
  for (int i = 0; i < 300 && !marked(); ++i) Sleep(10);
  EXPECT_TRUE(marked()) << "the changed list asks for the marks anew";

  // The list still has c.txt in it, so this second closing shows that it is a change, and not a
  // broken link left over, that sends the call.
  tasks.Clear();
  {
    std::unique_ptr<IViewContainerItem> view = Open(33600);
    DestroyWindow(view->getWindow().m_hWnd);
  }
  EXPECT_TRUE(tasks.Calls().empty()) << "closing without a change sends nothing";
}

TEST_F(BrokenLinksTest, AFileOfOtherContentIsTakenOnlyAfterYesUnlessTheDocumentIsOnHold) {
  // Both files differ from what was filed, so it is only the state on hold that lets the second
  // one be taken without a question.
  const std::vector<long> ids = Moved({"a.txt", "b.txt"}, {"a.txt", "b.txt"});
  MArticleEx held;
  man->GetArticles(queryDocuments)->Read(ids[1], held);
  held.SetSharedStateUser(shrOnHold);
  held.Update();
  std::unique_ptr<IViewContainerItem> view = Open(33600);
  auto& list = dynamic_cast<CBrokenLinksListWnd&>(*view);
  // The order of the cases counts. "No" comes first and leaves the link as it was, so that "Yes"
  // can be tried on the same document. In the last case "No" is queued as well, but the file must
  // be taken without it being used.
  struct Case {
    const char* what;
    long id;
    int answer;
    bool asked, relinked;
  } cases[] = {
      {"No keeps the link", ids[0], IDNO, true, false},
      {"Yes takes the file", ids[0], IDYES, true, true},
      {"on hold: taken at once", ids[1], IDNO, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.Clear();
    boxes.QueueAnswer(c.answer);
    MArticleEx d;
    ASSERT_TRUE(man->GetArticles(queryDocuments)->Read(c.id, d));
    const std::string name = d.GetTitleUser().ToUtf8();
    EXPECT_EQ(list.Relink(d, CString::FromUtf8(newDir + "/" + name), true), c.relinked);
    EXPECT_EQ(boxes.Boxes().size(), c.asked ? 1u : 0u);
    EXPECT_EQ(LinkOf(c.id) == CString::FromUtf8(newDir + "/" + name), c.relinked);
  }
  MArticleEx d;
  ASSERT_TRUE(man->GetArticles(queryDocuments)->Read(ids[0], d));
  EXPECT_FALSE(list.Relink(d, CString::FromUtf8(newDir + "/none.txt"), true)) << "no file, no link";
}

TEST_F(BrokenLinksTest, GivingUpLinksStopsAtTheFirstPrivateDocument) {
  const std::vector<long> ids = Moved({"a.txt", "b.txt", "c.txt"});
  MArticleEx secret;
  man->GetArticles(queryDocuments)->Read(ids[1], secret);
  secret.SetSharedStateUser(shrNotPublished);
  secret.Update();
  std::unique_ptr<IViewContainerItem> view = Open(33600);
  auto& list = dynamic_cast<CBrokenLinksListWnd&>(*view);
  // All three rows are selected. This is what greys the command for relinking, which works on one
  // row, while giving up links takes any number.
  for (long id : ids) list.SelectItem(list.FindItemByData(id));
  HMENU holder = nullptr;
  HMENU menu = list.LoadContextMenu(&holder);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuState(menu, CBrokenLinksListWnd::kCmdRemoveLinks, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_NE(GetMenuState(menu, CBrokenLinksListWnd::kCmdRelink, MF_BYCOMMAND) & MF_GRAYED, 0u) << "one row only";
  // The row menu is part of the holder, so destroying the holder frees both.
  DestroyMenu(holder);
  // The command works through the rows in the order shown, so the order is noted before any row
  // goes. With a, b, c and b private, stop is 1: a loses its link and leaves the list, b is named
  // in a box, and b and c stay, which leaves two rows. Were b first, no link would be given up.
  std::vector<long> order;  // the rows as the list shows them
  for (int row = 0; row < list.GetItemCount(); ++row) order.push_back(list.GetItemData(row));
  const size_t stop = static_cast<size_t>(std::find(order.begin(), order.end(), ids[1]) - order.begin());
  SendMessageW(list.m_hWnd, WM_COMMAND, CBrokenLinksListWnd::kCmdRemoveLinks, 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"b.txt"), std::u16string::npos);
  for (size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(LinkOf(order[i]).IsEmpty(), i < stop) << "row " << i << (i < stop ? " lost its link" : " kept it");
  EXPECT_EQ(list.GetItemCount(), static_cast<int>(order.size() - stop));
}

TEST_F(BrokenLinksTest, TheNoticeOffersTheSearchAndRepairByHand) {
  Moved({"a.txt"});
  std::unique_ptr<IViewContainerItem> view = Open(33600);
  auto& list = dynamic_cast<CBrokenLinksListWnd&>(*view);
  bool searchEnabled = false;
  // ShowNotice does not return while its dialog is up, so the step runs from inside it. It notes
  // whether the search button is enabled before it closes the dialog with the answer for repair by
  // hand.
  kel::test::ModalSteps steps([&](HWND dlg) {
    searchEnabled = IsWindowEnabled(GetDlgItem(dlg, IDOK));
    SendMessageW(dlg, WM_COMMAND, IDYES, 0);
  });
  list.ShowNotice();
  EXPECT_TRUE(steps.Ran());
  EXPECT_TRUE(searchEnabled);
  EXPECT_EQ(list.GetItemCount(), 1) << "by hand: the list stays";
}

// Answers the choice of what becomes of the documents not found (dialog 1066) each time
// it shows, in turn, and notes how it showed: whether the disks could be chosen and
// which choice was checked.
class ChoiceAnswers {
 public:
  // The timer has no window, so its callback runs from whichever message loop is active. The
  // dialog's own loop delivers it while the test is still held in the call that started the
  // search.
  explicit ChoiceAnswers(std::vector<int> buttons) : m_buttons(std::move(buttons)) {
    s_self = this;
    m_timer = ::SetTimer(nullptr, 0, 20, &Tick);
  }
  // The timer is stopped before the pointer is cleared. A tick that still came would find no
  // object and return.
  ~ChoiceAnswers() {
    ::KillTimer(nullptr, m_timer);
    s_self = nullptr;
  }
  // How the dialog looked when it came up, noted before the answer changes the checked button.
  struct Shown {
    bool disksEnabled;
    int checked;
  };
  const std::vector<Shown>& Asked() const { return m_asked; }

 private:
  // Acts only when the active window has the control 1243, which is how it knows the choice dialog
  // among other windows. The timer keeps firing while the dialog closes, so the window answered
  // last is remembered and not answered twice.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    ChoiceAnswers* self = s_self;
    HWND dlg = ::GetActiveWindow();
    if (!self || !dlg || !::GetDlgItem(dlg, 1243) || dlg == self->m_last) return;
    self->m_last = dlg;
    int checked = 0;
    for (int id : {1243, 1244, 1245})
      if (::IsDlgButtonChecked(dlg, id) == BST_CHECKED) checked = id;
    self->m_asked.push_back({::IsWindowEnabled(::GetDlgItem(dlg, 1243)) != FALSE, checked});
    // The index of this showing picks its answer. A showing for which no answer was given gets
    // 1245, which leaves the documents as they are: the search then ends instead of waiting for
    // ever, and the test fails on the number of choices shown.
    const size_t n = self->m_asked.size() - 1;
    const int button = n < self->m_buttons.size() ? self->m_buttons[n] : 1245;
    // With 0 nothing is checked here, so OK confirms the button the dialog itself had checked, and
    // the test covers that default.
    if (button != 0) ::CheckRadioButton(dlg, 1243, 1245, button);
    ::SendMessageW(dlg, WM_COMMAND, IDOK, 0);
  }
  // A timer callback carries no pointer of the caller's, so it finds the object through this one.
  // Only one may exist at a time.
  static inline ChoiceAnswers* s_self = nullptr;
  std::vector<int> m_buttons;  // the button checked before OK (0: as it showed)
  std::vector<Shown> m_asked;
  UINT_PTR m_timer = 0;
  HWND m_last = nullptr;
};

// The search finds moved files by content in the folders they lay in; for the rest it
// asks: search every local disk (the file found there is linked), give up the links,
// or leave them. Once the disks were searched the choice offers only the other two.
TEST_F(BrokenLinksTest, TheSearchLinksMovedFilesByContentAndAsksWhatBecomesOfTheRest) {
  const std::string home = std::getenv("HOME");
  const std::string disk = kel::test::NewTempDir("disk");
  CBrokenLinksListWnd::DiskRootsFn const savedRoots = CBrokenLinksListWnd::s_diskRoots;
  // Static because the function put in place of the disk list captures nothing and so can reach
  // only what outlives it. It makes the search of every disk stay within one temporary folder.
  static std::string s_disk;
  s_disk = disk;
  CBrokenLinksListWnd::s_diskRoots = [] { return std::vector<std::string>{s_disk}; };
  struct Case {
    const char* what;
    bool bChanged;                   // b moved with another content: not found beside a
    bool bOnDisk;                    // b's content lies on the disk searched last
    std::vector<int> buttons;        // checked in the choice each time it shows (0: as shown)
    std::vector<bool> disksOffered;  // the choices shown
    const char* linkOfB;             // "new", "old", "disk" or "" (given up)
  };
  // In the last case the first choice takes the disks, where b's content does not lie. The choice
  // then shows again with the disks disabled and giving up the links checked; the 0 keeps that
  // button, and b ends without a link.
  const Case cases[] = {
      {"every file found where it lay", false, false, {}, {}, "new"},
      {"the rest left as it is", true, false, {1245}, {true}, "old"},
      {"the disks searched", true, true, {1243}, {true}, "disk"},
      {"not on the disks either: its link given up", true, false, {1243, 0}, {true, false}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Names of their own: a file of an earlier case is no match.
    const std::string a = "a" + std::to_string(n) + ".txt", b = "b" + std::to_string(n) + ".txt";
    const std::string under = home + "/Docs/moved-" + std::to_string(n++);
    // The file on the disk has the content that was filed, while the one in the new folder
    // differs, so only the search of the disks can match b.
    if (c.bOnDisk) kel::test::WriteFile(disk + "/" + b, "content of " + b);
    const std::vector<long> ids = Moved({a, b}, c.bChanged ? std::set<std::string>{b} : std::set<std::string>{}, under);
    std::unique_ptr<IViewContainerItem> view = Open(33600);
    auto& list = dynamic_cast<CBrokenLinksListWnd&>(*view);
    // The notice the list shows a second after it opens is another test's: where the
    // search takes longer it would come up in the middle of it, with no one to answer.
    KillTimer(list.m_hWnd, CBrokenLinksListWnd::kTimerNotice);
    ASSERT_EQ(list.GetItemCount(), 2);
    HMENU holder = nullptr;
    HMENU menu = list.LoadContextMenu(&holder);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuState(menu, CBrokenLinksListWnd::kCmdSearch, MF_BYCOMMAND) & MF_GRAYED, 0u);
    DestroyMenu(holder);
    {
      // The block ends the timer before the list is examined, so it answers nothing that comes
      // later.
      ChoiceAnswers answers(c.buttons);
      SendMessageW(list.m_hWnd, WM_COMMAND, CBrokenLinksListWnd::kCmdSearch, 0);
      ASSERT_EQ(answers.Asked().size(), c.disksOffered.size());
      for (size_t i = 0; i < c.disksOffered.size(); ++i) {
        EXPECT_EQ(answers.Asked()[i].disksEnabled, c.disksOffered[i]) << "choice " << i;
        // The button checked at first is the search of the disks as long as it is offered, and
        // giving up the links once it is not.
        EXPECT_EQ(answers.Asked()[i].checked, c.disksOffered[i] ? 1243 : 1244) << "choice " << i;
      }
    }
    EXPECT_EQ(LinkOf(ids[0]), CString::FromUtf8(newDir + "/" + a)) << "found beside where it lay";
    const std::string where = c.linkOfB;
    const std::string expected = where == "new"    ? newDir + "/" + b
                                 : where == "old"  ? oldDir + "/" + b
                                 : where == "disk" ? disk + "/" + b
                                                   : "";
    EXPECT_EQ(LinkOf(ids[1]), CString::FromUtf8(expected));
    // A document leaves the list when it is linked again and also when its link is given up; only
    // one left as it was keeps its row.
    EXPECT_EQ(list.GetItemCount(), where == "old" ? 1 : 0);
    EXPECT_TRUE(list.IsChanged());
    DestroyWindow(view->getWindow().m_hWnd);
    // What stays broken is not the next case's.
    for (long id : ids) {
      MArticleEx d;
      ASSERT_TRUE(man->GetArticles(queryDocuments)->Read(id, d));
      d.PutValue(0x10017L, 0L);
      d.Update();
    }
  }
  CBrokenLinksListWnd::s_diskRoots = savedRoots;
}

// ---- full-text hits and their contexts

TEST_F(QueryViewsTest, FullTextHitsTheFindTypeBitsAndTheHitContextsInBold) {
  // The text has bold markup of its own around a word that is not searched for, which lets the
  // test tell it from the markup put around the hit.
  MArticleEx hit = New(queryComments, u"Meeting notes");
  hit.SetTextUser(u"We talked about the zeppelin <b>and</b> its hangar.");
  hit.Update();
  // The index is built by hand after the article is stored, and the indexer is closed before the
  // first search.
  hit.BuildSearchIndex();
  man->MManager::GetCurrentTheme()->CloseZDIndexer();
  MArticleEx folder = New(queryFolders, u"Plans");

  // Switching the hit contexts on adds the bits 0x5 to the find type: 0x200 becomes 0x205 and
  // 0x2200 becomes 0x2205. A folder in the page takes the list out of text mode, and the command
  // is then not in the menu at all.
  struct Case {
    UINT view;
    bool inFolder;
    long findType;     // after Open
    bool textMode;
    long toggled;      // after 34312 (-1: not offered)
  } cases[] = {
      {32782, false, 0x200, true, 0x205},
      {34351, false, 0x2200, true, 0x2205},
      {32782, true, 0x200, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.view) + (c.inFolder ? " with a folder" : " with a text"));
    MPageParms page;
    page[u"text"] = u"zeppelin";
    if (c.inFolder) page[u"FldId"] = folder.GetID();
    std::unique_ptr<IViewContainerItem> view = Open(c.view, page);
    auto& list = dynamic_cast<CFolderContentsWnd&>(*view);
    EXPECT_EQ(list.GetFindType(), c.findType);
    EXPECT_EQ(list.IsTextMode(), c.textMode);
    if (c.textMode) {
      EXPECT_EQ(list.GetEmptyText(), CStringResArray(2119)[1]);
      ASSERT_EQ(Titles(list), std::vector<CString>{u"Meeting notes"});
    }
    list.SelectItem(0);
    HMENU holder = nullptr;
    HMENU menu = list.LoadContextMenu(&holder);
    ASSERT_NE(menu, nullptr);
    // GetMenuState answers with all bits set when the menu has no such command, which is why the
    // result is compared with -1 before single bits are looked at.
    const UINT state = GetMenuState(menu, CFullTextListWnd::kCmdHitContext, MF_BYCOMMAND);
    DestroyMenu(holder);
    if (c.toggled < 0) {
      EXPECT_EQ(state, static_cast<UINT>(-1)) << "no hit contexts in a folder";
      continue;
    }
    EXPECT_EQ(state & MF_CHECKED, 0u);
    // The switch makes the list fill again, so it has to be pumped to the end before the rows are
    // looked at.
    SendMessageW(list.m_hWnd, WM_COMMAND, CFullTextListWnd::kCmdHitContext, 0);
    while (SendMessageW(list.m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    EXPECT_EQ(list.GetFindType(), c.toggled);
    menu = list.LoadContextMenu(&holder);
    EXPECT_NE(GetMenuState(menu, CFullTextListWnd::kCmdHitContext, MF_BYCOMMAND) & MF_CHECKED, 0u);
    DestroyMenu(holder);
    ASSERT_EQ(list.GetItemCount(), 1);
    const CString preview = list.GetItemText(0);
    // The hit is in bold and the row is drawn as HTML. The article's own tags must be escaped for
    // that, so they no longer occur as tags in the text.
    EXPECT_NE(preview.Find(u"<b>zeppelin</b>"), -1) << preview.ToUtf8();
    EXPECT_EQ(preview.Find(u"<b>and</b>"), -1) << "the article's own markup is shown as text";
    EXPECT_NE(list.GetItemP(0)->m_flags & CMultiLinesListBoxImpl::CItem::F_HTML, 0);
    SendMessageW(list.m_hWnd, WM_COMMAND, CFullTextListWnd::kCmdHitContext, 0);
    while (SendMessageW(list.m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    EXPECT_EQ(list.GetFindType(), c.findType) << "the second switch turns the contexts off";
    EXPECT_EQ(list.GetItemText(0).Find(u"<b>"), -1);
  }
}

// Counts, by article id, the rows of the Article table that the database hands out
// while it lives: every statement reading articles by id (a block of them, or one).
class ArticleReads {
 public:
  // SQLite calls back for each row a statement gives out and passes this object along. A
  // connection has one such callback, so the destructor removes it again and two counters cannot
  // run at the same time.
  explicit ArticleReads(MManagerEx& man) : m_db(man.GetDatabase()->GetDatabase()->Handle()) {
    sqlite3_trace_v2(m_db, SQLITE_TRACE_ROW, &Row, this);
  }
  ~ArticleReads() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
  std::map<long, int> counts;

 private:
  // Statements other than a selection of articles by id are passed over. Where the result has the
  // column ArtID, its value in the current row is counted, so one statement for a block of
  // articles counts each of them once.
  static int Row(unsigned, void* self, void* statement, void*) {
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    const std::string sql = sqlite3_sql(stmt);
    if (sql.rfind("SELECT ", 0) != 0 || sql.find(" FROM Article WHERE ArtID") == std::string::npos) return 0;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
      if (std::string(sqlite3_column_name(stmt, c)) == "ArtID") {
        ++static_cast<ArticleReads*>(self)->counts[static_cast<long>(sqlite3_column_int64(stmt, c))];
        return 0;
      }
    // A column of one article (its text): the id it was asked by.
    char* expanded = sqlite3_expanded_sql(stmt);
    const std::string text = expanded ? expanded : "";
    sqlite3_free(expanded);
    const size_t at = text.find("ArtID=");
    // The number starts 6 characters on, behind "ArtID=": for "ArtID=42" article 42 is counted.
    if (at != std::string::npos) ++static_cast<ArticleReads*>(self)->counts[std::atol(text.c_str() + at + 6)];
    return 0;
  }
  sqlite3* m_db;
};

// A search list and a folder's list walk their articles twice, for the rows and then
// for the rest of their values: each article is read once for both, across more
// articles than one statement reads, with hidden ones left out; a row changed while
// the list completes keeps its new values, and a refresh shows the same rows, again
// reading each once.
TEST_F(QueryViewsTest, AListReadsEachArticleOnceAndShowsItWhole) {
  MArticleEx folder = New(queryFolders, u"Birds");
  NewItem::CNewItemInit filing(std::vector<long>{folder.GetID()});
  // Notes 3, 10, 17 and so on up to 297 are hidden, 43 of the 300, which leaves 257 to be listed.
  // They are spread over the whole range, so each block of articles read has some to leave out.
  std::set<long> shown, hidden;
  for (int n = 0; n < 300; ++n) {
    MArticleEx note = New(queryComments, CString::FromUtf8("Heron " + std::to_string(n)));
    note.SetTextUser(CString::FromUtf8("a heron at the pond, note " + std::to_string(n) +
                                       (n % 3 == 0 ? "\r\nand a second line" : "")));
    note.Update();
    filing.InitItem(note);
    note.BuildSearchIndex();
    (n % 7 == 3 ? hidden : shown).insert(note.GetID());
  }
  man->MManager::GetCurrentTheme()->CloseZDIndexer();
  for (long id : hidden) {
    // Written directly to the table, after the notes were filed and indexed. The index and the
    // folder still know the hidden notes, so it is the list that has to leave them out.
    const std::string sql = "UPDATE Article SET ArtHidden=1 WHERE ArtID=" + std::to_string(id);
    ASSERT_EQ(sqlite3_exec(man->GetDatabase()->GetDatabase()->Handle(), sql.c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  const auto rowsOf = [](CArticleListWnd& list) {
    std::set<long> ids;
    for (int row = 0; row < list.GetItemCount(); ++row) ids.insert(static_cast<long>(list.GetItemData(row)));
    return ids;
  };
  // Each row's title and second line are its article's as stored now.
  const auto expectWholeRows = [&](CArticleListWnd& list) {
    // Reads each article itself, which would count as another read of it. It is therefore called
    // only after the reads have been checked.
    for (int row = 0; row < list.GetItemCount(); ++row) {
      MArticleEx article;
      ASSERT_TRUE(man->GetArticles(queryAllTypes)->Read(static_cast<long>(list.GetItemData(row)), article));
      SCOPED_TRACE(article.GetTitleUser().ToUtf8());
      EXPECT_EQ(list.GetItemValue(row, list.GetTitleColumn()), article.GetTitleUser());
      EXPECT_EQ(list.GetItemText(row), article.GetTextTransformed(tetListPreview));
    }
  };
  // An article that was never read counts as 0 and fails as well, so this proves exactly one read
  // and not at most one.
  const auto expectReadOnce = [&](const ArticleReads& reads, const std::set<long>& ids) {
    for (long id : ids) {
      const auto found = reads.counts.find(id);
      EXPECT_EQ(found == reads.counts.end() ? 0 : found->second, 1) << "article " << id;
    }
  };
  const struct {
    const char* name;
    UINT view;
    const char16_t* text;  // searched for, or null
    long folder;           // shown, or 0
  } cases[] = {
      {"the hits of a search", 32782, u"heron", 0},
      {"the notes of a folder", 33206, nullptr, folder.GetID()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MPageParms page;
    if (c.text) page[u"text"] = c.text;
    if (c.folder) page[u"FldId"] = c.folder;
    std::unique_ptr<IViewContainerItem> view;
    {
      // The counter lives only while the view opens and fills, so the reads of the checks that
      // follow are not in it.
      ArticleReads reads(*man);
      view = Open(c.view, page);
      expectReadOnce(reads, shown);
    }
    auto& list = dynamic_cast<CArticleListWnd&>(*view);
    EXPECT_EQ(rowsOf(list), shown);
    expectWholeRows(list);

    // Refreshed: while the rows are completed, the last one's article changes and its
    // row is read again, as a change notice does.
    ArticleReads reads(*man);
    // Refresh leaves the list still filling. After one step the last row is the one furthest from
    // being completed, and so the one most likely to have its values read ahead.
    view->Refresh(nullptr);
    ASSERT_TRUE(list.IsFilling());
    ASSERT_NE(SendMessageW(list.m_hWnd, kMsgListPump, 0, 0), 0);
    const long changed = static_cast<long>(list.GetItemData(list.GetItemCount() - 1));
    MArticleEx article(man.get());
    ASSERT_TRUE(man->GetArticles(queryAll)->Read(changed, article));
    article.SetTitleUser(u"Heron renamed");
    article.SetTextUser(u"a heron, written again");
    article.Update();
    list.RefreshItems(changed);
    while (SendMessageW(list.m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    // The changed article is read by the test itself and again for its row, so it is left out of
    // the check for a single read.
    std::set<long> once = shown;
    once.erase(changed);  // read once more for its change
    expectReadOnce(reads, once);
    EXPECT_EQ(rowsOf(list), shown);
    // The changed row has to show its new title and text here. Had the values read before the
    // change been used, they would differ from what is stored now.
    expectWholeRows(list);
    DestroyWindow(view->getWindow().m_hWnd);
  }
}

TEST(HitContexts, OnlyTheHitMarksBecomeMarkup) {
  // The marks around a hit turn into bold tags, while the characters with a meaning in HTML are
  // escaped: in the third case the script tags of the text become harmless text, and only the s
  // between the marks is bold.
  const struct {
    const char16_t* text;
    const char16_t* html;
  } cases[] = {
      {u"a #hit#word#/hit# b", u"a <b>word</b> b"},
      {u"#hit#x#/hit# and #hit#y#/hit#", u"<b>x</b> and <b>y</b>"},
      {u"<script>#hit#s#/hit#</script> & co", u"&lt;script&gt;<b>s</b>&lt;/script&gt; &amp; co"},
      {u"no hits", u"no hits"},
  };
  for (const auto& c : cases) EXPECT_EQ(CFullTextListWnd::HitsAsHtml(c.text), CString(c.html));
}

// ---- the versions pane

TEST(VersionGroups, OnePersonWithinAWeekFoldsUnderTheNewest) {
  using V = CLinksListWnd::Version;
  // A version is given as its id, its person and its day. In the first case person 7 has days 10,
  // 9 and 8 in a row, which fold under the first; person 8 starts a group of two; the last version
  // is by person 7 again, but alone.
  const struct {
    const char* name;
    std::vector<V> versions;  // newest first
    std::vector<const char*> marks;  // h head, f folded, - neither
  } cases[] = {
      {"two persons in turn", {{1, 7, 10}, {2, 7, 9}, {3, 7, 8}, {4, 8, 7}, {5, 8, 6}, {6, 7, 1}},
       {"h", "f", "f", "h", "f", "-"}},
      {"seven whole days apart", {{1, 7, 17}, {2, 7, 10}}, {"-", "-"}},
      {"6.9 days apart", {{1, 7, 16.9}, {2, 7, 10}}, {"h", "f"}},
      {"a week from the run's oldest, not from its neighbour", {{1, 7, 16}, {2, 7, 14}, {3, 7, 10}, {4, 7, 8}},
       {"-", "h", "f", "f"}},
      {"one version", {{1, 7, 10}}, {"-"}},
  };
  for (const auto& c : cases) {
    // GroupVersions writes its marks into the vector it is given, so it gets a copy of the one in
    // the table.
    std::vector<V> versions = c.versions;
    CLinksListWnd::GroupVersions(versions);
    for (size_t i = 0; i < versions.size(); ++i) {
      const char* mark = versions[i].head ? "h" : versions[i].folded ? "f" : "-";
      EXPECT_STREQ(mark, c.marks[i]) << c.name << ", version " << i;
    }
  }
}

// Hands what is opened to nobody and keeps it.
class RecordingLauncher : public kel::shell::Launcher {
 public:
  // Answers that the target was opened, so the caller goes on as after a success, while no program
  // is started.
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

TEST_F(QueryViewsTest, TheVersionsPaneFoldsADaysVersionsAndOpensAnOlderOneReadOnly) {
  const std::string dir = kel::test::NewTempDir("versions");
  std::vector<MArticleEx> docs;
  // The documents are made newest first, so docs[0] is v3 and docs[2] is v1, the same order in
  // which the pane lists them.
  for (const char* v : {"v3", "v2", "v1"}) {
    const std::string path = dir + "/" + v + ".txt";
    kel::test::WriteFile(path, std::string("content of ") + v);
    MArticleEx d = New(queryDocuments, CString::FromUtf8(v).GetString());
    d.SetLinkUser(CString::FromUtf8(path));
    d.Update();
    docs.push_back(d);
  }
  // The oldest is inserted first and v2 after it, which gives the order v3, v2, v1 from the newest
  // down.
  CDocument(&docs[0]).InsertVer(docs[2].GetID());
  CDocument(&docs[0]).InsertVer(docs[1].GetID());

  CLinksListWnd pane(man.get());
  RECT rc{0, 0, 400, 200};
  ASSERT_TRUE(pane.Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, CLinksListWnd::kViewId));
  MPageParms page(CLinksListWnd::kViewId);
  page[u"ArtId"] = docs[0].GetID();
  pane.Open(page);
  ASSERT_EQ(pane.GetVersions().size(), 3u) << "the document and its two older versions";
  // The pane knows three versions but shows one row, since the other two are folded. Opening the
  // group brings them in below the head, one level deeper.
  EXPECT_TRUE(pane.GetVersions()[0].head);
  ASSERT_EQ(pane.GetItemCount(), 1) << "one person's versions of one day fold under the newest";
  EXPECT_TRUE(pane.OpenGroup(0, true));
  ASSERT_EQ(pane.GetItemCount(), 3);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(pane.GetItemData(row), docs[static_cast<size_t>(row)].GetID()) << row;
  EXPECT_EQ(pane.GetItemLevel(1), 1);
  EXPECT_FALSE(pane.OpenGroup(1, true)) << "a folded version heads no group";
  const CString title = pane.GetItemValue(2, pane.GetTitleColumn());
  // Only the start is compared: behind the title and the bracket come details of the version.
  EXPECT_EQ(title.Left(4), CString(u"v1 (")) << title.ToUtf8();

  RecordingLauncher launcher;
  // The recording launcher is in place for this one call and is taken out before the first check
  // that could end the test.
  kel::shell::Launcher* previous = kel::shell::SetLauncher(&launcher);
  const CString copy = pane.OpenVersionReadOnly(docs[2].GetID());
  kel::shell::SetLauncher(previous);
  ASSERT_FALSE(copy.IsEmpty());
  ASSERT_EQ(launcher.opened.size(), 1u);
  EXPECT_EQ(launcher.opened[0], copy.ToUtf8());
  // The file opened is a copy with the old content, and only that copy is read-only. The version's
  // own file and its link stay as they were.
  EXPECT_EQ(kel::test::ReadFile(copy.ToUtf8()), "content of v1");
  EXPECT_TRUE(CFile(copy).IsReadOnly()) << "the old version is seen, not changed";
  EXPECT_EQ(kel::test::ReadFile(dir + "/v1.txt"), "content of v1");
  MArticleEx oldest;
  ASSERT_TRUE(man->GetArticles(queryAllTypes)->Read(docs[2].GetID(), oldest));
  EXPECT_EQ(oldest.GetDocLink(), CString::FromUtf8(dir + "/v1.txt")) << "the version keeps its own file";

  EXPECT_TRUE(pane.OpenGroup(0, false));
  EXPECT_EQ(pane.GetItemCount(), 1);
  // The pane lives on the stack, so its window is destroyed while the object is still whole.
  pane.DestroyWindow();
}

// ---- the query views' own menus and commands

TEST_F(QueryViewsTest, EachQueryViewHasItsOwnMenuWithTheCommandsOfItsKind) {
  MArticleEx second = New(queryUrls, u"Docs");
  CURL(&second).SetURL(u"http://example.org/docs");
  second.Update();
  // The fixture's "Hiring" stays outside the folder made next. With only this case in it, the row
  // selected in the folder is known.
  MArticleEx otherCase = New(queryBusinessCases, u"Purchase");
  // A folder of business cases.
  MArticleEx cases_ = New(queryFolders, u"Cases");
  man->GetArticles(queryFolders)->Add(cases_);
  for (long id : {otherCase.GetID()}) {
    MArticleEx c;
    man->GetArticles(queryAllTypes)->Read(id, c);
    CFolder(&cases_).GetArticles(queryAllTypes)->Add(c);
  }
  // A command that is not in the menu and one that is there but greyed are different results, and
  // the table uses both.
  enum Expect { kAbsent, kGreyed, kEnabled };
  struct Case {
    UINT view;
    long folder;
    long menu;
    size_t selected;  // rows selected first
    UINT command;
    Expect expect;
    const char* why;
  } cases[] = {
      {33200, 0, 211, 1, 57600, kAbsent, "tasks: new items only in a plain folder"},
      {33202, 0, 215, 0, 34131, kGreyed, "links: nothing to send"},
      {33202, 0, 215, 1, 34131, kEnabled, "links: the selected ones are sent"},
      {33202, 0, 215, 0, 34132, kGreyed, "links: nothing to send as a message"},
      {33202, 0, 215, 1, 34132, kGreyed, "links: a theme without the user's own role sends no messages"},
      {33049, 0, 335, 0, 34008, kAbsent, "recently used: nothing to take out"},
      {33049, 0, 335, 1, 34008, kEnabled, "recently used: the selected ones are taken out"},
      {33221, 0, 362, 1, 57600, kAbsent, "business cases: new items only in a plain folder"},
      {33221, cases_.GetID(), 362, 1, 57600, kEnabled, "business cases: a new ticket of the selected case"},
      {33221, cases_.GetID(), 362, 0, 57600, kAbsent, "business cases: a ticket belongs to one case"},
      {33222, 0, 360, 1, 57600, kAbsent, "tickets: new items only in a plain folder"},
      {33005, 0, 369, 0, 34191, kGreyed, "sync problems: nothing to fetch"},
      {33005, 0, 369, 1, 34191, kEnabled, "sync problems: the selected ones are fetched again"},
      {33600, 0, 337, 1, 34178, kEnabled, "broken links: one document relinked by hand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.view) + ": " + c.why);
    MPageParms page;
    if (c.folder > 0) page[u"FldId"] = c.folder;
    std::unique_ptr<IViewContainerItem> view = Open(c.view, page);
    auto& list = dynamic_cast<CArticleListWnd&>(*view);
    EXPECT_EQ(list.GetMenuId(), c.menu);
    ASSERT_GE(static_cast<size_t>(list.GetItemCount()), c.selected);
    // A list may open with a row selected, so the selection is cleared first. Then the first rows
    // are selected, as many as the case asks for.
    list.UnSelectItem(-1);
    for (size_t i = 0; i < c.selected; ++i) list.SelectItem(static_cast<int>(i));
    HMENU holder = nullptr;
    HMENU menu = list.LoadContextMenu(&holder);
    ASSERT_NE(menu, nullptr);
    const UINT state = GetMenuState(menu, c.command, MF_BYCOMMAND);
    DestroyMenu(holder);
    // The test for a command that is not there has to come first: the answer for it has all bits
    // set, so it would pass for greyed as well.
    const Expect got = state == static_cast<UINT>(-1) ? kAbsent : (state & MF_GRAYED) ? kGreyed : kEnabled;
    EXPECT_EQ(got, c.expect);
    DestroyWindow(view->getWindow().m_hWnd);
  }
}

TEST_F(QueryViewsTest, TwoLinksAreSentAsOneMailOfTheirTitlesAndAddresses) {
  MArticleEx second = New(queryUrls, u"Docs");
  CURL(&second).SetURL(u"http://example.org/docs");
  second.Update();
  std::unique_ptr<IViewContainerItem> view = Open(33202);
  auto& urls = dynamic_cast<CUrlsListWnd&>(*view);
  ASSERT_EQ(urls.GetItemCount(), 2);
  RecordingLauncher launcher;
  kel::shell::Launcher* previous = kel::shell::SetLauncher(&launcher);
  // With no row selected the call returns false and opens nothing, which the count of one opened
  // target further down confirms.
  EXPECT_FALSE(urls.SendLinks(CUrlsListWnd::kCmdMail)) << "nothing selected: nothing sent";
  urls.SelectItem(0);
  urls.SelectItem(1);
  // Which link stands first is not fixed here, so the title of the first row decides which of two
  // mail bodies is expected.
  const CString first = urls.GetItemValue(0, urls.GetTitleColumn());
  EXPECT_TRUE(urls.SendLinks(CUrlsListWnd::kCmdMail));
  kel::shell::SetLauncher(previous);
  ASSERT_EQ(launcher.opened.size(), 1u);
  const std::string link = launcher.opened[0];
  EXPECT_EQ(link.rfind("mailto:?", 0), 0u) << link;
  EXPECT_NE(link.find("subject=Web%20Links"), std::string::npos) << link;
  // The body is percent-encoded: %3A is the colon, %2F the slash, %20 the space. The three spaces
  // between the links therefore appear as %20%20%20.
  const std::string body = first == CString(u"Docs") ? "Docs%3A%20http%3A%2F%2Fexample.org%2Fdocs%20%20%20Home%20page"
                                                      : "Home%20page%3A%20http%3A%2F%2Fexample.org%2F%20%20%20Docs";
  EXPECT_NE(link.find("body=" + body), std::string::npos) << link;
  // The separator stands right behind the first link. For "Docs" that is 6 characters of title,
  // colon and space plus an address of 23, so position 29; for "Home page" it is 11 plus 19, so
  // 30.
  EXPECT_EQ(urls.LinksText(u"\r\n").Find(u"\r\n"), first == CString(u"Docs") ? 29 : 30) << "the message's separator";
}

}  // namespace
