// The program VyxShell: what its command line asks, done with the module of the
// shared library set up (texts and dialogs from the resource library).
#pragma once

#include "integrations/vyxshell/Arguments.h"
#include "platform/win/Window.h"

namespace VyxShell {

inline constexpr int kPathRefused = 2391;  // the reason

// Hands this program's module objects to the shared library and loads the resource
// library from the program's folder as their resources ("Unable to locate the Kelmir
// resource dll" when it is missing; the program goes on without texts). Undone by
// EndModule.
void StartModule();
void EndModule();

// Runs the command (StartModule done): 0 when it was carried out, 1 when it was
// cancelled, refused or failed. Register and unregister write below the user's data
// home for this program's own path.
int RunCommand(const Arguments& arguments, HWND owner);

}  // namespace VyxShell
