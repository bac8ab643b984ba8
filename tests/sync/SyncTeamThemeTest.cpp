// What two members of a published theme hold of each other once both have synced with
// the test theme server: the theme's own role (the group's role) with both members in
// it, each member's role with its account, and a task with a built-in priority that
// travels without a refused reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "tests/sync/SyncTestClient.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

struct StoredRole {
  long id = 0, parent = 0, personal = 0, yours = 0, account = 0;
  std::string name;
};

std::vector<StoredRole> RolesOf(SyncTestClient& member) {
  std::vector<StoredRole> roles;
  MRecord rec(DatabaseOf(&member.man));
  if (!rec.ExecQuery(Fmt(u"SELECT * FROM Role WHERE RoleTheme=%d ORDER BY RoleID", member.themeId))) return roles;
  do
    roles.push_back(StoredRole{rec.GetLong(u"RoleID"), rec.GetLong(u"RoleParent"), rec.GetLong(u"IsPersonal"),
                               rec.GetLong(u"IsYours"), rec.GetLong(u"AccountID"),
                               rec.GetString(u"RoleName").ToUtf8()});
  while (rec.MoveNext());
  return roles;
}

class TeamThemeTest : public SharedThemeTest {};

// Both members know the theme's own role, both are its members, and every member's
// role carries the member's account (the busy plans and the member choice need it).
TEST_F(TeamThemeTest, BothMembersHoldTheThemesRoleWithBothInItAndEveryMembersAccount) {
  jane->SyncUntilQuiet(peer);
  max->SyncUntilQuiet(peer);
  jane->SyncUntilQuiet(peer);
  for (SyncTestClient* member : {jane.get(), max.get()}) {
    SCOPED_TRACE(member == jane.get() ? "Jane" : "Max");
    member->man.Login(member->themeId, false);
    MRoleEx themeRole(&member->man);
    MThemeExPtr theme = member->man.GetCurrentTheme();
    theme->GetThemeRole(themeRole);
    ASSERT_GT(themeRole.GetRoleID(), 0) << "the theme has its own role";
    EXPECT_FALSE(themeRole.IsPersonal()) << "a group, not a person";
    EXPECT_EQ(themeRole.GetName(), CString(u"Shared"));
    std::vector<long> members;
    MRoleEnumPtr inGroup = themeRole.GetGroupMembers()->GetEnumerator();
    while (inGroup->MoveNext()) members.push_back(inGroup->GetCurrent()->GetRoleID());
    EXPECT_EQ(members.size(), 2u) << "both members are in the theme's role";
    const long own = theme->GetCurrentRoleID();
    EXPECT_NE(std::find(members.begin(), members.end(), own), members.end()) << "the member's own role among them";
    int personal = 0;
    for (const StoredRole& r : RolesOf(*member)) {
      if (!(r.personal & 1)) continue;
      ++personal;
      EXPECT_GT(r.account, 0) << r.name << ": every member's role has the member's account";
      EXPECT_EQ(r.yours != 0, r.id == own) << r.name;
    }
    EXPECT_EQ(personal, 2);
  }
}

// A task with a priority (a built-in category that every theme has) goes to the server
// and reaches the other member with it, without a refused reference.
TEST_F(TeamThemeTest, ATaskWithABuiltInPriorityTravels) {
  const long task = jane->AddArticle(u"Call back", u"");
  jane->man.Login(jane->themeId, false);
  MCategoryCol categories;
  categories.Initialize(&jane->man, task);
  categories.Add(2);  // "Normal", a task priority
  RecordingSink sink;
  const bool synced = jane->Sync(&sink);
  for (long code : {syncShowWarning, syncShowError})
    for (const Noted& n : sink.Of(code)) ADD_FAILURE() << CString(n.text.c_str()).ToUtf8();
  ASSERT_TRUE(synced);
  EXPECT_EQ(jane->Scalar(Fmt(u"SELECT COUNT(*) FROM ModInfo WHERE ModEntType=5 AND ModDirty<>0 AND ModThemeID=%d",
                             jane->themeId)),
            0)
      << "the assignment was taken";
  max->SyncUntilQuiet(peer);
  EXPECT_EQ(max->Scalar(Fmt(u"SELECT COUNT(*) FROM CatAssign INNER JOIN Article ON CatAssign.ArtID=Article.ArtID "
                            u"WHERE ArtTheme=%d AND ArtTitle='Call back' AND CatID=2",
                            max->themeId)),
            1);
}

}  // namespace
}  // namespace kel::test
