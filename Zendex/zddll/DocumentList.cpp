/*
 * Holds the lines of a list file as raw bytes plus a table of line starts and a blank flag per
 * line, so reading a line by number copies nothing. Loaded bytes are never altered: Add appends to
 * a second text, Remove only sets flags, and Save writes the result as a new file. The lookup by
 * id is built when Contains, Add or Remove first needs it, and these keep it in step afterwards.
 * Shared hands out read-only lists from a small cache guarded by a mutex.
 */
#include "DocumentList.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <list>
#include <mutex>

#include "ZDCommon.h"
#include "ZDException.h"

namespace zendex {

DocumentList::DocumentList(const std::string& folder, const std::string& name, bool newList)
    : m_path(JoinPath(folder, name)) {
  if (!newList) Load();
}

// A failed save goes unreported here; a caller that must know calls Save itself first.
DocumentList::~DocumentList() {
  try {
    if (m_changed) Save();
  } catch (...) {
  }
}

namespace {

// The bytes of a file: mapped (the system's cached pages, entered at once), else
// read; false when it can't be opened.
bool ReadWholeFile(const std::string& osPath, std::string_view& bytes, std::shared_ptr<const void>& owner) {
  const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // An empty file can't be mapped, so it takes the read path below, as does a file for which mmap
  // fails.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const auto size = static_cast<size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map != MAP_FAILED) {
      ::close(fd);
      // The mapping outlives the closed descriptor; the deleter carries the size because munmap
      // needs it.
      owner = std::shared_ptr<const void>(map, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
      bytes = std::string_view(static_cast<const char*>(map), size);
      return true;
    }
  }
  auto text = std::make_shared<std::string>();
  char buffer[65536];
  while (true) {
    const ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    text->append(buffer, static_cast<size_t>(r));
  }
  ::close(fd);
  // The view stays good after the move below: only the pointer moves, the string itself stays
  // where it is.
  bytes = *text;
  owner = std::move(text);
  return true;
}

}  // namespace

void DocumentList::Load() {
  m_file = std::string_view();
  m_fileOwner.reset();
  m_added.clear();
  // There is one more start than there are lines, so that line n always has an end at n + 1.
  m_starts.assign(1, 0);
  m_blank.clear();
  m_damaged = false;
  std::string_view text;
  std::shared_ptr<const void> owner;
  if (ReadWholeFile(OsPath(m_path), text, owner) && !text.empty()) {
    // Lines end with CR LF, and no other CR, LF or NUL appears in a line.
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    // Line starts are 32-bit offsets, so a larger file can't be represented.
    m_damaged = text.size() > UINT32_MAX - 2;
    if (!m_damaged) {
      m_starts.reserve(lines + 1);
      m_blank.reserve(lines);
    }
    size_t start = 0;
    // For "a", an empty line and "b", 8 bytes with their line ends, the starts become 0, 3, 5, 8
    // and the blank flags 0, 1, 0.
    while (start < text.size() && !m_damaged) {
      const size_t end = text.find('\n', start);
      // The test for end == start comes before the look at end - 1, which at the start of the text
      // would lie outside it.
      if (end == std::string_view::npos || end == start || text[end - 1] != '\r') {
        m_damaged = true;  // a last line without its end, or a LF alone
        break;
      }
      const std::string_view line = text.substr(start, end - 1 - start);
      // The explicit length of 3 keeps the NUL in the set searched for.
      if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) m_damaged = true;
      m_blank.push_back(line.empty());
      start = end + 1;
      m_starts.push_back(static_cast<uint32_t>(start));
    }
    if (m_damaged) {
      m_starts.assign(1, 0);
      m_blank.clear();
    } else {
      m_file = text;
      m_fileOwner = std::move(owner);
    }
  }
  // A damaged file also loads as unchanged, so the destructor doesn't overwrite it with an empty
  // list.
  m_changed = false;
  m_first.clear();
  m_indexed = false;
}

namespace {

struct SharedList {
  std::string path;
  FileState state;
  std::shared_ptr<const DocumentList> list;
};

constexpr size_t kMaxSharedLists = 8;
std::mutex g_sharedMutex;
std::list<SharedList> g_shared;  // most recently used first

}  // namespace

std::shared_ptr<const DocumentList> DocumentList::Shared(const std::string& folder, const std::string& name) {
  const std::string path = JoinPath(folder, name);
  const FileState state = FileStateOf(OsPath(path));
  if (state[1] == 0) return std::make_shared<const DocumentList>(folder, name);  // not there
  {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    for (auto it = g_shared.begin(); it != g_shared.end(); ++it) {
      if (it->path != path) continue;
      if (it->state != state) {
        // The iterator is dead after the erase, so the loop has to be left at once.
        g_shared.erase(it);  // another file, or changed: loaded afresh below
        break;
      }
      g_shared.splice(g_shared.begin(), g_shared, it);
      return g_shared.front().list;
    }
  }
  // Loaded outside the lock. Taken after the state, so a list replaced meanwhile is
  // at worst kept under the older state, which no later look finds again.
  auto list = std::make_shared<const DocumentList>(folder, name);
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  // Another thread may have loaded the same path meanwhile; its entry is replaced, while those
  // already holding that list keep it alive through their pointer.
  g_shared.remove_if([&path](const SharedList& s) { return s.path == path; });
  g_shared.push_front(SharedList{path, state, list});
  while (g_shared.size() > kMaxSharedLists) g_shared.pop_back();
  return list;
}

void DocumentList::EnsureIndex() {
  if (m_indexed) return;
  m_first.clear();
  m_first.reserve(Size());
  // emplace keeps the entry already there, so a repeated id maps to its lowest line. Blank lines
  // share the empty key in the same way.
  for (uint32_t i = 0; i < Size(); ++i) m_first.emplace(std::string(Item(i)), i);
  m_indexed = true;
}

bool DocumentList::Contains(const std::string& id) {
  EnsureIndex();
  return m_first.count(id) != 0;
}

// An empty id gets the first blank line if there is one, even a line that Remove blanked.
uint32_t DocumentList::Add(const std::string& id, bool* appended) {
  EnsureIndex();
  auto it = m_first.find(id);
  if (it != m_first.end()) {
    if (appended) *appended = false;
    return it->second;
  }
  const uint32_t n = Size();
  m_added += id;
  m_added += "\r\n";
  // Taken after the append, this is the end of the new line and the start of the next, counted
  // through both texts.
  m_starts.push_back(static_cast<uint32_t>(m_file.size() + m_added.size()));
  m_blank.push_back(id.empty());
  m_first.emplace(id, n);
  m_changed = true;
  if (appended) *appended = true;
  return n;
}

void DocumentList::Remove(const std::string& id) {
  EnsureIndex();
  auto it = m_first.find(id);
  if (it == m_first.end()) return;
  if (id.empty()) return;  // blanking blank lines changes nothing
  m_first.erase(it);
  // The id was in the lookup, so at least one line matches and firstBlank is set by the end of the
  // loop.
  uint32_t firstBlank = UINT32_MAX;
  for (uint32_t i = 0; i < Size(); ++i) {
    if (!m_blank[i] && Item(i) == id) {
      m_blank[i] = 1;
      if (firstBlank == UINT32_MAX) firstBlank = i;
    }
  }
  // Keeps the empty key on the lowest blank line, as EnsureIndex would build it. Removing "a" from
  // the lines a, b, a blanks 0 and 2 and leaves the key at 0.
  auto blank = m_first.find(std::string());
  if (blank == m_first.end())
    m_first.emplace(std::string(), firstBlank);
  else if (firstBlank < blank->second)
    blank->second = firstBlank;
  m_changed = true;
}

// The view points into the list's own storage: a later Add may move the added text, and Clear lets
// go of both texts.
std::string_view DocumentList::Item(uint32_t n) const {
  if (n >= Size() || m_blank[n]) return std::string_view();
  const uint32_t start = m_starts[n], length = m_starts[n + 1] - start - 2;
  // The loaded bytes end with a whole line, so no line lies across the two texts.
  return start < m_file.size() ? m_file.substr(start, length)
                               : std::string_view(m_added).substr(start - m_file.size(), length);
}

void DocumentList::Clear() {
  m_file = std::string_view();
  m_fileOwner.reset();
  m_added.clear();
  m_starts.assign(1, 0);
  m_blank.clear();
  m_first.clear();
  // An empty lookup is already the right one for an empty list.
  m_indexed = true;
  m_changed = true;
}

bool DocumentList::Save() {
  if (!m_changed) return true;
  const std::string path = OsPath(m_path);
  const std::string temp = path + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string out;
  size_t total = 0;
  for (uint32_t i = 0; i < Size(); ++i) total += Item(i).size() + 2;
  out.reserve(total);
  for (uint32_t i = 0; i < Size(); ++i) {
    // Item gives an empty text for a blanked line, so just its CR LF is written and later lines
    // keep their numbers.
    out += Item(i);
    out += "\r\n";
  }
  bool ok = WriteAllAt(fd, out.data(), out.size(), 0);
  // The data has to be on disk before the rename, or a crash could leave the list's name on an
  // incomplete file.
  if (ok && ::fdatasync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The list goes on reading from the bytes it loaded; a mapping of the replaced file stays valid
  // after the rename.
  m_changed = false;
  return true;
}

}  // namespace zendex
