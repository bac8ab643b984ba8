#include "kelmirshare/datamanager/ArticleZD.h"

#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <string>

#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/ArticleEnumByID.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/text/Codec.h"
#include "Zendex/zddll/zddll.h"

namespace QelDataMan {

namespace {

CString TextOrEmpty(const char16_t* text) { return CString(text ? text : u""); }

// The identity of what a query object relies on beyond what it checks itself: it
// chose its generation of index files when made, and read its configuration files
// then. The index folder's identity (device, inode, size, modification time) changes
// whenever a file is made, removed or put in place there (the other generation, a
// rewritten file); a change of the index files it reads, written where they are, the
// object sees itself at its next search (it opens them again). So the folder and the
// two configuration files, rather than each index file of both generations: a file's
// identity is a system call.
std::vector<int64_t> ZDFilesStamp(const CString& indexDir, const CString& configDir) {
  static const char* const kConfigFiles[] = {"zdd_stop.cfg", "zdd_type.cfg"};
  const auto folder = [](const CString& dir) {
    std::string path = kel::Utf16ToUtf8(std::u16string_view(dir.GetString()));
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
  };
  std::vector<int64_t> stamp;
  stamp.reserve(5 * (1 + std::size(kConfigFiles)));
  const auto add = [&stamp](const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      stamp.push_back(-1);
      return;
    }
    stamp.insert(stamp.end(), {static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino),
                               static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                               static_cast<int64_t>(st.st_mtim.tv_nsec)});
  };
  add(folder(indexDir));
  const std::string config = folder(configDir);
  for (const char* name : kConfigFiles) add(config + name);
  return stamp;
}

// The configuration folder of searches: the program's data folder. Finding it reads
// the path of the module in force through the file system (a system call for each
// part of the path), so it is found again only when that module changes.
CString SearchConfigFolder() {
  static std::mutex mutex;
  static HINSTANCE module = nullptr;
  static CString folder;
  const HINSTANCE now = GetShareBaseModule().GetModuleInstance();
  std::lock_guard<std::mutex> lock(mutex);
  if (folder.IsEmpty() || now != module) {
    folder = MakeDataPath();
    folder.TrimRight(u"\\/");
    module = now;
  }
  return CString(folder.GetString());  // (a copy of its own: the kept one is shared by threads)
}

// Query objects of searches done, kept for the next search of the same index: an
// object reads its configuration when made, and the index again at each search. One
// is handed out again only while what it relies on keeps its identity (ZDFilesStamp),
// and to one search at a time.
class IdleZDQueries {
 public:
  static IdleZDQueries& Instance() {
    static IdleZDQueries* idle = new IdleZDQueries;  // never destroyed: searches may end during exit
    return *idle;
  }
  // The stamp is the files' as the search about to run reads them (ZDFilesStamp).
  std::unique_ptr<ZendexQuery> Take(const CString& indexDir, const CString& configDir,
                                    const std::vector<int64_t>& stamp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
      if (it->indexDir != indexDir || it->configDir != configDir) continue;
      std::unique_ptr<ZendexQuery> query;
      if (it->stamp == stamp) query = std::move(it->query);
      m_idle.erase(it);  // taken, or made for files that changed since
      if (query) return query;
      break;
    }
    return std::make_unique<ZendexQuery>(indexDir.GetString(), configDir.GetString());
  }
  // Keeps the object of a search that ended (its stamp taken before the search).
  void Give(const CString& indexDir, const CString& configDir, std::vector<int64_t> stamp,
            std::unique_ptr<ZendexQuery> query) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle.push_front(Idle{indexDir, configDir, std::move(stamp), std::move(query)});
    if (m_idle.size() > kMaxIdle) m_idle.pop_back();
  }

 private:
  static constexpr size_t kMaxIdle = 4;
  struct Idle {
    CString indexDir, configDir;
    std::vector<int64_t> stamp;
    std::unique_ptr<ZendexQuery> query;
  };
  std::mutex m_mutex;
  std::list<Idle> m_idle;  // the last given first
};

}  // namespace

void SetHitContext(const ZendexQuery& query, MArticleEx& article) {
  const CString link = article.GetDocLink();
  if (!link.IsEmpty() && CFile(link).IsFileExists())
    article.ArtText = TextOrEmpty(query.GetContext(link.GetString()));
  else
    article.ArtText = TextOrEmpty(query.GetContextXML(article.ArticleToXML(apxSync).GetString()));
}

// ---------------------------------------------------------------------------
// MZDSearch

MZDSearch::MZDSearch(const CString& indexDir, const CString& configDir)
    : m_indexDir(indexDir), m_configDir(configDir) {}

MZDSearch::~MZDSearch() {
  if (m_query) IdleZDQueries::Instance().Give(m_indexDir, m_configDir, std::move(m_stamp), std::move(m_query));
}

void MZDSearch::Find(const CString& text, SEARCHTYPE kinds) {
  // the stamp of the files as the search reads them: a change meanwhile makes the
  // object stale, and it is not handed out again
  std::vector<int64_t> stamp = ZDFilesStamp(m_indexDir, m_configDir);
  std::unique_ptr<ZendexQuery> query = IdleZDQueries::Instance().Take(m_indexDir, m_configDir, stamp);
  query->Find(text.GetString(), kinds);
  if (m_query) IdleZDQueries::Instance().Give(m_indexDir, m_configDir, std::move(m_stamp), std::move(m_query));
  m_query = std::move(query);
  m_stamp = std::move(stamp);
}

int MZDSearch::HitCount() const { return m_query ? m_query->GetHitCount() : 0; }

long MZDSearch::HitID(int hit) const { return m_query ? m_query->GetLeadingNumber(hit) : 0; }

void MZDSearch::HitIDs(std::vector<long>& ids) const {
  const auto before = static_cast<std::ptrdiff_t>(ids.size());
  // (the library hands them distinct and ascending, read from its own text of the ids)
  if (m_query) m_query->GetLeadingNumbers(ids);
  if (before == 0) return;
  if (!std::is_sorted(ids.begin(), ids.begin() + before)) std::sort(ids.begin(), ids.begin() + before);
  std::inplace_merge(ids.begin(), ids.begin() + before, ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// ---------------------------------------------------------------------------
// MArticleEnumZD

MArticleEnumZD::MArticleEnumZD(const MManager* man) : MPManHandler(man) {}

MArticleEnumZD::MArticleEnumZD(MTheme* theme, const CString& text, VyxFindType findType) {
  Initialize(theme, text, findType);
}

MArticleEnumZD::~MArticleEnumZD() = default;

void MArticleEnumZD::Initialize(MTheme* theme, const CString& text) {
  // The theme's index folder is taken now: the theme object belongs to the data
  // manager's login and may be gone (a logout, another theme) before the search runs.
  m_hasTheme = theme != nullptr;
  m_indexDir = theme ? theme->GetThemeSysDir() : CString();
  m_text = text;
  MPManHandler::Initialize(theme ? theme->GetPMan() : nullptr);
}

void MArticleEnumZD::Initialize(MTheme* theme, const CString& text, VyxFindType findType) {
  Initialize(theme, text);
  m_findType = findType;
}

void MArticleEnumZD::InitQuery() {
  if (m_search) return;
  if (!m_hasTheme || m_text.IsEmpty()) ThrowDataMan(12009);
  try {
    auto search = std::make_unique<MZDSearch>(m_indexDir, SearchConfigFolder());
    search->Find(m_text, (m_findType & fndEqualExactly) ? SEARCHTYPE_EXACT : SEARCHTYPE_BOTH);
    m_search = std::move(search);
  } catch (const ZDException&) {
    ThrowDataMan(12036);
  }
  Reset();
}

bool MArticleEnumZD::MoveNext() {
  InitQuery();
  for (;;) {
    const long i = m_hit + 1;
    if (i >= m_search->HitCount()) return false;
    m_hit = i;
    const long id = m_search->HitID(static_cast<int>(i));
    if (m_returned.count(id)) continue;
    if (!TakeKept(id)) {
      if (id > 0 && !m_ahead.count(id)) ReadAhead(i);
      // A vanished or hidden article is not remembered: a later hit of it, past the
      // block read with it, is tried again.
      if (!ReadCurrent(id)) continue;
    }
    m_ids.push_back(id);
    m_returned.insert(id);
    return true;
  }
}

void MArticleEnumZD::ReadAhead(long hit) {
  m_ahead.clear();
  std::vector<long> ids;
  std::unordered_set<long> taken;
  for (long i = hit; i < m_search->HitCount() && ids.size() < kArticleReadAheadBlock; ++i) {
    const long id = m_search->HitID(static_cast<int>(i));
    if (id > 0 && !m_returned.count(id) && !m_kept.count(id) && taken.insert(id).second) ids.push_back(id);
  }
  ReadArticlesByID(GetPMan(), ids, m_ahead);
}

bool MArticleEnumZD::ReadCurrent(long id) {
  // Read aside: a hit that is refused never becomes the current article (which stays
  // the last one returned, also after the end).
  std::unique_ptr<MArticleEx> read;
  if (auto ahead = m_ahead.find(id); ahead != m_ahead.end()) {
    // Read with its block (and left asked): missing there, it is missing now.
    if (!ahead->second) return false;
    read = std::move(ahead->second);
  } else {
    read = std::make_unique<MArticleEx>(GetPMan());
    if (!MArticleRecord(GetPMan()).Read(id, read.get())) return false;
  }
  if (read->ArtHidden != 0) return false;
  if ((m_findType & 0xFF) == fndTextWithContext && m_search) {
    SetHitContext(m_search->Query(), *read);
  }
  SetCurrent(std::move(read), true);
  return true;
}

void MArticleEnumZD::Forget(long id) {
  m_ahead.erase(id);
  ForgetKept(id);
}

void MArticleEnumZD::Reset() {
  m_hit = -1;
  m_ids.clear();
  m_returned.clear();
  m_ahead.clear();
  BeginWalk();
}

long MArticleEnumZD::GetCount() const {
  if (!m_search) ThrowDataMan(12009);
  return m_search->HitCount();
}

const MArticleEx* MArticleEnumZD::GetCurrent() const {
  if (!m_current) ThrowDataMan(12009);
  return m_current.get();
}

MArticleEx* MArticleEnumZD::GetCurrent() {
  if (!m_current) ThrowDataMan(12009);
  return m_current.get();
}

void MArticleEnumZD::MoveNextAll() {
  while (MoveNext()) {
  }
}

void MArticleEnumZD::GetIDs(std::vector<long>& ids) {
  MoveNextAll();
  if (ids.empty())
    ids.swap(m_ids);
  else
    ids.insert(ids.end(), m_ids.begin(), m_ids.end());
}

void MArticleEnumZD::GetHitIDs(std::vector<long>& ids) {
  InitQuery();
  m_search->HitIDs(ids);
}

// ---------------------------------------------------------------------------
// MArticleColZD

MArticleColZD::MArticleColZD(const MManager* man) : MPManHandler(man) {}

MArticleColZD::~MArticleColZD() = default;

void MArticleColZD::Find(const CString& text, VyxFindType findType, MArticleEnumZD& target) const {
  target.Initialize(GetPMan()->GetCurrentTheme(), text, findType);
}

MArticleEnumZDPtr MArticleColZD::Find(const CString& text, VyxFindType findType) const {
  MArticleEnumZDPtr found(new MArticleEnumZD(GetPMan()));
  Find(text, findType, *found);
  return found;
}

ZendexIndex* MArticleColZD::GetIndexer() {
  if (!m_indexer) m_indexer = GetPMan()->GetCurrentTheme()->OpenZDIndexer();
  return m_indexer.get();
}

void MArticleColZD::Remove(long articleId) {
  ZendexIndex* index = GetIndexer();
  try {
    for (int part = 0; part <= 2; ++part) index->Remove(SearchIndexKey(articleId, part).GetString());
  } catch (const ZDException&) {
    ThrowDataMan(12025);
  }
}

}  // namespace QelDataMan
