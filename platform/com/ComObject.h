// Reference counting and QueryInterface for an object that implements one interface
// (and the interfaces it derives from): derive from ComObject<I> and answer
// QueryInterface with Query(riid, ppv, IID_I, ...). The object starts with one
// reference and deletes itself when the last one is released.
#pragma once

#include <atomic>
#include <new>

#include "platform/com/ComBase.h"

namespace kel::com {

template <class Interface>
class ComObject : public Interface {
 public:
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;
  template <class... Ids>
  HRESULT Query(REFIID riid, void** ppv, const Ids&... ids) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || ((riid == ids) || ...)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

// The class factory of an object class for the table of in-process classes
// (RegisterClassFactory): a new Object, asked for riid; the object goes again when it
// lacks the interface.
template <class Object>
HRESULT CreateObject(REFIID riid, void** ppv) {
  Object* object = new (std::nothrow) Object();
  if (!object) return E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace kel::com
