// The notification-area icon: see Tray.h.
#include "kelmirshare/controls/popup/Tray.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies at most max characters of text (and a terminator) into field.
template <size_t N>
void Copy(char16_t (&field)[N], LPCWSTR text, size_t max) {
  // The whole array is zeroed first, so the text that follows always has a terminator and no
  // remnant of a longer earlier text; null text leaves the field empty.
  std::fill(std::begin(field), std::end(field), u'\0');
  if (!text) return;
  size_t n = 0;
  while (n < max && n + 1 < N && text[n]) ++n;
  std::copy_n(text, n, field);
}

}  // namespace

CTray::CTray() { std::memset(&m_data, 0, sizeof m_data); }

bool CTray::Init(HWND owner, HICON icon, LPCWSTR tooltip) {
  m_owner = owner;
  std::memset(&m_data, 0, sizeof m_data);
  m_data.cbSize = sizeof m_data;
  m_data.hWnd = owner;
  m_data.uID = 1;
  m_data.uFlags = NIF_MESSAGE;
  m_data.uCallbackMessage = WM_TRAY_NOTIFY;
  m_data.uVersion = NOTIFYICON_VERSION;
  if (tooltip) {
    m_tip = tooltip;
    Copy(m_data.szTip, tooltip, 127);
    m_data.uFlags |= NIF_TIP;
  }
  if (icon) {
    m_data.hIcon = icon;
    m_data.uFlags |= NIF_ICON;
  }
  return Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
}

void CTray::ShowIcon(HICON icon, LPCWSTR tooltip) {
  // The one-argument overload passes m_tip's own buffer; comparing the pointers avoids assigning
  // the string from itself.
  if (tooltip != m_tip.GetString()) m_tip = tooltip;
  // The flags are set afresh for each call, as they tell the shell which fields to read. The
  // window and id from Init stay in m_data and identify the icon.
  m_data.uFlags = NIF_ICON | NIF_TIP;
  m_data.hIcon = icon;
  Copy(m_data.szTip, tooltip, 127);
  Shell_NotifyIconW(NIM_MODIFY, &m_data);
}

void CTray::ShowInfo(HICON icon, LPCWSTR title, DWORD style, LPCWSTR text) {
  m_data.uFlags = NIF_ICON | NIF_INFO;
  m_data.hIcon = icon;
  const bool hasTitle = title && *title;
  if (hasTitle) {
    Copy(m_data.szInfoTitle, title, 63);
    // m_tip keeps its former text, so a later ShowIcon(icon) replaces this title with the earlier
    // tooltip.
    Copy(m_data.szTip, title, 127);
    m_data.uFlags |= NIF_TIP;
  } else {
    Copy(m_data.szInfoTitle, u"", 63);
  }
  // An empty szInfo takes a balloon away instead of showing one, hence the blank when there is
  // only a title.
  Copy(m_data.szInfo, text && *text ? text : (hasTitle ? u" " : u""), 255);
  m_data.dwInfoFlags = style;
  Shell_NotifyIconW(NIM_MODIFY, &m_data);
}

bool CTray::Delete() {
  m_data.uFlags = 0;
  return Shell_NotifyIconW(NIM_DELETE, &m_data) != FALSE;
}
