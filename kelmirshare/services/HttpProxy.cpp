/*
 * Reads and writes one application setting, which is empty until something is stored.
 */
#include "kelmirshare/services/HttpProxy.h"

#include "kelmirshare/foundation/AppSettings.h"

CString GetHTTPProxy() { return ReadAppString(u"Initial", u"HTTPProxy", u""); }
void SetHTTPProxy(const CString& proxy) { WriteAppString(u"Initial", u"HTTPProxy", proxy); }
