// The property sheet of contacts and members over the fixture theme: the pages and
// where the sheet opens, the card rendered on the general page, the card page's
// buttons, a stored card text the card cannot read, a member's role addresses and who
// may change them, and an item link that closes the sheet.
#include <gtest/gtest.h>

#include <memory>

#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/dialogs/EditVCardDlg.h"
#include "kelmirshare/dialogs/sheets/ContactPages.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/outlook/OutlookWrap.h"
#include "platform/time/Clock.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/SheetTestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using kel::test::Fmt;
using QelDataMan::MArticleEx;

// The tests look for this card's name, organisation and address in the pages, so changing the text
// means changing those checks too.
constexpr char16_t kAnnCard[] =
    u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nFN:Ann Lee\r\nORG:Northwind\r\nEMAIL;INTERNET:ann@example.invalid\r\n"
    u"END:VCARD";

// Opens up the sheet's page list for the tests. Page 0 is the general page and page 1 the card
// page.
class Sheet : public MEditContact {
 public:
  using MEditContact::MEditContact;
  template <class Page>
  Page& PageAt(size_t i) {
    // The cast is to a reference, so a page of another type throws, as does an index past the end;
    // a test cannot go on with the wrong page.
    return dynamic_cast<Page&>(*m_pages.at(i));
  }
  std::vector<unsigned> Templates() const {
    std::vector<unsigned> out;
    for (const auto& p : m_pages) out.push_back(p->GetResource());
    return out;
  }
};

// The Stored... helpers and RoleAddresses load a new object by ID, so they show what reached the
// database and not what the sheet's own article holds in memory.
class ContactPagesTest : public kel::test::SheetTestBase {
 protected:
  static HWND Current(HWND sheet) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
  static bool ReadOnlyEdit(HWND page, int id) {
    return (GetWindowLongW(GetDlgItem(page, id), GWL_STYLE) & ES_READONLY) != 0;
  }
  // A stored contact (or member, shared with the theme) with the card text.
  long MakeContact(long type, const CString& title, const CString& card) {
    MArticleEx a = MakeArticle(type, title, type == QelDataMan::artMember ? 1 : 0);
    // CContact works on the article it is given; the card reaches the database with the Update
    // that follows.
    QelDataMan::CContact(&a).SetUserVCard(card);
    a.Update();
    return a.GetID();
  }
  CString StoredCard(long id) {
    MArticleEx fresh(&man, id);
    return fresh.GetValue(QelDataMan::propContactVCard);
  }
  CString StoredTitle(long id) {
    MArticleEx fresh(&man, id);
    return fresh.GetTitleUser();
  }
  // Gives the alarm address first, then the notify address.
  std::pair<CString, CString> RoleAddresses(long role) {
    QelDataMan::MRoleEx r(&man);
    r.Initialize(role);
    return {r.GetAlarm(), r.GetNotify()};
  }

};

TEST_F(ContactPagesTest, AStoredContactOpensOnItsGeneralPageWithTheCardRenderedAndANewOneOnTheCardPage) {
  const long id = MakeContact(QelDataMan::artContact, u"Ann Lee", kAnnCard);
  {
    MArticleEx article(&man, id);
    Sheet sheet(man, article);
    HWND h = Open(sheet);
    EXPECT_EQ(sheet.Templates(), (std::vector<unsigned>{1102, 1099, 276}));
    char16_t caption[256] = {};
    GetWindowTextW(h, caption, 256);
    EXPECT_EQ(CString(caption), CString(CStringResource(2029)));
    HWND page = PageWindow(h, 0);
    EXPECT_EQ(Current(h), page);
    // No title field; the text area is the card as the contacts report, read-only.
    EXPECT_EQ(GetDlgItem(page, MEditDefPage1::kTitle), nullptr);
    auto& general = sheet.PageAt<MEditContactPage>(0);
    EXPECT_FALSE(general.IsMember());
    EXPECT_TRUE(general.Editor().IsReadOnly());
    // Lets pending UI work finish, so the rendered card is complete before its text is read.
    kel::test::PumpUi();
    const CString shown = general.Editor().GetPlainText();
    EXPECT_NE(shown.Find(u"Ann Lee"), -1) << shown.ToUtf8();
    EXPECT_NE(shown.Find(u"ann@example.invalid"), -1) << shown.ToUtf8();
    // The card page shows the card's fields.
    SendMessageW(h, PSM_SETCURSEL, 1, 0);
    HWND cardPage = PageWindow(h, 1);
    EXPECT_EQ(ItemText(cardPage, 1021), CString(u"Ann Lee"));
    EXPECT_EQ(ItemText(cardPage, 1004), CString(u"Northwind"));
    // Shown again, the general page renders the stored card anew.
    {
      MArticleEx elsewhere(&man, id);
      // Stored through a second object, so the sheet's own article still holds the Northwind card.
      // Finding Southwind after the switch back shows that the page reads the card from the
      // database each time it is shown.
      QelDataMan::CContact(&elsewhere).SetUserVCard(u"BEGIN:VCARD\r\nFN:Ann Lee\r\nORG:Southwind\r\nEND:VCARD");
      elsewhere.Update();
    }
    SendMessageW(h, PSM_SETCURSEL, 0, 0);
    kel::test::PumpUi();
    const CString again = general.Editor().GetPlainText();
    EXPECT_NE(again.Find(u"Southwind"), -1) << again.ToUtf8();
    DestroyWindow(h);
  }
  {
    MArticleEx article(&man);
    // Without an ID nothing is loaded, so the type has to be set by hand; the sheet chooses its
    // pages by it.
    article.SetType(QelDataMan::artContact);
    Sheet sheet(man, article);
    HWND h = Open(sheet);
    // A new contact has no stored card to render, so the sheet starts where the card is filled in.
    EXPECT_EQ(Current(h), PageWindow(h, 1));
    // The name is typed first, not into the button beside it (whose Space would open
    // the name's details and take the rest of the typing).
    EXPECT_EQ(GetFocus(), GetDlgItem(PageWindow(h, 1), 1021));
    DestroyWindow(h);
  }
}

TEST_F(ContactPagesTest, TheReportButtonIsOfferedForStoredContactsAndTheOutlookButtonOnlyWithALink) {
  const long plain = MakeContact(QelDataMan::artContact, u"Ann Lee", kAnnCard);
  const long linked = MakeContact(QelDataMan::artContact, u"Bob Stone", u"BEGIN:VCARD\r\nFN:Bob Stone\r\nEND:VCARD");
  {
    MArticleEx a(&man, linked);
    // The stored link is the sole difference that matters between the two contacts; it is what
    // brings up the Outlook button.
    a.PutValue(OutlookWrap::kPropOutlookLink, CString(u"00000000ABCDEF"));
    a.Update();
  }
  struct Case {
    long id;  // 0: a new contact
    bool report;
    bool outlook;
  } cases[] = {{0, false, false}, {plain, true, false}, {linked, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto article = c.id ? std::make_unique<MArticleEx>(&man, c.id) : std::make_unique<MArticleEx>(&man);
    if (!c.id) article->SetType(QelDataMan::artContact);
    Sheet sheet(man, *article);
    HWND h = Open(sheet, 1099);
    HWND page = PageWindow(h, 1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(IsWindowVisible(GetDlgItem(page, MEditVCardPage::kReport)) != FALSE, c.report);
    EXPECT_EQ(IsWindowVisible(GetDlgItem(page, MEditVCardPage::kOutlook)) != FALSE, c.outlook);
    // Each visible button has one tooltip: none for a new contact, 1 + 0 = 1 for the plain one and
    // 1 + 1 = 2 for the linked one.
    const int tools = c.report + c.outlook;
    HWND tips = sheet.PageAt<MEditVCardPage>(1).ToolTip();
    // Without buttons there may be no tooltip window at all, which counts as 0 tools.
    EXPECT_EQ(tips ? static_cast<int>(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0)) : 0, tools);
    DestroyWindow(h);
  }
}

TEST_F(ContactPagesTest, AStoredCardTextTheCardCannotReadIsKeptUntilTheUserChangesAField) {
  // Read only in part: the card would write it back in another form.
  const CString partial(u"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann\r\nFN:Ann Lee\r\nTEL;TYPE=cell,voice:+1 555 0100\r\n"
                        u"NOTE;ENCODING=QUOTED-PRINTABLE:call =\r\nbefore noon");
  const CString unreadable(u"Ann Lee, Northwind, call before noon");
  // A precondition of the test: if reading and writing this text gave it back unchanged, a
  // needless rewrite on OK would go unnoticed below.
  ASSERT_NE(vCard::CVcard(partial.GetString()).GetVal(), partial);
  struct Case {
    const CString* text;
    unsigned start;  // the page the sheet opens on
  } cases[] = {{&partial, 1099}, {&unreadable, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text->ToUtf8());
    const long id = MakeContact(QelDataMan::artContact, u"Ann Lee", *c.text);
    {
      MArticleEx article(&man, id);
      Sheet sheet(man, article);
      HWND h = Open(sheet, c.start);
      // OK with no field touched. The sheet may not store the card in its own form here, or the
      // parts it could not read would be lost.
      Press(h, IDOK);
      kel::test::PumpUi();
      EXPECT_FALSE(IsWindowVisible(h));
      DestroyWindow(h);
    }
    // Compared as whole text, so even a change of line breaks or encoding would show.
    EXPECT_EQ(StoredCard(id), *c.text);
    EXPECT_EQ(StoredTitle(id), CString(u"Ann Lee"));
  }
  // An edit makes the card the stored text.
  const long id = MakeContact(QelDataMan::artContact, u"Ann Lee", partial);
  {
    MArticleEx article(&man, id);
    Sheet sheet(man, article);
    HWND h = Open(sheet, 1099);
    SetDlgItemTextW(PageWindow(h, 1), 1022, u"Buyer");
    Press(h, IDOK);
    kel::test::PumpUi();
    EXPECT_FALSE(IsWindowVisible(h));
    DestroyWindow(h);
  }
  // After an edit the text is in the form the card writes, so it is parsed and compared field by
  // field. The name, which was not edited, must have survived.
  vCard::CVcard stored(StoredCard(id).GetString());
  EXPECT_EQ(stored.Job(), CString(u"Buyer"));
  EXPECT_EQ(stored.Name().GetShowedText(), CString(u"Ann Lee"));
}

TEST_F(ContactPagesTest, AMembersRoleAddressesChangeOnlyWithTheWriteRightOrRoleAdministration) {
  struct Case {
    bool canWrite;
    bool roleAdminTheme;
    bool editable;
  } cases[] = {{true, false, true}, {false, false, false}, {false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.canWrite << c.roleAdminTheme);
    const long id = MakeContact(QelDataMan::artMember, u"Ann Lee", kAnnCard);
    // One address is filled and the other empty, so the test can tell an address left alone from
    // one that was changed.
    Sql(Fmt(u"UPDATE Role SET AlarmAddress='alarm@example.invalid', NotifyAddress='' WHERE RoleID=%d",
            static_cast<int>(other)));
    // Takes the write right away in each case; the first case gives it back for the user's own
    // role only.
    MakeReadOnlyForMe(id);
    if (c.canWrite)
      Sql(Fmt(u"UPDATE Permission SET PermWrite=1 WHERE ArtID=%d AND RoleID=%d", static_cast<int>(id),
              static_cast<int>(me)));
    // The theme's type is 2 | 8 = 10 or just 2; the added bit 8 is what makes IsRoleAdmin true.
    Sql(Fmt(u"UPDATE Themes SET Type=%d WHERE ThemeID=%d", c.roleAdminTheme ? 2 | 8 : 2, static_cast<int>(theme)));
    // The rights were changed behind the manager's back by SQL, so it has to log in again before
    // the article is loaded.
    Relog();
    MArticleEx article(&man, id);
    Sheet sheet(man, article);
    HWND h = Open(sheet);
    HWND page = PageWindow(h, 0);
    EXPECT_EQ(sheet.Templates().front(), 1101u);
    // Checks the setup itself, so that a wrong permission is not mistaken for a fault of the page.
    EXPECT_EQ((sheet.GetPermission() & QelDataMan::prmWrite) != 0, c.canWrite) << sheet.GetPermission();
    auto& general = sheet.PageAt<MEditContactPage>(0);
    EXPECT_TRUE(general.IsMember());
    EXPECT_EQ(general.IsRoleAdmin(), c.roleAdminTheme);
    EXPECT_EQ(ItemText(page, MEditContactPage::kAlarm), CString(u"alarm@example.invalid"));
    EXPECT_EQ(ItemText(page, MEditContactPage::kNotify), CString());
    EXPECT_EQ(ReadOnlyEdit(page, MEditContactPage::kAlarm), !c.editable);
    EXPECT_EQ(ReadOnlyEdit(page, MEditContactPage::kNotify), !c.editable);
    // This gets past the read-only style, so in the case without rights the field does hold a new
    // address and the page itself must decline to store it.
    SetDlgItemTextW(page, MEditContactPage::kNotify, u"notify@example.invalid");
    // Leaving the page stores the addresses at once, whatever the sheet does next.
    SendMessageW(h, PSM_SETCURSEL, 1, 0);
    // Cancel does not take back the addresses, which were stored when the page was left.
    Press(h, IDCANCEL);
    DestroyWindow(h);
    const auto stored = RoleAddresses(other);
    EXPECT_EQ(stored.first, CString(u"alarm@example.invalid"));
    EXPECT_EQ(stored.second, c.editable ? CString(u"notify@example.invalid") : CString());
  }
}

TEST_F(ContactPagesTest, AnItemLinkInTheCardClosesTheSheetWithOkAndTheOpenedWindowIsActivatedAfterwards) {
  const long id = MakeContact(QelDataMan::artContact, u"Ann Lee", kAnnCard);
  MArticleEx article(&man, id);
  // Declared outside the sheet's scope: the window has to live on after the sheet and is destroyed
  // at the end of the test.
  HWND opened = nullptr;
  {
    Sheet sheet(man, article);
    HWND h = Open(sheet);
    ShowWindow(h, SW_SHOW);
    // The window the link opened is the active one when the page hears of the click.
    opened = CreateWindowExW(0, u"Static", u"opened", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                             nullptr);
    SetActiveWindow(opened);
    kel::test::PumpUi();
    // Noted before the link message, since closing the sheet can change the active window. It is
    // compared only after the sheet is destroyed, so a mismatch does not leave the sheet open.
    const HWND active = GetActiveWindow();
    ASSERT_NE(active, nullptr);
    SendMessageW(PageWindow(h, 0), WM_HTMLEDIT_SPECIALLINK, 0, 0);
    kel::test::PumpUi();
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_TRUE(host.requests.empty());  // only once the sheet is gone
    DestroyWindow(h);
    EXPECT_EQ(active, opened);
  }
  // The request to the host comes through after the Sheet object has gone. Activating the window
  // earlier would let the closing sheet take the activation away again.
  kel::test::PumpUi();
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.requests[0].msg, WM_QEL_ACTIVATE_WINDOW);
  // The window handle travels in wParam, so the host can activate the window without knowing the
  // sheet.
  EXPECT_EQ(reinterpret_cast<HWND>(host.requests[0].wParam), opened);
  EXPECT_EQ(host.requests[0].lParam, 0);
  DestroyWindow(opened);
}

TEST_F(ContactPagesTest, TheGeneralPageOfAContactLooksAsDesigned) {
  // Set before the contact is made and in force until the test ends. The LL suffix keeps the
  // product, 1765800000000000, in 64 bits.
  kel::ScopedFixedClock clock(1765800000LL * 1000000);  // the report's footer shows the time
  const long id = MakeContact(QelDataMan::artContact, u"Ann Lee", kAnnCard);
  // The stored dates are pinned as well, and before the article is loaded, so that the picture
  // does not depend on when the test runs.
  Sql(Fmt(u"UPDATE ModInfo SET ModCreate=47000.5, ModUpdate=47001.25, ModSync=0 WHERE ModEntID=%d", static_cast<int>(id)));
  MArticleEx article(&man, id);
  Sheet sheet(man, article);
  HWND h = Open(sheet);
  HWND page = PageWindow(h, 0);
  ShowWindow(h, SW_SHOW);
  // Focus can show in the picture, so it is put on a fixed control before the page is painted and
  // compared.
  SetFocus(GetDlgItem(page, MEditDefPage1::kCategories));
  kel::test::PumpUi();
  kel::test::ExpectWindowMatchesGolden(page, "propsheet_contact.png");
  DestroyWindow(h);
}

}  // namespace
