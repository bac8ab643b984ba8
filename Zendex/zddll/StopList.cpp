/*
 * Turns the text of stop word files into normalised words, stored back to back in one string and
 * found through a hash table. Load passes each file to LoadText, which cuts it into tokens;
 * AddStopWord normalises them and Insert stores them. Finished lists are shared within the process
 * through g_read, guarded by g_readMutex, so a later Load with the same form, name, folders and
 * file states copies a list instead of reading files.
 */
#include "StopList.h"

#include <algorithm>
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
  std::shared_ptr<const StopList> list;
};
constexpr size_t kMaxReadLists = 8;
std::mutex g_readMutex;
std::list<ReadList> g_read;  // most recently used first

// Joins the states in folder order, so that one vector comparison notices a change in any of the
// files.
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
  // Only a list still empty takes the words read before (Load adds to what is there).
  const bool fresh = m_slots.empty();
  std::string key = std::string(m_plain ? "p" : "s") + '\n' + fileName;
  for (const std::string& folder : folders) key += '\n' + folder;
  // Taken before the files are read: if one changes in between, the list is kept under the older
  // state and the next Load reads it again.
  const std::vector<int64_t> identity = fresh ? FilesIdentity(folders, fileName) : std::vector<int64_t>();
  if (fresh) {
    std::lock_guard<std::mutex> lock(g_readMutex);
    for (auto it = g_read.begin(); it != g_read.end(); ++it) {
      if (it->key != key || it->identity != identity) continue;
      // Moves the entry to the front without copying it, which keeps the least recently used one
      // at the back, where entries are dropped.
      g_read.splice(g_read.begin(), g_read, it);
      *this = *g_read.front().list;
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
  // The copy is made before the lock is taken, to keep the locked part short.
  auto list = std::make_shared<const StopList>(*this);
  std::lock_guard<std::mutex> lock(g_readMutex);
  // Removes the entry for an older state of the files, or one another thread added meanwhile.
  g_read.remove_if([&key](const ReadList& r) { return r.key == key; });
  g_read.push_front(ReadList{key, identity, std::move(list)});
  while (g_read.size() > kMaxReadLists) g_read.pop_back();
}

void StopList::LoadText(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsWhite(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsWhite(text[i]) && i - start < kMaxToken) ++i;
    // Only white space was left at the end of the text.
    if (i == start) break;
    std::string token(text.substr(start, i - start));
    if (token[0] == ';') continue;
    AddStopWord(token);
  }
}

void StopList::AddStopWord(const std::string& token) {
  std::string word = token;
  NormalizeWord(word, m_plain);
  // The length is checked after normalising, as that is the form stored and looked up.
  if (word.size() >= 2) Insert(word);
}

uint32_t StopList::Hash(std::string_view word) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char c : word) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

void StopList::Insert(std::string_view word) {
  try {
    if (Contains(word)) return;
    // at most half the slots taken
    if ((m_starts.size() - 1 + 1) * 2 > m_slots.size()) {
      // m_starts holds one entry more than there are words, so its size is the count with the new
      // word. 64 slots take 32 words; the 33rd gives 66 > 64 and doubles the table to 128.
      std::vector<uint32_t> slots(std::max<size_t>(64, m_slots.size() * 2), 0);
      const size_t mask = slots.size() - 1;
      for (uint32_t e = 0; e + 1 < m_starts.size(); ++e) {
        const std::string_view w = std::string_view(m_text).substr(m_starts[e], m_starts[e + 1] - m_starts[e]);
        size_t i = Hash(w) & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        // Words keep their numbers when the table grows; only their slots are worked out again.
        slots[i] = e + 1;
      }
      m_slots.swap(slots);
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = Hash(word) & mask;
    while (m_slots[i] != 0) i = (i + 1) & mask;
    m_text.append(word);
    m_starts.push_back(static_cast<uint32_t>(m_text.size()));
    // After the push this is the word's number + 1, which keeps 0 free to mean an empty slot.
    m_slots[i] = static_cast<uint32_t>(m_starts.size() - 1);
    m_longest = std::max(m_longest, word.size());
  } catch (const std::bad_alloc&) {
    // an insertion that runs out of memory is dropped
  }
}

bool StopList::Contains(std::string_view word) const {
  if (m_slots.empty() || word.empty() || word.size() > m_longest) return false;
  const size_t mask = m_slots.size() - 1;
  // Ends at a free slot, which exists because at least half of them stay free.
  for (size_t i = Hash(word) & mask; m_slots[i] != 0; i = (i + 1) & mask)
    if (WordAt(static_cast<uint32_t>(i)) == word) return true;
  return false;
}

}  // namespace zendex
