// The theme object and the theme collection.
#include "vyxman/ThemeObjects.h"

namespace VyxMan {

// Puts the COM theme object and theme collection over the data manager's classes. CVyxTheme holds
// one theme by value: simple row fields are read and set directly, while members that reach the
// data manager run inside a guard. CVyxThemeCol creates theme objects, binds each to the manager
// link and lets the data manager's collection fill it, or wraps a whole result in an enumerator. A
// theme has to be bound before its guarded members are of use.
#define THEME_SITE VYX_GUARD_SITE("Group.cpp")
// Collection members pass this site to their guards, so the two classes report under different
// names although they share one source.
#define THEMECOL_SITE VYX_GUARD_SITE("VyxThemeCol.cpp")

HRESULT CVyxTheme::QueryInterface(REFIID riid, void** ppv) {
  return QueryDual<IVyxTheme>(this, this, this, IID_IVyxTheme, riid, ppv);
}

// Stores the link together with the data manager it leads to, so the theme keeps both for its
// later calls.
void CVyxTheme::Bind(const CManagerLink& link) {
  m_link = link;
  m_theme.Initialize(link.Man());
}

void CVyxTheme::Assign(const CManagerLink& link, const QelDataMan::MThemeEx& theme) {
  // The copy comes first because it replaces the whole member; assigned after Bind, it would
  // overwrite what Initialize had just set up.
  m_theme = theme;
  Bind(link);
}

// ---- fields of the row (no guard).
HRESULT CVyxTheme::get_Dirty(VyxThemeDirty* pVal) { return OutValue(pVal, m_theme.GetDirty()); }
HRESULT CVyxTheme::get_DoSync(VARIANT_BOOL* pVal) { return OutValue(pVal, VariantBool(m_theme.IsDoSync())); }
HRESULT CVyxTheme::put_DoSync(VARIANT_BOOL newVal) {
  // Any nonzero value switches the field on, so a client's 1 counts like VARIANT_TRUE, which is
  // -1. put_Favorite follows the same rule.
  m_theme.SetDoSync(newVal != 0);
  return S_OK;
}
HRESULT CVyxTheme::put_Favorite(VARIANT_BOOL newVal) {
  m_theme.SetFavorite(newVal != 0);
  return S_OK;
}
HRESULT CVyxTheme::get_Favorite(VARIANT_BOOL* pVal) { return OutValue(pVal, VariantBool(m_theme.IsFavorite())); }
HRESULT CVyxTheme::get_Flags(GroupFlags* pVal) { return OutValue(pVal, m_theme.GetFlags()); }
HRESULT CVyxTheme::get_Icon(BSTR* pVal) { return OutText(pVal, m_theme.GetIcon()); }
HRESULT CVyxTheme::put_Icon(BSTR newVal) {
  m_theme.SetIcon(FromBstr(newVal));
  return S_OK;
}
HRESULT CVyxTheme::get_ID(LONG* pVal) { return OutValue(pVal, m_theme.GetThemeID()); }
HRESULT CVyxTheme::get_InviteOnly(VARIANT_BOOL* pVal) {
  return OutValue(pVal, VariantBool(m_theme.IsInvitationOnly()));
}
HRESULT CVyxTheme::get_LastSyncDate(DATE* pVal) { return OutValue(pVal, m_theme.GetLastSyncDate()); }
HRESULT CVyxTheme::get_Name(BSTR* pVal) { return OutText(pVal, m_theme.GetName()); }
HRESULT CVyxTheme::put_Name(BSTR newVal) {
  m_theme.SetName(FromBstr(newVal));
  return S_OK;
}
HRESULT CVyxTheme::put_Password(BSTR newVal) {
  m_theme.SetPassword(FromBstr(newVal));  // keeps the digest only
  return S_OK;
}
HRESULT CVyxTheme::get_Server(BSTR* pVal) { return OutText(pVal, m_theme.GetServer()); }
HRESULT CVyxTheme::get_Title(BSTR* pVal) { return OutText(pVal, m_theme.GetTitle()); }
HRESULT CVyxTheme::put_Title(BSTR newVal) {
  m_theme.SetTitle(FromBstr(newVal));
  return S_OK;
}
HRESULT CVyxTheme::get_Type(ThemeType* pVal) { return OutValue(pVal, m_theme.GetType()); }
HRESULT CVyxTheme::get_UserID(BSTR* pVal) { return OutText(pVal, m_theme.GetUserID()); }
HRESULT CVyxTheme::put_UserID(BSTR newVal) {
  m_theme.GetServIdent().SetLogin(FromBstr(newVal));  // lower case
  return S_OK;
}
// Guarded, unlike its neighbours in this group. The out text is nulled beforehand, so a failure
// inside the guard cannot leave an undefined pointer with the client.
HRESULT CVyxTheme::get_ServerFull(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return Guard(THEME_SITE, [&] { return OutText(pVal, m_theme.GetServerFull()); });
}

// ---- members over the data manager.
HRESULT CVyxTheme::get_CurrentRoleID(LONG* pVal) {
  // Null is refused before the guard is entered, so a bad pointer costs no call to the data
  // manager.
  if (!pVal) return E_POINTER;
  return Guard(THEME_SITE, [&] { return OutValue(pVal, m_theme.GetCurrentRoleID()); });
}
HRESULT CVyxTheme::get_DataDir(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return Guard(THEME_SITE, [&] { return OutText(pVal, m_theme.GetDataDir()); });
}
HRESULT CVyxTheme::put_DataDir(BSTR newVal) {
  return Guard(THEME_SITE, [&] {
    // Takes the setter ending in User, as put_Flags and the two server setters do. These run
    // guarded, whereas put_Name or put_Icon set the row's field directly.
    m_theme.SetDataDirUser(FromBstr(newVal));
    return S_OK;
  });
}
HRESULT CVyxTheme::put_Flags(GroupFlags newVal) {
  return Guard(THEME_SITE, [&] {
    m_theme.SetFlagsUser(newVal);
    return S_OK;
  });
}
HRESULT CVyxTheme::get_LocalSyncNeed(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Guard(THEME_SITE, [&] { return OutValue(pVal, VariantBool(m_theme.IsLocalSyncNeed())); });
}
HRESULT CVyxTheme::get_OnlineKey(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return Guard(THEME_SITE, [&] { return OutText(pVal, m_theme.GetOnlineKey()); });
}
HRESULT CVyxTheme::get_ReadOnly(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Guard(THEME_SITE, [&] { return OutValue(pVal, VariantBool(m_theme.IsReadOnly())); });
}
// The text and LONG forms of a setting are separate calls in the data manager; Key is passed
// through unchecked by this layer.
HRESULT CVyxTheme::get_Setting(LONG Key, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return Guard(THEME_SITE, [&] { return OutText(pVal, m_theme.GetSetting(Key)); });
}
HRESULT CVyxTheme::put_Setting(LONG Key, BSTR newVal) {
  return Guard(THEME_SITE, [&] {
    m_theme.SetSetting(Key, FromBstr(newVal));
    return S_OK;
  });
}
// Leaves the value for a missing setting to the data manager; GetSettingL below lets the caller
// name it instead.
HRESULT CVyxTheme::get_SettingL(LONG Key, LONG* pVal) {
  if (!pVal) return E_POINTER;
  return Guard(THEME_SITE, [&] { return OutValue(pVal, m_theme.GetSettingL(Key)); });
}
HRESULT CVyxTheme::put_SettingL(LONG Key, LONG newVal) {
  return Guard(THEME_SITE, [&] {
    m_theme.SetSettingL(Key, newVal);
    return S_OK;
  });
}
HRESULT CVyxTheme::put_Server(BSTR newVal) {
  return Guard(THEME_SITE, [&] {
    m_theme.SetServerUser(FromBstr(newVal));
    return S_OK;
  });
}
HRESULT CVyxTheme::BackupDba(BSTR FileName) {
  return Guard(THEME_SITE, [&] {
    m_theme.BackupDba(FromBstr(FileName));
    return S_OK;
  });
}
// The second argument is unnamed and ignored, so every value a client passes there has the same
// effect.
HRESULT CVyxTheme::Clean(IVyxThemeCleanType Type, LONG) {
  return Guard(THEME_SITE, [&] {
    m_theme.Clean(Type);
    return S_OK;
  });
}
// Differs from the property above only in DefValue, which is handed to the two-argument overload.
HRESULT CVyxTheme::GetSettingL(LONG Key, LONG DefValue, LONG* pVal) {
  if (!pVal) return E_POINTER;
  return Guard(THEME_SITE, [&] { return OutValue(pVal, m_theme.GetSettingL(Key, DefValue)); });
}
HRESULT CVyxTheme::InviteUser(BSTR Email, BSTR Comment, BSTR Lang) {
  return Guard(THEME_SITE, [&] {
    m_theme.InviteUser(FromBstr(Email), FromBstr(Comment), FromBstr(Lang));
    return S_OK;
  });
}
HRESULT CVyxTheme::MakeLocal() {
  return Guard(THEME_SITE, [&] {
    m_theme.MakeLocal();
    return S_OK;
  });
}
HRESULT CVyxTheme::MarkDiscTopic() {
  return Guard(THEME_SITE, [&] {
    m_theme.MarkDiscTopic();
    return S_OK;
  });
}
HRESULT CVyxTheme::PublishTheme(BSTR Name, LONG Server) {
  return Guard(THEME_SITE, [&] {
    m_theme.PublishTheme(FromBstr(Name), Server);
    return S_OK;
  });
}
// Uses the overload that takes a number; put_Server calls the one that takes text. The argument's
// type alone decides between them.
HRESULT CVyxTheme::SetServer(LONG ServerID) {
  return Guard(THEME_SITE, [&] {
    m_theme.SetServerUser(ServerID);
    return S_OK;
  });
}
// No setter in this class calls Update, so a client that changes several fields decides itself
// when it happens.
HRESULT CVyxTheme::Update() {
  return Guard(THEME_SITE, [&] {
    m_theme.Update();
    return S_OK;
  });
}

// ---- the collection.
HRESULT CVyxThemeCol::GetEnumerator(IEnumerator** ppEnum) {
  return NewEnumerator<CVyxThemeEnum>(THEMECOL_SITE, m_link, ppEnum,
                                      [&](QelDataMan::MThemeEnum& items) { m_col.GetEnumerator(items); });
}
HRESULT CVyxThemeCol::New(IDispatch** ppObj) {
  return GuardNewObject<CVyxTheme>(THEMECOL_SITE, IID_IDispatch, reinterpret_cast<void**>(ppObj), [&](CVyxTheme& t) {
    // Bind must come before the collection fills the theme, since it gives the theme the data
    // manager to work with. Read keeps the same order.
    t.Bind(m_link);
    m_col.New(t.Theme());
  });
}
HRESULT CVyxThemeCol::Read(LONG ID, IDispatch** ppObj) {
  return NewElementOrNone<CVyxTheme>(THEMECOL_SITE, IID_IDispatch, ppObj, [&](CVyxTheme& t) {
    t.Bind(m_link);
    // Returns the collection's answer instead of dropping it, so NewElementOrNone can tell a theme
    // that was read from an ID that has none.
    return m_col.Read(ID, t.Theme());
  });
}
// Works like GetEnumerator with a filtered list. The search text is converted inside the callback,
// within the reach of its guard.
HRESULT CVyxThemeCol::Find(BSTR Parameter, VyxFindType FindType, IEnumerator** ppEnum) {
  return NewEnumerator<CVyxThemeEnum>(THEMECOL_SITE, m_link, ppEnum, [&](QelDataMan::MThemeEnum& items) {
    m_col.Find(FromBstr(Parameter), FindType, items);
  });
}
// DeleteFlag goes to the data manager as it is; its values have no meaning in this layer.
HRESULT CVyxThemeCol::Remove(LONG ID, short DeleteFlag) {
  return Guard(THEMECOL_SITE, [&] {
    m_col.Remove(ID, DeleteFlag);
    return S_OK;
  });
}

}  // namespace VyxMan
