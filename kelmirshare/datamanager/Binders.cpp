#include "kelmirshare/datamanager/Binders.h"

namespace QelDataMan {

const VYXBIND* MServerBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"ServerID", vbtLong, MServerBinder, ServerID),
      KEL_BIND(0x30000, u"Name", vbtText, MServerBinder, Name),
      KEL_BIND(0x30000, u"Server", vbtText, MServerBinder, m_ident.m_server),
      KEL_BIND(0x30000, u"Login", vbtText, MServerBinder, m_ident.m_login),
      KEL_BIND(0x30018, u"Password", vbtText, MServerBinder, m_passwordColumn),
      KEL_BIND_END};
  return map;
}

const VYXBIND* MInstantMemberBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30001, u"AccountID", vbtLong, MInstantMemberBinder, AccountID),
                                KEL_BIND(0x30000, u"Name", vbtText, MInstantMemberBinder, Name), KEL_BIND_END};
  return map;
}

const VYXBIND* MCategoryBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"CatID", vbtLong, MCategoryBinder, CatID),
      KEL_BIND(0x30010, u"CatTheme", vbtLong, MCategoryBinder, CatTheme),
      KEL_BIND(0x30000, u"CatType", vbtShort, MCategoryBinder, CatType),
      KEL_BIND(0x30088, u"CatParent", vbtLong, MCategoryBinder, CatParent),
      KEL_BIND(0x30000, u"CatName", vbtText, MCategoryBinder, CatName),
      KEL_BIND(0x30088, u"CatSynonym", vbtLong, MCategoryBinder, CatSynonym),
      KEL_BIND(0x30010, u"CatColor", vbtLong, MCategoryBinder, CatColor),
      KEL_BIND(0x30010, u"CatShape", vbtShort, MCategoryBinder, CatShape),
      KEL_BIND_END};
  return map;
}

const VYXBIND* MCatAssignBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30007, u"CatAssID", vbtLong, MCatAssignBinder, CatAssID),
                                KEL_BIND(0x30020, u"ArtID", vbtLong, MCatAssignBinder, ArtID),
                                KEL_BIND(0x30080, u"CatID", vbtLong, MCatAssignBinder, CatID), KEL_BIND_END};
  return map;
}

const VYXBIND* MBusyPlanBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"BPlanID", vbtLong, MBusyPlanBinder, BPlanID),
      KEL_BIND(0x30000, u"BPlanOutlookID", vbtText, MBusyPlanBinder, BPlanOutlookID),
      KEL_BIND(0x30000, u"BPlanFrom", vbtDate, MBusyPlanBinder, BPlanFrom),
      KEL_BIND(0x30000, u"BPlanUntil", vbtDate, MBusyPlanBinder, BPlanUntil),
      KEL_BIND(0x30000, u"BPlanFromSync", vbtDate, MBusyPlanBinder, BPlanFromSync),
      KEL_BIND(0x30000, u"BPlanUntilSync", vbtDate, MBusyPlanBinder, BPlanUntilSync),
      KEL_BIND(0x30000, u"BPlanChanged", vbtShort, MBusyPlanBinder, BPlanChanged),
      KEL_BIND_END};
  return map;
}

const VYXBIND* MArticleBinderData::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"ArtID", vbtLong, MArticleBinderData, ArtID),
      KEL_BIND(0x30010, u"ArtTheme", vbtLong, MArticleBinderData, ArtTheme),
      KEL_BIND(0x30000, u"ArtType", vbtLong, MArticleBinderData, ArtType),
      KEL_BIND(0x30000, u"ArtTitle", vbtMaxLen, MArticleBinderData, ArtTitle),
      KEL_BIND(0x30000, u"ArtText", vbtMemo, MArticleBinderData, ArtText),
      KEL_BIND(0x30000, u"ArtReference", vbtMaxLen, MArticleBinderData, ArtReference),
      KEL_BIND(0x30010, u"ArtMasterLocation", vbtLong, MArticleBinderData, ArtMasterLocation),
      KEL_BIND(0x30000, u"ArtExpires", vbtDate, MArticleBinderData, ArtExpires),
      KEL_BIND(0x30010, u"ArtHidden", vbtShort, MArticleBinderData, ArtHidden),
      KEL_BIND(0x30010, u"ArtShareState", vbtShort, MArticleBinderData, ArtShareState),
      KEL_BIND(0x30010, u"ArtShareType", vbtShort, MArticleBinderData, ArtShareType),
      KEL_BIND_END};
  return map;
}

const VYXBIND* MArtPropValueBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30001, u"ArtID", vbtLong, MArtPropValueBinder, ArtID),
                                KEL_BIND(0x30001, u"PropID", vbtLong, MArtPropValueBinder, PropID),
                                KEL_BIND(0x30000, u"PropValueS", vbtMemo, MArtPropValueBinder, PropValueS),
                                KEL_BIND(0x30000, u"PropValueL", vbtLong, MArtPropValueBinder, PropValueL),
                                KEL_BIND(0x30000, u"PropValueD", vbtDate, MArtPropValueBinder, PropValueD),
                                KEL_BIND_END};
  return map;
}

const VYXBIND* MEntPropValueBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30001, u"EntType", vbtShort, MEntPropValueBinder, EntType),
                                KEL_BIND(0x30001, u"EntID", vbtLong, MEntPropValueBinder, EntID),
                                KEL_BIND(0x30001, u"PropID", vbtLong, MEntPropValueBinder, PropID),
                                KEL_BIND(0x30000, u"PropValueL", vbtLong, MEntPropValueBinder, PropValueL),
                                KEL_BIND_END};
  return map;
}

const VYXBIND* MRelationBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30007, u"RelID", vbtLong, MRelationBinder, RelID),
                                KEL_BIND(0x30020, u"ArtID1", vbtLong, MRelationBinder, ArtID1),
                                KEL_BIND(0x30028, u"ArtID2", vbtLong, MRelationBinder, ArtID2),
                                KEL_BIND(0x30000, u"RelType", vbtShort, MRelationBinder, RelType),
                                KEL_BIND(0x30000, u"RelData", vbtText, MRelationBinder, RelData), KEL_BIND_END};
  return map;
}

}  // namespace QelDataMan
