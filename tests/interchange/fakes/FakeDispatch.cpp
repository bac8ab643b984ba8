/*
 * Answers late-bound calls from two maps keyed by lower-case member name, one of values and one of
 * functions. A caller first turns a name into an id, then passes the id to Invoke, which maps it
 * back to the name; an id therefore works only on the object that gave it. A function wins over a
 * value of the same name, for gets and puts alike.
 */
#include "tests/interchange/fakes/FakeDispatch.h"

#include "platform/text/Codec.h"

namespace kel::test {

_com_ptr_t<FakeDispatch> NewFake() { return _com_ptr_t<FakeDispatch>(new FakeDispatch, false); }

std::u16string FakeDispatch::Key(const std::u16string& name) {
  std::u16string k = name;
  for (auto& c : k) c = kel::ToLower(c);
  return k;
}

DISPID FakeDispatch::IdFor(const std::u16string& key) {
  auto it = m_ids.find(key);
  if (it != m_ids.end()) return it->second;
  // Ids count from 1 in the order of first lookup. Entries are not removed, so size plus one is
  // always unused, and 0, the id COM reserves for the default member, is not given out.
  const DISPID id = static_cast<DISPID>(m_ids.size() + 1);
  m_ids[key] = id;
  m_names[id] = key;
  return id;
}

HRESULT FakeDispatch::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  bool known = riid == IID_IUnknown || riid == IID_IDispatch;
  // A further id only tells the kind: the pointer returned is still the plain IDispatch.
  for (const IID& iid : m_iids) known = known || iid == riid;
  if (!known) return E_NOINTERFACE;
  *ppv = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}

HRESULT FakeDispatch::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT FakeDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT FakeDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (count != 1 || !names || !ids) return E_INVALIDARG;
  const std::u16string key = Key(names[0]);
  if (!m_props.count(key) && !m_methods.count(key)) {
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  ids[0] = IdFor(key);
  return S_OK;
}

HRESULT FakeDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                             UINT*) {
  auto n = m_names.find(id);
  if (n == m_names.end()) return DISP_E_MEMBERNOTFOUND;
  const std::u16string& key = n->second;
  // COM passes arguments last first, so the array is walked from its end: for a call f(a, b),
  // rgvarg[0] holds b and args becomes {a, b}.
  std::vector<_variant_t> args;
  if (params)
    for (UINT i = params->cArgs; i > 0; --i) args.emplace_back(params->rgvarg[i - 1]);
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (args.empty()) return DISP_E_BADPARAMCOUNT;
    log.push_back(u"put " + key);
    auto m = m_methods.find(key);
    if (m == m_methods.end()) {
      // A put carries its new value in rgvarg[0], which is the last element after the reversal.
      m_props[key] = args.back();
      return S_OK;
    }
  } else {
    log.push_back(key);
  }
  try {
    _variant_t value;
    auto m = m_methods.find(key);
    if (m != m_methods.end()) {
      value = m->second(args);
    } else {
      value = m_props[key];
    }
    // Detach hands the value over to the caller; otherwise the destructor of value would clear
    // what result points to.
    if (result) *result = value.Detach();
    return S_OK;
  } catch (const _com_error& e) {
    return e.Error();
  }
}

void FakeDispatch::Set(const std::u16string& name, const _variant_t& value) { m_props[Key(name)] = value; }

_variant_t FakeDispatch::Value(const std::u16string& name) const {
  auto it = m_props.find(Key(name));
  return it == m_props.end() ? _variant_t() : it->second;
}

bool FakeDispatch::Has(const std::u16string& name) const { return m_props.count(Key(name)) > 0; }

void FakeDispatch::OnCall(const std::u16string& name, Method method) { m_methods[Key(name)] = std::move(method); }

}  // namespace kel::test
