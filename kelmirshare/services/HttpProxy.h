// The proxy the user named for the theme servers: Initial\HTTPProxy ("host:port",
// empty when none), used when Initial\HTTPProxyType is 1.
#pragma once

#include "platform/text/CString.h"

CString GetHTTPProxy();
void SetHTTPProxy(const CString& proxy);
