// Checks of what the user typed into dialogs and editor pages: telephone numbers and
// e-mail addresses.
#pragma once

#include "platform/text/CString.h"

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
