// BSTR allocation and the per-thread COM error information.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/OleAuto.h"

// Allocates and frees length-prefixed strings, keeps one error-info object per thread, and holds a
// process-wide table of running objects. An error travels from CreateErrorInfo, through the
// setters of ICreateErrorInfo, into the thread's slot by SetErrorInfo, and out again by
// GetErrorInfo, which empties the slot. The running table is shared by the threads and guarded by
// its mutex, while the error slot is thread-local and needs no lock. References taken by
// RegisterActiveObject are given back by RevokeActiveObject.
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ICreateErrorInfo = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// ---- BSTR: [uint32 byte length][characters][0], the BSTR pointing at the characters.

BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  // Keeps the byte count within the 32-bit prefix: with 2-byte characters the limit is 2147483647
  // - 8 = 2147483639.
  constexpr size_t kMaxChars = (std::numeric_limits<uint32_t>::max() / sizeof(OLECHAR)) - 8;
  if (len > kMaxChars) return nullptr;
  // Prefix, characters and terminator: for len 3 this is 4 + 4 * 2 = 12 bytes, while the stored
  // length is 6 because the terminator is not counted.
  size_t bytes = sizeof(uint32_t) + (static_cast<size_t>(len) + 1) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (!block) return nullptr;
  uint32_t byteLen = static_cast<uint32_t>(len * sizeof(OLECHAR));
  std::memcpy(block, &byteLen, sizeof byteLen);
  auto* s = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  if (text)
    std::memcpy(s, text, len * sizeof(OLECHAR));
  else
    std::memset(s, 0, len * sizeof(OLECHAR));
  s[len] = 0;
  return s;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  UINT n = 0;
  while (text[n]) ++n;
  return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR s) {
  // The allocation starts four bytes before the characters, so only a pointer that came from
  // SysAllocStringLen, unshifted, may be passed here.
  if (s) std::free(reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR s) {
  if (!s) return 0;
  uint32_t byteLen;
  std::memcpy(&byteLen, reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t), sizeof byteLen);
  return byteLen / sizeof(OLECHAR);
}

// ---- Error information

namespace {

BSTR CopyOut(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

class ErrorInfoObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both bases derive from IUnknown, so one must be picked; always answering through IErrorInfo
    // gives callers the same IUnknown pointer each time, which COM identity comparisons rely on.
    if (riid == IID_IUnknown || riid == IID_IErrorInfo)
      *ppv = static_cast<IErrorInfo*>(this);
    else if (riid == IID_ICreateErrorInfo)
      *ppv = static_cast<ICreateErrorInfo*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because m_refs no longer exists after the delete.
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = m_guid;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return Get(m_source, source); }
  HRESULT GetDescription(BSTR* description) override { return Get(m_description, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return Get(m_helpFile, helpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (!helpContext) return E_INVALIDARG;
    *helpContext = m_helpContext;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    m_guid = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return Set(m_source, source); }
  HRESULT SetDescription(LPOLESTR description) override { return Set(m_description, description); }
  HRESULT SetHelpFile(LPOLESTR helpFile) override { return Set(m_helpFile, helpFile); }
  HRESULT SetHelpContext(DWORD helpContext) override {
    m_helpContext = helpContext;
    return S_OK;
  }

 private:
  // A value never set reads as a null BSTR.
  static HRESULT Get(const std::u16string& value, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = value.empty() ? nullptr : CopyOut(value);
    // A null result is a failure only when there was text to copy; an empty value gives null with
    // S_OK.
    return (*out || value.empty()) ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Set(std::u16string& value, LPOLESTR text) {
    value = text ? text : u"";
    return S_OK;
  }

  // Starts at 1, the reference that CreateErrorInfo hands to its caller.
  std::atomic<ULONG> m_refs{1};
  GUID m_guid = GUID_NULL;
  std::u16string m_source, m_description, m_helpFile;
  DWORD m_helpContext = 0;
};

// The thread's current error info; released when the thread ends.
struct ThreadErrorInfo {
  IErrorInfo* info = nullptr;
  ~ThreadErrorInfo() {
    if (info) info->Release();
  }
};
thread_local ThreadErrorInfo t_errorInfo;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = new (std::nothrow) ErrorInfoObject;
  return *info ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  // The new reference is taken before the old one is dropped, so setting the object that is
  // already current cannot destroy it.
  if (info) info->AddRef();
  IErrorInfo* old = t_errorInfo.info;
  t_errorInfo.info = info;
  if (old) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *info = t_errorInfo.info;
  // The slot's reference moves to the caller without an AddRef, so the slot must be emptied; a
  // second call in a row returns S_FALSE.
  t_errorInfo.info = nullptr;
  return *info ? S_OK : S_FALSE;
}

const IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

namespace {

struct RunningEntry {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;
  // True when the entry owns a reference. A weak entry holds a bare pointer, so it must be revoked
  // before its object dies.
  bool strong;
};

struct RunningTable {
  std::mutex lock;
  std::vector<RunningEntry> entries;
  DWORD next = 1;
};

RunningTable& Running() {
  static RunningTable* table = new RunningTable;  // lives until the process ends
  return *table;
}

}  // namespace

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* registration) {
  if (!object || !registration) return E_INVALIDARG;
  RunningTable& t = Running();
  const bool strong = (flags & ACTIVEOBJECT_WEAK) == 0;
  if (strong) object->AddRef();
  std::lock_guard<std::mutex> hold(t.lock);
  *registration = t.next++;
  // When the counter wraps to 0 it skips to 1, as 0 is never a valid cookie.
  if (t.next == 0) t.next = 1;
  t.entries.push_back({*registration, clsid, object, strong});
  return S_OK;
}

HRESULT RevokeActiveObject(DWORD registration, void*) {
  RunningTable& t = Running();
  // Carries a strong entry's object out of the locked block. Its Release may run a destructor that
  // calls back into this table, which would deadlock on the non-recursive mutex.
  IUnknown* release = nullptr;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
      if (it->cookie != registration) continue;
      if (it->strong) release = it->object;
      t.entries.erase(it);
      if (release) break;
      // A weak entry has nothing to release and returns here, so a null pointer after the loop
      // means the cookie was not found.
      return S_OK;
    }
  }
  if (!release) return E_INVALIDARG;
  release->Release();
  return S_OK;
}

HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  RunningTable& t = Running();
  std::lock_guard<std::mutex> hold(t.lock);
  for (const RunningEntry& e : t.entries) {
    if (e.clsid != clsid) continue;
    *object = e.object;
    // Done under the lock, so a concurrent revoke cannot drop a strong entry's reference before
    // the caller has its own.
    e.object->AddRef();
    return S_OK;
  }
  return MK_E_UNAVAILABLE;
}

HRESULT OleRun(IUnknown* object) { return object ? S_OK : E_INVALIDARG; }
