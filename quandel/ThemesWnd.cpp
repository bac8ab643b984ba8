/*
 * Turns keys, double clicks, menu commands and refresh hints into actions on the rows of the
 * themes list, where a row's item data is the theme id. Commands take their theme from
 * GetSelectedTheme and treat its 0 as nothing to do; opening passes IsBlocked first. Rows are
 * rebuilt from a fresh read of the theme. Beside this, UpdateProgressMarks compares the rows with
 * ThemesInProgress, keeps m_inProgress and starts or stops the timer, and AnimateProgress walks
 * that list on each tick. FillRows calls it after a refill.
 */
#include "quandel/ThemesWnd.h"

#include <algorithm>

#include "quandel/ErrorReport.h"
#include "kelmirshare/controls/transfer/DragIds.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StaticTables.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "platform/win/Menu.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerMessages.h"
#include "quandel/ManagerProgram.h"
#include "quandel/ManagerTray.h"
#include "quandel/RemoveThemeDlg.h"
#include "quandel/tasks/TasksManager.h"

using namespace QelDataMan;

namespace {
constexpr UINT kMsgSyncRequest = 1541;
constexpr long kSettingPreparing = 72;
}  // namespace

CThemesWnd::CThemesWnd(MManagerEx* man) : CThemesWndBase(man) {}

long CThemesWnd::GetSelectedTheme() const {
  std::vector<long> ids;
  GetSelIetms(ids);
  return ids.size() == 1 ? ids.front() : 0;
}

CString CThemesWnd::PreparingInfo(const MThemeEx& theme) {
  // Only a positive value counts as being prepared; 0 or less gives the empty text that IsBlocked
  // reads as free to open.
  if (theme.GetSettingL(kSettingPreparing) <= 0) return CString();
  CString text;
  text.Format(CStringResArray(2147)[1].GetString(), theme.GetName().GetString());
  return text;
}

BOOL CThemesWnd::PreTranslateMessage(MSG* msg) {
  // Virtual key codes of the top row's digits equal their characters, so the keypad's digits,
  // which have codes of their own, do not match. A bound theme that is blocked still takes the
  // key, after its info was shown.
  if (msg->message == WM_KEYDOWN && msg->wParam >= '0' && msg->wParam <= '9' && KeyState::IsCntrOnly()) {
    const long number = msg->wParam == '0' ? 10 : static_cast<long>(msg->wParam - '0');
    const long theme = CKelmirOptions().GetThemeByShortCut(number);
    if (theme > 0) {
      OpenTheme(theme, false);
      return TRUE;
    }
  }
  if (CThemesWndBase::PreTranslateMessage(msg)) return TRUE;
  // Enter on the list (the label editor took its own above) opens the selected theme,
  // as a double click does: the keyboard's way to a theme.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && !KeyState::IsCntr() && !KeyState::IsShift() &&
      !KeyState::IsMenu() && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    // Without exactly one selected row the key is not taken and is dispatched as usual.
    const long theme = GetSelectedTheme();
    if (theme > 0) {
      OpenTheme(theme, false);
      return TRUE;
    }
  }
  return FALSE;
}

// Shows the info itself, so that callers just return on true. A theme that cannot be read counts
// as not blocked, which leaves the failure to whatever the caller does next.
bool CThemesWnd::IsBlocked(long theme) const {
  if (!m_man || theme <= 0) return false;
  try {
    const CString info = PreparingInfo(*m_man->GetThemes()->Read(theme));
    if (info.IsEmpty()) return false;
    ShowInfo(info.GetString());
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

void CThemesWnd::OpenTheme(long theme, bool newWindow) {
  // IsBlocked answers false for 0, so the test for no theme has to stand on its own.
  if (theme <= 0 || IsBlocked(theme)) return;
  ShowThemeWindow(theme, newWindow);
}

bool CThemesWnd::RemoveTheme(long theme) {
  if (theme <= 0 || !m_man) return false;
  try {
    MThemeExPtr t = m_man->GetThemes()->Read(theme);
    CRemoveThemeDlg question(*t);
    // Nothing has been touched up to here; an answer other than Yes leaves the theme, its tasks
    // and its windows as they were.
    if (question.DoModal(::GetActiveWindow()) != IDYES) return false;
    CWaitCursorScope wait;
    KelmirWnds::CloseKelmirWnd(theme);
    AutoGroom::RemoveThemeTasks(theme);
    // The server's page needs the theme's server and key: opened while it still exists.
    if (question.IsDeleteOnServer()) KelmirOnWeb::ShowHelpOnWeb(KelmirOnWeb::cmdThemeDelete, MThemeExP(t.get()));
    m_man->GetThemes()->Remove(theme, question.IsDeleteFolder() ? 1 : 0);
    // Reached only when Remove did not throw: after an error the row stays and the frame is not
    // told, though the theme's tasks have already been removed.
    RemoveItems(theme);
    if (HWND frame = GetFrameWnd())
      ::SendMessageW(frame, quandel::kMsgItemDeleted, static_cast<WPARAM>(theme), 0);
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

// Works on a menu that OnContextMenu loads anew for each click, so entries deleted here need not
// be restored for the next selection.
void CThemesWnd::PrepareMenu(HMENU menu) {
  const int selected = GetSelCount();
  const UINT one = selected == 1 ? MF_ENABLED : MF_GRAYED;
  for (UINT id : {32804u, 32835u, 34205u, 32798u}) ::EnableMenuItem(menu, id, MF_BYCOMMAND | one);
  // Has to follow the loop above, which would enable 32804 again for a single row.
  if (!HasPropertiesSheet()) ::EnableMenuItem(menu, 32804, MF_BYCOMMAND | MF_GRAYED);
  if (selected != 1) {
    // With no row or several, syncing and making local are taken out of the menu, while the task
    // commands and reports stay visible but grey.
    for (UINT id : {34030u, 34284u, 34210u}) ::DeleteMenu(menu, id, MF_BYCOMMAND);
    for (UINT id : {34244u, 34243u, 34248u, 34246u, 34245u, 34263u, 34372u, 34374u})
      ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
  } else {
    try {
      MThemeExPtr t = m_man->GetThemes()->Read(GetSelectedTheme());
      // A local theme loses 34210, 34030 and 34284; a shared one without the role administrator
      // bit loses only 34210; a shared one with it keeps all three.
      const long type = t->GetType();
      // Only a role administrator of a shared theme may make it local.
      if ((type & stLocal) || !(type & stIsRoleAdmin)) ::DeleteMenu(menu, 34210, MF_BYCOMMAND);
      if (type & stLocal) {
        ::DeleteMenu(menu, 34030, MF_BYCOMMAND);
        ::DeleteMenu(menu, 34284, MF_BYCOMMAND);
      }
    } catch (const mySTL::Error&) {
      LogCaughtError("themes list: menu state of a theme");
    }
  }
  ::SetMenuDefaultItem(menu, 32835, FALSE);
}

LRESULT CThemesWnd::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // The keyboard's menu key sends -1, -1 instead of a position; the menu then opens 10 pixels
  // inside the window's top left corner.
  if (pt.x == -1 && pt.y == -1) {
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    pt = POINT{rc.left + 10, rc.top + 10};
  }
  POINT client = pt;
  ::ScreenToClient(m_hWnd, &client);
  RECT header{};
  if (::GetWindowRect(GetHeaderHwnd(), &header) && ::PtInRect(&header, pt)) {
    handled = FALSE;  // the base list's header menu
    return 0;
  }
  // With no single row selected this passes 0, which is not blocked, so the menu still opens and
  // PrepareMenu greys the commands that need one theme.
  if (IsBlocked(GetSelectedTheme())) return 0;
  // The chosen command comes back to this window as WM_COMMAND and reaches its handler through the
  // message map. Destroying the loaded menu destroys its submenu too.
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(ContextMenuId()));
  if (!menu) return 0;
  HMENU popup = ::GetSubMenu(menu, 0);
  PrepareMenu(popup);
  ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr);
  ::DestroyMenu(menu);
  return 0;
}

LRESULT CThemesWnd::OnReflectedNotify(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && hdr->code == MLN_LDBLCLK) {
    const auto* n = reinterpret_cast<const NOTIFY*>(lParam);
    if (n->pos.m_row < 0) {
      // A double click outside the rows clears the selection. The ids are copied first, because
      // unselecting changes the very selection being walked.
      std::vector<long> ids;
      GetSelIetms(ids);
      for (long id : ids) UnSelectItem(FindItemByData(id));
      return 0;
    }
    const long theme = GetItemData(n->pos.m_row);
    // The properties command takes its theme from the selection, whereas a plain double click
    // opens the theme of the clicked row.
    if (KeyState::IsMenu()) {  // Alt held
      if (!IsBlocked(theme)) ::SendMessageW(m_hWnd, WM_COMMAND, 32804, 0);
      return 0;
    }
    OpenTheme(theme, false);
    return 0;
  }
  handled = FALSE;
  return 0;
}

LRESULT CThemesWnd::OnOpen(WORD, WORD id, HWND, BOOL&) {
  OpenTheme(GetSelectedTheme(), id == 34205);
  return 0;
}

LRESULT CThemesWnd::OnRemove(WORD, WORD, HWND, BOOL&) {
  RemoveTheme(GetSelectedTheme());
  return 0;
}

LRESULT CThemesWnd::OnSync(WORD, WORD id, HWND, BOOL&) {
  const long theme = GetSelectedTheme();
  if (theme > 0)
    if (HWND frame = GetFrameWnd()) ::SendMessageW(frame, kMsgSyncRequest, static_cast<WPARAM>(theme), id == 34030 ? 4 : 6);
  return 0;
}

LRESULT CThemesWnd::OnErrorReport(WORD, WORD id, HWND, BOOL&) {
  const long theme = GetSelectedTheme();
  if (theme <= 0 || !m_man) return 0;
  MThemeExPtr read;
  // Only the read is guarded: a theme that cannot be read ends the command silently, while errors
  // from sending a report are not caught here.
  try {
    read = m_man->GetThemes()->Read(theme);
  } catch (const mySTL::Error&) {
    return 0;
  }
  if (!read.get()) return 0;
  if (id == 34372)
    SendSyncErrorReport(u"Theme Info", *read);
  else
    SendThemeInfoReport(*read);
  return 0;
}

LRESULT CThemesWnd::OnToFrame(WORD, WORD id, HWND, BOOL&) {
  // Posted, not sent: this handler returns before the frame acts on the command.
  if (HWND frame = GetFrameWnd()) ::PostMessageW(frame, WM_COMMAND, id, 0);
  return 0;
}

// ---- keeping rows current.

void CThemesWnd::RefreshItems(const std::vector<long>& ids) {
  if (!m_man) return;
  for (long id : ids) {
    const int row = FindItemByData(id);
    if (row < 0) continue;
    // The found row is passed to replace it in place, where InsertItem passes -1 for a new one.
    // The try sits inside the loop so that one unreadable theme does not keep the others from
    // being refreshed.
    try {
      MThemeExPtr theme = m_man->GetThemes()->Read(id);
      AddItemFull(MListRecord(id, theme.get()), row);
    } catch (const mySTL::Error&) {
      LogCaughtError("themes list: refreshing a row");
    }  // a theme that cannot be read keeps its old row
  }
}

int CThemesWnd::InsertItem(long id) {
  if (!m_man) return -1;
  try {
    MThemeExPtr theme = m_man->GetThemes()->Read(id);
    return AddItemFull(MListRecord(id, theme.get()), -1);
  } catch (const mySTL::Error&) {
    return -1;
  }
}

void CThemesWnd::Refresh(MRefreshHint* hint) {
  if (!hint) {
    FillRows();
    return;
  }
  if (hint->sourceWnd && hint->sourceWnd == m_hWnd) return;
  if (hint->entityType != entTheme || hint->ids.empty()) return;
  std::vector<long> ids(hint->ids.begin(), hint->ids.end());
  try {
    switch (hint->action) {
      case MRefreshHint::Created:
        for (long id : ids) RefreshInsertItem(id);
        SelectItems(ids);
        break;
      case MRefreshHint::Changed:
      case MRefreshHint::StateChanged:
        for (long id : ids) RefreshInsertItem(id);
        break;
      case MRefreshHint::Deleted:
        RemoveItems(ids);
        break;
      default:
        break;
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("themes list: refreshing");
  }
}

// ---- themes in progress.

LRESULT CThemesWnd::OnCreate() {
  CThemesWndBase::OnCreate();
  // The index stays -1 until this has run, and AnimateProgress does nothing while it is negative.
  m_stateImageList = AddImageList(m_stateIml);
  return 0;
}

void CThemesWnd::FillRows() {
  CThemesWndBase::FillRows();
  UpdateProgressMarks();
}

void CThemesWnd::UpdateProgressMarks() {
  if (!m_hWnd) return;
  if (!ThemesInProgress::IsAnyRunning()) {
    if (m_timer) {
      ::KillTimer(m_hWnd, kAnimationTimer);
      m_timer = 0;
    }
    std::vector<long> done;
    // The swap empties m_inProgress before the rows are rebuilt, so InProgress() no longer names
    // these themes while RefreshItems runs.
    done.swap(m_inProgress);
    for (long theme : done) {
      const int row = FindItemByData(theme);
      if (row >= 0) SetItemTextItalic(row, false);
    }
    if (!done.empty()) RefreshItems(done);
    m_serverImages.Clear();
    m_localImages.Clear();
    return;
  }
  std::vector<long> finished;
  const int count = GetItemCount();
  for (int row = 0; row < count; ++row) {
    const long theme = GetItemData(row);
    const bool running = ThemesInProgress::KindOfTheme(theme) != 0;
    // Looked up anew for each row, since push_back and erase invalidate iterators. With rows 5, 7,
    // 9, a list of {5, 7} and 7 and 9 running, 5 leaves, 7 is untouched and 9 joins, giving {7,
    // 9}. A listed theme whose row was just refilled gets its italics and image back from the next
    // tick.
    auto listed = std::find(m_inProgress.begin(), m_inProgress.end(), theme);
    if (running && listed == m_inProgress.end()) {
      m_inProgress.push_back(theme);
      SetItemTextItalic(row, true);
      InvalidateItem(row);
    } else if (!running && listed != m_inProgress.end()) {
      m_inProgress.erase(listed);
      SetItemTextItalic(row, false);
      finished.push_back(theme);
    }
  }
  // Done after the walk, because it rewrites rows; it also replaces the turning image by the
  // normal one.
  if (!finished.empty()) RefreshItems(finished);
  // The image ranges are set only when the timer starts, so later calls do not restart the
  // turning. If SetTimer fails, m_timer stays 0 and the next call tries again.
  if (!m_timer) {
    m_serverImages.Init(CKelmirStateIml::Icon_SyncFirst, CKelmirStateIml::Icon_SyncLast);
    m_localImages.Init(CKelmirStateIml::Icon_LocalSyncFirst, CKelmirStateIml::Icon_LocalSyncLast);
    m_timer = ::SetTimer(m_hWnd, kAnimationTimer, kAnimationPeriod, nullptr);
  }
}

void CThemesWnd::AnimateProgress() {
  if (GetImgColumn() < 0 || m_stateImageList < 0) return;
  // Both indexes advance once per tick, not per row, so rows of the same kind show the same image.
  const int server = m_serverImages.GetNext();
  const int local = m_localImages.GetNext();
  for (long theme : m_inProgress) {
    const int row = FindItemByData(theme);
    if (row < 0) continue;
    const int image = ThemesInProgress::KindOfTheme(theme) == 1 ? server : local;
    SetItemValue(row, GetImgColumn(), CMLImage(image, CString(), m_stateImageList, true));
    // Set again on each tick, because a refresh may have rebuilt the row without italics.
    SetItemTextItalic(row, true);
    InvalidateItem(row);
  }
}

LRESULT CThemesWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kAnimationTimer) {
    handled = FALSE;
    return 0;
  }
  AnimateProgress();
  return 0;
}

// ---- dragging themes.

bool CThemesWnd::DragSelectedThemes() {
  std::vector<long> ids;
  GetSelIetms(ids);
  if (ids.empty()) return false;
  // Themes lie in no theme: the block carries theme id 0. The data object is given no
  // data manager, which would stamp the current theme into it (and the manager has
  // none logged in).
  try {
    const HRESULT hr = DragIds(nullptr, ids, gKelmirThemesClipFrmt, 0);
    if (FAILED(hr)) ShowInfo(_com_error(hr));
  } catch (const mySTL::Error& error) {
    ShowInfo(error);
  }
  // True even when the drag failed: the answer tells OnNotify that there was a selection to drag,
  // not that a drop took place.
  return true;
}

LRESULT CThemesWnd::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (!header || header->code != static_cast<UINT>(CMultiLinesListBoxImpl::MLN_BEGINDRAG)) {
    handled = FALSE;
    return 0;
  }
  return DragSelectedThemes() ? 1 : 0;
}
