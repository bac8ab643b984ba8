// Messages between the user's processes (see RemoteWindows.h).
//
// Each process with top-level windows listens on a Unix socket in the runtime folder,
// named after its slot and generation. A sender connects for every message, checks
// that the peer is the window's process of the same user, writes one request and
// reads one answer. The receiver checks the peer's user on every connection, and
// hands each request to a thread of its own, which delivers it to the window's thread
// with the ordinary send or post of this process, after the window class's accept
// list has let it through.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/RemoteDelivery.h"

namespace kel::win {
namespace {

constexpr int kIoTimeoutMs = 5000;     // a peer that stops mid-request is dropped
constexpr int kMaxHandlers = 64;       // requests handled at once; more wait in the backlog
constexpr int kAnswerSliceMs = 10;     // how often a waiting sender answers sends to it
// 64 MiB. A sender refuses larger data before it connects, and SetRemoteAcceptList lowers larger
// limits to it.
constexpr DWORD kHardCopyDataCap = 64u << 20;

// One window class's rules. The default limit of 0 lets through only WM_COPYDATA that carries no
// data.
struct AcceptList {
  std::u16string className;
  std::vector<RemoteMessage> messages;
  DWORD maxCopyDataBytes = 0;
};

// m guards started and lists. handlers and log are atomic because the accept loop, the handler
// threads and Log use them without the lock.
struct Receiver {
  std::mutex m;
  bool started = false;
  std::vector<AcceptList> lists;
  std::atomic<int> handlers{0};
  std::atomic<void (*)(const char*)> log{nullptr};
};

Receiver& R() {
  static Receiver* r = new Receiver;  // handler threads may outlive static destruction
  return *r;
}

// Lowest byte first, whatever the machine's own order: 0x314D574B is written as 4B 57 4D 31.
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t Get32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint64_t Get64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// A stream socket may take only part of the data, so the loop goes on from where it stopped.
// Without MSG_NOSIGNAL, a peer that has closed its end would raise SIGPIPE, which by default ends
// the process.
bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// False also when the peer closes early (recv gives 0) or when the socket's time-out expires, so a
// short message is never taken for a whole one.
bool ReadAll(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t k = recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

void SetIoTimeouts(int fd) {
  // Whole seconds only: 5000 gives 5, but 5500 would also give 5. The limit applies to each recv
  // or send, not to the whole request.
  timeval tv{kIoTimeoutMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The kernel records these credentials when the peer connects or listens; they do not depend on
// anything the peer writes.
bool PeerCred(int fd, ucred* cred) {
  socklen_t len = sizeof *cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) == 0 && len == sizeof *cred;
}

bool Reply(int fd, uint32_t status, int64_t result = 0) {
  // Bytes 4 to 7 stay zero: the status takes the first four and the result starts at 8.
  unsigned char b[kReplySize] = {};
  Put32(b, status);
  Put64(b + 8, static_cast<uint64_t>(result));
  return WriteAll(fd, b, sizeof b);
}

bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The path needs room for its terminating zero, hence >=. An empty path, which
  // ReceiverSocketPath returns when there is no folder or slot, must fail here: on Linux a name
  // that starts with a zero byte is an abstract socket, not a file.
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  memcpy(addr->sun_path, path.c_str(), path.size());
  return true;
}

// Whether the class's list lets the message in; *cap gets its WM_COPYDATA limit.
bool Accepts(const std::u16string& className, const Request& r, DWORD* cap) {
  Receiver& rc = R();
  std::lock_guard<std::mutex> lock(rc.m);
  for (const AcceptList& l : rc.lists) {
    if (kel::CompareNoCase(l.className, className) != 0) continue;
    // For WM_COPYDATA the list is matched against dwData, the code that tells kinds of data apart;
    // for other messages against wParam.
    ULONG_PTR param = r.msg == WM_COPYDATA ? static_cast<ULONG_PTR>(r.dwData) : static_cast<ULONG_PTR>(r.wParam);
    for (const RemoteMessage& m : l.messages) {
      if (m.message == r.msg && (m.param == kAnyParam || m.param == param)) {
        *cap = l.maxCopyDataBytes;
        return true;
      }
    }
    // The first list with the class's name decides alone; SetRemoteAcceptList keeps one per class.
    return false;
  }
  // A class without a list accepts no message from another process.
  return false;
}

// One request from a process of the user.
void Handle(int fd, pid_t peer) {
  unsigned char head[kRequestSize];
  Request r;
  // A malformed request gets no answer. The caller closes the socket, and the sender reports the
  // window as gone.
  if (!ReadAll(fd, head, sizeof head) || !DecodeRequest(head, &r)) return;
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(r.hwnd));
  std::shared_ptr<Window> w = FindWnd(hwnd);
  if (!w) {
    Reply(fd, kNoWindow);
    return;
  }
  std::u16string cls;
  bool topLevel;
  {
    // Copied out so that nothing below runs with the window lock held, least of all the send,
    // which waits for the window's thread.
    std::lock_guard<std::mutex> lock(WindowLock());
    cls = w->cls->name;
    topLevel = !w->parent && !w->messageOnly;
  }
  // Foreground requests do not pass through the accept list; being a top-level window is the only
  // condition.
  if (r.kind == kForeground) {
    if (!topLevel) {
      Reply(fd, kRefused);
      return;
    }
    MoveToFront(hwnd);
    Reply(fd, kOk);
    return;
  }
  DWORD cap = 0;
  bool copyData = r.msg == WM_COPYDATA;
  // cap is set only when Accepts says yes, and is read only then. A posted WM_COPYDATA is refused
  // because its data lives only as long as a send waits.
  if (!Accepts(cls, r, &cap) || (copyData && (r.kind != kSend || r.dataLength > cap))) {
    Log("dropped message %u (wParam %llu, %u data bytes) for a window of class %s from process %d", r.msg,
        static_cast<unsigned long long>(r.wParam), r.dataLength, kel::Utf16ToUtf8(cls).c_str(),
        static_cast<int>(peer));
    Reply(fd, kRefused);
    return;
  }
  if (r.kind == kPost) {
    BOOL ok = PostMessageW(hwnd, r.msg, static_cast<WPARAM>(r.wParam), static_cast<LPARAM>(r.lParam));
    Reply(fd, ok ? kOk : kNoWindow);
    return;
  }
  DWORD timeout = r.timeout;
  UINT flags = r.flags & (SMTO_BLOCK | SMTO_ABORTIFHUNG);
  LRESULT result = 0;
  BOOL ok;
  if (copyData) {
    // Allocated only after dataLength has passed the class's limit, so a request cannot ask for
    // more memory than that.
    std::vector<unsigned char> data(r.dataLength);
    // The sender holds the data back until it reads kProceed, so this answer must come before the
    // read. With a length of 0 nothing follows and nothing is read.
    if (!Reply(fd, kProceed) || (!data.empty() && !ReadAll(fd, data.data(), data.size()))) return;
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(r.dwData), r.dataLength, data.empty() ? nullptr : data.data()};
    // The window reads the data until it answers: no time-out may free it under it.
    ok = SendMessageTimeoutW(hwnd, WM_COPYDATA, static_cast<WPARAM>(r.wParam), reinterpret_cast<LPARAM>(&cds), flags,
                             INFINITE, reinterpret_cast<DWORD_PTR*>(&result));
  } else {
    ok = SendMessageTimeoutW(hwnd, r.msg, static_cast<WPARAM>(r.wParam), static_cast<LPARAM>(r.lParam), flags,
                             timeout, reinterpret_cast<DWORD_PTR*>(&result));
  }
  // This may come after the sender has given up and closed its socket; the write then just fails,
  // though the window has handled the message.
  if (ok)
    Reply(fd, kOk, result);
  else
    Reply(fd, GetLastError() == ERROR_TIMEOUT ? kTimedOut : kNoWindow);
}

void Serve(int listener) {
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
          errno == ENOMEM) {
        // When descriptors or memory run short, the connection stays in the backlog and accept
        // would fail again at once; the pause keeps the loop from spinning.
        if (errno != EINTR && errno != ECONNABORTED) usleep(50 * 1000);
        continue;
      }
      Log("the window message receiver stops: %s", strerror(errno));
      return;
    }
    ucred cred{};
    // Checked before a single byte of the request is read.
    if (!PeerCred(fd, &cred) || cred.uid != geteuid()) {
      Log("refused a window message connection from user %u (process %d)", static_cast<unsigned>(cred.uid),
          static_cast<int>(cred.pid));
      close(fd);
      continue;
    }
    SetIoTimeouts(fd);
    Receiver& rc = R();
    while (rc.handlers.load() >= kMaxHandlers) usleep(5 * 1000);
    // Counted here, not in the new thread: otherwise the loop could pass the limit check several
    // times before the started threads had raised the count.
    rc.handlers.fetch_add(1);
    // The thread owns fd from here on and closes it; the count drops last, so it also covers the
    // open descriptor.
    std::thread([fd, pid = cred.pid] {
      Handle(fd, pid);
      close(fd);
      R().handlers.fetch_sub(1);
    }).detach();
  }
}

// Connects to the window's process; -1 (last error set) when it is not there.
int Connect(const ForeignWindow& fw) {
  sockaddr_un addr;
  if (!MakeAddress(ReceiverSocketPath(fw.slot, fw.procGen), &addr)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  // Set before connect because on Linux the send time-out also limits a connect that waits on a
  // full backlog.
  SetIoTimeouts(fd);
  ucred cred{};
  // The pid must be the one the directory gives for the window, so another process listening at
  // that path is turned away before anything is sent.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !PeerCred(fd, &cred) ||
      cred.uid != geteuid() || static_cast<DWORD>(cred.pid) != fw.pid) {
    close(fd);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  return fd;
}

// Waits for the answer until the deadline, answering the messages sent to this
// thread meanwhile (unless block). False with the last error set.
bool ReadReply(int fd, DWORD timeout, bool block, uint32_t* status, int64_t* result) {
  const uint64_t start = kel::kernel::Ticks();
  for (;;) {
    int wait = -1;
    if (timeout != INFINITE) {
      uint64_t spent = kel::kernel::Ticks() - start;
      // Time is measured from the start over all rounds, so slices and interrupted polls do not
      // extend it. A time-out of 0 ends here without looking at the socket.
      if (spent >= timeout) {
        SetLastError(ERROR_TIMEOUT);
        return false;
      }
      wait = static_cast<int>(timeout - spent);
    }
    // With a time-out of 25 and 8 ms spent, 17 remain and the poll is cut to 10. A blocking caller
    // waits the whole 17.
    if (!block && (wait < 0 || wait > kAnswerSliceMs)) wait = kAnswerSliceMs;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, wait);
    if (n < 0 && errno != EINTR) break;
    if (n > 0) {
      unsigned char b[kReplySize];
      // poll also reports a closed connection; the read then fails and the loop ends with the
      // error for a lost process.
      if (!ReadAll(fd, b, sizeof b)) break;
      *status = Get32(b);
      *result = static_cast<int64_t>(Get64(b + 8));
      return true;
    }
    // The window's thread may send a message back to this thread while it handles ours. Without
    // this, each would wait for the other.
    if (!block) AnswerSentMessages();
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);  // the process went away
  return false;
}

// kNoWindow falls to the default, as does a kProceed where a final status was due.
BOOL Finish(uint32_t status) {
  switch (status) {
    case kOk: return TRUE;
    case kRefused: SetLastError(ERROR_ACCESS_DENIED); return FALSE;
    case kTimedOut: SetLastError(ERROR_TIMEOUT); return FALSE;
    default: SetLastError(ERROR_INVALID_WINDOW_HANDLE); return FALSE;
  }
}

BOOL Deliver(HWND hwnd, Request r, const void* data, DWORD timeout, bool block, LRESULT* result) {
  // Posts and foreground requests pass no result pointer.
  if (result) *result = 0;
  ForeignWindow fw;
  if (!LookupForeignWindow(hwnd, &fw)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  int fd = Connect(fw);
  if (fd < 0) return FALSE;
  unsigned char head[kRequestSize];
  EncodeRequest(r, head);
  uint32_t status = kNoWindow;
  int64_t answer = 0;
  // Covers a failed write; ReadReply sets its own error whenever it returns false.
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);  // unless a time-out says otherwise
  bool answered = WriteAll(fd, head, sizeof head);
  // Two rounds: the receiver first accepts or refuses the announced size, then takes the data and
  // answers with the result. The first wait is short and blocking since it needs only the
  // receiver's handler thread, not the window's.
  if (answered && r.msg == WM_COPYDATA && r.kind == kSend) {
    // The receiver looks at the size before it takes the data.
    answered = ReadReply(fd, kIoTimeoutMs, true, &status, &answer);
    // Any other status is final: no data is sent, and Finish turns it into the error.
    if (answered && status == kProceed) {
      answered = (r.dataLength == 0 || WriteAll(fd, data, r.dataLength)) &&
                 ReadReply(fd, timeout, block, &status, &answer);
    }
  } else if (answered) {
    answered = ReadReply(fd, timeout, block, &status, &answer);
  }
  close(fd);
  if (!answered) return FALSE;
  if (result) *result = static_cast<LRESULT>(answer);
  return Finish(status);
}

}  // namespace

// Fields go to fixed offsets instead of copying the struct, so its padding and order do not
// matter. The last one ends at 44 + 4 = 48, which is kRequestSize; DecodeRequest must use the same
// offsets.
void EncodeRequest(const Request& r, unsigned char out[kRequestSize]) {
  memset(out, 0, kRequestSize);
  Put32(out, kRequestMagic);
  Put32(out + 4, r.kind);
  Put32(out + 8, r.hwnd);
  Put32(out + 12, r.msg);
  Put64(out + 16, r.wParam);
  Put64(out + 24, r.lParam);
  Put32(out + 32, r.flags);
  Put32(out + 36, r.timeout);
  Put32(out + 40, r.dataLength);
  Put32(out + 44, static_cast<uint32_t>(r.dwData));  // a 32-bit code, as the system sends it
}

bool DecodeRequest(const unsigned char in[kRequestSize], Request* r) {
  if (Get32(in) != kRequestMagic) return false;
  r->kind = Get32(in + 4);
  r->hwnd = Get32(in + 8);
  r->msg = Get32(in + 12);
  r->wParam = Get64(in + 16);
  r->lParam = Get64(in + 24);
  r->flags = Get32(in + 32);
  r->timeout = Get32(in + 36);
  r->dataLength = Get32(in + 40);
  r->dwData = Get32(in + 44);
  // Relies on the kinds being consecutive, 1 to 3; one added after kForeground needs this bound
  // moved.
  return r->kind >= kSend && r->kind <= kForeground;
}

// Slot 3 in generation 7 gives "windows-3-7.sock". With the generation in the name, a sender
// holding an old record does not reach the process that took over the slot.
std::string ReceiverSocketPath(int slot, uint32_t procGen) {
  std::string folder = RuntimeFolder();
  if (folder.empty() || slot < 0) return std::string();
  return folder + "/windows-" + std::to_string(slot) + "-" + std::to_string(procGen) + ".sock";
}

void EnsureReceiver() {
  Receiver& rc = R();
  {
    std::lock_guard<std::mutex> lock(rc.m);
    if (rc.started) return;
    // Set before the work, so a failed setup is not tried again in this process.
    rc.started = true;
  }
  int slot = OwnSlot();
  sockaddr_un addr;
  std::string path = ReceiverSocketPath(slot, OwnGeneration());
  if (!MakeAddress(path, &addr)) {
    Log("no window message receiver: the socket path \"%s\" cannot be used", path.c_str());
    return;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // bind fails if the file already exists, even when nobody listens on it.
  unlink(path.c_str());
  // Leaves the socket file open to its owner only. The mask belongs to the whole process, so it is
  // put back right after bind.
  mode_t old = umask(0077);
  bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  umask(old);
  // Listening starts before this returns, so a sender that finds the new window can already queue
  // its connection, even if Serve has not run yet.
  if (!bound || listen(fd, SOMAXCONN) != 0) {
    Log("no window message receiver: %s", strerror(errno));
    if (fd >= 0) close(fd);
    return;
  }
  std::thread([fd] { Serve(fd); }).detach();
}

void Log(const char* format, ...) {
  // Longer lines are cut to 511 bytes.
  char line[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  // Loaded once, so the pointer tested is the one called. Handler threads log too, so the function
  // may be called from several threads at once.
  if (void (*log)(const char*) = R().log.load())
    log(line);
  else
    fprintf(stderr, "kelmir: %s\n", line);
}

// Null sends the lines to stderr again.
void SetRemoteDeliveryLog(void (*log)(const char* line)) { R().log.store(log); }

void SetRemoteAcceptList(LPCWSTR className, const std::vector<RemoteMessage>& messages, DWORD maxCopyDataBytes) {
  // An atom is a number in place of a pointer and cannot be compared as a name.
  if (!className || IS_INTRESOURCE(className)) return;
  Receiver& rc = R();
  std::lock_guard<std::mutex> lock(rc.m);
  for (AcceptList& l : rc.lists) {
    if (kel::CompareNoCase(l.className, className) == 0) {
      // Replaces the earlier list instead of adding to it.
      l.messages = messages;
      l.maxCopyDataBytes = std::min(maxCopyDataBytes, kHardCopyDataCap);
      return;
    }
  }
  rc.lists.push_back({className, messages, std::min(maxCopyDataBytes, kHardCopyDataCap)});
}

BOOL RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result) {
  Request r;
  r.kind = kSend;
  // Handles fit in 32 bits: slot, generation and counter.
  r.hwnd = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
  r.msg = msg;
  r.flags = flags;
  r.wParam = static_cast<uint64_t>(wParam);
  r.timeout = timeout;
  const void* data = nullptr;
  if (msg == WM_COPYDATA) {
    // The data is copied; the pointer itself never leaves the process.
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // A null lpData is fine when cbData is 0.
    if (!cds || (cds->cbData && !cds->lpData) || cds->cbData > kHardCopyDataCap) {
      SetLastError(ERROR_INVALID_PARAMETER);
      *result = 0;
      return FALSE;
    }
    r.dwData = cds->dwData;
    r.dataLength = cds->cbData;
    data = cds->lpData;
  } else {
    // Travels as a plain number; a pointer in it would mean nothing in the other process.
    r.lParam = static_cast<uint64_t>(lParam);
  }
  return Deliver(hwnd, r, data, timeout, (flags & SMTO_BLOCK) != 0, result);
}

BOOL RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Request r;
  r.kind = kPost;
  r.hwnd = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
  r.msg = msg;
  r.wParam = static_cast<uint64_t>(wParam);
  r.lParam = static_cast<uint64_t>(lParam);
  // Waits until the receiver has queued the message, not until the window handles it, and runs no
  // sent messages meanwhile, so a post does not re-enter the caller's windows.
  return Deliver(hwnd, r, nullptr, kIoTimeoutMs, true, nullptr);
}

BOOL RemoteForeground(HWND hwnd) {
  Request r;
  r.kind = kForeground;
  r.hwnd = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
  return Deliver(hwnd, r, nullptr, kIoTimeoutMs, true, nullptr);
}

}  // namespace kel::win
