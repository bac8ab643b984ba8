// Automation objects that answer IDispatch by member name, as Outlook's objects do
// for a late-bound caller: names compare without case and get process-wide DISPIDs;
// a member that fails raises a _com_error whose description Invoke hands back in
// its EXCEPINFO (DISP_E_EXCEPTION).
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComUtil.h"
#include "platform/com/OleAuto.h"

typedef struct _GError GError;

namespace kel::desktopstore {

class NamedDispatch : public kel::com::ComObject<IDispatch> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDispatch); }
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT* argError) override;

 protected:
  // Names come in lower case.
  virtual bool Has(const std::u16string& name) const = 0;
  // A property get or a method call, its arguments in their natural order.
  virtual _variant_t Get(const std::u16string& name, const std::vector<_variant_t>& args) = 0;
  virtual void Put(const std::u16string& name, const _variant_t& value);
};

// An object as a result.
_variant_t Object(IDispatch* object);
// The lower-case form of a member name (ASCII letters only: member names are ASCII).
std::u16string Lower(std::u16string name);
// Raises an error with a description; the GError (when given) adds its message and
// is freed.
[[noreturn]] void Fail(HRESULT hr, const std::string& what, GError* error = nullptr);
// A text argument or value.
std::u16string TextOf(const _variant_t& value);
std::string Utf8Of(const _variant_t& value);

}  // namespace kel::desktopstore
