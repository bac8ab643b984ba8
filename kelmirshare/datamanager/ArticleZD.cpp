#include "kelmirshare/datamanager/ArticleZD.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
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
#include "platform/text/Codec.h"
#include "Zendex/zddll/zddll.h"

namespace QelDataMan {

namespace {

// The article id at the start of a document id ("12", "12,1", "12,2"); 0 when the
// text starts with no number or the number is out of range.
long LeadingId(const char16_t* docId) {
  if (!docId) return 0;
  long long id = 0;
  for (const char16_t* p = docId; *p >= u'0' && *p <= u'9'; ++p) {
    id = id * 10 + (*p - u'0');
    if (id > LONG_MAX) return 0;
  }
  return static_cast<long>(id);
}

CString TextOrEmpty(const char16_t* text) { return CString(text ? text : u""); }

// The identity of the files a query object reads: its index files (whose
// generation it chose when made) and its configuration files (read when made).
std::vector<int64_t> ZDFilesStamp(const CString& indexDir, const CString& configDir) {
  static const char* const kIndexFiles[] = {"zd_trie.dat32", "zd_loc.dat32", "zd_fil.dat32",
                                            "zd_trie.dat",   "zd_loc.dat",   "zd_fil.dat"};
  static const char* const kConfigFiles[] = {"zdd_stop.cfg", "zdd_type.cfg"};
  const auto folder = [](const CString& dir) {
    std::string path = kel::Utf16ToUtf8(std::u16string_view(dir.GetString()));
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
  };
  std::vector<int64_t> stamp;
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
  const std::string index = folder(indexDir), config = folder(configDir);
  for (const char* name : kIndexFiles) add(index + name);
  for (const char* name : kConfigFiles) add(config + name);
  return stamp;
}

// Query objects of searches done, kept for the next search of the same index: an
// object reads its configuration when made, and the index again at each search. One
// is handed out again only while the files it read keep their identity, and to one
// search at a time.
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
// MArticleEnumZD

MArticleEnumZD::MArticleEnumZD(const MManager* man) : MPManHandler(man) {}

MArticleEnumZD::MArticleEnumZD(MTheme* theme, const CString& text, VyxFindType findType) {
  Initialize(theme, text, findType);
}

MArticleEnumZD::~MArticleEnumZD() {
  if (m_query) IdleZDQueries::Instance().Give(m_indexDir, m_configDir, std::move(m_queryStamp), std::move(m_query));
}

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
  if (m_query) return;
  if (!m_hasTheme || m_text.IsEmpty()) ThrowDataMan(12009);
  try {
    CString data = MakeDataPath();
    data.TrimRight(u"\\/");
    // the stamp of the files as the search reads them: a change meanwhile makes the
    // object stale, and it is not handed out again
    std::vector<int64_t> stamp = ZDFilesStamp(m_indexDir, data);
    std::unique_ptr<ZendexQuery> query = IdleZDQueries::Instance().Take(m_indexDir, data, stamp);
    query->Find(m_text.GetString(), (m_findType & fndEqualExactly) ? SEARCHTYPE_EXACT : SEARCHTYPE_BOTH);
    m_query = std::move(query);
    m_queryStamp = std::move(stamp);
    m_configDir = data;
  } catch (const ZDException&) {
    ThrowDataMan(12036);
  }
  Reset();
}

bool MArticleEnumZD::MoveNext() {
  InitQuery();
  for (;;) {
    const long i = m_hit + 1;
    if (i >= m_query->GetHitCount()) return false;
    m_hit = i;
    const long id = LeadingId(m_query->GetDocID(static_cast<int>(i)));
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
  for (long i = hit; i < m_query->GetHitCount() && ids.size() < kArticleReadAheadBlock; ++i) {
    const long id = LeadingId(m_query->GetDocID(static_cast<int>(i)));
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
  if ((m_findType & 0xFF) == fndTextWithContext && m_query) {
    SetHitContext(*m_query, *read);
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
  if (!m_query) ThrowDataMan(12009);
  return m_query->GetHitCount();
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
  const int count = static_cast<int>(m_query->GetHitCount());
  ids.reserve(ids.size() + static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) ids.push_back(LeadingId(m_query->GetDocID(i)));
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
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
