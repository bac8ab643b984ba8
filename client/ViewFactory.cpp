/*
 * Turns a view id into a view object, its window and its place in the host. MakeViewItem picks the
 * class and fills in a missing title, CreateViewItem adds the window, and CViewHost::ShowPage puts
 * the result under the caption, sizes it, opens the page and only then drops the view before it.
 * The id mappings tie a mini view to the command string of its full view, so GetMiniViewID and
 * GetViewTitleCmdID have to change together. A view's window is destroyed before its object is
 * released, in ShowPage as in CloseView.
 */
#include "client/ViewFactory.h"

#include "client/ArticleListWnd.h"
#include "client/ThemeTopIconList.h"
#include "client/mindmap/MindMapWnd.h"
#include "client/views/CalendarView.h"
#include "client/views/ItemListViews.h"
#include "client/views/QueryViews.h"
#include "client/views/VoxViews.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/StringRes.h"

namespace ViewIds {

// The two ranges land in separate blocks, so the way back stays unambiguous: 33207 becomes 33307
// and 33150 becomes 33450. An id that is already a mini id comes back unchanged.
UINT GetMiniViewID(UINT id) {
  if (id >= 33200 && id <= 33299) return id + 100;
  if (id >= 33100 && id <= 33199) return id + 300;
  switch (id) {
    case 32782: return 32783;
    case 33049: return 33099;
    case 33002: return 33052;
    default: return id;
  }
}

UINT GetViewTitleCmdID(UINT id) {
  if (id >= 33300 && id <= 33399) return id - 100;
  if (id >= 33400 && id <= 33499) return id - 300;
  switch (id) {
    case 32783: return 32782;
    case 33099: return 33049;
    case 33052: return 33002;
    default: return id;
  }
}

UINT GetFolderViewID(long viewKind) {
  // Indexed by the view kind itself; slot 0 is a filler that the range test keeps out of use. Kind
  // 1 gives 33000 and kind 13 gives 33222; a further kind needs both a new entry and a higher
  // limit.
  static const UINT kViews[] = {0, 33000, 33001, 33202, 33200, 33201, 33204, 33205, 33203, 33207, 33206, 33209, 33221, 33222};
  if (viewKind < 1 || viewKind > 13) return 0;
  return kViews[viewKind];
}

}  // namespace ViewIds

namespace {

class CFoldersView : public CFoldersListWnd {
 public:
  using CFoldersListWnd::CFoldersListWnd;
  void Open(const MPageParms& parms) override {
    CFoldersListWnd::Open(parms);
    FillRows();
  }
};

template <class T>
std::unique_ptr<IViewContainerItem> Make(QelDataMan::MManagerEx* man) {
  return std::make_unique<T>(man);
}

}  // namespace

std::unique_ptr<IViewContainerItem> MakeViewItem(UINT viewId, QelDataMan::MManagerEx* man) {
  std::unique_ptr<IViewContainerItem> view;
  switch (viewId) {
    case 32782:
    case 33210:
    case 34351:
      view = Make<CFolderContentsWnd>(man);
      break;
    case 33207:
      view = Make<CFoldersView>(man);
      break;
    case 33000:
      view = Make<CThemeTopIconList>(man);
      break;
    case 33001:
      view = Make<CMindMapWnd>(man);
      break;
    default:
      // The query lists first, then the item-type lists.
      view = MakeQueryViewItem(viewId, man);
      // The first maker that returns a view wins, so an id known to two of them goes to the
      // earlier one.
      if (!view) view = MakeItemListView(viewId, man);
      if (!view) view = MakeVoxViewItem(viewId, man);
      if (!view) return nullptr;
      break;
  }
  // A title the view brings along stays. For the mini view 33307 the string of 33207 is loaded and
  // the part after its line feed becomes the title; a string without a line feed leaves the title
  // empty.
  if (view->GetTitle().IsEmpty()) {
    const CString text = CStringResource(static_cast<int>(ViewIds::GetViewTitleCmdID(viewId)));
    const int lf = text.Find(u'\n');
    if (lf >= 0) view->SetTitle(text.Mid(lf + 1));
  }
  return view;
}

std::unique_ptr<IViewContainerItem> CreateViewItem(HWND parent, UINT viewId, DWORD style, DWORD exStyle,
                                                   QelDataMan::MManagerEx* man) {
  std::unique_ptr<IViewContainerItem> view = MakeViewItem(viewId, man);
  if (!view) return nullptr;
  RECT rc{0, 0, 0, 0};
  HWND wnd = nullptr;
  // The window is created through the concrete class, so a new kind of view needs a branch here:
  // one that matches none gets no window, and the caller receives null. The rectangle is empty
  // because the size comes later, in the host from Layout.
  if (auto* list = dynamic_cast<MBaseListWnd*>(view.get())) {
    wnd = list->Create(parent, rc, nullptr, style, exStyle, viewId);
    if (auto* articles = dynamic_cast<CArticleListWnd*>(list); articles && wnd) articles->AcceptDrops();
  }
  else if (auto* map = dynamic_cast<CMindMapWnd*>(view.get()))
    wnd = map->Create(parent, rc, nullptr, style | WS_CLIPCHILDREN, exStyle, viewId);
  else if (auto* calendar = dynamic_cast<CCalendarViewWnd*>(view.get()))
    wnd = calendar->Create(parent, rc, nullptr, style | WS_CLIPCHILDREN, exStyle, viewId);
  else if (auto* icons = dynamic_cast<CThemeTopIconList*>(view.get()))
    wnd = icons->Create(parent, rc, nullptr, style | LVS_ICON | LVS_SHAREIMAGELISTS | LVS_ALIGNLEFT, exStyle, viewId);
  if (!wnd) return nullptr;
  return view;
}

std::unique_ptr<IViewContainerItem> CreateMiniViewItem(HWND parent, UINT viewId, DWORD style, DWORD exStyle,
                                                       QelDataMan::MManagerEx* man) {
  return CreateViewItem(parent, ViewIds::GetMiniViewID(viewId), style, exStyle, man);
}

// ---------------------------------------------------------------- the host

CViewHost::~CViewHost() { CloseView(); }

int CViewHost::CaptionHeight() const {
  // The text height is measured once, on the first call, and shared by all hosts; the edge is
  // asked for each time. A text height of 13 and an edge of 2 give 13 + 8 + 2 = 23.
  static int height = [] {
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, KelmirGUIPrimitives::GetSmCaptionFont());
    SIZE size{};
    ::GetTextExtentPoint32W(dc, u"X", 1, &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    return static_cast<int>(size.cy) + 8;
  }();
  return height + ::GetSystemMetrics(SM_CYEDGE);
}

// The new view and its window exist before m_view is touched, so a failure leaves the old page in
// place. False means either such a failure or a page equal to the current one; title is then left
// alone.
bool CViewHost::ShowPage(const MPageParms& parms, CString* title) {
  if (m_view && m_view->GetParams() == parms) return false;
  std::unique_ptr<IViewContainerItem> view =
      CreateViewItem(m_hWnd, parms.GetViewID(), WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP, WS_EX_STATICEDGE, m_man);
  if (!view) return false;
  std::unique_ptr<IViewContainerItem> previous = std::move(m_view);
  m_view = std::move(view);
  // Layout works on m_view, so it has to follow the swap, and Open then finds a window that has
  // its size. The title is read after Open, so one set there is the one returned.
  Layout();
  m_view->Open(parms);
  if (title) *title = m_view->GetTitle();
  ::ShowWindow(m_view->getWindow().m_hWnd, SW_SHOWNOACTIVATE);
  // The old object must outlive its window, which still sends it messages while being destroyed.
  if (previous && previous->getWindow().m_hWnd && ::IsWindow(previous->getWindow().m_hWnd))
    ::DestroyWindow(previous->getWindow().m_hWnd);
  previous.reset();
  return true;
}

// May be called repeatedly: after OnDestroy has closed the view, the destructor finds m_view empty
// and does nothing.
void CViewHost::CloseView() {
  if (!m_view) return;
  HWND wnd = m_view->getWindow().m_hWnd;
  if (wnd && ::IsWindow(wnd)) ::DestroyWindow(wnd);
  m_view.reset();
}

void CViewHost::SetCaption(const CString& text) {
  m_caption = text;
  // No background erase is asked for, since OnPaint redraws the whole caption band.
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CViewHost::Layout() {
  if (!m_hWnd || !m_view) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  if (rc.right <= 0 || rc.bottom <= 0) return;
  const int caption = CaptionHeight();
  ::MoveWindow(m_view->getWindow().m_hWnd, 0, caption, rc.right, rc.bottom > caption ? rc.bottom - caption : 0, TRUE);
}

LRESULT CViewHost::OnSize(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (wParam != SIZE_MINIMIZED) Layout();
  return 0;
}

LRESULT CViewHost::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  rc.bottom = CaptionHeight();
  // A vertical gradient from orange to a pale yellow under the title.
  const int h = rc.bottom > 0 ? rc.bottom : 1;
  for (int y = 0; y < rc.bottom; ++y) {
    // Integer steps from the top colour towards the bottom one, which is not quite reached because
    // y stays below h. With h = 23, row 0 is (238, 149, 21) and row 22 is (250, 226, 142).
    const int r = 238 + (251 - 238) * y / h, g = 149 + (230 - 149) * y / h, b = 21 + (148 - 21) * y / h;
    HBRUSH brush = ::CreateSolidBrush(RGB(r, g, b));
    RECT line{rc.left, y, rc.right, y + 1};
    ::FillRect(dc, &line, brush);
    ::DeleteObject(brush);
  }
  ::DrawEdge(dc, &rc, EDGE_ETCHED, BF_LEFT | BF_TOP | BF_RIGHT);
  HGDIOBJ old = ::SelectObject(dc, KelmirGUIPrimitives::GetSmCaptionFont());
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(0, 0, 0));
  RECT text{rc.left + 10, rc.top, rc.right, rc.bottom};
  ::DrawTextW(dc, m_caption.GetString(), m_caption.GetLength(), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CViewHost::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_view) ::SetFocus(m_view->getWindow().m_hWnd);
  return 0;
}

LRESULT CViewHost::OnCommand(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (m_view) {
    LRESULT result = 0;
    // The view's own message map gets the command first; what it does not handle goes on to the
    // default processing through handled = FALSE.
    if (m_view->getMessageMap().ProcessWindowMessage(m_view->getWindow().m_hWnd, msg, wParam, lParam, result, 0))
      return result;
  }
  handled = FALSE;
  return 0;
}

LRESULT CViewHost::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // A parent gets WM_DESTROY before its child windows are destroyed, so the view's window still
  // exists here and can be closed ahead of its object.
  CloseView();
  handled = FALSE;
  return 0;
}
