// The notification area: see Tray.h.
#include "platform/shell/Tray.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/win/Message.h"

namespace kel::shell {
namespace {

// Copies a fixed-size text field up to its first null, or all size characters when it has none, so
// it never reads past the array.
std::u16string Field(const char16_t* text, size_t size) {
  return std::u16string(text, std::find(text, text + size, u'\0'));
}

// Keeps icons in memory and logs each call that succeeds; refused calls leave no entry. It does
// not override IsShown, so it reports false. Every override takes the lock, because calls and the
// Recorded functions may come from different threads.
class RecordingTray final : public TrayService {
 public:
  bool Add(const TrayIcon& icon) override {
    std::lock_guard<std::mutex> guard(lock);
    if (Find(icon.owner, icon.id) != icons.end()) return false;
    icons.push_back(icon);
    calls.push_back("add");
    return true;
  }
  bool Modify(const TrayIcon& icon, UINT flags) override {
    std::lock_guard<std::mutex> guard(lock);
    auto it = Find(icon.owner, icon.id);
    if (it == icons.end()) return false;
    if (flags & NIF_ICON) it->icon = icon.icon;
    if (flags & NIF_TIP) it->tip = icon.tip;
    if (flags & NIF_MESSAGE) it->callbackMessage = icon.callbackMessage;
    // One call gives one log entry, and a balloon takes precedence: flags NIF_TIP | NIF_INFO
    // (0x14) change the tip and the balloon but log only "balloon".
    if (flags & NIF_INFO) {
      it->balloonTitle = icon.balloonTitle;
      it->balloonText = icon.balloonText;
      it->balloonFlags = icon.balloonFlags;
      calls.push_back("balloon");
    } else {
      calls.push_back("modify");
    }
    return true;
  }
  bool Delete(HWND owner, UINT id) override {
    std::lock_guard<std::mutex> guard(lock);
    auto it = Find(owner, id);
    if (it == icons.end()) return false;
    icons.erase(it);
    calls.push_back("delete");
    return true;
  }
  // The caller must hold the lock, and the iterator is good only until icons changes. Owner and id
  // together identify an icon, so two windows may use the same id.
  std::vector<TrayIcon>::iterator Find(HWND owner, UINT id) {
    return std::find_if(icons.begin(), icons.end(), [&](const TrayIcon& i) { return i.owner == owner && i.id == id; });
  }

  std::mutex lock;
  std::vector<TrayIcon> icons;
  std::vector<std::string> calls;
};

RecordingTray& Recording() {
  static RecordingTray tray;
  return tray;
}
std::mutex g_lock;
TrayService* g_service = nullptr;
// Picks the tray under g_lock but returns with the lock released. Do not call it while holding
// g_lock: the mutex is not recursive.
TrayService& Service() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_service ? *g_service : Recording();
}

// Callback messages by icon, for activation whatever tray holds the icon.
std::vector<TrayIcon>& Known() {
  // Guarded by g_lock. It is kept apart from the services because TrayService has no way to ask
  // for an icon's callback message.
  static std::vector<TrayIcon> known;
  return known;
}

}  // namespace

TrayService* SetTrayService(TrayService* service) {
  std::lock_guard<std::mutex> guard(g_lock);
  return std::exchange(g_service, service);
}

bool TrayIsShown() { return Service().IsShown(); }

std::vector<TrayIcon> RecordedTrayIcons() {
  std::lock_guard<std::mutex> guard(Recording().lock);
  return Recording().icons;
}

std::vector<std::string> RecordedTrayCalls() {
  std::lock_guard<std::mutex> guard(Recording().lock);
  return Recording().calls;
}

// Empties the recording tray only; the list behind ActivateTrayIcon keeps its entries.
void ClearRecordedTray() {
  std::lock_guard<std::mutex> guard(Recording().lock);
  Recording().icons.clear();
  Recording().calls.clear();
}

// Looks up the callback message under the lock and posts it after letting go. The id travels as
// wParam and the mouse message as lParam.
bool ActivateTrayIcon(HWND owner, UINT id, UINT mouseMessage) {
  UINT message = 0;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const TrayIcon& i : Known())
      if (i.owner == owner && i.id == id) message = i.callbackMessage;
  }
  // Zero covers both an unknown icon and one that was never given a callback message; neither has
  // anything to post.
  if (!message) return false;
  return PostMessageW(owner, message, id, mouseMessage) != FALSE;
}

}  // namespace kel::shell

// Turns the Windows structure into a TrayIcon, passes it to the tray in force and, if that accepts
// it, updates the list that ActivateTrayIcon reads. Fields whose flag is not set are not read and
// keep the TrayIcon defaults.
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
  using kel::shell::TrayIcon;
  if (!data) return FALSE;
  TrayIcon icon;
  icon.owner = data->hWnd;
  icon.id = data->uID;
  if (data->uFlags & NIF_MESSAGE) icon.callbackMessage = data->uCallbackMessage;
  if (data->uFlags & NIF_ICON) icon.icon = data->hIcon;
  if (data->uFlags & NIF_TIP) icon.tip = kel::shell::Field(data->szTip, 128);
  if (data->uFlags & NIF_INFO) {
    icon.balloonTitle = kel::shell::Field(data->szInfoTitle, 64);
    icon.balloonText = kel::shell::Field(data->szInfo, 256);
    icon.balloonFlags = data->dwInfoFlags;
  }
  bool ok = false;
  switch (message) {
    case NIM_ADD:
      ok = kel::shell::Service().Add(icon);
      break;
    case NIM_MODIFY:
      // The flags go along so that the tray can tell a field left out from one deliberately set to
      // empty or zero.
      ok = kel::shell::Service().Modify(icon, data->uFlags);
      break;
    case NIM_DELETE:
      ok = kel::shell::Service().Delete(icon.owner, icon.id);
      break;
    // Accepted without effect: neither the tray nor the list is touched.
    case NIM_SETVERSION:
      return TRUE;
    default:
      return FALSE;
  }
  // Only an accepted change is noted, so a refused add or delete leaves the list as it was.
  // Service() has released g_lock by now, so it can be taken again here.
  if (ok) {
    std::lock_guard<std::mutex> guard(kel::shell::g_lock);
    auto& known = kel::shell::Known();
    auto it = std::find_if(known.begin(), known.end(),
                           [&](const TrayIcon& i) { return i.owner == icon.owner && i.id == icon.id; });
    if (message == NIM_DELETE) {
      if (it != known.end()) known.erase(it);
    } else if (it == known.end()) {
      // Reached by a modify as well as an add, so an icon the tray knows but this list does not is
      // entered late.
      known.push_back(icon);
    } else if (data->uFlags & NIF_MESSAGE) {
      // Replaced only when the flag is set; otherwise a change of the tip alone would wipe the
      // message with 0 and clicks would stop arriving.
      it->callbackMessage = icon.callbackMessage;
    }
  }
  return ok ? TRUE : FALSE;
}
