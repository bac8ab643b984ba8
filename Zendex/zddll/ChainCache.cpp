#include "ChainCache.h"

#include <sys/stat.h>

#include <list>

namespace zendex {
namespace {

struct Identity {
  dev_t dev[2];
  ino_t ino[2];
  off_t size[2];
  int64_t mtimeNs[2];
  bool operator==(const Identity& o) const {
    for (int i = 0; i < 2; ++i)
      if (dev[i] != o.dev[i] || ino[i] != o.ino[i] || size[i] != o.size[i] || mtimeNs[i] != o.mtimeNs[i])
        return false;
    return true;
  }
};

struct Registered {
  std::string key;
  Identity identity;
  std::shared_ptr<ChainCache> cache;
};

std::mutex g_registryMutex;
std::list<Registered> g_registry;  // most recently used first

}  // namespace

std::shared_ptr<ChainCache> ChainCache::ForFiles(const std::string& trieOsPath, const std::string& locationsOsPath) {
  Identity id{};
  const std::string* paths[2] = {&trieOsPath, &locationsOsPath};
  for (int i = 0; i < 2; ++i) {
    struct stat st {};
    if (::stat(paths[i]->c_str(), &st) != 0) return nullptr;
    id.dev[i] = st.st_dev;
    id.ino[i] = st.st_ino;
    id.size[i] = st.st_size;
    id.mtimeNs[i] = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  const std::string key = trieOsPath + '\n' + locationsOsPath;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  for (auto it = g_registry.begin(); it != g_registry.end(); ++it) {
    if (it->key != key) continue;
    if (!(it->identity == id)) {
      g_registry.erase(it);  // the files changed: start afresh
      break;
    }
    g_registry.splice(g_registry.begin(), g_registry, it);
    return g_registry.front().cache;
  }
  g_registry.push_front(Registered{key, id, std::make_shared<ChainCache>()});
  while (g_registry.size() > kMaxFolders) g_registry.pop_back();
  return g_registry.front().cache;
}

void ChainCache::Forget(const std::string& trieOsPath, const std::string& locationsOsPath) {
  const std::string key = trieOsPath + '\n' + locationsOsPath;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  g_registry.remove_if([&key](const Registered& r) { return r.key == key; });
}

ChainCache::Chain ChainCache::Find(int32_t head) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_chains.find(head);
  return it == m_chains.end() ? nullptr : it->second;
}

void ChainCache::Store(int32_t head, std::vector<Entry>&& chain) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_entries + chain.size() > kMaxEntries) return;
  m_entries += chain.size();
  m_chains.emplace(head, std::make_shared<const std::vector<Entry>>(std::move(chain)));
}

std::shared_ptr<const ChainCache::WordList> ChainCache::Words() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_words;
}

void ChainCache::StoreWords(std::shared_ptr<const WordList> words) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_words = std::move(words);
}

}  // namespace zendex
