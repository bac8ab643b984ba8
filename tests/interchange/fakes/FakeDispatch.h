// An automation object for the tests that answers IDispatch by member name: plain
// properties kept in a bag (get and put), methods as functions of their arguments
// (in natural order). Names compare without case. A method that throws _com_error
// makes Invoke answer its HRESULT. Further interface ids can be answered by
// QueryInterface (an item's kind).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelmirshare/interchange/outlook/Automation.h"
#include "platform/com/ComObject.h"

namespace kel::test {

class FakeDispatch : public kel::com::ComObject<IDispatch> {
 public:
  using Method = std::function<_variant_t(const std::vector<_variant_t>& args)>;

  FakeDispatch() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override;

  void Set(const std::u16string& name, const _variant_t& value);
  _variant_t Value(const std::u16string& name) const;
  bool Has(const std::u16string& name) const;
  void OnCall(const std::u16string& name, Method method);
  void AnswerIid(const IID& iid) { m_iids.push_back(iid); }

  // The names of the members called or put, in order ("put Name" for puts).
  std::vector<std::u16string> log;

 private:
  static std::u16string Key(const std::u16string& name);
  DISPID IdFor(const std::u16string& key);
  std::map<std::u16string, _variant_t> m_props;   // by lower-case name
  std::map<std::u16string, Method> m_methods;
  std::map<std::u16string, DISPID> m_ids;
  std::map<DISPID, std::u16string> m_names;
  std::vector<IID> m_iids;
};

// A new object with one reference held by the returned pointer.
_com_ptr_t<FakeDispatch> NewFake();

}  // namespace kel::test
