// The message loop (see AtlApp.h).
#include "platform/wtl/AtlApp.h"

#include <algorithm>

namespace WTL {
namespace {

// Null and duplicates are refused here, so a list filled this way holds an item at most once and
// the single erase in RemoveOne removes it completely.
template <class T>
BOOL AddOnce(std::vector<T*>& list, T* item) {
  if (!item || std::find(list.begin(), list.end(), item) != list.end()) return FALSE;
  list.push_back(item);
  return TRUE;
}

template <class T>
BOOL RemoveOne(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (!item || it == list.end()) return FALSE;
  list.erase(it);
  return TRUE;
}

template <class T>
bool Contains(const std::vector<T*>& list, T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

BOOL CMessageLoop::AddMessageFilter(CMessageFilter* p) { return AddOnce(m_aMsgFilter, p); }
BOOL CMessageLoop::RemoveMessageFilter(CMessageFilter* p) { return RemoveOne(m_aMsgFilter, p); }
BOOL CMessageLoop::AddIdleHandler(CIdleHandler* p) { return AddOnce(m_aIdleHandler, p); }
BOOL CMessageLoop::RemoveIdleHandler(CIdleHandler* p) { return RemoveOne(m_aIdleHandler, p); }

int CMessageLoop::Run() {
  BOOL bDoIdle = TRUE;
  int nIdleCount = 0;
  for (;;) {
    // PM_NOREMOVE leaves a found message in the queue for GetMessageW below. The base OnIdle
    // answers FALSE, so the handlers run once per idle period; an override answering TRUE is
    // called again with counts 1, 2 and so on while the queue stays empty.
    while (bDoIdle && !::PeekMessageW(&m_msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(nIdleCount++)) bDoIdle = FALSE;
    }
    BOOL bRet = ::GetMessageW(&m_msg, nullptr, 0, 0);
    // -1 reports an error, not a message, so nothing is dispatched; this test must come before the
    // zero test, which means WM_QUIT.
    if (bRet == -1) continue;
    if (!bRet) break;
    if (!PreTranslateMessage(&m_msg)) {
      ::TranslateMessage(&m_msg);
      ::DispatchMessageW(&m_msg);
    }
    // Messages taken by a filter count here too.
    if (IsIdleMessage(&m_msg)) {
      bDoIdle = TRUE;
      nIdleCount = 0;
    }
  }
  return static_cast<int>(m_msg.wParam);
}

BOOL CMessageLoop::IsIdleMessage(MSG* pMsg) {
  switch (pMsg->message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_PAINT:
    case 0x0118:  // the system timer (caret blinking)
      return FALSE;
    default:
      return TRUE;
  }
}

BOOL CMessageLoop::PreTranslateMessage(MSG* pMsg) {
  // Walks a copy, because a filter may change the list and invalidate iterators; the check against
  // the live list skips filters removed meanwhile.
  std::vector<CMessageFilter*> filters = m_aMsgFilter;
  for (auto it = filters.rbegin(); it != filters.rend(); ++it)
    if (Contains(m_aMsgFilter, *it) && (*it)->PreTranslateMessage(pMsg)) return TRUE;
  return FALSE;
}

BOOL CMessageLoop::OnIdle(int) {
  std::vector<CIdleHandler*> handlers = m_aIdleHandler;
  for (CIdleHandler* h : handlers)
    if (Contains(m_aIdleHandler, h)) h->OnIdle();
  // The handlers' own answers are ignored.
  return FALSE;
}

}  // namespace WTL
