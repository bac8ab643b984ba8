#include "kelmirshare/find/FindXML.h"

#include "kelmirshare/foundation/QelErrDataMan.h"

namespace QelDataMan {

void CFindXML::Find(const CString&) {
  throw KelmirShare::QelErrDataMan(
      12049, CString(u"Find documents cannot be run: this installation has no query engine for them."));
}

}  // namespace QelDataMan
