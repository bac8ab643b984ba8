// The browser object, its document object model and the host window chain: see
// HtmlView.h.
#include "platform/html/HtmlView.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/html/HtmlForms.h"
#include "platform/html/ImageFilePolicy.h"
#include "platform/html/WebArchive.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/text/TextEncoding.h"
#include "platform/win/Module.h"
#include "platform/text/Codec.h"
#include "platform/win/Message.h"
#include "platform/win/UiBackend.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/WindowUi.h"

// Implements a browser control over the HTML tree: COM objects for browser, document, elements and
// events, and the chain of host windows that shows them. A load fetches the page, parses it into a
// shared DocState and announces it to the sinks; completion follows through a message posted to
// the host window, or at once without one. Element objects share the DocState and change its nodes
// directly, then call Touch on the browser so the document window redraws. Clicks and keys fire
// document events first, and the default action runs when no sink cancelled. DocState points back
// to its browser without owning it, so that pointer is cleared when the browser goes or loads a
// new document.
const IID IID_IHTMLStyle = {0x3050F25E, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
const IID IID_IHTMLElement = {0x3050F1FF, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
const IID IID_IHTMLAnchorElement = {0x3050F1DA, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
const IID IID_IHTMLInputElement = {0x3050F5D2, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
const IID IID_IHTMLEventObj = {0x3050F32D, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
const IID IID_IHTMLWindow2 = {0x332C4427, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};
const IID IID_IHTMLElementCollection = {
    0x3050F21F, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
const IID IID_IHTMLDocument2 = {0x332C4425, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};
const IID IID_IWebBrowser2 = {0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
const IID DIID_HTMLDocumentEvents = {0x3050F260, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};

namespace kel::html {
namespace {

// A link's address as a browser reads it: an address with a scheme, a path from the
// root and a fragment stay as written; a relative one is taken in the folder of the
// page's own address when that is a res:// or file:// address or a path.
std::u16string ResolveHref(const std::u16string& base, const std::u16string& href) {
  // An empty address, a fragment and a path from the root come back unchanged, so callers must
  // handle those forms themselves.
  if (href.empty() || href[0] == u'#' || href[0] == u'/') return href;
  const size_t stop = href.find_first_of(u"/?#");
  const size_t colon = href.find(u':');
  // A colon is a scheme's mark only before the first slash, question mark or hash: "cid:part1" is
  // absolute, while "a/b:c" is a relative path.
  if (colon != std::u16string::npos && (stop == std::u16string::npos || colon < stop)) return href;
  const bool local = kel::StartsWithNoCase(base, u"res://") || kel::StartsWithNoCase(base, u"file://") ||
                     (!base.empty() && base[0] == u'/');
  if (!local) return href;
  const std::u16string page = base.substr(0, base.find_first_of(u"?#"));
  const size_t slash = page.rfind(u'/');
  return slash == std::u16string::npos ? href : page.substr(0, slash + 1) + href;
}

class Browser;

// The length comes from the BSTR itself, so embedded null characters survive; a null BSTR reads as
// empty text.
std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Allocates the string the caller must free with SysFreeString. Empty text still yields an
// allocated empty BSTR, so success never leaves a null pointer.
HRESULT PutStr(BSTR* out, const std::u16string& text) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Converts a copy, so the caller's variant keeps its type. A value that cannot be turned into text
// reads as empty, without an error.
std::u16string VariantText(const VARIANT& v) {
  _variant_t copy(v);
  if (copy.vt == VT_BSTR) return Str(copy.bstrVal);
  if (FAILED(VariantChangeType(&copy, &copy, 0, VT_BSTR))) return std::u16string();
  return Str(copy.bstrVal);
}

// One loaded document: its tree, address, event connections and the event being
// dispatched. Element objects keep it alive; the browser is only borrowed.
struct DocState {
  NodePtr root;
  std::u16string url;
  // Holds a reference to each sink, taken in Document::Advise and given back in Unadvise or the
  // destructor.
  std::vector<std::pair<DWORD, IDispatch*>> sinks;
  DWORD nextCookie = 1;
  // Borrowed and set just while FireDocumentEvent runs; outside a dispatch it is null.
  IHTMLEventObj* currentEvent = nullptr;
  // Not a reference: the browser holds the document, and a counted pointer back would keep both
  // alive for good. Null once the browser is gone or has moved to another document, so test it
  // before use.
  Browser* browser = nullptr;
  Node* focus = nullptr;
  // Parts that came with the page (a saved mail): address -> bytes.
  std::map<std::u16string, std::string> parts;
  // Markup of the page was cut short by the caps of a parse (HtmlDom.h): what the
  // tree holds is not all of it, so it is never edited (edits would be stored as the
  // whole).
  bool cut = false;

  // Sets the mark and never clears it; a new Parse alone does that. A later small edit therefore
  // cannot make a shortened page editable again.
  void NoteCut(PageCut how) {
    if (how == PageCut::None) return;
    cut = true;
    if (Node* body = root ? Body(*root) : nullptr) body->SetAttr(u"contentEditable", u"false");
  }
  // Whether an element of this document may become editable.
  bool MayEdit() const { return !cut; }
  // The tree becomes the page's.
  void Parse(std::u16string_view html) {
    PageCut how;
    // The new tree is stored before NoteCut runs, because NoteCut writes contentEditable on the
    // body it finds under root.
    root = ParseDocument(html, &how);
    cut = false;
    NoteCut(how);
  }

  ~DocState() {
    for (auto& s : sinks) s.second->Release();
  }
};
using DocPtr = std::shared_ptr<DocState>;

// Makes a new object for each call, so two wrappers of one node are different COM pointers and
// must not be compared to tell nodes apart. The caller owns the reference returned.
IHTMLElement* WrapElement(const DocPtr& doc, Node* node);

class Style final : public kel::com::ComObject<IHTMLStyle> {
 public:
  Style(DocPtr doc, NodePtr node) : m_doc(std::move(doc)), m_node(std::move(node)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IHTMLStyle); }
  HRESULT put_backgroundColor(VARIANT value) override { return Set(u"background-color", VariantText(value)); }
  HRESULT get_backgroundColor(VARIANT* value) override {
    if (!value) return E_POINTER;
    // Detach hands the string to the caller's variant; without it the local variant's destructor
    // would free the text just returned.
    _variant_t v(StyleValue(*m_node, u"background-color").c_str());
    *value = v.Detach();
    return S_OK;
  }
  HRESULT put_display(BSTR value) override { return Set(u"display", Str(value)); }
  HRESULT get_display(BSTR* value) override { return PutStr(value, StyleValue(*m_node, u"display")); }
  HRESULT put_visibility(BSTR value) override { return Set(u"visibility", Str(value)); }
  HRESULT get_visibility(BSTR* value) override { return PutStr(value, StyleValue(*m_node, u"visibility")); }

 private:
  HRESULT Set(std::u16string_view property, const std::u16string& value);
  DocPtr m_doc;
  NodePtr m_node;
};

class Anchor final : public kel::com::ComObject<IHTMLAnchorElement> {
 public:
  explicit Anchor(NodePtr node) : m_node(std::move(node)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IHTMLAnchorElement); }
  HRESULT get_href(BSTR* href) override {
    // Gives the address as the page wrote it, not resolved against the page; resolving happens
    // when the link is clicked.
    const std::u16string* v = m_node->Attr(u"href");
    return PutStr(href, v ? *v : std::u16string());
  }

 private:
  NodePtr m_node;
};

HRESULT TreeChanged(const DocPtr& doc);

class InputElement final : public kel::com::ComObject<IHTMLInputElement> {
 public:
  InputElement(DocPtr doc, NodePtr node) : m_doc(std::move(doc)), m_node(std::move(node)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IHTMLInputElement); }
  HRESULT get_type(BSTR* type) override { return PutStr(type, ControlType(*m_node)); }
  HRESULT get_name(BSTR* name) override {
    const std::u16string* v = m_node->Attr(u"name");
    return PutStr(name, v ? *v : std::u16string());
  }
  // What changes depends on the control: a text area's content, a list's chosen entry, otherwise
  // the value attribute. For a check box this sets the value it submits, not its tick.
  HRESULT put_value(BSTR value) override {
    SetControlValue(*m_node, Str(value));
    return TreeChanged(m_doc);
  }
  HRESULT get_value(BSTR* value) override { return PutStr(value, ControlValue(*m_node)); }
  HRESULT put_checked(VARIANT_BOOL checked) override {
    SetChecked(*m_node, checked != VARIANT_FALSE);
    return TreeChanged(m_doc);
  }
  HRESULT get_checked(VARIANT_BOOL* checked) override {
    if (!checked) return E_POINTER;
    *checked = IsChecked(*m_node) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_disabled(VARIANT_BOOL disabled) override {
    if (disabled != VARIANT_FALSE) m_node->SetAttr(u"disabled", u"");
    else m_node->RemoveAttr(u"disabled");
    return TreeChanged(m_doc);
  }
  HRESULT get_disabled(VARIANT_BOOL* disabled) override {
    if (!disabled) return E_POINTER;
    *disabled = m_node->Attr(u"disabled") ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  DocPtr m_doc;
  NodePtr m_node;
};

// Turns a raw node pointer into an owning one by searching the parent's child list. A node without
// a parent, the document node included, gives null.
NodePtr Shared(Node* node) {
  // Nodes are owned by their parents' child lists; the document node by its state.
  if (!node || !node->parent) return nullptr;
  for (const NodePtr& c : node->parent->children)
    if (c.get() == node) return c;
  return nullptr;
}

class Element final : public kel::com::ComObject<IHTMLElement> {
 public:
  Element(DocPtr doc, NodePtr node) : m_doc(std::move(doc)), m_node(std::move(node)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IHTMLAnchorElement) {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      // The anchor interface lives on a separate object sharing the node, offered for A elements
      // alone.
      if (!m_node->Is(u"A")) return E_NOINTERFACE;
      *ppv = static_cast<IHTMLAnchorElement*>(new Anchor(m_node));
      return S_OK;
    }
    if (riid == IID_IHTMLInputElement) {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      const std::u16string type = ControlType(*m_node);
      // Lists and text areas get the input interface as well, since ControlType knows them; BUTTON
      // elements are refused, though an INPUT of type button is not.
      if (type.empty() || m_node->Is(u"BUTTON")) return E_NOINTERFACE;
      *ppv = static_cast<IHTMLInputElement*>(new InputElement(m_doc, m_node));
      return S_OK;
    }
    return Query(riid, ppv, IID_IHTMLElement);
  }
  HRESULT get_tagName(BSTR* name) override { return PutStr(name, m_node->TagName()); }
  HRESULT get_id(BSTR* id) override {
    const std::u16string* v = m_node->Attr(u"id");
    return PutStr(id, v ? *v : std::u16string());
  }
  HRESULT get_innerHTML(BSTR* html) override { return PutStr(html, InnerHtml(*m_node)); }
  HRESULT put_innerHTML(BSTR html) override {
    // Refused before the parse, so a failed call leaves the tree and the cut mark as they were.
    if (IsVoidElement()) return E_FAIL;
    PageCut cut;
    SetInnerHtml(*m_node, Str(html), &cut);
    // The new markup may itself exceed the caps, and then the whole page stops being editable, not
    // just this element.
    m_doc->NoteCut(cut);
    return Changed();
  }
  HRESULT get_innerText(BSTR* text) override { return PutStr(text, InnerText(*m_node)); }
  HRESULT put_innerText(BSTR text) override {
    if (IsVoidElement()) return E_FAIL;
    SetInnerText(*m_node, Str(text));
    return Changed();
  }
  HRESULT get_outerHTML(BSTR* html) override { return PutStr(html, OuterHtml(*m_node)); }
  HRESULT getAttribute(BSTR name, LONG, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    const std::u16string* v = m_node->Attr(Str(name));
    if (!v) {
      // A missing attribute answers VT_NULL with success, which lets callers tell it from an
      // attribute present without a value, which answers empty text.
      value->vt = VT_NULL;
      return S_OK;
    }
    _variant_t out(v->c_str());
    *value = out.Detach();
    return S_OK;
  }
  HRESULT setAttribute(BSTR name, VARIANT value, LONG) override {
    const std::u16string n = Str(name);
    if (n.empty()) return E_INVALIDARG;
    // On a page cut short this way of setting contentEditable is refused whatever the value, so
    // the ban in put_contentEditable cannot be bypassed by name.
    if (kel::CompareNoCase(n, u"contentEditable") == 0 && !m_doc->MayEdit()) return E_ACCESSDENIED;
    // Booleans act as switches: false removes the attribute and true writes it without a value, as
    // in checked. Other types are stored as text.
    if (value.vt == VT_BOOL && value.boolVal == VARIANT_FALSE)
      m_node->RemoveAttr(n);
    else
      m_node->SetAttr(n, value.vt == VT_BOOL ? std::u16string() : VariantText(value));
    return Changed();
  }
  HRESULT removeAttribute(BSTR name, LONG, VARIANT_BOOL* removed) override {
    const bool done = m_node->RemoveAttr(Str(name));
    if (removed) *removed = done ? VARIANT_TRUE : VARIANT_FALSE;
    // The view is told only when something was removed; a missing attribute is no error, and
    // removed reports it.
    return done ? Changed() : S_OK;
  }
  HRESULT get_parentElement(IHTMLElement** parent) override {
    if (!parent) return E_POINTER;
    *parent = WrapElement(m_doc, m_node->ParentElement());
    return S_OK;
  }
  HRESULT get_style(IHTMLStyle** style) override {
    if (!style) return E_POINTER;
    *style = new Style(m_doc, m_node);
    return S_OK;
  }
  HRESULT click() override;
  HRESULT insertAdjacentHTML(BSTR where, BSTR html) override {
    PageCut cut;
    // A bad place returns before the cut result is read, and nothing was inserted to show.
    if (!InsertAdjacentHtml(*m_node, Str(where), Str(html), &cut)) return E_INVALIDARG;
    m_doc->NoteCut(cut);
    return Changed();
  }
  HRESULT focus() override {
    m_doc->focus = m_node.get();
    return S_OK;
  }
  HRESULT put_contentEditable(BSTR value) override {
    const std::u16string v = Str(value);
    if (kel::CompareNoCase(v, u"inherit") == 0)
      m_node->RemoveAttr(u"contentEditable");
    else if (kel::CompareNoCase(v, u"true") == 0 && !m_doc->MayEdit())
      return E_ACCESSDENIED;  // a page cut short stays as it is
    else if (kel::CompareNoCase(v, u"true") == 0 || kel::CompareNoCase(v, u"false") == 0)
      m_node->SetAttr(u"contentEditable", v);
    else
      return E_INVALIDARG;
    return Changed();
  }
  HRESULT get_contentEditable(BSTR* value) override {
    // Reports the element's own attribute and does not look at its ancestors, so "inherit" does
    // not tell whether the element can be edited.
    const std::u16string* v = m_node->Attr(u"contentEditable");
    return PutStr(value, v ? *v : std::u16string(u"inherit"));
  }

 private:
  // Elements without content (BR, IMG, INPUT...) take no inner markup or text.
  bool IsVoidElement() const { return kel::html::IsVoidElement(*m_node); }
  HRESULT Changed();
  DocPtr m_doc;
  NodePtr m_node;
};

IHTMLElement* WrapElement(const DocPtr& doc, Node* node) {
  if (!node || !node->IsElement()) return nullptr;
  NodePtr shared = Shared(node);
  if (!shared) return nullptr;
  return new Element(doc, std::move(shared));
}

class EventObj final : public kel::com::ComObject<IHTMLEventObj> {
 public:
  // The source is turned into an owning pointer here, so the node outlives handlers that take it
  // out of the tree while the event runs.
  EventObj(DocPtr doc, Node* source, std::u16string type, LONG key)
      : m_doc(std::move(doc)), m_source(Shared(source)), m_type(std::move(type)), m_key(key) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IHTMLEventObj); }
  HRESULT get_srcElement(IHTMLElement** element) override {
    if (!element) return E_POINTER;
    *element = m_source ? WrapElement(m_doc, m_source.get()) : nullptr;
    return S_OK;
  }
  HRESULT get_type(BSTR* type) override { return PutStr(type, m_type); }
  HRESULT get_keyCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = m_key;
    return S_OK;
  }
  HRESULT put_returnValue(VARIANT value) override { return VariantCopy(&m_return, &value); }
  HRESULT get_returnValue(VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    return VariantCopy(value, &m_return);
  }
  // Cancelling takes a boolean false. An unset return value, or one of another type such as the
  // text "false", lets the event proceed.
  bool Cancelled() const { return m_return.vt == VT_BOOL && m_return.boolVal == VARIANT_FALSE; }

 private:
  DocPtr m_doc;
  NodePtr m_source;
  std::u16string m_type;
  LONG m_key;
  _variant_t m_return;
};

class WindowObj final : public kel::com::ComObject<IHTMLWindow2> {
 public:
  explicit WindowObj(DocPtr doc) : m_doc(std::move(doc)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IHTMLWindow2); }
  HRESULT get_event(IHTMLEventObj** event) override {
    if (!event) return E_POINTER;
    *event = m_doc->currentEvent;
    if (*event) (*event)->AddRef();
    return S_OK;
  }

 private:
  DocPtr m_doc;
};

// Holds no list of its own: both methods collect the elements anew, so the answer follows changes
// to the tree, and positions shift with them. A loop by index walks the whole tree at each step.
class Collection final : public kel::com::ComObject<IHTMLElementCollection> {
 public:
  explicit Collection(DocPtr doc) : m_doc(std::move(doc)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IHTMLElementCollection); }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    *length = static_cast<LONG>(ElementsByTag(*m_doc->root, u"*").size());
    return S_OK;
  }
  HRESULT item(VARIANT name, VARIANT index, IUnknown** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    std::vector<Node*> all = ElementsByTag(*m_doc->root, u"*");
    Node* found = nullptr;
    // A text key is matched against id and name, even when it looks like a number; other types are
    // taken as a position.
    if (name.vt == VT_BSTR) {
      const std::u16string key = Str(name.bstrVal);
      _variant_t idx(index);
      LONG want = 0;
      // An omitted index arrives as VT_EMPTY or VT_ERROR and leaves want at 0, the first match.
      if (idx.vt != VT_EMPTY && idx.vt != VT_ERROR && SUCCEEDED(VariantChangeType(&idx, &idx, 0, VT_I4)))
        want = idx.lVal;
      for (Node* n : all) {
        const std::u16string* id = n->Attr(u"id");
        const std::u16string* nm = n->Attr(u"name");
        if ((id && kel::CompareNoCase(*id, key) == 0) || (nm && kel::CompareNoCase(*nm, key) == 0)) {
          // Counts down through the matches: with want 1 the first match lowers it to 0 and the
          // second is taken. A negative index finds nothing.
          if (want-- == 0) {
            found = n;
            break;
          }
        }
      }
    } else {
      _variant_t pos(name);
      if (FAILED(VariantChangeType(&pos, &pos, 0, VT_I4))) return E_INVALIDARG;
      // A position outside the range leaves found null, which callers see as a null element with
      // S_OK.
      if (pos.lVal >= 0 && static_cast<size_t>(pos.lVal) < all.size()) found = all[static_cast<size_t>(pos.lVal)];
    }
    *element = WrapElement(m_doc, found);
    return S_OK;
  }

 private:
  DocPtr m_doc;
};

class Document final : public kel::com::ComObject<IHTMLDocument2> {
 public:
  explicit Document(DocPtr doc) : m_doc(std::move(doc)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IHTMLDocument2); }
  HRESULT get_body(IHTMLElement** body) override {
    if (!body) return E_POINTER;
    *body = WrapElement(m_doc, Body(*m_doc->root));
    return S_OK;
  }
  HRESULT get_documentElement(IHTMLElement** root) override {
    if (!root) return E_POINTER;
    *root = WrapElement(m_doc, DocumentElement(*m_doc->root));
    return S_OK;
  }
  HRESULT get_all(IHTMLElementCollection** all) override {
    if (!all) return E_POINTER;
    *all = new Collection(m_doc);
    return S_OK;
  }
  HRESULT getElementById(BSTR id, IHTMLElement** element) override {
    if (!element) return E_POINTER;
    *element = WrapElement(m_doc, FindById(*m_doc->root, Str(id)));
    return S_OK;
  }
  HRESULT get_parentWindow(IHTMLWindow2** window) override {
    if (!window) return E_POINTER;
    *window = new WindowObj(m_doc);
    return S_OK;
  }
  HRESULT get_title(BSTR* title) override { return PutStr(title, Title(*m_doc->root)); }
  HRESULT get_URL(BSTR* url) override { return PutStr(url, m_doc->url); }
  HRESULT write(BSTR html) override;
  HRESULT execCommand(BSTR command, VARIANT_BOOL, VARIANT value, VARIANT_BOOL* done) override;
  HRESULT Advise(IDispatch* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    // The document keeps this reference until Unadvise or until its state is destroyed. Cookies
    // count up from 1, so 0 can stand for no connection on the caller's side.
    sink->AddRef();
    *cookie = m_doc->nextCookie++;
    m_doc->sinks.emplace_back(*cookie, sink);
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    for (auto it = m_doc->sinks.begin(); it != m_doc->sinks.end(); ++it)
      if (it->first == cookie) {
        IDispatch* sink = it->second;
        // Erased before the release, because releasing may run the sink's own code, which could
        // call back into this list while the iterator is in use.
        m_doc->sinks.erase(it);
        sink->Release();
        return S_OK;
      }
    return E_INVALIDARG;  // CONNECT_E_NOCONNECTION
  }
  const DocPtr& State() const { return m_doc; }

 private:
  DocPtr m_doc;
};

// Dispatches a document event to every connected sink with the event as the window's
// current event; false when a sink or the event's return value cancelled it.
bool FireDocumentEvent(const DocPtr& doc, DISPID id, Node* source, const char16_t* type, LONG key) {
  auto* event = new EventObj(doc, source, type, key);
  // Handlers can cause a nested event, for instance by calling click(). The outer event is put
  // back at the end so that window.event is right again for the rest of the outer dispatch.
  IHTMLEventObj* outer = doc->currentEvent;
  doc->currentEvent = event;
  bool proceed = true;
  // Dispatch runs over a copy with its own references, so a handler may connect or disconnect
  // sinks without breaking the loop or freeing a sink still to be called.
  std::vector<std::pair<DWORD, IDispatch*>> sinks = doc->sinks;
  for (auto& s : sinks) s.second->AddRef();
  for (auto& s : sinks) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    _variant_t result;
    s.second->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    // One refusal is enough, but the remaining sinks are still called.
    if (result.vt == VT_BOOL && result.boolVal == VARIANT_FALSE) proceed = false;
  }
  for (auto& s : sinks) s.second->Release();
  if (event->Cancelled()) proceed = false;
  doc->currentEvent = outer;
  event->Release();
  return proceed;
}

// Whether the image file policy admits the file (SetImageFilePolicy).
bool FileAdmitted(const std::u16string& path);

class Browser final : public kel::com::ComObject<IWebBrowser2> {
 public:
  // Loads a blank page silently, so a document exists from the start. The host is not in the
  // window table yet, hence DocumentWindow answers null and Touch sends nothing to the backend.
  explicit Browser(HWND host) : m_host(host) { Load(std::u16string(), u"about:blank", false); }
  ~Browser() override {
    // Elements held by clients keep the document alive beyond the browser; without this their next
    // change would call Touch on a destroyed object.
    if (m_doc) m_doc->browser = nullptr;
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IWebBrowser2); }

  HRESULT Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    if (!url) return E_INVALIDARG;
    // Success means the request was taken: a cancelled or unloadable address also returns S_OK,
    // and sinks learn of a real load through the later events.
    Navigate(VariantText(*url));
    return S_OK;
  }
  HRESULT get_Busy(VARIANT_BOOL* busy) override {
    if (!busy) return E_POINTER;
    *busy = VARIANT_FALSE;  // loads complete inside the call that starts them
    return S_OK;
  }
  HRESULT get_Document(IUnknown** document) override {
    if (!document) return E_POINTER;
    *document = m_document.GetInterfacePtr();
    if (*document) (*document)->AddRef();
    return S_OK;
  }
  HRESULT put_Silent(VARIANT_BOOL silent) override {
    m_silent = silent;
    return S_OK;
  }
  HRESULT get_Silent(VARIANT_BOOL* silent) override {
    if (!silent) return E_POINTER;
    *silent = m_silent;
    return S_OK;
  }
  HRESULT get_LocationURL(BSTR* url) override { return PutStr(url, m_doc ? m_doc->url : std::u16string()); }
  HRESULT LoadHtml(BSTR html) override {
    // A stream load fills the document that is there: the same document object, its
    // connected sinks kept (a navigation makes a new one).
    Load(Str(html), u"about:blank", true, {}, true);
    return S_OK;
  }
  HRESULT Advise(DWebBrowserEvents2* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    *cookie = m_nextCookie++;
    // Stored without adding a reference, unlike the document's sinks, so the sink must stay alive
    // until its owner calls Unadvise.
    m_sinks.emplace_back(*cookie, sink);
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
      if (it->first == cookie) {
        m_sinks.erase(it);
        return S_OK;
      }
    return E_INVALIDARG;
  }

  // byPage: a page's link or form asks for the address (the host did not).
  void Navigate(const std::u16string& url, bool byPage = false) {
    if (kel::StartsWithNoCase(url, u"javascript:")) {
      // The prefix is 11 characters long, so "javascript:Open('x')" passes "Open('x')" on. Such an
      // address is a command, not a navigation, and the BeforeNavigate2 sinks are not asked.
      RunPageAction(url.substr(11));
      return;
    }
    // One flag is handed to all sinks in turn and read after the last of them.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    for (auto sinks = m_sinks; auto& s : sinks) s.second->BeforeNavigate2(this, url, &cancel);
    if (cancel != VARIANT_FALSE) return;
    WebArchive page;
    // Fetching comes before the current document is touched, so a failure leaves page, address and
    // sinks as they are and raises no completion.
    if (!Fetch(url, byPage, &page)) return;  // nothing the view may load: the page stays
    Load(page.html, url, true, std::move(page.parts));
  }

  // The completion events of the last load (posted to the host, or at once).
  void FireCompletion() {
    // Two quick loads post two messages but set one flag: the first message reports the latest
    // address and the second finds nothing to do.
    if (!m_pending) return;
    // Cleared before the sinks run, so a load started inside a handler can mark its own
    // completion.
    m_pending = false;
    const std::u16string url = m_doc ? m_doc->url : std::u16string();
    for (auto sinks = m_sinks; auto& s : sinks) s.second->DownloadComplete();
    for (auto sinks = m_sinks; auto& s : sinks) s.second->DocumentComplete(this, url);
  }

  // Puts a new tree into the same document, keeping its sinks, address and parts, and raises no
  // navigation events. The focus pointer is dropped because it referred to a node of the old tree.
  void Replace(std::u16string_view html) {
    m_doc->Parse(html);
    m_doc->focus = nullptr;
    Touch();
  }
  // Called as the host window is destroyed. A browser that clients still hold goes on working
  // without a window and fires its completions directly.
  void Detach() { m_host = nullptr; }
  HWND Host() const { return m_host; }
  const DocPtr& Doc() const { return m_doc; }
  void AddAction(const std::u16string& name, PageAction action) { m_actions[name] = std::move(action); }
  // The tree changed: the document window's widget shows it again.
  void Touch() {
    ++m_version;
    if (!m_host) return;
    // The document window is looked up at each change and not stored, since it does not exist
    // while the host is still being built.
    HWND doc = DocumentWindow(m_host);
    if (kel::win::UiBackend* backend = doc ? kel::win::BackendOf(doc) : nullptr)
      backend->Changed(doc, kel::win::kChangeControl, 0, 0);
  }

 private:
  // A page's file, a regular file only (never a pipe or device, on which the view
  // would wait); the beginning of a larger one, which the parse then cuts short. A
  // saved page or mail must be whole.
  static constexpr size_t kMaxPageFileBytes = size_t{64} << 20;

  static bool Fetch(const std::u16string& url, bool byPage, WebArchive* page) {
    std::u16string* html = &page->html;
    // Succeeds with the empty markup of a fresh archive, which the parser turns into an empty
    // page.
    if (kel::CompareNoCase(url, u"about:blank") == 0) return true;
    if (kel::StartsWithNoCase(url, u"res://")) return FetchResource(url.substr(6), html);
    std::u16string path;
    if (kel::StartsWithNoCase(url, u"file://"))
      path = url.substr(7);
    else if (!url.empty() && url[0] == u'/')
      path = url;
    else
      return false;
    // A page's link opens only the files the view shows as images (the places the
    // image file policy admits); the host knows what it asks for.
    if (byPage && !FileAdmitted(path)) return false;
    std::string bytes;
    const kel::FileRead read = kel::ReadRegularFile(kel::Utf16ToUtf8(path), &bytes, kMaxPageFileBytes);
    // A file over the limit still counts here, with its beginning in bytes; the archive formats
    // below insist on a complete read.
    if (read != kel::FileRead::Read && read != kel::FileRead::TooLarge) return false;
    // Saved pages and mails bring their own parts (images by cid: and location).
    for (const char16_t* ext : {u".mht", u".mhtml", u".eml"}) {
      const size_t n = std::char_traits<char16_t>::length(ext);
      if (path.size() > n && kel::CompareNoCase(std::u16string_view(path).substr(path.size() - n), ext) == 0)
        return read == kel::FileRead::Read && ReadWebArchive(bytes, page);
    }
    // FF FE marks little-endian UTF-16 and EF BB BF marks UTF-8; the mark is cut off so it does
    // not show as text. A file without either is read as UTF-8.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
      *html = kel::LeBytesToUtf16(std::string_view(bytes).substr(2));
    else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
      *html = kel::Utf8ToUtf16(std::string_view(bytes).substr(3));
    else
      *html = kel::Utf8ToUtf16(bytes);
    return true;
  }

  // "res://<library>/<name>" or "res://<library>/<type>/<name>" (type RT_HTML when
  // absent): the library must lie in the program folder (a bare name is looked for
  // there), so a page's address never loads a library from anywhere else. Pages are
  // UTF-8 when they carry its mark or are valid UTF-8, else Windows-1252.
  static bool FetchResource(std::u16string_view rest, std::u16string* html) {
    std::string bytes;
    if (!ResourceBytes(rest, &bytes)) return false;
    kel::TextEncoding encoding{};
    const size_t mark = kel::ByteOrderMark(bytes, &encoding);
    if (mark > 0 && encoding == kel::TextEncoding::Utf8)
      *html = kel::Utf8ToUtf16(std::string_view(bytes).substr(mark));
    else if (mark == 0 && kel::IsValidUtf8(bytes))
      *html = kel::Utf8ToUtf16(bytes);
    else
      *html = kel::AnsiToUtf16(std::string_view(bytes).substr(mark));
    return true;
  }

 public:
  // The bytes of "res://" + rest, as FetchResource finds them.
  static bool ResourceBytes(std::u16string_view rest, std::string* out) {
    size_t end = std::u16string_view::npos;
    // Lower-cased just to find the extension without regard to case. One character replaces one,
    // so positions found here fit the original text.
    std::u16string lower(rest);
    for (char16_t& c : lower)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    for (const char16_t* ext : {u".dll/", u".so/"}) {
      const size_t at = lower.find(ext);
      // Keeps the earliest match, as the index of the slash after the extension. In
      // "kel.dll/page.htm" the match is at 3, 3 + 5 - 1 gives 7, so the library is "kel.dll" and
      // the rest "page.htm".
      if (at != std::u16string::npos && at + std::char_traits<char16_t>::length(ext) - 1 < end)
        end = at + std::char_traits<char16_t>::length(ext) - 1;
    }
    if (end == std::u16string_view::npos) return false;
    std::u16string library(rest.substr(0, end));
    // Backslashes become slashes before the folder is split off, so both spellings of a path meet
    // the same comparison with the program folder.
    for (char16_t& c : library)
      if (c == u'\\') c = u'/';
    std::u16string_view resource = rest.substr(end + 1);
    const size_t slash = library.rfind(u'/');
    const std::string folder = kel::ProgramFolder();
    // A folder in the address must equal the program folder exactly, case included; a subfolder is
    // refused too.
    if (slash != std::u16string::npos && kel::Utf16ToUtf8(library.substr(0, slash)) != folder) return false;
    const std::u16string base = slash == std::u16string::npos ? library : library.substr(slash + 1);
    if (base.empty() || folder.empty()) return false;
    std::u16string type, name(resource);
    const size_t typeEnd = resource.find(u'/');
    // "gif/logo" splits into type "gif" and name "logo". A further slash in the name is refused
    // below.
    if (typeEnd != std::u16string_view::npos) {
      type = std::u16string(resource.substr(0, typeEnd));
      name = std::u16string(resource.substr(typeEnd + 1));
    }
    if (name.empty() || name.find(u'/') != std::u16string::npos) return false;
    const std::u16string path = kel::Utf8ToUtf16(folder) + u"/" + base;
    // Mapped as data: the library's start-up code does not run, and resources are all that can be
    // had from it.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return false;
    HRSRC found = FindResourceW(module, name.c_str(), type.empty() ? RT_HTML : type.c_str());
    bool ok = false;
    if (found) {
      const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
      // The bytes are copied while the module is loaded, because the resource pointer lies in its
      // mapping and ends with FreeLibrary.
      out->assign(data ? data : "", data ? SizeofResource(module, found) : 0);
      ok = true;
    }
    FreeLibrary(module);
    return ok;
  }

 private:

  void Load(const std::u16string& html, const std::u16string& url, bool announce,
            std::map<std::u16string, std::string> parts = {}, bool sameDocument = false) {
    if (!sameDocument || !m_doc) {
      // Cuts the old document loose. Elements a client still holds stay readable, but their
      // changes no longer redraw this browser.
      if (m_doc) m_doc->browser = nullptr;
      m_doc = std::make_shared<DocState>();
      m_doc->browser = this;
      // Attach takes over the reference the new object starts with; a plain assignment would add a
      // second one and leak the document.
      m_document.Attach(new Document(m_doc));
    }
    m_doc->Parse(html);
    // Address, parts and focus are replaced along with the tree, before any sink hears of the
    // load, so handlers see one consistent page.
    m_doc->url = url;
    m_doc->parts = std::move(parts);
    m_doc->focus = nullptr;
    Touch();
    if (!announce) return;
    for (auto sinks = m_sinks; auto& s : sinks) s.second->NavigateComplete2(this, url);
    m_pending = true;
    // Posting delays completion until the caller of the navigation has returned to its message
    // loop. Without a window there is no loop to rely on, so the events fire inside the call.
    if (m_host && IsWindow(m_host))
      PostMessageW(m_host, kLoadCompleteMessage, 0, 0);
    else
      FireCompletion();
  }

  void RunPageAction(std::u16string_view call) {
    const size_t open = call.find(u'(');
    // The last closing parenthesis ends the call, so parentheses inside the argument are kept:
    // "Open('a(b)')" passes "a(b)".
    const size_t close = call.rfind(u')');
    if (open == std::u16string_view::npos || close == std::u16string_view::npos || close < open) return;
    std::u16string name(call.substr(0, open));
    while (!name.empty() && kel::IsSpace(name.back())) name.pop_back();
    auto it = m_actions.find(name);
    if (it == m_actions.end()) return;  // no script runs: unknown calls do nothing
    // Everything between the parentheses is one argument; commas do not split it, and one pair of
    // matching quotes is taken off.
    std::u16string arg(call.substr(open + 1, close - open - 1));
    if (arg.size() >= 2 && (arg.front() == u'\'' || arg.front() == u'"') && arg.back() == arg.front())
      arg = arg.substr(1, arg.size() - 2);
    // Runs a copy, since the action may register another under the same name and so replace the
    // stored function while it executes.
    PageAction action = it->second;
    action(arg);
  }

  HWND m_host;
  DocPtr m_doc;
  _com_ptr_t<IHTMLDocument2> m_document;
  std::vector<std::pair<DWORD, DWebBrowserEvents2*>> m_sinks;
  DWORD m_nextCookie = 1;
  VARIANT_BOOL m_silent = VARIANT_FALSE;
  bool m_pending = false;
  unsigned m_version = 0;
  std::map<std::u16string, PageAction> m_actions;
};

HRESULT Style::Set(std::u16string_view property, const std::u16string& value) {
  SetStyleValue(*m_node, property, value);
  // Styles change the tree even after the browser has left the document; there is then just no
  // view to refresh.
  if (m_doc->browser) m_doc->browser->Touch();
  return S_OK;
}

HRESULT Element::Changed() {
  if (m_doc->browser) m_doc->browser->Touch();
  return S_OK;
}

HRESULT TreeChanged(const DocPtr& doc) {
  if (doc->browser) doc->browser->Touch();
  return S_OK;
}

HRESULT Element::click() {
  // Local references keep document and node alive while handlers run, as a handler may navigate
  // away or release what it holds.
  DocPtr doc = m_doc;
  NodePtr node = m_node;
  if (IsDisabled(*node)) return S_OK;  // disabled controls do nothing, their handlers included
  if (!FireDocumentEvent(doc, DISPID_HTMLDOCUMENTEVENTS_ONCLICK, node.get(), u"click", 0)) return S_OK;
  // A control's own action ends the click, so a button placed inside a link does not also follow
  // the link.
  if (!ControlType(*node).empty()) {
    const bool submits = ClickChangesControl(*node);
    TreeChanged(doc);
    // The form is looked up after the click event, so a handler that moved the control decides
    // which form is sent.
    Node* form = submits ? FormOf(*node) : nullptr;
    // The address is complete before Navigate replaces the document, and the true marks it as the
    // page's request, which puts files under the image file policy.
    if (form && doc->browser) doc->browser->Navigate(SubmitAddress(*form, node.get()), true);
    return S_OK;
  }
  // The default action: an anchor at or above the element navigates to its href.
  for (Node* n = m_node.get(); n; n = n->ParentElement()) {
    if (n->Is(u"A")) {
      const std::u16string* href = n->Attr(u"href");
      // The address is resolved now against the document's current one. The nearest anchor ends
      // the climb even without an href, so an outer link is not followed instead.
      if (href && doc->browser) doc->browser->Navigate(ResolveHref(doc->url, *href), true);
      break;
    }
  }
  return S_OK;
}

// Objects by window, for any thread.
template <class T>
class WindowTable {
 public:
  T* Find(HWND hwnd) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_map.find(hwnd);
    return it == m_map.end() ? nullptr : it->second;
  }
  // Sets (null: removes) the window's object.
  void Set(HWND hwnd, T* object) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (object)
      m_map[hwnd] = object;
    else
      m_map.erase(hwnd);
  }
  // Removes the window's object and hands it over.
  T* Take(HWND hwnd) {
    // Lookup and removal share one lock, so two callers cannot both receive the object and release
    // it twice.
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_map.find(hwnd);
    if (it == m_map.end()) return nullptr;
    T* object = it->second;
    m_map.erase(it);
    return object;
  }

 private:
  std::mutex m_lock;
  std::map<HWND, T*> m_map;
};

// Editors are borrowed: their owner must clear the entry through SetDocumentEditor before the
// editor goes away. Creating the table on first use makes it independent of start-up order.
WindowTable<DocumentEditor>& Editors() {
  static WindowTable<DocumentEditor> editors;
  return editors;
}

DocumentEditor* EditorOf(HWND documentWindow) { return Editors().Find(documentWindow); }

HRESULT Document::execCommand(BSTR command, VARIANT_BOOL, VARIANT value, VARIANT_BOOL* done) {
  // Reported as not done first, so the early returns below leave a defined answer.
  if (done) *done = VARIANT_FALSE;
  HWND host = m_doc->browser ? m_doc->browser->Host() : nullptr;
  DocumentEditor* editor = host ? EditorOf(DocumentWindow(host)) : nullptr;
  if (!editor) return E_NOTIMPL;  // no presenter: no selection to act on
  // An omitted argument reaches the editor as empty text.
  const std::u16string text = value.vt == VT_EMPTY || value.vt == VT_ERROR ? std::u16string() : VariantText(value);
  if (!editor->Command(Str(command), text)) return E_INVALIDARG;
  if (done) *done = VARIANT_TRUE;
  return S_OK;
}

// The text becomes the whole page; a second call replaces what the first wrote.
HRESULT Document::write(BSTR html) {
  if (m_doc->browser)
    m_doc->browser->Replace(Str(html));
  else
    m_doc->Parse(Str(html));
  return S_OK;
}

// ---- Host windows.

WindowTable<Browser>& Hosts() {
  static WindowTable<Browser> hosts;
  return hosts;
}

Browser* HostBrowser(HWND host) { return Hosts().Find(host); }

Browser* BrowserOfDocumentWindow(HWND hwnd) {
  // Climbs from the document window over view and embedding to the host, the reverse of
  // DocumentWindow. A changed depth of the chain has to be followed in both.
  HWND host = GetParent(GetParent(GetParent(hwnd)));
  return host ? HostBrowser(host) : nullptr;
}

void FitChild(HWND parent) {
  HWND child = GetWindow(parent, GW_CHILD);
  RECT rc{};
  // Moving the child sends it WM_SIZE, and ChainProc fits the next one, so resizing the host
  // travels down to the document window.
  if (child && GetClientRect(parent, &rc)) MoveWindow(child, 0, 0, rc.right, rc.bottom, TRUE);
}

LRESULT CALLBACK ChainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SIZE) FitChild(hwnd);
  if (msg == WM_SETFOCUS) {
    if (HWND child = GetWindow(hwnd, GW_CHILD)) SetFocus(child);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool BodyEditable(Browser& browser) {
  // The body's own attribute decides for the whole page; editable parts further down do not count
  // here.
  Node* body = Body(*browser.Doc()->root);
  const std::u16string* editable = body ? body->Attr(u"contentEditable") : nullptr;
  return editable && kel::CompareNoCase(*editable, u"true") == 0;
}

// Plain typing at the end of the page, for a browser without an editor. There is no caret:
// characters are added to, and taken from, the end of the body.
void TypeInto(Browser& browser, WPARAM ch) {
  Node* body = Body(*browser.Doc()->root);
  if (!body || !BodyEditable(browser)) return;
  if (ch == 8) {  // Backspace: the last character goes
    // Goes down through the last children to the end of the page. With "ab" and a BR, the first
    // Backspace removes the BR and the next leaves "a"; an emptied text node is removed with its
    // last character.
    for (Node* n = body; n;) {
      if (n->children.empty()) break;
      Node* last = n->children.back().get();
      if (last->kind == NodeKind::Text) {
        if (!last->text.empty()) last->text.pop_back();
        if (last->text.empty()) n->Remove(last);
        break;
      }
      if (last->IsElement() && last->children.empty()) {
        n->Remove(last);
        break;
      }
      n = last;
    }
  } else if (ch == 13) {
    body->Append(MakeElement(u"BR"));
  } else if (ch >= 32) {
    // Text continues the last node when that is text. After a BR a new node is started.
    if (!body->children.empty() && body->children.back()->kind == NodeKind::Text)
      body->children.back()->text += static_cast<char16_t>(ch);
    else
      body->Append(MakeText(std::u16string(1, static_cast<char16_t>(ch))));
  }
  browser.Touch();
}

LRESULT CALLBACK DocumentWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      // The document window's widget shows the tree (the window layer's presenter).
      kel::win::AttachPresenter(hwnd, kDocumentWindowClass, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      if (Browser* browser = BrowserOfDocumentWindow(hwnd)) {
        // A handler may destroy the host window, which gives up the table's reference, so one is
        // held across the event.
        browser->AddRef();
        const bool proceed = FireKeyEvent(browser, msg, wParam);
        // Asked after the event, so a handler that switches editing on or off already affects this
        // key.
        const bool edits = EditorOf(hwnd) && BodyEditable(*browser);
        browser->Release();
        // An editing presenter types the key itself (its default processing).
        if (proceed && edits && msg != WM_KEYUP) return DefWindowProcW(hwnd, msg, wParam, lParam);
      }
      return 0;
    case WM_CONTEXTMENU:
      if (Browser* browser = BrowserOfDocumentWindow(hwnd)) {
        DocPtr doc = browser->Doc();
        // The event is raised on the body, wherever the pointer is. Its answer is not used: the
        // message ends here and no default menu follows.
        FireDocumentEvent(doc, DISPID_HTMLDOCUMENTEVENTS_ONCONTEXTMENU, Body(*doc->root), u"contextmenu", 0);
      }
      return 0;
    case WM_GETDLGCODE:
      // Without this answer a dialog would keep arrows, Tab and Enter for moving between its
      // controls, and the page would not receive them.
      return DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // A click into the page gives it the keyboard, as a browser's document takes it;
      // the click itself then goes on to the page.
      if (GetFocus() != hwnd) SetFocus(hwnd);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      auto* browser = new Browser(hwnd);
      // Registered before the inner windows are made, because DocumentWindow and the document
      // window's procedure find the browser through this table.
      Hosts().Set(hwnd, browser);
      RECT rc{};
      GetClientRect(hwnd, &rc);
      const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
      HWND embedding = CreateWindowExW(0, kEmbeddingClass, u"", style, 0, 0, rc.right, rc.bottom, hwnd, nullptr,
                                       nullptr, nullptr);
      HWND view = CreateWindowExW(0, kDocObjectViewClass, u"", style, 0, 0, rc.right, rc.bottom, embedding, nullptr,
                                  nullptr, nullptr);
      CreateWindowExW(0, kDocumentWindowClass, u"", style | WS_TABSTOP, 0, 0, rc.right, rc.bottom, view, nullptr,
                      nullptr, nullptr);
      // The window text names the control: an address is loaded, other names start blank.
      std::u16string text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, u'\0');
      // The buffer has room for the terminating null; it is cut to the number of characters
      // actually copied.
      text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
      // A colon anywhere or a leading slash makes the text an address: "/tmp/page.htm" is loaded,
      // "viewer" starts blank.
      browser->Navigate(text.find(u':') != std::u16string::npos || (!text.empty() && text[0] == u'/')
                            ? text
                            : std::u16string(u"about:blank"));
      return 0;
    }
    case WM_SIZE:
      FitChild(hwnd);
      return 0;
    case WM_SETFOCUS:
      if (HWND doc = DocumentWindow(hwnd)) SetFocus(doc);
      return 0;
    case kLoadCompleteMessage:
      if (Browser* browser = HostBrowser(hwnd)) {
        // Completion handlers may close the window, and WM_DESTROY would then release the table's
        // reference in the middle of FireCompletion.
        browser->AddRef();
        browser->FireCompletion();
        browser->Release();
      }
      return 0;
    case WM_FORWARDMSG:
      return 0;  // no accelerators of the control's own
    case WM_DESTROY: {
      // Taken from the table first, so windows of the chain that go down after the host no longer
      // find the browser. Detach comes before the release because clients may still hold it.
      if (Browser* browser = Hosts().Take(hwnd)) {
        browser->Detach();
        browser->Release();
      }
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

bool RegisterHostClass(const char16_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // CS_GLOBALCLASS lets other modules of the process create these windows by name; CS_DBLCLKS
  // makes double clicks arrive as messages of their own.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

// Runs during static initialisation, so the classes exist before a dialog asks for them by name.
// The first failure stops the remaining registrations.
[[maybe_unused]] const bool g_htmlHostRegistered = RegisterHostClass(kHostClass, &HostProc) &&
                                                   RegisterHostClass(kEmbeddingClass, &ChainProc) &&
                                                   RegisterHostClass(kDocObjectViewClass, &ChainProc) &&
                                                   RegisterHostClass(kDocumentWindowClass, &DocumentWindowProc);

// An unchecked cast: the functions taking an IWebBrowser2 work with objects made here, and another
// implementation would be read as the wrong type.
Browser* AsBrowser(IWebBrowser2* browser) { return static_cast<Browser*>(browser); }

}  // namespace

// The false tells the smart pointer to take over the initial reference. With no host window, a
// load completes inside the call that starts it.
_com_ptr_t<IWebBrowser2> CreateBrowser() { return _com_ptr_t<IWebBrowser2>(new Browser(nullptr), false); }

HWND DocumentWindow(HWND host) {
  if (!HostBrowser(host)) return nullptr;
  HWND w = host;
  // Three steps down: embedding, view, document window. While the chain is still being created the
  // walk ends early with null.
  for (int i = 0; i < 3 && w; ++i) w = GetWindow(w, GW_CHILD);
  return w;
}

void RegisterPageAction(IWebBrowser2* browser, const std::u16string& name, PageAction action) {
  if (browser) AsBrowser(browser)->AddAction(name, std::move(action));
}

// Returns an owning pointer, so the tree stays valid after a navigation but is then no longer the
// one shown; ask again after a load.
NodePtr DocumentTree(IWebBrowser2* browser) {
  if (!browser || !AsBrowser(browser)->Doc()) return nullptr;
  return AsBrowser(browser)->Doc()->root;
}

bool DocumentResource(IWebBrowser2* browser, const std::u16string& address, std::string* bytes) {
  if (!browser || !AsBrowser(browser)->Doc()) return false;
  const auto& parts = AsBrowser(browser)->Doc()->parts;
  // The key must match exactly as the archive reader stored it; nothing is resolved or lower-cased
  // here.
  auto it = parts.find(address);
  if (it == parts.end()) return false;
  *bytes = it->second;
  return true;
}

namespace {

std::mutex g_imagePolicyLock;
std::function<bool(const std::u16string&)> g_imagePolicy;

bool FileAdmitted(const std::u16string& path) {
  std::function<bool(const std::u16string&)> policy;
  {
    std::lock_guard<std::mutex> hold(g_imagePolicyLock);
    // Copied under the lock and called outside it, so a slow policy blocks nobody and a policy may
    // call SetImageFilePolicy without a deadlock.
    policy = g_imagePolicy;
  }
  // With no policy set, no file is admitted.
  return policy && policy(path);
}

// UTF-8 text with its %XX escapes decoded.
std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the sign: "a%20b" gives "a b", while "%4" at the end or
    // "%zz" stays as written.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The bytes of a "data:" address ("data:[type][;base64],text"); false when malformed.
bool DataUrlBytes(std::u16string_view address, std::string* out) {
  const size_t comma = address.find(u',');
  if (comma == std::u16string_view::npos) return false;
  // The caller has already matched the 5 characters of "data:", so the comma lies at index 5 or
  // later and the length cannot wrap around.
  const std::u16string_view head = address.substr(5, comma - 5);
  const bool base64 = head.size() >= 7 && kel::CompareNoCase(head.substr(head.size() - 7), u";base64") == 0;
  // Percent escapes are decoded before base64, since an address may write "+" or "=" as %2B or
  // %3D.
  std::string decoded = PercentDecoded(kel::Utf16ToUtf8(address.substr(comma + 1)));
  if (!base64) {
    *out = std::move(decoded);
    return out->size() <= kMaxImageBytes;
  }
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (char c : decoded) {
    if (c == '=' || std::isspace(static_cast<unsigned char>(c))) continue;
    const size_t v = alphabet.find(c);
    if (v == std::string::npos) return false;
    // Each character adds 6 bits, and a byte leaves once 8 are there. For "TW", 19 and 22 make
    // 1238 with 12 bits; shifted right by 4 that is 77, "M", and 4 bits wait for the next
    // character. Older bits fall off the top unused.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
    // Checked inside the loop, so an oversized image stops the decoding early.
    if (bytes.size() > kMaxImageBytes) return false;
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace

void SetImageFilePolicy(std::function<bool(const std::u16string& path)> policy) {
  std::lock_guard<std::mutex> hold(g_imagePolicyLock);
  g_imagePolicy = std::move(policy);
}

std::function<bool(const std::u16string& path)> ImageFilePolicy() {
  std::lock_guard<std::mutex> hold(g_imagePolicyLock);
  return g_imagePolicy;
}

bool ImageResource(IWebBrowser2* browser, const std::u16string& address, std::string* bytes) {
  // The page's own parts come first, under the address as written, because a cid: name means
  // nothing outside the saved mail.
  if (DocumentResource(browser, address, bytes)) return true;
  const std::u16string page = browser && AsBrowser(browser)->Doc() ? AsBrowser(browser)->Doc()->url : std::u16string();
  const std::u16string url = ResolveHref(page, address);
  if (kel::StartsWithNoCase(url, u"data:")) return DataUrlBytes(url, bytes);
  // Resources take the same route as pages, so the library must lie in the program folder here
  // too.
  if (kel::StartsWithNoCase(url, u"res://")) return Browser::ResourceBytes(std::u16string_view(url).substr(6), bytes);
  std::u16string path;
  if (kel::StartsWithNoCase(url, u"file:///"))
    path = kel::Utf8ToUtf16(PercentDecoded(kel::Utf16ToUtf8(url.substr(7))));
  else if (!url.empty() && url[0] == u'/')
    path = url;
  else
    return false;  // other schemes, relative names without a local page: nothing is fetched
  // Asked after the percent escapes are decoded, so the policy judges the very path that is
  // opened.
  if (!FileAdmitted(path)) return false;
  // A regular file of at most kMaxImageBytes, read without waiting on a device or pipe.
  return kel::ReadRegularFile(kel::Utf16ToUtf8(path), bytes, kMaxImageBytes) == kel::FileRead::Read;
}

void NotifyTreeChanged(IWebBrowser2* browser) {
  // For callers that change nodes obtained from DocumentTree directly; such changes reach the
  // window through this call alone.
  if (browser) AsBrowser(browser)->Touch();
}

bool ClickElement(HWND documentWindow, Node* node) {
  Browser* browser = BrowserOfDocumentWindow(documentWindow);
  if (!browser) return false;
  IHTMLElement* element = WrapElement(browser->Doc(), node);
  if (!element) return false;
  // The click may navigate or destroy the host window, so the browser is held until the element is
  // released. The result tells that the click was delivered, not that its default action ran.
  browser->AddRef();
  element->click();
  element->Release();
  browser->Release();
  return true;
}

IWebBrowser2* BrowserOfDocument(HWND documentWindow) { return BrowserOfDocumentWindow(documentWindow); }

bool ClickLink(HWND documentWindow, const std::u16string& href) {
  Browser* browser = BrowserOfDocumentWindow(documentWindow);
  if (!browser) return false;
  Node* anchor = nullptr;
  ForEachElement(*browser->Doc()->root, [&](Node& n) {
    const std::u16string* h = n.Is(u"A") ? n.Attr(u"href") : nullptr;
    // Compared with the address as written in the page, case included. When several links share
    // it, the first in document order receives the click.
    if (h && *h == href) {
      anchor = &n;
      return false;
    }
    return true;
  });
  return anchor && ClickElement(documentWindow, anchor);
}

void SetDocumentEditor(HWND documentWindow, DocumentEditor* editor) { Editors().Set(documentWindow, editor); }

// The caller must hold a reference to the browser, since a handler may release it before the code
// below uses it again.
bool FireKeyEvent(IWebBrowser2* browser, UINT message, WPARAM key) {
  if (!browser) return false;
  Browser* b = AsBrowser(browser);
  DocPtr doc = b->Doc();
  Node* target = doc->focus ? doc->focus : Body(*doc->root);
  const DISPID id = message == WM_KEYDOWN ? DISPID_HTMLDOCUMENTEVENTS_ONKEYDOWN
                    : message == WM_CHAR  ? DISPID_HTMLDOCUMENTEVENTS_ONKEYPRESS
                                          : DISPID_HTMLDOCUMENTEVENTS_ONKEYUP;
  const char16_t* type = message == WM_KEYDOWN ? u"keydown" : message == WM_CHAR ? u"keypress" : u"keyup";
  // The edit happens before the key's later events, as typing does in the control.
  if (!FireDocumentEvent(doc, id, target, type, static_cast<LONG>(key))) return false;
  HWND host = b->Host();
  // Characters are typed here when no editor is attached. With one, DocumentWindowProc passes the
  // key on to it, and typing here as well would enter it twice.
  if (message == WM_CHAR && !(host && EditorOf(DocumentWindow(host)))) TypeInto(*b, key);
  return true;
}

}  // namespace kel::html

HRESULT AtlAxGetControl(HWND host, IUnknown** control) {
  if (!control) return E_POINTER;
  *control = nullptr;
  kel::html::Browser* browser = kel::html::HostBrowser(host);
  if (!browser) return E_FAIL;
  // The reference added here belongs to the caller, who must release it. A window that is not a
  // host fails with a null control.
  browser->AddRef();
  *control = static_cast<IWebBrowser2*>(browser);
  return S_OK;
}
