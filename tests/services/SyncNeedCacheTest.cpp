// The sync-need cache: filled from the stored query of the current theme, kept up to
// date from refresh hints, and filled again for another theme.
#include <gtest/gtest.h>

#include <vector>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/services/ListServices.h"
#include "tests/datamanager/ManLightTestUtil.h"

namespace {

using kel::test::Fmt;

class SyncNeedCacheTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    SyncNeedItemsCahce::Clear();
    for (int i = 0; i < 5; ++i) ids.push_back(MakeArticle(QelDataMan::artComment, Fmt(u"c%d", i), 1).GetID());
  }
  void TearDown() override {
    SyncNeedItemsCahce::Clear();
    ManLightTestBase::TearDown();
  }
  void MarkTheme(long dirty) {
    Sql(Fmt(u"UPDATE Themes SET Dirty=%d WHERE ThemeID=%d", static_cast<int>(dirty), static_cast<int>(theme)));
    man.Logout(true);
    man.Open(CString::FromUtf8(m.path));
    man.Login(theme, false);
  }
  std::vector<long> Cached() {
    std::vector<long> out;
    auto items = SyncNeedItemsCahce::GetSyncNeedItems(man);
    for (long id : *items) out.push_back(id);
    return out;
  }
  // Whether the article needs sync as the data manager tells.
  bool Needs(long id) { return QelDataMan::MArticleEx(&man, id).SyncNeed(); }
  void SetNeeds(long id, bool needs) {
    SetDirty(id, QelDataMan::entArticle, needs ? 1 : 0);
    if (!needs) MarkSynced(id, QelDataMan::entArticle);
  }
  std::vector<long> ids;
};

TEST_F(SyncNeedCacheTest, AThemeWithoutTheMarksGivesAnEmptySetUntilCleared) {
  MarkTheme(0);
  for (long id : ids) SetNeeds(id, true);
  ASSERT_TRUE(Needs(ids[0]));
  EXPECT_TRUE(Cached().empty());
  Sql(Fmt(u"UPDATE Themes SET Dirty=1 WHERE ThemeID=%d", static_cast<int>(theme)));
  man.GetCurrentTheme();  // the data store sees the mark now, the cache does not ask
  EXPECT_TRUE(Cached().empty());
  SyncNeedItemsCahce::Clear();
  MarkTheme(1);
  EXPECT_EQ(Cached(), ids);
}

TEST_F(SyncNeedCacheTest, HintsUpdateUpToThreeRowsAndClearForMore) {
  MarkTheme(1);
  for (long id : ids) SetNeeds(id, id != ids[4]);
  ASSERT_EQ(Cached(), (std::vector<long>{ids[0], ids[1], ids[2], ids[3]}));

  // Three changed rows: read one by one.
  SetNeeds(ids[0], false);
  SetNeeds(ids[4], true);
  SetNeeds(ids[3], false);  // not named by the hint: stays cached
  MRefreshHint three(MRefreshHint::Changed, -1, QelDataMan::entArticle);
  three.ids = {static_cast<LONG>(ids[0]), static_cast<LONG>(ids[4]), static_cast<LONG>(ids[1])};
  SyncNeedItemsCahce::Clear(&three, man);
  EXPECT_EQ(Cached(), (std::vector<long>{ids[1], ids[2], ids[3], ids[4]}));

  // Deleted: exactly their ids go.
  MRefreshHint deleted(MRefreshHint::Deleted, -1, QelDataMan::entArticle);
  deleted.ids = {static_cast<LONG>(ids[2]), static_cast<LONG>(ids[0])};
  SyncNeedItemsCahce::Clear(&deleted, man);
  EXPECT_EQ(Cached(), (std::vector<long>{ids[1], ids[3], ids[4]}));

  // Four rows: the whole cache is read again.
  MRefreshHint four(MRefreshHint::Changed, -1, QelDataMan::entArticle);
  four.ids = {static_cast<LONG>(ids[0]), static_cast<LONG>(ids[1]), static_cast<LONG>(ids[2]),
              static_cast<LONG>(ids[4])};
  SyncNeedItemsCahce::Clear(&four, man);
  EXPECT_EQ(Cached(), (std::vector<long>{ids[1], ids[2], ids[4]}));

  // Another entity type, or no hint: read again too.
  SetNeeds(ids[1], false);
  MRefreshHint theme(MRefreshHint::Changed, 5, QelDataMan::entTheme);
  SyncNeedItemsCahce::Clear(&theme, man);
  EXPECT_EQ(Cached(), (std::vector<long>{ids[2], ids[4]}));
}

TEST_F(SyncNeedCacheTest, ClearingBeforeTheFirstUseDoesNothing) {
  MarkTheme(1);
  for (long id : ids) SetNeeds(id, true);
  MRefreshHint deleted(MRefreshHint::Deleted, ids[0], QelDataMan::entArticle);
  SyncNeedItemsCahce::Clear(&deleted, man);
  EXPECT_EQ(Cached(), ids);
}

TEST_F(SyncNeedCacheTest, AnotherThemeFillsTheCacheAgain) {
  MarkTheme(1);
  for (long id : ids) SetNeeds(id, true);
  ASSERT_EQ(Cached().size(), 5u);
  const long second = AddTheme(u"Second", QelDataMan::stGlobal, 0);
  man.Login(second, false);
  EXPECT_TRUE(Cached().empty());
  man.Login(theme, false);
  EXPECT_EQ(Cached(), ids);
  // A hint while another theme is current does not mix the two.
  man.Login(second, false);
  MRefreshHint changed(MRefreshHint::Changed, ids[0], QelDataMan::entArticle);
  SyncNeedItemsCahce::Clear(&changed, man);
  EXPECT_TRUE(Cached().empty());
}

}  // namespace

namespace {

class ThemeShortcutTest : public kel::test::ManLightTestBase {};

TEST_F(ThemeShortcutTest, AShortcutFindsTheThemeItsReferenceNames) {
  const long second = AddTheme(u"Second", QelDataMan::stGlobal, 0);
  QelDataMan::MArticleEx shortcut = MakeArticle(28, u"To second");
  shortcut.SetArtRef(u"Second");
  QelDataMan::MThemeExPtr found = ThemeShortcut::GetThemeByShortCut(man, shortcut);
  ASSERT_TRUE(found.get());
  EXPECT_EQ(found->ThemeID, second);
  shortcut.SetArtRef(u"Nobody");
  EXPECT_FALSE(ThemeShortcut::GetThemeByShortCut(man, shortcut).get());
}

}  // namespace
