/*
 * Builds a window tree of nested splitters, fills it with panes, and routes refreshes, commands,
 * keys and selections among them. OnCreate makes the windows without sizes; OnSize and
 * PlaceContextSplitter give the splitters their stored positions once there is room, and OnDestroy
 * writes the sizes back. A splitter position of -1 means "not laid out yet", which keeps a first
 * layout from running twice. A pane that could not be made stays a null pointer, so the methods
 * test for it. m_membersShown and the waiting events together decide, in ApplyPaneModes, what the
 * right column shows.
 */
#include "quandel/ManagerViews.h"

#include <algorithm>
#include <cstdlib>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/html/PreviewWnd.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "quandel/ManagerProgram.h"
#include "quandel/MembersPane.h"
#include "quandel/MembersPaneWnd.h"
#include "quandel/QuandelBar.h"

namespace {

constexpr char16_t kRightSplitter[] = u"QuandelRightSplitter";
constexpr char16_t kBarSplitter[] = u"QuandelSplitter2";
constexpr char16_t kMembersSplitter[] = u"QuandelInstSplitter";
constexpr char16_t kPreviewSplitter[] = u"QuandelPreviewSplitter";
constexpr char16_t kContextSplitter[] = u"QuandelContextSplitter";
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr int kMargin = 5;

// The minimum serves both as the default and as the lower bound: with a minimum of 250, a missing
// value and a stored 120 both give 250, while 310 stays 310.
LONG Stored(const char16_t* name, LONG minimum) { return std::max<LONG>(ReadAppLong(u"Initial", name, minimum), minimum); }

// The position is left unset, so it stays at -1 until a layout sets it; OnSize and OnDestroy rely
// on that. False means the window was not made.
template <bool vertical>
bool MakeSplitter(WTL::CSplitterWindowT<vertical>& splitter, HWND parent, int minimum, DWORD style) {
  RECT rc{};
  if (!splitter.Create(parent, rc, nullptr, kChildStyle)) return false;
  splitter.m_cxyMin = minimum;
  splitter.m_bFullDrag = false;
  splitter.SetSplitterExtendedStyle(style);
  return true;
}

// The second pane's size: the client size less the position and the bar.
template <bool vertical>
LONG SecondPaneSize(WTL::CSplitterWindowT<vertical>& splitter) {
  RECT rc{};
  ::GetClientRect(splitter.m_hWnd, &rc);
  const LONG total = vertical ? rc.right : rc.bottom;
  // The reverse of the sum in OnSize that turns a stored size into a position. With a client size
  // of 1000, a position of 700, a bar of 4 and no edge, the second pane has 296.
  return total - splitter.m_xySplitterPos - splitter.m_cxySplitBar - splitter.m_cxyBarEdge;
}

}  // namespace

// The constructor and destructor are defined here because the header only forward-declares
// CMembersPaneWnd, and unique_ptr needs the complete type to delete it.
CManagerViewContainer::CManagerViewContainer() = default;

CManagerViewContainer::~CManagerViewContainer() = default;

LRESULT CManagerViewContainer::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  const LRESULT result = DefWindowProc();
  // Each splitter is the parent of a later one, so the order matters. Returning -1 from WM_CREATE
  // makes the window's creation fail.
  if (!MakeSplitter(m_navSplit, m_hWnd, kMinBarWidth, 0) ||
      !MakeSplitter(m_lowerSplit, m_navSplit.m_hWnd, kMinLowerHeight, SPLIT_BOTTOMALIGNED) ||
      !MakeSplitter(m_viewSplit, m_lowerSplit.m_hWnd, kMinRightWidth, SPLIT_RIGHTALIGNED) ||
      !MakeSplitter(m_contextSplit, m_lowerSplit.m_hWnd, kMinContextWidth, 0) ||
      !MakeSplitter(m_rightSplit, m_viewSplit.m_hWnd, kMinRightPane, SPLIT_PROPORTIONAL))
    return -1;
  RECT rc{};
  // The right column: the members pane over the pending events.
  auto members = std::make_unique<CMembersPaneWnd>();
  // Created without WS_VISIBLE, unlike the other panes: m_membersShown starts false, and
  // ApplyPaneModes shows the window when the stored choice asks for it.
  if (members->Create(m_rightSplit.m_hWnd, rc, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) {
    m_members = std::move(members);
    m_rightSplit.SetSplitterPane(SPLIT_PANE_TOP, m_members->m_hWnd, false);
  }
  QelDataMan::MManagerEx* man = GetManager();
  if (man) {
    // The object is made before its window; when the window fails the object goes too, so a
    // non-null m_events has had its window created.
    m_events = std::make_unique<CEventsPane>(*man);
    if (m_events->Create(m_rightSplit.m_hWnd, rc, nullptr, kChildStyle))
      m_rightSplit.SetSplitterPane(SPLIT_PANE_BOTTOM, m_events->m_hWnd, false);
    else
      m_events.reset();
  }
  m_host.Create(m_viewSplit.m_hWnd, rc, nullptr, kChildStyle);
  m_viewSplit.SetSplitterPanes(m_host.m_hWnd, m_rightSplit.m_hWnd, false);
  // The lower area: the context tree beside the preview.
  if (man) {
    m_context = std::make_unique<CContextTreePane>(*man);
    if (!m_context->Create(m_contextSplit.m_hWnd, rc, nullptr, kChildStyle)) m_context.reset();
    m_preview = std::make_unique<CPreviewPane>(*man);
    if (!m_preview->Create(m_contextSplit.m_hWnd, rc, nullptr, kChildStyle)) m_preview.reset();
  }
  // Either side may be null here, when there is no manager or a pane's window failed.
  m_contextSplit.SetSplitterPanes(m_context ? m_context->m_hWnd : nullptr, m_preview ? m_preview->m_hWnd : nullptr,
                                  false);
  m_lowerSplit.SetSplitterPanes(m_viewSplit.m_hWnd, m_contextSplit.m_hWnd, false);
  // The bar last: its page opens the first view.
  auto bar = std::make_unique<CQuandelBar>();
  // The hooks must be set before CreateBar, since the page that opens during that call already
  // uses them.
  bar->SetHooks(m_barHooks);
  if (bar->CreateBar(m_navSplit.m_hWnd)) {
    m_navSplit.SetSplitterPanes(bar->m_hWnd, m_lowerSplit.m_hWnd, false);
    // m_bar is still null while CreateBar runs, so a call that comes back into this container
    // meanwhile finds no bar and skips it.
    m_bar = std::move(bar);
  } else {
    // Without a bar the rest of the window takes the whole width.
    m_navSplit.SetSplitterPane(SPLIT_PANE_RIGHT, m_lowerSplit.m_hWnd, false);
    m_navSplit.SetSinglePaneMode(SPLIT_PANE_RIGHT);
  }
  return result;
}

// The panes' windows are destroyed while their objects live, then the objects go;
// each splitter's value is kept once a layout gave it one.
LRESULT CManagerViewContainer::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // WM_DESTROY reaches a parent before its children are destroyed, so the splitters can still be
  // measured. A position of -1 means no layout took place, and the stored value is left as it was.
  if (m_viewSplit.m_hWnd && m_viewSplit.m_xySplitterPos >= 0) {
    const LONG width = SecondPaneSize(m_viewSplit);
    // The sign carries m_membersShown: a column 220 wide is written as 220 when the members pane
    // is shown and as -220 when hidden. A width of zero could not carry a sign, so the minimum
    // replaces it.
    WriteAppLong(u"Initial", kRightSplitter, (width > 0 ? width : kMinRightWidth) * (m_membersShown ? 1 : -1));
  }
  // For a left or top pane the position is itself the pane's size, so it is written without
  // conversion.
  if (m_navSplit.m_hWnd && m_navSplit.m_xySplitterPos > 0)
    WriteAppLong(u"Initial", kBarSplitter, m_navSplit.m_xySplitterPos);
  if (m_rightSplit.m_hWnd && m_rightSplit.m_xySplitterPos > 0)
    WriteAppLong(u"Initial", kMembersSplitter, m_rightSplit.m_xySplitterPos);
  // Written only while the lower area is shown, so closing on a page without the preview keeps the
  // height stored earlier.
  if (m_lowerSplit.m_hWnd && m_lowerSplit.m_xySplitterPos > 0 && m_lowerShown) {
    const LONG height = SecondPaneSize(m_lowerSplit);
    if (height > 0) WriteAppLong(u"Initial", kPreviewSplitter, height);
  }
  if (m_contextSplit.m_hWnd && m_contextSplit.m_xySplitterPos > 0)
    WriteAppLong(u"Initial", kContextSplitter, m_contextSplit.m_xySplitterPos);
  if (m_bar && m_bar->m_hWnd && ::IsWindow(m_bar->m_hWnd)) ::DestroyWindow(m_bar->m_hWnd);
  m_bar.reset();
  m_host.CloseView();
  for (ATL::CWindow* pane : std::initializer_list<ATL::CWindow*>{m_members.get(), m_events.get(), m_context.get(),
                                                                 m_preview.get()})
    if (pane && pane->m_hWnd && ::IsWindow(pane->m_hWnd)) ::DestroyWindow(pane->m_hWnd);
  m_members.reset();
  m_events.reset();
  m_context.reset();
  m_preview.reset();
  // Leaves the message unhandled so that default processing still follows.
  handled = FALSE;
  return 0;
}

bool CManagerViewContainer::OpenView(const MPageParms& page) {
  if (!m_hWnd || !m_host.m_hWnd) return false;
  const bool opened = m_host.Open(page);
  // Read from whatever view is current after the call, even if Open returned false, so the lower
  // area matches the view on screen.
  if (const IViewContainerItem* view = m_host.Current())
    ShowLowerArea(view->GetParams().GetInterValueL(u"ShowPreview") != 0);
  PlaceContextSplitter();
  return opened;
}

// The context tree's stored width, once the lower area has a width to give it.
void CManagerViewContainer::PlaceContextSplitter() {
  // A position of 1 or more has already been placed, here or by the user's dragging, and must not
  // be overwritten by the stored one.
  if (!m_contextSplit.m_hWnd || m_contextSplit.m_xySplitterPos >= 1 || !m_lowerShown) return;
  RECT rc{};
  ::GetClientRect(m_contextSplit.m_hWnd, &rc);
  // Both panes need their minimum of 200, so below 400 nothing is set and a later OpenView tries
  // again.
  if (rc.right < 2 * kMinContextWidth) return;
  m_contextSplit.SetSplitterPos(Stored(kContextSplitter, kMinContextWidth));
}

void CManagerViewContainer::ShowLowerArea(bool show) {
  // The flag is kept even if the splitter has no window yet; PlaceContextSplitter and OnDestroy
  // read it.
  m_lowerShown = show;
  if (m_lowerSplit.m_hWnd) m_lowerSplit.SetSinglePaneMode(show ? SPLIT_PANE_NONE : SPLIT_PANE_TOP);
}

void CManagerViewContainer::Reload() {
  m_host.Reload();
  m_viewSplit.UpdateSplitterLayout();
}

void CManagerViewContainer::Refresh(MRefreshHint& hint) {
  if (IViewContainerItem* view = m_host.Current()) view->Refresh(&hint);
  if (m_events) m_events->List().Refresh(&hint);
  if (m_bar) m_bar->RefreshTree(&hint);
  if (m_preview) m_preview->Preview().Refresh(&hint);
  // Must follow the refresh of the events list: its first or last row may have just come or gone,
  // and that decides whether the right column shows.
  ApplyPaneModes();
}

void CManagerViewContainer::RefreshItem(MRefreshHint::Action action, long theme, long item) {
  if (IViewContainerItem* view = m_host.Current()) view->Refresh(action, theme, item);
  if (m_events) m_events->List().Refresh(action, theme, item);
  if (m_bar) m_bar->RefreshTree(action, theme, item);
  ApplyPaneModes();
}

HWND CManagerViewContainer::GetMembersPaneWnd() const { return m_members ? m_members->m_hWnd : nullptr; }

HWND CManagerViewContainer::GetMembersDialog() const { return m_members ? m_members->GetDialog() : nullptr; }

bool CManagerViewContainer::OnViewCommand(WPARAM wParam, LPARAM lParam) {
  // A command from a control of the frame (a toolbar button) reaches the panes as a
  // command alone, as a menu item's does: a pane reflects its own controls'
  // commands back to them, and would send the frame's button its own click.
  const HWND from = reinterpret_cast<HWND>(lParam);
  if (from && !::IsChild(m_hWnd, from)) lParam = 0;
  HWND focus = ::GetFocus();
  // IsChild is false for the window itself, hence the separate comparison. A null window or no
  // focus at all gives false.
  auto inside = [focus](HWND window) { return window && focus && (focus == window || ::IsChild(window, focus)); };
  // The members pane first, but only while the user works in it: its 32798 removes a
  // member, the list's removes a theme.
  HWND dialog = GetMembersDialog();
  // A non-null dialog can only come from an existing m_members, so the test also covers the
  // pointer used below.
  if (m_membersShown && inside(dialog)) {
    LRESULT result = 0;
    if (m_members->Pane()->ProcessWindowMessage(dialog, WM_COMMAND, wParam, lParam, result, 0)) return true;
  }
  if (m_events && inside(m_events->m_hWnd)) {
    LRESULT result = 0;
    if (m_events->ProcessWindowMessage(m_events->m_hWnd, WM_COMMAND, wParam, lParam, result, 0)) return true;
  }
  // The view is offered the command wherever the focus is, but only after the two panes that hold
  // the focus have declined it.
  IViewContainerItem* view = m_host.Current();
  LRESULT result = 0;
  if (view && m_host.CurrentWnd() &&
      view->getMessageMap().ProcessWindowMessage(m_host.CurrentWnd(), WM_COMMAND, wParam, lParam, result, 0))
    return true;
  // Then the navigation bar's page (the calendar's kinds).
  return m_bar && m_bar->OnPageCommand(wParam, lParam);
}

BOOL CManagerViewContainer::PreTranslateMessage(MSG* msg) {
  HWND view = m_host.CurrentWnd();
  // The view's answer is final, even FALSE: its messages are not offered to the bar or the dialog
  // below.
  if (view && (msg->hwnd == view || ::IsChild(view, msg->hwnd))) return m_host.Current()->PreTranslateMessage(msg);
  // Here FALSE is not final, and the message goes on to the tests below.
  if (m_bar && m_bar->Page() && m_bar->Page()->IsWindow() && ::IsChild(m_bar->m_hWnd, msg->hwnd))
    if (m_bar->Page()->PreTranslateMessage(msg)) return TRUE;
  HWND dialog = GetMembersDialog();
  if (dialog && m_membersShown && ::IsChild(dialog, msg->hwnd)) {
    // The Delete key goes to the control; the rest of the dialog keys to the dialog.
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam == VK_DELETE) return FALSE;
    // IsDialogMessageW dispatches what it processes, so a nonzero result tells the caller not to
    // dispatch the message again. Returning FALSE for Delete above leaves that key to normal
    // dispatch.
    return ::IsDialogMessageW(dialog, msg);
  }
  if (m_preview && (msg->hwnd == m_preview->Preview().m_hWnd || ::IsChild(m_preview->Preview().m_hWnd, msg->hwnd)))
    return m_preview->Preview().PreTranslateMessage(msg);
  return FALSE;
}

void CManagerViewContainer::ToggleMembersPane() {
  // Only the flag changes here; it reaches the settings in OnDestroy, as the sign of the right
  // column's width.
  m_membersShown = !m_membersShown;
  ApplyPaneModes();
}

void CManagerViewContainer::ReloadMembersMode() {
  if (m_members && m_members->Pane() && m_members->Pane()->m_hWnd) m_members->Pane()->ShowMode();
}

bool CManagerViewContainer::HasEvents() const { return m_events && m_events->List().Count() > 0; }

// Four cases: members and events show both halves; members alone, the top; events alone, the
// bottom; with neither, the outer splitter folds the whole column away, and the inner mode does
// not matter. Call this after any change to m_membersShown or to the events list.
void CManagerViewContainer::ApplyPaneModes() {
  if (m_members) ::ShowWindow(m_members->m_hWnd, m_membersShown ? SW_SHOW : SW_HIDE);
  const bool events = HasEvents();
  if (m_rightSplit.m_hWnd)
    m_rightSplit.SetSinglePaneMode(m_membersShown ? (events ? SPLIT_PANE_NONE : SPLIT_PANE_TOP) : SPLIT_PANE_BOTTOM);
  if (m_viewSplit.m_hWnd) m_viewSplit.SetSinglePaneMode(m_membersShown || events ? SPLIT_PANE_NONE : SPLIT_PANE_LEFT);
}

LRESULT CManagerViewContainer::OnPresence(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  HWND pane = GetMembersPaneWnd();
  return pane ? ::SendMessageW(pane, message, wParam, lParam) : 0;
}

LRESULT CManagerViewContainer::OnArticleSelected(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  const long item = static_cast<long>(wParam);
  // Message 1537 updates the tree and the preview, 1538 the preview alone. A selection that came
  // from the tree is not sent back to it.
  if (message == kMsgArticleSelected && lParam != CContextTreePane::kFromContextTree && m_context)
    m_context->Tree().Show(item);
  if (m_preview) m_preview->Preview().Show(item);
  return 0;
}

// A saved query for the find page; a file's query brings the frame forward.
LRESULT CManagerViewContainer::OnLoadSavedQuery(UINT message, WPARAM wParam, LPARAM, BOOL&) {
  if (!m_bar) return 0;
  if (message == kMsgLoadSavedQuery) {
    m_bar->LoadSavedQuery(static_cast<long>(wParam));
    return 0;
  }
  // wParam is a raw pointer, so the sender's text must stay valid until this handler has run.
  const auto* path = reinterpret_cast<const char16_t*>(wParam);
  if (!path) return 0;
  CWaitCursorScope wait;
  m_bar->LoadSavedQueryFile(CString(path));
  HWND frame = ::GetParent(m_hWnd);
  // SendMessageW returns only after the command was handled, so a hidden or minimized frame has
  // dealt with it before being brought to the foreground.
  if (frame && (!::IsWindowVisible(frame) || ::IsIconic(frame))) ::SendMessageW(frame, WM_COMMAND, 32840, 0);
  if (frame) ::SetForegroundWindow(frame);
  return 0;
}

LRESULT CManagerViewContainer::OnTreeThemeChanged(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_bar) m_bar->TreeThemeChanged();
  return 0;
}

// A sunken edge along the top: a shadow line over a highlight line.
LRESULT CManagerViewContainer::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  // BeginPaint validates the update region; without it and its matching EndPaint, WM_PAINT would
  // keep coming.
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // FillRect leaves out the bottom edge, so each rectangle is one pixel row: 0 for the shadow, 1
  // for the highlight. The margin in OnSize keeps the splitters off both.
  const RECT shadow{client.left, client.top, client.right, client.top + 1};
  const RECT highlight{client.left, client.top + 1, client.right, client.top + 2};
  ::FillRect(dc, &shadow, ::GetSysColorBrush(COLOR_BTNSHADOW));
  ::FillRect(dc, &highlight, ::GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CManagerViewContainer::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_host.m_hWnd) ::SetFocus(m_host.m_hWnd);
  return 0;
}

LRESULT CManagerViewContainer::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  if (!m_navSplit.m_hWnd) return 0;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  // An empty client area, as when minimized, must not disturb the positions.
  if (::IsRectEmpty(&rc)) return 0;
  ::InflateRect(&rc, -kMargin, -kMargin);
  // The margins take 10 from each direction: a width of 8 would give left 5 and right 3.
  if (rc.right <= rc.left || rc.bottom <= rc.top) return 0;
  ::MoveWindow(m_navSplit.m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
  m_navSplit.SetSplitterRect();
  if (m_navSplit.m_xySplitterPos == -1) {
    // First layout: the stored sizes.
    m_navSplit.SetSplitterPos(Stored(kBarSplitter, kMinBarWidth));
    // Measured only after the bar's position is set, because that gives this splitter its real
    // size.
    RECT lower{};
    ::GetClientRect(m_lowerSplit.m_hWnd, &lower);
    // The stored value is the lower pane's height, so it is turned into a position from the top: a
    // client height of 600, a stored 150 and a bar of 4 with no edge give 446.
    m_lowerSplit.SetSplitterPos(lower.bottom - Stored(kPreviewSplitter, kMinLowerHeight) - m_lowerSplit.m_cxySplitBar -
                                m_lowerSplit.m_cxyBarEdge);
    PlaceContextSplitter();
  }
  // The right column's first layout waits until the view has room beside it (the
  // frame may start smaller than its placed size).
  RECT view{};
  ::GetClientRect(m_viewSplit.m_hWnd, &view);
  // The default is negative, so with nothing stored the members pane starts hidden at the minimum
  // width.
  const LONG stored = ReadAppLong(u"Initial", kRightSplitter, -kMinRightWidth);
  const LONG wanted = std::max<LONG>(std::labs(stored), kMinRightWidth);
  // A stored -220 gives a wanted width of 220 and waits for a view area at least 400 wide. Until
  // then the position stays -1 and each later WM_SIZE tries again.
  if (m_viewSplit.m_xySplitterPos == -1 && view.right >= wanted + kMinRightWidth && view.bottom > 0) {
    m_membersShown = stored > 0;
    m_viewSplit.SetSplitterPos(view.right - wanted - m_viewSplit.m_cxySplitBar - m_viewSplit.m_cxyBarEdge);
    m_rightSplit.SetSplitterPos(Stored(kMembersSplitter, kMinMembersHeight));
    // Needs m_membersShown as just read from the sign.
    ApplyPaneModes();
  }
  return 0;
}
