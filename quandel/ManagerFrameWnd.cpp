/*
 * Runs the manager's main window: it builds the bars and the view container, and turns commands,
 * tray clicks, timers and messages from other threads and windows into calls on them. CreateFrame
 * belongs on the thread that runs the loop, because Show compares thread ids and posts its request
 * from elsewhere. Sync messages first change the shared ThemesInProgress record, from which the
 * tray and the status bar then take their busy state. Changes to data become refresh hints that
 * pass through Refresh to the view container. A close request waits while background tasks run,
 * and OnDestroy saves the layout before the loop ends.
 */
#include "quandel/ManagerFrameWnd.h"

#include <unistd.h>

#include <iterator>
#include <memory>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/bars/ChevronMenu.h"
#include "kelmirshare/controls/bars/ReBarEx.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/foundation/ProgramIcon.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "platform/shell/Tray.h"
#include "platform/win/Accelerator.h"
#include "platform/win/Menu.h"
#include "quandel/CallServer.h"
#include "quandel/InstThread.h"
#include "quandel/JoinThemes.h"
#include "quandel/ManagerProgram.h"
#include "quandel/ManagerTray.h"
#include "quandel/ReminderThread.h"
#include "quandel/NewThemeWizard.h"
#include "quandel/QuandelBar.h"
#include "quandel/SyncWindow.h"
#include "quandel/tasks/TasksManager.h"

namespace {

// The same number as the toolbar's id below; the code here tells the two apart by window handle,
// not by id.
constexpr UINT kRebarId = 59392;
constexpr UINT kToolbarId = 59392;
constexpr UINT kStatusId = 59393;
constexpr UINT kViewId = 59648;  // the frame's client window
constexpr UINT kFirstBandId = 60160;
// ToggleBar finds the toolbar's band by this id, because a band's position can change when the
// user drags it.
constexpr UINT kToolbarBandId = 60161;

// The toolbar's buttons (0: a separator) and whether a button shows its text.
// The calendar buttons (34249-34252) show only while the calendar is the current page.
constexpr ToolBarEx::TextButton kToolButtons[] = {
    {57600, ToolBarEx::TextButton::lblAlways, false, false, 0},
    {34013, ToolBarEx::TextButton::lblAlways, false, false, 0},
    {32774, ToolBarEx::TextButton::lblAlways, true, false, 0},
    {0, ToolBarEx::TextButton::lblNever, false, false, 0},
    {59395, ToolBarEx::TextButton::lblNever, false, false, 0},
    {34010, ToolBarEx::TextButton::lblNever, false, false, 0},
    {0, ToolBarEx::TextButton::lblNever, false, false, 0},
    {34249, ToolBarEx::TextButton::lblAlways, false, true, 0},
    {34250, ToolBarEx::TextButton::lblAlways, false, true, 0},
    {34251, ToolBarEx::TextButton::lblAlways, false, true, 0},
    {34252, ToolBarEx::TextButton::lblAlways, false, true, 0},
};

// Shown in its parent (whether or not the frame itself shows yet).

}  // namespace

CManagerFrame::CManagerFrame() = default;

CManagerFrame::~CManagerFrame() {
  // Withdrawn first, so a call from another thread falls back to the remembered state instead of
  // reaching an object being torn down. OnDestroy has already cleared it when the window went
  // earlier; clearing it twice changes nothing.
  SetManagerFrameView(nullptr);
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  if (m_menu) ::DestroyMenu(m_menu);
}

HWND CManagerFrame::CreateFrame(WTL::CMessageLoop* loop) {
  // Stored before Create, because OnCreate runs inside that call and registers the frame with the
  // loop as filter and idle handler.
  m_loop = loop;
  KelmirWnds::RegisterRemoteMessages();
  m_thread = ::GetCurrentThreadId();
  CString title = CStringResource(131);
  HWND hwnd = Create(nullptr, nullptr, title.IsEmpty() ? u"Kelmir Manager" : title.GetString());
  if (hwnd) {
    // The window and the view are published only once creation has succeeded, so other threads
    // never get a frame that failed to come up.
    SetFrameWnd(hwnd);
    SetManagerFrameView(this);
  }
  return hwnd;
}

// ---- showing and hiding, from any thread.

void CManagerFrame::Show(bool show) {
  if (!m_hWnd) return;
  // The sense turns round here: Show is told whether to show, the member ShowManagerFrame whether
  // to hide. Another thread posts instead, and command 32840 or SC_MINIMIZE brings OnCommand or
  // OnSysCommand to the same member on the frame's own thread. The caller does not wait for the
  // result.
  if (::GetCurrentThreadId() == m_thread) return ShowManagerFrame(!show);
  if (show)
    ::PostMessageW(m_hWnd, WM_COMMAND, 32840, 0);
  else
    ::PostMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

// A minimized frame counts as not shown: a request to show the manager restores it.
bool CManagerFrame::IsVisible() { return m_hWnd && ::IsWindowVisible(m_hWnd) && !::IsIconic(m_hWnd); }

HWND CManagerFrame::LastActivePopup() { return m_hWnd; }

// Inside the class this name hides the free function ShowManagerFrame, whose argument means the
// opposite: here true hides the frame and false brings it forward.
void CManagerFrame::ShowManagerFrame(bool hide) {
  if (hide) {
    // Hidden, the frame comes back through its tray icon. A desktop without a tray
    // shows no icon: there the frame goes to the task bar instead, where the user
    // finds it again.
    if (!kel::shell::TrayIsShown()) {
      // A frame already minimized is left alone. A visible one is minimized; a hidden one appears
      // on the task bar without taking the activation from the window in use.
      if (!::IsIconic(m_hWnd)) ::ShowWindow(m_hWnd, ::IsWindowVisible(m_hWnd) ? SW_MINIMIZE : SW_SHOWMINNOACTIVE);
    } else if (::IsWindowVisible(m_hWnd)) {
      ::ShowWindow(m_hWnd, SW_HIDE);
    }
    return;
  }
  // Tested before visibility, because Windows counts a minimized window as visible: with the tests
  // swapped it would match neither case and stay minimized.
  if (::IsIconic(m_hWnd))
    ::ShowWindow(m_hWnd, SW_RESTORE);
  else if (!::IsWindowVisible(m_hWnd))
    ::ShowWindow(m_hWnd, ::IsZoomed(m_hWnd) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  ::SetForegroundWindow(m_hWnd);
}

void CManagerFrame::UpdateWorkingStateUI() {
  const bool online = IsWorkingOnline();
  UISetCheck(34261, !online);
  m_status.SetOnlineMode(online);
  const bool instant = ReadAppLong(u"Options", u"Instant", 0) != 0;
  UISetCheck(34234, instant);
  UISetCheck(34235, m_view.MembersPaneShown());
  InstThread* presence = InstThread::Get();
  // Without a presence thread this is -1, which equals none of the five commands below, so each of
  // them loses its check mark.
  const int current = presence ? presence::InstStateToCommand(presence->GetOwnState()) : -1;
  for (int command : {34220, 34223, 34222, 34224, 34221}) {
    UIEnable(command, instant && online);
    UISetCheck(command, command == current);
  }
}

void CManagerFrame::UpdateNavigationUI() {
  CQuandelBar* bar = m_view.GetBar();
  const long item = bar ? bar->ActiveItemId() : 0;
  const bool calendarPage = item == CQuandelBar::kCalendarItem;
  const auto* calendar = dynamic_cast<CManagerCalendarView*>(m_view.CurrentView());
  if (m_toolbar.m_hWnd) {
    // The view types and the button ids run in the same order, so adding the type to ID_VIEW_DAY
    // gives the button. The bar may name the calendar before its view exists; the cast then gives
    // null and no button is checked.
    for (int kind = CalendarData::vtDay; kind <= CalendarData::vtMonth; ++kind) {
      const int id = OutlBar2::CBarCalendarDlg::ID_VIEW_DAY + kind;
      m_toolbar.HideButton(id, !calendarPage);
      UISetCheck(id, calendarPage && calendar && calendar->GetViewType() == kind);
    }
  }
  // These are only ever switched off here; on the themes page their state is left as it stands.
  if (item != CQuandelBar::kThemesItem)
    for (int command : {33599, 33505, 33504, 33507, 33509}) UIEnable(command, FALSE);
  UIUpdateToolBar();
}

void CManagerFrame::SwitchPresence(int command) {
  const bool on = ReadAppLong(u"Options", u"Instant", 0) != 0;
  // The toggle is turned into the opposite of the stored setting: with 1 stored it becomes 34233
  // and 0 is written, with 0 stored it becomes 34232 and 1 is written.
  if (command == 34234) command = on ? 34233 : 34232;
  WriteAppLong(u"Options", u"Instant", command == 34232 ? 1 : 0);
  // Follows the write of the setting, which UpdateWorkingStateUI reads back at the end to set the
  // check mark of 34234.
  if (InstThread* presence = InstThread::Get()) presence->StartIfEnabled();
  m_view.ReloadMembersMode();
  UpdateWorkingStateUI();
}

// ---- creation and layout.

LRESULT CManagerFrame::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  KelmirShare::ShowProgramIcon(m_hWnd, "kelmir-manager");
  m_rebar = ::CreateWindowExW(0, REBARCLASSNAMEW, u"",
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | RBS_VARHEIGHT |
                                  RBS_BANDBORDERS | RBS_AUTOSIZE | CCS_NODIVIDER | CCS_NOPARENTALIGN,
                              0, 0, 0, 0, m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kRebarId)), nullptr,
                              nullptr);
  // The menu as a command bar: the first band.
  m_menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(131));
  // Without a rebar the command bar becomes a child of the frame itself, and addBand below does
  // nothing.
  m_cmdBar.Create(m_rebar.m_hWnd ? m_rebar.m_hWnd : m_hWnd);
  m_cmdBar.AttachMenu(m_menu);
  CreateToolBar();
  auto addBand = [this](HWND child, UINT id, bool newRow) {
    if (!m_rebar.m_hWnd || !child) return;
    RECT rc{};
    ::SendMessageW(child, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc));
    REBARBANDINFOW band{};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_ID;
    band.fStyle = (newRow ? RBBS_BREAK : 0) | ToolBarEx::ChevronStyleFor(child);
    band.hwndChild = child;
    // The band takes its height from the child's first button. The rectangle starts as zeros, so a
    // child that reports no button gives bottom 0 and the band gets 22 pixels; a button ending at
    // 26 gives 26.
    band.cyMinChild = static_cast<UINT>(rc.bottom > 0 ? rc.bottom : 22);
    band.wID = id;
    m_rebar.InsertBand(-1, &band);
  };
  addBand(m_cmdBar.m_hWnd, kFirstBandId, false);
  addBand(m_toolbar.m_hWnd, kToolbarBandId, true);
  // The saved layout is applied once both bands are in, as it can arrange only bands that exist.
  // OnDestroy writes it back under the same key.
  CReBarCtrlEx layout;
  layout.m_hWnd = m_rebar.m_hWnd;
  if (layout.m_hWnd) layout.LoadSerialize(ReadAppString(u"Initial", u"QuandelReBarLayout", u""));

  m_status.Create(m_hWnd, kStatusId);

  // The bar's hooks first: the page chosen at the last exit opens its view as the
  // container is made.
  m_view.SetBarHooks({[this]() -> CCalendarSimpleWnd* { return dynamic_cast<CManagerCalendarView*>(m_view.CurrentView()); },
                      [this] { UpdateNavigationUI(); }});
  m_view.Create(m_hWnd, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_STATICEDGE,
                kViewId);
  // Creating the container may already have opened a page; the themes page is the fallback and
  // must not replace it.
  if (!m_view.CurrentView()) m_view.OpenView(CManagerViewContainer::kThemesView);

  UIAddToolBar(m_toolbar.m_hWnd);
  // The bar's hook may have called this during the container's creation, when the toolbar was not
  // yet registered for updates, so it is called again now.
  UpdateNavigationUI();
  UISetCheck(59392, 1);
  UISetCheck(59393, 1);
  // The status bar has its panes before the online state is put into one of them.
  m_status.UpdateLayout();
  UpdateWorkingStateUI();
  // The loop may be null. The frame then filters no messages and does no idle work, and OnDestroy
  // posts no quit message.
  if (m_loop) {
    m_loop->AddMessageFilter(this);
    m_loop->AddIdleHandler(this);
  }
  m_accel = ::LoadAcceleratorsW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(131));
  // Sets the state these commands start with. Printing depends on the current view, so OnIdle asks
  // for it again later.
  for (UINT command : {34148u, 34254u, 32838u, 34143u, 34323u, UINT{CThemesWndBase::ID_PRINT}})
    UIEnable(command, IsCommandEnabled(command));
  UpdateSyncAllCommands();
  SetTimer(kCompactTimer, kCompactPeriod);
  m_tray.Create(m_hWnd);
  Layout();
  return 0;
}

void CManagerFrame::CreateToolBar() {
  ToolBarEx::CreateTextToolBar(m_toolbar, m_hWnd, m_rebar.m_hWnd, kToolbarId, kToolButtons,
                               static_cast<int>(std::size(kToolButtons)));
}

void CManagerFrame::Layout() {
  if (!m_hWnd) return;
  LayoutFrameBars(m_hWnd, m_rebar.m_hWnd, m_status.m_hWnd, m_view.m_hWnd);
  m_status.UpdateLayout();
}

LRESULT CManagerFrame::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  Layout();
  return 0;
}

void CManagerFrame::ToggleBar(HWND bar, int command) {
  if (!bar) return;
  // The toolbar's state is kept in m_toolbarHidden, because its band is shown or hidden instead of
  // the window alone. With the flag false, a toggle gives show = false and sets the flag to true.
  // The other bars are judged by their own visible style, so that a hidden frame does not make a
  // shown bar look hidden.
  const bool show = bar == m_toolbar.m_hWnd ? m_toolbarHidden : !HasVisibleStyle(bar);
  if (bar == m_toolbar.m_hWnd) m_toolbarHidden = !show;
  if (bar == m_toolbar.m_hWnd && m_rebar.m_hWnd) {
    CReBarCtrlEx rebar;
    rebar.m_hWnd = m_rebar.m_hWnd;
    rebar.ShowBand(kToolbarBandId, show);
  } else {
    ::ShowWindow(bar, show ? SW_SHOWNOACTIVATE : SW_HIDE);
  }
  UISetCheck(command, show ? 1 : 0);
  Layout();
}

// ---- the loop's filter and idle work.

BOOL CManagerFrame::PreTranslateMessage(MSG* msg) {
  // The reminders window is a modeless dialog: Tab, Enter and the arrow keys move within it only
  // when the loop offers it its messages. It comes before the view and the accelerators, which
  // could otherwise take those keys.
  if (m_reminders && m_reminders->IsOpen() && ::IsWindowVisible(m_reminders->m_hWnd) &&
      (msg->hwnd == m_reminders->m_hWnd || ::IsChild(m_reminders->m_hWnd, msg->hwnd)) &&
      ::IsDialogMessageW(m_reminders->m_hWnd, msg))
    return TRUE;
  if (m_view.PreTranslateMessage(msg)) return TRUE;
  // The shortcuts work in the frame and its child windows only; a key pressed in another top-level
  // window of this thread is left to that window.
  if (m_accel && m_hWnd && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd)))
    return ::TranslateAcceleratorW(m_hWnd, m_accel, msg) != 0;
  return FALSE;
}

BOOL CManagerFrame::OnIdle() {
  if (IViewContainerItem* view = m_view.CurrentView()) view->OnUpdateUI(this);  // the current view's idle work
  UIEnable(CThemesWndBase::ID_PRINT, IsCommandEnabled(CThemesWndBase::ID_PRINT));
  UIUpdateToolBar();
  return FALSE;
}

// ---- closing.

LRESULT CManagerFrame::OnClose(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Read before the cancel, because it decides whether this close must wait. While tasks run, the
  // request is swallowed and the close timer takes over; once they have ended, OnTimer posts
  // WM_CLOSE again, and that one passes through to the default processing.
  const bool running = m_tasks.running();
  m_tasks.cancel();
  if (running) {
    // A further close request during the wait cancels the tasks again but must not restart the
    // count of seconds.
    if (!m_closeWaiting) {
      m_closeWaiting = true;
      m_closeWaitSeconds = 0;
      m_status.ShowIno(CStringResource(2135));
      SetTimer(kCloseWaitTimer, 1000);
    }
    return 0;  // the frame stays until the tasks have ended
  }
  handled = FALSE;  // the default processing destroys the window
  return 0;
}

LRESULT CManagerFrame::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // The tray sees each timer first; ids that neither it nor the cases below know go to
  // OnNoticeTimer, and the rest to the default processing.
  if (m_tray.OnTimer(wParam)) return 0;
  switch (wParam) {
    case kCompactTimer:
      CompactAndRestart();
      return 0;
    case kCloseWaitTimer:
      if (!m_tasks.running()) {
        KillTimer(kCloseWaitTimer);
        m_closeWaiting = false;
        PostMessage(WM_CLOSE);
        return 0;
      }
      if (++m_closeWaitSeconds < kCloseWaitSeconds) return 0;
      // Stopped before the question is asked: the message box runs a message loop of its own, in
      // which further ticks would arrive and ask again.
      KillTimer(kCloseWaitTimer);
      m_closeWaiting = false;
      m_status.ShowIno(CString());
      // Yes destroys the window, so OnDestroy still saves the layout, and then ends the process at
      // once without destructors or exit handlers, so a task that does not end cannot hold it
      // back. With another answer the frame stays open, and since m_closeWaiting is false again,
      // the next close starts a new wait.
      if (ShowQuestion(2136) == IDYES) {
        AutoGroom::Stop();
        DestroyWindow();
        ::_exit(-1);
      }
      return 0;
    default:
      if (OnNoticeTimer(wParam)) return 0;
      handled = FALSE;
      return 0;
  }
}

LRESULT CManagerFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (m_reminders && m_reminders->IsOpen()) m_reminders->DestroyWindow();
  m_tray.Delete();
  KillTimer(CManagerTray::kRotateTimer);
  // This timer and the next were started with SetTimer directly and are not recorded in m_timers,
  // so StopTimer, which goes by that record, is not used for them.
  KillTimer(kCompactTimer);
  KillTimer(kCloseWaitTimer);
  for (UINT_PTR timer : {kFirstShowTimer, kSyncedTimer, kNoticeRetryTimer, kPopupClosedTimer, kUpdatedTimer})
    StopTimer(timer);
  // Dropped after its timers have stopped, because a late tick would make a new popup through
  // NoticePopup.
  m_notice.reset();
  // The child windows still exist while their parent handles WM_DESTROY, so the rebar can still be
  // asked for its layout here.
  if (m_rebar.m_hWnd) {
    CReBarCtrlEx rebar;
    rebar.m_hWnd = m_rebar.m_hWnd;
    WriteAppString(u"Initial", u"QuandelReBarLayout", rebar.Serialize());
  }
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  MRegSetting::SetWindowPos(MWindowRect{rc.left, rc.top, rc.right, rc.bottom}, ::IsZoomed(m_hWnd) != FALSE, u"QuandelWndPos");
  if (m_loop) {
    m_loop->RemoveMessageFilter(this);
    m_loop->RemoveIdleHandler(this);
  }
  SetManagerFrameView(nullptr);
  SetFrameWnd(nullptr);
  if (m_loop) ::PostQuitMessage(0);  // ends the program's loop
  handled = FALSE;
  return 0;
}

LRESULT CManagerFrame::OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Windows uses the low four bits of a system command itself, so SC_MINIMIZE, 0xF020, may arrive
  // as 0xF022 and would fail a plain comparison. Minimizing and closing both merely hide the
  // frame.
  const UINT command = static_cast<UINT>(wParam & 0xFFF0);
  if (command == SC_MINIMIZE || command == SC_CLOSE) {
    ShowManagerFrame(true);
    return 0;
  }
  handled = FALSE;
  return 0;
}

// ---- commands.

LRESULT CManagerFrame::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  switch (LOWORD(wParam)) {
    case 57665:
      // Posts WM_CLOSE itself, since SC_CLOSE would go through OnSysCommand and only hide the
      // frame.
      PostMessage(WM_CLOSE);
      return 0;
    case 32840:
      ShowManagerFrame(false);
      return 0;
    case 59392:
      ToggleBar(m_toolbar.m_hWnd, 59392);
      return 0;
    case 59393:
      ToggleBar(m_status.m_hWnd, 59393);
      return 0;
    case 59395:
      m_view.Reload();
      UpdateSyncAllCommands();
      return 0;
    case 34261:
      ToggleWorkOnline();
      return 0;
    case 32774:
      // A theme of -1 stands for all themes that synchronise.
      RunSyncTasks(-1, 4);
      return 0;
    case 34283:
      RunSyncTasks(-1, 6);
      return 0;
    case 34232:  // presence on, off, toggle
    case 34233:
    case 34234:
      SwitchPresence(LOWORD(wParam));
      return 0;
    case 34220:  // the own presence state
    case 34221:
    case 34222:
    case 34223:
    case 34224:
      if (InstThread* presence = InstThread::Get())
        presence->SetOwnState(presence::InstCommandToState(LOWORD(wParam)), false);
      UpdateWorkingStateUI();
      return 0;
    case 34235:  // show or hide the members pane
    case 34219:
      m_view.ToggleMembersPane();
      UpdateWorkingStateUI();
      return 0;
    case 57600:  // the themes list hands its own 57600 here too
      ShowNewThemeWizard();
      return 0;
    case 34013:  // join themes, once online
      if (KelmirGoOnline()) ShowJoinThemes();
      return 0;
    default:
      // The frame's remaining commands come before those of the view, so an id that RunCommand
      // takes does not reach the view.
      if (RunCommand(LOWORD(wParam), lParam)) return 0;
      if (m_view.OnViewCommand(wParam, lParam)) return 0;
      handled = FALSE;
      return 0;
  }
}

// ---- the tray.

LRESULT CManagerFrame::OnTrayNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONDBLCLK:
      // One double click deals with one state, in this order: a sync error, articles to restore,
      // new messages. The first two open their own window and leave the frame as it is; new
      // messages select the unread ones in the bar and then show the frame, as a click with no
      // state set does.
      if (m_tray.IsSet(CManagerTray::kSyncError)) {
        m_tray.ClearSyncError();
        ShowSyncWindow(CSyncWindow::kErrorsPage);
        return 0;
      } else if (m_tray.IsSet(CManagerTray::kRestorable)) {
        // Taken before the state is cleared, since the theme is needed afterwards to open its
        // restorable articles.
        const long theme = m_tray.StateValue(CManagerTray::kRestorable);
        m_tray.ClearRestorable();
        ShowThemeRestorable(theme);
        return 0;
      } else if (m_tray.IsSet(CManagerTray::kNewMessages)) {
        if (CQuandelBar* bar = m_view.GetBar()) bar->ShowUnreadMessages();
      }
      ShowManagerFrame(false);
      return 0;
    case WM_RBUTTONUP:
      ShowTrayMenu();
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

void CManagerFrame::ShowTrayMenu() {
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(229));
  if (!menu) return;
  HMENU popup = ::GetSubMenu(menu, 0);
  CManagerTray::PrepareMenu(popup, ReadAppLong(u"Options", u"Instant", 0) != 0, (GetWorkingState() & 1) != 0,
                            m_view.MembersPaneShown());
  ::SetForegroundWindow(m_hWnd);
  // A menu opened from a tray icon needs its owner in the foreground, and an empty message posted
  // to it afterwards; otherwise it can stay open when the user clicks elsewhere.
  POINT pt{};
  ::GetCursorPos(&pt);
  ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr);
  ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
  ::DestroyMenu(menu);
}

LRESULT CManagerFrame::OnSyncProgress(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const long theme = static_cast<long>(wParam);
  // Up to 3 the code holds two facts: odd means started and even ended, while 0 and 1 are kind 2
  // and 2 and 3 are kind 1. So 3 calls SyncProgress(theme, true, 1). Code 4 belongs to no theme's
  // progress and resets the error and the status text.
  switch (static_cast<long>(lParam)) {
    case 0: SyncProgress(theme, false, 2); break;
    case 1: SyncProgress(theme, true, 2); break;
    case 2: SyncProgress(theme, false, 1); break;
    case 3: SyncProgress(theme, true, 1); break;
    case 4:
      m_tray.ClearSyncError();
      m_status.SetSyncInfo(1, 1, CString());
      break;
    default: break;
  }
  return 0;
}

void CManagerFrame::SyncProgress(long theme, bool started, long kind) {
  ThemesInProgress::Set(theme, started, kind);
  // Asked after the record has changed, and about the kind as a whole: when one of two running
  // themes ends, the tray stays busy, and it goes idle when the last one ends.
  const bool busy = ThemesInProgress::HasKind(kind);
  m_tray.SetSyncRunning(kind, busy);
  if (!busy) {
    m_status.SetSyncInfo(1, 1, CString());
  } else {
    try {
      QelDataMan::MManagerEx* man = GetManager();
      QelDataMan::MThemeExPtr t = man ? man->GetThemes()->Read(theme) : QelDataMan::MThemeExPtr();
      if (t.get()) m_status.SetSyncInfo(0, kind, t->GetName());
    } catch (const mySTL::Error&) {
      // the status bar keeps what it showed
      LogCaughtError("status bar: the name of the theme in sync");
    }
  }
  m_view.Reload();
}

LRESULT CManagerFrame::OnSyncErrorText(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const long theme = static_cast<long>(wParam);
  // An error also ends the theme's run of kind 1, so the record and the tray are updated before
  // the text is looked at, and even when it is null.
  ThemesInProgress::Set(theme, false, 1);
  m_tray.SetSyncRunning(1, ThemesInProgress::HasKind(1));
  try {
    QelDataMan::MManagerEx* man = GetManager();
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    if (man && text) {
      QelDataMan::MThemeExPtr t = man->GetThemes()->Read(theme);
      // The line reads as the time, the theme's name in brackets and the main part of the error. A
      // theme that cannot be read leaves the brackets empty, so the error is still reported.
      CString line = CDateTime().FormatTimeWithoutSec();
      line += u" (";
      line += t.get() ? t->GetName() : CString();
      line += u") ";
      line += GetVyxManErrMain(CString(text));
      m_tray.SetSyncError(line);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("tray: the line of a sync error");
  }
  m_status.SetSyncInfo(2, 1, CString());
  if (m_view.GetCurrentViewId() == CManagerViewContainer::kThemesView) m_view.Reload();
  return 0;
}

// ---- notices from the call server, the task threads and the shared library.

void CManagerFrame::Refresh(MRefreshHint& hint) {
  CWaitCursorScope wait;
  if (hint.entityType == QelDataMan::entTheme) {
    // StateChanged carries the ids of themes just synchronised. A plain change only has the last
    // synced theme read again after a delay, and not even that while kSyncedTimer runs, whose
    // handler reads it anyway.
    if (hint.action == MRefreshHint::StateChanged)
      OnThemesSynced(hint.ids);  // synchronised themes
    else if (hint.action == MRefreshHint::Changed && !IsTimerRunning(kSyncedTimer))
      StartTimer(kUpdatedTimer, kUpdatedPeriod, true);
    UpdateSyncAllCommands();  // a theme came, went or changed how it syncs
  }
  m_view.Refresh(hint);
}

LRESULT CManagerFrame::OnReminderDue(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  QelDataMan::MManagerEx* man = GetManager();
  if (!man) return 0;
  // Made when the first reminder falls due and then kept, so later reminders join the same window.
  if (!m_reminders) m_reminders = std::make_unique<CReminderDlg>(*man);
  m_reminders->ShowWindowNormal();
  m_reminders->RefreshItem(static_cast<long>(wParam), static_cast<long>(lParam));
  if (m_reminders->IsOpen()) ::SetForegroundWindow(m_reminders->m_hWnd);
  return 0;
}

LRESULT CManagerFrame::OnItemChanged(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (m_reminders && m_reminders->IsOpen()) {
    if (msg == kMsgItemDeleted)
      m_reminders->RemoveItem(static_cast<long>(wParam), static_cast<long>(lParam));
    else
      m_reminders->RemoveArticle(static_cast<long>(wParam), static_cast<long>(lParam));
  }
  const MRefreshHint::Action action = msg == kMsgItemDeleted ? MRefreshHint::Deleted : MRefreshHint::Changed;
  MRefreshHint hint(action, static_cast<long>(lParam));
  Refresh(hint);
  m_view.RefreshItem(action, static_cast<long>(wParam), static_cast<long>(lParam));
  // A changed or deleted internal message: the tray's new-messages state is read again.
  const long item = static_cast<long>(lParam);
  if (item > 0) {
    try {
      QelDataMan::MManagerEx* man = GetManager();
      QelDataMan::MArticleEx article;
      if (man && man->GetArticles(-1)->Read(item, article) && article.ArtType == QelDataMan::artVOX) {
        ::Sleep(500);
        // False updates the tray without a popup, because a changed or deleted message is no new
        // arrival.
        ShowNewMessagesNotice(false);
      }
    } catch (const mySTL::Error&) {
      // the tray keeps what it showed
      LogCaughtError("tray: reading a changed message");
    }
  }
  return 0;
}

LRESULT CManagerFrame::OnThemeUsed(UINT, WPARAM wParam, LPARAM, BOOL&) {
  MRefreshHint hint(MRefreshHint::Used, static_cast<long>(wParam), QelDataMan::entTheme);
  Refresh(hint);
  return 0;
}

LRESULT CManagerFrame::OnThemeRemoved(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const long theme = static_cast<long>(wParam);
  try {
    KelmirWnds::CloseKelmirWnd(theme);
    AutoGroom::RemoveThemeTasks(theme);
  } catch (const mySTL::Error&) {
    LogCaughtError("a removed theme: closing its client and its tasks");
  }
  // Stands outside the try block, so the theme leaves the views even when closing its client or
  // removing its tasks failed.
  MRefreshHint hint(MRefreshHint::Deleted, theme, QelDataMan::entTheme);
  Refresh(hint);
  return 0;
}

LRESULT CManagerFrame::OnThemeJoined(UINT, WPARAM wParam, LPARAM, BOOL&) {
  try {
    AutoGroom::AddThemeTasks(static_cast<long>(wParam));
  } catch (const mySTL::Error&) {
    LogCaughtError("a joined theme: adding its tasks");
  }
  // Runs even when adding the tasks failed, as the joined theme may be the first one that
  // synchronises.
  UpdateSyncAllCommands();
  return 0;
}

LRESULT CManagerFrame::OnSyncNeedState(UINT, WPARAM wParam, LPARAM, BOOL&) {
  MRefreshHint hint(MRefreshHint::Changed, static_cast<long>(wParam), QelDataMan::entTheme);
  Refresh(hint);
  return 0;
}

LRESULT CManagerFrame::OnRefreshHint(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // wParam -1: the hint was made for this frame (a post), which deletes it.
  std::unique_ptr<MRefreshHint> owned(static_cast<intptr_t>(wParam) == -1 ? reinterpret_cast<MRefreshHint*>(lParam)
                                                                          : nullptr);
  // With any other wParam the hint stays the sender's: it is used during this call and neither
  // kept nor deleted.
  if (auto* hint = reinterpret_cast<MRefreshHint*>(lParam)) {
    try {
      Refresh(*hint);
    } catch (const mySTL::Error&) {
      LogCaughtError("refreshing the manager's views");
    }
  }
  return 0;
}

LRESULT CManagerFrame::OnOpenItem(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const long item = static_cast<long>(wParam);
  long theme = static_cast<long>(lParam);
  QelDataMan::MManagerEx* man = GetManager();
  try {
    // A caller that knows only the item passes a theme below 1, and the item's own data then
    // supplies it. If it cannot be found, nothing opens and the answer is 0.
    if (theme < 1 && man) {
      QelDataMan::MArticleEx article;
      if (man->GetArticles(-1)->Read(item, article)) theme = article.MArticleBinderData::GetTheme();
    }
    if (theme < 1) return 0;
    if (man) {
      // A theme this database does not hold (the id may come from another process)
      // opens nothing.
      QelDataMan::MThemeExPtr read = man->GetThemes()->Read(theme);
      if (!read.get()) return 0;
      // A theme being prepared is named, and opened all the same.
      const CString info = CThemesWnd::PreparingInfo(*read);
      if (!info.IsEmpty()) ShowInfo(info.GetString());
    }
  } catch (const mySTL::Error&) {
    return 0;
  }
  HWND client = OpenThemeWindow(theme);
  if (!client) return 0;
  // Item 0 means the theme alone. The message is posted, so the frame does not wait while the
  // client opens the item.
  if (item != 0) ::PostMessageW(client, kMsgOpenItem, static_cast<WPARAM>(item), 0);
  if (::IsWindowVisible(m_hWnd)) ShowManagerFrame(true);
  return reinterpret_cast<LRESULT>(client);
}

LRESULT CManagerFrame::OnSyncErrorCode(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const long code = static_cast<long>(wParam);
  if (code == kRestartSyncError) {
    WaitForTasksDialog(2288);
    // Set before the close is posted, so the flag already stands when the program's loop ends.
    SetRestartFlag();
    PostMessage(WM_CLOSE);
    return 0;
  }
  ShowSyncWindow(code != 0 ? CSyncWindow::kErrorsPage : CSyncWindow::kProgressPage);
  return 0;
}

LRESULT CManagerFrame::OnWorkingState(UINT, WPARAM, LPARAM, BOOL&) {
  UpdateWorkingStateUI();
  return 0;
}

void CManagerFrame::UpdateSyncAllCommands() {
  // Stays false without a manager, or when reading fails before a synchronising theme is found,
  // and both commands are then disabled. One such theme is enough, so the search stops at the
  // first.
  bool any = false;
  if (QelDataMan::MManagerEx* man = GetManager()) {
    try {
      QelDataMan::MThemeEnumPtr themes = man->GetThemes()->GetEnumerator();
      while (!any && themes->MoveNext()) any = themes->GetCurrent()->IsDoSync();
    } catch (const mySTL::Error&) {
      LogCaughtError("sync commands: looking for a theme that syncs");
    }
  }
  for (int command : {32774, 34283}) UIEnable(command, any);
  UIUpdateToolBar();
}

void CManagerFrame::RunSyncTasks(long theme, long flags) {
  // When the program does not get online, no task is started for any theme.
  if (!KelmirGoOnline()) return;
  const SyncRequestTask task = SyncTaskForFlags(flags);
  // A theme asked for by id gets its task whatever IsDoSync says, with the priority its flags
  // give. The run over all themes takes those with IsDoSync set and uses priority 10 for each.
  if (theme != -1) {
    AutoGroom::ExecTask(theme, task.type, task.priority, 0, task.extra);
    return;
  }
  QelDataMan::MManagerEx* man = GetManager();
  if (!man) return;
  try {
    QelDataMan::MThemeEnumPtr themes = man->GetThemes()->GetEnumerator();
    while (themes->MoveNext()) {
      const QelDataMan::MThemeEx& t = *themes->GetCurrent();
      if (t.IsDoSync()) AutoGroom::ExecTask(t.GetThemeID(), task.type, 10, 0, task.extra);
    }
  } catch (const mySTL::Error&) {
    // The error ends the run, but the themes before it have already been given their tasks.
    ShowCaughtError();
  }
}

LRESULT CManagerFrame::OnSyncRequest(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The cast through the signed type keeps -1 as -1, which RunSyncTasks takes as all themes.
  RunSyncTasks(static_cast<long>(static_cast<intptr_t>(wParam)), static_cast<long>(lParam));
  return 0;
}
