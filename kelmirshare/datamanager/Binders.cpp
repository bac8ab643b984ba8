/*
 * Supplies the bind map that ties the AccountID and Name columns to the same-named fields of
 * MInstantMemberBinder.
 */
#include "kelmirshare/datamanager/Binders.h"

namespace QelDataMan {

const VYXBIND* MInstantMemberBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30001, u"AccountID", vbtLong, MInstantMemberBinder, AccountID),
                                KEL_BIND(0x30000, u"Name", vbtText, MInstantMemberBinder, Name), KEL_BIND_END};
  return map;
}

}  // namespace QelDataMan
