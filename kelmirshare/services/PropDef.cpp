/*
 * Classifies a property id by a range check and two short linear searches. An id in neither table
 * falls through to tpString, so 0xA0000 still gives tpString while 0xA0001 gives tpNone.
 */
#include "kelmirshare/services/PropDef.h"

#include <algorithm>
#include <iterator>

namespace PropDef {

namespace {

constexpr unsigned kLongIds[] = {0x2,  0x10, 0x11, 0x16, 0x1C, 0x38, 0x40, 0x42,    0x45,
                                 0x47, 0x48, 0x49, 0x4F, 0x50, 0x20004, 0x20006, 0x20007};
constexpr unsigned kDateIds[] = {0xB, 0xC, 0xD, 0xE, 0x12, 0x20009, 0x2000A, 0x2000D, 0x20010};
constexpr unsigned kLastId = 0xA0000;

}  // namespace

Type GetType(unsigned propId) {
  if (propId > kLastId) return tpNone;
  if (std::find(std::begin(kLongIds), std::end(kLongIds), propId) != std::end(kLongIds)) return tpLong;
  if (std::find(std::begin(kDateIds), std::end(kDateIds), propId) != std::end(kDateIds)) return tpDate;
  return tpString;
}

}  // namespace PropDef
