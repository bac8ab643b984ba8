// The article property frame over pages 101-103 of KelTestRes (edits 1010, 1020,
// 1030; box 1021): pages made when shown, the read-only caption and pages, one store
// per made page with the refresh hint from the last, refusals that keep the sheet
// open, the start page, help and the page utilities.
#include <gtest/gtest.h>

#include <map>

#include "kelmirshare/dialogs/Property.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/atl/AtlDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Keyboard.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/RecordingHelpViewer.h"

namespace {

using kel::test::Fmt;
using QelDataMan::MArticleEx;

// Opens a three-page property sheet on an article of the test database, works it with messages,
// and checks the stored title, the hints sent and the message boxes raised. TitlePage moves the
// title between the article and its edit and counts its calls in a Log that the sheet hands to its
// pages. The fixture points the dialog templates at KelTestRes and sends message boxes to a
// recorder. Open calls Init before Create, and a test destroys its window at the end, while the
// sheet and article, both locals, still exist.
HMODULE FrameTestRes() {
  static HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  return res;
}

// What the pages did, by template id.
struct Log {
  // applied counts attempts, stored only those that succeeded on a writable page. Reading with []
  // adds a zero entry, so a comparison of a whole map has to come before such reads of it.
  std::map<unsigned, int> applied, stored, leftReadOnly;
  std::map<unsigned, bool> lastFlag;
};

// A page whose edit holds the article's title.
class TitlePage : public MPropPage {
 public:
  // The page keeps references to the log and, through its base, the article, so both must outlive
  // the sheet.
  TitlePage(unsigned id, int edit, MArticleEx& article, Log& log) : MPropPage(id, article), m_edit(edit), m_log(log) {}
  // The three pages show the same title in edits of their own, so when several are made, the one
  // that writes last decides it.
  void DataExchange(DataExDirection dir) override {
    if (dir == ddxToControls)
      ::SetDlgItemTextW(m_hWnd, m_edit, m_article.GetTitle());
    else
      m_article.SetTitle(GetDlgItemTextW(m_edit));
  }
  bool DataCheck() override { return CheckEnteredEmpty(m_edit, 2011); }
  // The attempt is counted before the refusal, which returns without calling the base, so a
  // refusing page stores nothing.
  bool DataApply(bool last) override {
    ++m_log.applied[GetResource()];
    m_log.lastFlag[GetResource()] = last;
    if (refuse) return false;
    const bool stored = MPropPage::DataApply(last);
    if (stored && !IsReadOnly()) ++m_log.stored[GetResource()];
    return stored;
  }
  void DataExchangeOutReadOnly() override { ++m_log.leftReadOnly[GetResource()]; }
  bool refuse = false;

 private:
  int m_edit;
  Log& m_log;
};

class FrameTestSheet : public MProperty {
 public:
  FrameTestSheet(QelDataMan::MManagerEx& man, MArticleEx& article, Log& log) : MProperty(man, article, 2011), m_log(log) {}
  // The cast holds because InitPages appends nothing but TitlePage. Index 0 is template 101, and
  // the pages must have been appended before this is called.
  TitlePage& Page(size_t i) { return static_cast<TitlePage&>(*m_pages[i]); }

 protected:
  void InitPages() override {
    AppendPage(std::make_unique<TitlePage>(101, 1010, m_article, m_log));
    AppendPage(std::make_unique<TitlePage>(102, 1020, m_article, m_log));
    AppendPage(std::make_unique<TitlePage>(103, 1030, m_article, m_log));
  }
  Log& m_log;
};

class PropertyFrameTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    ASSERT_NE(FrameTestRes(), nullptr);
    previous_ = ATL::GetDialogInstanceSource();
    ATL::SetDialogInstanceSource(&FrameTestRes);
    ManLightTestBase::SetUp();
  }
  void TearDown() override {
    ManLightTestBase::TearDown();
    // The source is global, so it is put back for later tests, after the base has finished its own
    // clean-up.
    ATL::SetDialogInstanceSource(previous_);
  }
  // Opens the sheet modeless on page startId.
  HWND Open(FrameTestSheet& sheet, unsigned startId = 0) {
    // startId is a template id, not an index: 102 opens the page at index 1. With 0 the sheet
    // starts on its first page.
    sheet.Init(startId, true);
    return sheet.Create(nullptr);
  }
  static HWND PageWindow(HWND sheet, int i) {
    return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, i, 0));
  }
  static HWND Current(HWND sheet) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
  static void Press(HWND sheet, int id) {
    SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(sheet, id)));
  }
  static CString Text(HWND window) {
    char16_t buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    return CString(buffer);
  }
  // Asks the database directly, so an unsaved change in the article object cannot pass for a
  // stored one.
  CString StoredTitle(long id) {
    return kel::test::QueryValue(m.Dao(), Fmt(u"SELECT ArtTitle FROM Article WHERE ArtID=%d", static_cast<int>(id))).Text();
  }

  kel::ui::RecordingMessageBoxService boxes;
  // A real box would wait for a click. This holds the address of boxes, which is declared first
  // and so outlives it.
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  kel::test::HintRecorder hints;
  Log log;
  ATL::DialogInstanceSource previous_ = nullptr;
};

TEST_F(PropertyFrameTest, OnlyTheShownPageStoresAndItSendsTheChangeHint) {
  MArticleEx article(&man, MakeArticle(QelDataMan::artComment, u"Old").GetID());
  FrameTestSheet sheet(man, article, log);
  HWND h = Open(sheet);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Text(h), CString(CStringResource(2011)));
  ASSERT_NE(PageWindow(h, 0), nullptr);
  EXPECT_EQ(PageWindow(h, 1), nullptr);
  EXPECT_EQ(PageWindow(h, 2), nullptr);
  EXPECT_EQ(Text(GetDlgItem(PageWindow(h, 0), 1010)), CString(u"Old"));
  SetDlgItemTextW(PageWindow(h, 0), 1010, u"New title");
  Press(h, IDOK);
  EXPECT_FALSE(IsWindowVisible(h));
  // Pages 102 and 103 were never shown, so 101 is the one page that stores and is also the last.
  EXPECT_EQ(log.stored, (std::map<unsigned, int>{{101, 1}}));
  EXPECT_TRUE(log.lastFlag[101]);
  EXPECT_EQ(StoredTitle(article.GetID()), CString(u"New title"));
  ASSERT_EQ(hints.hints.size(), 1u);
  ASSERT_TRUE(hints.hints[0].has_value());
  EXPECT_EQ(hints.hints[0]->action, MRefreshHint::Changed);
  EXPECT_EQ(hints.hints[0]->ids, std::vector<LONG>{static_cast<LONG>(article.GetID())});
  DestroyWindow(h);
}

TEST_F(PropertyFrameTest, ANewArticleIsCreatedByTheFirstPageAndTheLastMadePageSendsTheHint) {
  // With one page made, the page that creates the article is also the last, so the hint is
  // Created. With two, 101 creates it, and 102 stores an article that exists by then and sends
  // Changed.
  struct Case {
    bool showSecond;
    MRefreshHint::Action hint;
  } cases[] = {{false, MRefreshHint::Created}, {true, MRefreshHint::Changed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.showSecond);
    // Both rounds share the fixture's recorder and log, so leftovers of the first would spoil the
    // counts of the second.
    hints.hints.clear();
    log = Log{};
    MArticleEx article(&man);
    article.ArtType = QelDataMan::artComment;
    article.SetTitle(u"Fresh");
    FrameTestSheet sheet(man, article, log);
    HWND h = Open(sheet);
    if (c.showSecond) {
      ASSERT_TRUE(SendMessageW(h, PSM_SETCURSEL, 1, 0));
    }
    Press(h, IDOK);
    EXPECT_GT(article.GetID(), 0);
    EXPECT_EQ(log.stored[101], 1);
    EXPECT_EQ(log.stored[102], c.showSecond ? 1 : 0);
    // This can fail only in the second round, where 102 is made too and 101 must not be told that
    // it is the last.
    EXPECT_FALSE(log.lastFlag[101] && c.showSecond);
    ASSERT_EQ(hints.hints.size(), 1u);
    EXPECT_EQ(hints.hints[0]->action, c.hint);
    DestroyWindow(h);
  }
}

TEST_F(PropertyFrameTest, WithoutTheWriteRightTheCaptionSaysSoAndNothingIsStored) {
  const long theirs = MakeArticle(QelDataMan::artComment, u"Theirs", 1).GetID();
  MakeReadOnlyForMe(theirs);
  Relog();
  MArticleEx article(&man, theirs);
  FrameTestSheet sheet(man, article, log);
  EXPECT_EQ(sheet.GetPermission() & QelDataMan::prmWrite, 0);
  HWND h = Open(sheet);
  EXPECT_EQ(Text(h), CString(CStringResource(2011)) + u" (" + CString(CStringResource(2067)) + u")");
  HWND edit = GetDlgItem(PageWindow(h, 0), 1010);
  EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(sheet.Page(0).IsReadOnly());
  // ES_READONLY stops typing but not SetDlgItemTextW. The edit now differs from the article, so
  // the unchanged title below shows that OK stored nothing.
  SetDlgItemTextW(PageWindow(h, 0), 1010, u"Changed");
  Press(h, IDOK);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(log.leftReadOnly[101], 1);
  EXPECT_EQ(log.stored[101], 0);
  EXPECT_EQ(StoredTitle(theirs), CString(u"Theirs"));
  EXPECT_TRUE(hints.hints.empty());
  DestroyWindow(h);
}

TEST_F(PropertyFrameTest, ACheckOrAStoreThatFailsKeepsTheSheetOpenOnItsPage) {
  MArticleEx article(&man, MakeArticle(QelDataMan::artComment, u"Kept").GetID());
  FrameTestSheet sheet(man, article, log);
  HWND h = Open(sheet, 102);
  EXPECT_EQ(Current(h), PageWindow(h, 1));
  EXPECT_EQ(PageWindow(h, 0), nullptr);
  // An empty title: the check refuses with its message and the focus on the edit.
  SetDlgItemTextW(PageWindow(h, 1), 1020, u"   ");
  // Blanks count as empty, and the failed check refuses the change of page.
  EXPECT_FALSE(SendMessageW(h, PSM_SETCURSEL, 2, 0));
  EXPECT_EQ(Current(h), PageWindow(h, 1));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(GetFocus(), GetDlgItem(PageWindow(h, 1), 1020));
  // A store that fails: the sheet stays open on the current page.
  SetDlgItemTextW(PageWindow(h, 1), 1020, u"Good");
  sheet.Page(1).refuse = true;
  Press(h, IDOK);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(Current(h), PageWindow(h, 1));
  // One attempt so far: the failed check above belonged to a change of page and did not reach
  // DataApply.
  EXPECT_EQ(log.applied[102], 1);
  EXPECT_EQ(StoredTitle(article.GetID()), CString(u"Kept"));
  sheet.Page(1).refuse = false;
  Press(h, IDOK);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(StoredTitle(article.GetID()), CString(u"Good"));
  DestroyWindow(h);
}

TEST_F(PropertyFrameTest, F1ShowsTheHelpIdOrTheFirstPagesTemplateTopic) {
  WriteAppString(u"Initial", u"KelmirHelpVer", u"5.0");
  kel::test::RecordingHelpViewer help;
  // These two calls record what the viewer gets for topics 101 and 33701; the later entries 2 and
  // 3 are compared with them.
  KelmirHelp::ShowLocalKelmirHelpDlg(nullptr, 101);
  KelmirHelp::ShowLocalKelmirHelpDlg(nullptr, 33701);
  ASSERT_EQ(help.Shown().size(), 2u);
  MArticleEx article(&man, MakeArticle(QelDataMan::artComment, u"Help").GetID());
  FrameTestSheet sheet(man, article, log);
  // The sheet opens on page 103, yet F1 must show topic 101, the template of the first page, until
  // a help id is set.
  HWND h = Open(sheet, 103);
  MSG f1{PageWindow(h, 2), WM_KEYDOWN, VK_F1, 0, 0, {0, 0}};
  MSG other{PageWindow(h, 2), WM_KEYDOWN, VK_F2, 0, 0, {0, 0}};
  EXPECT_EQ(sheet.Page(2).TranslateAcceleratorW(&other), 0);
  EXPECT_EQ(sheet.Page(2).TranslateAcceleratorW(&f1), PSNRET_MESSAGEHANDLED);
  sheet.Page(2).SetHelpID(33701);
  sheet.Page(2).ShowHelp();
  const std::vector<std::string> shown = help.Shown();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[2], shown[0]);
  EXPECT_EQ(shown[3], shown[1]);
  // The setting would outlast the test, so it is removed again.
  DeleteAppKey(u"Initial", u"KelmirHelpVer");
  DestroyWindow(h);
}

TEST_F(PropertyFrameTest, DatesTextsAndButtonsThroughThePageUtilities) {
  MArticleEx article(&man, MakeArticle(QelDataMan::artComment, u"Dates").GetID());
  FrameTestSheet sheet(man, article, log);
  HWND h = Open(sheet, 102);
  TitlePage& page = sheet.Page(1);
  const CString none(CStringResource(2015));
  EXPECT_FALSE(none.IsEmpty());
  // Both values stand for no date: the box shows string 2015, reads back as 0.0 and passes as a
  // correct date.
  for (double empty : {0.0, -1.0}) {
    page.Data2TextBox(1020, empty);
    EXPECT_EQ(page.GetDlgItemTextW(1020), none);
    EXPECT_EQ(page.GetDlgItemDate(1020u), 0.0);
    EXPECT_TRUE(page.CheckCorrectDate(1020, 2011));
  }
  EXPECT_TRUE(MPropPageBase::CheckDateEmpty(u""));
  EXPECT_FALSE(MPropPageBase::CheckDateEmpty(u"x"));
  const double day = 39969.0;  // 2009-06-05
  page.Data2TextBox(1020, day);
  EXPECT_EQ(page.GetDlgItemDate(1020u), day);
  EXPECT_FALSE(page.CheckEnteredDateEmpty(1020, 2011));
  SetDlgItemTextW(page.m_hWnd, 1020, u"not a date");
  // The checks so far have raised no message; the next one must raise exactly one.
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_FALSE(page.CheckCorrectDate(1020, 2011));
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  page.SetDlgItemTextW(1020, 2011);
  EXPECT_EQ(page.GetDlgItemTextW(1020), CString(CStringResource(2011)));
  EXPECT_EQ(page.IsDlgButtonChecked(1021, 1021), 0);
  CheckDlgButton(page.m_hWnd, 1021, BST_CHECKED);
  // The range also takes in the edit 1020. The answer is the id of the checked button, or 0 when
  // none is checked, as above.
  EXPECT_EQ(page.IsDlgButtonChecked(1020, 1022), 1021);
  long flags = 0xF0;
  MPropPage::SetRemoveFlagData(flags, 0x5, 0x3F);
  // The mask is cleared first: 0xF0 without the bits of 0x3F leaves 0xC0, and adding 0x5 gives
  // 0xC5.
  EXPECT_EQ(flags, 0xC5);
  EXPECT_TRUE(page.IsPermission(QelDataMan::prmRead | QelDataMan::prmWrite));
  DestroyWindow(h);
}

}  // namespace
