// The menu bars of the client's frame and of the manager's frame on a real X server,
// opened by mouse: every item of every menu, submenus included, shows the state the
// frame keeps for its command at that moment (greyed, ticked), and that state tells the
// truth: a command that cannot run in the open theme is greyed, a bar or a mode that
// is on is ticked. In the manager a mnemonic of the menu bar (Alt+F) opens its menu
// also while the keyboard is in a pane with a button of the same mnemonic. Every enabled
// item of both bars, chosen by mouse, shows its effect. From a fresh data folder, F1 in
// the client and Help in the manager install the program's own help once the user
// agrees and show it in the help window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QRadioButton>

#include "kelmirshare/controls/bars/ReBarEx.h"
#include "kelmirshare/controls/outlbar/OutlBarPages.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/services/ShareTool.h"
#include "client/ShareCmd.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/CallChannelRecord.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/paths/Folders.h"
#include "platform/qtui/Presenter.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/wtl/AtlFrame.h"
#include "platform/wininet/WinInet.h"
#include "quandel/AutoGroom.h"
#include "quandel/CallServer.h"
#include "quandel/DocumentsOnHold.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/QuandelBar.h"
#include "quandel/ThemesWnd.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/RecordingHelpViewer.h"
#include "tests/sync/SyncTestClient.h"
#include "tests/xclient/ManagerFrameOnScreen.h"
#include "tests/sync/SyncTestUtil.h"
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


// ---------------------------------------------------------------- choosing every item

// What a person sees of a frame now, by name ("view", "box", "tick 59392"...).
using Facets = std::map<std::string, std::string>;

// An enabled command item as its menu showed it.
struct BarItem {
  int menu;
  UINT id;
  std::u16string path;
};

// The enabled command items of every menu of the bar, opened by mouse, in the bar's order.
std::vector<BarItem> EnabledItems(MenuBarOnScreen& bar) {
  std::vector<BarItem> out;
  for (int menu = 0; menu < bar.MenuCount(); ++menu) {
    const std::u16string title = bar.MenuTitle(menu);
    EXPECT_TRUE(bar.LookAt(menu, [&](const std::vector<ShownMenuItem>& items) {
      for (const ShownCommand& c : CommandsShown(items, title))
        if (c.item->enabled) out.push_back(BarItem{menu, c.item->id, c.path});
    })) << BarUtf8(title) << ": " << bar.Problem();
  }
  return out;
}

// The effect a chosen item must show: a text that what showed holds ("window 'Options'",
// "view=33200", "tick 59392="), and what it is; null for an item whose effect cannot
// show here (`what` says why), which is left alone. The windows of an item that
// `finishes` are left to close by themselves: Escape would cancel its work.
struct ItemEffect {
  UINT id;
  const char* shows;
  const char* what;
  bool finishes = false;
};

// Chooses each enabled item of the bar by mouse (the items of `last` after all others,
// in that order) and tells what showed: the windows that came (each closed again as a
// person closes it) as "window 'Title'", and every facet that changed as
// "name=value". Each must show the effect its table gives; an item missing from the
// table fails with what it showed. `before` runs before each item is chosen.
void ChooseEveryEnabledItem(MenuBarOnScreen& bar, const std::function<Facets()>& facets,
                            const std::vector<ItemEffect>& effects, const std::vector<UINT>& last,
                            const std::function<void(UINT)>& before = nullptr) {
  std::vector<BarItem> items = EnabledItems(bar);
  ASSERT_FALSE(items.empty());
  std::stable_partition(items.begin(), items.end(),
                        [&](const BarItem& i) { return std::find(last.begin(), last.end(), i.id) == last.end(); });
  std::map<UINT, const ItemEffect*> table;
  for (const ItemEffect& e : effects) {
    table[e.id] = &e;
    if (e.shows && std::none_of(items.begin(), items.end(), [&](const BarItem& i) { return i.id == e.id; }))
      ADD_FAILURE() << e.id << " is not offered: " << e.what;
  }
  WindowsShown windows;
  for (const BarItem& item : items) {
    SCOPED_TRACE(testing::Message() << item.id << " " << BarUtf8(item.path));
    const auto effect = table.find(item.id);
    if (effect != table.end() && !effect->second->shows) continue;  // cannot show here: `what` says why
    if (before) before(item.id);
    windows.Clear();
    if (effect != table.end() && effect->second->finishes) windows.LetFinish();
    const Facets was = facets();
    // Once more when the first click went astray (a slow machine).
    if (!bar.Choose(item.menu, item.id) && !bar.Choose(item.menu, item.id)) {
      ADD_FAILURE() << bar.Problem();
      continue;
    }
    std::string seen;
    auto describe = [&] {
      seen.clear();
      for (const std::u16string& title : windows.Titles()) seen += "window '" + BarUtf8(title) + "'; ";
      const Facets now = facets();
      for (const auto& [name, value] : now)
        if (const auto it = was.find(name); it == was.end() || it->second != value) seen += name + "=" + value + "; ";
      return !seen.empty() && windows.AllClosed();
    };
    const char* expected = effect != table.end() ? effect->second->shows : nullptr;
    // Until the expected effect shows (or anything, for an item the table lacks). Some
    // take long on a slow run (rebuilding the search index under the sanitizers).
    PumpUntil([&] { return describe() && (!expected || seen.find(expected) != std::string::npos); }, 30000);
    EXPECT_TRUE(PumpUntil([&] { return windows.AllClosed(); }, 5000)) << "a window it showed stays open";
    for (const std::u16string& title : windows.ClosedByCloseBox()) ADD_FAILURE() << "Escape left '" << BarUtf8(title) << "' open";
    EXPECT_FALSE(seen.empty()) << "an enabled item showed nothing";
    if (!expected)
      ADD_FAILURE() << "no effect listed; it showed: " << seen;
    else
      EXPECT_NE(seen.find(expected), std::string::npos) << effect->second->what << "; it showed: " << seen;
  }
}

std::string Utf8Of(const CString& s) { return s.ToUtf8(); }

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
  const auto closed = [&] {
    Tool({"xdotool", "windowactivate", "--sync", Hex(help)});
    Tool(Key("alt+F4"));
    return PumpUntil([&] { return ShownWindowTitled(pageTitle) == 0; }, 10000);
  };
  // On a busy machine a passing window (the manager's wait for its daily look for a
  // new version) can take the keyboard just then, and the close with it: once more.
  EXPECT_TRUE(closed() || closed()) << "the help window stayed";
}

// ---------------------------------------------------------------- the client

enum : UINT {
  kCmdSyncNow = 32773, kCmdSyncAll = 34286, kCmdPublish = 34098, kCmdInvite = 34105, kCmdBusyPlans = 34155,
  kCmdNewTicket = 34207, kCmdBack = 32776, kCmdForward = 32777, kCmdToolbar = 59392, kCmdShortcutBar = 34360,
  kCmdStatusBar = 59393, kCmdPreview = 34095, kCmdWorkOffline = 34261, kCmdHelpInfo = 34194, kCmdInstallHelp = 34254,
  kCmdTasksView = 33200, kCmdThemeTop = 33000, kCmdExit = 57665, kCmdRefresh = 59395, kCmdThemes = 32795,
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


// Every enabled item of the client's menu bar in a local theme, chosen by mouse: each
// shows its effect (a window, which is closed again; the view; a bar or mode ticked; a
// box, the status bar; a page for the desktop; a call to the background manager).
// Exit comes last and closes the frame.
class MenuItemsChosenOnScreen : public MenuBarsOnScreen {
 protected:
  Facets Now(const std::vector<UINT>& ticks) {
    Facets f;
    IViewContainerItem* page = ::IsWindow(frame->m_hWnd) ? frame->GetMainView().GetCurrentViewPage() : nullptr;
    f["view"] = std::to_string(ShownView()) + (page && page->GetParams().GetValueL(u"type") ? " type " + std::to_string(page->GetParams().GetValueL(u"type")) : "");
    f["frame"] = ::IsWindow(frame->m_hWnd) ? "open" : "closed";
    if (!::IsWindow(frame->m_hWnd)) return f;
    const auto& shown = boxes.Boxes();
    f["box"] = std::to_string(shown.size()) + (shown.empty() ? "" : " '" + BarUtf8(shown.back().text) + "'");
    f["warning"] = std::to_string(boxes.Warnings().size());
    size_t modeless = 0;
    for (const auto& e : boxes.UiEvents()) modeless += e.kind == e.kCreate;
    f["modeless"] = std::to_string(modeless);
    char16_t status[512] = {};
    ::SendMessageW(frame->GetStatusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(status));
    f["status"] = BarUtf8(status);
    f["opened"] = launcher.opened.empty() ? "" : launcher.opened.back();
    const std::vector<std::string> pages = help.Shown();
    f["help"] = pages.empty() ? "" : pages.back();
    f["started"] = std::to_string(launcher.started.size()) + (launcher.started.empty() ? "" : " " + launcher.started.back().program);
    f["manager calls"] = std::to_string(tasks.Calls().size());
    f["manager commands"] =
        std::to_string(kel::test::RecordingWindows::Get().Of(kel::test::ManagerFrameTest::frame, WM_COMMAND).size());
    f["file dialog"] = std::to_string(fileDialogs.FileRequests().size());
    f["folder dialog"] = std::to_string(fileDialogs.FolderRequests().size());
    f["find page"] = std::to_string(frame->GetMainView().IsFindPageShown());
    const HWND search = frame->GetSearchBox().m_hWnd;
    f["keyboard in the search box"] = std::to_string(::GetFocus() && (::GetFocus() == search || ::IsChild(search, ::GetFocus())));
    f["windows"] = std::to_string(frame->GetFloatWnds().Windows().size());
    f["manager shown"] = std::to_string(IsManagerFrameVisible());
    f["folder tree"] = std::to_string(::SendMessageW(Tree().m_hWnd, TVM_GETCOUNT, 0, 0)) + " items";
    for (UINT id : ticks) f["tick " + std::to_string(id)] = std::to_string((frame->UIGetState(static_cast<int>(id)) & UPDUI_CHECKED) != 0);
    return f;
  }
  kel::test::RecordingLauncher launcher;
  kel::test::RecordingHelpViewer help;
  kel::ui::RecordingCommonDialogService fileDialogs;
  kel::ui::ScopedCommonDialogService useFileDialogs{&fileDialogs};
  kel::test::ScopedAppLong helpInfo{u"Options", u"ShowHelpInfo", 1};
};

TEST_F(MenuItemsChosenOnScreen, EveryEnabledItemOfTheClientsMenusShowsItsEffect) {
  FreshHelp fresh;
  const bool online = Quandel::StateIsWorkOnline();
  const std::vector<UINT> ticks = {kCmdToolbar, kCmdShortcutBar, kCmdStatusBar, kCmdPreview, kCmdWorkOffline, kCmdHelpInfo};
  std::map<UINT, std::string> atStart;
  for (UINT id : ticks) atStart[id] = Now(ticks)["tick " + std::to_string(id)];
  MenuBarOnScreen bar(frame->GetCommandBar());
  const std::vector<ItemEffect> effects = {
      {34122, "window 'New Comment", "a new comment's window"},
      {32785, "window 'New Task", "a new task's window"},
      {32796, "window 'Folder Properties'", "a new folder's properties"},
      {32786, "window 'New Event", "a new event's window"},
      {32787, "window 'New Item", "the new-item dialog for a document"},
      {32813, "window 'Link Properties'", "a new web link's properties"},
      {32828, "window 'Contact Properties'", "a new contact's properties"},
      {34278, "box=1 'Internal messages and e-mails cannot be created", "no sharing in a local theme, said"},
      {34121, "box=2 'Internal messages and e-mails cannot be created", "no sharing in a local theme, said"},
      {57600, "window 'New Item", "the new-item dialog"},
      {32795, "manager shown=1", "the background manager's window"},
      {32841, "No browser favorites were found", "no favorites to import, said"},
      {32843, "folder dialog=1", "a folder to import is asked for"},
      {34255, "window 'Export'", "the export wizard"},
      {34142, "window 'Backup'", "the backup dialog"},
      {kCmdBack, "view=33000", "back to the theme top"},
      {kCmdForward, "view=33200", "forward to the tasks"},
      {33000, "view=33000", "the theme top"},
      {33200, "view=33200", "the tasks"},
      {33201, "view=33201", "the events"},
      {33204, "view=33204", "the contacts"},
      {33205, "view=33205", "the documents"},
      {33203, "view=33203", "the e-mails"},
      {33202, "view=33202", "the web links"},
      {33206, "view=33206", "the comments"},
      {33208, "view=33208", "the discussions"},
      {33207, "view=33207", "the folders"},
      {33209, "view=33209", "the internal messages"},
      {33224, "view=33224", "the hidden items"},
      {33223, "view=33223", "the expired items"},
      {33110, "view=33199 type 33110", "new and modified"},
      {33049, "view=33049", "recently used"},
      {33105, "view=33199 type 33105", "unread"},
      {33109, "view=33199 type 33109", "marked"},
      {33104, "view=33199 type 33104", "not in any folder"},
      {33100, "view=33199 type 33100", "documents on hold"},
      {33101, "view=33199 type 33101", "master copies here"},
      {33102, "view=33199 type 33102", "waiting for sync"},
      {CMainFrame::kProblemItemsView, "view=33112", "the problem items' own view"},
      {33005, "view=", "the restorable items (none here: the page moves on)"},
      // Its repair is offered a second after it opens: the next item waits for that.
      {33600, "window 'Missing Files'", "the broken document links, with their repair offered"},
      {33001, "view=33001", "the mind map"},
      {34240, "view=34240", "the calendar"},
      {kCmdToolbar, "tick 59392=", "the toolbar"},
      {kCmdShortcutBar, "tick 34360=", "the shortcut bar"},
      {kCmdStatusBar, "tick 59393=", "the status bar"},
      {kCmdPreview, "tick 34095=", "the preview pane"},
      {kCmdRefresh, "folder tree=", "a folder stored behind the frame's back shows"},
      {57636, "keyboard in the search box=1", "the keyboard goes to the search box"},
      {34236, "find page=1", "the find page"},
      {kCmdWorkOffline, "tick 34261=", "the working state"},
      {kCmdPublish, "window 'Publish the Theme'", "the publishing wizard"},
      {34237, "window 'Categories'", "the categories"},
      {34192, "window 'Folders'", "the theme's settings"},
      // On a slow run Escape could reach its progress window before the rebuild ends.
      {34031, "The search index of Desk was rebuilt", "the index rebuilt, said in the status bar", true},
      {57666, "'The Kelmir help is not installed on this computer.",
       "the help is not installed yet: installing the program's own copy is offered (here: No)"},
      {34119, "window 'Tip of the Day'", "the tip of the day"},
      {kCmdHelpInfo, "tick 34194=", "the help information"},
      {34195, "Every warning you switched off will show again.", "the warnings back, said"},
      {kCmdInstallHelp, "/index.html", "the program's own copy of the help is installed and its contents shown"},
      {34265, "manager commands=1", "the background manager asked for online support"},
      {57664, "window 'About Kelmir'", "the about box"},
      {kCmdExit, "frame=closed", "the frame closes"},
  };
  ChooseEveryEnabledItem(bar, [&] { return Now(ticks); }, effects, {kCmdExit}, [&](UINT id) {
    if (id == kCmdExit) {
      // The bars and modes as they were, so that the closing frame keeps them.
      for (UINT t : ticks)
        if (Now(ticks)["tick " + std::to_string(t)] != atStart[t]) ::SendMessageW(frame->m_hWnd, WM_COMMAND, t, 0);
      Idle();
      return;
    }
    if (id == kCmdRefresh) {
      // A folder stored behind the frame's back.
      MArticleEx folder(man.get());
      man->GetArticles(queryFolders)->New(folder);
      folder.SetTitleUser(u"Behind the tree");
      folder.Update();
      man->GetArticles(queryFolders)->Add(folder);
    }
    if (id == kCmdThemes) ShowManagerFrame(false);
    if (id == 57666) boxes.QueueAnswer(IDNO);
    // Back with a page to go back to, Forward with one to go forward to.
    if (id == kCmdBack || id == kCmdForward) ::SendMessageW(frame->m_hWnd, WM_COMMAND, kCmdTasksView, 0);
    if (id == kCmdForward) ::SendMessageW(frame->m_hWnd, WM_COMMAND, kCmdBack, 0);
    // A view comes from another page.
    if (ShownView() == id) ::SendMessageW(frame->m_hWnd, WM_COMMAND, id == kCmdTasksView ? kCmdThemeTop : kCmdTasksView, 0);
    Idle();
  });
  if (Quandel::StateIsWorkOnline() != online) Quandel::StateSetOnline(online);
}

// In a theme that syncs, whose roles the user administers: a click on the arrow of the
// toolbar's sharing button opens its menu, which offers a role of the theme for the
// selected row of the list that has the keyboard; the role clicked shares that row
// with it, and only that row.
TEST_F(MenuBarsOnScreen, ARoleClickedInTheSharingButtonsMenuSharesTheSelectedRowWithIt) {
  constexpr UINT kShareButton = 34260;
  MThemeExPtr theme = man->GetThemes()->New();
  theme->SetName(u"Shared with a role");
  theme->Type = static_cast<SHORT>((theme->Type & ~stLocal) | stIsRoleAdmin);
  theme->Update();
  long role = 0;
  {
    MRecordImpl<MRoleBinder, 0, 1> record(man.get());
    MRoleBinder own;  // the theme's own role, which the menu leaves out
    own.SetTheme(theme->GetThemeID());
    own.SetName(u"Shared with a role");
    const long themeRole = record.Update(0, &own);
    ASSERT_GT(themeRole, 0);
    MRoleBinder reviewers;
    reviewers.SetTheme(theme->GetThemeID());
    reviewers.SetParent(themeRole);
    reviewers.SetName(u"Reviewers");
    role = record.Update(0, &reviewers);
  }
  ASSERT_GT(role, 0);
  ASSERT_EQ(frame->OpenTheme(theme->GetThemeID(), false), 1);
  const DragScene scene = SceneForDrag(u"Elsewhere");
  ASSERT_GT(scene.note, 0);
  auto* list = dynamic_cast<CArticleListWnd*>(frame->GetMainView().GetCurrentViewPage());
  ASSERT_NE(list, nullptr);
  ::SetFocus(list->GetListHwnd());
  Idle();
  ASSERT_TRUE(Settled(frame->m_hWnd));
  ASSERT_TRUE(ShareTool::IsNotSharedWith(*man, {scene.note, scene.inbox}, role, prmRead));

  RECT button{};
  ASSERT_TRUE(::SendMessageW(frame->GetToolBar(), TB_GETRECT, kShareButton, reinterpret_cast<LPARAM>(&button)))
      << "the sharing button shows";
  POINT arrow{button.right - 4, (button.top + button.bottom) / 2};
  ::ClientToScreen(frame->GetToolBar(), &arrow);
  MenuBarOnScreen menus(nullptr);
  ASSERT_TRUE(menus.ChooseAt(arrow, kShareRoleItemBase + static_cast<UINT>(role))) << menus.Problem();
  EXPECT_TRUE(PumpUntil([&] { return !ShareTool::IsNotSharedWith(*man, {scene.note}, role, prmRead); }))
      << "the selected row is shared with the role";
  EXPECT_TRUE(ShareTool::IsNotSharedWith(*man, {scene.inbox}, role, prmRead)) << "its folder is not";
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
  kMgrToolbarBand = 60161, kMgrExit = 57665, kMgrRefresh = 59395, kMgrHelp = 57666,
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
    FreeManagerFrameClass();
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
    CloseManagerFrame(frame.m_hWnd);
    ReleaseManager();
    PumpOnce();
    FreeManagerFrameClass();
    ScreenTest::TearDown();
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


// The background tasks the frame asks the task manager for, each as "theme T type Y
// extra E; ".
class RecordingTasks : public AutoGroom::ILocalInterface {
 public:
  RecordingTasks() : m_previous(AutoGroom::SetLocalInterface(this)) {}
  ~RecordingTasks() override { AutoGroom::SetLocalInterface(m_previous); }
  void ExecTask(long theme, long type, long, long, long argument) override {
    asked += "theme " + std::to_string(theme) + " type " + std::to_string(type) + " extra " + std::to_string(argument) + "; ";
  }
  void AddTask(long, long, double, long) override {}
  void RemoveTask(long, long, long) override {}
  void LockTasks(long, long, long) override {}
  bool IsExistTask(long, long, long, long) override { return false; }
  std::string asked;

 private:
  AutoGroom::ILocalInterface* m_previous;
};

// Every enabled item of the manager's menu bar, chosen by mouse: each shows its effect
// (a window, which is closed again; a bar or mode ticked; a page for the desktop; a
// box; the syncs asked of the task manager). The update site and the support host are
// a closed port of this machine; a theme published on the test server syncs.
class ManagerItemsChosenOnScreen : public ManagerMenuBarOnScreen {
 protected:
  void SetUp() override {
    m_oldProbe = kel::SetInternetConnectionProbe([] { return true; });
    ManagerMenuBarOnScreen::SetUp();
  }
  void TearDown() override {
    ManagerMenuBarOnScreen::TearDown();
    kel::SetInternetConnectionProbe(m_oldProbe);
  }
  Facets Now() {
    Facets f;
    f["frame"] = ::IsWindow(frame.m_hWnd) && ::IsWindowVisible(frame.m_hWnd) ? "shown" : "gone";
    if (!::IsWindow(frame.m_hWnd)) return f;
    const auto& shown = boxes.Boxes();
    f["box"] = std::to_string(shown.size()) + (shown.empty() ? "" : " '" + BarUtf8(shown.back().text) + "'");
    f["warning"] = std::to_string(boxes.Warnings().size());
    size_t modeless = 0;
    for (const auto& e : boxes.UiEvents()) modeless += e.kind == e.kCreate;
    f["modeless"] = std::to_string(modeless);
    f["opened"] = launcher.opened.empty() ? "" : launcher.opened.back();
    const std::vector<std::string> pages = help.Shown();
    f["help"] = pages.empty() ? "" : pages.back();
    f["started"] = std::to_string(launcher.started.size()) + (launcher.started.empty() ? "" : " " + launcher.started.back().program);
    f["file dialog"] = std::to_string(fileDialogs.FileRequests().size());
    CThemesWnd* themes = frame.GetViewContainer().GetThemesWnd();
    f["themes"] = std::to_string(themes ? themes->GetItemCount() : -1);
    f["version check"] = Utf8Of(ReadAppString(u"Options", u"LastNewClientVerCheck", u""));
    f["online"] = std::to_string(IsWorkingOnline());
    f["tasks"] = tasks.asked;
    for (UINT id : {kMgrToolbar, kMgrStatusBar, kMgrWorkOffline})
      f["tick " + std::to_string(id)] = std::to_string((frame.UIGetState(static_cast<int>(id)) & UPDUI_CHECKED) != 0);
    return f;
  }
  kel::test::RecordingLauncher launcher;
  kel::test::RecordingHelpViewer help;
  kel::ui::RecordingCommonDialogService fileDialogs;
  kel::ui::ScopedCommonDialogService useFileDialogs{&fileDialogs};
  RecordingTasks tasks;
  kel::InternetStateProbe m_oldProbe = nullptr;
};

TEST_F(ManagerItemsChosenOnScreen, EveryEnabledItemOfTheManagersMenusShowsItsEffect) {
  FreshHelp fresh;
  launcher.answer = false;  // nothing really starts
  WriteAppString(u"Options", u"VerXmlHttpPath", u"http://127.0.0.1:1/kelmir.xml");
  WriteAppString(u"Options", u"SupportHttpPath", u"http://127.0.0.1:1/support");
  const LONG state = GetWorkingState();
  // A theme published on the test server: the syncs of every theme are offered.
  kel::test::ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  kel::test::ThemeServer peer;
  peer.AddAccount("jane@example.com", "secret", "Jane");
  kel::test::SyncTestClient shared("", "managed", peer.HostPort(), u"jane@example.com", u"secret");
  ASSERT_TRUE(shared.Publish());
  ::SendMessageW(frame.m_hWnd, WM_COMMAND, kMgrRefresh, 0);
  Idle();
  const std::string syncAsked = "theme " + std::to_string(shared.themeId) + " type 5 extra 1;";
  const std::string fullSyncAsked = "theme " + std::to_string(shared.themeId) + " type 25 extra 1;";
  // Earlier cases of this program may have left work pending in their shared themes.
  const bool pendingWork = !CollectOnHoldThemes(*GetManager()).empty();
  MenuBarOnScreen bar(frame.GetCommandBar());
  const std::vector<ItemEffect> effects = {
      {57600, "window 'New Theme'", "the new-theme wizard"},
      {57601, "file dialog=1", "a theme file is asked for"},
      {34013, "window 'Join Themes'", "the join-themes dialog"},
      {32840, nullptr, "shows the manager's window, which is shown already while its menu is used"},
      {32774, syncAsked.c_str(), "the published theme's sync asked of the task manager, as the user's"},
      {34283, fullSyncAsked.c_str(), "the published theme's full sync asked of the task manager, as the user's"},
      {kMgrToolbar, "tick 59392=", "the toolbar"},
      {kMgrStatusBar, "tick 59393=", "the status bar"},
      {kMgrRefresh, "themes=", "a theme added behind the list's back shows"},
      {kMgrWorkOffline, "tick 34261=", "the working state"},
      {kMgrSyncWindow, "window 'Synchronising'", "the sync window"},
      {34323, pendingWork ? "window 'Documents on Hold'" : "there is nothing to show",
       pendingWork ? "the pending work an earlier case left in a shared theme, listed" : "nothing on hold, said"},
      {32838, "window 'Options'", "the options"},
      {57666, "'The Kelmir help is not installed on this computer.",
       "the help is not installed yet: installing the program's own copy is offered (here: No)"},
      {34254, "/index.html", "the program's own copy of the help is installed and its contents shown"},
      {33500, "opened=https://www.kelmir.com/en/index.html", "the maker's site"},
      {33501, "opened=https://www.kelmir.com/en/downloads/", "the downloads page"},
      {33503, "opened=https://www.kelmir.com/en/support/", "the support page"},
      {57664, "window 'About Kelmir'", "the about box"},
      {kMgrExit, "frame=gone", "the manager's window goes"},
  };
  // The join dialog asks the theme servers for their themes: here a closed port of this
  // machine, never the network. The servers' addresses come back afterwards.
  kel::dao::Database& db = *GetManager()->GetDatabase()->GetDatabase();
  std::vector<std::pair<long, CString>> servers;
  {
    MRecord rec(DatabaseOf(GetManager()));
    for (bool more = rec.ExecQuery(CString(u"SELECT ServerID, Server FROM Servers")); more; more = rec.MoveNext())
      servers.emplace_back(rec.GetLong(u"ServerID"), rec.GetString(u"Server"));
  }
  db.Execute(CString(u"UPDATE Servers SET Server='http://127.0.0.1:1'"));
  ChooseEveryEnabledItem(bar, [&] { return Now(); }, effects, {kMgrExit}, [&](UINT id) {
    if (id == kMgrHelp) boxes.QueueAnswer(IDNO);
    tasks.asked.clear();
    if (id == kMgrRefresh) {
      // A theme added behind the list's back.
      QelDataMan::MManagerEx& man = *GetManager();
      kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Behind the list");
    }
    Idle();
  });
  for (const auto& [id, address] : servers) {
    CString sql;
    sql.Format(u"UPDATE Servers SET Server='%s' WHERE ServerID=%d", address.GetString(), static_cast<int>(id));
    db.Execute(sql);
  }
  SetWorkingState(state);
  DeleteAppKey(u"Options", u"VerXmlHttpPath");
  DeleteAppKey(u"Options", u"SupportHttpPath");
  WriteAppString(u"Options", u"LastNewClientVerCheck", u"");
}

}  // namespace
