// The program settings that the update program and the setup library read and write:
// values of the program key HKEY_CURRENT_USER\Software\Kelmir Ltd\Kelmir, in a section
// (a subkey; "" the program key itself). Writers create missing keys; a missing value,
// or one of another type, reads as the default. Strings are REG_SZ, numbers REG_DWORD.
#pragma once

#include "platform/text/CString.h"

namespace Deploy {

CString ReadSettingString(const char16_t* section, const char16_t* value, const char16_t* def = u"");
long ReadSettingLong(const char16_t* section, const char16_t* value, long def = 0);
bool WriteSettingString(const char16_t* section, const char16_t* value, const CString& text);
bool WriteSettingLong(const char16_t* section, const char16_t* value, long number);

// The maker's update site (https, ending in "/"): the update program's default base
// and the place of the help and conversion packages and of the setup rules.
CString DefaultUpdateSite();
// Puts another site in the maker's place for this process (tests, whose site runs on
// 127.0.0.1); an empty text restores the maker's.
void SetDefaultUpdateSite(const CString& site);

}  // namespace Deploy
