// The date field for pages ("DTPickerSafe"): a date-time picker control inside the
// control's window, with the three properties scripts and the page's parameters set.
//   Value       the date as text in the user's locale, date part only; "" for no date
//   Enabled     true only for -1 (VARIANT_TRUE); any other value disables the field
//   AllowEmpty  whether the field may hold no date (a check box); taken when the picker
//               is next created
// A Value set before the picker exists is kept and set whenever the picker is created;
// reading Value before that gives "".
#pragma once

#include "platform/com/OleAuto.h"
#include "platform/text/CString.h"
#include "platform/win/WindowUi.h"

namespace Sorvel {

class CDTPickerSafe {
 public:
  CDTPickerSafe() = default;
  ~CDTPickerSafe();
  CDTPickerSafe(const CDTPickerSafe&) = delete;
  CDTPickerSafe& operator=(const CDTPickerSafe&) = delete;

  // ---- properties (S_OK, or E_FAIL for a value that cannot be read or set).
  HRESULT get_Value(CString* value) const;
  HRESULT put_Value(const CString& value);
  HRESULT get_Enabled(VARIANT_BOOL* enabled) const;
  HRESULT put_Enabled(VARIANT_BOOL enabled);
  HRESULT get_AllowEmpty(VARIANT_BOOL* allowEmpty) const;
  HRESULT put_AllowEmpty(VARIANT_BOOL allowEmpty);

  // ---- activation: the picker is made in the control's window, filling the
  // rectangle, and destroyed again.
  bool Activate(HWND window, const RECT& rect);
  void Deactivate();
  // The control's new place: the picker moves to (0, 0) with the new size.
  void SetObjectRects(const RECT& rect);
  HWND Picker() const { return m_picker; }

 private:
  HWND m_picker = nullptr;
  bool m_enabled = true;
  bool m_allowEmpty = true;
  bool m_valuePending = false;
  CString m_pendingValue;
};

}  // namespace Sorvel
