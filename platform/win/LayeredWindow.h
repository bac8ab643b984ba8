// Layered windows (a whole window's opacity) and the system beep.
//
// The kernel keeps each layered window's alpha; the window layer applies it to the
// window's widget (kel::win::SetLayeredApplier). MessageBeep sounds nothing: no
// sound device is used.
#pragma once

#include "platform/win/WinTypes.h"

#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002

// FALSE for a window without WS_EX_LAYERED.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
BOOL MessageBeep(UINT type);

namespace kel::win {
// Applies a window's alpha to what shows it (the window layer installs it).
using LayeredApplier = void (*)(HWND hwnd, BYTE alpha);
LayeredApplier SetLayeredApplier(LayeredApplier applier);
}  // namespace kel::win
