// The shared record, the users count and the input-source thread of the owner.
#include "stilmon/Stilmon.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/kernel/Kernel.h"
#include "stilmon/StilmonSource.h"

namespace {

// The record every process of the user maps. The first six fields are the hook's
// state as the manager knows it (hook handles are 1 while the owner's source
// delivers that kind of input); the owner fields name the process that runs the
// source, by pid and start time, so a record left by an ended owner is recognised.
struct StilmonShared {
  std::atomic<uint32_t> keyboardHook;
  std::atomic<uint32_t> mouseHook;
  std::atomic<uint32_t> lastTick;
  std::atomic<int32_t> x;
  std::atomic<int32_t> y;
  std::atomic<uint32_t> users;
  std::atomic<uint32_t> ownerPid;
  std::atomic<uint32_t> reserved;
  std::atomic<uint64_t> ownerStart;
};
static_assert(sizeof(StilmonShared) == 40, "the shared record's layout is fixed");
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the record is shared between processes: its atomics must not need a lock");

StilmonShared* g_record = nullptr;
HANDLE g_lock = nullptr;  // the named mutex "StilmonLock" that orders Init and Term
std::once_flag g_mapOnce;
std::atomic<stilmon::TickSource> g_tickSource{nullptr};
std::atomic<stilmon::SourceFactory> g_factory{nullptr};

StilmonShared* Record() {
  std::call_once(g_mapOnce, [] {
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(StilmonShared),
                                    u"StilmonShared");
    if (!map) return;
    void* view = MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(StilmonShared));
    if (!view) return;
    g_lock = CreateMutexW(nullptr, FALSE, u"StilmonLock");
    if (!g_lock) return;
    g_record = static_cast<StilmonShared*>(view);
    // The mapping and the lock stay for the life of the process.
  });
  return g_record;
}

// The start time of a process in clock ticks since boot (field 22 of its stat file);
// 0 when it does not exist.
uint64_t ProcessStart(uint32_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  FILE* f = std::fopen(path, "re");
  if (!f) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');  // the command name may hold blanks
  if (!p) return 0;
  unsigned long long start = 0;
  // After ")": state (field 3) ... starttime (field 22).
  if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &start) != 1)
    return 0;
  return start;
}

bool OwnerAlive(const StilmonShared& r) {
  uint32_t pid = r.ownerPid.load();
  if (pid == 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  return ProcessStart(pid) == r.ownerStart.load();
}

// The source this process runs as the record's owner.
struct Runner {
  std::mutex mutex;  // orders Init and Term of this process's threads
  std::unique_ptr<stilmon::InputSource> source;
  std::thread thread;
  std::atomic<bool> stop{false};
  const char* name = "";

  bool Running() const { return thread.joinable(); }
  void Join() {
    stop = true;
    if (thread.joinable()) thread.join();
    source.reset();
    name = "";
  }
  ~Runner() { Join(); }
} g_runner;

class LockGuard {
 public:
  LockGuard() {
    g_runner.mutex.lock();
    if (g_lock) WaitForSingleObject(g_lock, INFINITE);  // an abandoned lock is ours too
  }
  ~LockGuard() {
    if (g_lock) ReleaseMutex(g_lock);
    g_runner.mutex.unlock();
  }
};

std::unique_ptr<stilmon::InputSource> OpenSource() {
  if (stilmon::SourceFactory f = g_factory.load()) {
    std::unique_ptr<stilmon::InputSource> s = f();
    if (s && s->Open()) return s;
    return nullptr;
  }
  for (auto make : {stilmon::MakeXInput2Source, stilmon::MakeXScreenSaverSource, stilmon::MakeWaylandIdleSource}) {
    std::unique_ptr<stilmon::InputSource> s = make();
    if (s && s->Open()) return s;
  }
  return nullptr;
}

// Starts the source in this process and makes it the record's owner.
bool StartSourceHere(StilmonShared& r) {
  g_runner.Join();
  std::unique_ptr<stilmon::InputSource> s = OpenSource();
  if (!s) return false;
  const uint32_t me = static_cast<uint32_t>(getpid());
  r.ownerStart = ProcessStart(me);
  r.ownerPid = me;
  g_runner.stop = false;
  g_runner.source = std::move(s);
  g_runner.name = g_runner.source->Name();
  stilmon::InputSource* src = g_runner.source.get();
  g_runner.thread = std::thread([src] { src->Run(g_runner.stop); });
  r.keyboardHook = 1;
  r.mouseHook = 1;
  return true;
}

}  // namespace

STILMON_API int StilmonInit() {
  StilmonShared* r = Record();
  if (!r) return 0;
  LockGuard lock;
  const uint32_t me = static_cast<uint32_t>(getpid());
  // A record whose owner has ended: its users went with it, and nobody feeds it.
  if (r->ownerPid.load() != 0 && r->ownerPid.load() != me && !OwnerAlive(*r)) {
    r->keyboardHook = 0;
    r->mouseHook = 0;
    r->users = 0;
    r->ownerPid = 0;
    r->ownerStart = 0;
  }
  if ((r->keyboardHook.load() == 0 || r->mouseHook.load() == 0) && !g_runner.Running()) StartSourceHere(*r);
  r->users.fetch_add(1);
  r->lastTick = stilmon::CurrentTick();
  return r->keyboardHook.load() != 0 && r->mouseHook.load() != 0 ? 1 : 0;
}

STILMON_API void StilmonTerm() {
  StilmonShared* r = Record();
  if (!r) return;
  LockGuard lock;
  uint32_t users = r->users.load();
  if (users > 0) {
    r->users = users - 1;
    if (users - 1 > 0) return;
  }
  const uint32_t me = static_cast<uint32_t>(getpid());
  if (g_runner.Running()) g_runner.Join();
  // A source running in another live process is that process's to stop (its own
  // last Term or its end); its entries stay so nobody starts a second one.
  if (r->ownerPid.load() == me || !OwnerAlive(*r)) {
    r->keyboardHook = 0;
    r->mouseHook = 0;
    r->ownerPid = 0;
    r->ownerStart = 0;
  }
}

STILMON_API bool IsIdle(uint32_t milliseconds) {
  StilmonShared* r = Record();
  if (!r) return false;
  uint32_t elapsed = stilmon::CurrentTick() - r->lastTick.load();
  return milliseconds < elapsed;
}

STILMON_API uint32_t StilmonGetLastTickCount() {
  StilmonShared* r = Record();
  return r ? r->lastTick.load() : 0;
}

STILMON_API void StilmonKeyboardEvent() {
  if (StilmonShared* r = Record()) r->lastTick = stilmon::CurrentTick();
}

STILMON_API void StilmonMouseEvent(int32_t x, int32_t y) {
  StilmonShared* r = Record();
  if (!r) return;
  if (r->x.load() == x && r->y.load() == y) return;  // a click or wheel turn in place
  r->x = x;
  r->y = y;
  r->lastTick = stilmon::CurrentTick();
}

STILMON_API void StilmonIdleFor(uint32_t milliseconds) {
  StilmonShared* r = Record();
  if (!r) return;
  uint32_t at = stilmon::CurrentTick() - milliseconds;
  // Only forward: an idle time never moves the last input back.
  if (static_cast<int32_t>(at - r->lastTick.load()) > 0) r->lastTick = at;
}

namespace stilmon {

namespace {
class SilentSource : public InputSource {
 public:
  bool Open() override { return true; }
  void Run(const std::atomic<bool>& stop) override {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const char* Name() const override { return "silent"; }
};
}  // namespace

std::unique_ptr<InputSource> MakeSilentSource() { return std::make_unique<SilentSource>(); }

void SeedPoint(int32_t x, int32_t y) {
  if (StilmonShared* r = Record()) {
    r->x = x;
    r->y = y;
  }
}

STILMON_API void SetSourceFactory(SourceFactory factory) { g_factory = factory; }
STILMON_API void SetTickSource(TickSource source) { g_tickSource = source; }

STILMON_API uint32_t CurrentTick() {
  TickSource t = g_tickSource.load();
  return t ? t() : GetTickCount();
}

STILMON_API RecordView ReadRecord() {
  RecordView v{};
  if (StilmonShared* r = Record())
    v = {r->keyboardHook.load(), r->mouseHook.load(), r->lastTick.load(), r->x.load(),
         r->y.load(),            r->users.load(),     r->ownerPid.load()};
  return v;
}

STILMON_API const char* RunningSourceName() { return g_runner.name; }

}  // namespace stilmon
