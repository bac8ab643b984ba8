// The rows of the tables whose entities are built on them elsewhere: servers,
// permissions, instant members, categories and their assignments, busy periods,
// articles, property values, relations and document records. Each is the table's
// columns as fields with the table name and the column map; the objects with their
// behaviour derive from them.
#pragma once

#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/MaxLenString.h"
#include "kelmirshare/datamanager/ServIdent.h"
#include "platform/text/CString.h"

namespace QelDataMan {

#define KEL_BINDER_BASICS(table)                               \
  static const char16_t* GetTableName() { return u"" table; }  \
  static const VYXBIND* GetBindMap();                          \
  void* GetBindData() { return this; }                         \
  const void* GetBindData() const { return this; }

// Table Servers. Like a theme's, the password digest is kept in the credential
// store, never in the Password column.
class MServerBinder {
 public:
  KEL_BINDER_BASICS("Servers")
  const CString& GetName() const { return Name; }
  void SetName(const CString& name) { Name = name; }
  CServIdent& GetServIdent() { return m_ident; }
  const CServIdent& GetServIdent() const { return m_ident; }

  LONG ServerID = 0;
  CServIdent m_ident;
  CString Name;
  CString m_passwordColumn;  // what the Password column holds (nothing, or an old file's digest)
};

// Table InstantMember: a person known by a server account.
class MInstantMemberBinder {
 public:
  KEL_BINDER_BASICS("InstantMember")
  const CString& GetName() const { return Name; }
  void SetName(const CString& name) { Name = name; }
  LONG AccountID = 0;
  CString Name;
};

// Table Category.
class MCategoryBinder {
 public:
  KEL_BINDER_BASICS("Category")
  LONG CatID = 0;
  LONG CatTheme = 0;
  SHORT CatType = 0;
  LONG CatParent = 0;
  CString CatName;
  LONG CatSynonym = 0;
  LONG CatColor = 0;
  SHORT CatShape = 0;
};

// Table CatAssign: a category assigned to an article.
class MCatAssignBinder {
 public:
  KEL_BINDER_BASICS("CatAssign")
  LONG CatAssID = 0;
  LONG ArtID = 0;
  LONG CatID = 0;
};

// Table BusyPlan: a busy period of the user.
class MBusyPlanBinder {
 public:
  KEL_BINDER_BASICS("BusyPlan")
  LONG BPlanID = 0;
  double BPlanFromSync = 0.0;
  double BPlanUntilSync = 0.0;
  CString BPlanOutlookID;
  double BPlanFrom = 0.0;
  double BPlanUntil = 0.0;
  SHORT BPlanChanged = 0;
};

// Table Article: the row of an article (the article binder carries it).
class MArticleBinderData {
 public:
  KEL_BINDER_BASICS("Article")
  LONG ArtID = 0;
  CMaxLenString ArtTitle{255};
  CMaxLenString ArtReference{255};
  CString ArtText;
  SHORT ArtShareState = 0;
  SHORT ArtShareType = 0;
  LONG ArtTheme = 0;
  LONG ArtType = 2;             // artDocument
  LONG ArtMasterLocation = 2;   // mlcServer
  double ArtExpires = 0.0;
  SHORT ArtHidden = 0;
};

// Table ArtPropertyValue: one typed property value of an article.
class MArtPropValueBinder {
 public:
  KEL_BINDER_BASICS("ArtPropertyValue")
  LONG ArtID = 0;
  LONG PropID = 0;
  CString PropValueS;
  LONG PropValueL = 0;
  double PropValueD = 0.0;
  bool m_changed = false;
  bool m_new = true;
};

// Table EntPropertyValue: a long value of another entity kind.
class MEntPropValueBinder {
 public:
  KEL_BINDER_BASICS("EntPropertyValue")
  SHORT EntType = 0;
  LONG EntID = 0;
  LONG PropID = 0;
  LONG PropValueL = 0;
};

// Table Relation: ArtID1 holds or refers to ArtID2.
class MRelationBinder {
 public:
  KEL_BINDER_BASICS("Relation")
  LONG RelID = 0;
  LONG ArtID1 = 0;
  LONG ArtID2 = 0;
  SHORT RelType = 0;
  CString RelData;
};

#undef KEL_BINDER_BASICS

}  // namespace QelDataMan
