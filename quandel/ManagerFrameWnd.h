// The manager's frame: the one top-level window of the background manager, class
// "QEL_ThemeFrame". It carries the menu as a command bar, the toolbar and the status
// bar in a rebar, and the view container as its client area, and it is the
// manager's message hub: the call server, the task threads and the shared library
// reach the manager by messages to this window. Closing or minimizing it from the
// title bar only hides it; the program ends through the exit command (57665) or a
// WM_CLOSE from outside, once the task manager has ended.
#pragma once

#include <memory>

#include "platform/atl/AtlWin.h"
#include "platform/wtl/AtlApp.h"
#include "platform/wtl/AtlCtrlw.h"
#include "platform/wtl/AtlFrame.h"
#include "platform/wtl/BarWrappers.h"
#include "kelmirshare/controls/bars/StatBar.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerTray.h"
#include "quandel/NoticePopup.h"
#include "quandel/ManagerWaitDlgs.h"
#include "quandel/ReminderDlg.h"
#include "quandel/ManagerViews.h"

class MRefreshHint;

class CManagerFrame : public ATL::CWindowImpl<CManagerFrame, ATL::CWindow, ATL::CFrameWinTraits>,
                      public WTL::CUpdateUI<CManagerFrame>,
                      public WTL::CMessageFilter,
                      public WTL::CIdleHandler,
                      public IManagerFrameView {
 public:
  DECLARE_WND_CLASS(u"QEL_ThemeFrame")

  // Timer ids and periods.
  static constexpr UINT_PTR kCloseWaitTimer = 23;   // 1 s while the tasks end at close
  static constexpr UINT_PTR kCompactTimer = 28;     // 5 min: the daily compaction
  static constexpr UINT kCompactPeriod = 300000;
  static constexpr int kCloseWaitSeconds = 35;
  // The notices: once at the first show (version check, new messages with a popup,
  // the last synchronised item), after a synced theme, the popup's retries while the
  // user is away and after a popup closed, and the last synchronised item after an
  // updated theme.
  static constexpr UINT_PTR kFirstShowTimer = 21;
  static constexpr UINT kFirstShowPeriod = 500;
  static constexpr UINT_PTR kSyncedTimer = 24;
  static constexpr UINT kSyncedPeriod = 13000;
  static constexpr UINT_PTR kNoticeRetryTimer = 25;
  static constexpr UINT kNoticeRetryPeriod = 10000;
  static constexpr UINT_PTR kPopupClosedTimer = 26;
  static constexpr UINT kPopupClosedPeriod = 1000;
  static constexpr UINT_PTR kUpdatedTimer = 27;
  static constexpr UINT kUpdatedPeriod = 5000;

  CManagerFrame();
  ~CManagerFrame() override;

  // Makes the window hidden at the default place, with the title of string 131; the
  // frame's filter and idle handler join the loop when one is given.
  HWND CreateFrame(WTL::CMessageLoop* loop = nullptr);

  // IManagerFrameView: from any thread; the work is done on the frame's thread.
  void Show(bool show) override;
  bool IsVisible() override;
  HWND LastActivePopup() override;

  // The frame's own show and hide (on its thread).
  void ShowManagerFrame(bool hide);
  // The status bar's online text and the presence commands' states.
  void UpdateWorkingStateUI();
  // The navigation bar's page changed: the calendar buttons show only with the
  // calendar page (the shown kind checked), the theme's web pages only with the themes.
  void UpdateNavigationUI();
  // 34232 on, 34233 off, 34234 toggles "Options"/"Instant"; the presence thread
  // starts or ends with it.
  void SwitchPresence(int command);
  // Sync tasks for one theme or, with -1, every theme that syncs (flags as 1541);
  // nothing unless the computer is or goes online.
  void RunSyncTasks(long theme, long flags);
  // Syncing all themes (32774, 34283) is offered while a theme syncs with a server:
  // with none it would do nothing. Checked when the frame is made, when the themes
  // change and whenever a menu of the frame opens.
  void UpdateSyncAllCommands();

  // How closing asks the background tasks to stop and whether they still run (the task
  // manager's own by default; tests give their own).
  void SetTaskProbes(CWaitTasksDlg::Probes probes) { m_tasks = std::move(probes); }

  // The frame's commands beyond the window's own (files, help, version check, options,
  // sync window, documents on hold); false for a command it does not know.
  bool RunCommand(UINT id, LPARAM lParam);
  // Whether a command of the frame can run now (a command that cannot is greyed).
  bool IsCommandEnabled(UINT id);
  // The new internal messages in the tray (with a popup for the first one not yet
  // announced), and the theme of the last synchronised item.
  void ShowNewMessagesNotice(bool popup);
  void ShowLastSyncItem();
  // Whether a timer of the frame runs (tests).
  bool IsTimerRunning(UINT_PTR id) const { return id < 64 && (m_timers >> id) & 1; }
  CNoticePopup* GetNoticePopup() { return m_notice.get(); }

  CManagerViewContainer& GetViewContainer() { return m_view; }
  HWND GetStatusBar() const { return m_status.m_hWnd; }
  HWND GetToolBar() const { return m_toolbar.m_hWnd; }
  HWND GetCommandBar() const { return m_cmdBar.m_hWnd; }

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle() override;

  BEGIN_UPDATE_UI_MAP(CManagerFrame)
    UPDATE_ELEMENT(59392, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(59393, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32840, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34261, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34148, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34234, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34235, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34220, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34223, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34222, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34224, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34221, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34254, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32838, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34143, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(34323, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32798, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32835, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(32804, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33599, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33505, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33504, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33507, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(33509, UPDUI_MENUPOPUP)
    // The toolbar's buttons: greyed and checked as their menu items are.
    UPDATE_ELEMENT(57600, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34013, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(32774, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34283, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(59395, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34010, UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34249, UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34250, UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34251, UPDUI_TOOLBAR)
    UPDATE_ELEMENT(34252, UPDUI_TOOLBAR)
  END_UPDATE_UI_MAP()

  BEGIN_MSG_MAP(CManagerFrame)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_SYSCOMMAND, OnSysCommand)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(kMsgItemDeleted, OnItemChanged)
    MESSAGE_HANDLER(kMsgItemUpdated, OnItemChanged)
    MESSAGE_HANDLER(kMsgThemeUsed, OnThemeUsed)
    MESSAGE_HANDLER(kMsgThemeRemoved, OnThemeRemoved)
    MESSAGE_HANDLER(kMsgThemeJoined, OnThemeJoined)
    MESSAGE_HANDLER(kMsgSyncNeedState, OnSyncNeedState)
    MESSAGE_HANDLER(kMsgRefreshHint, OnRefreshHint)
    MESSAGE_HANDLER(kMsgOpenItem, OnOpenItem)
    MESSAGE_HANDLER(kMsgSyncError, OnSyncErrorCode)
    MESSAGE_HANDLER(kMsgWorkingState, OnWorkingState)
    MESSAGE_HANDLER(kMsgSyncRequest, OnSyncRequest)
    MESSAGE_HANDLER(kMsgTrayNotify, OnTrayNotify)
    MESSAGE_HANDLER(kMsgReminderDue, OnReminderDue)
    MESSAGE_HANDLER(kMsgSyncProgress, OnSyncProgress)
    MESSAGE_HANDLER(kMsgSyncErrorText, OnSyncErrorText)
    MESSAGE_HANDLER(1530, OnToViewContainer)
    MESSAGE_HANDLER(1531, OnToViewContainer)
    MESSAGE_HANDLER(CManagerViewContainer::kMsgArticleSelected, OnToViewContainer)
    MESSAGE_HANDLER(CManagerViewContainer::kMsgPreviewArticle, OnToViewContainer)
    MESSAGE_HANDLER(CManagerViewContainer::kMsgLoadSavedQuery, OnToViewContainer)
    MESSAGE_HANDLER(CManagerViewContainer::kMsgLoadSavedQueryFile, OnToViewContainer)
    MESSAGE_HANDLER(CManagerViewContainer::kMsgTreeThemeChanged, OnToViewContainer)
    MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(kMsgTaskStartEnd, OnTaskStartEnd)
    MESSAGE_HANDLER(kMsgPopupClosed, OnPopupClosed)
    MESSAGE_HANDLER(kMsgOpenView, OnOpenView)
    NOTIFY_CODE_HANDLER(TBN_DROPDOWN, OnToolbarDropDown)
    NOTIFY_CODE_HANDLER(RBN_CHEVRONPUSHED, OnChevronPushed)
    MESSAGE_HANDLER(WM_INITMENUPOPUP, OnInitMenuPopup)
    CHAIN_MSG_MAP(WTL::CUpdateUI<CManagerFrame>)
  END_MSG_MAP()

  static constexpr UINT kMsgItemDeleted = 1526;
  static constexpr UINT kMsgItemUpdated = 1527;
  static constexpr UINT kMsgThemeUsed = 1528;
  static constexpr UINT kMsgThemeRemoved = 1533;
  static constexpr UINT kMsgThemeJoined = 1534;
  static constexpr UINT kMsgSyncNeedState = 1535;
  static constexpr UINT kMsgRefreshHint = 2337;
  static constexpr UINT kMsgOpenItem = 2352;
  static constexpr UINT kMsgSyncError = 2366;
  static constexpr UINT kMsgWorkingState = 2370;
  static constexpr UINT kMsgSyncRequest = 1541;
  static constexpr long kRestartSyncError = 10444;
  static constexpr UINT kMsgTrayNotify = 1425;
  static constexpr UINT kMsgReminderDue = 1524;
  // The reminder dialog (null until the first due reminder).
  CReminderDlg* GetReminderDlg() { return m_reminders.get(); }
  static constexpr UINT kMsgTaskStartEnd = 1532;
  static constexpr UINT kMsgPopupClosed = 1536;
  static constexpr UINT kMsgOpenView = 2372;
  static constexpr UINT kSyncMenu = 388;
  static constexpr UINT kMsgSyncProgress = 1529;
  static constexpr UINT kMsgSyncErrorText = 2367;

  CManagerTray& GetTray() { return m_tray; }
  // A sync of the theme started or ended (kind 1 server, 2 local): themes in
  // progress, the tray and the themes list follow.
  void SyncProgress(long theme, bool started, long kind);

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSysCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnItemChanged(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnThemeUsed(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnThemeRemoved(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnThemeJoined(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSyncNeedState(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRefreshHint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenItem(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSyncErrorCode(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnWorkingState(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSyncRequest(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTrayNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnReminderDue(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSyncProgress(UINT, WPARAM, LPARAM, BOOL&);
  // Presence news for the members pane; the selected article for the context and preview.
  LRESULT OnToViewContainer(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    return m_view.m_hWnd ? ::SendMessageW(m_view.m_hWnd, message, wParam, lParam) : 0;
  }
  LRESULT OnSyncErrorText(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);
  // The keyboard given to the frame itself (its first activation) goes on to the
  // current view, where the user types.
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTaskStartEnd(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPopupClosed(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenView(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnToolbarDropDown(int, LPNMHDR, BOOL&);
  // The states that are read when a menu opens; the update-UI map then applies them.
  LRESULT OnInitMenuPopup(UINT, WPARAM, LPARAM, BOOL& handled) {
    UpdateSyncAllCommands();
    handled = FALSE;
    return 0;
  }
  // The menu of the buttons a band too narrow for its bar cuts off.
  LRESULT OnChevronPushed(int, LPNMHDR, BOOL&);
  void ShowTrayMenu();
  // The notice timers (21, 24-27); false for another id.
  bool OnNoticeTimer(UINT_PTR id);
  void StartTimer(UINT_PTR id, UINT period, bool restart = false);
  void StopTimer(UINT_PTR id);
  // After a theme was synchronised: reminders, restorable articles, the tasks that
  // follow a sync; then the notices after 13 s.
  void OnThemesSynced(const std::vector<LONG>& themes);
  CNoticePopup* NoticePopup();
  void OpenThemeFile();
  void ShowHelp(UINT command);

  void CreateToolBar();
  void Layout();
  void Refresh(MRefreshHint& hint);
  void ToggleBar(HWND bar, int command);

  WTL::CCommandBarCtrl m_cmdBar;
  WTL::CToolBarCtrl m_toolbar;
  WTL::CReBarCtrl m_rebar;
  MStatBar m_status;
  CManagerViewContainer m_view;
  CManagerTray m_tray;
  std::unique_ptr<CReminderDlg> m_reminders;
  WTL::CMessageLoop* m_loop = nullptr;
  HMENU m_menu = nullptr;
  HACCEL m_accel = nullptr;
  DWORD m_thread = 0;
  CWaitTasksDlg::Probes m_tasks = CWaitTasksDlg::TaskManagerProbes();
  int m_closeWaitSeconds = 0;
  bool m_closeWaiting = false;
  bool m_toolbarHidden = false;
  bool m_firstShown = false;
  uint64_t m_timers = 0;  // the notice timers that run, by id
  std::unique_ptr<CNoticePopup> m_notice;
};
