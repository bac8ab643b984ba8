#include "platform/paths/KeptFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "platform/time/Clock.h"

namespace kel {
namespace {

// The list of kept files not yet told: one line "original<TAB>kept", with %, tab and
// line breaks of the paths written as %XX.
std::string ListPath() { return SettingsFolder() + "/kept-files"; }
// A list longer than this is not read (its lines are then lost, the files stay kept).
constexpr size_t kMaxListBytes = 1u << 20;

// The list file, open and locked (exclusively) for the life of the object.
class LockedList {
 public:
  explicit LockedList(int flags) {
    MakeDirs(SettingsFolder(), 0700);
    m_fd = OpenLocked(ListPath(), true, flags | O_NOFOLLOW);
  }
  ~LockedList() {
    if (m_fd >= 0) close(m_fd);
  }
  LockedList(const LockedList&) = delete;
  LockedList& operator=(const LockedList&) = delete;
  int Fd() const { return m_fd; }

 private:
  int m_fd = -1;
};

std::string Stamp() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

}  // namespace

std::string KeepDamagedFile(const std::string& posixPath) {
  if (posixPath.empty()) return std::string();
  const std::string base = posixPath + ".damaged-" + Stamp();
  std::string kept;
  for (int n = 1; n < 100 && kept.empty(); ++n) {
    const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
    // A second name keeps the old file in place until the caller replaces it, so that
    // no reader meanwhile finds no file at all.
    if (link(posixPath.c_str(), candidate.c_str()) == 0) {
      kept = candidate;
      break;
    }
    if (errno == EEXIST) continue;
    if (EntryExists(candidate)) continue;
    if (rename(posixPath.c_str(), candidate.c_str()) == 0) kept = candidate;
    break;
  }
  if (kept.empty()) return kept;
  SyncToDisk(ParentFolder(posixPath));
  LockedList list(O_WRONLY | O_APPEND);
  if (list.Fd() >= 0) {
    const std::string line = EscapeLineField(posixPath) + '\t' + EscapeLineField(kept) + '\n';
    WriteAll(list.Fd(), line.data(), line.size());
  }
  return kept;
}

std::vector<KeptFile> TakeKeptFiles() {
  std::vector<KeptFile> files;
  if (!EntryExists(ListPath())) return files;
  LockedList list(O_RDWR);
  if (list.Fd() < 0) return files;
  std::string text;
  const bool read = ReadAll(list.Fd(), &text, kMaxListBytes);
  if (ftruncate(list.Fd(), 0) != 0 || !read) return files;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t tab = line.find('\t');
    KeptFile f;
    if (tab == std::string::npos || !UnescapeLineField(line.substr(0, tab), &f.original) ||
        !UnescapeLineField(line.substr(tab + 1), &f.kept))
      continue;
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace kel
