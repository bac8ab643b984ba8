// The client's main frame: the one top-level window of a client process (class
// "QEL_MainFrame"), showing one theme. It carries the menu as a command bar, the main
// toolbar with the search box and the status bar in a rebar, and the main view as its
// client window; it is the target of the shared library's messages to the main
// window, of the private messages 2337-2376 from this and other processes, of the
// view-init documents (WM_COPYDATA code 13) and of every command.
//
// Opening themes: OpenTheme and OpenThemeFile. A frame that shows a theme never
// destroys itself because the chosen theme is shown elsewhere or is gone: it brings
// the other window forward (or says the theme is missing) and keeps its own theme.
// Only the start-up frame, which shows nothing yet, goes. A frame whose theme file
// could not be opened stays in a defined state without a theme: the theme commands
// are disabled, 2361 answers -1 and the theme list menu offers the themes.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "client/ClientStatBar.h"
#include "client/FloatWnd.h"
#include "client/FrameDrops.h"
#include "client/MainView.h"
#include "client/LogoLink.h"
#include "client/ShortcutBar.h"
#include "client/ThemeMenuBuilder.h"
#include "kelmirshare/controls/progress/ProgressBar.h"
#include "kelmirshare/controls/input/FlatCombo.h"
#include "platform/atl/AtlWin.h"
#include "platform/wtl/AtlApp.h"
#include "platform/wtl/AtlCtrlw.h"
#include "platform/wtl/AtlFrame.h"
#include "platform/wtl/BarWrappers.h"

class MRefreshHint;
class CArticleListWnd;
class CWaitDlg;

class CMainFrame : public ATL::CWindowImpl<CMainFrame, ATL::CWindow, ATL::CFrameWinTraits>,
                   public WTL::CUpdateUI<CMainFrame>,
                   public WTL::CMessageFilter,
                   public WTL::CIdleHandler {
 public:
  DECLARE_WND_CLASS(u"QEL_MainFrame")

  // Private messages (WM_USER + 1313 upward).
  enum : UINT {
    kMsgRefreshHint = 2337,
    kMsgOpenArticleWnd = 2341,
    kMsgNewArticleWnd = 2343,
    kMsgShowFolder = 2345,
    kMsgShowDiscussion = 2346,
    kMsgCloseArticleWnd = 2347,
    kMsgNewMessageRequest = 2358,
    kMsgArticleAction = 2349,
    kMsgOpenArticle = 2352,
    kMsgWhichTheme = 2361,
    kMsgOpenTheme = 2362,
    kMsgRefreshAction = 2363,
    kMsgOpenPage = 2372,
    kMsgArticleChanged = 2376,
    kMsgAutoGroomInfo = 2342,
    kMsgOpenProblemItems = 2357,
    kMsgWorkingState = 2370,
    kMsgLogout = 2339,
    kMsgShowProperties = 2340,
    kMsgNewSms = 2344,
    kMsgShowSharing = 2348,
    kMsgUpdateCaption = 2350,
    kMsgShowCategory = 2356,
    kMsgTaskEnded = 2364,
    kMsgSyncArticle = 2369,
    kMsgNavigation1 = 2373,
    kMsgNavigation2 = 2374,
    kMsgActivateWnd = 2375,
  };
  // The problem items' view: among the special views' commands, but a view of its own
  // (the special views are the find results' view with the command's query).
  enum : UINT { kProblemItemsView = 33112 };
  // Rebar bands and their check commands.
  enum : UINT { kCommandBand = 60160, kToolbarBand = 60162, kShortcutBand = 60163 };
  // Timers.
  enum : UINT_PTR { kStartupTimer = 1, kSyncInfoTimer = 2, kViewInitTimer = 3, kAutoSyncTimer = 4,
                    kOnlineTimer = 5, kCloseRetryTimer = 6, kThemeMenuTimer = 7 };
  static constexpr int kMaxCloseRetries = 90;
  static constexpr long kMoreThemesItem = CThemeMenuBuilder::kMoreThemesItem;

  CMainFrame();
  ~CMainFrame() override;

  // Makes the window (hidden) at the rectangle; the frame's filter and idle handler
  // join the loop when one is given.
  HWND CreateFrame(const RECT& rc, WTL::CMessageLoop* loop = nullptr);

  // ---- themes
  // 1: the frame now shows the theme; 0: it does not (the start-up frame has then
  // been destroyed); -1: the user or a check refused to leave the current theme.
  // 0 names the last used theme, -1 keeps the current one.
  int OpenTheme(long themeId, bool askFirst);
  bool OpenThemeFile(const CString& path);
  HWND ActivateThemeWindow(long themeId);
  // The theme this frame shows as other processes may know it: -1 without a theme
  // and for a theme file (its ids are not those of the user's database).
  long GetShownThemeId() const;
  bool HasTheme() const { return m_themeId > 0; }
  bool IsThemeFile() const { return m_themeFile; }
  // Start-up: until the message loop runs, a frame that cannot show its theme goes.
  void SetStarting(bool starting) { m_starting = starting; }

  // ---- parts
  CMainView& GetMainView() { return m_view; }
  CFloatWndManager& GetFloatWnds() { return m_floats; }
  CQelFindCboToolbar& GetSearchBox() { return m_search; }
  HWND GetToolBar() const { return m_toolbar.m_hWnd; }
  HWND GetCommandBar() const { return m_cmdBar.m_hWnd; }
  HWND GetStatusBar() const { return m_status.m_hWnd; }
  CClientStatBar& GetStatBar() { return m_status; }
  CShortcutBar& GetShortcutBar() { return m_shortcuts; }
  CLogoLink& GetLogo() { return m_logo; }

  // ---- the status bar's feeds
  // The sync pane from the theme's items needing sync and documents on hold (timer 2).
  void UpdateSyncInfo();
  void UpdateProblemItems();
  // The online pane and the check of 34261 from the background manager (2370, timer 5).
  void UpdateOnlineState();
  HWND GetReBar() const { return m_rebar.m_hWnd; }

  // ---- layout, stored per theme in setting 71
  CString GetLayoutDocument() const;
  void ApplyLayoutDocument(const CString& text);
  void SaveThemeLayout();
  void LoadThemeLayout();
  void UpdateLayout(BOOL resizeBars = TRUE);

  // ---- refresh, article actions, view-init documents
  void RefreshViews(MRefreshHint* hint);
  // Whether the automatic sync of waiting items is due (timer 4 runs).
  bool IsAutoSyncPending() const { return m_autoSyncRunning; }
  void OnArticleAction(long articleId, LPARAM action);
  void ProcessViewInit();
  void ShowFolder(long folderId, long selectArticle);
  // The commands enabled and shown for the open theme's mode.
  void UpdateThemeModeCommands();
  // Whether the current theme lets the user invite (read when a theme opens or is
  // published).
  void ReadInviteState();
  // Enables or greys every command of the frame's menus for the open theme and for
  // what this program can run (FrameCommandStates.cpp): a command is never offered
  // in vain.
  void UpdateCommandStates();
  // The business-ticket command (34207) and its toolbar button only while the theme
  // has a business case: a ticket belongs to one, and the dialog would offer nothing to
  // make without.
  void UpdateTicketCommand();
  // Every article of the kinds to Outlook (the export commands 32806, 32825, 32832 and
  // publishing), under the please-wait box.
  void ExportAllToOutlook(long kinds);
  // Whether the command opens a view and the view can be made here.
  bool CanOpenViewCommand(UINT id) const;
  // The theme list menu's entries as built now (tests); full: every theme.
  using ThemeMenuEntry = CThemeMenuBuilder::Entry;
  std::vector<ThemeMenuEntry> BuildThemeMenu(bool full) const;
  void ShowThemeListMenu(POINT at);
  // Help for the command: for 57666 the local help's topic of the part that holds the
  // focus (the folder tree, the search box, else the current view), when the local
  // help is there; else the help on the web.
  void ShowHelp(UINT command);
  // Close retries made while document fetches run.
  int GetCloseRetries() const { return m_closeRetries; }
  // The please-wait box while closing waits for document fetches (null when none).
  HWND GetCloseWaitWindow() const;
  // The sync of the theme's waiting items, asked of the background manager when the
  // theme is left while the program works online (FrameThemeWork.cpp).
  void SyncIfPending(bool online);
  // Whether a document fetch runs and how they are cancelled (DocFetch.h by default;
  // tests may put probes in their place).
  static void SetFetchProbe(bool (*running)(), void (*cancel)());
  // What starts a document fetch (article actions 1, 2, 4, 8, 9); null: DocFetch.h.
  static void SetFetchStart(void (*start)(long articleId, long mode));

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle() override;

  BEGIN_UPDATE_UI_MAP(CMainFrame)
    // Toolbar only.
    UPDATE_ELEMENT(34137, UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34260, UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34249, UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34250, UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34251, UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34252, UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34010, UPDUI_TOOLBAR)
    // Menus and toolbar.
    UPDATE_ELEMENT(33000, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(33200, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(33201, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(33203, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(33209, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(32776, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(32777, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(32773, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34021, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34098, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    // Menus only.
    UPDATE_ELEMENT(33001, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33002, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33049, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33100, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33101, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33102, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33103, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33104, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33105, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33199, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33202, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33204, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33205, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33206, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33207, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33208, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33220, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33221, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33222, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34261, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(59392, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34360, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(59393, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34095, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34286, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34105, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34192, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32841, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32843, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32806, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32825, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32832, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34031, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34142, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33599, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33504, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33505, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33507, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33509, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34155, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34194, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34254, UPDUI_MENUPOPUP)
    // Beyond those, every other command of the frame's menus whose state depends on
    // the theme or on a part of the program that is not there yet, so that it is
    // greyed rather than offered in vain (see UpdateCommandStates).
    UPDATE_ELEMENT(32785, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32786, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32787, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32813, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32828, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34121, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34122, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34124, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34278, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32796, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(57600, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34207, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(32782, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34288, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34351, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(59395, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(57636, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33005, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33111, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33112, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33210, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33223, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33224, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33229, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33600, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34014, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34240, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33109, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33110, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34119, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34149, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34236, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34237, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34255, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34265, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34195, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34363, UPDUI_TOOLBAR)
  END_UPDATE_UI_MAP()

  BEGIN_MSG_MAP(CMainFrame)
    // The shortcut bar sees every message first.
    CHAIN_MSG_MAP_MEMBER(m_shortcuts)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_ACTIVATE, OnActivate)
    MESSAGE_HANDLER(WM_ENABLE, OnEnable)
    MESSAGE_HANDLER(WM_COPYDATA, OnCopyData)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(kMsgRefreshHint, OnRefreshHint)
    MESSAGE_HANDLER(kMsgOpenArticleWnd, OnOpenArticleWnd)
    MESSAGE_HANDLER(kMsgNewArticleWnd, OnNewArticleWnd)
    MESSAGE_HANDLER(kMsgNewMessageRequest, OnNewMessageRequest)
    MESSAGE_HANDLER(kMsgShowFolder, OnShowFolder)
    MESSAGE_HANDLER(kMsgShowDiscussion, OnShowDiscussion)
    MESSAGE_HANDLER(kMsgCloseArticleWnd, OnCloseArticleWnd)
    MESSAGE_HANDLER(kMsgArticleAction, OnArticleActionMsg)
    MESSAGE_HANDLER(kMsgOpenArticle, OnOpenArticle)
    MESSAGE_HANDLER(kMsgWhichTheme, OnWhichTheme)
    MESSAGE_HANDLER(kMsgOpenTheme, OnOpenThemeMsg)
    MESSAGE_HANDLER(kMsgRefreshAction, OnRefreshAction)
    MESSAGE_HANDLER(kMsgOpenPage, OnOpenPage)
    MESSAGE_HANDLER(kMsgArticleChanged, OnArticleChanged)
    MESSAGE_HANDLER(kMsgAutoGroomInfo, OnAutoGroomInfo)
    MESSAGE_HANDLER(kMsgOpenProblemItems, OnOpenProblemItems)
    MESSAGE_HANDLER(kMsgWorkingState, OnWorkingState)
    MESSAGE_HANDLER(FindDlg::kMsgShowFindResult, OnShowFindResult)
    COMMAND_ID_HANDLER(CClientFindDlg::kCmdFind, OnFindCommand)
    MESSAGE_RANGE_HANDLER(kMsgLogout, kMsgShowProperties, OnShellMessage)
    MESSAGE_HANDLER(kMsgNewSms, OnShellMessage)
    MESSAGE_HANDLER(kMsgShowSharing, OnShellMessage)
    MESSAGE_HANDLER(kMsgUpdateCaption, OnShellMessage)
    MESSAGE_HANDLER(kMsgShowCategory, OnShellMessage)
    MESSAGE_HANDLER(kMsgTaskEnded, OnShellMessage)
    MESSAGE_HANDLER(kMsgSyncArticle, OnShellMessage)
    MESSAGE_RANGE_HANDLER(kMsgNavigation1, kMsgActivateWnd, OnShellMessage)
    CHAIN_MSG_MAP(WTL::CUpdateUI<CMainFrame>)
  END_MSG_MAP()

  // The text of the last view-init document (tests).
  const CString& GetViewInitText() const { return m_viewInit; }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  // The pane that had the keyboard when the frame lost the activation (a dialog, an
  // article window) has it again when the frame comes back.
  LRESULT OnActivate(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  // The article windows go with the frame while a modal dialog holds it.
  LRESULT OnEnable(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    m_floats.ShowAll(wParam != 0);
    handled = FALSE;
    return 0;
  }
  LRESULT OnCopyData(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRefreshHint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenArticleWnd(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNewArticleWnd(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNewMessageRequest(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowFolder(UINT, WPARAM, LPARAM, BOOL&);
  // 2346: the discussion page of the article (wParam) with its selection type (lParam).
  LRESULT OnShowDiscussion(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCloseArticleWnd(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnArticleActionMsg(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenArticle(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnWhichTheme(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenThemeMsg(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRefreshAction(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenPage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnArticleChanged(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAutoGroomInfo(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenProblemItems(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnWorkingState(UINT, WPARAM, LPARAM, BOOL&);
  // The private messages of pages, sharing, new messages, ended background tasks and
  // the navigation bar (FrameMessages.cpp).
  LRESULT OnShellMessage(UINT, WPARAM, LPARAM, BOOL&);
  // Buttons 34253 and 34249-34252 show only while the calendar is the current page.
  void UpdateCalendarButtons();
  // The calendar shows days, a work week, a week or a month (34249-34252).
  void ShowCalendarType(UINT command);
  // Opens the page of the view with the calendar-button update; false when it did not open.
  bool OpenFramePage(const MPageParms& page);
  // The find dialog (ClientFindDlg.cpp): command 34236 shows it; message 2353 shows
  // the results of its search.
  LRESULT OnFindCommand(WORD, WORD, HWND, BOOL&);
  LRESULT OnShowFindResult(UINT, WPARAM, LPARAM, BOOL&);

  // Timer 1 (once a second after a theme opened) and timer 4 (the automatic sync,
  // started by the sync information when items wait online) (FrameThemeWork.cpp).
  static UINT AutoSyncInterval();
  void RunStartupWork();
  void StartAutoSync();
  void StopAutoSync();
  void RunAutoSync();
  // The tip of the day as at start-up (TipOfTheDay.cpp).
  void ShowStartupTip();

  bool RunCommand(UINT id);
  // The new-item commands and the new-item dialog commands (34137, 57600, 34207) go to
  // the current view first when it makes items of its own: the theme top page and a
  // folder's list all of them, the task, event and web-link lists 34137 and 57600. 1
  // when the view took the command, 0 when it had it and left it to the frame, -1
  // when it was not asked (FrameCommands.cpp).
  int OfferToCurrentView(UINT id, WPARAM wParam, LPARAM lParam);
  // The article list the current page shows, or null (the top page, the calendar...).
  CArticleListWnd* CurrentListView();
  static constexpr UINT kReportCommand = 34010;
  // The frame's tool, import and export, and help commands beyond views and new
  // items (FrameCommandStates.cpp).
  bool RunShellCommand(UINT id);
  // The commands of the frame's menus that need no theme checks of RunCommand: help,
  // the new-item dialog.
  bool RunMenuCommand(UINT id);
  // The commands of team work (TeamWorkCommands.cpp): publish, invite, sync now, busy plan.
  bool RunTeamWorkCommand(UINT id);
  // The article actions of the document fetch (2349 but 5): start one, or its result.
  bool RunFetchAction(long articleId, LPARAM action);
  // The drop-down menu of a main toolbar button (sync 389, search 390, new items 217,
  // the documents on hold, the business cases); false for a button without one.
  bool ShowToolbarDropDown(UINT button);
  // The bar menu of a right click on the command bar or the main toolbar: the toolbar
  // and shortcut bands on and off, and customising the toolbar (not from the command
  // bar).
  void ShowBarMenu(bool onCommandBar);
  // The documents on hold (and those whose master copy waits for release) as items
  // below "release all" of the documents-on-hold button.
  void ShowOnHoldMenu();
  // The business cases of the theme below the ticket button (34207); the chosen one
  // gets a new ticket window.
  void ShowTicketMenu();
  void CreateToolBar();
  void PlaceSearchBox();
  void Search(UINT viewId);
  // A search over an index being rebuilt says so in the status bar.
  void TellIfIndexRebuilding();
  void ToggleBand(UINT band, int command);
  void ToggleStatusBar();
  void OnThemeOpened();
  // The broken-links list, else the sync problems, when they hold items; else the
  // theme's top page.
  void OpenFirstPage();
  void CloseThemeState();
  bool QuerySaveArticleWindows();
  void SetThemeTitle();
  // The refresh of every part, with or without a hint; the change notice to the
  // background manager when notify is set.
  void Refresh(MRefreshHint* hint, bool notify);
  // The refresh hint's first step: the theme data re-read (state changes), the
  // sync-need cache brought up to date and the sync pane asked again a second later.
  void FollowSyncState(const MRefreshHint& hint);
  // The frame goes during start-up; otherwise it stays (see the class comment).
  int LeaveUnopened(HWND other, bool missing);

  WTL::CCommandBarCtrl m_cmdBar;
  WTL::CToolBarCtrl m_toolbar;
  WTL::CReBarCtrl m_rebar;
  CClientStatBar m_status;
  // The process's shared progress indicator, a child of the status bar.
  CProgressBar m_progress{CProgressBar::pbStatusBar};
  bool m_toldIndexRebuilding = false;  // the status bar says the index is being rebuilt
  std::map<long, CString> m_themeNames;  // of 2342, read once per theme id
  CQelFindCboToolbar m_search{32782};
  CMainView m_view;
  CFloatWndManager m_floats;
  CShortcutBar m_shortcuts;
  CLogoLink m_logo;
  // Registered while the open theme may be written.
  std::unique_ptr<CFrameDropTarget> m_drops;
  UINT m_autoSyncInterval = AutoSyncInterval();
  bool m_autoSyncRunning = false;
  WTL::CMessageLoop* m_loop = nullptr;
  HMENU m_menu = nullptr;
  HACCEL m_accel = nullptr;
  long m_themeId = -1;
  bool m_themeFile = false;
  bool m_starting = false;
  bool m_readOnly = true;
  // Inviting users is possible in the open theme (role administration, and the
  // theme's flags allow it).
  bool m_inviteState = false;
  int m_closeRetries = 0;
  // The please-wait box shown while closing waits for document fetches.
  std::unique_ptr<CWaitDlg> m_closeWait;
  CString m_viewInit;
  HWND m_focusKeeper = nullptr;
};
