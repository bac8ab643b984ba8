/*
 * Keeps one process-wide set of article ids for one theme behind a recursive mutex, and looks up
 * the theme a shortcut article refers to. GetSyncNeedItems fills the set by query when it is empty
 * or belongs to another theme, then returns a view that holds the lock. The hint form of Clear
 * patches a filled set row by row where that is cheap, and otherwise drops it so that the next
 * request queries again.
 */
#include "kelmirshare/services/ListServices.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/services/ManLight.h"

using namespace QelDataMan;

namespace SyncNeedItemsCahce {

namespace {

// A hint with up to three ids has each article read again; with four or more the whole cache is
// dropped, and one later query replaces the single reads.
constexpr size_t kMaxRowUpdates = 3;

struct Cache {
  std::recursive_mutex lock;
  bool filled = false;
  long themeId = -1;  // the theme the ids belong to
  std::set<long> ids;

  void Reset() {
    ids.clear();
    filled = false;
    themeId = -1;
  }
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

}  // namespace

CSyncNeedItemsPtr GetSyncNeedItems(MManagerEx& man) {
  Cache& cache = TheCache();
  std::lock_guard<std::recursive_mutex> guard(cache.lock);
  long themeId = -1;
  try {
    themeId = man.IsLoggedToTheme() ? man.GetCurrentThemeID() : -1;
  } catch (const mySTL::Error&) {
    LogCaughtError("items to sync: reading the current theme");
  }
  if (cache.filled && cache.themeId != themeId) cache.Reset();
  if (!cache.filled) {
    try {
      cache.ids.clear();
      if (themeId != -1) {
        MThemeExPtr theme = man.GetCurrentTheme();
        // A theme without either dirty flag is recorded as filled with no ids, which saves the
        // query until a reset.
        if (theme->IsDirty(tdySyncNeed | tdySyncNeedMob)) {
          for (MArticleEnumPtr found = CVyxManLight::ExecQuery(man, qcdSynchronize, 0); found->MoveNext();)
            cache.ids.insert(found->GetCurrent()->GetID());
        }
      }
      cache.filled = true;
      cache.themeId = themeId;
    } catch (const mySTL::Error&) {
      LogCaughtError("items to sync: reading the items");
      // Not filled: the next call queries again; the ids read so far are answered.
    }
  }
  // The view locks the mutex again before the guard above lets go, so no other thread can change
  // the ids between the fill and the caller's reading.
  return CSyncNeedItemsPtr(new CSyncNeedItems(cache.ids, cache.lock));
}

void Clear() {
  Cache& cache = TheCache();
  std::lock_guard<std::recursive_mutex> guard(cache.lock);
  cache.Reset();
}

void Clear(const MRefreshHint* hint, MManagerEx& man) {
  Cache& cache = TheCache();
  std::lock_guard<std::recursive_mutex> guard(cache.lock);
  // An unfilled cache has nothing to patch; the next request reads the current state anyway.
  if (!cache.filled) return;
  if (!hint || hint->entityType != entArticle) return cache.Reset();
  try {
    if (man.GetCurrentThemeID() != cache.themeId) return cache.Reset();
  } catch (const mySTL::Error&) {
    return cache.Reset();
  }
  switch (hint->action) {
    case MRefreshHint::Created:
    case MRefreshHint::Changed:
      if (hint->ids.size() > kMaxRowUpdates) return cache.Reset();
      try {
        for (LONG id : hint->ids) {
          MArticleEx article(&man, id);
          // An id of 0 means the article could not be found, so the hint and the store disagree
          // and the whole set is given up.
          if (article.GetID() == 0) return cache.Reset();
          if (article.SyncNeed())
            cache.ids.insert(id);
          else
            cache.ids.erase(id);
        }
      } catch (const mySTL::Error&) {
        cache.Reset();
      }
      return;
    case MRefreshHint::Deleted:
      // Erasing needs no article read, so the row limit does not apply here.
      for (LONG id : hint->ids) cache.ids.erase(id);
      return;
    default:
      return cache.Reset();
  }
}

}  // namespace SyncNeedItemsCahce

namespace ThemeShortcut {

MThemeExPtr GetThemeByShortCut(MManagerEx& man, const MArticleEx& shortcut) {
  try {
    MThemeEnumPtr found = man.GetThemes()->Find(shortcut.GetArtRef(), fndName);
    // The result is a copy, so it outlives the enumerator it was found with.
    if (found->MoveNext()) return MThemeExPtr(new MThemeEx(*found->GetCurrent()));
  } catch (const mySTL::Error&) {
    LogCaughtError("theme shortcut: finding the theme");
  }
  return MThemeExPtr();
}

MThemeExPtr GetThemeByShortCut(MArticleEx& shortcut) {
  try {
    return GetThemeByShortCut(*shortcut.GetPManEx(), shortcut);
  } catch (const mySTL::Error&) {
    return MThemeExPtr();
  }
}

}  // namespace ThemeShortcut
