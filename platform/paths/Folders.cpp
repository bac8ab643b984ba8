/*
 * Works out where per-user files go from environment variables read anew on each call, creating
 * some of the folders on the way. The per-user lookups ask Root() first, and a non-empty answer
 * wins over HOME, TMPDIR and the XDG variables. Runtime and temp folders pass through
 * PrivateFolder, which answers an empty string when the folder cannot be had, so callers have to
 * test for that. The settings and user data paths come back even when creating them failed.
 */
#include "platform/paths/Folders.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kel {
namespace {

// An unset variable and an empty one look alike to the callers: both give "" and so lead to the
// fallback.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string Root() { return Env("KELMIR_ROOT"); }

// A private folder: created 0700, and refused when another user owns it.
std::string PrivateFolder(const std::string& path) {
  if (!MakeDirs(path, 0700)) return std::string();
  struct stat st{};
  // lstat does not follow a link at the path, so a symbolic link is refused here even when it
  // leads to a folder.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return std::string();
  // A folder that was there before may be wider: 0755 & 0077 is 0055, so it is narrowed to 0700.
  if ((st.st_mode & 0077) != 0) chmod(path.c_str(), 0700);
  return path;
}

std::string Home() {
  std::string h = Env("HOME");
  return h.empty() ? std::string("/tmp") : h;
}

}  // namespace

bool MakeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t pos = 0;
  while (true) {
    // Searching from pos + 1 skips a leading slash: "/a/b" gives "/a", then "/a/b" when no slash
    // is left.
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (!part.empty() && stat(part.c_str(), &st) != 0) {
      // EEXIST is no failure, as another process may have made the folder since the stat; the last
      // stat decides.
      if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    if (pos == std::string::npos) break;
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UserDataFolder() {
  std::string r = Root();
  if (!r.empty()) {
    MakeDirs(r + "/home", 0700);
    return r + "/home";
  }
  return Home();
}

std::string SettingsFolder() {
  std::string r = Root();
  std::string base;
  if (!r.empty())
    base = r + "/config";
  else {
    base = Env("XDG_CONFIG_HOME");
    if (base.empty()) base = Home() + "/.config";
  }
  std::string path = base + "/Kelmir Ltd/Kelmir";
  MakeDirs(path, 0700);
  return path;
}

std::string RuntimeFolder() {
  std::string r = Root();
  if (!r.empty()) return PrivateFolder(r + "/run");
  std::string x = Env("XDG_RUNTIME_DIR");
  if (!x.empty()) {
    std::string p = PrivateFolder(x + "/kelmir");
    if (!p.empty()) return p;
  }
  return PrivateFolder("/tmp/kelmir-" + std::to_string(geteuid()));
}

std::string TempFolder() {
  std::string r = Root();
  if (!r.empty()) return PrivateFolder(r + "/tmp");
  std::string t = Env("TMPDIR");
  if (t.empty()) t = "/tmp";
  return PrivateFolder(t + "/kelmir-tmp-" + std::to_string(geteuid()));
}

namespace {
// An XDG base folder: under the user data folder with KELMIR_ROOT, else the variable
// when it holds an absolute path, else below $HOME.
std::string XdgFolder(const char* var, const char* below) {
  if (!Root().empty()) return UserDataFolder() + "/" + below;
  std::string v = Env(var);
  if (!v.empty() && v[0] == '/') return v;
  return Home() + "/" + below;
}
}  // namespace

std::string DataHomeFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::vector<std::string> SystemDataFolders() {
  std::vector<std::string> folders;
  std::string list = Env("XDG_DATA_DIRS");
  if (list.empty()) list = "/usr/local/share:/usr/share";
  size_t start = 0;
  // With "/a:/b" start goes 0, 3, 6 and the loop ends past the size of 5.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

std::string CacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

std::string SystemTempFolder() {
  std::string r = Root();
  if (!r.empty()) return r + "/tmp";
  std::string t = Env("TMPDIR");
  return t.empty() ? std::string("/tmp") : t;
}

std::string ModulePathOf(const void* addr) {
  Dl_info info{};
  if (dladdr(addr, &info) == 0 || !info.dli_fname) return std::string();
  std::string p = info.dli_fname;
  char* real = realpath(p.c_str(), nullptr);
  if (real) {
    p = real;
    free(real);
  }
  return p;
}

std::string ModuleFolderOf(const void* addr) {
  std::string p = ModulePathOf(addr);
  size_t s = p.rfind('/');
  return s == std::string::npos ? std::string() : p.substr(0, s);
}

std::string ProgramFolder() {
  char buf[4096];
  // readlink writes no terminating zero, so the string is built from the count n.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string(".");
  std::string p(buf, static_cast<size_t>(n));
  size_t s = p.rfind('/');
  return s == std::string::npos ? std::string(".") : p.substr(0, s);
}

}  // namespace kel
