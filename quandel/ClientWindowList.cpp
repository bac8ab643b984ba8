/*
 * Keeps the windows that receive change messages, filled at construction from the client windows
 * already open and then changed by registrations. The methods share one lock, and SendToAll also
 * removes windows that have gone.
 */
#include "quandel/ClientWindowList.h"

#include <algorithm>

#include "kelmirshare/services/KelmirWnds.h"

namespace {

// Every client main window of the user's processes that exists now, in window order.
std::vector<HWND> ExistingClientFrames() {
  std::vector<HWND> found;
  // GetWnd(nullptr) starts the walk and GetWnd(wnd) gives the next window, until null ends it.
  for (HWND wnd = KelmirWnds::CKelmirWnds::GetWnd(nullptr); wnd; wnd = KelmirWnds::CKelmirWnds::GetWnd(wnd))
    found.push_back(wnd);
  return found;
}

}  // namespace

ClientWindowList::ClientWindowList() : m_wnds(ExistingClientFrames()) {}

void ClientWindowList::Add(HWND wnd) {
  CCritSectLocker lock(m_cs);
  if (std::find(m_wnds.begin(), m_wnds.end(), wnd) == m_wnds.end()) m_wnds.push_back(wnd);
}

void ClientWindowList::Remove(HWND wnd) {
  CCritSectLocker lock(m_cs);
  m_wnds.erase(std::remove(m_wnds.begin(), m_wnds.end(), wnd), m_wnds.end());
}

void ClientWindowList::SendToAll(UINT msg, WPARAM wParam, LPARAM lParam) {
  CCritSectLocker lock(m_cs);
  for (auto it = m_wnds.begin(); it != m_wnds.end();) {
    DWORD_PTR result = 0;
    // A time-out returns zero as well, so only a failed send to a handle that is no longer a
    // window leads to removal.
    if (!SendMessageTimeoutW(*it, msg, wParam, lParam, SMTO_NORMAL, kSendTimeout, &result) && !IsWindow(*it))
      it = m_wnds.erase(it);
    else
      ++it;
  }
}

void ClientWindowList::PostToAll(UINT msg, WPARAM wParam, LPARAM lParam) {
  CCritSectLocker lock(m_cs);
  for (HWND wnd : m_wnds) PostMessageW(wnd, msg, wParam, lParam);
}

std::vector<HWND> ClientWindowList::GetWindows() const {
  CCritSectLocker lock(m_cs);
  return m_wnds;
}

ClientWindowList& GetClientWindowList() {
  static ClientWindowList list;
  return list;
}
