// A combo box for a span of time (how long before an event a reminder comes, how
// long a reminder sleeps): 21 usual spans in its list, typed numbers taken as
// minutes, typed text checked against the resource formats of string 2182 (minutes,
// hours, days, each singular and plural), the span read back in days. The owner
// reflects the combo box's notifications to it (CBN_KILLFOCUS, CBN_DROPDOWN).
#pragma once

#include <map>

#include "kelmirshare/controls/input/ComboBox.h"
#include "platform/text/CString.h"

class CTimeDistCbo : public ATL::CWindowImpl<CTimeDistCbo, MComboBox> {
 public:
  enum Style { tdsNone = 0, tdsEmptyValid = 1 };

  // Attaches to the combo box and fills its list; 0 when subclassing fails.
  BOOL SubclassWindow(HWND hwnd);
  void SetStyle(Style style) { m_style = style; }
  // A span in days; values not above 0 (or below 1e-8) leave the text unchanged.
  void SetDistance(double days);
  // The span in days, -1.0 when the text is not valid.
  double GetDistance();
  // With show, an invalid text is reported with message 1551.
  bool IsValid(bool show);
  // The window text, blanks trimmed from both ends.
  CString GetWindowTextW() const;

  static CString GetMinutesText(int n);
  static CString GetHoursText(int n);
  static CString GetDaysText(int n);

  BEGIN_MSG_MAP(CTimeDistCbo)
    REFLECTED_COMMAND_CODE_HANDLER(CBN_KILLFOCUS, OnKillFocus)
    REFLECTED_COMMAND_CODE_HANDLER(CBN_DROPDOWN, OnDropDown)
  END_MSG_MAP()

 protected:
  void AddString(const CString& text, double days);
  void ShowDistance(unsigned minutes);
  void TransformEnteredText();
  void Init();
  void OnDropDownNotify();

 private:
  static CString GetCaption(int index);
  LRESULT OnKillFocus(WORD, WORD, HWND, BOOL&) {
    TransformEnteredText();
    return 0;
  }
  LRESULT OnDropDown(WORD, WORD, HWND, BOOL&) {
    OnDropDownNotify();
    return 0;
  }
  std::map<int, double> m_values;
  int m_next = 0;
  Style m_style = tdsNone;
};
