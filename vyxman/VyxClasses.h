// The classes of the server. The two creatable ones (manager, synchronizer) are made
// by the factories of the object map; all others only by the members that return them.
// Every object handed out holds a counted reference to the manager object whose data
// manager it is bound to (CManagerLink), so releasing the manager first never leaves
// an object with a destroyed data manager.
#pragma once

#include <memory>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/services/NewArticleInit.h"
#include "platform/text/CString.h"
#include "vyxman/ErrorGuard.h"
#include "vyxman/VyxObject.h"

namespace VyxMan {

HRESULT CreateManager(REFIID riid, void** ppv);
HRESULT CreateSynchronizer(REFIID riid, void** ppv);

// QueryInterface of a server object: IUnknown, IDispatch and the dual interface at the
// interface's part, ISupportErrorInfo at its own, the implementation at its root.
template <class I>
HRESULT QueryDual(CVyxObjectRoot* root, I* dual, ISupportErrorInfo* errorInfo, REFIID iid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IVyxImplementation) {
    root->InternalAddRef();
    *ppv = root;
    return S_OK;
  }
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == iid) *ppv = dual;
  else if (riid == IID_ISupportErrorInfo) *ppv = errorInfo;
  else return E_NOINTERFACE;
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

// A text for the caller: a new BSTR.
BSTR NewBstr(const CString& text);
// A BSTR argument as text (null is empty).
inline CString FromBstr(BSTR text) { return CString(text ? text : u""); }
inline VARIANT_BOOL VariantBool(bool on) { return on ? VARIANT_TRUE : VARIANT_FALSE; }

// Out parameters: E_POINTER for a null one, else the value (a text as a new BSTR).
template <class T, class V>
HRESULT OutValue(T* out, V value) {
  if (!out) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}
inline HRESULT OutText(BSTR* out, const CString& text) {
  if (!out) return E_POINTER;
  *out = NewBstr(text);
  return S_OK;
}
// A getter over the data manager: the out parameter checked first, then read() inside
// the guard.
template <class T, class Read>
HRESULT GuardedValue(const GuardSite& site, T* out, Read&& read) {
  if (!out) return E_POINTER;
  return Guard(site, [&] { return OutValue(out, read()); });
}
template <class Read>
HRESULT GuardedText(const GuardSite& site, BSTR* out, Read&& read) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard(site, [&] { return OutText(out, read()); });
}
// A member without result over the data manager, inside the guard.
template <class Write>
HRESULT GuardedCall(const GuardSite& site, Write&& write) {
  return Guard(site, [&] {
    write();
    return S_OK;
  });
}

class CVyxManager;

// A counted reference to a manager object, and through it its data manager.
class CManagerLink {
 public:
  CManagerLink() = default;
  explicit CManagerLink(CVyxManager* manager);
  CManagerLink(const CManagerLink& other);
  CManagerLink& operator=(const CManagerLink& other);
  ~CManagerLink();

  // The data manager (null without a manager).
  QelDataMan::MManagerEx* Man() const;
  CVyxManager* Object() const { return m_manager; }

 private:
  CVyxManager* m_manager = nullptr;
};

class CVyxManager final : public CVyxObjectRoot, public ISupportErrorInfo, public IVyxManagerNotImpl<> {
 public:
  CVyxManager();
  ~CVyxManager() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxManager, IID_IVyxManager)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IVyxManager ? S_OK : S_FALSE; }

  HRESULT get_Articles(VyxQueryArtType Type, IVyxCollection** pVal) override;
  HRESULT get_Categories(CatType Type, IVyxCollection** pVal) override;
  HRESULT get_Roles(IVyxCollection** pVal) override;
  HRESULT get_CurrentTheme(IVyxTheme** pVal) override;
  HRESULT get_DataDir(BSTR* pVal) override;
  HRESULT put_DataDir(BSTR newVal) override;
  HRESULT get_DefaultServer(LONG* pVal) override;
  HRESULT get_DefaultThemeTop(IVyxFolder** pVal) override;
  HRESULT put_DefaultThemeTop(IVyxFolder* newVal) override;
  HRESULT put_DefaultServer(LONG newVal) override;
  HRESULT get_InstMembers(IVyxCollection** pVal) override;
  HRESULT get_Themes(IVyxCollection** pVal) override;
  HRESULT get_Server(BSTR* pVal) override;
  HRESULT get_Servers(IVyxCollection** pVal) override;
  HRESULT get_SettingL(LONG Key, LONG* pVal) override;
  HRESULT put_SettingL(LONG Key, LONG newVal) override;
  HRESULT CalcMD5(BSTR File, BSTR* pMD5) override;
  HRESULT FindXML(BSTR XMLQuery, IEnumerator** ppEnum) override;
  HRESULT FindXMLThemes(FindXMLThemesType Theme, BSTR XMLQuery, IEnumerator** ppEnum) override;
  HRESULT ImportArticle(LONG ArticleID, ImportArticleType Type, LONG* pNewID) override;
  HRESULT ItemsCounter(FindXMLThemesType Theme, VyxQueryCode Code, BSTR* pCounter) override;
  HRESULT Login(LONG GroupID, VARIANT_BOOL MarkLastUsed) override;
  HRESULT Logout(LogoutType Type) override;
  HRESULT NewObject(VyxObjType Type, IDispatch** ppObj) override;
  HRESULT Open(BSTR FileName) override;
  HRESULT ReadArtGUID(BSTR GUID, ReadArtGUIDType Type, IVyxArticle** ppArt) override;
  HRESULT ImportCategories(LONG SourceTheme, LONG DestTheme) override;
  HRESULT CleanBusyPlan() override;
  HRESULT get_SettingS(LONG Key, BSTR* pVal) override;
  HRESULT put_SettingS(LONG Key, BSTR newVal) override;
  HRESULT ShowNewItemDlg(LONG hParentWnd, NewItemDlgType Type, BSTR Title, IVyxShowNewItemDlgInit** ppInit) override;
  HRESULT ShowNewItemDlgXML(LONG hParentWnd, BSTR XMLInit, IVyxShowNewItemDlgInit** ppInit) override;

  QelDataMan::MManagerEx& Man() { return *m_man; }
  CManagerLink Link() { return CManagerLink(this); }

 private:
  // FindXML (in the current theme) and FindXMLThemes (in the scope): an enumerator of
  // articles when the query document asks for articles, else of themes.
  HRESULT FindXMLIn(bool scoped, long scope, BSTR XMLQuery, IEnumerator** ppEnum);
  HRESULT HandOutArticles(QelDataMan::MArticleEnum& articles, IEnumerator** ppEnum);
  // NewObject 7 (the full-text search).
  HRESULT NewSearch(IDispatch** ppObj);
  // NewObject 8 (a busy period) and 9 (the list of them).
  HRESULT NewBusyPlan(bool list, IDispatch** ppObj);
  // The new-item dialog's answer: null when cancelled; else this manager logged into
  // the chosen theme and a result object owning the choice.
  HRESULT HandOutNewItem(SendToKelmirWiz::CNewArticleInitPtr choice, IVyxShowNewItemDlgInit** ppInit);

  std::unique_ptr<QelDataMan::MManagerEx> m_man;
};

inline QelDataMan::MManagerEx* CManagerLink::Man() const { return m_manager ? &m_manager->Man() : nullptr; }

// What the user chose in the new-item dialog, applied to an article by Init. Made only
// after a confirmed dialog: it always holds a choice.
class CVyxShowNewItemDlgInit final : public CVyxObjectRoot,
                                     public ISupportErrorInfo,
                                     public IVyxShowNewItemDlgInitNotImpl<> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxShowNewItemDlgInit, IID_IVyxShowNewItemDlgInit)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IID_IVyxShowNewItemDlgInit ? S_OK : S_FALSE;
  }

  void Take(const CManagerLink& link, SendToKelmirWiz::CNewArticleInitPtr choice);

  HRESULT get_Title(BSTR* pVal) override;
  HRESULT get_Type(NewItemDlgType* pVal) override;
  HRESULT Init(IDispatch* pObj) override;

 private:
  CManagerLink m_link;
  SendToKelmirWiz::CNewArticleInitPtr m_choice;
};

// A theme of the database (filled by the members that hand one out).
class CVyxTheme final : public CVyxObjectRoot, public ISupportErrorInfo, public IVyxThemeNotImpl<> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxTheme, IID_IVyxTheme)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IVyxTheme ? S_OK : S_FALSE; }

  // Binds the object to the manager and takes a copy of the row.
  void Assign(const CManagerLink& link, const QelDataMan::MThemeEx& theme);
  void Bind(const CManagerLink& link);
  QelDataMan::MThemeEx& Theme() { return m_theme; }
  const QelDataMan::MThemeEx& Row() const { return m_theme; }

  HRESULT get_CurrentRole(IVyxRole** pVal) override;
  HRESULT get_CurrentRoleID(LONG* pVal) override;
  HRESULT get_GroupRole(IVyxRole** pVal) override;
  HRESULT get_ModifyInfo(IVyxModifyInfo** pVal) override;
  HRESULT get_SpecialArt(SpecialArtType Type, IVyxArticle** pVal) override;
  HRESULT put_SpecialArt(SpecialArtType Type, IVyxArticle* newVal) override;
  HRESULT get_DataDir(BSTR* pVal) override;
  HRESULT put_DataDir(BSTR newVal) override;
  HRESULT get_Dirty(VyxThemeDirty* pVal) override;
  HRESULT get_DoSync(VARIANT_BOOL* pVal) override;
  HRESULT put_DoSync(VARIANT_BOOL newVal) override;
  HRESULT put_Favorite(VARIANT_BOOL newVal) override;
  HRESULT get_Favorite(VARIANT_BOOL* pVal) override;
  HRESULT put_Flags(GroupFlags newVal) override;
  HRESULT get_Flags(GroupFlags* pVal) override;
  HRESULT get_Icon(BSTR* pVal) override;
  HRESULT put_Icon(BSTR newVal) override;
  HRESULT get_ID(LONG* pVal) override;
  HRESULT get_InviteOnly(VARIANT_BOOL* pVal) override;
  HRESULT get_LastSyncDate(DATE* pVal) override;
  HRESULT get_LocalSyncNeed(VARIANT_BOOL* pVal) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT put_Name(BSTR newVal) override;
  HRESULT get_OnlineKey(BSTR* pVal) override;
  HRESULT put_Password(BSTR newVal) override;
  HRESULT get_ReadOnly(VARIANT_BOOL* pVal) override;
  HRESULT get_Setting(LONG Key, BSTR* pVal) override;
  HRESULT put_Setting(LONG Key, BSTR newVal) override;
  HRESULT get_SettingL(LONG Key, LONG* pVal) override;
  HRESULT put_SettingL(LONG Key, LONG newVal) override;
  HRESULT get_Server(BSTR* pVal) override;
  HRESULT put_Server(BSTR newVal) override;
  HRESULT get_ServerFull(BSTR* pVal) override;
  HRESULT get_Title(BSTR* pVal) override;
  HRESULT put_Title(BSTR newVal) override;
  HRESULT get_Type(ThemeType* pVal) override;
  HRESULT get_UserID(BSTR* pVal) override;
  HRESULT put_UserID(BSTR newVal) override;
  HRESULT BackupDba(BSTR FileName) override;
  HRESULT Clean(IVyxThemeCleanType Type, LONG Param) override;
  HRESULT GetSettingL(LONG Key, LONG DefValue, LONG* pVal) override;
  HRESULT InviteUser(BSTR Email, BSTR Comment, BSTR Lang) override;
  HRESULT MakeLocal() override;
  HRESULT MarkDiscTopic() override;
  HRESULT PublishTheme(BSTR Name, LONG Server) override;
  HRESULT SetServer(LONG ServerID) override;
  HRESULT Update() override;

 private:
  CManagerLink m_link;
  QelDataMan::MThemeEx m_theme;
};

}  // namespace VyxMan
