// The folders whose files HTML views may show as images: the data folders of the
// themes this process logged into (article bodies name their pictures there). The
// HTML layer asks through its image file policy, which this installs; every path is
// judged by the one containment test (kel::IsPathInside).
#pragma once

#include "platform/text/CString.h"

namespace kel {

void AllowImageFolder(const CString& folder);

}  // namespace kel
