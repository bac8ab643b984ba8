/*
 * Answers late-bound calls by name. GetIDsOfNames lowers a name, asks the object's Has and draws
 * an id from a table shared by the process; Invoke turns the id back into the name, asks Has again
 * and calls Get or Put. Members report errors by throwing _com_error, mostly through Fail, and
 * Invoke turns that into an EXCEPINFO.
 */
#include "desktopstore/Dispatch.h"

#include <glib.h>

#include <map>
#include <mutex>

#include "platform/text/Codec.h"

namespace kel::desktopstore {

namespace {

// Guards both containers, which must grow together: g_ids finds the id of a name, g_names the name
// of an id.
std::mutex g_namesLock;
std::map<std::u16string, DISPID> g_ids;
std::vector<std::u16string> g_names;

DISPID IdOfName(const std::u16string& name) {
  std::lock_guard<std::mutex> lock(g_namesLock);
  auto it = g_ids.find(name);
  if (it != g_ids.end()) return it->second;
  g_names.push_back(name);
  // The id is the name's position plus one: the first name gets 1. Names are not removed, so an id
  // stays valid for the life of the process.
  const DISPID id = static_cast<DISPID>(g_names.size());
  g_ids.emplace(name, id);
  return id;
}

bool NameOfId(DISPID id, std::u16string& name) {
  std::lock_guard<std::mutex> lock(g_namesLock);
  if (id < 1 || static_cast<size_t>(id) > g_names.size()) return false;
  name = g_names[static_cast<size_t>(id) - 1];
  return true;
}

}  // namespace

std::u16string Lower(std::u16string name) {
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return name;
}

_variant_t Object(IDispatch* object) { return _variant_t(object); }

void Fail(HRESULT hr, const std::string& what, GError* error) {
  std::string text = what;
  if (error) {
    text += ": ";
    text += error->message ? error->message : "";
    g_error_free(error);
  }
  ICreateErrorInfo* create = nullptr;
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
    const std::u16string wide = kel::Utf8ToUtf16(text);
    create->SetDescription(const_cast<LPOLESTR>(wide.c_str()));
    create->SetSource(const_cast<LPOLESTR>(u"Desktop store"));
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    create->Release();
  }
  throw _com_error(hr, info);
}

std::u16string TextOf(const _variant_t& value) {
  // Empty and null count as empty text, where a conversion of null would fail.
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return std::u16string();
  _variant_t text;
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) _com_issue_error(DISP_E_TYPEMISMATCH);
  return text.bstrVal ? std::u16string(text.bstrVal, SysStringLen(text.bstrVal)) : std::u16string();
}

std::string Utf8Of(const _variant_t& value) { return kel::Utf16ToUtf8(TextOf(value)); }

HRESULT NamedDispatch::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT NamedDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT NamedDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    const std::u16string name = Lower(names[i] ? std::u16string(names[i]) : std::u16string());
    // Only the first name can be a member; further ones would name arguments, which are not
    // supported. They make the call fail, though ids[0] is still filled.
    if (i == 0 && Has(name)) {
      ids[i] = IdOfName(name);
    } else {
      ids[i] = DISPID_UNKNOWN;
      hr = DISP_E_UNKNOWNNAME;
    }
  }
  return hr;
}

void NamedDispatch::Put(const std::u16string&, const _variant_t&) { _com_issue_error(DISP_E_MEMBERNOTFOUND); }

HRESULT NamedDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* info, UINT*) {
  std::u16string name;
  // Ids are shared by all objects, so one obtained from another object may name a member this one
  // lacks.
  if (!NameOfId(id, name) || !Has(name)) return DISP_E_MEMBERNOTFOUND;
  std::vector<_variant_t> args;
  // DISPPARAMS holds the arguments last first; walking it backwards restores their natural order.
  if (params)
    for (UINT i = params->cArgs; i > 0; --i) args.emplace_back(params->rgvarg[i - 1]);
  try {
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      if (args.empty()) return DISP_E_BADPARAMCOUNT;
      // The value is the named argument, the first of the given ones.
      Put(name, params->rgvarg[0]);
      return S_OK;
    }
    _variant_t value = Get(name, args);
    if (result) *result = value.Detach();
    return S_OK;
  } catch (const _com_error& e) {
    // Without an EXCEPINFO the description is lost and the caller gets the bare error code.
    if (!info) return e.Error();
    *info = EXCEPINFO{};
    info->scode = e.Error();
    const _bstr_t description = e.Description();
    if (description.length() > 0) info->bstrDescription = SysAllocString(static_cast<const char16_t*>(description));
    info->bstrSource = SysAllocString(u"Desktop store");
    return DISP_E_EXCEPTION;
  }
}

}  // namespace kel::desktopstore
