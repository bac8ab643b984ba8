// Dates typed as text: CDatePicker shows one date in a date-time picker control
// through a single callback field ("XX") whose text it keeps, lets the user type the
// date in an edit laid over the control while it has the focus (parsed with the
// user's locale when the edit closes; Up and Down step the field under the caret),
// and can hold no date when the caller allows it. CDTIntervalPicker ties a start
// and an optional end date picker and two optional time combo boxes of a dialog
// into an interval that keeps its length while either end moves.
//
// The dialog reflects the date controls' notifications to them (REFLECT_NOTIFICATIONS)
// and chains its messages to the interval picker.
#pragma once

#include <string>

#include "kelmirshare/foundation/DateTime.h"
#include "platform/text/CString.h"
#include "platform/wtl/BarWrappers.h"

class CDatePicker;

// OLE dates up to this one (1970-01-02) mean no date.
constexpr double kNoDateLimit = 25570.0;

// The edit over the control while it has the focus.
class CDTEdit : public ATL::CWindowImpl<CDTEdit> {
 public:
  explicit CDTEdit(CDatePicker& picker) : m_picker(picker) {}
  // The same step as Down (true) or Up (false); the focus goes back to the picker.
  void ProcessUpDown(bool down);

  int m_step = 0;   // 0 none, +1/-1 the field at the caret, +2/-2 the whole date by a day
  int m_caret = 0;  // where the step was asked

  BEGIN_MSG_MAP(CDTEdit)
    MESSAGE_HANDLER(WM_CHAR, OnChar)
    MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    MESSAGE_HANDLER(WM_SYSKEYDOWN, OnSysKeyDown)
  END_MSG_MAP()

 private:
  LRESULT OnChar(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSysKeyDown(UINT, WPARAM, LPARAM, BOOL&);
  void OpenCalendar();
  CDatePicker& m_picker;
};

// The hook on the control's dropped-down calendar.
class CDTMonthCal : public ATL::CWindowImpl<CDTMonthCal> {
 public:
  int m_tabDirection = 0;  // 0 not left by Tab, 1 forward, 2 backward

  BEGIN_MSG_MAP(CDTMonthCal)
    MESSAGE_HANDLER(WM_CHAR, OnChar)
    MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  END_MSG_MAP()

 private:
  LRESULT OnChar(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    bHandled = wParam == VK_TAB;
    return 0;
  }
  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return DLGC_WANTALLKEYS; }
  LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
};

class CDatePicker : public ATL::CWindowImpl<CDatePicker, WTL::CDateTimePickerCtrl> {
 public:
  enum Error { dpValid = 0, dpInvalidDate = 1 };

  CDatePicker();
  ~CDatePicker() override;
  CDatePicker(const CDatePicker&) = delete;
  CDatePicker& operator=(const CDatePicker&) = delete;

  // Attaches to a picker control (sends it the format "XX").
  BOOL SubclassWindow(HWND hwnd);

  void AllowEmptyDate(bool allow) { m_emptyAllowed = allow; }
  bool IsEmptyAllowed() const { return m_emptyAllowed; }
  bool IsEmpty() const { return m_empty; }
  bool IsCalDisplayed() const { return m_calShown; }
  // An OLE date; up to 25570.0 (1970-01-02) means no date (taken only when empty
  // dates are allowed).
  void SetDate(double date);
  // 0 when empty; else the whole day.
  double GetDate() const;
  // 0 when valid; else (with show: message 1 and the focus on the control) 1.
  int IsValid(bool show);
  // The text the control shows.
  const CString& GetText() const { return m_text; }
  HWND GetEdit() const { return m_edit.m_hWnd; }

  static const CString& GetNoneString();

  BEGIN_MSG_MAP(CDatePicker)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    COMMAND_CODE_HANDLER(EN_KILLFOCUS, OnEditKillFocus)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(DTM_SETSYSTEMTIME, OnSetSystemTime)
    REFLECTED_NOTIFY_CODE_HANDLER(DTN_DATETIMECHANGE, OnDateChange)
    REFLECTED_NOTIFY_CODE_HANDLER(DTN_FORMATQUERYW, OnFormatQuery)
    REFLECTED_NOTIFY_CODE_HANDLER(DTN_FORMATW, OnFormat)
    REFLECTED_NOTIFY_CODE_HANDLER(DTN_DROPDOWN, OnDropDown)
    REFLECTED_NOTIFY_CODE_HANDLER(DTN_CLOSEUP, OnCloseUp)
  END_MSG_MAP()

  // The user's short date steps (exposed for the interval picker and the tests).
  bool ProcessUpDown(SYSTEMTIME& st, int step, int caret);
  static bool ParseDate(const CString& text, SYSTEMTIME& st);

 private:
  friend class CDTEdit;
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEditKillFocus(WORD, WORD, HWND, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetSystemTime(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDateChange(int, NMHDR*, BOOL&);
  LRESULT OnFormatQuery(int, NMHDR*, BOOL&);
  LRESULT OnFormat(int, NMHDR*, BOOL&);
  LRESULT OnDropDown(int, NMHDR*, BOOL&);
  LRESULT OnCloseUp(int, NMHDR*, BOOL&);
  void BeginEdit();
  void RewriteDateStr(const SYSTEMTIME& st);
  void SendFormat();

  bool m_valid = true;
  bool m_empty = false;
  bool m_emptyAllowed = false;
  CString m_text;
  bool m_calShown = false;
  CDTEdit m_edit{*this};
  CDTMonthCal m_cal;
  bool m_clickPending = false;
  short m_clickX = 0;
  int m_selStart = -1, m_selEnd = -1;
};

// A start date picker, an optional end date picker and two optional time combo boxes
// of one dialog as one interval: moving the start moves the end by the same number
// of days (never to or past the range limit); in one day, moving the start time moves
// the end time by the same amount; the time lists run in 30-minute steps, the end
// list from half an hour after the start with each entry's duration.
class CDTIntervalPicker {
 public:
  enum Error { ipValid = 0, ipStartDate = 1, ipStartTime = 2, ipEndDate = 4, ipEndTime = 8, ipEndBeforeStart = 16 };
  static constexpr UINT kNone = static_cast<UINT>(-1);

  void Init(HWND dialog, UINT startDateId, UINT endDateId = kNone, UINT startTimeId = kNone, UINT endTimeId = kNone);
  void AllowEmpty(bool start, bool end);
  void AllowEmpty(bool both) { AllowEmpty(both, both); }
  void AllowNegativeDistance(bool allow) { m_negativeAllowed = allow; }
  // An exclusive upper bound (a whole OLE date) for an end date moved by the picker.
  void SetRange(long limit) { m_range = limit; }
  void SetWorkTime(int startHour, int endHour);

  void SetStartDate(double date);
  void SetEndDate(double date);
  double GetStartDate() const;
  double GetEndDate() const;
  double GetStartTime() const { return m_startTimeCombo ? static_cast<double>(m_start) : 0.0; }
  double GetEndTime() const { return m_endTimeCombo ? static_cast<double>(m_end) : 0.0; }

  int IsValid(bool show);
  int IsStartValid(bool show) { return m_startPicker.IsValid(show); }
  int IsEndValid(bool show) { return m_endPicker.m_hWnd ? m_endPicker.IsValid(show) : 0; }
  bool IsStartEmpty() const { return m_startPicker.IsEmpty(); }
  bool IsEndEmpty() const { return !m_endPicker.m_hWnd || m_endPicker.IsEmpty(); }
  bool IsStartTimeEmpty() const { return m_start.IsEmpty(); }
  bool IsEndTimeEmpty() const { return m_end.IsEmpty(); }

  CDatePicker& GetStartDateCtrl() { return m_startPicker; }
  CDatePicker& GetEndDateCtrl() { return m_endPicker; }
  UINT GetStartDateId() const { return m_startDateId; }
  UINT GetEndDateId() const { return m_endDateId; }
  UINT GetStartTimeId() const { return m_startTimeId; }
  UINT GetEndTimeId() const { return m_endTimeId; }
  int GetDistance() const { return m_distance; }

  void EnableWindow(int enable);
  void ShowTime(bool show);

  // The dialog chains its messages here; answers FALSE so that the dialog's own map
  // (and the reflection to the date controls) sees them too.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD dwMsgMapID = 0);

 private:
  void FillTimes();
  void InitEndTime(const CTime& first, const CTime& duration, bool keepEnd);
  void SetStartTime(CTime time, bool keepEnd);
  void SetEndTime(CTime time, bool noAdjust);
  void OnTimeChanged(UINT id);
  void OnEditChange(UINT id);
  void OnDateChanged(UINT id);
  void CalcDateInterval();
  bool IsOneDayInterval() const;
  void ShowTimeIn(HWND combo, const CTime& time, bool withDuration);
  static CTime TimeOfDay(double date);
  static CString ComboText(HWND combo, bool selected);

  long m_range = 0;
  int m_workStart = 8, m_workEnd = 17;
  HWND m_dialog = nullptr;
  UINT m_startTimeId = kNone, m_endTimeId = kNone, m_startDateId = kNone, m_endDateId = kNone;
  int m_distance = -1;
  CTime m_start, m_end, m_during;
  HWND m_startTimeCombo = nullptr, m_endTimeCombo = nullptr;
  CDatePicker m_startPicker, m_endPicker;
  bool m_negativeAllowed = false;
};
