#include "client/MainView.h"

#include <algorithm>
#include <string>

#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/KelmirOptions.h"

using namespace QelDataMan;

namespace {
// The outer splitter's window is inset in the client area.
constexpr int kInsetX = 4, kInsetTop = 6, kInsetBottom = 3;
constexpr int kContextDefault = 150;
}  // namespace

CMainView::CMainView() : m_tree(nullptr) {}

CMainView::~CMainView() = default;

void CMainView::SetManager(MManagerEx* man) {
  m_man = man;
  if (man) m_tree.SetManager(*man);
  m_host.SetManager(man);
}

LRESULT CMainView::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  const DWORD child = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  RECT rc{0, 0, 0, 0};
  m_outer.Create(m_hWnd, rc, nullptr, child);
  m_left.Create(m_outer.m_hWnd, rc, nullptr, child);
  m_right.Create(m_outer.m_hWnd, rc, nullptr, child);
  // The navigation bar holds the folder tree and the other pages.
  m_nav = std::make_unique<CNavigationPane>(m_man, m_tree);
  m_nav->CreatePane(m_left.m_hWnd);
  if (m_man) {
    m_contextTree = std::make_unique<CMainContextTree>(*m_man);
    m_context = m_contextTree->Create(m_left.m_hWnd, rc, nullptr, child | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT,
                                      WS_EX_CLIENTEDGE);
  } else {
    m_context = ::CreateWindowExW(WS_EX_CLIENTEDGE, u"Static", u"", child, 0, 0, 0, 0, m_left.m_hWnd, nullptr, nullptr, nullptr);
  }
  m_host.Create(m_right.m_hWnd, rc, nullptr, child);
  if (m_man) {
    m_previewPane = std::make_unique<MPreviewWnd>(*m_man, WS_EX_CLIENTEDGE);
    m_preview = m_previewPane->Create(m_right.m_hWnd);
  } else {
    m_preview = ::CreateWindowExW(WS_EX_CLIENTEDGE, u"Static", u"", child, 0, 0, 0, 0, m_right.m_hWnd, nullptr, nullptr, nullptr);
  }
  m_outer.SetSplitterPanes(m_left.m_hWnd, m_right.m_hWnd);
  m_left.SetSplitterPanes(m_nav->m_hWnd, m_context);
  m_nav->SetActiveItem(m_nav->GetActiveID() ? m_nav->GetActiveID() : CNavigationPane::kFolders);
  m_right.SetSplitterPanes(m_host.m_hWnd, m_preview);
  m_outer.m_cxyMin = kNavMinWidth;
  return 0;
}

LRESULT CMainView::OnSize(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (wParam == SIZE_MINIMIZED) return 0;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  if (rc.right <= 0 || rc.bottom <= 0) return 0;
  ::MoveWindow(m_outer.m_hWnd, kInsetX, kInsetTop, std::max<int>(0, rc.right - 2 * kInsetX),
               std::max<int>(0, rc.bottom - kInsetTop - kInsetBottom), TRUE);
  if (!m_sized) {
    m_sized = true;
    const int nav = ReadAppLong(u"Initial", u"MainSplitters2", 300);
    m_outer.SetSplitterPos(std::max(nav, kNavMinWidth));
    RECT left{};
    ::GetClientRect(m_left.m_hWnd, &left);
    const int context = ReadAppLong(u"Initial", u"ContextSplitter2", kContextDefault);
    m_left.SetSplitterPos(std::max<int>(left.bottom - context, 0));
    long preview = kDefaultPreview;
    if (IViewContainerItem* view = GetCurrentViewPage()) preview = CKelmirOptions().GetShowPreview(view->GetViewID(), kDefaultPreview);
    ShowPreview(preview);
  }
  return 0;
}

LRESULT CMainView::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  StorePreviewHeight();
  if (m_sized) {
    WriteAppLong(u"Initial", u"MainSplitters2", m_outer.m_xySplitterPos);
    RECT left{};
    ::GetClientRect(m_left.m_hWnd, &left);
    WriteAppLong(u"Initial", u"ContextSplitter2", left.bottom - m_left.m_xySplitterPos);
  }
  m_host.CloseView();
  handled = FALSE;
  return 0;
}

LRESULT CMainView::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_host.m_hWnd) ::SetFocus(m_host.m_hWnd);
  return 0;
}

bool CMainView::IsPreviewShown() const { return m_right.m_nSinglePane == SPLIT_PANE_NONE; }

void CMainView::ShowPreview(long value) {
  if (!m_right.m_hWnd) return;
  RECT rc{};
  ::GetClientRect(m_right.m_hWnd, &rc);
  if (value > 0) {
    m_right.SetSinglePaneMode(SPLIT_PANE_NONE);
  } else {
    m_right.SetSinglePaneMode(SPLIT_PANE_TOP);
  }
  m_right.SetSplitterPos(std::max<int>(0, rc.bottom - static_cast<int>(value < 0 ? -value : value)));
  CheckPreviewCommand();
}

// The lower area's height as kept for a view: positive while it is shown, negative
// while it is hidden (the splitter keeps its place, so showing it again restores it).
long CMainView::PreviewHeight() const {
  RECT rc{};
  ::GetClientRect(m_right.m_hWnd, &rc);
  const long height = rc.bottom - m_right.m_xySplitterPos;
  return IsPreviewShown() ? height : -height;
}

void CMainView::StorePreviewHeight() {
  if (!m_right.m_hWnd || !m_sized) return;
  if (IViewContainerItem* view = GetCurrentViewPage()) CKelmirOptions().SetShowPreview(view->GetViewID(), PreviewHeight());
}

void CMainView::TogglePreview() {
  m_right.SetSinglePaneMode(IsPreviewShown() ? SPLIT_PANE_TOP : SPLIT_PANE_NONE);
  CheckPreviewCommand();
  IViewContainerItem* view = GetCurrentViewPage();
  // The theme top page fits its windows to the room it has now.
  if (view && view->GetViewID() == kThemeTopView)
    ::SendMessageW(view->getWindow().m_hWnd, WM_COMMAND, kArrangeTopWindows, 0);
  StorePreviewHeight();
}

void CMainView::CheckPreviewCommand() {
  if (CMainFrame* frame = Kelmir::GetMainFrame()) frame->UISetCheck(kTogglePreview, IsPreviewShown() ? 1 : 0);
}

bool CMainView::OpenPageImpl(const MPageParms& parms, bool history) {
  CWaitCursorScope wait;
  // The frame's logo is busy while the page opens and the status bar's information goes;
  // however the opening ends, the context tree is emptied and the logo closes its play.
  struct OpeningScope {
    CMainView& view;
    CMainFrame* frame;
    OpeningScope(CMainView& v, CMainFrame* f) : view(v), frame(f) {
      if (!frame) return;
      frame->GetLogo().PlayBusy();
      frame->GetStatBar().ShowIno(CString());
    }
    ~OpeningScope() {
      if (view.m_contextTree && view.m_contextTree->m_hWnd) view.m_contextTree->Show(0);
      if (frame) frame->GetLogo().PlayClosing();
    }
  } opening(*this, Kelmir::GetMainFrame());
  // The bar follows the top page and the lists of the theme's folders, also when the
  // page is shown already.
  const long folderId = parms.GetValueL(u"FldId");
  const bool followed = folderId == 0 && m_nav && m_nav->OnViewShown(parms.GetViewID());
  try {
    CString title;
    // The view being left keeps the height of its lower area.
    StorePreviewHeight();
    if (!m_host.ShowPage(parms, &title)) return false;
    if (history) m_stack.Append(parms);
    m_host.SetCaption(title);
    if (folderId == 0) {
      // Other views leave no folder chosen.
      if (!followed) m_tree.SelectQuiet(nullptr);
    } else if (m_tree.m_hWnd && m_tree.GetSelectedFolder() != folderId) {
      // A folder's page (also by Back and Forward) has its folder chosen in the tree.
      m_tree.SelectQuiet(m_tree.SearchItemByData(folderId, true));
    }
    MRefreshHint hint(MRefreshHint::PageChanged);
    if (HWND frame = Kelmir::GetMainFrameWnd()) ::SendMessageW(frame, 2337, 0, reinterpret_cast<LPARAM>(&hint));
    long preview = kDefaultPreview;
    preview = CKelmirOptions().GetShowPreview(parms.GetViewID(), kDefaultPreview);
    ShowPreview(preview);
    return true;
  } catch (const mySTL::Error& e) {
    // The page stays as it was; the user learns why.
    ShowInfo(e);
    return false;
  } catch (const std::exception& e) {
    ShowInfo(CString::FromUtf8(e.what()).GetString());
    return false;
  }
}

// A page of the history again: the mind map, today and the calendar come with their
// navigation page, which shows them; other pages open as they are.
void CMainView::ShowHistoryPage(const MPageParms& parms) {
  long item = 0;
  switch (parms.GetViewID()) {
    case 33001: item = CNavigationPane::kMindMap; break;
    case 33229: item = CNavigationPane::kToday; break;
    case 34240: item = CNavigationPane::kCalendar; break;
    default: break;
  }
  if (item && m_nav && m_nav->GetActiveID() != item) {
    m_history = false;
    m_nav->SetActiveItem(item);
    m_history = true;
    return;
  }
  OpenPageNoHistory(parms);
}

void CMainView::GoBack() {
  if (!m_stack.CanGoBack()) return;
  ShowHistoryPage(m_stack.GoBack());
}

void CMainView::GoForward() {
  if (!m_stack.CanGoForward()) return;
  ShowHistoryPage(m_stack.GoForward());
}

void CMainView::Reset(bool openTopPage) {
  m_stack.Empty();
  m_host.CloseView();
  if (m_tree.m_hWnd) {
    m_tree.SetManager(*m_man);
    m_tree.MTreeWndBase::Refresh();
  }
  if (m_nav) m_nav->OnThemeChanged();
  if (openTopPage) OpenView(33000);
}

void CMainView::CloseCurrentView() {
  m_host.CloseView();
  m_host.SetCaption(CString());
}

void CMainView::UpdateCaption() {
  const IViewContainerItem* view = GetCurrentViewPage();
  m_host.SetCaption(view ? view->GetTitle() : CString());
}

LRESULT CMainView::OnNavigationMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return m_nav ? m_nav->OnNavigationMessage(msg, wParam, lParam) : 0;
}

void CMainView::Refresh(MRefreshHint* hint) {
  if (m_tree.m_hWnd) m_tree.Refresh(hint);
  if (m_nav) m_nav->Refresh(hint);
  if (m_previewPane) m_previewPane->Refresh(hint);
  if (IViewContainerItem* view = GetCurrentViewPage()) view->Refresh(hint);
}

void CMainView::ShowFolder(long folderId, long selectArticle) {
  ShowFolderTree();
  if (!m_tree.m_hWnd) {
    m_pendingSelect = -1;
    return;
  }
  if (folderId != m_tree.GetSelectedFolder() && m_tree.SearchItemByData(folderId, true)) {
    // The tree's own selection change leads back here.
    m_pendingSelect = selectArticle;
    m_tree.SelectQuiet(m_tree.SearchItemByData(folderId, true));
  }
  UINT viewId = 33210;
  try {
    MArticleEx folder;
    if (m_man && m_man->GetArticles(queryFolders)->Read(folderId, folder))
      if (UINT v = ViewIds::GetFolderViewID(CFolder(&folder).GetView())) viewId = v;
  } catch (const mySTL::Error&) {
    LogCaughtError("the view of a folder");
  }
  MPageParms page(viewId);
  page[u"FldId"] = folderId;
  page[u"SelArtId"] = m_pendingSelect > 0 ? m_pendingSelect : selectArticle;
  m_pendingSelect = -1;
  OpenPage(page);
  ShowArticle(folderId);
}

void CMainView::ShowArticle(long articleId) {
  if (m_previewPane && m_previewPane->m_hWnd) m_previewPane->Show(articleId);
  if (m_contextTree && m_contextTree->m_hWnd) m_contextTree->Show(articleId > 0 ? articleId : 0);
}

BOOL CMainView::PreTranslatePreview(MSG* msg) {
  if (!m_previewPane || !m_previewPane->m_hWnd) return FALSE;
  if (msg->hwnd != m_previewPane->m_hWnd && !::IsChild(m_previewPane->m_hWnd, msg->hwnd)) return FALSE;
  return m_previewPane->PreTranslateMessage(msg);
}

namespace {
bool Holds(HWND wnd, HWND hwnd) { return wnd && hwnd && (wnd == hwnd || ::IsChild(wnd, hwnd)); }
bool IsDialogWindow(HWND hwnd) {
  char16_t name[16] = {};
  return ::GetClassNameW(hwnd, name, 16) > 0 && std::u16string(name) == u"#32770";
}
}  // namespace

bool CMainView::FocusNextPane(bool back) {
  // The panes in order, each with the window that takes the keyboard in it: the
  // navigation pane's page, the current view, the preview's text.
  IViewContainerItem* view = GetCurrentViewPage();
  const HWND content = m_nav ? m_nav->GetContentWnd() : nullptr;
  const HWND previewText = m_previewPane && m_previewPane->GetTextCtrl().m_hWnd ? m_previewPane->GetTextCtrl().m_hWnd
                                                                                : nullptr;
  struct Pane {
    HWND area;   // what holds the pane's keyboard
    HWND focus;  // where it goes
  };
  const Pane panes[] = {{m_nav ? m_nav->m_hWnd : nullptr, content},
                        {m_host.m_hWnd, view ? view->getWindow().m_hWnd : nullptr},
                        {IsPreviewShown() ? m_preview : nullptr, previewText}};
  constexpr int kPanes = 3;
  const HWND focus = ::GetFocus();
  int at = -1;
  for (int i = 0; i < kPanes && at < 0; ++i)
    if (Holds(panes[i].area, focus)) at = i;
  // The context pane lies between the navigation pane and the view.
  if (at < 0 && m_context && Holds(m_context, focus)) at = back ? 1 : 0;
  for (int step = 1; step <= kPanes; ++step) {
    const int i = at < 0 ? (back ? kPanes - step : step - 1) : (at + (back ? kPanes - step : step)) % kPanes;
    const HWND target = panes[i].focus;
    if (!target || !::IsWindowVisible(target) || !::IsWindowEnabled(target) || !::IsWindowVisible(panes[i].area))
      continue;
    ::SetFocus(target);
    return Holds(panes[i].area, ::GetFocus());
  }
  return false;
}

BOOL CMainView::PreTranslatePaneKeys(MSG* msg) {
  if (msg->message != WM_KEYDOWN || (msg->wParam != VK_F6 && msg->wParam != VK_TAB)) return FALSE;
  if (KeyState::IsCntr() || KeyState::IsMenu()) return FALSE;
  // While a folder's name is edited, keys belong to the edit.
  if (m_tree.m_hWnd && m_tree.GetEditControl()) return FALSE;
  if (msg->wParam == VK_TAB) {
    const HWND focus = ::GetFocus();
    if (!focus) return FALSE;
    if (::SendMessageW(focus, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(msg)) & DLGC_WANTTAB) return FALSE;
    // A page of controls (today, the find dialog, the calendar page) keeps Tab for them.
    for (HWND h = focus; h && h != m_hWnd; h = ::GetParent(h))
      if (IsDialogWindow(h)) return FALSE;
  }
  return FocusNextPane(KeyState::IsShift());
}

void ShowArticleContext(long articleId) {
  if (CMainFrame* frame = Kelmir::GetMainFrame()) frame->GetMainView().ShowArticle(articleId);
}

bool CMainView::IsFocusInCurrentView() const {
  IViewContainerItem* view = GetCurrentViewPage();
  const HWND wnd = view ? view->getWindow().m_hWnd : nullptr;
  const HWND focus = ::GetFocus();
  return wnd && focus && (focus == wnd || ::IsChild(wnd, focus));
}

bool CMainView::OnCommand(WPARAM wParam, LPARAM lParam, LRESULT* answer) {
  const UINT id = LOWORD(wParam);
  if (id == 32807 || id == 32808) return true;
  if (id == kTogglePreview) {
    TogglePreview();
    return true;
  }
  HWND focus = ::GetFocus();
  LRESULT scratch = 0;
  LRESULT& result = answer ? *answer : scratch;
  // A new folder goes under the folder chosen in the tree, wherever the focus is.
  if (id == CFolderTreeView::ID_NEW_FOLDER && m_tree.m_hWnd)
    return m_tree.ProcessWindowMessage(m_tree.m_hWnd, WM_COMMAND, wParam, lParam, result, 0) != FALSE;
  // The navigation bar's page that holds the focus (the folder tree, the category tree,
  // the find dialog or another page), then the context tree.
  if (m_nav && m_nav->RouteCommand(wParam, lParam, result)) return true;
  if (m_contextTree && m_contextTree->m_hWnd && focus && (focus == m_contextTree->m_hWnd || m_contextTree->IsChild(focus)))
    if (m_contextTree->ProcessWindowMessage(m_contextTree->m_hWnd, WM_COMMAND, wParam, lParam, result, 0)) return true;
  if (IViewContainerItem* view = GetCurrentViewPage()) {
    HWND wnd = view->getWindow().m_hWnd;
    if (focus && (focus == wnd || ::IsChild(wnd, focus)))
      if (view->getMessageMap().ProcessWindowMessage(wnd, WM_COMMAND, wParam, lParam, result, 0)) return true;
  }
  if (m_previewPane && m_previewPane->m_hWnd && focus &&
      (focus == m_previewPane->m_hWnd || ::IsChild(m_previewPane->m_hWnd, focus)))
    if (m_previewPane->ProcessWindowMessage(m_previewPane->m_hWnd, WM_COMMAND, wParam, lParam, result, 0)) return true;
  return false;
}
