#include "StopList.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <new>

#include "Normalize.h"
#include "ZDCommon.h"

namespace zendex {
namespace {
constexpr size_t kMaxToken = 19;
inline bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

namespace {

// The stop lists read before in this process (every query reads them), by form,
// file name and folders, with the state of each file (absent: zeros): a file
// changed or put in place since is read again.
struct ReadList {
  std::string key;
  std::vector<int64_t> identity;
  std::shared_ptr<const std::vector<char>> nodes;  // the nodes' bytes
};
constexpr size_t kMaxReadLists = 8;
std::mutex g_readMutex;
std::list<ReadList> g_read;  // most recently used first

std::vector<int64_t> FilesIdentity(const std::vector<std::string>& folders, const std::string& fileName) {
  std::vector<int64_t> id;
  for (const std::string& folder : folders) {
    const FileState state = FileStateOf(OsPath(JoinPath(folder, fileName)));
    id.insert(id.end(), state.begin(), state.end());
  }
  return id;
}

}  // namespace

void StopList::Load(const std::vector<std::string>& folders, const std::string& fileName) {
  // Only a list still empty takes the nodes read before (Load adds to what is there).
  const bool fresh = m_nodes.empty();
  std::string key = std::string(m_plain ? "p" : "s") + '\n' + fileName;
  for (const std::string& folder : folders) key += '\n' + folder;
  const std::vector<int64_t> identity = fresh ? FilesIdentity(folders, fileName) : std::vector<int64_t>();
  if (fresh) {
    std::lock_guard<std::mutex> lock(g_readMutex);
    for (auto it = g_read.begin(); it != g_read.end(); ++it) {
      if (it->key != key || it->identity != identity) continue;
      g_read.splice(g_read.begin(), g_read, it);
      const std::vector<char>& bytes = *g_read.front().nodes;
      m_nodes.resize(bytes.size() / sizeof(Node));
      if (!bytes.empty()) std::memcpy(m_nodes.data(), bytes.data(), bytes.size());
      return;
    }
  }
  for (const std::string& folder : folders) {
    std::ifstream f(OsPath(JoinPath(folder, fileName)), std::ios::binary);
    if (!f) continue;
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LoadText(text);
  }
  if (!fresh) return;
  auto bytes = std::make_shared<std::vector<char>>(m_nodes.size() * sizeof(Node));
  if (!bytes->empty()) std::memcpy(bytes->data(), m_nodes.data(), bytes->size());
  std::lock_guard<std::mutex> lock(g_readMutex);
  g_read.remove_if([&key](const ReadList& r) { return r.key == key; });
  g_read.push_front(ReadList{key, identity, std::move(bytes)});
  while (g_read.size() > kMaxReadLists) g_read.pop_back();
}

void StopList::LoadText(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsWhite(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsWhite(text[i]) && i - start < kMaxToken) ++i;
    if (i == start) break;
    std::string token(text.substr(start, i - start));
    if (token[0] == ';') continue;
    AddStopWord(token);
  }
}

void StopList::AddStopWord(const std::string& token) {
  std::string word = token;
  NormalizeWord(word, m_plain);
  if (word.size() >= 2) Insert(word);
}

void StopList::Insert(std::string_view word) {
  try {
    if (m_nodes.empty()) m_nodes.push_back(Node{word[0], false, -1, -1});
    size_t pos = 0;
    int32_t cur = 0;
    for (size_t guard = 0; guard < m_nodes.size() + word.size() + 1; ++guard) {
      Node& node = m_nodes[static_cast<size_t>(cur)];
      bool follow = node.ch == word[pos];
      if (follow) {
        ++pos;
        if (pos == word.size()) {
          node.wordEnd = true;
          return;
        }
      }
      int32_t link = follow ? node.next : node.alternative;
      if (link < 0) {
        link = static_cast<int32_t>(m_nodes.size());
        char ch = word[pos];
        // node may move when the vector grows: set the link through the index
        if (follow)
          m_nodes[static_cast<size_t>(cur)].next = link;
        else
          m_nodes[static_cast<size_t>(cur)].alternative = link;
        m_nodes.push_back(Node{ch, false, -1, -1});
      }
      cur = link;
    }
  } catch (const std::bad_alloc&) {
    // an insertion that runs out of memory is dropped
  }
}

bool StopList::Contains(std::string_view word) const {
  if (m_nodes.empty() || word.empty()) return false;
  size_t pos = 0;
  int32_t cur = 0;
  while (cur >= 0) {
    const Node& node = m_nodes[static_cast<size_t>(cur)];
    if (node.ch == word[pos]) {
      ++pos;
      if (pos == word.size()) return node.wordEnd;
      cur = node.next;
    } else {
      cur = node.alternative;
    }
  }
  return false;
}

}  // namespace zendex
