// The frame's commands that move data in and out of the theme: 32843 imports a folder
// chosen in the folder browser, 34031 rebuilds the full-text index, 34255 exports the
// theme to disk.
#pragma once

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace QelDataMan {
class MManagerEx;
}  // namespace QelDataMan

bool TransferCmd_IsCommand(UINT id);
// Runs the command on the data manager's current theme; importedFolder receives the
// top-level folder an import made (0: none), which the frame then selects, and done
// (when given) what the command did for the status bar, when it says so there (the
// rebuilt index, whose progress window closes by itself).
void TransferCmd_Run(UINT id, HWND owner, QelDataMan::MManagerEx& man, long* importedFolder,
                     CString* done = nullptr);
