// The find dialog over the headless HTML view and a real database: submitted URLs,
// the query documents of the forms, the navigation filter and the page filling.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/dialogs/find/FindDlg.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using FindDlg::CFindDlg;

TEST(FindRequest, TheUrlTableOfFields) {
  // The query is cut at & and at the first = of each pair, and only then decoded: eq=a=b keeps its
  // second =, and a+b%2Bc turns into "a b+c". Decoding first would turn an encoded & or = into a
  // separator.
  CFindDlg::CHtmlGetReq r(
      u"submit://FindDoc?txtZDFind=a+b%2Bc&txtDocName=&eq=a=b&chkCategories=4&chkCategories=12&CHKISSPECIALTYPE=1&"
      u"chkArtTypeDoc=on&umlaut=%C3%BC");
  EXPECT_EQ(r.Scheme(), CString(u"submit"));
  EXPECT_TRUE(r.IsObject(u"finddoc"));
  EXPECT_EQ(r.GetValue(u"txtZDFind"), CString(u"a b+c"));
  EXPECT_FALSE(r.IsParam(u"txtDocName")) << "an empty value is absent";
  EXPECT_EQ(r.GetValue(u"eq"), CString(u"a=b"));
  // A repeated name keeps its values in the order of the URL; the index counts from 0, so 1 picks
  // the second, 12.
  EXPECT_EQ(r.GetValsCount(u"chkCategories"), 2);
  EXPECT_EQ(r.GetValue(u"chkCategories", 1), CString(u"12"));
  EXPECT_TRUE(r.GetValueB(u"chkIsSpecialType")) << "names without case";
  EXPECT_FALSE(r.GetValueB(u"chkArtTypeDoc")) << "\"on\" reads as 0";
  EXPECT_EQ(r.GetValue(u"umlaut"), CString(u"\u00FC"));
  EXPECT_EQ(r.GetValueI(u"missing", 0, 7), 7);
}

// Replaces the two ends of a submitted form, showing and storing, by lists. What comes before
// them, from the URL to the finished query document, runs as in the dialog itself.
class TestFindDlg : public CFindDlg {
 public:
  using CFindDlg::CFindDlg;
  std::vector<std::pair<CString, unsigned>> shown, stored;
  void ShowSubmit(const char16_t* xml, unsigned viewId) override { shown.emplace_back(xml, viewId); }
  void StoreSubmitFolder(const char16_t* xml, unsigned viewId) override { stored.emplace_back(xml, viewId); }
};

struct FindDlgFixture : ::testing::Test {
  std::string path = NewDatabaseFile("finddlg");
  MManagerEx man;
  TestFindDlg dlg{&man};
  HWND parent = nullptr;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* previous = nullptr;
  long theme = 0;

  void SetUp() override {
    // The service installed here is a member of this fixture, hence the restoring in TearDown:
    // left in place, it would point to a destroyed object in the next test. Recording the boxes
    // also lets a test check what a refusal told the user.
    previous = kel::ui::SetMessageBoxService(&boxes);
    man.Open(CString::FromUtf8(path));
    // The order matters: Db() needs the open database, and Login needs the id of the row just
    // added.
    theme = AddThemeRow(Db(), u"Team");
    man.Login(theme, false);
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    RECT rc{0, 0, 380, 280};
    ASSERT_TRUE(dlg.Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE));
    Pump();
  }
  void TearDown() override {
    DestroyWindow(parent);
    kel::ui::SetMessageBoxService(previous);
  }
  kel::dao::Database& Db() { return *man.GetDatabase()->GetDatabase(); }
  // Handles what is queued and returns once the queue is empty, without waiting. The tests call it
  // after a page load or a click, before they look at the page.
  static void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // Sends the URL through the navigation handler, as a submitted form would. Such a URL is a
  // command and no page, so the navigation must be cancelled. Both lists are emptied first and
  // tell of this request alone; the message boxes are not, and add up over a test. An empty result
  // means that nothing was shown or stored.
  CString Submit(const char16_t* url) {
    dlg.shown.clear();
    dlg.stored.clear();
    VARIANT_BOOL cancel = VARIANT_FALSE;
    dlg.OnBeforeNavigate2(url, &cancel);
    EXPECT_EQ(cancel, VARIANT_TRUE);
    if (!dlg.shown.empty()) return dlg.shown.back().first;
    if (!dlg.stored.empty()) return dlg.stored.back().first;
    return CString();
  }
  long AddRole(const CString& name, short personal) {
    MRoleBinder row;
    row.SetTheme(theme);
    row.SetName(name);
    row.SetPersonal(personal);
    MRecordImpl<MRoleBinder, 0, 1> record(&man);
    // Update with id 0 adds a row and gives back its id, which the tests put into URLs and look
    // for in pages.
    return record.Update(0, &row);
  }
  CString Filled(const char16_t* html) {
    CString text(html);
    dlg.FillPageText(text);
    return text;
  }
};

constexpr const char16_t* kHead = u"<KelmirFind><Version>1</Version><Meta><View>";

TEST_F(FindDlgFixture, TheDocumentFormWritesItsFiltersInOrder) {
  const CString xml = Submit(
      u"submit://FindDoc?txtZDFind=plan+%3C1%3E&txtDocName=report&chkIsDocSize=1&optDocSize=2&chkIsDocType=1&"
      u"chkDocTypePdf=1&txtDocType=+odt+,,+md&chkArtHidden=1&chkIsSpecialType=1&optArtMarked=1");
  // The typed list, decoded " odt ,, md", is split at the commas, trimmed and rid of its empty
  // entry, and follows the ticked pdf. Size choice 2 becomes two inclusive limits, 102400 and
  // 1048576. The Document type is written without being asked for, Hidden because its box is
  // ticked.
  EXPECT_EQ(xml, CString(kHead) +
                     u"FindDoc</View></Meta><Articles><Type>Document</Type><Type>Hidden</Type><Text>plan &lt;1&gt;</Text>"
                     u"<DocName>report</DocName><DocSize><Bigger-Equal>1</Bigger-Equal>102400</DocSize>"
                     u"<DocSize><Less-Equal>1</Less-Equal>1048576</DocSize><DocType>pdf</DocType><DocType>odt</DocType>"
                     u"<DocType>md</DocType><ArtMarked>1</ArtMarked></Articles></KelmirFind>");
  ASSERT_EQ(dlg.shown.size(), 1u);
  EXPECT_EQ(dlg.shown[0].second, 33205u);

  Submit(u"submit://FindDoc?txtZDFind=x&cmdSaveFolder=1");
  EXPECT_EQ(dlg.stored.size(), 1u) << "stored instead of shown";
  EXPECT_TRUE(dlg.shown.empty());
}

TEST_F(FindDlgFixture, OnlyOneDateFilterAndOnlyPresetPeriods) {
  // Both date filters are ticked, yet only the creation filter is written: it comes first in the
  // chain, and the chain stops at the first one that yields something.
  CString xml = Submit(
      u"submit://FindOtherCriteria?chkIsWasCreated=1&optTypeWasCreated=Defined&selTypeWasCreated=LastWeek&"
      u"chkIsModified=1&optTypeModified=Defined&selTypeModified=Today");
  EXPECT_EQ(xml, CString(kHead) +
                     u"FindOtherCriteria</View></Meta><Articles><Created><LastWeek>1</LastWeek></Created></Articles>"
                     u"</KelmirFind>");
  // The period becomes the name of an XML element, where escaping cannot help; this value decodes
  // to two angle brackets between letters and would break the document. So the name has to match a
  // known preset.
  xml = Submit(u"submit://FindOtherCriteria?chkIsWasCreated=1&optTypeWasCreated=Defined&selTypeWasCreated=A%3E%3Cb");
  EXPECT_EQ(xml.Find(u"Created"), -1) << "a name that is no preset writes nothing: " << xml;
  xml = Submit(u"submit://FindOtherCriteria?chkIsWasCreated=1&optTypeWasCreated=Defined&selTypeWasCreated=Yesterday&"
               u"chkIsModified=1&optTypeModified=Defined&selTypeModified=Today");
  EXPECT_TRUE(xml.Find(u"<Modified><Today>1</Today></Modified>") > 0) << "the chain goes on to the next filter";
}

TEST_F(FindDlgFixture, ItemTypesGiveTheViewAndNoneIsRefused) {
  // One type alone can select a view of its own, 33225 for tasks; tasks and events together lead
  // to 33198.
  Submit(u"submit://FindItemType?chkArtTypeTask=1&txtZDFind=x");
  ASSERT_EQ(dlg.shown.size(), 1u);
  EXPECT_EQ(dlg.shown[0].second, 33225u);
  Submit(u"submit://FindItemType?chkArtTypeTask=1&chkArtTypeEvent=1");
  EXPECT_EQ(dlg.shown[0].second, 33198u);
  Submit(u"submit://FindItemType?chkArtHidden=1");
  EXPECT_TRUE(dlg.shown.empty()) << "only Hidden counts as none";
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(CString(boxes.Boxes()[0].text.c_str()), CStringResource(1033));
}

TEST_F(FindDlgFixture, RolesOfTheCacheOnlyAndTheCurrentUser) {
  const long ann = AddRole(u"Ann", 1);
  CString url;
  // Three values under one name: -1 is the current user, 99999 belongs to no role and is dropped,
  // and the last is a real role.
  url.Format(u"submit://FindOtherCriteria?chkIsCreator=1&chkCreator=-1&chkCreator=99999&chkCreator=%d",
             static_cast<int>(ann));
  const CString xml = Submit(url);
  EXPECT_TRUE(xml.Find(u"<Creator>CurrentUser</Creator>") > 0) << xml;
  EXPECT_EQ(xml.Find(u"AAAAAAAAAAAAAAAAAAAAAA=="), -1) << "no zero GUID for an unknown role";
  const CString again = Submit(u"submit://FindOtherCriteria?chkIsCreator=1&chkCreator=99999");
  EXPECT_EQ(again.Find(u"Creator"), -1);
}

// The user's row ("Me") comes first, the user's own role right after it, unless that
// role goes by the same text: then the user is listed once, in every list.
TEST_F(FindDlgFixture, TheUserIsListedOnceWhenTheOwnRoleIsNamedLikeTheUsersRow) {
  const CString me = CStringResource(2238);
  struct Case {
    const char* name;
    CString ownName;
    bool ownRowListed;
  };
  // The own role's name is compared with the user's row without regard to case and outer blanks.
  const Case cases[] = {
      {"same text", me, false},
      {"same text in another case, with blanks", u"  " + CString(me).MakeUpper() + u" ", false},
      {"a name of its own", u"Ann", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A theme of the case's own, with the user's role and another one.
    const long caseTheme = AddThemeRow(Db(), CString(c.name));
    man.Login(caseTheme, false);
    MRoleEx own(&man);
    own.SetTheme(caseTheme);
    own.SetName(c.ownName);
    own.SetPersonal(1);
    own.SetYours(true);
    own.Update();
    // AddRole writes into the theme of the fixture, so this has to come before the call, or Bea
    // would land in the previous theme.
    theme = caseTheme;
    const long other = AddRole(u"Bea", 1);
    TestFindDlg fresh(&man);
    CString page(u"<KELMIR::USERSLIST NAME=\"chkCreator\"><KELMIR::USERSLISTPERSONAL NAME=\"chkShareWith\">");
    fresh.FillPageText(page);
    for (const char16_t* list : {u"chkCreator", u"chkShareWith"}) {
      SCOPED_TRACE(CString(list).ToUtf8());
      // The text after the number and the blank after the name close both, so id 1 does not match
      // 12, nor a list name the beginning of a longer one. The result is -1 when the row is
      // absent.
      auto row = [&](long id) {
        CString text;
        text.Format(u"value=%d name=%s ", static_cast<int>(id), list);
        return page.Find(text);
      };
      const int user = row(-1), ownRow = row(own.GetRoleID()), bea = row(other);
      EXPECT_GE(user, 0) << page;
      EXPECT_EQ(ownRow >= 0, c.ownRowListed) << page;
      if (c.ownRowListed) {
        EXPECT_GT(ownRow, user) << "right after the user's row";
      }
      EXPECT_GT(bea, std::max(user, ownRow)) << "the other roles follow";
    }
  }
}

TEST_F(FindDlgFixture, OverThemesSortsByThemeAndWritesTrimmedCategoryPaths) {
  dlg.AddType(CFindDlg::OverThemes);
  // The decoded category list "A->B, C " is cut at the comma into trimmed paths, each in an
  // element of its own. The folder GUID sent along leaves no trace in the expected document.
  const CString xml = Submit(
      u"submit://FindByKeyword?txtCategories=A-%3EB%2C+C+&txtFoldersGUIDS=%7B00000000-0000-0000-0000-000000000001%7D");
  EXPECT_EQ(xml, CString(kHead) +
                     u"FindByKeyword</View></Meta><Articles><CategoryPath>A-&gt;B</CategoryPath><CategoryPath>C"
                     u"</CategoryPath><Sort><asc>ArtTheme</asc></Sort><?FindXMLSort?></Articles></KelmirFind>");
}

TEST_F(FindDlgFixture, ABadCombinationShowsTheParserTextAndSendsNothing) {
  // The operator AND has nothing to its right, so the parser rejects the text and no document goes
  // out.
  Submit(u"submit://FindQueriesCombiner?txtCombQuery=%3CA%3E+AND");
  EXPECT_TRUE(dlg.shown.empty());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_FALSE(boxes.Boxes()[0].text.empty());
  const CString xml = Submit(u"submit://FindQueriesCombiner?txtCombQuery=+%3CA%3E+OR+%3CB%3E+");
  EXPECT_TRUE(xml.Find(u"<Combine>&lt;A&gt; OR &lt;B&gt;</Combine>") > 0) << xml;
}

TEST_F(FindDlgFixture, TheViewGoesOnlyToOurPages) {
  struct Case {
    std::u16string url;
    bool cancelled;
  } cases[] = {
      {u"http://example.com/", true},
      {u"file:///etc/passwd", true},
      {u"res://" + std::u16string(CFindDlg::GetHtmlResUrl(u"").GetString()).substr(6) + u"find_doc.htm", false},
      {u"about:blank", false},
      {u"javascript:AddQuery('x')", false},
      {u"help://help/", true},
      {u"help://help/more", true},
  };
  for (const Case& c : cases) {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    dlg.OnBeforeNavigate2(c.url, &cancel);
    EXPECT_EQ(cancel != VARIANT_FALSE, c.cancelled) << CString(c.url.c_str());
  }
}

TEST_F(FindDlgFixture, RoleListsKeepTheirNamesAndShowRoleNamesLiterally) {
  AddRole(u"<b>x</b>", 1);
  // This role name is itself a placeholder. Were names inserted raw and the page searched again
  // after each insertion, it would be expanded into a list called chkA.
  AddRole(u"<KELMIR::USERSLIST NAME=\"chkA\">", 0);
  const CString page = Filled(u"<p><KELMIR::USERSLIST NAME=\"chkOne\"></p><p><KELMIR::USERSLISTPERSONAL NAME=\"chkTwo\"></p>");
  EXPECT_TRUE(page.Find(u"name=chkOne") > 0);
  EXPECT_TRUE(page.Find(u"name=chkTwo") > 0);
  EXPECT_TRUE(page.Find(u"&lt;b&gt;x&lt;/b&gt;") > 0) << page;
  EXPECT_TRUE(page.Find(u"&lt;KELMIR::USERSLIST NAME=&quot;chkA&quot;&gt;") > 0) << page;
  EXPECT_EQ(page.Find(u"name=chkA"), -1) << "a role's name never becomes a list";
  EXPECT_EQ(page.Find(u"<b>"), -1);
}

TEST_F(FindDlgFixture, TheSearchTextAndTitlesAreEscapedAndTheNoCategoryRowIsLast) {
  MCategoryEx c;
  man.GetCategories(ctyGeneric)->New(c);
  c.SetName(u"Q&A's");
  c.Update();
  dlg.SetZDSearch(u"say \"hi\" <b>'");
  const CString page = Filled(u"<input name=txtZDFind value=\"<KELMIR::ZDFINDVAL>\"><KELMIR::CATEGORIESTREE>");
  EXPECT_TRUE(page.Find(u"value=\"say &quot;hi&quot; &lt;b&gt;&#39;\"") > 0) << page;
  EXPECT_TRUE(page.Find(u"Q&amp;A&#39;s") > 0) << page;
  const int noCategory = page.Find(u"value=0 name=chkCategories");
  EXPECT_GT(noCategory, page.Find(u"Q&amp;A"));

  // The placeholder is still in the page when it is loaded, so filling is part of loading. The
  // attribute is then read back through the HTML parser, which undoes one level of escaping; a
  // second level would show as entities in the value.
  dlg.m_pBrowser->LoadHtml(_bstr_t(u"<html><body><input name=\"txtZDFind\" value=\"<KELMIR::ZDFINDVAL>\"></body></html>"));
  Pump();
  _variant_t value;
  dlg.GetElement(u"txtZDFind")->getAttribute(_bstr_t(u"value"), 0, &value);
  EXPECT_EQ(CString(static_cast<const char16_t*>(value.bstrVal)), CString(u"say \"hi\" <b>'")) << "the text survives as typed";
}

TEST_F(FindDlgFixture, TheTypeFlagsApplyToEveryLoadedPage) {
  // The flags are set before the page is loaded and take effect on the page once it has arrived,
  // so Pump has to run before the elements are examined.
  dlg.AddType(CFindDlg::SubmitHidden | CFindDlg::ReadOnly);
  dlg.m_pBrowser->LoadHtml(_bstr_t(u"<html><body><form name=F><input name=txtA value=1>"
                                   u"<input type=submit id=cmdSubmit value=Go></form></body></html>"));
  Pump();
  IHTMLElementPtr submit = dlg.GetElement(u"cmdSubmit");
  ASSERT_TRUE(submit);
  _com_ptr_t<IHTMLStyle> style;
  submit->get_style(&style);
  _bstr_t display;
  style->get_display(display.GetAddress());
  EXPECT_EQ(CString(static_cast<const char16_t*>(display)), CString(u"none"));
  IHTMLInputElementPtr field;
  dlg.GetElement(u"txtA")->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&field));
  VARIANT_BOOL disabled = VARIANT_FALSE;
  field->get_disabled(&disabled);
  EXPECT_NE(disabled, VARIANT_FALSE) << "a read-only page takes no input";
}

TEST_F(FindDlgFixture, AQueryLinkAddsItsDecodedTitleToTheCombination) {
  MArticleExPtr folder = man.GetArticles(queryFolders)->New();
  folder->SetTitleUser(u"Q'1 <x>");
  folder->Update();
  CFindDlg::StoreSubmitFolder(man, u"<KelmirFind/>", 0);  // a search folder to list
  const CString list = Filled(u"<KELMIR::QUERIES>");
  // The link passes the title in angle brackets, the form in which a combination names a query.
  // They are escaped because the script stands in an HTML attribute.
  EXPECT_TRUE(list.Find(u"javascript:AddQuery('&lt;") > 0) << list;
  // After HTML decoding, the argument of AddQuery has an apostrophe inside its single quotes. The
  // whole title must arrive in the field, so the argument may not end at that first apostrophe.
  dlg.m_pBrowser->LoadHtml(_bstr_t(
      u"<html><body><input name=txtCombQuery value=\"&lt;A&gt; OR\">"
      u"<a id=q href=\"javascript:AddQuery('&lt;Q&#39;1 &lt;x&gt;&gt;')\">Q</a></body></html>"));
  Pump();
  IHTMLElementPtr anchor = dlg.GetElement(u"q");
  ASSERT_TRUE(anchor);
  anchor->click();
  Pump();
  _variant_t value;
  dlg.GetElement(u"txtCombQuery")->getAttribute(_bstr_t(u"value"), 0, &value);
  EXPECT_TRUE(CString(static_cast<const char16_t*>(value.bstrVal)).Find(u"<A> OR <Q'1 <x>>") == 0)
      << CString(static_cast<const char16_t*>(value.bstrVal));
}

TEST_F(FindDlgFixture, SearchFoldersTakeTheFirstFreeNumber) {
  const CString base = CStringResource(2222);
  auto folder = [&](const CString& title) {
    MArticleExPtr f = man.GetArticles(queryFolders)->New();
    f->SetTitleUser(title);
    f->Update();
  };
  // The title without a number and those with 1 to 3 are taken, so the new folder gets 4.
  folder(base);
  for (int n = 1; n <= 3; ++n) {
    CString t;
    t.Format(u"%s %d", base.GetString(), n);
    folder(t);
  }
  MArticleExPtr made = CFindDlg::StoreSubmitFolder(man, u"<KelmirFind/>", 33225);
  EXPECT_EQ(made->GetTitleUser(), base + u" 4");
  EXPECT_EQ(CFindDlg::FolderViewTypeByViewID(33225), 4u);
}

}  // namespace
}  // namespace kel::test
