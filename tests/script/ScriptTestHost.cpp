/*
 * Runs one script text through the engine as a host would and collects what it did. RunScript
 * creates the engine and a site, and the site supplies a bag as the named item "Context". Script
 * calls arrive at the bag's Invoke, which appends to the log owned by the site, while errors
 * arrive through OnScriptError. The results are copied out after the engine is released and before
 * the site goes. Child bags write to the same log, so the engine has to let go of them while the
 * site still exists.
 */
#include "tests/script/ScriptTestHost.h"

#include <gtest/gtest.h>

#include "platform/text/Codec.h"

namespace kel::test {
namespace {

// `idValue` is 0, the standard DISPID_VALUE, which makes it the default member reached by `c(5)`
// or by using `c` as a text.
enum : DISPID { idValue = 0, idLog, idName, idChild, idNoChild, idMissing, idXML, idHTML, idStringResource, idFail, idCount };

// Converts into a separate variant, so the caller's argument stays untouched. A value with no text
// form, such as Null, gives "<?>".
std::u16string TextOf(VARIANT* v) {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, v, 0, VT_BSTR))) return u"<?>";
  std::u16string s(t.bstrVal ? t.bstrVal : u"", SysStringLen(t.bstrVal));
  VariantClear(&t);
  return s;
}

// Overwrites `out` without clearing it, so it must not hold a value that needs freeing. The caller
// owns the new string.
void SetText(VARIANT* out, const std::u16string& s) {
  if (!out) return;
  VariantInit(out);
  out->vt = VT_BSTR;
  out->bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

}  // namespace

int TestBag::live = 0;

// The log is borrowed and has to outlive the bag; a null log is allowed and drops the entries.
TestBag::TestBag(std::u16string n, std::vector<std::u16string>* l) : log(l), name(std::move(n)) { ++live; }

HRESULT TestBag::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  static const std::pair<const char16_t*, DISPID> kNames[] = {
      {u"value", idValue}, {u"log", idLog}, {u"name", idName}, {u"child", idChild}, {u"nochild", idNoChild},
      {u"missing", idMissing}, {u"xml", idXML}, {u"html", idHTML}, {u"stringresource", idStringResource},
      {u"fail", idFail}, {u"count", idCount}};
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    for (const auto& [n, id] : kNames)
      if (kel::CompareNoCase(names[i], n) == 0) ids[i] = id;
    // Stops at the first unknown name and leaves later ids unset. `Context.Nope` ends here.
    if (ids[i] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  }
  return S_OK;
}

HRESULT TestBag::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO* excep, UINT*) {
  flagsSeen.push_back(flags);
  // Counts positional arguments only. In `c(2) = "v"` the assigned value is a named argument, so
  // of two arguments one remains.
  const UINT argc = p ? p->cArgs - p->cNamedArgs : 0;
  // Arguments arrive in reverse order: for `Missing(, 2)`, `arg(0)` is `rgvarg[1]` and `arg(1)` is
  // `rgvarg[0]`.
  auto arg = [&](UINT i) { return &p->rgvarg[p->cArgs - 1 - i]; };
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (!p || p->cNamedArgs != 1 || p->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTFOUND;
    VARIANT* value = &p->rgvarg[0];
    switch (id) {
      case idName: name = TextOf(value); return S_OK;
      case idXML: xml = TextOf(value); xmlSet = true; return S_OK;
      case idHTML: html = TextOf(value); return S_OK;
      case idValue:
        if (log) log->push_back(u"put(" + (argc ? TextOf(&p->rgvarg[1]) : u"") + u")=" + TextOf(value));
        return S_OK;
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }
  // Property gets and method calls are not told apart from here on.
  switch (id) {
    case idValue:
      SetText(result, argc ? u"item" + TextOf(arg(0)) : name);
      return S_OK;
    case idLog:
      if (argc != 1) return DISP_E_BADPARAMCOUNT;
      if (log) log->push_back(TextOf(arg(0)));
      return S_OK;
    case idName: SetText(result, name); return S_OK;
    case idChild:
    case idNoChild:
      // Without a place for the result no child is created, as nobody would release it. Otherwise
      // its first reference passes to the caller.
      if (result) {
        VariantInit(result);
        result->vt = VT_DISPATCH;
        result->pdispVal = id == idChild ? new TestBag(u"child", log) : nullptr;
      }
      return S_OK;
    case idMissing: {
      std::u16string s;
      for (UINT i = 0; i < argc; ++i) {
        if (i) s += u",";
        s += std::u16string(1, static_cast<char16_t>('a' + i)) + u":";
        const VARTYPE vt = arg(i)->vt;
        s += kel::Utf8ToUtf16(std::to_string(vt));
      }
      SetText(result, s);
      return S_OK;
    }
    case idStringResource:
      if (argc != 1) return DISP_E_BADPARAMCOUNT;
      SetText(result, u"S" + TextOf(arg(0)));
      return S_OK;
    case idFail:
      // The receiver of these strings has to free them.
      if (excep) {
        *excep = EXCEPINFO{};
        excep->scode = static_cast<HRESULT>(0x80040123);
        excep->bstrSource = SysAllocString(u"TestBag");
        excep->bstrDescription = SysAllocString(u"bag failed");
      }
      return DISP_E_EXCEPTION;
    case idCount:
      if (result) {
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = live;
      }
      return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

TestSite::TestSite() : context(new TestBag(u"bag", &log)) {}
TestSite::~TestSite() { context->Release(); }

HRESULT TestSite::QueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
    *ppv = static_cast<IActiveScriptSite*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TestSite::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) {
  if (info) *info = nullptr;
  if (item) *item = nullptr;
  if (kel::CompareNoCase(name, u"Context") != 0) return E_INVALIDARG;
  if ((mask & SCRIPTINFO_IUNKNOWN) && item) {
    *item = context;
    // The caller receives its own reference, separate from the one the site releases in its
    // destructor.
    context->AddRef();
  }
  return S_OK;
}

HRESULT TestSite::OnScriptError(IActiveScriptError* error) {
  ScriptErrorSeen seen;
  EXCEPINFO ei{};
  error->GetExceptionInfo(&ei);
  seen.scode = ei.scode;
  if (ei.bstrSource) seen.source = ei.bstrSource;
  if (ei.bstrDescription) seen.description = ei.bstrDescription;
  // GetExceptionInfo hands over ownership of the strings, so they are freed once copied;
  // SysFreeString accepts null.
  SysFreeString(ei.bstrSource);
  SysFreeString(ei.bstrDescription);
  SysFreeString(ei.bstrHelpFile);
  DWORD cookie = 0;
  LONG pos = 0;
  error->GetSourcePosition(&cookie, &seen.line, &pos);
  BSTR line = nullptr;
  error->GetSourceLineText(&line);
  if (line) seen.lineText = line;
  SysFreeString(line);
  errors.push_back(seen);
  return S_OK;
}

std::u16string ScriptRun::Joined() const {
  std::u16string s;
  for (size_t i = 0; i < log.size(); ++i) {
    if (i) s += u"|";
    s += log[i];
  }
  return s;
}

ScriptRun RunScript(const std::u16string& text, ULONGLONG steps, ULONG milliseconds, ULONGLONG memoryBytes) {
  ScriptRun out;
  TestSite site;
  {
    IActiveScript* engine = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_VBScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                        reinterpret_cast<void**>(&engine));
    EXPECT_EQ(hr, S_OK);
    if (!engine) return out;
    IActiveScriptParse* parse = nullptr;
    EXPECT_EQ(engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse)), S_OK);
    // With all three limits zero the engine keeps its own budget. Once one is given, the others
    // get the wide defaults below.
    if (steps || milliseconds || memoryBytes) {
      IScriptBudget* budget = nullptr;
      EXPECT_EQ(engine->QueryInterface(IID_IScriptBudget, reinterpret_cast<void**>(&budget)), S_OK);
      budget->SetBudget(steps ? steps : 200000000, milliseconds ? milliseconds : 30000,
                        memoryBytes ? memoryBytes : 512ull << 20);
      budget->Release();
    }
    // The site is set before parsing so that syntax errors can reach OnScriptError.
    EXPECT_EQ(engine->SetScriptSite(&site), S_OK);
    EXPECT_EQ(parse->InitNew(), S_OK);
    // 14 is SCRIPTITEM_ISVISIBLE (2), ISSOURCE (4) and GLOBALMEMBERS (8); the last makes bare
    // names such as `Log` work.
    EXPECT_EQ(engine->AddNamedItem(u"Context", 14), S_OK);
    out.parse = parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    // Parsing doesn't run the text; connecting does, so a refused text is never started.
    if (SUCCEEDED(out.parse)) out.run = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    parse->Release();
    engine->Release();
  }
  out.log = site.log;
  out.errors = site.errors;
  out.xml = site.context->xml;
  return out;
}

}  // namespace kel::test
