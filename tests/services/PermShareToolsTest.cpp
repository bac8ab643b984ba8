// Permission checks and sharing actions of the front ends.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/PropDef.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ManLightTestUtil.h"

namespace {

using kel::test::Fmt;
using QelDataMan::MArticleEx;

class PermShareToolsTest : public kel::test::ManLightTestBase {
 protected:
  // Builds a new article object from the id, so that a test sees the stored state and not what an
  // older object still holds.
  MArticleEx Read(long id) { return MArticleEx(&man, id); }

  kel::ui::RecordingMessageBoxService recorder;
  kel::ui::ScopedMessageBoxService useRecorder{&recorder};
};

// With one deletable and one protected article the whole list is refused, and the single box names
// the one that stopped it.
TEST_F(PermShareToolsTest, DeletingStopsAtTheFirstArticleWithoutTheRight) {
  const long mine = MakeArticle(QelDataMan::artComment, u"Mine", 1).GetID();
  const long theirs = MakeArticle(QelDataMan::artComment, u"Theirs", 1).GetID();
  MakeReadOnlyForMe(theirs);
  Relog();
  // Makes sure the protection took effect; otherwise the refusals below would have no basis.
  ASSERT_EQ(Read(theirs).GetUserPermission(0) & QelDataMan::prmDelete, 0);
  EXPECT_TRUE(PermTool::CheckDelPerm(PermTool::cptDefault, man, {mine}, true));
  EXPECT_FALSE(PermTool::CheckDelPerm(PermTool::cptDefault, man, {mine, theirs}, true));
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_NE(recorder.Boxes()[0].text.find(u"Theirs"), std::u16string::npos);
  EXPECT_FALSE(PermTool::IsEditPossible(man, theirs));
  EXPECT_TRUE(PermTool::IsEditPossible(man, mine));
  // An empty permission asks for nothing, so it is granted even on the article that may be neither
  // edited nor deleted.
  EXPECT_TRUE(PermTool::CheckPerm(Read(theirs), QelDataMan::prmEmpty, 0));
}

TEST_F(PermShareToolsTest, AThemeWhoseItemsAreNotDeletedRefusesWithItsName) {
  EXPECT_TRUE(PermTool::CanUsereDeleteInTheme(man, true));
  Sql(Fmt(u"UPDATE Themes SET Flags=512 WHERE ThemeID=%d", static_cast<int>(theme)));
  // The theme's row was changed directly in the database, so the manager logs in again before it
  // is asked.
  Relog();
  EXPECT_FALSE(PermTool::CanUsereDeleteInTheme(man, true));
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_NE(recorder.Boxes()[0].text.find(man.GetCurrentTheme()->Name.Str()), std::u16string::npos);
}

// The user is first made able to share, so that the refusal can come only from the theme's flag. A
// refused share must leave both the other role's permission and the folder's shared state as they
// were.
TEST_F(PermShareToolsTest, AFolderIsNotSharedWhereFolderSharingIsNotPossible) {
  const long folder = MakeArticle(QelDataMan::artFolder, u"F").GetID();
  Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID=%d", static_cast<int>(me)));  // may share
  Sql(Fmt(u"UPDATE Themes SET Flags=2048 WHERE ThemeID=%d", static_cast<int>(theme)));  // folders: admins only
  Relog();
  MArticleEx article = Read(folder);
  const long before = PermissionOf(folder, other);
  EXPECT_FALSE(ShareTool::ShareWithOneRole(article, other, QelDataMan::prmRead));
  EXPECT_EQ(PermissionOf(folder, other), before);
  EXPECT_EQ(Read(folder).GetSharedState(), 0);
  EXPECT_EQ(recorder.Boxes().size(), 1u);  // 1555
}

TEST_F(PermShareToolsTest, SharingWithOneRolePublishesAndARoleThatHoldsABitIsLeftAlone) {
  MArticleEx article = MakeArticle(QelDataMan::artComment, u"C");
  ASSERT_TRUE(ShareTool::ShareWithOneRole(article, other, QelDataMan::prmRead));
  EXPECT_EQ(Read(article.GetID()).GetSharedState(), QelDataMan::shrPublished);
  EXPECT_EQ(PermissionOf(article.GetID(), other), QelDataMan::prmRead);
  // Already published and the role holds read: nothing is written.
  Sql(Fmt(u"UPDATE Permission SET PermRead=1, PermRelation=1 WHERE ArtID=%d AND RoleID=%d", static_cast<int>(article.GetID()),
          static_cast<int>(other)));
  // The permission was changed by SQL, past the existing object, so the article is read again
  // before the second share.
  MArticleEx again = Read(article.GetID());
  EXPECT_TRUE(ShareTool::ShareWithOneRole(again, other, static_cast<QelDataMan::VyxPermissionType>(3)));
  // The role held 17, that is 16 + 1, and the request was for 3, that is 2 + 1. The shared bit 1
  // is enough to leave the role alone; merging would have given 19.
  EXPECT_EQ(PermissionOf(article.GetID(), other), 17);
}

TEST_F(PermShareToolsTest, SharingLikeAFolderMergesOnlyThePermissionBits) {
  Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID=%d", static_cast<int>(me)));
  Relog();
  MArticleEx folder = Read(MakeArticle(QelDataMan::artFolder, u"F").GetID());
  ASSERT_TRUE(ShareTool::ShareWithOneRole(folder, other, static_cast<QelDataMan::VyxPermissionType>(23)));
  MArticleEx article = MakeArticle(QelDataMan::artComment, u"C");
  // The article must start out private, because the test is about ShareLikeFolder making it shared
  // before it copies the folder's permissions.
  ASSERT_EQ(article.GetSharedType(), QelDataMan::shrPrivate);
  ShareTool::ShareLikeFolder(article, folder.GetID());
  // 23 is the value given to the folder above, so the other role gets the same bits on the
  // article.
  EXPECT_EQ(PermissionOf(article.GetID(), other), 23);
  EXPECT_GT(PermissionOf(article.GetID(), me), 0);  // made shared for its creator first
}

// One article that lacks one of the asked bits is enough for true: B is not shared at all, and A
// has read but not write. An empty list lacks nothing and gives false.
TEST_F(PermShareToolsTest, NotSharedWithTellsWhetherAnyArticleLacksTheBits) {
  MArticleEx a = MakeArticle(QelDataMan::artComment, u"A");
  MArticleEx b = MakeArticle(QelDataMan::artComment, u"B");
  ASSERT_TRUE(ShareTool::ShareWithOneRole(a, other, QelDataMan::prmRead));
  EXPECT_FALSE(ShareTool::IsNotSharedWith(man, {a.GetID()}, other, QelDataMan::prmRead));
  EXPECT_TRUE(ShareTool::IsNotSharedWith(man, {a.GetID(), b.GetID()}, other, QelDataMan::prmRead));
  EXPECT_TRUE(ShareTool::IsNotSharedWith(man, {a.GetID()}, other, QelDataMan::prmRead | QelDataMan::prmWrite));
  EXPECT_FALSE(ShareTool::IsNotSharedWith(man, {}, other, QelDataMan::prmRead));
}

TEST_F(PermShareToolsTest, TheRoleCacheKeepsNamesUntilCleared) {
  // The cache is global, so entries from earlier tests are dropped first, and the last line does
  // the same for later ones.
  RoleCache::Clear();
  Sql(Fmt(u"UPDATE Role SET RoleIcon=4 WHERE RoleID=%d", static_cast<int>(other)));
  MArticleEx article = MakeArticle(QelDataMan::artComment, u"C");
  SetCreator(article.GetID(), other);
  QelDataMan::MModInfoExPtr info = Read(article.GetID()).GetModifyInfo();
  // This is a reference to the role's data, so its fields are read here, before any Clear.
  const RoleCache::MRoleInfo& creator = RoleCache::GetCreator(*info);
  EXPECT_EQ(creator.name, CString(u"Other"));
  EXPECT_EQ(creator.icon, 4);
  // The new name is written past the cache, which keeps answering with the old one until this role
  // is cleared.
  Sql(Fmt(u"UPDATE Role SET RoleName='Renamed' WHERE RoleID=%d", static_cast<int>(other)));
  EXPECT_EQ(RoleCache::GetModifier(*info).name, CString(u"Other"));  // cached
  RoleCache::Clear(other);
  EXPECT_EQ(RoleCache::GetModifier(*info).name, CString(u"Renamed"));
  RoleCache::Clear();
}

TEST(PropDef, TypesOfPropertyIds) {
  // The ids differ from the next line only in the lowest bit, yet one has no type and the other is
  // a string, so the upper digits alone do not settle the type.
  EXPECT_EQ(PropDef::GetType(0xA0001), PropDef::tpNone);
  EXPECT_EQ(PropDef::GetType(0xA0000), PropDef::tpString);
  EXPECT_EQ(PropDef::GetType(0x2), PropDef::tpLong);
  EXPECT_EQ(PropDef::GetType(0x20010), PropDef::tpDate);
}

}  // namespace
