// The navigation bar's find page in a frame of this process: the quick search and the
// view it opens, the text search's rows theme by theme, the page's stored type, saved
// query documents and files loaded (read-only where the user may not write, a missing
// file shown as the article), and saving a query in place or as a new document.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/paths/PathText.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/PropSheet.h"
#include "tests/support/TestSupport.h"
#include "quandel/BarFindDlg.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerListWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/QuandelBar.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using Request = FindDlg::CFindDlg::CHtmlGetReq;

// One constant serves as document content, outside file and expected view parameter, so the tests
// compare whole strings. It asks for Comment; the save test submits Task, which makes an
// overwritten query easy to tell from this one.
constexpr char16_t kQuery[] =
    u"<KelmirFind><Version>1</Version><Articles><Type>Comment</Type></Articles></KelmirFind>";

// Fixture with an open manager and a real frame whose bar stands on the find page. The page's
// search type is static and its settings sit under an application key, so both outlive a test and
// are cleared before and after it.
class BarFindPage : public ArticleTestBase {
 protected:
  // The manager is opened and the stored settings are cleared before the frame is created, so the
  // frame and its page start on this test's data without a search type left by an earlier test.
  void SetUp() override {
    ArticleTestBase::SetUp();
    ASSERT_TRUE(CreateManager());
    GetManager()->Open(CString::FromUtf8(m.path));
    DeleteAppKey(u"Initial", u"QuandelBarSettings");
    CBarFindDlg::SearchType() = CString();
    launcher.answer = false;  // no client starts
    frame = std::make_unique<CManagerFrame>();
    ASSERT_NE(frame->CreateFrame(), nullptr);
    mainWnd = frame->m_hWnd;
    // Takes the address of the member, not the handle's value; TearDown passes nullptr while the
    // fixture still exists.
    KelmirShare::InitKelmirShareMainWnd(&mainWnd);
    MoveWindow(frame->m_hWnd, 0, 0, 1000, 700, TRUE);
    Bar().SetActiveItem(CQuandelBar::kFindItem);
    PumpUi();
    ASSERT_NE(Page(), nullptr);
  }
  // Runs even when an assertion in SetUp gave up early, hence the checks on frame and its window.
  // The window goes before its C++ object, and the manager is released once both are gone.
  void TearDown() override {
    if (frame && IsWindow(frame->m_hWnd)) DestroyWindow(frame->m_hWnd);
    frame.reset();
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    ReleaseManager();
    DeleteAppKey(u"Initial", u"QuandelBarSettings");
    CBarFindDlg::SearchType() = CString();
  }
  CQuandelBar& Bar() { return *frame->GetViewContainer().GetBar(); }
  CBarFindDlg* Page() { return Bar().FindPage(); }
  CManagerViewContainer& View() { return frame->GetViewContainer(); }
  // A saved query document of the theme with its file.
  long SavedQuery(const CString& title, const CString& query, bool withFile = true, bool shared = false) {
    // The path is derived from the title, so two queries of one test need different titles or they
    // would share a file.
    const CString path = CBarFindDlg::SavedQueryPath(CString::FromUtf8(dataDir), title);
    // Without a file the document still links to the path, which is how a lost query is made.
    if (withFile) { EXPECT_TRUE(WriteSavedQueryFile(path, query)); }
    MArticleEx document(m.get());
    document.ArtType = artDocument;
    document.SetTitleUser(title);
    document.SetLinkUser(path);
    if (shared) document.ArtShareState = shrPublished;
    document.Update();
    return document.ArtID;
  }
  // An unreadable file is recorded as a failure but does not stop the test; the caller then
  // compares whatever text came back.
  static CString FileText(const CString& path) {
    CString text;
    EXPECT_TRUE(ReadSavedQueryFile(path, text));
    return text;
  }
  CString ShownQuery() { return View().CurrentView()->GetParams().GetValue(u"FindXML"); }
  // True if either flag is set; it does not tell a hidden submit button from a read-only page.
  bool ReadOnly() { return (Page()->Type() & (FindDlg::CFindDlg::SubmitHidden | FindDlg::CFindDlg::ReadOnly)) != 0; }

  kel::ui::RecordingMessageBoxService boxes;
  // Takes the address of boxes and so must stay declared after it: members are built in this order
  // and destroyed in reverse.
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  RecordingLauncher launcher;
  HWND mainWnd = nullptr;
  std::unique_ptr<CManagerFrame> frame;
};

// The rows run in one frame and build on each other. The blank search in the fourth row must leave
// the view and the stored type Server from the third, so reordering the rows changes what is
// expected. The last row sends no type: it opens the same view as Simple but stores an empty type.
TEST_F(BarFindPage, TheFindPageShowsTheSavedQueriesAndTheQuickSearchOpensItsView) {
  EXPECT_EQ(View().GetCurrentViewId(), CBarFindDlg::kSavedQueriesView) << "the page opens the saved queries";
  EXPECT_EQ(Page()->Type(), CBarFindDlg::kInitialType);
  struct Case {
    const char16_t* url;
    UINT view;  // 0: nothing opens
    // The text after form decoding and trimming: "+plan+" becomes "plan", while the inner plus of
    // "the+plan" stays as a blank.
    const char16_t* text;
    const char16_t* storedType;
  } cases[] = {
      {u"submit://FindZdQuandel?txtZDFind=+plan+&optZDType=Simple", 33902, u"plan", u"Simple"},
      {u"submit://FindZdQuandel?txtZDFind=the+plan&optZDType=Exact", 33905, u"the plan", u"Exact"},
      {u"submit://FindZdQuandel?txtZDFind=plan&optZDType=Server", 33903, u"plan", u"Server"},
      {u"submit://FindZdQuandel?txtZDFind=+++&optZDType=Exact", 0, nullptr, u"Server"},  // blanks: nothing at all
      {u"submit://FindZdQuandel?txtZDFind=memo", 33902, u"memo", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.url).ToUtf8());
    // Out of the servers' reach the server search finds nothing, here or there.
    const UINT before = View().GetCurrentViewId();
    Page()->MakeSubmit(Request(c.url));
    // For a row with view 0 the expected id is the one read before the submit.
    EXPECT_EQ(View().GetCurrentViewId(), c.view ? c.view : before);
    if (c.view) { EXPECT_EQ(View().CurrentView()->GetParams().GetValue(u"text"), CString(c.text)); }
    EXPECT_EQ(CBarFindDlg::SearchType(), CString(c.storedType));
  }
}

// Only the first article holds the word, so the list must have exactly two rows: the theme's
// header with its hit count, then the article.
TEST_F(BarFindPage, TheTextSearchListsEachThemesHitsUnderItsHeader) {
  const long hit = MakeArticle(artComment, u"Zebra crossing", 0, u"a zebra on the road").ArtID;
  MakeArticle(artComment, u"Horse", 0, u"no stripes");
  // The hit's index entry is built explicitly and the indexer closed before the search is
  // submitted.
  MArticleEx(m.get(), hit).BuildSearchIndex();
  m->GetCurrentTheme()->CloseZDIndexer();
  Page()->MakeSubmit(Request(u"submit://FindZdQuandel?txtZDFind=zebra&optZDType=Simple"));
  auto* list = dynamic_cast<CTextSearchWnd*>(View().CurrentView());
  ASSERT_NE(list, nullptr);
  // Fatal, because the checks below read rows 0 and 1.
  ASSERT_EQ(list->GetItemCount(), 2);
  // Header rows and hits share the item data field: a header carries a marker value that
  // IsHeaderData recognises, a hit its article id.
  EXPECT_TRUE(CManagerListWnd::IsHeaderData(list->GetItemData(0)));
  EXPECT_EQ(list->GetItemValue(0, list->GetTitleColumn()), CString(u"Work (1)"));
  EXPECT_EQ(list->GetItemData(1), hit);
  // An empty text leaves the list empty.
  MPageParms empty(CTextSearchWnd::kPlainView);
  empty[u"text"] = CString();
  View().OpenView(empty);
  EXPECT_EQ(dynamic_cast<CTextSearchWnd*>(View().CurrentView())->GetItemCount(), 0);
}

// Covers both directions: Serialize writes a ZDType element for Exact and Server but not for an
// empty type or Simple, and LoadSerialize takes the type back from an ExtraInfo root.
TEST_F(BarFindPage, ThePageKeepsOnlyAQuickSearchTypeOtherThanSimple) {
  struct Case {
    const char16_t* type;
    const char16_t* stored;
  } cases[] = {{u"", u"<ExtraInfo></ExtraInfo>"},
               {u"Simple", u"<ExtraInfo></ExtraInfo>"},
               {u"Exact", u"<ExtraInfo><ZDType>Exact</ZDType></ExtraInfo>"},
               {u"Server", u"<ExtraInfo><ZDType>Server</ZDType></ExtraInfo>"}};
  for (const Case& c : cases) {
    CBarFindDlg::SearchType() = c.type;
    CString stored = Page()->Serialize();
    // An empty element may be written in short or long form; both are brought to the long form
    // before the comparison.
    stored.Replace(u"<ExtraInfo/>", u"<ExtraInfo></ExtraInfo>");
    EXPECT_EQ(stored, CString(c.stored)) << CString(c.type).ToUtf8();
  }
  // The loop leaves Server behind. Without this reset the two refused loads below could not be
  // checked against an empty type.
  CBarFindDlg::SearchType() = CString();
  Page()->LoadSerialize(u"<Other><ZDType>Exact</ZDType></Other>");
  EXPECT_EQ(CBarFindDlg::SearchType(), CString()) << "only an ExtraInfo root";
  Page()->LoadSerialize(u"<<ExtraInfo>>");
  EXPECT_EQ(CBarFindDlg::SearchType(), CString()) << "bad XML is ignored";
  // A valid load comes last and shows that the empty results above were refusals, not a loader
  // that does nothing.
  Page()->LoadSerialize(u"<ExtraInfo><ZDType>Server</ZDType></ExtraInfo>");
  EXPECT_EQ(CBarFindDlg::SearchType(), CString(u"Server"));
}

// Message 1539 carries a document id and 1540 a pointer to a path. A loaded document is reported
// by its id, a plain file by -1.
TEST_F(BarFindPage, SavedQueriesComeBackFromTheirDocumentsAndFiles) {
  const long mine = SavedQuery(u"Comments", kQuery);
  const long theirs = SavedQuery(u"Their query", kQuery, true, true);
  MakeReadOnlyForMe(theirs);
  const long lost = SavedQuery(u"Lost query", kQuery, false);
  const std::string outside = NewTempDir("qelqml") + "/outside.qelqml";
  ASSERT_TRUE(WriteSavedQueryFile(CString::FromUtf8(outside), kQuery));
  struct Case {
    const char* what;
    // Kept as a function so that the load runs inside the loop, after the bar has been switched
    // away from the find page.
    std::function<void()> load;
    long edited;
    bool readOnly;
    bool shown;  // the query's result shows
  } cases[] = {
      {"a document the user may write", [&] { SendMessageW(mainWnd, 1539, mine, 0); }, mine, false, true},
      {"another's document: read-only", [&] { SendMessageW(mainWnd, 1539, theirs, 0); }, theirs, true, true},
      {"a file from outside: read-only, no document",
       [&] { SendMessageW(mainWnd, 1540, reinterpret_cast<WPARAM>(CString::FromUtf8(outside).GetString()), 0); }, -1,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bar().SetActiveItem(CQuandelBar::kTodayItem);  // the find page comes back by itself
    PumpUi();
    c.load();
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->EditedQuery(), c.edited);
    EXPECT_EQ(ReadOnly(), c.readOnly);
    EXPECT_EQ(View().GetCurrentViewId(), CBarFindDlg::kQueryResultView);
    EXPECT_EQ(ShownQuery(), CString(kQuery));
  }
  // A document whose file is gone opens as an article in its client.
  const size_t started = launcher.started.size();
  SendMessageW(mainWnd, 1539, lost, 0);
  EXPECT_EQ(Page()->EditedQuery(), -1) << "nothing else loaded";
  EXPECT_EQ(launcher.started.size(), started + 1) << "the theme's client was asked for";
  // A path that cannot be read says so and changes nothing.
  SendMessageW(mainWnd, 1540, reinterpret_cast<WPARAM>(u"/nonexistent/none.qelqml"), 0);
  // Counts the boxes since SetUp, so this also proves that the three loads and the lost document
  // showed none. Fatal, because the next line reads the first box.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"/nonexistent/none.qelqml"), std::u16string::npos);
  EXPECT_EQ(Page()->EditedQuery(), -1);
}

// The same save request is submitted twice; what was loaded before decides the outcome. A writable
// document is overwritten, a query from a file leads to the new-item dialog.
TEST_F(BarFindPage, SavingOverwritesTheShownDocumentInPlaceAndACancelledNewOneSavesNothing) {
  const long mine = SavedQuery(u"Comments", kQuery);
  SendMessageW(mainWnd, 1539, mine, 0);
  const CString path = MArticleEx(m.get(), mine).GetDocLink();
  // The check box sets the article type to Task and cmdSaveFolder makes the submit a save.
  const Request save(u"submit://FindItemType?chkArtTypeTask=1&cmdSaveFolder=Save");
  Page()->MakeSubmit(save);
  EXPECT_NE(FileText(path).Find(u"<Type>Task</Type>"), -1) << "written in place";
  EXPECT_EQ(MArticleEx(m.get(), mine).GetDocLink(), path) << "the same name";
  EXPECT_EQ(View().GetCurrentViewId(), CBarFindDlg::kQueryResultView);
  // The view must show the new query too, not just the file: Find gives -1 when the text is
  // absent.
  EXPECT_NE(ShownQuery().Find(u"<Type>Task</Type>"), -1);

  // A query from a file is saved as a new document: the new-item dialog comes; cancelled,
  // nothing is written and the file stays as it was.
  const std::string outside = NewTempDir("qelqml") + "/outside.qelqml";
  ASSERT_TRUE(WriteSavedQueryFile(CString::FromUtf8(outside), kQuery));
  // The temporary string lives until SendMessageW returns, which is long enough for the handler to
  // read the pointer. A posted message would arrive after it is gone.
  SendMessageW(mainWnd, 1540, reinterpret_cast<WPARAM>(CString::FromUtf8(outside).GetString()), 0);
  // Counted after the load, so a difference later can come only from the save.
  const long documents = Count(u"SELECT Count(*) FROM Article WHERE ArtType=2");
  // Must be set up before the submit, because MakeSubmit does not return until the modal dialog
  // has closed.
  ActiveModalStep cancel(frame->m_hWnd, [](HWND dialog) {
    // Both cancel messages are posted, one for a property sheet and one for a plain dialog.
    // Posting lets this step return before the dialog starts to close.
    PostMessageW(dialog, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  Page()->MakeSubmit(save);
  // Without this check the unchanged count below would also pass if no dialog had appeared.
  EXPECT_TRUE(cancel.Ran()) << "the new-item dialog came";
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=2"), documents);
  EXPECT_EQ(FileText(CString::FromUtf8(outside)), CString(kQuery));
}

}  // namespace
}  // namespace kel::test
