// The user's table of named objects (see NamedObjects.h).
#include "platform/kernel/NamedObjects.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>

#include "platform/kernel/SharedState.h"
#include "platform/paths/Folders.h"

namespace kel::kernel {
namespace named {
namespace {

constexpr uint32_t kMagic = 0x4A424F4B;  // "KOBJ"
constexpr uint32_t kVersion = 1;
constexpr int kProcSlots = 64;
constexpr int kObjSlots = 512;
constexpr int kNameMax = MAX_PATH;
constexpr off_t kLockBase = off_t(1) << 30;  // liveness lock bytes, past the end of the file
const char* const kMapPrefix = "kernel-map-";

enum SlotType : uint32_t { kFree = 0, kEvent = 1, kMutex = 2, kSemaphore = 3, kMapping = 4 };

struct ProcSlot {
  uint32_t inUse;
  int32_t pid;  // for diagnostics only; liveness comes from the lock byte
};

struct ObjSlot {
  uint32_t type;
  uint32_t gen;
  uint64_t procMask;  // the processes holding a part of it
  uint32_t nameLen;
  char16_t name[kNameMax];
  uint32_t manual, signaled;  // events
  int32_t count, maximum;     // semaphores
  uint32_t abandonPending;    // mutexes: released by a thread that ended owning it
  pthread_mutex_t own;        // mutexes: robust, locked by the owning thread
  uint64_t size;              // mappings
};

struct Table {
  uint32_t magic;
  uint32_t version;
  uint32_t tableSize;
  uint32_t reserved;
  char bootId[40];
  pthread_mutex_t lock;
  std::atomic<uint32_t> seq;
  uint32_t reserved2;
  ProcSlot procs[kProcSlots];
  ObjSlot objs[kObjSlots];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "futex word must be lock-free");

struct Region {
  std::mutex attachMutex;
  bool tried = false;
  int fd = -1;
  Table* t = nullptr;
  int slot = -1;
  std::string folder;
  // The one local object of each slot this process uses, with the number of local
  // objects made for it (two may briefly coexist while one is being destroyed).
  // Guarded by the table lock.
  struct Local {
    std::weak_ptr<Object> obj;
    int count = 0;
  };
  std::unordered_map<int, Local> locals;
};

Region& R() {
  static Region* r = new Region;
  return *r;
}

// What pthread_mutex_init stores as the kind of a mutex made by InitRobust: a mutex
// in the table whose kind differs is not one of ours (garbage), and no pthread call
// may touch it (a non-robust or priority kind over garbage can abort or hang).
int ExpectedKind(int type) {
  pthread_mutex_t m;
  InitRobustMutex(&m, type);
  const int kind = m.__data.__kind;
  pthread_mutex_destroy(&m);
  return kind;
}

bool MutexKindHolds(const pthread_mutex_t& m, int type) {
  static const int normal = ExpectedKind(PTHREAD_MUTEX_NORMAL);
  static const int errorcheck = ExpectedKind(PTHREAD_MUTEX_ERRORCHECK);
  return m.__data.__kind == (type == PTHREAD_MUTEX_NORMAL ? normal : errorcheck);
}

// Whether a used object slot's fields are within what Create writes.
bool ObjSlotHolds(const ObjSlot& s) {
  if (s.nameLen == 0 || s.nameLen > static_cast<uint32_t>(kNameMax)) return false;
  switch (s.type) {
    case kEvent: return s.manual <= 1 && s.signaled <= 1;
    case kSemaphore: return s.maximum > 0 && s.count >= 0 && s.count <= s.maximum;
    case kMutex: return s.abandonPending <= 1 && MutexKindHolds(s.own, PTHREAD_MUTEX_ERRORCHECK);
    case kMapping: return s.size > 0;
    default: return false;
  }
}

// Whether the body of a table with a good header holds: the lock is our kind of
// mutex, every slot within its bounds. Checked on attach, before the lock is used.
bool TableHolds(const Table* t) {
  if (!MutexKindHolds(t->lock, PTHREAD_MUTEX_NORMAL)) return false;
  for (const ProcSlot& p : t->procs)
    if (p.inUse > 1) return false;
  for (const ObjSlot& s : t->objs)
    if (s.type != kFree && !ObjSlotHolds(s)) return false;
  return true;
}

std::string MapPath(int slot, uint32_t gen) {
  return R().folder + "/" + kMapPrefix + std::to_string(slot) + "-" + std::to_string(gen);
}

void RemoveStaleMapFiles() {
  DIR* d = opendir(R().folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, kMapPrefix, strlen(kMapPrefix)) == 0) unlink((R().folder + "/" + e->d_name).c_str());
  }
  closedir(d);
}

bool LockByte(int cmd, short type, int slot, struct flock* fl) {
  memset(fl, 0, sizeof *fl);
  fl->l_type = type;
  fl->l_whence = SEEK_SET;
  fl->l_start = kLockBase + slot;
  fl->l_len = 1;
  return fcntl(R().fd, cmd, fl) == 0;
}

// Whether the process in the slot still lives (holds its lock byte).
bool SlotAlive(int p) {
  struct flock fl;
  if (!LockByte(F_OFD_GETLK, F_WRLCK, p, &fl)) return true;
  return fl.l_type != F_UNLCK;
}

void FreeObj(int i) {
  ObjSlot& s = R().t->objs[i];
  uint32_t type = s.type;
  s.type = kFree;
  if (type == kMapping) unlink(MapPath(i, s.gen).c_str());
}

// Under the table lock: forgets every part of the dead process p.
void CleanupProc(int p) {
  Table* t = R().t;
  uint64_t bit = uint64_t(1) << p;
  for (int i = 0; i < kObjSlots; ++i) {
    ObjSlot& s = t->objs[i];
    if (s.type == kFree || !(s.procMask & bit)) continue;
    s.procMask &= ~bit;
    if (s.procMask == 0) FreeObj(i);
  }
  t->procs[p].inUse = 0;
  t->procs[p].pid = 0;
}

// Under the table lock: forgets the processes that died since the last look.
void Sweep() {
  Region& r = R();
  for (int p = 0; p < kProcSlots; ++p)
    if (p != r.slot && r.t->procs[p].inUse && !SlotAlive(p)) CleanupProc(p);
}

// Under the table file's flock: an empty table. Slot generations start from a
// random value, so that local objects of processes that knew the old table never
// take a new object in the same slot for theirs.
void SetUpTable() {
  Region& r = R();
  Table* t = r.t;
  memset(static_cast<void*>(t), 0, sizeof(Table));
  RemoveStaleMapFiles();
  const uint32_t gen = static_cast<uint32_t>(std::random_device()()) & 0x7FFFFFFF;
  for (ObjSlot& s : t->objs) s.gen = gen;
  strncpy(t->bootId, BootId().c_str(), sizeof t->bootId - 1);
  InitRobustMutex(&t->lock, PTHREAD_MUTEX_NORMAL);
  t->version = kVersion;
  t->tableSize = sizeof(Table);
  t->magic = kMagic;
  if (r.slot >= 0) {  // this process keeps its slot (and its lock byte)
    t->procs[r.slot].inUse = 1;
    t->procs[r.slot].pid = getpid();
  }
  r.locals.clear();
}

bool AttachLocked(Region& r) {
  r.folder = RuntimeFolder();
  if (r.folder.empty()) return false;
  // Builds with another layout use another table rather than corrupt this one.
  std::string path = r.folder + "/kernel-objects-v" + std::to_string(kVersion) + "-" + std::to_string(sizeof(Table));
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return false;
  }
  if ((st.st_mode & 0077) != 0) fchmod(fd, 0600);
  flock(fd, LOCK_EX);
  // The size is read again under the lock: another process may have sized and set up
  // the table since the first look, and truncating it now would pull the pages from
  // under its mapping.
  if (fstat(fd, &st) != 0) {
    flock(fd, LOCK_UN);
    close(fd);
    return false;
  }
  bool fresh = false;
  if (static_cast<size_t>(st.st_size) != sizeof(Table)) {
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, sizeof(Table)) != 0) {
      flock(fd, LOCK_UN);
      close(fd);
      return false;
    }
    fresh = true;
  }
  void* p = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    flock(fd, LOCK_UN);
    close(fd);
    return false;
  }
  Table* t = static_cast<Table*>(p);
  std::string boot = BootId();
  // A table from an earlier boot may hold locks of threads that no longer exist; one
  // whose body does not hold is damaged. Both are set up afresh.
  if (!fresh && (t->magic != kMagic || t->version != kVersion || t->tableSize != sizeof(Table) ||
                 strncmp(t->bootId, boot.c_str(), sizeof t->bootId) != 0)) {
    fresh = true;
  } else if (!fresh && !TableHolds(t)) {
    std::fprintf(stderr, "Kernel objects: the table %s is damaged: setting it up afresh\n", path.c_str());
    fresh = true;
  }
  r.fd = fd;
  r.t = t;
  if (fresh) SetUpTable();
  flock(fd, LOCK_UN);

  Guard g;
  for (int i = 0; i < kProcSlots && r.slot < 0; ++i) {
    struct flock fl;
    if (!LockByte(F_OFD_SETLK, F_WRLCK, i, &fl)) continue;  // a live process has it
    if (t->procs[i].inUse) CleanupProc(i);  // its process died
    t->procs[i].inUse = 1;
    t->procs[i].pid = getpid();
    r.slot = i;
  }
  Sweep();
  return true;
}

bool Attach() {
  Region& r = R();
  std::lock_guard<std::mutex> lock(r.attachMutex);
  if (!r.tried) {
    r.tried = true;
    AttachLocked(r);
  }
  return r.t != nullptr;
}

// ---------------------------------------------------------------------------
// Local objects over slots.

// The process's part in a slot; given up when the last local object goes.
class SlotRef {
 public:
  SlotRef(int slot, uint32_t gen) : m_slot(slot), m_gen(gen) {}
  ~SlotRef() {
    Region& r = R();
    Guard g;
    auto it = r.locals.find(m_slot);
    if (it == r.locals.end() || --it->second.count > 0) return;
    r.locals.erase(it);
    ObjSlot& s = r.t->objs[m_slot];
    if (s.type == kFree || s.gen != m_gen) return;
    s.procMask &= ~(uint64_t(1) << r.slot);
    if (s.procMask == 0) FreeObj(m_slot);
  }
  ObjSlot& S() const { return R().t->objs[m_slot]; }

 private:
  int m_slot;
  uint32_t m_gen;
};

class NamedEvent : public EventObject {
 public:
  NamedEvent(int slot, uint32_t gen) : EventObject(Kind::Event), m_ref(slot, gen) {}
  bool IsNamed() const override { return true; }
  void SetState(bool signaled) override {
    Guard g;
    m_ref.S().signaled = signaled ? 1 : 0;
    if (signaled) Bump();
  }
  bool TryAcquire(ThreadCtx&, bool* abandoned) override {
    *abandoned = false;
    ObjSlot& s = m_ref.S();
    if (!s.signaled) return false;
    if (!s.manual) s.signaled = 0;
    return true;
  }
  void UndoAcquire(ThreadCtx&, bool) override {
    ObjSlot& s = m_ref.S();
    if (!s.manual) s.signaled = 1;
  }

 private:
  SlotRef m_ref;
};

class NamedSemaphore : public SemaphoreObject {
 public:
  NamedSemaphore(int slot, uint32_t gen) : m_ref(slot, gen) {}
  bool IsNamed() const override { return true; }
  bool TryAcquire(ThreadCtx&, bool* abandoned) override {
    *abandoned = false;
    ObjSlot& s = m_ref.S();
    if (s.count <= 0) return false;
    --s.count;
    return true;
  }
  void UndoAcquire(ThreadCtx&, bool) override { ++m_ref.S().count; }
  DWORD Release(LONG count, LONG* previous) override {
    Guard g;
    ObjSlot& s = m_ref.S();
    if (int64_t{count} > int64_t{s.maximum} - int64_t{s.count}) return ERROR_TOO_MANY_POSTS;
    if (previous) *previous = s.count;
    s.count += count;
    Bump();
    return ERROR_SUCCESS;
  }

 private:
  SlotRef m_ref;
};

// Ownership across processes is the robust mutex in the slot, locked by the owning
// thread; within the process, the one local object of the slot keeps it.
class NamedMutex : public MutexObject {
 public:
  NamedMutex(int slot, uint32_t gen) : m_ref(slot, gen) {}
  bool IsNamed() const override { return true; }
  bool NeedsPolling() const override { return true; }

 protected:
  bool Take(bool* abandoned) override {
    ObjSlot& s = m_ref.S();
    // Under the table lock. A mutex whose bytes are not ours any more, or that says
    // this thread holds it (it is not owned in this process), or that cannot be
    // recovered, is damaged: it is made again, and taken as abandoned.
    int rc = MutexKindHolds(s.own, PTHREAD_MUTEX_ERRORCHECK) ? pthread_mutex_trylock(&s.own) : EINVAL;
    if (rc != 0 && rc != EOWNERDEAD && rc != EBUSY) {
      InitRobustMutex(&s.own, PTHREAD_MUTEX_ERRORCHECK);
      rc = pthread_mutex_trylock(&s.own);
      if (rc != 0) return false;
      s.abandonPending = 1;
    }
    if (rc == EOWNERDEAD) {
      // Its owner died (thread or process): ours now, and the caller is told.
      pthread_mutex_consistent(&s.own);
      *abandoned = true;
    } else if (rc == 0) {
      *abandoned = s.abandonPending != 0;
    } else {
      return false;
    }
    s.abandonPending = 0;
    return true;
  }
  void Give(bool abandoned) override {
    ObjSlot& s = m_ref.S();
    if (abandoned) s.abandonPending = 1;
    pthread_mutex_unlock(&s.own);
  }
  void Lock() override { LockTable(); }
  void Unlock() override { UnlockTable(); }
  void Changed() override { Bump(); }

 private:
  SlotRef m_ref;
};

class NamedMapping : public MappingObject {
 public:
  NamedMapping(int fd, uint64_t size, int slot, uint32_t gen) : MappingObject(fd, size), m_ref(slot, gen) {}
  bool IsNamed() const override { return true; }

 private:
  SlotRef m_ref;
};

SlotType TypeOf(Kind kind) {
  switch (kind) {
    case Kind::Event: return kEvent;
    case Kind::Mutex: return kMutex;
    case Kind::Semaphore: return kSemaphore;
    case Kind::Mapping: return kMapping;
    default: return kFree;
  }
}

// Under the table lock: the local object of slot i, made (and the process's part
// recorded) when this process has none. Null with the last error set on failure.
std::shared_ptr<Object> LocalFor(int i) {
  Region& r = R();
  Region::Local& local = r.locals[i];
  if (std::shared_ptr<Object> o = local.obj.lock()) return o;
  ObjSlot& s = r.t->objs[i];
  std::shared_ptr<Object> o;
  switch (s.type) {
    case kEvent: o = std::make_shared<NamedEvent>(i, s.gen); break;
    case kMutex: o = std::make_shared<NamedMutex>(i, s.gen); break;
    case kSemaphore: o = std::make_shared<NamedSemaphore>(i, s.gen); break;
    case kMapping: {
      int fd = open(MapPath(i, s.gen).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      struct stat st{};
      if (fd >= 0 && (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < s.size)) {
        close(fd);  // a view past the end of the file would fault
        fd = -1;
      }
      if (fd < 0) {
        if (local.count == 0) r.locals.erase(i);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      o = std::make_shared<NamedMapping>(fd, s.size, i, s.gen);
      break;
    }
    default:
      if (local.count == 0) r.locals.erase(i);
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
  local.obj = o;
  ++local.count;
  s.procMask |= uint64_t(1) << r.slot;
  return o;
}

int Find(std::u16string_view name) {
  Table* t = R().t;
  for (int i = 0; i < kObjSlots; ++i) {
    const ObjSlot& s = t->objs[i];
    if (s.type != kFree && s.nameLen == name.size() && memcmp(s.name, name.data(), name.size() * 2) == 0) return i;
  }
  return -1;
}

// The object name as the table keeps it; false (last error set) when it is not valid.
bool CheckName(std::u16string_view* name) {
  for (std::u16string_view prefix : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")}) {
    if (name->substr(0, prefix.size()) == prefix) {
      name->remove_prefix(prefix.size());
      break;
    }
  }
  if (name->empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (name->size() > static_cast<size_t>(kNameMax)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (!Attach() || R().slot < 0) {
    SetLastError(R().t ? ERROR_NO_SYSTEM_RESOURCES : ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

namespace {

// Takes the table lock within the time given; false when it is not our kind of
// mutex, cannot be recovered, or stays held (no holder keeps it for long: each
// holds it for a few steps).
bool TryLockTableFor(std::chrono::milliseconds wait) {
  pthread_mutex_t* m = &R().t->lock;
  if (!MutexKindHolds(*m, PTHREAD_MUTEX_NORMAL)) return false;
  int rc = pthread_mutex_trylock(m);
  if (rc == EBUSY) {
    // (timedlock rather than clocklock: the sanitizers know it; a step of the wall
    // clock only moves the moment the table is taken for damaged)
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    const auto ns = static_cast<long long>(until.tv_nsec) + std::chrono::nanoseconds(wait).count();
    until.tv_sec += static_cast<time_t>(ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    rc = pthread_mutex_timedlock(m, &until);
  }
  if (rc == EOWNERDEAD) pthread_mutex_consistent(m);  // a holder died: the table is ours
  return rc == 0 || rc == EOWNERDEAD;
}

// The table lock does not hold (garbage over it, or held far longer than any holder
// keeps it): the table is set up afresh, unless another process did so meanwhile.
void RebuildTable() {
  Region& r = R();
  flock(r.fd, LOCK_EX);
  if (TryLockTableFor(std::chrono::seconds(1))) {
    UnlockTable();
  } else {
    std::fprintf(stderr, "Kernel objects: the table lock does not hold: setting the table up afresh\n");
    SetUpTable();
  }
  flock(r.fd, LOCK_UN);
}

}  // namespace

void LockTable() {
  while (!TryLockTableFor(std::chrono::seconds(5))) RebuildTable();
}

void UnlockTable() { pthread_mutex_unlock(&R().t->lock); }

std::atomic<uint32_t>* SeqWord() {
  if (!Attach()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return &R().t->seq;
}

void Bump() {
  std::atomic<uint32_t>* w = &R().t->seq;
  w->fetch_add(1, std::memory_order_acq_rel);
  FutexWake(w, INT_MAX, true);
}

std::shared_ptr<Object> Create(const CreateParams& p, std::u16string_view name, bool* existed) {
  *existed = false;
  if (!CheckName(&name)) return nullptr;
  SlotType type = TypeOf(p.kind);
  Region& r = R();
  Guard g;
  Sweep();
  int i = Find(name);
  if (i >= 0) {
    if (r.t->objs[i].type != type) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    *existed = true;
    return LocalFor(i);
  }
  if (type == kMapping && p.size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  for (i = 0; i < kObjSlots && r.t->objs[i].type != kFree; ++i) {
  }
  if (i == kObjSlots) {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return nullptr;
  }
  ObjSlot& s = r.t->objs[i];
  uint32_t gen = s.gen + 1;
  if (type == kMapping) {
    std::string path = MapPath(i, gen);
    unlink(path.c_str());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(p.size)) == 0;
    if (fd >= 0) close(fd);
    if (!sized) {
      unlink(path.c_str());
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  s.gen = gen;
  s.procMask = 0;
  s.nameLen = static_cast<uint32_t>(name.size());
  memcpy(s.name, name.data(), name.size() * 2);
  s.manual = p.manualReset ? 1 : 0;
  s.signaled = p.initialState ? 1 : 0;
  s.count = p.count;
  s.maximum = p.maximum;
  s.abandonPending = 0;
  s.size = p.size;
  if (type == kMutex) InitRobustMutex(&s.own, PTHREAD_MUTEX_ERRORCHECK);
  s.type = type;  // last: the slot is complete
  std::shared_ptr<Object> o = LocalFor(i);
  if (o && type == kMutex && p.initialOwner) {
    bool abandoned;
    o->TryAcquire(CurrentThread(), &abandoned);
  }
  if (!o) FreeObj(i);
  return o;
}

std::shared_ptr<Object> Open(Kind kind, std::u16string_view name) {
  if (!CheckName(&name)) return nullptr;
  Guard g;
  Sweep();
  int i = Find(name);
  if (i < 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (R().t->objs[i].type != TypeOf(kind)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return LocalFor(i);
}

}  // namespace named

int ProcessSlot() {
  if (!named::Attach()) return -1;
  return named::R().slot;
}

std::string BootId() {
  char buf[40] = {};
  int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
  }
  return std::string();
}

void InitRobustMutex(pthread_mutex_t* m, int type) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&a, type);
  pthread_mutex_init(m, &a);
  pthread_mutexattr_destroy(&a);
}

}  // namespace kel::kernel
