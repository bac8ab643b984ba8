// The report context: the one object a report script sees, under the name "Context"
// (its members global). It holds the report's subject and hands the script the object
// model (the server VyxMan, loaded by path and asked for its manager class directly),
// resource texts, style-sheet and icon addresses, file contents and XML escaping, and
// takes back the script's XML or HTML. Its IDispatch comes from the type information
// of IVyxRepContext in the server's type library.
//
// The script host runs one script in the report script engine (CLSID_VBScript): the
// result subs "Return" and "ReturnHTML" stand before the template's script, each on
// lines of its own; a script error is shown as information 1065 and kept as the
// report's last error, its line counted from the template's first script line.
//
// File contents are read only from files inside the reports folder or the current
// theme's data folder, at most 4 MiB, decoded as a whole (byte-order mark, UTF-8, else
// Windows-1252). Style sheets and icons are files of the reports folder ("CSS/<name>.CSS",
// "ICO/<name>.ICO"), addressed by file URL.
#pragma once

#include <vector>

#include "kelmirshare/interchange/Report.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManager.h"

namespace QelDataMan {
class MManagerEx;
}

namespace VyxReport {

class CVyxRepContext final : public IVyxRepContext {
 public:
  // A new context with one reference.
  static CVyxRepContext* Create();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

  HRESULT get_Articles(IEnumerator** pVal) override;
  HRESULT get_ArticleID(LONG* pVal) override;
  HRESULT get_ArticleRep(IVyxArticle** pVal) override;
  HRESULT get_CSSResource(BSTR Name, BSTR* pVal) override;
  HRESULT get_FileContent(BSTR FileName, BSTR* pVal) override;
  HRESULT get_VyxManager(IVyxManager** pVal) override;
  HRESULT put_HTML(BSTR newVal) override;
  HRESULT get_IconResource(BSTR Name, BSTR* pVal) override;
  HRESULT get_ReportDescription(BSTR* pVal) override;
  HRESULT get_StringDocumentSize(LONG Size, BSTR* pVal) override;
  HRESULT get_StringDocumentType(BSTR Link, BSTR* pVal) override;
  HRESULT get_StringResource(LONG Number, BSTR* pVal) override;
  HRESULT get_SourceTitle(BSTR* pVal) override;
  HRESULT get_Type(VyxRepContextType* pVal) override;
  HRESULT get_User(BSTR* pVal) override;
  HRESULT put_XML(BSTR newVal) override;
  HRESULT Article(IDispatch* pObj, IVyxArticle** ppArt) override;
  HRESULT Contact(IDispatch* pObj, IVyxContact** ppContact) override;
  HRESULT Email(IDispatch* pObj, IVyxEmail** ppEmail) override;
  HRESULT Event(IDispatch* pObj, IVyxEvent** ppEvent) override;
  HRESULT Role(IDispatch* pObj, IVyxRole** ppRole) override;
  HRESULT StringResourceArr(LONG Number, LONG Index, BSTR* pVal) override;
  HRESULT StrToXMLStr(BSTR Val, BSTR* pVal) override;
  HRESULT Task(IDispatch* pObj, IVyxTask** ppTask) override;
  HRESULT Document(IDispatch* pObj, IVyxDocument** ppDoc) override;

  // The subject: kind 0 none, 1 articles, 9 themes.
  long subjectKind = 0;
  std::vector<long> ids;
  long articleId = 0;
  VyxRepContextType type = rpctEmpty;
  CString title, description;
  CString xml, html;
  const QelDataMan::MManagerEx* man = nullptr;

 private:
  CVyxRepContext() = default;
  ~CVyxRepContext();
  // A new manager object of the server, logged into the current theme; null when the
  // server cannot be reached.
  IVyxManager* NewManager();
  template <class I>
  HRESULT Cast(IDispatch* object, REFIID iid, I** out, bool raise);

  ULONG m_refs = 1;
  IVyxManager* m_manager = nullptr;
};

// Runs a script over the context within the budget's steps, time and memory; false
// when the engine cannot be made or refuses the text, or the script ran past its
// budget (*overBudget then true). A script error is shown and its text put in *error.
bool RunReportScript(const CString& script, CVyxRepContext* context, const QelDataMan::MManagerEx& man,
                     const ReportBudget& budget, CString* error, bool* overBudget = nullptr);

}  // namespace VyxReport
