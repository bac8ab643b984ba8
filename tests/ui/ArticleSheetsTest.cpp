// The article property sheets over the fixture theme: the general page's read-only
// and observe rules, the expiry right, the link page's title rule, the business case
// button, the named properties (their stored form, the name rules in the dialog and
// in a label edit, a stored text the page cannot read) and when the tracking page is
// shown.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/dialogs/sheets/ArtSheets.h"
#include "kelmirshare/dialogs/sheets/PresentPages.h"
#include "kelmirshare/dialogs/sheets/TypePages.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "platform/qtui/Presenter.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "platform/win/controls/DateCtrls.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using kel::test::Fmt;
using QelDataMan::MArticleEx;

// A sheet of one chosen first page and the common pages.
class OnePageSheet : public MArtPropertyBase {
 public:
  OnePageSheet(QelDataMan::MManagerEx& man, MArticleEx& article, std::unique_ptr<MPropPage> page)
      : MArtPropertyBase(man, article, 2191), m_first(std::move(page)) {}

 protected:
  void InitPages() override {
    AppendPage(std::move(m_first));
    MArtPropertyBase::InitPages();
  }
  std::unique_ptr<MPropPage> m_first;
};

class ArticleSheetsTest : public kel::test::ManLightTestBase {
 protected:
  void Relog() {
    LoginTo(theme);
    man.Logout(true);
    man.Open(CString::FromUtf8(m.path));
    man.Login(theme, false);
  }
  HWND Open(MProperty& sheet, unsigned startId = 0) {
    sheet.Init(startId, true);
    HWND h = sheet.Create(nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  static HWND PageWindow(HWND sheet, int i) {
    return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, i, 0));
  }
  static void Press(HWND window, int id) {
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
  }
  static CString Text(HWND window) {
    char16_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return CString(buffer);
  }
  static CString ItemText(HWND page, int id) { return Text(GetDlgItem(page, id)); }
  CString Stored(long id, const char16_t* column) {
    return kel::test::QueryValue(m.Dao(), Fmt(u"SELECT %s FROM Article WHERE ArtID=%d", column, static_cast<int>(id)))
        .Text();
  }
  bool Observed(long id) {
    MArticleEx fresh(&man, id);
    return fresh.IsModInfoSet(QelDataMan::modifyObserve);
  }
  // The user's own row on the article with these rights only.
  void SetMyRights(long id, int write, int relation, int remove) {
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
  static std::u16string Message(int id) { return CString(CStringResource(id)).GetString(); }

  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  kel::test::HintRecorder host;
};

TEST_F(ArticleSheetsTest, AReadOnlyUserMayChangeOnlyTheObserveMarkAndOnlyAChangeIsStored) {
  const long theirs = MakeArticle(QelDataMan::artTask, u"Theirs", 1).GetID();
  MakeReadOnlyForMe(theirs);
  Relog();
  struct Case {
    bool tick;
    bool observed;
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
    SetDlgItemTextW(page, MEditDefPage1::kTitle, u"Changed");
    if (c.tick) CheckDlgButton(page, MEditDefPage1::kObserve, BST_CHECKED);
    Press(h, IDOK);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(Observed(theirs), c.observed);
    EXPECT_EQ(Stored(theirs, u"ArtTitle"), CString(u"Theirs"));
    ASSERT_EQ(host.hints.size(), c.hints);
    if (c.hints) EXPECT_EQ(host.hints[0]->action, MRefreshHint::Changed);
    DestroyWindow(h);
  }
}

TEST_F(ArticleSheetsTest, WithoutTheDeleteRightTheExpiryIsShownDisabledAndNeverWritten) {
  MArticleEx made = MakeArticle(QelDataMan::artComment, u"Note", 1);
  Sql(Fmt(u"UPDATE Article SET ArtExpires=47000 WHERE ArtID=%d", static_cast<int>(made.GetID())));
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
  SendMessageW(GetDlgItem(page, MEditDefPage1::kExpiry), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&other));
  SetDlgItemTextW(page, MEditDefPage1::kTitle, u"Renamed");
  Press(h, IDOK);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(Stored(made.GetID(), u"ArtTitle"), CString(u"Renamed"));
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
  SetDlgItemTextW(PageWindow(h, 0), MEditDefPage1::kTitle, u"  ");
  Press(h, IDOK);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Message(1014)});
  EXPECT_EQ(Stored(article.GetID(), u"ArtTitle"), CString(u"Meeting"));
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
  EXPECT_EQ(ItemText(page, MEditDefPage1::kTitle), CString());
  SetFocus(titleEdit);
  kel::test::PumpUi();
  EXPECT_EQ(ItemText(page, MEditDefPage1::kTitle), CString(u"http://kelmir.example/a"));
  // A title the user typed is never replaced.
  SetDlgItemTextW(page, MEditDefPage1::kTitle, u"Kelmir");
  SetFocus(urlEdit);
  SendMessageW(urlEdit, EM_SETSEL, 100, 100);
  QTest::keyClicks(url, "b");
  kel::test::PumpUi();
  SetFocus(titleEdit);
  kel::test::PumpUi();
  EXPECT_EQ(ItemText(page, MEditDefPage1::kTitle), CString(u"Kelmir"));
  Press(h, IDOK);
  ASSERT_GT(article.GetID(), 0);
  EXPECT_EQ(Stored(article.GetID(), u"ArtTitle"), CString(u"Kelmir"));
  MArticleEx stored(&man, article.GetID());
  EXPECT_EQ(QelDataMan::CURL(&stored).GetURL(), CString(u"http://kelmir.example/ab"));
  ASSERT_FALSE(host.hints.empty());
  EXPECT_EQ(host.hints.back()->action, MRefreshHint::Created);
  DestroyWindow(h);
}

TEST_F(ArticleSheetsTest, TheCaseButtonAsksForANewTicketOnlyForAStoredCase) {
  MArticleEx unstored(&man);
  unstored.SetType(QelDataMan::artBusinessCase);
  const long storedId = MakeArticle(QelDataMan::artBusinessCase, u"Case").GetID();
  MArticleEx stored(&man, storedId);
  for (MArticleEx* article : {&unstored, &stored}) {
    OnePageSheet sheet(man, *article, std::make_unique<MEditWFCasePage>(*article, nullptr));
    HWND h = Open(sheet);
    HWND page = PageWindow(h, 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, MEditDefPage1::kCategories)));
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
  EXPECT_EQ(NamedProps::Write(rows), CString(u"<A>&lt;x</A><B></B>"));
  EXPECT_EQ(NamedProps::Write({{u"Q", u"a&b\"c'd>"}}), CString(u"<Q>a&amp;b&quot;c&apos;d&gt;</Q>"));
  EXPECT_EQ(NamedProps::Write({}), CString());
  EXPECT_EQ(NamedProps::Read(u"<A>&lt;x</A><B></B>"), rows);
  EXPECT_TRUE(NamedProps::Read(u"").empty());
  EXPECT_THROW(NamedProps::Read(u"<A>x</B>"), XMLParse::XMLError);
  EXPECT_THROW(NamedProps::Read(u"<Fine>2</Fine><A>x</B>"), XMLParse::XMLError);
}

TEST(NamedPropsForm, ANameMustBeAnXmlName) {
  struct Case {
    const char16_t* name;
    long message;
  } cases[] = {{u"", 1029}, {u"   ", 1029}, {u"1x", 1579}, {u"-x", 1554}, {u"a b", 1554}, {u"a<b", 1554},
               {u"_a-1", 0},  {u"Priority", 0}, {u" Owner ", 0}};
  for (const Case& c : cases) EXPECT_EQ(NamedProps::CheckName(c.name), c.message) << CString(c.name).ToUtf8();
}

TEST_F(ArticleSheetsTest, ThePropertyDialogRefusesNamesThatAreNoXmlNamesAndTheListStoresTheRows) {
  MArticleEx article(&man, MakeArticle(QelDataMan::artTask, u"Props").GetID());
  MEditTask sheet(man, article);
  HWND h = Open(sheet, 276);
  HWND page = PageWindow(h, 1);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, MArtPresentPropsPage::kDelete)));
  std::vector<std::u16string> refusals;
  kel::test::ModalSteps steps([&](HWND dialog) {
    for (const char16_t* bad : {u"", u"1x", u"-x", u"a b"}) {
      SetDlgItemTextW(dialog, CPropertyDlg::kName, bad);
      Press(dialog, IDOK);
      EXPECT_TRUE(IsWindow(dialog));
      EXPECT_EQ(GetFocus(), GetDlgItem(dialog, CPropertyDlg::kName));
    }
    SetDlgItemTextW(dialog, CPropertyDlg::kName, u"Owner");
    SetDlgItemTextW(dialog, CPropertyDlg::kValue, u"<x");
    Press(dialog, IDOK);
  });
  Press(page, MArtPresentPropsPage::kAdd);
  EXPECT_TRUE(steps.Ran());
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{Message(1029), Message(1579), Message(1554), Message(1554)}));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, MArtPresentPropsPage::kDelete)));
  // A name edited in place follows the same rules.
  boxes.Clear();
  char16_t bad[] = u"1x";
  NMLVDISPINFOW info{};
  info.hdr.hwndFrom = GetDlgItem(page, MArtPresentPropsPage::kList);
  info.hdr.idFrom = MArtPresentPropsPage::kList;
  info.hdr.code = LVN_ENDLABELEDITW;
  info.item.pszText = bad;
  EXPECT_EQ(SendMessageW(page, WM_NOTIFY, MArtPresentPropsPage::kList, reinterpret_cast<LPARAM>(&info)), FALSE);
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Message(1579)});
  Press(h, IDOK);
  EXPECT_FALSE(IsWindowVisible(h));
  MArticleEx stored(&man, article.GetID());
  EXPECT_EQ(stored.GetNamedProps(), CString(u"<Owner>&lt;x</Owner>"));
  DestroyWindow(h);
}

TEST_F(ArticleSheetsTest, AStoredTextThePageCannotReadIsShownAsAnErrorAndKeptUnlessEdited) {
  const CString unreadable(u"<Fine>2</Fine><A>x</B>");
  MArticleEx made = MakeArticle(QelDataMan::artTask, u"Odd");
  made.SetNamedProps(unreadable);
  made.Update();
  for (bool edit : {false, true}) {
    SCOPED_TRACE(edit);
    boxes.Clear();
    MArticleEx article(&man, made.GetID());
    MEditTask sheet(man, article);
    HWND h = Open(sheet, 276);
    HWND page = PageWindow(h, 1);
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
    EXPECT_EQ(stored.GetNamedProps(), edit ? CString(u"<New>v</New>") : unreadable);
    DestroyWindow(h);
  }
}

TEST_F(ArticleSheetsTest, TheTrackingPageIsShownOnlyWhenAnotherRoleWasAskedForAReceipt) {
  struct Case {
    short share;
    bool otherReceipt;
    bool myReceipt;
    bool shown;
  } cases[] = {{0, true, false, false}, {1, false, true, false}, {1, true, false, true}, {-3, true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.share << c.otherReceipt << c.myReceipt);
    const long id = MakeArticle(QelDataMan::artTask, u"Shared", c.share).GetID();
    Sql(Fmt(u"DELETE FROM Permission WHERE ArtID=%d", static_cast<int>(id)));
    Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermRead, PermWrite, PermRelation, PermDelete, PermReceipt) "
            u"VALUES (%d, %d, 1, 1, 1, 1, %d), (%d, %d, 1, 0, 0, 0, %d)",
            static_cast<int>(id), static_cast<int>(me), c.myReceipt ? 1 : 0, static_cast<int>(id),
            static_cast<int>(other), c.otherReceipt ? 1 : 0));
    MArticleEx article(&man, id);
    EXPECT_EQ(MTrackingPropsPage::IsNeedShowed(article), c.shown);
    MEditTask sheet(man, article);
    sheet.Init(0, true);
    EXPECT_EQ(sheet.PageObjectCount(), c.shown ? 3u : 2u);
  }
  MArticleEx fresh(&man);
  fresh.SetType(QelDataMan::artTask);
  EXPECT_FALSE(MTrackingPropsPage::IsNeedShowed(fresh));
}

}  // namespace

namespace {

TEST_F(ArticleSheetsTest, NewNamedPropertiesReplaceAContinuationLeftByAnotherInstallation) {
  MArticleEx made = MakeArticle(QelDataMan::artTask, u"Long");
  made.PutValue(QelDataMan::propNamedProps, u"<A>1");
  made.PutValue(QelDataMan::propNamedPropsMore, u"</A>");
  made.Update();
  MArticleEx article(&man, made.GetID());
  EXPECT_EQ(article.GetNamedProps(), CString(u"<A>1</A>"));
  article.SetNamedProps(u"<B>2</B>");
  article.Update();
  MArticleEx stored(&man, made.GetID());
  EXPECT_EQ(stored.GetNamedProps(), CString(u"<B>2</B>"));
}

}  // namespace
