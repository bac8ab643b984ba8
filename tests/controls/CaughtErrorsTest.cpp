// What the shared controls do with the errors they catch: a user's command that the
// database refuses shows why and leaves everything as it was; work that goes on by
// itself (a stored expanded state, a text made for display) writes one log line and
// keeps its safe result.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/find/FindDlg.h"
#include "kelmirshare/services/ShareTool.h"
#include "tests/controls/CategoryTreeFixture.h"
#include "tests/controls/HintRecorder.h"
#include "tests/support/CaughtErrorCapture.h"

namespace kel::test {
namespace caught_errors {

using namespace QelDataMan;
using Category::MTreeCategory;

// The category tree's theme (B, A > A1 > A11), its branches expanded.
struct CaughtErrorsFixture : CategoryTreeFixture {
  void SetUp() override {
    CategoryTreeFixture::SetUp();
    tree.Expand(Item(a), TVE_EXPAND);
    tree.Expand(Item(a1), TVE_EXPAND);
  }
  // A statement run straight on the database file (a trigger that makes a step fail).
  void Raw(const char* sql) {
    ASSERT_EQ(sqlite3_exec(Db().Handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  // The categories as stored: "id:parent" in id order.
  std::string Categories() {
    std::string rows;
    auto rs = Db().OpenRecordset(u"SELECT CatID, CatParent FROM Category ORDER BY CatID");
    for (; !rs->IsEOF(); rs->MoveNext())
      rows += std::to_string(rs->GetValue(0).Long()) + ":" + std::to_string(rs->GetValue(1).Long()) + " ";
    return rows;
  }
};

// The database refuses the change the user asked for: one information box with the
// database's reason, the stored categories and the tree as they were, no hint sent.
TEST_F(CaughtErrorsFixture, ACategoryCommandTheDatabaseRefusesShowsWhyAndChangesNothing) {
  struct Case {
    const char* name;
    const char* trigger;
    std::function<void()> act;
  } cases[] = {
      {"deleting a category",
       "CREATE TRIGGER Refuse BEFORE DELETE ON Category BEGIN SELECT RAISE(ABORT, 'refused here'); END",
       [&] {
         tree.SelectItem(Item(a1));
         boxes.QueueAnswer(IDYES);
         Command(MTreeCategory::kCmdDelete);
       }},
      {"deleting them all",
       "CREATE TRIGGER Refuse BEFORE DELETE ON Category BEGIN SELECT RAISE(ABORT, 'refused here'); END",
       [&] {
         boxes.QueueAnswer(IDYES);
         Command(MTreeCategory::kCmdDeleteAll);
       }},
      {"moving one by a drop",
       "CREATE TRIGGER Refuse BEFORE UPDATE ON Category BEGIN SELECT RAISE(ABORT, 'refused here'); END",
       [&] {
         tree.BeginDrag(Item(a1));
         EXPECT_FALSE(tree.DropOn(Item(b))) << "not moved";
         EXPECT_FALSE(tree.IsDragging());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HintRecorder main;
    Raw(c.trigger);
    const std::string before = Categories();
    boxes.Clear();
    CaughtErrorCapture log;
    c.act();
    Raw("DROP TRIGGER Refuse");

    EXPECT_EQ(Categories(), before);
    EXPECT_TRUE(main.hints.empty()) << "no window told of a change";
    const std::vector<kel::ui::RecordingMessageBoxService::Box> shown = boxes.Boxes();
    ASSERT_FALSE(shown.empty());
    const kel::ui::RecordingMessageBoxService::Box& why = shown.back();
    EXPECT_EQ(why.text.rfind(u"A database operation failed.", 0), 0u) << CString(why.text.c_str()).ToUtf8();
    EXPECT_EQ(why.type & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_TRUE(log.Lines().empty()) << "shown, not logged";
    ASSERT_NE(Item(a1), nullptr) << "still in the tree";
    EXPECT_EQ(tree.GetParentItem(Item(a1)), Item(a));
    ASSERT_NE(Item(a11), nullptr);
  }
}

// Work nobody asked for logs the error once, with where it happened, and shows nothing.
TEST_F(CaughtErrorsFixture, WorkThatGoesOnByItselfLogsWhatFailedAndShowsNothing) {
  MArticleExPtr note = man.GetArticles(queryFolders)->New();
  note->SetTitleUser(u"Note");
  note->Update();
  FindDlg::CFindDlg unbound(nullptr);
  struct Case {
    const char* name;
    const char* trigger;  // or none
    std::function<void()> act;
    const char* line;  // how the logged line begins
    const char* reason;  // what it says of the error
  } cases[] = {
      {"the expanded state of a folder",
       "CREATE TRIGGER Refuse BEFORE DELETE ON EntPropertyValue BEGIN SELECT RAISE(ABORT, 'refused here'); END",
       [&] {
         CollapseByUser(Item(a));
         EXPECT_TRUE(man.GetCategories(ctyGeneric)->Read(a)->GetValueB(1)) << "the stored state stays";
       },
       "Kelmir: category tree: keeping a folder's expanded state: ", "Error 3022"},
      {"an article marked as recently used", "CREATE TRIGGER Refuse BEFORE INSERT ON ArtPropertyValue BEGIN SELECT "
                                             "RAISE(ABORT, 'refused here'); END",
       [&] { ShareTool::SetRecentlyUsedImpl(*note, false); }, "Kelmir: marking an article recently used: ",
       "Error 3022"},
      {"the names of chosen themes without a data manager", nullptr,
       [&] { EXPECT_EQ(unbound.BuildThemeNamesGUID(u"{00000000-0000-0000-0000-000000000001}"), CString()); },
       "Kelmir: find dialog: naming the chosen themes: ", "not initialized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.trigger) Raw(c.trigger);
    boxes.Clear();
    CaughtErrorCapture log;
    c.act();
    if (c.trigger) Raw("DROP TRIGGER Refuse");

    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind(c.line, 0), 0u) << log.Lines()[0];
    EXPECT_NE(log.Lines()[0].find(c.reason), std::string::npos) << log.Lines()[0];
  }
}

}  // namespace caught_errors
}  // namespace kel::test
