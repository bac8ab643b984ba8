// The manager object: coclass VyxManager, its own data manager instance.
#include <new>

#include "kelmirshare/datamanager/ReadOnlyScope.h"
#include "vyxman/ArticleObjects.h"
#include "vyxman/QueryObjects.h"
#include "vyxman/Synchronizer.h"
#include "vyxman/ThemeObjects.h"
#include "vyxman/VyxClasses.h"

namespace VyxMan {

#define MANAGER_SITE VYX_GUARD_SITE("Manager.cpp")

HRESULT CreateManager(REFIID riid, void** ppv) { return MakeObject<CVyxManager>(riid, ppv); }

// The length is passed explicitly, so text with embedded null characters is copied whole. Empty
// text gives an allocated BSTR of length 0, not a null pointer. The receiver owns the string and
// frees it with SysFreeString.
BSTR NewBstr(const CString& text) { return SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength())); }

// A link may be empty: with a null manager nothing is counted, and the other members test for null
// as well.
CManagerLink::CManagerLink(CVyxManager* manager) : m_manager(manager) {
  if (m_manager) m_manager->AddRef();
}
// Delegates to the constructor above, so each copy holds its own reference and can be destroyed
// independently.
CManagerLink::CManagerLink(const CManagerLink& other) : CManagerLink(other.m_manager) {}
CManagerLink& CManagerLink::operator=(const CManagerLink& other) {
  // The new reference is taken before the old one is dropped. If a link holding the last reference
  // is assigned to itself, the count goes 1, 2, 1; the other way round it would reach 0 and
  // destroy the manager in the middle of the assignment.
  if (other.m_manager) other.m_manager->AddRef();
  if (m_manager) m_manager->Release();
  m_manager = other.m_manager;
  return *this;
}
CManagerLink::~CManagerLink() {
  // May drop the last reference and so destroy the manager, which is why objects keep their link
  // longer than the data that uses it.
  if (m_manager) m_manager->Release();
}

CVyxManager::CVyxManager() : m_man(new QelDataMan::MManagerEx) {
  // A manager made for a report's script never changes data.
  if (QelDataMan::InReadOnlyScope()) m_man->KeepReadOnly();
}
CVyxManager::~CVyxManager() = default;

HRESULT CVyxManager::QueryInterface(REFIID riid, void** ppv) {
  return QueryDual<IVyxManager>(this, this, this, IID_IVyxManager, riid, ppv);
}

HRESULT CVyxManager::get_CurrentTheme(IVyxTheme** pVal) {
  return NewElementOrNone<CVyxTheme>(MANAGER_SITE, IID_IVyxTheme, pVal, [&](CVyxTheme& theme) {
    theme.Bind(Link());
    // Having no current theme is not an error: false gives S_OK and no object.
    return m_man->GetCurrentTheme(theme.Theme());
  });
}

HRESULT CVyxManager::get_DataDir(BSTR* pVal) {
  // The folder comes from a static function, so no state of m_man is read; setting it does go
  // through m_man.
  if (!pVal) return E_POINTER;
  *pVal = NewBstr(QelDataMan::MManagerEx::GetDataDir());
  return S_OK;
}

HRESULT CVyxManager::put_DataDir(BSTR newVal) {
  return Guard(MANAGER_SITE, [&] {
    // FromBstr is called inside the guard, so an exception from the conversion becomes an HRESULT
    // too.
    m_man->SetDataDir(FromBstr(newVal));
    return S_OK;
  });
}

HRESULT CVyxManager::get_DefaultServer(LONG* pVal) {
  // Checked before the guard because the body writes through pVal without testing it.
  if (!pVal) return E_POINTER;
  return Guard(MANAGER_SITE, [&] {
    *pVal = m_man->GetDefaultServer();
    return S_OK;
  });
}

HRESULT CVyxManager::put_DefaultServer(LONG newVal) {
  return Guard(MANAGER_SITE, [&] {
    m_man->SetDefaultServer(newVal);
    return S_OK;
  });
}

HRESULT CVyxManager::get_Themes(IVyxCollection** pVal) {
  return GuardNewObject<CVyxThemeCol>(MANAGER_SITE, IID_IVyxCollection, reinterpret_cast<void**>(pVal),
                                      [&](CVyxThemeCol& col) {
                                        col.SetLink(Link());
                                        col.Col().Initialize(m_man.get());
                                        // Opens on demand, as objQuery in NewObject does, so a
                                        // script can ask for the themes without calling Open
                                        // first. An exception from it ends the call instead of
                                        // handing out the list.
                                        m_man->OpenDefaultIfNeeded();
                                      });
}

HRESULT CVyxManager::get_Server(BSTR* pVal) {
  // The string getters set the result to null before the guarded part. On failure the caller then
  // holds null, which SysFreeString accepts, and not an uninitialized pointer.
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return Guard(MANAGER_SITE, [&] {
    *pVal = NewBstr(m_man->GetServer());
    return S_OK;
  });
}

HRESULT CVyxManager::get_SettingL(LONG Key, LONG* pVal) {
  if (!pVal) return E_POINTER;
  return Guard(MANAGER_SITE, [&] {
    *pVal = m_man->GetPropL(Key, 0);
    return S_OK;
  });
}

HRESULT CVyxManager::put_SettingL(LONG Key, LONG newVal) {
  return Guard(MANAGER_SITE, [&] {
    m_man->PutProp(Key, newVal);
    return S_OK;
  });
}

HRESULT CVyxManager::get_SettingS(LONG Key, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return Guard(MANAGER_SITE, [&] {
    *pVal = NewBstr(m_man->GetPropS(Key));
    return S_OK;
  });
}

HRESULT CVyxManager::put_SettingS(LONG Key, BSTR newVal) {
  return Guard(MANAGER_SITE, [&] {
    m_man->PutPropS(Key, FromBstr(newVal));
    return S_OK;
  });
}

HRESULT CVyxManager::CalcMD5(BSTR File, BSTR* pMD5) {
  if (!pMD5) return E_POINTER;
  *pMD5 = nullptr;
  // Uses just the file path and a static function; the member neither opens a database nor needs
  // one to be open.
  return Guard(MANAGER_SITE, [&] {
    *pMD5 = NewBstr(QelDataMan::MManagerEx::CalcFileMD5(FromBstr(File)));
    return S_OK;
  });
}

HRESULT CVyxManager::FindXML(BSTR XMLQuery, IEnumerator** ppEnum) {
  // With false the scope is not read, so the 0 has no meaning here.
  return FindXMLIn(false, 0, XMLQuery, ppEnum);
}

HRESULT CVyxManager::FindXMLThemes(FindXMLThemesType Theme, BSTR XMLQuery, IEnumerator** ppEnum) {
  return FindXMLIn(true, Theme, XMLQuery, ppEnum);
}

HRESULT CVyxManager::ImportArticle(LONG ArticleID, ImportArticleType Type, LONG* pNewID) {
  if (!pNewID) return E_POINTER;
  return Guard(MANAGER_SITE, [&] {
    QelDataMan::MArticleExPtr made = m_man->ImportArticle(ArticleID, Type);
    // A missing result is turned into an error, so S_OK means that pNewID holds the ID of a real
    // article. On failure pNewID is left as it was.
    if (!made.get()) QelDataMan::ThrowEnumError(12000);
    *pNewID = made->GetID();
    return S_OK;
  });
}

HRESULT CVyxManager::ItemsCounter(FindXMLThemesType Theme, VyxQueryCode Code, BSTR* pCounter) {
  if (!pCounter) return E_POINTER;
  *pCounter = nullptr;
  return Guard(MANAGER_SITE, [&] {
    *pCounter = NewBstr(m_man->GetItemsCounter(Theme, Code));
    return S_OK;
  });
}

HRESULT CVyxManager::Login(LONG GroupID, VARIANT_BOOL MarkLastUsed) {
  return Guard(MANAGER_SITE, [&] {
    // VARIANT_TRUE is -1, but callers may pass 1; comparing with 0 accepts both as true.
    m_man->Login(GroupID, MarkLastUsed != 0);
    return S_OK;
  });
}

HRESULT CVyxManager::Logout(LogoutType Type) {
  return Guard(MANAGER_SITE, [&] {
    m_man->Logout(Type);
    return S_OK;
  });
}

HRESULT CVyxManager::Open(BSTR FileName) {
  return Guard(MANAGER_SITE, [&] {
    // path owns the buffer that GetString points into, so it has to live until Open returns.
    const CString path = FromBstr(FileName);
    m_man->Open(path.GetString());
    return S_OK;
  });
}

HRESULT CVyxManager::ImportCategories(LONG SourceTheme, LONG DestTheme) {
  return Guard(MANAGER_SITE, [&] {
    m_man->ImportCategories(SourceTheme, DestTheme);
    return S_OK;
  });
}

HRESULT CVyxManager::CleanBusyPlan() {
  return Guard(MANAGER_SITE, [&] {
    m_man->CleanBusyPlan();
    return S_OK;
  });
}

HRESULT CVyxManager::NewObject(VyxObjType Type, IDispatch** ppObj) {
  // No guard surrounds the switch: the creating call in each case turns exceptions into an HRESULT
  // itself, and a new case has to do the same.
  if (!ppObj) return E_POINTER;
  *ppObj = nullptr;
  switch (Type) {
    case objSyncObject:
      // As IDispatch over the synchronizer's own interface: a script calls its members by name.
      return GuardNewObject<CVyxSynchronizer>(MANAGER_SITE, IID_IDispatch, reinterpret_cast<void**>(ppObj),
                                              [&](CVyxSynchronizer& s) { s.Bind(Link()); });
    case objQuery:
      return GuardNewObject<CVyxQuery>(MANAGER_SITE, IID_IDispatch, reinterpret_cast<void**>(ppObj),
                                       [&](CVyxQuery& q) {
                                         // Opened before the query is bound; if opening throws,
                                         // the script gets the error and no query.
                                         m_man->OpenDefaultIfNeeded();
                                         q.Bind(Link());
                                       });
    case objZendex:
      return NewSearch(ppObj);
    case objBusyPlan:
      // One helper serves both types; the flag tells the single plan (false) from the list (true).
      return NewBusyPlan(false, ppObj);
    case objBusyPlans:
      return NewBusyPlan(true, ppObj);
    case objArticlesEnum:
      return GuardNewObject<CVyxArticleEnumAdd>(MANAGER_SITE, IID_IDispatch, reinterpret_cast<void**>(ppObj),
                                                [&](CVyxArticleEnumAdd& e) { e.Bind(Link()); });
    case objThemesEnum:
      return GuardNewObject<CVyxThemeEnumAdd>(MANAGER_SITE, IID_IDispatch, reinterpret_cast<void**>(ppObj),
                                              [&](CVyxThemeEnumAdd& e) { e.Bind(Link()); });
    default:
      // The result is already null here, so an unknown type leaves the caller with a clean
      // failure.
      return E_NOTIMPL;
  }
}

// Shared by FindXML and FindXMLThemes. One query can yield articles or themes, so both enumerators
// are passed in and the result shows afterwards which kind to hand out.
HRESULT CVyxManager::FindXMLIn(bool scoped, long scope, BSTR XMLQuery, IEnumerator** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = nullptr;
  return Guard(MANAGER_SITE, [&]() -> HRESULT {
    QelDataMan::MArticleEnum articles;
    QelDataMan::MThemeEnum themes;
    const CString xml = FromBstr(XMLQuery);
    if (scoped) m_man->FindXMLThemes(scope, xml, articles, themes);
    else m_man->FindXML(xml, articles, themes);
    // Tests whether the article enumerator was given a manager, not whether it has rows, so an
    // empty result need not be mistaken for a theme query. If it has no manager, the themes are
    // handed out.
    if (articles.GetManager().IsPManSet()) return HandOutArticles(articles, ppEnum);
    // themes is a local of this call, so Take must get all it needs from it before the lambda
    // returns.
    return GuardNewObject<CVyxThemeEnum>(MANAGER_SITE, IID_IEnumerator, reinterpret_cast<void**>(ppEnum),
                                         [&](CVyxThemeEnum& e) { e.Take(Link(), themes); });
  });
}

}  // namespace VyxMan
