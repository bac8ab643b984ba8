/*
 * Drives a subclassed status bar control whose panes show an info text, current work with an
 * animated icon, a marker and the online state. Most setters write a pane's text and then call
 * UpdateLayout, which reads the texts back from the control and lets PaneEdges share out the
 * width, so text must be set before layout. Sync and background work share pane 1, one timer and
 * one image range, so the later call replaces what the earlier one showed. Timer messages arrive
 * through the message map and step the icon.
 */
#include "kelmirshare/controls/bars/StatBar.h"

#include <algorithm>

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/gdi/ImageList.h"
#include "platform/shell/ShellInfo.h"
#include "platform/win/UiBackend.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/wtl/BarWrappers.h"

namespace {
constexpr int kIconPane = 1;
constexpr int kMarkerPane = 2;
constexpr int kOnlinePane = 3;
// Room beside a measured text, so that its last glyph is never cut.
constexpr int kTextMargin = 4;
// The shared list-view image that marks pane 2.
constexpr int kMarkerImage = 54;
}  // namespace

// The timer goes before the window it is tied to, and the window before the state images, which a
// timer message would still use.
MStatBar::~MStatBar() {
  if (m_hWnd && m_timerRunning) ::KillTimer(m_hWnd, kIconTimerId);
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  delete m_stateIml;
}

// The control is created from its system class and then subclassed, which is what brings WM_TIMER
// to the message map. If subclassing fails the window is destroyed, so no bar is left without its
// object.
HWND MStatBar::Create(HWND parent, UINT id) {
  HWND bar = ::CreateWindowExW(0, STATUSCLASSNAMEW, nullptr,
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SBARS_SIZEGRIP | SBARS_TOOLTIPS,
                               0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
  if (!bar) return nullptr;
  if (!SubclassWindow(bar)) {
    ::DestroyWindow(bar);
    return nullptr;
  }
  return bar;
}

// Splits the free width 2 : 4 : 3 : 1 over panes 0 to 3, then moves room between them in two
// steps: to the online pane from pane 1, and to the info pane from panes 1 and 2.
std::array<int, MStatBar::kPaneCount> MStatBar::PaneEdges(int width, const int borders[3], int onlineWidth,
                                                          const std::array<int, 3>& textWidths) {
  const int vertical = borders[1];
  const int spacing = borders[2];
  // With width 800 and both borders 2, free is 800 - 12 - 16 - 50 = 722, and the edges become 144,
  // 432, 648 and 720.
  int free = width - 6 * spacing - 8 * vertical - 50;
  if (free < 0) free = 0;
  std::array<int, kPaneCount> edges{};
  edges[0] = 2 * free / 10;
  edges[1] = edges[0] + 4 * free / 10;
  edges[2] = edges[1] + 3 * free / 10;
  edges[3] = edges[2] + free / 10;
  edges[4] = -1;
  // A tenth of a narrow bar clips the online state ("Offlin"): the activity pane,
  // the widest, gives the online pane the room its text needs.
  const int shortfall = std::min(onlineWidth - (edges[3] - edges[2]), edges[1] - edges[0]);
  // Moving edges 1 and 2 left narrows pane 1 and widens pane 3, while pane 2 keeps its width. If
  // the online pane needs 100 but has 72, both move by 28, to 404 and 620.
  if (shortfall > 0) {
    edges[1] -= shortfall;
    edges[2] -= shortfall;
  }
  // The info pane's text ("The search index of ... was rebuilt: ...") is shown whole
  // where the activity and marker panes have room beyond their own texts: they give
  // it up, the activity pane first.
  std::array<int, 4> widths{edges[0], edges[1] - edges[0], edges[2] - edges[1], edges[3] - edges[2]};
  for (int donor : {1, 2}) {
    const int wanted = textWidths[0] - widths[0];
    if (wanted <= 0) break;
    // The floor of 0 matters: a donor already narrower than its own text would otherwise give a
    // negative amount and so take room from pane 0. With widths 144, 260, 216 and texts 200, 230,
    // 100, pane 1 gives 30 and pane 2 the remaining 26.
    const int spare = std::max(0, widths[static_cast<size_t>(donor)] - textWidths[static_cast<size_t>(donor)]);
    const int given = std::min(wanted, spare);
    widths[0] += given;
    widths[static_cast<size_t>(donor)] -= given;
  }
  // Room only moved among panes 0 to 2, so their sum and edge 2 stay the same and edge 3 remains
  // right. The example ends with 200, 430, 620 and 720.
  edges[0] = widths[0];
  edges[1] = edges[0] + widths[1];
  edges[2] = edges[1] + widths[2];
  return edges;
}

int MStatBar::TextWidth(HWND bar, const CString& text) {
  // An estimate that stands when there is no device context to measure on: 10 characters count as
  // 70 pixels.
  SIZE size{7 * text.GetLength(), 0};
  if (HDC dc = bar && kel::win::GetUiBackend() ? ::GetDC(bar) : nullptr) {
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(bar, WM_GETFONT, 0, 0));
    HGDIOBJ old = ::SelectObject(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    ::GetTextExtentPoint32W(dc, text, text.GetLength(), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(bar, dc);
  }
  return size.cx;
}

int MStatBar::OnlinePaneWidth() const {
  CStringResArray texts(2204);
  int text = 0;
  // Both texts are measured, not just the one shown, so SetOnlineMode can switch between them
  // without a new layout.
  for (int state : {0, 1}) text = std::max(text, TextWidth(m_hWnd, texts[state]) + kTextMargin);
  int borders[3] = {0, 0, 0};
  if (m_hWnd) WTL::CStatusBarCtrl(m_hWnd).GetBorders(borders);
  return borders[2] + kel::win::controls::StatusPartWidth(text, true);
}

std::array<int, 3> MStatBar::TextPaneWidths() const {
  std::array<int, 3> widths{0, 0, 0};
  if (!m_hWnd) return widths;
  WTL::CStatusBarCtrl bar(m_hWnd);
  int borders[3] = {0, 0, 0};
  bar.GetBorders(borders);
  for (int pane = 0; pane < 3; ++pane) {
    CString text;
    bar.GetText(pane, text);
    // An empty pane keeps width 0, which lets PaneEdges give all of its room away.
    if (text.IsEmpty()) continue;
    // Panes 1 and 2 show an icon before their text.
    widths[static_cast<size_t>(pane)] =
        borders[2] + kel::win::controls::StatusPartWidth(TextWidth(m_hWnd, text) + kTextMargin, pane != 0);
  }
  return widths;
}

void MStatBar::UpdateLayout() {
  if (!m_hWnd) return;
  WTL::CStatusBarCtrl bar(m_hWnd);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  int borders[3] = {0, 0, 0};
  bar.GetBorders(borders);
  std::array<int, kPaneCount> edges =
      PaneEdges(client.right - client.left, borders, OnlinePaneWidth(), TextPaneWidths());
  bar.SetParts(kPaneCount, edges.data());
  // Read after the parts are set, since the rectangle follows from them; ShowIcon repaints just
  // this area.
  bar.GetRect(kIconPane, &m_paneRect);
}

void MStatBar::ShowIno(const CString& text) {
  if (!m_hWnd) return;
  WTL::CStatusBarCtrl(m_hWnd).SetText(0, text);
  UpdateLayout();
}

CKelmirStateIml& MStatBar::StateImages() {
  if (!m_stateIml) m_stateIml = new CKelmirStateIml();
  return *m_stateIml;
}

// Redrawing is off while the icon is swapped, so the empty pane in between does not flicker. The
// bar lets go of the old icon before m_frameIcon takes another, so it is not left with a handle
// the member has given up.
void MStatBar::ShowIcon(int image) {
  m_shownImage = image;
  if (!m_hWnd) return;
  WTL::CStatusBarCtrl bar(m_hWnd);
  ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
  bar.SetIcon(kIconPane, nullptr);
  if (image != -1) {
    m_frameIcon = StateImages().GetHandle() ? ImageList_GetIcon(StateImages(), image, 0) : nullptr;
    bar.SetIcon(kIconPane, m_frameIcon);
  } else {
    m_frameIcon = nullptr;
  }
  ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(m_hWnd, &m_paneRect, TRUE);
}

// Restarts from a clean state even when an animation is running. It empties the pane's text, so
// SetSyncInfo and SetAutoGroomInfo write theirs afterwards.
void MStatBar::CreateIconTimer(int first, int last) {
  if (m_hWnd && m_timerRunning) {
    ::KillTimer(m_hWnd, kIconTimerId);
    m_timerRunning = 0;
  }
  m_index.Clear();
  ShowIcon(-1);
  if (m_hWnd) WTL::CStatusBarCtrl(m_hWnd).SetText(kIconPane, u"");
  m_index.Init(first, last);
  // The first image appears at once rather than after the first 500 ms.
  ShowIcon(m_index.GetNext());
  if (m_hWnd && !m_timerRunning) m_timerRunning = ::SetTimer(m_hWnd, kIconTimerId, kIconTimerMs, nullptr);
}

void MStatBar::StopIconTimer(int image) {
  if (m_hWnd && m_timerRunning) ::KillTimer(m_hWnd, kIconTimerId);
  m_timerRunning = 0;
  m_index.Clear();
  ShowIcon(image);
  if (m_hWnd) WTL::CStatusBarCtrl(m_hWnd).SetText(kIconPane, u"");
}

bool MStatBar::OnTimer(UINT timerId) {
  if (timerId != kIconTimerId) return false;
  // KillTimer does not remove a timer message already in the queue. After StopIconTimer the empty
  // range makes such a message harmless, so the final icon stays.
  if (!m_index.IsEmpty()) ShowIcon(m_index.GetNext());
  return true;
}

void MStatBar::SetSyncInfo(int state, int type, const CString& text) {
  switch (state) {
    case 0: {
      if (type == 1)
        CreateIconTimer(CKelmirStateIml::Icon_SyncFirst, CKelmirStateIml::Icon_SyncLast);
      else
        CreateIconTimer(CKelmirStateIml::Icon_LocalSyncFirst, CKelmirStateIml::Icon_LocalSyncLast);
      // Without a text the animation runs beside an empty pane, without the prefix.
      if (!text.IsEmpty() && m_hWnd) {
        CString shown = CStringResource(type == 1 ? 2061 : 2187);
        shown += u": ";
        shown += text;
        WTL::CStatusBarCtrl(m_hWnd).SetText(kIconPane, shown);
        UpdateLayout();
      }
      break;
    }
    case 1:
      StopIconTimer(-1);
      break;
    case 2:
      StopIconTimer(CKelmirStateIml::Icon_Error);
      break;
    default:
      break;
  }
}

void MStatBar::SetAutoGroomInfo(int taskType, const CString& text) {
  if (!m_hWnd) return;
  // Task type 0 clears pane 1 whoever filled it, so it also ends a sync animation.
  if (taskType == 0) {
    StopIconTimer(-1);
    return;
  }
  CreateIconTimer(CKelmirStateIml::Icon_BusyFirst, CKelmirStateIml::Icon_BusyLast);
  CString shown = KelmirSharedStaff::AG_GetTaskName(taskType);
  if (!text.IsEmpty()) {
    shown += u" (";
    shown += text;
    shown += u")";
  }
  WTL::CStatusBarCtrl(m_hWnd).SetText(kIconPane, shown);
  UpdateLayout();
}

void MStatBar::SetPane2(bool on, const CString& text) {
  if (!m_hWnd) return;
  WTL::CStatusBarCtrl bar(m_hWnd);
  if (on) {
    // The icon is fetched on first use and then reused for both theme and problem markers. These
    // share the pane, so switching either off clears the other's marker too.
    if (m_markerIcon.IsNull()) m_markerIcon = ImageList_GetIcon(KelmirGUIPrimitives::GetImlListView(), kMarkerImage, 0);
    bar.SetIcon(kMarkerPane, m_markerIcon);
    bar.SetText(kMarkerPane, text);
  } else {
    bar.SetIcon(kMarkerPane, nullptr);
    bar.SetText(kMarkerPane, u"");
  }
  UpdateLayout();
}

void MStatBar::SetThemeWithinSync(bool on) { SetPane2(on, CStringResource(2252)); }

void MStatBar::SetProblemItems(bool on) { SetPane2(on, CStringResArray(33112)[0]); }

void MStatBar::SetOnlineMode(bool online) {
  if (!m_hWnd) return;
  if (!m_onlineIconsMade) {
    // Set before the attempt, so a bitmap that cannot be loaded is not tried again on each change;
    // the pane then shows its text without an icon.
    m_onlineIconsMade = true;
    HIMAGELIST list = KelmirGUIPrimitives::CreateImlFromBitmap(365u, 16, 16, RGB(255, 0, 255));
    if (list) {
      m_onlineIcon = ImageList_GetIcon(list, 6, 0);
      m_offlineIcon = ImageList_GetIcon(list, 7, 0);
      // The icons are separate copies, so the list is no longer needed.
      ImageList_Destroy(list);
    }
  }
  WTL::CStatusBarCtrl bar(m_hWnd);
  CStringResArray texts(2204);
  bar.SetIcon(kOnlinePane, online ? m_onlineIcon.GetHandle() : m_offlineIcon.GetHandle());
  bar.SetText(kOnlinePane, texts[online ? 1 : 0]);
}

namespace UXTheme {

CUXThemeWrap::CUXThemeWrap() {
  // The visual-styles library exists only on the one Windows kind that had it; this
  // platform answers another kind, so nothing is loaded.
}

// The leading :: reaches the class of the same name at global scope, not the one in UXTheme.
bool CUXThemeWrap::IsDllLoad() { return ::CUXThemeWrap::m_hThemeLib != nullptr; }

bool CUXThemeWrap::DrawButton(const DRAWITEMSTRUCT*, const RECT*, const RECT*) const { return false; }

}  // namespace UXTheme
