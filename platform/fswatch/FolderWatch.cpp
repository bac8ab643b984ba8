// Folder change notifications over inotify (see FolderWatch.h).
#include "platform/fswatch/FolderWatch.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/kernel/KernelObject.h"
#include "platform/text/Codec.h"

namespace {

using kel::kernel::Kind;
using kel::kernel::LocalEvent;

// Turns inotify events into waitable change handles. FindFirstChangeNotificationW creates a
// Notification and registers it with the single Watcher, which maps its filter to an inotify mask
// and watches the folder, plus its subfolders for a subtree. The watcher thread reads events and
// signals each subscriber whose filter matches; FindNextChangeNotification clears that signal. One
// mutex covers the watch table and the descriptor lists in the notifications, and destroying a
// Notification unregisters it.
constexpr DWORD kAllFilters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                              FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                              FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                              FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// May ask for more than the filter wants: SIZE with subtree gives IN_MODIFY | IN_CREATE |
// IN_MOVED_TO. Matches later keeps the extra events from signalling.
uint32_t KernelMask(DWORD filter, bool subtree) {
  uint32_t m = 0;
  if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) m |= kNameEvents;
  if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY | FILE_NOTIFY_CHANGE_LAST_WRITE))
    m |= IN_ATTRIB;
  if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) m |= IN_MODIFY;
  if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) m |= IN_ACCESS;
  if (filter & FILE_NOTIFY_CHANGE_CREATION) m |= IN_CREATE;
  if (subtree) m |= IN_CREATE | IN_MOVED_TO;  // to follow new subfolders
  return m;
}

// Needed per subscriber because a shared descriptor delivers the union of all masks. Creating a
// folder arrives as IN_CREATE | IN_ISDIR, which matches DIR_NAME or CREATION but not FILE_NAME.
bool Matches(DWORD filter, uint32_t mask) {
  bool isDir = (mask & IN_ISDIR) != 0;
  if ((filter & FILE_NOTIFY_CHANGE_FILE_NAME) && !isDir && (mask & kNameEvents)) return true;
  if ((filter & FILE_NOTIFY_CHANGE_DIR_NAME) && isDir && (mask & kNameEvents)) return true;
  if ((filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY | FILE_NOTIFY_CHANGE_LAST_WRITE)) &&
      (mask & IN_ATTRIB))
    return true;
  if ((filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) && (mask & IN_MODIFY)) return true;
  if ((filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) && (mask & IN_ACCESS)) return true;
  if ((filter & FILE_NOTIFY_CHANGE_CREATION) && (mask & IN_CREATE)) return true;
  return false;
}

class Notification;

// The process's inotify instance and its watcher thread. Several notifications on one
// folder share its watch descriptor; the descriptor's mask is the union of theirs.
class Watcher {
 public:
  // Adds the folder (and, for a subtree notification, every folder below it) to n.
  // Returns 0 or the errno of the root folder.
  int Add(Notification* n, const std::string& root);
  void Remove(Notification* n);

 private:
  struct Watch {
    std::string path;
    // Not owned; a notification takes itself out through Remove before it dies.
    std::vector<Notification*> subs;
  };
  bool Start();
  int AddOne(Notification* n, const std::string& path);
  void AddBelow(Notification* n, const std::string& path, bool* foundEntries);
  void Rearm(int wd);
  void Run();
  void Dispatch(const inotify_event* ev);

  // Start, AddOne, AddBelow, Rearm and Dispatch expect the caller to hold this already.
  std::mutex m_mutex;
  int m_fd = -1;
  std::unordered_map<int, Watch> m_watches;
};

Watcher& TheWatcher() {
  static Watcher* w = new Watcher;  // lives as long as the process, as its thread does
  return *w;
}

class Notification : public LocalEvent {
 public:
  Notification(DWORD filter, bool subtree)
      : LocalEvent(Kind::ChangeNotification, true, false), filter(filter), subtree(subtree) {}
  // Runs while the LocalEvent base is still intact. Remove waits for the mutex, so a dispatch in
  // progress finishes with this object before it goes away.
  ~Notification() override { TheWatcher().Remove(this); }
  const DWORD filter;
  const bool subtree;
  std::vector<int> wds;  // guarded by the watcher's mutex
};

// Started by the first Add. If inotify_init1 fails, m_fd stays negative and the next Add tries
// again.
bool Watcher::Start() {
  if (m_fd >= 0) return true;
  m_fd = inotify_init1(IN_CLOEXEC);
  if (m_fd < 0) return false;
  std::thread([this] { Run(); }).detach();
  return true;
}

int Watcher::AddOne(Notification* n, const std::string& path) {
  uint32_t mask = KernelMask(n->filter, n->subtree);
  // inotify returns the same descriptor for a folder already watched. IN_MASK_ADD then widens its
  // mask; without it, this call would drop the events other subscribers need. IN_ONLYDIR makes a
  // plain file fail with ENOTDIR.
  int wd = inotify_add_watch(m_fd, path.c_str(), mask | IN_ONLYDIR | IN_MASK_ADD);
  if (wd < 0) return errno;
  Watch& w = m_watches[wd];
  if (w.path.empty()) w.path = path;
  // A subtree notification can reach one folder twice, through a directory scan and through that
  // folder's own creation event.
  if (std::find(w.subs.begin(), w.subs.end(), n) == w.subs.end()) {
    w.subs.push_back(n);
    n->wds.push_back(wd);
  }
  return 0;
}

// Sets foundEntries for direct entries of path only; the recursion passes null. A folder that
// cannot be opened is skipped.
void Watcher::AddBelow(Notification* n, const std::string& path, bool* foundEntries) {
  DIR* d = opendir(path.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (foundEntries) *foundEntries = true;
    std::string child = path + "/" + name;
    bool isDir = e->d_type == DT_DIR;
    // Some file systems do not report the type. lstat does not follow symbolic links, so links to
    // folders are not descended into and cannot cause a loop.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st{};
      isDir = lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // The watch is placed before the child is listed, so an entry created in between shows up in
    // the listing or as an event.
    if (isDir && AddOne(n, child) == 0) AddBelow(n, child, nullptr);
  }
  closedir(d);
}

int Watcher::Add(Notification* n, const std::string& root) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!Start()) return errno ? errno : ENOSPC;
  int err = AddOne(n, root);
  // Failures below the root are ignored; only the root decides the result.
  if (err == 0 && n->subtree) AddBelow(n, root, nullptr);
  return err;
}

// Sets the descriptor's mask to the union of its remaining notifications.
void Watcher::Rearm(int wd) {
  auto it = m_watches.find(wd);
  if (it == m_watches.end()) return;
  if (it->second.subs.empty()) {
    inotify_rm_watch(m_fd, wd);
    m_watches.erase(it);
    return;
  }
  uint32_t mask = 0;
  for (Notification* s : it->second.subs) mask |= KernelMask(s->filter, s->subtree);
  // Without IN_MASK_ADD the mask is replaced, which lets it shrink after a subscriber leaves.
  inotify_add_watch(m_fd, it->second.path.c_str(), mask | IN_ONLYDIR);
}

void Watcher::Remove(Notification* n) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int wd : n->wds) {
    auto it = m_watches.find(wd);
    if (it == m_watches.end()) continue;
    auto& subs = it->second.subs;
    subs.erase(std::remove(subs.begin(), subs.end(), n), subs.end());
    Rearm(wd);
  }
  n->wds.clear();
}

void Watcher::Dispatch(const inotify_event* ev) {
  // Handled before the lookup, as an overflow event carries descriptor -1 and belongs to no
  // folder.
  if (ev->mask & IN_Q_OVERFLOW) {
    for (auto& [wd, w] : m_watches)
      for (Notification* s : w.subs) s->SetState(true);
    return;
  }
  auto it = m_watches.find(ev->wd);
  if (it == m_watches.end()) return;
  // The kernel has already dropped this descriptor, so both sides forget it without calling
  // inotify_rm_watch. After Rearm removes a watch, the lookup above finds nothing and returns.
  if (ev->mask & IN_IGNORED) {  // the folder is gone
    for (Notification* s : it->second.subs) s->wds.erase(std::remove(s->wds.begin(), s->wds.end(), ev->wd), s->wds.end());
    m_watches.erase(it);
    return;
  }
  // Copies, because AddOne below can insert into m_watches and invalidate the iterator.
  std::vector<Notification*> subs = it->second.subs;
  std::string path = it->second.path;
  for (Notification* s : subs)
    if (Matches(s->filter, ev->mask)) s->SetState(true);
  if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0) {
    std::string child = path + "/" + ev->name;
    for (Notification* s : subs) {
      if (!s->subtree || AddOne(s, child) != 0) continue;
      // Whatever appeared in the new folder before its watch existed counts as a change.
      bool found = false;
      // If a file is written into a new folder before its watch exists, no event comes for it; the
      // scan finds it and signals, whatever the filter.
      AddBelow(s, child, &found);
      if (found) s->SetState(true);
    }
  }
}

void Watcher::Run() {
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(m_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Taken only after read returns; holding it while blocked would stall Add and Remove.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      Dispatch(ev);
      // Events vary in size: len counts the name with its padding, so a 16-byte header with len 16
      // advances 32 bytes.
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
}

DWORD ErrorOf(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_DIRECTORY;
    case EACCES: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EMFILE: return ERROR_NO_SYSTEM_RESOURCES;
    default: return ERROR_INVALID_PARAMETER;
  }
}

// The raw pointer is valid only while the caller keeps its shared_ptr.
Notification* AsNotification(const std::shared_ptr<kel::kernel::Object>& o) {
  if (!o) return nullptr;
  if (o->GetKind() != Kind::ChangeNotification) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<Notification*>(o.get());
}

}  // namespace

HANDLE FindFirstChangeNotificationW(LPCWSTR path, BOOL bWatchSubtree, DWORD filter) {
  if (!path || !path[0] || filter == 0 || (filter & ~kAllFilters) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Trailing slashes are then trimmed, so "/a//" becomes "/a", while "/" stays.
  std::string root = kel::Utf16ToUtf8(path);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  auto n = std::make_shared<Notification>(filter, bWatchSubtree != FALSE);
  int err = TheWatcher().Add(n.get(), root);
  if (err != 0) {
    SetLastError(ErrorOf(err));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = kel::kernel::NewHandle(std::move(n));
  if (!h) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL FindNextChangeNotification(HANDLE h) {
  std::shared_ptr<kel::kernel::Object> o = kel::kernel::Lookup(h);
  Notification* n = AsNotification(o);
  if (!n) return FALSE;
  n->SetState(false);
  return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE h) {
  std::shared_ptr<kel::kernel::Object> o = kel::kernel::Lookup(h);
  if (!AsNotification(o)) return FALSE;
  // Dropped first, so this reference cannot keep the notification and its watches alive past the
  // close.
  o.reset();
  return CloseHandle(h);
}
