// The article property sheets over the fixture theme: the general page's read-only
// and observe rules, the expiry right, the link page's title rule, the business case
// button, the named properties (their stored form, the name rules in the dialog and
// in a label edit, a stored text the page cannot read) and when the tracking page is
// shown.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <QWidget>

#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/dialogs/find/FindEditDlg.h"
#include "kelmirshare/dialogs/sheets/ArtSheets.h"
#include "kelmirshare/controls/bars/StatBar.h"
#include "kelmirshare/dialogs/sheets/DocumentPage.h"
#include "kelmirshare/dialogs/sheets/FolderPages.h"
#include "kelmirshare/dialogs/sheets/PresentPages.h"
#include "kelmirshare/dialogs/sheets/TypePages.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "platform/qtui/Presenter.h"
#include "platform/shell/AutoComplete.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "platform/win/controls/DateCtrls.h"
#include "tests/controls/HintRecorder.h"
#include "kelmirshare/foundation/File.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/SheetTestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using kel::test::Fmt;
using QelDataMan::MArticleEx;

// A sheet of one chosen first page and the common pages.
class OnePageSheet : public MArtPropertyBase {
 public:
  // The sheet takes over the page. It waits in m_first until InitPages moves it into the page
  // list, so InitPages may run only once for a sheet.
  OnePageSheet(QelDataMan::MManagerEx& man, MArticleEx& article, std::unique_ptr<MPropPage> page)
      : MArtPropertyBase(man, article, 2191), m_first(std::move(page)) {}

 protected:
  void InitPages() override {
    // Appended before the pages of the base class, so the chosen page has index 0 and the tests
    // reach it with PageWindow(h, 0).
    AppendPage(std::move(m_first));
    MArtPropertyBase::InitPages();
  }
  std::unique_ptr<MPropPage> m_first;
};

// Gives the sheet tests short ways to read the database, set rights and list the messages shown.
// Results are checked through the database or a freshly loaded article, not through the object the
// sheet has edited.
class ArticleSheetsTest : public kel::test::SheetTestBase {
 protected:
  // Longer texts are cut at 511 characters, as the buffer also holds the closing zero.
  static CString Text(HWND window) {
    char16_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return CString(buffer);
  }
  // Reads the column straight from the table, past any article object. The column name goes into
  // the statement as it is, so it must be a literal of the test.
  CString Stored(long id, const char16_t* column) {
    return kel::test::QueryValue(m.Dao(), Fmt(u"SELECT %s FROM Article WHERE ArtID=%d", column, static_cast<int>(id)))
        .Text();
  }
  // Loads the article anew, so the answer is the stored mark and not the state of the object
  // behind an open sheet.
  bool Observed(long id) {
    MArticleEx fresh(&man, id);
    return fresh.IsModInfoSet(QelDataMan::modifyObserve);
  }
  // The user's own row on the article with these rights only.
  void SetMyRights(long id, int write, int relation, int remove) {
    // Removes the rows of all roles on this article, not just the user's. Afterwards the row
    // written below is the only one.
    Sql(Fmt(u"DELETE FROM Permission WHERE ArtID=%d", static_cast<int>(id)));
    Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermRead, PermWrite, PermRelation, PermDelete) "
            u"VALUES (%d, %d, 1, %d, %d, %d)",
            static_cast<int>(id), static_cast<int>(me), write, relation, remove));
  }
  std::vector<std::u16string> BoxTexts() {
    std::vector<std::u16string> out;
    for (const auto& box : boxes.Boxes()) out.push_back(box.text);
    return out;
  }
  // Expected texts come from the string resources by id, so a changed wording does not break the
  // tests.
  static std::u16string Message(int id) { return CString(CStringResource(id)).GetString(); }
};

TEST_F(ArticleSheetsTest, AReadOnlyUserMayChangeOnlyTheObserveMarkAndOnlyAChangeIsStored) {
  const long theirs = MakeArticle(QelDataMan::artTask, u"Theirs", 1).GetID();
  MakeReadOnlyForMe(theirs);
  Relog();
  struct Case {
    bool tick;
    bool observed;
    // The case without the tick has to come first. The tick is stored, and the article would then
    // be observed in the later round too.
    size_t hints;
  } cases[] = {{false, false, 0}, {true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    host.hints.clear();
    MArticleEx article(&man, theirs);
    MEditTask sheet(man, article);
    HWND h = Open(sheet);
    EXPECT_EQ(Text(h), CString(CStringResource(2007)) + u" (" + CString(CStringResource(2067)) + u")");
    HWND page = PageWindow(h, 0);
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(page, MEditDefPage1::kTitle), GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, MEditDefPage1::kObserve)));
    EXPECT_EQ(ItemText(page, MEditDefPage1::kTitle), CString(u"Theirs"));
    // Setting the text by code works on a read-only field as well. The page must ignore the new
    // title on OK, which the stored title shows below.
    SetDlgItemTextW(page, MEditDefPage1::kTitle, u"Changed");
    if (c.tick) CheckDlgButton(page, MEditDefPage1::kObserve, BST_CHECKED);
    Press(h, IDOK);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(Observed(theirs), c.observed);
    EXPECT_EQ(Stored(theirs, u"ArtTitle"), CString(u"Theirs"));
    // An assertion, because the next line reads the first hint. OK without a change must send
    // none, as a hint would report a change that did not happen.
    ASSERT_EQ(host.hints.size(), c.hints);
    if (c.hints) { EXPECT_EQ(host.hints[0]->action, MRefreshHint::Changed); }
    DestroyWindow(h);
  }
}

TEST_F(ArticleSheetsTest, WithoutTheDeleteRightTheExpiryIsShownDisabledAndNeverWritten) {
  MArticleEx made = MakeArticle(QelDataMan::artComment, u"Note", 1);
  // Written directly to the table, so the value does not pass through the sheet. 47000 is a whole
  // number and survives as a double, which lets the end of the test compare it exactly.
  Sql(Fmt(u"UPDATE Article SET ArtExpires=47000 WHERE ArtID=%d", static_cast<int>(made.GetID())));
  // Writing and relating are allowed and deleting is not, so the title and the categories button
  // stay usable while the expiry is locked.
  SetMyRights(made.GetID(), 1, 1, 0);
  SetCreator(made.GetID(), other);
  Relog();
  MArticleEx article(&man, made.GetID());
  MEditComment sheet(man, article);
  HWND h = Open(sheet);
  HWND page = PageWindow(h, 0);
  EXPECT_FALSE(GetWindowLongW(GetDlgItem(page, MEditDefPage1::kTitle), GWL_STYLE) & ES_READONLY);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, MEditDefPage1::kExpiry)));
  // The categories button needs the right to relate items to the article.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, MEditDefPage1::kCategories)));
  // A date set in the disabled picker is not taken over.
  SYSTEMTIME other{2031, 1, 3, 1, 0, 0, 0, 0};
  // Disabling a control stops the user's input but not a message sent by code, so the picker
  // really holds the new date when OK is pressed.
  SendMessageW(GetDlgItem(page, MEditDefPage1::kExpiry), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&other));
  SetDlgItemTextW(page, MEditDefPage1::kTitle, u"Renamed");
  Press(h, IDOK);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(Stored(made.GetID(), u"ArtTitle"), CString(u"Renamed"));
  // The new title was stored by the same OK, so the old expiry means the field was left out and
  // not that nothing was written.
  EXPECT_EQ(kel::test::QueryValue(m.Dao(), Fmt(u"SELECT ArtExpires FROM Article WHERE ArtID=%d",
                                                 static_cast<int>(made.GetID())))
                .Double(),
            47000.0);
  DestroyWindow(h);
}

TEST_F(ArticleSheetsTest, AnEmptyTitleKeepsThePageOpenWithItsMessage) {
  MArticleEx article(&man, MakeArticle(QelDataMan::artEvent, u"Meeting").GetID());
  MEditEvent sheet(man, article);
  HWND h = Open(sheet);
  // Blanks alone count as no title.
  SetDlgItemTextW(PageWindow(h, 0), MEditDefPage1::kTitle, u"  ");
  Press(h, IDOK);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Message(1014)});
  EXPECT_EQ(Stored(article.GetID(), u"ArtTitle"), CString(u"Meeting"));
  DestroyWindow(h);
}

// The address field completes what is typed from the addresses the user opened.
TEST_F(ArticleSheetsTest, ALinksUrlFieldCompletesAnOpenedAddress) {
  // The address is noted with its scheme, yet the typed "exa" must match it at the host name.
  kel::shell::NoteTypedUrl(u"https://example.org/plans");
  MArticleEx article(&man);
  article.SetType(QelDataMan::artURL);
  MEditURL sheet(man, article);
  HWND h = Open(sheet);
  ShowWindow(h, SW_SHOW);
  HWND page = PageWindow(h, 0);
  HWND urlEdit = GetDlgItem(page, MEditUrlPage::kUrl);
  QWidget* url = kel::qtui::WidgetOf(urlEdit);
  ASSERT_NE(url, nullptr);
  // Typed keys need a window that is really on screen, so the test waits for it before it sets the
  // focus.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(url->window()));
  SetFocus(urlEdit);
  QTest::keyClicks(url, "exa");
  kel::test::PumpUi();
  EXPECT_EQ(ItemText(page, MEditUrlPage::kUrl), CString(u"example.org/plans"));
  DWORD start = 0, end = 0;
  SendMessageW(urlEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // "example.org/plans" has 17 characters and three of them were typed, so the selection runs from
  // 3 to 17. Typing on replaces the proposed rest.
  EXPECT_EQ(start, 3u) << "the completion is selected";
  EXPECT_EQ(end, 17u);
  DestroyWindow(h);
}

TEST_F(ArticleSheetsTest, ALinksUrlBecomesItsEmptyTitleWhenTheUrlFieldLosesTheFocus) {
  MArticleEx article(&man);
  article.SetType(QelDataMan::artURL);
  MEditURL sheet(man, article);
  HWND h = Open(sheet);
  ShowWindow(h, SW_SHOW);
  HWND page = PageWindow(h, 0);
  HWND urlEdit = GetDlgItem(page, MEditUrlPage::kUrl);
  HWND titleEdit = GetDlgItem(page, MEditDefPage1::kTitle);
  QWidget* url = kel::qtui::WidgetOf(urlEdit);
  ASSERT_NE(url, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(url->window()));
  SetFocus(urlEdit);
  QTest::keyClicks(url, "http://kelmir.example/a");
  kel::test::PumpUi();
  // Typing alone must leave the title empty. If each key copied the address, the title would be
  // filled after the first letter and no longer count as empty.
  EXPECT_EQ(ItemText(page, MEditDefPage1::kTitle), CString());
  SetFocus(titleEdit);
  kel::test::PumpUi();
  EXPECT_EQ(ItemText(page, MEditDefPage1::kTitle), CString(u"http://kelmir.example/a"));
  // A title the user typed is never replaced.
  SetDlgItemTextW(page, MEditDefPage1::kTitle, u"Kelmir");
  SetFocus(urlEdit);
  // A position past the end puts the caret behind the last character, so the "b" is appended and
  // ".../a" becomes ".../ab".
  SendMessageW(urlEdit, EM_SETSEL, 100, 100);
  QTest::keyClicks(url, "b");
  kel::test::PumpUi();
  SetFocus(titleEdit);
  kel::test::PumpUi();
  EXPECT_EQ(ItemText(page, MEditDefPage1::kTitle), CString(u"Kelmir"));
  Press(h, IDOK);
  // The article had no id before. OK stores it and gives the same object its new id, which the
  // checks below use.
  ASSERT_GT(article.GetID(), 0);
  EXPECT_EQ(Stored(article.GetID(), u"ArtTitle"), CString(u"Kelmir"));
  MArticleEx stored(&man, article.GetID());
  EXPECT_EQ(QelDataMan::CURL(&stored).GetURL(), CString(u"http://kelmir.example/ab"));
  ASSERT_FALSE(host.hints.empty());
  // A first save is reported as Created; a change to a stored article gives Changed.
  EXPECT_EQ(host.hints.back()->action, MRefreshHint::Created);
  DestroyWindow(h);
}

TEST_F(ArticleSheetsTest, TheCaseButtonAsksForANewTicketOnlyForAStoredCase) {
  MArticleEx unstored(&man);
  unstored.SetType(QelDataMan::artBusinessCase);
  const long storedId = MakeArticle(QelDataMan::artBusinessCase, u"Case").GetID();
  MArticleEx stored(&man, storedId);
  // Both articles go through the same steps and the requests are counted after the loop. A single
  // request carrying the stored id shows that the unstored case asked for nothing.
  for (MArticleEx* article : {&unstored, &stored}) {
    OnePageSheet sheet(man, *article, std::make_unique<MEditWFCasePage>(*article, nullptr));
    HWND h = Open(sheet);
    HWND page = PageWindow(h, 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, MEditDefPage1::kCategories)));
    // On this page the categories button does another job: it asks the host for a new ticket of
    // the case.
    Press(page, MEditDefPage1::kCategories);
    DestroyWindow(h);
  }
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.requests[0].msg, 2343u);
  EXPECT_EQ(host.requests[0].wParam, static_cast<WPARAM>(storedId));
  EXPECT_EQ(host.requests[0].lParam, 8);
}

TEST(NamedPropsForm, TwoPropertiesAreSiblingElementsWithTheValuesEscaped) {
  const NamedProps::Rows rows{{u"A", u"<x"}, {u"B", u""}};
  // An empty value is written as an opening and a closing tag, so the property keeps its name and
  // does not vanish.
  EXPECT_EQ(NamedProps::Write(rows), CString(u"<A>&lt;x</A><B></B>"));
  EXPECT_EQ(NamedProps::Write({{u"Q", u"a&b\"c'd>"}}), CString(u"<Q>a&amp;b&quot;c&apos;d&gt;</Q>"));
  EXPECT_EQ(NamedProps::Write({}), CString());
  // Reading gives back the very rows that were written, in the same order and with the escapes
  // undone.
  EXPECT_EQ(NamedProps::Read(u"<A>&lt;x</A><B></B>"), rows);
  EXPECT_TRUE(NamedProps::Read(u"").empty());
  EXPECT_THROW(NamedProps::Read(u"<A>x</B>"), XMLParse::XMLError);
  // The first element is fine and only the second is broken. Read still throws, so a caller does
  // not get half of the properties by mistake.
  EXPECT_THROW(NamedProps::Read(u"<Fine>2</Fine><A>x</B>"), XMLParse::XMLError);
}

TEST(NamedPropsForm, ANameMustBeAnXmlName) {
  struct Case {
    const char16_t* name;
    // The id of the message to show, or 0 for an accepted name. Empty and blank names share one
    // message, a leading digit has its own, and other forbidden characters give 1554. Blanks
    // around a good name, as in " Owner ", do no harm.
    long message;
  } cases[] = {{u"", 1029}, {u"   ", 1029}, {u"1x", 1579}, {u"-x", 1554}, {u"a b", 1554}, {u"a<b", 1554},
               {u"_a-1", 0},  {u"Priority", 0}, {u" Owner ", 0}};
  for (const Case& c : cases) EXPECT_EQ(NamedProps::CheckName(c.name), c.message) << CString(c.name).ToUtf8();
}

TEST_F(ArticleSheetsTest, ThePropertyDialogRefusesNamesThatAreNoXmlNamesAndTheListStoresTheRows) {
  MArticleEx article(&man, MakeArticle(QelDataMan::artTask, u"Props").GetID());
  MEditTask sheet(man, article);
  // The second argument is the template of the page to open on. Template 276 is the page of named
  // properties, which is at index 1 in this sheet.
  HWND h = Open(sheet, 276);
  HWND page = PageWindow(h, 1);
  ASSERT_NE(page, nullptr);
  // With no rows there is nothing to delete; the button comes to life once the first property is
  // added.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, MArtPresentPropsPage::kDelete)));
  std::vector<std::u16string> refusals;
  // Must exist before the Add button is pressed: that press opens a modal dialog and returns after
  // it has closed, so the steps have to run from inside it.
  kel::test::ModalSteps steps([&](HWND dialog) {
    for (const char16_t* bad : {u"", u"1x", u"-x", u"a b"}) {
      SetDlgItemTextW(dialog, CPropertyDlg::kName, bad);
      Press(dialog, IDOK);
      // After a refused name the dialog stays open and puts the focus back on the name, so the
      // loop can try the next one in the same dialog.
      EXPECT_TRUE(IsWindow(dialog));
      EXPECT_EQ(GetFocus(), GetDlgItem(dialog, CPropertyDlg::kName));
    }
    SetDlgItemTextW(dialog, CPropertyDlg::kName, u"Owner");
    SetDlgItemTextW(dialog, CPropertyDlg::kValue, u"<x");
    Press(dialog, IDOK);
  });
  Press(page, MArtPresentPropsPage::kAdd);
  // Without this check the test would pass the inner expectations unseen if the dialog had not
  // opened at all.
  EXPECT_TRUE(steps.Ran());
  // One message for each refused name, in the order typed. The fifth name is accepted and adds
  // none.
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{Message(1029), Message(1579), Message(1554), Message(1554)}));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, MArtPresentPropsPage::kDelete)));
  // A name edited in place follows the same rules.
  boxes.Clear();
  // The notification takes a pointer to writable text, so a string literal would not do.
  char16_t bad[] = u"1x";
  NMLVDISPINFOW info{};
  info.hdr.hwndFrom = GetDlgItem(page, MArtPresentPropsPage::kList);
  info.hdr.idFrom = MArtPresentPropsPage::kList;
  info.hdr.code = LVN_ENDLABELEDITW;
  info.item.pszText = bad;
  // The test plays the list view and sends the end of a label edit. The answer FALSE makes a list
  // view drop the new label and keep the old one.
  EXPECT_EQ(SendMessageW(page, WM_NOTIFY, MArtPresentPropsPage::kList, reinterpret_cast<LPARAM>(&info)), FALSE);
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Message(1579)});
  Press(h, IDOK);
  EXPECT_FALSE(IsWindowVisible(h));
  MArticleEx stored(&man, article.GetID());
  // The refused label has left no trace: the property is still called Owner, and its value "<x" is
  // stored escaped.
  EXPECT_EQ(stored.GetNamedProps(), CString(u"<Owner>&lt;x</Owner>"));
  DestroyWindow(h);
}

TEST_F(ArticleSheetsTest, AStoredTextThePageCannotReadIsShownAsAnErrorAndKeptUnlessEdited) {
  const CString unreadable(u"<Fine>2</Fine><A>x</B>");
  MArticleEx made = MakeArticle(QelDataMan::artTask, u"Odd");
  made.SetNamedProps(unreadable);
  made.Update();
  // The round without an edit has to come first, because the edited round replaces the unreadable
  // text for good.
  for (bool edit : {false, true}) {
    SCOPED_TRACE(edit);
    boxes.Clear();
    MArticleEx article(&man, made.GetID());
    MEditTask sheet(man, article);
    HWND h = Open(sheet, 276);
    HWND page = PageWindow(h, 1);
    // Shown when the page opens, before anything is pressed.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(u"XML"), std::u16string::npos);
    if (edit) {
      kel::test::ModalSteps steps([&](HWND dialog) {
        SetDlgItemTextW(dialog, CPropertyDlg::kName, u"New");
        SetDlgItemTextW(dialog, CPropertyDlg::kValue, u"v");
        Press(dialog, IDOK);
      });
      Press(page, MArtPresentPropsPage::kAdd);
    }
    Press(h, IDOK);
    MArticleEx stored(&man, made.GetID());
    // Left alone, the text comes through OK unchanged although the page shows no rows for it.
    // After an edit the page writes its own rows, which are just the new one: the readable Fine
    // element is not rescued either.
    EXPECT_EQ(stored.GetNamedProps(), edit ? CString(u"<New>v</New>") : unreadable);
    DestroyWindow(h);
  }
}

TEST_F(ArticleSheetsTest, TheTrackingPageIsShownOnlyWhenAnotherRoleWasAskedForAReceipt) {
  struct Case {
    // The cases vary one thing at a time around the third, the only one that shows the page: share
    // state 1 and a receipt asked of the other role. The user's own receipt alone does not count,
    // and share states 0 and -3 rule the page out.
    short share;
    bool otherReceipt;
    bool myReceipt;
    bool shown;
  } cases[] = {{0, true, false, false}, {1, false, true, false}, {1, true, false, true}, {-3, true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.share << c.otherReceipt << c.myReceipt);
    const long id = MakeArticle(QelDataMan::artTask, u"Shared", c.share).GetID();
    // Clears the rows made with the article, so that the two rows below decide alone who was asked
    // for a receipt.
    Sql(Fmt(u"DELETE FROM Permission WHERE ArtID=%d", static_cast<int>(id)));
    Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermRead, PermWrite, PermRelation, PermDelete, PermReceipt) "
            u"VALUES (%d, %d, 1, 1, 1, 1, %d), (%d, %d, 1, 0, 0, 0, %d)",
            static_cast<int>(id), static_cast<int>(me), c.myReceipt ? 1 : 0, static_cast<int>(id),
            static_cast<int>(other), c.otherReceipt ? 1 : 0));
    MArticleEx article(&man, id);
    EXPECT_EQ(MTrackingPropsPage::IsNeedShowed(article), c.shown);
    MEditTask sheet(man, article);
    // Builds the list of pages without opening a window, which is enough to count them: two
    // without tracking, three with it.
    sheet.Init(0, true);
    EXPECT_EQ(sheet.PageObjectCount(), c.shown ? 3u : 2u);
  }
  // An article that was never stored has no id and so no permission rows to look at.
  MArticleEx fresh(&man);
  fresh.SetType(QelDataMan::artTask);
  EXPECT_FALSE(MTrackingPropsPage::IsNeedShowed(fresh));
}

}  // namespace

namespace {

TEST_F(ArticleSheetsTest, NewNamedPropertiesReplaceAContinuationLeftByAnotherInstallation) {
  MArticleEx made = MakeArticle(QelDataMan::artTask, u"Long");
  // The text is split over two values, and neither half is well-formed alone. GetNamedProps has to
  // join them before anyone parses the result.
  made.PutValue(QelDataMan::propNamedProps, u"<A>1");
  made.PutValue(QelDataMan::propNamedPropsMore, u"</A>");
  made.Update();
  MArticleEx article(&man, made.GetID());
  EXPECT_EQ(article.GetNamedProps(), CString(u"<A>1</A>"));
  // Setting a short text must also empty the continuation. If "</A>" stayed behind, the next read
  // would give "<B>2</B></A>", which cannot be parsed.
  article.SetNamedProps(u"<B>2</B>");
  article.Update();
  MArticleEx stored(&man, made.GetID());
  EXPECT_EQ(stored.GetNamedProps(), CString(u"<B>2</B>"));
}

}  // namespace

namespace {

// A sheet whose page objects the test reaches.
template <class Sheet>
class Reachable : public Sheet {
 public:
  using Sheet::Sheet;
  template <class Page>
  Page& PageAt(size_t i) {
    // A wrong index or page type throws here instead of giving a bad reference, so a changed page
    // order shows up as a failed test.
    return dynamic_cast<Page&>(*this->m_pages.at(i));
  }
  // The template numbers in page order, a simple way to compare which pages a sheet offers and
  // where they stand.
  std::vector<unsigned> Templates() const {
    std::vector<unsigned> out;
    for (const auto& p : this->m_pages) out.push_back(p->GetResource());
    return out;
  }
};

// Gives up after 200 rounds without reporting it, so callers must check the condition again
// afterwards.
void PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i) kel::test::PumpUi();
}

TEST_F(ArticleSheetsTest, TheInboxPageIsOfferedOnlyForAPublishedFolderOfTheUsersRoleThatIsNoSearchFolder) {
  struct Case {
    // The first case meets all conditions, and each of the others breaks exactly one of them. A
    // failure therefore names the condition that is not observed.
    const char* what;
    short share;
    bool mine;
    bool search;
    bool offered;
  } cases[] = {{"published, mine, plain", 1, true, false, true},
               {"not published", 0, true, false, false},
               {"created by another role", 1, false, false, false},
               {"search folder", 1, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long id = MakeArticle(QelDataMan::artFolder, u"Box", c.share).GetID();
    if (!c.mine) SetCreator(id, other);
    if (c.search) {
      MArticleEx f(&man, id);
      // A stored query is what turns an ordinary folder into a search folder.
      f.PutValue(QelDataMan::propQueryXML, u"<KelmirFind><Meta><View>FindDoc</View></Meta><Articles/></KelmirFind>");
      f.Update();
    }
    MArticleEx article(&man, id);
    Reachable<MEditFolder> sheet(man, article);
    sheet.Init(0, true);
    // The inbox page, template 1103, stands between the view page and the named properties. When
    // it is missing the named properties move up from index 3 to 2, so indexes are not fixed.
    const std::vector<unsigned> expected =
        c.offered ? std::vector<unsigned>{208, 1087, 1103, 276} : std::vector<unsigned>{208, 1087, 276};
    EXPECT_EQ(sheet.Templates(), expected);
  }
}

TEST_F(ArticleSheetsTest, OkOnAnUneditedSearchFolderKeepsItsQueryByteForByteAndAnEditRebuildsIt) {
  // Spacing and a size the form writes back in another form: a rebuild would change it.
  const CString query(
      u"<KelmirFind><Version>1</Version><Meta><View>FindDoc</View></Meta><Articles><Type>Document</Type>"
      u"<Text>plan</Text><DocSize><Bigger-Equal>1</Bigger-Equal>1000</DocSize>  </Articles></KelmirFind>");
  MArticleEx made = MakeArticle(QelDataMan::artFolder, u"Search");
  made.PutValue(QelDataMan::propQueryXML, query);
  made.Update();
  // Loads the article anew on each call, so a check after OK reads what was really saved.
  auto stored = [&] { return MArticleEx(&man, made.GetID()).GetValue(QelDataMan::propQueryXML); };
  // The unedited round runs first, since the edited one stores a different query and the
  // comparison with the original text would then fail.
  for (bool edit : {false, true}) {
    SCOPED_TRACE(edit);
    MArticleEx article(&man, made.GetID());
    Reachable<MEditFolder> sheet(man, article);
    HWND h = Open(sheet, 1087);
    auto& view = sheet.PageAt<MEditFolderViewPage>(1);
    // The form is an HTML page that finishes loading while messages are handled. Its elements and
    // its query can be used only after that.
    PumpUntil([&] { return view.IsFormLoaded(); });
    ASSERT_TRUE(view.IsFormLoaded());
    if (!edit) {
      // The form's own answer is not the stored text: only keeping it keeps the bytes.
      view.Form().MakeSubmit();
      EXPECT_NE(view.Form().GetXMLQuery(), query);
      // Rules out that the two texts differ merely because the form gave no answer.
      EXPECT_FALSE(view.Form().GetXMLQuery().IsEmpty());
    }
    if (edit) {
      IHTMLInputElementPtr input;
      IHTMLElementPtr text = MHtmlWnd<FindDlg::CFindDlg>::GetElement(view.Form().GetDocument(), u"txtZDFind", 0);
      ASSERT_TRUE(text);
      // The value of a field belongs to the input interface, which the general element interface
      // does not offer.
      text->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&input));
      ASSERT_TRUE(input);
      input->put_value(_bstr_t(u"budget"));
    }
    Press(h, IDOK);
    EXPECT_FALSE(IsWindowVisible(h));
    if (edit) {
      EXPECT_NE(stored(), query);
      // Find gives -1 when the text is missing, so 0 or more means that the new search word
      // reached the stored query.
      EXPECT_GE(stored().Find(u"<Text>budget</Text>"), 0) << stored().ToUtf8();
    } else {
      EXPECT_EQ(stored(), query);
    }
    DestroyWindow(h);
  }
}

TEST_F(ArticleSheetsTest, OkOnAnUneditedCombinationFolderKeepsItsQueryAndSaysNothing) {
  // The formula names two other searches, and this test creates no folders with these names. OK on
  // the untouched form must keep the text and raise no message about them.
  const CString query(
      u"<KelmirFind><Version>1</Version><Meta><View>FindQueriesCombiner</View></Meta>"
      u"<Combine>&lt;Open tasks&gt; OR &lt;Events&gt;</Combine></KelmirFind>");
  MArticleEx made = MakeArticle(QelDataMan::artFolder, u"Combined");
  made.PutValue(QelDataMan::propQueryXML, query);
  made.Update();
  MArticleEx article(&man, made.GetID());
  Reachable<MEditFolder> sheet(man, article);
  HWND h = Open(sheet, 1087);
  auto& view = sheet.PageAt<MEditFolderViewPage>(1);
  PumpUntil([&] { return view.IsFormLoaded(); });
  ASSERT_TRUE(view.IsFormLoaded());
  Press(h, IDOK);
  // Gives messages that arrive only after OK a chance to show up before the boxes are counted.
  kel::test::PumpUi();
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{});
  EXPECT_EQ(MArticleEx(&man, made.GetID()).GetValue(QelDataMan::propQueryXML), query);
  DestroyWindow(h);
}

TEST_F(ArticleSheetsTest, AnEditedSearchFormThatSubmitsNothingKeepsThePageAndTheQuery) {
  const CString query(
      u"<KelmirFind><Version>1</Version><Meta><View>FindItemType</View></Meta><Articles><Type>Task</Type>"
      u"</Articles></KelmirFind>");
  MArticleEx made = MakeArticle(QelDataMan::artFolder, u"Open tasks");
  made.PutValue(QelDataMan::propQueryXML, query);
  made.Update();
  MArticleEx article(&man, made.GetID());
  Reachable<MEditFolder> sheet(man, article);
  HWND h = Open(sheet, 1087);
  auto& view = sheet.PageAt<MEditFolderViewPage>(1);
  PumpUntil([&] { return view.IsFormLoaded(); });
  ASSERT_TRUE(view.IsFormLoaded());
  // No item type left: the form refuses to submit.
  IHTMLInputElementPtr input;
  IHTMLElementPtr task = MHtmlWnd<FindDlg::CFindDlg>::GetElement(view.Form().GetDocument(), u"chkArtTypeTask", 0);
  ASSERT_TRUE(task);
  task->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&input));
  ASSERT_TRUE(input);
  // Task is the only type in the query, so clearing it leaves the form without any type to search
  // for.
  input->put_checked(VARIANT_FALSE);
  Press(h, IDOK);
  kel::test::PumpUi();
  EXPECT_TRUE(IsWindowVisible(h));
  // The sheet must be on the page with the form, so that the user sees what the message refers to.
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(h, PSM_GETCURRENTPAGEHWND, 0, 0)), PageWindow(h, 1));
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Message(1033)});
  // A refused submit must not count as an empty query: if it did, the folder would lose its
  // search.
  EXPECT_EQ(MArticleEx(&man, made.GetID()).GetValue(QelDataMan::propQueryXML), query);
  DestroyWindow(h);
}

TEST_F(ArticleSheetsTest, AFolderWithoutADiskFolderShowsNoWatchOptionsAndALargerEditor) {
  MArticleEx plain = MakeArticle(QelDataMan::artFolder, u"Plain");
  MArticleEx linked = MakeArticle(QelDataMan::artFolder, u"Linked");
  linked.PutValue(MEditFolderPage::kPropDiskFolder, u"/srv/in");
  QelDataMan::CFolder(&linked).SetMonitoring(false);
  // The import option is stored as set while watching is off. This pairing shows whether the page
  // drops an option that it displays as disabled.
  QelDataMan::CFolder(&linked).SetImpPresentFiles(true);
  linked.Update();
  // Index 0 is the plain folder and index 1 the linked one, in the order of the loop below.
  int heights[2] = {};
  int i = 0;
  for (MArticleEx* made : {&plain, &linked}) {
    MArticleEx article(&man, made->GetID());
    Reachable<MEditFolder> sheet(man, article);
    HWND h = Open(sheet);
    HWND page = PageWindow(h, 0);
    const bool isLinked = made == &linked;
    // IsWindowVisible returns a BOOL whose true value need not be 1, so it is turned into a bool
    // before the comparison.
    EXPECT_EQ(IsWindowVisible(GetDlgItem(page, MEditFolderPage::kWatch)) != FALSE, isLinked);
    RECT rc{};
    GetWindowRect(sheet.PageAt<MEditFolderPage>(0).Editor().m_hWnd, &rc);
    heights[i++] = rc.bottom - rc.top;
    if (isLinked) {
      EXPECT_EQ(ItemText(page, MEditFolderPage::kDiskPath), CString(u"/srv/in"));
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, MEditFolderPage::kImportPresent)));
      // Watching enables the import option; clearing it again keeps the stored option.
      CheckDlgButton(page, MEditFolderPage::kWatch, BST_CHECKED);
      // CheckDlgButton sets the mark without telling the page. The press sends the command on
      // which the page enables or disables the import option.
      Press(page, MEditFolderPage::kWatch);
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, MEditFolderPage::kImportPresent)));
      // Cleared while enabled, then watching is switched off again. With watching off the page
      // leaves the stored option as it was, so it still reads as set after OK.
      CheckDlgButton(page, MEditFolderPage::kImportPresent, BST_UNCHECKED);
      CheckDlgButton(page, MEditFolderPage::kWatch, BST_UNCHECKED);
      Press(page, MEditFolderPage::kWatch);
      Press(h, IDOK);
      MArticleEx stored(&man, made->GetID());
      EXPECT_FALSE(QelDataMan::CFolder(&stored).IsMonitoring());
      EXPECT_TRUE(QelDataMan::CFolder(&stored).IsImpPresentFiles());
    }
    DestroyWindow(h);
  }
  // Without the watch options the editor of the plain folder takes over their space.
  EXPECT_GT(heights[0], heights[1]);
}

TEST(InboxInterval, StoredAndTypedIntervalsStayWithinTheirRange) {
  EXPECT_EQ(MEditInboxPage::IntervalRead(0, false), 60);
  // A stored value below 5 is treated as no useful setting and becomes the default of 60. Too
  // large a value is cut to 180.
  EXPECT_EQ(MEditInboxPage::IntervalRead(4, true), 60);
  EXPECT_EQ(MEditInboxPage::IntervalRead(5, true), 5);
  EXPECT_EQ(MEditInboxPage::IntervalRead(99999, true), 180);
  // A typed value goes to the nearest limit instead: 2 becomes 5, where a stored 4 above became
  // 60.
  EXPECT_EQ(MEditInboxPage::IntervalTyped(2), 5);
  EXPECT_EQ(MEditInboxPage::IntervalTyped(0), 5);
  EXPECT_EQ(MEditInboxPage::IntervalTyped(181), 180);
  EXPECT_EQ(MEditInboxPage::IntervalTyped(30), 30);
}

TEST_F(ArticleSheetsTest, TheInboxPageMovesTheAddressKindAndClampsATypedInterval) {
  MArticleEx made = MakeArticle(QelDataMan::artFolder, u"Inbox", 1);
  made.PutValue(MEditInboxPage::kPropServer, u"mail.kelmir.example");
  // One below the minimum of 5, so the page must show the default of 60 and not the stored number.
  made.PutValue(MEditInboxPage::kPropInterval, 4L);
  made.Update();
  MArticleEx article(&man, made.GetID());
  Reachable<MEditFolder> sheet(man, article);
  HWND h = Open(sheet, 1103);
  ShowWindow(h, SW_SHOW);
  HWND page = PageWindow(h, 2);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(IsDlgButtonChecked(page, MEditInboxPage::kServerKind));
  EXPECT_EQ(ItemText(page, MEditInboxPage::kInterval), CString(u"60"));
  // While the folder is no inbox its fields are locked, and ticking the inbox box below unlocks
  // them.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, MEditInboxPage::kServer)));
  CheckDlgButton(page, MEditInboxPage::kInbox, BST_CHECKED);
  Press(page, MEditInboxPage::kInbox);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, MEditInboxPage::kServer)));
  // The inbox needs its mailbox: the first empty field is named.
  EXPECT_FALSE(SendMessageW(h, PSM_SETCURSEL, 0, 0));
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Message(1557)});
  EXPECT_EQ(GetFocus(), GetDlgItem(page, MEditInboxPage::kUser));
  SetDlgItemTextW(page, MEditInboxPage::kUser, u"me");
  SetDlgItemTextW(page, MEditInboxPage::kFolder, u"INBOX");
  // The other kind of address: the text goes into 81 and 76 stays.
  CheckDlgButton(page, MEditInboxPage::kServerKind, BST_UNCHECKED);
  // Both radio buttons are set by hand, because CheckDlgButton changes one button and does not
  // clear the other in its group.
  CheckDlgButton(page, MEditInboxPage::kAddressKind, BST_CHECKED);
  Press(page, MEditInboxPage::kAddressKind);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, MEditInboxPage::kLeaveOnServer)));
  // The same edit field serves both kinds of address. The kind chosen decides which property
  // receives the text.
  SetDlgItemTextW(page, MEditInboxPage::kServer, u"team@kelmir.example");
  // A typed 2 becomes 5 when the field loses the focus.
  HWND interval = GetDlgItem(page, MEditInboxPage::kInterval);
  QWidget* field = kel::qtui::WidgetOf(interval);
  ASSERT_TRUE(field && QTest::qWaitForWindowExposed(field->window()));
  SetFocus(interval);
  // Selects the whole text, so the typed 2 replaces the 60 and does not add to it.
  SendMessageW(interval, EM_SETSEL, 0, -1);
  QTest::keyClicks(field, "2");
  kel::test::PumpUi();
  // The limit must wait until the user leaves the field. If it applied while typing, the 3 of a 30
  // would turn into 5 at once.
  EXPECT_EQ(ItemText(page, MEditInboxPage::kInterval), CString(u"2"));
  SetFocus(GetDlgItem(page, MEditInboxPage::kUser));
  kel::test::PumpUi();
  EXPECT_EQ(ItemText(page, MEditInboxPage::kInterval), CString(u"5"));
  Press(h, IDOK);
  EXPECT_FALSE(IsWindowVisible(h));
  MArticleEx stored(&man, made.GetID());
  EXPECT_TRUE(QelDataMan::CFolder(&stored).IsInbox());
  // The new address goes into its own property, and the server name stored earlier stays untouched
  // beside it. Switching back to the other kind therefore loses nothing.
  EXPECT_EQ(stored.GetValue(MEditInboxPage::kPropAddress), CString(u"team@kelmir.example"));
  EXPECT_EQ(stored.GetValue(MEditInboxPage::kPropServer), CString(u"mail.kelmir.example"));
  EXPECT_EQ(stored.GetValueL(MEditInboxPage::kPropInterval, 0), 5);
  DestroyWindow(h);
}

// ---- document page

TEST_F(ArticleSheetsTest, ANewDocumentNeedsTheFileItNamesAndTakesTheFirstOfDroppedFiles) {
  MArticleEx article(&man);
  article.SetType(QelDataMan::artDocument);
  Reachable<MEditDocument> sheet(man, article);
  HWND h = Open(sheet);
  HWND page = PageWindow(h, 0);
  SetDlgItemTextW(page, MEditDefPage1::kTitle, u"Plan");
  // No file has been named yet, so the page refuses, shows message 1026 and puts the focus on the
  // path.
  Press(h, IDOK);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Message(1026)});
  EXPECT_EQ(GetFocus(), GetDlgItem(page, MEditDocumentPage::kPath));
  const CString first = CString::FromUtf8(MakeFile("first.txt", "one"));
  // The first file exists and the other two do not. The sheet makes one document from one file, so
  // the rest of the drop is left aside.
  std::list<OleDropTarget::CDropFile> files{OleDropTarget::CDropFile(first), OleDropTarget::CDropFile(u"/x/second.txt"),
                                            OleDropTarget::CDropFile(u"/x/third.txt")};
  POINTL at{0, 0};
  auto& docPage = sheet.PageAt<MEditDocumentPage>(0);
  EXPECT_TRUE(docPage.OnDropFiles(files, at, 0));
  EXPECT_EQ(ItemText(page, MEditDocumentPage::kPath), first);
  // The file holds "one", which is 3 bytes. The page reads the size as soon as the path is set,
  // before OK.
  EXPECT_EQ(ItemText(page, MEditDocumentPage::kSizeText), CFile::GetFileSizeCaption(3));
  // A path too long for the system is refused, not cut.
  std::list<OleDropTarget::CDropFile> longOne{OleDropTarget::CDropFile(CString(u"/x/") + CString(std::u16string(300, u'a').c_str()))};
  // The path has 303 characters, "/x/" and 300 letters. A shortened path would name a different
  // file, so the field must keep the one from the first drop.
  EXPECT_FALSE(docPage.OnDropFiles(longOne, at, 0));
  EXPECT_EQ(ItemText(page, MEditDocumentPage::kPath), first);
  Press(h, IDOK);
  EXPECT_FALSE(IsWindowVisible(h));
  ASSERT_GT(article.GetID(), 0);
  EXPECT_EQ(MArticleEx(&man, article.GetID()).GetDocLink(), first);
  DestroyWindow(h);
}

TEST_F(ArticleSheetsTest, RenamingADocumentWhoseMasterIsElsewhereRequestsItAndSaysSo) {
  const long id = LinkDocument(CString::FromUtf8(MakeFile("remote.txt", "r")));
  // A master location of 1 stands for the user's own copy in these tests, and 2 puts the master
  // elsewhere.
  Sql(Fmt(u"UPDATE Article SET ArtMasterLocation=2, ArtShareState=1 WHERE ArtID=%d", static_cast<int>(id)));
  MArticleEx article(&man, id);
  Reachable<MEditDocument> sheet(man, article);
  HWND h = Open(sheet);
  HWND page = PageWindow(h, 0);
  // No file dialog is prepared, because the rename must not get that far: the page asks the host
  // for the master, carrying the article's id, and tells the user so.
  Press(page, MEditDocumentPage::kRename);
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.requests[0].msg, 2349u);
  EXPECT_EQ(host.requests[0].wParam, static_cast<WPARAM>(id));
  EXPECT_EQ(host.requests[0].lParam, 0x40002);
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Message(1580)});
  DestroyWindow(h);
}

TEST_F(ArticleSheetsTest, ALinkOutsideTheDataFolderIsNeverDeletedUnlessTheUserHoldsTheMaster) {
  const std::string outsideDir = kel::test::NewTempDir("outside");
  const std::string outside = outsideDir + "/kept.txt";
  { std::ofstream(outside) << "keep"; }
  const std::string inside = MakeFile("inside.txt", "in");
  struct Case {
    std::string path;
    // The first case is the refused one: the file lies outside the data folder and the master is
    // elsewhere. Either a file inside the folder or the master in the user's hands is enough to
    // make the link manageable.
    long master;
    bool manageable;
  } cases[] = {{outside, 2, false}, {inside, 2, true}, {outside, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.master));
    const long id = LinkDocument(CString::FromUtf8(c.path));
    Sql(Fmt(u"UPDATE Article SET ArtMasterLocation=%d, ArtShareState=1 WHERE ArtID=%d", static_cast<int>(c.master),
            static_cast<int>(id)));
    MArticleEx article(&man, id);
    Reachable<MEditDocument> sheet(man, article);
    HWND h = Open(sheet);
    auto& docPage = sheet.PageAt<MEditDocumentPage>(0);
    EXPECT_EQ(docPage.IsLinkManageable(article.GetDocLink()), c.manageable);
    // The button is pressed only in the refused case, where the file must survive without a
    // question being asked.
    if (!c.manageable) {
      Press(PageWindow(h, 0), MEditDocumentPage::kDeleteCopy);
      EXPECT_TRUE(boxes.Boxes().empty()) << "nothing asked";
      EXPECT_TRUE(std::filesystem::exists(c.path));
    }
    DestroyWindow(h);
  }
}

TEST_F(ArticleSheetsTest, RenamingADocumentMovesItsFileIgnoresTheSameNameAndSaysWhenItFails) {
  kel::ui::RecordingCommonDialogService dialogs;
  // Declared after the recorder, so it is destroyed first and the previous dialog service is back
  // before the recorder goes away.
  kel::ui::ScopedCommonDialogService useDialogs{&dialogs};
  struct Case {
    const char* chosen;  // inside the folder of the file
    const char* linked;  // the file linked afterwards
    const char16_t* title;
    // The cases are a plain rename, the same name in other letters, which must change nothing, and
    // a target in a folder that does not exist, where the move fails and the file and the title
    // keep their names.
    bool error;
  } cases[] = {{"plan.txt", "plan.txt", u"plan.txt", false},
               {"REPORT.TXT", "report.txt", u"report.txt", false},
               {"missing/plan.txt", "report.txt", u"report.txt", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    boxes.Clear();
    // Made anew in each round, because the round before has renamed or removed it.
    const std::string file = MakeFile("report.txt", "r");
    const std::string folder = std::filesystem::path(file).parent_path().string();
    // Clears a target left over from an earlier run, so the rename does not meet an existing file.
    std::filesystem::remove(folder + "/plan.txt");
    const long id = LinkDocument(CString::FromUtf8(file));
    // The title equals the file name here, and the successful rename changes both. The master
    // location 1 lets the page rename the file itself instead of asking for the master.
    Sql(Fmt(u"UPDATE Article SET ArtTitle='report.txt', ArtMasterLocation=1 WHERE ArtID=%d", static_cast<int>(id)));
    MArticleEx article(&man, id);
    Reachable<MEditDocument> sheet(man, article);
    HWND h = Open(sheet);
    // The answer must be queued before the button is pressed, since the file dialog opens and
    // closes within that press.
    dialogs.QueueFile({true, {CString::FromUtf8(folder + "/" + c.chosen).Str()}, 0});
    Press(PageWindow(h, 0), MEditDocumentPage::kRename);
    DestroyWindow(h);
    MArticleEx fresh(&man, id);
    EXPECT_EQ(fresh.GetDocLink(), CString::FromUtf8(folder + "/" + c.linked));
    EXPECT_EQ(fresh.GetTitleUser(), CString(c.title));
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + c.linked));
    EXPECT_FALSE(std::filesystem::exists(folder + "/REPORT.TXT"));
    const auto shown = boxes.Boxes();
    // An assertion, because the failing case reads the first box below. Choosing the same name
    // again must pass without a message.
    ASSERT_EQ(shown.size(), c.error ? 1u : 0u);
    if (c.error) {
      EXPECT_NE(shown[0].text.find(u"could not be renamed"), std::u16string::npos);
    }
    std::filesystem::remove(folder + "/" + c.linked);
  }
}

TEST_F(ArticleSheetsTest, TheDocumentsNumberStaysWithinItsRangeAsStoredAndAsTyped) {
  const long id = LinkDocument(CString::FromUtf8(MakeFile("numbered.txt", "n")));
  // The number is offered for shared documents only.
  Sql(Fmt(u"UPDATE Article SET ArtShareState=1 WHERE ArtID=%d", static_cast<int>(id)));
  {
    MArticleEx a(&man, id);
    // Stored past the upper limit of 100. The page shows 100, and the 150 typed later is cut to
    // 100 as well, so both ways into the field are covered.
    a.PutValue(MEditDocumentPage::kPropNumber, 250L);
    a.Update();
  }
  MArticleEx article(&man, id);
  Reachable<MEditDocument> sheet(man, article);
  HWND h = Open(sheet);
  HWND page = PageWindow(h, 0);
  EXPECT_EQ(ItemText(page, MEditDocumentPage::kNumber), CString(u"100"));
  SetDlgItemTextW(page, MEditDocumentPage::kNumber, u"150");
  Press(h, IDOK);
  EXPECT_FALSE(IsWindowVisible(h));
  DestroyWindow(h);
  EXPECT_EQ(MArticleEx(&man, id).GetValueL(MEditDocumentPage::kPropNumber, 0), 100);
}

TEST_F(ArticleSheetsTest, TheGeneralPageOfADocumentLooksAsDesigned) {
  // The content is 12 bytes long, so the size shown in the picture is the same on each run.
  const long id = LinkDocument(CString::FromUtf8(MakeFile("report.txt", "twelve bytes")));
  Sql(Fmt(u"UPDATE Article SET ArtTitle='Quarterly report' WHERE ArtID=%d", static_cast<int>(id)));
  // Fixed times for creation and change, as the moment of the test run would otherwise differ from
  // the stored picture.
  Sql(Fmt(u"UPDATE ModInfo SET ModCreate=47000.5, ModUpdate=47001.25, ModSync=0 WHERE ModEntID=%d", static_cast<int>(id)));
  MArticleEx article(&man, id);
  Reachable<MEditDocument> sheet(man, article);
  HWND h = Open(sheet);
  HWND page = PageWindow(h, 0);
  // The test folder's name and the file's date change from run to run: fixed texts
  // keep the picture stable, and the focus leaves the title (no caret in the picture).
  SetDlgItemTextW(page, MEditDocumentPage::kPath, u"/data/report.txt");
  // The file's date in its longest form stands whole beside the size.
  const CString longest = u"12/31/2028 12:59:59 PM";
  // Replaces the file's real date both for the picture and for the width check below, which needs
  // the widest text the field has to hold.
  SetDlgItemTextW(page, MEditDocumentPage::kDate, longest.GetString());
  HWND date = GetDlgItem(page, MEditDocumentPage::kDate);
  RECT dateRect{}, sizeRect{}, both{};
  GetWindowRect(date, &dateRect);
  GetWindowRect(GetDlgItem(page, MEditDocumentPage::kSizeText), &sizeRect);
  EXPECT_GE(dateRect.right - dateRect.left, MStatBar::TextWidth(date, longest)) << "the date is clipped";
  // IntersectRect returns FALSE when the two rectangles share no area, so the date and the size do
  // not overlap even at full length.
  EXPECT_FALSE(IntersectRect(&both, &dateRect, &sizeRect));
  ShowWindow(h, SW_SHOW);
  SetFocus(GetDlgItem(page, MEditDocumentPage::kRename));
  // Lets the window paint and the focus change take effect before the picture is compared.
  kel::test::PumpUi();
  kel::test::ExpectWindowMatchesGolden(page, "propsheet_document.png");
  DestroyWindow(h);
}

}  // namespace
