// What the client does with the errors it catches outside the frame: a command the user
// gave that fails shows why and leaves things as they were; work that goes on by itself
// (a list filled, a menu built, a place read) logs the error and keeps its safe state,
// and an expected "not there" stays silent.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "client/ArticleCommands.h"
#include "client/EmailPage.h"
#include "client/ThemeMenuBuilder.h"
#include "client/ThemeTopView.h"
#include "tests/client/ClientLogCapture.h"
#include "tests/client/ClientViewsFixture.h"

namespace kel::test {
namespace caught_errors {

using namespace QelDataMan;

class ClientCaughtErrorsTest : public ClientViewsFixture {
 protected:
  UINT CurrentView() {
    IViewContainerItem* view = Frame().GetMainView().GetCurrentViewPage();
    return view ? view->GetViewID() : 0;
  }
  // A notice of the list's control, reflected to the list window as the control sends it.
  static void Notify(MBaseListWnd& list, NMHDR& hdr) {
    hdr.hwndFrom = list.GetListHwnd();
    SendMessageW(list.m_hWnd, OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
  }
  static void DoubleClick(MBaseListWnd& list, int row) {
    CMultiLinesListBoxImpl::NOTIFY n{};
    n.hdr.code = CMultiLinesListBoxImpl::MLN_LDBLCLK;
    n.pos.m_row = row;
    n.pos.m_column = list.GetTitleColumn();
    Notify(list, n.hdr);
  }
  CString StoredTitle(long id) {
    MArticleEx a(man.get());
    return man->GetArticles(queryAll)->Read(id, a) ? a.GetTitleUser() : CString(u"(gone)");
  }
  // Renames a table of the theme's database (a part of the store that fails to read).
  void RenameTable(const char* from, const char* to) {
    const std::string sql = std::string("ALTER TABLE ") + from + " RENAME TO " + to;
    Trigger(sql.c_str());
  }
};

// A command on an article that went since it was listed (another program or member
// deleted it) tells the user; the page stays and no window opens.
TEST_F(ClientCaughtErrorsTest, ACommandOnAnArticleThatWentShowsWhyAndChangesNothing) {
  const Articles a = OpenFixtureTheme();
  struct Case {
    const char* name;
    std::function<void(MBaseListWnd& list, int row, long id)> run;
  } cases[] = {
      {"double click on its row", [&](MBaseListWnd& list, int row, long) { DoubleClick(list, row); }},
      {"its properties asked by another program",
       [&](MBaseListWnd&, int, long id) {
         SendMessageW(Frame().m_hWnd, CMainFrame::kMsgShowProperties, static_cast<WPARAM>(id), 0);
       }},
      {"opened from a page",
       [&](MBaseListWnd&, int, long id) { ArticleCmd_OnSelectArticle(Frame().m_hWnd, id, *man, false); }},
      {"its history", [&](MBaseListWnd&, int, long id) { ArticleCmd_ShowHistory(34126, id, *man); }},
  };
  // An article for each case, all listed before the first goes.
  std::vector<long> ids;
  for (size_t i = 0; i < std::size(cases); ++i) ids.push_back(Store(artComment, u"Gone soon", a.folder));
  MBaseListWnd* list = Open(FolderPage(a.folder));
  ASSERT_NE(list, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const long gone = ids[i];
    const int row = RowOf(*list, gone);
    ASSERT_GE(row, 0);
    const UINT page = CurrentView();
    CString drop;
    drop.Format(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(gone));
    Sql(drop);
    boxes.Clear();
    {
      // The command's own error is shown, not logged (the list's later refresh of the
      // row may log its own failed read while the messages are pumped).
      ClientLogCapture log;
      c.run(*list, row, gone);
      EXPECT_TRUE(log.Lines().empty()) << "shown, not logged: " << (log.Lines().empty() ? "" : log.Lines()[0]);
    }
    Pump();
    const std::vector<kel::ui::RecordingMessageBoxService::Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u) << "the user learns why nothing happened";
    EXPECT_EQ(shown[0].text, u"The requested object does not exist.");
    EXPECT_EQ(shown[0].type & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_EQ(CurrentView(), page);
    EXPECT_EQ(GetActiveWindow(), Frame().m_hWnd) << "no article window";
  }
}

// A rename typed in the list that the database refuses says why; the row and the stored
// article keep the old title. Once the database takes it, the rename goes through quietly.
TEST_F(ClientCaughtErrorsTest, ARenameTheDatabaseRefusesShowsWhyAndKeepsTheTitle) {
  const Articles a = OpenFixtureTheme();
  MBaseListWnd* list = Open(FolderPage(a.folder));
  ASSERT_NE(list, nullptr);
  const int row = RowOf(*list, a.note);
  ASSERT_GE(row, 0);
  auto rename = [&](const char16_t* text) {
    CMultiLinesListBoxImpl::NOTIFY_LABEL_EDIT edit{};
    edit.hdr.code = CMultiLinesListBoxImpl::MLN_ENDLABELEDIT;
    edit.row = RowOf(*list, a.note);
    edit.column = list->GetTitleColumn();
    edit.text = text;
    Notify(*list, edit.hdr);
    Pump();
  };
  Trigger("CREATE TRIGGER RefuseRename BEFORE UPDATE OF ArtTitle ON Article BEGIN SELECT RAISE(ABORT, "
          "'renaming refused'); END");
  boxes.Clear();
  rename(u"Renamed");
  const std::vector<kel::ui::RecordingMessageBoxService::Box> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(std::u16string(shown[0].text).rfind(u"A database operation failed.", 0), 0u)
      << CString(shown[0].text).ToUtf8();
  EXPECT_EQ(shown[0].type & MB_ICONMASK, MB_ICONINFORMATION);
  EXPECT_EQ(list->GetItemValue(RowOf(*list, a.note), list->GetTitleColumn()).Str(), u"Note");
  EXPECT_EQ(StoredTitle(a.note), CString(u"Note"));

  Trigger("DROP TRIGGER RefuseRename");
  boxes.Clear();
  rename(u"Renamed");
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(list->GetItemValue(RowOf(*list, a.note), list->GetTitleColumn()).Str(), u"Renamed");
  EXPECT_EQ(StoredTitle(a.note), CString(u"Renamed"));
}

// Reads nobody asked for that fail are logged, each naming its work, and give the
// answer that is safe: no theme found, the short theme menu, the default place, no
// signature. A window's place that was never stored is the expected case: no line.
TEST_F(ClientCaughtErrorsTest, ReadsNobodyAskedForLogTheirFailureAndGiveTheSafeAnswer) {
  const Articles a = OpenFixtureTheme();
  const long shownTheme = man->GetCurrentThemeID();
  // A name of its own: the themes of the tests before it in the process stay in the
  // database, under the fixture's name too.
  const CString name = CString(u"Every kind ") + sitoa(static_cast<int>(shownTheme));
  {
    MThemeExPtr theme = man->GetThemes()->Read(shownTheme);
    theme->SetName(name);
    theme->Update();
  }
  ClientLogCapture log;
  {
    const RECT place = CThemeTopItem(man.get(), a.folder, MArticleEx(man.get(), a.note)).GetRect();
    EXPECT_EQ(place.left, -1) << "nothing stored: the default place";
    EXPECT_TRUE(log.Lines().empty()) << "a place never stored is no error";
  }
  struct Case {
    const char* name;
    const char* table;
    std::function<void()> run;
    const char* line;
  } cases[] = {
      {"a theme found by its name", "Themes",
       [&] { EXPECT_EQ(Kelmir::FindThemeIdByTitle(name), 0); }, "Kelmir: finding a theme by its name: "},
      {"the theme menu", "Themes",
       [&] {
         const std::vector<CThemeMenuBuilder::Entry> entries = CThemeMenuBuilder(*man, shownTheme).Entries(false);
         EXPECT_TRUE(entries.empty());
       },
       "Kelmir: theme menu: listing the themes: "},
      {"a window's place on the top page", "Relation",
       [&] {
         const RECT place = CThemeTopItem(man.get(), a.folder, MArticleEx(man.get(), a.note)).GetRect();
         EXPECT_EQ(place.left, -1);
       },
       "Kelmir: top page: reading a window's place: "},
      {"the e-mail signature", "Article", [&] { EXPECT_TRUE(CEmailPage::GetEmailSignature(*man).IsEmpty()); },
       "Kelmir: e-mail page: reading the signature: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gone = std::string(c.table) + "Gone";
    RenameTable(c.table, gone.c_str());
    log.Lines().clear();
    boxes.Clear();
    c.run();
    RenameTable(gone.c_str(), c.table);
    EXPECT_TRUE(boxes.Boxes().empty()) << "logged, not shown";
    bool found = false;
    for (const std::string& line : log.Lines()) found = found || line.rfind(c.line, 0) == 0;
    EXPECT_TRUE(found) << (log.Lines().empty() ? std::string("no line") : log.Lines().front());
  }
  // The store whole again: the same reads answer without a line.
  log.Lines().clear();
  EXPECT_EQ(Kelmir::FindThemeIdByTitle(name), shownTheme);
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace caught_errors
}  // namespace kel::test
