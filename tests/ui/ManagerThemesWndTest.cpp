// The manager's themes list over a real database: removing a theme (its client closed
// first, the row gone, the frame told), the context menu by theme type, a theme being
// prepared (setting 72) neither opened nor given a menu, and the refresh hints.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <vector>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "platform/win/Keyboard.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Menu.h"
#include "platform/win/controls/BasicControls.h"
#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerProgram.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "platform/ole/OleTransfer.h"
#include "quandel/ThemeShortcutsWnd.h"
#include "tests/ui/ModalSteps.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "quandel/ManagerTray.h"
#include "quandel/ThemesWnd.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// What the frame and a client window of the theme received.
struct ThemesSeen {
  // Holds the wParam of every 1526 message in order of arrival, so a theme reported twice would
  // show as two entries.
  std::vector<WPARAM> deleted;  // 1526 to the frame
  bool clientClosed = false;
  // Taken while WM_CLOSE is being handled, so it tells whether the close came before or after the
  // theme was removed from the database.
  bool themeExistedAtClose = false;
  int minimized = 0;        // WM_SYSCOMMAND SC_MINIMIZE to the frame
  int restorableViews = 0;  // WM_COMMAND 33005 to the client
};
// The window procedures below are plain functions with no access to the fixture, so what they see
// goes here. SetUp clears it, and a test with several cases clears it again for each case.
ThemesSeen g_seen;
long g_clientTheme = 0;
MManagerEx* g_man = nullptr;
// While this is null the frame lets refresh hints pass unanswered. TearDown sets it back to null
// first, before any window is taken down.
CThemesWnd* g_hintView = nullptr;  // the view the frame hands refresh hints to

// Records what arrives and passes it on, except the minimize command: that is counted and
// swallowed, so the frame window itself does not change state.
LRESULT CALLBACK ThemesFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == 1526) g_seen.deleted.push_back(wParam);
  if (msg == WM_SYSCOMMAND && wParam == SC_MINIMIZE) {
    ++g_seen.minimized;
    return 0;
  }
  // lParam carries the address of the hint object, so this message works only within one process
  // and the hint has to live until the call returns.
  if (msg == kMsgRefreshHint && g_hintView) g_hintView->Refresh(reinterpret_cast<MRefreshHint*>(lParam));
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Stands in for a client's main window. WM_CLOSE is recorded and then falls through to
// DefWindowProcW, which destroys the window, so after a removal the handle may already be dead.
LRESULT CALLBACK ClientProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == 2361) return g_clientTheme;  // which theme it shows
  // LOWORD picks the command id; the high word of a WM_COMMAND wParam carries a notification code
  // and must not take part in the comparison.
  if (msg == WM_COMMAND && LOWORD(wParam) == 33005) ++g_seen.restorableViews;
  if (msg == WM_CLOSE) {
    g_seen.clientClosed = true;
    MThemeEx theme;
    g_seen.themeExistedAtClose = g_man->GetThemes()->Read(g_clientTheme, theme);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A client's main window showing the theme (answering which theme it shows).
HWND ClientWindow(long theme) {
  KelmirWnds::RegisterRemoteMessages();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ClientProc;
  // The window uses the real client class name and answers 2361 with its theme, which is how it
  // can pass for a running client of that theme.
  wc.lpszClassName = KelmirWnds::kMainFrameClass;
  // A second call in the same process fails because the class exists. That does no harm, since the
  // class registered first has the same procedure, so the result is not checked.
  RegisterClassExW(&wc);
  // Set before the window is created, so the window can answer 2361 correctly from its first
  // message on. One global means one client theme at a time.
  g_clientTheme = theme;
  return CreateWindowExW(0, KelmirWnds::kMainFrameClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Gives each test a database file of its own, a recorder in place of real message boxes, a parent
// for the list and a frame window that logs what the manager sends it. Tests add themes first and
// then call Make, because the list reads its rows when it is filled.
class ManagerThemesWnd : public ::testing::Test {
 protected:
  std::string path = NewDatabaseFile("managerthemes");
  MManagerEx man;
  HWND parent = nullptr;
  HWND frame = nullptr;
  // Owned here so that TearDown can destroy it before its parent window. A further Make replaces
  // the list.
  std::unique_ptr<CThemesWnd> list;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;

  void SetUp() override {
    g_seen = ThemesSeen{};
    g_man = &man;
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    man.Open(CString::FromUtf8(path));
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 700, 400, nullptr, nullptr, nullptr, nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ThemesFrameProc;
    wc.lpszClassName = u"ManagerThemesWndFrame";
    RegisterClassExW(&wc);
    frame = CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // From here on, messages the manager sends to its frame reach ThemesFrameProc. TearDown takes
    // the frame back out before destroying the window.
    SetFrameWnd(frame);
  }
  // Undoes SetUp from the inside out: the list goes while its parent window, the frame and the
  // data manager still exist, and the old message box service returns last.
  void TearDown() override {
    g_hintView = nullptr;
    // One test registers the address of this fixture's frame member as the library's main window;
    // it has to be withdrawn before the fixture goes. For the other tests this changes nothing.
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    list.reset();
    SetFrameWnd(nullptr);
    DestroyWindow(frame);
    DestroyWindow(parent);
    kel::ui::SetMessageBoxService(oldBoxes);
  }
  // The first GetDatabase gives the data manager's own database object, the second the DAO
  // database beneath it, which runs plain SQL.
  kel::dao::Database& Db() { return *man.GetDatabase()->GetDatabase(); }
  // Writes the theme straight into the table, without the object model and without telling a list
  // that is already open. The title is made different from the name, for example name "Gone" and
  // title "T Gone", so a test can tell which of the two a text shows.
  long Theme(const CString& name, int type) {
    long id = AddThemeRow(Db(), name);
    CString sql;
    sql.Format(u"UPDATE Themes SET Type=%d, Title='T %s' WHERE ThemeID=%d", type, name.GetString(),
               static_cast<int>(id));
    Db().Execute(sql);
    return id;
  }
  // The list in the fixture's parent, or in the given one.
  CThemesWnd& Make(HWND in = nullptr) {
    list = std::make_unique<CThemesWnd>(&man);
    RECT rc{0, 0, 660, 360};
    EXPECT_TRUE(list->Create(in ? in : parent, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, 32795U));
    list->Open(MPageParms(32795));
    // Filling goes on through kMsgListPump after this call. The loop sends the message until it
    // answers 0, so the rows are complete when Make returns.
    list->FillRows();
    while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    return *list;
  }
  // Adds the row to the selection and leaves rows selected earlier as they are; a test that needs
  // a single selected theme has to unselect the previous one.
  void Select(long theme) { list->SelectItem(list->FindItemByData(theme)); }
  // The command ids of the context menu as prepared for the selection.
  std::vector<UINT> MenuFor(long theme) {
    Select(theme);
    HMENU menu = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(CThemesWnd::kContextMenu));
    EXPECT_NE(menu, nullptr);
    // The popup belongs to the loaded menu and is destroyed with it, so the ids are copied out
    // before DestroyMenu.
    HMENU popup = GetSubMenu(menu, 0);
    list->PrepareMenu(popup);
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) ids.push_back(GetMenuItemID(popup, i));
    DestroyMenu(menu);
    // Without this the next call would prepare its menu for two selected themes, and the check of
    // a menu without selection could not follow.
    list->UnSelectItem(list->FindItemByData(theme));
    return ids;
  }
  static bool Has(const std::vector<UINT>& ids, UINT id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

TEST_F(ManagerThemesWnd, RemoveClosesTheClientFirstThenTheRowGoesAndTheFrameIsTold) {
  // This theme is not selected, so its row must survive; it shows that the removal is limited to
  // the selection.
  const long keep = Theme(u"Keep", stLocal);
  const long gone = Theme(u"Gone", stLocal);
  Make();
  ASSERT_GE(list->FindItemByData(gone), 0);
  HWND client = ClientWindow(gone);
  ASSERT_NE(client, nullptr);

  // The question's answer, pressed inside its modal loop; what it asked is kept.
  auto answer = [](int button, CString* question) {
    // The button and the pointer are captured by value, since the step runs after this lambda has
    // returned. The CString pointed to must therefore outlive the step. The text is read before
    // the button is pressed, because pressing it ends the dialog.
    return std::make_unique<ModalSteps>([=](HWND d) {
      *question = kel::dialogs::ControlText(d, 1002);
      ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(d, button)));
    });
  };
  CString question;
  // The step has to exist before the command is sent: SendMessageW does not return until the
  // question's modal loop has ended.
  auto no = answer(IDNO, &question);
  Select(gone);
  SendMessageW(list->m_hWnd, WM_COMMAND, 32798, 0);
  EXPECT_TRUE(no->Ran());
  EXPECT_FALSE(g_seen.clientClosed);
  EXPECT_GE(list->FindItemByData(gone), 0) << "no: nothing removed";
  no.reset();

  auto yes = answer(IDYES, &question);
  // The theme is still selected from the first round, as answering no leaves the selection alone.
  SendMessageW(list->m_hWnd, WM_COMMAND, 32798, 0);
  EXPECT_TRUE(yes->Ran());
  EXPECT_NE(question.Find(u"T Gone"), -1) << "the question names the theme's title";
  // The question is a dialog and not a message box, so an empty recorder means that the removal
  // reported no error.
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_TRUE(g_seen.clientClosed);
  EXPECT_TRUE(g_seen.themeExistedAtClose) << "the client closes before the theme goes";
  MThemeEx theme;
  EXPECT_FALSE(man.GetThemes()->Read(gone, theme));
  EXPECT_LT(list->FindItemByData(gone), 0);
  EXPECT_GE(list->FindItemByData(keep), 0);
  // Comparing the whole vector checks both the id and that the frame was told exactly once.
  EXPECT_EQ(g_seen.deleted, std::vector<WPARAM>{static_cast<WPARAM>(gone)});
  if (IsWindow(client)) DestroyWindow(client);
}

// A client that starts slowly (a busy machine) shows its window only after the manager's
// short wait. The manager goes on looking without holding its window thread, and when the
// window comes it steps aside and, for a restorable show, asks for the restorable view.
TEST_F(ManagerThemesWnd, AClientWhoseWindowComesAfterTheShortWaitIsStillShownAsAsked) {
  const long theme = Theme(u"Slow", stLocal);
  struct Case {
    const char* name;
    bool restorable;
  };
  for (const Case& c : {Case{"restorable", true}, Case{"new window", false}}) {
    SCOPED_TRACE(c.name);
    g_seen = ThemesSeen{};
    // Made anew for each case, so the count of started clients below belongs to this case alone.
    RecordingLauncher launcher;  // the client "starts" but shows no window yet
    if (c.restorable)
      ShowThemeRestorable(theme);
    else
      EXPECT_EQ(ShowThemeWindow(theme, true), nullptr);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(g_seen.minimized, 0) << "no window yet: the manager stays";
    HWND client = ClientWindow(theme);
    ASSERT_NE(client, nullptr);
    const DWORD start = GetTickCount();
    MSG msg;
    // The manager keeps looking from this same thread, so its messages must be dispatched here or
    // nothing would happen. The loop ends at the first minimize or after 10 seconds. The unsigned
    // difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives 32.
    while (g_seen.minimized == 0 && GetTickCount() - start < 10000) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(20);
    }
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // The queue was drained once more after the wait, so a second minimize already waiting there
    // would have raised the count to 2.
    EXPECT_EQ(g_seen.minimized, 1) << "the manager stepped aside once";
    EXPECT_EQ(g_seen.restorableViews, c.restorable ? 1 : 0);
    // The window must be gone before the next case, which needs to start with no client showing
    // the theme.
    DestroyWindow(client);
  }
}

TEST_F(ManagerThemesWnd, ContextMenuFollowsTheThemeType) {
  const long local = Theme(u"Local", stLocal);
  const long shared = Theme(u"Shared", stGlobal);
  const long admin = Theme(u"Admin", stIsRoleAdmin);
  Make();
  const auto localMenu = MenuFor(local);
  // These commands are taken out of a local theme's menu altogether, not merely greyed, so their
  // ids are missing from the list.
  for (UINT id : {34030u, 34284u, 34210u}) EXPECT_FALSE(Has(localMenu, id)) << id;
  EXPECT_TRUE(Has(localMenu, 32798u));
  const auto sharedMenu = MenuFor(shared);
  EXPECT_TRUE(Has(sharedMenu, 34030u));
  EXPECT_TRUE(Has(sharedMenu, 34284u));
  EXPECT_FALSE(Has(sharedMenu, 34210u)) << "not role administrator";
  const auto adminMenu = MenuFor(admin);
  for (UINT id : {34030u, 34284u, 34210u}) EXPECT_TRUE(Has(adminMenu, id)) << id;
  // Without a selection the sync commands go and open/remove are greyed.
  HMENU menu = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(CThemesWnd::kContextMenu));
  HMENU popup = GetSubMenu(menu, 0);
  // Nothing is selected at this point, because MenuFor took back the selection of the last theme.
  list->PrepareMenu(popup);
  EXPECT_EQ(GetMenuState(popup, 32798, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  // GetMenuState answers -1 for a command the menu does not contain, which tells a deleted item
  // from a greyed one.
  EXPECT_EQ(GetMenuState(popup, 34030, MF_BYCOMMAND), static_cast<UINT>(-1));
  DestroyMenu(menu);
}

TEST_F(ManagerThemesWnd, AThemeBeingPreparedIsNeitherOpenedNorGivenAMenu) {
  const long theme = Theme(u"Busy", stLocal);
  // Set before the list is made, so the theme is already being prepared when its row is first
  // shown.
  man.GetThemes()->Read(theme)->SetSettingL(72, 2);
  Make();
  RecordingLauncher launcher;
  Select(theme);
  SendMessageW(list->m_hWnd, WM_COMMAND, 32835, 0);
  SendMessageW(list->m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list->m_hWnd), MAKELPARAM(20, 40));
  // One box for the open command and one for the context menu: both attempts end in a message.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  // The text must have the name itself in quotes. The title would appear as "T Busy" and would not
  // match.
  for (const auto& box : boxes.Boxes()) EXPECT_NE(box.text.find(u"\"Busy\""), std::u16string::npos);
  EXPECT_TRUE(launcher.started.empty()) << "no client started";
}

TEST_F(ManagerThemesWnd, RefreshHintsAboutThemesChangeTheRows) {
  const long a = Theme(u"Alpha", stLocal);
  Make();
  // Added after the list was filled, so the row can come only from the Created hint below.
  const long b = Theme(u"Beta", stLocal);
  MRefreshHint created(MRefreshHint::Created, b, entTheme);
  list->Refresh(&created);
  EXPECT_GE(list->FindItemByData(b), 0);
  MRefreshHint own(MRefreshHint::Deleted, a, entTheme);
  // The hint names the list's own window as its sender. The same hint without a sender removes the
  // row further down, so this field alone makes the difference.
  own.sourceWnd = list->m_hWnd;
  list->Refresh(&own);
  EXPECT_GE(list->FindItemByData(a), 0) << "a hint the list sent itself changes nothing";
  // The theme's row stays in the database throughout the test; the list drops its own row on the
  // word of the hint.
  MRefreshHint deleted(MRefreshHint::Deleted, a, entTheme);
  list->Refresh(&deleted);
  EXPECT_LT(list->FindItemByData(a), 0);
  // Carries the number of an existing theme but the entity type of an article. Ids of the two
  // kinds can coincide, so the type has to be checked before the id.
  MRefreshHint article(MRefreshHint::Deleted, b, entArticle);
  list->Refresh(&article);
  EXPECT_GE(list->FindItemByData(b), 0) << "a hint about an article leaves the themes";
}

bool g_ctrl = false, g_shift = false;
// Replaces the real keyboard state, so the test does not depend on keys held on the machine. Keys
// other than Ctrl and Shift count as up.
bool FakeKeys(int key) { return (key == VK_CONTROL && g_ctrl) || (key == VK_SHIFT && g_shift); }

// A parent that reflects notifications back to their control, as the view container does.
LRESULT CALLBACK ThemesReflectingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The control's answer is returned to the sender of the notification. A null lParam is left to
  // DefWindowProcW, since the header has to be read to find the control.
  if (msg == WM_NOTIFY && lParam)
    return SendMessageW(reinterpret_cast<NMHDR*>(lParam)->hwndFrom, OCM__BASE + WM_NOTIFY, wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(ManagerThemesWnd, ADoubleClickOnARowOfTheListOpensItsTheme) {
  const long theme = Theme(u"Team", stLocal);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ThemesReflectingProc;
  wc.lpszClassName = u"ManagerThemesWndReflecting";
  RegisterClassExW(&wc);
  HWND host = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 700, 400, nullptr, nullptr, nullptr, nullptr);
  Make(host);
  // The mouse reaches the list box inside the list, as input from the screen does.
  HWND rows = nullptr;
  // The database has one theme, so the list box is recognised as the child window that reports
  // exactly one row.
  for (HWND c = GetWindow(list->m_hWnd, GW_CHILD); c && !rows; c = GetWindow(c, GW_HWNDNEXT))
    if (SendMessageW(c, LB_GETCOUNT, 0, 0) == 1) rows = c;
  ASSERT_NE(rows, nullptr);
  RECT row{};
  ASSERT_NE(SendMessageW(rows, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)), LB_ERR);
  // The middle of the row in the list box's client coordinates, which is what mouse messages carry
  // in lParam.
  const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
  RecordingLauncher launcher;
  // The order Windows uses for a double click: down, up, double click in place of the second down,
  // up. The button flag is set while the button is held and is 0 on release.
  for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
    SendMessageW(rows, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
  EXPECT_EQ(list->GetSelectedTheme(), theme) << "the click selected the row";
  ASSERT_EQ(launcher.started.size(), 1u) << "the double click opened the theme";
  const auto& args = launcher.started[0].args;
  // The theme id is looked for among the arguments as decimal text, at no fixed position.
  EXPECT_NE(std::find(args.begin(), args.end(), std::to_string(theme)), args.end());
  // The list goes before its host window. If the host went first it would take the list's window
  // with it while the object still existed.
  list->DestroyWindow();
  list.reset();
  DestroyWindow(host);
}

TEST_F(ManagerThemesWnd, CtrlWithADigitOpensTheThemeOfThatShortcut) {
  const long ten = Theme(u"Ten", stLocal);
  const long one = Theme(u"One", stLocal);
  // Shortcut number 10 belongs to the digit 0 and numbers 1 to 9 have their own digits, as the
  // cases with '0' and '1' show.
  CKelmirOptions().SetThemeShortCut(ten, 10);
  CKelmirOptions().SetThemeShortCut(one, 1);
  Make();
  RecordingLauncher launcher;
  // The previous source is kept and put back after the cases, so that later tests do not read
  // these fake keys.
  const auto previous = kel::win::SetKeyStateSource(FakeKeys);
  auto key = [&](WPARAM digit) {
    // The message goes directly to PreTranslateMessage, where shortcuts are handled before normal
    // dispatch, so no message loop is needed.
    MSG msg{list->m_hWnd, WM_KEYDOWN, digit, 0, 0, {}};
    return list->PreTranslateMessage(&msg);
  };
  struct Case {
    bool ctrl, shift;
    WPARAM digit;
    // TRUE means the key was used up as a shortcut; FALSE lets it go on as an ordinary key.
    BOOL taken;
    long opened;  // the theme a client was started for, 0: none
  };
  // Ctrl alone with an assigned digit opens the theme. With Shift added, without Ctrl, or with 5,
  // which has no theme assigned, the key is not taken and no client starts.
  const Case cases[] = {
      {true, false, '0', TRUE, ten},  {true, false, '1', TRUE, one}, {true, true, '1', FALSE, 0},
      {false, false, '1', FALSE, 0},  {true, false, '5', FALSE, 0},
  };
  for (const Case& c : cases) {
    g_ctrl = c.ctrl;
    g_shift = c.shift;
    launcher.started.clear();
    EXPECT_EQ(key(c.digit), c.taken) << static_cast<char>(c.digit);
    if (c.opened) {
      ASSERT_EQ(launcher.started.size(), 1u) << static_cast<char>(c.digit);
      const auto& args = launcher.started[0].args;
      EXPECT_NE(std::find(args.begin(), args.end(), std::to_string(c.opened)), args.end());
    } else {
      EXPECT_TRUE(launcher.started.empty()) << static_cast<char>(c.digit);
    }
  }
  kel::win::SetKeyStateSource(previous);
  // The options are not part of this test's database, so the assignments are cleared by hand to
  // keep them from reaching other tests.
  CKelmirOptions().SetThemeShortCut(ten, 0);
  CKelmirOptions().SetThemeShortCut(one, 0);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// The image of a row's "Img" cell: (image, image list).
std::pair<int, int> ImgCell(CThemesWnd& list, long theme) {
  const auto* cell = list.GetImages(list.FindItemByData(theme), list.GetImgColumn());
  // The pair (-1, -1) means that the cell has no image; otherwise the first image of the cell
  // counts.
  if (!cell || cell->empty()) return {-1, -1};
  return {cell->front().m_image, cell->front().m_imageList};
}

TEST_F(ManagerThemesWnd, ThemesInProgressTurnTheirSyncImageInItalicsUntilTheyEnd) {
  // The record of themes in progress is shared by the whole process, so the test begins by
  // emptying it.
  ThemesInProgress::Clear();
  const long server = Theme(u"Server", 0);
  const long local = Theme(u"Local", stLocal);
  const long idle = Theme(u"Idle", stLocal);
  ThemesInProgress::Set(server, true, 1);
  ThemesInProgress::Set(local, true, 2);
  CThemesWnd& l = Make();
  EXPECT_TRUE(l.IsAnimating());
  EXPECT_EQ(l.InProgress().size(), 2u);
  EXPECT_TRUE(l.IsItemItalic(l.FindItemByData(server)));
  EXPECT_TRUE(l.IsItemItalic(l.FindItemByData(local)));
  EXPECT_FALSE(l.IsItemItalic(l.FindItemByData(idle)));
  ASSERT_GE(l.GetImgColumn(), 0);
  // Kept to show after several animation steps that an idle theme's row was not touched.
  const std::pair<int, int> idleImage = ImgCell(l, idle);

  l.AnimateProgress();
  // The image list the animation draws from. The local theme must use the same one, and a theme
  // that has ended must have left it.
  const int stateList = ImgCell(l, server).second;
  EXPECT_EQ(ImgCell(l, server).first, CKelmirStateIml::Icon_SyncFirst);
  EXPECT_EQ(ImgCell(l, local).first, CKelmirStateIml::Icon_LocalSyncFirst);
  EXPECT_EQ(ImgCell(l, local).second, stateList);
  // With the step above this makes four. The server theme goes through offsets 0, 1, 2 and back to
  // 0, while the local one goes 0, 1, 2, 3 and so has more images in its round.
  for (int step = 0; step < 3; ++step) l.AnimateProgress();
  EXPECT_EQ(ImgCell(l, server).first, CKelmirStateIml::Icon_SyncFirst) << "three server images, then round again";
  EXPECT_EQ(ImgCell(l, local).first, CKelmirStateIml::Icon_LocalSyncFirst + 3);
  EXPECT_EQ(ImgCell(l, idle), idleImage) << "a theme not in progress keeps its image";

  // Changing the record alone does not alter the rows; UpdateProgressMarks compares it with the
  // list and restores the row that has ended.
  ThemesInProgress::Set(server, false, 1);
  l.UpdateProgressMarks();
  EXPECT_FALSE(l.IsItemItalic(l.FindItemByData(server)));
  EXPECT_NE(ImgCell(l, server).second, stateList) << "its own image is back";
  EXPECT_EQ(l.InProgress(), std::vector<long>{local});
  // The local theme is still in progress, so the animation must go on until the last one ends.
  EXPECT_TRUE(l.IsAnimating());

  ThemesInProgress::Clear();
  l.UpdateProgressMarks();
  EXPECT_FALSE(l.IsAnimating());
  EXPECT_TRUE(l.InProgress().empty());
  EXPECT_FALSE(l.IsItemItalic(l.FindItemByData(local)));

  // A fill with nothing in progress starts no animation.
  l.FillRows();
  EXPECT_FALSE(l.IsAnimating());
}

// Takes the drag the list starts: what the data object carries and how the source
// answers.
class RecordingDrag : public kel::ole::DragDriver {
 public:
  // Puts itself in place of the current drag driver for its lifetime; the destructor puts the
  // previous one back.
  RecordingDrag() { previous = kel::ole::SetDragDriver(this); }
  ~RecordingDrag() override { kel::ole::SetDragDriver(previous); }
  // Takes the place of the modal drag loop, so no mouse is needed. It reads the data object, asks
  // the source three questions and reports a cancelled drag. If the data is not offered in the
  // themes format, ids stays empty and theme stays -1.
  HRESULT Run(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect) override {
    ++runs;
    this->allowed = allowed;
    FORMATETC format{static_cast<CLIPFORMAT>(gKelmirThemesClipFrmt), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (SUCCEEDED(data->GetData(&format, &medium))) {
      VyxClipboard::CItems items(medium.hGlobal);
      items >> ids;
      theme = items.GetThemeID();
      items.Clean();
      // GetData hands the medium to the caller, who has to release it; this comes after the last
      // read from its memory.
      ReleaseStgMedium(&medium);
    }
    // The three situations a drag loop asks about: button still held, Escape pressed, button
    // released. They should give go on, cancel and drop.
    held = source->QueryContinueDrag(FALSE, MK_LBUTTON);
    escape = source->QueryContinueDrag(TRUE, MK_LBUTTON);
    released = source->QueryContinueDrag(FALSE, 0);
    *effect = DROPEFFECT_NONE;
    // Ending as a cancel with no effect lets the test check that the list does not report this
    // outcome as an error.
    return DRAGDROP_S_CANCEL;
  }
  kel::ole::DragDriver* previous = nullptr;
  int runs = 0;
  DWORD allowed = 0;
  std::vector<long> ids;
  long theme = -1;
  // Starting from a failure code, an answer that was never asked for cannot pass as S_OK.
  HRESULT held = E_FAIL, escape = E_FAIL, released = E_FAIL;
};

TEST_F(ManagerThemesWnd, DraggingCarriesTheSelectedThemesInTheThemesFormat) {
  const long first = Theme(u"First", stLocal);
  const long second = Theme(u"Second", stLocal);
  Theme(u"Third", stLocal);
  CThemesWnd& l = Make();
  RecordingDrag drag;
  EXPECT_FALSE(l.DragSelectedThemes()) << "nothing selected, nothing dragged";
  EXPECT_EQ(drag.runs, 0);

  l.SelectItem(l.FindItemByData(first));
  l.SelectItem(l.FindItemByData(second));
  // The notification that starts a drag, sent as if the list itself had raised it with code 1228.
  NMHDR begin{l.m_hWnd, 0, 1228};
  EXPECT_EQ(SendMessageW(l.m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&begin)), 1) << "the list takes the drag";
  ASSERT_EQ(drag.runs, 1);
  std::vector<long> ids = drag.ids;
  // Sorted because the test is about which themes are carried, not about their order.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<long>{first, second}));
  EXPECT_EQ(drag.theme, 0);
  EXPECT_EQ(drag.allowed, static_cast<DWORD>(DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK));
  EXPECT_EQ(drag.held, S_OK);
  EXPECT_EQ(drag.escape, DRAGDROP_S_CANCEL);
  EXPECT_EQ(drag.released, DRAGDROP_S_DROP);
  EXPECT_TRUE(boxes.Boxes().empty()) << "a cancelled drag is no error";
}

TEST_F(ManagerThemesWnd, TheShortcutListShowsTheFoldersThemesAndRemovesAShortcut) {
  const long source = Theme(u"Source", stLocal);
  Theme(u"Other", stLocal);
  const long tree = Theme(u"Tree", stLocal);
  // The data manager remembers under this property which theme holds the folders and shortcuts;
  // the list depends on it.
  man.PutProp(CThemeShortcutsWnd::kPropThemeTree, tree);
  man.Login(tree, false);
  MArticleExPtr folder = man.GetArticles(queryFolders)->New();
  folder->SetTitleUser(u"Shortcuts");
  folder->Update();
  MArticleExPtr shortcut = man.GetArticles(queryThemeShortCuts)->New();
  shortcut->SetTitleUser(u"To Source");
  // The shortcut refers to its theme by name, not by id, so this text has to equal the name given
  // to the source theme.
  shortcut->SetArtRef(u"Source");
  shortcut->Update2(autNoAutoSharing);
  // This relation puts the shortcut into the folder; without it the folder would have no theme to
  // show.
  MArticleBase::CreateRelation(&man, folder->GetID(), shortcut->GetID(), relReferedBy, u"");
  const long shortcutId = shortcut->GetID();

  auto view = std::make_unique<CThemeShortcutsWnd>(&man);
  RECT rc{0, 0, 660, 360};
  ASSERT_TRUE(view->Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, CThemeShortcutsWnd::kViewId));
  MPageParms page(CThemeShortcutsWnd::kViewId);
  page[u"FldId"] = folder->GetID();
  view->Open(page);
  view->FillRows();
  while (SendMessageW(view->m_hWnd, kMsgListPump, 0, 0) != 0) {
  }
  ASSERT_EQ(view->GetItemCount(), 1) << "only the theme a shortcut of the folder names";
  // The row carries the id of the theme the shortcut leads to, not the id of the shortcut article.
  EXPECT_EQ(view->GetItemData(0), source);

  // Its menu: 424, removing the shortcut only for one selected theme.
  view->SelectItem(0);
  HMENU menu = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(view->ContextMenuId()));
  ASSERT_NE(menu, nullptr);
  HMENU popup = GetSubMenu(menu, 0);
  view->PrepareMenu(popup);
  // A missing command would give -1, which has the grey bit set too, so this check also proves
  // that the command is on the menu.
  EXPECT_FALSE(GetMenuState(popup, 34008, MF_BYCOMMAND) & MF_GRAYED);
  DestroyMenu(menu);

  // Presses 6, which is IDYES, in the confirmation. It must be in place before RemoveShortcuts
  // enters the modal loop.
  ModalSteps yes([](HWND dialog) { SendMessageW(dialog, WM_COMMAND, 6, 0); });
  EXPECT_TRUE(view->RemoveShortcuts());
  EXPECT_TRUE(yes.Ran());
  EXPECT_EQ(view->GetItemCount(), 0);
  EXPECT_FALSE(man.GetArticles(queryAll)->Read(shortcutId).get()) << "the shortcut article is gone";
  EXPECT_TRUE(man.GetThemes()->Read(source).get()) << "the theme stays";

  // Without a folder the list is empty.
  view->Open(MPageParms(CThemeShortcutsWnd::kViewId));
  // The new page has no FldId, so the fill has no folder to look in.
  view->FillRows();
  EXPECT_EQ(view->GetItemCount(), 0);
  view->DestroyWindow();
}

TEST_F(ManagerThemesWnd, NewShortcutMakesAShortcutInTheFolderOfTheThemeTreesTheme) {
  const long source = Theme(u"Source", stLocal);
  const long tree = Theme(u"Tree", stLocal);
  man.Login(tree, false);
  MArticleExPtr folder = man.GetArticles(queryFolders)->New();
  folder->SetTitleUser(u"Shortcuts");
  folder->Update();
  const long folderId = folder->GetID();

  auto view = std::make_unique<CThemeShortcutsWnd>(&man);
  RECT rc{0, 0, 660, 360};
  ASSERT_TRUE(view->Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, CThemeShortcutsWnd::kViewId));
  MPageParms page(CThemeShortcutsWnd::kViewId);
  page[u"FldId"] = folderId;
  view->Open(page);
  view->FillRows();
  ASSERT_EQ(view->GetItemCount(), 0);

  // No theme tree's theme yet: nothing is shown.
  {
    // If a dialog did appear, this step would cancel it so that the test does not hang, and Ran
    // would then give it away.
    ModalSteps never([](HWND dialog) { SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    // 0 means that no dialog was shown, which differs from both IDOK and IDCANCEL.
    EXPECT_EQ(view->NewShortcut(), 0);
    EXPECT_FALSE(never.Ran());
  }
  man.PutProp(CThemeShortcutsWnd::kPropThemeTree, tree);

  // The command is on the list's menu.
  HMENU menu = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(view->ContextMenuId()));
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(GetMenuState(GetSubMenu(menu, 0), 34367, MF_BYCOMMAND), static_cast<UINT>(-1));
  DestroyMenu(menu);

  // The frame, as the library's main window, hands refresh hints to the list.
  g_hintView = view.get();
  // The library keeps the address of the handle variable, so frame has to stay alive until
  // TearDown withdraws it.
  KelmirShare::InitKelmirShareMainWnd(&frame);

  // Another theme is current when the command comes: it logs into the tree's theme.
  man.Login(source, false);
  int kinds = 0;
  HWND owner = nullptr;
  ModalSteps pick([&](HWND dialog) {
    owner = GetWindow(dialog, GW_OWNER);
    kinds = MListViewCtrl(GetDlgItem(dialog, 1049)).GetItemCount();
    // The theme list sits in a child page of the dialog and has the same id, 1049, as the list of
    // kinds on the dialog itself. The loop therefore skips that outer list and the children
    // without a 1049 of their own, then selects the source theme by its item data.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (c == GetDlgItem(dialog, 1049) || !GetDlgItem(c, 1049)) continue;
      MListViewCtrl themes(GetDlgItem(c, 1049));
      for (int row = 0; row < themes.GetItemCount(); ++row)
        if (static_cast<long>(themes.GetItemData(row)) == source) themes.SelectItem(row);
    }
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(view->NewShortcut(), IDOK);
  ASSERT_TRUE(pick.Ran());
  EXPECT_EQ(kinds, 1) << "theme shortcuts only";
  // The dialog must be owned by the top-level window above the list, not by the list, which is a
  // child window.
  EXPECT_EQ(owner, GetAncestor(view->m_hWnd, GA_ROOT));
  EXPECT_EQ(man.GetPropL(CThemeShortcutsWnd::kPropThemeTree, 0), tree);

  // The shortcut lies in the folder, and the list shows its theme.
  MThemeEnumPtr found = man.FindThemesViaShortCut(folderId);
  int shortcuts = 0;
  while (found->MoveNext()) ++shortcuts;
  EXPECT_EQ(shortcuts, 1);
  // The frame passed the hint about the new shortcut to the list during the command; pumping
  // finishes the rows that it brought.
  while (SendMessageW(view->m_hWnd, kMsgListPump, 0, 0) != 0) {
  }
  ASSERT_EQ(view->GetItemCount(), 1);
  EXPECT_EQ(view->GetItemData(0), source);

  // A folder that is gone shows nothing.
  page[u"FldId"] = folderId + 1000;
  // Opens the page on an id far above the few articles made in this database, so no such folder
  // exists.
  view->Open(page);
  ModalSteps none([](HWND dialog) { SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_EQ(view->NewShortcut(), 0);
  EXPECT_FALSE(none.Ran());
  view->DestroyWindow();
}

}  // namespace
}  // namespace kel::test
