// The broken-link task's search for moved document files is the shared library's.
#pragma once

#include "kelmirshare/services/LinkedFilesCheck.h"
