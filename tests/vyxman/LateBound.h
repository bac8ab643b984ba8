// Calls on the server's objects as a script makes them: by name through IDispatch,
// arguments in their natural order (reversed into DISPPARAMS here).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com/ComUtil.h"
#include "platform/com/OleAuto.h"

namespace kel::test {

// The outcome of one call: its HRESULT, its result and the exception's text.
struct Outcome {
  HRESULT hr = S_OK;
  _variant_t value;
  std::u16string description;
};

// An owned IDispatch reference with calls by name.
class Dsp {
 public:
  Dsp() = default;
  explicit Dsp(IDispatch* d, bool addRef = false) : m_d(d) {
    if (m_d && addRef) m_d->AddRef();
  }
  // A result object as a script engine takes it: the dispatch pointer as handed out
  // (a typed view stays that view), an unknown asked for IDispatch.
  explicit Dsp(const _variant_t& v) {
    if (v.vt == VT_DISPATCH && v.pdispVal) {
      m_d = v.pdispVal;
      m_d->AddRef();
    } else if (v.vt == VT_UNKNOWN && v.punkVal) {
      v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_d));
    }
  }
  Dsp(const Dsp& o) : Dsp(o.m_d, true) {}
  Dsp& operator=(Dsp o) {
    std::swap(m_d, o.m_d);
    return *this;
  }
  ~Dsp() {
    if (m_d) m_d->Release();
  }
  IDispatch* get() const { return m_d; }
  explicit operator bool() const { return m_d != nullptr; }
  void Reset() { *this = Dsp(); }

  Outcome Call(const char16_t* name, WORD flags, std::vector<_variant_t> args = {}) const {
    Outcome out;
    if (!m_d) {
      out.hr = E_POINTER;  // a call on no object
      return out;
    }
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    out.hr = m_d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    if (FAILED(out.hr)) return out;
    std::vector<VARIANT> rg(args.rbegin(), args.rend());
    DISPPARAMS dp{rg.data(), nullptr, static_cast<UINT>(rg.size()), 0};
    DISPID put = DISPID_PROPERTYPUT;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      dp.rgdispidNamedArgs = &put;
      dp.cNamedArgs = 1;
    }
    EXCEPINFO ei{};
    UINT argErr = 0;
    VARIANT result;
    VariantInit(&result);
    out.hr = m_d->Invoke(id, GUID_NULL, 0, flags, &dp, &result, &ei, &argErr);
    out.value = _variant_t(result, false);
    if (ei.bstrDescription) out.description = ei.bstrDescription;
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrHelpFile);
    if (out.hr == DISP_E_EXCEPTION) out.hr = ei.scode;
    return out;
  }
  // A method or property get that must succeed.
  _variant_t Get(const char16_t* name, std::vector<_variant_t> args = {}) const {
    Outcome out = Call(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args));
    EXPECT_EQ(out.hr, S_OK) << "calling " << std::string(name, name + std::char_traits<char16_t>::length(name));
    return out.value;
  }
  Dsp Obj(const char16_t* name, std::vector<_variant_t> args = {}) const { return Dsp(Get(name, std::move(args))); }
  long Long(const char16_t* name, std::vector<_variant_t> args = {}) const {
    _variant_t v = Get(name, std::move(args));
    return v.vt == VT_BOOL ? v.boolVal : (v.vt == VT_I2 ? v.iVal : v.lVal);
  }
  std::u16string Text(const char16_t* name, std::vector<_variant_t> args = {}) const {
    _variant_t v = Get(name, std::move(args));
    return v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal) : std::u16string();
  }
  // A property put that must succeed; args before the value are the property's keys.
  void Put(const char16_t* name, _variant_t value, std::vector<_variant_t> keys = {}) const {
    keys.push_back(std::move(value));
    EXPECT_EQ(Call(name, DISPATCH_PROPERTYPUT, std::move(keys)).hr, S_OK)
        << "putting " << std::string(name, name + std::char_traits<char16_t>::length(name));
  }
  HRESULT Hr(const char16_t* name, std::vector<_variant_t> args = {}) const {
    return Call(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args)).hr;
  }

 private:
  IDispatch* m_d = nullptr;
};

// 0x80040000 | code: what the server's members answer for a data-manager error.
inline HRESULT DataManHr(long code) { return static_cast<HRESULT>(0x80040000u | static_cast<unsigned>(code)); }

}  // namespace kel::test
