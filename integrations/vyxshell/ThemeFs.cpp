#define FUSE_USE_VERSION 35
#include "integrations/vyxshell/ThemeFs.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <fuse.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "integrations/vyxshell/MountTree.h"
#include "integrations/vyxshell/ShellCommands.h"
#include "integrations/vyxshell/ShellFolder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/ThemesMount.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"

extern char** environ;

namespace VyxShell {
namespace {

constexpr double kKernelCacheSeconds = 1.0;
constexpr mode_t kFolderMode = S_IFDIR | 0755;
constexpr mode_t kRootMode = S_IFDIR | 0555;  // themes are not made by copying
constexpr mode_t kStoredFileMode = S_IFREG | 0444;
constexpr mode_t kStagedFileMode = S_IFREG | 0644;
// How long the end of the mount waits for stored documents still to be handed to
// the manager and the clients (the manager's own stop waits longer for the program).
constexpr auto kHandOverEndWait = std::chrono::seconds(5);
// The threads that answer the file system at once: one waiting on a slow file (of a
// stalled network share, say) leaves the others to answer.
constexpr unsigned kIdleThreads = 4;
// How long a mount of the themes that is there already may take to go (it is ending).
constexpr int kMountGoneChecks = 50;
constexpr auto kMountGonePause = std::chrono::milliseconds(100);

// A file being copied in: written to a file of its own in the staging folder, stored
// when it is closed whole.
struct Staged {
  long themeId = 0, folderId = 0;
  std::string name, stagingPath;
  int fd = -1;
  bool failed = false;  // a write failed: nothing is stored
  bool stored = false;
};

enum class HandleKind { Document, Entry, Staged };

struct Handle {
  HandleKind kind = HandleKind::Document;
  int fd = -1;               // Document: the stored file
  std::string text;          // Entry: its contents
  std::string stagedPath;    // Staged: the path in the mount
};

// The signals that ask the mount to end.
sigset_t EndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  return ending;
}

// Whether the request comes from this process itself (a thread of it looking at a
// path that leads back into the mount): it is refused at once, so that the mount never
// waits on itself.
bool FromThisProcess() {
  const pid_t caller = fuse_get_context()->pid;
  if (caller <= 0) return false;
  if (caller == ::getpid()) return true;
  const std::string task = "/proc/self/task/" + std::to_string(caller);
  return ::access(task.c_str(), F_OK) == 0;
}

// The documents stored through the mount are handed on by a thread of their own: the
// open client of the theme is told of each (as the file managers' store tells it),
// the background manager gets the change notice and indexes the document. A call may
// wait for the manager to start, and the file system answers meanwhile. At the end
// the hand-overs still waiting are done, for a while; those left then are named on
// standard error.
class StoredHandOver {
 public:
  StoredHandOver() {
    // The signals that end the mount go to the loop's thread, never to this one.
    const sigset_t ending = EndingSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    m_thread = std::thread([this] { Run(); });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~StoredHandOver() { Finish(); }
  StoredHandOver(const StoredHandOver&) = delete;
  StoredHandOver& operator=(const StoredHandOver&) = delete;

  void Add(long themeId, long articleId) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_waiting.emplace_back(themeId, articleId);
    }
    m_wake.notify_one();
  }

  // Hands over what waits, for kHandOverEndWait at most, and ends the thread.
  void Finish() {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_ending = true;
      m_endBy = std::chrono::steady_clock::now() + kHandOverEndWait;
    }
    m_wake.notify_one();
    m_thread.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_ending || !m_waiting.empty(); });
      if (m_waiting.empty()) return;
      if (m_ending && std::chrono::steady_clock::now() > m_endBy) break;
      const auto [themeId, articleId] = m_waiting.front();
      m_waiting.pop_front();
      lock.unlock();
      HandOver(themeId, articleId);
      lock.lock();
    }
    for (const auto& [themeId, articleId] : m_waiting)
      std::fprintf(stderr, "VyxShell: document %ld of theme %ld was not handed to the manager for indexing\n",
                   articleId, themeId);
    m_waiting.clear();
  }

  static void HandOver(long themeId, long articleId) {
    TellOfArticles(themeId, {articleId}, true);
    if (!Quandel::AGRebuildZD(themeId, articleId)) {
      std::fprintf(stderr, "VyxShell: the manager did not take document %ld of theme %ld for indexing\n",
                   articleId, themeId);
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::pair<long, long>> m_waiting;  // theme id, article id
  bool m_ending = false;
  std::chrono::steady_clock::time_point m_endBy;
  std::thread m_thread;
};

// The file system. Its requests come on several threads: the tree, the staged files
// and the handles are kept under one lock, while reading a document's file (which may
// be slow) is done outside it.
class ThemeFs {
 public:
  ThemeFs(std::string staging, std::vector<std::string> mountPoints, StoredHandOver& handOver)
      : m_staging(std::move(staging)), m_started(::time(nullptr)), m_tree(std::move(mountPoints)),
        m_handOver(handOver) {}

  int GetAttr(const std::string& path, struct stat* st) {
    if (FromThisProcess()) return -ELOOP;
    std::memset(st, 0, sizeof *st);
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    st->st_nlink = 1;
    st->st_mtime = st->st_ctime = st->st_atime = m_started;
    std::string file;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (auto staged = m_staged.find(path); staged != m_staged.end()) {
        struct stat written {};
        if (::fstat(staged->second.fd, &written) == 0) st->st_size = written.st_size;
        st->st_mode = kStagedFileMode;
        return 0;
      }
      MountNode node;
      if (int error = m_tree.Resolve(path, node)) return error;
      switch (node.kind) {
        case MountKind::Root:
          st->st_mode = kRootMode;
          st->st_nlink = 2;
          return 0;
        case MountKind::Folder:
          st->st_mode = kFolderMode;
          st->st_nlink = 2;
          return 0;
        case MountKind::Entry:
          st->st_mode = kStoredFileMode;
          st->st_size = static_cast<off_t>(EntryText(node).size());
          return 0;
        case MountKind::Document:
          st->st_mode = kStoredFileMode;
          file = m_tree.DocumentFile(node.article.docLink);
          break;
      }
    }
    struct stat stored {};
    if (!file.empty() && ::stat(file.c_str(), &stored) == 0) {
      st->st_size = stored.st_size;
      st->st_mtim = stored.st_mtim;
      st->st_atim = stored.st_atim;
      st->st_ctim = stored.st_ctim;
    }
    return 0;
  }

  int ReadDir(const std::string& path, void* buffer, fuse_fill_dir_t fill) {
    if (FromThisProcess()) return -ELOOP;
    std::lock_guard<std::mutex> lock(m_mutex);
    MountNode node;
    if (int error = m_tree.Resolve(path, node)) return error;
    if (node.kind != MountKind::Root && node.kind != MountKind::Folder) return -ENOTDIR;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& entry : m_tree.List(node.item))
      fill(buffer, entry.first.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& staged : m_staged)
      if (ParentOf(staged.first) == path) fill(buffer, staged.second.name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
  }

  int Open(const std::string& path, fuse_file_info* fi) {
    if (FromThisProcess()) return -ELOOP;
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC)) return -EACCES;
    Handle handle;
    std::string file;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_staged.count(path)) return -EACCES;  // being copied in
      MountNode node;
      if (int error = m_tree.Resolve(path, node)) return error;
      if (node.kind == MountKind::Entry) {
        handle.kind = HandleKind::Entry;
        handle.text = EntryText(node);
        fi->fh = Keep(std::move(handle));
        return 0;
      }
      if (node.kind != MountKind::Document) return -EISDIR;
      file = m_tree.DocumentFile(node.article.docLink);
    }
    // The stored file is gone, unreadable, or stands for none.
    if (file.empty()) return -EIO;
    handle.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle.fd < 0) return -EIO;
    std::lock_guard<std::mutex> lock(m_mutex);
    fi->fh = Keep(std::move(handle));
    return 0;
  }

  int Read(char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      Handle* handle = Find(fi->fh);
      if (!handle) return -EBADF;
      if (handle->kind == HandleKind::Entry) {
        if (offset >= static_cast<off_t>(handle->text.size())) return 0;
        const size_t n = std::min(size, handle->text.size() - static_cast<size_t>(offset));
        std::memcpy(buffer, handle->text.data() + offset, n);
        return static_cast<int>(n);
      }
      if (handle->kind == HandleKind::Staged) {
        auto staged = m_staged.find(handle->stagedPath);
        if (staged == m_staged.end()) return -EBADF;
        const ssize_t n = ::pread(staged->second.fd, buffer, size, offset);
        return n < 0 ? -errno : static_cast<int>(n);
      }
      fd = handle->fd;
    }
    // A document's file: its handle lives until its release, which no read outlasts.
    const ssize_t n = ::pread(fd, buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
  }

  int Create(const std::string& path, fuse_file_info* fi) {
    if (FromThisProcess()) return -ELOOP;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string parentPath = ParentOf(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    MountNode parent;
    if (int error = m_tree.Resolve(parentPath, parent)) return error;
    if (parent.kind != MountKind::Folder) return parent.kind == MountKind::Root ? -EACCES : -ENOTDIR;
    if (m_staged.count(path) || m_tree.List(parent.item).count(name)) return -EEXIST;
    if (name.empty() || name[0] == '.') return -EACCES;  // hidden files are not stored
    // Each file in a folder of its own: it keeps its name for the store.
    const std::string folder = m_staging + "/" + std::to_string(++m_nextStaged);
    if (::mkdir(folder.c_str(), 0700) != 0) return -errno;
    Staged staged;
    staged.themeId = parent.item.themeId;
    staged.folderId = parent.item.folderId;
    staged.name = name;
    staged.stagingPath = folder + "/" + name;
    staged.fd = ::open(staged.stagingPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (staged.fd < 0) {
      const int error = errno;
      ::rmdir(folder.c_str());
      return -error;
    }
    m_staged[path] = std::move(staged);
    Handle handle;
    handle.kind = HandleKind::Staged;
    handle.stagedPath = path;
    fi->fh = Keep(std::move(handle));
    return 0;
  }

  int Write(const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Staged* staged = StagedOf(fi->fh);
    if (!staged) return -EBADF;
    if (staged->stored) return -EIO;  // the document was stored at the first close
    const ssize_t n = ::pwrite(staged->fd, buffer, size, offset);
    if (n < 0) {
      staged->failed = true;
      return -errno;
    }
    return static_cast<int>(n);
  }

  int Truncate(const std::string& path, off_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto staged = m_staged.find(path);
    if (staged == m_staged.end() || staged->second.stored) return -EACCES;
    return ::ftruncate(staged->second.fd, size) == 0 ? 0 : -errno;
  }

  // Owner, mode and times of a file being copied in are taken and left alone; those of
  // everything stored are not changed.
  int Touch(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_staged.count(path) ? 0 : -EACCES;
  }

  // The file is closed: a whole copy is stored as a document of its theme and folder.
  int Flush(fuse_file_info* fi) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Staged* staged = StagedOf(fi->fh);
    if (!staged || staged->stored) return 0;
    if (staged->failed) return -EIO;
    staged->stored = true;
    if (!Store(*staged)) return -EIO;
    m_tree.Forget(staged->themeId, staged->folderId);
    return 0;
  }

  int Release(fuse_file_info* fi) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_handles.find(fi->fh);
    if (it == m_handles.end()) return 0;
    Handle handle = std::move(it->second);
    m_handles.erase(it);
    if (handle.fd >= 0) ::close(handle.fd);
    if (handle.kind == HandleKind::Staged) {
      auto staged = m_staged.find(handle.stagedPath);
      if (staged != m_staged.end()) {
        Discard(staged->second);
        m_staged.erase(staged);
      }
    }
    return 0;
  }

  int StatFs(struct statvfs* st) { return ::statvfs(m_staging.c_str(), st) == 0 ? 0 : -errno; }

  void EndAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& handle : m_handles)
      if (handle.second.fd >= 0) ::close(handle.second.fd);
    m_handles.clear();
    for (auto& staged : m_staged) Discard(staged.second);
    m_staged.clear();
  }

 private:
  static std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
  }

  // The staged file copied into a free name of the theme's data folder and stored
  // there as a document of the folder, as a drop stores it; nothing stays when that
  // fails.
  bool Store(Staged& staged) {
    CString dataDir;
    try {
      CVyxManLight light(staged.themeId);
      QelDataMan::MThemeExPtr theme = light->GetCurrentTheme();
      dataDir = theme->GetDataDir();
    } catch (const mySTL::Error& e) {
      std::fprintf(stderr, "VyxShell: %s\n", e.GetText().ToUtf8().c_str());
      return false;
    }
    CFile file(kel::FromPosixPath(staged.stagingPath));
    if (dataDir.IsEmpty() || !file.CopyFilePathNewSlot(dataDir, false)) {
      std::fprintf(stderr, "VyxShell: %s could not be put into the theme's folder\n", staged.name.c_str());
      return false;
    }
    std::vector<long> stored;
    if (ImportDropped(staged.themeId, staged.folderId, {file.GetPath()}, &stored)) {
      // The clients and the background manager learn of each document.
      for (long id : stored) m_handOver.Add(staged.themeId, id);
      return true;
    }
    std::error_code ec;
    std::filesystem::remove(kel::ToPosixPath(file.GetPath()), ec);
    std::fprintf(stderr, "VyxShell: %s was not stored\n", staged.name.c_str());
    return false;
  }

  void Discard(Staged& staged) {
    if (staged.fd >= 0) ::close(staged.fd);
    staged.fd = -1;
    ::unlink(staged.stagingPath.c_str());
    ::rmdir(ParentOf(staged.stagingPath).c_str());
  }

  uint64_t Keep(Handle handle) {
    const uint64_t id = ++m_nextHandle;
    m_handles[id] = std::move(handle);
    return id;
  }
  Handle* Find(uint64_t id) {
    auto it = m_handles.find(id);
    return it == m_handles.end() ? nullptr : &it->second;
  }
  Staged* StagedOf(uint64_t id) {
    Handle* handle = Find(id);
    if (!handle || handle->kind != HandleKind::Staged) return nullptr;
    auto staged = m_staged.find(handle->stagedPath);
    return staged == m_staged.end() ? nullptr : &staged->second;
  }

  std::mutex m_mutex;
  std::string m_staging;
  time_t m_started;
  CMountTree m_tree;
  StoredHandOver& m_handOver;
  std::map<std::string, Staged> m_staged;  // by path in the mount
  std::map<uint64_t, Handle> m_handles;
  uint64_t m_nextHandle = 0, m_nextStaged = 0;
};

ThemeFs& Fs() { return *static_cast<ThemeFs*>(fuse_get_context()->private_data); }

int DoGetAttr(const char* path, struct stat* st, fuse_file_info*) { return Fs().GetAttr(path, st); }
int DoReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  return Fs().ReadDir(path, buffer, fill);
}
int DoOpen(const char* path, fuse_file_info* fi) { return Fs().Open(path, fi); }
int DoRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  return Fs().Read(buffer, size, offset, fi);
}
int DoCreate(const char* path, mode_t, fuse_file_info* fi) { return Fs().Create(path, fi); }
int DoWrite(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  return Fs().Write(buffer, size, offset, fi);
}
int DoTruncate(const char* path, off_t size, fuse_file_info*) { return Fs().Truncate(path, size); }
int DoChmod(const char* path, mode_t, fuse_file_info*) { return Fs().Touch(path); }
int DoChown(const char* path, uid_t, gid_t, fuse_file_info*) { return Fs().Touch(path); }
int DoUtimens(const char* path, const timespec*, fuse_file_info*) { return Fs().Touch(path); }
int DoFlush(const char*, fuse_file_info* fi) { return Fs().Flush(fi); }
int DoRelease(const char*, fuse_file_info* fi) { return Fs().Release(fi); }
int DoStatFs(const char*, struct statvfs* st) { return Fs().StatFs(st); }
// Nothing is removed, renamed, linked or made through the mount but copied files.
int Refuse(const char*) { return -EACCES; }
int RefuseMkdir(const char*, mode_t) { return -EACCES; }
int RefuseTwo(const char*, const char*) { return -EACCES; }
int RefuseRename(const char*, const char*, unsigned) { return -EACCES; }

void* DoInit(fuse_conn_info*, fuse_config* config) {
  config->entry_timeout = config->attr_timeout = config->negative_timeout = kKernelCacheSeconds;
  config->use_ino = 0;
  return fuse_get_context()->private_data;
}

fuse_operations Operations() {
  fuse_operations ops{};
  ops.getattr = DoGetAttr;
  ops.readdir = DoReadDir;
  ops.open = DoOpen;
  ops.read = DoRead;
  ops.create = DoCreate;
  ops.write = DoWrite;
  ops.truncate = DoTruncate;
  ops.chmod = DoChmod;
  ops.chown = DoChown;
  ops.utimens = DoUtimens;
  ops.flush = DoFlush;
  ops.release = DoRelease;
  ops.statfs = DoStatFs;
  ops.unlink = Refuse;
  ops.rmdir = Refuse;
  ops.mkdir = RefuseMkdir;
  ops.symlink = RefuseTwo;
  ops.link = RefuseTwo;
  ops.rename = RefuseRename;
  ops.init = DoInit;
  return ops;
}

// Whether the folder is a mount of the themes now.
bool IsThemesMount(const std::string& point) {
  const std::vector<std::string> points = ThemesMountPoints();
  return std::find(points.begin(), points.end(), point) != points.end();
}

// Runs a program with the arguments and waits for it; its exit code, -1 when it
// could not be started.
int RunAndWait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int MountThemes(const std::string& folder) {
  std::string reason;
  if (!KelmirShare::CanMountThemes(&reason)) {
    std::fprintf(stderr, "VyxShell: the themes cannot be mounted: %s\n", reason.c_str());
    return 1;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 && errno == ENOTCONN) {
    // The mount of a process that ended: cleared before the new one.
    RunAndWait({"fusermount3", "-u", "-z", folder});
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    std::fprintf(stderr, "VyxShell: %s is not a folder\n", folder.c_str());
    return 1;
  }
  char real[PATH_MAX];
  const std::string point = ::realpath(folder.c_str(), real) ? std::string(real) : folder;
  // A mount that is ending (that of a manager that just ended) is waited for a while.
  for (int i = 0; i < kMountGoneChecks && IsThemesMount(point); ++i)
    std::this_thread::sleep_for(kMountGonePause);
  if (IsThemesMount(point)) {
    std::fprintf(stderr, "VyxShell: the themes are mounted on %s already\n", folder.c_str());
    return 1;
  }
  if (!std::filesystem::is_empty(folder, ec)) {
    std::fprintf(stderr, "VyxShell: %s is not empty; the themes are mounted only on an empty folder\n", folder.c_str());
    return 1;
  }
  const std::string temp = kel::TempFolder();
  kel::MakeDirs(temp, 0700);
  std::string staging = temp + "/mount-XXXXXX";
  if (!::mkdtemp(staging.data())) {
    std::fprintf(stderr, "VyxShell: no staging folder in %s: %s\n", temp.c_str(), std::strerror(errno));
    return 1;
  }
  // A document's file is never looked at inside this mount, nor inside another one of
  // the themes.
  std::vector<std::string> points = ThemesMountPoints();
  points.push_back(point);
  StoredHandOver handOver;
  ThemeFs fs(staging, points, handOver);
  const fuse_operations ops = Operations();
  // The kernel checks the modes (default_permissions): nothing in the mount may be
  // executed, and stored files are not written (without it every access check would
  // pass, and file managers offered to run the entries as programs).
  std::vector<std::string> argStore = {"VyxShell", "-o", "fsname=kelmir,subtype=kelmir,default_permissions"};
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  // A request to end that comes while the mount is being made waits until the loop
  // can take it: it then unmounts, instead of the process ending with the mount left.
  const sigset_t ending = EndingSignals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &ending, &before);
  int code = 1;
  if (fuse* f = fuse_new(&args, &ops, sizeof ops, &fs)) {
    if (fuse_mount(f, folder.c_str()) == 0) {
      fuse_session* session = fuse_get_session(f);
      if (fuse_set_signal_handlers(session) == 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        // Several threads answer: one that waits (on a slow file) never holds up the
        // others. Ended by a signal, the loop answers its number.
        fuse_loop_config config{};
        config.clone_fd = 0;
        config.max_idle_threads = kIdleThreads;
        code = fuse_loop_mt(f, &config) >= 0 ? 0 : 1;
        // The end is under way: a second request to end does not cut short the
        // hand-overs still waiting.
        ::sigprocmask(SIG_BLOCK, &ending, nullptr);
        fuse_remove_signal_handlers(session);
      }
      fuse_unmount(f);
    } else {
      std::fprintf(stderr, "VyxShell: %s could not be mounted\n", folder.c_str());
    }
    fuse_destroy(f);
  }
  fuse_opt_free_args(&args);
  fs.EndAll();
  handOver.Finish();  // what was stored is handed over before the program ends
  std::filesystem::remove_all(staging, ec);
  // Requests to end that came meanwhile are answered by this end.
  const timespec none{};
  while (::sigtimedwait(&ending, nullptr, &none) > 0) {
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return code;
}

}  // namespace VyxShell
