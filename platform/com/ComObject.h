// Reference counting and QueryInterface for an object that implements one interface
// (and the interfaces it derives from): derive from ComObject<I> and answer
// QueryInterface with Query(riid, ppv, IID_I, ...). The object starts with one
// reference and deletes itself when the last one is released.
#pragma once

#include <atomic>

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

}  // namespace kel::com
