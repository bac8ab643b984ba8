#include "kelmirshare/services/QuandelExchange.h"

#include <atomic>

#include "kelmirshare/foundation/Sync.h"
#include "kelmirshare/services/QuandelClient.h"

namespace Quandel {
namespace {

// The process's objects of the channel, made on first use and kept.
struct Channel {
  CMutex lock{kCallLockName};
  CEvent call{kCallEventName};
  CEvent answer{kCallAnswerEventName};
  CQuandelCallData writer;
};

Channel& Objects() {
  static Channel channel;
  return channel;
}

CQuandelCallDataRead& Reader() {
  static CQuandelCallDataRead reader;
  return reader;
}

std::atomic<DWORD> g_nextTag{0};

DWORD NewTag() {
  for (;;) {
    DWORD tag = (g_nextTag.fetch_add(1) + 1) & kTagMask;
    if (tag) return tag;
  }
}

// Takes the call lock within kLockWait. A holder that died leaves the mutex
// abandoned: CMutex::Enter then gives it back at once, and the next wait takes it.
class CallLock {
 public:
  CallLock() {
    const ULONGLONG end = GetTickCount64() + kLockWait;
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      if (now >= end) return;
      if (Objects().lock.Enter(static_cast<DWORD>(end - now))) {
        m_locked = true;
        return;
      }
    }
  }
  ~CallLock() {
    if (m_locked) Objects().lock.Release();
  }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;
  bool IsLocked() const { return m_locked; }

 private:
  bool m_locked = false;
};

// Waits for the answer to the request with this tag; on time-out withdraws the
// request, unless the server has taken it and is writing its answer (then waits
// for that short write). True when the request was answered.
bool WaitForAnswer(CQuandelCallData::CBufRet& view, DWORD tag, DWORD pid) {
  const DWORD answered = tag | kTagAnswered;
  const ULONGLONG end = GetTickCount64() + kAnswerWait;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) break;
    DWORD r = WaitForSingleObject(Objects().answer, static_cast<DWORD>(end - now));
    if (r != WAIT_OBJECT_0) break;
    // An answer event for an earlier request that timed out is not ours: wait on.
    if (view.LoadTag() == answered && view.LoadPid() == pid) return true;
  }
  if (view.ExchangeTag(tag, 0)) return false;  // withdrawn before the server took it
  if (view.LoadTag() == (tag | kTagClaimed)) {
    const ULONGLONG writeEnd = GetTickCount64() + 500;
    while (view.LoadTag() == (tag | kTagClaimed) && GetTickCount64() < writeEnd) ::Sleep(1);
  }
  if (view.LoadTag() == answered && view.LoadPid() == pid) return true;
  // A server that died while writing: free the block for the next caller.
  view.ExchangeTag(view.LoadTag(), 0);
  return false;
}

// The answer value of the request with this tag, read through the reader object.
LONG ReadAnswer(LONG code, DWORD tag, DWORD pid) {
  try {
    CQuandelCallDataRead::CBufRet view = Reader().GetData();
    if (view.LoadTag() != (tag | kTagAnswered) || view.LoadPid() != pid) return 0;
    CallInitParam init;
    view.GetInit(init);
    if (init.code != (code | kAnswerBit)) return 0;
    return view.GetLong(init);
  } catch (const mySTL::Error&) {
    return 0;
  }
}

}  // namespace

bool Exchange(LONG code, const CallWriter& write, LONG* answer) {
  if (answer) *answer = 0;
  CallLock lock;
  if (!lock.IsLocked()) return false;
  try {
    Channel& ch = Objects();
    CQuandelCallData::CBufRet view = ch.writer.GetWriteBuff();
    CallInitParam init;
    init.code = code;
    write(view, init);
    const DWORD tag = NewTag();
    const DWORD pid = GetCurrentProcessId();
    view.SetRequest(tag, pid);
    ch.answer.ResetEvent();  // an answer event left over from a timed-out call
    ch.call.SetEvent();
    const bool ok = WaitForAnswer(view, tag, pid);
    if (ok && answer) *answer = ReadAnswer(code, tag, pid);
    return ok;
  } catch (const mySTL::Error&) {
    return false;
  }
}

}  // namespace Quandel
