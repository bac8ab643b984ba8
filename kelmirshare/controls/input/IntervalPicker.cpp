// The date and time interval of a dialog (see DatePicker.h).
#include <cmath>

#include "kelmirshare/controls/input/DatePicker.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "platform/wtl/CtrlWrappers.h"

namespace {
constexpr int kIntervalMessage = 1019;
constexpr int kNoTimeMessage = 1020;
// The small addend is just under a millisecond in days. A midnight that arithmetic left slightly
// low, such as 44999.999999999, still counts as day 45000.
double Whole(double date) { return std::floor(date + 1e-8); }
}  // namespace

void CDTIntervalPicker::Init(HWND dialog, UINT startDateId, UINT endDateId, UINT startTimeId, UINT endTimeId) {
  m_dialog = dialog;
  m_startDateId = startDateId;
  m_endDateId = endDateId;
  m_startTimeId = startTimeId;
  m_endTimeId = endTimeId;
  // A control the dialog doesn't have is passed as kNone and leaves a null handle, which the time
  // methods test before they do anything.
  m_startTimeCombo = startTimeId != kNone ? ::GetDlgItem(dialog, static_cast<int>(startTimeId)) : nullptr;
  m_endTimeCombo = endTimeId != kNone ? ::GetDlgItem(dialog, static_cast<int>(endTimeId)) : nullptr;
  // The pickers are attached before FillTimes, which reaches IsOneDayInterval and so looks at the
  // end picker.
  m_startPicker.SubclassWindow(::GetDlgItem(dialog, static_cast<int>(startDateId)));
  if (endDateId != kNone) m_endPicker.SubclassWindow(::GetDlgItem(dialog, static_cast<int>(endDateId)));
  m_start = CTime(m_workStart);
  FillTimes();
  CalcDateInterval();
}

void CDTIntervalPicker::SetWorkTime(int startHour, int endHour) {
  m_workStart = startHour;
  m_workEnd = endHour;
  // Only the lists are rebuilt; the start time already set stays, and the end goes back to half an
  // hour after it.
  FillTimes();
}

void CDTIntervalPicker::CalcDateInterval() {
  if (m_startPicker.IsEmpty() || !m_endPicker.m_hWnd || m_endPicker.IsEmpty()) {
    // -1 means that no distance is known, and OnDateChanged then doesn't move the end along with
    // the start.
    m_distance = -1;
    return;
  }
  // Whole days between the two dates, without the times. OnDateChanged uses it to keep the length
  // of the interval when the start moves.
  m_distance = static_cast<int>(Whole(m_endPicker.GetDate()) - Whole(m_startPicker.GetDate()));
}

// Without an end date picker the times lie in the start's day.
bool CDTIntervalPicker::IsOneDayInterval() const {
  if (!m_endPicker.m_hWnd) return true;
  return Whole(m_endPicker.GetDate()) == Whole(m_startPicker.GetDate());
}

CString CDTIntervalPicker::ComboText(HWND combo, bool selected) {
  // While CBN_SELCHANGE is handled the edit still shows the old text, so the caller asks for the
  // selected entry. With selected false, or with nothing selected, the edit's text is read.
  int sel = selected ? static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0)) : -1;
  if (sel >= 0) {
    CString text;
    WTL::CComboBox(combo).GetLBText(sel, text);
    return text;
  }
  int n = ::GetWindowTextLengthW(combo);
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  ::GetWindowTextW(combo, buf.data(), n + 1);
  return CString(buf.c_str());
}

// Selects the entry that starts with the time, else writes the time into the edit.
void CDTIntervalPicker::ShowTimeIn(HWND combo, const CTime& time, bool withDuration) {
  const CString& text = time.StrRep();
  // CB_FINDSTRING matches the beginning of an entry, so a bare time also finds an end entry that
  // has its duration after it. An empty text isn't searched for.
  int index = text.IsEmpty() ? -1 : static_cast<int>(::SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                                                    reinterpret_cast<LPARAM>(static_cast<const char16_t*>(text))));
  if (index >= 0) {
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  } else {
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // A time between the half hours, such as 09:10 in the start list, has no entry and is written
    // as text. This must follow the clearing of the selection, which also empties the edit.
    CString shown = withDuration ? time.StrRepWithDuring(m_start, IsOneDayInterval()) : text;
    ::SetWindowTextW(combo, shown);
  }
}

void CDTIntervalPicker::FillTimes() {
  if (!m_startTimeCombo) return;
  ::SendMessageW(m_startTimeCombo, CB_RESETCONTENT, 0, 0);
  // Makes 48 entries, from 00:00 to 23:30.
  for (int h = 0; h < 24; ++h)
    for (int m : {0, 30})
      ::SendMessageW(m_startTimeCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<const char16_t*>(CTime(h, m).StrRep())));
  ShowTimeIn(m_startTimeCombo, m_start, false);
  // The end starts out half an hour after the start, and InitEndTime sets m_during from that.
  InitEndTime(m_start + 30, CTime(0, 0), false);
}

void CDTIntervalPicker::InitEndTime(const CTime& first, const CTime& duration, bool keepEnd) {
  if (!m_endTimeCombo) return;
  ::SendMessageW(m_endTimeCombo, CB_RESETCONTENT, 0, 0);
  // Asked once for the whole list, since it decides how each entry's duration is written.
  bool oneDay = IsOneDayInterval();
  CTime t = first;
  // The list normally ends at the limit time: from 00:00 that takes 49 entries. The bound ends the
  // loop even if t never reports the limit.
  for (int guard = 0; guard < 100; ++guard) {
    CString text = t.StrRepWithDuring(m_start, oneDay);
    ::SendMessageW(m_endTimeCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<const char16_t*>(text)));
    if (t.IsLimitTime()) break;
    t += 30;  // stops at 23:59
  }
  // With keepEnd the list is rebuilt around the present end, and m_during is left to the caller.
  if (!keepEnd) {
    // Nothing later can be offered when the first entry is already the limit, so the duration
    // isn't applied.
    if (first.IsLimitTime())
      m_end = first;
    else
      m_end = !duration ? first : first - 30 + duration;
    // Worked out from the end just set, not copied from duration, so the two stay in step.
    m_during = m_end - m_start;
  }
  // Comes after the list is filled, because it looks for the end among the new entries.
  ShowTimeIn(m_endTimeCombo, m_end, true);
}

void CDTIntervalPicker::SetStartTime(CTime time, bool keepEnd) {
  if (!m_startTimeCombo) return;
  // The new time takes over the present permission to be empty, which the assignment to m_start
  // would otherwise replace.
  time.AllowEmpty(m_start.IsAllowEmpty());
  // A time whose text was no time stays invalid (a copy of it keeps no hours to check).
  if (time.IsValid()) time.Check(0, 24);
  m_start = time;
  ShowTimeIn(m_startTimeCombo, m_start, false);
  // On one day the end moves with the start unless keepEnd is set. With 09:00 to 10:00 and a new
  // start of 11:00, the list begins at 11:30 and the end becomes 11:30 - 30 + 60 minutes = 12:00.
  // Over several days the end belongs to another date and stays.
  if (m_start.IsValid() && !m_start.IsEmpty() && m_end.IsValid() && !m_end.IsEmpty() && IsOneDayInterval()) {
    InitEndTime(m_start + 30, m_during, keepEnd);
    m_during = m_end - m_start;
  }
}

void CDTIntervalPicker::SetEndTime(CTime time, bool noAdjust) {
  if (!m_endTimeCombo) return;
  time.AllowEmpty(m_end.IsAllowEmpty());
  // A time whose text was no time stays invalid (a copy of it keeps no hours to check).
  if (time.IsValid()) time.Check(0, 24);
  m_end = time;
  ShowTimeIn(m_endTimeCombo, m_end, true);
  // noAdjust is for callers such as SetEndDate that set the end and want the start left alone.
  if (!noAdjust && !m_start.IsEmpty() && !m_end.IsEmpty() && m_end.IsValid()) {
    if (!m_start.IsValid()) return;
    // An end at or before the start on the same day moves the start to half an hour before it.
    // With a start of 10:00, an m_during of 30 minutes and a new end of 09:00, the start becomes
    // 08:30. SetStartTime also sets the end again from m_during, here to 09:00.
    if (m_end <= m_start && IsOneDayInterval()) SetStartTime(m_end - 30, false);
  }
  if (m_start.IsValid() && m_end.IsValid() && !m_start.IsEmpty() && !m_end.IsEmpty() && IsOneDayInterval())
    m_during = m_end - m_start;
}

// For a choice from a list. The combo box already shows the chosen entry, so only the other end of
// the interval is adjusted.
void CDTIntervalPicker::OnTimeChanged(UINT id) {
  if (id == m_startTimeId && m_startTimeCombo) {
    CTime t;
    // The permission to be empty is set before the text is parsed, so it is already in force when
    // FromStr reads it.
    t.AllowEmpty(m_start.IsAllowEmpty());
    t.FromStr(ComboText(m_startTimeCombo, true));
    m_start = t;
    if (m_start.IsValid() && IsOneDayInterval()) {
      // m_during still holds the old length here, so the end moves along with the start.
      InitEndTime(m_start + 30, m_during, false);
      m_during = m_end - m_start;
    }
  } else if (id == m_endTimeId && m_endTimeCombo) {
    CTime t;
    t.AllowEmpty(m_end.IsAllowEmpty());
    t.FromStr(ComboText(m_endTimeCombo, true));
    m_end = t;
    if (m_end.IsValid() && IsOneDayInterval()) m_during = m_end - m_start;
  }
}

// For typed text, once the user leaves the field. It goes through SetStartTime or SetEndTime,
// which also write the time back into the combo box.
void CDTIntervalPicker::OnEditChange(UINT id) {
  CTime t;
  if (id == m_startTimeId && m_startTimeCombo) {
    t.AllowEmpty(m_start.IsAllowEmpty());
    t.FromStr(ComboText(m_startTimeCombo, false));
    SetStartTime(t, false);
  } else if (id == m_endTimeId && m_endTimeCombo) {
    t.AllowEmpty(m_end.IsAllowEmpty());
    t.FromStr(ComboText(m_endTimeCombo, false));
    SetEndTime(t, false);
  }
}

void CDTIntervalPicker::OnDateChanged(UINT id) {
  bool startChanged = id == m_startDateId;
  bool endChanged = id == m_endDateId && m_endPicker.m_hWnd;
  // The picker's IsValid returns an error code, so 0 means a good date.
  bool startValid = m_startPicker.IsValid(false) == 0;
  if (!m_startPicker.IsEmpty() && m_endPicker.m_hWnd) {
    // The first start date chosen is copied into an empty end date, which makes the distance 0.
    if (startChanged && startValid && m_endPicker.IsEmpty()) {
      m_endPicker.SetDate(m_startPicker.GetDate());
      CalcDateInterval();
    } else if (startChanged && startValid && m_distance != -1) {
      // The end follows the start at the same distance: three days apart, a start moved to day 10
      // puts the end on day 13.
      double end = Whole(m_startPicker.GetDate()) + m_distance;
      // m_range is the first day no longer allowed, and 0 means no limit. The end stops at the day
      // before it, while m_distance keeps its value.
      if (m_range && end >= m_range) end = m_range - 1;
      m_endPicker.SetDate(end);
    } else if (endChanged && !m_endPicker.IsEmpty() && m_endPicker.IsValid(false) == 0) {
      // An end date before the start pulls the start back to the same day.
      if (Whole(m_endPicker.GetDate()) < Whole(m_startPicker.GetDate())) {
        m_startPicker.SetDate(m_endPicker.GetDate());
        m_distance = 0;
      } else {
        m_distance = static_cast<int>(Whole(m_endPicker.GetDate()) - Whole(m_startPicker.GetDate()));
      }
    }
  }
  // Where the start time may be empty it follows its date: clearing the date clears the time, and
  // a new date fills an empty time with the start of work. A time already entered is kept.
  if (startChanged && m_startTimeCombo && m_start.IsAllowEmpty()) {
    CTime t = m_start;
    if (m_startPicker.IsEmpty())
      t.SetEmpty(true);
    else if (startValid && t.IsEmpty())
      t = CTime(m_workStart);
    SetStartTime(t, false);
  }
  if (endChanged && m_endTimeCombo && m_end.IsAllowEmpty()) {
    CTime t = m_end;
    if (m_endPicker.IsEmpty())
      t.SetEmpty(true);
    else if (m_endPicker.IsValid(false) == 0 && t.IsEmpty())
      t = m_start.IsEmpty() ? CTime(m_workStart) : m_start + 30;
    SetEndTime(t, false);
  }
  // Runs after both dates and times are settled, since a changed date can turn a one-day interval
  // into a longer one or back.
  if (m_start.IsValid() && !m_start.IsEmpty()) {
    if (IsOneDayInterval()) {
      // Times that were in order over several days may not be on one day; the end is then set
      // again from m_during.
      if (m_start >= m_end) InitEndTime(m_start + 30, m_during, false);
      m_during = m_end - m_start;
    } else {
      // On a later day the end may be earlier than the start's hour, so the list begins at the
      // start of work and the end stays.
      InitEndTime(CTime(m_workStart), m_during, true);
    }
  }
}

CTime CDTIntervalPicker::TimeOfDay(double date) {
  // A day has 1440 minutes, so a fraction of 0.75 gives 1080, which is 18:00. Rounding matters
  // because most times have no exact fraction and cutting off could lose a minute.
  double minutes = std::round((date - Whole(date)) * 1440.0);
  int m = static_cast<int>(minutes);
  return CTime(m / 60, m % 60);
}

void CDTIntervalPicker::SetStartDate(double date) {
  m_startPicker.SetDate(Whole(date));
  // The distance is renewed before the times, so a later change of the start date moves the end by
  // the right number of days.
  if (m_endPicker.m_hWnd) CalcDateInterval();
  // A value up to kNoDateLimit carries no time, and the start time stays as it was.
  if (date > kNoDateLimit && m_startTimeCombo) SetStartTime(TimeOfDay(date), true);
  if (m_endTimeCombo) InitEndTime(IsOneDayInterval() ? m_start : CTime(m_workStart), m_during, true);
}

void CDTIntervalPicker::SetEndDate(double date) {
  if (!m_endPicker.m_hWnd) return;
  m_endPicker.SetDate(Whole(date));
  CalcDateInterval();
  if (m_endTimeCombo) {
    // The list is rebuilt first so that SetEndTime can find its entry there. Its noAdjust argument
    // keeps the start in place even if the end lies before it.
    InitEndTime(IsOneDayInterval() ? m_start + 30 : CTime(m_workStart), m_during, true);
    if (date > kNoDateLimit) SetEndTime(TimeOfDay(date), true);
  }
}

// Allowing an empty value also clears the date and time concerned, so dates to be shown have to be
// set after this call.
void CDTIntervalPicker::AllowEmpty(bool start, bool end) {
  // The permission comes before SetDate(0), so the picker already accepts an empty date when it is
  // cleared.
  m_startPicker.AllowEmptyDate(start);
  if (start && m_startPicker.m_hWnd) m_startPicker.SetDate(0);
  if (m_endPicker.m_hWnd) {
    m_endPicker.AllowEmptyDate(end);
    if (end) m_endPicker.SetDate(0);
  }
  m_start.AllowEmpty(start);
  if (start && m_startTimeCombo) {
    m_start.SetEmpty(true);
    ::SendMessageW(m_startTimeCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ::SetWindowTextW(m_startTimeCombo, u"");
  }
  // The end time's permission changes only together with an end date picker; without one the end
  // time is left as it is.
  if (m_endPicker.m_hWnd) {
    m_end.AllowEmpty(end);
    if (end && m_endTimeCombo) {
      m_end.SetEmpty(true);
      ::SendMessageW(m_endTimeCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      ::SetWindowTextW(m_endTimeCombo, u"");
    }
  }
  CalcDateInterval();
}

double CDTIntervalPicker::GetStartDate() const { return m_startPicker.GetDate() + GetStartTime(); }

double CDTIntervalPicker::GetEndDate() const {
  // Without an end date picker the result is 0, even if there is an end time.
  if (!m_endPicker.m_hWnd) return 0;
  return m_endPicker.GetDate() + GetEndTime();
}

int CDTIntervalPicker::IsValid(bool show) {
  int error = ipValid;
  HWND culprit = nullptr;
  // The first error found wins: dates, then times, then their order. The comparison at the end
  // thus runs only on parts that passed their own checks, and equal start and end are accepted.
  if (m_startPicker.IsValid(false)) {
    error = ipStartDate;
    culprit = m_startPicker;
  } else if (m_endPicker.m_hWnd && m_endPicker.IsValid(false)) {
    error = ipEndDate;
    culprit = m_endPicker;
  } else if (m_startTimeCombo && !m_start.IsValid()) {
    error = ipStartTime;
    culprit = m_startTimeCombo;
  } else if (m_endTimeCombo && !m_end.IsValid()) {
    error = ipEndTime;
    culprit = m_endTimeCombo;
  } else if (!m_negativeAllowed && m_endPicker.m_hWnd && !m_startPicker.IsEmpty() && !m_endPicker.IsEmpty() &&
             GetEndDate() < GetStartDate()) {
    error = ipEndBeforeStart;
    culprit = m_startPicker;
  }
  if (error && show) {
    // A time field whose text is no time says so with that text; the rest speak of
    // the interval.
    if (error == ipStartTime || error == ipEndTime)
      ShowError(m_dialog, kNoTimeMessage, static_cast<const char16_t*>(ComboText(culprit, false)));
    else
      ShowError(m_dialog, kIntervalMessage);
    // Set after the message box has closed, so the user lands in the field to correct.
    if (culprit) ::SetFocus(culprit);
  }
  return error;
}

void CDTIntervalPicker::EnableWindow(int enable) {
  for (HWND h : {m_startPicker.m_hWnd, m_endPicker.m_hWnd, m_startTimeCombo, m_endTimeCombo})
    if (h) ::EnableWindow(h, enable);
}

void CDTIntervalPicker::ShowTime(bool show) {
  for (HWND h : {m_startTimeCombo, m_endTimeCombo})
    if (h) ::ShowWindow(h, show ? SW_SHOW : SW_HIDE);
}

BOOL CDTIntervalPicker::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT&, DWORD dwMsgMapID) {
  // Only the dialog's default message map is served; alternate maps pass through.
  if (dwMsgMapID != 0) return FALSE;
  // A choice from the list is taken at once, typed text only when the field loses the focus, so
  // half-typed times aren't judged.
  if (uMsg == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) OnTimeChanged(LOWORD(wParam));
  if (uMsg == WM_COMMAND && HIWORD(wParam) == CBN_KILLFOCUS) OnEditChange(LOWORD(wParam));
  if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == DTN_DATETIMECHANGE)
    OnDateChanged(static_cast<UINT>(reinterpret_cast<NMHDR*>(lParam)->idFrom));
  // Reports the message as not handled, so the dialog's own handlers still get it.
  return FALSE;
}
