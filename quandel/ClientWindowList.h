// The client main windows the manager tells of changes: an ordered list of window
// handles without duplicates, guarded by its own lock, which a send to all holds
// throughout (a registration waits for a running send, at most 500 ms per window).
// It owns no window.
#pragma once

#include <vector>

#include "kelmirshare/foundation/Sync.h"
#include "platform/win/Window.h"

class ClientWindowList {
 public:
  // Starts with every client main window of the user's processes that exists now,
  // so that clients started before the manager are told without registering again.
  ClientWindowList();

  // Appends the window unless it is listed.
  void Add(HWND wnd);
  // Removes it when listed.
  void Remove(HWND wnd);
  // Sends to each listed window in order with a 500 ms time-out; a window that fails
  // and is no window any more is dropped, one that merely timed out stays.
  void SendToAll(UINT msg, WPARAM wParam, LPARAM lParam);
  // Posts to each listed window; drops nothing.
  void PostToAll(UINT msg, WPARAM wParam, LPARAM lParam);
  // The listed windows, in order.
  std::vector<HWND> GetWindows() const;

  static constexpr UINT kSendTimeout = 500;

 private:
  mutable CCriticalSection m_cs;
  std::vector<HWND> m_wnds;
};

// The process-wide list, made on first use.
ClientWindowList& GetClientWindowList();
