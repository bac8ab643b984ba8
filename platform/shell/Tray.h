// The notification area: Shell_NotifyIconW adds, changes and removes an icon of a
// window; the icon's clicks come back to the window as its callback message with the
// icon id in wParam and the mouse message in lParam.
//
// The icons are kept by the process-wide kel::shell::TrayService: the window layer's
// (a system tray icon) where the desktop has a tray, else the recording tray, which
// keeps every icon's data and a log of the calls, so the calls are seen without one.
#pragma once

#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETVERSION 0x00000004

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010

#define NIIF_NONE 0x00000000
#define NIIF_INFO 0x00000001
#define NIIF_WARNING 0x00000002
#define NIIF_ERROR 0x00000003

#define NOTIFYICON_VERSION 3

struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  char16_t szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  char16_t szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  char16_t szInfoTitle[64];
  DWORD dwInfoFlags;
};

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

namespace kel::shell {

// One icon as the tray holds it.
struct TrayIcon {
  HWND owner = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::u16string tip;
  std::u16string balloonTitle;
  std::u16string balloonText;
  DWORD balloonFlags = 0;
};

class TrayService {
 public:
  virtual ~TrayService() = default;
  // False when the tray refuses (an icon added twice, one changed or removed that is
  // not there).
  virtual bool Add(const TrayIcon& icon) = 0;
  virtual bool Modify(const TrayIcon& icon, UINT flags) = 0;
  virtual bool Delete(HWND owner, UINT id) = 0;
  // Whether the user sees the icons: a desktop tray holds them. The recording tray's
  // icons are seen by nobody.
  virtual bool IsShown() const { return false; }
};
// Installs a tray (null: the recording tray); returns the previous one.
TrayService* SetTrayService(TrayService* service);
// Whether the installed tray shows its icons to the user. Where it does not, a window
// must never hide itself "into the tray": nothing would bring it back.
bool TrayIsShown();

// The recording tray: its icons and its log ("add", "modify", "delete", "balloon").
std::vector<TrayIcon> RecordedTrayIcons();
std::vector<std::string> RecordedTrayCalls();
void ClearRecordedTray();

// A click on an icon (from the tray's widget, or a test): posts the icon's callback
// message to its owner. False when there is no such icon.
bool ActivateTrayIcon(HWND owner, UINT id, UINT mouseMessage);

}  // namespace kel::shell
