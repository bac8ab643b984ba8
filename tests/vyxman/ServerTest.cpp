// The server loaded by path and through the registry: its factories, its lock count,
// its registration, late binding on its manager, and the guard of its members.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "kelmirshare/foundation/QelErrDataMan.h"
#include "platform/com/ComUtil.h"
#include "platform/com/TypeLib.h"
#include "platform/registry/Registry.h"
#include "platform/text/Codec.h"
#include "platform/win/Module.h"
#include "vyxman/VyxClasses.h"

namespace {

using HrFn = HRESULT (*)();

// Loads the server library for the length of one test and finds its four exported functions. The
// destructor gives the library back, so a test must release every object and factory it got before
// this goes out of scope.
struct Server {
  Server() {
    // The path macro is a narrow string literal. Joined to the empty u"" literal it becomes a
    // UTF-16 one, which LoadLibraryW takes here.
    module = LoadLibraryW(u"" KEL_VYXMAN_PATH);
    EXPECT_NE(module, nullptr);
    getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    canUnloadNow = reinterpret_cast<HrFn>(GetProcAddress(module, "DllCanUnloadNow"));
    registerServer = reinterpret_cast<HrFn>(GetProcAddress(module, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<HrFn>(GetProcAddress(module, "DllUnregisterServer"));
    EXPECT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);
  }
  ~Server() { FreeLibrary(module); }

  // The caller owns the returned reference and must release it, or canUnloadNow keeps answering
  // S_FALSE.
  IClassFactory* Factory(REFCLSID clsid) {
    IClassFactory* f = nullptr;
    EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    return f;
  }
  // The factory is needed only for the creation and released at once. The manager lives on by its
  // own reference, which passes to the caller.
  IDispatch* NewManager() {
    IClassFactory* f = Factory(CLSID_VyxManager);
    IDispatch* d = nullptr;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    f->Release();
    return d;
  }

  HMODULE module = nullptr;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  HrFn canUnloadNow = nullptr, registerServer = nullptr, unregisterServer = nullptr;
};

// Without a value name this reads the key's default value, where registration puts class names,
// ids and paths.
std::u16string Text(HKEY root, const std::u16string& key, const char16_t* value = nullptr) {
  std::u16string text;
  kel::RegQueryText(root, key.c_str(), value, &text);
  return text;
}

// Opens for reading only, and any failure to open counts as a missing key. The handle is closed
// again, as only the existence matters.
bool KeyExists(const std::u16string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

const std::u16string kManagerKey = u"CLSID\\{9061846D-41D0-11D4-89F4-00608CDFDCF8}";

// The outcome of a failed Invoke. The strings in ei belong to whoever receives this and must be
// freed with SysFreeString.
struct Failure {
  HRESULT hr;
  EXCEPINFO ei;
};

// ItemsCounter with a stored query code it does not count: the data manager's 12014.
Failure CallItemsCounter(IDispatch* manager, LONG code) {
  // The name is in lower case on purpose: names are found whatever their case, as scripts expect.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"itemscounter")};
  DISPID id = 0;
  EXPECT_EQ(manager->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 18);
  // Invoke takes its arguments last to first, so the Code, the second parameter, stands in slot 0
  // and the Theme in slot 1.
  VARIANT rg[2];
  VariantInit(&rg[0]);
  VariantInit(&rg[1]);
  rg[0].vt = VT_I4;  // Code
  rg[0].lVal = code;
  rg[1].vt = VT_I4;  // Theme
  rg[1].lVal = 1;
  DISPPARAMS p{rg, nullptr, 2, 0};
  // Zeroed first, so the error strings are null if Invoke fills in none, and the callers can free
  // them either way.
  Failure f{};
  VARIANT result;
  VariantInit(&result);
  f.hr = manager->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &p, &result, &f.ei, nullptr);
  VariantClear(&result);
  return f;
}

// A null BSTR means an empty string, but building a std::u16string from a null pointer is
// undefined.
std::u16string ServerStr(BSTR b) { return b ? std::u16string(b) : std::u16string(); }

TEST(VyxManServer, FactoriesComeFromTheObjectMapOnly) {
  Server s;
  IClassFactory* first = s.Factory(CLSID_VyxSynchronizer);
  IClassFactory* second = s.Factory(CLSID_VyxSynchronizer);
  // Both calls give the same factory, yet each adds a reference of its own, hence the two
  // releases.
  EXPECT_EQ(first, second);
  first->Release();
  second->Release();
  // The out pointer starts at a non-null value, so the check for null shows that the failing call
  // really cleared it.
  void* p = reinterpret_cast<void*>(1);
  // An interface id is a valid GUID but names no class in the map.
  EXPECT_EQ(s.getClassObject(IID_IVyxManager, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(s.getClassObject(CLSID_VyxManager, IID_IClassFactory, nullptr), E_POINTER);

  // Aggregation is refused and leaves nothing alive.
  IClassFactory* f = s.Factory(CLSID_VyxManager);
  // Any non-null IUnknown will do as the outer object, as it is only there to be refused; the
  // factory itself is at hand.
  IUnknown* outer = f;
  void* made = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->CreateInstance(outer, IID_IUnknown, &made), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IVyxManager, nullptr), E_POINTER);
  // An interface the object lacks: the new object goes at once.
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IVyxTheme, &made), E_NOINTERFACE);
  f->Release();
  // This holds only if the failed creations above left no object behind, since a single survivor
  // would keep the library loaded.
  EXPECT_EQ(s.canUnloadNow(), S_OK);
}

TEST(VyxManServer, CanUnloadOnlyWithoutObjectsOrLocks) {
  Server s;
  EXPECT_EQ(s.canUnloadNow(), S_OK);
  IClassFactory* f = s.Factory(CLSID_VyxManager);
  EXPECT_EQ(s.canUnloadNow(), S_FALSE) << "a factory held by a client";
  IUnknown* manager = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&manager)), S_OK);
  // From here the manager and the lock each hold the server. They are taken away one at a time,
  // with an answer of S_FALSE until both are gone.
  EXPECT_EQ(f->LockServer(TRUE), S_OK);
  f->Release();
  EXPECT_EQ(s.canUnloadNow(), S_FALSE);
  manager->Release();
  EXPECT_EQ(s.canUnloadNow(), S_FALSE) << "the server lock";
  // The lock is undone through a newly fetched factory, so the count must belong to the server and
  // not to the factory that took it.
  f = s.Factory(CLSID_VyxManager);
  EXPECT_EQ(f->LockServer(FALSE), S_OK);
  f->Release();
  EXPECT_EQ(s.canUnloadNow(), S_OK);
}

TEST(VyxManServer, RegistrationWritesAndRemovesTheScripts) {
  Server s;
  ASSERT_EQ(s.registerServer(), S_OK);
  const std::u16string path = kel::Utf8ToUtf16(KEL_VYXMAN_PATH);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"Kelmir.Manager"), u"VyxManager Class");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"Kelmir.Manager\\CurVer"), u"Kelmir.Manager.1");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"Kelmir.Manager.1\\CLSID"), u"{9061846D-41D0-11D4-89F4-00608CDFDCF8}");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kManagerKey), u"VyxManager Class");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kManagerKey + u"\\ProgID"), u"Kelmir.Manager.1");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kManagerKey + u"\\VersionIndependentProgID"), u"Kelmir.Manager");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kManagerKey + u"\\InprocServer32"), path);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kManagerKey + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kManagerKey + u"\\TypeLib"), u"{90618460-41D0-11D4-89F4-00608CDFDCF8}");
  EXPECT_TRUE(KeyExists(kManagerKey + u"\\Programmable"));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"Kelmir.Synchronizer\\CurVer"), u"Kelmir.Synchronizer.1");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"TypeLib\\{90618460-41D0-11D4-89F4-00608CDFDCF8}\\1.0\\0\\win32"), path);
  // The hive's export shows the same.
  const std::string exported = std::string(::testing::TempDir()) + "vyxman-hkcr.reg";
  // Exported in the ANSI format so that the file can be read into a narrow string and searched for
  // plain text.
  ASSERT_EQ(kel::RegExportKey(HKEY_CLASSES_ROOT, nullptr, exported, kel::RegExportFormat::Ansi), ERROR_SUCCESS);
  std::ifstream in(exported);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[HKEY_CLASSES_ROOT\\Kelmir.Manager\\CurVer]"), std::string::npos);
  EXPECT_NE(text.str().find("\"ThreadingModel\"=\"Apartment\""), std::string::npos);

  // The ProgID reaches the class through CurVer, and the registry the server by path.
  CLSID clsid{};
  // The version-independent name is looked up, so the answer depends on the CurVer and CLSID
  // entries checked above.
  ASSERT_EQ(CLSIDFromProgID(u"Kelmir.Manager", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_VyxManager);
  IDispatch* manager = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&manager)), S_OK);
  // Registered, failing members name the server as their source.
  Failure f = CallItemsCounter(manager, 99);
  EXPECT_EQ(f.hr, DISP_E_EXCEPTION);
  // The source is the ProgID with its version. The manager loaded by path, without registration,
  // is expected to give an empty source instead.
  EXPECT_EQ(ServerStr(f.ei.bstrSource), u"Kelmir.Manager.1");
  SysFreeString(f.ei.bstrSource);
  SysFreeString(f.ei.bstrDescription);
  manager->Release();
  void* none = nullptr;
  // Only an in-process server is registered for the class, so asking for a separate process finds
  // nothing.
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &none), REGDB_E_CLASSNOTREG);
  ITypeLib* lib = nullptr;
  EXPECT_EQ(LoadRegTypeLib(LIBID_VyxManager, 1, 0, 0, &lib), S_OK);
  if (lib) lib->Release();

  ASSERT_EQ(s.unregisterServer(), S_OK);
  for (const char16_t* gone : {u"Kelmir.Manager", u"Kelmir.Manager.1", u"Kelmir.Synchronizer", u"Kelmir.Synchronizer.1"})
    EXPECT_FALSE(KeyExists(gone)) << kel::Utf16ToUtf8(gone);
  EXPECT_FALSE(KeyExists(kManagerKey));
  EXPECT_FALSE(KeyExists(u"TypeLib\\{90618460-41D0-11D4-89F4-00608CDFDCF8}"));
  // The parent key must outlive the removal: unregistering takes away the server's own keys, not
  // the branch that all classes share.
  EXPECT_TRUE(KeyExists(u"CLSID"));
  // The same lookups that succeeded after registration must fail again, by name and by class id.
  EXPECT_EQ(CLSIDFromProgID(u"Kelmir.Manager", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CoCreateInstance(CLSID_VyxManager, nullptr, CLSCTX_ALL, IID_IDispatch, &none), REGDB_E_CLASSNOTREG);
}

TEST(VyxManServer, LateBindingWorksOnAManagerLoadedByPath) {
  Server s;
  IDispatch* manager = s.NewManager();
  ASSERT_NE(manager, nullptr);
  UINT count = 0;
  EXPECT_EQ(manager->GetTypeInfoCount(&count), S_OK);
  // One means that the object offers type information, which late-binding clients use to learn its
  // members.
  EXPECT_EQ(count, 1u);
  // A failing member: its data manager code, its message, and no source unregistered.
  Failure f = CallItemsCounter(manager, 99);
  EXPECT_EQ(f.hr, DISP_E_EXCEPTION);
  // The code is 0x80040000, a failure of the interface's own kind, plus the data manager's number:
  // 12014 is 0x2EEE, which gives 0x80042EEE.
  EXPECT_EQ(f.ei.scode, static_cast<HRESULT>(0x80042EEE));
  // The expected text is built with 99, the query code passed in, so the message must carry the
  // value that failed.
  EXPECT_EQ(ServerStr(f.ei.bstrDescription), std::u16string(KelmirShare::QelErrDataManBuildMsg(12014, 99).GetText().GetString()));
  EXPECT_EQ(ServerStr(f.ei.bstrSource), u"");
  SysFreeString(f.ei.bstrSource);
  SysFreeString(f.ei.bstrDescription);

  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(manager->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVyxManager), S_OK);
  // Late-bound callers get their error details through EXCEPINFO, and so only the manager's own
  // interface is reported as giving error objects.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  support->Release();

  // An apartment object answers only the thread that made it.
  HRESULT fromOtherThread = S_OK, idsFromOtherThread = S_OK;
  // The thread is joined at once, so the locals it uses by reference outlive it.
  std::thread([&] {
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"DataDir")};
    DISPID id = 0;
    idsFromOtherThread = manager->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    // The member is called by its number, since looking up its name on this thread is itself
    // refused and leaves no id to use.
    fromOtherThread = manager->Invoke(4, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
  }).join();
  EXPECT_EQ(fromOtherThread, RPC_E_WRONG_THREAD);
  EXPECT_EQ(idsFromOtherThread, RPC_E_WRONG_THREAD);
  manager->Release();
  EXPECT_EQ(s.canUnloadNow(), S_OK);
}

// The guard, one handler per kind of exception.
TEST(VyxManGuard, ExceptionsBecomeErrorsOfTheirCode) {
  // A fixed file, line and time stamp, so that the end of the message can be checked exactly.
  const VyxMan::GuardSite site{".\\Manager.cpp", 104, "Mon Apr  9 12:02:16 2007"};
  auto description = [] {
    IErrorInfo* info = nullptr;
    std::u16string text;
    // GetErrorInfo hands over the thread's error object and clears it, so each call of this lambda
    // sees only the error set since the last one. Without one the text is empty.
    if (GetErrorInfo(0, &info) == S_OK && info) {
      BSTR d = nullptr;
      info->GetDescription(&d);
      text = ServerStr(d);
      SysFreeString(d);
      info->Release();
    }
    return text;
  };
  EXPECT_EQ(VyxMan::Guard(site, []() -> HRESULT { throw KelmirShare::QelErrDataManBuildMsg(12014, 7); }),
            static_cast<HRESULT>(0x80042EEE));
  EXPECT_EQ(description(), std::u16string(KelmirShare::QelErrDataManBuildMsg(12014, 7).GetText().GetString()));

  // COM errors become 12005, which is 0x2EE5, whatever result code they carried. Standard
  // exceptions become 12000, which is 0x2EE0.
  EXPECT_EQ(VyxMan::Guard(site, []() -> HRESULT { throw _com_error(E_FAIL); }), static_cast<HRESULT>(0x80042EE5));
  EXPECT_FALSE(description().empty());

  EXPECT_EQ(VyxMan::Guard(site, []() -> HRESULT { throw std::runtime_error("boom"); }),
            static_cast<HRESULT>(0x80042EE0));
  const std::string text = kel::Utf16ToUtf8(description());
  // The dollar sign ties the match to the end: the line, the stamp in brackets and the file must
  // close the message, whatever comes before them.
  EXPECT_TRUE(std::regex_search(text, std::regex("\r\nLine: 104 \\(Mon Apr  9 12:02:16 2007\\)\r\n\\.\\\\Manager\\.cpp$")))
      << text;

  // The site a member writes: its line and its file's build time stamp.
  const HRESULT hr = VyxMan::Guard(VYX_GUARD_SITE("Manager.cpp"), []() -> HRESULT { throw 5; });
  EXPECT_EQ(hr, static_cast<HRESULT>(0x80042EE0));
  EXPECT_TRUE(std::regex_search(kel::Utf16ToUtf8(description()),
                                std::regex("\r\nLine: [0-9]+ \\([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                           "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\\)\r\n\\.\\\\Manager\\.cpp$")));
  // Without an exception the body's own result passes through unchanged.
  EXPECT_EQ(VyxMan::Guard(site, []() -> HRESULT { return S_OK; }), S_OK);
}

TEST(VyxManGuard, AFailureAfterMakingTheResultLeavesNoObject) {
  Server s;
  EXPECT_EQ(s.canUnloadNow(), S_OK);
  IVyxTheme* theme = reinterpret_cast<IVyxTheme*>(1);
  // The object is made first and then passed to the lambda, whose exception 12009, or 0x2EE9,
  // becomes the result. The half-made theme has to be destroyed and the out pointer, preset to a
  // non-null value, cleared.
  const HRESULT hr = VyxMan::GuardNewObject<VyxMan::CVyxTheme>(
      VYX_GUARD_SITE("Group.cpp"), IID_IVyxTheme, reinterpret_cast<void**>(&theme),
      [](VyxMan::CVyxTheme&) { throw KelmirShare::QelErrDataManBuildMsg(12009); });
  EXPECT_EQ(hr, static_cast<HRESULT>(0x80042EE9));
  EXPECT_EQ(theme, nullptr);
  EXPECT_EQ(s.canUnloadNow(), S_OK);

  // Made and handed out, the theme reports errors for its own interface only.
  ASSERT_EQ(VyxMan::GuardNewObject<VyxMan::CVyxTheme>(VYX_GUARD_SITE("Group.cpp"), IID_IVyxTheme,
                                                       reinterpret_cast<void**>(&theme), [](VyxMan::CVyxTheme&) {}),
            S_OK);
  // The theme was made through the test's own call and not through a factory of s, yet the loaded
  // server counts it: both use the same object count.
  EXPECT_EQ(s.canUnloadNow(), S_FALSE);
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(theme->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVyxTheme), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  support->Release();
  theme->Release();
  EXPECT_EQ(s.canUnloadNow(), S_OK);
}

TEST(VyxManServer, RunningObjectsAreFoundByClass) {
  Server s;
  IDispatch* manager = s.NewManager();
  DWORD cookie = 0;
  // A strong registration holds a reference of its own, so the manager outlives the test's release
  // below until the cookie is revoked.
  ASSERT_EQ(RegisterActiveObject(manager, CLSID_VyxManager, ACTIVEOBJECT_STRONG, &cookie), S_OK);
  IUnknown* found = nullptr;
  ASSERT_EQ(GetActiveObject(CLSID_VyxManager, nullptr, &found), S_OK);
  EXPECT_EQ(OleRun(found), S_OK);
  found->Release();
  manager->Release();
  EXPECT_EQ(s.canUnloadNow(), S_FALSE) << "the table holds it";
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
  // The table's reference was the last one, so revoking ends the manager as well as its entry.
  EXPECT_EQ(GetActiveObject(CLSID_VyxManager, nullptr, &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(s.canUnloadNow(), S_OK);
}

}  // namespace

#include "platform/com/ActivScp.h"

namespace {

// Hosts create the report scripts' engine by the class id they know.
TEST(ActiveScripting, EngineClassIsTheOneHostsKnow) {
  OLECHAR text[40];
  // The text of a GUID in braces has 38 characters. The returned count includes the closing null,
  // hence 39, and a buffer of 40 is enough.
  ASSERT_EQ(StringFromGUID2(CLSID_VBScript, text, 40), 39);
  EXPECT_EQ(std::u16string(text), u"{B54F3741-5B07-11CF-A4B0-00AA004A55E8}");
  EXPECT_NE(IID_IActiveScript, IID_IActiveScriptParse);
}

}  // namespace
