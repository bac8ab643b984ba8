/*
 * Executes a report's VBScript against a reference-counted context object and collects the XML or
 * HTML the script assigns to it. RunReportScript creates the engine, hands it the budget,
 * registers the context as a named item, parses the result subs plus the template's script and
 * then connects the engine, which starts the code. Calls from the script arrive through IDispatch,
 * are resolved by the server's type library and end in the getters, which read subject fields that
 * must be filled in beforehand. The server's class factory and type information are shared by the
 * whole process behind one mutex.
 */
#include "kelmirshare/interchange/ReportContext.h"

#include <mutex>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ReadOnlyScope.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/interchange/Report.h"
#include "kelmirshare/interchange/TextEscape.h"
#include "platform/com/ActivScp.h"
#include "platform/com/TypeLib.h"
#include "platform/script/ScriptBudget.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"
#include "platform/shell/ShellFiles.h"
#include "platform/text/Codec.h"
#include "platform/win/Module.h"
#include "platform/win/WindowUi.h"

namespace VyxReport {
namespace {

// This is 4,194,304 bytes: a file of exactly that size is still delivered, one byte more gives an
// empty text.
constexpr size_t kMaxFileContent = 4u * 1024 * 1024;

// Passing the length keeps embedded zero characters. An empty string becomes an allocated BSTR of
// length 0, not null, and the receiver has to free it.
BSTR NewBstr(const CString& s) { return SysAllocStringLen(s.GetString(), static_cast<UINT>(s.GetLength())); }

// A null BSTR is a legal empty string in COM, so it has to be caught before the copy.
CString FromBstr(BSTR b) { return b ? CString(b, static_cast<int>(SysStringLen(b))) : CString(); }

// ---- The binding to the object model's server: one per process.
struct ServerBinding {
  // Guards the fields below. Path() takes no lock itself, so its callers must already hold this
  // one.
  std::mutex lock;
  CString path;          // as set; copied into usedPath on first use
  CString usedPath;
  bool pathTaken = false;
  HINSTANCE module = nullptr;
  IClassFactory* factory = nullptr;
  bool refused = false;  // loaded, but no factory to be had
  ITypeInfo* typeInfo = nullptr;
  // Set before the attempt, so a failed load of the type library is remembered and not repeated.
  bool typeInfoTried = false;

  // Freezes the path on the first call, so that the class factory and the type library come from
  // the same file even when SetVyxManDllPath is called in between.
  CString Path() {
    if (!pathTaken) {
      usedPath = path.IsEmpty() ? MakeAppPath(u"VyxMan.dll") : path;
      pathTaken = true;
    }
    return usedPath;
  }
  ~ServerBinding() {
    if (factory) factory->Release();
    if (typeInfo) typeInfo->Release();
  }
};

// A function-local static is constructed on first use, under the language's own guard, so no
// start-up order between source files matters.
ServerBinding& Binding() {
  static ServerBinding binding;
  return binding;
}

// Returns a borrowed pointer: the binding keeps the reference, so callers must not release it. A
// module that cannot be loaded is tried again on the next call, while a module that loads but
// yields no factory settles the answer as null for the process.
IClassFactory* Factory() {
  ServerBinding& b = Binding();
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.factory || b.refused) return b.factory;
  CString path = b.Path();
  if (!b.module) b.module = CoLoadLibrary(const_cast<LPOLESTR>(path.GetString()), FALSE);
  if (!b.module) return nullptr;  // tried again at the next use
  // Asking the module's own entry point avoids the registry lookup that CoCreateInstance would
  // make, so the server does not have to be registered.
  auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(b.module, "DllGetClassObject"));
  if (!get || FAILED(get(CLSID_VyxManager, IID_IClassFactory, reinterpret_cast<void**>(&b.factory)))) {
    b.factory = nullptr;
    b.refused = true;
  }
  return b.factory;
}

// Returns a borrowed pointer like Factory(), or null. There is one attempt per process, so a null
// answer is final.
ITypeInfo* ContextTypeInfo() {
  ServerBinding& b = Binding();
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.typeInfoTried) return b.typeInfo;
  b.typeInfoTried = true;
  ITypeLib* lib = nullptr;
  CString path = b.Path();
  if (SUCCEEDED(LoadTypeLib(path.GetString(), &lib)) && lib) {
    // The type information holds its own reference on its library, which is why the library can be
    // released right after this call.
    lib->GetTypeInfoOfGuid(IID_IVyxRepContext, &b.typeInfo);
    lib->Release();
  }
  return b.typeInfo;
}

// The file URL of a file of the reports folder named by a script ("CSS/<name>.CSS");
// empty when the name would lead out of the folder.
CString ReportFileUrl(const CString& relative) {
  const CString file = kel::MakePathInside(GetReportsDir(), relative);
  if (file.IsEmpty()) return CString();
  return CString::FromUtf8(kel::FileUrl(kel::ToPosixPath(file)));
}

}  // namespace

// Takes effect only before the first use of the server or its type library; after that, usedPath
// no longer follows this value.
void SetVyxManDllPath(const CString& path) {
  ServerBinding& b = Binding();
  std::lock_guard<std::mutex> guard(b.lock);
  b.path = path;
}

// ---- The context
CVyxRepContext* CVyxRepContext::Create() { return new CVyxRepContext(); }

CVyxRepContext::~CVyxRepContext() {
  if (m_manager) m_manager->Release();
}

HRESULT CVyxRepContext::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVyxRepContext) {
    *ppv = static_cast<IVyxRepContext*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG CVyxRepContext::AddRef() { return ++m_refs; }

ULONG CVyxRepContext::Release() {
  // The count is copied because the member is gone once the object has deleted itself.
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CVyxRepContext::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

// Index 0 is the one valid index, matching the count of 1 reported above. The cached pointer is
// borrowed, so it gets an extra reference for the caller.
HRESULT CVyxRepContext::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ITypeInfo* t = ContextTypeInfo();
  if (!t) return TYPE_E_CANTLOADLIBRARY;
  t->AddRef();
  *info = t;
  return S_OK;
}

HRESULT CVyxRepContext::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  ITypeInfo* t = ContextTypeInfo();
  if (!t) return TYPE_E_CANTLOADLIBRARY;
  return DispGetIDsOfNames(t, names, count, ids);
}

HRESULT CVyxRepContext::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excepInfo, UINT* argErr) {
  ITypeInfo* t = ContextTypeInfo();
  if (!t) return TYPE_E_CANTLOADLIBRARY;
  // DispInvoke calls through the vtable at the offsets recorded in the type information, so the
  // method order of IVyxRepContext and the type library must stay in step.
  return DispInvoke(static_cast<IVyxRepContext*>(this), t, id, flags, params, result, excepInfo, argErr);
}

// The new object ends up with two references: the one from CreateInstance goes to the caller, who
// must release it, and the one added below belongs to m_manager. Each call creates another
// manager, and m_manager holds only the latest.
IVyxManager* CVyxRepContext::NewManager() {
  IClassFactory* factory = Factory();
  if (!factory) return nullptr;
  IVyxManager* manager = nullptr;
  if (FAILED(factory->CreateInstance(nullptr, IID_IVyxManager, reinterpret_cast<void**>(&manager))) || !manager)
    return nullptr;
  try {
    QelDataMan::MThemeEx theme;
    // Without a current theme the login is skipped and the manager is still returned.
    if (man && man->GetCurrentTheme(theme)) manager->Login(theme.GetThemeID(), VARIANT_FALSE);
  } catch (...) {
    LogCaughtError("report: logging the manager in");
    // A manager that could not log in still reaches the database.
  }
  if (m_manager) m_manager->Release();
  m_manager = manager;
  manager->AddRef();
  return manager;
}

// Builds the script's list in three stages: a new enumerator object, the collection that can read
// the subject's kind, then one read per id. For ids 5, 9 and 7 where 9 cannot be read, the objects
// of 5 and 7 are added and the call succeeds.
HRESULT CVyxRepContext::get_Articles(IEnumerator** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // A report without a subject raises an error in the script, while a subject with no ids gives an
  // empty list and S_OK.
  if (subjectKind == 0) return E_FAIL;
  IVyxManager* manager = NewManager();
  if (!manager) return E_FAIL;
  HRESULT hr = E_FAIL;
  IDispatch* made = nullptr;
  IEnumerator* list = nullptr;
  IVyxCollection* source = nullptr;
  const bool themes = subjectKind == 9;
  // The chain stops at the first failure and leaves the later pointers null, so the releases at
  // the end test each one.
  if (SUCCEEDED(manager->NewObject(static_cast<VyxObjType>(themes ? 11 : 10), &made)) && made &&
      SUCCEEDED(made->QueryInterface(IID_IEnumerator, reinterpret_cast<void**>(&list))) &&
      SUCCEEDED(themes ? manager->get_Themes(&source) : manager->get_Articles(static_cast<VyxQueryArtType>(1), &source)) &&
      source) {
    for (long id : ids) {
      IDispatch* item = nullptr;
      if (SUCCEEDED(source->Read(id, &item)) && item) list->Add(item);
      if (item) item->Release();
    }
    SetErrorInfo(0, nullptr);  // ids that could not be read are skipped, not reported
    *pVal = list;
    // The reference now belongs to the caller; clearing the local keeps the cleanup below from
    // releasing it.
    list = nullptr;
    hr = S_OK;
  }
  if (source) source->Release();
  if (list) list->Release();
  if (made) made->Release();
  manager->Release();
  return hr;
}

HRESULT CVyxRepContext::get_ArticleID(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = articleId;
  return S_OK;
}

// Having no article, no server or an unreadable article gives a null object with S_OK, so the
// script can test for Nothing where it would otherwise stop with an error.
HRESULT CVyxRepContext::get_ArticleRep(IVyxArticle** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (articleId <= 0) return S_OK;
  IVyxManager* manager = NewManager();
  if (!manager) return S_OK;
  IVyxCollection* source = nullptr;
  if (SUCCEEDED(manager->get_Articles(static_cast<VyxQueryArtType>(1), &source)) && source) {
    IDispatch* item = nullptr;
    if (SUCCEEDED(source->Read(articleId, &item)) && item)
      item->QueryInterface(IID_IVyxArticle, reinterpret_cast<void**>(pVal));
    if (item) item->Release();
    source->Release();
  }
  // Clears error information a failed read may have left on the thread, since this method reports
  // success.
  SetErrorInfo(0, nullptr);
  manager->Release();
  return S_OK;
}

// An empty name selects the REPORT style sheet; "Blue" becomes "CSS/Blue.CSS". The complete LINK
// element is escaped, so it travels as text inside the script's XML. A name refused by
// ReportFileUrl gives an empty string.
HRESULT CVyxRepContext::get_CSSResource(BSTR Name, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  CString name = FromBstr(Name);
  if (name.IsEmpty()) name = u"REPORT";
  const CString url = ReportFileUrl(u"CSS/" + name + u".CSS");
  CString link;
  if (!url.IsEmpty()) link = u"<LINK href=\"" + url + u"\" type=\"text/css\" rel=\"stylesheet\">";
  *pVal = NewBstr(XmlTags::TextToXml(link));
  return S_OK;
}

HRESULT CVyxRepContext::get_FileContent(BSTR FileName, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  const CString file = FromBstr(FileName);
  // Only files of the reports folder and of the current theme's data folder: a script
  // comes with a template, and names in the data come from other members of a theme.
  bool allowed = !file.IsEmpty() && kel::IsPathInside(GetReportsDir(), file);
  // The theme is asked only when the reports folder did not already allow the file. If that check
  // throws, allowed stays false and the file is refused.
  if (!allowed && man && !file.IsEmpty()) {
    try {
      QelDataMan::MThemeEx theme;
      if (man->GetCurrentTheme(theme)) allowed = kel::IsPathInside(theme.GetDataDir(), file);
    } catch (...) {
      LogCaughtError("report: checking whether a file lies in the theme's data folder");
    }
  }
  std::string bytes;
  // The read limit is one byte above the maximum so that an oversized file can be told from one
  // that just fits. Refused, unreadable and oversized files look alike to the script: an empty
  // string and S_OK.
  if (!allowed || !kel::ReadWholeFile(kel::ToPosixPath(file), &bytes, kMaxFileContent + 1) ||
      bytes.size() > kMaxFileContent) {
    *pVal = NewBstr(CString());
    return S_OK;
  }
  const std::u16string text = XMLParse::DecodeXMLFileBytes(bytes);
  *pVal = NewBstr(XmlTags::TextToXml(CString(text)));
  return S_OK;
}

HRESULT CVyxRepContext::get_VyxManager(IVyxManager** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = NewManager();
  return S_OK;
}

HRESULT CVyxRepContext::put_HTML(BSTR newVal) {
  // Each assignment replaces the previous text, so a script that calls ReturnHTML twice keeps only
  // the second result.
  html = FromBstr(newVal);
  return S_OK;
}

HRESULT CVyxRepContext::get_IconResource(BSTR Name, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = NewBstr(ReportFileUrl(u"ICO/" + FromBstr(Name) + u".ICO"));
  return S_OK;
}

HRESULT CVyxRepContext::get_ReportDescription(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = NewBstr(XmlTags::TextToXml(description));
  return S_OK;
}

HRESULT CVyxRepContext::get_StringDocumentSize(LONG Size, BSTR* pVal) {
  // Negative sizes become 0 before the cast; -1 would otherwise turn into 18446744073709551615.
  if (!pVal) return E_POINTER;
  *pVal = NewBstr(XmlTags::TextToXml(CFile::GetFileSizeCaption(static_cast<ULONGLONG>(Size < 0 ? 0 : Size))));
  return S_OK;
}

HRESULT CVyxRepContext::get_StringDocumentType(BSTR Link, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  const CString link = FromBstr(Link);
  *pVal = NewBstr(XmlTags::TextToXml(CFile::GetDocumentTypeName(link.GetString())));
  return S_OK;
}

HRESULT CVyxRepContext::get_StringResource(LONG Number, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = NewBstr(CStringResource(static_cast<int>(Number)));
  return S_OK;
}

HRESULT CVyxRepContext::get_SourceTitle(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = NewBstr(XmlTags::TextToXml(title));
  return S_OK;
}

HRESULT CVyxRepContext::get_Type(VyxRepContextType* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = type;
  return S_OK;
}

// Follows the current theme to its role and on to that role's contact. When a step has nothing to
// give or throws, the fallback name is used, so no exception leaves the COM call.
HRESULT CVyxRepContext::get_User(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  CString user = u"Kelmir";
  try {
    QelDataMan::MThemeEx theme;
    if (man && man->GetCurrentTheme(theme)) {
      QelDataMan::MRoleEx role;
      theme.GetCurrentRole(role);
      QelDataMan::MArticleEx contact(man);
      if (role.GetContact(contact)) user = contact.GetTitleUser();
    }
  } catch (...) {
    user = u"Kelmir";
  }
  *pVal = NewBstr(XmlTags::TextToXml(user));
  return S_OK;
}

HRESULT CVyxRepContext::put_XML(BSTR newVal) {
  xml = FromBstr(newVal);
  return S_OK;
}

// With raise set, as for Article and Role, a null or unsuitable object is an error in the script.
// Without it, the result is a null object and S_OK, so a script can probe what an item is, for
// example by testing Context.Email(item) for Nothing.
template <class I>
HRESULT CVyxRepContext::Cast(IDispatch* object, REFIID iid, I** out, bool raise) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object) return raise ? E_POINTER : S_OK;
  const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(out));
  if (FAILED(hr)) {
    *out = nullptr;
    return raise ? hr : S_OK;
  }
  return S_OK;
}

HRESULT CVyxRepContext::Article(IDispatch* pObj, IVyxArticle** ppArt) { return Cast(pObj, IID_IVyxArticle, ppArt, true); }
HRESULT CVyxRepContext::Contact(IDispatch* pObj, IVyxContact** pp) { return Cast(pObj, IID_IVyxContact, pp, false); }
HRESULT CVyxRepContext::Email(IDispatch* pObj, IVyxEmail** pp) { return Cast(pObj, IID_IVyxEmail, pp, false); }
HRESULT CVyxRepContext::Event(IDispatch* pObj, IVyxEvent** pp) { return Cast(pObj, IID_IVyxEvent, pp, false); }
HRESULT CVyxRepContext::Role(IDispatch* pObj, IVyxRole** pp) { return Cast(pObj, IID_IVyxRole, pp, true); }
HRESULT CVyxRepContext::Task(IDispatch* pObj, IVyxTask** pp) { return Cast(pObj, IID_IVyxTask, pp, false); }
HRESULT CVyxRepContext::Document(IDispatch* pObj, IVyxDocument** pp) {
  return Cast(pObj, IID_IVyxDocument, pp, false);
}

HRESULT CVyxRepContext::StringResourceArr(LONG Number, LONG Index, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  CStringResArray items(static_cast<int>(Number));
  *pVal = NewBstr(Index < 0 ? CString() : items[static_cast<size_t>(Index)]);
  return S_OK;
}

HRESULT CVyxRepContext::StrToXMLStr(BSTR Val, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = NewBstr(XmlTags::TextToXml(FromBstr(Val)));
  return S_OK;
}

// ---- The script host
namespace {

// The result subs stand before the template's script, each statement on a line of its
// own, so that the template's first line follows them.
const char16_t kScriptPrefix[] =
    u"Sub Return( pXML )\r\nContext.XML = pXML\r\nEnd Sub\r\nSub ReturnHTML( pHTML )\r\nContext.HTML = pHTML\r\nEnd Sub\r\n";
// Must equal the number of line breaks in kScriptPrefix. The engine counts lines from 0, so the
// template's first line arrives as number 6.
constexpr ULONG kPrefixLines = 6;

// Serves the engine's callbacks during one run. It borrows the context and the error string, and
// it must stay alive until the engine has been closed.
class CReportScriptHost final : public IActiveScriptSite, public IActiveScriptSiteWindow {
 public:
  CReportScriptHost(CVyxRepContext* context, CString* error) : m_context(context), m_error(error) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Both base interfaces derive from IUnknown, so one has to be chosen; using the same one each
    // time keeps the object's COM identity stable.
    if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) *ppv = static_cast<IActiveScriptSite*>(this);
    else if (riid == IID_IActiveScriptSiteWindow) *ppv = static_cast<IActiveScriptSiteWindow*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }  // lives on the stack of one run

  HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override {
    if (item) *item = nullptr;
    if (info) *info = nullptr;
    if (!name || kel::CompareNoCase(name, u"Context") != 0) return E_INVALIDARG;
    if ((mask & SCRIPTINFO_IUNKNOWN) && item) {
      *item = static_cast<IVyxRepContext*>(m_context);
      // This reference is the engine's to release.
      m_context->AddRef();
    }
    if ((mask & SCRIPTINFO_ITYPEINFO) && info) m_context->GetTypeInfo(0, 0, info);
    return S_OK;
  }
  HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }
  // Builds the message from the exception record and the source line. The strings in the record
  // belong to the receiver, so they are freed here once copied.
  HRESULT OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO ei{};
    error->GetExceptionInfo(&ei);
    BSTR line = nullptr;
    error->GetSourceLineText(&line);
    DWORD cookie = 0;
    ULONG lineNo = 0;
    LONG pos = 0;
    error->GetSourcePosition(&cookie, &lineNo, &pos);
    CString lineText = FromBstr(line);
    lineText.Trim();
    const CString text = u"Error: " + FromBstr(ei.bstrSource) + u" - " + FromBstr(ei.bstrDescription) + u"\n" + lineText;
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    SysFreeString(line);
    // These two codes are taken as the end of the budget, and RunReportScript then turns the run
    // into a failure.
    if (ei.scode == E_ABORT || ei.scode == E_OUTOFMEMORY) m_overBudget = true;
    if (m_error) {
      *m_error = text;
      if (lineNo >= kPrefixLines) {
        CString where;
        where.Format(u" (line %d)", static_cast<int>(lineNo - kPrefixLines + 1));
        *m_error += where;
      }
    }
    // The message shows the text without the line number, which is added to *m_error only.
    ShowInfo(1065, text.GetString());
    return S_OK;
  }
  HRESULT GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = GetFocus();
    return *window ? S_OK : E_FAIL;
  }
  HRESULT EnableModeless(BOOL) override { return S_OK; }
  bool OverBudget() const { return m_overBudget; }

 private:
  CVyxRepContext* m_context;
  CString* m_error;
  bool m_overBudget = false;
  ULONG m_refs = 1;
};

}  // namespace

// Does not clear xml and html, so a caller that reuses a context must empty them first. An early
// return leaves them as they were.
bool RunReportScript(const CString& script, CVyxRepContext* context, const QelDataMan::MManagerEx& man,
                     const ReportBudget& budget, CString* error, bool* overBudget) {
  if (overBudget) *overBudget = false;
  // A borrowed pointer that stays set after the return, so the context must not be asked for theme
  // data once the manager is gone.
  context->man = &man;
  IActiveScript* engine = nullptr;
  if (FAILED(CoCreateInstance(CLSID_VBScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                              reinterpret_cast<void**>(&engine))) ||
      !engine)
    return false;
  IActiveScriptParse* parse = nullptr;
  if (FAILED(engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse))) || !parse) {
    engine->Release();
    return false;
  }
  IScriptBudget* limits = nullptr;
  if (SUCCEEDED(engine->QueryInterface(IID_IScriptBudget, reinterpret_cast<void**>(&limits))) && limits) {
    // Set before any text is parsed, so the limits are in place when execution starts.
    limits->SetBudget(budget.steps, budget.milliseconds, budget.scriptBytes);
    limits->Release();
  }
  CReportScriptHost host(context, error);
  // The site comes first because the engine turns to it for the object behind the name "Context".
  // The global-members flag lets scripts call the context's members without that prefix.
  bool ok = SUCCEEDED(engine->SetScriptSite(&host)) && SUCCEEDED(parse->InitNew()) &&
            SUCCEEDED(engine->AddNamedItem(u"Context", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE | SCRIPTITEM_GLOBALMEMBERS));
  if (ok) {
    // Prefix and template are parsed as one text, which lets the script call Return and keeps one
    // continuous line count for OnScriptError.
    const CString text = CString(kScriptPrefix) + script;
    ok = SUCCEEDED(parse->ParseScriptText(text.GetString(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr));
  }
  if (ok) {
    // The script reads data only: templates arrive from other members.
    QelDataMan::CReadOnlyScope readOnly;
    // A runtime error has been shown; what the script handed back before it stays.
    const HRESULT hr = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    // The second code also counts as success: a script that fails halfway still returns true, with
    // whatever it had assigned by then.
    ok = SUCCEEDED(hr) || hr == static_cast<HRESULT>(0x80020101L);
    // Running over budget overrides that success. The separate flag lets the caller tell it from
    // an engine that could not be made.
    if (host.OverBudget()) {
      ok = false;
      if (overBudget) *overBudget = true;
    }
  }
  // Closing makes the engine let go of the site and the context, and it has to happen before the
  // stack-based host goes out of scope.
  engine->Close();
  parse->Release();
  engine->Release();
  return ok;
}

}  // namespace VyxReport
