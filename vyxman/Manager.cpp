// The manager object: coclass VyxManager, its own data manager instance.
#include <new>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "vyxman/VyxClasses.h"

namespace VyxMan {

HRESULT CreateManager(REFIID riid, void** ppv) { return MakeObject<CVyxManager>(riid, ppv); }

CVyxManager::CVyxManager() : m_man(new QelDataMan::MManagerEx) {}
CVyxManager::~CVyxManager() = default;

HRESULT CVyxManager::QueryInterface(REFIID riid, void** ppv) {
  return QueryDual<IVyxManager>(this, this, IID_IVyxManager, riid, ppv);
}

HRESULT CVyxManager::get_CurrentTheme(IVyxTheme** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // The theme's data come with the theme classes: until then a manager that is not
  // logged in answers no theme (S_OK, null) and a logged-in one E_NOTIMPL.
  return m_man->IsLoggedToTheme() ? E_NOTIMPL : S_OK;
}

HRESULT CVyxManager::get_DataDir(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  const CString dir = QelDataMan::MManagerEx::GetDataDir();
  *pVal = SysAllocStringLen(dir.GetString(), static_cast<UINT>(dir.GetLength()));
  return S_OK;
}

HRESULT CVyxManager::ItemsCounter(FindXMLThemesType Theme, VyxQueryCode Code, BSTR* pCounter) {
  if (!pCounter) return E_POINTER;
  *pCounter = nullptr;
  return Guard(VYX_GUARD_SITE("Manager.cpp"), [&]() -> HRESULT {
    const CString counter = m_man->GetItemsCounter(Theme, Code);
    *pCounter = SysAllocStringLen(counter.GetString(), static_cast<UINT>(counter.GetLength()));
    return S_OK;
  });
}

HRESULT CVyxManager::NewObject(VyxObjType Type, IDispatch** ppObj) {
  if (!ppObj) return E_POINTER;
  *ppObj = nullptr;
  (void)Type;  // the kinds it makes (5 to 11) come with their classes
  return E_NOTIMPL;
}

HRESULT CVyxTheme::QueryInterface(REFIID riid, void** ppv) {
  return QueryDual<IVyxTheme>(this, this, IID_IVyxTheme, riid, ppv);
}

}  // namespace VyxMan
