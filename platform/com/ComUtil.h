// The COM support classes: _bstr_t (a shared BSTR), _variant_t (an owning VARIANT)
// and _com_error (a failed HRESULT with its error info). Failures of the wrappers
// (out of memory, a conversion the value does not allow) throw _com_error.
#pragma once

#include <utility>

#include <memory>
#include <string>

#include "platform/com/OleAuto.h"

class _variant_t;

class _bstr_t {
 public:
  _bstr_t() noexcept = default;
  _bstr_t(const _bstr_t& other) noexcept = default;
  _bstr_t(_bstr_t&& other) noexcept = default;
  _bstr_t(const char* ansi);  // Windows-1252
  _bstr_t(const char16_t* text);
  _bstr_t(const _variant_t& v);
  // With copy false the BSTR is taken over; else it is copied.
  _bstr_t(BSTR b, bool copy);
  ~_bstr_t() = default;

  _bstr_t& operator=(const _bstr_t& other) noexcept = default;
  _bstr_t& operator=(_bstr_t&& other) noexcept = default;
  _bstr_t& operator=(const char* ansi);
  _bstr_t& operator=(const char16_t* text);
  _bstr_t& operator=(const _variant_t& v);

  _bstr_t& operator+=(const _bstr_t& s);
  _bstr_t operator+(const _bstr_t& s) const;
  friend _bstr_t operator+(const char16_t* a, const _bstr_t& b);

  // The text; a null pointer when the wrapper holds no BSTR.
  operator const char16_t*() const noexcept;
  operator char16_t*() const noexcept;
  // The text in Windows-1252, kept with the shared BSTR; null when no BSTR.
  operator const char*() const;
  operator char*() const;

  bool operator!() const noexcept;
  bool operator==(const _bstr_t& s) const;
  bool operator!=(const _bstr_t& s) const { return !(*this == s); }
  bool operator==(const char16_t* s) const { return *this == _bstr_t(s); }
  bool operator!=(const char16_t* s) const { return !(*this == s); }
  bool operator<(const _bstr_t& s) const;
  bool operator>(const _bstr_t& s) const { return s < *this; }
  bool operator<=(const _bstr_t& s) const { return !(s < *this); }
  bool operator>=(const _bstr_t& s) const { return !(*this < s); }

  // A new BSTR copy of the text (the caller frees it); with copy false the shared
  // BSTR itself.
  BSTR copy(bool copy = true) const;
  unsigned int length() const noexcept;
  void Assign(BSTR s);  // copies s
  BSTR& GetBSTR();
  // Frees the held text and returns the address of an empty BSTR slot to fill.
  BSTR* GetAddress();
  void Attach(BSTR s);  // takes over s
  BSTR Detach();        // hands the BSTR to the caller (a copy when shared)

 private:
  struct Data;
  std::shared_ptr<Data> m_data;
  static std::shared_ptr<Data> Make(BSTR owned);
  int Compare(const _bstr_t& s) const;
};

// Throws _com_error(hr).
[[noreturn]] void _com_issue_error(HRESULT hr);

class _com_error {
 public:
  // Takes over one reference of info; with addRef the caller keeps its own.
  explicit _com_error(HRESULT hr, IErrorInfo* info = nullptr, bool addRef = false);
  _com_error(const _com_error& other);
  _com_error& operator=(const _com_error& other);
  ~_com_error();

  HRESULT Error() const { return m_hr; }
  // The interface error number: the code above 0x200 of a FACILITY_ITF HRESULT, else 0.
  WORD WCode() const;
  // The error info with a new reference for the caller, or null.
  IErrorInfo* ErrorInfo() const;
  // From the error info; empty when there is none.
  _bstr_t Description() const;
  _bstr_t Source() const;
  _bstr_t HelpFile() const;
  DWORD HelpContext() const;
  // The standard text of the HRESULT: the system's message, "IDispatch error #n"
  // for interface errors from 0x80040200, else "Unknown error 0x%0lX". The text
  // stays valid as long as this object.
  const char16_t* ErrorMessage() const;

 private:
  HRESULT m_hr;
  IErrorInfo* m_info;
  mutable std::u16string m_message;
};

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
    if (this != std::addressof(o)) {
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

namespace kel::com {
// The system's message for an HRESULT, without trailing line break; "" when unknown.
std::u16string SystemMessage(HRESULT hr);
}  // namespace kel::com

class _variant_t : public tagVARIANT {
 public:
  _variant_t() noexcept { VariantInit(this); }
  _variant_t(const VARIANT& v);
  _variant_t(const VARIANT* v);
  _variant_t(const _variant_t& v);
  _variant_t(_variant_t&& v) noexcept;
  // From a VARIANT that is taken over (copy false) or copied.
  _variant_t(VARIANT& v, bool copy);
  _variant_t(short s, VARTYPE vt = VT_I2);  // VT_I2 or VT_BOOL
  // The 32-bit LONG of the system is int here: VT_I4 (or VT_ERROR, VT_BOOL).
  _variant_t(int i, VARTYPE vt = VT_I4);
  // A native long: VT_I4 when it fits 32 bits, else VT_I8.
  _variant_t(long l);
  _variant_t(float f);
  _variant_t(double d, VARTYPE vt = VT_R8);  // VT_R8 or VT_DATE
  _variant_t(const CY& cy);
  _variant_t(const _bstr_t& s);
  _variant_t(const char16_t* s);
  _variant_t(const char* ansi);
  _variant_t(IDispatch* disp, bool addRef = true);
  _variant_t(IUnknown* unk, bool addRef = true);
  _variant_t(bool b);
  _variant_t(BYTE b);
  _variant_t(char c);
  _variant_t(unsigned short u);
  _variant_t(unsigned int u);
  _variant_t(unsigned long u);
  _variant_t(long long i);
  _variant_t(unsigned long long u);
  ~_variant_t();

  _variant_t& operator=(const _variant_t& v);
  _variant_t& operator=(_variant_t&& v) noexcept;
  _variant_t& operator=(const VARIANT& v);
  _variant_t& operator=(const _bstr_t& s);
  _variant_t& operator=(const char16_t* s);
  _variant_t& operator=(int i);
  _variant_t& operator=(double d);
  _variant_t& operator=(bool b);

  // Conversions by VariantChangeType; a value that does not convert throws.
  operator short() const;
  operator int() const;
  operator long() const;
  operator float() const;
  operator double() const;
  operator bool() const;
  operator BYTE() const;
  operator char() const;
  operator unsigned short() const;
  operator unsigned int() const;
  operator unsigned long() const;
  operator long long() const;
  operator unsigned long long() const;
  operator CY() const;
  // (a _bstr_t is made with its constructor from a _variant_t)
  operator IDispatch*() const;  // with a new reference
  operator IUnknown*() const;   // with a new reference

  // Equal type and value (texts by content, objects by pointer).
  bool operator==(const VARIANT& v) const;
  bool operator!=(const VARIANT& v) const { return !(*this == v); }

  void Clear();
  void Attach(VARIANT& v);  // takes over v, which becomes VT_EMPTY
  VARIANT Detach();         // hands the value to the caller; this becomes VT_EMPTY
  VARIANT& GetVARIANT() noexcept { return *this; }
  VARIANT* GetAddress();    // clears and returns the slot
  // Converts src (default: this) to vt in place; throws on failure.
  void ChangeType(VARTYPE vt, const _variant_t* src = nullptr);
  void SetString(const char* ansi);

 private:
  // This value as type vt (a copy); throws on failure.
  _variant_t As(VARTYPE vt) const;
};
