// The roles list over a real database: which roles each type lists, the order (the
// theme's role, Everyone, then by name ignoring case), icons, mobile number entries
// and the info tips answered to the reflected request.
#include <gtest/gtest.h>

#include <algorithm>

#include "kelmirshare/controls/lists/RolesListView.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/controls/Recorder.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Fills a new database with a small team and checks which rows the roles list builds from it, in
// what order and with which icons and texts. SetUp opens the database, adds a theme and logs in to
// it; Team and Contact then write the rows a test needs. They must run before a list gets its
// window, because assigning the window fills the list. Rows reads back the item data, which is the
// role id for a role and the negated article id for a contact's mobile number.
struct RolesList : ::testing::Test {
  std::string path = NewDatabaseFile("roles");
  MManagerEx man;
  Recorder rec;
  long theme = 0;
  long group = 0, alice = 0, bob = 0, hidden = 0;

  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    // The theme row has to exist before Login, which takes its id, and AddRole and Contact store
    // the same id in their rows.
    theme = AddThemeRow(Dao(), u"Team");
    man.Login(theme, false);
  }
  kel::dao::Database& Dao() { return *man.GetDatabase()->GetDatabase(); }
  long AddRole(const CString& name, short personal, long account = 0, bool yours = false,
               const CString& description = CString()) {
    MRoleBinder row;
    row.SetTheme(theme);
    row.SetName(name);
    row.SetPersonal(personal);
    row.SetAccountID(account);
    row.SetYours(yours);
    row.SetDescription(description);
    // Record id 0 makes Update add a new row, and the id it returns is what the tests later expect
    // as item data.
    MRecordImpl<MRoleBinder, 0, 1> record(&man);
    return record.Update(0, &row);
  }
  void AddMember(long groupId, long member) {
    MGroupRoleBinder row;
    row.Group = static_cast<LONG>(groupId);
    row.Member = static_cast<LONG>(member);
    MRecordImpl<MGroupRoleBinder, 0, 1>(&man).Update(0, &row);
  }
  // The group (the theme's own role, being its first top-level role), two members
  // (only Alice with an account; Bob is the user's own role) and a role hidden from
  // sharing.
  void Team() {
    group = AddRole(u"Team", rlpEmpty, 0, false, u"All of us");
    alice = AddRole(u"Alice", rlpPersonal, 7);
    bob = AddRole(u"bob", rlpPersonal, 0, true);
    hidden = AddRole(u"Hidden", rlpPersonal | rlpHideSharing, 9);
    AddMember(group, alice);
    AddMember(group, bob);
  }
  // Writes an article, a ModInfo row naming the role that created it and, if mobile is not null, a
  // property row with the number. The texts go into the SQL as they stand, so they must contain no
  // single quote.
  void Contact(long articleId, long creator, const char16_t* title, const char16_t* mobile) {
    Dao().Execute(CString(u"INSERT INTO Article (ArtID, ArtTheme, ArtType, ArtTitle) VALUES (") + sitoa(articleId) +
                  u", " + sitoa(theme) + u", 14, '" + title + u"')");
    Dao().Execute(CString(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator) VALUES (") +
                  sitoa(theme) + u", 1, " + sitoa(articleId) + u", 1, " + sitoa(creator) + u")");
    if (mobile)
      Dao().Execute(CString(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueS) VALUES (") + sitoa(articleId) +
                    u", 9, '" + mobile + u"')");
  }
  std::vector<long> Rows(const CRolesListView& list) {
    std::vector<long> data;
    for (int i = 0; i < list.GetItemCount(); ++i) data.push_back(static_cast<long>(list.GetItemData(i)));
    return data;
  }
  HWND ListView() { return rec.Create(WC_LISTVIEWW, LVS_REPORT, 30, 300, 300); }
};

TEST_F(RolesList, ATeamWithoutRolesListsEveryoneAlone) {
  CRolesListView list(man);
  // No separate fill call follows: the rows are there once the window is assigned.
  list = ListView();
  EXPECT_EQ(Rows(list), std::vector<long>{1}) << "Unknown and AutoGroom are never listed";
  EXPECT_EQ(list.GetSubItemImage(0, 0), 5);
  EXPECT_EQ(list.GetItemState(0, LVIS_SELECTED | LVIS_FOCUSED), static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
  EXPECT_EQ(list.GetColumnWidth(0), 300) << "the one column fills the width";
}

TEST_F(RolesList, TheThemesRoleAndEveryoneComeFirstThenNamesIgnoringCase) {
  Team();
  CRolesListView list(man);
  list = ListView();
  // The role Hidden has an account and a personal flag like Alice, yet appears in none of the
  // expected lists because of rlpHideSharing.
  EXPECT_EQ(Rows(list), (std::vector<long>{group, 1, alice, bob}));
  EXPECT_EQ(list.GetSubItemImage(0, 0), 2) << "a group";
  EXPECT_EQ(list.GetSubItemImage(2, 0), 3) << "a member";
  EXPECT_EQ(list.GetItemText(3, 0), CString(u"bob"));
  EXPECT_EQ(GetRoleIcon(man, alice), 3);
  EXPECT_EQ(GetRoleIcon(man, 1), 5);
  EXPECT_EQ(GetRoleIcon(man, 9999), -1);

  // Alice already stands at index 2, after the group and Everyone, and AddItem returns that index
  // instead of adding a row.
  EXPECT_EQ(list.AddItem(alice), 2) << "a listed role keeps its one row";
  EXPECT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(list.AddItem(2), -1) << "Unknown is refused";
}

TEST_F(RolesList, TheTypeChoosesTheRoles) {
  Team();
  struct Case {
    CRolesListView::Type type;
    std::vector<long> rows;
  };
  // Bob drops out of typeNoMine because his row is marked as the user's own, and out of
  // typeAccount because his account id is 0. The group and Everyone have no account either, which
  // leaves Alice alone there.
  const Case cases[] = {
      {CRolesListView::typePersonal, {alice, bob}},
      {CRolesListView::typeNoEveryone, {group, alice, bob}},
      {CRolesListView::typeNoMine, {group, 1, alice}},
      {CRolesListView::typeAccount, {alice}},
  };
  for (const Case& c : cases) {
    // The type is given to the constructor, so each case needs its own list and window.
    CRolesListView list(man, c.type);
    list = ListView();
    EXPECT_EQ(Rows(list), c.rows) << "type " << c.type;
  }
}

TEST_F(RolesList, MembersContactsAddTheirMobileNumbers) {
  Team();
  Contact(500, bob, u"Bee", u"+41 79 000 00 00");
  Contact(501, alice, u"Ace", nullptr);
  CRolesListView list(man, CRolesListView::typeHandy);
  list = ListView();
  std::vector<long> rows = Rows(list);
  // Four rows are the roles of the default list: the group, Everyone, Alice and Bob. The fifth is
  // the entry for Bob's contact.
  ASSERT_EQ(rows.size(), 5u);
  // The article id is stored negated, so article 500 cannot be mistaken for a role with id 500.
  const long entry = list.FindItemByData(-500);
  ASSERT_GE(entry, 0) << "Bob's contact has a mobile number";
  EXPECT_EQ(list.GetSubItemImage(entry, 0), 6);
  // The label shows the contact's title with a resource string in brackets, not the number itself.
  EXPECT_EQ(list.GetItemText(static_cast<int>(entry), 0),
            CString(u"Bee (") + CString(CStringResource(2090)) + u")");
  EXPECT_LT(list.FindItemByData(-501), 0) << "Alice's contact has none";
}

TEST_F(RolesList, TheInfoTipIsTheDescriptionAndTheMembersWithAccountsCutToTheBuffer) {
  Team();
  CRolesListView list(man);
  // The handler for the reflected OCM_NOTIFY sits in the list object, so the window must be
  // subclassed for the message to reach it.
  ASSERT_EQ(list.SubclassWindow(ListView()), 1);
  auto ask = [&](long data, int size) {
    // The buffer is filled with # so that leftovers show up: the empty tip expected for Alice is
    // seen only if the handler writes a terminator at the start.
    std::u16string buf(static_cast<size_t>(size), u'#');
    NMLVGETINFOTIPW tip{};
    tip.hdr.hwndFrom = list.m_hWnd;
    tip.hdr.code = LVN_GETINFOTIPW;
    tip.iItem = static_cast<int>(list.FindItemByData(data));
    tip.pszText = reinterpret_cast<LPWSTR>(buf.data());
    tip.cchTextMax = size;
    EXPECT_EQ(SendMessageW(list, OCM_NOTIFY, 30, reinterpret_cast<LPARAM>(&tip)), 0);
    return std::u16string(buf.c_str());
  };
  EXPECT_EQ(ask(group, 100), u"All of us: Alice") << "Bob has no account";
  // Seven characters of buffer leave six for text, and "All of" is exactly six.
  EXPECT_EQ(ask(group, 7), u"All of") << "cut to the buffer size minus one";
  EXPECT_EQ(ask(1, 100), u"All Web users");
  EXPECT_EQ(ask(alice, 100), u"");
  // The list object ends with this test body, but its window lives until the recorder is
  // destroyed. Messages arriving in between must no longer be routed to the object.
  list.UnsubclassWindow();
}

}  // namespace
}  // namespace kel::test
