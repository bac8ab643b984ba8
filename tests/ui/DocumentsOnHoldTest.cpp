// The documents-on-hold dialog over a database of shared, local and suspended themes:
// which themes it lists, which of them open expanded, the items waiting for sync left
// out while a sync task is queued, the check box only when it came by itself, and OK
// releasing the held documents.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "quandel/AutoGroom.h"
#include "quandel/DocumentsOnHold.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using QelDataMan::MArticleEx;

// The task manager's local interface: a sync task is queued for one theme.
class QueuedSync : public AutoGroom::ILocalInterface {
 public:
  // Installs this object as the local interface and keeps the one it replaces. m_theme is declared
  // before m_previous, so it is already set when the object becomes reachable.
  explicit QueuedSync(long theme) : m_theme(theme), m_previous(AutoGroom::SetLocalInterface(this)) {}
  // Puts the replaced interface back, so instances have to end in the reverse order of their
  // creation, as stack objects do.
  ~QueuedSync() override { AutoGroom::SetLocalInterface(m_previous); }
  void ExecTask(long, long, long, long, long) override {}
  void AddTask(long, long, double, long) override {}
  void RemoveTask(long, long, long) override {}
  void LockTasks(long, long, long) override {}
  // Type 5 is the task type answered for. The first and last arguments are ignored, so the answer
  // depends on type and theme alone: (5, queued) is true, (5, team) false.
  bool IsExistTask(long, long type, long theme, long) override { return type == 5 && theme == m_theme; }

 private:
  long m_theme;
  AutoGroom::ILocalInterface* m_previous;
};

// Each test starts from a new database with six themes, built so that a single property decides
// whether a theme is listed, and how. The tests compare against exactly these titles and counts,
// so a theme or article added here changes their expected lists.
class DocumentsOnHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    man.Open(CString::FromUtf8(kel::test::NewDatabaseFile("onhold")));
    // The numbers after a name are type, flags and dirty. Against the shared themes of type 8,
    // Local differs by type 1 and Paused by flags 1; both are dirty and get a held document below,
    // so nothing but that difference can keep them out.
    team = Theme(u"Team", 8, 0, 1);
    many = Theme(u"Many", 8, 0, 0);
    queued = Theme(u"Queued", 8, 0, 1);
    const long quiet = Theme(u"Quiet", 8, 0, 0);
    const long local = Theme(u"Local", 1, 0, 1);
    const long paused = Theme(u"Paused", 8, 1, 1);
    // One held document and one published task: the first has to show up in onHold, the second
    // makes Team a theme with items waiting for sync.
    Article(team, QelDataMan::artDocument, u"Held plan", QelDataMan::shrOnHold);
    Article(team, QelDataMan::artTask, u"Shared task", QelDataMan::shrPublished);
    // Many is not dirty, so its count of 6 comes from the held documents alone. Six is also the
    // size at which the dialog leaves a theme collapsed.
    for (int i = 0; i < 6; ++i) Article(many, QelDataMan::artDocument, u"Held", QelDataMan::shrOnHold);
    Article(queued, QelDataMan::artDocument, u"Held there", QelDataMan::shrOnHold);
    // Matches the shared task in Team, but the tests that create a QueuedSync for this theme
    // expect it to be left out.
    Article(queued, QelDataMan::artTask, u"Waiting task", QelDataMan::shrPublished);
    Article(local, QelDataMan::artDocument, u"Local held", QelDataMan::shrOnHold);
    Article(paused, QelDataMan::artDocument, u"Paused held", QelDataMan::shrOnHold);
    (void)quiet;
  }
  // Inserts the row by name and then sets the three columns by SQL, past the manager's own logic.
  // Returns the new theme's id.
  long Theme(const char16_t* name, int type, int flags, int dirty) {
    const long id = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), name);
    CString sql;
    sql.Format(u"UPDATE Themes SET Type=%d, Flags=%d, Dirty=%d WHERE ThemeID=%d", type, flags, dirty,
               static_cast<int>(id));
    man.GetDatabase()->GetDatabase()->Execute(sql);
    return id;
  }
  // Logs in to the theme first, because the article is created in the manager's current theme.
  // That login stays in force afterwards, so after SetUp the manager is still in the last theme
  // used, Paused.
  long Article(long theme, long type, const char16_t* title, short share) {
    man.Login(theme, false);
    MArticleEx a(&man);
    a.ArtType = static_cast<LONG>(type);
    a.SetTitleUser(title);
    a.ArtShareState = share;
    // The share state was set by hand above and has to be stored as given; the tests rest on it.
    a.Update2(QelDataMan::autNoAutoSharing);
    return a.ArtID;
  }
  // Keeps the order of the list, so comparing the result checks the sorting as well as the
  // selection.
  static std::vector<std::u16string> Names(const std::vector<COnHoldTheme>& themes) {
    std::vector<std::u16string> names;
    for (const COnHoldTheme& t : themes) names.push_back(t.theme->GetName().Str());
    return names;
  }

  // Declared before the services below, and so destroyed after them. useBoxes likewise follows
  // boxes because it points to it.
  QelDataMan::MManagerEx man;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  long team = 0, many = 0, queued = 0;
};

TEST_F(DocumentsOnHoldTest, OnlySharedThemesWithPendingWorkAreListed) {
  // Has to be in place before the themes are collected, since the collection is what takes the
  // queued task into account.
  QueuedSync sync(queued);
  const std::vector<COnHoldTheme> themes = CollectOnHoldThemes(man);
  EXPECT_EQ(Names(themes), (std::vector<std::u16string>{u"Many", u"Queued", u"Team"}))
      << "in the themes' order; no local, suspended or quiet theme";
  // Stops here on a wrong size, as the lines below index the list.
  ASSERT_EQ(themes.size(), 3u);
  EXPECT_EQ(themes[0].Count(), 6);
  EXPECT_FALSE(themes[1].needSync.get()) << "a theme whose sync is queued lists no items waiting for it";
  EXPECT_EQ(themes[2].onHold->GetCount(), 1);
  EXPECT_TRUE(themes[2].needSync.get()) << "a changed theme without a queued sync is asked for them";
}

// Runs the dialog with a step inside its own loop.
void RunDialog(CDocumentsOnHoldDlg& dialog, std::function<void(HWND)> step) {
  // A timer procedure is a plain function pointer, so the lambda below cannot capture anything;
  // the step and the window already handled are passed to it through statics.
  static std::function<void(HWND)> s_step;
  static HWND s_done = nullptr;
  s_step = std::move(step);
  // Reset for each run, since a new dialog could be given the handle value of an earlier one.
  s_done = nullptr;
  // A timer without a window is dispatched by whichever message loop is running, here the modal
  // loop inside DoModal, so the step runs once the dialog is up.
  UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND active = GetActiveWindow();
    // Ticks are skipped until the active window has the tree, which also passes over other windows
    // such as a message box.
    if (!active || active == s_done || !GetDlgItem(active, CDocumentsOnHoldDlg::kTree)) return;
    // Marked before the step runs: if the step pumps messages, another tick must not start it a
    // second time.
    s_done = active;
    s_step(active);
  });
  // Returns once the step has closed the dialog, so each step must end with a command that does
  // so.
  dialog.DoModal(nullptr);
  KillTimer(nullptr, timer);
}

TEST_F(DocumentsOnHoldTest, SmallThemesOpenExpandedAndTheCheckBoxOnlyWhenItCameByItself) {
  QueuedSync sync(queued);
  for (bool automatic : {false, true}) {
    SCOPED_TRACE(automatic);
    // Set back to 1 in each pass, so the value read at the end was written by this pass or left
    // alone by it.
    WriteAppLong(u"ShowInfo", u"1109", 1);
    CDocumentsOnHoldDlg dialog(man, CollectOnHoldThemes(man), automatic);
    std::vector<bool> expanded;
    bool checkShown = false;
    RunDialog(dialog, [&](HWND h) {
      WTL::CTreeViewCtrl tree(GetDlgItem(h, CDocumentsOnHoldDlg::kTree));
      // The root items are the themes, in the order of the collected list: Many, Queued, Team.
      for (HTREEITEM item = tree.GetRootItem(); item; item = tree.GetNextSiblingItem(item)) {
        TVITEMW state{};
        state.mask = TVIF_STATE;
        state.hItem = item;
        state.stateMask = TVIS_EXPANDED;
        tree.GetItem(&state);
        expanded.push_back((state.state & TVIS_EXPANDED) != 0);
      }
      // Reads the control's own style bit; IsWindowVisible would also depend on the parent window
      // being visible.
      checkShown = (GetWindowLongW(GetDlgItem(h, CDocumentsOnHoldDlg::kNotAgain), GWL_STYLE) & WS_VISIBLE) != 0;
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, CDocumentsOnHoldDlg::kShowTheme))) << "nothing selected";
      EXPECT_EQ(reinterpret_cast<HICON>(SendDlgItemMessageW(h, CDocumentsOnHoldDlg::kIcon, STM_GETICON, 0, 0)), LoadIconW(nullptr, IDI_WARNING));
      // Checked in both passes, even where the box is hidden, to show that the manual dialog
      // ignores it.
      CheckDlgButton(h, CDocumentsOnHoldDlg::kNotAgain, BST_CHECKED);
      // Cancel, so the documents stay on hold and the second pass collects the same themes.
      SendMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    // Many has 6 items and stays closed; Queued with its single held document and Team open
    // expanded.
    EXPECT_EQ(expanded, (std::vector<bool>{false, true, true})) << "6 items stay collapsed";
    EXPECT_EQ(checkShown, automatic);
    // A checked box stores 0. The default of -1 would tell a missing value from either expected
    // one.
    EXPECT_EQ(ReadAppLong(u"ShowInfo", u"1109", -1), automatic ? 0 : 1) << "written only when it came by itself";
  }
}

TEST_F(DocumentsOnHoldTest, OkReleasesTheHeldDocumentsOfEveryListedTheme) {
  CDocumentsOnHoldDlg dialog(man, CollectOnHoldThemes(man), false);
  RunDialog(dialog, [](HWND h) { SendMessageW(h, WM_COMMAND, IDOK, 0); });
  // Collected anew from the database. A theme may still be listed for items waiting for sync, so
  // the held documents are counted rather than the themes.
  const std::vector<COnHoldTheme> after = CollectOnHoldThemes(man);
  for (const COnHoldTheme& t : after) EXPECT_EQ(t.onHold->GetCount(), 0) << CString(t.theme->GetName()).ToUtf8();
}

}  // namespace
