/*
 * Builds a sync object with no data manager and sets its language from a string resource read only
 * once.
 */
#include "kelmirshare/services/SyncFactory.h"

#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/sync/SyncEx.h"

QelDataMan::SyncExPtr CreateSyncObject() {
  static const CString language = CStringResource(2058);  // loaded once per process
  auto sync = std::make_unique<QelDataMan::SyncEx>(nullptr);
  sync->SetLanguage(language);
  return sync;
}
