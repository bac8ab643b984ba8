// The base of every COM object of the server. Reference counts are atomic; an object
// starts with no reference and takes the first one through the QueryInterface of its
// maker (MakeObject); it holds one module lock while it lives; and it answers calls
// only on the thread that made it (apartment rule): IDispatch calls from another
// thread answer RPC_E_WRONG_THREAD.
#pragma once

#include <atomic>
#include <new>
#include <thread>

#include "vyxman/ErrorGuard.h"
#include "vyxman/VyxManagerNotImpl.h"
#include "vyxman/VyxModule.h"

namespace VyxMan {

class CVyxObjectRoot {
 public:
  CVyxObjectRoot() { LockModule(); }
  virtual ~CVyxObjectRoot() { UnlockModule(); }
  CVyxObjectRoot(const CVyxObjectRoot&) = delete;
  CVyxObjectRoot& operator=(const CVyxObjectRoot&) = delete;

  ULONG InternalAddRef() { return ++m_refs; }
  ULONG InternalRelease() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  bool OnCreatorThread() const { return std::this_thread::get_id() == m_creator; }

 private:
  std::atomic<ULONG> m_refs{0};
  std::thread::id m_creator = std::this_thread::get_id();
};

// Makes an object of class T (its constructor takes one module lock) and answers riid
// from it; an object whose QueryInterface fails is destroyed at once. E_OUTOFMEMORY when
// it cannot be made.
// The interface every object of this server answers with its own CVyxObjectRoot
// (counted like any interface: InternalRelease gives it back). Members that take an
// object of the caller use it to reach the implementation; an object of another
// server that merely answers the public interface does not answer this one.
inline const IID IID_IVyxImplementation = {0x5E0B7A21, 0x93C4, 0x4F6A, {0x8D, 0x12, 0x6B, 0x3E, 0x70, 0xA1, 0xC4, 0x58}};

// The implementation of class T behind an object of the caller, or null when it is
// no object of this server or of another class. The caller's reference keeps it alive.
template <class T>
T* ImplOf(IUnknown* object) {
  if (!object) return nullptr;
  void* raw = nullptr;
  if (FAILED(object->QueryInterface(IID_IVyxImplementation, &raw)) || !raw) return nullptr;
  CVyxObjectRoot* root = static_cast<CVyxObjectRoot*>(raw);
  T* impl = dynamic_cast<T*>(root);
  root->InternalRelease();
  return impl;
}

template <class T>
HRESULT MakeObject(REFIID riid, void** ppv, T** made = nullptr) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  T* object = nullptr;
  try {
    object = new T();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = object->QueryInterface(riid, ppv);
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  if (made) *made = object;
  return hr;
}

// A member that hands out a new object: the object is made first (E_OUTOFMEMORY, and no
// error information, when that fails), filled inside the guard and handed out by its
// QueryInterface; whatever fill throws destroys the object (it has no reference yet)
// before the error is reported, so nothing is left alive.
template <class T, class Fill>
HRESULT GuardNewObject(const GuardSite& site, REFIID riid, void** ppv, Fill&& fill) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  T* object = nullptr;
  try {
    object = new T();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  try {
    fill(*object);
    const HRESULT hr = object->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete object;
    return hr;
  } catch (...) {
    delete object;
    return ReportCurrentException(site);
  }
}

// IDispatch over the type information of the dual interface with the given IID; self
// is the object's pointer of that interface.
HRESULT DispatchGetTypeInfo(REFIID iid, UINT index, ITypeInfo** info);
HRESULT DispatchGetIDsOfNames(const CVyxObjectRoot& object, REFIID iid, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispatchInvoke(const CVyxObjectRoot& object, REFIID iid, void* self, DISPID id, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

}  // namespace VyxMan

// The IUnknown and IDispatch members of a server class whose root is CVyxObjectRoot and
// whose dual interface I (with IID iid) is a base.
#define VYX_IUNKNOWN_MEMBERS                                          \
  ULONG AddRef() override { return InternalAddRef(); }                \
  ULONG Release() override { return InternalRelease(); }

#define VYX_IDISPATCH_MEMBERS(I, iid)                                                                        \
  HRESULT GetTypeInfoCount(UINT* count) override {                                                         \
    if (!count) return E_POINTER;                                                                          \
    *count = 1;                                                                                            \
    return S_OK;                                                                                           \
  }                                                                                                        \
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {                                       \
    return VyxMan::DispatchGetTypeInfo(iid, index, info);                                                  \
  }                                                                                                        \
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {                 \
    return VyxMan::DispatchGetIDsOfNames(*this, iid, names, count, ids);                                   \
  }                                                                                                        \
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* ei, \
                 UINT* argErr) override {                                                                  \
    return VyxMan::DispatchInvoke(*this, iid, static_cast<I*>(this), id, flags, params, result, ei, argErr); \
  }
