// Articles named by id, walked in the order of their ids and read from the database a
// block at a time as the walk comes to them. A list of many articles thus holds their
// ids and one block of articles instead of every article with all its texts: the
// query lists fill from it (CFindXML fills the ids), and walk it twice, once for
// their rows and once for the rows' remaining values (the first articles of the
// first walk are kept for the second, MArticlesKeptForNextWalk).
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/PManHandler.h"

namespace QelDataMan {

// The articles an enumerator reads ahead in one statement.
constexpr size_t kArticleReadAheadBlock = 256;

// Reads the articles of the ids (distinct ids) in one statement into the map: every
// id gets an entry, null for an id whose article is not there. Without withText
// the text column is left out (the articles are marked IsTextUnread): a list's rows
// show title and icons, and the text is most of what a row holds.
void ReadArticlesByID(const MManager* man, const std::vector<long>& ids,
                      std::unordered_map<long, std::unique_ptr<MArticleEx>>& into, bool withText = true);

// The current article of a walk, and the articles an earlier walk handed out, kept for
// the next walk (after a Reset), which hands each of them out again, and then lets it
// go, instead of reading it again: a list walks its articles twice, once for its rows
// and once for the rest of their values. The first kMostKept articles are kept; any
// after them are read again, so a walk of very many articles never holds them all.
// Keeping is for one next walk: the walk that takes kept articles keeps none. Off by
// default (a walk keeps only its current article).
class MArticlesKeptForNextWalk {
 public:
  void SetKeepsForNextWalk(bool keep);
  // The article changed after a walk kept it (or while it is the current one): the
  // next walk reads it again.
  void ForgetKept(long id);

 protected:
  static constexpr size_t kMostKept = 4096;
  // Whether more articles, handed out after the current one, would all be kept.
  bool CanKeep(size_t more) const { return m_keeps && m_kept.size() + 1 + more <= kMostKept; }
  // The new current article; the one before is kept when it may be (keepable: read
  // by this walk, whole).
  void SetCurrent(std::unique_ptr<MArticleEx> article, bool keepable);
  // Makes the kept article of the id the current one; false when none is kept.
  bool TakeKept(long id);
  // A walk begins (a Reset): after a walk that kept articles, it takes them and keeps
  // none of its own.
  void BeginWalk();

  std::unique_ptr<MArticleEx> m_current;
  // Whether the current article goes to m_kept when the walk moves past it.
  bool m_currentKeepable = false;
  bool m_keeps = false;
  // Articles handed out by an earlier walk, by id, each kept for its next hand-out.
  std::unordered_map<long, std::unique_ptr<MArticleEx>> m_kept;
};

class MArticleEnumByID : public IEnumeratorT<MArticleEx>, public MPManHandler, public MArticlesKeptForNextWalk {
 public:
  explicit MArticleEnumByID(const MManager* man = nullptr) : MPManHandler(man) {}
  MArticleEnumByID(const MArticleEnumByID&) = delete;
  MArticleEnumByID& operator=(const MArticleEnumByID&) = delete;

  // The ids walked, in order (an id may come more than once); changing them resets
  // the walk.
  const std::vector<long>& GetIDs() const { return m_ids; }
  void SetIDs(std::vector<long> ids);
  void AddID(long id) { m_ids.push_back(id); }

  // Moves to the next id whose article is there (one that vanished since the ids
  // were taken is passed over).
  bool MoveNext() override;
  // Back before the first id (the current article is kept for the next walk when it
  // may be).
  void Reset() override;
  // The number of ids.
  long GetCount() const override { return static_cast<long>(m_ids.size()); }
  long GetIndex() const override { return m_pos; }
  bool IsEmpty() const override { return m_ids.empty(); }
  // 12009 without a current article.
  const MArticleEx* GetCurrent() const override;
  MArticleEx* GetCurrent() override;
  // The article changed after its block was read (or after a walk kept it): it is
  // read again when it comes.
  void Forget(long id) {
    m_ahead.erase(id);
    ForgetKept(id);
  }
  // Whether the articles are read with their texts (the default); a change resets
  // the walk. While articles are kept for the next walk, those that will be kept are
  // read whole all the same: the next walk takes them as they are.
  void SetReadsText(bool withText) {
    m_withText = withText;
    Reset();
  }

 private:
  // Reads the articles of the distinct ids from position pos on, one block of them.
  void ReadAhead(size_t pos);

  std::vector<long> m_ids;
  long m_pos = -1;
  // Articles read ahead by id, each taken when its id comes; null for one asked for
  // and not found.
  std::unordered_map<long, std::unique_ptr<MArticleEx>> m_ahead;
  bool m_aheadWhole = true;  // the block was read with the texts
  bool m_withText = true;
};

}  // namespace QelDataMan
