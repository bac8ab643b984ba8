// The article list window: the two-phase fill (all rows at once, one row completed per
// pump message, one sort at the end keeping the selected row), the page parameter
// "SelArtId", a new fill during a pump, and the query list over a real database.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kelmirshare/controls/lists/BaseListWnd.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Articles held in memory, enumerated in order.
class MemoryEnum : public IEnumerator {
 public:
  // The enumerator keeps a reference and hands out pointers into the vector, so the caller's
  // vector must outlive it and must not grow during a fill.
  explicit MemoryEnum(std::vector<MArticleEx>& items) : m_items(items) {}
  // The position starts at -1, so the first call lands on item 0. With 3 items the calls give true
  // for 0, 1 and 2, then false at 3.
  bool MoveNext() override { return ++m_pos < static_cast<long>(m_items.size()); }
  void Reset() override { m_pos = -1; }
  long GetCount() const override { return static_cast<long>(m_items.size()); }
  long GetIndex() const override { return m_pos; }
  // Valid only after MoveNext has returned true: at -1 the cast to size_t would give a huge index.
  void* GetCurrentPure() override { return &m_items[static_cast<size_t>(m_pos)]; }

 private:
  std::vector<MArticleEx>& m_items;
  long m_pos = -1;
};

// The extra value that ReadRowData produces for a row and FillColumn writes into the sharing cell.
struct Done : MColumn {
  CString text;
};

// Rows show the title; the extra value of a row goes to its sharing cell.
class TestList : public MBaseListWndXMLQuery {
 public:
  // The manager may be null as long as source is set, because GetCollection then does not reach
  // the query of the base class.
  explicit TestList(MManagerEx* man) : MBaseListWndXMLQuery(queryAll, 0, man) {}
  // Not owned. While it is null the rows come from the XML query of the base class.
  std::vector<MArticleEx>* source = nullptr;
  int refreshes = 0;
  DWORD rowDataMs = 0;  // how long reading a row's extra values takes

  // Each call gives a new enumerator standing before the first item, so a second fill starts again
  // at row 0 whatever the first one had reached.
  IEnumerator* GetCollection() override {
    if (source) return new MemoryEnum(*source);
    return MBaseListWndXMLQuery::GetCollection();
  }
  // The article's id goes in as the item data. FindItemByData, RemoveItems and
  // GetSingleSelItemData work with this id, which stays with its row when the sort moves it.
  int InsertItem(const MListRecord& record) override {
    return CMultiLinesListBoxImpl::AddItem(record.Item<MArticleEx>().GetTitle(), record.GetEntID());
  }
  void FillItem(long row, const MListRecord& record) override {
    SetItemValue(static_cast<int>(row), GetTitleColumn(), record.Item<MArticleEx>().GetTitle());
  }
  // The second phase of the fill: the pump reads one row's extra values here, and FillColumn then
  // shows them. The optional sleep makes a row slow enough to use up a short time slice.
  void ReadRowData(MRowData* data, const MListRecord& record) override {
    if (rowDataMs) Sleep(rowDataMs);
    data->SetArtID(record.GetEntID());
    auto* done = new Done;
    done->text = u"done";
    data->Add(done);
  }
  // The static_cast holds because ReadRowData above adds nothing but Done objects.
  void FillColumn(long row, const MColumn* value) override {
    SetItemValue(static_cast<int>(row), GetSharingColumn(), static_cast<const Done*>(value)->text);
  }
  // Counts the request instead of carrying it out, so a test can tell that a command asked for a
  // refresh.
  void Refresh(MRefreshHint*) override { ++refreshes; }
  CString Cell(int row, int column) const { return GetItemValue(row, column); }
};

// Ids rise while titles fall: with n = 500, item 0 is id 1000 "Item 499" and item 499 is id 1499
// "Item 000". The three-digit padding makes text order equal number order up to 1000 items.
std::vector<MArticleEx> Articles(int n) {
  std::vector<MArticleEx> items(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    items[static_cast<size_t>(i)].ArtID = 1000 + i;
    CString title;
    title.Format(u"Item %03d", n - 1 - i);  // reverse order: the sort has work to do
    items[static_cast<size_t>(i)].ArtTitle = title;
  }
  return items;
}

// Owns the parent window, the list and a recorder that takes the place of the message box service.
// Tests get their list from Make, fill it with FillRows and then drive the pump by hand with Pump
// or PumpToEnd.
class ArticleListWnd : public ::testing::Test {
 protected:
  void SetUp() override {
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // The list goes first, since destroying the parent also destroys its child windows and the
    // list object would outlive its own window. The old message box service comes back last, so
    // boxes raised during teardown still reach the recorder.
    list.reset();
    DestroyWindow(parent);
    kel::ui::SetMessageBoxService(oldBoxes);
  }
  // Calling this again replaces the list, and a reference from an earlier call is then dangling.
  // The view number also names the entry under "Views" in the settings where the column layout is
  // stored.
  TestList& Make(MManagerEx* man = nullptr, UINT view = 33202) {
    list = std::make_unique<TestList>(man);
    RECT rc{0, 0, 460, 360};
    EXPECT_TRUE(list->Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, 77U));
    MPageParms parms(view);
    list->Open(parms);
    return *list;
  }
  // With a zero slice one message completes one row. SendMessageW returns after the handler has
  // run, so the cells can be checked at once; 1 means the fill goes on, 0 that it has ended.
  LRESULT Pump() { return SendMessageW(list->m_hWnd, kMsgListPump, 0, 0); }
  // Completes the fill as the pump thread would.
  int PumpToEnd() {
    // Counts the messages that completed a row. The last one, which finds the end and sorts,
    // returns 0 and is not counted: 20 rows give 20.
    int messages = 0;
    while (Pump() != 0) ++messages;
    return messages;
  }

  HWND parent = nullptr;
  std::unique_ptr<TestList> list;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

TEST_F(ArticleListWnd, ColumnsComeFromTheViewLayout) {
  TestList& l = Make();
  EXPECT_EQ(l.GetColumnCount(), 3);
  EXPECT_EQ(l.GetImgColumn(), 0);
  EXPECT_EQ(l.GetTitleColumn(), 1);
  EXPECT_EQ(l.GetSharingColumn(), 2);
  EXPECT_TRUE(l.GetSort().IsSort());
  EXPECT_EQ(l.GetSort().m_column, 1) << "the layout sorts by Title";
  EXPECT_EQ(l.GetColumnTitle(u"Title"), CString(u"Title"));
  EXPECT_EQ(l.GetColumnTitle(u"Own"), CString(u"Own")) << "other names are their own title";
}

TEST_F(ArticleListWnd, ShowsAllRowsAtOnceCompletesOnePerPumpMessageAndSortsOnceAtTheEnd) {
  TestList& l = Make();
  std::vector<MArticleEx> items = Articles(500);
  l.source = &items;
  l.FillRows();
  ASSERT_EQ(l.GetItemCount(), 500) << "every row with its basic cells at once";
  EXPECT_TRUE(l.IsFilling());
  // The pump addresses rows by number in the enumerator's order, so a sort in the middle of the
  // fill would put values into the wrong rows.
  EXPECT_FALSE(l.GetSort().IsSort()) << "sorting waits for the end of the pump";
  EXPECT_EQ(l.GetItemText(0), CString(u"Item 499")) << "rows stay in the enumerator's order meanwhile";
  EXPECT_EQ(l.Cell(0, l.GetSharingColumn()), CString());

  for (int i = 0; i < 500; ++i) {
    // Even the message for row 499 returns 1. Without a time slice the end is found by one more
    // message, the 501st, which is sent below.
    ASSERT_EQ(Pump(), 1);
    EXPECT_EQ(l.Cell(i, l.GetSharingColumn()), CString(u"done"));
    if (i + 1 < 500) { EXPECT_EQ(l.Cell(i + 1, l.GetSharingColumn()), CString()) << "one row per message"; }
  }
  const long chosen = 1007;  // "Item 492", row 7 before the sort
  // Selected by id while the rows are still unsorted, so the check after the sort shows that the
  // selection follows the article and not the row number.
  l.SelectSingleItem(l.FindItemByData(chosen));
  EXPECT_EQ(Pump(), 0) << "the end of the enumerator ends the pump";
  EXPECT_FALSE(l.IsFilling());
  EXPECT_TRUE(l.GetSort().IsSort());
  EXPECT_EQ(l.GetItemText(0), CString(u"Item 000"));
  EXPECT_EQ(l.GetItemText(499), CString(u"Item 499"));
  EXPECT_EQ(l.GetSelCount(), 1);
  EXPECT_EQ(l.GetSingleSelItemData(), chosen) << "the selected row stays selected through the sort";
  // The titles run from 000 without a gap, so after the sort "Item 492" stands in row 492.
  EXPECT_EQ(l.GetSingleSelItem(), 492);
}

// The pump thread's messages carry a time slice: one message completes rows until it
// is spent (at least one row), and the last row's message also ends the fill.
TEST_F(ArticleListWnd, APumpMessageWithATimeSliceCompletesRowsUntilTheSliceIsSpent) {
  TestList& l = Make();
  std::vector<MArticleEx> items = Articles(500);
  l.source = &items;
  l.FillRows();
  l.rowDataMs = 20;
  // The first parameter of the message is the slice in milliseconds. Reading one row takes 20 ms
  // here, so a slice of 1 ms is spent after row 0.
  ASSERT_EQ(SendMessageW(l.m_hWnd, kMsgListPump, 1, 0), 1);
  EXPECT_EQ(l.Cell(0, l.GetSharingColumn()), CString(u"done")) << "a spent slice still completes its first row";
  EXPECT_EQ(l.Cell(1, l.GetSharingColumn()), CString()) << "and no more";

  l.rowDataMs = 0;
  // Ten minutes are far more than the remaining 499 rows need, so this single message reaches the
  // end, sorts and returns 0.
  EXPECT_EQ(SendMessageW(l.m_hWnd, kMsgListPump, 600000, 0), 0) << "the rest and the end of the fill at once";
  EXPECT_FALSE(l.IsFilling());
  ASSERT_EQ(l.GetItemCount(), 500);
  EXPECT_TRUE(l.GetSort().IsSort());
  // Title and sharing cell are checked together: the sort has to move a row's completed cells
  // along with its title.
  for (int i = 0; i < 500; ++i) {
    CString title;
    title.Format(u"Item %03d", i);
    ASSERT_EQ(l.GetItemText(i), title) << "sorted";
    ASSERT_EQ(l.Cell(i, l.GetSharingColumn()), CString(u"done")) << i;
  }
  EXPECT_EQ(Pump(), 0) << "a message after the end finds nothing to do";
}

TEST_F(ArticleListWnd, ThePumpThreadCompletesTheFillWhileMessagesAreDispatched) {
  TestList& l = Make();
  std::vector<MArticleEx> items = Articles(50);
  l.source = &items;
  l.FillRows();
  const DWORD start = GetTickCount();
  // Nothing calls Pump here, so the rows are completed by the messages this loop dispatches. The
  // limit of ten seconds turns a stuck pump into a failed test instead of a hang.
  while (l.IsFilling() && GetTickCount() - start < 10000) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(1);
  }
  ASSERT_FALSE(l.IsFilling());
  EXPECT_EQ(l.Cell(49, l.GetSharingColumn()), CString(u"done"));
  EXPECT_EQ(l.GetItemText(0), CString(u"Item 000"));
}

TEST_F(ArticleListWnd, WithoutSelectionTheCaretRestsOnRowZeroAfterTheSort) {
  TestList& l = Make();
  std::vector<MArticleEx> items = Articles(5);
  l.source = &items;
  l.FillRows();
  PumpToEnd();
  EXPECT_EQ(l.GetSelCount(), 0);
  EXPECT_EQ(l.GetItemText(0), CString(u"Item 000"));
}

TEST_F(ArticleListWnd, SelArtIdSelectsOnceAndIsReset) {
  TestList& l = Make();
  std::vector<MArticleEx> items = Articles(10);
  l.source = &items;
  l.GetParams()[u"SelArtId"] = 1003L;
  l.FillRows();
  // Article 1003 is selected by the first phase already, before any pump message.
  EXPECT_EQ(l.GetSingleSelItemData(), 1003);
  // The parameter is used up by the fill. If it stayed, each refresh would pull the selection back
  // to this article.
  EXPECT_FALSE(l.GetParams().GetValueL(u"SelArtId") > 0);
  PumpToEnd();
  // Clears the selection left by the first fill, so that anything selected afterwards could only
  // come from the parameter.
  l.SelectItems(std::vector<long>{});
  l.FillRows();
  EXPECT_EQ(l.GetSelCount(), 0) << "a second fill selects nothing";
  PumpToEnd();
}

TEST_F(ArticleListWnd, ANewFillDuringAPumpKeepsSortingOn) {
  TestList& l = Make();
  std::vector<MArticleEx> items = Articles(20);
  l.source = &items;
  l.FillRows();
  Pump();
  Pump();
  l.FillRows();  // the first pump is stopped; its suspended sort is not taken as "off"
  EXPECT_EQ(l.GetItemCount(), 20);
  // All 20 rows count again: the two messages sent to the first pump gave the second fill no head
  // start.
  EXPECT_EQ(PumpToEnd(), 20);
  EXPECT_TRUE(l.GetSort().IsSort());
  EXPECT_EQ(l.GetItemText(0), CString(u"Item 000")) << "the second fill sorted at its end";
}

TEST_F(ArticleListWnd, SortedQueryRowsAreNotSortedAgain) {
  TestList& l = Make();
  std::vector<MArticleEx> items = Articles(3);
  l.source = &items;
  l.FillRows();
  // Set after FillRows but before the end of the pump, which is where the list decides whether to
  // sort.
  l.SetSortedQuery(true);
  PumpToEnd();
  // Three articles come from the enumerator as 002, 001, 000. A sort would have put "Item 000"
  // here.
  EXPECT_EQ(l.GetItemText(0), CString(u"Item 002"));
  EXPECT_TRUE(l.GetSort().IsSort()) << "sorting is on again, the rows keep the query's order";
}

TEST_F(ArticleListWnd, RowsKeptCurrentByIds) {
  TestList& l = Make();
  std::vector<MArticleEx> items = Articles(4);
  l.source = &items;
  l.FillRows();
  PumpToEnd();
  // Id 4711 belongs to no row and is passed over, so four rows become three.
  l.RemoveItems(std::vector<long>{1001, 4711});
  EXPECT_EQ(l.GetItemCount(), 3);
  EXPECT_EQ(l.FindItemByData(1001), -1);
  l.RefreshInsertItem(5000);
  EXPECT_EQ(l.GetItemCount(), 3) << "the base cannot insert by id";
  l.SelectItems(std::vector<long>{1000, 1003});
  EXPECT_EQ(l.GetSelCount(), 2);
}

TEST_F(ArticleListWnd, ResetColumnsCommandRebuildsTheDefaultLayout) {
  TestList& l = Make();
  l.DeleteColumn(l.GetSharingColumn());
  ASSERT_EQ(l.GetColumnCount(), 2);
  SendMessageW(l.m_hWnd, WM_COMMAND, MBaseListWnd::ID_COLUMNS_DEFAULT, 0);
  EXPECT_EQ(l.GetColumnCount(), 3) << "command 34166 rebuilds the default layout";
  EXPECT_EQ(l.refreshes, 1) << "and asks the view to refresh itself";
}

TEST_F(ArticleListWnd, HeaderMenuChecksTheSortAndRemovesAColumnIntoTheStoredLayout) {
  // An empty entry makes the list use its default layout. The settings outlive the fixture, so the
  // entry is emptied again at the end for the tests that follow.
  WriteAppString(u"Views", u"33202", u"");
  TestList& l = Make();
  RecordingMenuService menus;
  // Queues the command that the next menu reports as chosen. The recorder returns it even when the
  // item is greyed, which is how the refusal below is tested.
  menus.Answer(MBaseListWnd::ID_COLUMN_REMOVE);
  l.HeaderContextMnu(l.GetTitleColumn(), POINT{10, 10});
  ASSERT_EQ(menus.shown.size(), 1u);
  EXPECT_TRUE(FindItem(menus.shown[0].items, MBaseListWnd::ID_SORT_ASC)->checked) << "sorted ascending by Title";
  EXPECT_TRUE(FindItem(menus.shown[0].items, MBaseListWnd::ID_COLUMN_REMOVE)->grayed) << "never the title column";
  EXPECT_EQ(l.GetColumnCount(), 3) << "a greyed command does nothing";

  menus.Answer(MBaseListWnd::ID_COLUMN_REMOVE);
  l.HeaderContextMnu(l.GetSharingColumn(), POINT{10, 10});
  EXPECT_FALSE(FindItem(menus.shown[1].items, MBaseListWnd::ID_COLUMN_REMOVE)->grayed);
  EXPECT_FALSE(FindItem(menus.shown[1].items, MBaseListWnd::ID_SORT_ASC)->checked);
  EXPECT_EQ(l.GetColumnCount(), 2);
  EXPECT_EQ(ReadAppString(u"Views", u"33202"), CString(u"Img=20,fixed;Title=300,asc")) << "stored at once";
  EXPECT_EQ(l.refreshes, 1);

  // Together with the sharing column removed above this leaves the title alone, so the menu must
  // grey the remove command for the last column.
  l.DeleteColumn(l.GetImgColumn());
  menus.Answer(0);
  l.HeaderContextMnu(0, POINT{10, 10});
  EXPECT_TRUE(FindItem(menus.shown[2].items, MBaseListWnd::ID_COLUMN_REMOVE)->grayed) << "one column left";
  l.DestroyWindow();
  EXPECT_EQ(ReadAppString(u"Views", u"33202"), CString(u"Img=20,fixed;Title=300,asc")) << "a one-column header is not stored";
  WriteAppString(u"Views", u"33202", u"");
}

TEST_F(ArticleListWnd, DestroyStoresTheHeaderAsTheViewLayout) {
  // The negative width marks a hidden column, so Img is known to the layout but the header gets
  // two columns.
  WriteAppString(u"Views", u"33202", u"Title=150,desc;Sharing=30;Img=-20");
  TestList& l = Make();
  EXPECT_EQ(l.GetColumnCount(), 2) << "a hidden column stays out of the header";
  l.SetPreviewMode(false);
  l.DestroyWindow();
  // The header is written back as it stands: the hidden Img column is gone, and the preview mode
  // switched off adds its own word at the end.
  EXPECT_EQ(ReadAppString(u"Views", u"33202"), CString(u"Title=150,desc;Sharing=30;hideautopreview"));
  WriteAppString(u"Views", u"33202", u"");
}

// ---------------------------------------------------------------- query list

struct QueryList : ArticleListWnd {
  std::string path = NewDatabaseFile("listwnd");
  // The list keeps a pointer to this manager. TearDown resets the list before the members are
  // destroyed, so the pointer does not outlast it.
  MManagerEx man;
  void SetUp() override {
    ArticleListWnd::SetUp();
    man.Open(CString::FromUtf8(path));
    long theme = AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team");
    man.Login(theme, false);
    // Two tasks and one document, so a query for tasks that let everything through would show
    // "Plan" as well.
    for (const char16_t* title : {u"Call", u"Write"}) {
      MArticleExPtr task = man.GetArticles(queryTasks)->New();
      task->SetTitleUser(title);
      task->Update();
    }
    MArticleExPtr doc = man.GetArticles(queryDocuments)->New();
    doc->SetTitleUser(u"Plan");
    doc->Update();
  }
  std::vector<CString> Titles() {
    std::vector<CString> titles;
    for (int i = 0; i < list->GetItemCount(); ++i) titles.push_back(list->GetItemText(i));
    return titles;
  }
};

TEST_F(QueryList, FillsFromTheArticlesPartOfFindXML) {
  TestList& l = Make(&man);
  l.GetParams()[u"FindXML"] = CString(u"<KelmirFind><Version>1</Version><Articles><Type>Task</Type></Articles></KelmirFind>");
  l.FillRows();
  PumpToEnd();
  EXPECT_EQ(Titles(), (std::vector<CString>{u"Call", u"Write"}));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(QueryList, NoQueryOrNoArticlesPartShowsNothing) {
  // In order: no text at all, a well-formed query without an Articles part, an Articles element
  // that is not closed, and a bare Articles element with a stray closing tag.
  const char16_t* texts[] = {u"", u"<KelmirFind><Version>1</Version></KelmirFind>",
                             u"<KelmirFind><Articles><Type>Task</Type></KelmirFind>", u"<Articles></Type></Articles>"};
  for (const char16_t* text : texts) {
    TestList& l = Make(&man);
    l.GetParams()[u"FindXML"] = CString(text);
    EXPECT_EQ(l.GetXMLQuery(), CString()) << CString(text).ToUtf8();
    l.FillRows();
    EXPECT_EQ(l.GetItemCount(), 0) << CString(text).ToUtf8();
    // Without rows there is nothing to complete, so the fill is over as soon as FillRows returns.
    // Broken XML gives no message box either.
    EXPECT_FALSE(l.IsFilling());
  }
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(QueryList, TheArticlesPartIsWrittenAgainNotCopied) {
  CXMLQueryBuild builder(u"Articles");
  // The builder writes the elements of the Articles part anew. The blank in "<Articles >", the
  // processing instruction and the Evil element beside it are therefore gone, a Version is added,
  // and the ampersand is escaped once, not twice.
  ASSERT_TRUE(MBaseListWndXMLQuery::RestoreXMLQuery(
      builder, u"<KelmirFind><Articles ><Title>a &amp; b</Title><Type>Task</Type><?x?></Articles><Evil/></KelmirFind>"));
  CString query = builder;
  EXPECT_EQ(query, CString(u"<KelmirFind><Version>1</Version><Articles><Title>a &amp; b</Title><Type>Task</Type>"
                           u"</Articles></KelmirFind>"));
}

}  // namespace
}  // namespace kel::test
