// The theme properties sheet on its pages, modeless: which pages a local and a shared
// theme get, what each page shows and stores, and the edge cases of the sync, server,
// views, clean-up and general pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "platform/ui/MessageBox.h"
#include "quandel/AutoGroom.h"
#include "quandel/ThemeProperties.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"
#include "kelmirshare/dialogs/SelectIconDlg.h"
#include "kelmirshare/foundation/StringRes.h"

namespace {

using QelDataMan::MThemeEx;

// The task manager's local interface: the sync task added or removed.
class PropsRecordingTasks : public AutoGroom::ILocalInterface {
 public:
  // Putting this recorder in place hands back the interface that was there before. The destructor
  // restores that one, so the recorder is in force exactly as long as the object lives.
  PropsRecordingTasks() : m_previous(AutoGroom::SetLocalInterface(this)) {}
  ~PropsRecordingTasks() override { AutoGroom::SetLocalInterface(m_previous); }
  void ExecTask(long, long, long, long, long) override {}
  void AddTask(long theme, long type, double interval, long priority) override {
    // The interval is kept as passed, in days: the sync test compares it with minutes / 1440.
    added.push_back({theme, type, interval, priority});
  }
  // A removal shares the Call record: its item lands in the interval field and its priority is 0,
  // so interval is no time span in this list.
  void RemoveTask(long theme, long type, long item) override { removed.push_back({theme, type, double(item), 0}); }
  void LockTasks(long, long, long) override {}
  bool IsExistTask(long, long, long, long) override { return false; }
  struct Call {
    long theme, type;
    double interval;
    long priority;
  };
  std::vector<Call> added, removed;

 private:
  AutoGroom::ILocalInterface* m_previous;
};

// One sheet is open at a time, made over light, which is made over man. Tests write a theme, open
// its sheet, work its controls by window messages, confirm with IDOK and read the theme back
// through Stored.
class ThemePropertiesTest : public kel::test::ManLightTestBase {
 protected:
  // The sheet and its light manager rest on man, so they go before the base class takes down what
  // it set up.
  void TearDown() override {
    Close();
    ManLightTestBase::TearDown();
  }
  // The sheet of the theme, modeless.
  HWND OpenSheet(long themeId) {
    // Closing first lets a test call this in a loop. The login comes before light is built, so
    // that light starts on a manager that already has the theme.
    Close();
    man.Login(themeId, false);
    light = std::make_unique<CVyxManLight>(man);
    sheet = std::make_unique<CThemePropertySheet>(*light);
    hwnd = sheet->Create(nullptr);
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
    EXPECT_NE(hwnd, nullptr);
    return hwnd;
  }
  void Close() {
    // After IDOK the window may be gone already, hence the IsWindow test. The window is destroyed
    // while its C++ objects still exist, and the sheet is released before the light manager it
    // refers to.
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    hwnd = nullptr;
    sheet.reset();
    light.reset();
  }
  // A property sheet makes a page's window when the page is first shown, so call Show(i) before
  // Page(i). Page 0 needs no Show, because the sheet opens on it.
  HWND Page(int i) { return reinterpret_cast<HWND>(SendMessageW(hwnd, PSM_INDEXTOHWND, i, 0)); }
  // False for an index past the last page, which is how the first test finds the end of the pages.
  bool Show(int i) { return SendMessageW(hwnd, PSM_SETCURSEL, i, 0) != 0; }
  static bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
  static void SetCheck(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
  static CString Text(HWND page, int id) {
    // Texts longer than 255 characters come back cut.
    char16_t text[256] = {};
    GetDlgItemTextW(page, id, text, 256);
    return CString(text);
  }
  // Reads the theme anew through man, so that a test sees what was stored and not what the sheet
  // still holds.
  MThemeEx Stored(long themeId) {
    MThemeEx t;
    man.GetThemes()->Read(themeId, t);
    return t;
  }
  // Type 8 gets the six pages listed in the first test; the local theme there has type 1 and gets
  // three.
  long SharedTheme() { return AddTheme(u"Shared", 8, 0); }

  // Declared before sheet, so that it is destroyed after the sheet that refers to it.
  std::unique_ptr<CVyxManLight> light;
  std::unique_ptr<CThemePropertySheet> sheet;
  HWND hwnd = nullptr;
  kel::ui::RecordingMessageBoxService boxes;
  // It points at boxes and so has to follow it: members are destroyed in reverse order, and this
  // scope must end before the recorder does.
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  PropsRecordingTasks tasks;
};

// The order of the pages matters to the other tests, which address them by index: on a shared
// theme 0 is general, 1 sync, 2 server, 3 views, 4 clean-up and 5 info. A local theme lacks sync,
// server and info, so its views page moves up to index 1.
TEST_F(ThemePropertiesTest, ALocalThemeGetsThreePagesASharedOneSix) {
  const long local = AddTheme(u"Local", 1, 0);
  struct Case {
    long theme;
    std::vector<unsigned> pages;
  } cases[] = {
      {local, {224, 271, 1093}},
      {SharedTheme(), {224, 237, 236, 271, 1093, 1064}},
  };
  for (const Case& c : cases) {
    OpenSheet(c.theme);
    std::vector<unsigned> shown;
    // Show comes first in each round, so that the page has a window to compare. The page object
    // owning that window tells which page it is; a page that matches none of the six is missing
    // from shown and fails the comparison.
    for (int i = 0; Show(i); ++i)
      for (MPropPageBase* p : std::initializer_list<MPropPageBase*>{&sheet->m_general, &sheet->m_sync, &sheet->m_server,
                                                                     &sheet->m_views, &sheet->m_cleanup, &sheet->m_info})
        if (p->m_hWnd && p->m_hWnd == Page(i)) shown.push_back(p->GetResource());
    EXPECT_EQ(shown, c.pages);
  }
}

// Each case fills in the sync page, confirms, and checks both the stored settings and the call
// made to the task manager. All cases use the same theme, so each one starts from the values the
// case before has left.
TEST_F(ThemePropertiesTest, TheSyncPageStoresTheIntervalItsSignAndTheSizeLimit) {
  const long shared = SharedTheme();
  struct Case {
    bool automatic;
    const char16_t* interval;
    bool limit;
    const char16_t* size;
    // Setting 19 holds two facts: its size is the interval in minutes, and a minus sign means that
    // automatic sync is off, so -30 still remembers 30. Setting 10 is the size limit, where 0
    // means none. A checked limit with an empty text or "abc" is stored as 1, which keeps it apart
    // from no limit.
    long storedInterval, storedLimit;
    double taskMinutes;  // 0: the task is removed
  } cases[] = {
      {true, u"3", true, u"", 3, 1, 5},        // the task never runs more often than every 5 minutes
      {false, u"30", true, u"abc", -30, 1, 0},  // switched off: the interval is kept, negated
      {true, u"30", true, u"7", 30, 7, 30},
      {true, u"120", false, u"7", 120, 0, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.interval).ToUtf8());
    // Cleared before the sheet opens, so the counts below also cover calls made while it opens.
    tasks.added.clear();
    tasks.removed.clear();
    OpenSheet(shared);
    ASSERT_TRUE(Show(1));
    HWND page = Page(1);
    SetCheck(page, CThemeSyncPage::kAuto, c.automatic);
    SetDlgItemTextW(page, CThemeSyncPage::kInterval, c.interval);
    SetCheck(page, CThemeSyncPage::kLimit, c.limit);
    SetDlgItemTextW(page, CThemeSyncPage::kLimitSize, c.size);
    SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
    const MThemeEx t = Stored(shared);
    EXPECT_EQ(t.GetSettingL(19), c.storedInterval);
    EXPECT_EQ(t.GetSettingL(10), c.storedLimit);
    // The stored interval and the scheduled one can differ: 3 is stored as 3 but runs at 5 / 1440,
    // about 0.0035 of a day. With automatic sync off, exactly one removal is expected and nothing
    // added.
    if (c.taskMinutes > 0) {
      ASSERT_EQ(tasks.added.size(), 1u);
      EXPECT_DOUBLE_EQ(tasks.added[0].interval, c.taskMinutes / 1440.0);
      EXPECT_EQ(tasks.added[0].type, 5);
    } else {
      EXPECT_TRUE(tasks.added.empty());
      EXPECT_EQ(tasks.removed.size(), 1u);
    }
  }
  // Shown again: the magnitude whatever the sign; a limit of 0 shows "10" unchecked.
  OpenSheet(shared);
  // The last case left 120 and a limit of 0, and these are what the page now has to show.
  ASSERT_TRUE(Show(1));
  EXPECT_EQ(Text(Page(1), CThemeSyncPage::kInterval), CString(u"120"));
  EXPECT_FALSE(Checked(Page(1), CThemeSyncPage::kLimit));
  EXPECT_EQ(Text(Page(1), CThemeSyncPage::kLimitSize), CString(u"10"));
}

// The roles whose items come along (setting 11): the ids shown checked, ids of roles
// the list lacks passed over, the checked ones stored joined by ", ".
TEST_F(ThemePropertiesTest, TheSyncPagesRolesListShowsAndStoresSetting11) {
  using kel::test::Fmt;
  // AddTheme fills in the ids of two of the theme's roles; team then serves as the parent of the
  // colleague added below.
  long mine = 0, team = 0;
  const long shared = AddTheme(u"Shared", 8, 0, &mine, &team);
  const long colleague = AddRole(shared, u"Colleague", false, team);
  Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID=%d", static_cast<int>(colleague)));  // a member: listed
  struct Case {
    CString stored;
    std::vector<long> shownChecked;
    // The first case starts with a leading space and the unknown id 9999; confirming writes just
    // the colleague's id, so the text comes back tidied. The second starts with nothing checked
    // and ends with two roles.
    std::vector<long> check;  // what the user leaves checked
  } cases[] = {
      {Fmt(u" %d,9999", static_cast<int>(colleague)), {colleague}, {colleague}},
      {CString(), {}, {colleague, mine}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.stored.ToUtf8());
    {
      // The inner scope ends this copy of the theme before the sheet opens and reads the setting.
      MThemeEx t = Stored(shared);
      t.SetSetting(11, c.stored);
    }
    OpenSheet(shared);
    ASSERT_TRUE(Show(1));
    CRolesListView* roles = sheet->m_sync.Roles();
    ASSERT_NE(roles, nullptr);
    // The list's own order is kept in all, because the stored text follows it and not the order in
    // which roles were checked.
    std::vector<long> checked, all;
    for (int i = 0; i < roles->GetItemCount(); ++i) {
      all.push_back(static_cast<long>(roles->GetItemData(i)));
      if (roles->GetCheckState(i)) checked.push_back(static_cast<long>(roles->GetItemData(i)));
    }
    EXPECT_EQ(checked, c.shownChecked);
    // Every row is set, on or off, so that marks shown from the stored text do not remain by
    // accident.
    for (int i = 0; i < roles->GetItemCount(); ++i) {
      const long id = static_cast<long>(roles->GetItemData(i));
      roles->SetCheckState(i, std::find(c.check.begin(), c.check.end(), id) != c.check.end());
    }
    SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
    // For two checked roles this gives "first, second" as the list shows them, with no separator
    // before the first.
    CString expected;
    for (long id : all)
      if (std::find(c.check.begin(), c.check.end(), id) != c.check.end())
        expected += (expected.IsEmpty() ? CString() : CString(u", ")) + Fmt(u"%d", static_cast<int>(id));
    EXPECT_EQ(Stored(shared).GetSetting(11), expected);
    // If the list lacked the roles, both texts would be empty and the comparison above would pass
    // without proving anything.
    EXPECT_NE(expected, CString()) << "the list shows the roles checked";
  }
}

// The general page's icon: the icon dialog opens on the icon text's file (nothing
// before a comma-less text), its choice is shown and stored, "no icon" brings the
// default icon back, Cancel changes nothing; the link opens its page.
TEST_F(ThemePropertiesTest, TheGeneralPageChoosesTheIconAndOpensItsLink) {
  const long theme = AddTheme(u"Pictured", 1, 0);
  const std::string folder = kel::test::NewTempDir("icons");
  kel::test::WriteFile(folder + "/theme.ico", std::string(64, '\x01'));
  const CString file = CString::FromUtf8(folder + "/theme.ico");
  struct Case {
    // An icon text is a file path, a comma and an index. The dialog opens on the part before the
    // comma, so "nocomma" gives it an empty path, yet Cancel must leave the text itself as it was.
    CString stored;  // the icon text before
    int answer;      // IDOK (the first icon), IDNO (no icon), IDCANCEL
    CString openedOn;
    CString after;
    bool shown;
  } cases[] = {
      {file + u",0", IDOK, file, file + u",0", true},
      {file + u",0", IDNO, file, CString(), false},
      {u"nocomma", IDCANCEL, CString(), u"nocomma", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.ToUtf8());
    {
      // Stored before the sheet opens, as each case needs its own starting text whatever the case
      // before has saved.
      MThemeEx t = Stored(theme);
      t.SetIcon(c.stored);
      t.Update();
    }
    OpenSheet(theme);
    HWND page = Page(0);
    CString opened;
    // The icon dialog is modal, so the click below does not return until it closes. What to do
    // inside it must therefore be set up before the click.
    kel::test::ModalSteps step([&](HWND dialog) {
      opened = Text(dialog, MSelectIconDlg::kPath);
      if (c.answer == IDOK) SendDlgItemMessageW(dialog, MSelectIconDlg::kList, LB_SETCURSEL, 0, 0);
      // IDNO is just this table's mark for "no icon" and is turned into the dialog's own button;
      // IDOK and IDCANCEL are sent as they are.
      SendMessageW(dialog, WM_COMMAND, c.answer == IDNO ? MSelectIconDlg::kNoIcon : c.answer, 0);
    });
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(CThemeGeneralPage::kIconButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, CThemeGeneralPage::kIconButton)));
    // Without this the "nocomma" case, which expects an empty path, would pass even if no dialog
    // had opened.
    ASSERT_TRUE(step.Ran());
    EXPECT_EQ(opened, c.openedOn);
    // Checked before IDOK, while the sheet is still open: the choice has to show on the page at
    // once. The comparison with FALSE makes a bool of a result that is merely nonzero for visible.
    EXPECT_EQ(IsWindowVisible(GetDlgItem(page, CThemeGeneralPage::kIcon)) != FALSE, c.shown);
    SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(Stored(theme).GetIcon(), c.after);
  }
  // In place before the click, so that the launch is recorded.
  kel::test::RecordingLauncher launcher;
  OpenSheet(theme);
  SendMessageW(Page(0), WM_COMMAND, MAKEWPARAM(CThemeGeneralPage::kLink, STN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(Page(0), CThemeGeneralPage::kLink)));
  ASSERT_EQ(launcher.opened.size(), 1u);
  // The expected address comes from the same string resource as the page's, so the test holds when
  // that text changes.
  EXPECT_EQ(launcher.opened[0], CString(CStringResource(CThemeGeneralPage::kStrLink)).ToUtf8());
}

// Changing the kinds of a special view writes the new default query into the top
// page's folders that show that view unedited; an edited one, one not on the top page
// and a switch of views without a change are left alone.
TEST_F(ThemePropertiesTest, NewKindsOfASpecialViewReachTheTopPagesFoldersThatShowItUnedited) {
  using namespace QelDataMan;
  const long unreadCode = 8;
  // Two steps lead from the view's code to its query: the code gives an index and the index a
  // command, by which the default query is asked for here and again after the change.
  const long command = SpecialViewsData::GetSpecialViewsCommand(SpecialViewsData::GetSpecialViewsIdxByIDs(unreadCode));
  const CString before = SpecialViewsData::GetXMLQueryByViewID(command, &man)->m_strXMLQuery;
  // Makes a folder and gives it the query as its stored one. The CFolder works on the address of
  // f, so f has to outlive it.
  auto folder = [&](const char16_t* title, const CString& query) {
    MArticleEx f = MakeArticle(artFolder, title);
    CFolder stored;
    stored.SetPArt(&f);
    CQueryPtr q = stored.GetQuery();
    q->SetXMLQuery(query);
    q->Update();
    return f.ArtID;
  };
  MArticleEx top = MakeArticle(artFolder, u"Start");
  top.PutValue(72, 1L);  // a top page
  top.UpdateProps();
  const long shown = folder(u"Unread here", before);
  // One trailing space is enough to count as edited, so the folder's query is compared with the
  // old default as exact text.
  const long edited = folder(u"Unread, edited", before + u" ");
  const long elsewhere = folder(u"Not on the page", before);
  // Just these two are put on the top page. The third folder has the same unedited query, so the
  // missing relation alone must keep it from changing.
  for (long id : {shown, edited}) MArticleBase::CreateRelation(m.get(), top.ArtID, id, 2, CString());
  // Loads the folder anew by its id, so the answer is what was stored.
  auto queryOf = [&](long id) {
    MArticleEx f(m.get(), id);
    CFolder stored;
    stored.SetPArt(&f);
    return stored.GetQuery()->GetXMLQuery();
  };
  // Switching views without a change stores nothing.
  OpenSheet(theme);
  ASSERT_TRUE(Show(3));  // the views page of a shared theme
  HWND page = Page(3);
  // Several views are visited so that the page also leaves views that nobody changed; none of that
  // may count as a change.
  for (int entry : {2, 0, 3}) {
    // CB_SETCURSEL sends no notification, so the CBN_SELCHANGE a user's choice would cause is sent
    // by hand.
    SendDlgItemMessageW(page, CThemeViewsPage::kView, CB_SETCURSEL, entry, 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(CThemeViewsPage::kView, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, CThemeViewsPage::kView)));
  }
  SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(queryOf(shown), before);
  // One kind more for the unread items.
  OpenSheet(theme);
  ASSERT_TRUE(Show(3));  // the views page of a shared theme
  page = Page(3);
  SendDlgItemMessageW(page, CThemeViewsPage::kView, CB_SETCURSEL, 2, 0);
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(CThemeViewsPage::kView, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(page, CThemeViewsPage::kView)));
  HWND kinds = GetDlgItem(page, CThemeViewsPage::kKinds);
  LVITEMW item{};
  item.stateMask = LVIS_STATEIMAGEMASK;
  // The check state sits in the bits from 12 up: 1 is unchecked, 2 checked. A state of 0x2000
  // gives 2 after the shift, so image 1 is set, and otherwise 2. Flipping makes a change whichever
  // way the kind was set.
  item.state = INDEXTOSTATEIMAGEMASK(((SendMessageW(kinds, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK) >> 12) == 2) ? 1 : 2);
  SendMessageW(kinds, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));  // the first kind flips
  SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
  // The default query is asked of man, so the theme is logged in again before asking what it has
  // become.
  man.Login(theme, false);
  const CString after = SpecialViewsData::GetXMLQueryByViewID(command, &man)->m_strXMLQuery;
  // Has to stop the test: with an unchanged default, the three checks below would hold without any
  // folder having been updated.
  ASSERT_NE(after, before);
  EXPECT_EQ(queryOf(shown), after) << "the folder showing the view follows it";
  EXPECT_EQ(queryOf(edited), before + u" ") << "an edited query stays";
  EXPECT_EQ(queryOf(elsewhere), before) << "not on the top page";
}

// The password box shows a fixed text in place of the stored password. Once the login changes,
// that text must go too, since it stood for the password of the former login.
TEST_F(ThemePropertiesTest, TheServerPageNeverShowsThePasswordAndANewLoginNeedsItAgain) {
  const long shared = SharedTheme();
  {
    MThemeEx t = Stored(shared);
    t.SetLoginPass(u"ann", u"secret");
    t.Update();
  }
  OpenSheet(shared);
  ASSERT_TRUE(Show(2));
  HWND page = Page(2);
  EXPECT_EQ(Text(page, CThemeServerPage::kLogin), CString(u"ann"));
  EXPECT_EQ(Text(page, CThemeServerPage::kPassword), CString(u"????"));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, CThemeServerPage::kRelay))) << "no relay without UseKeProxy";
  SetDlgItemTextW(page, CThemeServerPage::kLogin, u"bob");  // EN_CHANGE empties the placeholder
  // The page reacts to the notification, so it is sent here with the control's id and handle as an
  // edit box would send it.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(CThemeServerPage::kLogin, EN_CHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(page, CThemeServerPage::kLogin)));
  EXPECT_EQ(Text(page, CThemeServerPage::kPassword), CString());
  SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(Stored(shared).GetUserID(), CString(u"bob"));
}

// Property 16 of the manager holds one theme id, that of the tree, or 0 for none. The check box
// tells whether it is the theme of this sheet, so unchecking may clear the property just when it
// names this theme.
TEST_F(ThemePropertiesTest, TheTreeThemeOfAnotherThemeIsLeftAlone) {
  const long shared = SharedTheme();
  const long other = AddTheme(u"Other", 8, 0);
  struct Case {
    long before;
    bool checked;
    long after;
  } cases[] = {
      {other, false, other},   // unchecked on a theme that is not the tree's: untouched
      {shared, false, 0},      // this theme's tree goes
      {0, true, shared},
  };
  for (const Case& c : cases) {
    // Set before the sheet opens, because the box's first state is derived from it.
    man.PutProp(16, c.before);
    OpenSheet(shared);
    ASSERT_TRUE(Show(3));
    HWND page = Page(3);
    EXPECT_EQ(Checked(page, CThemeViewsPage::kTreeTheme), c.before == shared);
    SetCheck(page, CThemeViewsPage::kTreeTheme, c.checked);
    SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
    // The fallback -1 is no expected value, so a missing property is not taken for a stored 0.
    EXPECT_EQ(man.GetPropL(16, -1), c.after);
  }
}

TEST_F(ThemePropertiesTest, TheCleanupPageStoresTheLocalCopiesEvenWhenAllThemesDeleteThem) {
  const long shared = SharedTheme();
  for (bool everyTheme : {false, true}) {
    WriteAppLong(u"Initial", u"DeleteDocsAtShutDown", everyTheme ? 1 : 0);
    OpenSheet(shared);
    ASSERT_TRUE(Show(4));
    HWND page = Page(4);
    // With the setting for all themes on, the user cannot reach the box, but its state must still
    // be stored: the code below checks it while it is disabled and expects 1.
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, CThemeCleanupPage::kLocalCopies)) != FALSE, !everyTheme);
    SetCheck(page, CThemeCleanupPage::kLocalCopies, everyTheme);
    SetCheck(page, CThemeCleanupPage::kReindex, false);
    SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(Stored(shared).GetSettingL(75), everyTheme ? 1 : 0);
    // Setting 66 is the reverse of its box: unchecked is stored as 1.
    EXPECT_EQ(Stored(shared).GetSettingL(66), 1) << "re-indexing switched off";
  }
  // Application settings outlive the test, so the key is removed for those that follow.
  DeleteAppKey(u"Initial", u"DeleteDocsAtShutDown");
}

TEST_F(ThemePropertiesTest, ConfirmingWithoutChangesKeepsEveryValueAndTheSameFolderAsksNothing) {
  const long shared = SharedTheme();
  CKelmirOptions().SetThemeShortCut(shared, 10);  // a number the box does not offer
  OpenSheet(shared);
  HWND general = Page(0);
  // CB_ERR means no selection. Confirming must then leave the stored 10 and not write an empty
  // choice over it.
  EXPECT_EQ(SendDlgItemMessageW(general, CThemeGeneralPage::kShortcut, CB_GETCURSEL, 0, 0), CB_ERR);
  const CString folder = Text(general, CThemeGeneralPage::kFolder);
  // The trailing slash changes the text but not the folder, so the page has to compare folders and
  // not texts to avoid asking.
  SetDlgItemTextW(general, CThemeGeneralPage::kFolder, (folder + u"/").GetString());  // the same, written otherwise
  const MThemeEx before = Stored(shared);
  // All six pages are visited, because a page that was never shown has no controls from which it
  // could store a wrong value.
  for (int i = 0; i < 6; ++i) Show(i);  // every page made and left
  SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(boxes.Boxes().empty()) << "no question about moving documents";
  const MThemeEx after = Stored(shared);
  EXPECT_EQ(after.GetName(), before.GetName());
  EXPECT_EQ(after.GetDataDir(), before.GetDataDir());
  for (long setting : {8L, 9L, 10L, 19L, 32L, 51L, 53L, 64L, 66L, 74L, 75L})
    EXPECT_EQ(after.GetSettingL(setting), before.GetSettingL(setting)) << setting;
  EXPECT_EQ(CKelmirOptions().GetThemeShortCut(shared), 10) << "nothing chosen: the number stays";
}

}  // namespace
