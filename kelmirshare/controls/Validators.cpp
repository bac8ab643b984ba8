/*
 * Checks and normalises typed text, converts colours to and from HTML notation, and acts on sets
 * of dialog windows. The text checks keep no state: the result is the returned bool, and those
 * taking a non-const string may also rewrite the caller's text. Phone checks share one separator
 * set, and the e-mail list check passes each piece to the single-address check. Walks over a
 * dialog decide by window class name how a control is treated.
 */
#include "kelmirshare/controls/Validators.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "platform/text/Codec.h"
#include "platform/win/Dialog.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/BasicControls.h"

namespace {

bool IsPhoneSeparator(char16_t c) { return c == u' ' || c == u'(' || c == u')' || c == u'-' || c == u'/'; }

// Returns the text's length when only separators are left, so a caller must test the index before
// reading there.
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
  // Inner separators count too: "12-34" has 5 characters and goes on. Passing this test also makes
  // number[i] below a valid read.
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
    // A number typed as one run, such as "+49301234", has been taken whole by the loop and gets no
    // trailing blank.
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
    // Digits are counted after the country code: with code 49, "030 123456" becomes "+49 30 123
    // 456", and "+380441234567" becomes "+38 04 412 34567".
    if (digits == 3 || digits == 6) result += u' ';
    result += c;
  }
  // The caller's text is written only here, after the last possible rejection.
  number = result;
  if (countryAdded) *countryAdded = added;
  return true;
}

bool ValidatePhoneEmptyOK(CString& number, bool* countryAdded, bool showWarning) {
  if (countryAdded) *countryAdded = false;
  // This trim reaches the caller's text even when the number is then rejected.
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

bool ValidateEmails(const char16_t* addresses, bool emptyOK) {
  CString list(addresses ? addresses : u"");
  list.TrimLeft();
  if (list.IsEmpty()) return emptyOK;
  const std::u16string_view text = list.View();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = std::min(text.find_first_of(u";, ", pos), text.size());
    if (end > pos) {
      CString one(std::u16string(text.substr(pos, end - pos)).c_str());
      if (!ValidateEmail(one, false)) return false;
    }
    pos = end + 1;
  }
  return true;
}

bool IsNotStandartPhone(const CString& number) {
  if (number.GetLength() < 5) return false;
  int i = SkipPhoneSeparators(number, 0);
  // The bound test covers a text made of separators alone.
  if (i >= number.GetLength() || number[i] != u'0') return false;
  for (++i; i < number.GetLength(); ++i)
    if (!kel::IsDigit(number[i]) && !IsPhoneSeparator(number[i])) return false;
  return true;
}

bool ValidateThemeName(const CString& name, bool showError) {
  // Only this copy is trimmed; the caller's name keeps its outer blanks.
  CString trimmed = name;
  trimmed.Trim();
  auto allowed = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || kel::IsDigit(c) || c == u'.' || c == u'-' ||
           c == u'_';
  };
  int message = 0;
  if (trimmed.IsEmpty()) message = kThemeNameEmpty;
  else if (!std::all_of(trimmed.View().begin(), trimmed.View().end(), allowed)) message = kThemeNameBadCharacter;
  else if (trimmed.GetLength() > 40) message = kThemeNameTooLong;
  else if (trimmed.GetLength() < 3) message = kThemeNameTooShort;
  if (message && showError) ShowInfo(message);
  return message == 0;
}

COLORREF SetColorHtml(const CString& html) {
  // 0 is also the colour of "#000000", so the result alone does not tell an unreadable text from
  // black.
  if (html.GetLength() < 7 || html[0] != u'#') return 0;
  auto hex = [](char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  int bytes[3];
  for (int i = 0; i < 3; ++i) {
    // The pairs start at 1, 3 and 5: "#1a2b3c" gives 26, 43 and 60.
    const int high = hex(html[1 + 2 * i]), low = hex(html[2 + 2 * i]);
    if (high < 0 || low < 0) return 0;
    bytes[i] = high * 16 + low;
  }
  return RGB(bytes[0], bytes[1], bytes[2]);
}

CString GetColorHtml(COLORREF color) {
  CString out;
  // COLORREF holds red in its lowest byte, so printing the number as a whole would swap red and
  // blue.
  out.Format(u"#%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
  return out;
}

// ---- Groups of dialog controls

void EnableWindows(bool enable, ...) {
  // A null handle in mid-list, say of a control the dialog lacks, ends the walk there and leaves
  // the later windows untouched.
  va_list args;
  va_start(args, enable);
  while (HWND hwnd = va_arg(args, HWND)) ::EnableWindow(hwnd, enable);
  va_end(args);
}

void ShowWindows(bool show, ...) {
  va_list args;
  va_start(args, show);
  while (HWND hwnd = va_arg(args, HWND)) ::ShowWindow(hwnd, show ? SW_SHOWNORMAL : SW_HIDE);
  va_end(args);
}

void CheckDlgButtons(HWND dialog, UINT check, ...) {
  va_list args;
  va_start(args, check);
  while (int id = va_arg(args, int)) ::CheckDlgButton(dialog, id, check);
  va_end(args);
}

namespace {

CString ClassOf(HWND hwnd) {
  char16_t buf[64] = {};
  ::GetClassNameW(hwnd, buf, 64);
  return CString(buf);
}

bool IsHtmlEditor(HWND hwnd) {
  const LPCWSTR name = CHtmlEdit::GetWndClassInfo().GetName();
  // The test for an empty name keeps a failed ClassOf, which reads as empty too, from matching.
  return name && *name && ClassOf(hwnd).CompareNoCase(name) == 0;
}

// The dialog's tab stops in tab order, a child dialog of controls giving its own in
// its place; disabled and hidden ones too.
void TabStops(HWND parent, std::vector<HWND>& out) {
  // Walks the child windows directly because GetNextDlgTabItem passes over disabled and hidden
  // controls.
  for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (::GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) TabStops(c, out);
    else if (::GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) out.push_back(c);
  }
}

}  // namespace

void SetDlgItemEditable(HWND dialog, bool editable) {
  std::vector<HWND> controls;
  TabStops(dialog, controls);
  for (HWND c : controls) {
    const CString cls = ClassOf(c);
    if (cls.CompareNoCase(u"EDIT") == 0 || cls.CompareNoCase(u"RichEdit20W") == 0) {
      ::SendMessageW(c, EM_SETREADONLY, editable ? FALSE : TRUE, 0);
    } else if (IsHtmlEditor(c)) {
      CHtmlEdit::SetReadOnly(c, !editable);
    } else if (cls.CompareNoCase(u"Shell Embedding") == 0) {
      // The browser window can be the tab stop itself, so the switch goes to the editor that is
      // its parent.
      if (HWND parent = ::GetParent(c); parent && IsHtmlEditor(parent)) CHtmlEdit::SetReadOnly(parent, !editable);
    } else {
      ::EnableWindow(c, editable);
    }
  }
}

HWND SetFocusToFirstEmpty(HWND dialog) {
  HWND first = ::GetNextDlgTabItem(dialog, nullptr, FALSE);
  // GetNextDlgTabItem wraps round at the end of the tab order; meeting a window again ends the
  // search.
  std::vector<HWND> seen;
  for (HWND c = first; c && std::find(seen.begin(), seen.end(), c) == seen.end();
       c = ::GetNextDlgTabItem(dialog, c, FALSE)) {
    seen.push_back(c);
    if (ClassOf(c).CompareNoCase(u"EDIT") != 0) continue;
    CString text = GetWindowTextW(c);
    text.TrimLeft();
    if (text.IsEmpty()) {
      ::SetFocus(c);
      return c;
    }
  }
  return nullptr;
}

CString GetWindowTextW(HWND hwnd) {
  const int n = ::GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<size_t>(std::max(0, n)) + 1, u'\0');
  // The reported length can exceed the real one, so the string is cut to the count actually
  // copied.
  text.resize(static_cast<size_t>(std::max(0, ::GetWindowTextW(hwnd, text.data(), n + 1))));
  return CString(text.c_str());
}

// An id the dialog lacks yields a null window and thus an empty text.
CString GetDlgItemTextCStr(HWND dialog, int id) { return GetWindowTextW(::GetDlgItem(dialog, id)); }
