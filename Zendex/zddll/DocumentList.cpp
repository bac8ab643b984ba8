#include "DocumentList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>

#include "ZDCommon.h"
#include "ZDException.h"

namespace zendex {

DocumentList::DocumentList(const std::string& folder, const std::string& name, bool newList)
    : m_path(JoinPath(folder, name)) {
  if (!newList) Load();
}

DocumentList::~DocumentList() {
  try {
    if (m_changed) Save();
  } catch (...) {
  }
}

void DocumentList::Load() {
  m_lines.clear();
  m_blank.clear();
  m_damaged = false;
  std::ifstream f(OsPath(m_path), std::ios::binary);
  if (f) {
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // One pass over the bytes: lines end with CR LF, and no other CR, LF or NUL
    // appears in a line.
    size_t start = 0;
    for (size_t i = 0; i < text.size() && !m_damaged; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c > '\r') continue;
      if (c == '\r') {
        if (i + 1 >= text.size() || text[i + 1] != '\n') m_damaged = true;
        continue;
      }
      if (c == '\n') {
        if (i == start || text[i - 1] != '\r') {
          m_damaged = true;
          continue;
        }
        const size_t len = i - 1 - start;
        m_lines.emplace_back(text, start, len);
        m_blank.push_back(len == 0);
        start = i + 1;
      } else if (c == 0) {
        m_damaged = true;
      }
    }
    if (start < text.size()) m_damaged = true;  // a last line without its end
    if (m_damaged) {
      m_lines.clear();
      m_blank.clear();
    }
  }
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
  g_shared.remove_if([&path](const SharedList& s) { return s.path == path; });
  g_shared.push_front(SharedList{path, state, list});
  while (g_shared.size() > kMaxSharedLists) g_shared.pop_back();
  return list;
}

void DocumentList::EnsureIndex() {
  if (m_indexed) return;
  m_first.clear();
  m_first.reserve(m_lines.size());
  for (uint32_t i = 0; i < m_lines.size(); ++i) m_first.emplace(m_lines[i], i);
  m_indexed = true;
}

bool DocumentList::Contains(const std::string& id) {
  EnsureIndex();
  return m_first.count(id) != 0;
}

uint32_t DocumentList::Add(const std::string& id, bool* appended) {
  EnsureIndex();
  auto it = m_first.find(id);
  if (it != m_first.end()) {
    if (appended) *appended = false;
    return it->second;
  }
  const uint32_t n = static_cast<uint32_t>(m_lines.size());
  m_lines.push_back(id);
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
  uint32_t firstBlank = UINT32_MAX;
  for (uint32_t i = 0; i < m_lines.size(); ++i) {
    if (m_lines[i] == id) {
      m_lines[i].clear();
      m_blank[i] = 1;
      if (firstBlank == UINT32_MAX) firstBlank = i;
    }
  }
  auto blank = m_first.find(std::string());
  if (blank == m_first.end())
    m_first.emplace(std::string(), firstBlank);
  else if (firstBlank < blank->second)
    blank->second = firstBlank;
  m_changed = true;
}

const std::string& DocumentList::Item(uint32_t n) const {
  static const std::string kEmpty;
  return n < m_lines.size() ? m_lines[n] : kEmpty;
}

void DocumentList::Clear() {
  m_lines.clear();
  m_blank.clear();
  m_first.clear();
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
  for (const std::string& line : m_lines) total += line.size() + 2;
  out.reserve(total);
  for (const std::string& line : m_lines) {
    out += line;
    out += "\r\n";
  }
  bool ok = WriteAllAt(fd, out.data(), out.size(), 0);
  if (ok && ::fdatasync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  m_changed = false;
  return true;
}

}  // namespace zendex
