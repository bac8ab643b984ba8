// libFuzzer target for the report script engine (platform/script), which runs the
// scripts of report templates that arrive from other members (built and run by
// scripts/fuzz-inputs.sh; replayed in CI). The input is the script text (UTF-8), run
// through Active Scripting as the report host runs it, under a small budget so that a
// runaway script ends quickly. Crashes, hangs and sanitizer reports are the findings.
#include <cstdint>
#include <string_view>

#include "platform/com/ActivScp.h"
#include "platform/script/ScriptBudget.h"
#include "platform/text/Codec.h"

namespace {

class Site final : public IActiveScriptSite {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IActiveScriptSite) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IActiveScriptSite*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT GetItemInfo(LPCOLESTR, DWORD, IUnknown** item, ITypeInfo** info) override {
    if (item) *item = nullptr;
    if (info) *info = nullptr;
    return E_INVALIDARG;
  }
  HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO ei{};
    error->GetExceptionInfo(&ei);
    BSTR line = nullptr;
    error->GetSourceLineText(&line);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    SysFreeString(line);
    return S_OK;
  }
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = kel::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  IActiveScript* engine = nullptr;
  if (FAILED(CoCreateInstance(CLSID_VBScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                              reinterpret_cast<void**>(&engine))) ||
      !engine)
    return 0;
  IActiveScriptParse* parse = nullptr;
  IScriptBudget* budget = nullptr;
  engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
  engine->QueryInterface(IID_IScriptBudget, reinterpret_cast<void**>(&budget));
  if (budget) {
    budget->SetBudget(200000, 500, 64ull << 20);
    budget->Release();
  }
  Site site;
  if (parse && SUCCEEDED(engine->SetScriptSite(&site)) && SUCCEEDED(parse->InitNew()) &&
      SUCCEEDED(parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr)))
    engine->SetScriptState(SCRIPTSTATE_CONNECTED);
  engine->Close();
  if (parse) parse->Release();
  engine->Release();
  return 0;
}
