// The manager's icon in the notification area and the themes in progress. The icon
// shows the highest of six states: a sync error (32), restorable articles (16), new
// internal messages (8), the theme of the last synchronised item (4), a server sync
// (2) or a local sync (1) running (rotating icons on the frame's timer 20), or none.
// Setting a state redraws only when it is the highest or its text or value changed;
// clearing one redraws only when it was the one shown.
#pragma once

#include <map>
#include <vector>

#include "kelmirshare/controls/popup/Tray.h"
#include "kelmirshare/foundation/ShellUtils.h"

// The themes being synchronised (kind 1 server, 2 local), for the tray, the status
// bar and the themes list; one process-wide list with its own lock.
namespace ThemesInProgress {
void Set(long theme, bool add, long kind);
bool HasKind(long kind);
bool IsAnyRunning();
long KindOfTheme(long theme);
void Clear();
}  // namespace ThemesInProgress

class CManagerTray : public CTray {
 public:
  enum Flag : int {
    kLocalSync = 1,
    kServerSync = 2,
    kLastSyncItem = 4,
    kNewMessages = 8,
    kRestorable = 16,
    kSyncError = 32,
  };
  static constexpr UINT_PTR kRotateTimer = 20;
  static constexpr UINT kRotatePeriod = 400;

  CManagerTray() = default;
  ~CManagerTray();

  // The icons, then the tray icon of the frame with the program's title as tooltip.
  bool Create(HWND frame);

  void SetState(int flag, const CString& text, long value);
  void ClearState(int flag);
  void SetSyncError(const CString& text) { SetState(kSyncError, text, 0); }
  void ClearSyncError() { ClearState(kSyncError); }
  void SetRestorable(long theme) { SetState(kRestorable, CString(), theme); }
  void ClearRestorable() { ClearState(kRestorable); }
  void SetNewMessages(const CString& text) { SetState(kNewMessages, text, 0); }
  void ClearNewMessages() { ClearState(kNewMessages); }
  void SetLastSyncItem(const CString& theme, long id) { SetState(kLastSyncItem, theme, id); }
  void ClearLastSyncItem() { ClearState(kLastSyncItem); }
  void SetSyncRunning(long kind, bool running);
  // A balloon with a warning for the user, under the error title; false without the
  // icon in the tray.
  bool ShowWarning(const CString& text);
  // The entry's value, -1 when the flag has none.
  long StateValue(int flag) const;
  bool IsSet(int flag) const { return (m_flags & flag) != 0; }
  int Flags() const { return m_flags; }
  // The flag shown now (0: none) and how often the display was drawn.
  int Shown() const { return m_shown; }
  int DisplayUpdates() const { return m_updates; }
  bool IsRotating() const { return !m_rotate.IsEmpty(); }

  // Timer 20: the next icon of the rotation. False for other timers.
  bool OnTimer(UINT_PTR id);

  // The tray menu's items for presence on or off, offline, and whether the members
  // pane shows; 32840 becomes the default item.
  static void PrepareMenu(HMENU popup, bool instant, bool offline, bool membersShown);

 private:
  struct Entry {
    CString text;
    long value = 0;
  };
  void UpdateDisplay();
  void StartRotation(int first, int last);
  void StopRotation();
  HICON Icon(int position) const;

  HWND m_frame = nullptr;
  std::vector<HICON> m_icons;
  int m_messagesIcon = -1;  // the positions after the state images
  int m_lastSyncIcon = -1;
  KelmirIcon::CRotateIndex m_rotate;
  int m_flags = 0;
  std::map<int, Entry> m_entries;
  int m_shown = -1;
  int m_updates = 0;
  bool m_added = false;
};
