// The two notices a theme shows once when the frame's start-up work runs on it: the
// hint that the theme server refused the theme's own data in the last sync (setting
// 68, switched off for good by setting 43), and the information that the server
// suspended the theme (switched off for good by setting 44). Both are modal boxes
// owned by the given window, with OK as their one button and a check box that stops
// them from showing again; a theme opened read-only shows them without the check box
// and nothing is written to it.
#pragma once

#include "platform/win/WinTypes.h"

namespace QelDataMan {
class MThemeEx;
}

// Theme settings the notices read and write.
enum ThemeNoticeSetting : long {
  kThemeHintOff = 43,     // 1: the hint of kThemeHintPending is never shown again
  kThemeInfoOff = 44,     // 1: the suspended theme's information is never shown again
  kThemeHintPending = 68  // 1: the server reported status 199 for the theme
};

// String resources of the notices' texts.
enum ThemeNoticeText : int {
  kThemeHintText = 2122,     // "%s": the theme's name
  kThemeInfoText = 2123,     // "%s": the theme's name
  kThemeInfoCreator = 2125,  // added for the creator
};

// When the server reported status 199 for the theme (setting 68 is 1): shows the hint
// and writes setting 68 back to 0 (and 43 to 1 when the box was ticked). True when it
// showed.
bool ShowThemeHintOnce(HWND owner, QelDataMan::MThemeEx& theme, bool readOnly);

// Unless switched off (setting 44 is 1): shows that the server suspended the theme;
// with the creator flag, also how it is resumed. A ticked box writes setting 44 = 1.
void ShowThemeInfoOnce(HWND owner, QelDataMan::MThemeEx& theme, bool creator, bool readOnly);

// The start-up work's notices of the theme: the hint when it is pending; otherwise,
// for a theme its server suspended, the information, when the user has a role in the
// theme: for its creator (the role its change record names) or a theme with secure
// storage with the creator's sentence. Errors of the data manager are thrown.
void ShowThemeNoticesOnce(HWND owner, QelDataMan::MThemeEx& theme, bool readOnly);
