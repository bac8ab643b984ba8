// Instant members: people known by a server account, independent of the themes they
// take part in (table InstantMember). The row (MInstantMemberBinder), the member
// object with his role in a theme, the themes he shares with the user on the default
// server and his Skype name from his member card (MInstantMemberEx), the collection
// (MInstMemberCol) with its enumerator and holders. Instant members are local data:
// they have no change records and are never synchronised.
#pragma once

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Theme.h"
#include "platform/text/CString.h"

namespace QelDataMan {

// One row of table InstantMember: the server account id (supplied by the caller, not
// an automatic number) and the display name.
class MInstantMemberBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"InstantMember"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  const CString& GetName() const { return Name; }
  void SetName(const CString& name) { Name = name; }

  LONG AccountID = 0;
  CString Name;
};

using MInstantMemberRecord = MRecordImpl<MInstantMemberBinder, entUndefined, 1>;

class MInstantMemberEx : public MInstantMemberBinder, public MPManHandler {
 public:
  using BinderType = MInstantMemberBinder;

  explicit MInstantMemberEx(const MManager* man = nullptr) : MPManHandler(man) {}
  MInstantMemberEx(const MInstantMemberBinder& row, const MManager* man)
      : MInstantMemberBinder(row), MPManHandler(man) {}
  explicit MInstantMemberEx(const MInstantMemberRecord& record)
      : MInstantMemberBinder(record), MPManHandler(record.IsPManSet() ? record.GetPMan() : nullptr) {}
  MInstantMemberEx(const MInstantMemberEx&) = default;
  MInstantMemberEx& operator=(const MInstantMemberEx&) = default;
  virtual ~MInstantMemberEx() = default;

  long GetAccountID() const { return AccountID; }
  void SetAccountID(long id) { AccountID = static_cast<LONG>(id); }

  // Stores the member: the row of the account is rewritten, or added when there is
  // none. An account id not above 0 stores nothing.
  void Update();
  // The member's role in the theme; 0 when he has none there.
  long GetRoleID(long themeId) const;
  // The themes on the default server in which the member has a role, by name.
  void GetThemes(MThemeEnum& themes) const;
  MThemeEnumPtr GetThemes() const;
  // The Skype name ("X-SKYPE") of the first of his member cards on the default
  // server that has one; empty when none has.
  CString GetSkype() const;

 private:
  // The default server's address without its scheme, in lower case; empty without a
  // default server.
  CString ComparableDefaultServer() const;
};

class MInstMemberEnum : public IEnumeratorImpl<MInstantMemberEx> {
 public:
  explicit MInstMemberEnum(const MManager* man = nullptr) : IEnumeratorImpl<MInstantMemberEx>(man) {}
};

KEL_DECLARE_HOLDER(MInstantMemberExPtr, MInstantMemberEx, 1);
KEL_DECLARE_HOLDER(MInstMemberEnumPtr, MInstMemberEnum, 1);

// The instant members of a data manager. Each operation binds what it fills to the
// collection's data manager.
class MInstMemberCol : public MPManHandler {
 public:
  explicit MInstMemberCol(const MManager* man = nullptr) : MPManHandler(man) {}

  void New(MInstantMemberEx& member) const;
  MInstantMemberExPtr New() const;
  // False, with the account set to 0, for an id below 1 or without a row.
  bool Read(long accountId, MInstantMemberEx& member) const;
  // An empty holder when not found.
  MInstantMemberExPtr Read(long accountId) const;
  // Deletes the member's row; an account without a row is no error.
  void Remove(long accountId) const;
  void GetEnumerator(MInstMemberEnum& members) const;
  MInstMemberEnumPtr GetEnumerator() const;
};

KEL_DECLARE_HOLDER(MInstMemberColPtr, MInstMemberCol, 1);

}  // namespace QelDataMan
