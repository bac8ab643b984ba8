// The background tasks' walks over disk folders use the foundation's folder lists:
// symbolic links are never followed, only directories and regular files are reported,
// and walks stop at a depth bound. The folder a search for lost files starts from is
// never "/" or a system folder.
#pragma once

#include "kelmirshare/foundation/FolderList.h"

namespace autogroom {

using kel::FolderEntry;
using kel::kMaxWalkDepth;
using kel::ListFolder;
using kel::ScanRootOf;

}  // namespace autogroom
