// The report script engine as an Active Scripting engine: IActiveScript and
// IActiveScriptParse over the interpreter of VbsCore.h, registered under CLSID_VBScript
// in the process's table of in-process classes when the platform library loads.
//
// Script text given while the engine is initialised is kept and runs when the host
// moves the engine to started or connected; text given later runs at once. Named items
// are fetched from the site (GetItemInfo) when the script first runs. A syntax error
// or runtime error is handed to the site's OnScriptError and the call answers
// SCRIPT_E_REPORTED; what the script did before the error stays done.
#include <atomic>

#include "platform/com/ComObject.h"
#include "platform/script/ScriptBudget.h"
#include "platform/script/VbsCore.h"
#include "platform/text/Codec.h"

namespace kel::vbs {
namespace {

// ---- Err: the script's error object.
class ErrObject final : public kel::com::ComObject<IDispatch> {
 public:
  // The interpreter is held as a plain pointer and not owned. The error number, description and
  // source live there and not here, so this object and the interpreter work on the same values.
  explicit ErrObject(Interpreter* in) : m_in(in) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDispatch); }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    // The position in this table is the DISPID that Invoke switches on, so the two must change
    // together. The first entry gets 0, which is DISPID_VALUE, so the object's default value is
    // the error number.
    static const char16_t* const kNames[] = {u"number", u"description", u"source", u"clear", u"raise"};
    // One unknown name fails the whole call, but the loop goes on so that each entry of ids is
    // filled in.
    bool all = true;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      // The table is in lower case, so the name is lowered to match in any case. A null name
      // becomes empty text and matches nothing.
      const std::u16string key = Lower(names[i] ? names[i] : u"");
      for (DISPID k = 0; k < 5; ++k)
        if (key == kNames[k]) ids[i] = k;
      if (ids[i] == DISPID_UNKNOWN) all = false;
    }
    return all ? S_OK : DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT*) override {
    const UINT argc = params ? params->cArgs : 0;
    // DISPPARAMS holds the arguments last first, hence the reversal: with three arguments arg(0)
    // is rgvarg[2] and arg(2) is rgvarg[0].
    auto arg = [&](UINT i) -> VARIANT* {  // i-th argument, first is 0
      return i < argc ? &params->rgvarg[argc - 1 - i] : nullptr;
    };
    // Converts into a temporary, so the caller's argument keeps its type. SysStringLen keeps
    // embedded NULs and gives 0 for a null BSTR. When the conversion fails, out is left as it was.
    auto text = [](VARIANT* v, std::u16string* out) {
      VARIANT t;
      VariantInit(&t);
      if (FAILED(VariantChangeType(&t, v, 0, VT_BSTR))) return false;
      out->assign(t.bstrVal ? t.bstrVal : u"", SysStringLen(t.bstrVal));
      VariantClear(&t);
      return true;
    };
    // The number, description and source can be assigned; Clear and Raise (3 and 4) are methods
    // and refuse it. A value that does not convert leaves the old one in place.
    if (flags & DISPATCH_PROPERTYPUT) {
      if (argc != 1 || id > 2) return DISP_E_MEMBERNOTFOUND;
      if (id == 0) {
        VARIANT t;
        VariantInit(&t);
        if (FAILED(VariantChangeType(&t, arg(0), 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        m_in->errNumber = t.lVal;
      } else if (!text(arg(0), id == 1 ? &m_in->errDescription : &m_in->errSource)) {
        return DISP_E_TYPEMISMATCH;
      }
      return S_OK;
    }
    switch (id) {
      case 0: case 1: case 2:
        if (argc) return DISP_E_BADPARAMCOUNT;
        if (result) {
          VariantInit(result);
          if (id == 0) {
            result->vt = VT_I4;
            result->lVal = m_in->errNumber;
          } else {
            const std::u16string& s = id == 1 ? m_in->errDescription : m_in->errSource;
            result->vt = VT_BSTR;
            // The new string belongs to the caller, who frees it along with the VARIANT.
            result->bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
          }
        }
        return S_OK;
      case 3:
        m_in->ClearErr();
        return S_OK;
      case 4: {
        // Up to five arguments are accepted, and the first three are read: number, source,
        // description.
        if (argc < 1 || argc > 5) return DISP_E_BADPARAMCOUNT;
        VARIANT t;
        VariantInit(&t);
        if (FAILED(VariantChangeType(&t, arg(0), 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        std::u16string source, description;
        // An argument skipped in the call arrives as VT_ERROR and counts as not given: Raise 5, ,
        // "x" sets a description and leaves the source empty.
        if (argc > 1 && arg(1)->vt != VT_ERROR) text(arg(1), &source);
        if (argc > 2 && arg(2)->vt != VT_ERROR) text(arg(2), &description);
        if (description.empty()) description = ErrorText(t.lVal);
        if (excep) {
          *excep = EXCEPINFO{};
          excep->scode = t.lVal;
          excep->bstrSource = source.empty() ? nullptr : SysAllocString(source.c_str());
          excep->bstrDescription = SysAllocString(description.c_str());
        }
        // Raise changes nothing in m_in. The error travels in excep with DISP_E_EXCEPTION, as from
        // any failing automation call, for the caller to act on.
        return DISP_E_EXCEPTION;
      }
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  Interpreter* m_in;
};

// ---- What the site is told of an error.
class ErrorReport final : public kel::com::ComObject<IActiveScriptError> {
 public:
  // The error and its line are copied, so a site may keep the report after the chunk it came from
  // is gone.
  ErrorReport(const ScriptError& e, DWORD cookie, std::u16string lineText)
      : m_e(e), m_cookie(cookie), m_lineText(std::move(lineText)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IActiveScriptError); }
  HRESULT GetExceptionInfo(EXCEPINFO* info) override {
    if (!info) return E_POINTER;
    *info = EXCEPINFO{};
    // Numbers from 1 to 65535 are the language's own and go out under 0x800A0000: 1002 (0x3EA)
    // becomes 0x800A03EA. Others, such as a failed HRESULT, which is negative, pass unchanged.
    const bool language = m_e.number > 0 && m_e.number < 0x10000;
    info->scode = language ? static_cast<HRESULT>(0x800A0000u | static_cast<unsigned>(m_e.number)) : m_e.number;
    std::u16string source = m_e.source;
    if (source.empty()) source = m_e.compile ? u"Script compilation error" : u"Script runtime error";
    info->bstrSource = SysAllocString(source.c_str());
    info->bstrDescription = SysAllocString(m_e.description.c_str());
    return S_OK;
  }
  HRESULT GetSourcePosition(DWORD* cookie, ULONG* line, LONG* pos) override {
    if (cookie) *cookie = m_cookie;
    // The result is unsigned, so a negative line is given as 0. No column is passed on, hence the
    // fixed pos.
    if (line) *line = static_cast<ULONG>(m_e.line < 0 ? 0 : m_e.line);
    if (pos) *pos = 0;
    return S_OK;
  }
  HRESULT GetSourceLineText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = SysAllocString(m_lineText.c_str());
    return S_OK;
  }

 private:
  ScriptError m_e;
  DWORD m_cookie;
  std::u16string m_lineText;
};

// The state decides what happens to parsed text: it waits in m_pending or goes straight to
// RunChunk. One interpreter, made at the first run, serves all chunks until Close.
class Engine final : public IActiveScript, public IActiveScriptParse, public IScriptBudget {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The bases sit at different addresses, so each interface needs its own cast. IUnknown is
    // answered through IActiveScript each time, because COM compares that pointer to tell objects
    // apart.
    if (riid == IID_IUnknown || riid == IID_IActiveScript) *ppv = static_cast<IActiveScript*>(this);
    else if (riid == IID_IActiveScriptParse) *ppv = static_cast<IActiveScriptParse*>(this);
    else if (riid == IID_IScriptBudget) *ppv = static_cast<IScriptBudget*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because no member may be read after the delete.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  // IActiveScript
  HRESULT SetScriptSite(IActiveScriptSite* site) override {
    if (!site) return E_POINTER;
    if (m_site) return E_UNEXPECTED;
    m_site = site;
    site->AddRef();
    LCID lcid = 0;
    kel::LocaleData loc;
    // The site's locale is used when it names one that LocaleForId knows, else the user's.
    // RunChunk passes it on when it makes the interpreter, so the site has to be set before the
    // first run.
    if (SUCCEEDED(site->GetLCID(&lcid)) && kel::LocaleForId(lcid, &loc)) m_locale = loc;
    else m_locale = kel::UserLocale();
    // InitNew takes the same step, so the host may make the two calls in either order.
    if (m_state == SCRIPTSTATE_UNINITIALIZED) m_state = SCRIPTSTATE_INITIALIZED;
    return S_OK;
  }
  HRESULT GetScriptSite(REFIID riid, void** site) override {
    if (!site) return E_POINTER;
    *site = nullptr;
    return m_site ? m_site->QueryInterface(riid, site) : S_FALSE;
  }
  HRESULT SetScriptState(SCRIPTSTATE state) override {
    if (m_state == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    switch (state) {
      case SCRIPTSTATE_STARTED:
      case SCRIPTSTATE_CONNECTED: {
        if (!m_site) return E_UNEXPECTED;
        // The state changes before the waiting text runs, so text handed in by a call made from
        // that text runs at once and does not join the queue.
        m_state = state;
        m_site->OnStateChange(state);
        HRESULT hr = S_OK;
        while (!m_pending.empty()) {
          // Taken off the queue before it runs, so that a state change made while it runs cannot
          // start it a second time.
          Chunk c = std::move(m_pending.front());
          m_pending.erase(m_pending.begin());
          // A failed chunk does not stop those after it; one failure is enough to make the final
          // answer SCRIPT_E_REPORTED.
          if (FAILED(RunChunk(c))) hr = SCRIPT_E_REPORTED;
        }
        return hr;
      }
      case SCRIPTSTATE_INITIALIZED:
      case SCRIPTSTATE_DISCONNECTED:
        // Text given from here on waits again until the next start.
        m_state = state;
        return S_OK;
      case SCRIPTSTATE_CLOSED: return Close();
      default: return E_INVALIDARG;
    }
  }
  HRESULT GetScriptState(SCRIPTSTATE* state) override {
    if (!state) return E_POINTER;
    *state = m_state;
    return S_OK;
  }
  HRESULT Close() override {
    // The interpreter goes first, while the site is still held. The site hears of the closing
    // before its reference is dropped. A second Close, such as the destructor's, finds no site and
    // notifies nobody.
    m_pending.clear();
    m_interp.reset();
    m_items.clear();
    if (m_site) {
      m_site->OnStateChange(SCRIPTSTATE_CLOSED);
      m_site->Release();
      m_site = nullptr;
    }
    m_state = SCRIPTSTATE_CLOSED;
    return S_OK;
  }
  HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) override {
    if (!name || !*name) return E_INVALIDARG;
    if (m_state == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    // Not yet known to the interpreter: the next RunChunk hands it over, so items may also be
    // added between runs.
    m_items.push_back(NamedItem{name, flags, false});
    return S_OK;
  }
  HRESULT AddTypeLib(REFGUID, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT GetScriptDispatch(LPCOLESTR, IDispatch** dispatch) override {
    if (dispatch) *dispatch = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* id) override {
    if (!id) return E_POINTER;
    *id = 0;
    return S_OK;
  }
  HRESULT GetScriptThreadID(DWORD, SCRIPTTHREADID* id) override { return GetCurrentScriptThreadID(id); }
  HRESULT GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE* state) override {
    if (!state) return E_POINTER;
    *state = m_running ? SCRIPTTHREADSTATE_RUNNING : SCRIPTTHREADSTATE_NOTINSCRIPT;
    return S_OK;
  }
  HRESULT InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IActiveScript** script) override {
    if (script) *script = nullptr;
    return E_NOTIMPL;
  }

  // IActiveScriptParse
  HRESULT InitNew() override {
    if (m_state == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    if (m_state == SCRIPTSTATE_UNINITIALIZED) m_state = SCRIPTSTATE_INITIALIZED;
    return S_OK;
  }
  HRESULT AddScriptlet(LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, DWORD, ULONG, DWORD, BSTR* name,
                       EXCEPINFO*) override {
    if (name) *name = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown*, LPCOLESTR, DWORD cookie, ULONG firstLine,
                          DWORD flags, VARIANT* result, EXCEPINFO* excep) override {
    if (result) VariantInit(result);
    if (itemName && *itemName) return E_INVALIDARG;  // code of a named item's own is not supported
    if (flags & SCRIPTTEXT_ISEXPRESSION) return E_NOTIMPL;
    if (m_state == SCRIPTSTATE_CLOSED || m_state == SCRIPTSTATE_UNINITIALIZED) return E_UNEXPECTED;
    Chunk c;
    c.text = code ? code : u"";
    c.firstLine = static_cast<int>(firstLine);
    c.cookie = cookie;
    c.program = std::make_unique<Program>();
    // Text is parsed now even if it is to wait, so a syntax error comes back from this call and
    // such text never enters the queue.
    try {
      Parse(c.text, c.firstLine, c.program.get());
    } catch (const ScriptError& e) {
      Report(e, c, excep);
      return OLESCRIPT_E_SYNTAX;
    }
    if (m_state == SCRIPTSTATE_STARTED || m_state == SCRIPTSTATE_CONNECTED) {
      return FAILED(RunChunk(c)) ? SCRIPT_E_REPORTED : S_OK;
    }
    m_pending.push_back(std::move(c));
    return S_OK;
  }

  // IScriptBudget
  HRESULT SetBudget(ULONGLONG steps, ULONG milliseconds, ULONGLONG memoryBytes) override {
    m_budget.steps = steps;
    m_budget.milliseconds = milliseconds;
    m_budget.memoryBytes = memoryBytes;
    // A live interpreter gets the new limits at once; otherwise they wait in m_budget until
    // RunChunk makes one.
    if (m_interp) m_interp->SetBudget(m_budget);
    return S_OK;
  }

 private:
  struct NamedItem {
    std::u16string name;
    DWORD flags;
    bool added;
  };
  struct Chunk {
    std::u16string text;
    int firstLine = 0;
    DWORD cookie = 0;
    std::unique_ptr<Program> program;
  };

  ~Engine() { Close(); }

  static std::u16string LineOf(const Chunk& c, int line) {
    int n = line - c.firstLine;
    size_t start = 0;
    while (n > 0) {
      const size_t at = c.text.find_first_of(u"\r\n", start);
      if (at == std::u16string::npos) return {};
      start = at + ((c.text[at] == '\r' && at + 1 < c.text.size() && c.text[at + 1] == '\n') ? 2 : 1);
      --n;
    }
    const size_t end = c.text.find_first_of(u"\r\n", start);
    return c.text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
  }

  void Report(const ScriptError& e, const Chunk& c, EXCEPINFO* excep) {
    auto* report = new ErrorReport(e, c.cookie, LineOf(c, e.line));
    // Filled for the caller of ParseScriptText; errors while running pass null and reach the site
    // alone.
    if (excep) {
      report->GetExceptionInfo(excep);
    }
    if (m_site) m_site->OnScriptError(report);
    // This drops the engine's own reference; a site that keeps the report must have added one.
    report->Release();
  }

  HRESULT RunChunk(Chunk& c) {
    if (!m_interp) {
      m_interp = std::make_unique<Interpreter>();
      m_interp->SetLocale(m_locale);
      m_interp->SetBudget(m_budget);
    }
    for (NamedItem& item : m_items) {
      if (item.added) continue;
      // Marked before asking, so the site is asked once per item. If it has no such item, the name
      // is still added, with a null object.
      item.added = true;
      IUnknown* unk = nullptr;
      IDispatch* disp = nullptr;
      if (SUCCEEDED(m_site->GetItemInfo(item.name.c_str(), SCRIPTINFO_IUNKNOWN, &unk, nullptr)) && unk) {
        unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
        unk->Release();
      }
      m_interp->AddNamedItem(item.name, disp, (item.flags & SCRIPTITEM_GLOBALMEMBERS) != 0);
      if (disp) disp->Release();
    }
    m_running = true;
    // Script errors and lack of memory are both caught below, so after either of them
    // OnLeaveScript still matches this call.
    m_site->OnEnterScript();
    HRESULT hr = S_OK;
    try {
      // The program is moved out, so a chunk can run only once. Its text stays behind, because
      // Report needs it to quote the line.
      m_interp->Run(std::move(*c.program));
    } catch (const ScriptError& e) {
      Report(e, c, nullptr);
      hr = SCRIPT_E_REPORTED;
    } catch (const std::bad_alloc&) {
      // Lack of memory becomes the script's error 7, so that the C++ exception does not cross the
      // COM call.
      ScriptError e;
      e.number = 7;
      e.description = ErrorText(7);
      Report(e, c, nullptr);
      hr = SCRIPT_E_REPORTED;
    }
    m_site->OnLeaveScript();
    m_running = false;
    return hr;
  }

  // Starts at 1: whoever creates the engine owns the first reference.
  std::atomic<ULONG> m_refs{1};
  IActiveScriptSite* m_site = nullptr;
  SCRIPTSTATE m_state = SCRIPTSTATE_UNINITIALIZED;
  std::vector<NamedItem> m_items;
  std::vector<Chunk> m_pending;
  std::unique_ptr<Interpreter> m_interp;
  kel::LocaleData m_locale = kel::UserLocale();
  Budget m_budget;
  bool m_running = false;
};

struct EngineClass {
  // The constructor of the global below runs during static initialisation, so the class is
  // registered without any explicit call.
  EngineClass() { kel::com::RegisterClassFactory(CLSID_VBScript, &kel::com::CreateObject<Engine>); }
} g_engineClass;

}  // namespace

// Made on first use and kept in m_err. The pointer is returned without an added reference, so the
// caller only borrows it. The vbs:: prefix is needed because inside this method the plain name
// means the method itself.
IDispatch* Interpreter::ErrObject() {
  if (!m_err) m_err = new vbs::ErrObject(this);
  return m_err;
}

}  // namespace kel::vbs
