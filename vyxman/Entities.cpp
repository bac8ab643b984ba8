// Change records, roles, permissions and categories, with their lists.
#include "vyxman/EntityObjects.h"

namespace VyxMan {

// Serves change records, roles, permissions and categories, each as a row in m_data plus the
// manager link in m_link, and the lists that hand them out. Simple getters copy a field of the
// row, while calls that do more work run as lambdas inside a guard helper. Setters act on the row
// held by the object, and Update is a separate call that the client makes after them. Lists and
// objects pass their own link to whatever they create before it is filled, so everything reached
// from one object stays on the same manager.
#define MODINFO_SITE VYX_GUARD_SITE("ModifyInfo.cpp")
#define ROLE_SITE VYX_GUARD_SITE("Role.cpp")
#define PERMISSION_SITE VYX_GUARD_SITE("Permission.cpp")
#define CATEGORY_SITE VYX_GUARD_SITE("Category.cpp")

// ---- change record (a snapshot of the row).
HRESULT CVyxModifyInfo::get_CreateDate(DATE* pVal) { return OutValue(pVal, m_data.GetDateCreate()); }
// Gives just the number kept in the row; get_CreatorRole builds a whole role object instead, which
// costs more.
HRESULT CVyxModifyInfo::get_CreatorID(LONG* pVal) { return OutValue(pVal, m_data.GetCreator()); }
HRESULT CVyxModifyInfo::get_CreatorRole(IVyxRole** pVal) {
  // The new role receives m_link and is then filled from the change record, so it can be used on
  // its own after the record is released.
  return NewRole(MODINFO_SITE, m_link, pVal, [&](QelDataMan::MRoleEx& role) { m_data.GetCreatorRole(role); });
}
HRESULT CVyxModifyInfo::get_Dirty(ModDirty* pVal) { return OutValue(pVal, m_data.GetDirty()); }
HRESULT CVyxModifyInfo::get_GUID(BSTR* pVal) { return OutText(pVal, m_data.GetGUIDStr()); }
HRESULT CVyxModifyInfo::get_ID(LONG* pVal) { return OutValue(pVal, m_data.GetModID()); }
HRESULT CVyxModifyInfo::get_LastSyncDate(DATE* pVal) { return OutValue(pVal, m_data.GetDateSync()); }
HRESULT CVyxModifyInfo::get_ModifyDate(DATE* pVal) { return OutValue(pVal, m_data.GetDateUpdate()); }
HRESULT CVyxModifyInfo::get_ModifierID(LONG* pVal) { return OutValue(pVal, m_data.GetModifier()); }
HRESULT CVyxModifyInfo::get_ModifierRole(IVyxRole** pVal) {
  return NewRole(MODINFO_SITE, m_link, pVal, [&](QelDataMan::MRoleEx& role) { m_data.GetModifierRole(role); });
}

// ---- role.
HRESULT CVyxRole::get_AccountID(LONG* pVal) { return OutValue(pVal, m_data.GetAccountID()); }
HRESULT CVyxRole::get_Alarm(BSTR* pVal) { return OutText(pVal, m_data.GetAlarm()); }
HRESULT CVyxRole::put_Alarm(BSTR newVal) {
  // FromBstr builds a string and can itself fail, so it is called inside the lambda, where the
  // guard covers it together with SetAlarm.
  return GuardedCall(ROLE_SITE, [&] { m_data.SetAlarm(FromBstr(newVal)); });
}
// The member article this role created, seen as a contact; none: S_OK and no object.
HRESULT CVyxRole::get_Contact(IVyxContact** pVal) {
  // The new object is an article, and asking it for IID_IVyxContact gives the contact view. A
  // false result from GetContact is what leads to the empty answer.
  return NewElementOrNone<CVyxArticle>(ROLE_SITE, IID_IVyxContact, pVal, [&](CVyxArticle& a) {
    a.Bind(m_link);
    return m_data.GetContact(a.Article());
  });
}
HRESULT CVyxRole::get_Description(BSTR* pVal) { return OutText(pVal, m_data.GetDescription()); }
HRESULT CVyxRole::put_Description(BSTR newVal) {
  return GuardedCall(ROLE_SITE, [&] { m_data.SetDescription(FromBstr(newVal)); });
}
HRESULT CVyxRole::get_GroupMembers(IVyxCollection** pVal) {
  return GuardNewObject<CVyxRoleCol>(ROLE_SITE, IID_IVyxCollection, reinterpret_cast<void**>(pVal),
                                     [&](CVyxRoleCol& col) {
                                       // The list gets its link first and its rows second; the
                                       // role objects it later creates are bound to this same
                                       // link.
                                       col.SetLink(m_link);
                                       m_data.GetGroupMembers(col.Col());
                                     });
}
HRESULT CVyxRole::get_Icon(LONG* pVal) { return OutValue(pVal, m_data.GetIcon()); }
HRESULT CVyxRole::put_Icon(LONG newVal) {
  // Only a number is stored, with no text to convert, so there is no guard. S_OK means that the
  // row held here was set, not that Update has run.
  m_data.SetIcon(newVal);
  return S_OK;
}
HRESULT CVyxRole::get_ID(LONG* pVal) { return OutValue(pVal, m_data.GetRoleID()); }
// VariantBool turns a C++ bool into the COM form, in which true is -1 and not 1. Clients that
// compare with VARIANT_TRUE depend on this.
HRESULT CVyxRole::get_IsCatAdmin(VARIANT_BOOL* pVal) { return OutValue(pVal, VariantBool(m_data.IsCatAdmin())); }
HRESULT CVyxRole::get_IsPublisher(VARIANT_BOOL* pVal) { return OutValue(pVal, VariantBool(m_data.IsPublisher())); }
HRESULT CVyxRole::get_ModifyInfo(IVyxModifyInfo** pVal) {
  return NewModifyInfo(ROLE_SITE, m_link, pVal, [&](QelDataMan::MModInfoEx& info) {
    m_data.GetModifyInfo(info);
    // A constant true, so the role hands out a record object whatever GetModifyInfo found.
    return true;
  });
}
HRESULT CVyxRole::get_Name(BSTR* pVal) { return OutText(pVal, m_data.GetName()); }
HRESULT CVyxRole::put_Name(BSTR newVal) {
  return GuardedCall(ROLE_SITE, [&] { m_data.SetName(FromBstr(newVal)); });
}
HRESULT CVyxRole::get_Notify(BSTR* pVal) { return OutText(pVal, m_data.GetNotify()); }
HRESULT CVyxRole::put_Notify(BSTR newVal) {
  return GuardedCall(ROLE_SITE, [&] { m_data.SetNotify(FromBstr(newVal)); });
}
HRESULT CVyxRole::get_Personal(VyxRolePersonal* pVal) { return OutValue(pVal, m_data.GetPersonal()); }
HRESULT CVyxRole::get_ThemeID(LONG* pVal) { return OutValue(pVal, m_data.GetTheme()); }
HRESULT CVyxRole::Update() {
  // The setters above do not call this themselves; a client sets what it needs and then calls
  // Update once.
  return GuardedCall(ROLE_SITE, [&] { m_data.Update(); });
}

// ---- permission.
HRESULT CVyxPermission::get_FlowControl(VyxFlowControlType* pVal) {
  return GuardedValue(PERMISSION_SITE, pVal, [&] { return m_data.GetFlowControl(); });
}
HRESULT CVyxPermission::put_FlowControl(VyxFlowControlType newVal) {
  return GuardedCall(PERMISSION_SITE, [&] { m_data.SetFlowControl(newVal); });
}
HRESULT CVyxPermission::get_ID(LONG* pVal) { return OutValue(pVal, m_data.GetPermID()); }
HRESULT CVyxPermission::get_ModifyInfo(IVyxModifyInfo** pVal) {
  return NewModifyInfo(PERMISSION_SITE, m_link, pVal, [&](QelDataMan::MModInfoEx& info) {
    m_data.GetModifyInfo(info);
    return true;
  });
}
// Clears the bit of value 8 from the stored rights before they go out: 24 (16 + 8) is shown as 16,
// 25 as 17, and 8 alone as 0. The qualified call names the version of GetPermission in the base
// class MPermissionBinder, whatever the row class declares itself. The cast to long lets the mask
// work on a plain number.
HRESULT CVyxPermission::get_Permission(VyxPermissionType* pVal) {
  // The reference right shows as bit 16 only.
  return GuardedValue(PERMISSION_SITE, pVal,
                      [&] { return static_cast<long>(m_data.MPermissionBinder::GetPermission()) & ~8L; });
}
HRESULT CVyxPermission::put_Permission(VyxPermissionType newVal) {
  // Nothing is masked on the way in: the value goes to SetPermission whole, so a client that sets
  // the bit of value 8 will not see that bit when it reads the property back.
  return GuardedCall(PERMISSION_SITE, [&] { m_data.SetPermission(newVal); });
}
HRESULT CVyxPermission::get_ReceiptDate(DATE* pVal) {
  return GuardedValue(PERMISSION_SITE, pVal, [&] { return m_data.GetReceiptDate(); });
}
HRESULT CVyxPermission::get_Role(IVyxRole** pVal) {
  // Builds a role object on the same link; get_RoleID is the cheaper way when the number is
  // enough.
  return NewRole(PERMISSION_SITE, m_link, pVal, [&](QelDataMan::MRoleEx& role) { m_data.GetRole(role); });
}
HRESULT CVyxPermission::get_RoleID(LONG* pVal) { return OutValue(pVal, m_data.GetRoleID()); }
HRESULT CVyxPermission::put_RoleID(LONG newVal) {
  // Sets the number alone. Whether such a role exists is not looked up at this point.
  m_data.SetRoleID(newVal);
  return S_OK;
}
HRESULT CVyxPermission::Update() {
  return GuardedCall(PERMISSION_SITE, [&] { m_data.Update(); });
}

// ---- category.
HRESULT CVyxCategory::get_Articles(VyxQueryArtType Type, IEnumerator** pVal) {
  // Hands out an enumerator directly, not a collection as the folder's get_Articles does, so the
  // caller can walk the articles but has no list object to read, add or remove through.
  return NewEnumerator<CVyxArticleEnum>(CATEGORY_SITE, m_link, pVal,
                                        [&](QelDataMan::MArticleEnum& items) { m_data.GetArticles(Type, items); });
}
HRESULT CVyxCategory::get_Children(IVyxCollection** pVal) {
  return GuardNewObject<CVyxCategoryCol>(CATEGORY_SITE, IID_IVyxCollection, reinterpret_cast<void**>(pVal),
                                         [&](CVyxCategoryCol& col) {
                                           // Link before rows, as for the group members of a role:
                                           // the child categories are bound to the link of the
                                           // list.
                                           col.SetLink(m_link);
                                           m_data.GetChildren(col.Col());
                                         });
}
HRESULT CVyxCategory::get_Color(LONG* pVal) { return OutValue(pVal, m_data.GetColor()); }
HRESULT CVyxCategory::put_Color(LONG newVal) {
  m_data.SetColor(newVal);
  return S_OK;
}
HRESULT CVyxCategory::get_HasChildren(VARIANT_BOOL* pVal) {
  // Guarded, unlike the getters of plain fields around it.
  return GuardedValue(CATEGORY_SITE, pVal, [&] { return VariantBool(m_data.IsHasChildren()); });
}
HRESULT CVyxCategory::get_ID(LONG* pVal) { return OutValue(pVal, m_data.GetID()); }
HRESULT CVyxCategory::get_ModifyInfo(IVyxModifyInfo** pVal) {
  return NewModifyInfo(CATEGORY_SITE, m_link, pVal, [&](QelDataMan::MModInfoEx& info) {
    m_data.GetModifyInfo(info);
    return true;
  });
}
HRESULT CVyxCategory::get_Name(BSTR* pVal) { return OutText(pVal, m_data.GetName()); }
HRESULT CVyxCategory::put_Name(BSTR newVal) {
  return GuardedCall(CATEGORY_SITE, [&] { m_data.SetName(FromBstr(newVal)); });
}
HRESULT CVyxCategory::get_Parent(LONG* pVal) { return OutValue(pVal, m_data.GetParentID()); }
HRESULT CVyxCategory::put_Parent(LONG newVal) {
  // The parent is given by its ID and stored in the row only; this call does not touch the lists
  // of children already handed out.
  m_data.SetParentID(newVal);
  return S_OK;
}
HRESULT CVyxCategory::get_Shape(Shape* pVal) { return OutValue(pVal, m_data.GetShape()); }
HRESULT CVyxCategory::put_Shape(Shape newVal) {
  m_data.SetShape(newVal);
  return S_OK;
}
// The interface says Synonym while the data manager spells it Synonim; a search for one spelling
// misses the other.
HRESULT CVyxCategory::get_Synonym(LONG* pVal) { return OutValue(pVal, m_data.GetSynonim()); }
HRESULT CVyxCategory::put_Synonym(LONG newVal) {
  m_data.SetSynonim(newVal);
  return S_OK;
}
HRESULT CVyxCategory::get_Type(CatType* pVal) { return OutValue(pVal, m_data.GetType()); }
HRESULT CVyxCategory::put_Type(CatType newVal) {
  m_data.SetType(newVal);
  return S_OK;
}
HRESULT CVyxCategory::get_ValueB(LONG Key, VARIANT_BOOL* pVal) {
  return GuardedValue(CATEGORY_SITE, pVal, [&] { return VariantBool(m_data.GetValueB(Key)); });
}
HRESULT CVyxCategory::put_ValueB(LONG Key, VARIANT_BOOL newVal) {
  // Only VARIANT_TRUE (-1) is stored as true; a client that passes 1 stores false. The folder and
  // document setters differ, as they take any nonzero value.
  return GuardedCall(CATEGORY_SITE, [&] { m_data.SetValueB(Key, newVal == VARIANT_TRUE); });
}
HRESULT CVyxCategory::get_ValueL(LONG Key, LONG* pVal) {
  return GuardedValue(CATEGORY_SITE, pVal, [&] { return m_data.GetValueL(Key); });
}
HRESULT CVyxCategory::put_ValueL(LONG Key, LONG newVal) {
  return GuardedCall(CATEGORY_SITE, [&] { m_data.SetValueL(Key, newVal); });
}
HRESULT CVyxCategory::Update() {
  return GuardedCall(CATEGORY_SITE, [&] { m_data.Update(); });
}

// ---- lists.
HRESULT CVyxRoleCol::GetEnumerator(IEnumerator** ppEnum) {
  // The new enumerator carries m_link and m_col fills its items, so the enumerator has what it
  // needs to create role objects by itself.
  return NewEnumerator<CVyxRoleEnum>(ROLE_SITE, m_link, ppEnum,
                                     [&](QelDataMan::MRoleEnum& items) { m_col.GetEnumerator(items); });
}
HRESULT CVyxRoleCol::Read(LONG ID, IDispatch** ppObj) {
  return NewElementOrNone<CVyxRole>(ROLE_SITE, IID_IDispatch, ppObj, [&](CVyxRole& role) {
    role.Bind(m_link);
    // An unknown role ID is an error (12003) here, so the empty answer of NewElementOrNone does
    // not occur and the line below is reached only with a row that was found. The permission and
    // category lists treat an unknown ID differently.
    if (!m_col.Read(ID, role.Data())) QelDataMan::ThrowEnumError(12003);
    return true;
  });
}
HRESULT CVyxRoleCol::Find(BSTR Parameter, VyxFindType FindType, IEnumerator** ppEnum) {
  return NewEnumerator<CVyxRoleEnum>(ROLE_SITE, m_link, ppEnum, [&](QelDataMan::MRoleEnum& items) {
    // FindType tells the data manager how to read the text. The matches go to a new enumerator and
    // the list itself is not replaced.
    m_col.Find(FromBstr(Parameter), FindType, items);
  });
}

HRESULT CVyxPermissionCol::GetEnumerator(IEnumerator** ppEnum) {
  return NewEnumerator<CVyxPermissionEnum>(PERMISSION_SITE, m_link, ppEnum,
                                           [&](QelDataMan::MPermissionEnum& items) { m_col.GetEnumerator(items); });
}
HRESULT CVyxPermissionCol::New(IDispatch** ppObj) {
  // There is no "none" case for a new element, so this uses GuardNewObject and not
  // NewElementOrNone as Read does.
  return GuardNewObject<CVyxPermission>(PERMISSION_SITE, IID_IDispatch, reinterpret_cast<void**>(ppObj),
                                        [&](CVyxPermission& p) {
                                          p.Bind(m_link);
                                          m_col.New(p.Data());
                                        });
}
HRESULT CVyxPermissionCol::Read(LONG ID, IDispatch** ppObj) {
  return NewElementOrNone<CVyxPermission>(PERMISSION_SITE, IID_IDispatch, ppObj, [&](CVyxPermission& p) {
    p.Bind(m_link);
    // The result of the read decides the answer: false gives S_OK with no object, where the role
    // list would raise an error. Clients must check the pointer and not just the result code.
    return m_col.Read(ID, p.Data());
  });
}
HRESULT CVyxPermissionCol::Find(BSTR Parameter, VyxFindType FindType, IEnumerator** ppEnum) {
  return NewEnumerator<CVyxPermissionEnum>(PERMISSION_SITE, m_link, ppEnum, [&](QelDataMan::MPermissionEnum& items) {
    m_col.Find(FromBstr(Parameter), FindType, items);
  });
}
// The flag that the shared collection interface passes has no name here because it is ignored:
// every value leads to the same removal by ID.
HRESULT CVyxPermissionCol::Remove(LONG ID, short) {
  return GuardedCall(PERMISSION_SITE, [&] { m_col.Remove(ID); });
}

HRESULT CVyxCategoryCol::GetEnumerator(IEnumerator** ppEnum) {
  // Same job as in the other two lists, though the category collection calls it GetEnum.
  return NewEnumerator<CVyxCategoryEnum>(CATEGORY_SITE, m_link, ppEnum,
                                         [&](QelDataMan::MCategoryEnum& items) { m_col.GetEnum(items); });
}
HRESULT CVyxCategoryCol::New(IDispatch** ppObj) {
  return GuardNewObject<CVyxCategory>(CATEGORY_SITE, IID_IDispatch, reinterpret_cast<void**>(ppObj),
                                      [&](CVyxCategory& c) {
                                        c.Bind(m_link);
                                        // The collection prepares the row of the new category
                                        // after the object has its link; the client then sets the
                                        // fields through the object.
                                        m_col.New(c.Data());
                                      });
}
HRESULT CVyxCategoryCol::Add(IDispatch* pObj) {
  // Add needs the row inside the object, so only a category made by this server will do; for any
  // other object the call ends with E_POINTER and the list is unchanged.
  CVyxCategory* category = ImplOf<CVyxCategory>(pObj);
  if (!category) return E_POINTER;
  return GuardedCall(CATEGORY_SITE, [&] { m_col.Add(category->Row()); });
}
HRESULT CVyxCategoryCol::Read(LONG ID, IDispatch** ppObj) {
  return NewElementOrNone<CVyxCategory>(CATEGORY_SITE, IID_IDispatch, ppObj, [&](CVyxCategory& c) {
    c.Bind(m_link);
    // As with permissions, an ID that is not found gives S_OK and no object.
    return m_col.Read(ID, c.Data());
  });
}
HRESULT CVyxCategoryCol::Remove(LONG ID, short) {
  // The second parameter is ignored here as well; only the ID counts.
  return GuardedCall(CATEGORY_SITE, [&] { m_col.Remove(ID); });
}
// Answers from the collection itself, not from one of its categories, so it does not depend on the
// list having any elements.
HRESULT CVyxCategoryCol::get_ParentID(LONG* pVal) { return OutValue(pVal, m_col.GetParentID()); }

}  // namespace VyxMan
