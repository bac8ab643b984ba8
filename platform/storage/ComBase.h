// The few COM basics the structured-storage layer rests on: IUnknown, the COM error
// exception, the reference-counting smart pointer and the task allocator.
// These stand here only until the COM layer (platform/com) provides them; then this
// header includes that layer instead and keeps no definitions of its own.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/win/WinTypes.h"

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

extern const IID IID_IUnknown;

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};

// The exception that COM support code raises for a failed HRESULT.
class _com_error {
 public:
  explicit _com_error(HRESULT hr) : m_hr(hr) {}
  HRESULT Error() const { return m_hr; }

 private:
  HRESULT m_hr;
};

[[noreturn]] void _com_issue_error(HRESULT hr);

// Owns one reference to an interface; copying adds a reference.
template <class I>
class _com_ptr_t {
 public:
  _com_ptr_t() = default;
  _com_ptr_t(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  // Takes a new reference on p (addRef) or adopts the caller's reference.
  explicit _com_ptr_t(I* p, bool addRef = true) : m_p(p) {
    if (m_p && addRef) m_p->AddRef();
  }
  _com_ptr_t(const _com_ptr_t& o) : m_p(o.m_p) {
    if (m_p) m_p->AddRef();
  }
  _com_ptr_t(_com_ptr_t&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  ~_com_ptr_t() { Release(); }
  _com_ptr_t& operator=(const _com_ptr_t& o) {
    if (o.m_p) o.m_p->AddRef();
    Release();
    m_p = o.m_p;
    return *this;
  }
  _com_ptr_t& operator=(_com_ptr_t&& o) noexcept {
    if (this != &o) {
      Release();
      m_p = std::exchange(o.m_p, nullptr);
    }
    return *this;
  }
  _com_ptr_t& operator=(std::nullptr_t) {
    Release();
    return *this;
  }

  // Drops the reference (no-op when empty).
  void Release() {
    if (m_p) std::exchange(m_p, nullptr)->Release();
  }
  void Attach(I* p) {
    Release();
    m_p = p;
  }
  I* Detach() { return std::exchange(m_p, nullptr); }
  I* GetInterfacePtr() const { return m_p; }
  // For out-parameters: releases what is held and gives the slot.
  I** operator&() {
    Release();
    return &m_p;
  }
  I* operator->() const {
    if (!m_p) _com_issue_error(E_POINTER);
    return m_p;
  }
  explicit operator bool() const { return m_p != nullptr; }
  bool operator==(std::nullptr_t) const { return m_p == nullptr; }
  bool operator!=(std::nullptr_t) const { return m_p != nullptr; }

 private:
  I* m_p = nullptr;
};

// The task allocator (names handed out in STATSTG).
void* CoTaskMemAlloc(size_t cb);
void CoTaskMemFree(void* pv);
