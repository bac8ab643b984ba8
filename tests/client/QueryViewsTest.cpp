// The client's query, stored-query, special, task, link and ticket lists over a theme
// holding an article of every kind they select: each view id of the factory makes its
// view, and the view lists its rows; the edge cases of the special and stored-query
// lists (hit contexts aside): unread items refuse deletion, documents show their
// size, closing the problem items with the scans off clears the marks, and taking
// articles out of the recently used list sends one hint for all of them. Then the
// versions pane of a document: its groups and an older version opened read-only.
#include <gtest/gtest.h>

#include <QApplication>

#include "client/ClientProgram.h"
#include "client/ViewFactory.h"
#include "client/views/QueryViews.h"
#include "client/views/TypeViews.h"
#include "client/views/VersionsPane.h"
#include "platform/shell/ShellRun.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QelDataMan;

// A main window of the test that keeps the refresh hints it is sent.
class HintWindow {
 public:
  HintWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = u"KelmirTestHints";
    RegisterClassW(&wc);
    wnd = CreateWindowExW(0, u"KelmirTestHints", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Self() = this;
  }
  ~HintWindow() {
    DestroyWindow(wnd);
    Self() = nullptr;
  }
  HWND wnd = nullptr;
  std::vector<MRefreshHint> hints;

 private:
  static HintWindow*& Self() {
    static HintWindow* self = nullptr;
    return self;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == kMsgRefreshHint && Self() && l) Self()->hints.push_back(*reinterpret_cast<MRefreshHint*>(l));
    return DefWindowProcW(h, msg, w, l);
  }
};

class QueryViewsTest : public kel::test::ManagerFrameTest {
 protected:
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
    const double today = static_cast<long>(static_cast<double>(CDateTime()) + 1e-8);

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
    New(queryBusinessCases, u"Hiring");
    MArticleEx open = New(queryBusinessTickets, u"Open ticket");
    open.SetArtRef(u"Waiting for review");
    open.Update();
    New(queryBusinessTickets, u"Closed ticket");
    MArticleEx comment = New(queryComments, u"Unread note");
    comment.PutValue(0x20007L, 1L);
    comment.PutValue(0x1001DL, 1L);
    comment.PutValue(0x10019L, CString(u"The server refused it"));
    comment.SetUsedNow();
    comment.Update();
    unread = comment.GetID();
    MArticleEx document = New(queryDocuments, u"Report");
    document.SetLinkUser(CString::FromUtf8(kel::test::NewTempDir("gone") + "/missing.txt"));
    document.PutValue(0x10017L, 1L);
    document.Update();
    documentId = document.GetID();
  }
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
    page.SetViewID(id);
    view->Open(page);
    auto* list = dynamic_cast<MBaseListWnd*>(view.get());
    if (list)
      while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
      }
    return view;
  }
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
  long themeId = 0, unread = 0, documentId = 0;
  HWND parent = nullptr;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

bool Has(const std::vector<CString>& titles, const char16_t* title) {
  return std::find(titles.begin(), titles.end(), CString(title)) != titles.end();
}

TEST_F(QueryViewsTest, EveryViewIdMakesItsViewWithItsRows) {
  MPageParms results;
  results[u"FindXML"] = u"<KelmirFind><Articles><Type>Url</Type><Type>Task</Type></Articles></KelmirFind>";
  MPageParms today;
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
    ASSERT_NE(view, nullptr) << c.id;
    EXPECT_EQ(view->GetViewID(), c.id);
    EXPECT_FALSE(view->GetTitle().IsEmpty()) << c.id;
    const std::vector<CString> titles = Titles(*view);
    for (const char16_t* t : c.listed) EXPECT_TRUE(Has(titles, t)) << c.id << " lists " << CString(t).ToUtf8();
    for (const char16_t* t : c.left) EXPECT_FALSE(Has(titles, t)) << c.id << " leaves out " << CString(t).ToUtf8();
  }
  // The server search exists for shared themes; here it finds nothing and says so.
  MPageParms text;
  text[u"text"] = u"paper";
  std::unique_ptr<IViewContainerItem> server = Open(34288, text);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(dynamic_cast<CMultiLinesListBoxImpl&>(*server).GetEmptyText(), CStringResArray(2119)[1]);
}

TEST_F(QueryViewsTest, ColumnsOfTasksLinksAndTickets) {
  std::unique_ptr<IViewContainerItem> tasks = CreateViewItem(parent, 33225, WS_CHILD, 0, man.get());
  auto& list = dynamic_cast<CTasksListWnd&>(*tasks);
  tasks->Open(MPageParms(33225));
  for (const char16_t* name : {u"Status", u"DueDate", u"Priority", u"Reminder"}) ASSERT_GE(list.InsertColumn(name), 0);
  list.FillRows();
  while (SendMessageW(list.m_hWnd, kMsgListPump, 0, 0) != 0) {
  }
  ASSERT_EQ(list.GetItemCount(), 2);
  for (int row = 0; row < 2; ++row) {
    const int status = list.GetColumnCount() - 4;
    const CString state = list.GetItemValue(row, status);
    EXPECT_TRUE(state == CStringResArray(2016)[1] || state == CStringResArray(2016)[2]) << state.ToUtf8();
    EXPECT_EQ(list.GetItemValue(row, status + 3), CString()) << "no reminder set";
  }

  std::unique_ptr<IViewContainerItem> links = CreateViewItem(parent, 33202, WS_CHILD, 0, man.get());
  auto& urls = dynamic_cast<CUrlsListWnd&>(*links);
  links->Open(MPageParms(33202));
  const int column = urls.InsertColumn(u"URL");
  urls.FillRows();
  ASSERT_EQ(urls.GetItemCount(), 1);
  EXPECT_EQ(urls.GetItemValue(0, column), CString(u"http://example.org/"));
  urls.SelectItem(0);
  EXPECT_EQ(urls.LinksText(u"   "), CString(u"Home page: http://example.org/"));

  std::unique_ptr<IViewContainerItem> tickets = Open(33222);
  auto& t = dynamic_cast<CTicketsListWnd&>(*tickets);
  const int status = t.InsertColumn(u"Status");
  t.FillRows();
  std::vector<CString> states;
  for (int row = 0; row < t.GetItemCount(); ++row) states.push_back(t.GetItemValue(row, status));
  EXPECT_TRUE(Has(states, u"Waiting for review"));
  EXPECT_TRUE(Has(states, CStringResArray(2196)[1])) << "a ticket without a reference";
}

TEST_F(QueryViewsTest, UnreadItemsAreNotDeletedFromTheirList) {
  MPageParms unreadPage;
  unreadPage[u"type"] = 33105L;
  std::unique_ptr<IViewContainerItem> view = Open(33199, unreadPage);
  auto& special = dynamic_cast<CSpecialViewWnd&>(*view);
  EXPECT_TRUE(special.IsUnreadSelection());
  EXPECT_FALSE(special.CanDelete());
  ASSERT_EQ(boxes.Warnings().size(), 1u);
  EXPECT_EQ(boxes.Warnings()[0].warningId, 5036u);
  EXPECT_EQ(CString(boxes.Warnings()[0].text.c_str()), CStringResource(5036));
  std::unique_ptr<IViewContainerItem> all = Open(33199);
  EXPECT_TRUE(dynamic_cast<CSpecialViewWnd&>(*all).CanDelete()) << "other selections delete as usual";
}

TEST_F(QueryViewsTest, ADocumentRowShowsItsSizeAfterItsTitle) {
  const std::string path = kel::test::NewTempDir("docsize") + "/report.txt";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite("twelve bytes", 1, 12, f);
  fclose(f);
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
  EXPECT_TRUE(Has(cells, CString(u"Report (") + CFile::GetFileSizeCaption(CDocument(&document).GetSize()) + u")"));
  EXPECT_TRUE(Has(cells, u"Home page")) << "other kinds keep their title";
}

TEST_F(QueryViewsTest, ClosingTheProblemItemsClearsTheMarksUnlessTheScansAreOn) {
  const struct {
    long rule;
    bool cleared;
  } cases[] = {{0, true}, {1, false}};
  for (const auto& c : cases) {
    MThemeExPtr theme = man->GetCurrentTheme();
    theme->SetSettingL(64, c.rule);
    MArticleEx comment;
    ASSERT_TRUE(man->GetArticles(queryComments)->Read(unread, comment));
    comment.PutValue(0x1001DL, 1L);
    comment.Update();
    tasks.Clear();
    {
      std::unique_ptr<IViewContainerItem> view = Open(33112);
      ASSERT_EQ(dynamic_cast<MBaseListWnd&>(*view).GetItemCount(), 1) << c.rule;
      DestroyWindow(view->getWindow().m_hWnd);
    }
    MArticleEx after;
    ASSERT_TRUE(man->GetArticles(queryComments)->Read(unread, after));
    EXPECT_EQ(after.GetValueL(0x1001DL, 0) == 0, c.cleared) << c.rule;
    EXPECT_EQ(tasks.Calls().empty(), c.cleared) << c.rule << ": a rescan is asked for only with the scans on";
  }
}

TEST_F(QueryViewsTest, TakingThreeArticlesOutOfTheRecentlyUsedSendsOneHint) {
  std::vector<long> ids{unread};
  for (const char16_t* title : {u"One", u"Two"}) {
    MArticleEx a = New(queryComments, title);
    a.SetUsedNow();
    a.Update();
    ids.push_back(a.GetID());
  }
  HintWindow main;
  KelmirShare::InitKelmirShareMainWnd(&main.wnd);
  std::unique_ptr<IViewContainerItem> view = Open(33049);
  auto& recent = dynamic_cast<CRecentlyUsedWnd&>(*view);
  ASSERT_EQ(recent.GetItemCount(), 3);
  EXPECT_FALSE(recent.CanDelete()) << "never deleted from this list";
  recent.RemoveFromList(ids);
  KelmirShare::InitKelmirShareMainWnd(nullptr);
  EXPECT_EQ(recent.GetItemCount(), 0);
  ASSERT_EQ(main.hints.size(), 1u);
  EXPECT_EQ(main.hints[0].ids.size(), 3u);
  std::unique_ptr<IViewContainerItem> again = Open(33049);
  EXPECT_EQ(dynamic_cast<MBaseListWnd&>(*again).GetItemCount(), 0) << "their date of last use is gone";
}

// ---- the versions pane

TEST(VersionGroups, OnePersonWithinAWeekFoldsUnderTheNewest) {
  using V = CLinksListWnd::Version;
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
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

TEST_F(QueryViewsTest, TheVersionsPaneFoldsADaysVersionsAndOpensAnOlderOneReadOnly) {
  const std::string dir = kel::test::NewTempDir("versions");
  std::vector<MArticleEx> docs;
  for (const char* v : {"v3", "v2", "v1"}) {
    const std::string path = dir + "/" + v + ".txt";
    kel::test::WriteFile(path, std::string("content of ") + v);
    MArticleEx d = New(queryDocuments, CString::FromUtf8(v).GetString());
    d.SetLinkUser(CString::FromUtf8(path));
    d.Update();
    docs.push_back(d);
  }
  CDocument(&docs[0]).InsertVer(docs[2].GetID());
  CDocument(&docs[0]).InsertVer(docs[1].GetID());

  CLinksListWnd pane(man.get());
  RECT rc{0, 0, 400, 200};
  ASSERT_TRUE(pane.Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, CLinksListWnd::kViewId));
  MPageParms page(CLinksListWnd::kViewId);
  page[u"ArtId"] = docs[0].GetID();
  pane.Open(page);
  ASSERT_EQ(pane.GetVersions().size(), 3u) << "the document and its two older versions";
  EXPECT_TRUE(pane.GetVersions()[0].head);
  ASSERT_EQ(pane.GetItemCount(), 1) << "one person's versions of one day fold under the newest";
  EXPECT_TRUE(pane.OpenGroup(0, true));
  ASSERT_EQ(pane.GetItemCount(), 3);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(pane.GetItemData(row), docs[static_cast<size_t>(row)].GetID()) << row;
  EXPECT_EQ(pane.GetItemLevel(1), 1);
  EXPECT_FALSE(pane.OpenGroup(1, true)) << "a folded version heads no group";
  const CString title = pane.GetItemValue(2, pane.GetTitleColumn());
  EXPECT_EQ(title.Left(4), CString(u"v1 (")) << title.ToUtf8();

  RecordingLauncher launcher;
  kel::shell::Launcher* previous = kel::shell::SetLauncher(&launcher);
  const CString copy = pane.OpenVersionReadOnly(docs[2].GetID());
  kel::shell::SetLauncher(previous);
  ASSERT_FALSE(copy.IsEmpty());
  ASSERT_EQ(launcher.opened.size(), 1u);
  EXPECT_EQ(launcher.opened[0], copy.ToUtf8());
  EXPECT_EQ(kel::test::ReadFile(copy.ToUtf8()), "content of v1");
  EXPECT_TRUE(CFile(copy).IsReadOnly()) << "the old version is seen, not changed";
  EXPECT_EQ(kel::test::ReadFile(dir + "/v1.txt"), "content of v1");
  MArticleEx oldest;
  ASSERT_TRUE(man->GetArticles(queryAllTypes)->Read(docs[2].GetID(), oldest));
  EXPECT_EQ(oldest.GetDocLink(), CString::FromUtf8(dir + "/v1.txt")) << "the version keeps its own file";

  EXPECT_TRUE(pane.OpenGroup(0, false));
  EXPECT_EQ(pane.GetItemCount(), 1);
  pane.DestroyWindow();
}

}  // namespace
