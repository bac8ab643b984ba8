#include "platform/atl/AtlModule.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/win/Module.h"

CComModule* _pModule = nullptr;

CAtlBaseModule::CAtlBaseModule() : CAtlBaseModule(GetModuleHandleW(nullptr)) {}

CAtlBaseModule::CAtlBaseModule(HINSTANCE instance) : m_hInst(instance), m_hInstResource(instance) {}

HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libraryId) {
  m_pObjMap = objectMap;
  m_hInst = instance;
  m_libid = libraryId ? *libraryId : GUID_NULL;
  m_initialized = true;
  if (!_pModule) _pModule = this;
  return S_OK;
}

void CComModule::Term() {
  m_initialized = false;
  m_pObjMap = nullptr;
}

HRESULT CAppModule::Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libraryId) {
  m_dwMainThreadID = static_cast<DWORD>(syscall(SYS_gettid));
  return CComModule::Init(objectMap, instance, libraryId);
}

void CAppModule::Term() {
  CComModule::Term();
  m_dwMainThreadID = 0;
}
