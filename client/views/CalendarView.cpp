/*
 * Connects the shared calendar window to the client's article commands. The lists report clicks as
 * messages carrying an article id or a day and row, and the handlers turn these into opened
 * events, new events or a context pane update. Day changes take another path: OpenDay moves the
 * month calendar's selection and feeds the window the notification that makes the lists follow.
 * The window and its lists must exist before hints or date presses can act, so OnCreate finishes
 * the base creation first. Handlers that open, create or refresh events catch data errors
 * themselves.
 */
#include "client/views/CalendarView.h"

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ClientLog.h"
#include "client/FloatWnd.h"
#include "client/MainView.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/wtl/CtrlWrappers.h"

using namespace QelDataMan;

CCalendarViewWnd::CCalendarViewWnd(MManagerEx* man) : CCalendarSimpleWnd(thmCurrentTheme), m_man(man) {}

CCalendarViewWnd::~CCalendarViewWnd() = default;

MManagerEx& CCalendarViewWnd::GetDataManager() {
  if (!m_man) mySTL::ThrowNotInitialized();
  return *m_man;
}

LRESULT CCalendarViewWnd::OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
  LRESULT result = 0;
  // The message map stops at this class's own WM_CREATE handler, so the base has to be given the
  // message by hand; without it the lists used below would not be created.
  CCalendarSimpleWnd::ProcessWindowMessage(m_hWnd, msg, wParam, lParam, result, 0);
  if (result == -1) return result;
  // The month calendar whose selection drives the lists: its notifications come to
  // this window as to its parent.
  m_ownMonth = ::CreateWindowExW(0, MONTHCAL_CLASSW, u"", WS_CHILD | MCS_DAYSTATE | MCS_MULTISELECT, 0, 0, 0, 0,
                                 m_hWnd, nullptr, nullptr, nullptr);
  if (m_ownMonth) InitCalendar(m_ownMonth);
  // Routes the week list's messages through message map 1, where OnWeekButtonDown sees a press
  // before the list does.
  if (GetWeekList().m_hWnd) m_weekHook.SubclassWindow(GetWeekList().m_hWnd);
  return result;
}

void CCalendarViewWnd::Open(const MPageParms& parms) {
  IViewContainerItem::Open(parms);
  Reload(true);
}

void CCalendarViewWnd::Refresh(MRefreshHint* hint) {
  if (!hint || hint->entityType != entArticle || !m_hWnd) return;
  try {
    // An error on one id ends the loop, and the ids after it are not refreshed.
    for (LONG id : hint->ids) {
      if (hint->action == MRefreshHint::Created || hint->action == MRefreshHint::Changed)
        UpdateChangedItem(id);
      else if (hint->action == MRefreshHint::Deleted)
        UpdateDeleteItem(id);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("calendar: refreshing events");
  }
}

LRESULT CCalendarViewWnd::OnOpenEvent(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const long id = static_cast<long>(wParam);
  if (!m_man || id <= 0) return 0;
  try {
    CArticleCmd cmd(m_man, id);
    if (cmd.GetArticleType() == artComment) {
      ArticleCmd_OpenComment(id, 2, *m_man);
      return 0;
    }
    // When the article cannot be opened, its properties are shown instead.
    if (!cmd.Open(m_hWnd, true, KeyState::IsCntr())) cmd.ShowProperties(0, true);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

LRESULT CCalendarViewWnd::OnNewEvent(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The lists send the day and the half-hour row of the free place; a double click
  // below the last row names no time, so it makes no event.
  const LONG day = static_cast<LONG>(wParam), row = static_cast<LONG>(lParam);
  if (!m_man || day <= 0 || row < 0 || row >= kHalfHoursPerDay) return 0;
  try {
    // The event stays unsaved until its window stores it.
    auto event = std::make_unique<MArticleEx>(m_man);
    m_man->GetArticles(queryEvents)->New(*event);
    const double start = CalendarData::CLN_NEW_EVENTParamToDat(day, row);
    QelDataMan::CEvent times(event.get());
    times.SetStartTime(start);
    // One row is 1/48 of a day, so the new event ends 30 minutes after its start.
    times.SetEndTime(start + 1.0 / kHalfHoursPerDay);
    NewEventWnd(*m_man, std::move(event));
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return 0;
}

LRESULT CCalendarViewWnd::OnSelChange(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const long id = static_cast<long>(wParam);
  if (id > 0) ShowArticleContext(id);
  return 0;
}

LRESULT CCalendarViewWnd::OnWeekButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // Cleared first so that each early return still passes the press on to the list.
  handled = FALSE;
  CCalendarWeekList& weeks = GetWeekList();
  if (!IsListWeekView()) return 0;
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  LONG day = -1, event = -1;
  RECT cell{};
  if (!weeks.HitTest(pt, day, event, &cell) || day <= 0) return 0;
  const int dateLine = GetViewType() == CalendarData::vtMonth ? weeks.GetMonthLineHeight() + 1 : kWeekDateLine;
  // In the week view a box whose top is 100 takes presses up to y 118 as its date; 119 already
  // belongs to the events.
  if (pt.y >= cell.top + dateLine) return 0;
  handled = TRUE;
  OpenDay(day);
  return 0;
}

void CCalendarViewWnd::OpenDay(LONG day) {
  HWND month = GetMonthCalendar();
  if (!month) return;
  SetViewType(CalendarData::vtDay);
  NMSELCHANGE change{};
  change.nmhdr.hwndFrom = month;
  change.nmhdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(month));
  change.nmhdr.code = MCN_SELCHANGE;
  // The pointer leads into a temporary that ends with this statement, so the value is copied here.
  change.stSelStart = *static_cast<SYSTEMTIME*>(CDateTime(static_cast<double>(day)));
  change.stSelEnd = change.stSelStart;
  SYSTEMTIME range[2] = {change.stSelStart, change.stSelEnd};
  ::SendMessageW(month, MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(range));
  ::SendMessageW(m_hWnd, WM_NOTIFY, change.nmhdr.idFrom, reinterpret_cast<LPARAM>(&change));
}
