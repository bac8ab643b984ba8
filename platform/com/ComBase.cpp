/*
 * Creates COM objects by class id, converts GUIDs to text and back, and counts each thread's COM
 * initialisations. CoCreateInstance first looks in a map of factory functions guarded by a mutex;
 * failing that, it reads a library path from the registry and asks the library's DllGetClassObject
 * for a class factory. ProgIDs are not held in memory but as two registry keys, one for each
 * direction, so that either name leads to the other. GuidText builds the key names and ParseGuid
 * reads stored class ids back, so both must agree on the braced form.
 */
#include "platform/com/ComBase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/registry/Registry.h"
#include "platform/text/Codec.h"
#include "platform/win/Module.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// malloc(0) may answer null; asking for one byte instead keeps null as the sign of memory running
// out.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* p) { std::free(p); }

// The view need not be terminated, so the terminator is added here: two characters take (2 + 1) *
// 2 = 6 bytes.
LPOLESTR kel::com::TaskString(std::u16string_view text) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!p) return nullptr;
  std::memcpy(p, text.data(), text.size() * sizeof(OLECHAR));
  p[text.size()] = 0;
  return p;
}

namespace {

using kel::com::GuidText;

// Reads `digits` hexadecimal digits at text[pos].
bool ReadHex(std::u16string_view text, size_t pos, int digits, uint32_t* out) {
  // The caller must have checked the length, since the positions are not tested here. On a bad
  // digit *out stays unwritten.
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = kel::HexDigitValue(text[pos + static_cast<size_t>(i)]);
    if (h < 0) return false;
    // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31. Eight
    // digits just fill the 32 bits.
    v = (v << 4) | static_cast<uint32_t>(h);
  }
  *out = v;
  return true;
}

// A GUID is 16 bytes without padding, so comparing raw memory gives a consistent order. It need
// not match the order of the text forms; the map only needs it to be strict.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// Hold lock for each read or change of factories.
struct ClassTable {
  std::mutex lock;
  std::map<GUID, kel::com::ClassFactory, GuidLess> factories;
};

// The static pointer is set up once even when several threads arrive together. As the table is not
// destroyed, code that runs during process exit can still use it.
ClassTable& Classes() {
  static ClassTable* table = new ClassTable;  // lives until the process ends
  return *table;
}

// The default value of HKEY_CLASSES_ROOT\key as text; false when the key or value is
// missing or not text.
bool ReadClassesText(const std::u16string& key, std::u16string* text) {
  return kel::RegQueryText(HKEY_CLASSES_ROOT, key.c_str(), nullptr, text) == ERROR_SUCCESS;
}

bool WriteClassesText(const std::u16string& key, const std::u16string& text) {
  return kel::RegSetText(HKEY_CLASSES_ROOT, key.c_str(), nullptr, text) == ERROR_SUCCESS;
}

// A ProgID names one key of HKEY_CLASSES_ROOT: no separators, not a class id.
bool IsProgIDName(std::u16string_view progId) {
  // A backslash would turn the name into a path to a subkey, and removal would then delete beneath
  // another key. A leading brace is refused because CLSIDFromString reads such text as a class id.
  return !progId.empty() && progId[0] != u'{' && progId.find(u'\\') == std::u16string_view::npos;
}

std::u16string ProgIDKey(REFCLSID clsid) { return u"CLSID\\" + GuidText(clsid) + u"\\ProgID"; }
std::u16string ClassIDKey(std::u16string_view progId) { return std::u16string(progId) + u"\\CLSID"; }

}  // namespace

namespace kel::com {

std::u16string GuidText(REFGUID guid) {
  // 32 digits, 4 dashes and 2 braces make 38 characters; the 39th place is for the terminator,
  // which the string leaves out.
  OLECHAR buf[39];
  StringFromGUID2(guid, buf, 39);
  return std::u16string(buf, 38);
}

// The length is tested first, which keeps every fixed position below within the text. A null guid
// only asks whether the text is well formed.
bool ParseGuid(std::u16string_view text, GUID* guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
      text[19] != u'-' || text[24] != u'-')
    return false;
  // Filled locally and copied out at the end, so the caller's GUID is unchanged when a later digit
  // turns out bad.
  GUID g{};
  uint32_t v;
  if (!ReadHex(text, 1, 8, &v)) return false;
  g.Data1 = v;
  if (!ReadHex(text, 10, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  // The step from 22 to 25 skips the dash at 24: two bytes stand before it and six after.
  static const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, bytePos[i], 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  if (guid) *guid = g;
  return true;
}

void RegisterClassFactory(REFCLSID clsid, ClassFactory factory) {
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> hold(t.lock);
  if (factory)
    t.factories[clsid] = factory;
  else
    t.factories.erase(clsid);
}

void RegisterClassProgID(REFCLSID clsid, const char16_t* progId) {
  // The old name must go first. If a class moved from one ProgID to another, the old ProgID's
  // CLSID key would otherwise still lead to it. This also makes a null or unusable ProgID a plain
  // removal.
  UnregisterClassProgID(clsid);
  if (!progId || !IsProgIDName(progId)) return;
  WriteClassesText(ProgIDKey(clsid), progId);
  WriteClassesText(ClassIDKey(progId), GuidText(clsid));
}

void UnregisterClassProgID(REFCLSID clsid) {
  std::u16string old, back;
  // The old name is read before its key is deleted below, as it is the only way to find the key in
  // the other direction.
  if (ReadClassesText(ProgIDKey(clsid), &old) && IsProgIDName(old) && ReadClassesText(ClassIDKey(old), &back)) {
    GUID named{};
    // The ProgID's way back goes only when it still names this class.
    if (ParseGuid(back, &named) && named == clsid) RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassIDKey(old).c_str());
  }
  // This key belongs to the class itself, so it goes even when the ProgID's key is missing or now
  // names another class.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, ProgIDKey(clsid).c_str());
}

bool LookupProgID(REFCLSID clsid, std::u16string* progId) {
  std::u16string name;
  // An empty name counts as not registered.
  if (!ReadClassesText(ProgIDKey(clsid), &name) || name.empty()) return false;
  if (progId) *progId = std::move(name);
  return true;
}

bool LookupClassID(std::u16string_view progId, CLSID* clsid) {
  std::u16string text;
  GUID id{};
  if (!IsProgIDName(progId) || !ReadClassesText(ClassIDKey(progId), &text) || !ParseGuid(text, &id)) return false;
  if (clsid) *clsid = id;
  return true;
}

}  // namespace kel::com

int StringFromGUID2(REFGUID g, LPOLESTR buffer, int cchMax) {
  // Too small a buffer is left untouched; nothing is cut short.
  if (!buffer || cchMax < 39) return 0;
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case hexadecimal digits, written
  // straight: change records carry a GUID each, and a formatted print costs many
  // times this.
  static const char16_t kHex[] = u"0123456789ABCDEF";
  OLECHAR* out = buffer;
  // Writes the lowest four bits last and keeps leading zeros: put(0x1F, 4) gives "001F". It then
  // moves out past the digits, so the calls below must follow the order of the text.
  const auto put = [&out](unsigned long value, int digits) {
    for (int i = digits - 1; i >= 0; --i) out[i] = kHex[(value >> (4 * (digits - 1 - i))) & 0xF];
    out += digits;
  };
  *out++ = u'{';
  put(g.Data1, 8);
  *out++ = u'-';
  put(g.Data2, 4);
  *out++ = u'-';
  put(g.Data3, 4);
  *out++ = u'-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  *out++ = u'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  *out++ = u'}';
  *out = 0;
  return 39;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  OLECHAR buf[39];
  StringFromGUID2(clsid, buf, 39);
  *text = kel::com::TaskString(std::u16string_view(buf, 38));
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  // Null text is not an error: it stands for the null GUID.
  if (!text) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  std::u16string_view s(text);
  // The braced form is tried first; malformed text that begins with a brace never reaches the
  // ProgID lookup. That lookup goes straight to the named key, without the CurVer step of
  // CLSIDFromProgID.
  if (kel::com::ParseGuid(s, clsid)) return S_OK;
  if (!s.empty() && s[0] != u'{' && kel::com::LookupClassID(s, clsid)) return S_OK;
  *clsid = GUID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, LPIID iid) {
  if (!iid) return E_INVALIDARG;
  if (!text) {
    *iid = GUID_NULL;
    return S_OK;
  }
  return kel::com::ParseGuid(text, iid) ? S_OK : E_INVALIDARG;
}

HINSTANCE CoLoadLibrary(LPOLESTR libName, BOOL) {
  if (!libName || !*libName) return nullptr;
  return LoadLibraryW(libName);
}

namespace {

// The class object of a class registered with an in-process server library.
HRESULT RegisteredClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  // A missing key, an empty path and a library that does not load all answer REGDB_E_CLASSNOTREG;
  // only a loaded library without the export answers CO_E_ERRORINDLL.
  std::u16string path;
  const std::u16string key = u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32";
  if (kel::RegQueryText(HKEY_CLASSES_ROOT, key.c_str(), nullptr, &path) != ERROR_SUCCESS || path.empty())
    return REGDB_E_CLASSNOTREG;
  HINSTANCE module = CoLoadLibrary(path.data(), TRUE);
  if (!module) return REGDB_E_CLASSNOTREG;
  auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (!get) return CO_E_ERRORINDLL;
  return get(clsid, riid, ppv);
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!(clsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  HRESULT hr = RegisteredClassObject(clsid, riid, ppv);
  // A server may fail and still leave something in *ppv; clearing it keeps the promise of null on
  // failure.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(clsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  // The factory is copied under the lock and called after the lock is released. A factory that
  // creates or registers other classes would otherwise block on the same mutex.
  kel::com::ClassFactory factory = nullptr;
  {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.factories.find(clsid);
    if (it != t.factories.end()) factory = it->second;
  }
  HRESULT hr;
  if (factory) {
    hr = factory(riid, ppv);
  } else {
    IClassFactory* classObject = nullptr;
    hr = RegisteredClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&classObject));
    if (SUCCEEDED(hr)) {
      hr = classObject->CreateInstance(nullptr, riid, ppv);
      // The class object was needed for this one call; the new object lives on its own reference.
      classObject->Release();
    }
  }
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  std::u16string name;
  if (!kel::com::LookupProgID(clsid, &name)) return REGDB_E_CLASSNOTREG;
  *progId = kel::com::TaskString(name);
  return *progId ? S_OK : E_OUTOFMEMORY;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  // A version-independent name goes to the class of the ProgID in its CurVer key. If that key is
  // missing or leads nowhere, the name's own CLSID key decides. Just one CurVer step is taken.
  std::u16string name(progId);
  std::u16string current;
  if (IsProgIDName(name) &&
      kel::RegQueryText(HKEY_CLASSES_ROOT, (name + u"\\CurVer").c_str(), nullptr, &current) == ERROR_SUCCESS &&
      kel::com::LookupClassID(current, clsid))
    return S_OK;
  if (kel::com::LookupClassID(progId, clsid)) return S_OK;
  *clsid = GUID_NULL;
  return CO_E_CLASSSTRING;
}

namespace {
// Kept per thread, so it needs no lock. model has meaning only while count is above zero.
struct ThreadCom {
  int count = 0;
  DWORD model = 0;
};
thread_local ThreadCom t_com;
}  // namespace

HRESULT CoInitializeEx(void*, DWORD coInit) {
  // Only the apartment bit is compared; other bits in coInit do not cause a mode conflict.
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (t_com.count > 0) {
    // The refused call leaves the count alone, so it must not be paired with CoUninitialize.
    if (t_com.model != model) return RPC_E_CHANGED_MODE;
    ++t_com.count;
    return S_FALSE;
  }
  t_com.model = model;
  t_com.count = 1;
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  // A surplus call has no effect. Once the count is back at zero the thread may choose another
  // model.
  if (t_com.count > 0) --t_com.count;
}

int kel::com::ThreadInitCount() { return t_com.count; }
