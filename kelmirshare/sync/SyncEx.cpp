#include "kelmirshare/sync/SyncEx.h"

#include "kelmirshare/foundation/QelErrDataMan.h"

namespace QelDataMan {

void SyncEx::FindZD(const CString&, MArticleEnum&, long) {
  throw KelmirShare::QelErrDataMan(
      12049, CString(u"Searching on the theme server is not available: this installation has no server "
                     u"synchronisation."));
}

}  // namespace QelDataMan
