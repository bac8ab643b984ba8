// Menus: building and changing them, loading them by id from a resource library,
// tracking popups through the menu service, and the resource generator's menus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/Menu.h"
#include "platform/win/Module.h"
#include "platform/win/Window.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::FindItem;
using kel::test::RecordingMenuService;
using kel::ui::MenuItemSnapshot;

// A window that records the messages it gets, and greys command 102 of the popup
// about to open when asked to.
struct Owner {
  // Static because the window procedure has no object to work on. They serve one Owner at a time,
  // and the log is null while none exists.
  static inline std::vector<MSG>* log = nullptr;
  static inline bool greyOnInit = false;
  static inline bool removeOnInit = false;

  // Logs each message before acting on it, so the order in the log is the order of arrival.
  // WM_INITMENUPOPUP carries the popup's handle in wParam, and the changes made here fall between
  // the tracking call and the showing of the menu. The command greyed is 101.
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (log) log->push_back(MSG{hwnd, msg, wParam, lParam, 0, {0, 0}});
    if (msg == WM_INITMENUPOPUP) {
      HMENU popup = reinterpret_cast<HMENU>(wParam);
      if (greyOnInit) EnableMenuItem(popup, 101, MF_BYCOMMAND | MF_GRAYED);
      if (removeOnInit) DeleteMenu(popup, 103, MF_BYCOMMAND);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  Owner() {
    // A window class can be registered only once under a name, so the static keeps the first
    // result for every later Owner in the process.
    static const ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = u"KelMenuOwner";
      return RegisterClassExW(&wc);
    }();
    EXPECT_NE(atom, 0);
    // The log is connected before the window exists, so creation messages land in it too. They are
    // cleared below, and a test can then compare the whole log with the messages it caused.
    log = &messages;
    hwnd = CreateWindowExW(0, u"KelMenuOwner", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    messages.clear();
  }
  ~Owner() {
    // The window goes first, while the vector that the log points to is still alive. The flags are
    // reset because they are shared with the Owner of the next test.
    DestroyWindow(hwnd);
    log = nullptr;
    greyOnInit = removeOnInit = false;
  }
  std::vector<UINT> Kinds() const {
    std::vector<UINT> out;
    for (const MSG& m : messages) out.push_back(m.message);
    return out;
  }
  // The WM_COMMAND ids posted to the window so far.
  std::vector<UINT> PostedCommands() {
    std::vector<UINT> ids;
    MSG m;
    // Empties the window's queue, so a second call sees only what was posted since the first. The
    // messages are not dispatched and therefore never reach the log.
    while (PeekMessageW(&m, hwnd, 0, 0, PM_REMOVE))
      if (m.message == WM_COMMAND) ids.push_back(LOWORD(m.wParam));
    return ids;
  }

  std::vector<MSG> messages;
  HWND hwnd = nullptr;
};

// Open (101), Print (102, greyed), a separator, View > Large (111) / Small (112), Exit (103).
HMENU MakeContextMenu() {
  // The submenu is built first because its handle is passed in place of a command id when it is
  // appended. From then on it belongs to the popup and is destroyed with it, so callers destroy
  // only the menu they get.
  HMENU view = CreatePopupMenu();
  AppendMenuW(view, MF_STRING | MF_CHECKED, 111, u"&Large");
  AppendMenuW(view, MF_STRING, 112, u"&Small");
  HMENU popup = CreatePopupMenu();
  AppendMenuW(popup, MF_STRING, 101, u"&Open");
  AppendMenuW(popup, MF_STRING | MF_GRAYED, 102, u"&Print");
  AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"&View");
  AppendMenuW(popup, MF_STRING, 103, u"E&xit");
  return popup;
}

// The flags decide whether the item is a command id or a position. The string is built from the
// returned length, so a failed lookup that returns 0 gives an empty string. Texts longer than 63
// characters would be cut.
std::u16string TextOf(HMENU menu, UINT item, UINT flags) {
  char16_t buf[64];
  int n = GetMenuStringW(menu, item, buf, 64, flags);
  return std::u16string(buf, static_cast<size_t>(n));
}

TEST(Menu, ItemsAreFoundByCommandInSubmenusAndByPosition) {
  HMENU popup = MakeContextMenu();
  // The separator and the submenu count as one item each; the two items inside View are not
  // included.
  EXPECT_EQ(GetMenuItemCount(popup), 5);
  EXPECT_EQ(GetMenuItemID(popup, 0), 101u);
  EXPECT_EQ(GetMenuItemID(popup, 3), 0xFFFFFFFFu) << "a submenu has no command id";
  EXPECT_EQ(GetMenuItemID(popup, 9), 0xFFFFFFFFu);
  HMENU view = GetSubMenu(popup, 3);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(GetSubMenu(popup, 0), nullptr);
  EXPECT_EQ(TextOf(popup, 112, MF_BYCOMMAND), u"&Small") << "by command, submenus are searched";
  EXPECT_EQ(TextOf(popup, 3, MF_BYPOSITION), u"&View");
  // Without a buffer the call returns the length of the text, and the ampersand counts: "&Small"
  // is 6.
  EXPECT_EQ(GetMenuStringW(popup, 112, nullptr, 0, MF_BYCOMMAND), 6);
  EXPECT_EQ(GetMenuState(popup, 102, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(popup, 111, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  // For a submenu the low byte holds the flags and the next byte the number of its items, here 2.
  EXPECT_EQ(GetMenuState(popup, 3, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (2 << 8)));
  EXPECT_EQ(GetMenuState(popup, 2, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  // An unknown item gives -1 as an unsigned value, which cannot be confused with 0, the state of a
  // plain enabled item.
  EXPECT_EQ(GetMenuState(popup, 999, MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_TRUE(DestroyMenu(popup));
  EXPECT_FALSE(IsMenu(view)) << "destroying a menu destroys its submenus";
  EXPECT_FALSE(IsMenu(popup));
  EXPECT_FALSE(DestroyMenu(popup));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

TEST(Menu, ChangesAnswerThePreviousStateAndKeepOrDropSubmenus) {
  HMENU popup = MakeContextMenu();
  // The answer is the state before the call: the first call finds Print greyed, the second finds
  // it already enabled. An unknown command gives -1.
  EXPECT_EQ(EnableMenuItem(popup, 102, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(popup, 102, MF_BYCOMMAND | MF_ENABLED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(popup, 777, MF_BYCOMMAND | MF_GRAYED), -1);
  // Position 0 and command 101 are the same item, so the second call must report the mark that the
  // first one set.
  EXPECT_EQ(CheckMenuItem(popup, 0, MF_BYPOSITION | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(popup, 101, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  // MF_BYCOMMAND is 0, so leaving it out still means a lookup by command.
  EXPECT_EQ(CheckMenuItem(popup, 777, MF_CHECKED), static_cast<DWORD>(-1));

  // Radio marks: one checked in the range, the others cleared.
  EXPECT_TRUE(CheckMenuRadioItem(popup, 111, 112, 112, MF_BYCOMMAND));
  // Large was built with a check mark, so its state of 0 shows that the radio call cleared it.
  // Both items sit in the submenu but are reached through the outer popup.
  EXPECT_EQ(GetMenuState(popup, 112, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED | MFT_RADIOCHECK));
  EXPECT_EQ(GetMenuState(popup, 111, MF_BYCOMMAND), 0u);

  // Insert before an item, modify one, default item.
  EXPECT_TRUE(InsertMenuW(popup, 103, MF_BYCOMMAND | MF_STRING, 104, u"&Rename"));
  // Exit was at position 4, so the new item takes that place and Exit moves to 5. The item
  // appended next therefore lands at 6.
  EXPECT_EQ(GetMenuItemID(popup, 4), 104u);
  EXPECT_TRUE(InsertMenuW(popup, 99, MF_BYPOSITION | MF_STRING, 105, u"Last"));
  EXPECT_EQ(GetMenuItemID(popup, 6), 105u) << "a position past the end appends";
  // Unlike a position past the end, an unknown command leaves no place to insert at, and the call
  // fails.
  EXPECT_FALSE(InsertMenuW(popup, 777, MF_BYCOMMAND | MF_STRING, 106, u"x"));
  // The change replaces the id as well as the text, so the item must be looked up as 201 from here
  // on.
  EXPECT_TRUE(ModifyMenuW(popup, 101, MF_BYCOMMAND | MF_STRING, 201, u"&Open again"));
  EXPECT_EQ(TextOf(popup, 201, MF_BYCOMMAND), u"&Open again");
  EXPECT_TRUE(SetMenuDefaultItem(popup, 201, FALSE));
  EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), 201u);
  // With TRUE the answer is a position instead of an id; the default item is the first one, hence
  // 0.
  EXPECT_EQ(GetMenuDefaultItem(popup, TRUE, 0), 0u);

  // RemoveMenu keeps a submenu alive, DeleteMenu destroys it.
  HMENU view = GetSubMenu(popup, 3);
  // The earlier insertions all went behind View, so it is still at position 3. The handle was read
  // beforehand because the item is gone after the removal, and it is what allows the submenu to be
  // attached again.
  EXPECT_TRUE(RemoveMenu(popup, 3, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(view));
  EXPECT_TRUE(AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"&View"));
  EXPECT_TRUE(DeleteMenu(popup, GetMenuItemCount(popup) - 1, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(view));
  // The handle is dead by now, so it can no longer be attached as a submenu.
  EXPECT_FALSE(AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"gone"));
  DestroyMenu(popup);
}

TEST(Menu, ItemInfoReadsAndWritesTheFieldsOfItsMask) {
  HMENU popup = MakeContextMenu();
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof mii;
  // The mask names the fields that the call is to use. TRUE in the insertion below makes the 1 a
  // position, which puts the new item between Open and Print.
  mii.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_DATA;
  mii.fState = MFS_CHECKED | MFS_GRAYED;
  mii.wID = 300;
  mii.dwTypeData = const_cast<LPWSTR>(u"Thr&ee");
  mii.dwItemData = 42;
  EXPECT_TRUE(InsertMenuItemW(popup, 1, TRUE, &mii));

  MENUITEMINFOW got{};
  got.cbSize = sizeof got;
  got.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_DATA | MIIM_SUBMENU | MIIM_FTYPE;
  char16_t buf[4];
  got.dwTypeData = buf;
  // The room includes the terminating null, so 3 of the 6 characters of "Thr&ee" fit, and the
  // count comes back as 3.
  got.cch = 4;
  ASSERT_TRUE(GetMenuItemInfoW(popup, 1, TRUE, &got));
  EXPECT_EQ(got.wID, 300u);
  EXPECT_EQ(got.fState, static_cast<UINT>(MFS_CHECKED | MFS_GRAYED));
  EXPECT_EQ(got.dwItemData, 42u);
  EXPECT_EQ(got.hSubMenu, nullptr);
  EXPECT_EQ(std::u16string(buf), u"Thr") << "cut to the buffer";
  EXPECT_EQ(got.cch, 3u);
  got.dwTypeData = nullptr;
  ASSERT_TRUE(GetMenuItemInfoW(popup, 300, FALSE, &got));
  EXPECT_EQ(got.cch, 6u) << "without a buffer: the length";

  MENUITEMINFOW set{};
  set.cbSize = sizeof set;
  // The state is written as a whole: MFS_ENABLED is 0, so setting it clears the check mark and the
  // greying together.
  set.fMask = MIIM_STATE;
  set.fState = MFS_ENABLED;
  EXPECT_TRUE(SetMenuItemInfoW(popup, 300, FALSE, &set));
  EXPECT_EQ(GetMenuState(popup, 300, MF_BYCOMMAND), 0u);
  // The structure's size is checked before the call does its work; a wrong one makes it fail
  // although the item exists.
  set.cbSize = 4;
  EXPECT_FALSE(SetMenuItemInfoW(popup, 300, FALSE, &set));
  DestroyMenu(popup);
}

TEST(Menu, WindowsKeepTheirMenuBar) {
  Owner owner;
  HMENU bar = CreateMenu();
  EXPECT_EQ(GetMenu(owner.hwnd), nullptr);
  EXPECT_TRUE(SetMenu(owner.hwnd, bar));
  EXPECT_EQ(GetMenu(owner.hwnd), bar);
  // Destroyed while still attached to the window, which must then report no menu instead of a dead
  // handle.
  DestroyMenu(bar);
  EXPECT_EQ(GetMenu(owner.hwnd), nullptr) << "a destroyed menu is no window's menu";
  EXPECT_FALSE(SetMenu(nullptr, bar));
}

TEST(PopupMenu, ReturnsTheChosenCommandWithReturnCmdAndPostsItOtherwise) {
  RecordingMenuService service;
  Owner owner;
  HMENU popup = MakeContextMenu();

  // Sets the command that the service chooses for the next popup. 112 lies in the View submenu, so
  // nested commands must be accepted too. An answer serves one popup: the later calls without a
  // new one choose nothing.
  service.Answer(112);
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, 40, 50, 0, owner.hwnd, nullptr), 112);
  EXPECT_TRUE(owner.PostedCommands().empty()) << "TPM_RETURNCMD posts nothing";
  ASSERT_EQ(service.shown.size(), 1u);
  EXPECT_EQ(service.shown[0].pt.x, 40);
  EXPECT_EQ(service.shown[0].pt.y, 50);
  EXPECT_EQ(service.shown[0].owner, owner.hwnd);
  EXPECT_EQ(service.shown[0].flags, static_cast<UINT>(TPM_RETURNCMD | TPM_RIGHTBUTTON));

  service.Answer(101);
  // Without TPM_RETURNCMD the result only says that the menu was tracked; the choice itself
  // arrives as a posted WM_COMMAND.
  EXPECT_EQ(TrackPopupMenu(popup, TPM_LEFTALIGN, 0, 0, 0, owner.hwnd, nullptr), TRUE);
  EXPECT_EQ(owner.PostedCommands(), std::vector<UINT>{101});

  // No choice: 0 with TPM_RETURNCMD, TRUE and nothing posted without it.
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner.hwnd, nullptr), 0);
  EXPECT_EQ(TrackPopupMenu(popup, 0, 0, 0, 0, owner.hwnd, nullptr), TRUE);
  EXPECT_TRUE(owner.PostedCommands().empty());

  // A greyed item, a separator's 0, a submenu or an unknown id cannot be chosen.
  for (UINT id : {102u, 999u}) {
    // 102 exists but is greyed and 999 is not in the menu; for both the result is the same 0 as
    // for no choice.
    service.Answer(id);
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner.hwnd, nullptr), 0) << id;
  }
  service.Answer(103);
  TrackPopupMenu(popup, TPM_NONOTIFY, 0, 0, 0, owner.hwnd, nullptr);
  EXPECT_TRUE(owner.PostedCommands().empty()) << "TPM_NONOTIFY posts nothing";

  // The rectangle is the area that the popup should not cover. It has to reach the service along
  // with the point, and its right edge is 3.
  TPMPARAMS params{sizeof(TPMPARAMS), RECT{1, 2, 3, 4}};
  EXPECT_EQ(TrackPopupMenuEx(popup, TPM_RETURNCMD, 5, 6, owner.hwnd, &params), 0);
  EXPECT_TRUE(service.shown.back().hasExclude);
  EXPECT_EQ(service.shown.back().exclude.right, 3);

  EXPECT_FALSE(TrackPopupMenu(popup, 0, 0, 0, 0, nullptr, nullptr));
  DestroyMenu(popup);
  // The window is valid here, so the failure and its error code come from the destroyed menu
  // alone.
  EXPECT_FALSE(TrackPopupMenu(popup, 0, 0, 0, 0, owner.hwnd, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

TEST(PopupMenu, TheOwnerPreparesThePopupAndTheSnapshotShowsItsChanges) {
  RecordingMenuService service;
  Owner owner;
  HMENU popup = MakeContextMenu();
  // The caller's own changes before tracking, and the owner's in WM_INITMENUPOPUP.
  DeleteMenu(popup, 3, MF_BYPOSITION);
  // Open is enabled when tracking starts and is greyed only in the owner's handler. The service
  // still answers 101, so a result of 0 shows that the choice is checked against the menu as the
  // owner left it.
  Owner::greyOnInit = true;
  service.Answer(101);
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner.hwnd, nullptr), 0)
      << "the owner greyed the answer before the menu showed";

  // The whole log is compared, so this fixes the order and also that the owner gets nothing else.
  // Index 1 is the WM_INITMENUPOPUP whose wParam is checked next.
  std::vector<UINT> expected = {WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_UNINITMENUPOPUP, WM_EXITMENULOOP};
  EXPECT_EQ(owner.Kinds(), expected);
  EXPECT_EQ(owner.messages[1].wParam, reinterpret_cast<WPARAM>(popup));

  const std::vector<MenuItemSnapshot>& items = service.shown.at(0).items;
  // Five items less the deleted View leave four, and Exit moves up to position 3. Open is grey in
  // the snapshot, so it must have been taken after WM_INITMENUPOPUP.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].text, u"&Open");
  EXPECT_TRUE(items[0].grayed);
  EXPECT_TRUE(items[1].grayed);
  EXPECT_TRUE(items[2].separator);
  EXPECT_EQ(items[3].id, 103u);
  EXPECT_EQ(FindItem(items, 111), nullptr) << "the removed submenu is not shown";

  // TPM_NONOTIFY: no messages to the owner.
  owner.messages.clear();
  // The owner would still grey the item if asked; an empty log shows that it was not asked.
  TrackPopupMenu(popup, TPM_NONOTIFY | TPM_RETURNCMD, 0, 0, 0, owner.hwnd, nullptr);
  EXPECT_TRUE(owner.messages.empty());
  DestroyMenu(popup);
}

TEST(PopupMenu, SnapshotsCarrySubmenusAndMarks) {
  HMENU popup = MakeContextMenu();
  // Large already has its check mark, so what this adds is the radio style, which the snapshot
  // reports apart from the check.
  CheckMenuRadioItem(popup, 111, 112, 111, MF_BYCOMMAND);
  SetMenuDefaultItem(popup, 101, FALSE);
  std::vector<MenuItemSnapshot> items = kel::ui::SnapshotMenu(popup);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_TRUE(items[0].isDefault);
  EXPECT_TRUE(items[3].popup);
  ASSERT_EQ(items[3].submenu.size(), 2u);
  EXPECT_TRUE(items[3].submenu[0].checked);
  EXPECT_TRUE(items[3].submenu[0].radio);
  EXPECT_FALSE(items[3].submenu[1].checked);
  EXPECT_TRUE(kel::ui::SnapshotMenu(nullptr).empty());
  DestroyMenu(popup);

  // Without a service of its own the process shows nothing and chooses nothing.
  Owner owner;
  HMENU again = MakeContextMenu();
  EXPECT_EQ(TrackPopupMenu(again, TPM_RETURNCMD, 0, 0, 0, owner.hwnd, nullptr), 0);
  DestroyMenu(again);
}

TEST(MenuResources, MenusLoadByIdFromAResourceLibrary) {
  HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  ASSERT_NE(res, nullptr);
  HMENU menu = LoadMenuW(res, MAKEINTRESOURCEW(200));
  ASSERT_NE(menu, nullptr);
  // The loaded menu is a bar with a single entry; the items to check are in the popup below it.
  ASSERT_EQ(GetMenuItemCount(menu), 1);
  HMENU popup = GetSubMenu(menu, 0);
  ASSERT_NE(popup, nullptr);
  std::vector<MenuItemSnapshot> items = kel::ui::SnapshotMenu(popup);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].id, 101u);
  EXPECT_TRUE(items[0].isDefault);
  EXPECT_TRUE(items[1].grayed);
  EXPECT_TRUE(items[2].separator);
  ASSERT_EQ(items[3].submenu.size(), 2u);
  EXPECT_TRUE(items[3].submenu[0].radio && items[3].submenu[0].checked);
  // The quotes and the tab are real characters in the loaded text. The tab separates the label
  // from the shortcut shown beside it.
  EXPECT_EQ(items[4].text, u"Say \"hi\"\tCtrl+H");
  EXPECT_TRUE(items[4].checked);

  // Each load is a menu of its own.
  HMENU second = LoadMenuW(res, MAKEINTRESOURCEW(200));
  EXPECT_NE(second, menu);
  // Changes the second copy only; the first must still have its five items.
  DeleteMenu(GetSubMenu(second, 0), 101, MF_BYCOMMAND);
  EXPECT_EQ(GetMenuItemCount(popup), 5);

  HMENU bar = LoadMenuW(res, MAKEINTRESOURCEW(201));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  // An empty submenu is still a menu: its count is 0, where an invalid handle would give -1.
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, 1)), 0);

  EXPECT_EQ(LoadMenuW(res, MAKEINTRESOURCEW(999)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  for (HMENU m : {menu, second, bar}) DestroyMenu(m);
  FreeLibrary(res);
}

// Runs the generator on one menus file; returns its exit code.
int GenerateMenus(const std::string& menus, std::string* output, std::string* messages) {
  // Each run gets a folder of its own, so no output of an earlier case can be read by mistake. The
  // command joins standard error to standard output, which brings the generator's complaints into
  // the messages. The output string is left alone when the generator fails.
  std::string dir = kel::test::NewTempDir("resgen");
  kel::test::WriteFile(dir + "/menus.txt", menus);
  std::string cmd = std::string("'") + KEL_RESGEN + "' '" + dir + "/out.cpp' --menus '" + dir + "/menus.txt' 2>&1";
  int rc = kel::test::RunCommand(cmd, messages);
  if (rc == 0) *output = kel::test::ReadFile(dir + "/out.cpp");
  return rc;
}

TEST(MenuResources, TheGeneratorRefusesFaultyMenusFiles) {
  // Each file breaks one rule, such as a repeated id, a missing END or an id of 70000, which is
  // too large for 16 bits. The message is only a fragment, so the generator may print more around
  // it.
  struct Case {
    const char* menus;
    const char* message;
  } cases[] = {
      {"MENU 5\nEND\nMENU 5\nEND\n", "menu 5 is already defined at"},
      {"ACCELERATORS 7\nKEY \"A\" 1 VIRTKEY\nEND\nACCELERATORS 7\nKEY \"B\" 2 VIRTKEY\nEND\n",
       "accelerator table 7 is already defined"},
      {"MENU 5\nPOPUP \"x\"\nITEM 1 \"a\"\nEND\n", "missing END"},
      {"MENU 5\nITEM 0 \"a\"\nEND\n", "bad command"},
      {"MENU 70000\nEND\n", "bad id"},
      {"MENU 5\nITEM 1 \"open\nEND\n", "closing quote"},
      {"MENU 5\nITEM 1 \"a\" BOLD\nEND\n", "unknown item option 'BOLD'"},
      {"MENU 5\nITEM 1 a\nEND\n", "expected a text in quotes"},
      {"ITEM 1 \"a\"\n", "expected MENU <id> or ACCELERATORS <id>"},
      {"ACCELERATORS 7\nKEY \"A\" 1 CONTROL\nEND\n", "SHIFT and CONTROL need VIRTKEY"},
      {"ACCELERATORS 7\nKEY VK_F5 1\nEND\n", "VK_F5 needs VIRTKEY"},
      {"ACCELERATORS 7\nKEY \"AB\" 1 VIRTKEY\nEND\n", "one character"},
      {"ACCELERATORS 7\nEND\n", "at least one KEY"},
  };
  for (const Case& c : cases) {
    std::string out, messages;
    EXPECT_NE(GenerateMenus(c.menus, &out, &messages), 0) << c.menus;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.menus << "\n" << messages;
  }
  std::string out, messages;
  // One valid file covers comments, indentation, a hexadecimal id, escapes and both kinds of
  // accelerator.
  ASSERT_EQ(GenerateMenus("# c\nMENU 9 # bar\n  POPUP \"&A \\\"b\\\"\" GRAYED\n    ITEM 0x10 \"x\\ty\"\n  END\nEND\n"
                          "ACCELERATORS 3\n  KEY \"c\" 16 VIRTKEY CONTROL\n  KEY \"c\" 17\nEND\n",
                          &out, &messages),
            0)
      << messages;
  // 0x11 is MF_POPUP (0x10) with MF_GRAYED (0x1).
  EXPECT_NE(out.find("{0x11u, 0u, 1u, u\"&A \\\"b\\\"\"}"), std::string::npos) << out;
  // The id 0x10 comes out as 16. The tab is written as a three-digit octal escape, which ends
  // after its third digit, so the character that follows cannot become part of it.
  EXPECT_NE(out.find("{0x0u, 16u, 0u, u\"x\\011y\"}"), std::string::npos) << out;
  // 9 is the sum of FVIRTKEY (1) and FCONTROL (8). A virtual key code for a letter is its capital,
  // so "c" becomes 67, while the plain character below stays 99.
  EXPECT_NE(out.find("{9u, 67u, 16u}"), std::string::npos) << "VIRTKEY|CONTROL, upper-case C\n" << out;
  EXPECT_NE(out.find("{0u, 99u, 17u}"), std::string::npos) << "a character keeps its case\n" << out;
}

}  // namespace
