#include "kelmirshare/datamanager/Binders.h"

namespace QelDataMan {

const VYXBIND* MPermissionBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"PermID", vbtLong, MPermissionBinder, PermID),
      KEL_BIND(0x30020, u"ArtID", vbtLong, MPermissionBinder, ArtID),
      KEL_BIND(0x30040, u"RoleID", vbtLong, MPermissionBinder, RoleID),
      KEL_BIND(0x30000, u"PermRead", vbtShort, MPermissionBinder, PermRead),
      KEL_BIND(0x30010, u"PermWrite", vbtShort, MPermissionBinder, PermWrite),
      KEL_BIND(0x30010, u"PermRelation", vbtShort, MPermissionBinder, PermRelation),
      KEL_BIND(0x30010, u"PermNotify", vbtShort, MPermissionBinder, PermNotify),
      KEL_BIND(0x30010, u"PermAlarm", vbtShort, MPermissionBinder, PermAlarm),
      KEL_BIND(0x30010, u"PermReceipt", vbtShort, MPermissionBinder, PermReceipt),
      KEL_BIND(0x30010, u"PermDelete", vbtShort, MPermissionBinder, PermDelete),
      KEL_BIND_END};
  return map;
}

const VYXBIND* MInstantMemberBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30001, u"AccountID", vbtLong, MInstantMemberBinder, AccountID),
                                KEL_BIND(0x30000, u"Name", vbtText, MInstantMemberBinder, Name), KEL_BIND_END};
  return map;
}

const VYXBIND* MDocInfoBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30001, u"ArtID", vbtLong, MDocInfoBinder, ArtID),
      KEL_BIND(0x30000, u"DocFileName", vbtText, MDocInfoBinder, DocFileName),
      KEL_BIND(0x30000, u"DocPath", vbtText, MDocInfoBinder, DocPath),
      KEL_BIND(0x30000, u"DocSize", vbtLong, MDocInfoBinder, DocSize),
      KEL_BIND(0x30000, u"DocDate", vbtDate, MDocInfoBinder, DocDate),
      KEL_BIND(0x30000, u"DocServerDate", vbtDate, MDocInfoBinder, DocServerDate),
      KEL_BIND(0x30000, u"DocOrdered", vbtShort, MDocInfoBinder, DocOrdered),
      KEL_BIND(0x30000, u"DocUpload", vbtShort, MDocInfoBinder, DocUpload),
      KEL_BIND(0x30000, u"DocIDServer", vbtText, MDocInfoBinder, DocIDServer),
      KEL_BIND(0x30000, u"DocIDDownload", vbtText, MDocInfoBinder, DocIDDownload),
      KEL_BIND(0x30000, u"DocIDRelease", vbtText, MDocInfoBinder, DocIDRelease),
      KEL_BIND_END};
  return map;
}

}  // namespace QelDataMan
