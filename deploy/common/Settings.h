// The program settings that the update program and the setup library read and write:
// values of the program key HKEY_CURRENT_USER\Software\Kelmir Ltd\Kelmir, in a section
// (a subkey; "" the program key itself). Writers create missing keys; a missing value,
// or one of another type, reads as the default. Strings are REG_SZ, numbers REG_DWORD.
#pragma once

#include "platform/text/CString.h"

namespace Deploy {

CString ReadSettingString(const char16_t* section, const char16_t* value, const char16_t* def = u"");
bool WriteSettingString(const char16_t* section, const char16_t* value, const CString& text);
bool WriteSettingLong(const char16_t* section, const char16_t* value, long number);

}  // namespace Deploy
