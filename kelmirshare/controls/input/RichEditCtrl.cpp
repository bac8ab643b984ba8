// The rich-edit control with links: see RichEditCtrl.h.
#include "kelmirshare/controls/input/RichEditCtrl.h"

#include <cstring>

#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/shell/ShellOpen.h"
#include "platform/text/Codec.h"
#include "platform/win/Menu.h"
#include "platform/win/WindowUi.h"

int MRichEditCtrl::m_nDefCharset = -1;

BOOL MRichEditCtrl::SubclassWindow(HWND hWnd) {
  if (!CWindowImpl<MRichEditCtrl, ATL::CWindow>::SubclassWindow(hWnd)) return FALSE;
  SetDefStyle();
  InitDefCharset();
  return TRUE;
}

LRESULT MRichEditCtrl::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  const LRESULT result = DefWindowProc(uMsg, wParam, lParam);
  SetDefStyle();
  InitDefCharset();
  return result;
}

void MRichEditCtrl::SetDefStyle() {
  if (!IsWindow()) return;
  SendMessage(EM_AUTOURLDETECT, 1, 0);
  SendMessage(EM_SETEVENTMASK, 0, ENM_LINK | ENM_MOUSEEVENTS | ENM_KEYEVENTS);
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_FACE | CFM_SIZE;
  cf.yHeight = 200;
  std::copy_n(u"Arial", 6, cf.szFaceName);
  SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
}

void MRichEditCtrl::InitDefCharset() {
  if (m_nDefCharset == -1) m_nDefCharset = 0;
}

bool MRichEditCtrl::IsReadOnly() const { return (GetStyle() & ES_READONLY) != 0; }

void MRichEditCtrl::InvertSelectionCharStyle(DWORD mask, DWORD effect) {
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  cf.dwEffects = (cf.dwEffects & effect) ? (cf.dwEffects & ~effect) : (cf.dwEffects | effect);
  cf.dwMask = mask;
  SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
}

void MRichEditCtrl::ChangeSelectionColor(COLORREF color) {
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_COLOR;
  cf.dwEffects = 0;
  cf.crTextColor = color;
  SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
}

COLORREF MRichEditCtrl::GetBkColor() {
  const auto previous = static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, 1, 0));
  SendMessage(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(previous));
  return previous;
}

bool MRichEditCtrl::GetTextRange(const CHARRANGE& range, CString& text) {
  text.Empty();
  const LONG length = range.cpMax < 0 ? GetWindowTextLength() : range.cpMax - range.cpMin;
  if (length <= 0) return false;
  std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
  TEXTRANGEW tr{range, buffer.data()};
  const LRESULT copied = SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
  if (copied <= 0) return false;
  buffer.resize(static_cast<size_t>(copied));
  text = CString(buffer);
  return true;
}

void MRichEditCtrl::AppendText(const CString& text) {
  SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), -1);
  SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.GetString()));
}

int MRichEditCtrl::AppendHyperLink(const CString& text) {
  CHARRANGE end{};
  SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), -1);
  SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&end));
  const LONG start = end.cpMax;
  SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.GetString()));
  CHARRANGE range{start, start + static_cast<LONG>(text.GetLength())};
  SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_LINK;
  cf.dwEffects = CFE_LINK;
  SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  return static_cast<int>(start);
}

int MRichEditCtrl::AppendHyperLink(const CString& text, const CString& target) {
  const int position = AppendHyperLink(text);
  AddHyperLinkMark(position, target);
  return position;
}

void MRichEditCtrl::InitHLinks() {
  m_links.clear();
  SendMessage(EM_AUTOURLDETECT, 0, 0);
  SetWindowText(u"");
}

void MRichEditCtrl::LoadHLinksText(const CString& text) {
  InitHLinks();
  int index = 0;
  std::u16string_view rest = text.View();
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of(u'#');
    if (start == std::u16string_view::npos) break;
    rest = rest.substr(start);
    const size_t end = rest.find(u'#');
    const std::u16string_view token = rest.substr(0, end);
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end);
    const size_t blank = token.find(u' ');
    if (index % 2 == 1 && blank != std::u16string_view::npos)
      AppendHyperLink(CString(std::u16string(token.substr(blank + 1))), CString(std::u16string(token.substr(0, blank))));
    else
      AppendText(CString(std::u16string(token)));
    ++index;
  }
}

void MRichEditCtrl::LoadHLinksText(UINT stringId) { LoadHLinksText(CStringResource(static_cast<int>(stringId))); }

void MRichEditCtrl::InitDefPopupMnu(CPopupMenu& menu) {
  HMENU popup = menu.GetPopup();
  if (!popup) return;
  CHARRANGE sel{};
  SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  const bool selection = sel.cpMax > sel.cpMin;
  const bool readOnly = IsReadOnly();
  if (!selection) EnableMenuItem(popup, 57634, MF_BYCOMMAND | MF_GRAYED);
  if (readOnly) EnableMenuItem(popup, 57637, MF_BYCOMMAND | MF_GRAYED);
  if (!selection || readOnly) {
    EnableMenuItem(popup, 57635, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(popup, 57632, MF_BYCOMMAND | MF_GRAYED);
  }
}

namespace {

struct StreamSource {
  const char* data;
  size_t size;
  size_t at;
};

DWORD ReadChunk(DWORD_PTR cookie, BYTE* buffer, LONG bytes, LONG* done) {
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  const size_t n = std::min(static_cast<size_t>(std::max<LONG>(bytes, 0)), source->size - source->at);
  std::memcpy(buffer, source->data + source->at, n);
  source->at += n;
  *done = static_cast<LONG>(n);
  return 0;
}

DWORD WriteChunk(DWORD_PTR cookie, BYTE* buffer, LONG bytes, LONG* done) {
  auto* out = reinterpret_cast<CString*>(cookie);
  *out += CString(kel::AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bytes))));
  *done = bytes;
  return 0;
}

}  // namespace

void MRichEditCtrl::SetRTF(const char* rtf) {
  StreamSource source{rtf ? rtf : "", rtf ? std::strlen(rtf) : 0, 0};
  EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&source), 0, &ReadChunk};
  SendMessage(EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es));
}

CString MRichEditCtrl::GetRTF() {
  CString out;
  EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&out), 0, &WriteChunk};
  SendMessage(EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&es));
  return out;
}

void MRichEditCtrl::Open(const CString& target, LONG position) {
  if (kel::IsWebLink(target.View())) {
    ShellExecuteW(m_hWnd, nullptr, target.GetString(), nullptr, u"", SW_SHOWNORMAL);
    return;
  }
  // The parent gets the target when the control next dispatches; the text lives until
  // the parent has handled it.
  m_pending.emplace_back(target, position);
  PostMessage(kDeliverLink, 0, 0);
}

LRESULT MRichEditCtrl::OnDeliverLink(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_pending.empty()) return 0;
  const std::pair<CString, LONG> link = m_pending.front();
  m_pending.pop_front();
  ::SendMessageW(GetParent(), WM_RICHEDIT_LINK, reinterpret_cast<WPARAM>(link.first.GetString()), link.second);
  return 0;
}

LRESULT MRichEditCtrl::OnLink(int, LPNMHDR pnmh, BOOL&) {
  const auto* link = reinterpret_cast<const ENLINK*>(pnmh);
  if (link->msg != WM_LBUTTONUP) return 0;
  auto it = m_links.find(link->chrg.cpMin);
  if (it == m_links.end()) {
    CString text;
    if (!GetTextRange(link->chrg, text)) return 0;
    Open(text, link->chrg.cpMin);
    return 1;
  }
  Open(it->second, link->chrg.cpMin);
  return 0;
}

LRESULT MRichEditCtrl::OnMsgFilter(int, LPNMHDR pnmh, BOOL&) {
  const auto* filter = reinterpret_cast<const MSGFILTER*>(pnmh);
  const bool ctrlOnly = KeyState::IsCntrOnly();
  if (filter->msg == WM_KEYDOWN && ctrlOnly && !IsReadOnly()) {
    switch (filter->wParam) {
      case 'B':
        InvertSelectionBold();
        return 0;
      case 'U':
        InvertSelectionUnderlined();
        return 0;
      case 'I':
        InvertSelectionItalic();
        SendMessage(EM_SETREADONLY, TRUE, 0);
        m_bTempReadOnly = true;
        return 1;
      default:
        return 0;
    }
  }
  if (filter->msg == WM_KEYUP && filter->wParam == 'I' && ctrlOnly && m_bTempReadOnly) {
    SendMessage(EM_SETREADONLY, FALSE, 0);
    m_bTempReadOnly = false;
    return 0;
  }
  if (filter->msg == WM_RBUTTONDOWN && m_nPopupMenuId) {
    POINT pt{static_cast<SHORT>(LOWORD(filter->lParam)), static_cast<SHORT>(HIWORD(filter->lParam))};
    ::ClientToScreen(m_hWnd, &pt);
    CPopupMenu menu(m_nPopupMenuId);
    InitDefPopupMnu(menu);
    ::SetFocus(m_hWnd);
    menu.Track(TPM_RIGHTBUTTON, pt.x, pt.y, m_hWnd);
  }
  return 0;
}

LRESULT MRichEditCtrl::OnEditCommand(WORD, WORD wID, HWND, BOOL&) {
  switch (wID) {
    case 57632: SendMessage(WM_CLEAR, 0, 0); break;
    case 57633: SetWindowText(u""); break;
    case 57634: SendMessage(WM_COPY, 0, 0); break;
    case 57635: SendMessage(WM_CUT, 0, 0); break;
    case 57637: SendMessage(WM_PASTE, 0, 0); break;
    case 57642: SendMessage(EM_SETSEL, 0, -1); break;
    case 57643: SendMessage(WM_UNDO, 0, 0); break;
    default: break;
  }
  return 0;
}
