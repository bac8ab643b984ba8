// Articles behind full-text hits. MArticleEnumZD runs one query against a theme's
// full-text index at its first move and walks the hits in score order, turning each
// hit's document id (the article id, optionally followed by ",1" or ",2") back into
// the article: each article once, hidden or vanished articles left out. MArticleColZD
// hands out such enumerators for the current theme and removes an article's
// documents from its index.
#pragma once

#include <memory>
#include <cstdint>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "kelmirshare/datamanager/ArticleEnumByID.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "platform/text/CString.h"
#include "Zendex/zddll/zddll.h"

namespace QelDataMan {

class MTheme;

// Puts the hit context of a prepared query in the place of the article's text (in
// memory only): from its document file when that exists, else from its XML form.
void SetHitContext(const ZendexQuery& query, MArticleEx& article);

// One search of a full-text index as the client runs it: the query object is taken
// from those kept for the same index and configuration folders while the files it
// read keep their identity (else made), and given back for later searches when this
// ends; the hits' article ids are the numbers their document ids start with.
class MZDSearch {
 public:
  MZDSearch(const CString& indexDir, const CString& configDir);
  ~MZDSearch();
  MZDSearch(const MZDSearch&) = delete;
  MZDSearch& operator=(const MZDSearch&) = delete;

  // Runs the query (ZDException when it cannot).
  void Find(const CString& text, SEARCHTYPE kinds);
  const ZendexQuery& Query() const { return *m_query; }
  int HitCount() const;
  // The article id of a hit: the number its document id ("12", "12,1", "12,2")
  // starts with; 0 when it starts with none or the number is out of range.
  long HitID(int hit) const;
  // The distinct article ids of all hits, without reading the articles: merged into
  // ids, which is ascending and distinct after.
  void HitIDs(std::vector<long>& ids) const;

 private:
  CString m_indexDir, m_configDir;
  std::vector<int64_t> m_stamp;  // of the files the query object read
  std::unique_ptr<ZendexQuery> m_query;
};

// A list walks the hits twice, once for its rows and once for the rest of their
// values: with SetKeepsForNextWalk the second walk takes the first walk's articles.
class MArticleEnumZD : public IEnumeratorT<MArticleEx>, public MPManHandler, public MArticlesKeptForNextWalk {
 public:
  explicit MArticleEnumZD(const MManager* man = nullptr);
  MArticleEnumZD(MTheme* theme, const CString& text, VyxFindType findType);
  ~MArticleEnumZD() override;
  MArticleEnumZD(const MArticleEnumZD&) = delete;
  MArticleEnumZD& operator=(const MArticleEnumZD&) = delete;

  // The theme searched and the query text; the data manager becomes the theme's.
  // The two-argument form keeps the find type.
  void Initialize(MTheme* theme, const CString& text);
  void Initialize(MTheme* theme, const CString& text, VyxFindType findType);

  // Searches at the first call (12009 without theme or text, 12036 when the search
  // fails), then moves to the next hit whose article can be shown.
  bool MoveNext() override;
  // Back before the first hit; the hits of the search stay (and the articles kept for
  // the next walk).
  void Reset() override;
  // The raw number of hits (12009 before the search).
  long GetCount() const override;
  // The position in the hit list.
  long GetIndex() const override { return m_hit; }
  // 12009 without a current article.
  const MArticleEx* GetCurrent() const override;
  MArticleEx* GetCurrent() override;

  void MoveNextAll();
  // All ids returned: appended to a non-empty target, swapped into an empty one.
  void GetIDs(std::vector<long>& ids);
  // The distinct article ids of all hits, ascending, without reading the articles:
  // hidden and vanished ones are included (callers that read the rows check them).
  void GetHitIDs(std::vector<long>& ids);

  // Reads the article of a hit as the current one (as read with its block, when it was
  // asked there); false (the current one unchanged) when it is missing or hidden.
  bool ReadCurrent(long id);
  // The article changed after its hit's block was read (or after a walk kept it): it
  // is read on its own when its hit comes.
  void Forget(long id);
  // Runs the search unless it has run.
  void InitQuery();

 private:
  bool m_hasTheme = false;
  CString m_indexDir;  // the theme's system folder, where its index lies
  CString m_text;
  std::unique_ptr<MZDSearch> m_search;  // once run
  std::vector<long> m_ids;
  std::unordered_set<long> m_returned;  // the ids of m_ids
  VyxFindType m_findType = static_cast<VyxFindType>(0);
  long m_hit = -1;
  // Articles of the hits from the current one on, read in one statement, by id; an id
  // asked for but not found (vanished, or taken already) holds null.
  std::unordered_map<long, std::unique_ptr<MArticleEx>> m_ahead;
  // Reads the articles of the hits from this one on, a block of distinct ids not yet
  // returned.
  void ReadAhead(long hit);
};

KEL_DECLARE_HOLDER(MArticleEnumZDPtr, MArticleEnumZD, 1);

class MArticleColZD : public MPManHandler {
 public:
  explicit MArticleColZD(const MManager* man = nullptr);
  ~MArticleColZD();
  MArticleColZD(const MArticleColZD&) = delete;
  MArticleColZD& operator=(const MArticleColZD&) = delete;

  // Sets the target up for a search of the current theme; nothing runs until its
  // first move.
  void Find(const CString& text, VyxFindType findType, MArticleEnumZD& target) const;
  MArticleEnumZDPtr Find(const CString& text, VyxFindType findType) const;

  // The current theme's indexer, opened at the first call (12025 when it cannot be).
  ZendexIndex* GetIndexer();
  // Removes the article's three documents from the index.
  void Remove(long articleId);

 private:
  std::unique_ptr<ZendexIndex> m_indexer;
};

}  // namespace QelDataMan
