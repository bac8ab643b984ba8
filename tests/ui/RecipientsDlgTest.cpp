// The e-mail recipients dialog from its template, driven inside its modal loop, with
// contacts and members of a real database.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/RecipientsDlg.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Runs the recipients dialog through its real window and checks the row text it builds and parses.
// The fixture opens a database and logs in to one theme, tests add contacts as vCards, and a
// ModalSteps callback acts on the window while DoModal blocks. What the callback sees is copied
// into locals, because the window is gone once DoModal returns. The outcome is then read from the
// dialog object, the current theme or GetAllEmails, which needs no window.
TEST(EmailFromText, TheAddressFollowsTheLastBracket) {
  struct Case {
    const char16_t* row;
    const char16_t* address;
  } cases[] = {
      {u"Ann Lee (ann@x)", u"ann@x"},
      {u"Smith (Sales) (s@x)", u"s@x"},
      {u"  b@y  ", u"b@y"},
      {u"Bob (bob@y ) )", u"bob@y"},
      {u"", u""},
  };
  // The last opening bracket splits a row: "Smith (Sales) (s@x)" gives s@x here and "Smith
  // (Sales)" as the name below. With no bracket the whole trimmed text is the address.
  for (const Case& c : cases) EXPECT_EQ(CEmailRecipsDlg::GetEmailFromText(c.row), CString(c.address)) << CString(c.row);
  EXPECT_EQ(CEmailRecipsDlg::GetNameFromText(u"Smith (Sales) (s@x)"), CString(u"Smith (Sales)"));
}

struct RecipientsFixture : ::testing::Test {
  std::string path = NewDatabaseFile("recips");
  MManagerEx man;
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
  }
  void Contact(const CString& name, const CString& work, const CString& home) {
    MArticleExPtr a = man.GetArticles(queryContacts)->New();
    a->SetTitleUser(name);
    a->Update();
    CString card = u"BEGIN:VCARD\r\nVERSION:2.1\r\nFN:" + name + u"\r\n";
    // An empty address leaves its line out. Equal work and home addresses are both written, which
    // gives the tests a duplicate within one contact.
    if (!work.IsEmpty()) card += u"EMAIL;WORK;INTERNET:" + work + u"\r\n";
    if (!home.IsEmpty()) card += u"EMAIL;HOME;INTERNET:" + home + u"\r\n";
    card += u"END:VCARD\r\n";
    CContact(a.get()).SetUserVCard(card);
    a->Update();
  }
  // Reads column 0 from top to bottom. List 1049 holds the candidates, 1050 the chosen recipients.
  static std::vector<CString> Rows(HWND dialog, int id) {
    MListViewCtrl list(::GetDlgItem(dialog, id));
    std::vector<CString> rows;
    for (int i = 0; i < list.GetItemCount(); ++i) rows.push_back(list.GetItemText(i, 0));
    return rows;
  }
  // Sent rather than posted, so the click has been handled when this returns and the lists can be
  // read at once.
  static void Press(HWND d, int id) {
    ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
  }
};

TEST_F(RecipientsFixture, TypedAddressesBecomeRowsAndComeBackJoined) {
  CEmailRecipsDlg dlg(man, u"a@x; b@y,c@z");
  std::vector<CString> rows;
  ModalSteps steps([&](HWND d) {
    rows = Rows(d, 1050);
    // Addresses passed to the constructor count as recipients from the start, so OK needs no click
    // on Add.
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, IDOK)));
    Press(d, IDOK);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
  EXPECT_EQ(rows, (std::vector<CString>{u"a@x", u"b@y", u"c@z"}));
  EXPECT_EQ(dlg.GetEmails(), CString(u"a@x, b@y, c@z"));
}

TEST_F(RecipientsFixture, CandidatesAreSortedByNameAndAddedOnce) {
  Contact(u"Zoe Adams", u"zoe@x", u"zoe@x");
  Contact(u"Ann Lee", u"ann@x", CString());
  CEmailRecipsDlg dlg(man, CString());
  std::vector<CString> candidates, recipients;
  bool okBefore = true;
  ModalSteps steps([&](HWND d) {
    candidates = Rows(d, 1049);
    okBefore = ::IsWindowEnabled(::GetDlgItem(d, IDOK)) != FALSE;
    MListViewCtrl list(::GetDlgItem(d, 1049));
    list.SelectItem(1);
    Press(d, 1010);
    // Row 1 is Ann Lee, as Adams sorts before Lee. Adding her again must leave one recipient row,
    // at index 0.
    list.SelectItem(1);
    Press(d, 1010);
    recipients = Rows(d, 1050);
    EXPECT_EQ(MListViewCtrl(::GetDlgItem(d, 1050)).GetSingleSel(), 0) << "the existing row is selected";
    Press(d, IDOK);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
  EXPECT_FALSE(okBefore) << "no recipient yet";
  EXPECT_EQ(candidates, (std::vector<CString>{u"Zoe Adams (zoe@x)", u"Ann Lee (ann@x)"})) << "by surname";
  EXPECT_EQ(recipients, std::vector<CString>{u"Ann Lee (ann@x)"});
  EXPECT_EQ(dlg.GetEmails(), CString(u"ann@x"));
}

TEST_F(RecipientsFixture, CancelGivesNoAddressesButKeepsTheListType) {
  CEmailRecipsDlg dlg(man, u"a@x");
  ModalSteps steps([](HWND d) {
    ::SendDlgItemMessageW(d, 1323, CB_SETCURSEL, 2, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so index 2 reaches the theme's setting 73 only if the
    // dialog reads the combo box while closing, even on Cancel.
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(dlg.GetEmails(), CString());
  EXPECT_EQ(man.GetCurrentTheme()->GetSettingL(73), 2);
}

TEST_F(RecipientsFixture, AnAddressIsListedOncePerContact) {
  Contact(u"Zoe Adams", u"zoe@x", u"zoe@x");
  Contact(u"Zed", u"zoe@x", CString());
  std::vector<CString> rows;
  // With 0, duplicates are dropped within a contact only: Zoe's two equal addresses make one row,
  // and Zed keeps his own.
  CEmailRecipsDlg::GetAllEmails(man, 0, rows);
  EXPECT_EQ(rows, (std::vector<CString>{u"Zoe Adams (zoe@x)", u"Zed (zoe@x)"}));
  std::vector<CString> addresses, texts;
  // With 4, the first vector gets bare addresses and the second their display rows. An address now
  // counts once over both contacts, so Zed drops out and Zoe's text stays.
  CEmailRecipsDlg::GetAllEmails(man, 4, addresses, &texts);
  EXPECT_EQ(addresses, std::vector<CString>{u"zoe@x"});
  EXPECT_EQ(texts, std::vector<CString>{u"Zoe Adams (zoe@x)"});
}

}  // namespace
}  // namespace kel::test
