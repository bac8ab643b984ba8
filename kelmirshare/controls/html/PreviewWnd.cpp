// The preview pane: see PreviewWnd.h.
#include "kelmirshare/controls/html/PreviewWnd.h"

#include <algorithm>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/interchange/Report.h"
#include "kelmirshare/interchange/TextEscape.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/win/Dialog.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/MoreCtrls.h"

using namespace QelDataMan;

namespace {

// The clamp runs in long long before the cast, so the int result is within 1..999 whatever value
// comes in.
int ClampSeconds(long long seconds) {
  return static_cast<int>(std::clamp<long long>(seconds, MPreviewWnd::kMinReadSeconds, MPreviewWnd::kMaxReadSeconds));
}

// The leading decimal number of a text (blanks before it skipped, an optional sign),
// clamped to the read delay's range; 0 digits read as 0 and so as the minimum.
int SecondsOfText(const CString& text) {
  // Parsing stops at the first character that is not a digit: " 12 s" gives 12, "-5" gives -5 and
  // so 1, and an empty text gives 0 and so 1.
  const char16_t* p = text.GetString();
  while (*p == u' ' || *p == u'\t') ++p;
  bool negative = false;
  // The pointer moves past either sign, but only a minus sets the flag.
  if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
  long long value = 0;
  // Capping at 1000000 after each digit keeps the next step at or below 10000009, so a long row of
  // digits cannot overflow; "5000" ends as 999.
  for (; *p >= u'0' && *p <= u'9'; ++p) value = std::min<long long>(value * 10 + (*p - u'0'), 1000000);
  return ClampSeconds(negative ? -value : value);
}

}  // namespace

ATL::CWndClassInfo& MPreviewWnd::GetWndClassInfo() {
  // The class info must outlive the call and be shared by all panes, because ATL keeps the result
  // of the registration in it.
  static ATL::CWndClassInfo wc = {
      {sizeof(WNDCLASSEXW), 0, ATL::detail::StartWindowProc, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
       u"Qel_PreviewPane", nullptr},
      nullptr, nullptr, MAKEINTRESOURCEW(32512), TRUE, 0, u""};
  return wc;
}

MPreviewWnd::MPreviewWnd(MManagerEx& man, DWORD textExStyle) : m_man(man), m_textExStyle(textExStyle) {}

MPreviewWnd::~MPreviewWnd() {
  // Destroying the window here, in the body, means m_text and the other members still exist while
  // the last messages are handled.
  if (m_hWnd) DestroyWindow();
}

// The pane starts with an empty rectangle, so the editor's window is made later, by OnSize or Show
// through CreateHtmlView.
HWND MPreviewWnd::Create(HWND parent) {
  RECT rc{0, 0, 0, 0};
  HWND hwnd = ATL::CWindowImpl<MPreviewWnd>::Create(parent, rc, nullptr,
                                                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
  m_text.SetReadOnly(true);
  return hwnd;
}

// The setting is read at each call, so a changed delay applies from the next article shown.
int MPreviewWnd::GetReadDelaySeconds() { return ClampSeconds(CKelmirOptions().GetPPMarkItemAsReadTime()); }

bool MPreviewWnd::IsVisible() const {
  if (!m_hWnd || !::IsWindowVisible(m_hWnd)) return false;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  // A pane with no height counts as invisible even when its window is shown, and Show then ignores
  // the selection.
  return rc.bottom - rc.top > 0;
}

void MPreviewWnd::KillTimers() {
  if (m_showTimer) ::KillTimer(m_hWnd, kShowTimer);
  if (m_readTimer) ::KillTimer(m_hWnd, kReadTimer);
  // Zero means "not running": the IsShowTimerRunning and IsReadTimerRunning queries and the next
  // KillTimers rely on it.
  m_showTimer = m_readTimer = 0;
}

void MPreviewWnd::ClearText() {
  // With no shown article, both timer handlers do nothing. The timers themselves go on, so Show
  // and Refresh stop them first.
  m_shown = 0;
  if (m_text.m_hWnd) m_text.ShowText(CString(), CHtmlEdit::showBody);
}

void MPreviewWnd::CreateHtmlView() {
  if (!m_text.m_hWnd) {
    m_text.Create(m_hWnd, m_textExStyle, RECT{0, 0, 0, 0});
    m_text.SetReadOnly(true);
  }
  FitText();
}

void MPreviewWnd::FitText() {
  if (!m_text.m_hWnd) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  // While the pane is empty the editor keeps its last size.
  if (rc.right <= rc.left || rc.bottom <= rc.top) return;
  ::MoveWindow(m_text.m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

void MPreviewWnd::Show(long articleId) {
  if (!IsVisible()) return;
  // A repeated id does not restart the delay, and going from no article to no article changes
  // nothing.
  if (articleId == m_shown || (articleId <= 0 && m_shown <= 0)) return;
  // Stopping the old delay means only the last of several quick selections is loaded: Show(5) and,
  // 600 ms later, Show(7) loads 7 alone, 1500 ms after the second call.
  KillTimers();
  if (!m_text.m_hWnd) CreateHtmlView();
  if (m_shown) ClearText();
  // This must follow ClearText, which sets m_shown to 0; zero and negative ids are both kept as 0.
  m_shown = articleId > 0 ? articleId : 0;
  if (m_shown > 0) m_showTimer = ::SetTimer(m_hWnd, kShowTimer, kShowDelay, nullptr);
}

void MPreviewWnd::Refresh(MRefreshHint* hint) {
  // A null hint counts as a changed page. Clearing then resets m_shown, so the next Show of the
  // same article loads it again.
  if (hint && hint->action != MRefreshHint::PageChanged) return;
  KillTimers();
  if (m_shown) ClearText();
}

BOOL MPreviewWnd::PreTranslateMessage(MSG* msg) {
  bool enter = false;
  if (m_text.m_hWnd && m_text.PreTranslateMessageImpl(msg, &enter)) return TRUE;
  // When the editor reports Enter, the message skips IsDialogMessageW, which would treat the key
  // as a dialog command.
  if (enter) return FALSE;
  HWND focus = ::GetFocus();
  if (m_hWnd && focus && (focus == m_hWnd || ::IsChild(m_hWnd, focus))) return ::IsDialogMessageW(m_hWnd, msg);
  return FALSE;
}

LRESULT MPreviewWnd::OnSize(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  DefWindowProc();
  if (wParam == SIZE_MINIMIZED) return 0;
  const int cx = LOWORD(lParam), cy = HIWORD(lParam);
  if (cx > 0 && cy > 0) {
    if (!m_text.m_hWnd) CreateHtmlView();
  } else if (m_text.m_hWnd) {
    // The loaded page goes with the window, so m_firstShow is set again and the next report is
    // loaded whole.
    m_text.DestroyWindow();
    m_firstShow = true;
  }
  FitText();
  return 0;
}

LRESULT MPreviewWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == kShowTimer) {
    OnShowTimer();
  } else if (wParam == kReadTimer) {
    OnReadTimer();
  } else {
    handled = FALSE;
  }
  return 0;
}

LRESULT MPreviewWnd::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // Commands of the pane's own controls are offered to them (reflection below);
  // others are not the pane's.
  HWND control = reinterpret_cast<HWND>(lParam);
  // Menu and accelerator commands carry no control handle and take the default path.
  if (!control || (control != m_hWnd && !::IsChild(m_hWnd, control))) return DefWindowProc();
  return ReflectNotifications(WM_COMMAND, wParam, lParam, handled);
}

CString MPreviewWnd::MakeReportHtml(const MArticleEx& article) {
  VyxReport::CVyxReport report;
  report.OpenReport(VyxReport::GetDefReport(static_cast<VyxArticleType>(article.GetType())));
  // Both failures here are thrown as errors, which OnShowTimer turns into showing the title.
  if (!report.IsReportOpened()) throw mySTL::Error(0, report.GetLastError());
  report.SetArticle(article);
  report.SetType(rpctNoHeaders);
  CString html = report.GenerateReport(m_man, false);
  if (html.IsEmpty()) throw mySTL::Error(0, report.GetLastError());
  return html;
}

void MPreviewWnd::OnShowTimer() {
  // A window timer repeats until it is killed, so this makes it fire once per Show.
  if (m_showTimer) ::KillTimer(m_hWnd, kShowTimer);
  m_showTimer = 0;
  if (m_shown <= 0 || !m_text.m_hWnd) return;
  try {
    MArticleEx article;
    // An article that cannot be read leaves the pane blank and starts no read delay.
    if (!m_man.GetArticles(queryAll)->Read(m_shown, article)) return;
    try {
      const CString html = MakeReportHtml(article);
      if (m_firstShow) {
        m_text.ShowText(html, CHtmlEdit::showKeepFocus);
      } else {
        // Only the report's body replaces the body: its head (title, style links)
        // would otherwise become text of the page.
        CString contentType;
        m_text.ShowHTML(XmlTags::GetBodyTagContent(html, contentType), CHtmlEdit::showBody);
      }
      // Reached only after the report was shown; after a failure the flag keeps its value, so a
      // first report is still loaded whole later.
      m_firstShow = false;
    } catch (...) {
      // The title as text: escaped, so that it shows as written.
      m_text.ShowHTML(XmlTags::TextToHtml(article.GetTitleUser()), CHtmlEdit::showBody);
    }
    // The read delay starts once the text is up, also when only the title is shown. The longest
    // delay, 999 seconds, is 999000 ms and fits a UINT.
    if (CKelmirOptions().GetPPMarkItemAsRead(CKelmirOptions::ppmDefault) && article.GetValueL(propUnread, 0) != 0)
      m_readTimer = ::SetTimer(m_hWnd, kReadTimer, static_cast<UINT>(GetReadDelaySeconds()) * 1000U, nullptr);
  } catch (const mySTL::Error&) {
    LogCaughtError("preview: showing an article");
  }
}

void MPreviewWnd::OnReadTimer() {
  if (m_readTimer) ::KillTimer(m_hWnd, kReadTimer);
  m_readTimer = 0;
  // The option is checked again because it may have been switched off during the delay.
  if (m_shown <= 0 || !CKelmirOptions().GetPPMarkItemAsRead(CKelmirOptions::ppmDefault)) return;
  try {
    MArticleEx article;
    // The article is read afresh, so the marking works on its present state and not on the copy
    // loaded for display.
    if (m_man.GetArticles(queryAll)->Read(m_shown, article)) KelmirSharedStaff::Article_MarkRead(article, true, nullptr);
  } catch (const mySTL::Error&) {
    LogCaughtError("preview: marking the shown article read");
  }
}

LRESULT MPreviewWnd::MTextCtrl::OnContextMenu(UINT, WPARAM, LPARAM, BOOL&) {
  SetFocus();
  POINT pt{};
  ::GetCursorPos(&pt);
  CPopupMenu menu(319);
  // The editor's window is passed as the menu's owner, so that chosen commands meet this control's
  // message map first, then CHtmlEdit's.
  menu.Track(TPM_RIGHTBUTTON, pt.x, pt.y, m_hWnd);
  return 0;
}

LRESULT MPreviewWnd::MTextCtrl::OnOptions(WORD, WORD, HWND, BOOL&) {
  CPreviewOptionsDlg dialog;
  // The result is not needed, since OnOK stores the options itself. A read delay already running
  // keeps its length.
  dialog.DoModal(m_hWnd);
  return 0;
}

LRESULT CPreviewOptionsDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CKelmirOptions options;
  ::CheckDlgButton(m_hWnd, kMarkRead, options.GetPPMarkItemAsRead(CKelmirOptions::ppmDefault) ? BST_CHECKED : BST_UNCHECKED);
  ::SetDlgItemInt(m_hWnd, kSeconds, static_cast<UINT>(MPreviewWnd::GetReadDelaySeconds()), FALSE);
  ::CheckDlgButton(m_hWnd, kMarkReadCS, options.GetPPMarkItemAsRead(CKelmirOptions::ppmCS) ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, kMarkReadSK, options.GetPPMarkItemAsRead(CKelmirOptions::ppmSK) ? BST_CHECKED : BST_UNCHECKED);
  ::SendDlgItemMessageW(m_hWnd, kSpin, UDM_SETRANGE, 0,
                        MAKELPARAM(MPreviewWnd::kMaxReadSeconds, MPreviewWnd::kMinReadSeconds));
  // Comes after the check boxes are set, because it reads kMarkRead from the dialog and not from
  // the options.
  EnableSeconds();
  return TRUE;
}

void CPreviewOptionsDlg::EnableSeconds() {
  const BOOL on = ::IsDlgButtonChecked(m_hWnd, kMarkRead) == BST_CHECKED;
  ::EnableWindow(::GetDlgItem(m_hWnd, kSeconds), on);
  ::EnableWindow(::GetDlgItem(m_hWnd, kSpin), on);
}

LRESULT CPreviewOptionsDlg::OnMarkRead(WORD, WORD, HWND, BOOL&) {
  EnableSeconds();
  return 0;
}

LRESULT CPreviewOptionsDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  CKelmirOptions options;
  const bool markRead = ::IsDlgButtonChecked(m_hWnd, kMarkRead) == BST_CHECKED;
  options.SetPPMarkItemAsRead(CKelmirOptions::ppmDefault, markRead);
  // The seconds are stored only while marking is on, so switching it off keeps the earlier delay
  // for later.
  if (markRead) {
    WCHAR buffer[32] = {};
    ::GetDlgItemTextW(m_hWnd, kSeconds, buffer, 32);
    // The stored number is already clamped: an empty field stores 1 and "1500" stores 999.
    options.SetPPMarkItemAsReadTime(SecondsOfText(CString(buffer)));
  }
  options.SetPPMarkItemAsRead(CKelmirOptions::ppmCS, ::IsDlgButtonChecked(m_hWnd, kMarkReadCS) == BST_CHECKED);
  options.SetPPMarkItemAsRead(CKelmirOptions::ppmSK, ::IsDlgButtonChecked(m_hWnd, kMarkReadSK) == BST_CHECKED);
  EndDialog(IDOK);
  return 0;
}

LRESULT CPreviewOptionsDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  // Options are written only in OnOK, so there is nothing to undo here.
  EndDialog(IDCANCEL);
  return 0;
}
