// A host for the script engine's tests: a site that records errors and one named item
// "Context" (members global) whose members record what scripts do with them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/com/ActivScp.h"
#include "platform/com/ComObject.h"
#include "platform/script/ScriptBudget.h"

namespace kel::test {

struct ScriptErrorSeen {
  HRESULT scode = 0;
  std::u16string source, description, lineText;
  ULONG line = 0;
};

// The named item. Members (names without case):
//   Log(x)             appends x's text to the log
//   Name               get/put a text (default "bag")
//   Value(i) [id 0]    default member: "item<i>", or "bag" without an argument
//   Child              a new bag named "child"; NoChild gives Nothing
//   Missing(a, b)      "a:<type>,b:<type>" of the variant types it got (10 = left out)
//   XML, HTML          put only: kept
//   StringResource(n)  "S<n>"
//   Fail               fails with DISP_E_EXCEPTION, scode 0x80040123, "bag failed"
//   Count              how many bags exist
class TestBag final : public kel::com::ComObject<IDispatch> {
 public:
  explicit TestBag(std::u16string name = u"bag", std::vector<std::u16string>* log = nullptr);
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDispatch); }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* argErr) override;

  std::vector<std::u16string>* log;
  std::u16string name;
  std::u16string xml, html;
  bool xmlSet = false;
  std::vector<WORD> flagsSeen;
  static int live;

 private:
  ~TestBag() override { --live; }
};

class TestSite final : public IActiveScriptSite {
 public:
  TestSite();
  ~TestSite();
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }  // lives on the test's stack
  HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override;
  HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT OnScriptError(IActiveScriptError* error) override;
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }

  TestBag* context;
  std::vector<std::u16string> log;
  std::vector<ScriptErrorSeen> errors;

 private:
  ULONG m_refs = 1;
};

struct ScriptRun {
  HRESULT parse = S_OK, run = S_OK;
  std::vector<std::u16string> log;
  std::vector<ScriptErrorSeen> errors;
  std::u16string xml;
  // The log joined with "|".
  std::u16string Joined() const;
};

// Runs a script through the engine made by CoCreateInstance(CLSID_VBScript), with
// "Context" added with flags 14, as a report host does. A budget of 0 steps keeps the
// engine's default.
ScriptRun RunScript(const std::u16string& text, ULONGLONG steps = 0, ULONG milliseconds = 0,
                    ULONGLONG memoryBytes = 0);

}  // namespace kel::test
