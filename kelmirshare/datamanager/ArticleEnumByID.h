// Articles named by id, walked in the order of their ids and read from the database a
// block at a time as the walk comes to them. A list of many articles thus holds their
// ids and one block of articles instead of every article with all its texts: the
// query lists fill from it (CFindXML fills the ids), and walk it twice, once for
// their rows and once for the rows' remaining values.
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

class MArticleEnumByID : public IEnumeratorT<MArticleEx>, public MPManHandler {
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
  // Back before the first id.
  void Reset() override;
  // The number of ids.
  long GetCount() const override { return static_cast<long>(m_ids.size()); }
  long GetIndex() const override { return m_pos; }
  bool IsEmpty() const override { return m_ids.empty(); }
  // 12009 without a current article.
  const MArticleEx* GetCurrent() const override;
  MArticleEx* GetCurrent() override;
  // The article changed after its block was read: it is read again when it comes.
  void Forget(long id) { m_ahead.erase(id); }
  // Whether the articles are read with their texts (the default); a change resets
  // the walk.
  void SetReadsText(bool withText) {
    m_withText = withText;
    Reset();
  }

 private:
  // Reads the articles of the distinct ids from position pos on, one block of them.
  void ReadAhead(size_t pos);

  std::vector<long> m_ids;
  long m_pos = -1;
  std::unique_ptr<MArticleEx> m_current;
  // Articles read ahead by id, each taken when its id comes; null for one asked for
  // and not found.
  std::unordered_map<long, std::unique_ptr<MArticleEx>> m_ahead;
  bool m_withText = true;
};

}  // namespace QelDataMan
