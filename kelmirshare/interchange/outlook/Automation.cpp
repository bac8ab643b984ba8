/*
 * Reaches automation objects by member name: Get, Put and Call look up the member's id with IdOf
 * and pass it to Invoke, which builds the argument block, makes the call and turns a failure into
 * a raised _com_error. TryGet wraps Get for callers that can go on without the value. AsDispatch
 * and Text turn a returned variant into an object pointer or a string.
 */
#include "kelmirshare/interchange/outlook/Automation.h"

#include "platform/com/ComBase.h"
#include "platform/time/Locale.h"

namespace kel::automation {

_variant_t Missing() {
  _variant_t v;
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

DISPID IdOf(IDispatch* object, const char16_t* name) {
  if (!object) _com_issue_error(E_POINTER);
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) _com_issue_error(hr);
  return id;
}

_variant_t Invoke(IDispatch* object, DISPID id, WORD flags, const std::vector<_variant_t>& args) {
  if (!object) _com_issue_error(E_POINTER);
  // DISPPARAMS wants the last argument first: {a, b} goes out as {b, a}. The copies are shallow,
  // so args keeps ownership and must outlive the call.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  DISPID put = DISPID_PROPERTYPUT;
  // A put must name its value, which sits at index 0 after the reversal; index arguments would
  // follow it unnamed.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  EXCEPINFO info{};
  UINT argError = 0;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &info, &argError);
  // Takes over result without copying, so it is also freed when an error is raised below.
  _variant_t out(result, false);
  // The member's own description of its failure goes with the error, so that what is
  // shown or logged says why.
  IErrorInfo* described = nullptr;
  if (hr == DISP_E_EXCEPTION && info.bstrDescription && SysStringLen(info.bstrDescription) > 0) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
      create->SetDescription(info.bstrDescription);
      if (info.bstrSource) create->SetSource(info.bstrSource);
      create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&described));
      create->Release();
    }
  }
  // An exception without a failing scode keeps DISP_E_EXCEPTION, so it still raises.
  if (hr == DISP_E_EXCEPTION && FAILED(info.scode)) hr = info.scode;
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  if (FAILED(hr)) {
    if (described) throw _com_error(hr, described);
    _com_issue_error(hr);
  }
  if (described) described->Release();
  return out;
}

_variant_t Get(IDispatch* object, const char16_t* name, const std::vector<_variant_t>& args) {
  return Invoke(object, IdOf(object, name), DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

void Put(IDispatch* object, const char16_t* name, const _variant_t& value) {
  Invoke(object, IdOf(object, name), DISPATCH_PROPERTYPUT, {value});
}

_variant_t Call(IDispatch* object, const char16_t* name, const std::vector<_variant_t>& args) {
  return Invoke(object, IdOf(object, name), DISPATCH_METHOD, args);
}

bool TryGet(IDispatch* object, const char16_t* name, _variant_t& value) {
  try {
    // Assigned only after Get returns, so a failure, a null object included, leaves value as it
    // was.
    value = Get(object, name);
    return true;
  } catch (const _com_error&) {
    return false;
  }
}

IDispatchPtr AsDispatch(const _variant_t& value) {
  // The variant keeps its own reference, so one is added here; QueryInterface below already
  // returns one to attach.
  if (value.vt == VT_DISPATCH && value.pdispVal) return IDispatchPtr(value.pdispVal);
  if (value.vt == VT_UNKNOWN && value.punkVal) {
    IDispatch* d = nullptr;
    if (SUCCEEDED(value.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
      return IDispatchPtr(d, false);
  }
  return IDispatchPtr();
}

_com_ptr_t<IUnknown> QueryOrEmpty(IUnknown* object, REFIID iid) {
  if (!object) return _com_ptr_t<IUnknown>();
  IUnknown* out = nullptr;
  const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&out));
  if (hr == E_NOINTERFACE) return _com_ptr_t<IUnknown>();
  if (FAILED(hr)) _com_issue_error(hr);
  return _com_ptr_t<IUnknown>(out, false);
}

CString Text(const _variant_t& value) {
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return CString();
  if (value.vt == VT_BSTR) return CString(value.bstrVal ? value.bstrVal : u"");
  // Converts into a copy, so value stays unchanged; an impossible conversion raises.
  _variant_t copy;
  copy.ChangeType(VT_BSTR, &value);
  return CString(copy.bstrVal ? copy.bstrVal : u"");
}

}  // namespace kel::automation
