// The category tree's "Delete all" is one change: when the database refuses to delete
// one category part-way, every category (with its children, assignments and change
// records) stays as it was and the user sees the reason once; allowed, all go but
// the built-in ones.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "tests/controls/CategoryTreeFixture.h"

namespace kel::test {
namespace {

using Category::MTreeCategory;

struct CategoryDeleteAllTest : CategoryTreeFixture {
  void Raw(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(Db().Handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  // Every table of the database with its number of rows: what a half-done delete
  // would change somewhere.
  std::string RowCounts() {
    std::vector<std::string> tables;
    {
      auto rs = Db().OpenRecordset(u"SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
      for (; !rs->IsEOF(); rs->MoveNext()) tables.push_back(rs->GetValue(0).Text().ToUtf8());
    }
    std::string counts;
    for (const std::string& table : tables)
      counts += table + "=" +
                std::to_string(QueryValue(Db(), CString::FromUtf8("SELECT Count(*) FROM \"" + table + "\"")).Long()) +
                " ";
    return counts;
  }
  size_t DatabaseBoxes() {
    size_t n = 0;
    for (const auto& box : boxes.Boxes())
      if (box.text.rfind(u"A database operation failed.", 0) == 0) ++n;
    return n;
  }
};

TEST_F(CategoryDeleteAllTest, ARefusalPartWayLeavesEveryCategoryAndShowsOneBoxAllowedAllGo) {
  // A is deleted after its children A11 and A1 (and after or before B): refusing A
  // comes once other categories are already gone in the same command.
  Raw("CREATE TRIGGER Refuse BEFORE DELETE ON Category WHEN OLD.CatID = " + std::to_string(a) +
      " BEGIN SELECT RAISE(ABORT, 'refused here'); END");
  const std::string before = RowCounts();
  boxes.Clear();
  boxes.QueueAnswer(IDYES);
  Command(MTreeCategory::kCmdDeleteAll);
  Raw("DROP TRIGGER Refuse");
  EXPECT_EQ(RowCounts(), before) << "nothing half done";
  for (long id : {a, a1, a11, b, shared}) EXPECT_TRUE(Exists(id)) << id;
  EXPECT_EQ(ParentOf(a11), a1);
  EXPECT_EQ(DatabaseBoxes(), 1u) << "the reason, once";
  // The tree, read again, shows them all.
  EXPECT_NE(Item(b), nullptr);
  ASSERT_NE(Item(a), nullptr);
  tree.Expand(Item(a), TVE_EXPAND);
  ASSERT_NE(Item(a1), nullptr);
  tree.Expand(Item(a1), TVE_EXPAND);
  ASSERT_NE(Item(a11), nullptr);
  EXPECT_EQ(tree.GetParentItem(Item(a11)), Item(a1));

  boxes.Clear();
  boxes.QueueAnswer(IDYES);
  Command(MTreeCategory::kCmdDeleteAll);
  EXPECT_EQ(DatabaseBoxes(), 0u);
  for (long id : {a, a1, a11, b}) EXPECT_FALSE(Exists(id)) << id;
  EXPECT_TRUE(Exists(shared)) << "built in";
  EXPECT_EQ(ChildTexts(tree.GetCategoryTop()), std::vector<CString>{u"Shared"});
}

}  // namespace
}  // namespace kel::test
