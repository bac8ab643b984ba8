/*
 * Shows the due reminders in a modeless dialog where they can be opened, snoozed or dismissed.
 * m_items holds the reminders; the list view mirrors it, each row carrying its entry's key as item
 * data. Changes take the same path: alter m_items, rebuild the rows with FillRows, update the
 * lower part with ShowDetails and, where rows may have gone, end with CloseIfEmpty. Snooze lengths
 * are days in the snooze control but minutes in the settings and in the calls to m_items.
 */
#include "quandel/ReminderDlg.h"

#include <cmath>

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ReminderThread.h"

namespace {

double Now() { return static_cast<double>(CDateTime()); }

}  // namespace

void CReminderDlg::ShowWindowNormal() {
  if (!IsOpen()) Create(nullptr);
  if (IsOpen()) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
}

LRESULT CReminderDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_view = GetDlgItem(kList);
  m_view.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  const CStringResArray titles(2183);
  const int widths[] = {220, 110, 110};
  for (int column = 0; column < 3; ++column) {
    const CString title = titles[column];
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.fmt = LVCFMT_LEFT;
    c.cx = widths[column];
    // The control copies the text during the insert, so the string may end with this pass of the
    // loop.
    c.pszText = const_cast<LPWSTR>(title.GetString());
    m_view.WTL::CListViewCtrl::InsertColumn(column, &c);
  }
  m_snooze.SubclassWindow(GetDlgItem(kSnooze));
  // The setting is in minutes and the control takes days: the default of 5 becomes 5 / 1440, about
  // 0.00347.
  m_snooze.SetDistance(static_cast<double>(ReadAppLong(u"Options", u"ReminderSnooze", 5)) / 1440.0);
  // The item's stored text is HTML: a read-only HTML view in the place of the text box.
  if (HWND box = GetDlgItem(kText)) {
    RECT rc{};
    ::GetWindowRect(box, &rc);
    POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
    ::ScreenToClient(m_hWnd, &tl);
    ::ScreenToClient(m_hWnd, &br);
    m_html = std::make_unique<CHtmlEdit>();
    if (m_html->Create(m_hWnd, WS_EX_STATICEDGE, RECT{tl.x, tl.y, br.x, br.y})) {
      m_html->SetReadOnly(true);
      m_html->SetBackgroundColor(::GetSysColor(COLOR_BTNFACE));
      ::SetWindowPos(m_html->m_hWnd, box, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      ::ShowWindow(box, SW_HIDE);
    } else {
      // Without the HTML view the text box stays visible, and ShowDetails fills that instead.
      m_html.reset();
    }
  }
  return TRUE;
}

LRESULT CReminderDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  // STM_SETICON returns the icon shown so far; ShowDetails created it for this dialog, so it is
  // destroyed here.
  if (HICON icon = reinterpret_cast<HICON>(SendDlgItemMessage(kIcon, STM_SETICON, 0, 0))) ::DestroyIcon(icon);
  if (m_snooze.m_hWnd && m_snooze.IsValid(false)) {
    // Rounds up to whole minutes after taking off a millionth: 5 minutes that come back from days
    // as 5.0000000001 stay 5 instead of becoming 6, while 4.5 still becomes 5.
    const long minutes = static_cast<long>(std::ceil(m_snooze.GetDistance() * 1440.0 - 1e-6));
    WriteAppLong(u"Options", u"ReminderSnooze", minutes);
  }
  return 0;
}

long CReminderDlg::SelectedKey() const {
  if (!m_view.m_hWnd) return 0;
  const long row = m_view.GetSingleSel();
  // 0 stands for no selection, and the button handlers test for it, so an entry must not have the
  // key 0.
  return row < 0 ? 0 : static_cast<long>(m_view.GetItemData(static_cast<int>(row)));
}

void CReminderDlg::FillRows() {
  // The selection is remembered by key, because row numbers change with the rebuild; if its entry
  // is gone, nothing is selected afterwards.
  const long selected = SelectedKey();
  m_view.DeleteAllItems();
  // One time for the whole pass, so that the cells of all rows refer to the same moment.
  const double now = Now();
  int selectRow = -1;
  for (long key : m_items.Keys()) {
    const int row = m_view.InsertItem(m_view.GetItemCount(), m_items.Cell(key, 0, now).GetString());
    m_view.SetItemData(row, static_cast<DWORD_PTR>(key));
    m_view.SetItemText(row, 1, m_items.Cell(key, 1, now).GetString());
    m_view.SetItemText(row, 2, m_items.Cell(key, 2, now).GetString());
    if (key == selected) selectRow = row;
  }
  if (selectRow >= 0) m_view.SelectItem(selectRow);
}

void CReminderDlg::ShowDetails() {
  const CReminderList::Entry* entry = m_items.Find(SelectedKey());
  SetDlgItemText(kTitle, entry ? entry->title.GetString() : u"");
  // The big list image of a task (0) or of any other article (1); none without a selection.
  HICON icon = nullptr;
  if (HIMAGELIST big = KelmirGUIPrimitives::GetImlListViewBig(); entry && big)
    icon = ImageList_GetIcon(big, entry->type == artTask ? 0 : 1, 0);
  // Setting the new icon, or null to clear it, returns the previous one, which would leak if it
  // were not destroyed.
  if (HICON old = reinterpret_cast<HICON>(SendDlgItemMessage(kIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0)))
    ::DestroyIcon(old);
  if (m_html && m_html->m_hWnd) {
    m_html->ShowText(entry ? entry->text : CString());
    ::ShowWindow(m_html->m_hWnd, entry ? SW_SHOW : SW_HIDE);
  } else {
    SetDlgItemText(kText, entry ? entry->text.GetString() : u"");
    ::ShowWindow(GetDlgItem(kText), entry ? SW_SHOW : SW_HIDE);
  }
}

void CReminderDlg::RefreshItem(long theme, long article) {
  if (!IsOpen()) return;
  m_items.RefreshItem(theme, article);
  FillRows();
  // When the rebuild left no selection, the first row is taken, so the details below have
  // something to show.
  if (m_view.GetSingleSel() < 0 && m_view.GetItemCount() > 0) {
    m_view.SelectItem(0);
    ::SetFocus(m_view.m_hWnd);
  }
  ShowDetails();
}

void CReminderDlg::CloseIfEmpty() {
  if (!m_items.IsEmpty() || !IsOpen()) return;
  // The reminder thread's notice is queued before the window goes. Callers put CloseIfEmpty last,
  // since the controls they fill no longer exist after it.
  ReminderThread::QueueDialogClosed();
  DestroyWindow();
}

void CReminderDlg::RemoveItem(long theme, long article) {
  if (!IsOpen()) return;
  m_items.RemoveItem(theme, article);
  FillRows();
  ShowDetails();
  CloseIfEmpty();
}

void CReminderDlg::RemoveArticle(long theme, long article) {
  // Tested before the wait, so a change to an article without a row here does not hold up the
  // dialog.
  if (!IsOpen() || !m_items.KeyOf(theme, article)) return;
  ::Sleep(m_delayMs);
  // The article is checked again rather than simply removed, so its row can stay if its reminder
  // still holds.
  m_items.RecheckArticle(theme, article, Now());
  FillRows();
  ShowDetails();
  CloseIfEmpty();
}

void CReminderDlg::RemoveThemeItems(long theme) {
  if (!IsOpen()) return;
  ::Sleep(m_delayMs);
  m_items.RecheckTheme(theme, Now());
  FillRows();
  ShowDetails();
  CloseIfEmpty();
}

LRESULT CReminderDlg::OnSnooze(WORD, WORD, HWND, BOOL&) {
  const long key = SelectedKey();
  if (!key || !m_snooze.IsValid(true)) return 0;
  // The control's days are turned into minutes, so 0.5 becomes 720.
  m_items.Snooze(key, m_snooze.GetDistance() * 1440.0, Now());
  FillRows();
  ShowDetails();
  CloseIfEmpty();
  return 0;
}

LRESULT CReminderDlg::OnSnoozeAll(WORD, WORD, HWND, BOOL&) {
  if (!m_snooze.IsValid(true)) return 0;
  CWaitCursorScope wait;
  const double minutes = m_snooze.GetDistance() * 1440.0;
  // The keys are copied first, so the loop does not depend on a list that Snooze may change under
  // it.
  const std::vector<long> keys = m_items.Keys();
  // The first change the database refuses ends the round: its error was shown once,
  // and the rows not yet changed stay with it.
  for (long key : keys)
    if (!m_items.Snooze(key, minutes, Now())) break;
  FillRows();
  ShowDetails();
  CloseIfEmpty();
  return 0;
}

LRESULT CReminderDlg::OnDismiss(WORD, WORD, HWND, BOOL&) {
  const long key = SelectedKey();
  if (!key) return 0;
  m_items.Dismiss(key);
  FillRows();
  ShowDetails();
  CloseIfEmpty();
  return 0;
}

LRESULT CReminderDlg::OnDismissAll(WORD, WORD, HWND, BOOL&) {
  // Any answer but Yes leaves the reminders untouched.
  if (ShowWarning(2185, MB_YESNO, true, 0, IDYES) != IDYES) return 0;
  const std::vector<long> keys = m_items.Keys();
  for (long key : keys)
    if (!m_items.Dismiss(key)) break;  // as snooze all: one refusal, one box
  FillRows();
  ShowDetails();
  CloseIfEmpty();
  return 0;
}

void CReminderDlg::Open(long key) {
  const CReminderList::Entry* entry = m_items.Find(key);
  // The entry may have gone since the row was drawn; then nothing is opened.
  if (!entry) return;
  if (HWND frame = GetFrameWnd())
    ::SendMessageW(frame, kMsgShowArticle, static_cast<WPARAM>(entry->article), static_cast<LPARAM>(entry->theme));
}

LRESULT CReminderDlg::OnOpen(WORD, WORD, HWND, BOOL&) {
  if (const long key = SelectedKey()) Open(key);
  return 0;
}

LRESULT CReminderDlg::OnItemChanged(int, LPNMHDR header, BOOL&) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  // Checks both states, so losing the selection updates the details as well as gaining it; moving
  // from one row to another can therefore run ShowDetails twice.
  if ((change->uNewState | change->uOldState) & LVIS_SELECTED) ShowDetails();
  return 0;
}

LRESULT CReminderDlg::OnDoubleClick(int, LPNMHDR header, BOOL&) {
  const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
  // A double click outside the rows comes with the item -1 and is ignored.
  if (activate->iItem >= 0) Open(static_cast<long>(m_view.GetItemData(activate->iItem)));
  return 0;
}
