// The menu bars of the client's frame and of the manager's frame on a real X server,
// opened by mouse: every item of every menu, submenus included, shows the state the
// frame keeps for its command at that moment (greyed, ticked), and that state tells the
// truth: a command that cannot run in the open theme is greyed, a bar or a mode that
// is on is ticked. In the manager a mnemonic of the menu bar (Alt+F) opens its menu
// also while the keyboard is in a pane with a button of the same mnemonic. From a fresh
// data folder, F1 in the client and Help in the manager install the program's own help
// once the user agrees and show it in the help window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QRadioButton>

#include "kelmirshare/controls/bars/ReBarEx.h"
#include "kelmirshare/controls/outlbar/OutlBarPages.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/CallChannelRecord.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/qtui/Presenter.h"
#include "platform/wtl/AtlFrame.h"
#include "quandel/CallServer.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/QuandelBar.h"
#include "platform/paths/Folders.h"
#include "tests/sync/SyncTestClient.h"
#include "tests/xclient/ClientOnScreen.h"
#include "tests/xclient/MenuBarOnScreen.h"

namespace {

using namespace kel::xtest;

std::string BarUtf8(const std::u16string& s) { return CString(s.c_str()).ToUtf8(); }

// The question of a help not installed yet.
enum : int { kQuestionInstallHelp = 2243 };

// Looks at every menu of the bar by mouse: each command item shows the frame's state
// for it as the popup opens. The shown command items, by command.
std::map<UINT, ShownMenuItem> LookAtEveryMenu(MenuBarOnScreen& bar, WTL::CUpdateUIBase& frame) {
  std::map<UINT, ShownMenuItem> shown;
  for (int menu = 0; menu < bar.MenuCount(); ++menu) {
    const std::u16string title = bar.MenuTitle(menu);
    const bool looked = bar.LookAt(menu, [&](const std::vector<ShownMenuItem>& items) {
      EXPECT_FALSE(items.empty()) << BarUtf8(title);
      for (const ShownCommand& c : CommandsShown(items, title)) {
        SCOPED_TRACE(BarUtf8(c.path));
        const DWORD state = frame.UIGetState(static_cast<int>(c.item->id));
        EXPECT_EQ(c.item->enabled, !(state & UPDUI_DISABLED)) << "greyed as the frame keeps it";
        EXPECT_EQ(c.item->checked, (state & (UPDUI_CHECKED | UPDUI_CHECKED2)) != 0) << "ticked as the frame keeps it";
        ShownMenuItem copy = *c.item;
        copy.text = c.path;
        shown.emplace(c.item->id, copy);
      }
    });
    EXPECT_TRUE(looked) << BarUtf8(title) << ": " << bar.Problem();
  }
  return shown;
}

int MenuTitled(const MenuBarOnScreen& bar, const char16_t* title) {
  for (int menu = 0; menu < bar.MenuCount(); ++menu)
    if (bar.MenuTitle(menu) == title) return menu;
  return -1;
}

// What a shown item must say, whatever the frame keeps.
struct ShownTruth {
  UINT command;
  bool enabled;
  bool checked;
};

void ExpectShowsTruth(const std::map<UINT, ShownMenuItem>& shown, const std::vector<ShownTruth>& truths) {
  for (const ShownTruth& t : truths) {
    SCOPED_TRACE(t.command);
    const auto it = shown.find(t.command);
    ASSERT_NE(it, shown.end()) << "the command shows in a menu";
    SCOPED_TRACE(BarUtf8(it->second.text));
    EXPECT_EQ(it->second.enabled, t.enabled);
    EXPECT_EQ(it->second.checked, t.checked);
  }
}

// The help from a fresh data folder: nothing of it installed for the user.
class FreshHelp {
 public:
  FreshHelp() { Forget(); }
  ~FreshHelp() { Forget(); }

 private:
  static void Forget() {
    DeleteAppKey(u"Initial", u"KelmirHelpVer");
    std::error_code error;
    std::filesystem::remove_all(kel::DataHomeFolder() + "/Kelmir/KelmirHelp", error);
  }
};

// The shown window titled exactly so, 0 when none shows.
unsigned long ShownWindowTitled(const std::string& title) {
  const std::string out = Tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  return std::strtoul(out.c_str(), nullptr, 10);
}

// Asked whether to install the help, the user says Yes: the program's own copy is
// installed and the help window shows the page of the help's topic, titled with that
// page's title. The window manager's close puts it away.
void ExpectHelpWindowAfterYes(kel::ui::RecordingMessageBoxService& boxes, const char* pageTitle) {
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty(); }, 10000)) << "the install was not offered";
  EXPECT_EQ(boxes.Boxes()[0].text, std::u16string(CStringResource(kQuestionInstallHelp).GetString()));
  unsigned long help = 0;
  ASSERT_TRUE(PumpUntil([&] { return (help = ShownWindowTitled(pageTitle)) != 0; }, 10000))
      << "no help window titled " << pageTitle;
  EXPECT_TRUE(KelmirHelp::IsLocalKelmirHelpPresent());
  Tool({"xdotool", "windowactivate", "--sync", Hex(help)});
  Tool(Key("alt+F4"));
  EXPECT_TRUE(PumpUntil([&] { return ShownWindowTitled(pageTitle) == 0; }, 10000)) << "the help window stayed";
}

// ---------------------------------------------------------------- the client

enum : UINT {
  kCmdSyncNow = 32773, kCmdSyncAll = 34286, kCmdPublish = 34098, kCmdInvite = 34105, kCmdBusyPlans = 34155,
  kCmdNewTicket = 34207, kCmdBack = 32776, kCmdForward = 32777, kCmdToolbar = 59392, kCmdShortcutBar = 34360,
  kCmdStatusBar = 59393, kCmdPreview = 34095, kCmdWorkOffline = 34261, kCmdHelpInfo = 34194, kCmdInstallHelp = 34254,
  kCmdTasksView = 33200,
};

class MenuBarsOnScreen : public ClientOnScreen {
 protected:
  // The program's idle work once its queue is empty.
  void Idle() {
    PumpOnce();
    frame->OnIdle();
  }
  bool BandShown(UINT band) { return CReBarCtrlEx(frame->GetReBar()).IsVisibleBandByID(band); }
  bool ToolbarButtonEnabled(UINT id) { return ::SendMessageW(frame->GetToolBar(), TB_ISBUTTONENABLED, id, 0) != 0; }
  UINT ShownView() {
    IViewContainerItem* page = frame->GetMainView().GetCurrentViewPage();
    return page ? static_cast<UINT>(page->GetViewID()) : 0;
  }
};

// A local theme and a theme published on the test server, each with the shortcut bar
// and the working state switched by their menu items: sync and busy plans only on the
// server, publishing only locally, inviting only where the user administers the roles,
// no business ticket without business cases, Back and Forward as on the toolbar, the
// bars, the preview and the working state ticked as they are.
TEST_F(MenuBarsOnScreen, EveryItemOfTheClientsMenusShowsWhatItsFrameKeepsAndThatTellsTheTruth) {
  kel::test::ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  kel::test::ThemeServer peer;
  peer.AddAccount("jane@example.com", "secret", "Jane");
  kel::test::SyncTestClient shared("", "menus", peer.HostPort(), u"jane@example.com", u"secret");
  ASSERT_TRUE(shared.Publish());
  const long local = frame->GetShownThemeId();

  MenuBarOnScreen bar(frame->GetCommandBar());
  ASSERT_EQ(bar.MenuCount(), 4);
  const int view = MenuTitled(bar, u"View"), tools = MenuTitled(bar, u"Tools");
  ASSERT_GE(view, 0);
  ASSERT_GE(tools, 0);
  struct Case {
    const char* name;
    long theme;
    bool server;
    bool shortcutBar, offline;  // switched by their menu items
  };
  const Case cases[] = {
      {"a local theme", local, false, true, true},
      {"a theme on the server", shared.themeId, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (frame->GetShownThemeId() != c.theme) {
      ASSERT_EQ(frame->OpenTheme(c.theme, false), 1);
    }
    ASSERT_TRUE(Settled(frame->m_hWnd));
    // A view chosen in a submenu: there is a page to go back to.
    ASSERT_TRUE(bar.Choose(view, kCmdTasksView)) << bar.Problem();
    EXPECT_TRUE(PumpUntil([&] { return ShownView() == kCmdTasksView; })) << "the tasks view shows";
    if (BandShown(CMainFrame::kShortcutBand) != c.shortcutBar) {
      ASSERT_TRUE(bar.Choose(view, kCmdShortcutBar)) << bar.Problem();
      PumpOnce();
    }
    EXPECT_EQ(BandShown(CMainFrame::kShortcutBand), c.shortcutBar);
    if (Quandel::StateIsWorkOnline() == c.offline) {
      ASSERT_TRUE(bar.Choose(tools, kCmdWorkOffline)) << bar.Problem();
      PumpOnce();
    }
    EXPECT_EQ(Quandel::StateIsWorkOnline(), !c.offline);
    Idle();

    const std::map<UINT, ShownMenuItem> shown = LookAtEveryMenu(bar, *frame);
    CMainView& main = frame->GetMainView();
    ExpectShowsTruth(shown, {
        {kCmdSyncNow, c.server, false},
        {kCmdSyncAll, c.server, false},
        {kCmdPublish, !c.server, false},
        {kCmdInvite, c.server, false},
        {kCmdBusyPlans, c.server, false},
        {kCmdNewTicket, false, false},
        {kCmdBack, main.CanGoBack(), false},
        {kCmdForward, main.CanGoForward(), false},
        {kCmdToolbar, true, BandShown(CMainFrame::kToolbarBand)},
        {kCmdShortcutBar, true, c.shortcutBar},
        {kCmdStatusBar, true, ::IsWindowVisible(frame->GetStatusBar()) != FALSE},
        {kCmdPreview, true, main.IsPreviewShown()},
        {kCmdWorkOffline, true, c.offline},
        {kCmdHelpInfo, true, ReadAppLong(u"Options", u"ShowHelpInfo", 1) != 0},
        {kCmdInstallHelp, !KelmirHelp::IsLocalKelmirHelpPresent(), false},
    });
    EXPECT_TRUE(main.CanGoBack());
    EXPECT_EQ(shown.at(kCmdBack).enabled, ToolbarButtonEnabled(kCmdBack)) << "Back as on the toolbar";
    EXPECT_EQ(shown.at(kCmdForward).enabled, ToolbarButtonEnabled(kCmdForward)) << "Forward as on the toolbar";
  }
}

// F1 with the keyboard in the folder tree, from a fresh data folder: the help of the
// theme map shows once the user agrees to install it.
TEST_F(MenuBarsOnScreen, F1ShowsTheHelpInstalledFromTheProgramsOwnCopy) {
  FreshHelp fresh;
  boxes.Clear();
  boxes.QueueAnswer(IDYES);
  ::SetFocus(Tree().m_hWnd);
  ASSERT_TRUE(Settled(frame->m_hWnd));
  Tool(Key("F1"));
  ExpectHelpWindowAfterYes(boxes, "The theme map - Kelmir Help");
}

// ---------------------------------------------------------------- the manager

enum : UINT {
  kMgrToolbar = 59392, kMgrStatusBar = 59393, kMgrWorkOffline = 34261, kMgrSyncWindow = 34143,
  kMgrToolbarBand = 60161, kMgrHelp = 57666,
};
enum : int {
  // Radios of the themes filter of the navigation bar's themes page: "&All themes" and
  // "&Recently used themes" (a mnemonic no menu has).
  kFilterAll = 1363, kFilterRecent = 1365,
};
// Every radio of the themes filter, "&Favourite themes" (the File menu's mnemonic) among them.
constexpr int kThemesFilters[] = {1363, 1362, 1361, 1364, 1365, 1366};

// The manager's frame in this process, shown on the screen. The client cases of this
// program give the manager's window class to a recording window (the client talks to
// it): the class is the frame's own while a case of this fixture runs, and free again
// after it.
class ManagerMenuBarOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    FreeFrameClass();
    ASSERT_TRUE(CreateManager());
    ASSERT_NE(frame.CreateFrame(), nullptr);
    mainWnd = frame.m_hWnd;
    KelmirShare::InitKelmirShareMainWnd(&mainWnd);
    ::MoveWindow(frame.m_hWnd, 30, 30, 900, 600, TRUE);
    ::ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
    SetMessageFilter([this](MSG* msg) { return frame.m_hWnd && frame.PreTranslateMessage(msg); });
    ASSERT_TRUE(Settled(frame.m_hWnd));
  }
  void TearDown() override {
    SetMessageFilter(nullptr);
    if (::IsWindow(frame.m_hWnd)) ::DestroyWindow(frame.m_hWnd);
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    ReleaseManager();
    PumpOnce();
    FreeFrameClass();
    ScreenTest::TearDown();
  }
  static void FreeFrameClass() {
    ::UnregisterClassW(Quandel::kManagerFrameClass, nullptr);
    CManagerFrame::GetWndClassInfo().m_atom = 0;  // registered again by the next frame
  }
  void Idle() {
    PumpOnce();
    frame.OnIdle();
  }
  bool ToolbarShown() { return CReBarCtrlEx(::GetParent(frame.GetToolBar())).IsVisibleBandByID(kMgrToolbarBand); }
  HWND ThemesFilter(int id) {
    CQuandelBar* bar = frame.GetViewContainer().GetBar();
    auto* page = bar ? dynamic_cast<OutlBar2::CBarDlgBase*>(bar->Page()) : nullptr;
    return page ? ::GetDlgItem(page->m_hWnd, id) : nullptr;
  }
  // The filter's radios ticked, in the window (id) and on the screen (-id).
  std::vector<int> FiltersTicked() {
    std::vector<int> ticked;
    for (int id : kThemesFilters) {
      HWND radio = ThemesFilter(id);
      if (!radio) continue;
      auto* shown = qobject_cast<QRadioButton*>(kel::qtui::WidgetOf(radio));
      if (::SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED) ticked.push_back(id);
      if (shown && shown->isChecked()) ticked.push_back(-id);
    }
    return ticked;
  }

  kel::test::ScopedAppLong noVersionCheck{u"Initial", u"CheckNewVer", 0};
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  CManagerFrame frame;
  HWND mainWnd = nullptr;
};

// As it starts, then with the toolbar hidden and working offline by their menu items:
// the toolbar, the status bar and the working state ticked as they are, the sync
// window offered.
TEST_F(ManagerMenuBarOnScreen, EveryItemOfTheManagersMenusShowsWhatItsFrameKeepsAndThatTellsTheTruth) {
  MenuBarOnScreen bar(frame.GetCommandBar());
  ASSERT_EQ(bar.MenuCount(), 4);
  const int view = MenuTitled(bar, u"View"), tools = MenuTitled(bar, u"Tools");
  ASSERT_GE(view, 0);
  ASSERT_GE(tools, 0);
  const bool onlineAtStart = IsWorkingOnline();
  struct Case {
    const char* name;
    std::vector<std::pair<int, UINT>> chosen;  // menu items chosen first
    bool toolbar, online;
  };
  const Case cases[] = {
      {"as it starts", {}, true, onlineAtStart},
      {"toolbar hidden, working state switched", {{view, kMgrToolbar}, {tools, kMgrWorkOffline}}, false, !onlineAtStart},
      {"both back", {{view, kMgrToolbar}, {tools, kMgrWorkOffline}}, true, onlineAtStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [menu, command] : c.chosen) {
      ASSERT_TRUE(bar.Choose(menu, command)) << bar.Problem();
      PumpOnce();
    }
    EXPECT_EQ(ToolbarShown(), c.toolbar);
    EXPECT_EQ(IsWorkingOnline(), c.online);
    Idle();
    const std::map<UINT, ShownMenuItem> shown = LookAtEveryMenu(bar, frame);
    ExpectShowsTruth(shown, {
        {kMgrToolbar, true, c.toolbar},
        {kMgrStatusBar, true, ::IsWindowVisible(frame.GetStatusBar()) != FALSE},
        {kMgrWorkOffline, true, !c.online},
        {kMgrSyncWindow, true, false},
    });
  }
}

// Help -> Kelmir Help chosen by mouse, from a fresh data folder: the help of the
// manager shows once the user agrees to install it.
TEST_F(ManagerMenuBarOnScreen, HelpShowsTheHelpInstalledFromTheProgramsOwnCopy) {
  FreshHelp fresh;
  MenuBarOnScreen bar(frame.GetCommandBar());
  const int help = MenuTitled(bar, u"Help");
  ASSERT_GE(help, 0);
  boxes.QueueAnswer(IDYES);
  ASSERT_TRUE(bar.Choose(help, kMgrHelp)) << bar.Problem();
  ExpectHelpWindowAfterYes(boxes, "The Kelmir manager - Kelmir Help");
}

// With the keyboard on the themes filter, Alt+F opens the File menu (the filter's
// "&Favourite themes" keeps its tick off); Alt+R, which no menu takes, ticks the
// filter's "&Recently used themes" in place of the one ticked before.
TEST_F(ManagerMenuBarOnScreen, AltWithAMenusMnemonicOpensTheMenuFromAPaneAndOtherMnemonicsStayThePanes) {
  HWND all = ThemesFilter(kFilterAll);
  ASSERT_NE(all, nullptr) << "the themes page shows its filter";
  RECT rc{};
  ::GetWindowRect(all, &rc);
  Tool({"xdotool", "mousemove", std::to_string(rc.left + 8), std::to_string((rc.top + rc.bottom) / 2)});
  Tool({"xdotool", "click", "1"});
  ASSERT_TRUE(PumpUntil([&] { return ::GetFocus() == all; })) << "a click puts the keyboard on the filter";
  ASSERT_EQ(FiltersTicked(), (std::vector<int>{kFilterAll, -kFilterAll}));

  MenuBarOnScreen bar(frame.GetCommandBar());
  HMENU fileMenu = ::GetSubMenu(reinterpret_cast<HMENU>(::SendMessageW(frame.GetCommandBar(), CBRM_GETMENU, 0, 0)), 0);
  ASSERT_NE(fileMenu, nullptr);
  std::vector<UINT> fileCommands;
  for (int i = 0; i < ::GetMenuItemCount(fileMenu); ++i)
    if (const UINT id = ::GetMenuItemID(fileMenu, i); id != 0 && id != static_cast<UINT>(-1)) fileCommands.push_back(id);
  std::vector<UINT> opened;
  EXPECT_TRUE(bar.LookAtKeys({"alt+f"}, [&](const std::vector<ShownMenuItem>& items) {
    for (const ShownMenuItem& item : items)
      if (item.id) opened.push_back(item.id);
  })) << bar.Problem();
  EXPECT_EQ(opened, fileCommands) << "the File menu opened";
  EXPECT_EQ(FiltersTicked(), (std::vector<int>{kFilterAll, -kFilterAll})) << "the filter is as it was";
  EXPECT_EQ(::GetFocus(), all) << "the keyboard is back on the filter";

  Tool({"xdotool", "key", "alt+r"});
  EXPECT_TRUE(PumpUntil([&] { return FiltersTicked() == std::vector<int>{kFilterRecent, -kFilterRecent}; }))
      << "the pane's own mnemonic ticks its radio";
  EXPECT_EQ(::GetFocus(), ThemesFilter(kFilterRecent));
  IViewContainerItem* themes = frame.GetViewContainer().CurrentView();
  ASSERT_NE(themes, nullptr);
  EXPECT_EQ(themes->GetParams().GetValue(u"FindXML"),
            CQuandelBar::PageOf(CQuandelBar::kThemesItem, kFilterRecent).GetValue(u"FindXML"))
      << "the themes list shows the recently used";
}

}  // namespace
