#define FUSE_USE_VERSION 35
#include "integrations/vyxshell/ThemeFs.h"

#include <fcntl.h>
#include <signal.h>
#include <fuse.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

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

// How long a folder's listing is taken from the cache before the data store is read
// again (the kernel keeps names and attributes as long).
constexpr auto kListingLife = std::chrono::seconds(1);
constexpr double kKernelCacheSeconds = 1.0;
constexpr mode_t kFolderMode = S_IFDIR | 0755;
constexpr mode_t kRootMode = S_IFDIR | 0555;  // themes are not made by copying
constexpr mode_t kStoredFileMode = S_IFREG | 0444;
constexpr mode_t kStagedFileMode = S_IFREG | 0644;
constexpr const char* kEntryExtension = ".desktop";
// How long the end of the mount waits for documents still to be handed to the
// manager's index task (the manager's own stop waits longer for the program).
constexpr auto kHandOverEndWait = std::chrono::seconds(5);

enum class Kind { Root, Folder, Document, Entry, Staged };

struct Node {
  Kind kind = Kind::Root;
  VyxShellItem item;        // Root, Folder: the tree's item
  VyxShellArticle article;  // Document, Entry
  long themeId = 0, folderId = 0;  // where the article was shown
};

struct Listing {
  std::map<std::string, Node> entries;
  std::chrono::steady_clock::time_point at;
};

// A file being copied in: written to a file of its own in the staging folder, stored
// when it is closed whole.
struct Staged {
  long themeId = 0, folderId = 0;
  std::string name, stagingPath;
  int fd = -1;
  bool failed = false;  // a write failed: nothing is stored
  bool stored = false;
};

struct Handle {
  Kind kind = Kind::Document;
  int fd = -1;               // Document: the stored file
  std::string text;          // Entry: its contents
  std::string stagedPath;    // Staged: the path in the mount
};

// A name of the mount from a title: no "/" inside, no hidden or special name.
std::string SafeName(const std::u16string& title) {
  std::string name = kel::Utf16ToUtf8(title);
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") return "_";
  if (name[0] == '.') name[0] = '_';
  return name;
}

std::string ExtensionOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 || dot + 1 == name.size())
    return {};
  return name.substr(dot);
}

// name, or "name (id).ext" when it is taken in the listing.
std::string UniqueName(const std::string& name, const std::string& extension, long id,
                       const std::map<std::string, Node>& taken) {
  if (!taken.count(name)) return name;
  const std::string stem = name.substr(0, name.size() - extension.size());
  return stem + " (" + std::to_string(id) + ")" + extension;
}

// Quoted for a desktop entry's Exec line.
std::string ExecQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string EntryText(const Node& node) {
  std::string name = kel::Utf16ToUtf8(node.article.title);
  for (char& c : name)
    if (c == '\n' || c == '\r') c = ' ';
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + ExecQuoted(kel::ProgramFolder() + "/VyxShell") +
         " --view " + std::to_string(node.themeId) + " " + std::to_string(node.folderId) + " " +
         std::to_string(node.article.id) + "\nIcon=text-x-generic\nTerminal=false\n";
}

// The signals that ask the mount to end.
sigset_t EndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  return ending;
}

// The documents stored through the mount are handed to the background manager's
// index task by a thread of their own: a call may wait for the manager to start, and
// the file system's loop answers meanwhile. At the end the hand-overs still waiting
// are done, for a while; those left then are named on standard error.
class IndexHandOver {
 public:
  IndexHandOver() {
    // The signals that end the mount go to the loop's thread, never to this one.
    const sigset_t ending = EndingSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    m_thread = std::thread([this] { Run(); });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~IndexHandOver() { Finish(); }
  IndexHandOver(const IndexHandOver&) = delete;
  IndexHandOver& operator=(const IndexHandOver&) = delete;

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
      const bool taken = Quandel::AGRebuildZD(themeId, articleId);
      if (!taken) {
        std::fprintf(stderr, "VyxShell: the manager did not take document %ld of theme %ld for indexing\n",
                     articleId, themeId);
      }
      lock.lock();
    }
    for (const auto& [themeId, articleId] : m_waiting)
      std::fprintf(stderr, "VyxShell: document %ld of theme %ld was not handed to the manager for indexing\n",
                   articleId, themeId);
    m_waiting.clear();
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::pair<long, long>> m_waiting;  // theme id, article id
  bool m_ending = false;
  std::chrono::steady_clock::time_point m_endBy;
  std::thread m_thread;
};

class ThemeFs {
 public:
  ThemeFs(std::string staging, IndexHandOver& index)
      : m_staging(std::move(staging)), m_started(::time(nullptr)), m_index(index) {}

  int GetAttr(const std::string& path, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    st->st_nlink = 1;
    st->st_mtime = st->st_ctime = st->st_atime = m_started;
    if (auto staged = m_staged.find(path); staged != m_staged.end()) {
      struct stat file {};
      if (::fstat(staged->second.fd, &file) == 0) st->st_size = file.st_size;
      st->st_mode = kStagedFileMode;
      return 0;
    }
    Node node;
    if (int error = Resolve(path, node)) return error;
    switch (node.kind) {
      case Kind::Root:
        st->st_mode = kRootMode;
        st->st_nlink = 2;
        return 0;
      case Kind::Folder:
        st->st_mode = kFolderMode;
        st->st_nlink = 2;
        return 0;
      case Kind::Document: {
        st->st_mode = kStoredFileMode;
        struct stat file {};
        if (::stat(kel::ToPosixPath(node.article.docLink).c_str(), &file) == 0) {
          st->st_size = file.st_size;
          st->st_mtim = file.st_mtim;
          st->st_atim = file.st_atim;
          st->st_ctim = file.st_ctim;
        }
        return 0;
      }
      case Kind::Entry:
        st->st_mode = kStoredFileMode;
        st->st_size = static_cast<off_t>(EntryText(node).size());
        return 0;
      case Kind::Staged:
        break;
    }
    return -ENOENT;
  }

  int ReadDir(const std::string& path, void* buffer, fuse_fill_dir_t fill) {
    Node node;
    if (int error = Resolve(path, node)) return error;
    if (node.kind != Kind::Root && node.kind != Kind::Folder) return -ENOTDIR;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& entry : List(node.item).entries)
      fill(buffer, entry.first.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& staged : m_staged)
      if (ParentOf(staged.first) == path) fill(buffer, staged.second.name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
  }

  int Open(const std::string& path, fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC)) return -EACCES;
    if (m_staged.count(path)) return -EACCES;  // being copied in
    Node node;
    if (int error = Resolve(path, node)) return error;
    Handle handle;
    handle.kind = node.kind;
    if (node.kind == Kind::Document) {
      handle.fd = ::open(kel::ToPosixPath(node.article.docLink).c_str(), O_RDONLY | O_CLOEXEC);
      if (handle.fd < 0) return -EIO;  // the stored file is gone or unreadable
    } else if (node.kind == Kind::Entry) {
      handle.text = EntryText(node);
    } else {
      return -EISDIR;
    }
    fi->fh = Keep(std::move(handle));
    return 0;
  }

  int Read(char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    Handle* handle = Find(fi->fh);
    if (!handle) return -EBADF;
    if (handle->kind == Kind::Entry) {
      if (offset >= static_cast<off_t>(handle->text.size())) return 0;
      const size_t n = std::min(size, handle->text.size() - static_cast<size_t>(offset));
      std::memcpy(buffer, handle->text.data() + offset, n);
      return static_cast<int>(n);
    }
    int fd = handle->fd;
    if (handle->kind == Kind::Staged) {
      auto staged = m_staged.find(handle->stagedPath);
      if (staged == m_staged.end()) return -EBADF;
      fd = staged->second.fd;
    }
    const ssize_t n = ::pread(fd, buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
  }

  int Create(const std::string& path, fuse_file_info* fi) {
    const std::string parentPath = ParentOf(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    Node parent;
    if (int error = Resolve(parentPath, parent)) return error;
    if (parent.kind != Kind::Folder) return parent.kind == Kind::Root ? -EACCES : -ENOTDIR;
    if (m_staged.count(path) || List(parent.item).entries.count(name)) return -EEXIST;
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
    handle.kind = Kind::Staged;
    handle.stagedPath = path;
    fi->fh = Keep(std::move(handle));
    return 0;
  }

  int Write(const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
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
    auto staged = m_staged.find(path);
    if (staged == m_staged.end() || staged->second.stored) return -EACCES;
    return ::ftruncate(staged->second.fd, size) == 0 ? 0 : -errno;
  }

  // Owner, mode and times of a file being copied in are taken and left alone; those of
  // everything stored are not changed.
  int Touch(const std::string& path) { return m_staged.count(path) ? 0 : -EACCES; }

  // The file is closed: a whole copy is stored as a document of its theme and folder.
  int Flush(fuse_file_info* fi) {
    Staged* staged = StagedOf(fi->fh);
    if (!staged || staged->stored) return 0;
    if (staged->failed) return -EIO;
    staged->stored = true;
    if (!Store(*staged)) return -EIO;
    m_listings.erase(std::make_pair(staged->themeId, staged->folderId));
    return 0;
  }

  int Release(fuse_file_info* fi) {
    auto it = m_handles.find(fi->fh);
    if (it == m_handles.end()) return 0;
    Handle handle = std::move(it->second);
    m_handles.erase(it);
    if (handle.fd >= 0) ::close(handle.fd);
    if (handle.kind == Kind::Staged) {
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

  const Listing& List(const VyxShellItem& item) {
    const std::pair<long, long> key{item.themeId, item.folderId};
    const auto now = std::chrono::steady_clock::now();
    auto found = m_listings.find(key);
    if (found != m_listings.end() && now - found->second.at < kListingLife) return found->second;
    Listing listing;
    listing.at = now;
    for (const VyxShellItem& child : EnumItems(item, kEnumFolders)) {
      Node node;
      node.kind = Kind::Folder;
      node.item = child;
      listing.entries.emplace(UniqueName(SafeName(child.name), {}, child.folderId ? child.folderId : child.themeId, listing.entries), node);
    }
    std::vector<VyxShellArticle> articles = ViewArticles(item);
    if (item.IsTheme()) {
      // A file copied into the theme itself is stored in no folder, as a drop on the
      // theme stores it: the theme lists such documents beside its folders.
      std::vector<VyxShellArticle> unfiled = UnfiledDocuments(item.themeId);
      articles.insert(articles.end(), unfiled.begin(), unfiled.end());
    }
    std::set<long> listed;
    for (const VyxShellArticle& article : articles) {
      if (article.type == QelDataMan::artFolder) continue;  // listed above
      if (!listed.insert(article.id).second) continue;      // in both walks
      Node node;
      node.article = article;
      node.themeId = item.themeId;
      node.folderId = item.folderId;
      std::string name = SafeName(article.title), extension;
      if (article.type == QelDataMan::artDocument) {
        node.kind = Kind::Document;
        extension = ExtensionOf(kel::ToPosixPath(article.docLink));
        if (ExtensionOf(name) != extension) name += extension;
      } else {
        node.kind = Kind::Entry;
        extension = kEntryExtension;
        name += extension;
      }
      listing.entries.emplace(UniqueName(name, extension, article.id, listing.entries), node);
    }
    return m_listings[key] = std::move(listing);
  }

  int Resolve(const std::string& path, Node& node) {
    node = Node();
    size_t at = 1;
    while (at < path.size()) {
      const size_t slash = path.find('/', at);
      const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
      at = slash == std::string::npos ? path.size() : slash + 1;
      if (part.empty()) continue;
      if (node.kind != Kind::Root && node.kind != Kind::Folder) return -ENOTDIR;
      const Listing& listing = List(node.item);
      auto found = listing.entries.find(part);
      if (found == listing.entries.end()) return -ENOENT;
      node = found->second;
    }
    return 0;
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
      // The background manager puts the file's words into the theme's index.
      for (long id : stored) m_index.Add(staged.themeId, id);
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
    if (!handle || handle->kind != Kind::Staged) return nullptr;
    auto staged = m_staged.find(handle->stagedPath);
    return staged == m_staged.end() ? nullptr : &staged->second;
  }

  std::string m_staging;
  time_t m_started;
  IndexHandOver& m_index;
  std::map<std::pair<long, long>, Listing> m_listings;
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
  IndexHandOver index;
  ThemeFs fs(staging, index);
  const fuse_operations ops = Operations();
  std::vector<std::string> argStore = {"VyxShell", "-o", "fsname=kelmir,subtype=kelmir"};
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
        // Ended by a signal, the loop answers its number.
        code = fuse_loop(f) >= 0 ? 0 : 1;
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
  index.Finish();  // what was stored is handed over before the program ends
  std::filesystem::remove_all(staging, ec);
  // Requests to end that came meanwhile are answered by this end.
  const timespec none{};
  while (::sigtimedwait(&ending, nullptr, &none) > 0) {
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return code;
}

}  // namespace VyxShell
