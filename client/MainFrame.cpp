/*
 * Runs the client's main window: it builds the bars, the status bar and the view, shows one theme
 * at a time and passes messages on to the view, the article windows and the background manager.
 * OpenTheme and OpenThemeFile both leave the old theme through CloseThemeState and finish in
 * OnThemeOpened; m_themeId, m_themeFile and m_readOnly then decide what is offered. Keys go
 * through PreTranslateMessage, commands through OnCommand to RunCommand, and changes through
 * Refresh. Slow or repeated work waits for timers handled in OnTimer. The theme's layout has to be
 * saved while that theme is still the manager's current one.
 */
#include "client/MainFrame.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ArticleListWnd.h"
#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/DocFetch.h"
#include "client/ShareCmd.h"
#include "client/FrameKeys.h"
#include "client/ViewInit.h"
#include "client/WaitDlg.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/bars/ChevronMenu.h"
#include "kelmirshare/controls/bars/ReBarEx.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/dialogs/FetchErrorDlg.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/ProgramIcon.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/DocumentInKelmir.h"
#include "kelmirshare/services/ListServices.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/kernel/Kernel.h"
#include "platform/win/Accelerator.h"
#include "platform/win/Menu.h"

using QelDataMan::MManagerEx;

namespace {

constexpr UINT kRebarId = 0xE801;
constexpr UINT kCmdBarId = 0xE802;
constexpr UINT kToolbarId = 0xE800;
constexpr UINT kStatusId = 18;
constexpr UINT kViewId = 59648;
// The dwData value by which OnCopyData knows a view-init document; data with another value is
// ignored.
constexpr DWORD kViewInitCode = 13;
// Milliseconds between the arrival of a view-init document and its run; each new document starts
// the wait again.
constexpr UINT kViewInitDelay = 500;
constexpr UINT kThemeTopView = 33000;
constexpr UINT kOnHoldButton = 34363;
constexpr UINT kBrokenLinksView = 33600;
constexpr UINT kSyncProblemsView = 33005;
// The two ends of an unbroken range: RunCommand takes every id from 34249 to 34252 as a calendar
// type, so the ids between them must stay calendar commands.
enum : UINT { kCalendarDay = 34249, kCalendarMonth = 34252 };
// WM_CLOSE with this wParam closes without the sync of waiting items (the retry after
// document fetches, which asked already).
constexpr WPARAM kCloseWithoutSync = 13;
constexpr UINT kSyncNeededWarning = 1109;
constexpr UINT kClosingWaitText = 2287;

// The main toolbar as far as this program has its commands; 34236 keeps the search
// box's place.
constexpr ToolBarEx::TextButton kToolButtons[] = {
    {34137, ToolBarEx::TextButton::lblAlways, true, false, 0},
    {32795, ToolBarEx::TextButton::lblAlways, true, false, 0},
    {0, ToolBarEx::TextButton::lblNever, false, false, 8},
    {32776, ToolBarEx::TextButton::lblAlways, false, false, 0},
    {32777, ToolBarEx::TextButton::lblWhenShort, false, false, 0},
    {59395, ToolBarEx::TextButton::lblWhenShort, false, false, 0},
    {33000, ToolBarEx::TextButton::lblWhenShort, false, false, 0},
    {0, ToolBarEx::TextButton::lblNever, false, false, 8},
    // Publishing is offered only in a local theme that may be written.
    {34098, ToolBarEx::TextButton::lblAlways, false, true, 0},
    {34260, ToolBarEx::TextButton::lblAlways, true, true, 0},
    {34363, ToolBarEx::TextButton::lblAlways, true, true, 0},
    {32773, ToolBarEx::TextButton::lblAlways, true, true, 0},
    {34207, ToolBarEx::TextButton::lblAlways, true, true, 0},
    {34375, ToolBarEx::TextButton::lblNever, false, false, 8},
    // The report of the list the page shows.
    {34010, ToolBarEx::TextButton::lblWhenShort, false, false, 0},
    {34236, ToolBarEx::TextButton::lblNever, false, false, 160},
    {32782, ToolBarEx::TextButton::lblWhenShort, true, false, 0},
    // The calendar's day, work week, week and month, shown while the calendar is shown.
    {34253, ToolBarEx::TextButton::lblNever, false, true, 8},
    {34249, ToolBarEx::TextButton::lblAlways, false, true, 0},
    {34250, ToolBarEx::TextButton::lblAlways, false, true, 0},
    {34251, ToolBarEx::TextButton::lblAlways, false, true, 0},
    {34252, ToolBarEx::TextButton::lblAlways, false, true, 0},
};

// Menus, accelerators and the logo's animation are loaded from the shared base module's resources,
// not from the program's own.
HINSTANCE Resources() { return GetShareBaseModule().GetResourceInstance(); }

// The document fetches of the process (DocFetch.h); tests may put probes in their place.
bool AnyFetch() { return !NoFetchRunning(); }
void CancelFetches() { CancelAllFetches(); }
bool (*g_fetchRunning)() = AnyFetch;
void (*g_fetchCancel)() = CancelFetches;

// KelmirOpenThemeMutex held for the time of one opening. A mutex left by a process
// that died counts as taken (WAIT_ABANDONED hands it over).
class ThemeMutex {
 public:
  // If the mutex cannot be created, or the wait runs out, m_owned stays false and the opening goes
  // on without holding it; Release then has only the handle, if there is one, to close.
  ThemeMutex() : m_handle(::CreateMutexW(nullptr, FALSE, Kelmir::kOpenThemeMutex)) {
    if (!m_handle) return;
    const DWORD r = ::WaitForSingleObject(m_handle, Kelmir::kOpenThemeMutexWait);
    m_owned = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  }
  ~ThemeMutex() { Release(); }
  // May be called early and again by the destructor: both members are reset, so the second call
  // does nothing. The mutex is released before its handle is closed, since closing alone does not
  // give up ownership.
  void Release() {
    if (m_owned) ::ReleaseMutex(m_handle);
    m_owned = false;
    if (m_handle) ::CloseHandle(m_handle);
    m_handle = nullptr;
  }

 private:
  HANDLE m_handle;
  bool m_owned = false;
};

void BringForward(HWND wnd) {
  // A minimised window does not come back by being made the foreground window, so it is restored
  // first.
  if (::IsIconic(wnd)) ::ShowWindow(wnd, SW_RESTORE);
  ::SetForegroundWindow(wnd);
}

}  // namespace

CMainFrame::CMainFrame() = default;

HWND CMainFrame::GetCloseWaitWindow() const { return m_closeWait ? m_closeWait->m_hWnd : nullptr; }

CMainFrame::~CMainFrame() {
  // The window is destroyed here, while the members that OnDestroy works with still exist.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  if (m_menu) ::DestroyMenu(m_menu);
}

void CMainFrame::SetFetchProbe(bool (*running)(), void (*cancel)()) {
  // Each pointer is replaced on its own, and null puts the process's own function back, so a call
  // with two nulls undoes a probe.
  g_fetchRunning = running ? running : AnyFetch;
  g_fetchCancel = cancel ? cancel : CancelFetches;
}

HWND CMainFrame::CreateFrame(const RECT& rc, WTL::CMessageLoop* loop) {
  // Set before Create, because WM_CREATE is handled inside that call and OnCreate adds this frame
  // to the loop as message filter and idle handler.
  m_loop = loop;
  KelmirWnds::RegisterRemoteMessages();
  CString title = CStringResource(128);
  RECT r = rc;
  return Create(nullptr, r, title.IsEmpty() ? u"Kelmir" : title.GetString(),
                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
}

// ---------------------------------------------------------------- creation and layout

LRESULT CMainFrame::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  KelmirShare::ShowProgramIcon(m_hWnd, "kelmir");
  m_floats.SetManager(Kelmir::GetManager());
  // The rebar comes before the bars because the command bar, the search box and the logo are
  // created as its children. The command bar and the search box fall back to the frame as parent
  // when there is no rebar; the logo is then left out.
  m_rebar = ::CreateWindowExW(0, REBARCLASSNAMEW, u"",
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | RBS_VARHEIGHT |
                                  RBS_BANDBORDERS | RBS_AUTOSIZE | CCS_NODIVIDER | CCS_NOPARENTALIGN,
                              0, 0, 0, 0, m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kRebarId)), nullptr,
                              nullptr);
  m_menu = ::LoadMenuW(Resources(), MAKEINTRESOURCEW(128));
  m_cmdBar.Create(m_rebar.m_hWnd ? m_rebar.m_hWnd : m_hWnd);
  if (m_cmdBar.m_hWnd) ::SetWindowLongPtrW(m_cmdBar.m_hWnd, GWLP_ID, kCmdBarId);
  if (m_menu) m_cmdBar.AttachMenu(m_menu);
  CreateToolBar();
  // The search box lies over a button of the main toolbar or of the shortcut bar,
  // whichever holds it: a child of the rebar that holds both (a window keeps its
  // parent for its life).
  m_search.Create(m_rebar.m_hWnd ? m_rebar.m_hWnd : m_hWnd);
  // Adds a bar as a band, or does nothing without a rebar or a child window. The band's height
  // comes from the bottom of the bar's first button, but is at least 24: a bottom of 30 gives 30,
  // one of 22 gives 24. A bar without buttons leaves the rectangle at zero and also gets 24.
  auto addBand = [this](HWND child, UINT id, bool newRow) {
    if (!m_rebar.m_hWnd || !child) return;
    RECT rc{};
    ::SendMessageW(child, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc));
    REBARBANDINFOW band{};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_ID;
    band.fStyle = (newRow ? RBBS_BREAK : 0) | ToolBarEx::ChevronStyleFor(child);
    band.hwndChild = child;
    band.cyMinChild = static_cast<UINT>(rc.bottom > 24 ? rc.bottom : 24);
    band.wID = id;
    m_rebar.InsertBand(-1, &band);
  };
  m_shortcuts.Create(m_rebar.m_hWnd, m_hWnd, Kelmir::GetManager());
  if (m_rebar.m_hWnd) m_logo.Create(m_rebar.m_hWnd, Resources(), KelmirOnWeb::GetWebSiteRoot());
  // The order of insertion is the order on screen: the command bar and the logo share the first
  // row, then the toolbar and the shortcut bar each begin a new row.
  addBand(m_cmdBar.m_hWnd, kCommandBand, false);
  if (m_logo.m_hWnd) {
    // The logo keeps its size at the end of the command bar's row; its band has no id.
    REBARBANDINFOW band{};
    band.cbSize = sizeof band;
    // RBBIM_ID is left out on purpose of the mask: GetLayoutDocument skips bands whose id is 0, so
    // the logo never enters a theme's stored layout.
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE;
    band.fStyle = RBBS_FIXEDSIZE | RBBS_FIXEDBMP;
    band.hwndChild = m_logo.m_hWnd;
    band.cxMinChild = CLogoLink::kMinWidth;
    band.cyMinChild = CLogoLink::kMinHeight;
    m_rebar.InsertBand(-1, &band);
  }
  addBand(m_toolbar.m_hWnd, kToolbarBand, true);
  addBand(m_shortcuts.GetToolBar(), kShortcutBand, true);
  // The shortcut bar shows for a theme that has shortcuts (or as the user left it).
  CReBarCtrlEx(m_rebar.m_hWnd).ShowBand(kShortcutBand, false);
  CReBarCtrlEx layout(m_rebar.m_hWnd);
  // Applied once all the bands are in, since a stored layout can only arrange bands that exist.
  // OnDestroy writes the string under the same section and key.
  if (layout.m_hWnd) layout.LoadSerialize(ReadAppString(u"Initial", u"ReBarLayout", u""));

  m_status.Create(m_hWnd, kStatusId);
  m_progress = ::CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | PBS_SMOOTH, 0, 0, 0, 0, m_status.m_hWnd,
                                 nullptr, nullptr, nullptr);
  // Hands out a pointer to the member itself, so OnDestroy has to take it back with DeInit before
  // the frame goes away.
  if (m_progress.m_hWnd) SharedProgressBar::CProgress::Init(&m_progress);
  m_view.SetManager(Kelmir::GetManager());
  m_view.Create(m_hWnd, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, kViewId);

  UIAddToolBar(m_toolbar.m_hWnd);
  // The toolbar and the status bar start out shown, and their menu checks agree with that;
  // LoadThemeLayout sets both again for each theme.
  UISetCheck(59392, 1);
  UISetCheck(59393, 1);
  // The local help is offered for installing only while it is not there.
  UIEnable(34254, !KelmirHelp::IsLocalKelmirHelpPresent());
  // Without a loop the frame gets neither filtered keys nor idle updates; OnDestroy tests the same
  // pointer before it takes the registrations back.
  if (m_loop) {
    m_loop->AddMessageFilter(this);
    m_loop->AddIdleHandler(this);
  }
  m_accel = ::LoadAcceleratorsW(Resources(), MAKEINTRESOURCEW(128));
  // Made before UpdateThemeModeCommands runs, because that method registers or unregisters the
  // drop target according to the theme.
  m_drops = std::make_unique<CFrameDropTarget>();
  UpdateThemeModeCommands();
  UpdateCalendarButtons();
  UpdateLayout();
  return 0;
}

void CMainFrame::CreateToolBar() {
  ToolBarEx::CreateTextToolBar(m_toolbar, m_hWnd, m_rebar.m_hWnd, kToolbarId, kToolButtons,
                               static_cast<int>(std::size(kToolButtons)));
}

// Lays the search box over the button that keeps its place. The box does not move with the
// toolbar's buttons by itself, so this has to run after every change that can shift them: a new
// layout, a button hidden or shown, a band switched on or off.
void CMainFrame::PlaceSearchBox() {
  if (!m_toolbar.m_hWnd || !m_search.m_hWnd) return;
  // A read-only theme loses the box, its place and the search button together, and the rest of the
  // placing is skipped.
  if (m_readOnly && HasTheme()) {
    m_toolbar.HideButton(34236, TRUE);
    m_toolbar.HideButton(32782, TRUE);
    ::ShowWindow(m_search.m_hWnd, SW_HIDE);
    return;
  }
  // With the shortcut bar shown the search box goes there (in place of its first
  // button) and the main toolbar's search goes.
  CReBarCtrlEx rebar(m_rebar.m_hWnd);
  const bool shortcuts = rebar.m_hWnd && rebar.FindByID(kShortcutBand) >= 0 && rebar.IsVisibleBandByID(kShortcutBand);
  m_toolbar.HideButton(34236, shortcuts);
  m_toolbar.HideButton(32782, shortcuts);
  if (shortcuts)
    m_search.PutToToolbar(m_shortcuts.GetToolBar(), CShortcutBar::kSearchBoxPlace);
  else
    m_search.PutToToolbar(m_toolbar.m_hWnd, 34236);
  // Above the bar it lies on, and shown only while that bar is.
  const bool shown = shortcuts || (rebar.m_hWnd && rebar.IsVisibleBandByID(kToolbarBand));
  ::SetWindowPos(m_search.m_hWnd, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void CMainFrame::UpdateLayout(BOOL) {
  if (!m_hWnd) return;
  // The bars are laid out first and the search box last, because its place is taken from a button
  // whose position is only final after the layout.
  LayoutFrameBars(m_hWnd, m_rebar.m_hWnd, m_status.m_hWnd, m_view.m_hWnd);
  m_status.UpdateLayout();
  PlaceSearchBox();
}

LRESULT CMainFrame::OnSize(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Windows sends SIZE_RESTORED for plain resizing too, not only after a minimise, so ShowAll may
  // be called for windows that are already shown.
  if (wParam == SIZE_RESTORED) m_floats.ShowAll(true);
  UpdateLayout();
  return 0;
}

LRESULT CMainFrame::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (!KelmirShare::IsAcceptFocusMainWnd()) return 0;
  // The remembered window is used up by the exchange, so it gets the focus back once. It may have
  // been destroyed, hidden or disabled in the meantime, hence the tests; the view takes the focus
  // in those cases.
  HWND kept = std::exchange(m_focusKeeper, nullptr);
  if (kept && ::IsWindow(kept) && ::IsChild(m_hWnd, kept) && ::IsWindowVisible(kept) && ::IsWindowEnabled(kept))
    ::SetFocus(kept);
  else if (m_view.m_hWnd)
    ::SetFocus(m_view.m_hWnd);
  return 0;
}

LRESULT CMainFrame::OnActivate(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    HWND focus = ::GetFocus();
    // Taken while the frame is being deactivated, when GetFocus still names the child that has the
    // keyboard. OnSetFocus gives the focus back to it. A focus outside the frame's children clears
    // the memory.
    m_focusKeeper = focus && ::IsChild(m_hWnd, focus) ? focus : nullptr;
  }
  // The default handling of activation still has to run; the handler only looks on.
  handled = FALSE;
  return 0;
}

// ---------------------------------------------------------------- layout document

CString CMainFrame::GetLayoutDocument() const {
  // Writes only which bars are visible, for storing with a theme. The rebar's full arrangement is
  // one string for the whole program, written in OnDestroy.
  XMLWrite::CXMLWriteString xml;
  xml.OpenTag(u"FrameLayoutPersist");
  xml.OpenTag(u"ReBar");
  CReBarCtrlEx rebar(m_rebar.m_hWnd);
  const int count = rebar.m_hWnd ? static_cast<int>(rebar.GetBandCount()) : 0;
  for (int i = 0; i < count; ++i) {
    const UINT id = rebar.GetBandID(i);
    // Bands without an id and the command bar are left out, so a layout written here never carries
    // an instruction to hide the menu.
    if (id == 0 || id == kCommandBand) continue;
    xml.OpenTag(u"Band");
    xml.WriteElement(u"ID", static_cast<LONG>(id));
    xml.WriteElement(u"Visible", rebar.IsVisibleBand(i) ? u"true" : u"false");
    xml.CloseTag(u"Band");
  }
  xml.CloseTag(u"ReBar");
  xml.OpenTag(u"StatusBar");
  xml.WriteElement(u"Visible", HasVisibleStyle(m_status.m_hWnd) ? u"true" : u"false");
  xml.CloseTag(u"StatusBar");
  xml.CloseTag(u"FrameLayoutPersist");
  return CString(xml.m_strXML.c_str());
}

void CMainFrame::ApplyLayoutDocument(const CString& text) {
  try {
    CXMLParseString reader(static_cast<const char16_t*>(text));
    reader.parse();
    // The document's first node must be FrameLayoutPersist; with another root the bars stay as
    // they are.
    const XMLParse::XMLNode& root = reader.m_root.getChild(0);
    if (root.name != u"FrameLayoutPersist") return;
    for (const XMLParse::XMLNode& part : root.children) {
      if (part.name == u"ReBar") {
        CReBarCtrlEx rebar(m_rebar.m_hWnd);
        for (const XMLParse::XMLNode& band : part.children) {
          if (band.name != u"Band") continue;
          LONG id = 0;
          band.getChild(u"ID") >> id;
          // Only the exact text "true" shows a band; other text hides it.
          const bool visible = band.getChild(u"Visible").value == u"true";
          // An id that no band of this rebar has is passed over. For known bands the menu check is
          // set along with the visibility, or the next toggle would show a check that disagrees
          // with the bar.
          if (rebar.m_hWnd && rebar.FindByID(static_cast<UINT>(id)) >= 0) {
            rebar.ShowBand(static_cast<UINT>(id), visible);
            if (static_cast<UINT>(id) == kToolbarBand) UISetCheck(59392, visible ? 1 : 0);
            if (static_cast<UINT>(id) == kShortcutBand) UISetCheck(34360, visible ? 1 : 0);
          }
        }
      } else if (part.name == u"StatusBar") {
        const bool visible = part.getChild(u"Visible").value == u"true";
        if (m_status.m_hWnd) ::ShowWindow(m_status.m_hWnd, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
        UISetCheck(59393, visible ? 1 : 0);
      }
    }
  } catch (...) {
    // What was applied stays.
    LogCaughtError("the frame's stored layout");
  }
  UpdateLayout();
}

void CMainFrame::SaveThemeLayout() {
  // Read-only themes are never written to, and without a theme there is nothing to store the
  // layout in.
  if (!HasTheme() || m_readOnly) return;
  try {
    QelDataMan::MThemeExPtr theme = Kelmir::GetManager()->GetCurrentTheme();
    if (!theme.get()) return;
    // Setting 71 holds the layout document; LoadThemeLayout reads the same number.
    theme->SetSetting(71, GetLayoutDocument());
    m_shortcuts.Save();
    if (m_search.m_hWnd) CThemeOptions(*theme).SetFindHistory(m_search.m_hWnd);
  } catch (...) {
    // The error is only logged, so a theme that cannot store its layout can still be left or
    // closed.
    LogCaughtError("storing the theme's layout");
  }
}

void CMainFrame::LoadThemeLayout() {
  // Declared outside the try so that a failed read leaves it empty and the default layout below is
  // used.
  CString stored;
  try {
    QelDataMan::MThemeExPtr theme = Kelmir::GetManager()->GetCurrentTheme();
    if (theme.get()) {
      stored = theme->GetSetting(71);
      if (m_search.m_hWnd) CThemeOptions(*theme).GetFindHistory(m_search.m_hWnd);
    }
  } catch (...) {
    LogCaughtError("reading the theme's layout");
  }
  // Has to come before the default layout, which asks whether the theme has any shortcut buttons.
  m_shortcuts.Load();
  if (!stored.IsEmpty()) {
    ApplyLayoutDocument(stored);
  } else {
    // The layout of a theme that has none stored: toolbar and status bar shown, the shortcut bar
    // only when it has buttons. The checks of the three commands are set to match.
    CReBarCtrlEx(m_rebar.m_hWnd).ShowBand(kToolbarBand, true);
    const bool shortcuts = !m_shortcuts.GetButtons().empty();
    CReBarCtrlEx(m_rebar.m_hWnd).ShowBand(kShortcutBand, shortcuts);
    UISetCheck(34360, shortcuts ? 1 : 0);
    if (m_status.m_hWnd) ::ShowWindow(m_status.m_hWnd, SW_SHOWNOACTIVATE);
    UISetCheck(59392, 1);
    UISetCheck(59393, 1);
    UpdateLayout();
  }
}

// ---------------------------------------------------------------- themes

long CMainFrame::GetShownThemeId() const { return m_themeFile || !HasTheme() ? -1 : m_themeId; }

// Ends an attempt to open that led to no theme here, and gives 0 as OpenTheme's answer. A window
// still starting has nothing to show and destroys itself, after calling Quandel::Show unless
// another window was brought forward. A window already in use stays as it is and reports only a
// missing theme.
int CMainFrame::LeaveUnopened(HWND other, bool missing) {
  if (other) BringForward(other);
  if (m_starting) {
    if (!other) Quandel::Show();
    DestroyWindow();
    return 0;
  }
  if (missing) ShowInfo(m_hWnd, 1025);
  return 0;
}

// Answers 1 when the theme is shown here, 0 when it is not, and -1 when the user cancelled the
// question about changed articles. An id of 0 asks for the last used theme and -1 for none.
int CMainFrame::OpenTheme(long themeId, bool askFirst) {
  CWaitCursorScope wait;
  MManagerEx* man = Kelmir::GetManager();
  if (!man) return 0;
  // What waits for a sync goes before the theme is left (when working online).
  SyncIfPending(!(UIGetState(34261) & UPDUI_CHECKED));
  // With no stored value an id of 0 becomes -1, and the next test then keeps the open theme or
  // leaves unopened.
  if (themeId == 0) themeId = ReadAppLong(u"Themes", u"LastUsed", -1);
  if (themeId == -1) {
    if (HasTheme()) return 1;
    return LeaveUnopened(nullptr, false);
  }
  try {
    // Taken before the search for another window, so that looking for the theme's window and
    // claiming the theme cannot be interleaved with the same steps in a second process.
    ThemeMutex mutex;
    QelDataMan::MThemeExPtr theme = man->GetThemes()->Read(themeId);
    if (HWND other = Kelmir::FindThemeWindow(themeId, m_hWnd)) return LeaveUnopened(other, false);
    if (!theme.get()) return LeaveUnopened(nullptr, true);
    if (themeId == m_themeId && !m_themeFile) {
      BringForward(m_hWnd);
      return 1;
    }
    // Asked before anything of the present theme is closed, so a cancel leaves it open with its
    // windows and page.
    if (!QuerySaveArticleWindows()) return -1;
    // The layout is stored through the manager's current theme, so it must be written before Login
    // changes which theme that is. CloseThemeState likewise needs the old m_themeId.
    SaveThemeLayout();
    CloseThemeState();
    man->Login(themeId, true);
    // Known to other processes from here on; the mutex is held until then, so a
    // second client starting for the same theme at once finds this window.
    m_themeId = themeId;
    // Set before the mutex is released: GetShownThemeId answers -1 while this is true, and another
    // process asking for the shown theme would not recognise this window.
    m_themeFile = false;
    mutex.Release();
    QelDataMan::MThemeExPtr current = man->GetCurrentTheme();
    if (current.get()) current->SetSetting(12, CString());
    ReadInviteState();
    Quandel::NotifyThemeUsed(themeId);
    DeleteDocAtShutDown::AddTheme(*man, themeId);
    // Opens the theme's first page, so it has to run before the test below that asks which view is
    // current.
    OnThemeOpened();
    // The broken-links view first asks the user to mend the links: no start-up work
    // (tip, theme notices, daily sync). The background manager must know the window all
    // the same, or it never hears of the working state and the themes' changes.
    if (m_view.GetCurrentViewPage() && m_view.GetCurrentViewPage()->GetViewID() == kBrokenLinksView)
      Quandel::RegKelmirWnd(m_hWnd);
    else
      SetTimer(kStartupTimer, 1000);
    // This timer and the next fire once: OnTimer kills each before doing its work. The delay lets
    // the window appear before the counters are queried.
    SetTimer(kSyncInfoTimer, 1000);
    SetTimer(kOnlineTimer, 1000);
    SetThemeTitle();
    if (::IsIconic(m_hWnd)) ::ShowWindow(m_hWnd, ::IsZoomed(m_hWnd) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    BringForward(m_hWnd);
    return 1;
  } catch (const mySTL::Error&) {
    return 0;
  }
}

// Opens a theme from a file instead of by id. There is no search for another window and no notice
// to the background manager; m_themeFile keeps it so afterwards, since GetShownThemeId then
// answers -1 and Refresh and UpdateSyncInfo stay away from the manager's synchronisation.
bool CMainFrame::OpenThemeFile(const CString& path) {
  MManagerEx* man = Kelmir::GetManager();
  if (!man) return false;
  // Runs while m_themeId and m_themeFile still describe the theme being left, because it removes
  // that theme's sync task by them.
  CloseThemeState();
  try {
    man->Open(path);
    m_floats.CloseAll();
    QelDataMan::MThemeExPtr theme = man->GetCurrentTheme();
    if (!theme.get()) QelDataMan::ThrowDataMan(12009);
    m_themeId = theme->GetThemeID();
    m_themeFile = true;
    m_inviteState = false;
    OnThemeOpened();
    SetThemeTitle();
    return true;
  } catch (const mySTL::Error&) {
    // The former theme is closed by now, so a failure ends with no theme at all, and the commands
    // are updated to match.
    m_themeId = -1;
    m_themeFile = false;
    UpdateThemeModeCommands();
    ShowInfo(m_hWnd, 1025);
    return false;
  }
}

// Brings the theme to the front wherever it is shown, and opens it here when no other window has
// it.
HWND CMainFrame::ActivateThemeWindow(long themeId) {
  {
    // The inner block ends this hold before OpenTheme takes the mutex itself. A Windows mutex
    // counts repeated holds by one thread, so an outer hold would keep other processes waiting
    // even after OpenTheme's early release.
    ThemeMutex mutex;
    if (HWND other = Kelmir::FindThemeWindow(themeId, m_hWnd)) {
      BringForward(other);
      return other;
    }
  }
  OpenTheme(themeId, false);
  return m_hWnd;
}

// Builds the caption from the theme's title, or its name when the title is empty, followed by
// string 1510. Without a theme the caption is string 128 alone. The read-only note in brackets is
// added only for a theme opened from a file.
void CMainFrame::SetThemeTitle() {
  CString title = CStringResource(128);
  try {
    QelDataMan::MThemeExPtr theme = Kelmir::GetManager()->GetCurrentTheme();
    if (theme.get()) {
      title = theme->GetTitle();
      if (title.IsEmpty()) title = theme->GetName();
      title += CString(CStringResource(1510));
      if (m_themeFile && OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode())
        title += u" (" + CString(CStringResource(2067)) + u")";
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("the frame's title");
  }
  SetWindowText(title);
}

void CMainFrame::OnThemeOpened() {
  // What was kept of the theme shown before (or of this one before it was left).
  RoleCache::Clear();
  SyncNeedItemsCahce::Clear();
  OpenedThemeGlobalCache::GetCache().Clean();
  // Read after the caches are emptied, or it could be the mode of the theme left before. It must
  // also be known before the layout is loaded, because PlaceSearchBox hides the search box by it.
  m_readOnly = OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode();
  LoadThemeLayout();
  OpenFirstPage();
  try {
    UpdateThemeModeCommands();
  } catch (const mySTL::Error&) {
    ShowInfo(m_hWnd, 1025);
  }
}

void CMainFrame::OpenFirstPage() {
  // Documents whose files are gone, then items the server refused, come before the
  // theme's top page: the user sees first what needs mending.
  UINT first = kThemeTopView;
  // The variable changes only after a count has come back above zero, so a failing query leaves
  // the top page chosen.
  try {
    if (Kelmir::GetManager() && CVyxManLight::ExecQueryCount(*Kelmir::GetManager(), qcdBrokenLinks, 0) > 0)
      first = kBrokenLinksView;
    else if (Kelmir::GetManager() && CVyxManLight::ExecQueryCount(*Kelmir::GetManager(), qcdSyncProblem, 0) > 0)
      first = kSyncProblemsView;
  } catch (const mySTL::Error&) {
    LogCaughtError("the first page of the theme");
  }
  // Reset is told whether the top page is wanted; one of the two repair pages is opened in a
  // second step.
  m_view.Reset(first == kThemeTopView);
  if (first != kThemeTopView) m_view.OpenView(first);
}

// Leaves the present theme without asking about changed articles; OpenTheme puts that question
// before it comes here. Both ways of opening call this before the manager moves to the next theme.
void CMainFrame::CloseThemeState() {
  // Walks over consecutive timer ids, so it depends on their order in the enumeration. A timer
  // left running would do its work on the theme opened next.
  for (UINT_PTR t = kStartupTimer; t <= kOnlineTimer; ++t) KillTimer(t);
  m_autoSyncRunning = false;
  m_floats.CloseAll();
  m_view.CloseCurrentView();
  // A theme file has no sync task under its id, so only a theme opened by id has one removed.
  if (HasTheme() && !m_themeFile) Quandel::AGRemoveLockSyncTask(m_themeId);
  OpenedThemeGlobalCache::GetCache().Clean();
}

// Answers whether the caller may go on. No lets the changes go, Yes gives the result of the
// saving, and Cancel stops the caller.
bool CMainFrame::QuerySaveArticleWindows() {
  if (!m_floats.IsAnyModified()) return true;
  // The article windows are hidden while the question stands and come back before the answer is
  // acted on, so they are there again if the user cancels.
  m_floats.SetHidden(true);
  const int answer = ShowQuestionBtnType(m_hWnd, MB_YESNOCANCEL | MB_ICONQUESTION, 2142);
  m_floats.SetHidden(false);
  if (answer == IDCANCEL) return false;
  if (answer == IDYES) return m_floats.SaveAllModified();
  return true;
}

// Works out whether inviting is offered. Role administration is required; beyond that only a theme
// with the mobility flag and without the business flag is refused. Both flags, the business flag
// alone, or neither of them allow it.
void CMainFrame::ReadInviteState() {
  m_inviteState = false;
  QelDataMan::MManagerEx* man = Kelmir::GetManager();
  if (!man || !HasTheme()) return;
  QelDataMan::MThemeExPtr current = man->GetCurrentTheme();
  // Inviting needs role administration, and a theme whose flags allow it.
  m_inviteState = current.get() && (current->GetType() & QelDataMan::stIsRoleAdmin) &&
                  ((current->GetFlags() & QelDataMan::gfBusinessThemeType) ||
                   !(current->GetFlags() & QelDataMan::gfMobilityThemeType));
}

// Brings commands, toolbar buttons, search box and drop target in line with the open theme's mode.
// It has to run whenever a theme is opened or lost.
void CMainFrame::UpdateThemeModeCommands() {
  const bool theme = HasTheme();
  OpenedThemeGlobalCache::COpenedThemeGlobalCache& cache = OpenedThemeGlobalCache::GetCache();
  // No theme counts as read-only, so the first group of commands is off in both cases without a
  // test of its own.
  m_readOnly = !theme || cache.IsReadOnlyThemeMode();
  const bool local = theme && cache.IsLocalThemeMode();
  for (int id : {34137, 34021, 34105, 32841, 32843, 32806, 32825, 32832, 34031, 34142}) UIEnable(id, !m_readOnly);
  // Synchronising needs a writable theme that is not local, while 34098 further down needs a
  // writable local one. The two sets are therefore never offered together, and with a read-only
  // theme neither is.
  const bool sync = theme && !m_readOnly && !local;
  for (int id : {32773, 34286, 34260}) UIEnable(id, sync);
  // These buttons are hidden rather than greyed, which moves the buttons after them; that is one
  // reason for placing the search box again at the end.
  if (m_toolbar.m_hWnd)
    for (int id : {32773, 34260}) m_toolbar.HideButton(id, !sync);
  UIEnable(34098, theme && local && !m_readOnly);
  if (m_toolbar.m_hWnd) m_toolbar.HideButton(34098, !(theme && local && !m_readOnly));
  UIEnable(34255, theme);
  UIEnable(34192, theme);
  // Without a theme nothing that works on one is offered; the theme list stays.
  for (int id : {33000, 32776, 32777, 59395, 32782}) UIEnable(id, theme);
  if (m_toolbar.m_hWnd)
    for (int id : {33000, 32776, 32777, 59395, 32782}) m_toolbar.EnableButton(id, theme);
  UpdateCommandStates();
  PlaceSearchBox();
  // Drops from other programs reach a theme that may be written.
  if (m_drops) {
    if (theme && !m_readOnly)
      m_drops->Register(m_hWnd);
    else
      m_drops->UnRegister();
  }
}

// ---------------------------------------------------------------- theme list menu

std::vector<CMainFrame::ThemeMenuEntry> CMainFrame::BuildThemeMenu(bool full) const {
  if (!Kelmir::GetManager()) return {};
  return CThemeMenuBuilder(*Kelmir::GetManager(), GetShownThemeId()).Entries(full);
}

void CMainFrame::ShowThemeListMenu(POINT at) {
  if (!Kelmir::GetManager()) return;
  CThemeMenuBuilder builder(*Kelmir::GetManager(), GetShownThemeId());
  HMENU menu = ::CreatePopupMenu();
  builder.Build(menu, false);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting a command, so no
  // WM_COMMAND with a theme's id reaches OnCommand.
  int chosen = ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_VERTICAL, at.x, at.y, 0, m_hWnd, nullptr);
  if (chosen == static_cast<int>(static_cast<UINT>(kMoreThemesItem))) {
    // The same menu, completed with every theme.
    builder.Build(menu, true);
    chosen = ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_VERTICAL, at.x, at.y, 0, m_hWnd, nullptr);
  }
  ::DestroyMenu(menu);
  // The items carry the theme ids themselves. A result of 0 means that the menu was dismissed, and
  // nothing is opened.
  if (chosen > 0) OpenTheme(chosen, true);
}

// ---------------------------------------------------------------- the loop's filter and idle work

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  // The article windows are owned, not children: their keys come first.
  if (m_floats.PreTranslateMessage(msg)) return TRUE;
  // The loop passes the messages of all its windows through here; those outside the frame are left
  // alone.
  if (!m_hWnd || !(msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) return FALSE;
  if (m_view.PreTranslatePaneKeys(msg)) return TRUE;
  // Control with a digit opens the theme assigned to that number: Ctrl+3 asks for shortcut 3, and
  // Ctrl+0 for shortcut 10.
  if (msg->message == WM_KEYDOWN && msg->wParam >= '0' && msg->wParam <= '9' && KeyState::IsCntrOnly()) {
    long number = static_cast<long>(msg->wParam - '0');
    if (number == 0) number = 10;
    try {
      const long theme = CKelmirOptions().GetThemeByShortCut(number);
      // The key is consumed only when the number leads to an existing theme other than the one
      // shown. Otherwise it goes on to the handlers below as if it meant nothing here.
      if (theme > 0 && theme != GetShownThemeId() && Kelmir::GetManager()->GetThemes()->Read(theme).get()) {
        if (HWND other = Kelmir::FindThemeWindow(theme, m_hWnd))
          BringForward(other);
        else
          OpenTheme(theme, true);
        return TRUE;
      }
    } catch (const mySTL::Error&) {
      LogCaughtError("the theme of a shortcut key");
    }
  }
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_search.m_hWnd &&
      (msg->hwnd == m_search.m_hWnd || ::IsChild(m_search.m_hWnd, msg->hwnd))) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
      // Posted, not sent, so the search starts after this key message has been dealt with. It then
      // takes the same way as a click on the search button.
      PostMessage(WM_COMMAND, 32782);
      return TRUE;
    }
    if (msg->message == WM_SYSCHAR) return TRUE;
    // Other keys in the search box go straight to it, so neither the page nor the accelerator
    // table can take what the user types. F1 alone continues, for the handlers below.
    if (!(msg->message == WM_KEYDOWN && msg->wParam == VK_F1)) return FALSE;
  }
  CFolderTreeView& tree = m_view.GetFolderTree();
  if (tree.m_hWnd && (msg->hwnd == tree.m_hWnd || ::IsChild(tree.m_hWnd, msg->hwnd))) {
    // While a folder's name is edited, keys belong to the edit.
    if (tree.GetEditControl()) return FALSE;
    if (tree.PreTranslateMessage(msg)) return TRUE;
  }
  if (m_view.PreTranslatePreview(msg)) return TRUE;
  if (IViewContainerItem* view = m_view.GetCurrentViewPage()) {
    const BOOL r = view->PreTranslateMessage(msg);
    // An answer of -1 from the page means that the message goes to its window and nobody further
    // is asked, unlike 0, which lets the search for a handler continue.
    if (r == -1) return FALSE;
    if (r) return TRUE;
  }
  // The last test before the accelerator table: a key claimed for a text field is delivered to the
  // field instead of becoming a command.
  if (FrameKeys_BelongToTextField(*msg)) return FALSE;
  if (m_accel) return ::TranslateAcceleratorW(m_hWnd, m_accel, msg) != 0;
  return FALSE;
}

BOOL CMainFrame::OnIdle() {
  // Back, forward and the report depend on the page, which changes in many places, so they are
  // worked out here rather than at each change. OnCommand allows for the first two being out of
  // date.
  UIEnable(32776, HasTheme() && m_view.CanGoBack());
  UIEnable(32777, HasTheme() && m_view.CanGoForward());
  UIEnable(34010, CurrentListView() != nullptr);
  // UIEnable only records the states; this call carries them over to the toolbar.
  UIUpdateToolBar();
  return FALSE;
}

// ---------------------------------------------------------------- closing

LRESULT CMainFrame::OnClose(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kCloseWithoutSync) {
    CWaitCursorScope wait;
    // A checked 34261 stands for working offline, so the argument is true when the client works
    // online.
    SyncIfPending(!(UIGetState(34261) & UPDUI_CHECKED));
  }
  // The limit on retries makes sure the window closes in the end: once it is reached, a fetch that
  // still runs no longer holds it up.
  if (m_closeRetries < kMaxCloseRetries && g_fetchRunning()) {
    // A further WM_CLOSE during the wait finds the box already there and only returns, so the
    // fetches are cancelled once and a single timer runs.
    if (!m_closeWait) {
      // The please-wait box stays while the fetches end (timer 6 closes it).
      m_closeWait = std::make_unique<CWaitDlg>(kClosingWaitText, m_hWnd);
      g_fetchCancel();
      SetTimer(kCloseRetryTimer, 1000);
    }
    return 0;
  }
  // Asked after the wait for fetches and before anything is saved or removed; on a cancel the
  // window stays open with its theme.
  if (!QuerySaveArticleWindows()) return 0;
  SaveThemeLayout();
  if (HasTheme() && !m_themeFile) Quandel::AGRemoveLockSyncTask(m_themeId);
  DeleteDocAtShutDown::Execute();
  // The last client window leaving asks the manager to show what still waits for a sync.
  if (IsNeedShowWarning(kSyncNeededWarning) && !KelmirWnds::CKelmirWnds(0, m_hWnd).GetHwnd()) Quandel::ShowSyncNeeded();
  // Hands the message to the default handling, which destroys the window. The earlier returns
  // leave it handled, and that is what keeps the window open.
  handled = FALSE;
  return 0;
}

LRESULT CMainFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (m_drops) m_drops->UnRegister();
  // Goes on to the last timer id, further than CloseThemeState, so the timers for closing and for
  // view-init documents end here too.
  for (UINT_PTR t = kStartupTimer; t <= kThemeMenuTimer; ++t) KillTimer(t);
  m_closeWait.reset();
  if (m_progress.m_hWnd) SharedProgressBar::CProgress::DeInit();
  m_floats.CloseAll();
  // A window that goes away while still starting, as LeaveUnopened does it, must not overwrite the
  // stored bar layout and window position.
  if (!m_starting) {
    Quandel::UnRegKelmirWnd(m_hWnd);
    if (m_rebar.m_hWnd) WriteAppString(u"Initial", u"ReBarLayout", CReBarCtrlEx(m_rebar.m_hWnd).Serialize());
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    // The rectangle of a minimised window is not its place on the desktop, so the position stored
    // earlier is kept.
    if (!::IsIconic(m_hWnd))
      MRegSetting::SetWindowPos(MWindowRect{rc.left, rc.top, rc.right, rc.bottom}, ::IsZoomed(m_hWnd) != FALSE,
                                u"WindowPosition");
  }
  // The quit message ends the loop, so it is posted only by a frame that was given one.
  if (m_loop) {
    m_loop->RemoveMessageFilter(this);
    m_loop->RemoveIdleHandler(this);
    ::PostQuitMessage(1);
  }
  handled = FALSE;
  return 0;
}

// Timers repeat until they are killed, so the cases that should run once kill theirs first; the
// start-up and automatic sync cases leave that to the methods they call.
LRESULT CMainFrame::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  switch (wParam) {
    case kStartupTimer:
      RunStartupWork();
      return 0;
    case kSyncInfoTimer:
      KillTimer(kSyncInfoTimer);
      UpdateSyncInfo();
      return 0;
    case kOnlineTimer:
      KillTimer(kOnlineTimer);
      UpdateOnlineState();
      UpdateProblemItems();
      return 0;
    case kAutoSyncTimer:
      RunAutoSync();
      return 0;
    case kViewInitTimer:
      KillTimer(kViewInitTimer);
      ProcessViewInit();
      return 0;
    case kCloseRetryTimer:
      // Counts one try a second. When the fetches have ended or the tries are used up, the box is
      // removed and the close is posted again, marked so that OnClose does not ask for a sync a
      // second time.
      ++m_closeRetries;
      if (m_closeRetries >= kMaxCloseRetries || !g_fetchRunning()) {
        KillTimer(kCloseRetryTimer);
        m_closeWait.reset();
        PostMessage(WM_CLOSE, kCloseWithoutSync);
      }
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

// ---------------------------------------------------------------- commands

void CMainFrame::Search(UINT viewId) {
  const CString text = m_search.GetToolSearchStr(true);
  // Without text or without a theme no page is opened, and the call only puts the focus into the
  // search box.
  if (!text.IsEmpty() && HasTheme()) {
    MPageParms page(viewId);
    page[u"text"] = text;
    if (viewId == 32782 || viewId == 34351) page[u"SelArtId"] = 1L;
    // The main view shows what keeps the page from opening.
    m_view.OpenPage(page);
    TellIfIndexRebuilding();
  }
  if (m_search.m_hWnd) ::SetFocus(m_search.m_hWnd);
}

void CMainFrame::TellIfIndexRebuilding() {
  constexpr int kIndexBeingRebuilt = 2299;
  try {
    QelDataMan::MTheme* theme = Kelmir::GetManager()->MManager::GetCurrentTheme();
    if (!theme || !theme->IsZDIndexRebuilding()) {
      // The flag remembers that the hint in the status bar came from here. It is cleared only
      // then, so a text put there by something else is not wiped by an ordinary search.
      if (m_toldIndexRebuilding) m_status.ShowIno(CString());
      m_toldIndexRebuilding = false;
      return;
    }
    // What the search missed is being put back: the manager is asked to go on now.
    m_status.ShowIno(CStringResource(kIndexBeingRebuilt));
    m_toldIndexRebuilding = true;
    Quandel::AGRebuildZD(theme->GetThemeID(), -1);
  } catch (const mySTL::Error&) {
    // The search's page has shown what the data manager said; the hint stays as it was.
    LogCaughtError("search: telling whether the index is being rebuilt");
  }
}

// Switches a band on or off and sets the check of its command. The choice reaches the theme's
// stored layout later, when SaveThemeLayout runs on leaving the theme or closing.
void CMainFrame::ToggleBand(UINT band, int command) {
  CReBarCtrlEx rebar(m_rebar.m_hWnd);
  if (!rebar.m_hWnd || rebar.FindByID(band) < 0) return;
  const bool show = !rebar.IsVisibleBandByID(band);
  rebar.ShowBand(band, show);
  UISetCheck(command, show ? 1 : 0);
  // A band that appears or goes changes the height of the rebar, so the view below it and the
  // search box have to be placed again.
  UpdateLayout();
}

void CMainFrame::ToggleStatusBar() {
  const bool show = !HasVisibleStyle(m_status.m_hWnd);
  ::ShowWindow(m_status.m_hWnd, show ? SW_SHOWNOACTIVATE : SW_HIDE);
  UISetCheck(59393, show ? 1 : 0);
  UpdateLayout();
}

// The kinds of the new-item commands, by command.
static long NewItemKinds(UINT id) { return ArticleCmd_KindOfCommand(id); }

// Answers whether the command was consumed; on false OnCommand leaves it to the default handling.
// The order matters: commands that work without a theme come before the test for one, and
// everything after it may count on an open theme.
bool CMainFrame::RunCommand(UINT id) {
  if (RunMenuCommand(id)) return true;
  if (RunShellCommand(id)) return true;
  if (id == 32795) {
    Quandel::Show();
    return true;
  }
  if (id == 32834 || id == 57665) {
    // Posted so that the close runs after the command has returned. Its wParam is 0, so waiting
    // items are synchronised first.
    PostMessage(WM_CLOSE);
    return true;
  }
  if (id == 59392) {
    ToggleBand(kToolbarBand, 59392);
    return true;
  }
  if (id == 34360) {
    ToggleBand(kShortcutBand, 34360);
    return true;
  }
  if (id >= kCalendarDay && id <= kCalendarMonth) {
    ShowCalendarType(id);
    return true;
  }
  if (id == 59393) {
    ToggleStatusBar();
    return true;
  }
  // Without a theme the commands that belong to one are swallowed: 33000 answers true and does
  // nothing. Ids outside the list, such as 57636, answer false.
  if (!HasTheme()) return id == 32776 || id == 32777 || id == 59395 || id == 32782 || (id >= 33000 && id <= 34240);
  if (RunTeamWorkCommand(id)) return true;
  switch (id) {
    case 32776:
    case 32777:
      if (id == 32776)
        m_view.GoBack();
      else
        m_view.GoForward();
      return true;
    case 32782:
    case 34288:
    case 34351:
      Search(id);
      return true;
    case 57636:
      if (m_search.m_hWnd) ::SetFocus(m_search.m_hWnd);
      return true;
    case 59395:
      Refresh(nullptr, false);
      return true;
    default:
      break;
  }
  if (NewItemKinds(id)) {
    // Under the folder chosen in the tree; one the user may not add to is left out.
    ArticleCmd_NewItemByCommand(id, m_view.GetFolderTree().GetSelectedFolder(), false, *Kelmir::GetManager());
    return true;
  }
  // These ids share one page: 33120, for example, opens page 33199 with 33120 as its type.
  // kProblemItemsView is excepted because it opens as a view of its own further down.
  if (id >= 33100 && id <= 33199 && id != kProblemItemsView) {
    MPageParms page(33199);
    page[u"type"] = static_cast<long>(id);
    CWaitCursorScope wait;
    try {
      m_view.OpenPage(page);
    } catch (...) {
      ShowCaughtError();
    }
    return true;
  }
  if ((id >= 33000 && id <= 33049) || (id >= 33200 && id <= 33299) || id == 33600 || id == 34240 ||
      id == kProblemItemsView) {
    CWaitCursorScope wait;
    try {
      m_view.OpenView(id);
    } catch (...) {
      ShowCaughtError();
    }
    return true;
  }
  return false;
}

LRESULT CMainFrame::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const UINT id = LOWORD(wParam);
  // The search box's own notifications come through the rebar under the search
  // command's id; the search runs from its Enter (the message filter) and the button.
  if (lParam && m_search.m_hWnd && reinterpret_cast<HWND>(lParam) == m_search.m_hWnd) return 0;
  // A sharing menu's role item comes whole (its id does not fit the low word): the
  // pane with the focus shares its selection.
  if (IsShareRoleItem(wParam, lParam)) {
    if (!m_view.OnCommand(wParam, lParam)) handled = FALSE;
    return 0;
  }
  // A greyed command that comes all the same (a key, another process) does nothing.
  // Back and forward are kept current only while the loop idles; they check for
  // themselves.
  if (id != 32776 && id != 32777 && (UIGetState(static_cast<int>(id)) & UPDUI_DISABLED))
    return 0;
  // The new-item commands go to the current view before anything else; one it had and
  // left is not routed to it again.
  // The toolbar's report prints the list the page shows, wherever the keyboard is.
  if (id == kReportCommand) {
    // With no list on the page the command ends here without effect.
    if (CArticleListWnd* list = CurrentListView()) ::SendMessageW(list->m_hWnd, WM_COMMAND, wParam, lParam);
    return 0;
  }
  // An answer of 1 means the current view took the command, and 0 that it had it and left it.
  const int offered = OfferToCurrentView(id, wParam, lParam);
  if (offered == 1) return 0;
  // With the focus inside the current view, m_view.OnCommand would lead back to the view that has
  // just declined. The frame's own handling is called directly instead, and the command ends here
  // whatever that answers.
  if (offered == 0 && m_view.IsFocusInCurrentView()) {
    RunCommand(id);
    return 0;
  }
  // The new-item commands are offered to the pane with the focus first.
  if (NewItemKinds(id) != 0 && m_view.OnCommand(wParam, lParam)) return 0;
  // Together with the test above, this offers every command but 32795 to the view before the frame
  // runs it. That one always belongs to the frame.
  if (NewItemKinds(id) == 0 && id != 32795 && m_view.OnCommand(wParam, lParam)) return 0;
  if (RunCommand(id)) return 0;
  handled = FALSE;
  return 0;
}

LRESULT CMainFrame::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && hdr->code == NM_RCLICK && hdr->hwndFrom &&
      (hdr->hwndFrom == m_toolbar.m_hWnd || hdr->hwndFrom == m_cmdBar.m_hWnd)) {
    ShowBarMenu(hdr->hwndFrom == m_cmdBar.m_hWnd);
    return 0;
  }
  // A band dragged to another place takes its bar along: the search box follows.
  if (hdr && hdr->code == RBN_LAYOUTCHANGED && hdr->hwndFrom == m_rebar.m_hWnd) {
    UpdateLayout();
    return 0;
  }
  if (hdr && hdr->code == RBN_CHEVRONPUSHED && hdr->hwndFrom == m_rebar.m_hWnd) {
    ToolBarEx::ShowChevronMenu(m_hWnd, reinterpret_cast<NMREBARCHEVRON*>(lParam));
    return 0;
  }
  if (hdr && hdr->code == NM_DBLCLK && hdr->idFrom == kStatusId) {
    m_status.OnDoubleClick(*reinterpret_cast<NMMOUSE*>(lParam), m_hWnd);
    return 0;
  }
  if (hdr && hdr->code == TBN_DROPDOWN) {
    auto* tb = reinterpret_cast<NMTOOLBARW*>(lParam);
    if (tb->iItem == 32795) {
      RECT rc{};
      ::SendMessageW(m_toolbar.m_hWnd, TB_GETRECT, 32795, reinterpret_cast<LPARAM>(&rc));
      // The menu opens at the lower left corner of the button; TB_GETRECT gives toolbar
      // coordinates, while the menu needs screen coordinates.
      POINT at{rc.left, rc.bottom};
      ::ClientToScreen(m_toolbar.m_hWnd, &at);
      ShowThemeListMenu(at);
      return TBDDRET_DEFAULT;
    }
    if (ShowToolbarDropDown(static_cast<UINT>(tb->iItem))) return TBDDRET_DEFAULT;
  }
  handled = FALSE;
  return 0;
}

// ---------------------------------------------------------------- refresh

void CMainFrame::RefreshViews(MRefreshHint* hint) { Refresh(hint, false); }

// Brings everything on show up to date. A null hint stands for a full refresh and concerns the
// view and the ticket command only; with a hint the article windows and the shortcut bar hear of
// it as well.
void CMainFrame::Refresh(MRefreshHint* hint, bool notify) {
  CWaitCursorScope wait;
  try {
    // Comes first because it may read the theme's data again and clear the cache of items needing
    // a sync, so the views then draw from the new state.
    if (hint) FollowSyncState(*hint);
    m_view.Refresh(hint);
    if (hint) m_floats.OnRefreshHint(*hint);
    if (hint) m_shortcuts.OnRefreshHint(*hint);
    // Every page change (also back and forward) tells the frame with this hint.
    if (hint && hint->action == MRefreshHint::PageChanged) UpdateCalendarButtons();
    // A business case made or deleted may change what the ticket command can do.
    if (!hint || hint->action == MRefreshHint::Created || hint->action == MRefreshHint::Deleted ||
        hint->action == MRefreshHint::StateChanged)
      UpdateTicketCommand();
  } catch (...) {
    LogCaughtError("refreshing the frame");
  }
  // Telling the background manager needs an article to name and a theme opened by id. Created and
  // changed both go out as an update, deleted as a deletion, and the other actions stay within the
  // window.
  if (!notify || !hint || !HasTheme() || m_themeFile) return;
  // In a try of its own, so a failure while refreshing the views does not keep the manager from
  // being told.
  try {
    if (hint->action == MRefreshHint::Created || hint->action == MRefreshHint::Changed)
      Quandel::NotifyUpdate(m_themeId, hint->GetID());
    else if (hint->action == MRefreshHint::Deleted)
      Quandel::NotifyDelete(m_themeId, hint->GetID());
  } catch (...) {
    LogCaughtError("telling the background manager of a change");
  }
}

void CMainFrame::FollowSyncState(const MRefreshHint& hint) {
  const bool stateChanged = hint.action == MRefreshHint::StateChanged;
  // A change of state can alter the theme itself, so its data is read again before the cache and
  // the online state are brought up to date.
  if (stateChanged) Kelmir::GetManager()->ReadCurrThemeData();
  const bool articleChanged =
      hint.entityType == QelDataMan::entArticle && (hint.action == MRefreshHint::Created ||
                                                     hint.action == MRefreshHint::Changed ||
                                                     hint.action == MRefreshHint::Deleted);
  if (!stateChanged && !articleChanged) return;
  // An article stored, changed or deleted may now need a sync, or need one no more: the
  // sync pane (and with it the automatic sync) follows a second later.
  if (HasTheme()) SetTimer(kSyncInfoTimer, 1000);
  if (Kelmir::GetManager()) SyncNeedItemsCahce::Clear(&hint, *Kelmir::GetManager());
  if (stateChanged) UpdateOnlineState();
}

LRESULT CMainFrame::OnRefreshHint(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // The hint is passed as a pointer, so the sender must be in this process and keep it alive until
  // the message returns.
  if (HasTheme()) Refresh(reinterpret_cast<MRefreshHint*>(lParam), true);
  return 0;
}

LRESULT CMainFrame::OnRefreshAction(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // A wParam of 0 asks for a full refresh; any other value is taken as the hint's action.
  if (wParam == 0) {
    Refresh(nullptr, false);
    return 0;
  }
  MRefreshHint hint(static_cast<MRefreshHint::Action>(wParam));
  if (wParam == MRefreshHint::StateChanged) {
    UpdateProblemItems();
    // For a change of state a positive lParam names the one article concerned. With 0 the hint
    // carries no article.
    if (lParam > 0) {
      hint.SetEntType(QelDataMan::entArticle);
      hint.SetID(static_cast<long>(lParam));
    }
  }
  Refresh(&hint, true);
  return 0;
}

LRESULT CMainFrame::OnArticleChanged(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The step through the 32-bit LONG keeps the sign: an id of -1 that arrives as 0xFFFFFFFF stays
  // -1 even where long has 64 bits, and the next test refuses it.
  const long id = static_cast<long>(static_cast<LONG>(wParam));
  if (id <= 0 || !HasTheme()) return 0;
  try {
    Kelmir::GetManager()->ReadCurrThemeData();
  } catch (...) {
    LogCaughtError("reading the theme again");
  }
  // An lParam of 1 marks a new article; other values count as a change. The refresh that follows
  // does not notify the background manager.
  MRefreshHint hint(lParam == 1 ? MRefreshHint::Created : MRefreshHint::Changed, id, QelDataMan::entArticle);
  Refresh(&hint, false);
  return 0;
}

// ---------------------------------------------------------------- article windows and actions

LRESULT CMainFrame::OnOpenArticleWnd(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (!HasTheme()) return 0;
  CWaitCursorScope wait;
  return reinterpret_cast<LRESULT>(m_floats.OpenWnd(m_hWnd, static_cast<long>(wParam), static_cast<long>(lParam)));
}

LRESULT CMainFrame::OnNewArticleWnd(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (!HasTheme()) return 0;
  // An id of 0 asks for a window with a new article, of the kind given in lParam.
  CFloatWndBase* wnd = m_floats.OpenWnd(m_hWnd, 0, static_cast<long>(lParam));
  // A new business ticket is made from its case.
  if (wnd && lParam == 8) ::SendMessageW(wnd->m_hWnd, CFloatTicketWnd::kMsgInitFromCase, wParam, 0);
  return reinterpret_cast<LRESULT>(wnd);
}

LRESULT CMainFrame::OnNewMessageRequest(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (!HasTheme() || !wParam) return 0;
  // The request is read through a pointer in wParam, so it has to be sent within the process, not
  // posted.
  CWaitCursorScope wait;
  return OpenArticleWndByKind(m_floats, m_hWnd, *Kelmir::GetManager(),
                              *reinterpret_cast<const gShowFloatWndInit::CNewMessageRequest*>(wParam))
             ? 1
             : 0;
}

LRESULT CMainFrame::OnCloseArticleWnd(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // An article window asks with itself; other senders name the article.
  std::vector<CFloatWndBase*> closing;
  // The windows are gathered first and closed afterwards, so none leaves the list while it is
  // being walked. A window's own address is looked for before wParam is tried as an article id.
  for (const auto& wnd : m_floats.Windows())
    if (reinterpret_cast<WPARAM>(wnd.get()) == wParam) closing.assign(1, wnd.get());
  if (closing.empty() && static_cast<long>(wParam) > 0)
    for (const auto& wnd : m_floats.Windows())
      if (wnd->GetArticleId() == static_cast<long>(wParam)) closing.push_back(wnd.get());
  for (CFloatWndBase* wnd : closing) m_floats.CloseWnd(wnd);
  return 0;
}

LRESULT CMainFrame::OnShowFolder(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (HasTheme()) ShowFolder(static_cast<long>(wParam), static_cast<long>(lParam));
  return 0;
}

void CMainFrame::ShowFolder(long folderId, long selectArticle) { m_view.ShowFolder(folderId, selectArticle); }

LRESULT CMainFrame::OnShowDiscussion(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (!HasTheme()) return 0;
  MPageParms page(34014);
  page[u"ArtId"] = static_cast<long>(wParam);
  page[u"DiscSelType"] = static_cast<long>(lParam);
  OpenFramePage(page);
  return 0;
}

LRESULT CMainFrame::OnArticleActionMsg(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  OnArticleAction(static_cast<long>(wParam), lParam);
  return 0;
}

void CMainFrame::OnArticleAction(long articleId, LPARAM action) {
  if (!HasTheme()) return;
  // The low word chooses the action: 5 opens the article, and the rest go to RunFetchAction with
  // the whole value, high word included.
  const long low = static_cast<long>(action & 0xFFFF);
  try {
    if (low == 5) {
      CArticleCmd(Kelmir::GetManager(), articleId).Open(m_hWnd, true, false);
      return;
    }
    RunFetchAction(articleId, action);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

LRESULT CMainFrame::OnOpenArticle(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (!HasTheme()) return 0;
  try {
    CArticleCmd cmd(Kelmir::GetManager(), static_cast<long>(wParam));
    // When Open answers false the article's properties are shown in its place.
    if (!cmd.Open(m_hWnd, true, false)) cmd.ShowProperties(0, true);
  } catch (...) {
    ShowCaughtError();
  }
  return 0;
}

LRESULT CMainFrame::OnWhichTheme(UINT, WPARAM, LPARAM, BOOL&) { return GetShownThemeId(); }

// The sender gets OpenTheme's own answer: 1, 0 or -1.
LRESULT CMainFrame::OnOpenThemeMsg(UINT, WPARAM wParam, LPARAM, BOOL&) {
  return OpenTheme(static_cast<long>(wParam), false);
}

LRESULT CMainFrame::OnOpenPage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  auto* page = reinterpret_cast<MPageParms*>(wParam);
  if (!page || !HasTheme()) return 0;
  if (!m_view.OpenPage(*page)) return 0;
  // The answer is the page object now shown, or 0 when it could not be opened; it is a pointer and
  // means something only inside this process.
  return reinterpret_cast<LRESULT>(m_view.GetCurrentViewPage());
}

// ---------------------------------------------------------------- view-init documents

LRESULT CMainFrame::OnCopyData(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* data = reinterpret_cast<COPYDATASTRUCT*>(lParam);
  if (!data || data->dwData != kViewInitCode || !data->lpData) return TRUE;
  // The size comes in bytes and a UTF-16 unit takes two: 10 bytes give 5 units. The text is copied
  // by length, so the sender need not end it with a null, and it is copied at once because the
  // data is valid only during the message.
  const size_t units = data->cbData / 2;
  m_viewInit = CString(std::u16string(static_cast<const char16_t*>(data->lpData), units).c_str());
  // A second document within the delay replaces the first: only the later runs.
  KillTimer(kViewInitTimer);
  SetTimer(kViewInitTimer, kViewInitDelay);
  return TRUE;
}

void CMainFrame::ProcessViewInit() {
  const CString text = m_viewInit;
  // Emptied before the run, so a document that arrives while this one is being carried out is kept
  // for its own timer.
  m_viewInit.Empty();
  RunViewInit(*this, text);
}

// ---------------------------------------------------------------- the status bar's feeds

void CMainFrame::UpdateSyncInfo() {
  KillTimer(kSyncInfoTimer);
  if (!HasTheme() || m_themeFile || !Kelmir::GetManager()) {
    // A theme file or no theme shows two zeros, which also clears the figures of the theme before.
    m_status.SetSyncInfo(0L, 0L);
    return;
  }
  if (m_readOnly) return;
  try {
    const int before = m_status.GetSyncState();
    // The state before is taken from the status bar, so it has to be read before SetSyncInfo
    // changes it. The manager hears only of a switch between none and some: going from 0 to 3 is
    // reported, from 3 to 5 is not.
    const bool syncBefore = before == CClientStatBar::stateSync || before == CClientStatBar::stateBoth;
    // The counter comes as text; strtol makes 0 of an empty one.
    const long hold = std::strtol(Kelmir::GetManager()->GetItemsCounter(m_themeId, qcdOnHold).ToUtf8().c_str(), nullptr, 10);
    long sync = 0;
    {
      SyncNeedItemsCahce::CSyncNeedItemsPtr items = SyncNeedItemsCahce::GetSyncNeedItems(*Kelmir::GetManager());
      if (items.get()) sync = items->GetCount();
    }
    m_status.SetSyncInfo(sync, hold);
    if (syncBefore != (sync > 0)) Quandel::NotifySyncNeedState(m_themeId);
    const bool onHold = hold > 0 || Kelmir::GetManager()->GetItemsCounter(qcdMasterNeedRelease, queryDocuments) > 0;
    ::SendMessageW(m_toolbar.m_hWnd, TB_HIDEBUTTON, kOnHoldButton, MAKELPARAM(onHold ? FALSE : TRUE, 0));
    // The button just shown or hidden stands before the search box's place in the toolbar, so the
    // box has to follow.
    PlaceSearchBox();
    // The automatic sync starts its wait anew.
    StopAutoSync();
    // Only with something to sync and while working online; otherwise the automatic sync stays
    // stopped until the next update.
    if (sync > 0 && Quandel::StateIsWorkOnline()) StartAutoSync();
  } catch (const mySTL::Error&) {
    LogCaughtError("the status bar's sync information");
  }
}

void CMainFrame::UpdateProblemItems() {
  try {
    QelDataMan::MThemeEx theme;
    if (!HasTheme() || !Kelmir::GetManager() || !Kelmir::GetManager()->GetCurrentTheme(theme)) {
      m_status.SetProblemItems(false);
      return;
    }
    // A nonzero setting 67 takes precedence: the status bar then shows the theme as being in a
    // sync, and the problem items are not counted.
    if (theme.GetSettingL(67) != 0)
      m_status.SetThemeWithinSync(true);
    else
      m_status.SetProblemItems(Kelmir::GetManager()->GetItemsCounter(m_themeId, qcdProblemItems) != u"0");
  } catch (const mySTL::Error&) {
    LogCaughtError("the status bar's problem items");
  }
}

void CMainFrame::UpdateOnlineState() {
  try {
    const bool online = Quandel::StateIsWorkOnline();
    // The command stands for working offline, so its check is the reverse of the online state.
    // OpenTheme and OnClose read this check, and a wrong one would make them treat waiting items
    // by the wrong mode.
    UISetCheck(34261, online ? 0 : 1);
    m_status.SetOnlineMode(online);
  } catch (...) {
    LogCaughtError("the online state");
  }
}

LRESULT CMainFrame::OnAutoGroomInfo(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const long themeId = static_cast<long>(lParam);
  CString name;
  if (themeId > 0) {
    // Names are kept by theme id, since these messages can repeat for the same theme and each
    // reading goes to the data manager.
    auto it = m_themeNames.find(themeId);
    if (it == m_themeNames.end()) {
      try {
        if (Kelmir::GetManager())
          if (QelDataMan::MThemeExPtr theme = Kelmir::GetManager()->GetThemes()->Read(themeId); theme.get()) name = theme->GetName();
      } catch (const mySTL::Error&) {
        LogCaughtError("the name of a theme in maintenance");
      }
      // The name is stored even when it is empty after a failed read or a missing theme, so each
      // id is looked up once in the life of the frame.
      it = m_themeNames.emplace(themeId, name).first;
    }
    name = it->second;
  }
  m_status.SetAutoGroomInfo(static_cast<int>(wParam), name);
  return 0;
}

LRESULT CMainFrame::OnOpenProblemItems(UINT, WPARAM, LPARAM, BOOL&) {
  try {
    // Counted again at the moment of the click, because the status bar's figure may be old; with
    // none left no page is opened.
    if (HasTheme() && Kelmir::GetManager() && Kelmir::GetManager()->GetItemsCounter(m_themeId, qcdProblemItems) != u"0")
      m_view.OpenPage(MPageParms(kProblemItemsView));
  } catch (...) {
    ShowCaughtError();
  }
  return 0;
}

LRESULT CMainFrame::OnWorkingState(UINT, WPARAM, LPARAM, BOOL&) {
  UpdateOnlineState();
  return 0;
}
