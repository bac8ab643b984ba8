// The rows of the tables whose entities are built on them elsewhere: instant
// members. Each is the table's columns as fields with the table name and the column
// map; the objects with their behaviour derive from them.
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

// Table InstantMember: a person known by a server account.
class MInstantMemberBinder {
 public:
  KEL_BINDER_BASICS("InstantMember")
  const CString& GetName() const { return Name; }
  void SetName(const CString& name) { Name = name; }
  LONG AccountID = 0;
  CString Name;
};

#undef KEL_BINDER_BASICS

}  // namespace QelDataMan
