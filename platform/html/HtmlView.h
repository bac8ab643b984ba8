// The HTML view: a browser object over our own document tree (HtmlDom.h), in the
// object model's shape (IWebBrowser2, IHTMLDocument2, IHTMLElement, IHTMLEventObj as
// plain reference-counted classes), and its host window chain.
//
// Loads are synchronous: after Navigate2 or LoadHtml returns the new document is in
// place and Busy reads false; DownloadComplete and DocumentComplete are posted to the
// host window and delivered when its thread next dispatches messages. The view never
// fetches anything from the network (http, https and unknown schemes load nothing and
// keep the page; "res://<library>/<page>" loads an HTML page of a resource library of
// the program folder, and of no other folder) and never runs script: "javascript:Name(args)" calls a native page
// action the host registered, any other script URL does nothing, on* attributes and
// <script> elements are inert.
//
// Host chain: the window class "AtlAxWin71" makes the browser named by its window
// text and three child windows, "Shell Embedding" > "Shell DocObject View" >
// "Internet Explorer_Server"; the innermost is the document window that takes the
// focus and the keys (key messages there fire the document's key events; WM_CONTEXTMENU
// fires its context-menu event).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComUtil.h"
#include "platform/com/OleAuto.h"
#include "platform/html/HtmlDom.h"
#include "platform/win/Window.h"

// Sent to a host window with a message to translate (lParam: the MSG); non-zero when
// the control used it.
#ifndef WM_FORWARDMSG
#define WM_FORWARDMSG 0x037F
#endif

struct IHTMLElement;
struct IHTMLEventObj;

struct IHTMLStyle : public IUnknown {
  virtual HRESULT put_backgroundColor(VARIANT value) = 0;
  virtual HRESULT get_backgroundColor(VARIANT* value) = 0;
  virtual HRESULT put_display(BSTR value) = 0;
  virtual HRESULT get_display(BSTR* value) = 0;
  virtual HRESULT put_visibility(BSTR value) = 0;
  virtual HRESULT get_visibility(BSTR* value) = 0;

 protected:
  ~IHTMLStyle() = default;
};

struct IHTMLElement : public IUnknown {
  virtual HRESULT get_tagName(BSTR* name) = 0;
  virtual HRESULT get_id(BSTR* id) = 0;
  virtual HRESULT get_innerHTML(BSTR* html) = 0;
  virtual HRESULT put_innerHTML(BSTR html) = 0;
  virtual HRESULT get_innerText(BSTR* text) = 0;
  virtual HRESULT put_innerText(BSTR text) = 0;
  virtual HRESULT get_outerHTML(BSTR* html) = 0;
  // Attributes by name without case; an absent one reads as VT_NULL. A VT_BOOL value
  // sets a flag attribute (disabled, checked...): true writes it empty, false removes it.
  virtual HRESULT getAttribute(BSTR name, LONG flags, VARIANT* value) = 0;
  virtual HRESULT setAttribute(BSTR name, VARIANT value, LONG flags) = 0;
  virtual HRESULT removeAttribute(BSTR name, LONG flags, VARIANT_BOOL* removed) = 0;
  virtual HRESULT get_parentElement(IHTMLElement** parent) = 0;
  virtual HRESULT get_style(IHTMLStyle** style) = 0;
  // Fires the click event from this element; when no handler cancels it, its default
  // action runs (an anchor navigates to its href, a box toggles, a submit button
  // submits its form: BeforeNavigate2 with the form's address, synchronously). A
  // disabled element takes no click.
  virtual HRESULT click() = 0;
  virtual HRESULT insertAdjacentHTML(BSTR where, BSTR html) = 0;
  virtual HRESULT focus() = 0;
  virtual HRESULT put_contentEditable(BSTR value) = 0;
  virtual HRESULT get_contentEditable(BSTR* value) = 0;

 protected:
  ~IHTMLElement() = default;
};

// Answered by anchor elements only (QueryInterface from their IHTMLElement).
struct IHTMLAnchorElement : public IUnknown {
  virtual HRESULT get_href(BSTR* href) = 0;

 protected:
  ~IHTMLAnchorElement() = default;
};

// Answered by form controls (INPUT, SELECT, TEXTAREA) from their IHTMLElement. The
// state is the tree's (HtmlForms.h): a value set here reads back through innerHTML.
struct IHTMLInputElement : public IUnknown {
  virtual HRESULT get_type(BSTR* type) = 0;
  virtual HRESULT get_name(BSTR* name) = 0;
  virtual HRESULT put_value(BSTR value) = 0;
  virtual HRESULT get_value(BSTR* value) = 0;
  virtual HRESULT put_checked(VARIANT_BOOL checked) = 0;
  virtual HRESULT get_checked(VARIANT_BOOL* checked) = 0;
  virtual HRESULT put_disabled(VARIANT_BOOL disabled) = 0;
  virtual HRESULT get_disabled(VARIANT_BOOL* disabled) = 0;

 protected:
  ~IHTMLInputElement() = default;
};

struct IHTMLEventObj : public IUnknown {
  virtual HRESULT get_srcElement(IHTMLElement** element) = 0;
  virtual HRESULT get_type(BSTR* type) = 0;
  virtual HRESULT get_keyCode(LONG* code) = 0;
  virtual HRESULT put_returnValue(VARIANT value) = 0;
  virtual HRESULT get_returnValue(VARIANT* value) = 0;

 protected:
  ~IHTMLEventObj() = default;
};

struct IHTMLWindow2 : public IUnknown {
  // The event being dispatched; null between events.
  virtual HRESULT get_event(IHTMLEventObj** event) = 0;

 protected:
  ~IHTMLWindow2() = default;
};

struct IHTMLElementCollection : public IUnknown {
  virtual HRESULT get_length(LONG* length) = 0;
  // By id or name (a string) or by position (a number); index picks among several
  // elements of the same name. S_OK with null when there is none.
  virtual HRESULT item(VARIANT name, VARIANT index, IUnknown** element) = 0;

 protected:
  ~IHTMLElementCollection() = default;
};

struct IHTMLDocument2 : public IUnknown {
  virtual HRESULT get_body(IHTMLElement** body) = 0;
  virtual HRESULT get_documentElement(IHTMLElement** root) = 0;
  virtual HRESULT get_all(IHTMLElementCollection** all) = 0;
  virtual HRESULT getElementById(BSTR id, IHTMLElement** element) = 0;
  virtual HRESULT get_parentWindow(IHTMLWindow2** window) = 0;
  virtual HRESULT get_title(BSTR* title) = 0;
  virtual HRESULT get_URL(BSTR* url) = 0;
  // Replaces the document by the markup (document.write on a fresh document).
  virtual HRESULT write(BSTR html) = 0;
  // Editing commands act on the presenter's selection; E_NOTIMPL without one.
  virtual HRESULT execCommand(BSTR command, VARIANT_BOOL showUI, VARIANT value, VARIANT_BOOL* done) = 0;
  // The HTMLDocumentEvents connection: the sink's Invoke gets each event's dispatch id
  // (no arguments) and answers VT_BOOL VARIANT_FALSE to cancel the default action.
  virtual HRESULT Advise(IDispatch* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;

 protected:
  ~IHTMLDocument2() = default;
};

// The browser's events (DWebBrowserEvents2), delivered to advised sinks.
struct DWebBrowserEvents2 {
  virtual void BeforeNavigate2(IUnknown* browser, const std::u16string& url, VARIANT_BOOL* cancel) {}
  virtual void NavigateComplete2(IUnknown* browser, const std::u16string& url) {}
  virtual void DocumentComplete(IUnknown* browser, const std::u16string& url) {}
  virtual void DownloadComplete() {}

 protected:
  ~DWebBrowserEvents2() = default;
};

struct IWebBrowser2 : public IUnknown {
  virtual HRESULT Navigate2(VARIANT* url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData,
                            VARIANT* headers) = 0;
  virtual HRESULT get_Busy(VARIANT_BOOL* busy) = 0;
  virtual HRESULT get_Document(IUnknown** document) = 0;
  virtual HRESULT put_Silent(VARIANT_BOOL silent) = 0;
  virtual HRESULT get_Silent(VARIANT_BOOL* silent) = 0;
  virtual HRESULT get_LocationURL(BSTR* url) = 0;
  // Loads a page from markup, as a stream load does ("about:blank" is its address):
  // no BeforeNavigate2; the same document object takes the page and keeps the sinks
  // connected to it; the load's completion events follow.
  virtual HRESULT LoadHtml(BSTR html) = 0;
  virtual HRESULT Advise(DWebBrowserEvents2* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;

 protected:
  ~IWebBrowser2() = default;
};

extern const IID IID_IHTMLStyle;
extern const IID IID_IHTMLElement;
extern const IID IID_IHTMLAnchorElement;
extern const IID IID_IHTMLInputElement;
extern const IID IID_IHTMLEventObj;
extern const IID IID_IHTMLWindow2;
extern const IID IID_IHTMLElementCollection;
extern const IID IID_IHTMLDocument2;
extern const IID IID_IWebBrowser2;
// The document's event interface (HTMLDocumentEvents).
extern const IID DIID_HTMLDocumentEvents;

// Document event dispatch ids.
#define DISPID_HTMLDOCUMENTEVENTS_ONCLICK (-600)
#define DISPID_HTMLDOCUMENTEVENTS_ONKEYDOWN (-602)
#define DISPID_HTMLDOCUMENTEVENTS_ONKEYPRESS (-603)
#define DISPID_HTMLDOCUMENTEVENTS_ONKEYUP (-604)
#define DISPID_HTMLDOCUMENTEVENTS_ONCONTEXTMENU 1023

typedef _com_ptr_t<IHTMLElement> IHTMLElementPtr;
typedef _com_ptr_t<IHTMLDocument2> IHTMLDocument2Ptr;
typedef _com_ptr_t<IHTMLEventObj> IHTMLEventObjPtr;
typedef _com_ptr_t<IWebBrowser2> IWebBrowser2Ptr;
typedef _com_ptr_t<IHTMLAnchorElement> IHTMLAnchorElementPtr;
typedef _com_ptr_t<IHTMLInputElement> IHTMLInputElementPtr;

// The browser object hosted by an "AtlAxWin71" window; E_FAIL when the window hosts
// none.
HRESULT AtlAxGetControl(HWND host, IUnknown** control);

namespace kel::html {

// The host window class and the classes of its chain.
inline constexpr const char16_t* kHostClass = u"AtlAxWin71";
inline constexpr const char16_t* kEmbeddingClass = u"Shell Embedding";
inline constexpr const char16_t* kDocObjectViewClass = u"Shell DocObject View";
inline constexpr const char16_t* kDocumentWindowClass = u"Internet Explorer_Server";
// Posted to the host window after a load: the procedure of "AtlAxWin71" fires the
// load's completion events.
inline constexpr UINT kLoadCompleteMessage = 0xBF40;

// A browser without a window (its completion events fire at once).
_com_ptr_t<IWebBrowser2> CreateBrowser();
// The document window (innermost of the chain) of a host window; null for others.
HWND DocumentWindow(HWND host);

// A page action: "javascript:Name(args)" calls the action registered as Name with the
// argument text between the parentheses, unquoted when it is one quoted string.
using PageAction = std::function<void(const std::u16string& argument)>;
void RegisterPageAction(IWebBrowser2* browser, const std::u16string& name, PageAction action);

// The document tree of a browser's current document (null without one); the
// presenters read it and write user edits back.
NodePtr DocumentTree(IWebBrowser2* browser);
// The bytes of a resource the current page names that came with the page itself (the
// parts of a saved mail or web archive, by "cid:" address or location); false for
// anything else: the presenters load nothing from the network.
bool DocumentResource(IWebBrowser2* browser, const std::u16string& address, std::string* bytes);
// The bytes of an image the current page names, only from the places the system's
// pages use: the page's own parts (as DocumentResource), "data:" addresses, "res://"
// resources of a library in the program folder, and regular files of at most
// kMaxImageBytes that the image file policy admits. False for anything else (devices,
// pipes, other files, the network), which shows nothing. A relative address is taken
// against the page's own address.
inline constexpr size_t kMaxImageBytes = 16u << 20;
bool ImageResource(IWebBrowser2* browser, const std::u16string& address, std::string* bytes);
// Which files pages may show as images, and open when their links are followed (the
// system admits the data folders of its themes); without a policy no file is shown or
// opened from a page. Only regular files load, never a pipe or device.
void SetImageFilePolicy(std::function<bool(const std::u16string& path)> policy);
// Tells the browser its tree changed outside the object model (a presenter's edit).
void NotifyTreeChanged(IWebBrowser2* browser);

// A click on the first anchor with that href in the document window's page (the
// presenter's link clicks): the click event and, unless cancelled, its navigation.
bool ClickLink(HWND documentWindow, const std::u16string& href);
// A click on an element of the document window's page (the presenter's buttons and
// boxes): its click event and, unless cancelled, its default action.
bool ClickElement(HWND documentWindow, Node* element);
// The browser shown in a document window; null for other windows.
IWebBrowser2* BrowserOfDocument(HWND documentWindow);

// Fires a key event of the document window (WM_KEYDOWN, WM_CHAR or WM_KEYUP); false
// when a handler cancelled it.
bool FireKeyEvent(IWebBrowser2* browser, UINT message, WPARAM key);

// What a presenter that edits on screen offers the view. While one is set for a
// document window and the body is editable, keys that no handler cancelled go to the
// presenter (its default processing) instead of the plain typing of a window without
// one; the presenter writes what the user changed back into the tree. execCommand
// runs its commands on the presenter's selection.
struct DocumentEditor {
  // True when the command (case ignored: "Bold", "Italic", "Underline", "Copy", "Cut",
  // "Paste", "SelectAll", "Delete", "Undo", "Redo", "ForeColor" with a colour) ran.
  virtual bool Command(const std::u16string& command, const std::u16string& value) = 0;

 protected:
  ~DocumentEditor() = default;
};
// Sets (null: removes) the editor of a document window; the presenter removes it
// before it goes.
void SetDocumentEditor(HWND documentWindow, DocumentEditor* editor);

}  // namespace kel::html
