// The window that hosts the HTML view in a child window and joins its two event
// streams to the window class T that instantiates it: the browser's navigation and
// load events and the loaded document's click, context-menu and key events.
//
// T may define (each hides the default here): OnHDContextMenu() -> bool (false keeps
// the control's own menu away), OnKeyboard(), OnHDClick(IHTMLEventObj*) -> bool (false
// cancels the click's default action), OnDocComplete(), OnDonloadComplete().
#pragma once

#include <unistd.h>

#include "platform/atl/AtlHost.h"
#include "platform/html/HtmlView.h"
#include "platform/shell/ShellOpen.h"

// The document event sink: connected to the loaded document's HTMLDocumentEvents, it
// maps their dispatch ids to operations of T. It lives inside the window object and
// does not count references.
template <class T>
class THTMLDocumentEvents2 : public IDispatch {
 public:
  virtual ~THTMLDocumentEvents2() { Disconnect(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_HTMLDocumentEvents) {
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    T* owner = static_cast<T*>(this);
    bool answer = true;
    switch (id) {
      case DISPID_HTMLDOCUMENTEVENTS_ONCONTEXTMENU:
        answer = owner->OnHDContextMenu();
        break;
      case DISPID_HTMLDOCUMENTEVENTS_ONKEYDOWN:
      case DISPID_HTMLDOCUMENTEVENTS_ONKEYPRESS:
      case DISPID_HTMLDOCUMENTEVENTS_ONKEYUP:
        owner->OnKeyboard();
        break;
      case DISPID_HTMLDOCUMENTEVENTS_ONCLICK: {
        IHTMLEventObjPtr event = GetHTMLEvent();
        answer = owner->OnHDClick(event.GetInterfacePtr());
        break;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
    if (result) {
      VariantClear(result);
      result->vt = VT_BOOL;
      result->boolVal = answer ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  // Connects to the browser's current document once; nothing happens when a step fails.
  void OnAdvise(IUnknown* /*page*/) {
    if (m_dwCookie) return;
    IWebBrowser2* browser = static_cast<T*>(this)->m_pBrowser.GetInterfacePtr();
    if (!browser) return;
    _com_ptr_t<IUnknown> document;
    if (FAILED(browser->get_Document(&document)) || !document) return;
    IHTMLDocument2Ptr html;
    if (FAILED(document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&html))) || !html) return;
    DWORD cookie = 0;
    if (FAILED(html->Advise(static_cast<IDispatch*>(this), &cookie))) return;
    m_pDoc = document;
    m_pHtmlDoc = html;
    m_dwCookie = cookie;
  }
  void Disconnect() {
    if (m_dwCookie && m_pHtmlDoc) m_pHtmlDoc->Unadvise(m_dwCookie);
    m_dwCookie = 0;
    m_pHtmlDoc = nullptr;
    m_pDoc = nullptr;
  }
  bool IsConnected() const { return m_dwCookie != 0; }

  // The event being dispatched (the document's parent window's event), or null.
  IHTMLEventObjPtr GetHTMLEvent() {
    IHTMLEventObjPtr event;
    if (!m_pHtmlDoc) return event;
    _com_ptr_t<IHTMLWindow2> window;
    if (FAILED(m_pHtmlDoc->get_parentWindow(&window)) || !window) return event;
    window->get_event(&event);
    return event;
  }

 protected:
  _com_ptr_t<IUnknown> m_pDoc;
  IHTMLDocument2Ptr m_pHtmlDoc;
  DWORD m_dwCookie = 0;
};

template <class T>
class MHtmlWnd : public ATL::CWindowImpl<T, CAxWindow>, public DWebBrowserEvents2, public THTMLDocumentEvents2<T> {
 public:
  // Bit 0: connect the document sink also on "about:blank".
  enum { kAdviseOnBlank = 0x1 };

  BEGIN_MSG_MAP(MHtmlWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    // Notifications sent to the host go back to the child that sent them.
    if (this->DefaultReflectionHandler(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  END_MSG_MAP()

  void Navigate2(LPCWSTR url) {
    if (!m_pBrowser) return;
    _variant_t address(url ? url : u"");
    _variant_t empty;
    m_pBrowser->Navigate2(&address, &empty, &empty, &empty, &empty);
  }
  void Navigate2WaitBusy(LPCWSTR url) {
    Navigate2(url);
    BusyWait();
  }
  // Sleeps 50 ms, then again while the browser reports busy (or until it cannot be
  // asked). Pumps no messages.
  void BusyWait() {
    for (;;) {
      usleep(50 * 1000);
      VARIANT_BOOL busy = VARIANT_FALSE;
      if (!m_pBrowser || FAILED(m_pBrowser->get_Busy(&busy)) || busy != VARIANT_TRUE) return;
    }
  }

  IHTMLDocument2Ptr GetDocument() {
    IHTMLDocument2Ptr doc;
    if (!m_pBrowser) return doc;
    _com_ptr_t<IUnknown> unknown;
    if (FAILED(m_pBrowser->get_Document(&unknown)) || !unknown) return doc;
    if (FAILED(unknown->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc)))) doc = nullptr;
    return doc;
  }
  IHTMLElementPtr GetBody() {
    IHTMLElementPtr body;
    IHTMLDocument2Ptr doc = GetDocument();
    if (doc && FAILED(doc->get_body(&body))) body = nullptr;
    return body;
  }
  IHTMLElementPtr GetElement(LPCWSTR idOrName) { return GetElement(GetDocument(), idOrName, 0); }
  static IHTMLElementPtr GetElement(const IHTMLDocument2Ptr& doc, LPCWSTR idOrName, long index) {
    IHTMLElementPtr element;
    if (!doc) return element;
    _com_ptr_t<IHTMLElementCollection> all;
    if (FAILED(doc->get_all(&all)) || !all) return element;
    _com_ptr_t<IUnknown> item;
    if (FAILED(all->item(_variant_t(idOrName ? idOrName : u""), _variant_t(index), &item)) || !item)
      return element;
    if (FAILED(item->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(&element)))) element = nullptr;
    return element;
  }
  HWND GetDlgItem(int id) const { return id == -1 ? this->m_hWnd : ::GetDlgItem(this->m_hWnd, id); }

  // Keyboard and mouse messages go to the host as WM_FORWARDMSG, so the control may
  // translate its accelerators; non-zero when it used the message.
  BOOL PreTranslateMessage(MSG* pMsg) {
    if (!pMsg || !this->m_hWnd) return FALSE;
    const UINT m = pMsg->message;
    if ((m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST))
      return static_cast<BOOL>(::SendMessageW(this->m_hWnd, WM_FORWARDMSG, 0, reinterpret_cast<LPARAM>(pMsg)));
    return FALSE;
  }
  void Unadvise() {
    if (m_pBrowser && m_browserCookie) m_pBrowser->Unadvise(m_browserCookie);
    m_browserCookie = 0;
  }

  // Defaults of T's operations.
  bool OnHDContextMenu() { return true; }
  void OnKeyboard() {}
  bool OnHDClick(IHTMLEventObj*) { return true; }
  void OnDocComplete() {}
  void OnDonloadComplete() {}

  // Browser events.
  void BeforeNavigate2(IUnknown*, const std::u16string&, VARIANT_BOOL*) override { this->Disconnect(); }
  void DocumentComplete(IUnknown* page, const std::u16string& url) override {
    if ((m_dwFlags & kAdviseOnBlank) || url != u"about:blank") this->OnAdvise(page);
    static_cast<T*>(this)->OnDocComplete();
  }
  void DownloadComplete() override { static_cast<T*>(this)->OnDonloadComplete(); }

  IWebBrowser2Ptr m_pBrowser;
  DWORD m_dwFlags = 0;

 protected:
  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
    // The host window makes the control first.
    LRESULT result = this->DefWindowProc(uMsg, wParam, lParam);
    if (result != 0) return result;
    _com_ptr_t<IUnknown> control;
    if (SUCCEEDED(AtlAxGetControl(this->m_hWnd, &control)) && control &&
        SUCCEEDED(control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_pBrowser))) && m_pBrowser) {
      m_pBrowser->Advise(static_cast<DWebBrowserEvents2*>(this), &m_browserCookie);
      m_pBrowser->put_Silent(VARIANT_TRUE);
    }
    return 0;
  }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    this->Disconnect();
    Unadvise();
    m_pBrowser = nullptr;
    bHandled = FALSE;
    return 0;
  }

 private:
  DWORD m_browserCookie = 0;
};

// Link handling: a click inside an anchor is cancelled in the control and handed to
// the virtual OnHDClick with the anchor's address.
template <class T>
class MHtmlWndQelImpl : public MHtmlWnd<T> {
 public:
  // The click of the document sink: false (cancelled) when it was inside an anchor
  // whose address could be read; true for a null event or a click elsewhere.
  bool OnHDClick(IHTMLEventObj* event) {
    if (!event) return true;
    try {
      IHTMLElementPtr source;
      if (FAILED(event->get_srcElement(&source))) return false;
      IHTMLElementPtr anchor = GetAElement(source);
      if (!anchor) return true;
      IHTMLAnchorElementPtr link;
      if (FAILED(anchor->QueryInterface(IID_IHTMLAnchorElement, reinterpret_cast<void**>(&link))) || !link)
        return true;
      _bstr_t href;
      if (FAILED(link->get_href(href.GetAddress()))) return true;
      OnHDClick(href);
      return false;
    } catch (...) {
      return false;
    }
  }
  // Opens the address with the shell; only web and mail addresses are opened, others
  // do nothing (addresses come from pages and mail).
  virtual void OnHDClick(const _bstr_t& href) {
    const char16_t* url = href;
    if (url && kel::IsWebLink(url)) ShellExecuteW(nullptr, nullptr, url, nullptr, nullptr, SW_SHOW);
  }
  // The nearest anchor at or above the element, or null.
  static IHTMLElementPtr GetAElement(IHTMLElementPtr element) {
    while (element) {
      _bstr_t tag;
      if (SUCCEEDED(element->get_tagName(tag.GetAddress())) && tag.length() == 1 &&
          (static_cast<const char16_t*>(tag)[0] == u'A' || static_cast<const char16_t*>(tag)[0] == u'a'))
        return element;
      IHTMLElementPtr parent;
      if (FAILED(element->get_parentElement(&parent))) return nullptr;
      element = parent;
    }
    return element;
  }
};
