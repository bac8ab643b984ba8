#include "kelmirshare/datamanager/ArticleEnumByID.h"

#include <string>
#include <unordered_set>

#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/datamanager/MRecord.h"

namespace QelDataMan {

namespace {

// The columns of an article but its text: the map, and the select list.
const VYXBIND* BindMapWithoutText() {
  static const std::vector<VYXBIND> map = [] {
    std::vector<VYXBIND> entries;
    const VYXBIND* all = MArticleBinderData::GetBindMap();
    for (size_t i = 0; all[i].type != vbtEnd; ++i)
      if (std::u16string_view(all[i].column) != u"ArtText") entries.push_back(all[i]);
    entries.push_back(KEL_BIND_END);
    return entries;
  }();
  return map.data();
}

const std::u16string& ColumnsWithoutText() {
  static const std::u16string columns = std::u16string(MRecord::GetFields(BindMapWithoutText()).GetString());
  return columns;
}

}  // namespace

void ReadArticlesByID(const MManager* man, const std::vector<long>& ids,
                      std::unordered_map<long, std::unique_ptr<MArticleEx>>& into, bool withText) {
  if (ids.empty()) return;
  for (long id : ids) into[id] = nullptr;  // asked: absent when not read below
  // The ids are bound: every full block runs the same statement, prepared once.
  BoundSql sql;
  const VYXBIND* map = withText ? MArticleBinder::GetBindMap() : BindMapWithoutText();
  std::u16string text = u"SELECT " + (withText ? std::u16string(u"*") : ColumnsWithoutText()) +
                        u" FROM Article WHERE ArtID IN (";
  for (size_t i = 0; i < ids.size(); ++i) {
    text += i ? u",?" : u"?";
    sql.params.push_back(kel::dao::Value::Long(static_cast<int32_t>(ids[i])));
  }
  sql.sql = CString(text + u")");
  // Each row is read once, into its article: no recordset keeps the block's rows.
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQueryForward(sql)) return;
  do {
    // Read straight into the article: its row image (what an update compares against)
    // is made once, in its own place, not made for a binder and copied over.
    auto article = std::make_unique<MArticleEx>(man);
    if (withText) {
      rec.BindGet(article->GetBindData(), map);
    } else {
      // Its image would be of a map its Update never uses: an Update writes it whole.
      rec.BindGetWithoutImage(article->GetBindData(), map);
      article->MarkTextUnread();
    }
    if (auto asked = into.find(article->ArtID); asked != into.end()) asked->second = std::move(article);
  } while (rec.MoveNext());
}

void MArticleEnumByID::SetIDs(std::vector<long> ids) {
  m_ids = std::move(ids);
  Reset();
}

bool MArticleEnumByID::MoveNext() {
  while (m_pos + 1 < static_cast<long>(m_ids.size())) {
    ++m_pos;
    const long id = m_ids[static_cast<size_t>(m_pos)];
    if (TakeKept(id)) return true;
    auto ahead = m_ahead.find(id);
    if (ahead == m_ahead.end()) {
      ReadAhead(static_cast<size_t>(m_pos));
      ahead = m_ahead.find(id);
    }
    // Missing in its block: gone (the entry stays, so a later mention of the id in
    // the block is passed over without a statement of its own).
    if (ahead == m_ahead.end() || !ahead->second) continue;
    // Taken: a later mention of the same id reads it again.
    std::unique_ptr<MArticleEx> article = std::move(ahead->second);
    m_ahead.erase(ahead);
    SetCurrent(std::move(article), m_aheadWhole);
    return true;
  }
  m_pos = static_cast<long>(m_ids.size());
  SetCurrent(nullptr, false);
  return false;
}

void MArticleEnumByID::ReadAhead(size_t pos) {
  m_ahead.clear();
  std::vector<long> ids;
  std::unordered_set<long> taken;
  for (size_t i = pos; i < m_ids.size() && ids.size() < kArticleReadAheadBlock; ++i)
    if (!m_kept.count(m_ids[i]) && taken.insert(m_ids[i]).second) ids.push_back(m_ids[i]);
  m_aheadWhole = m_withText || CanKeep(ids.size());
  ReadArticlesByID(GetPMan(), ids, m_ahead, m_aheadWhole);
}

void MArticleEnumByID::Reset() {
  m_pos = -1;
  SetCurrent(nullptr, false);
  m_ahead.clear();
  BeginWalk();
}

const MArticleEx* MArticleEnumByID::GetCurrent() const {
  if (!m_current) ThrowEnumError(12009);
  return m_current.get();
}

MArticleEx* MArticleEnumByID::GetCurrent() {
  if (!m_current) ThrowEnumError(12009);
  return m_current.get();
}

// ---------------------------------------------------------------------------
// MArticlesKeptForNextWalk

void MArticlesKeptForNextWalk::SetCurrent(std::unique_ptr<MArticleEx> article, bool keepable) {
  // Past the most kept, a walk's articles go as before and the next walk reads them
  // again.
  if (m_current && m_currentKeepable && m_kept.size() < kMostKept) {
    const long id = m_current->ArtID;
    m_kept[id] = std::move(m_current);
  }
  m_current = std::move(article);
  m_currentKeepable = keepable && m_keeps;
}

bool MArticlesKeptForNextWalk::TakeKept(long id) {
  if (m_current && m_currentKeepable && m_current->ArtID == id) {
    // The last article of the walk before is the first of this one: it stays.
    m_currentKeepable = false;
    return true;
  }
  auto kept = m_kept.find(id);
  if (kept == m_kept.end()) return false;
  std::unique_ptr<MArticleEx> article = std::move(kept->second);
  m_kept.erase(kept);
  SetCurrent(std::move(article), false);
  return true;
}

void MArticlesKeptForNextWalk::BeginWalk() {
  // The walk the articles were kept for keeps none of its own (a list walks no third
  // time).
  if (!m_kept.empty() || (m_current && m_currentKeepable)) m_keeps = false;
}

void MArticlesKeptForNextWalk::ForgetKept(long id) {
  m_kept.erase(id);
  if (m_current && m_current->ArtID == id) m_currentKeepable = false;
}

void MArticlesKeptForNextWalk::SetKeepsForNextWalk(bool keep) {
  m_keeps = keep;
  if (!keep) {
    m_kept.clear();
    m_currentKeepable = false;
  }
}

}  // namespace QelDataMan
