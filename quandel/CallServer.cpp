/*
 * Takes requests one at a time from a shared call block and carries them out on two threads. The
 * server thread wakes on the call event; HandleCall copies the request with ReadRequest, passes it
 * to Dispatch, and finishes it through Answer or MarkAnswered. The tag in the block is checked at
 * each of these steps, because a caller may give up at any time. Work that needs no answer value
 * is often queued for the worker, which handles items in order. The working state is an atomic
 * value whose changes are posted to the frame and the listed clients.
 */
#include "quandel/CallServer.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/Thread.h"
#include "kelmirshare/services/QuandelCall.h"
#include "quandel/AutoGroom.h"
#include "quandel/ClientWindowList.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerMessages.h"
#include "quandel/ReminderThread.h"

using namespace Quandel;

namespace {

// The work of one call that goes to the worker: the kind is the call code.
struct CallItem {
  // Only the members that belong to the kind are filled: wnd for registering and unregistering,
  // record for task operations, notice for changes. The others keep their defaults.
  virtual ~CallItem() = default;
  LONG kind = 0;
  HWND wnd = nullptr;
  CallAutogroomInitParam record;
  CallNotifyChangedItemInitParam notice;
};

void LogCallError(const char* where, const char* what) {
  std::fprintf(stderr, "Quandel call server: %s: %s\n", where, what);
}

// Posts to the manager's frame, when there is one.
BOOL PostToFrame(UINT msg, WPARAM wParam, LPARAM lParam) {
  // False when there is no frame or the post failed. A caller that passes a heap object still owns
  // it in that case.
  HWND frame = GetFrameWnd();
  return frame && PostMessageW(frame, msg, wParam, lParam);
}

void HandleAutogroom(const CallAutogroomInitParam& r) {
  switch (r.operation) {
    case agoExecute:
      AutoGroom::ExecTask(r.themeId, r.taskType, r.priority, r.itemId, r.argument);
      break;
    case agoAdd:
      AutoGroom::AddTask(r.themeId, r.taskType, r.interval, r.priority);
      break;
    case agoRemove:
      AutoGroom::RemoveTask(r.themeId, r.taskType, r.itemId);
      break;
    default:  // lock and exists were done when the call came
      break;
  }
}

void HandleNotice(const CallNotifyChangedItemInitParam& n) {
  switch (n.kind) {
    case citRead: {
      // The hint travels as a raw pointer. Once posted it belongs to the receiver; if the post
      // fails nobody else knows it, so it is deleted here.
      auto* hint = new MRefreshHint(MRefreshHint::Changed, n.themeId, QelDataMan::entTheme);
      if (!PostToFrame(quandel::kMsgRefreshHint, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(hint)))
        delete hint;
      break;
    }
    case citDelete:
      // The reminder request is queued whether or not a frame exists; only the message after it
      // depends on one. The update case works the same way.
      ReminderThread::QueueRemoveRequest(n.themeId, n.itemId);
      PostToFrame(quandel::kMsgItemDeleted, static_cast<WPARAM>(n.themeId), n.itemId);
      break;
    case citUpdate:
      ReminderThread::QueueArticleRequest(n.themeId, n.itemId);
      PostToFrame(quandel::kMsgItemUpdated, static_cast<WPARAM>(n.themeId), n.itemId);
      break;
    case citSyncNeedState:
      PostToFrame(quandel::kMsgSyncNeedState, static_cast<WPARAM>(n.themeId), 0);
      break;
    case citThemeUsed:
      PostToFrame(quandel::kMsgThemeUsed, static_cast<WPARAM>(n.themeId), 0);
      break;
    default:
      break;
  }
}

class CallWorkerThread : public MThreadBaseNotify {
 public:
  void Queue(std::unique_ptr<CallItem> item) {
    {
      CCritSectLocker lock(m_cs);
      m_items.push_back(std::move(item));
    }
    // Called after the lock is released, so the woken worker does not run straight into a lock its
    // waker still holds.
    Notify();
  }

  // Drops what is left (after the thread ended).
  void Clear() {
    CCritSectLocker lock(m_cs);
    m_items.clear();
  }

  DWORD Thread() override {
    while (!IsCanceled()) {
      Sleep(INFINITE);
      // One wake empties the whole queue, so items queued close together need no wake of their
      // own. The cancel test between items lets a stop take effect before the next one.
      while (!IsCanceled()) {
        CallItem* item;
        {
          CCritSectLocker lock(m_cs);
          if (m_items.empty()) break;
          // The item stays at the front of the queue while it is handled without the lock. Queue
          // only appends, which does not move the object, and Clear runs only after this thread
          // has ended, so the pointer stays valid.
          item = m_items.front().get();
        }
        // An exception is logged for its item alone. The item is removed either way, so it is not
        // tried again and does not block those behind it.
        try {
          Handle(*item);
        } catch (const mySTL::Error& e) {
          LogCallError("worker", e.GetText().ToUtf8().c_str());
        } catch (const std::exception& e) {
          LogCallError("worker", e.what());
        } catch (...) {
          LogCallError("worker", "unknown error");
        }
        CCritSectLocker lock(m_cs);
        m_items.pop_front();
      }
    }
    return 0;
  }

 private:
  static void Handle(const CallItem& item) {
    switch (item.kind) {
      case ccRegWnd:
        GetClientWindowList().Add(item.wnd);
        break;
      case ccUnRegWnd:
        GetClientWindowList().Remove(item.wnd);
        break;
      case ccAutogroom:
        HandleAutogroom(item.record);
        break;
      case ccNotifyChanged:
        HandleNotice(item.notice);
        break;
      default:
        break;
    }
  }

  CCriticalSection m_cs;
  std::deque<std::unique_ptr<CallItem>> m_items;
};

CallWorkerThread& Worker() {
  static CallWorkerThread* worker = new CallWorkerThread;  // lives until process exit
  return *worker;
}

// What a call asks for, copied out of the block.
struct Request {
  // Zero means that no request was taken. HandleCall relies on this to leave the block alone.
  DWORD tag = 0;
  LONG code = 0;  // code & 0xFFF
  LONG value = 0;
  CallAutogroomInitParam record;
  CallNotifyChangedItemInitParam notice;
  CString text;
  DWORD pid = 0;  // the caller's process
};

class CallServerThread : public MThreadBaseNotify {
 public:
  CallServerThread() : m_call(kCallEventName), m_answer(kCallAnswerEventName) {}

  DWORD Thread() override {
    m_call.ResetEvent();  // a call signalled before this server ran is not answered
    {
      ::CEvent started(kCallStartEventName);
      // Signalled only after the reset above. A caller that waits for this event before it signals
      // its call cannot have that call cleared.
      started.SetEvent();
    }
    const HANDLE handles[2] = {m_event, m_call};
    for (;;) {
      DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      // Tested after each wait, before the call event is looked at, so a stop wins even if a call
      // has come in as well.
      if (IsCanceled()) return 0;
      if (r == WAIT_OBJECT_0 + 1) HandleCall();
      else if (r == WAIT_FAILED) return 0;
    }
  }

 private:
  void HandleCall() {
    Request req;
    bool answered = false;
    try {
      if (ReadRequest(req)) answered = Dispatch(req);
    } catch (const mySTL::Error& e) {
      LogCallError("call", e.GetText().ToUtf8().c_str());
    } catch (const std::exception& e) {
      LogCallError("call", e.what());
    } catch (...) {
      LogCallError("call", "unknown error");
    }
    // Covers calls without an answer value and calls that failed: the tag is marked so that the
    // caller can see its request is finished. When Answer succeeded, it has done this already.
    if (req.tag && !answered) MarkAnswered(req.tag);
    m_answer.SetEvent();
  }

  // Copies the waiting request out of the block; false when none waits. A payload
  // that does not fit its code throws after the tag is known, so the caller is
  // still told (with no answer value).
  bool ReadRequest(Request& req) {
    if (!m_reader) m_reader = std::make_unique<CQuandelCallDataRead>();
    CQuandelCallDataRead::CBufRet view = m_reader->GetData();
    // The tag and process id are read before the payload and compared again after it. If they
    // differ, the copy may mix two requests and is thrown away.
    const DWORD tag = view.LoadTag();
    const DWORD pid = view.LoadPid();
    if (tag == 0 || (tag & ~kTagMask) != 0) return false;  // withdrawn or already answered
    CallInitParam init;
    view.GetInit(init);
    Request r;
    r.code = init.code & kCodeMask;
    // The block may change under us only when its caller gave up: read the tag again.
    auto stillOurs = [&] { return view.LoadTag() == tag && view.LoadPid() == pid; };
    try {
      switch (r.code) {
        case ccRegWnd:
        case ccUnRegWnd:
        case ccShowTheme:
        case ccSetState:
          r.value = view.GetLong(init);
          break;
        case ccAutogroom:
          view.Get(init, r.record);
          break;
        case ccNotifyChanged:
          view.Get(init, r.notice);
          break;
        case ccShowQelQmlFile:
          r.text = view.GetString(init);
          break;
        default:
          break;
      }
    } catch (...) {
      // The payload did not fit its code. The tag is handed back only if the same request is still
      // in the block, so HandleCall does not mark a different one.
      if (stillOurs()) req.tag = tag;
      throw;
    }
    if (!stillOurs()) return false;
    r.tag = tag;
    r.pid = pid;
    // The caller's object is filled only now, so each return of false above leaves its tag at 0.
    req = r;
    return true;
  }

  // Does the call's work; true when it wrote an answer value.
  bool Dispatch(const Request& req) {
    HWND frame = GetFrameWnd();
    switch (req.code) {
      case ccRegWnd:
      case ccUnRegWnd: {
        auto item = std::make_unique<CallItem>();
        item->kind = req.code;
        item->wnd = LongToWnd(req.value);
        Worker().Queue(std::move(item));
        return false;
      }
      case ccAutogroom: {
        const CallAutogroomInitParam& r = req.record;
        bool answered = false;
        if (r.operation == agoLock) {
          // Done on this thread and not queued, so the lock request has been carried out before
          // the caller is told its call is finished. The caller's process id goes along because
          // the lock belongs to that process.
          AutoGroom::LockTasks(r.themeId, r.taskType, r.lockOperation, req.pid);
        } else if (r.operation == agoExists) {
          // For this operation the record's argument serves as the selector, and the type comes
          // before the theme, unlike in the other task calls.
          bool exists = AutoGroom::IsExistTask(r.argument, r.taskType, r.themeId, r.itemId);
          answered = Answer(req, exists ? 1 : 0);
        }
        // Lock and exists records are queued too, but HandleAutogroom ignores them; for the other
        // operations this is where the work gets done.
        auto item = std::make_unique<CallItem>();
        item->kind = ccAutogroom;
        item->record = r;
        Worker().Queue(std::move(item));
        return answered;
      }
      case ccShow:
        if (!IsManagerFrameVisible()) ShowManagerFrame(true);
        return Answer(req, WndToLong(GetFrameLastActivePopup()));
      case ccOnlineSupport:
        PostToFrame(WM_COMMAND, quandel::kCmdOnlineSupport, 0);
        return false;
      case ccShowSyncNeeded:
        PostToFrame(WM_COMMAND, quandel::kCmdShowSyncNeeded, 1);
        return false;
      case ccShowTheme:
        // Posted, so the server thread does not wait for the frame to open the theme and can take
        // the next call.
        PostToFrame(quandel::kMsgOpenTheme, 0, req.value);
        return false;
      case ccGetState:
        return Answer(req, GetWorkingState());
      case ccSetState:
        SetWorkingState(req.value);
        return false;
      case ccNotifyChanged: {
        auto item = std::make_unique<CallItem>();
        item->kind = ccNotifyChanged;
        item->notice = req.notice;
        Worker().Queue(std::move(item));
        return false;
      }
      case ccShowQelQmlFile:
        // The text belongs to the request on the server thread's stack, so the pointer is good
        // only while this call lasts and the message is sent, not posted.
        KelmirShare::SendMessageQelShareMainWnd(quandel::kMsgShowQelQmlFile,
                                                reinterpret_cast<WPARAM>(req.text.GetString()), 0);
        if (!IsManagerFrameVisible()) ShowManagerFrame(true);
        return Answer(req, WndToLong(frame));
      default:
        return false;
    }
  }

  // Writes the answer {4, code | 0x10000, value} while the request is still the
  // one in the block; false when its caller has given up meanwhile.
  bool Answer(const Request& req, LONG value) {
    CQuandelCallData::CBufRet view = Writer().GetWriteBuff();
    // Claiming the tag first settles the race with a caller that withdraws: if the tag has
    // changed, nothing is written. The value is stored under the claim, and only the last exchange
    // shows it as complete.
    if (!view.ExchangeTag(req.tag, req.tag | kTagClaimed)) return false;
    CallInitParam init;
    // Call 11 is answered with 11 | 0x10000 = 0x1000B, so an answer can be told from a request
    // while the low bits still name the call.
    init.code = req.code | kAnswerBit;
    view.Store(init, value);
    view.ExchangeTag(req.tag | kTagClaimed, req.tag | kTagAnswered);
    return true;
  }

  void MarkAnswered(DWORD tag) {
    // HandleCall calls this after its own try block, so an error from opening the block has to be
    // caught here or it would leave the server thread.
    try {
      Writer().GetWriteBuff().ExchangeTag(tag, tag | kTagAnswered);
    } catch (const mySTL::Error& e) {
      LogCallError("answer", e.GetText().ToUtf8().c_str());
    }
  }

  CQuandelCallData& Writer() {
    if (!m_writer) m_writer = std::make_unique<CQuandelCallData>();
    return *m_writer;
  }

  ::CEvent m_call;
  ::CEvent m_answer;
  std::unique_ptr<CQuandelCallDataRead> m_reader;
  std::unique_ptr<CQuandelCallData> m_writer;
};

CallServerThread& Server() {
  static CallServerThread* server = new CallServerThread;  // lives until process exit
  return *server;
}

std::atomic<LONG>& WorkingState() {
  static std::atomic<LONG> state{CHttpRec::IsOnline() ? kwsOnline : kwsOffline};
  return state;
}

void PostStateChanged() {
  // Posted to the frame and the clients, so the thread that changes the state does not wait for a
  // window to handle the message.
  PostToFrame(quandel::kMsgWorkingStateChanged, 0, 0);
  GetClientWindowList().PostToAll(quandel::kMsgWorkingStateChanged, 0, 0);
}

std::mutex g_startStop;

}  // namespace

void StartCallServer() {
  std::lock_guard<std::mutex> lock(g_startStop);
  Worker().CreateThread();
  Server().CreateThread();
}

void StopCallServer() {
  std::lock_guard<std::mutex> lock(g_startStop);
  // The server goes first because it feeds the worker's queue. Once both threads have ended,
  // nothing can use the items that Clear drops.
  Server().Stop();
  Worker().Stop();
  Worker().Clear();
}

LONG GetWorkingState() { return WorkingState().load(); }
bool IsWorkingOnline() { return (GetWorkingState() & kwsOnline) != 0; }

void SetWorkingState(LONG state) {
  WorkingState().store(state);
  PostStateChanged();
}

void ToggleWorkOnline() {
  LONG s = WorkingState().load();
  // Only the two state bits are exchanged and other bits are kept: 2 becomes (2 & ~2) | 1 = 1, and
  // 1 becomes (1 & ~1) | 2 = 2.
  s = (s & kwsOnline) ? ((s & ~kwsOnline) | kwsOffline) : ((s & ~kwsOffline) | kwsOnline);
  WorkingState().store(s);
  PostStateChanged();
}

void BroadcastThemesChanged(WPARAM wParam, LPARAM lParam) {
  GetClientWindowList().SendToAll(quandel::kMsgThemesChanged, wParam, lParam);
}

HWND SendViewInitToClient(long theme, const CString& document) {
  HWND frame = GetFrameWnd();
  LRESULT r = SendMessageW(frame, quandel::kMsgOpenTheme, 0, static_cast<LPARAM>(theme));
  HWND client = LongToWnd(static_cast<LONG>(r));
  if (!client) return nullptr;
  if (!document.IsEmpty()) {
    COPYDATASTRUCT data;
    data.dwData = quandel::kCopyDataViewInit;
    // The size is in bytes at two per UTF-16 unit, so 10 characters give 20. Without a terminator,
    // the receiver has to take the length from here.
    data.cbData = static_cast<DWORD>(document.GetLength()) * 2;
    data.lpData = const_cast<char16_t*>(document.GetString());
    // WM_COPYDATA has to be sent: the document's memory is guaranteed only until this call
    // returns.
    SendMessageW(client, WM_COPYDATA, reinterpret_cast<WPARAM>(frame), reinterpret_cast<LPARAM>(&data));
  }
  return client;
}
