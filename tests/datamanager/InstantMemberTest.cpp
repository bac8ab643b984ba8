// Instant members: storing by account id, reading and removing, the member's role in
// a theme, the themes he shares with the user on the default server and his Skype
// name from his member cards.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/InstantMember.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "platform/dao/JetEscape.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// The helpers write rows straight into the tables with SQL, so a test's starting data doesn't
// depend on the classes it checks. Several tests expect exact row counts or an empty result first,
// so SetUp opens a manager for each test and the tests share no member state.
class InstantMemberTest : public ::testing::Test {
 protected:
  void SetUp() override { m = OpenManager(); }

  void Sql(const CString& sql) const { m.Dao().Execute(sql); }
  long Count(const CString& sql) const { return QueryValue(m.Dao(), sql).Long(); }

  // A theme on the server address; its id.
  long AddTheme(const CString& name, const CString& server) const {
    long id = AddThemeRow(m.Dao(), name);
    // The row is first made from the name alone and gets its address here. An empty address is
    // stored as an empty string, which the tests use for a theme that lies on no server.
    Sql(Fmt(u"UPDATE Themes SET Server=%s WHERE ThemeID=%d", dao::QuoteText(server).GetString(), static_cast<int>(id)));
    return id;
  }
  long AddRole(long theme, long account) const {
    Sql(Fmt(u"INSERT INTO Role (RoleTheme, RoleName, AccountID) VALUES (%d, 'r', %d)", static_cast<int>(theme),
            static_cast<int>(account)));
    // The new id is read back as the highest one, which holds only while ids grow and nothing else
    // inserts roles in between.
    return QueryValue(m.Dao(), u"SELECT Max(RoleID) FROM Role").Long();
  }
  // The default server's row.
  void SetDefaultServer(const CString& address) const {
    Sql(Fmt(u"INSERT INTO Servers (Name, Server) VALUES ('s', %s)", dao::QuoteText(address).GetString()));
    // The property holds the ServerID of the row just added, not the address, so the row must
    // exist first. A second call would add another row and point the property at that one.
    m->PutProp(propDefServer, QueryValue(m.Dao(), u"SELECT Max(ServerID) FROM Servers").Long());
  }
  // A member article of the theme created by the role, with its card (property 75).
  void AddMemberCard(long theme, long role, const CString& card, long creatorTheme = 0) const {
    Sql(Fmt(u"INSERT INTO Article (ArtTheme, ArtType, ArtTitle, ArtHidden) VALUES (%d, 14, 'member', 0)",
            static_cast<int>(theme)));
    const long art = QueryValue(m.Dao(), u"SELECT Max(ArtID) FROM Article").Long();
    // This row links the article to its creator: ModEntID takes the article and ModCreator the
    // role, so a card belongs to an account only through that role. A creatorTheme of 0 stands for
    // the article's own theme.
    Sql(Fmt(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator) VALUES (%d, 1, %d, 1, %d)",
            static_cast<int>(creatorTheme ? creatorTheme : theme), static_cast<int>(art), static_cast<int>(role)));
    Sql(Fmt(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueS) VALUES (%d, 75, %s)", static_cast<int>(art),
            dao::QuoteText(card).GetString()));
  }
  static CString Card(const char16_t* skype) {
    CString card = u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\n";
    // With nullptr the card stays complete but has no X-SKYPE line, which differs from a member
    // without a card.
    if (skype) card += CString(u"X-SKYPE:") + skype + u"\r\n";
    return card + u"END:VCARD";
  }

  Manager m;
};

TEST_F(InstantMemberTest, UpdateInsertsOrRewritesByAccountAndKeepsTheNameExactly) {
  MInstMemberCol col(m.get());
  MInstantMemberEx member = *col.New();
  member.SetName(u"nobody");
  member.Update();
  EXPECT_EQ(Count(u"SELECT Count(*) FROM InstantMember"), 0) << "account 0 stores nothing";

  // An apostrophe, double quotes and a non-ASCII letter would each show faulty quoting or
  // conversion on the way to the database and back.
  const CString names[] = {u"O'Brien", u"say \"hi\"", u"Zoë"};
  for (const CString& name : names) {
    // The account stays 77 in all three passes, so the first Update inserts the row and the next
    // two rewrite it.
    member.SetAccountID(77);
    member.SetName(name);
    member.Update();
    MInstantMemberEx read(m.get());
    ASSERT_TRUE(col.Read(77, read));
    EXPECT_EQ(read.GetName(), name);
    EXPECT_EQ(read.GetAccountID(), 77);
  }
  EXPECT_EQ(Count(u"SELECT Count(*) FROM InstantMember"), 1) << "one row per account";

  MInstantMemberEx other(m.get());
  other.SetAccountID(5);
  other.SetName(u"Ann");
  other.Update();
  MInstMemberEnumPtr all = col.GetEnumerator();
  // The two rows are accounts 77 and 5.
  EXPECT_EQ(all->GetCount(), 2);
  all->Reset();
  ASSERT_TRUE(all->MoveNext());
  EXPECT_TRUE(all->GetCurrent()->IsPManSet());
}

TEST_F(InstantMemberTest, ReadRemoveAndTheCollectionOfTheFacade) {
  MManagerEx facade;
  // The qualified call picks the base class's Open, on the same database path as the fixture's
  // manager.
  facade.MManager::Open(CString::FromUtf8(m.path));
  MInstMemberColPtr col = facade.GetInstMembers();
  EXPECT_EQ(col->GetPMan(), &facade);

  MInstantMemberEx member(&facade);
  member.SetAccountID(9);
  member.SetName(u"Bo");
  member.Update();

  MInstantMemberEx probe(&facade);
  // The id is preset to 123 so that the 0 expected below can only come from Read clearing it.
  probe.SetAccountID(123);
  EXPECT_FALSE(col->Read(42, probe));
  EXPECT_EQ(probe.GetAccountID(), 0) << "a missing account leaves 0";
  EXPECT_FALSE(col->Read(0, probe));
  EXPECT_EQ(col->Read(42), 0) << "an empty holder";
  MInstantMemberExPtr found = col->Read(9);
  ASSERT_NE(found, 0);
  EXPECT_EQ(found->GetName(), CString(u"Bo"));

  col->Remove(42);  // no row: no error
  col->Remove(9);
  EXPECT_EQ(col->Read(9), 0);
}

TEST_F(InstantMemberTest, RoleAndThemesOnTheDefaultServerWithoutSchemeOrCase) {
  const long a = AddTheme(u"Alpha", u"http://Team.Example.com/kelmir");
  const long b = AddTheme(u"Beta", u"team.example.com/KELMIR");
  const long c = AddTheme(u"Gamma", u"https://other.example.com/kelmir");
  const long d = AddTheme(u"Delta", u"");
  const long roleA = AddRole(a, 31);
  AddRole(b, 31);
  AddRole(c, 31);
  AddRole(d, 31);
  // A second account in the same theme makes GetRoleID tell roles apart by account and not just by
  // theme.
  AddRole(a, 32);

  MInstantMemberEx member(m.get());
  member.SetAccountID(31);
  EXPECT_EQ(member.GetRoleID(a), roleA);
  EXPECT_EQ(member.GetRoleID(AddTheme(u"Epsilon", u"")), 0) << "no role in that theme";

  EXPECT_EQ(member.GetThemes()->GetCount(), 0) << "no default server: no theme lies on it";
  // Without scheme and letter case this is team.example.com/kelmir, which matches Alpha and Beta;
  // Gamma has another host and Delta no address.
  SetDefaultServer(u"HTTPS://team.example.com/Kelmir");
  MThemeEnumPtr themes = member.GetThemes();
  std::vector<long> ids;
  themes->Reset();
  while (themes->MoveNext()) ids.push_back(themes->GetCurrent()->GetThemeID());
  EXPECT_EQ(ids, (std::vector<long>{a, b})) << "by name; other servers and local themes left out";
}

TEST_F(InstantMemberTest, SkypeNameFromTheFirstMemberCardThatHasOne) {
  MInstantMemberEx member(m.get());
  member.SetAccountID(40);
  EXPECT_EQ(member.GetSkype(), CString()) << "no default server";
  SetDefaultServer(u"team.example.com");
  const long a = AddTheme(u"A", u"https://team.example.com");
  const long other = AddTheme(u"O", u"https://elsewhere.example.com");
  EXPECT_EQ(member.GetSkype(), CString()) << "no theme with the account";

  const long roleA = AddRole(a, 40);
  const long roleO = AddRole(other, 40);
  // This card is added first, so a lookup that ignored the server would come upon it before the
  // right ones.
  AddMemberCard(other, roleO, Card(u"wrong.server"));
  AddMemberCard(a, roleA, Card(nullptr));
  EXPECT_EQ(member.GetSkype(), CString()) << "cards without X-SKYPE";
  AddMemberCard(a, roleA, Card(u"jane.doe"));
  // Both cards carry a name, so the result shows that the earlier one wins.
  AddMemberCard(a, roleA, Card(u"second"));
  EXPECT_EQ(member.GetSkype(), CString(u"jane.doe"));

  MInstantMemberEx stranger(m.get());
  stranger.SetAccountID(41);
  EXPECT_EQ(stranger.GetSkype(), CString());
}

TEST_F(InstantMemberTest, ObjectsWithoutADataManagerRaise12046) {
  MInstantMemberEx member;
  // A nonzero account is needed here, since account 0 stores nothing and might not reach the
  // missing manager.
  member.SetAccountID(3);
  EXPECT_EQ(DataManErrorOf([&] { member.Update(); }), 12046);
  MInstMemberCol col;
  EXPECT_EQ(DataManErrorOf([&] { col.GetEnumerator(); }), 12046);
}

}  // namespace
}  // namespace kel::test
