// The role selection dialog and the find dialog's account picker from template 231,
// driven inside their modal loops, over roles of a real database.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/dialogs/SelectRolesDlg.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Fills a new database with two themes and three accounts, then drives the dialogs through steps
// that run inside their modal loops. SelectAccounts takes and returns a text of account and server
// pairs such as "12,srv;13,srv2", where the server is the theme's address in lower case without
// its scheme. Steps read the list through Rows and click through Press, and the outcome is checked
// after the call returns. The tests that construct CSelectRolesDlg themselves log in to the first
// theme beforehand; the others work without a login.
struct AccountsFixture : ::testing::Test {
  std::string path = NewDatabaseFile("accounts");
  MManagerEx man;
  long t1 = 0, t2 = 0;
  void SetUp() override {
    // The database must be open before the next line dereferences it.
    man.Open(CString::FromUtf8(path));
    kel::dao::Database& db = *man.GetDatabase()->GetDatabase();
    t1 = AddThemeRow(db, u"One");
    t2 = AddThemeRow(db, u"Two");
    // Upper case here and a different scheme in the next statement make the expected "srv" and
    // "srv2" depend on both being normalised.
    db.Execute(u"UPDATE Themes SET Server = \"http://SRV\" WHERE Name = \"One\"");
    db.Execute(u"UPDATE Themes SET Server = \"https://srv2\" WHERE Name = \"Two\"");
    // "Ann" and "ann" differ in case alone and belong to different themes, which makes their
    // labels ambiguous; "Bob" is unique.
    AddRole(t1, u"Ann", 12);
    AddRole(t2, u"ann", 13);
    AddRole(t1, u"Bob", 14);
  }
  void AddRole(long theme, const CString& name, long account) {
    MRoleBinder row;
    row.SetTheme(theme);
    row.SetName(name);
    row.SetPersonal(1);
    row.SetAccountID(account);
    MRecordImpl<MRoleBinder, 0, 1> record(&man);
    // With 0 as the first argument each call adds a row, so three calls give the three accounts
    // counted below.
    record.Update(0, &row);
  }
  // Pairs the label in column 0 with the check state, in list order, so that tests can compare
  // rows by index.
  static std::vector<std::pair<CString, bool>> Rows(HWND d) {
    MListViewCtrl list(::GetDlgItem(d, CSelectRolesDlg::kList));
    std::vector<std::pair<CString, bool>> rows;
    for (int i = 0; i < list.GetItemCount(); ++i) rows.emplace_back(list.GetItemText(i, 0), list.GetCheckState(i) != FALSE);
    return rows;
  }
  // BN_CLICKED is itself 0, so the calls that pass 0 send the same message as those using the
  // default.
  static void Press(HWND d, int id, WORD code = BN_CLICKED) {
    ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
  }
};

TEST_F(AccountsFixture, EqualNamesShowTheirServersAndTheValuePreChecksItsRows) {
  std::vector<std::pair<CString, bool>> rows;
  ModalSteps steps([&](HWND d) {
    rows = Rows(d);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(SelectAccounts(man, CString(), u"12,srv;13,srv2"), CString(u"12,srv;13,srv2")) << "cancel keeps the value";
  ASSERT_EQ(rows.size(), 3u);
  // The names are equal when case is ignored, so both rows carry their server. The pair "12,srv"
  // checks this row and "13,srv2" the next; account 14 is not in the value, so Bob stays
  // unchecked.
  EXPECT_EQ(rows[0], std::make_pair(CString(u"Ann(srv)"), true));
  EXPECT_EQ(rows[1], std::make_pair(CString(u"ann(srv2)"), true));
  EXPECT_EQ(rows[2], std::make_pair(CString(u"Bob"), false));
}

TEST_F(AccountsFixture, CheckAllReachesTheFirstAccount) {
  ModalSteps steps([](HWND d) {
    Press(d, CSelectRolesDlg::kCheckAll, 0);
    Press(d, IDOK);
  });
  // The result starts with 12, the first row, which a loop beginning one row late would lose. Bob
  // belongs to theme One, hence "14,srv".
  EXPECT_EQ(SelectAccounts(man, CString(), CString()), CString(u"12,srv;13,srv2;14,srv"));
}

TEST_F(AccountsFixture, ClearingAllGivesAnEmptyValueAndUnknownAccountsCheckNothing) {
  std::vector<std::pair<CString, bool>> rows;
  ModalSteps steps([&](HWND d) {
    rows = Rows(d);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, IDOK))) << "an empty answer is allowed";
    Press(d, CSelectRolesDlg::kClearAll, 0);
    Press(d, IDOK);
  });
  // Both parts of a pair have to match: 99 is no account on srv, and account 12 exists but not on
  // a server called "other".
  EXPECT_EQ(SelectAccounts(man, CString(), u"99,srv;12,other"), CString());
  for (const auto& row : rows) EXPECT_FALSE(row.second);
}

TEST_F(AccountsFixture, OnlyTheNamedThemesAreConsidered) {
  // Separators and blanks alone name no theme and so do not narrow the search, whereas an unknown
  // GUID in the next check gives an empty result.
  EXPECT_EQ(CollectAccounts(man, u" , ").size(), 3u) << "no GUID: every theme";
  EXPECT_TRUE(CollectAccounts(man, u"{00000000-0000-0000-0000-000000000001}").empty()) << "a theme that is not here";
}

TEST_F(AccountsFixture, SelectionModeAnswersWithTheSelectedRows) {
  man.Login(t1, false);
  CSelectRolesDlg dlg(man, CSelectRolesDlg::srtSelection | CSelectRolesDlg::srtEmptyAllowed, CRolesListView::typeAccount);
  long selectedId = 0;
  ModalSteps steps([&](HWND d) {
    MListViewCtrl list(::GetDlgItem(d, CSelectRolesDlg::kList));
    // Clears any selection the dialog opened with, so that Bob's row is the single one answered.
    list.SelectItem(-1);
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(d, CSelectRolesDlg::kCheckAll)));
    for (int i = 0; i < list.GetItemCount(); ++i)
      if (list.GetItemText(i, 0) == CString(u"Bob")) {
        list.SelectItem(i);
        // The row's item data is kept while the window exists and compared with the answered id
        // after the dialog has closed.
        selectedId = static_cast<long>(list.GetItemData(i));
      }
    Press(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(nullptr), IDOK);
  ASSERT_EQ(dlg.GetSel().size(), 1u);
  EXPECT_EQ(dlg.GetSel()[0].name, CString(u"Bob"));
  EXPECT_EQ(dlg.GetSel()[0].id, selectedId);
}

// In check-box mode without an empty answer OK follows the check boxes: disabled with
// none checked, enabled once one is, disabled again when all are cleared; check all
// leaves a row whose item data is no role id (0 or less) as it is.
TEST_F(AccountsFixture, CheckBoxModeEnablesOkByTheChecksAndCheckAllSkipsRowsWithoutARole) {
  man.Login(t1, false);
  // srtEmptyAllowed is left out, which is what ties the OK button to the check boxes.
  CSelectRolesDlg dlg(man, CSelectRolesDlg::srtCheckBoxes, CRolesListView::typeAccount);
  std::vector<bool> okAfter;
  bool noRoleChecked = true;
  int rows = 0;
  ModalSteps steps([&](HWND d) {
    MListViewCtrl list(::GetDlgItem(d, CSelectRolesDlg::kList));
    rows = list.GetItemCount();
    // Two rows are the minimum: row 0 gets checked by hand and the last row loses its role id, and
    // these must not be the same row.
    ASSERT_GE(rows, 2);
    list.SetItemData(rows - 1, 0);  // a row that names no role
    const HWND ok = ::GetDlgItem(d, IDOK);
    okAfter.push_back(::IsWindowEnabled(ok) != FALSE);  // opened with nothing checked
    list.SetCheckState(0, TRUE);
    okAfter.push_back(::IsWindowEnabled(ok) != FALSE);
    Press(d, CSelectRolesDlg::kClearAll, 0);
    okAfter.push_back(::IsWindowEnabled(ok) != FALSE);
    Press(d, CSelectRolesDlg::kCheckAll, 0);
    okAfter.push_back(::IsWindowEnabled(ok) != FALSE);
    // Has to be read before OK, since the list goes away with the dialog.
    noRoleChecked = list.GetCheckState(rows - 1) == FALSE;
    Press(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(nullptr), IDOK);
  EXPECT_EQ(okAfter, (std::vector<bool>{false, true, false, true}));
  EXPECT_TRUE(noRoleChecked) << "check all skips the row without a role";
  // With three rows, for instance, two are answered: the row whose item data was set to 0 was
  // never checked.
  EXPECT_EQ(dlg.GetSel().size(), static_cast<size_t>(rows - 1));
}

}  // namespace
}  // namespace kel::test
