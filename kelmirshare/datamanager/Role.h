// Roles: participants of a theme (the user, other members, groups) and the
// predefined roles shared by all themes; group memberships; the role collection with
// its searches; and the rule that finds the current user's role in a theme.
#pragma once

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

class MArticleEx;
class MArticleExPtr;
class MModInfoEx;
class MModInfoExPtr;

// One row of table Role.
class MRoleBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"Role"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  long GetRoleID() const { return RoleID; }
  void SetRoleID(long id) { RoleID = static_cast<LONG>(id); }
  const CString& GetName() const { return RoleName; }
  void SetName(const CString& name) { RoleName = name; }
  const CString& GetDescription() const { return RoleDescription; }
  void SetDescription(const CString& text) { RoleDescription = text; }
  const CString& GetNotify() const { return NotifyAddress; }
  void SetNotify(const CString& address) { NotifyAddress = address; }
  const CString& GetAlarm() const { return AlarmAddress; }
  void SetAlarm(const CString& address) { AlarmAddress = address; }
  long GetTheme() const { return RoleTheme; }
  void SetTheme(long theme) { RoleTheme = static_cast<LONG>(theme); }
  long GetIcon() const { return RoleIcon; }
  void SetIcon(long icon) { RoleIcon = static_cast<LONG>(icon); }
  long GetAccountID() const { return AccountID; }
  void SetAccountID(long id) { AccountID = static_cast<LONG>(id); }
  long GetParent() const { return RoleParent; }
  void SetParent(long parent) { RoleParent = static_cast<LONG>(parent); }
  long GetFlags() const { return RoleFlags; }
  void SetFlags(long flags) { RoleFlags = static_cast<LONG>(flags); }
  bool IsYours() const { return IsYoursFlag != 0; }
  void SetYours(bool yours) { IsYoursFlag = yours ? 1 : 0; }
  VyxRolePersonal GetPersonal() const { return static_cast<VyxRolePersonal>(PersonalFlags); }
  void SetPersonal(short bits) { PersonalFlags = bits; }

  bool IsPublisher() const { return (RoleFlags & rflPublisher) != 0; }
  bool IsCatAdmin() const { return (RoleFlags & rflCatAdmin) != 0; }
  bool IsPersonal() const { return (PersonalFlags & rlpPersonal) != 0; }
  bool IsHideSharing() const { return (PersonalFlags & rlpHideSharing) != 0; }
  bool IsMyPersonal() const { return IsYoursFlag != 0 && IsPersonal(); }
  // A group role named "!!!" plus at least one character: write permission passes
  // on to new items for it.
  bool IsAutoSharingWrite() const;
  // Whether the synchronised columns differ (name, description, parent, flags,
  // personal and yours bits, addresses).
  bool IsDirty(const MRoleBinder& other) const;
  // The user's own role of a new local theme.
  void MakeDefRoleForLocalTheme(long themeId);
  // 1 when the current user's role in the manager's current theme may publish.
  static int IsPublisher(const MManager* man);

  LONG RoleID = 0;
  LONG RoleParent = 0;
  LONG RoleFlags = 0;
  SHORT IsYoursFlag = 0;
  LONG RoleTheme = 0;
  LONG AccountID = 0;
  LONG RoleIcon = -1;
  SHORT PersonalFlags = 0;
  CString RoleName;
  CString RoleDescription;
  CString NotifyAddress;
  CString AlarmAddress;
};

// One row of table GroupRole: a member role of a group role.
class MGroupRoleBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"GroupRole"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  LONG GroupRoleID = 0;
  LONG Group = 0;
  LONG Member = 0;
};

using MRoleRecord = MRecordImpl<MRoleBinder, entRole, 1>;
class MRoleCol;
class MRoleColPtr;

class MRoleEx : public MRoleBinder, public MPManHandler {
 public:
  using BinderType = MRoleBinder;

  explicit MRoleEx(const MManager* man = nullptr) : MPManHandler(man) {}
  MRoleEx(const MRoleBinder& row, const MManager* man) : MRoleBinder(row), MPManHandler(man) {}
  explicit MRoleEx(const MRoleRecord& record);
  MRoleEx(const MRoleEx&) = default;
  MRoleEx& operator=(const MRoleEx&) = default;
  virtual ~MRoleEx() = default;

  // Reads the role (an id above 0); a missing row leaves RoleID 0 and the rest as
  // it was.
  void Initialize(long roleId);
  void Initialize(const MManager* man, long roleId);
  // The theme's default group role (its top-level role with the smallest id); the
  // object stays as it is when the theme has none.
  void InitDefGroupRole();
  void InitDefGroupRole(long themeId);
  void InitDefGroupRole(const MManager* man, long themeId);
  // The role that created the article (a member article's role); false and
  // unchanged when there is none.
  bool InitializeMemberRole(long articleId, long articleTheme);
  bool InitializeMemberRole(const MManager* man, long articleId, long articleTheme);
  // The member article this role created (its contact); false, or an empty holder,
  // when there is none.
  bool GetContact(MArticleEx& contact) const;
  MArticleExPtr GetContact() const;
  // A collection listing this group's members.
  void GetGroupMembers(MRoleCol& members) const;
  MRoleColPtr GetGroupMembers() const;
  // The change record of this role.
  void GetModifyInfo(MModInfoEx& info) const;
  MModInfoExPtr GetModifyInfo() const;
  // Stores the role; a change of its synchronised columns (or a new role) leaves a
  // change record.
  void Update();

 private:
  bool ReadFirst(const BoundSql& sql);
};

class MRoleEnum : public IEnumeratorImpl<MRoleEx> {
 public:
  MRoleEnum() = default;
};

KEL_DECLARE_HOLDER(MRoleExPtr, MRoleEx, 1);
KEL_DECLARE_HOLDER(MRoleEnumPtr, MRoleEnum, 1);

class MRoleCol : public MPManHandler {
 public:
  explicit MRoleCol(const MManager* man = nullptr) : MPManHandler(man) {}

  // Current-user mode: the enumerator lists at most the user's own role.
  void InitializeCurUser() { m_currentUser = true; }
  void InitializeCurUser(const MManager* man) {
    Initialize(man);
    m_currentUser = true;
  }
  // 0: the roles of the current theme; above 0: the members of that group.
  void InitializeThemeRoles(long groupId) { m_groupID = groupId; }
  void InitializeThemeRoles(const MManager* man, long groupId) {
    Initialize(man);
    m_groupID = groupId;
  }

  // 12049 in current-user mode, 12003 for a missing role.
  bool Read(long roleId, MRoleEx& role) const;
  MRoleExPtr Read(long roleId) const;
  void GetEnumerator(MRoleEnum& roles) const;
  MRoleEnumPtr GetEnumerator() const;
  // fndName, fndRolesWithAccount or fndVoxRecipient (with fndEqualExactly); any
  // other type raises 12014.
  void Find(const CString& text, long findType, MRoleEnum& roles) const;
  MRoleEnumPtr Find(const CString& text, long findType) const;

 protected:
  void DoFind(const CString& text, long findType, MRoleEnum& roles) const;

 private:
  bool m_currentUser = false;
  long m_groupID = 0;
};

KEL_DECLARE_HOLDER(MRoleColPtr, MRoleCol, 1);

}  // namespace QelDataMan
