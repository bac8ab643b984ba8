// The program's icon in the notification area with its tooltip and balloon texts.
// Clicks arrive at the owner as message 1425 (WM_USER + 401) with the mouse message
// in lParam.
#pragma once

#include "platform/shell/Tray.h"
#include "platform/win/Message.h"
#include "platform/text/CString.h"

inline constexpr UINT WM_TRAY_NOTIFY = WM_USER + 401;  // 1425

class CTray {
 public:
  CTray();
  // Adds the icon (id 1 of the owner); true when the tray took it.
  bool Init(HWND owner, HICON icon, LPCWSTR tooltip);
  void ShowIcon(HICON icon, LPCWSTR tooltip);
  void ShowIcon(HICON icon) { ShowIcon(icon, m_tip.GetString()); }
  // A balloon: the title (63 characters) also becomes the tooltip; a title alone shows
  // a balloon of one blank.
  void ShowInfo(HICON icon, LPCWSTR title, DWORD style, LPCWSTR text);
  bool Delete();

 private:
  HWND m_owner = nullptr;
  NOTIFYICONDATAW m_data;
  CString m_tip;
};
