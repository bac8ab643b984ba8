#include "kelmirshare/foundation/ShareModule.h"

#include "platform/kernel/Kernel.h"

#include <atomic>
#include <string>

#include "platform/atl/AtlDialog.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Module.h"

namespace {

// The type library id the COM module is initialised with.
const GUID kAtlTypeLibraryId = {0x44EC0535, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};

const char16_t kResourceLibraryName[] = u"SarvineRes.dll";

// The library's own module object. Internal: a host's own module object (often also
// called _Module) must never be bound in its place.
CShareModule g_module;

std::atomic<CComModule*> g_hostModule{nullptr};
std::atomic<CAtlBaseModule*> g_hostBaseModule{nullptr};
std::atomic<HWND*> g_mainWnd{nullptr};
std::atomic<bool> g_acceptFocus{true};

// This library's own instance handle.
HINSTANCE OwnInstance() {
  HMODULE h = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&g_module), &h);
  return h;
}

// The library's own base module, made on first use.
CAtlBaseModule& OwnBaseModule() {
  static CAtlBaseModule own(OwnInstance());
  return own;
}

void ShowMissingResourceLibrary() {
  MessageBoxW(nullptr, u"Unable to locate the Kelmir resource dll", u"Kelmir", MB_ICONERROR | MB_OK);
}

// The path of the resource library in the folder of module.
CString ResourceLibraryPathBeside(HINSTANCE module) {
  std::u16string path = kel::Utf8ToUtf16(kel::win::ModuleFilePath(module));
  size_t cut = path.find_last_of(u"/\\");
  path.erase(cut == std::u16string::npos ? 0 : cut + 1);
  path += kResourceLibraryName;
  return CString(path);
}

// Texts by id for CString: from the resource handle of the base module in force.
bool LoadFromBaseModule(UINT id, CString& out) {
  HINSTANCE h = GetShareBaseModule().GetResourceInstance();
  if (!h) return false;
  const WCHAR* text = nullptr;
  int n = LoadStringW(h, id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || !text) return false;
  out = CString(text, n);
  return true;
}

// Dialog templates come from the resource handle of the base module in force.
HINSTANCE ResourceInstanceOfBaseModule() { return GetShareBaseModule().GetResourceInstance(); }

// The library's entry point: attach when it is loaded, detach when it is unloaded.
BOOL ShareDllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    _pModule = &g_module;
    SetCStringResourceLoader(&LoadFromBaseModule);
    ATL::SetDialogInstanceSource(&ResourceInstanceOfBaseModule);
    g_module.Init(nullptr, instance, &kAtlTypeLibraryId);  // a missing resource library was shown already
  } else if (reason == DLL_PROCESS_DETACH) {
    if (GetCStringResourceLoader() == &LoadFromBaseModule) SetCStringResourceLoader(nullptr);
    if (ATL::GetDialogInstanceSource() == &ResourceInstanceOfBaseModule) ATL::SetDialogInstanceSource(nullptr);
    // A shutdown event held by the module is closed (and forgotten once that worked).
    if (g_module.m_hEventShutdown && CloseHandle(g_module.m_hEventShutdown)) g_module.m_hEventShutdown = nullptr;
    g_module.Term();
    // Nothing may read texts from the library's resource handle once it is freed.
    // (Only the library's own base module: a host's may be gone by now.)
    CAtlBaseModule& base = OwnBaseModule();
    if (base.GetResourceInstance() == g_module.m_hResourceLibrary) base.SetResourceInstance(nullptr);
    g_module.FreeResourceLibrary();
    if (_pModule == &g_module) _pModule = nullptr;
  }
  return TRUE;
}

// Runs the entry point after g_module is constructed and before it is destroyed.
struct LibraryEntry {
  HINSTANCE instance;
  LibraryEntry() : instance(OwnInstance()) { ShareDllMain(instance, DLL_PROCESS_ATTACH, nullptr); }
  ~LibraryEntry() { ShareDllMain(instance, DLL_PROCESS_DETACH, nullptr); }
} g_entry;

}  // namespace

// ---- CShareModule

HRESULT CShareModule::Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libraryId) {
  m_dwTimeOut = 5000;
  m_dwPause = 1000;
  HRESULT hr = CAppModule::Init(objectMap, instance, libraryId);
  if (FAILED(hr)) return hr;
  GetShareBaseModule().SetResourceInstance(LoadResourceLibrary());
  return GetShareBaseModule().GetResourceInstance() ? hr : E_FAIL;
}

void CShareModule::Term() { CAppModule::Term(); }

LONG CShareModule::Lock() { return ++m_nLockCnt; }

LONG CShareModule::Unlock() {
  LONG n = --m_nLockCnt;
  if (n == 0) {
    // A host that wants to end its process at this point supplies the event and
    // waits on it; the library itself never creates one.
    m_bActivity = true;
    if (m_hEventShutdown) SetEvent(m_hEventShutdown);
  }
  return n;
}

LONG CShareModule::GetLockCount() { return m_nLockCnt.load(); }

CString CShareModule::GetResourceLibraryPath() const {
  return ResourceLibraryPathBeside(GetShareBaseModule().GetModuleInstance());
}

HINSTANCE CShareModule::LoadResourceLibrary() {
  if (m_hResourceLibrary) return m_hResourceLibrary;
  HINSTANCE h;
  if (m_bLoadByPlainName)
    h = kel::win::LoadLibraryBeside(OwnInstance(), kResourceLibraryName);
  else
    h = LoadLibraryW(GetResourceLibraryPath());
  if (!h) ShowMissingResourceLibrary();
  m_hResourceLibrary = h;
  return h;
}

void CShareModule::FreeResourceLibrary() {
  if (!m_hResourceLibrary) return;
  HINSTANCE freed = m_hResourceLibrary;
  if (FreeLibrary(freed)) m_hResourceLibrary = nullptr;
}

// ---- The link to the host

CAtlBaseModule& GetShareBaseModule() {
  CAtlBaseModule* host = g_hostBaseModule.load();
  return host ? *host : OwnBaseModule();
}

namespace KelmirShare {

void InitKelmirShare(CComModule* module, CAtlBaseModule* baseModule) {
  if (module) {
    g_hostModule = module;
    _pModule = module;
  }
  if (baseModule) g_hostBaseModule = baseModule;
}

void RestoreDefKelmirShare() {
  g_mainWnd = nullptr;
  g_hostModule = nullptr;
  g_hostBaseModule = nullptr;
  _pModule = &g_module;
}

CComModule& GetKelmirShareModule() {
  CComModule* host = g_hostModule.load();
  return host ? *host : g_module;
}

void InitKelmirShareMainWnd(HWND* mainWnd) { g_mainWnd = mainWnd; }

HWND GetKelmirShareMainWnd() {
  HWND* p = g_mainWnd.load();
  return p ? *p : nullptr;
}

LRESULT SendMessageQelShareMainWnd(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND wnd = GetKelmirShareMainWnd();
  return wnd ? SendMessageW(wnd, msg, wParam, lParam) : -1;
}

BOOL PostMessageQelShareMainWnd(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND wnd = GetKelmirShareMainWnd();
  return wnd ? PostMessageW(wnd, msg, wParam, lParam) : FALSE;
}

void SetIsAcceptFocusMainWnd(bool accept) { g_acceptFocus = accept; }
bool IsAcceptFocusMainWnd() { return g_acceptFocus.load(); }

HINSTANCE LoadResourceLibraryBeside(HINSTANCE module) {
  HINSTANCE h = LoadLibraryW(ResourceLibraryPathBeside(module));
  if (!h) ShowMissingResourceLibrary();
  return h;
}

}  // namespace KelmirShare
