/*
 * Wraps a Windows date-time picker and turns its date into locale text and back. Properties can be
 * set before the picker exists: they are kept in members, and Activate applies them to the window
 * it creates. Once there is a picker, the date is read from and written to the control itself.
 */
#include "integrations/Sorvel/DTPickerSafe.h"

#include "platform/time/Clock.h"
#include "platform/time/Locale.h"
#include "platform/win/controls/DateCtrls.h"

namespace Sorvel {

CDTPickerSafe::~CDTPickerSafe() { Deactivate(); }

HRESULT CDTPickerSafe::get_Value(CString* value) const {
  if (!value) return E_POINTER;
  *value = CString();
  // The text was emptied above, so no picker, no date and each later failure leave the caller with
  // "".
  if (!m_picker) return S_OK;
  SYSTEMTIME st{};
  const LRESULT kind = ::SendMessageW(m_picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
  if (kind == GDT_NONE) return S_OK;
  if (kind != GDT_VALID) return E_FAIL;
  DATE date = 0;
  if (!SystemTimeToVariantTime(&st, &date)) return E_FAIL;
  const std::u16string text = kel::FormatOleDate(date, GetUserDefaultLCID(), VAR_DATEVALUEONLY);
  if (text.empty()) return E_FAIL;
  *value = CString(text.c_str());
  return S_OK;
}

HRESULT CDTPickerSafe::put_Value(const CString& value) {
  if (!m_picker) {
    // S_OK here says only that the text was kept; it is parsed when Activate passes it back in.
    m_pendingValue = value;
    m_valuePending = true;
    return S_OK;
  }
  if (value.IsEmpty()) {
    if (!m_allowEmpty) return E_FAIL;
    return ::SendMessageW(m_picker, DTM_SETSYSTEMTIME, GDT_NONE, 0) ? S_OK : E_FAIL;
  }
  // The fraction of the parsed date is its time of day and is cut off toward zero: 2.75 becomes 2,
  // and -1.25 becomes -1, the same day without its time.
  double date = 0;
  if (!kel::ParseOleDate(std::u16string_view(value.GetString(), value.GetLength()), GetUserDefaultLCID(), &date))
    return E_FAIL;
  // The date part only.
  date = static_cast<double>(static_cast<long long>(date));
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) return E_FAIL;
  return ::SendMessageW(m_picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)) ? S_OK : E_FAIL;
}

HRESULT CDTPickerSafe::get_Enabled(VARIANT_BOOL* enabled) const {
  if (!enabled) return E_POINTER;
  *enabled = m_enabled ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CDTPickerSafe::put_Enabled(VARIANT_BOOL enabled) {
  m_enabled = enabled == VARIANT_TRUE;
  if (m_picker) ::EnableWindow(m_picker, m_enabled);
  return S_OK;
}

HRESULT CDTPickerSafe::get_AllowEmpty(VARIANT_BOOL* allowEmpty) const {
  if (!allowEmpty) return E_POINTER;
  *allowEmpty = m_allowEmpty ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CDTPickerSafe::put_AllowEmpty(VARIANT_BOOL allowEmpty) {
  m_allowEmpty = allowEmpty != VARIANT_FALSE;
  return S_OK;
}

bool CDTPickerSafe::Activate(HWND window, const RECT& rect) {
  Deactivate();
  // The check box style is fixed at creation; a later put_AllowEmpty changes only the test in
  // put_Value until the next Activate.
  const DWORD style = WS_CHILD | WS_VISIBLE | (m_allowEmpty ? DTS_SHOWNONE : 0);
  m_picker = ::CreateWindowExW(0, DATETIMEPICK_CLASSW, u"", style, 0, 0, rect.right - rect.left,
                               rect.bottom - rect.top, window, nullptr, nullptr, nullptr);
  if (!m_picker) return false;
  if (!m_enabled) ::EnableWindow(m_picker, FALSE);
  // The pending value stays: a later creation sets it again.
  if (m_valuePending) put_Value(CString(m_pendingValue));
  return true;
}

void CDTPickerSafe::Deactivate() {
  if (m_picker) ::DestroyWindow(m_picker);
  // Cleared so that a second call, such as the destructor's, destroys nothing twice.
  m_picker = nullptr;
}

void CDTPickerSafe::SetObjectRects(const RECT& rect) {
  if (m_picker)
    ::SetWindowPos(m_picker, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace Sorvel
