/*
 * Answers yes/no questions about the current theme from one set of values shared by the whole
 * process. Each question runs Refresh first, which drops the values when the theme's id has
 * changed and reads them again when none are known. A data manager error is not passed on to the
 * caller; the answer then comes from the values held last.
 */
#include "kelmirshare/services/OpenedThemeCache.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/CaughtErrors.h"

using namespace QelDataMan;

namespace OpenedThemeGlobalCache {

COpenedThemeGlobalCache& GetCache() {
  static COpenedThemeGlobalCache cache;
  return cache;
}

void COpenedThemeGlobalCache::SetVyxMan(MManagerEx* man) { m_man = man; }

bool COpenedThemeGlobalCache::IsSet() const {
  try {
    return m_man && m_man->IsLoggedToTheme();
  } catch (const mySTL::Error&) {
    return false;
  }
}

void COpenedThemeGlobalCache::Clean() {
  // The four values are not touched: until a reading succeeds they are still what a question
  // returns, at first the header's defaults.
  m_known = false;
  m_themeId = -1;
}

void COpenedThemeGlobalCache::Refresh() {
  try {
    // An id of -1 means nothing has been read, so there is nothing to compare. With values of
    // theme 7 and theme 9 now current, Clean runs and the reading below follows in the same call.
    if (m_themeId != -1 && (!IsSet() || m_man->GetCurrentThemeID() != m_themeId)) Clean();
  } catch (const mySTL::Error&) {
    LogCaughtError("opened themes: checking for a change");
    // counts as no change
  }
  if (m_known || !IsSet()) return;
  try {
    // Everything is read into locals first, so an exception halfway cannot leave a mix of two
    // themes in the members.
    MThemeExPtr theme = m_man->GetCurrentTheme();
    const bool readOnly = theme->IsReadOnly();
    const bool local = (theme->Type & stLocal) != 0;
    const bool mobility = theme->GetSettingL(34) == 1;
    const bool workFlow = m_man->GetArticles(queryBusinessCases)->GetEnumeratorCount() > 0;
    m_readOnly = readOnly;
    m_local = local;
    m_mobility = mobility;
    m_workFlow = workFlow;
    m_known = true;
    m_themeId = theme->ThemeID;
  } catch (const mySTL::Error&) {
    LogCaughtError("opened themes: reading the values");
    // the previous values stay
  }
}

bool COpenedThemeGlobalCache::IsReadOnlyThemeMode() {
  Refresh();
  return m_readOnly;
}

bool COpenedThemeGlobalCache::IsLocalThemeMode() {
  Refresh();
  return m_local;
}

bool COpenedThemeGlobalCache::IsMobilThemeMode() {
  Refresh();
  return m_mobility;
}

bool COpenedThemeGlobalCache::IsWorkFlow() {
  Refresh();
  return m_workFlow;
}

}  // namespace OpenedThemeGlobalCache
