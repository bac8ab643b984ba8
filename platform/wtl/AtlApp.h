// The message loop of a UI thread with its message filters and idle handlers.
//
// CMessageLoop::Run takes messages until WM_QUIT. Each message is first offered to
// the message filters, the last added first; a filter answering TRUE has handled
// it. Otherwise it is translated and dispatched. When the queue runs empty, the
// idle handlers run (all of them, in the order added) until a message arrives;
// after a message that counts as input (anything but mouse moves, paint and the
// system timer) they run again at the next empty queue.
//
// Filters and handlers may add or remove filters and handlers while they run: a
// removed one is not called any more, an added one from the next message on.
#pragma once

#include <vector>

#include "platform/win/Message.h"

namespace WTL {

class CMessageFilter {
 public:
  virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;

 protected:
  ~CMessageFilter() = default;
};

class CIdleHandler {
 public:
  virtual BOOL OnIdle() = 0;

 protected:
  ~CIdleHandler() = default;
};

class CMessageLoop {
 public:
  std::vector<CMessageFilter*> m_aMsgFilter;
  std::vector<CIdleHandler*> m_aIdleHandler;
  MSG m_msg{};

  virtual ~CMessageLoop() = default;

  // FALSE when the filter or handler is null or already there (add) or absent
  // (remove).
  BOOL AddMessageFilter(CMessageFilter* pMessageFilter);
  BOOL RemoveMessageFilter(CMessageFilter* pMessageFilter);
  BOOL AddIdleHandler(CIdleHandler* pIdleHandler);
  BOOL RemoveIdleHandler(CIdleHandler* pIdleHandler);

  // Runs until WM_QUIT and answers its exit code.
  int Run();

  // Whether a message ends an idle period (mouse moves, paint and the system timer
  // do not).
  static BOOL IsIdleMessage(MSG* pMsg);

  // Offers the message to the filters, last added first.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Runs the idle handlers; answers FALSE (no more idle work) as the loop expects.
  virtual BOOL OnIdle(int nIdleCount);
};

}  // namespace WTL

using namespace WTL;  // NOLINT(google-global-names-in-headers): the framework's names are global
