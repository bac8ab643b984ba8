// The time distance combo box (see TimeDistCbo.h).
#include "kelmirshare/controls/input/TimeDistCbo.h"

#include <cmath>

#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"

namespace {
constexpr int kFormats = 2182;
constexpr int kInvalidSpan = 1551;

// The integer at the start of a text: leading blanks, an optional sign, decimal
// digits; 0 without digits.
int LeadingNumber(const CString& text) {
  const char16_t* p = text;
  while (*p == u' ') ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  long long n = 0;
  while (*p >= u'0' && *p <= u'9' && n < 1000000000) n = n * 10 + (*p++ - u'0');
  return static_cast<int>(negative ? -n : n);
}

bool AllDigits(const CString& text) {
  if (text.IsEmpty()) return false;
  for (const char16_t* p = text; *p; ++p)
    if (*p < u'0' || *p > u'9') return false;
  return true;
}
}  // namespace

CString CTimeDistCbo::GetCaption(int index) {
  static const CStringResArray captions(kFormats, true);
  return captions[static_cast<size_t>(index)];
}

CString CTimeDistCbo::GetMinutesText(int n) {
  CString s;
  s.Format(GetCaption(n == 1 ? 1 : 0), n);
  return s;
}

CString CTimeDistCbo::GetHoursText(int n) {
  CString s;
  s.Format(GetCaption(n == 1 ? 3 : 2), n);
  return s;
}

CString CTimeDistCbo::GetDaysText(int n) {
  CString s;
  s.Format(GetCaption(n == 1 ? 5 : 4), n);
  return s;
}

BOOL CTimeDistCbo::SubclassWindow(HWND hwnd) {
  if (!ATL::CWindowImpl<CTimeDistCbo, MComboBox>::SubclassWindow(hwnd)) return 0;
  Init();
  return TRUE;
}

void CTimeDistCbo::AddString(const CString& text, double days) {
  int index = MComboBox::AddString(text, static_cast<DWORD>(m_next));
  if (index < 0) return;
  m_values[m_next++] = days;
}

void CTimeDistCbo::Init() {
  for (int m : {0, 5, 10, 15, 30}) AddString(GetMinutesText(m), m / 1440.0);
  for (int h = 1; h <= 12; ++h) AddString(GetHoursText(h), h / 24.0);
  for (int d = 1; d <= 4; ++d) AddString(GetDaysText(d), d);
}

void CTimeDistCbo::ShowDistance(unsigned minutes) {
  CString text;
  if (minutes == 0)
    text = GetMinutesText(0);
  else if (minutes % 1440 == 0)
    text = GetDaysText(static_cast<int>(minutes / 1440));
  else if (minutes % 60 == 0)
    text = GetHoursText(static_cast<int>(minutes / 60));
  else
    text = GetMinutesText(static_cast<int>(minutes));
  SetWindowText(text);
}

void CTimeDistCbo::SetDistance(double days) {
  if (!(days > 0) || days < 1e-8) return;
  // Rounded up to whole minutes; the product's last-bit noise (1/24 of a day is not
  // exact in binary) does not count as a minute more.
  double minutes = std::ceil(days * 1440.0 - 1e-6);
  if (minutes > 4.0e9) minutes = 4.0e9;
  ShowDistance(static_cast<unsigned>(minutes));
}

CString CTimeDistCbo::GetWindowTextW() const {
  int n = ::GetWindowTextLengthW(m_hWnd);
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  ::GetWindowTextW(m_hWnd, buf.data(), n + 1);
  CString text(buf.c_str());
  text.Trim(u" ");
  return text;
}

void CTimeDistCbo::TransformEnteredText() {
  CString text = GetWindowTextW();
  if (!AllDigits(text)) return;
  if (text.GetLength() > 9) return;  // more minutes than a span can hold: left for IsValid to refuse
  ShowDistance(static_cast<unsigned>(LeadingNumber(text)));
}

bool CTimeDistCbo::IsValid(bool show) {
  TransformEnteredText();
  CString text = GetWindowTextW();
  bool valid;
  if (text.IsEmpty()) {
    valid = (m_style & tdsEmptyValid) != 0;
  } else {
    int n = LeadingNumber(text);
    valid = text.CompareNoCase(GetHoursText(n)) == 0 || text.CompareNoCase(GetMinutesText(n)) == 0 ||
            text.CompareNoCase(GetDaysText(n)) == 0;
  }
  if (!valid && show) ShowError(m_hWnd, kInvalidSpan, static_cast<const char16_t*>(text));
  return valid;
}

double CTimeDistCbo::GetDistance() {
  if (!IsValid(false)) return -1.0;
  CString text = GetWindowTextW();
  int n = LeadingNumber(text);
  if (text.CompareNoCase(GetHoursText(n)) == 0) return n / 24.0;
  if (text.CompareNoCase(GetDaysText(n)) == 0) return n;
  return n / 1440.0;
}

void CTimeDistCbo::OnDropDownNotify() {
  if (!IsValid(false)) return;
  double distance = GetDistance();
  int best = -1;
  int count = GetCount();
  for (int i = 0; i < count; ++i) {
    auto it = m_values.find(static_cast<int>(GetItemData(i)));
    if (it == m_values.end() || it->second > distance + 1e-9) break;
    best = i;
  }
  if (best >= 0) SetCurSel(best);
}
