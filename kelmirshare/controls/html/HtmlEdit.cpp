// The HTML editor: see HtmlEdit.h.
#include "kelmirshare/controls/html/HtmlEdit.h"

#include "kelmirshare/controls/Validators.h"

#include <mutex>

#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/text/Codec.h"
#include "platform/win/Keyboard.h"
#include "platform/win/WindowUi.h"

namespace {

// Guards the object behind Services(): hold it while replacing or copying the services, but not
// while calling one of them.
std::mutex g_servicesLock;
CHtmlEditServices& Services() {
  static CHtmlEditServices services;
  return services;
}

// Accepts visible ASCII without separators, and at least one character. Quotes and angle brackets
// are refused, so a content type built from tokens cannot end the attribute GetBeginHtml() puts it
// in.
bool IsToken(std::u16string_view s) {
  if (s.empty()) return false;
  for (char16_t c : s) {
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::u16string_view(u"()<>@,;:\\\"/[]?={}").find(c) != std::u16string_view::npos) return false;
  }
  return true;
}

std::u16string_view Trimmed(std::u16string_view s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return s;
}

// "type/subtype" with at most a "charset=token" parameter.
bool IsSafeContentType(std::u16string_view type) {
  // Without a semicolon this is npos, and the substr below takes the whole text. "text/html;
  // charset=UTF-8" splits into "text/html" and "charset=UTF-8"; a second parameter would end up in
  // the charset value, where its semicolon makes IsToken() refuse it.
  const size_t semi = type.find(u';');
  const std::u16string_view mime = Trimmed(type.substr(0, semi));
  const size_t slash = mime.find(u'/');
  if (slash == std::u16string_view::npos || !IsToken(mime.substr(0, slash)) || !IsToken(mime.substr(slash + 1)))
    return false;
  if (semi == std::u16string_view::npos) return true;
  const std::u16string_view param = Trimmed(type.substr(semi + 1));
  const size_t eq = param.find(u'=');
  return eq != std::u16string_view::npos && kel::CompareNoCase(Trimmed(param.substr(0, eq)), u"charset") == 0 &&
         IsToken(Trimmed(param.substr(eq + 1)));
}

std::u16string Text(const _bstr_t& b) {
  // An empty _bstr_t converts to a null pointer, from which a string must not be constructed.
  const char16_t* p = b;
  return p ? std::u16string(p) : std::u16string();
}

// The next (or previous) tab stop among the dialog's children after current.
HWND NextTabItem(HWND dialog, HWND current, bool previous) {
  std::vector<HWND> stops;
  for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    const LONG style = GetWindowLongW(w, GWL_STYLE);
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) stops.push_back(w);
  }
  if (stops.empty()) return nullptr;
  size_t at = 0;
  while (at < stops.size() && stops[at] != current && !IsChild(stops[at], current)) ++at;
  // The focus was in none of the stops, so the walk starts at the first one. A window inside a
  // stop counts as that stop.
  if (at == stops.size()) return stops.front();
  // Both directions wrap round. Adding the size first keeps the unsigned index from going below
  // zero: of three stops, the one before stop 0 is (0 + 3 - 1) % 3 = 2.
  return previous ? stops[(at + stops.size() - 1) % stops.size()] : stops[(at + 1) % stops.size()];
}

}  // namespace

CHtmlEditServices SetHtmlEditServices(CHtmlEditServices services) {
  std::lock_guard<std::mutex> guard(g_servicesLock);
  // Hands back the former services, so that a caller can restore them later.
  return std::exchange(Services(), std::move(services));
}

CHtmlEdit::~CHtmlEdit() {
  if (m_altDropTarget) m_altDropTarget->Release();
}

HWND CHtmlEdit::Create(HWND parent, DWORD exStyle, const RECT& rect) {
  RECT rc = rect;
  HWND hwnd = MHtmlWndQelImpl<CHtmlEdit>::Create(
      parent, rc, u"about:blank", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL | WS_TABSTOP,
      exStyle, 0U);
  if (!hwnd) return nullptr;
  // Drops reach the editor's own target first: a chain over it takes the document
  // window's drops (the view has no drop target of its own).
  if (m_altDropTarget) {
    if (HWND doc = kel::html::DocumentWindow(hwnd)) {
      // The false makes the smart pointer adopt the new object's first reference without adding
      // one. RegisterDragDrop() holds its own reference, so the chain outlives this block. The
      // target must be set before Create(), since a later one is not registered here.
      _com_ptr_t<COleDropTargetParoxy> chain(new COleDropTargetParoxy(), false);
      chain->Add(m_altDropTarget);
      RegisterDragDrop(doc, chain.GetInterfacePtr());
    }
  }
  return hwnd;
}

CString CHtmlEdit::GetColorHtml(COLORREF color) { return ::GetColorHtml(color); }

const CString& CHtmlEdit::GetSystemFontHtmlFormat() {
  // Worked out once, at the first call; a later change of the system font is not picked up. If the
  // query fails, Tahoma at 9 points stands.
  static const CString format = [] {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    CString face(u"Tahoma");
    int points = 9;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      face = CString(metrics.lfMenuFont.lfFaceName);
      // Font heights in pixels are negative here: -12 gives 864 / 96 + 1 = 10 points.
      points = static_cast<int>(metrics.lfMenuFont.lfHeight * -72 / 96 + 1);  // the display is 96 dpi
    }
    CString out;
    out.Format(u"font-family:%s; font-size:%dpt;", face.GetString(), points);
    return out;
  }();
  return format;
}

CString CHtmlEdit::GetBeginHtml(const char16_t* contentType, bool systemFont) {
  CString meta;
  // A type that does not pass the check only loses the META tag; the rest of the page start is
  // still returned. The body is left open, so GetEndHtml() has to follow the content.
  if (contentType && *contentType && IsSafeContentType(contentType))
    meta.Format(u"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"%s\">", contentType);
  CString out;
  out.Format(u"<html><head>%s<style>P {margin:0,0,0,0;} BODY {word-wrap:break-word;margin:2,2,2,2;%s}</style>"
             u"<body leftMargin=0 topMargin=0 marginwidth=0 marginheight=0 TABINDEX=1>",
             meta.GetString(), systemFont ? GetSystemFontHtmlFormat().GetString() : u"");
  return out;
}

void CHtmlEdit::ShowText(const CString& text, DWORD showType, const char16_t* contentType) {
  if (m_readOnly && text.IsEmpty() && m_loadedText.IsEmpty()) return;
  const bool noType = !contentType || !*contentType;
  // Text that already contains an html tag is shown as a page of its own, since wrapping it would
  // nest two pages. An explicit content type forces the wrapping, because only the wrapper carries
  // the META tag.
  if (noType && (text.Find(u"<HTML") >= 0 || text.Find(u"<html") >= 0 || text.Find(u"<Html") >= 0)) {
    ShowHTML(text, showType);
    return;
  }
  if ((m_type & typeEmptyAsUtf8Page) && text.IsEmpty() && noType) {
    // The empty page is written into the present document, whatever showType the caller asked for.
    ShowHTML(GetBeginHtml(u"text/html; charset=UTF-8", true) + GetEndHtml(), showWrite);
    return;
  }
  ShowHTML(GetBeginHtml(contentType, true) + text + GetEndHtml(), showType);
}

void CHtmlEdit::ShowHTML(const CString& html, DWORD showType) {
  if (m_readOnly && html.IsEmpty() && m_loadedText.IsEmpty()) return;
  // Noted before the load starts, because the load itself can take the keyboard. GiveFocusBack()
  // uses the window and compares the press count to see whether the person has acted since.
  m_focusWnd = (showType & showKeepFocus) ? ::GetFocus() : nullptr;
  m_pressesAtShow = kel::win::PressesTaken();
  try {
    // The low four bits choose how the text gets in; the higher ones are flags such as
    // showKeepFocus.
    switch (showType & 0xF) {
      case showStream:
        m_dwFlags |= kAdviseOnBlank;
        if (m_pBrowser) m_pBrowser->LoadHtml(_bstr_t(html.GetString()));
        break;
      case showWrite:
        if (IHTMLDocument2Ptr doc = GetDocument()) doc->write(_bstr_t(html.GetString()));
        break;
      case showBody:
        if (IHTMLElementPtr body = GetBody()) body->put_innerHTML(_bstr_t(html.GetString()));
        break;
      default:
        break;
    }
  } catch (const _com_error&) {
    LogCaughtError("html editor: showing the text");
  }
}

// Each failure comes back as an empty string, so a caller cannot tell it from an empty document.
// The whole-document form returns before oldStyle is looked at; GetText() does its own conversion
// afterwards and so applies it to both forms.
_bstr_t CHtmlEdit::GetTextBSTR(bool oldStyle) {
  try {
    if (m_type & typeWholeDocument) {
      IHTMLDocument2Ptr doc = GetDocument();
      IHTMLElementPtr root;
      if (!doc || FAILED(doc->get_documentElement(&root)) || !root) return _bstr_t();
      _bstr_t inner;
      if (FAILED(root->get_innerHTML(inner.GetAddress()))) return _bstr_t();
      // The inner HTML of the root lacks the root's own tags, so they are put back.
      return _bstr_t(u"<html>") + inner + _bstr_t(u"</html>");
    }
    IHTMLElementPtr body = GetBody();
    if (!body) return _bstr_t();
    _bstr_t text;
    // In source mode the body shows the markup as plain text, so its inner text is the HTML being
    // edited.
    const HRESULT hr = m_sourceMode ? body->get_innerText(text.GetAddress()) : body->get_innerHTML(text.GetAddress());
    if (FAILED(hr)) return _bstr_t();
    if (!oldStyle) return text;
    CString s(Text(text));
    ConvertToOldStyle(s);
    return _bstr_t(s.GetString());
  } catch (const _com_error&) {
    return _bstr_t();
  }
}

CString CHtmlEdit::GetText(bool oldStyle) {
  CString text(Text(GetTextBSTR(false)));
  if (oldStyle) ConvertToOldStyle(text);
  return text;
}

CString CHtmlEdit::GetPlainText() {
  try {
    IHTMLElementPtr body = GetBody();
    _bstr_t text;
    if (!body || FAILED(body->get_innerText(text.GetAddress()))) return CString();
    return CString(Text(text));
  } catch (const _com_error&) {
    return CString();
  }
}

// Compares with the text noted when the last load completed, so it means little before that.
bool CHtmlEdit::IsChanged() { return GetText(false) != m_loadedText; }

// Rewrites the upper-case tags of the document's HTML to a small lower-case set by literal
// replacement; a tag with attributes does not match. "<P><STRONG>Hi</STRONG></P>" becomes
// "<b>Hi</b><br>".
void CHtmlEdit::ConvertToOldStyle(CString& text) const {
  static const std::pair<const char16_t*, const char16_t*> kSteps[] = {
      {u"<P>", u""},       {u"</P>", u"<br>"},   {u"<BR>", u"<br>"},  {u"<STRONG>", u"<b>"}, {u"</STRONG>", u"</b>"},
      {u"<B>", u"<b>"},    {u"</B>", u"</b>"},   {u"<EM>", u"<i>"},   {u"<I>", u"<i>"},      {u"</EM>", u"</i>"},
      {u"</I>", u"</i>"},  {u"<U>", u"<u>"},     {u"</U>", u"</u>"},  {u"&nbsp;", u" "},
  };
  for (const auto& [from, to] : kSteps) text.Replace(from, to);
  if (!m_backgroundSet) return;
  CString open;
  open.Format(u"<FONT style=\"BACKGROUND-COLOR: %s\">", GetColorHtml(m_background).GetString());
  // Drops FONT tags that merely repeat the editor's own background and keeps what they enclose.
  // Each pass removes one pair and shortens the text, so the loop ends; an opening tag without a
  // closing one stops it. The 7 is the length of "</FONT>".
  for (;;) {
    const int at = text.Find(open.GetString());
    if (at < 0) break;
    const int close = text.Find(u"</FONT>", at + open.GetLength());
    if (close < 0) break;
    text = text.Left(at) + text.Mid(at + open.GetLength(), close - at - open.GetLength()) + text.Mid(close + 7);
  }
}

// The state lives on the body element, and a new document brings a new body, so
// OnDonloadComplete() applies it again after each load. The same holds for the background.
void CHtmlEdit::ApplyReadOnly() {
  try {
    if (IHTMLElementPtr body = GetBody()) body->put_contentEditable(_bstr_t(m_readOnly ? u"false" : u"true"));
  } catch (const _com_error&) {
    LogCaughtError("html editor: applying the read-only state");
  }
}

void CHtmlEdit::ApplyBackground() {
  if (!m_backgroundSet) return;
  try {
    IHTMLElementPtr body = GetBody();
    _com_ptr_t<IHTMLStyle> style;
    if (body && SUCCEEDED(body->get_style(&style)) && style)
      style->put_backgroundColor(_variant_t(GetColorHtml(m_background).GetString()));
  } catch (const _com_error&) {
    LogCaughtError("html editor: applying the background");
  }
}

void CHtmlEdit::SetReadOnly(bool readOnly) {
  // Stored first: without a document the call below does nothing, and the next completed load
  // applies the stored value.
  m_readOnly = readOnly;
  ApplyReadOnly();
}

// For callers that have only the window handle: the message ends in OnSetReadOnly(), and has been
// handled when this returns.
void CHtmlEdit::SetReadOnly(HWND editor, bool readOnly) {
  ::SendMessageW(editor, WM_HTMLEDIT_SETREADONLY, readOnly ? 1 : 0, 0);
}

void CHtmlEdit::SetBackgroundColor(COLORREF color) {
  m_background = color;
  m_backgroundSet = true;
  ApplyBackground();
}

// Keeps the text for the next completed load, which puts it at the start of the body. A second
// call before then replaces the first text.
void CHtmlEdit::AddHtmlAfterLoading(const CString& html) {
  m_pendingHtml = html;
  m_type |= typePendingHtml;
}

void CHtmlEdit::SetAlternativeDropTarget(IDropTarget* target) {
  if (!target) return;
  // Added before the old one is released, so setting the same target twice cannot destroy it.
  target->AddRef();
  if (m_altDropTarget) m_altDropTarget->Release();
  m_altDropTarget = target;
}

void CHtmlEdit::SetFocus() {
  ::SetFocus(m_hWnd);
  SetBodyFocus();
}

bool CHtmlEdit::SetBodyFocus() {
  try {
    IHTMLElementPtr body = GetBody();
    return body && SUCCEEDED(body->focus());
  } catch (const _com_error&) {
    return false;
  }
}

void CHtmlEdit::ExecCommand(const char16_t* command) {
  try {
    IHTMLDocument2Ptr doc = GetDocument();
    VARIANT_BOOL done = VARIANT_FALSE;
    if (doc) doc->execCommand(_bstr_t(command), VARIANT_FALSE, _variant_t(), &done);
  } catch (const _com_error&) {
    ShowCaughtError();
  }
}

bool CHtmlEdit::OnHDContextMenu() {
  // Posted rather than sent, so the menu message is handled after the document's event has
  // returned.
  PostMessage(WM_CONTEXTMENU, 0, 0);
  return false;
}

void CHtmlEdit::OnKeyboard() {
  const CString text = GetText(false);
  // Keys that change nothing, such as the arrows, send no notification. The new text is stored
  // before the parent is told, so a nested call during the notification finds no difference.
  if (text == m_lastText) return;
  m_lastText = text;
  NMHDR header{m_hWnd, 0, HTMLEDIT_NOTIFY_CHANGED};
  ::SendMessageW(GetParent(), WM_NOTIFY, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&header));
}

void CHtmlEdit::OnDonloadComplete() {
  // The baseline for IsChanged() and OnKeyboard(). It is taken before the pending text goes in, so
  // that text counts as a change.
  m_lastText = m_loadedText = GetText(false);
  ApplyBackground();
  ApplyReadOnly();
  if ((m_type & typePendingHtml) && !m_pendingHtml.IsEmpty()) {
    try {
      if (IHTMLElementPtr body = GetBody())
        body->insertAdjacentHTML(_bstr_t(u"afterBegin"), _bstr_t(m_pendingHtml.GetString()));
    } catch (const _com_error&) {
      LogCaughtError("html editor: inserting the pending text");
    }
  }
  // Cleared even when the insertion failed: the pending text gets one load only.
  m_type &= ~static_cast<DWORD>(typePendingHtml);
  if (m_type & typeFocusAfterLoad) SetBodyFocus();
  if (m_focusWnd) {
    GiveFocusBack();
    // The document may take the keyboard shortly after this event too, so OnTimer() tries once
    // more after 50 ms.
    if (!m_focusTimer) m_focusTimer = ::SetTimer(m_hWnd, kFocusTimer, 50, nullptr);
  }
}

// The window that had the keyboard when the load began gets it back from the load: only
// when the keyboard is now in this editor or nowhere, and the person pressed no key or
// button since the page was given. A person who moved the keyboard meanwhile (a load and
// its focus timer can end long after the page was given, on a busy machine) keeps it
// where he put it, in this editor too.
void CHtmlEdit::GiveFocusBack() {
  const HWND focus = ::GetFocus();
  if (!m_focusWnd || focus == m_focusWnd || (focus && !IsFocusInside())) return;
  if (kel::win::PressesTaken() != m_pressesAtShow) return;
  ::SetFocus(m_focusWnd);
}

bool CHtmlEdit::IsFocusInside() const {
  HWND focus = ::GetFocus();
  return focus && (focus == m_hWnd || ::IsChild(m_hWnd, focus));
}

BOOL CHtmlEdit::PreTranslateMessageImpl(MSG* msg, bool* enter) {
  if (enter) *enter = false;
  if (!m_hWnd || !msg || !IsFocusInside()) return FALSE;
  const bool ctrl = KeyState::IsCntr(), alt = KeyState::IsMenu();
  const bool key = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
  if (!m_readOnly && msg->message == WM_KEYDOWN && msg->wParam == 'H' && ctrl && alt) {
    SwapEditMode();
    return TRUE;
  }
  // Left to the program: the browser control would open a new window on Ctrl+N.
  if (key && msg->wParam == 'N' && KeyState::IsCntrOnly()) return FALSE;
  if (enter && key && msg->wParam == VK_RETURN) {
    // The document gets Enter here, and *enter tells the caller so, while FALSE is returned
    // whatever the document answered. A caller that passes no enter pointer gets the ordinary
    // route below.
    PreTranslateMessage(msg);
    *enter = true;
    return FALSE;
  }
  return PreTranslateMessage(msg);
}

// Swaps the body between rendered HTML and its markup as plain text. The mode flips only when both
// reading and writing succeeded, because GetTextBSTR() relies on it to choose how to read the
// body.
void CHtmlEdit::SwapEditMode() {
  try {
    IHTMLElementPtr body = GetBody();
    if (!body) return;
    _bstr_t text;
    if (m_sourceMode == 0) {
      if (SUCCEEDED(body->get_innerHTML(text.GetAddress())) && SUCCEEDED(body->put_innerText(text))) m_sourceMode = 1;
    } else {
      if (SUCCEEDED(body->get_innerText(text.GetAddress())) && SUCCEEDED(body->put_innerHTML(text))) m_sourceMode = 0;
    }
  } catch (const _com_error&) {
    ShowCaughtError();
  }
}

LRESULT CHtmlEdit::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // Without a body yet, the message stays unhandled and default processing runs. Otherwise the
  // keyboard moves on to the document's window, which receives the typing.
  bHandled = SetBodyFocus();
  if (!bHandled) return 0;
  if (HWND doc = kel::html::DocumentWindow(m_hWnd)) ::SetFocus(doc);
  return 0;
}

LRESULT CHtmlEdit::OnSetReadOnly(UINT, WPARAM wParam, LPARAM, BOOL&) {
  SetReadOnly(wParam != 0);
  return 0;
}

LRESULT CHtmlEdit::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (wParam != kFocusTimer) {
    bHandled = FALSE;
    return 0;
  }
  ::KillTimer(m_hWnd, kFocusTimer);
  // One shot: after this second try the window is forgotten, and the next load can start a timer
  // again.
  m_focusTimer = 0;
  GiveFocusBack();
  m_focusWnd = nullptr;
  return 0;
}

LRESULT CHtmlEdit::OnCopy(WORD, WORD, HWND, BOOL&) {
  ExecCommand(u"Copy");
  return 0;
}

LRESULT CHtmlEdit::OnSelectAll(WORD, WORD, HWND, BOOL&) {
  ExecCommand(u"SelectAll");
  return 0;
}

// ---- CHtmlEditDlgItem

CHtmlEditDlgItem::CHtmlEditDlgItem(int type) : m_inner(this, 1), m_kind(type) {}

CHtmlEditDlgItem::~CHtmlEditDlgItem() = default;

bool CHtmlEditDlgItem::Init(HWND dialog) {
  m_dialog = dialog;
  // The placeholder control supplies only the rectangle. It is turned from screen to dialog
  // coordinates, as a child window's position is relative to its parent's client area.
  HWND placeholder = ::GetDlgItem(dialog, 1002);
  if (!placeholder) return false;
  RECT rc{};
  ::GetWindowRect(placeholder, &rc);
  POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
  ::ScreenToClient(dialog, &tl);
  ::ScreenToClient(dialog, &br);
  if (!Create(dialog, WS_EX_STATICEDGE, RECT{tl.x, tl.y, br.x, br.y})) return false;
  // Tab order follows the order of the child windows, so the editor is placed right behind this
  // control. If the control is missing, the editor stays where it was created.
  if (HWND before = ::GetDlgItem(dialog, 1328))
    ::SetWindowPos(m_hWnd, before, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

BOOL CHtmlEditDlgItem::PreTranslateMessageImpl(MSG* msg, bool* enter) {
  // Plain Tab and Shift+Tab leave the editor instead of reaching the document; with Ctrl or Alt
  // held they take the base route.
  if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && IsFocusInside() && !KeyState::IsCntr() &&
      !KeyState::IsMenu()) {
    const HWND dialog = m_dialog ? m_dialog : ::GetParent(m_hWnd);
    if (HWND next = NextTabItem(dialog, m_hWnd, KeyState::IsShift())) {
      // The dialog's own move, so an edit reached by Tab has its text selected (a subject
      // that followed the text is typed over, not added to at its front).
      ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
      // For a parent that did not act on the message.
      if (::GetFocus() != next && !::IsChild(next, ::GetFocus())) ::SetFocus(next);
    }
    return TRUE;
  }
  return CHtmlEdit::PreTranslateMessageImpl(msg, enter);
}

bool CHtmlEditDlgItem::SetBodyFocus() {
  if (!m_inner.m_hWnd) return false;
  ::SetFocus(m_inner.m_hWnd);
  return true;
}

void CHtmlEditDlgItem::OnDocCompletePost() {
  HWND inner = m_hWnd;
  // The document's window lies three first-child levels down; a missing level ends the walk with
  // null, and nothing is subclassed.
  for (int i = 0; i < 3 && inner; ++i) inner = ::GetWindow(inner, GW_CHILD);
  if (inner != m_inner.m_hWnd) {
    // m_inner can be attached to one window at a time, so it lets go of the old one first. A
    // window that has not changed keeps its subclassing.
    if (m_inner.m_hWnd) m_inner.UnsubclassWindow();
    if (inner) m_inner.SubclassWindow(inner);
  }
  if ((m_type & typeFocusAfterLoad) && m_inner.m_hWnd) {
    ::SetFocus(m_inner.m_hWnd);
    if (!m_readOnly) {
      // The two calls form a pair around the focus change. The call between them catches COM
      // errors itself, so such an error cannot skip the restoring one.
      KelmirShare::SetIsAcceptFocusMainWnd(false);
      CHtmlEdit::SetBodyFocus();
      KelmirShare::SetIsAcceptFocusMainWnd(true);
    }
  }
}

LRESULT CHtmlEditDlgItem::OnDestroyItem(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  if (m_inner.m_hWnd) m_inner.UnsubclassWindow();
  // The item only detaches itself; the message goes on to the other handlers.
  bHandled = FALSE;
  return 0;
}

LRESULT CHtmlEditDlgItem::OnInnerKeyDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (m_kind != 1) {
    bHandled = FALSE;
    return 0;
  }
  // Posted, so the dialog closes after this key handler has returned and not from inside it.
  if (wParam == VK_ESCAPE) {
    ::PostMessageW(m_dialog ? m_dialog : ::GetParent(m_hWnd), WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  // The handler receives only the parameters, so the message is rebuilt for the shared key
  // handling. A key that nobody there consumes goes on to the inner window.
  MSG msg{m_inner.m_hWnd, WM_KEYDOWN, wParam, lParam, 0, {0, 0}};
  ::GetCursorPos(&msg.pt);
  if (PreTranslateMessageImpl(&msg, nullptr)) return 0;
  bHandled = FALSE;
  return 0;
}

void CHtmlEditDlgItem::OnHDClick(const _bstr_t& href) {
  const std::u16string link = Text(href);
  CHtmlEditServices services;
  {
    // The services are copied under the lock and called without it, so a service may itself call
    // SetHtmlEditServices() without deadlocking.
    std::lock_guard<std::mutex> guard(g_servicesLock);
    services = Services();
  }
  if (link.rfind(u"sms:\\\\", 0) == 0) {
    std::u16string text = link.substr(6);
    std::u16string decoded;
    for (size_t i = 0; i < text.size() && decoded.size() < 256; ++i) {
      // Both digits must lie within the text. "%41" becomes 4 * 16 + 1 = 65, an "A", and the index
      // skips the two digits; a percent sign without two hex digits is kept as it stands. The
      // result stops at 256 characters.
      if (text[i] == u'%' && i + 2 < text.size() + 0 && kel::HexDigitValue(text[i + 1]) >= 0 &&
          kel::HexDigitValue(text[i + 2]) >= 0) {
        decoded += static_cast<char16_t>(kel::HexDigitValue(text[i + 1]) * 16 + kel::HexDigitValue(text[i + 2]));
        i += 2;
      } else {
        decoded += text[i];
      }
    }
    // An unset service is skipped, yet the link counts as handled and the parent can still be
    // notified below.
    if (services.smsCreate) services.smsCreate(CString(decoded));
  } else if (link.rfind(u"qelnetviewone2meet://", 0) == 0) {
    if (services.joinOne2Meet) services.joinOne2Meet(CString(link.substr(21)));
  } else if (link.rfind(u"mailto:", 0) == 0) {
    if (services.emailCreate) services.emailCreate(CString(link.substr(7)));
  } else {
    // Other links go to the base class, and the parent gets no special-link message for them.
    CHtmlEdit::OnHDClick(href);
    return;
  }
  OnHDClickPostQelItems();
}

void CHtmlEditDlgItem::OnHDClickPostQelItems() {
  if (m_type & typeNotifySpecialLink) ::SendMessageW(GetParent(), WM_HTMLEDIT_SPECIALLINK, 0, 0);
}
