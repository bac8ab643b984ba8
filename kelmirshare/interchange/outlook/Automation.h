// Late-bound calls on automation objects by member name, as the Outlook and Office
// links make them: the name is looked up with GetIDsOfNames, the arguments are
// given in their natural order (reversed into DISPPARAMS here), a property put passes
// its value as the named argument DISPID_PROPERTYPUT. A failing call raises the
// _com_error of its HRESULT (a member's exception: its scode and description).
#pragma once

#include <vector>

#include "platform/com/ComUtil.h"
#include "platform/com/OleAuto.h"
#include "platform/text/CString.h"

typedef _com_ptr_t<IDispatch> IDispatchPtr;

namespace kel::automation {

// An argument left out (VT_ERROR, DISP_E_PARAMNOTFOUND).
_variant_t Missing();

_variant_t Invoke(IDispatch* object, DISPID id, WORD flags, const std::vector<_variant_t>& args = {});
DISPID IdOf(IDispatch* object, const char16_t* name);

// Property get (also a method call without result), property put, method call.
_variant_t Get(IDispatch* object, const char16_t* name, const std::vector<_variant_t>& args = {});
void Put(IDispatch* object, const char16_t* name, const _variant_t& value);
_variant_t Call(IDispatch* object, const char16_t* name, const std::vector<_variant_t>& args = {});

// Get without raising: false when the name is unknown or the call fails.
bool TryGet(IDispatch* object, const char16_t* name, _variant_t& value);

// The object a result holds (an unknown is asked for IDispatch); empty otherwise.
IDispatchPtr AsDispatch(const _variant_t& value);
// Query for an interface: E_NOINTERFACE gives an empty pointer, another failure raises.
_com_ptr_t<IUnknown> QueryOrEmpty(IUnknown* object, REFIID iid);

// A text result (empty for VT_EMPTY and VT_NULL).
CString Text(const _variant_t& value);

}  // namespace kel::automation
