#include "StopList.h"

#include <fstream>
#include <iterator>
#include <new>

#include "Normalize.h"
#include "ZDCommon.h"

namespace zendex {
namespace {
constexpr size_t kMaxToken = 19;
inline bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

void StopList::Load(const std::vector<std::string>& folders, const std::string& fileName) {
  for (const std::string& folder : folders) {
    std::ifstream f(OsPath(JoinPath(folder, fileName)), std::ios::binary);
    if (!f) continue;
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LoadText(text);
  }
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
