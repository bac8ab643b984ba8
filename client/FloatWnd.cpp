#include "client/FloatWnd.h"

#include <algorithm>

#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/TaskPage.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/win/controls/BasicControls.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/QuandelClient.h"

using namespace QelDataMan;

namespace {

CString SizeSection(long kind) {
  CString section;
  section.Format(u"FloatWnd\\%d", static_cast<int>(kind == 5 ? 2 : kind));
  return section;
}

CString WindowText(HWND wnd) {
  if (!wnd) return CString();
  const int n = ::GetWindowTextLengthW(wnd);
  std::u16string buffer(static_cast<size_t>(n) + 1, u'\0');
  ::GetWindowTextW(wnd, buffer.data(), n + 1);
  buffer.resize(static_cast<size_t>(n));
  return CString(buffer.c_str());
}

}  // namespace

// ---------------------------------------------------------------- the window base

CFloatWndBase::CFloatWndBase(long kind, long articleId, MManagerEx* man)
    : m_kind(kind == 5 ? 2 : kind), m_articleId(articleId), m_man(man) {}

CFloatWndBase::~CFloatWndBase() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

HWND CFloatWndBase::CreateFloat(HWND owner) {
  RECT rc{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
  const CString title = GetTitle();
  HWND wnd = Create(owner, rc, title.GetString(),
                    WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                    WS_EX_TOOLWINDOW);
  if (!wnd) return nullptr;
  const SIZE def = GetDefaultSize();
  const CString section = SizeSection(m_kind);
  const int w = ReadAppLong(section, u"FloatLinksWnd_Width", def.cx);
  const int h = ReadAppLong(section, u"FloatLinksWnd_Height", def.cy);
  RECT own{};
  if (owner) ::GetWindowRect(owner, &own);
  const int x = own.left + ((own.right - own.left) - w) / 2;
  const int y = own.top + ((own.bottom - own.top) - h) / 2;
  ::MoveWindow(wnd, x, y, w, h, FALSE);
  LoadArticle();
  ::ShowWindow(wnd, SW_SHOW);
  return wnd;
}

CString CFloatWndBase::GetTitle() const {
  CString title = TitlePrefix();
  const CString own = GetTitleText();
  if (!own.IsEmpty()) title += u" - " + own;
  return title;
}

LRESULT CFloatWndBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  CreateContent();
  return 0;
}

LRESULT CFloatWndBase::OnActivate(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    HWND focus = ::GetFocus();
    if (focus && ::IsChild(m_hWnd, focus)) m_focusKeeper = focus;
  }
  handled = FALSE;
  return 0;
}

LRESULT CFloatWndBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  HWND target = m_focusKeeper && ::IsWindow(m_focusKeeper) && ::IsChild(m_hWnd, m_focusKeeper) ? m_focusKeeper
                                                                                               : FirstField();
  m_focusKeeper = nullptr;
  if (target) ::SetFocus(target);
  return 0;
}

void CFloatWndBase::CreateContent() {
  const DWORD child = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  m_title = ::CreateWindowExW(WS_EX_CLIENTEDGE, u"Edit", u"", child | ES_AUTOHSCROLL, 0, 0, 0, 0, m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(kTitleEdit)), nullptr, nullptr);
  m_text = ::CreateWindowExW(WS_EX_CLIENTEDGE, u"Edit", u"", child | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL, 0, 0, 0,
                             0, m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kTextEdit)), nullptr, nullptr);
  CString save = CStringResource(kSaveClose);
  const int lf = save.Find(u'\n');
  if (lf >= 0) save = save.Mid(lf + 1);
  m_save = ::CreateWindowExW(0, u"Button", save.IsEmpty() ? u"Save and Close" : save.GetString(), child | BS_PUSHBUTTON,
                             0, 0, 0, 0, m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kSaveClose)), nullptr,
                             nullptr);
  Layout();
}

void CFloatWndBase::Layout() {
  if (!m_hWnd) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  const int pad = 6, row = 24;
  if (m_save) ::MoveWindow(m_save, pad, pad, 120, row, TRUE);
  if (m_title) ::MoveWindow(m_title, pad, pad * 2 + row, std::max<int>(0, rc.right - 2 * pad), row, TRUE);
  const int top = pad * 3 + row * 2;
  if (m_text) ::MoveWindow(m_text, pad, top, std::max<int>(0, rc.right - 2 * pad), std::max<int>(0, rc.bottom - top - pad), TRUE);
}

LRESULT CFloatWndBase::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  Layout();
  return 0;
}

void CFloatWndBase::LoadArticle() {
  m_loading = true;
  try {
    if (m_articleId > 0 && m_man) {
      MArticleEx article;
      if (m_man->GetArticles(-1)->Read(m_articleId, article)) {
        SetTitleText(article.GetTitleUser());
        SetBodyText(article.GetText());
      }
    }
  } catch (const mySTL::Error&) {
  }
  m_loading = false;
  m_modified = false;
  SetWindowText(GetTitle());
}

void CFloatWndBase::SetTitleText(const CString& text) {
  if (m_title) ::SetWindowTextW(m_title, text.GetString());
}
void CFloatWndBase::SetBodyText(const CString& text) {
  if (m_text) ::SetWindowTextW(m_text, text.GetString());
}
CString CFloatWndBase::GetTitleText() const { return WindowText(m_title); }
CString CFloatWndBase::GetBodyText() const { return WindowText(m_text); }

bool CFloatWndBase::SaveModified() {
  if (!m_man) return false;
  try {
    MArticleEx article(m_man);
    const bool isNew = m_articleId <= 0;
    if (isNew) {
      m_man->GetArticles(ArticleKinds())->New(article);
    } else if (!m_man->GetArticles(-1)->Read(m_articleId, article)) {
      return false;
    }
    CString title = GetTitleText();
    title.Trim();
    const CString text = GetBodyText();
    if (title.IsEmpty()) {
      // A comment without a title is named after the start of its text.
      title = text.Left(60);
      const int lf = title.FindOneOf(u"\r\n");
      if (lf >= 0) title = title.Left(lf);
    }
    article.SetTitleUser(title);
    article.SetTextUser(text);
    article.Update();
    m_articleId = article.GetID();
    if (isNew && m_hasNewItem) m_newItem.InitItem(article);
    m_modified = false;
    SendRefreshHint(isNew ? MRefreshHint::Created : MRefreshHint::Changed, m_articleId, entArticle, m_hWnd);
    try {
      Quandel::AGRebuildZD(article.MArticleBinderData::GetTheme(), m_articleId);
    } catch (...) {
    }
    SetWindowText(GetTitle());
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

LRESULT CFloatWndBase::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if ((id == kTitleEdit || id == kTextEdit) && code == EN_CHANGE) {
    if (!m_loading) m_modified = true;
    return 0;
  }
  if (id == kSaveClose) {
    if (SaveModified()) PostMessage(WM_CLOSE);
    return 0;
  }
  handled = FALSE;
  return 0;
}

LRESULT CFloatWndBase::OnClose(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (!QueryClose(wParam)) return 0;
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const CString section = SizeSection(m_kind);
  WriteAppLong(section, u"FloatLinksWnd_Width", rc.right - rc.left);
  WriteAppLong(section, u"FloatLinksWnd_Height", rc.bottom - rc.top);
  m_closing = true;
  if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER))
    ::PostMessageW(owner, kMsgCloseMe, reinterpret_cast<WPARAM>(this), 0);
  return 0;
}

LRESULT CFloatWndBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!m_closing) {
    m_closing = true;
    if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER))
      ::PostMessageW(owner, kMsgCloseMe, reinterpret_cast<WPARAM>(this), 0);
  }
  handled = FALSE;
  return 0;
}

void CFloatWndBase::OnRefreshHint(const MRefreshHint& hint) {
  if (hint.sourceWnd == m_hWnd || m_articleId <= 0 || m_modified) return;
  if (hint.action == MRefreshHint::Changed &&
      std::find(hint.ids.begin(), hint.ids.end(), static_cast<LONG>(m_articleId)) != hint.ids.end())
    LoadArticle();
}

long CFloatWndBase::ArticleKinds() const { return queryComments; }
CString CFloatWndBase::TitlePrefix() const {
  CString text = CStringResource(33206);
  const int lf = text.Find(u'\n');
  text = lf >= 0 ? text.Mid(lf + 1) : text;
  return text.IsEmpty() ? CString(u"Comment") : text;
}

// ---------------------------------------------------------------- the task window

CFloatTaskWnd::CFloatTaskWnd(long articleId, MManagerEx* man)
    : CFloatWndBase(6, articleId, man), m_page(std::make_unique<CTaskPage>(man, articleId)) {}

CFloatTaskWnd::~CFloatTaskWnd() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}


void CFloatTaskWnd::CreateContent() {
  if (!m_page->CreatePage(m_hWnd)) return;
  m_title = m_page->GetDlgItem(CTaskPage::kTitle);
  ::ShowWindow(m_page->m_hWnd, SW_SHOW);
}

void CFloatTaskWnd::LoadArticle() { SetWindowText(GetTitle()); }

SIZE CFloatTaskWnd::GetDefaultSize() const {
  if (m_minWidth > 0) return SIZE{m_minWidth, m_minHeight};
  if (m_page->m_hWnd) {
    RECT page{};
    ::GetWindowRect(m_page->m_hWnd, &page);
    RECT outer{}, inner{};
    ::GetWindowRect(m_hWnd, &outer);
    ::GetClientRect(m_hWnd, &inner);
    return SIZE{page.right - page.left + (outer.right - outer.left) - inner.right,
                page.bottom - page.top + (outer.bottom - outer.top) - inner.bottom};
  }
  return SIZE{480, 420};
}

void CFloatTaskWnd::Layout() {
  if (!m_hWnd || !m_page->m_hWnd) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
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

LRESULT CFloatTaskWnd::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  if (info && m_minWidth > 0) {
    info->ptMinTrackSize.x = m_minWidth;
    info->ptMinTrackSize.y = m_minHeight;
  }
  return 0;
}

HWND CFloatTaskWnd::FirstField() const { return m_page ? m_page->m_hWnd : nullptr; }

bool CFloatTaskWnd::QueryClose(WPARAM wParam) {
  if (wParam == 1 || !m_page->m_hWnd) return true;
  return m_page->CloseQuery(false);
}

bool CFloatTaskWnd::IsModified() const { return m_page->IsModified(); }

bool CFloatTaskWnd::SaveModified() {
  if (!m_page->Save(false)) return false;
  m_articleId = m_page->GetArticleId();
  return true;
}

CString CFloatTaskWnd::GetTitle() const { return m_page->GetTitle(); }

void CFloatTaskWnd::SetNewItemInit(const NewItem::CNewItemInit& init) {
  CFloatWndBase::SetNewItemInit(init);
  m_page->SetNewItemInit(init);
  if (m_hWnd) SetWindowText(GetTitle());
}

void CFloatTaskWnd::AddRelatedArticles(const std::vector<long>& ids) { m_page->AddRelatedArticles(ids); }

void CFloatTaskWnd::OnRefreshHint(const MRefreshHint&) {
  m_articleId = m_page->GetArticleId() > 0 && !m_page->IsNew() ? m_page->GetArticleId() : m_articleId;
  m_page->Relations().Refresh();
}

bool CFloatTaskWnd::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || !msg->hwnd || !(msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) return false;
  if (msg->message == WM_KEYDOWN && msg->wParam == 'S' && KeyState::IsCntrOnly()) {
    if (HWND ok = m_page->GetDlgItem(CFloatPage::kOk)) ::PostMessageW(ok, BM_CLICK, 0, 0);
    return true;
  }
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    // Esc closes as the close box does: a changed page asks first (Cancel discards).
    PostMessage(WM_CLOSE, 0, 0);
    return true;
  }
  return m_page->m_hWnd && m_page->PreTranslateMessage(msg) == 1;
}

// ---------------------------------------------------------------- the manager

CFloatWndManager::~CFloatWndManager() { CloseAll(); }

CFloatWndBase* CFloatWndManager::FindWnd(long articleId, long kind) const {
  if (articleId == 0) return nullptr;
  if (kind == 5) kind = 2;
  for (const auto& w : m_wnds)
    if (w->GetArticleId() == articleId && (kind == kAnyKind || w->GetKind() == kind)) return w.get();
  return nullptr;
}

CFloatWndBase* CFloatWndManager::OpenWnd(HWND frame, long articleId, long kind) {
  if (CFloatWndBase* open = FindWnd(articleId, kind)) {
    ::SetForegroundWindow(open->m_hWnd);
    return open;
  }
  std::unique_ptr<CFloatWndBase> wnd;
  {
    CWaitCursorScope wait;
    if (kind == 2 || kind == 5)
      wnd = std::make_unique<CFloatArticleWnd>(kind, articleId, m_man);
    else if (kind == 6)
      wnd = std::make_unique<CFloatTaskWnd>(articleId, m_man);
    if (!wnd || !wnd->CreateFloat(frame)) return nullptr;
  }
  CFloatWndBase* made = wnd.get();
  m_wnds.push_back(std::move(wnd));
  // Cascade: a window never covers another's top-left corner exactly.
  RECT rc{};
  ::GetWindowRect(made->m_hWnd, &rc);
  for (const auto& other : m_wnds) {
    if (other.get() == made) continue;
    RECT o{};
    ::GetWindowRect(other->m_hWnd, &o);
    if (o.left == rc.left && o.top == rc.top) {
      ::OffsetRect(&rc, kCascade, kCascade);
      ::MoveWindow(made->m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    }
  }
  return made;
}

void CFloatWndManager::CloseWnd(CFloatWndBase* wnd) {
  if (m_closingAll || !wnd) return;
  auto it = std::find_if(m_wnds.begin(), m_wnds.end(), [wnd](const auto& w) { return w.get() == wnd; });
  if (it == m_wnds.end()) return;
  std::unique_ptr<CFloatWndBase> owned = std::move(*it);
  m_wnds.erase(it);
  if (owned->m_hWnd && ::IsWindow(owned->m_hWnd)) owned->DestroyWindow();
}

void CFloatWndManager::CloseAll() {
  m_closingAll = true;
  std::vector<std::unique_ptr<CFloatWndBase>> wnds = std::move(m_wnds);
  m_wnds.clear();
  for (auto& w : wnds)
    if (w->m_hWnd && ::IsWindow(w->m_hWnd)) w->DestroyWindow();
  wnds.clear();
  m_closingAll = false;
}

void CFloatWndManager::CloseDeleted(const std::vector<long>& ids) {
  for (long id : ids)
    if (CFloatWndBase* w = FindWnd(id, kAnyKind)) CloseWnd(w);
  std::vector<CFloatWndBase*> orphans;
  for (const auto& w : m_wnds) {
    if (w->GetKind() != 2 || w->GetArticleId() > 0) continue;
    NewItem::CNewItemInit& init = w->NewItemInit();
    const bool hadParents = init.IsParent();
    init.RemoveFromParents(ids);
    // Only a window whose parents were all deleted loses its place; one that never
    // had a parent keeps the text typed into it.
    if (hadParents && !init.IsParent()) orphans.push_back(w.get());
  }
  for (CFloatWndBase* w : orphans) CloseWnd(w);
}

void CFloatWndManager::OnRefreshHint(const MRefreshHint& hint) {
  if (hint.action == MRefreshHint::Deleted && hint.IsIDsSet()) {
    std::vector<long> ids(hint.ids.begin(), hint.ids.end());
    CloseDeleted(ids);
  }
  std::vector<CFloatWndBase*> wnds;
  for (const auto& w : m_wnds) wnds.push_back(w.get());
  for (CFloatWndBase* w : wnds) w->OnRefreshHint(hint);
}

void CFloatWndManager::ShowAll(bool show) {
  if (show && m_hidden) return;
  for (const auto& w : m_wnds)
    if (w->m_hWnd) ::ShowWindow(w->m_hWnd, show ? SW_SHOW : SW_HIDE);
}

void CFloatWndManager::SetHidden(bool hidden) {
  m_hidden = hidden;
  ShowAll(!hidden);
}

bool CFloatWndManager::IsAnyModified() const {
  return std::any_of(m_wnds.begin(), m_wnds.end(), [](const auto& w) { return w->IsModified(); });
}

bool CFloatWndManager::SaveAllModified() {
  for (const auto& w : m_wnds)
    if (w->IsModified() && !w->SaveModified()) return false;
  return true;
}

CFloatWndBase* CFloatWndManager::GetFocusWnd() const {
  HWND focus = ::GetFocus();
  for (const auto& w : m_wnds)
    if (focus && w->m_hWnd && ::IsChild(w->m_hWnd, focus)) return w.get();
  return nullptr;
}

bool CFloatWndManager::PreTranslateMessage(MSG* msg) {
  for (const auto& w : m_wnds)
    if (w->PreTranslateMessage(msg)) return true;
  return false;
}

CFloatWndBase* NewItemWndFromMainFrame(MManagerEx& man, long kind, NewItem::CNewItemInit init) {
  if (!init.CheckParentPerm(man)) return nullptr;
  HWND frame = Kelmir::GetMainFrameWnd();
  if (!frame) return nullptr;
  auto* wnd = reinterpret_cast<CFloatWndBase*>(::SendMessageW(frame, CMainFrame::kMsgOpenArticleWnd, 0, kind));
  if (wnd) wnd->SetNewItemInit(init);
  return wnd;
}
