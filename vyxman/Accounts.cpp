// Busy plans, instant members and servers, with their lists.
#include "vyxman/EntityObjects.h"
#include "vyxman/ThemeObjects.h"

namespace VyxMan {

// The sites carry one file name per kind of object, although all three kinds are implemented here;
// a new member should pass the site of its own kind.
#define BUSYPLAN_SITE VYX_GUARD_SITE("BusyPlan.cpp")
#define INSTMEMBER_SITE VYX_GUARD_SITE("InstMember.cpp")
#define SERVER_SITE VYX_GUARD_SITE("Server.cpp")

// ---- busy plan.
HRESULT CVyxBusyPlan::get_ID(LONG* pVal) { return OutValue(pVal, m_data.BPlanID); }
HRESULT CVyxBusyPlan::get_GUID(BSTR* pVal) { return OutText(pVal, m_data.GetGUID()); }
// FromBstr runs inside the lambda, so a failure while converting the text falls under the guard
// just like one from SetGUID.
HRESULT CVyxBusyPlan::put_GUID(BSTR newVal) {
  return GuardedCall(BUSYPLAN_SITE, [&] { m_data.SetGUID(FromBstr(newVal)); });
}
HRESULT CVyxBusyPlan::get_Start(DATE* pVal) { return OutValue(pVal, m_data.GetFrom()); }
HRESULT CVyxBusyPlan::put_Start(DATE newVal) {
  return GuardedCall(BUSYPLAN_SITE, [&] { m_data.SetFrom(newVal); });
}
HRESULT CVyxBusyPlan::get_End(DATE* pVal) { return OutValue(pVal, m_data.GetUntill()); }
HRESULT CVyxBusyPlan::put_End(DATE newVal) {
  return GuardedCall(BUSYPLAN_SITE, [&] { m_data.SetUntill(newVal); });
}
// The answer comes from the manager behind m_link, not from m_data, so it doesn't depend on this
// plan's start and end. The object must have been bound to a link before.
HRESULT CVyxBusyPlan::get_IsSetWorkingTime(VARIANT_BOOL* pVal) {
  return GuardedValue(BUSYPLAN_SITE, pVal, [&] { return VariantBool(QelDataMan::IsSetWorkingTime(m_link.Man())); });
}
HRESULT CVyxBusyPlan::get_IsSetWorkingDays(VARIANT_BOOL* pVal) {
  return GuardedValue(BUSYPLAN_SITE, pVal, [&] { return VariantBool(QelDataMan::IsSetWorkingDays(m_link.Man())); });
}
HRESULT CVyxBusyPlan::Delete() {
  return GuardedCall(BUSYPLAN_SITE, [&] { m_data.Delete(); });
}
// Whether the GUID was found goes out through pFound; the HRESULT is left for failures of the call
// itself.
HRESULT CVyxBusyPlan::Read(BSTR GUID, VARIANT_BOOL* pFound) {
  return GuardedValue(BUSYPLAN_SITE, pFound, [&] { return VariantBool(m_data.Read(FromBstr(GUID))); });
}
HRESULT CVyxBusyPlan::Update() {
  return GuardedCall(BUSYPLAN_SITE, [&] { m_data.Update(); });
}
// Hands both times straight to the data manager. The plan's own from and until values in m_data
// aren't touched here, so get_Start and get_End are no way to read the working time back.
HRESULT CVyxBusyPlan::SetWorkingTime(DATE Start, DATE End) {
  return GuardedCall(BUSYPLAN_SITE, [&] { QelDataMan::SetWorkingTime(m_link.Man(), Start, End); });
}
HRESULT CVyxBusyPlan::SetWorkingDays(VyxWeekDays Days) {
  return GuardedCall(BUSYPLAN_SITE, [&] { QelDataMan::SetWorkingDays(m_link.Man(), Days); });
}

// ---- instant member.
HRESULT CVyxInstMember::get_AccountID(LONG* pVal) { return OutValue(pVal, m_data.GetAccountID()); }
// Only a number is passed on, with no text to convert, so there is no guard. If the setter ever
// gains work that can throw, it needs GuardedCall as in put_Name.
HRESULT CVyxInstMember::put_AccountID(LONG newVal) {
  m_data.SetAccountID(newVal);
  return S_OK;
}
HRESULT CVyxInstMember::get_Name(BSTR* pVal) { return OutText(pVal, m_data.GetName()); }
HRESULT CVyxInstMember::put_Name(BSTR newVal) {
  return GuardedCall(INSTMEMBER_SITE, [&] { m_data.SetName(FromBstr(newVal)); });
}
// Theme is an input: the role belongs to the member within that theme, so one member can give
// different results for different themes.
HRESULT CVyxInstMember::get_RoleID(LONG Theme, LONG* pVal) {
  return GuardedValue(INSTMEMBER_SITE, pVal, [&] { return m_data.GetRoleID(Theme); });
}
// GetSkype is called from within the guard, whereas get_Name evaluates its getter as a plain
// argument outside any guard. Keep that difference in mind when changing what a getter does.
HRESULT CVyxInstMember::get_Skype(BSTR* pVal) {
  return GuardedText(INSTMEMBER_SITE, pVal, [&] { return m_data.GetSkype(); });
}
HRESULT CVyxInstMember::get_Themes(IEnumerator** pVal) {
  return NewEnumerator<CVyxThemeEnum>(INSTMEMBER_SITE, m_link, pVal,
                                      [&](QelDataMan::MThemeEnum& items) { m_data.GetThemes(items); });
}
HRESULT CVyxInstMember::Update() {
  return GuardedCall(INSTMEMBER_SITE, [&] { m_data.Update(); });
}

// ---- server.
HRESULT CVyxServer::get_ID(LONG* pVal) { return OutValue(pVal, m_data.GetServerID()); }
HRESULT CVyxServer::get_Login(BSTR* pVal) { return OutText(pVal, m_data.GetLogin()); }
// The login is written through the object that GetServIdent returns, while get_Login asks m_data
// directly. Both paths have to reach the same login.
HRESULT CVyxServer::put_Login(BSTR newVal) {
  return GuardedCall(SERVER_SITE, [&] { m_data.GetServIdent().SetLogin(FromBstr(newVal)); });
}
HRESULT CVyxServer::get_Name(BSTR* pVal) { return OutText(pVal, m_data.GetName()); }
HRESULT CVyxServer::put_Name(BSTR newVal) {
  return GuardedCall(SERVER_SITE, [&] { m_data.SetName(FromBstr(newVal)); });
}
// The stored password isn't handed out: the caller gets an empty text when none is set and the
// fixed marker otherwise. A caller that copies all properties back will therefore pass the marker
// to put_Password, so SetPasswordUser has to be changed with that input in mind.
HRESULT CVyxServer::get_Password(BSTR* pVal) {
  return OutText(pVal, m_data.GetPassword().IsEmpty() ? CString() : CString(kStoredPasswordMarker));
}
HRESULT CVyxServer::put_Password(BSTR newVal) {
  return GuardedCall(SERVER_SITE, [&] { m_data.SetPasswordUser(FromBstr(newVal)); });
}
HRESULT CVyxServer::get_Server(BSTR* pVal) { return OutText(pVal, m_data.GetServer()); }
HRESULT CVyxServer::put_Server(BSTR newVal) {
  return GuardedCall(SERVER_SITE, [&] { m_data.SetServer(FromBstr(newVal)); });
}
HRESULT CVyxServer::Update() {
  return GuardedCall(SERVER_SITE, [&] { m_data.Update(); });
}

// ---- lists.
HRESULT CVyxBusyPlanCol::GetEnumerator(IEnumerator** ppEnum) {
  // The lambda fills the list from the collection, and m_link goes along so that the enumerator
  // has the same manager link as the collection.
  return NewEnumerator<CVyxBusyPlanEnum>(BUSYPLAN_SITE, m_link, ppEnum,
                                         [&](QelDataMan::MBusyPlanEnum& items) { m_col.GetEnumerator(items); });
}

HRESULT CVyxInstMemberCol::GetEnumerator(IEnumerator** ppEnum) {
  return NewEnumerator<CVyxInstMemberEnum>(INSTMEMBER_SITE, m_link, ppEnum,
                                           [&](QelDataMan::MInstMemberEnum& items) { m_col.GetEnumerator(items); });
}
HRESULT CVyxInstMemberCol::New(IDispatch** ppObj) {
  return GuardNewObject<CVyxInstMember>(INSTMEMBER_SITE, IID_IDispatch, reinterpret_cast<void**>(ppObj),
                                        [&](CVyxInstMember& m) {
                                          // The member gets its link before the collection fills
                                          // its data, the same order as in Read; keep it, so that
                                          // m_col works on an object that is already bound.
                                          m.Bind(m_link);
                                          m_col.New(m.Data());
                                        });
}
HRESULT CVyxInstMemberCol::Read(LONG ID, IDispatch** ppObj) {
  return NewElementOrNone<CVyxInstMember>(INSTMEMBER_SITE, IID_IDispatch, ppObj, [&](CVyxInstMember& m) {
    m.Bind(m_link);
    // The result of m_col.Read is returned to NewElementOrNone, which learns from it whether the
    // ID led to a member. New has no such outcome and uses GuardNewObject instead.
    return m_col.Read(ID, m.Data());
  });
}
// The second argument is unnamed and ignored, so a delete flag from the caller has no effect for
// this kind of object.
HRESULT CVyxInstMemberCol::Remove(LONG ID, short) {
  return GuardedCall(INSTMEMBER_SITE, [&] { m_col.Remove(ID); });
}

HRESULT CVyxServerCol::GetEnumerator(IEnumerator** ppEnum) {
  return NewEnumerator<CVyxServerEnum>(SERVER_SITE, m_link, ppEnum,
                                       [&](QelDataMan::MServerEnum& items) { m_col.GetEnumerator(items); });
}
HRESULT CVyxServerCol::New(IDispatch** ppObj) {
  return GuardNewObject<CVyxServer>(SERVER_SITE, IID_IDispatch, reinterpret_cast<void**>(ppObj), [&](CVyxServer& s) {
    // Link first, data second, as for instant members.
    s.Bind(m_link);
    m_col.New(s.Data());
  });
}
HRESULT CVyxServerCol::Read(LONG ID, IDispatch** ppObj) {
  return NewElementOrNone<CVyxServer>(SERVER_SITE, IID_IDispatch, ppObj, [&](CVyxServer& s) {
    s.Bind(m_link);
    return m_col.Read(ID, s.Data());
  });
}
HRESULT CVyxServerCol::Remove(LONG ID, short) {
  return GuardedCall(SERVER_SITE, [&] { m_col.Remove(ID); });
}

// ---- the manager's lists and objects of these kinds.
HRESULT CVyxManager::get_InstMembers(IVyxCollection** pVal) {
  return GuardNewObject<CVyxInstMemberCol>(VYX_GUARD_SITE("Manager.cpp"), IID_IVyxCollection,
                                           reinterpret_cast<void**>(pVal), [&](CVyxInstMemberCol& col) {
                                             // The link set here is the m_link that the collection
                                             // later binds to the elements from New and Read and
                                             // passes to its enumerators. Without it those objects
                                             // would have no manager to work with.
                                             col.SetLink(Link());
                                             m_man->GetInstMembers(col.Col());
                                           });
}
HRESULT CVyxManager::get_Servers(IVyxCollection** pVal) {
  return GuardNewObject<CVyxServerCol>(VYX_GUARD_SITE("Manager.cpp"), IID_IVyxCollection,
                                       reinterpret_cast<void**>(pVal), [&](CVyxServerCol& col) {
                                         col.SetLink(Link());
                                         m_man->GetServers(col.Col());
                                       });
}
// One entry point for two kinds of object: list chooses between the collection and a single plan.
// Both come back as IDispatch, so the caller must know which one was asked for.
HRESULT CVyxManager::NewBusyPlan(bool list, IDispatch** ppObj) {
  if (list)
    return GuardNewObject<CVyxBusyPlanCol>(VYX_GUARD_SITE("Manager.cpp"), IID_IDispatch,
                                           reinterpret_cast<void**>(ppObj), [&](CVyxBusyPlanCol& col) {
                                             // Runs first so that Initialize gets a manager whose
                                             // default is already open, and inside the lambda so
                                             // that a failure to open falls under the guard. The
                                             // lists of members and servers don't make this call
                                             // here.
                                             m_man->OpenDefaultIfNeeded();
                                             col.SetLink(Link());
                                             // No manager method fills this collection, as
                                             // GetServers does for servers, so it is given the
                                             // manager directly.
                                             col.Col().Initialize(m_man.get());
                                           });
  return GuardNewObject<CVyxBusyPlan>(VYX_GUARD_SITE("Manager.cpp"), IID_IDispatch, reinterpret_cast<void**>(ppObj),
                                      [&](CVyxBusyPlan& plan) {
                                        // A single plan needs the same opening step before it is
                                        // bound, since its working-time members go through the
                                        // manager of that link.
                                        m_man->OpenDefaultIfNeeded();
                                        plan.Bind(Link());
                                      });
}

}  // namespace VyxMan
