// The find dialog's pages of KelmirHtmlRes as the dialog shows them: the first page
// leads to every form page and each form page back to it, no page keeps a placeholder
// after the fill (in a theme and over all themes), and each form submits the document
// of its kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/find/FindDlg.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Drives the find dialog over a fresh database with one theme and one category, and checks where
// its links lead, what its filled pages contain and what its forms submit. The fixture builds the
// dialog inside a plain popup window; the tests then open pages, click elements by name and read
// the location or the body back. Submitted documents end in the overridden ShowSubmit, which
// records them for comparison. Navigation and clicks are followed by PumpUi, because the page is
// read straight afterwards.
class RecordingFindDlg : public FindDlg::CFindDlg {
 public:
  using CFindDlg::CFindDlg;
  // One entry per submit, in order: the document's text, copied from the pointer, and the view id.
  // A test that counts entries has to clear the list first.
  std::vector<std::pair<std::u16string, unsigned>> shown;

 protected:
  // The base method is not called, so a submit goes no further than this list. The text must not
  // be null, since a string is built from it.
  void ShowSubmit(const char16_t* xml, unsigned viewId) override { shown.emplace_back(xml, viewId); }
};

// The first page is missing here on purpose: the placeholder test appends it to its own copy. A
// new form page belongs in this list and in the link table of the first test.
constexpr const char16_t* kFormPages[] = {u"find_datatype.htm",      u"find_doc.htm",     u"find_fulltext.htm",
                                          u"find_keyword.htm",       u"find_othercriteria.htm",
                                          u"find_quercombiner.htm"};

class FindPagesTest : public ::testing::Test {
 protected:
  // The order matters: the theme row must exist before the login to it, and the category is made
  // while that theme is logged in. If the final ASSERT fails, gtest skips the test body but still
  // runs TearDown.
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
    MCategoryEx c;
    man.GetCategories(ctyGeneric)->New(c);
    c.SetName(u"Budget");
    c.Update();
    category = c.GetID();
    top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 420, 560, nullptr, nullptr, nullptr,
                          nullptr);
    RECT rc{0, 0, 420, 560};
    ASSERT_TRUE(dlg.Create(top, rc, nullptr, WS_CHILD | WS_VISIBLE));
  }
  // Destroying the popup destroys its child, the dialog's window, while the dlg object still
  // exists; members are destructed after TearDown.
  void TearDown() override { DestroyWindow(top); }

  std::u16string Location() {
    _bstr_t url;
    dlg.m_pBrowser->get_LocationURL(url.GetAddress());
    const char16_t* p = url;
    // A string built from a null pointer is undefined behaviour, so a missing address becomes an
    // empty text.
    return p ? std::u16string(p) : std::u16string();
  }
  // Gives an empty text both for a page without a body and for an empty body, so a search for
  // something unwanted in it proves nothing until the text is known not to be empty.
  std::u16string Body() {
    IHTMLElementPtr body = dlg.GetBody();
    _bstr_t html;
    if (body) body->get_innerHTML(html.GetAddress());
    const char16_t* p = html;
    return p ? std::u16string(p) : std::u16string();
  }
  void Open(const char16_t* page) {
    dlg.Navigate2(FindDlg::CFindDlg::GetHtmlResUrl(page));
    PumpUi();
  }
  void Click(const char16_t* name) {
    IHTMLElementPtr e = dlg.GetElement(name);
    // ASSERT leaves this helper but not the calling test, which goes on with its next step after
    // the failure is recorded. The same holds for Set and Choose.
    ASSERT_TRUE(e) << CString(name).ToUtf8();
    e->click();
    PumpUi();
  }
  void Set(const char16_t* name, const char16_t* value) {
    IHTMLElementPtr e = dlg.GetElement(name);
    ASSERT_TRUE(e) << CString(name).ToUtf8();
    e->setAttribute(_bstr_t(u"value"), _variant_t(value), 0);
  }
  // Chooses the entry of that value in a list, as the user does.
  void Choose(const char16_t* name, const char16_t* value) {
    IHTMLElementPtr e = dlg.GetElement(name);
    ASSERT_TRUE(e) << CString(name).ToUtf8();
    IHTMLInputElementPtr list;
    e->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&list));
    ASSERT_TRUE(list) << CString(name).ToUtf8();
    list->put_value(_bstr_t(value));
    _bstr_t chosen;
    // The value is read back because a list may not take a value it has no entry for; the
    // comparison through CString compares the texts, not the pointers.
    list->get_value(chosen.GetAddress());
    ASSERT_EQ(CString(static_cast<const char16_t*>(chosen)), CString(value)) << "the page offers it";
  }
  static bool EndsWith(const std::u16string& s, const std::u16string& end) {
    // The size is tested first because the subtraction is unsigned: with sizes 2 and 3 it would
    // wrap to a huge position and compare would throw. The comparison is case-sensitive, so the
    // tests spell FIND_TOP.HTM in capitals.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  }

  std::string path = NewDatabaseFile("findpages");
  MManagerEx man;
  long category = 0;
  HWND top = nullptr;
  // Takes the address of man, so it has to be declared after it; it is then also destroyed before
  // it.
  RecordingFindDlg dlg{&man};
};

TEST_F(FindPagesTest, TheFirstPageLeadsToEveryFormAndEachFormBack) {
  // Without a saved search there is nothing to combine: the link does nothing.
  dlg.ShowFirstPage();
  PumpUi();
  Click(u"lnkQueriesCombiner");
  EXPECT_TRUE(EndsWith(Location(), u"/FIND_TOP.HTM"));
  // Stores one search so that the combiner link, the last row of the table, has something to open.
  FindDlg::CFindDlg::StoreSubmitFolder(man, u"<KelmirFind/>", 0);
  const struct {
    const char16_t* link;
    const char16_t* page;
    const char16_t* form;
  } links[] = {
      {u"lnkFullText", u"find_fulltext.htm", u"FindFullText"},
      {u"lnkItemType", u"find_datatype.htm", u"FindItemType"},
      {u"lnkDoc", u"find_doc.htm", u"FindDoc"},
      {u"lnkKeyword", u"find_keyword.htm", u"FindByKeyword"},
      {u"lnkOtherCriteria", u"find_othercriteria.htm", u"FindOtherCriteria"},
      {u"lnkQueriesCombiner", u"find_quercombiner.htm", u"FindQueriesCombiner"},
  };
  for (const auto& l : links) {
    dlg.ShowFirstPage();
    PumpUi();
    ASSERT_TRUE(EndsWith(Location(), u"/FIND_TOP.HTM")) << CString(Location().c_str()).ToUtf8();
    Click(l.link);
    EXPECT_TRUE(EndsWith(Location(), std::u16string(u"/") + l.page)) << CString(Location().c_str()).ToUtf8();
    EXPECT_NE(Body().find(std::u16string(u"submit://") + l.form), std::u16string::npos) << CString(l.page).ToUtf8();
    Click(u"cmdBack");
    EXPECT_TRUE(EndsWith(Location(), u"/FIND_TOP.HTM")) << CString(l.page).ToUtf8();
  }
}

TEST_F(FindPagesTest, NoPageKeepsAPlaceholderInAThemeOrOverAllThemes) {
  for (bool overThemes : {false, true}) {
    dlg.SetType(overThemes ? unsigned{FindDlg::CFindDlg::OverThemes} : 0u);
    // Quotes and angle brackets have a meaning in HTML, so the pages are filled with a text that
    // cannot be pasted in as it is.
    dlg.SetZDSearch(u"a \"quoted\" <text>");
    std::vector<const char16_t*> pages(std::begin(kFormPages), std::end(kFormPages));
    pages.push_back(u"FIND_TOP.HTM");
    for (const char16_t* page : pages) {
      Open(page);
      const std::u16string body = Body();
      ASSERT_FALSE(body.empty()) << CString(page).ToUtf8();
      // (The folder fields' markers stay over all themes, where the row is not shown.)
      EXPECT_EQ(body.find(u"KELMIR::"), std::u16string::npos)
          << CString(page).ToUtf8() << (overThemes ? " over all themes" : "") << "\n" << CString(body.c_str()).ToUtf8();
    }
  }
  // Over all themes the category tree is the path picker.
  Open(u"find_keyword.htm");
  // The dialog is still set to OverThemes here, because the loop's last round was the one over all
  // themes.
  EXPECT_TRUE(dlg.GetElement(u"cmdCategories"));
  EXPECT_TRUE(dlg.GetElement(u"txtCategories"));
}

TEST_F(FindPagesTest, EachFormSubmitsTheDocumentOfItsKind) {
  const struct {
    const char16_t* page;
    std::vector<const char16_t*> clicks;
    std::vector<std::pair<const char16_t*, const char16_t*>> choices;  // select, value
    unsigned view;
    // Pieces looked for one by one, so their order is free; only tags written in one piece, such
    // as ArtMarked and ArtRead, must follow each other directly.
    std::vector<const char16_t*> parts;
  } cases[] = {
      {u"find_datatype.htm", {u"chkArtTypeTask", u"chkIsTaskState", u"chkTaskState"}, {}, 33225,
       {u"<View>FindItemType</View>", u"<Type>Task</Type>", u"<TaskState>NotStarted</TaskState>"}},
      {u"find_datatype.htm", {u"chkArtTypeTicket"}, {{u"optTicketStatus", u"Opened"}}, 33222,
       {u"<Type>Ticket</Type>", u"<TicketStatus>Opened</TicketStatus>"}},
      {u"find_fulltext.htm", {u"chkArtTypeDoc"}, {}, 33205, {u"<View>FindFullText</View>", u"<Type>Document</Type>"}},
      {u"find_othercriteria.htm", {u"chkIsSpecialType"}, {{u"optArtMarked", u"Marked"}, {u"optArtRead", u"Unread"}},
       33198, {u"<View>FindOtherCriteria</View>", u"<ArtMarked>Marked</ArtMarked><ArtRead>Unread</ArtRead>"}},
      {u"find_keyword.htm", {}, {}, 33198, {u"<View>FindByKeyword</View>", u"<Category>"}},
      {u"find_doc.htm", {u"chkArtHidden", u"chkIsDocLoc"}, {{u"optDocLocalAvail", u"Available"}, {u"optDocLoc", u"InTDA"}},
       33205,
       {u"<View>FindDoc</View>", u"<Type>Hidden</Type>", u"<DocLocalAvail>Available</DocLocalAvail>",
        u"<DocLocType>InTDA</DocLocType>"}},
  };
  for (const auto& c : cases) {
    dlg.shown.clear();
    Open(c.page);
    for (const char16_t* box : c.clicks) Click(box);
    for (const auto& [select, value] : c.choices) Choose(select, value);
    if (CString(c.page) == u"find_keyword.htm") {
      // The category's box in the generated tree.
      IHTMLElementPtr box = dlg.GetElement(u"chkCategories");
      ASSERT_TRUE(box);
      box->click();
      PumpUi();
    }
    // The page itself decides whether the search text is tested: without a txtZDFind field the
    // step and its check are left out.
    const bool text = static_cast<bool>(dlg.GetElement(u"txtZDFind"));
    if (text) Set(u"txtZDFind", u"plan");
    Click(u"cmdSubmit");
    // Must stop the test, since the next lines read the first entry.
    ASSERT_EQ(dlg.shown.size(), 1u) << CString(c.page).ToUtf8();
    EXPECT_EQ(dlg.shown[0].second, c.view) << CString(c.page).ToUtf8();
    for (const char16_t* part : c.parts)
      EXPECT_NE(dlg.shown[0].first.find(part), std::u16string::npos)
          << CString(c.page).ToUtf8() << ": " << CString(dlg.shown[0].first.c_str()).ToUtf8();
    if (text) {
      EXPECT_NE(dlg.shown[0].first.find(u"<Text>plan</Text>"), std::u16string::npos) << CString(c.page).ToUtf8();
    }
  }
}

}  // namespace
}  // namespace kel::test
