/*
 * Joins a floating window to the one editor page it owns. The base class creates the window, which
 * calls CreateContent for the page's dialog, then Layout to fit it and LoadArticle for the
 * caption. Questions about title, changes, saving and help are passed on to the page, so the
 * window keeps no copy of that state. What it does keep is the least size, measured once from the
 * unstretched dialog, and the control that had the keyboard when the window was deactivated.
 * MakePageWnd picks the window class for a kind.
 */
#include "client/FloatPageWnd.h"

#include "client/EmailPage.h"
#include "client/EventPage.h"
#include "client/TaskPage.h"
#include "client/TicketPage.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/win/controls/BasicControls.h"

// The page must not be null: the methods below use m_page without a test and check only whether
// its dialog exists.
CFloatPageWnd::CFloatPageWnd(long kind, long articleId, QelDataMan::MManagerEx* man, std::unique_ptr<CFloatPage> page)
    : CFloatWndBase(kind, articleId, man), m_page(std::move(page)) {}

// The base destructor would also destroy the window, but m_page is gone by then. Doing it here
// lets the child dialog close while its page object still exists.
CFloatPageWnd::~CFloatPageWnd() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

void CFloatPageWnd::CreateContent() {
  if (!m_page->CreatePage(m_hWnd)) return;
  // The base class reads and writes the title text through m_title.
  m_title = m_page->GetDlgItem(m_page->TitleControl());
  ::ShowWindow(m_page->m_hWnd, SW_SHOW);
}

// The caption given at creation was computed before the page's dialog existed, so it is set again
// now.
void CFloatPageWnd::LoadArticle() { SetWindowText(GetTitle()); }

SIZE CFloatPageWnd::GetDefaultSize() const {
  if (m_minWidth > 0) return SIZE{m_minWidth, m_minHeight};
  if (m_page->m_hWnd) {
    RECT page{};
    ::GetWindowRect(m_page->m_hWnd, &page);
    RECT outer{}, inner{};
    ::GetWindowRect(m_hWnd, &outer);
    ::GetClientRect(m_hWnd, &inner);
    // Page size plus frame, where the frame is the outer size less the client size. A page of 400
    // by 300 in a window of 500 by 400 with a client area of 484 by 361 gives 416 by 339.
    return SIZE{page.right - page.left + (outer.right - outer.left) - inner.right,
                page.bottom - page.top + (outer.bottom - outer.top) - inner.bottom};
  }
  return SIZE{480, 420};
}

void CFloatPageWnd::Layout() {
  if (!m_hWnd || !m_page->m_hWnd) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  // Zero means not measured yet. This has to happen before the MoveWindow below, which stretches
  // the page and so loses the template's size.
  if (m_minWidth == 0) {
    // The first size: the page's template plus the border and caption is the least.
    RECT page{}, outer{};
    ::GetWindowRect(m_page->m_hWnd, &page);
    ::GetWindowRect(m_hWnd, &outer);
    m_minWidth = page.right - page.left + (outer.right - outer.left) - rc.right;
    m_minHeight = page.bottom - page.top + (outer.bottom - outer.top) - rc.bottom;
  }
  ::MoveWindow(m_page->m_hWnd, 0, 0, rc.right, rc.bottom, TRUE);
}

LRESULT CFloatPageWnd::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  // The message also arrives while the window is being created, before there is a measured size;
  // the system's own limits then stay.
  if (info && m_minWidth > 0) {
    info->ptMinTrackSize.x = m_minWidth;
    info->ptMinTrackSize.y = m_minHeight;
  }
  return 0;
}

LRESULT CFloatPageWnd::OnActivate(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    HWND focus = ::GetFocus();
    if (focus && ::IsChild(m_hWnd, focus)) m_focusKeeper = focus;
  }
  // The message must go on: the default handling of WM_ACTIVATE gives the window the keyboard, and
  // that leads to OnSetFocus.
  handled = FALSE;
  return 0;
}

LRESULT CFloatPageWnd::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  // The control may have been destroyed in the meantime, so it is tested before use. It is used
  // once and then forgotten; a later WM_SETFOCUS without a new deactivation goes to the page's
  // first field, or to the dialog when that field is disabled, as on a read-only page.
  if (m_focusKeeper && ::IsWindow(m_focusKeeper)) {
    ::SetFocus(m_focusKeeper);
    m_focusKeeper = nullptr;
  } else if (m_page->m_hWnd) {
    HWND first = m_page->GetDlgItem(m_page->FirstFocusControl());
    ::SetFocus(first && ::IsWindowEnabled(first) ? first : m_page->m_hWnd);
  }
  return 0;
}

bool CFloatPageWnd::QueryClose(WPARAM wParam) {
  // wParam 1 comes from the page's OK or Cancel, which has already saved or dropped the changes
  // and destroyed the dialog.
  if (wParam == 1 || !m_page->m_hWnd) return true;
  return m_page->CloseQuery(false);
}

long CFloatPageWnd::GetContextArticleId() const { return m_page->GetArticleId(); }

long CFloatPageWnd::GetHelpId() const { return static_cast<long>(m_page->IDD); }

CHtmlEditDlgItem* CFloatPageWnd::GetEditor() const { return m_page->GetEditor(); }

HWND CFloatPageWnd::GetSaveButton() const { return m_page->m_hWnd ? m_page->GetDlgItem(CFloatPage::kOk) : nullptr; }

bool CFloatPageWnd::IsModified() const { return m_page->IsModified(); }

bool CFloatPageWnd::SaveModified() { return m_page->Save(false); }

CString CFloatPageWnd::GetTitle() const { return m_page->GetTitle(); }

void CFloatPageWnd::SetNewItemInit(const NewItem::CNewItemInit& init) {
  // Both copies are needed: the base's is what the window manager edits when parents are deleted,
  // the page's is what titles and files the new article. The caption can name the parents, so it
  // is renewed.
  CFloatWndBase::SetNewItemInit(init);
  m_page->SetNewItemInit(init);
  if (m_hWnd) SetWindowText(GetTitle());
}

void CFloatPageWnd::AddRelatedArticles(const std::vector<long>& ids) { m_page->AddRelatedArticles(ids); }

void CFloatPageWnd::OnRefreshHint(const MRefreshHint& hint) { m_page->OnRefreshHint(hint); }

bool CFloatPageWnd::PreTranslateMessage(MSG* msg) {
  if (!IsOwnMessage(msg)) return false;
  if (msg->message == WM_KEYDOWN && msg->wParam == 'S' && KeyState::IsCntrOnly()) {
    // Posting a click takes the same path as the mouse, so Ctrl+S saves and, on success, closes
    // the window.
    if (HWND ok = m_page->GetDlgItem(CFloatPage::kOk)) ::PostMessageW(ok, BM_CLICK, 0, 0);
    return true;
  }
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    // Esc closes as the close box does: a changed page asks first.
    PostMessage(WM_CLOSE, 2, 0);
    return true;
  }
  // The page may also answer -1, not handled and not to be offered further; here that counts as
  // not handled.
  return m_page->m_hWnd && m_page->PreTranslateMessage(msg) == 1;
}

// ---------------------------------------------------------------- the kinds

CFloatTaskWnd::CFloatTaskWnd(long articleId, QelDataMan::MManagerEx* man)
    : CFloatPageWndT(6, articleId, man, std::make_unique<CTaskPage>(man, articleId)) {}

// Each of these constructors hands over a page of its own Page type, which is what makes the
// static_cast in GetPage valid.
CFloatEventWnd::CFloatEventWnd(long articleId, QelDataMan::MManagerEx* man)
    : CFloatPageWndT(7, articleId, man, std::make_unique<CEventPage>(man, articleId)) {}

CFloatEmailWnd::CFloatEmailWnd(long articleId, QelDataMan::MManagerEx* man)
    : CFloatPageWndT(9, articleId, man, std::make_unique<CEmailPage>(man, articleId)) {}

CFloatTicketWnd::CFloatTicketWnd(long articleId, QelDataMan::MManagerEx* man)
    : CFloatPageWndT(8, articleId, man, std::make_unique<CTicketPage>(man, articleId)) {}

LRESULT CFloatTicketWnd::OnInitFromCase(UINT, WPARAM wParam, LPARAM, BOOL&) {
  GetPage().InitFromCase(static_cast<long>(wParam));
  SetWindowText(GetTitle());
  return 0;
}

std::unique_ptr<CFloatWndBase> MakePageWnd(long kind, long articleId, QelDataMan::MManagerEx* man) {
  switch (kind) {
    case 6: return std::make_unique<CFloatTaskWnd>(articleId, man);
    case 7: return std::make_unique<CFloatEventWnd>(articleId, man);
    case 8: return std::make_unique<CFloatTicketWnd>(articleId, man);
    case 9: return std::make_unique<CFloatEmailWnd>(articleId, man);
    // OpenWnd takes null as an unknown kind and opens nothing.
    default: return nullptr;
  }
}
