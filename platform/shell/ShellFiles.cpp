/*
 * Moves files into the freedesktop trash and derives type names, MIME types and URLs from file
 * names and paths. MoveToTrash resolves the entry's folder, picks the trash on the entry's own
 * file system and leaves the reserving and renaming to TrashInto. Type lookups go through a
 * pattern table that is loaded once and then only read, and FileTypeName adds the description from
 * the type's XML file. PercentEncode serves both halves: it writes the path in a trash record and
 * the path in a file URL.
 */
#include "platform/shell/ShellFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "platform/time/Clock.h"

namespace kel {
namespace {

// A path in a URL or a trash entry: its separators and the marks RFC 2396 left
// unreserved stay as they are.
std::string EncodePath(const std::string& path) { return PercentEncode(path, "/!*'()"); }

std::string DeletionDate() {
  int64_t local = UtcToLocalSeconds(UtcNowMicros() / 1000000);
  // C++ division rounds toward zero, so a negative remainder needs one day less to keep the time
  // of day from 0 to 86399. For local = -1 the quotient is 0, days becomes -1 and rest 86399,
  // which is 23:59:59 of the day before.
  int64_t days = local / 86400 - (local % 86400 < 0 ? 1 : 0);
  int64_t rest = local - days * 86400;
  int y, m, d;
  CivilFromDays(days, &y, &m, &d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return buf;
}

// The absolute path of an entry with its folder resolved, the entry itself not.
bool AbsoluteEntryPath(const std::string& path, std::string* out) {
  // Trailing slashes go first, since they would leave an empty name: "a/b/" becomes folder "a" and
  // name "b". The root itself still ends up with an empty name and is refused with EINVAL.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return false;
  }
  // Only the folder is resolved. Resolving the full path would follow a symbolic link and trash
  // its target. realpath allocates the result, so it has to be freed here.
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return false;
  std::string r = real;
  free(real);
  *out = (r == "/" ? std::string() : r) + "/" + name;
  return true;
}

// The mount point of the file system that holds path (walking up while the device stays).
std::string MountPointOf(const std::string& path, dev_t dev) {
  std::string cur = path;
  while (true) {
    size_t slash = cur.rfind('/');
    if (slash == std::string::npos || cur == "/") return "/";
    std::string parent = slash == 0 ? "/" : cur.substr(0, slash);
    struct stat st{};
    // The last path still on the device is the mount point. For "/mnt/usb/a/b" the walk goes up to
    // "/mnt/usb", finds another device at "/mnt" and returns "/mnt/usb". A parent that cannot be
    // examined ends the walk in the same way.
    if (lstat(parent.c_str(), &st) != 0 || st.st_dev != dev) return cur;
    if (parent == "/") return "/";
    cur = parent;
  }
}

bool EnsurePrivateDir(const std::string& path) {
  if (!MakeDirs(path, 0700)) return false;
  struct stat st{};
  // MakeDirs alone does not settle what is at the path. lstat does not follow a link in the last
  // position, so a link there is refused, as is a folder owned by another user.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Puts the entry into one trash folder: reserves a free name by creating its .trashinfo
// exclusively, then renames the entry into files/.
bool TrashInto(const std::string& trash, const std::string& source, const std::string& recordedPath) {
  if (!EnsurePrivateDir(trash + "/files") || !EnsurePrivateDir(trash + "/info")) return false;
  std::string name = source.substr(source.rfind('/') + 1);
  size_t dot = name.rfind('.');
  // The number goes before the last extension, so a second "report.pdf" becomes "report.2.pdf". A
  // leading dot does not start an extension: ".bashrc" becomes ".bashrc.2".
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  std::string ext = (dot == std::string::npos || dot == 0) ? std::string() : name.substr(dot);
  // Encoding the path also keeps a line break in a file name from starting a new line in the
  // record.
  std::string info = "[Trash Info]\nPath=" + EncodePath(recordedPath) + "\nDeletionDate=" + DeletionDate() + "\n";
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = n == 1 ? name : stem + "." + std::to_string(n) + ext;
    std::string infoPath = trash + "/info/" + candidate + ".trashinfo";
    // O_EXCL makes the creation itself the reservation: of two processes trashing the same name,
    // one gets EEXIST and moves on to the next number.
    int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    bool ok = write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    // close stands first in the expression so that the descriptor is released even when the write
    // failed or was short.
    ok = close(fd) == 0 && ok;
    std::string target = trash + "/files/" + candidate;
    struct stat st{};
    // rename would silently replace a file of that name, so an entry without its record is left
    // alone: the reservation is given back and the next number tried.
    if (ok && lstat(target.c_str(), &st) == 0) {  // an orphan entry holds the name
      unlink(infoPath.c_str());
      continue;
    }
    if (ok && rename(source.c_str(), target.c_str()) == 0) return true;
    // errno is saved because unlink may change it. Removing the record keeps the trash from
    // listing an entry that never arrived; a failed write or close is reported as EIO.
    int err = errno;
    unlink(infoPath.c_str());
    errno = ok ? err : EIO;
    return false;
  }
  errno = EEXIST;
  return false;
}

// ---- MIME types --------------------------------------------------------------------------

struct Glob {
  int weight;
  std::string type;
  std::string pattern;  // "*.ext" style suffix pattern, lower-cased unless caseSensitive
  bool caseSensitive;
};

// Concurrent first callers wait for the single load, after which the table does not change, so
// pointers into it stay valid. If the database file cannot be opened, the table stays empty and
// every name has an unknown type.
const std::vector<Glob>& Globs() {
  static std::vector<Glob> globs;
  static std::once_flag once;
  std::call_once(once, [] {
    std::ifstream f("/usr/share/mime/globs2");
    std::string line;
    while (std::getline(f, line)) {
      if (line.empty() || line[0] == '#') continue;
      // A line reads weight:type:pattern, with optional flags after a third colon:
      // "50:text/plain:*.txt" gives 50, "text/plain" and "*.txt". Lines with fewer than two colons
      // are skipped.
      size_t a = line.find(':');
      size_t b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      size_t c = line.find(':', b + 1);
      Glob g;
      g.weight = std::atoi(line.substr(0, a).c_str());
      g.type = line.substr(a + 1, b - a - 1);
      g.pattern = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
      g.caseSensitive = c != std::string::npos && line.find("cs", c) != std::string::npos;
      // Only plain suffix patterns ("*.txt", "*.tar.gz") name a kind by extension.
      if (g.pattern.size() < 2 || g.pattern[0] != '*' ||
          g.pattern.find_first_of("*?[", 1) != std::string::npos)
        continue;
      if (!g.caseSensitive)
        for (char& ch : g.pattern) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Patterns are stored in lower case unless marked "cs", which lets MimeTypeOfName compare
      // them with a lower-cased name.
      globs.push_back(g);
    }
  });
  return globs;
}

std::string MimeComment(const std::string& type) {
  std::ifstream f("/usr/share/mime/" + type + ".xml");
  if (!f) return std::string();
  std::stringstream ss;
  ss << f.rdbuf();
  std::string xml = ss.str();
  // Matches only a tag without attributes, so translations marked with xml:lang are passed over.
  // The 9 added below is the length of the tag.
  size_t p = xml.find("<comment>");
  if (p == std::string::npos) return std::string();
  p += 9;
  size_t e = xml.find("</comment>", p);
  if (e == std::string::npos) return std::string();
  std::string text = xml.substr(p, e - p);
  // The entities the database uses.
  const std::pair<const char*, const char*> entities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (const auto& [from, to] : entities) {
    size_t k;
    while ((k = text.find(from)) != std::string::npos) text.replace(k, std::strlen(from), to);
  }
  return text;
}

}  // namespace

std::string HomeTrashFolder() { return DataHomeFolder() + "/Trash"; }

bool MoveToTrash(const std::string& path) {
  std::string abs;
  if (path.empty() || !AbsoluteEntryPath(path, &abs)) {
    if (path.empty()) errno = ENOENT;
    return false;
  }
  struct stat st{};
  if (lstat(abs.c_str(), &st) != 0) return false;
  std::string home = HomeTrashFolder();
  if (!MakeDirs(home, 0700)) return false;
  struct stat hs{};
  // rename cannot cross file systems, so the home trash is used only when it is on the entry's
  // device.
  if (stat(home.c_str(), &hs) == 0 && hs.st_dev == st.st_dev) return TrashInto(home, abs, abs);
  // Another file system: its own top-level trash, with the path recorded relative to it.
  std::string top = MountPointOf(abs, st.st_dev);
  // The root is turned into an empty prefix so that the path does not begin with two slashes.
  std::string trash = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(geteuid());
  // Cuts off the mount point and the slash after it: with top "/mnt/usb", "/mnt/usb/docs/a.txt" is
  // recorded as "docs/a.txt". For the root only the leading slash goes.
  std::string rel = abs.substr(top == "/" ? 1 : top.size() + 1);
  return TrashInto(trash, abs, rel);
}

std::string MimeTypeOfName(std::u16string_view fileName) {
  size_t slash = fileName.find_last_of(u"/\\");
  std::u16string_view name = slash == std::u16string_view::npos ? fileName : fileName.substr(slash + 1);
  if (name.empty()) return std::string();
  std::string utf8 = Utf16ToUtf8(name);
  std::string lower = utf8;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const Glob* best = nullptr;
  for (const Glob& g : Globs()) {
    const std::string& subject = g.caseSensitive ? utf8 : lower;
    // The leading "*" is left out, so n is the length of the suffix that the name must end in.
    size_t n = g.pattern.size() - 1;
    if (subject.size() < n || subject.compare(subject.size() - n, n, g.pattern, 1, n) != 0) continue;
    // The higher weight wins, then the longer pattern: for "a.tar.gz" at equal weights, "*.tar.gz"
    // beats "*.gz". A full tie keeps the earlier line.
    if (!best || g.weight > best->weight || (g.weight == best->weight && g.pattern.size() > best->pattern.size()))
      best = &g;
  }
  return best ? best->type : std::string();
}

std::u16string FileTypeName(std::u16string_view fileName) {
  size_t slash = fileName.find_last_of(u"/\\");
  std::u16string_view name = slash == std::u16string_view::npos ? fileName : fileName.substr(slash + 1);
  if (name.empty()) return std::u16string();
  std::string type = MimeTypeOfName(name);
  if (!type.empty()) {
    std::string comment = MimeComment(type);
    if (!comment.empty()) return Utf8ToUtf16(comment);
  }
  size_t dot = name.rfind(u'.');
  // A name without a dot or ending in one has no extension to show. Otherwise "notes.xyz" of
  // unknown type becomes "XYZ File".
  if (dot == std::u16string_view::npos || dot + 1 >= name.size()) return u"File";
  std::u16string ext(name.substr(dot + 1));
  for (char16_t& c : ext) c = ToUpper(c);
  return ext + u" File";
}

std::string FileUrl(const std::string& absolutePath) { return "file://" + EncodePath(absolutePath); }

std::string PercentEncode(std::string_view bytes, std::string_view alsoKept) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned because the shift below must give an index from 0 to 15; a
  // negative char would not. Each byte of a multi-byte character is escaped separately, so "é" in
  // UTF-8 becomes "%C3%A9".
  for (unsigned char c : bytes) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || alsoKept.find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace kel
