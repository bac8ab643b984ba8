// Roles: the predefined roles, enumerations by theme, group and current user, the
// searches, the current and default roles, storing with change records.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

class RoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = OpenManager();
    theme = AddThemeRow(m.Dao(), u"Team");
    other = AddThemeRow(m.Dao(), u"Other");
    // From here on theme is the current theme; rows of the other one serve to show what a search
    // must leave out.
    m->Login(theme, false);
  }
  // Stores a role and returns its new key, as the id 0 passed to Update means a new row. Parent 0
  // makes a top-level role and account 0 one without an account.
  long AddRole(long themeId, const CString& name, bool yours, short personal, long parent = 0, long account = 0) {
    MRoleBinder row;
    row.SetTheme(themeId);
    row.SetName(name);
    row.SetYours(yours);
    row.SetPersonal(personal);
    row.SetParent(parent);
    row.SetAccountID(account);
    MRecordImpl<MRoleBinder, 0, 1> rec(m.get());
    return rec.Update(0, &row);
  }
  std::vector<long> Ids(IEnumeratorImpl<MRoleEx>& roles) {
    std::vector<long> ids;
    // An enumerator stands before its first row, so MoveNext is needed before GetCurrent. The
    // sorted ids make the comparisons independent of the order of the query.
    roles.Reset();
    while (roles.MoveNext()) ids.push_back(roles.GetCurrent()->GetRoleID());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  long Changes(long roleId) {
    CString sql;
    // Entity type 8 marks the change records of roles; articles use 1 in the rows inserted below.
    sql.Format(u"SELECT Count(*) FROM ModInfo WHERE ModEntType=8 AND ModEntID=%d", static_cast<int>(roleId));
    return QueryValue(m.Dao(), sql).Long();
  }
  Manager m;
  long theme = 0, other = 0;
};

TEST_F(RoleTest, ThePredefinedRolesBelongToEveryTheme) {
  // Created before the roles are added and still lists them, so the rows are looked up when an
  // enumerator is asked for.
  MRoleCol roles(m.get());
  long mine = AddRole(theme, u"Me", true, rlpPersonal);
  AddRole(other, u"Elsewhere", true, rlpPersonal);
  EXPECT_GT(mine, 100) << "new roles get ids above the predefined ones";
  EXPECT_EQ(Ids(*roles.GetEnumerator()), (std::vector<long>{1, 2, 4, mine}));

  MRoleEx web = *roles.Read(1);
  EXPECT_EQ(web.GetName(), CString(u"Web"));
  EXPECT_EQ(web.GetDescription(), CString(u"All Web users"));
  EXPECT_EQ(web.GetIcon(), -1);
  // Theme 0 is what makes a predefined role show up in the list of each theme.
  EXPECT_EQ(web.GetTheme(), 0);
  EXPECT_EQ(DataManErrorOf([&] { roles.Read(3); }), 12003);

  MRoleCol current(m.get());
  // Narrows the collection to the user's own roles. Reading by id is then refused with 12049, even
  // for role 1, which exists.
  current.InitializeCurUser();
  EXPECT_EQ(Ids(*current.GetEnumerator()), std::vector<long>{mine});
  EXPECT_EQ(DataManErrorOf([&] { current.Read(1); }), 12049);
}

TEST_F(RoleTest, TheCurrentRoleIsThePersonalOwnRoleElseTheUnknownRole) {
  MTheme& current = *m->GetCurrentTheme();
  EXPECT_EQ(current.GetCurrentRoleID(), ROLE_UNKNOWN);
  EXPECT_EQ(current.GetCurrentThemeRoleID(), 0) << "no top-level role";
  // Own, but neither personal nor below another role: this one becomes the theme's top-level role,
  // not the current role.
  long group = AddRole(theme, u"Group", true, rlpEmpty);
  long person = AddRole(theme, u"Person", true, rlpPersonal | rlpHideSharing, group);
  // The theme was already asked while no own role existed. Its remembered answers must be dropped,
  // or the new roles would not be seen.
  current.CleanCurrentRoles();
  EXPECT_EQ(current.GetCurrentRoleID(), person);
  EXPECT_EQ(m->GetCurrentTheme()->GetCurrentRoleID(), person);
  EXPECT_EQ(MPManHandler(m.get()).GetCurrentRoleID(), person);
  EXPECT_EQ(CurrentRoleOfTheme(m.get(), other), ROLE_UNKNOWN) << "another theme by statement 121";
  long elsewhere = AddRole(other, u"There", true, rlpPersonal);
  // For a theme that is not the current one the answer follows the new row directly, with no call
  // to CleanCurrentRoles in between.
  EXPECT_EQ(CurrentRoleOfTheme(m.get(), other), elsewhere);

  MRoleEx def(m.get());
  def.InitDefGroupRole();
  EXPECT_EQ(def.GetRoleID(), group);
  MRoleEx unchanged(m.get());
  unchanged.SetName(u"kept");
  // No theme has this id, so no group role is found and the object keeps what it had.
  unchanged.InitDefGroupRole(other + 100);
  EXPECT_EQ(unchanged.GetName(), CString(u"kept"));

  MRoleEx row(m.get());
  row.Initialize(person);
  EXPECT_TRUE(row.IsMyPersonal());
  EXPECT_TRUE(row.IsHideSharing());
  row.Initialize(9999);
  // Only the id tells that nothing was found. A caller that reuses an object must check it, as the
  // name still belongs to the previous role.
  EXPECT_EQ(row.GetRoleID(), 0);
  EXPECT_EQ(row.GetName(), CString(u"Person")) << "a missing role leaves the rest";

  m.Dao().Execute(CString(u"UPDATE Role SET RoleFlags=4 WHERE RoleID=") + sitoa(person));
  // The question takes no role: it is answered from the flags of the user's current role. Flag
  // value 4 makes a publisher and 2 does not.
  EXPECT_EQ(MRoleBinder::IsPublisher(m.get()), 1);
  m.Dao().Execute(CString(u"UPDATE Role SET RoleFlags=2 WHERE RoleID=") + sitoa(person));
  EXPECT_EQ(MRoleBinder::IsPublisher(m.get()), 0);
}

TEST_F(RoleTest, GroupMembersAndMemberRoles) {
  long group = AddRole(theme, u"Group", false, rlpEmpty);
  long a = AddRole(theme, u"A", false, rlpPersonal, group), b = AddRole(theme, u"B", false, rlpPersonal, group);
  AddRole(theme, u"C", false, rlpPersonal);
  for (long member : {a, b}) {
    MGroupRoleBinder row;
    row.Group = static_cast<LONG>(group);
    row.Member = static_cast<LONG>(member);
    // Membership is stored in rows of its own, beside the parent given to A and B above. C has
    // neither and must not be listed.
    MRecordImpl<MGroupRoleBinder, 0, 1>(m.get()).Update(0, &row);
  }
  MRoleEx groupRole(m.get());
  groupRole.Initialize(group);
  EXPECT_EQ(Ids(*groupRole.GetGroupMembers()->GetEnumerator()), (std::vector<long>{a, b}));

  // A member article's role is the creator of its change record.
  m.Dao().Execute(CString(u"INSERT INTO Article (ArtID, ArtTheme, ArtType, ArtTitle) VALUES (500, ") + sitoa(theme) +
                  u", 14, 'Bee')");
  m.Dao().Execute(CString(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator) VALUES (") +
                  sitoa(theme) + u", 1, 500, 1, " + sitoa(b) + u")");
  MRoleEx member(m.get());
  // The path goes from article 500 to its change record, entity 500 of type 1, and from the
  // creator there to role b. For 501 there is no such record: the result is false and the role
  // read before stays.
  EXPECT_TRUE(member.InitializeMemberRole(500, theme));
  EXPECT_EQ(member.GetRoleID(), b);
  EXPECT_FALSE(member.InitializeMemberRole(501, theme));
  EXPECT_EQ(member.GetRoleID(), b);
}

TEST_F(RoleTest, FindsRolesByNameAccountAndAsRecipients) {
  long self = AddRole(theme, u"Self \"me\"", true, rlpPersonal);
  // Apostrophe, quotes and asterisk in these names would break or widen a search that put them
  // into its SQL text unescaped.
  long quoted = AddRole(theme, u"O'Brien \"Bob\"", false, rlpPersonal, 0, 77);
  long star = AddRole(theme, u"Star*Trek", false, rlpPersonal);
  long stella = AddRole(theme, u"Stella", false, rlpPersonal, 0, 78);
  long group = AddRole(theme, u"Stars", false, rlpEmpty);
  // Same name and account as the role in the current theme, so only the theme separates the two
  // results.
  long elsewhere = AddRole(other, u"Stella", false, rlpPersonal, 0, 78);
  MRoleCol roles(m.get());

  EXPECT_EQ(Ids(*roles.Find(u"O'Brien \"Bob\"", fndName)), std::vector<long>{quoted});
  EXPECT_EQ(Ids(*roles.Find(u"Stella", fndName)), (std::vector<long>{stella, elsewhere})) << "of any theme";

  // An empty term asks for all roles with an account; a number asks for that account only.
  EXPECT_EQ(Ids(*roles.Find(u"", fndRolesWithAccount)), (std::vector<long>{quoted, stella})) << "current theme";
  EXPECT_EQ(Ids(*roles.Find(u"78", fndRolesWithAccount)), std::vector<long>{stella});
  // Without a login there is no current theme to restrict the search, so both roles with account
  // 78 are found. The login is restored because the recipient search needs one.
  m->Logout(false);
  EXPECT_EQ(Ids(*roles.Find(u"78", fndRolesWithAccount)), (std::vector<long>{stella, elsewhere})) << "all themes";
  m->Login(theme, false);

  // Recipients: personal roles of the current theme by prefix, the user's own never.
  EXPECT_EQ(Ids(*roles.Find(u"St", fndVoxRecipient)), (std::vector<long>{star, stella}));
  EXPECT_EQ(Ids(*roles.Find(u"Star*", fndVoxRecipient)), std::vector<long>{star}) << "the * is no wildcard";
  EXPECT_EQ(Ids(*roles.Find(u"Stella", fndVoxRecipient | fndEqualExactly)), std::vector<long>{stella});
  // "Stel" would find Stella as a prefix; with the exact flag it finds nothing.
  EXPECT_TRUE(Ids(*roles.Find(u"Stel", fndVoxRecipient | fndEqualExactly)).empty());
  EXPECT_EQ(Ids(*roles.Find(u"O'Brien \"", fndVoxRecipient)), std::vector<long>{quoted});
  EXPECT_TRUE(Ids(*roles.Find(u"Self", fndVoxRecipient)).empty());
  (void)self;
  (void)group;

  // A member article whose title matches names its creator's role too.
  m.Dao().Execute(CString(u"INSERT INTO Article (ArtID, ArtTheme, ArtType, ArtTitle) VALUES (600, ") + sitoa(theme) +
                  u", 14, 'Zoe Zed')");
  m.Dao().Execute(CString(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator) VALUES (") +
                  sitoa(theme) + u", 1, 600, 1, " + sitoa(stella) + u")");
  // No role is called Zoe. The match is the title of article 600, and its change record names
  // stella as the creator.
  EXPECT_EQ(Ids(*roles.Find(u"Zoe", fndVoxRecipient)), std::vector<long>{stella});

  CString text;
  // An unknown kind of search is refused, and the message must contain the number that was passed.
  EXPECT_EQ(DataManErrorOf([&] { roles.Find(u"x", 3); }, &text), 12014);
  EXPECT_NE(text.Find(u"3"), -1);
}

TEST_F(RoleTest, AutoSharingWriteIsForGroupRolesNamedWithThreeExclamationMarks) {
  struct Case {
    long id;
    const char16_t* name;
    short personal;
    bool expected;
  };
  const Case cases[] = {
      {101, u"!!!Editors", rlpEmpty, true}, {101, u"!!!", rlpEmpty, false},     {101, u"!!!Me", rlpPersonal, false},
      {0, u"!!!Editors", rlpEmpty, false},  {101, u"!!Editors", rlpEmpty, false}, {101, u"Editors!!!", rlpEmpty, false},
  };
  for (const Case& c : cases) {
    MRoleBinder role;
    role.SetRoleID(c.id);
    role.SetName(c.name);
    role.SetPersonal(c.personal);
    // The three marks must come first and be followed by a name, so "!!!" alone fails, as do two
    // marks or marks at the end. An id of 0 or a personal role fails whatever the name.
    EXPECT_EQ(role.IsAutoSharingWrite(), c.expected) << CString(c.name) << " " << c.id;
  }
}

TEST_F(RoleTest, StoringRecordsChangesOfSynchronisedColumnsOnly) {
  MRoleEx role(m.get());
  role.SetName(u"New");
  role.Update();
  const long id = role.GetRoleID();
  ASSERT_GT(id, 100);
  EXPECT_EQ(role.GetTheme(), theme) << "a new role belongs to the current theme";
  EXPECT_EQ(Changes(id), 1);
  MModInfoEx info(m.get());
  role.GetModifyInfo(info);
  EXPECT_EQ(info.GetDirty(), mdSyncAll);
  // Clears the marks of the first store, so what the following updates set can be seen on its own.
  m.Dao().Execute(u"UPDATE ModInfo SET ModDirty=0");

  role.SetIcon(12);
  role.SetAccountID(5);
  role.Update();
  EXPECT_EQ(role.GetModifyInfo()->GetDirty(), 0) << "local columns change no change record";
  EXPECT_EQ(QueryValue(m.Dao(), CString(u"SELECT RoleIcon FROM Role WHERE RoleID=") + sitoa(id)).Long(), 12);

  role.SetName(u"Renamed");
  role.Update();
  // The name is synchronised, so its change sets a mark, and it does so in the existing change
  // record: the count stays 1.
  EXPECT_EQ(role.GetModifyInfo()->GetDirty(), mdArticle);
  EXPECT_EQ(Changes(id), 1);

  MRoleEx missing(m.get());
  missing.SetRoleID(9999);
  missing.SetName(u"x");
  // An id that no row has is an error; the role is not added under that number.
  EXPECT_EQ(DataManErrorOf([&] { missing.Update(); }), 12010);
}

TEST_F(RoleTest, TheOwnRoleOfANewLocalTheme) {
  MRoleBinder role;
  role.MakeDefRoleForLocalTheme(theme);
  EXPECT_EQ(role.GetTheme(), theme);
  EXPECT_TRUE(role.IsYours());
  // Role 1 is the predefined Web role, which becomes the parent of the user's own role.
  EXPECT_EQ(role.GetParent(), 1);
  EXPECT_TRUE(role.IsPersonal());
  EXPECT_EQ(role.GetName(), CString(u"Me")) << "no name in the registry";
  // The name is looked up at each call, so the same object takes the new one when it is prepared
  // again.
  WriteAppString(u"Personal", u"Name", u"Ada Lovelace");
  role.MakeDefRoleForLocalTheme(theme);
  EXPECT_EQ(role.GetName(), CString(u"Ada Lovelace"));
  // The setting outlives the test and would change the name expected at its start on another run.
  // The checks above are EXPECT, which go on after a failure, so this line is still reached.
  DeleteAppKey(u"Personal", u"Name");
}

}  // namespace
}  // namespace kel::test
