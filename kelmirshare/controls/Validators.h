// Checks of what the user typed into dialogs and editor pages (telephone numbers,
// e-mail addresses, theme names), colours as HTML text, and functions that treat
// groups of dialog controls at once.
#pragma once

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

// The country code put before national numbers (numbers without their own "+"): the
// digits of the code, e.g. "49", in the settings section kPhoneSettingsSection, value
// kPhoneCountryCodeValue. Empty (the default) means not configured: national numbers
// are then rejected.
inline constexpr const char16_t* kPhoneSettingsSection = u"Options";
inline constexpr const char16_t* kPhoneCountryCodeValue = u"TelephonyCountryCode";
// The warning shown when a national number is typed but no country code is configured.
inline constexpr UINT kPhoneNoCountryWarning = 1576;

// The configured country code for national numbers, read from the settings each time.
CString GetTelephonyCountryCode();

// Checks a telephone number and, when it is acceptable, rewrites it in place in the
// international form: "+", the country code, a blank, then the digits with a blank
// before the third and the sixth of them. Blank, "(", ")", "-" and "/" are separators
// and skipped. A number with its own "+" keeps its country code (the digits right
// after the "+"; a code beginning 38 ends after those two digits). A national number
// gets the configured country code, its leading "0" (trunk digit) dropped, and
// *countryAdded (when given) is set; without a configured code it is rejected, with the
// switchable warning kPhoneNoCountryWarning when showWarning is set. A number of 4
// characters or fewer (after leading separators), or with any other character among
// its digits, is rejected. A rejected number is left unchanged and *countryAdded is
// false.
bool ValidatePhone(CString& number, bool* countryAdded = nullptr, bool showWarning = true);

// The same, but an empty number is accepted: leading white space is trimmed from the
// caller's text first, and an empty text then passes (country not added).
bool ValidatePhoneEmptyOK(CString& number, bool* countryAdded = nullptr, bool showWarning = true);

// Trims the address in place and tells whether it is a plausible e-mail address: at
// least 5 characters, exactly one "@" with no "_" after it, a "." whose last part has
// 2 to 4 characters, and only letters A-Z, digits, "-", ".", "@" and "_". An empty
// text answers emptyOK.
bool ValidateEmail(CString& address, bool emptyOK = false);

// A list of addresses separated by ";", "," or blanks: after leading white space is
// trimmed an empty list answers emptyOK; otherwise every address must pass
// ValidateEmail.
bool ValidateEmails(const char16_t* addresses, bool emptyOK = false);

// Whether the text is a national number: after leading separators, "0" followed by
// digits and separators only, at least 5 characters in all.
bool IsNotStandartPhone(const CString& number);

// Messages of the theme-name check.
inline constexpr int kThemeNameEmpty = 1029;
inline constexpr int kThemeNameBadCharacter = 1050;
inline constexpr int kThemeNameTooLong = 1523;
inline constexpr int kThemeNameTooShort = 1524;
// Whether the name, trimmed, may be a theme name: 3 to 40 of the letters A-Z and a-z,
// digits, ".", "-" and "_". The first rule that fails (empty, a bad character, too
// long, too short) shows its message when showError is set.
bool ValidateThemeName(const CString& name, bool showError = true);

// Colours as HTML text "#rrggbb" (lower case); a text that does not read so gives 0.
COLORREF SetColorHtml(const CString& html);
CString GetColorHtml(COLORREF color);

// Enables (or disables) every window of the list that follows, which ends with a
// null handle.
void EnableWindows(bool enable, ...);
// Shows (SW_SHOWNORMAL) or hides every window of the null-terminated list.
void ShowWindows(bool show, ...);
// Sets the check state of every button id of the list that follows, which ends with 0.
void CheckDlgButtons(HWND dialog, UINT check, ...);
// Walks the dialog's tab stops in tab order (into child dialogs of controls):
// edits and rich edits become read-only when not editable, an HTML editor (or the
// browser window inside one) likewise, every other control is enabled exactly when
// editable. Disabled and hidden tab stops are walked too, so that a dialog made
// editable again gets its controls back.
void SetDlgItemEditable(HWND dialog, bool editable);
// The first edit of the tab order whose text is empty after leading white space gets
// the focus and is returned; null when there is none.
HWND SetFocusToFirstEmpty(HWND dialog);
// A window's whole text; the text of a dialog control.
CString GetWindowTextW(HWND hwnd);
CString GetDlgItemTextCStr(HWND dialog, int id);
