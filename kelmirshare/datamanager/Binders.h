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

// Table Permission: the rights and messages of a role on an article.
class MPermissionBinder {
 public:
  KEL_BINDER_BASICS("Permission")
  LONG PermID = 0;
  LONG ArtID = 0;
  LONG RoleID = 0;
  SHORT PermRead = 0;
  SHORT PermWrite = 0;
  SHORT PermRelation = 0;
  SHORT PermDelete = 0;
  SHORT PermNotify = 0;
  SHORT PermAlarm = 0;
  SHORT PermReceipt = 0;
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

// Table DocInfo: the document record of a document article.
class MDocInfoBinder {
 public:
  KEL_BINDER_BASICS("DocInfo")
  LONG ArtID = 0;
  LONG DocSize = 0;
  CString DocFileName;
  CString DocPath;
  double DocDate = 0.0;
  double DocServerDate = 0.0;
  SHORT DocOrdered = 0;
  SHORT DocUpload = 1;
  CString DocIDServer;
  CString DocIDDownload;
  CString DocIDRelease;
};

#undef KEL_BINDER_BASICS

}  // namespace QelDataMan
