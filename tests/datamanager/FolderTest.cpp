// The folder facade: the folder tree and its queries, search folders, the inbox and
// the theme's start folder, item positions, permissions passed down the tree (in
// full and as a difference), moving, deleting and cloning folders.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using Titles = std::vector<std::string>;

class FolderTest : public ArticleTestBase {
 protected:
  MArticleEx Folder(const CString& title, long parent = 0) {
    MArticleEx f = MakeArticle(artFolder, title);
    MArticleCol(m.get(), queryFolders, parent).Add(f);
    return f;
  }
  MArticleEx Item(long type, const CString& title, long folder) {
    MArticleEx a = MakeArticle(type, title);
    MArticleCol(m.get(), queryAll, folder).Add(a);
    return a;
  }
  MArticleEx Read(long id) { return MArticleEx(m.get(), id); }
  static Titles TitlesOf(MArticleEnum& e) {
    Titles t;
    for (const MArticleEx& a : e.GetItems()) t.push_back(a.ArtTitle.Get().ToUtf8());
    std::sort(t.begin(), t.end());
    return t;
  }
  static Titles TitlesOf(const MArticleCol& col) {
    MArticleEnumPtr e = col.GetEnumerator();
    return TitlesOf(*e);
  }
  long Relations(long id1, long id2, int type) {
    return Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND %s AND RelType=%d", static_cast<int>(id1),
                     id2 ? Fmt(u"ArtID2=%d", static_cast<int>(id2)).GetString() : u"ArtID2 IS NULL", type));
  }
  void Trigger(const char* sql) {
    ASSERT_EQ(sqlite3_exec(m.Dao().Handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
};

// ---------------------------------------------------------------------------
// The theme's start folder.

TEST_F(FolderTest, TheStartFolderIsTheSettingElseAFolderMarkedAsTopPage) {
  MArticleEx top(m.get());
  EXPECT_FALSE(CFolder::GetDefaultThemeTop(m.get(), top)) << "no setting, no marked folder";

  MArticleEx start = Folder(u"Start");
  MArticleEx marked = Folder(u"Marked");
  Folder(u"Plain");
  m->PutThemeSetting(kSettingDefaultThemeTop, start.ArtID);
  ASSERT_TRUE(CFolder::GetDefaultThemeTop(m.get(), top));
  EXPECT_EQ(top.ArtID, start.ArtID);
  EXPECT_EQ(top.GetPMan(), m.get());

  // A setting naming no article, or a deleted one, falls back to the marked folders
  // (property 72 or 69 set to 1).
  m->PutThemeSetting(kSettingDefaultThemeTop, 99999L);
  EXPECT_FALSE(CFolder::GetDefaultThemeTop(m.get(), top)) << "nothing is marked yet";
  for (long prop : {72L, 69L}) {
    SCOPED_TRACE(prop);
    Sql(u"DELETE FROM ArtPropertyValue WHERE PropID IN (69, 72)");
    MArticleEx f = Read(marked.ArtID);
    f.PutValue(prop, 1L);
    f.Update();
    MArticleEx found(m.get());
    ASSERT_TRUE(CFolder::GetDefaultThemeTop(m.get(), found));
    EXPECT_EQ(found.ArtID, marked.ArtID);
  }
  m->PutThemeSetting(kSettingDefaultThemeTop, start.ArtID);
  Sql(Fmt(u"UPDATE Article SET ArtHidden=2 WHERE ArtID=%d", static_cast<int>(start.ArtID)));
  MArticleEx found(m.get());
  ASSERT_TRUE(CFolder::GetDefaultThemeTop(m.get(), found));
  EXPECT_EQ(found.ArtID, marked.ArtID) << "a deleted start folder is passed over";
  EXPECT_EQ(found.GetValueL(69, 0), 1) << "the values are the found folder's";

  // Marked folders of another theme do not count.
  const long second = AddTheme(u"Second", stGlobal, 0);
  LoginTo(second);
  EXPECT_FALSE(CFolder::GetDefaultThemeTop(m.get(), found));
}

}  // namespace
}  // namespace kel::test
