// The find dialog as a query editor: a stored document loaded into its page, and the
// page submitted again, over the headless HTML view, our find pages and a real
// database. A stored search edited and submitted unchanged gives the same document.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/dialogs/find/FindEditDlg.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/foundation/DateTime.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using FindDlg::CFindEditDlg;

// The using declarations make GetViewType public, so a test can call it without a dialog, and
// inherit the constructors, so the fixture can build the dialog from a manager pointer.
class TestEditDlg : public CFindEditDlg {
 public:
  using CFindEditDlg::CFindEditDlg;
  using CFindEditDlg::GetViewType;
};

// The member order matters: the dialog keeps to the manager it is given, so the manager is
// declared first and, as members are destroyed in reverse, outlives the dialog.
struct FindEditFixture : ::testing::Test {
  std::string path = NewDatabaseFile("findedit");
  MManagerEx man;
  TestEditDlg dlg{&man};
  HWND parent = nullptr;
  long theme = 0;

  // The steps build on each other: the database must be open before a theme row can be added, and
  // the login needs the id of that row. The dialog comes last, over a manager that is already
  // logged in.
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    theme = AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team");
    man.Login(theme, false);
    // The parent lacks WS_VISIBLE, so no window shows on the screen although the dialog itself has
    // the style.
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    RECT rc{0, 0, 380, 280};
    // A fatal failure here makes gtest skip the test body, while TearDown still runs and destroys
    // the parent.
    ASSERT_TRUE(dlg.Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE));
    Pump();
  }
  // Destroying the parent also destroys its child windows, so the dialog's window is gone before
  // the dialog object is.
  void TearDown() override { DestroyWindow(parent); }
  static void Pump() {
    // PeekMessageW returns at once when the queue is empty, so the pump cannot block. The inner
    // loop drains the queue, including messages posted during dispatch, and the further passes
    // pick up what arrives after it was found empty.
    for (int i = 0; i < 5; ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
  }
  // Pumps after handing over the query, so that work the dialog does through messages has run
  // before a test reads the page's fields.
  void Load(const char16_t* xml) {
    dlg.LoadQuery(xml);
    Pump();
  }
  // Elements that share a name, such as the buttons of one option group, are told apart by the
  // zero-based index. The result is null when there is no such element or when it is not an input,
  // and callers test for that.
  IHTMLInputElementPtr Input(const char16_t* name, long index = 0) {
    IHTMLInputElementPtr input;
    IHTMLElementPtr e = MHtmlWnd<FindDlg::CFindDlg>::GetElement(dlg.GetDocument(), name, index);
    // QueryInterface adds a reference and writes it into the smart pointer, which releases it
    // later.
    if (e) e->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&input));
    return input;
  }
  // An absent input and an empty value both read as an empty string.
  CString Value(const char16_t* name) {
    _bstr_t value;
    if (IHTMLInputElementPtr i = Input(name)) i->get_value(value.GetAddress());
    const char16_t* t = value;
    // A BSTR may be null for an empty text, so null is turned into an empty string before the
    // CString is built.
    return CString(t ? t : u"");
  }
  // The state starts as false, so an absent box reads as unchecked.
  bool Checked(const char16_t* name, long index = 0) {
    VARIANT_BOOL on = VARIANT_FALSE;
    if (IHTMLInputElementPtr i = Input(name, index)) i->get_checked(&on);
    return on != VARIANT_FALSE;
  }
  // The box of that value in a group of check boxes.
  bool CheckedValue(const char16_t* name, const char16_t* value) {
    // The loop needs no count of the boxes: Input gives null for the index after the last one,
    // which ends the search with false. Otherwise the first box with the value decides, and its
    // index is used to read its state.
    for (long i = 0;; ++i) {
      IHTMLInputElementPtr box = Input(name, i);
      if (!box) return false;
      _bstr_t v;
      box->get_value(v.GetAddress());
      if (CString(static_cast<const char16_t*>(v)) == value) return Checked(name, i);
    }
  }
};

// Follows the choice of page in two steps, from the query's XML to a view type and from that to a
// page name. A document without a Meta element gets the data type page, a known view gets its own
// page, and an unknown view gives an empty name.
TEST_F(FindEditFixture, TheViewComesFromTheMetaElement) {
  auto view = [](const char16_t* xml) {
    CXMLParseString reader(xml);
    reader.parse();
    // The reader's root is a holder around the document, so its first child is the KelmirFind
    // element.
    return CFindEditDlg::PageOfView(TestEditDlg::GetViewType(reader.m_root.getChild(0)));
  };
  EXPECT_EQ(view(u"<KelmirFind><Articles/></KelmirFind>"), CString(u"find_datatype.htm"));
  EXPECT_EQ(view(u"<KelmirFind><Meta><View>FindDoc</View></Meta></KelmirFind>"), CString(u"find_doc.htm"));
  EXPECT_EQ(view(u"<KelmirFind><Meta><View>Other</View></Meta></KelmirFind>"), CString());
}

// Checks the way from the document to the form only, without submitting. Each criterion has to
// tick the box that switches it on as well as fill its own fields, and the escaped text has to
// arrive unescaped, as "plan <x>".
TEST_F(FindEditFixture, AStoredDocumentFillsItsPage) {
  Load(u"<KelmirFind><Version>1</Version><Meta><View>FindDoc</View></Meta><Articles><Type>Document</Type>"
       u"<Text>plan &lt;x&gt;</Text><DocSize><Bigger-Equal>1</Bigger-Equal>102400</DocSize>"
       u"<DocSize><Less-Equal>1</Less-Equal>1048576</DocSize><Creator>CurrentUser</Creator>"
       u"<Created><AdaptDateRange><From>-7</From></AdaptDateRange></Created></Articles></KelmirFind>");
  EXPECT_EQ(Value(u"txtZDFind"), CString(u"plan <x>"));
  EXPECT_TRUE(Checked(u"chkIsDocSize"));
  EXPECT_TRUE(Checked(u"optDocSize", 1)) << "Bigger-Equal is the second size";
  EXPECT_FALSE(Checked(u"optDocSize", 0));
  EXPECT_TRUE(Checked(u"chkIsCreator"));
  EXPECT_TRUE(CheckedValue(u"chkCreator", u"-1")) << "the current user's box";
  EXPECT_TRUE(Checked(u"chkIsWasCreated"));
  EXPECT_TRUE(Checked(u"optTypeWasCreated", 1));
  EXPECT_TRUE(Checked(u"chkIsDtAdaptWasCreated"));
  // The cast cuts the time of day off, so 45000.75 becomes 45000. The small addend, just under a
  // millisecond as a fraction of a day, keeps a value that lies a hair below a whole day from
  // falling to the day before.
  const double today = static_cast<long>(static_cast<double>(CDateTime()) + 1e-8);
  // The stored From of -7 is relative, while the form shows a date, so the expected text is that
  // of seven days before today.
  EXPECT_EQ(Value(u"dtWasCreatedFrom"), CDateTime(today - 7).FormatDate());
  // The stored range has no Till, so the field for its end stays empty.
  EXPECT_EQ(Value(u"dtWasCreatedTill"), CString());
  EXPECT_TRUE(dlg.GetXMLQuery().IsEmpty()) << "the fill used the pending text";
}

// Top, the sorts and the extra Meta element have to pass from the loaded document into the
// submitted one, with both sorts in their old order.
TEST_F(FindEditFixture, LoadingAndSubmittingKeepsTopSortsAndTheMetaExtra) {
  Load(u"<KelmirFind><Version>1</Version><Meta><MiniWndSrcViewID>33205</MiniWndSrcViewID><View>FindDoc</View></Meta>"
       u"<Articles><Type>Document</Type><Text>x</Text><Top>20</Top><Sort><desc>Title</desc></Sort>"
       u"<Sort><asc>Created</asc></Sort></Articles></KelmirFind>");
  dlg.MakeSubmit();
  const CString xml = dlg.GetXMLQuery();
  // Find gives -1 for no match and 0 for a match at the very start. The Meta element follows the
  // opening root tag, so a real match lies above 0.
  EXPECT_TRUE(xml.Find(u"<Meta><MiniWndSrcViewID>33205</MiniWndSrcViewID><View>FindDoc</View></Meta>") > 0) << xml;
  EXPECT_TRUE(xml.Find(u"<Text>x</Text>") > 0) << xml;
  // The searched text runs up to the closing Articles tag, so it also proves that Top and the
  // sorts come last and that nothing was added after them.
  EXPECT_TRUE(xml.Find(u"<Top>20</Top><Sort><desc>Title</desc></Sort><Sort><asc>Created</asc></Sort></Articles>") > 0)
      << xml;
}

// A stored search naming the user's own role, which the lists show as the user's row
// when it goes by that row's text: the row is checked, and submitting keeps the user.
TEST_F(FindEditFixture, TheOwnRoleListedAsTheUserChecksTheUsersRow) {
  MRoleEx own(&man);
  own.SetTheme(theme);
  // The name is the text of the user's row, which is what makes this role fall together with that
  // row in the lists.
  own.SetName(CStringResource(2238));
  own.SetPersonal(1);
  own.SetYours(true);
  own.Update();
  const CString guid = GuidStringToBase64(own.GetModifyInfo()->GetGUIDStr());
  Load(CString(u"<KelmirFind><Version>1</Version><Meta><View>FindDoc</View></Meta><Articles><Type>Document</Type>"
               u"<Creator>") + guid + u"</Creator></Articles></KelmirFind>");
  EXPECT_TRUE(Checked(u"chkIsCreator"));
  EXPECT_TRUE(CheckedValue(u"chkCreator", u"-1")) << "the user's row";
  dlg.MakeSubmit();
  // The query went in with the role's GUID and comes out with CurrentUser, because the submission
  // writes what the checked row stands for.
  EXPECT_GT(dlg.GetXMLQuery().Find(u"<Creator>CurrentUser</Creator>"), 0) << dlg.GetXMLQuery();
}

// The type is added before loading, so the page is filled and submitted as a search over themes.
// The document already sorts by ArtTheme, and submitting must not put a second such sort beside
// it.
TEST_F(FindEditFixture, TheThemeSortIsNotDoubledOverThemes) {
  dlg.AddType(FindDlg::CFindDlg::OverThemes);
  Load(u"<KelmirFind><Version>1</Version><Meta><View>FindDoc</View></Meta><Articles><Type>Document</Type>"
       u"<Sort><asc>ArtTheme</asc></Sort></Articles></KelmirFind>");
  dlg.MakeSubmit();
  const CString xml = dlg.GetXMLQuery();
  const int first = xml.Find(u"ArtTheme");
  ASSERT_GT(first, 0) << xml;
  // The second search starts one character after the first hit, so -1 means that the name occurs
  // exactly once.
  EXPECT_EQ(xml.Find(u"ArtTheme", first + 1), -1) << xml;
}

// The fixture of the round trip: a personal role, a category and a folder, each with
// the base64 GUID that query documents name it by.
struct RoundTripFixture : FindEditFixture {
  CString role, category, folder;
  void SetUp() override {
    // The base part runs first because it opens the database, logs in and sets the theme that the
    // role below is given.
    FindEditFixture::SetUp();
    MRoleEx ann(&man);
    ann.SetTheme(theme);
    ann.SetName(u"Ann");
    ann.SetPersonal(1);
    ann.Update();
    role = GuidStringToBase64(ann.GetModifyInfo()->GetGUIDStr());
    MCategoryEx c;
    man.GetCategories(ctyGeneric)->New(c);
    c.SetName(u"Budget");
    c.Update();
    category = GuidStringToBase64(c.GetModifyInfo()->GetGUIDStr());
    MArticleColPtr folders = man.GetArticles(queryFolders);
    MArticleExPtr f = folders->New();
    f->SetTitleUser(u"Plans");
    f->Update();
    // The folder is stored first and then filed through the collection, so it has its identity
    // before it gets a place.
    folders->Add(*f);
    folder = GuidStringToBase64(f->GetModifyInfo()->GetGUIDStr());
    // With an empty GUID the placeholders would turn into empty elements, and the round trip would
    // no longer test a role, category or folder.
    ASSERT_FALSE(role.IsEmpty());
    ASSERT_FALSE(category.IsEmpty());
    ASSERT_FALSE(folder.IsEmpty());
  }
  // $R, $C and $F stand for the role, the category and the folder.
  CString Fill(const char16_t* text) const {
    // The replacements run one after another over the same text. That is sound because base64 has
    // no dollar sign, so an inserted GUID cannot look like a later placeholder.
    CString out(text);
    out.Replace(u"$R", role);
    out.Replace(u"$C", category);
    out.Replace(u"$F", folder);
    return out;
  }
  // The wrapper has to match what the dialog writes character for character, because the tests
  // compare whole documents.
  static CString Document(const char16_t* view, const CString& articles) {
    return CString(u"<KelmirFind><Version>1</Version><Meta><View>") + view + u"</View></Meta><Articles>" + articles +
           u"</Articles></KelmirFind>";
  }
  // The pump between loading and submitting matters: MakeSubmit reads the form, so the page has to
  // be filled by then.
  CString RoundTrip(const CString& xml) {
    dlg.LoadQuery(xml);
    Pump();
    dlg.MakeSubmit();
    return dlg.GetXMLQuery();
  }
};

// ISO UTC text of local midnight of a day offset from today, and of the last second
// of that day: what the form writes for a date range.
CString DayStart(int offset) {
  const long today = static_cast<long>(static_cast<double>(CDateTime()) + 1e-8);
  // The conversion to UTC moves the hour and perhaps the date: in a zone two hours ahead of UTC,
  // local midnight is written as 22:00 of the day before.
  return CDateTimeISO::ToUTC(static_cast<double>(today + offset));
}
CString DayEnd(int offset) {
  const long today = static_cast<long>(static_cast<double>(CDateTime()) + 1e-8);
  // The fraction is 86399 / 86400, which is 23:59:59 of the day.
  return CDateTimeISO::ToUTC(today + offset + 0.999988425925926);
}

// Sends one document per family of criteria through the form and expects it back unchanged. Some
// rows hold criteria their page cannot show or apply, such as a text on the other criteria page or
// a size comparison without a button, and these must come back too.
TEST_F(RoundTripFixture, EveryCriterionSurvivesLoadingAndSubmittingUnchanged) {
  const CString range = u"<DateRange><From>" + DayStart(-10) + u"</From><Till>" + DayEnd(-2) + u"</Till></DateRange>";
  // The comparison is exact, so the elements of each row stand in the order in which the dialog
  // writes them. A new row has to follow that order as well.
  const struct {
    const char16_t* family;
    const char16_t* view;
    CString articles;
  } cases[] = {
      {u"contact", u"FindItemType",
       u"<Type>Contact</Type><ContactName>Ann &amp; Co</ContactName><ContactAddress>Main St</ContactAddress>"},
      {u"member", u"FindItemType", u"<Type>Member</Type><ContactName>Bob</ContactName>"},
      {u"e-mail", u"FindItemType",
       u"<Type>EMail</Type><EmailSubject>Plan</EmailSubject><EmailSender>ann@example.org</EmailSender><Text>q</Text>"},
      {u"ticket", u"FindItemType", u"<Type>Ticket</Type><TicketStatus>Closed</TicketStatus>"},
      {u"task", u"FindItemType",
       Fill(u"<Type>Task</Type><TaskState>InProgress</TaskState><TaskState>Completed</TaskState>"
            u"<TaskPriority>High</TaskPriority><TaskStartDate><Today>1</Today></TaskStartDate>"
            u"<TaskDueDate><AdaptDateRange><From>-3</From><Till>4</Till></AdaptDateRange></TaskDueDate>"
            u"<TaskReminder><NextWeek>1</NextWeek></TaskReminder><TaskAssignedTo>CurrentUser</TaskAssignedTo>"
            u"<TaskResponsible>$R</TaskResponsible>")},
      {u"event", u"FindItemType",
       Fill(u"<Type>Event</Type><EventStartDate>" + range + u"</EventStartDate><EventEndDate><LastMonth>1</LastMonth>"
            u"</EventEndDate><EventReminder><AdaptDateRange><From>0</From></AdaptDateRange></EventReminder>"
            u"<EventInvited>$R</EventInvited><EventLocation>Room 4</EventLocation>")},
      {u"document by kind", u"FindItemType",
       u"<Type>Document</Type><DocName>report</DocName><DocSize><Less>1</Less>102400</DocSize><DocType>pdf</DocType>"
       u"<DocType>odt</DocType><DocLocalAvail>Available</DocLocalAvail><DocLocType>InTDA</DocLocType><Text>x</Text>"},
      {u"kinds, flags and what several kinds do not apply", u"FindItemType",
       u"<Type>Comment</Type><Type>Url</Type><Type>Hidden</Type><Type>Deleted</Type><TaskState>Completed</TaskState>"},
      {u"states, persons, folders and categories", u"FindItemType",
       Fill(u"<Type>Folder</Type><Text>plan</Text><ArtMarked>Marked</ArtMarked><ArtRead>Unread</ArtRead>"
            u"<OnHold>NonOnHold</OnHold><Original>Original</Original><HasLink>HasNoLink</HasLink>"
            u"<HasParent>HasParent</HasParent><MarkedUpload>Upload</MarkedUpload>"
            u"<MarkedDownload>NoDownload</MarkedDownload><Observed>Observed</Observed><Modifier>CurrentUser</Modifier>"
            u"<Creator>$R</Creator><ShareWith>$R</ShareWith><Modified>" + range + u"</Modified>"
            u"<WithinFolder>$F</WithinFolder><CategoryAss><Today>1</Today></CategoryAss><Category>$C</Category>"
            u"<Category>NoCategory</Category><Category>Draft</Category>")},
      {u"expiry, versions and a shared type", u"FindOtherCriteria",
       u"<Type>Versions</Type><Expired><TodayPast>1</TodayPast></Expired><SharedType>Theme</SharedType>"
       u"<Text>not on this page</Text>"},
      {u"synchronised and a group of criteria", u"FindOtherCriteria",
       u"<Synced><AdaptDateRange><From>-30</From></AdaptDateRange></Synced><Or><Type>Task</Type><Type>Event</Type></Or>"},
      {u"documents", u"FindDoc",
       u"<Type>Document</Type><Type>Hidden</Type><Text>plan</Text><DocName>r</DocName>"
       u"<DocSize><Bigger-Equal>1</Bigger-Equal>102400</DocSize><DocSize><Less-Equal>1</Less-Equal>1048576</DocSize>"
       u"<DocType>.img</DocType><DocLocalAvail>Unavailable</DocLocalAvail><Category>Final</Category>"
       u"<DocLocType>OutTDA</DocLocType><OnHold>OnHold</OnHold><Created><LastWeek>1</LastWeek></Created>"},
      {u"a size the form has no button for", u"FindDoc",
       u"<Type>Document</Type><Text>a</Text><DocSize><Bigger>1</Bigger>5000</DocSize>"},
      {u"full text of one kind", u"FindFullText", u"<Type>Task</Type><Text>x</Text><TaskState>Completed</TaskState>"},
      {u"categories with kinds", u"FindByKeyword",
       Fill(u"<Type>Task</Type><CategoryAss><LastWeek>1</LastWeek></CategoryAss><Category>$C</Category>"
            u"<Category>Obsolete</Category><Text>q</Text><HasLink>HasLink</HasLink>")},
      {u"categories without kinds", u"FindByKeyword", Fill(u"<Category>$C</Category><Type>Hidden</Type>")},
      {u"combined queries", u"FindQueriesCombiner", u"<Combine>&lt;A&gt; AND (&lt;B&gt; OR &lt;C&gt;)</Combine>"},
  };
  // The rows share one dialog, so each load also has to clear what the row before it left in the
  // form. EXPECT lets the remaining rows run after a failure, and the family names the failing
  // one.
  for (const auto& c : cases) {
    const CString xml = Document(c.view, c.articles);
    EXPECT_EQ(RoundTrip(xml), xml) << CString(c.family).ToUtf8();
  }
}

// These criteria are tested with the OverThemes type, which has to be set before the document is
// loaded. The escaped arrow in the path and the processing instruction after the sort must come
// back as they were.
TEST_F(RoundTripFixture, OverAllThemesAccountsThemesAndPathsSurvive) {
  dlg.AddType(FindDlg::CFindDlg::OverThemes);
  const CString articles =
      u"<Type>Task</Type><TaskAssignedToAccID>17,kelmir.example.org</TaskAssignedToAccID>"
      u"<CreatorAccID>5,kelmir.example.org</CreatorAccID><WithinThemeGUID>AAECAwQFBgcICQoLDA0ODw==</WithinThemeGUID>"
      u"<CategoryPath>A-&gt;B</CategoryPath><Sort><asc>ArtTheme</asc></Sort><?FindXMLSort?>";
  const CString xml = Document(u"FindItemType", articles);
  EXPECT_EQ(RoundTrip(xml), xml);
}

// Here the submitted text differs from the loaded one on purpose: state 2 ticks the Completed box,
// and the form writes the box's name. The test uses Load instead of RoundTrip to look at the boxes
// before submitting.
TEST_F(RoundTripFixture, AnOlderTaskStateByNumberChecksItsBoxAndIsWrittenByName) {
  Load(Document(u"FindItemType", u"<Type>Task</Type><TaskState>2</TaskState>"));
  EXPECT_TRUE(Checked(u"chkIsTaskState"));
  EXPECT_TRUE(CheckedValue(u"chkTaskState", u"Completed"));
  EXPECT_FALSE(CheckedValue(u"chkTaskState", u"NotStarted"));
  dlg.MakeSubmit();
  EXPECT_EQ(dlg.GetXMLQuery(), Document(u"FindItemType", u"<Type>Task</Type><TaskState>Completed</TaskState>"));
}

}  // namespace
}  // namespace kel::test
