// The values stored in an article's row and in the rows that link articles: article
// types, hidden states, sharing, master location and relation kinds.
#pragma once
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

}  // namespace QelDataMan
