// Window messages and command ids between the background manager's call server,
// its frame and the client main windows.
#pragma once

#include "platform/win/Message.h"

namespace quandel {

// To the manager's frame.
inline constexpr UINT kMsgRefreshHint = 2337;      // wParam -1: the frame deletes the hint
inline constexpr UINT kMsgOpenTheme = 2352;        // lParam theme id; answers the client window
inline constexpr UINT kMsgShowQelQmlFile = 1540;   // wParam the path text (in-process only)
inline constexpr UINT kMsgItemDeleted = 1526;      // wParam theme id, lParam item id
inline constexpr UINT kMsgItemUpdated = 1527;      // wParam theme id, lParam item id
inline constexpr UINT kMsgThemeUsed = 1528;        // wParam theme id
inline constexpr UINT kMsgSyncNeedState = 1535;    // wParam theme id
inline constexpr UINT kCmdOnlineSupport = 34265;   // WM_COMMAND
inline constexpr UINT kCmdShowSyncNeeded = 34323;  // WM_COMMAND, lParam 1

// To the frame and the client main windows.
inline constexpr UINT kMsgThemesChanged = 2342;        // a background task started or ended
inline constexpr UINT kMsgWorkingStateChanged = 2370;  // ask the state again

// WM_COPYDATA code of a view-init document.
inline constexpr ULONG_PTR kCopyDataViewInit = 13;

}  // namespace quandel
