// The user's directory of top-level windows (see RemoteWindows.h).
//
// One fixed-size file in the runtime folder (mode 0600), mapped by every process
// that has windows: a header with a robust process-shared mutex, a record per process
// slot (the slot of the user's kernel object table: its generation, bumped by every
// process that takes the slot, and its pid) and the window records. A process holds
// an open-file-description lock on the byte of its slot for its whole life, so a
// dead process is seen at once; its records count only while the slot is locked by a
// process of the same generation.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/KernelObject.h"
#include "platform/kernel/SharedState.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/RemoteDelivery.h"

namespace kel::win {
namespace {

constexpr uint32_t kMagic = 0x444E574B;  // "KWND"
constexpr uint32_t kVersion = 1;
constexpr int kProcSlots = 64;
constexpr int kMaxWindows = 512;
constexpr int kClassMax = 128;
constexpr int kTitleMax = 160;
constexpr off_t kLockBase = off_t(1) << 30;  // liveness lock bytes, past the end of the file

struct ProcRec {
  uint32_t gen;
  int32_t pid;
};

struct WinRec {
  uint32_t inUse;
  uint32_t hwnd;
  int32_t slot;
  uint32_t procGen;
  int32_t pid;
  uint32_t tid;
  uint64_t order;
  uint32_t classLen;
  uint32_t titleLen;
  char16_t cls[kClassMax];
  char16_t title[kTitleMax];
};

struct Dir {
  uint32_t magic;
  uint32_t version;
  uint32_t size;
  uint32_t reserved;
  char bootId[40];
  pthread_mutex_t lock;
  uint64_t order;
  ProcRec procs[kProcSlots];
  WinRec wins[kMaxWindows];
};

// A top-level window of this process, kept also here so that the process sees its
// own windows when the directory cannot be had (or is full).
struct LocalTop {
  std::u16string cls;
  std::u16string title;
  DWORD tid;
  uint64_t order;
};

struct State {
  std::mutex m;  // the fields below; taken before the directory's lock, never after
  bool tried = false;
  int fd = -1;
  Dir* d = nullptr;
  int slot = -1;
  uint32_t gen = 0;
  uint64_t localOrder = 0;
  std::unordered_map<uint32_t, LocalTop> local;
  void (*foreground)(HWND) = nullptr;
};

State& S() {
  static State* s = new State;
  return *s;
}

uint32_t ValueOf(HWND h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

HWND HandleOf(uint32_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }

void LockDir(Dir* d) {
  if (pthread_mutex_lock(&d->lock) == EOWNERDEAD) pthread_mutex_consistent(&d->lock);  // a holder died
}

class DirGuard {
 public:
  explicit DirGuard(Dir* d) : m_d(d) { LockDir(d); }
  ~DirGuard() { pthread_mutex_unlock(&m_d->lock); }
  DirGuard(const DirGuard&) = delete;
  DirGuard& operator=(const DirGuard&) = delete;

 private:
  Dir* m_d;
};

bool LockByte(int fd, int cmd, short type, int slot, struct flock* fl) {
  memset(fl, 0, sizeof *fl);
  fl->l_type = type;
  fl->l_whence = SEEK_SET;
  fl->l_start = kLockBase + slot;
  fl->l_len = 1;
  return fcntl(fd, cmd, fl) == 0;
}

// Maps the directory and takes this process's slot in it. Under S().m.
bool AttachLocked(State& s) {
  int slot = kel::kernel::ProcessSlot();
  if (slot < 0) return false;
  std::string folder = RuntimeFolder();
  if (folder.empty()) return false;
  std::string path = folder + "/windows-v" + std::to_string(kVersion) + "-" + std::to_string(sizeof(Dir));
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return false;
  }
  if ((st.st_mode & 0077) != 0) fchmod(fd, 0600);
  flock(fd, LOCK_EX);
  bool fresh = fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) != sizeof(Dir);
  if (fresh && (ftruncate(fd, 0) != 0 || ftruncate(fd, sizeof(Dir)) != 0)) {
    flock(fd, LOCK_UN);
    close(fd);
    return false;
  }
  void* p = mmap(nullptr, sizeof(Dir), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    flock(fd, LOCK_UN);
    close(fd);
    return false;
  }
  Dir* d = static_cast<Dir*>(p);
  std::string boot = kel::kernel::BootId();
  // A directory of an earlier boot may hold a lock of a thread that no longer exists.
  if (!fresh && (d->magic != kMagic || d->version != kVersion || d->size != sizeof(Dir) ||
                 strncmp(d->bootId, boot.c_str(), sizeof d->bootId) != 0)) {
    memset(static_cast<void*>(d), 0, sizeof(Dir));
    fresh = true;
  }
  if (fresh) {
    strncpy(d->bootId, boot.c_str(), sizeof d->bootId - 1);
    kel::kernel::InitRobustMutex(&d->lock, PTHREAD_MUTEX_DEFAULT);
    d->version = kVersion;
    d->size = sizeof(Dir);
    d->magic = kMagic;
  }
  flock(fd, LOCK_UN);
  // The slot is ours in the kernel's table, so whoever had it has ended or is ending:
  // its generation ends now, before the byte is taken. Were the byte taken first, a
  // reader would see the slot locked under the old generation and count the dead
  // process's windows as live ones.
  uint32_t previous;
  {
    DirGuard g(d);
    ProcRec& pr = d->procs[slot];
    previous = pr.gen;
    pr.gen = pr.gen + 1;
    pr.pid = getpid();
    for (WinRec& w : d->wins)
      if (w.inUse && w.slot == slot) w.inUse = 0;
    s.gen = pr.gen;
  }
  // A process that had the slot may still be on its way out and hold the byte for a
  // moment.
  struct flock fl;
  bool locked = false;
  for (int i = 0; i < 200 && !(locked = LockByte(fd, F_OFD_SETLK, F_WRLCK, slot, &fl)); ++i) usleep(10 * 1000);
  if (!locked) {
    munmap(p, sizeof(Dir));
    close(fd);
    return false;
  }
  unlink(ReceiverSocketPath(slot, previous).c_str());  // the socket a dead process left
  s.fd = fd;
  s.d = d;
  s.slot = slot;
  return true;
}

Dir* Attached(State& s) {
  if (!s.tried) {
    s.tried = true;
    AttachLocked(s);
  }
  return s.d;
}

// Under the directory lock: whether the process in slot p lives.
class Liveness {
 public:
  explicit Liveness(const State& s) : m_s(s) {}
  bool Alive(int p) {
    if (p < 0 || p >= kProcSlots) return false;
    if (p == m_s.slot) return true;
    if (!m_known[p]) {
      struct flock fl;
      m_alive[p] = !LockByte(m_s.fd, F_OFD_GETLK, F_WRLCK, p, &fl) || fl.l_type != F_UNLCK;
      m_known[p] = true;
    }
    return m_alive[p];
  }
  bool Valid(const Dir* d, const WinRec& w) {
    return w.inUse && Alive(w.slot) && d->procs[w.slot].gen == w.procGen;
  }

 private:
  const State& m_s;
  bool m_known[kProcSlots] = {};
  bool m_alive[kProcSlots] = {};
};

void SetText(char16_t* dst, uint32_t* len, int max, std::u16string_view text) {
  size_t n = std::min(text.size(), static_cast<size_t>(max));
  std::copy_n(text.data(), n, dst);
  *len = static_cast<uint32_t>(n);
}

struct Entry {
  uint32_t hwnd;
  uint64_t order;
  std::u16string cls;
  std::u16string title;
};

// Every top-level window of the user, in window order.
std::vector<Entry> Snapshot() {
  State& s = S();
  std::vector<Entry> out;
  std::lock_guard<std::mutex> lock(s.m);
  if (Dir* d = Attached(s)) {
    DirGuard g(d);
    Liveness live(s);
    for (const WinRec& w : d->wins)
      if (live.Valid(d, w))
        out.push_back({w.hwnd, w.order, std::u16string(w.cls, w.classLen), std::u16string(w.title, w.titleLen)});
  }
  for (auto& [v, t] : s.local) {
    bool listed = std::any_of(out.begin(), out.end(), [v = v](const Entry& e) { return e.hwnd == v; });
    if (!listed) out.push_back({v, t.order, t.cls, t.title});
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    return a.order != b.order ? a.order > b.order : a.hwnd > b.hwnd;
  });
  return out;
}

bool NameMatches(const std::u16string& have, LPCWSTR want) {
  return !want || kel::CompareNoCase(have, want) == 0;
}

// A class given as an atom is looked up among this process's classes.
bool ClassName(LPCWSTR className, std::u16string* name) {
  if (!className || !IS_INTRESOURCE(className)) return true;
  WNDCLASSEXW wc{};
  if (!GetClassInfoExW(nullptr, className, &wc)) return false;
  *name = wc.lpszClassName;
  return true;
}

HWND FindChild(HWND parent, HWND after, LPCWSTR className, LPCWSTR windowName) {
  std::shared_ptr<Window> p = FindWnd(parent);
  if (!p) return nullptr;
  std::vector<HWND> kids;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    kids = p->children;
  }
  bool started = after == nullptr;
  for (HWND k : kids) {
    if (!started) {
      started = k == after;
      continue;
    }
    std::shared_ptr<Window> c = FindWnd(k);
    if (!c) continue;
    std::u16string cls, text;
    {
      std::lock_guard<std::mutex> lock(WindowLock());
      cls = c->cls->name;
      text = c->text;
    }
    if (NameMatches(cls, className) && NameMatches(text, windowName)) return k;
  }
  return nullptr;
}

}  // namespace

uint32_t HandleBits() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  static uint32_t bits = 0;
  static bool done = false;
  if (!done) {
    done = true;
    if (Attached(s)) {
      bits = static_cast<uint32_t>(s.slot + 1) << 24 | (s.gen & 0xFF) << 16;
    } else {
      int slot = kel::kernel::ProcessSlot();
      bits = slot >= 0 ? static_cast<uint32_t>(slot + 1) << 24 : 0u;
    }
  }
  return bits;
}

int OwnSlot() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  return Attached(s) ? s.slot : -1;
}

uint32_t OwnGeneration() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  return Attached(s) ? s.gen : 0;
}

void OnTopLevelCreated(HWND hwnd, const std::u16string& className, LPCWSTR title, DWORD tid) {
  EnsureReceiver();  // before the window can be found
  std::u16string text = title ? std::u16string(title) : std::u16string();
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  Dir* d = Attached(s);
  uint64_t order = ++s.localOrder;
  if (d) {
    DirGuard g(d);
    order = ++d->order;
    Liveness live(s);
    WinRec* free = nullptr;
    for (WinRec& w : d->wins) {
      if (!live.Valid(d, w)) {
        free = &w;
        break;
      }
    }
    if (free) {
      WinRec& w = *free;
      w.hwnd = ValueOf(hwnd);
      w.slot = s.slot;
      w.procGen = s.gen;
      w.pid = getpid();
      w.tid = tid;
      w.order = order;
      SetText(w.cls, &w.classLen, kClassMax, className);
      SetText(w.title, &w.titleLen, kTitleMax, text);
      w.inUse = 1;
    }
  }
  s.local[ValueOf(hwnd)] = LocalTop{className, text, tid, order};
}

void OnTopLevelText(HWND hwnd, LPCWSTR title) {
  std::u16string text = title ? std::u16string(title) : std::u16string();
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  auto it = s.local.find(ValueOf(hwnd));
  if (it == s.local.end()) return;
  it->second.title = text;
  if (Dir* d = s.d) {
    DirGuard g(d);
    for (WinRec& w : d->wins)
      if (w.inUse && w.hwnd == ValueOf(hwnd) && w.slot == s.slot) SetText(w.title, &w.titleLen, kTitleMax, text);
  }
}

void OnTopLevelGone(HWND hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (!s.local.erase(ValueOf(hwnd))) return;
  if (Dir* d = s.d) {
    DirGuard g(d);
    for (WinRec& w : d->wins)
      if (w.inUse && w.hwnd == ValueOf(hwnd) && w.slot == s.slot) w.inUse = 0;
  }
}

bool LookupForeignWindow(HWND hwnd, ForeignWindow* out) {
  uint32_t v = ValueOf(hwnd);
  if (v == 0) return false;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  Dir* d = Attached(s);
  if (!d || static_cast<int>(v >> 24) == s.slot + 1) return false;
  DirGuard g(d);
  Liveness live(s);
  for (const WinRec& w : d->wins) {
    if (w.hwnd != v || !live.Valid(d, w)) continue;
    out->hwnd = hwnd;
    out->slot = w.slot;
    out->procGen = w.procGen;
    out->pid = static_cast<DWORD>(w.pid);
    out->tid = w.tid;
    out->className.assign(w.cls, w.classLen);
    return true;
  }
  return false;
}

void MoveToFront(HWND hwnd, bool callHandler) {
  void (*handler)(HWND);
  {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    auto it = s.local.find(ValueOf(hwnd));
    if (it == s.local.end()) return;
    it->second.order = ++s.localOrder;
    if (Dir* d = s.d) {
      DirGuard g(d);
      uint64_t order = ++d->order;
      it->second.order = order;
      for (WinRec& w : d->wins)
        if (w.inUse && w.hwnd == ValueOf(hwnd) && w.slot == s.slot) w.order = order;
    }
    handler = s.foreground;
  }
  if (handler && callHandler) handler(hwnd);
}

void SetForegroundHandler(void (*handler)(HWND hwnd)) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.foreground = handler;
}

}  // namespace kel::win

using namespace kel::win;

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (const Entry& e : Snapshot())
    if (!proc(HandleOf(e.hwnd), lParam)) break;
  return TRUE;
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
  std::u16string atomName;
  if (!ClassName(className, &atomName)) return nullptr;
  if (!atomName.empty()) className = atomName.c_str();
  if (parent == HWND_MESSAGE) return nullptr;
  if (parent) return FindChild(parent, childAfter, className, windowName);
  std::vector<Entry> all = Snapshot();
  auto it = all.begin();
  if (childAfter) {
    it = std::find_if(all.begin(), all.end(), [&](const Entry& e) { return e.hwnd == ValueOf(childAfter); });
    if (it == all.end()) return nullptr;
    ++it;
  }
  for (; it != all.end(); ++it)
    if (NameMatches(it->cls, className) && NameMatches(it->title, windowName)) return HandleOf(it->hwnd);
  return nullptr;
}

