#include "kelmirshare/controls/Validators.h"

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "platform/text/Codec.h"

namespace {

bool IsPhoneSeparator(char16_t c) { return c == u' ' || c == u'(' || c == u')' || c == u'-' || c == u'/'; }

int SkipPhoneSeparators(const CString& text, int i) {
  while (i < text.GetLength() && IsPhoneSeparator(text[i])) ++i;
  return i;
}

}  // namespace

CString GetTelephonyCountryCode() { return ReadAppString(kPhoneSettingsSection, kPhoneCountryCodeValue); }

bool ValidatePhone(CString& number, bool* countryAdded, bool showWarning) {
  if (countryAdded) *countryAdded = false;
  const int length = number.GetLength();
  int i = SkipPhoneSeparators(number, 0);
  if (length - i <= 4) return false;

  CString result(u'+');
  bool added = false;
  if (number[i] == u'+') {
    i = SkipPhoneSeparators(number, i + 1);
    // The country code; codes beginning 38 have two digits.
    while (i < length && kel::IsDigit(number[i])) {
      result += number[i++];
      if (result == u"+38") break;
    }
    if (i < length) result += u' ';
  } else {
    const CString country = GetTelephonyCountryCode();
    if (country.IsEmpty()) {
      if (showWarning) ShowWarning(kPhoneNoCountryWarning, 0, true, 80, IDYES);
      return false;
    }
    result += country + u" ";
    if (number[i] == u'0') i = SkipPhoneSeparators(number, i + 1);  // the national trunk digit
    added = true;
  }

  int digits = 0;
  for (; i < length; ++i) {
    const char16_t c = number[i];
    if (IsPhoneSeparator(c)) continue;
    if (!kel::IsDigit(c)) return false;
    ++digits;
    if (digits == 3 || digits == 6) result += u' ';
    result += c;
  }
  number = result;
  if (countryAdded) *countryAdded = added;
  return true;
}

bool ValidatePhoneEmptyOK(CString& number, bool* countryAdded, bool showWarning) {
  if (countryAdded) *countryAdded = false;
  number.TrimLeft();
  if (number.IsEmpty()) return true;
  return ValidatePhone(number, countryAdded, showWarning);
}

bool ValidateEmail(CString& address, bool emptyOK) {
  address.Trim();
  if (address.IsEmpty()) return emptyOK;
  const std::u16string_view text = address.View();
  if (text.size() < 5) return false;
  const size_t at = text.find(u'@');
  const size_t dot = text.rfind(u'.');
  if (at == std::u16string_view::npos || dot == std::u16string_view::npos) return false;
  const size_t last = text.size() - dot - 1;
  if (last < 2 || last > 4) return false;
  if (text.find(u'_', text.rfind(u'@')) != std::u16string_view::npos) return false;
  if (text.find(u'@', at + 1) != std::u16string_view::npos) return false;
  for (char16_t c : text) {
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const bool digit = c >= u'0' && c <= u'9';
    if (!letter && !digit && c != u'-' && c != u'.' && c != u'@' && c != u'_') return false;
  }
  return true;
}
