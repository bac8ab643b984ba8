// Commands that work through several rows while the database refuses the change: the
// user sees one error box for the command, not one per row, and no row is changed;
// allowed again, the same command does every row. The rows: the documents on hold of
// three shared themes (release all), three chosen instant members (the member editor's
// OK), three documents of a theme whose data folder changed (the move into the new
// folder, which leaves no copy behind for a document whose article was refused).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/CommCtrl.h"
#include "quandel/DocumentsOnHold.h"
#include "quandel/InstMembersDlg.h"
#include "quandel/ThemeProperties.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {
namespace rowcommands {

struct RowCommandsRefusedTest : ::testing::Test {
  void SetUp() override { man.Open(CString::FromUtf8(NewDatabaseFile("rowcommands"))); }

  // A statement run straight on the database file (a trigger that refuses a change).
  void Raw(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  long Count(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    long n = -1;
    if (sqlite3_prepare_v2(Handle(), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      n = static_cast<long>(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    return n;
  }
  sqlite3* Handle() { return man.GetDatabase()->GetDatabase()->Handle(); }

  // A shared theme with one document on hold.
  void HeldDocument(const char16_t* name) {
    const long theme = AddThemeRow(*man.GetDatabase()->GetDatabase(), name);
    CString sql;
    sql.Format(u"UPDATE Themes SET Type=8, Flags=0, Dirty=0 WHERE ThemeID=%d", static_cast<int>(theme));
    man.GetDatabase()->GetDatabase()->Execute(sql);
    man.Login(theme, false);
    QelDataMan::MArticleEx a(&man);
    a.ArtType = QelDataMan::artDocument;
    a.SetTitleUser(u"Held");
    a.ArtShareState = QelDataMan::shrOnHold;
    a.Update2(QelDataMan::autNoAutoSharing);
  }

  void ReleaseAll() {
    CDocumentsOnHoldDlg dialog(man, CollectOnHoldThemes(man), false);
    ModalSteps steps([](HWND h) { SendMessageW(h, WM_COMMAND, IDOK, 0); });
    dialog.DoModal(nullptr);
    EXPECT_TRUE(steps.Ran());
  }

  // The member editor's OK over three chosen accounts that are not yet members.
  void StoreMembers() {
    CInstMembersDlg dialog(man);
    ModalSteps steps([](HWND h) {
      WTL::CListViewCtrl chosen(GetDlgItem(h, CRecipientsBaseDlg::kRecipients));
      for (long account : {21, 22, 23}) {
        const int row = chosen.InsertItem(chosen.GetItemCount(), u"Member");
        chosen.SetItemData(row, static_cast<DWORD_PTR>(account));
      }
      SendMessageW(h, WM_COMMAND, IDOK, 0);
    });
    dialog.DoModal(nullptr);
    EXPECT_TRUE(steps.Ran());
  }

  // A theme with three documents whose files lie in the folder "old".
  void LinkedDocuments() {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(NewDatabaseFile("movedocs")).parent_path() / "move";
    oldFolder = (root / "old").string();
    newFolder = (root / "new").string();
    fs::create_directories(oldFolder);
    fs::create_directories(newFolder);
    moveTheme = AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Moved");
    man.Login(moveTheme, false);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      const std::string file = (fs::path(oldFolder) / name).string();
      std::ofstream(file) << name;
      QelDataMan::MArticleEx a(&man);
      a.ArtType = QelDataMan::artDocument;
      a.SetTitleUser(CString::FromUtf8(name));
      a.SetLinkUser(CString::FromUtf8(file));
      a.Update2(QelDataMan::autNoAutoSharing);
      documents.push_back(a.ArtID);
    }
  }
  void MoveDocuments() {
    man.Login(moveTheme, false);
    QelDataMan::MThemeExPtr theme = man.GetCurrentTheme();
    ASSERT_TRUE(theme.get());
    CThemeGeneralPage::MoveDocuments(man, *theme, CString::FromUtf8(oldFolder), CString::FromUtf8(newFolder));
  }
  // The documents whose link and file are in the new folder; every file is somewhere,
  // and the new folder holds no copy that no document links to.
  long MovedDocuments() {
    namespace fs = std::filesystem;
    long moved = 0;
    for (long id : documents) {
      QelDataMan::MArticleEx a(&man, id);
      const std::string link = a.GetDocLink().ToUtf8();
      EXPECT_TRUE(fs::exists(link)) << link;
      if (link.rfind(newFolder, 0) == 0) ++moved;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(newFolder), fs::directory_iterator()), moved);
    return moved;
  }

  QelDataMan::MManagerEx man;
  std::string oldFolder, newFolder;
  long moveTheme = 0;
  std::vector<long> documents;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

TEST_F(RowCommandsRefusedTest, ARefusingDatabaseShowsOneBoxAndChangesNoRowAllowedAgainAllRowsAreDone) {
  struct Case {
    const char* name;
    std::function<void(RowCommandsRefusedTest&)> prepare;
    const char* refuse;  // the trigger's event and table
    std::function<void(RowCommandsRefusedTest&)> run;
    std::function<long(RowCommandsRefusedTest&)> done;  // the rows the command has done
  } cases[] = {
      {"release all",
       [](RowCommandsRefusedTest& t) {
         for (const char16_t* name : {u"One", u"Two", u"Three"}) t.HeldDocument(name);
       },
       "UPDATE ON Article", [](RowCommandsRefusedTest& t) { t.ReleaseAll(); },
       [](RowCommandsRefusedTest& t) { return t.Count("SELECT 3 - COUNT(*) FROM Article WHERE ArtShareState = -2"); }},
      {"instant members", [](RowCommandsRefusedTest&) {}, "INSERT ON InstantMember",
       [](RowCommandsRefusedTest& t) { t.StoreMembers(); },
       [](RowCommandsRefusedTest& t) { return t.Count("SELECT COUNT(*) FROM InstantMember"); }},
      {"move documents", [](RowCommandsRefusedTest& t) { t.LinkedDocuments(); }, "UPDATE ON DocInfo",
       [](RowCommandsRefusedTest& t) { t.MoveDocuments(); },
       [](RowCommandsRefusedTest& t) { return t.MovedDocuments(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(*this);
    ASSERT_EQ(c.done(*this), 0);
    Raw(std::string("CREATE TRIGGER Refuse BEFORE ") + c.refuse + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    boxes.Clear();
    c.run(*this);
    Raw("DROP TRIGGER Refuse");
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "one box for the command, not one per row";
    EXPECT_FALSE(std::u16string(boxes.Boxes()[0].text).empty()) << "the data manager's error";
    EXPECT_EQ(c.done(*this), 0) << "no row changed";

    boxes.Clear();
    c.run(*this);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(c.done(*this), 3) << "every row done";
  }
}

}  // namespace rowcommands
}  // namespace kel::test
