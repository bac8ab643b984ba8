#include "kelmirshare/datamanager/ArticleZD.h"

#include <algorithm>
#include <climits>

#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/File.h"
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
  if (m_query) return;
  if (!m_hasTheme || m_text.IsEmpty()) ThrowDataMan(12009);
  try {
    CString data = MakeDataPath();
    data.TrimRight(u"\\/");
    auto query = std::make_unique<ZendexQuery>(m_indexDir.GetString(), data.GetString());
    query->Find(m_text.GetString(), (m_findType & fndEqualExactly) ? SEARCHTYPE_EXACT : SEARCHTYPE_BOTH);
    m_query = std::move(query);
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
    if (id > 0 && !m_ahead.count(id)) ReadAhead(i);
    // A vanished or hidden article is not remembered: a later hit of it, past the
    // block read with it, is tried again.
    if (!ReadCurrent(id)) continue;
    m_ids.push_back(id);
    m_returned.insert(id);
    return true;
  }
}

void MArticleEnumZD::ReadAhead(long hit) {
  constexpr size_t kBlock = 256;
  m_ahead.clear();
  std::vector<long> ids;
  std::unordered_set<long> taken;
  for (long i = hit; i < m_query->GetHitCount() && ids.size() < kBlock; ++i) {
    const long id = LeadingId(m_query->GetDocID(static_cast<int>(i)));
    if (id > 0 && !m_returned.count(id) && taken.insert(id).second) ids.push_back(id);
  }
  if (ids.empty()) return;
  for (long id : ids) m_ahead[id] = nullptr;  // asked: absent when not read below
  const MManager* man = GetPMan();
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(u"SELECT * FROM Article WHERE ArtID IN (" + SqlIdList(ids.data(), ids.size()) + u")")) return;
  do {
    MArticleBinder row;
    rec.BindGet(row.GetBindData(), MArticleBinder::GetBindMap());
    if (auto asked = m_ahead.find(row.ArtID); asked != m_ahead.end()) asked->second = std::make_unique<MArticleEx>(row, man);
  } while (rec.MoveNext());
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
  m_current = std::move(read);
  return true;
}

void MArticleEnumZD::Reset() {
  m_hit = -1;
  m_ids.clear();
  m_returned.clear();
  m_ahead.clear();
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
