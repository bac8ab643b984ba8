// Services the list views and commands of every front end share:
// - SyncNeedItemsCahce: the ids of the articles of the current theme that need
//   synchronisation, filled from the stored query on first use and kept up to date
//   from refresh hints. The cache remembers the theme it was filled for and fills
//   itself again when it is asked for another theme.
// - ThemeShortcut: the theme a theme-shortcut article points to.
// (The query document's builder CXMLQueryBuild lives with the query engine.)
#pragma once

#include <mutex>
#include <set>

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/Theme.h"
#include "platform/text/CString.h"

class MRefreshHint;

namespace QelDataMan {
class MArticleEx;
class MManagerEx;
}  // namespace QelDataMan

namespace SyncNeedItemsCahce {

// A view of the cache's ids that keeps the cache locked while it lives (the lock is
// re-entrant for the holding thread).
class CSyncNeedItems {
 public:
  using const_iterator = std::set<long>::const_iterator;
  CSyncNeedItems(const std::set<long>& ids, std::recursive_mutex& lock) : m_ids(ids), m_hold(lock) {}
  bool empty() const { return m_ids.empty(); }
  long GetCount() const { return static_cast<long>(m_ids.size()); }
  const_iterator begin() const { return m_ids.begin(); }
  const_iterator end() const { return m_ids.end(); }
  bool IsSyncNeed(long articleId) const { return m_ids.count(articleId) != 0; }

 private:
  const std::set<long>& m_ids;
  std::unique_lock<std::recursive_mutex> m_hold;
};

using CSyncNeedItemsPtr = mySTL::auto_ptr<CSyncNeedItems>;

// The ids for the manager's current theme, filled when needed.
CSyncNeedItemsPtr GetSyncNeedItems(QelDataMan::MManagerEx& man);
// Forgets everything.
void Clear();
// Brings a filled cache up to date after the change the hint describes.
void Clear(const MRefreshHint* hint, QelDataMan::MManagerEx& man);

}  // namespace SyncNeedItemsCahce

namespace ThemeShortcut {

// The theme named by the shortcut article's reference; empty when there is none.
QelDataMan::MThemeExPtr GetThemeByShortCut(QelDataMan::MManagerEx& man, const QelDataMan::MArticleEx& shortcut);
QelDataMan::MThemeExPtr GetThemeByShortCut(QelDataMan::MArticleEx& shortcut);

}  // namespace ThemeShortcut
