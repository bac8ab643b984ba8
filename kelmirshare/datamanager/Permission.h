// Permissions: a row of table Permission grants one role rights on one article and
// says which messages the role receives about it. Sharing an article means giving
// roles such rows; a new or moved item gets copies of its parent's rows, and from
// then on only its own rows count.
//
//   MPermissionBinder    the row, with the mapping between its flag columns and the
//                        permission and flow-control bits
//   MPermissionRecord    the row as a record, stored with its change record
//   MPermissionEx        the user-level permission
//   MPermissionCol/Enum  the permissions of one article
//
// The rights of a role on an article combine the rows of the role, of role 1
// (everybody), of the role's parent and of every group the role is a member of; the
// creator of an article and the user on an article that is not shared hold every
// right (GetArticlePermFlowControl).
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

class MArticleBinderData;
class MModInfoEx;
class MModInfoExPtr;
class MRoleEx;
class MRoleExPtr;

constexpr VyxPermissionType operator|(VyxPermissionType a, VyxPermissionType b) {
  return static_cast<VyxPermissionType>(static_cast<long>(a) | static_cast<long>(b));
}
constexpr VyxPermissionType operator&(VyxPermissionType a, VyxPermissionType b) {
  return static_cast<VyxPermissionType>(static_cast<long>(a) & static_cast<long>(b));
}
constexpr VyxFlowControlType operator|(VyxFlowControlType a, VyxFlowControlType b) {
  return static_cast<VyxFlowControlType>(static_cast<long>(a) | static_cast<long>(b));
}
constexpr VyxFlowControlType operator&(VyxFlowControlType a, VyxFlowControlType b) {
  return static_cast<VyxFlowControlType>(static_cast<long>(a) & static_cast<long>(b));
}

// One row of table Permission. Every flag column holds 0 or 1. Reading: PermRead,
// PermWrite and PermDelete give prmRead, prmWrite and prmDelete, PermRelation gives
// prmChild and prmReference. Writing: write, reference and delete imply read; prmChild
// alone is not stored.
class MPermissionBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"Permission"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  MPermissionBinder() = default;
  MPermissionBinder(const MPermissionBinder&) = default;
  MPermissionBinder& operator=(const MPermissionBinder&) = default;
  ~MPermissionBinder() = default;

  void Init(long articleId, long roleId) {
    ArtID = static_cast<LONG>(articleId);
    RoleID = static_cast<LONG>(roleId);
  }
  long GetPermID() const { return PermID; }
  long GetArtID() const { return ArtID; }
  void SetArtID(long id) { ArtID = static_cast<LONG>(id); }
  long GetRoleID() const { return RoleID; }
  void SetRoleID(long id) { RoleID = static_cast<LONG>(id); }
  bool IsRead() const { return PermRead != 0; }

  VyxPermissionType GetPermission() const;
  void SetPermission(VyxPermissionType permission);
  VyxFlowControlType GetFlowControl() const;
  void SetFlowControl(VyxFlowControlType flow);
  // Masks only take rights away.
  void ApplyMask(VyxPermissionType mask) { SetPermission(GetPermission() & mask); }
  void ApplyMask(VyxFlowControlType mask);
  void ApplyMask(VyxPermissionType mask, VyxFlowControlType flowMask) {
    ApplyMask(mask);
    ApplyMask(flowMask);
  }
  // Everything but PermID.
  void CopyPermission(const MPermissionBinder& other);
  void InitRole(long roleId, VyxPermissionType permission) {
    SetRoleID(roleId);
    SetPermission(permission);
  }
  void InitRole(long roleId, VyxPermissionType permission, VyxFlowControlType flow) {
    InitRole(roleId, permission);
    SetFlowControl(flow);
  }
  // Takes the seven flag columns of the current row of an aggregating query and
  // returns the permission they give. They stand in the order PermRead, PermWrite,
  // PermRelation, PermNotify, PermAlarm, PermReceipt, PermDelete from column `first`
  // on (read by position; Null reads as 0).
  VyxPermissionType BindSpecialQuery(const MRecord& rec, int first = 0);
  // Same article, role and flag columns.
  bool IsSameRow(const MPermissionBinder& other) const;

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

// The row as a record of a data manager.
class MPermissionRecord : public MRecordImpl<MPermissionBinder, entPermission, 1> {
 public:
  explicit MPermissionRecord(const MManager* man = nullptr)
      : MPManHandler(man), MRecordImpl<MPermissionBinder, entPermission, 1>(man) {}
  MPermissionRecord(const MPermissionRecord& other) = default;
  MPermissionRecord& operator=(const MPermissionRecord& other) = default;

  // Stores the row (this one, or source) with its change record in the current
  // theme (entity type 7, dirty bit 1, created); a row whose stored copy equals it is
  // left alone (false). A row with PermID 0 is added and takes its new id. The row
  // is written through a recordset of its own: the record's current recordset (a
  // query being walked) stays where it is. 12045 without a current theme, before
  // anything is written.
  bool UpdateTracked(MPermissionBinder* source = nullptr);
};

// A new row of the article made from the row the record holds (read from another
// article): PermID 0, the article, both masks applied, stored with its change record.
void CreateNewPerm(MPermissionRecord& record, long articleId, VyxPermissionType mask, VyxFlowControlType flowMask);

// Records that the older version B is obsoleted by the newer version A: a Relation
// row A -> B of type 4 with its change record. 12023 when A equals B.
void CreateObsByRel(const MManager* man, long newerId, long olderId);

class MPermissionEx : public MPermissionBinder, public MPManHandler {
 public:
  using BinderType = MPermissionBinder;
  using MPManHandler::Initialize;

  explicit MPermissionEx(const MManager* man = nullptr) : MPManHandler(man) {}
  MPermissionEx(const MPermissionBinder& row, const MManager* man) : MPermissionBinder(row), MPManHandler(man) {}
  explicit MPermissionEx(const MPermissionRecord& record) : MPermissionBinder(record), MPManHandler(record.GetPMan()) {}
  MPermissionEx(const MPermissionEx&) = default;
  MPermissionEx& operator=(const MPermissionEx&) = default;
  ~MPermissionEx() = default;

  void Initialize(const MManager* man, long articleId) {
    MPManHandler::Initialize(man);
    SetArtID(articleId);
  }
  // The rights without prmChild: a relation right reads as prmReference alone.
  VyxPermissionType GetPermission() const;
  // The role RoleID (id 0 when it does not exist).
  void GetRole(MRoleEx& role) const;
  MRoleExPtr GetRole() const;
  // The change record of this row; 12009 for a row not stored yet.
  void GetModifyInfo(MModInfoEx& info) const;
  MModInfoExPtr GetModifyInfo() const;
  // When this role read the article (its read mark in the current theme); 0 when it
  // never did.
  double GetReceiptDate() const;
  // Stores the row with its change record unless the stored row equals it, then marks
  // the current theme as needing synchronisation when the record is dirty.
  void Update();
};

class MPermissionEnum : public IEnumeratorImpl<MPermissionEx> {
 public:
  explicit MPermissionEnum(const MManager* man = nullptr) : IEnumeratorImpl<MPermissionEx>(man) {}
  // The first item of that role, or null; the pointer is into the enumerator's items.
  MPermissionEx* FindByRoleID(long roleId);
};

KEL_DECLARE_HOLDER(MPermissionExPtr, MPermissionEx, 1);
KEL_DECLARE_HOLDER(MPermissionEnumPtr, MPermissionEnum, 1);

// The permissions of one article.
class MPermissionCol : public MPManHandler {
 public:
  using MPManHandler::Initialize;

  explicit MPermissionCol(const MManager* man = nullptr) : MPManHandler(man) {}
  void Initialize(const MManager* man, long articleId) {
    MPManHandler::Initialize(man);
    m_artID = articleId;
  }
  long GetArtID() const { return m_artID; }

  // A new permission of the article, not stored yet.
  void New(MPermissionEx& permission) const;
  MPermissionExPtr New() const;
  // False (and PermID 0) for an id below 1 or without a row.
  bool Read(long permId, MPermissionEx& permission) const;
  // Deletes the row; its change record goes, or stays as a deletion record when the
  // row was synchronised.
  void Remove(long permId) const;
  // Every row of the article; empty without an article.
  void GetEnumerator(MPermissionEnum& permissions) const;
  MPermissionEnumPtr GetEnumerator() const;
  // fndID only: the row of the role whose id the text holds. 12009 for another find
  // type or without an article.
  void Find(const CString& text, long findType, MPermissionEnum& permissions) const;
  MPermissionEnumPtr Find(const CString& text, long findType) const;

 private:
  long m_artID = 0;
};

KEL_DECLARE_HOLDER(MPermissionColPtr, MPermissionCol, 1);

// The column-wise union of the rows of a role on an article: its own, role 1's, its
// parent's and those of every group it is a member of. No row: no rights.
VyxPermissionType GetEffectivePermission(const MManager* man, long articleId, long roleId,
                                         VyxFlowControlType* flow = nullptr);
// The column-wise union of the rows of every other role on the article.
VyxPermissionType GetOthersPermission(const MManager* man, long articleId, long roleId);

// The rights and messages of a role on an article (role 0: the current user):
//  - an article not stored yet: every right;
//  - with a current theme, the current user on an article that is not shared: every
//    right (prmAllShortCut for a shortcut); without one, role 0 raises 12045;
//  - the article's creator: every right (prmAllShortCut for a shortcut);
//  - anyone else: GetEffectivePermission.
void GetArticlePermFlowControl(const MManager* man, const MArticleBinderData& article, bool shortcut, long roleId,
                               VyxPermissionType& permission, VyxFlowControlType& flow);
// The same, asking `isShortcut` only when every right is the answer (finding out
// whether an article is a shortcut reads its properties).
void GetArticlePermFlowControl(const MManager* man, const MArticleBinderData& article,
                               const std::function<bool()>& isShortcut, long roleId, VyxPermissionType& permission,
                               VyxFlowControlType& flow);

// What the rows of an article give the current user (see below).
struct ArticleRightsRead {
  bool creatorIsRole = false;  // the user's role created the article: every right
  VyxPermissionType rows = prmEmpty;
  VyxFlowControlType flow = fcnEmpty;
  short shareType = shrPrivate;
};

// The same for the current user (role 0) on an article of the current theme while
// logged in to it, and with it the share type the article's rows give it, from one
// read of the rows (a received article's fix-up needs both): private for an article
// that is not shared; otherwise global when role 1 may read it, group when another
// role but role 4 may, mobility when only the current role may, private when none.
// With read, from the article's rows as ReadCurrentRights read them.
VyxPermissionType GetCurrentPermissionAndShareType(const MManager* man, const MArticleBinderData& article,
                                                   const std::function<bool()>& isShortcut, short* shareType,
                                                   const ArticleRightsRead* read = nullptr);

// The rows of the current user's rights on many articles of the current theme read
// together, a block of them at a time, by article id (while logged in to the theme;
// none otherwise). An article that is not shared needs none (it gives every right).
std::map<long, ArticleRightsRead> ReadCurrentRights(const MManager* man, const std::vector<long>& articleIds);

// Refuses an operation the current user may not do on the article: QelErrDataMan
// `refusal` (12022, 12040, ...) with the title the message names, unless the user
// holds every right of `needed`.
void CheckArticlePermission(const MManager* man, const MArticleBinderData& article, bool shortcut,
                            VyxPermissionType needed, LONG refusal, const CString& title);

}  // namespace QelDataMan
