// The server's module object and its exports: DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer, DllUnregisterServer. Two classes can be made from outside (the
// object map): the manager and the synchronizer. Their factories are made on first
// request and cached until the process ends.
#include "vyxman/VyxModule.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/ReadOnlyScope.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "platform/registry/Registry.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "vyxman/VyxClasses.h"
#include "vyxman/VyxObject.h"

extern "C" const kel::com::TypeLibTable* KelTypeLibTable();

namespace VyxMan {

namespace {

std::atomic<LONG> g_locks{0};

// The module's critical section: factory creation and type information.
std::mutex& ModuleMutex() {
  static std::mutex* m = new std::mutex;  // lives until the process ends
  return *m;
}

using InstanceCreator = HRESULT (*)(REFIID riid, void** ppv);

class CVyxClassFactory final : public IClassFactory {
 public:
  explicit CVyxClassFactory(InstanceCreator creator) : m_creator(creator) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  // While a client holds the factory (more than the cache's reference), the module stays.
  ULONG AddRef() override {
    std::lock_guard<std::mutex> hold(m_lock);
    if (++m_refs == 2) LockModule();
    return m_refs;
  }
  ULONG Release() override {
    ULONG left;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      left = --m_refs;
      if (left == 1) UnlockModule();
    }
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return m_creator(riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock) LockModule();
    else UnlockModule();
    return S_OK;
  }

 private:
  ~CVyxClassFactory() = default;
  std::mutex m_lock;
  ULONG m_refs = 0;
  InstanceCreator m_creator;
};

struct ObjectMapEntry {
  const CLSID* clsid;
  InstanceCreator create;
  const char16_t* progId;       // "Kelmir.Manager.1"
  const char16_t* independent;  // "Kelmir.Manager"
  const char16_t* description;  // "VyxManager Class"
  CVyxClassFactory* factory;    // cached, one reference held by the map
};

ObjectMapEntry g_objectMap[] = {
    {&CLSID_VyxManager, &CreateManager, u"Kelmir.Manager.1", u"Kelmir.Manager", u"VyxManager Class", nullptr},
    {&CLSID_VyxSynchronizer, &CreateSynchronizer, u"Kelmir.Synchronizer.1", u"Kelmir.Synchronizer",
     u"VyxSynchronizer Class", nullptr},
};

std::u16string GuidText(REFGUID guid) {
  OLECHAR buffer[40];
  StringFromGUID2(guid, buffer, 40);
  return buffer;
}

void ModuleAnchor() {}

HMODULE FindOwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModuleAnchor), &module);
  return module;
}

// Process attach: find the resource library beside the server. Without it the server
// stays loaded and still hands out factories; its texts are then missing.
__attribute__((constructor)) void AttachModule() {
  if (!kel::win::LoadLibraryBeside(ModuleInstance(), u"SarvineRes.dll"))
    MessageBoxW(nullptr, u"Unable to locate the Kelmir resource dll", u"Kelmir", MB_ICONERROR | MB_OK);
}

LONG SetText(const std::u16string& key, const char16_t* name, std::u16string_view value) {
  return kel::RegSetText(HKEY_CLASSES_ROOT, key.c_str(), name, value);
}

LONG CreateKey(const std::u16string& key) {
  HKEY h = nullptr;
  const LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr);
  if (rc == ERROR_SUCCESS) RegCloseKey(h);
  return rc;
}

// The registry script of one class.
HRESULT RegisterClass(const ObjectMapEntry& e) {
  const std::u16string clsid = GuidText(*e.clsid);
  const std::u16string classKey = u"CLSID\\" + clsid;
  const std::u16string progId = e.progId, independent = e.independent;
  LONG rc = SetText(progId, nullptr, e.description);
  if (rc == ERROR_SUCCESS) rc = SetText(progId + u"\\CLSID", nullptr, clsid);
  if (rc == ERROR_SUCCESS) rc = SetText(independent, nullptr, e.description);
  if (rc == ERROR_SUCCESS) rc = SetText(independent + u"\\CLSID", nullptr, clsid);
  if (rc == ERROR_SUCCESS) rc = SetText(independent + u"\\CurVer", nullptr, progId);
  if (rc == ERROR_SUCCESS) rc = SetText(classKey, nullptr, e.description);
  if (rc == ERROR_SUCCESS) rc = SetText(classKey + u"\\ProgID", nullptr, progId);
  if (rc == ERROR_SUCCESS) rc = SetText(classKey + u"\\VersionIndependentProgID", nullptr, independent);
  if (rc == ERROR_SUCCESS) rc = CreateKey(classKey + u"\\Programmable");
  if (rc == ERROR_SUCCESS) rc = SetText(classKey + u"\\InprocServer32", nullptr, ModulePath());
  if (rc == ERROR_SUCCESS) rc = SetText(classKey + u"\\InprocServer32", u"ThreadingModel", u"Apartment");
  if (rc == ERROR_SUCCESS) rc = SetText(classKey + u"\\TypeLib", nullptr, GuidText(LIBID_VyxManager));
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

// Unregistration removes the ProgID keys and the class key whole; "CLSID" stays.
HRESULT UnregisterClass(const ObjectMapEntry& e) {
  const std::u16string classKey = u"CLSID\\" + GuidText(*e.clsid);
  for (const std::u16string& key : {std::u16string(e.progId), std::u16string(e.independent), classKey}) {
    const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(rc);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
  }
  return S_OK;
}

}  // namespace

void LockModule() { ++g_locks; }
void UnlockModule() { --g_locks; }
LONG ModuleLockCount() { return g_locks.load(); }

HMODULE ModuleInstance() {
  static HMODULE module = FindOwnModule();
  return module;
}

const char16_t* ModulePath() {
  static const std::u16string* path = new std::u16string(kel::Utf8ToUtf16(kel::win::ModuleFilePath(ModuleInstance())));
  return path->c_str();
}

HRESULT GetInterfaceTypeInfo(REFIID iid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  std::lock_guard<std::mutex> hold(ModuleMutex());
  static ITypeLib* lib = nullptr;  // kept for the process
  if (!lib && FAILED(kel::com::CreateTypeLib(KelTypeLibTable(), &lib))) return E_FAIL;
  return lib->GetTypeInfoOfGuid(iid, info);
}

HRESULT DispatchGetTypeInfo(REFIID iid, UINT index, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return GetInterfaceTypeInfo(iid, info);
}

HRESULT DispatchGetIDsOfNames(const CVyxObjectRoot& object, REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!object.OnCreatorThread()) return RPC_E_WRONG_THREAD;
  ITypeInfo* info = nullptr;
  HRESULT hr = GetInterfaceTypeInfo(iid, &info);
  if (FAILED(hr)) return hr;
  hr = DispGetIDsOfNames(info, names, count, ids);
  info->Release();
  return hr;
}

namespace {

// The methods that only read data, which a report's script may call besides the
// property gets.
constexpr std::u16string_view kReadingMethods[] = {
    u"Find",     u"FindXML",  u"FindXMLThemes", u"GetEnumerator", u"GetOthersPermission", u"GetSettingL",
    u"GetThemes", u"GetUserPermission", u"ItemsCounter", u"Login", u"Logout", u"MoveNext",
    u"Read",     u"ReadArtGUID", u"Reset", u"Sort"};

// Inside a read-only scope: whether the call only reads (a property get, or one of the
// reading methods); *name is the member's name. A member the interface lacks counts
// as reading, so that the call answers as any call of an unknown member does.
bool CallReadsOnly(ITypeInfo* info, DISPID id, WORD flags, std::u16string* name) {
  BSTR first = nullptr;
  UINT count = 0;
  if (SUCCEEDED(info->GetNames(id, &first, 1, &count)) && count > 0 && first) *name = first;
  SysFreeString(first);
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return false;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) return false;
  bool get = false, method = false, known = false;
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f)) || !f) continue;
    if (f->memid == id) {
      known = true;
      get = get || f->invkind == INVOKE_PROPERTYGET;
      method = method || f->invkind == INVOKE_FUNC;
    }
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
  if (!known) return true;
  if (get && (flags & DISPATCH_PROPERTYGET)) return true;
  if (!method || !(flags & DISPATCH_METHOD)) return false;
  for (std::u16string_view reading : kReadingMethods)
    if (*name == reading) return true;
  return false;
}

// The refusal of a call that would change data inside a read-only scope, as a member's
// failure reaches a script: DISP_E_EXCEPTION with the error in the EXCEPINFO.
HRESULT RefuseChange(const std::u16string& name, EXCEPINFO* excepInfo) {
  const HRESULT hr = KelmirShare::QelErrDataMan(QelDataMan::msgReadOnlyReport, static_cast<const _com_error*>(nullptr),
                                                name.c_str())
                         .SetError();
  if (!excepInfo) return hr;
  *excepInfo = EXCEPINFO{};
  excepInfo->scode = hr;
  IErrorInfo* error = nullptr;
  if (GetErrorInfo(0, &error) == S_OK && error) {
    error->GetSource(&excepInfo->bstrSource);
    error->GetDescription(&excepInfo->bstrDescription);
    error->Release();
  }
  return DISP_E_EXCEPTION;
}

}  // namespace

HRESULT DispatchInvoke(const CVyxObjectRoot& object, REFIID iid, void* self, DISPID id, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  if (!object.OnCreatorThread()) return RPC_E_WRONG_THREAD;
  ITypeInfo* info = nullptr;
  HRESULT hr = GetInterfaceTypeInfo(iid, &info);
  if (FAILED(hr)) return hr;
  std::u16string name;
  if (QelDataMan::InReadOnlyScope() && !CallReadsOnly(info, id, flags, &name))
    hr = RefuseChange(name, excepInfo);
  else
    hr = DispInvoke(self, info, id, flags, params, result, excepInfo, argErr);
  info->Release();
  return hr;
}

}  // namespace VyxMan

using namespace VyxMan;

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (ObjectMapEntry& e : g_objectMap) {
    if (*e.clsid != clsid) continue;
    {
      std::lock_guard<std::mutex> hold(ModuleMutex());
      if (!e.factory) {
        e.factory = new (std::nothrow) CVyxClassFactory(e.create);
        if (!e.factory) return E_OUTOFMEMORY;
        e.factory->AddRef();  // the cache's reference
      }
    }
    return e.factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT DllCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT DllRegisterServer() {
  for (const ObjectMapEntry& e : g_objectMap) {
    const HRESULT hr = RegisterClass(e);
    if (FAILED(hr)) return hr;
  }
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLib(ModulePath(), &lib);
  if (FAILED(hr)) return hr;
  std::u16string folder = ModulePath();
  const size_t cut = folder.find_last_of(u"\\/:");
  folder = cut == std::u16string::npos ? std::u16string() : folder.substr(0, cut + 1);
  hr = RegisterTypeLib(lib, ModulePath(), folder.c_str());
  lib->Release();
  return hr;
}

extern "C" HRESULT DllUnregisterServer() {
  for (const ObjectMapEntry& e : g_objectMap) {
    const HRESULT hr = UnregisterClass(e);
    if (FAILED(hr)) return hr;
  }
  const kel::com::TypeLibTable* t = KelTypeLibTable();
  const HRESULT hr = UnRegisterTypeLib(t->libid, t->major, t->minor, t->lcid, t->syskind);
  return hr == TYPE_E_REGISTRYACCESS ? S_OK : hr;  // nothing registered: nothing to remove
}
