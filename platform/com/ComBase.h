// COM basics: IUnknown, interface ids, task memory, GUID text forms, object creation
// through the table of in-process classes, and ProgIDs kept in the registry's
// HKEY_CLASSES_ROOT.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef CLSID* LPCLSID;
typedef IID* LPIID;

// Result codes of the COM and Automation layers.
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)
// A call on an object from a thread other than the one (apartment) that made it.
#define RPC_E_WRONG_THREAD ((HRESULT)0x8001010EL)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006L)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000EL)
#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)

// The root interface of every COM object. Objects count their references and free
// themselves when the count reaches zero.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

extern const IID IID_IUnknown;

// Memory handed between a callee and its caller (strings of StringFromCLSID,
// ProgIDFromCLSID); freed with CoTaskMemFree.
// Per-thread COM initialisation: the first call of a thread answers S_OK, later ones
// S_FALSE, and a call with another threading model RPC_E_CHANGED_MODE; every call that
// succeeded is paired with one CoUninitialize.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
namespace kel::com {
// How many successful initialisations the calling thread holds (0: not initialised).
int ThreadInitCount();
}  // namespace kel::com

void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* p);
namespace kel::com {
// A terminated copy of the text in task memory (the caller frees it with
// CoTaskMemFree); null when out of memory.
LPOLESTR TaskString(std::u16string_view text);
}  // namespace kel::com

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal. Returns the
// number of characters written including the terminator (39), or 0 when cchMax is
// too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
// The same text in task memory.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// Reads the braced form (either case). CLSIDFromString also accepts a registered
// ProgID; other text gives CO_E_CLASSSTRING (E_INVALIDARG for IIDFromString).
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, LPIID iid);

// ProgID <-> class id through HKEY_CLASSES_ROOT; REGDB_E_CLASSNOTREG (CO_E_CLASSSTRING
// for an unknown ProgID) when nothing is registered. A version-independent ProgID is
// followed through its "CurVer" key to the current version's class first.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);

// Class contexts: only in-process servers exist here; the others are accepted in a
// set (CLSCTX_ALL) and find nothing alone.
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// The factory of a class of an in-process server (its DllGetClassObject hands it out).
struct IClassFactory : public IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
extern const IID IID_IClassFactory;

// The exports of an in-process server.
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID clsid, REFIID riid, void** ppv);
typedef HRESULT (*LPFNCANUNLOADNOW)();

// Loads a server library by path (the module naming rule of platform/win/Module.h);
// null when it cannot be loaded. The library stays loaded.
HINSTANCE CoLoadLibrary(LPOLESTR libName, BOOL autoFree);

// Makes a new object of the class and answers its interface riid in *ppv, as
// QueryInterface does. clsContext must include CLSCTX_INPROC_SERVER, else
// REGDB_E_CLASSNOTREG. The class comes from the process's table of in-process classes
// (kel::com::RegisterClassFactory), else from the server library named by
// HKCR\CLSID\{clsid}\InprocServer32 (loaded by path, its DllGetClassObject asked for
// the factory); REGDB_E_CLASSNOTREG when neither has it, CO_E_ERRORINDLL when the
// library lacks the export. E_POINTER for a null ppv; CLASS_E_NOAGGREGATION with an
// outer object (no class here aggregates); E_NOINTERFACE when the object lacks the
// interface. *ppv is null on failure.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, void** ppv);
// The class factory (or another interface of the class object) by the same rules.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void* reserved, REFIID riid, void** ppv);

namespace kel::com {

// Parses the braced GUID text; false on any other text.
bool ParseGuid(std::u16string_view text, GUID* guid);
// The braced text of a GUID, as the registry keys of classes and type libraries name it.
std::u16string GuidText(REFGUID guid);

// The class factory of an in-process class: makes a new object and answers riid from
// it (ppv is not null and *ppv null on entry).
using ClassFactory = HRESULT (*)(REFIID riid, void** ppv);
// The table of in-process classes behind CoCreateInstance: each platform layer
// registers its classes when it loads. Registering a class again replaces its
// factory; a null factory removes the class.
void RegisterClassFactory(REFCLSID clsid, ClassFactory factory);

// The ProgID of a class, kept as Windows keeps it in HKEY_CLASSES_ROOT: the default
// value of "CLSID\{clsid}\ProgID" and, back, the default value of "<ProgID>\CLSID".
// Registering a class again replaces its ProgID; a null or empty ProgID, like
// UnregisterClassProgID, removes it.
void RegisterClassProgID(REFCLSID clsid, const char16_t* progId);
void UnregisterClassProgID(REFCLSID clsid);
// The lookups behind ProgIDFromCLSID and CLSIDFromProgID (ProgIDs compare without
// case, as registry key names do).
bool LookupProgID(REFCLSID clsid, std::u16string* progId);
bool LookupClassID(std::u16string_view progId, CLSID* clsid);

}  // namespace kel::com
