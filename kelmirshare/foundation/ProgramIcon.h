// The program's icon on a top-level window: the icon the desktop's icon theme holds
// under the program's name (installed with the program's desktop entry).
#pragma once

#include "platform/win/Window.h"

namespace KelmirShare {

// Gives the window the program's icon, big and small; the icon lives to the process's
// end. iconName is the icon's name in the desktop's icon theme ("kelmir"). With
// smallOnly only the small icon (a dialog's caption) is set.
void ShowProgramIcon(HWND window, const char* iconName, bool smallOnly = false);

}  // namespace KelmirShare
