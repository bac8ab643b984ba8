// Change records, roles, permissions and categories, with their lists.
#pragma once

#include "kelmirshare/datamanager/BusyPlan.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/InstantMember.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/Role.h"
#include "vyxman/ArticleObjects.h"

namespace VyxMan {

// The frame of a dual object owning one data-manager object D (I: the generated base).
template <class I, const IID* Iid, class D>
class CVyxEntityT : public CVyxObjectRoot, public ISupportErrorInfo, public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Iid is a template argument passed as a pointer, hence the dereference. It must name an IID
    // object with static storage, not a temporary.
    return QueryDual<I>(this, this, this, *Iid, riid, ppv);
  }
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(I, *Iid)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *Iid ? S_OK : S_FALSE; }

  // Must run before the data object is used with the manager. The assignment to m_link takes a
  // reference on the manager, which keeps it alive as long as this object, even after a script has
  // dropped its own. The data object is given just the plain pointer from link.Man(). The
  // qualified call picks the Initialize of MPManHandler, even where D has one of its own.
  void Bind(const CManagerLink& link) {
    m_link = link;
    m_data.MPManHandler::Initialize(link.Man());
  }
  void Assign(const CManagerLink& link, const D& row) {
    // The order matters: the row overwrites the whole data object, so binding comes last and makes
    // the link's manager the one in force, whatever the row carried.
    m_data = row;
    Bind(link);
  }
  // Writable access, used by the fill functions of NewModifyInfo and NewRole to write straight
  // into the object before a caller sees it.
  D& Data() { return m_data; }
  // The same data for code that just reads, so a row can be taken from a const object.
  const D& Row() const { return m_data; }

 protected:
  // Declared before m_data, so it is destroyed after it: the data object goes while the reference
  // on its manager is still held.
  CManagerLink m_link;
  D m_data;
};

// Overrides getters and no setters or Update; a record gets its contents from the fill passed to
// NewModifyInfo. As in the other classes here, interface members that are not overridden come from
// the NotImpl base.
class CVyxModifyInfo final
    : public CVyxEntityT<IVyxModifyInfoNotImpl<>, &IID_IVyxModifyInfo, QelDataMan::MModInfoEx> {
 public:
  HRESULT get_CreateDate(DATE* pVal) override;
  HRESULT get_CreatorID(LONG* pVal) override;
  // The creator is offered twice, as a plain ID and as a role object; a caller that needs just the
  // number can avoid making an object.
  HRESULT get_CreatorRole(IVyxRole** pVal) override;
  HRESULT get_Dirty(ModDirty* pVal) override;
  HRESULT get_GUID(BSTR* pVal) override;
  HRESULT get_ID(LONG* pVal) override;
  HRESULT get_LastSyncDate(DATE* pVal) override;
  HRESULT get_ModifyDate(DATE* pVal) override;
  HRESULT get_ModifierID(LONG* pVal) override;
  HRESULT get_ModifierRole(IVyxRole** pVal) override;
};

// The setters cover the icon and the texts. The account, the theme and the two rights flags have
// getters here but no setters.
class CVyxRole final : public CVyxEntityT<IVyxRoleNotImpl<>, &IID_IVyxRole, QelDataMan::MRoleEx> {
 public:
  // Runs before Bind and before any fill, so a role whose fill leaves the icon alone is handed out
  // with -1, not 0. Assign replaces the whole data object, so after it the icon is the row's and
  // this default is gone.
  CVyxRole() { m_data.SetIcon(-1); }
  HRESULT get_AccountID(LONG* pVal) override;
  HRESULT get_Alarm(BSTR* pVal) override;
  HRESULT put_Alarm(BSTR newVal) override;
  HRESULT get_Contact(IVyxContact** pVal) override;
  HRESULT get_Description(BSTR* pVal) override;
  HRESULT put_Description(BSTR newVal) override;
  HRESULT get_GroupMembers(IVyxCollection** pVal) override;
  HRESULT get_Icon(LONG* pVal) override;
  HRESULT put_Icon(LONG newVal) override;
  HRESULT get_ID(LONG* pVal) override;
  HRESULT get_IsCatAdmin(VARIANT_BOOL* pVal) override;
  HRESULT get_IsPublisher(VARIANT_BOOL* pVal) override;
  HRESULT get_ModifyInfo(IVyxModifyInfo** pVal) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT put_Name(BSTR newVal) override;
  HRESULT get_Notify(BSTR* pVal) override;
  HRESULT put_Notify(BSTR newVal) override;
  HRESULT get_Personal(VyxRolePersonal* pVal) override;
  HRESULT get_ThemeID(LONG* pVal) override;
  HRESULT Update() override;
};

// The role of a permission is changed by number through put_RoleID; the role object from get_Role
// has no setter beside it.
class CVyxPermission final
    : public CVyxEntityT<IVyxPermissionNotImpl<>, &IID_IVyxPermission, QelDataMan::MPermissionEx> {
 public:
  HRESULT get_FlowControl(VyxFlowControlType* pVal) override;
  HRESULT put_FlowControl(VyxFlowControlType newVal) override;
  HRESULT get_ID(LONG* pVal) override;
  HRESULT get_ModifyInfo(IVyxModifyInfo** pVal) override;
  HRESULT get_Permission(VyxPermissionType* pVal) override;
  HRESULT put_Permission(VyxPermissionType newVal) override;
  HRESULT get_ReceiptDate(DATE* pVal) override;
  HRESULT get_Role(IVyxRole** pVal) override;
  HRESULT get_RoleID(LONG* pVal) override;
  HRESULT put_RoleID(LONG newVal) override;
  HRESULT Update() override;
};

// Children come as a collection but articles as an enumerator, so a caller can add or remove
// through the first and just walk the second. Parent and Synonym are plain category IDs, not
// objects.
class CVyxCategory final
    : public CVyxEntityT<IVyxCategoryNotImpl<>, &IID_IVyxCategory, QelDataMan::MCategoryEx> {
 public:
  HRESULT get_Articles(VyxQueryArtType Type, IEnumerator** pVal) override;
  HRESULT get_Children(IVyxCollection** pVal) override;
  HRESULT get_Color(LONG* pVal) override;
  HRESULT put_Color(LONG newVal) override;
  HRESULT get_HasChildren(VARIANT_BOOL* pVal) override;
  HRESULT get_ID(LONG* pVal) override;
  HRESULT get_ModifyInfo(IVyxModifyInfo** pVal) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT put_Name(BSTR newVal) override;
  HRESULT get_Parent(LONG* pVal) override;
  HRESULT put_Parent(LONG newVal) override;
  HRESULT get_Shape(Shape* pVal) override;
  HRESULT put_Shape(Shape newVal) override;
  HRESULT get_Synonym(LONG* pVal) override;
  HRESULT put_Synonym(LONG newVal) override;
  HRESULT get_Type(CatType* pVal) override;
  HRESULT put_Type(CatType newVal) override;
  // Values are addressed by a numeric key and come in two types, flag and number. A flag crosses
  // COM as VARIANT_BOOL, where true is -1 and not 1, so it must be converted and not copied from a
  // bool.
  HRESULT get_ValueB(LONG Key, VARIANT_BOOL* pVal) override;
  HRESULT put_ValueB(LONG Key, VARIANT_BOOL newVal) override;
  HRESULT get_ValueL(LONG Key, LONG* pVal) override;
  HRESULT put_ValueL(LONG Key, LONG newVal) override;
  HRESULT Update() override;
};

// Unlike the other entities here, a plan has its own Read and Delete, so a script can look one up
// by GUID and remove it without going through a collection.
class CVyxBusyPlan final
    : public CVyxEntityT<IVyxBusyPlanNotImpl<>, &IID_IVyxBusyPlan, QelDataMan::MBusyPlanEx> {
 public:
  HRESULT get_ID(LONG* pVal) override;
  HRESULT get_GUID(BSTR* pVal) override;
  HRESULT put_GUID(BSTR newVal) override;
  HRESULT get_Start(DATE* pVal) override;
  HRESULT put_Start(DATE newVal) override;
  HRESULT get_End(DATE* pVal) override;
  HRESULT put_End(DATE newVal) override;
  HRESULT get_IsSetWorkingTime(VARIANT_BOOL* pVal) override;
  HRESULT get_IsSetWorkingDays(VARIANT_BOOL* pVal) override;
  HRESULT Delete() override;
  // Whether a plan was found goes out through pFound, apart from the HRESULT, so a caller has to
  // look at both.
  HRESULT Read(BSTR GUID, VARIANT_BOOL* pFound) override;
  HRESULT Update() override;
  HRESULT SetWorkingTime(DATE Start, DATE End) override;
  HRESULT SetWorkingDays(VyxWeekDays Days) override;
};

// The role depends on the theme: get_RoleID takes a theme ID, and get_Themes enumerates the themes
// to ask about. Neither has a setter here.
class CVyxInstMember final
    : public CVyxEntityT<IVyxInstMemberNotImpl<>, &IID_IVyxInstMember, QelDataMan::MInstantMemberEx> {
 public:
  HRESULT get_AccountID(LONG* pVal) override;
  HRESULT put_AccountID(LONG newVal) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT put_Name(BSTR newVal) override;
  HRESULT get_RoleID(LONG Theme, LONG* pVal) override;
  HRESULT get_Skype(BSTR* pVal) override;
  HRESULT get_Themes(IEnumerator** pVal) override;
  HRESULT Update() override;
};

// What Password reads for a server with a stored password: the digest is what the
// server accepts as the password, so it never goes to scripts (or their reports).
inline constexpr const char16_t* kStoredPasswordMarker = u"********";

// Password does not survive a round trip: with a stored password a read gives the eight asterisks
// above, so text read from one server is no use as the password of another.
class CVyxServer final : public CVyxEntityT<IVyxServerNotImpl<>, &IID_IVyxServer, QelDataMan::MServerEx> {
 public:
  HRESULT get_ID(LONG* pVal) override;
  HRESULT get_Login(BSTR* pVal) override;
  HRESULT put_Login(BSTR newVal) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT put_Name(BSTR newVal) override;
  HRESULT get_Password(BSTR* pVal) override;
  HRESULT put_Password(BSTR newVal) override;
  HRESULT get_Server(BSTR* pVal) override;
  HRESULT put_Server(BSTR newVal) override;
  HRESULT Update() override;
};

using CVyxBusyPlanEnum = CVyxEnumT<CVyxBusyPlan, QelDataMan::MBusyPlanEnum>;
using CVyxInstMemberEnum = CVyxEnumT<CVyxInstMember, QelDataMan::MInstMemberEnum>;
using CVyxServerEnum = CVyxEnumT<CVyxServer, QelDataMan::MServerEnum>;

// Adds just the enumerator; New, Read and Remove are left as CVyxCollectionOver defines them,
// unlike in the two lists that follow.
class CVyxBusyPlanCol final : public CVyxCollectionOver<QelDataMan::MBusyPlanCol> {
 public:
  HRESULT GetEnumerator(IEnumerator** ppEnum) override;
};

class CVyxInstMemberCol final : public CVyxCollectionOver<QelDataMan::MInstMemberCol> {
 public:
  HRESULT GetEnumerator(IEnumerator** ppEnum) override;
  // New and Read hand out IDispatch, the interface a script needs to call members by name.
  HRESULT New(IDispatch** ppObj) override;
  HRESULT Read(LONG ID, IDispatch** ppObj) override;
  HRESULT Remove(LONG ID, short DeleteFlag) override;
};

// Has the same four members as the instant member list; a change to how one list makes or reads
// its elements probably concerns the other.
class CVyxServerCol final : public CVyxCollectionOver<QelDataMan::MServerCol> {
 public:
  HRESULT GetEnumerator(IEnumerator** ppEnum) override;
  HRESULT New(IDispatch** ppObj) override;
  HRESULT Read(LONG ID, IDispatch** ppObj) override;
  HRESULT Remove(LONG ID, short DeleteFlag) override;
};

using CVyxRoleEnum = CVyxEnumT<CVyxRole, QelDataMan::MRoleEnum>;
using CVyxPermissionEnum = CVyxEnumT<CVyxPermission, QelDataMan::MPermissionEnum>;
using CVyxCategoryEnum = CVyxEnumT<CVyxCategory, QelDataMan::MCategoryEnum>;

// Roles can be read and searched here, but New and Remove are not overridden, so their behaviour
// is that of the base.
class CVyxRoleCol final : public CVyxCollectionOver<QelDataMan::MRoleCol> {
 public:
  HRESULT GetEnumerator(IEnumerator** ppEnum) override;
  HRESULT Read(LONG ID, IDispatch** ppObj) override;
  HRESULT Find(BSTR Parameter, VyxFindType FindType, IEnumerator** ppEnum) override;
};

// The one list here that overrides Find as well as New and Remove.
class CVyxPermissionCol final : public CVyxCollectionOver<QelDataMan::MPermissionCol> {
 public:
  HRESULT GetEnumerator(IEnumerator** ppEnum) override;
  HRESULT New(IDispatch** ppObj) override;
  HRESULT Read(LONG ID, IDispatch** ppObj) override;
  HRESULT Find(BSTR Parameter, VyxFindType FindType, IEnumerator** ppEnum) override;
  HRESULT Remove(LONG ID, short DeleteFlag) override;
};

// The one list here that overrides Add and get_ParentID: categories form a tree, so a list can
// belong to a parent, as the one from CVyxCategory::get_Children does.
class CVyxCategoryCol final : public CVyxCollectionOver<QelDataMan::MCategoryCol> {
 public:
  HRESULT GetEnumerator(IEnumerator** ppEnum) override;
  HRESULT New(IDispatch** ppObj) override;
  HRESULT Add(IDispatch* pObj) override;
  HRESULT Read(LONG ID, IDispatch** ppObj) override;
  HRESULT Remove(LONG ID, short DeleteFlag) override;
  HRESULT get_ParentID(LONG* pVal) override;
};

// Hands out a change record filled by fill(info) (false: none, S_OK and no object).
template <class Fill>
HRESULT NewModifyInfo(const GuardSite& site, const CManagerLink& link, IVyxModifyInfo** pVal, Fill&& fill) {
  return NewElementOrNone<CVyxModifyInfo>(site, IID_IVyxModifyInfo, pVal, [&](CVyxModifyInfo& info) {
    // Bound first, so that fill can already use the manager through the data object.
    info.Bind(link);
    // The result of fill decides whether there is an object at all, so a fill must return
    // something that converts to bool.
    return fill(info.Data());
  });
}
// Hands out a role filled by fill(role).
template <class Fill>
HRESULT NewRole(const GuardSite& site, const CManagerLink& link, IVyxRole** pVal, Fill&& fill) {
  // Clears the caller's pointer at once, so a failure further down does not leave an old value in
  // it. A null pVal is passed on to GuardNewObject.
  if (pVal) *pVal = nullptr;
  return GuardNewObject<CVyxRole>(site, IID_IVyxRole, reinterpret_cast<void**>(pVal), [&](CVyxRole& role) {
    role.Bind(link);
    // The result of fill is not looked at, so a fill that finds no role has to throw to say so.
    // One that returns without writing yields a role with the constructor's icon, -1.
    fill(role.Data());
  });
}

}  // namespace VyxMan
