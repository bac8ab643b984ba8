// What the user does inside the mind map control: zoom and scrolling, hit testing,
// the selection of titles and items, the mouse (clicks, panning, hover, the start of
// a drag), the keyboard, narrowing the map to a sub-tree, the in-place label edit and
// the font of the selection. The parent window hears of it through WM_NOTIFY.
#include <algorithm>
#include <cmath>

#include "client/mindmap/MindMapCtrl.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/CommDlg.h"
#include "platform/win/Keyboard.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"

namespace {

// Input arrives as window messages in client pixels. ClientToMap undoes scroll and zoom, NodeAt
// finds the box in the map's own coordinates, and HitTestPart names the part under the point by
// its x alone. Mouse and arrow keys then meet in SelectAt, which updates m_selection, the parts
// marked on each node and m_selKind, and reports the change. Node pointers are also held for
// hover, the delayed edit and the open edit, so ForgetNodes has to run while the nodes still
// exist. Zoom and root changes only set relayout flags and invalidate; NodeAt finds nothing while
// IsRelayoutDue() holds.
constexpr UINT_PTR kEditTimer = 1;
constexpr UINT kEditId = 1;

// GetKeyState sets the high bit of a short while the key is down, so a held key reads as negative.
// The low toggle bit does not disturb this test.
bool KeyHeld(int key) { return GetKeyState(key) < 0; }

// The signed macros matter while the mouse is captured: a point left of or above the window has
// negative coordinates, which plain LOWORD would turn into large positive ones.
POINT PointOf(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// The display root counts as a left-side node whatever its own flag says, so its items stand
// before its title. Hit testing, range selection and the placing of the label edit all rely on
// this one rule.
bool IsOnLeft(const CMindMapNode* node, const CMindMapNode* displayRoot) {
  return node == displayRoot || node->IsLeft();
}

}  // namespace

// ---------------------------------------------------------------- notifications

LRESULT CMindMapCtrl::Notify(UINT code, NMHDR* header) const {
  // Fills in the header itself, so callers only need to set the fields that follow it. With no
  // window or no parent the answer is 0, which the callers asking for permission read as consent.
  // The message is sent synchronously, so the parent can change the map before this returns.
  if (!m_hWnd) return 0;
  const HWND parent = ::GetParent(m_hWnd);
  header->hwndFrom = m_hWnd;
  header->idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(m_hWnd));
  header->code = code;
  return parent ? ::SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header)) : 0;
}

NMMINDMAPHIT CMindMapCtrl::HitRecord(UINT code, POINT client, CMindMapNode* node) const {
  NMMINDMAPHIT hit{};
  hit.hdr.code = code;
  hit.x = client.x;
  hit.y = client.y;
  hit.node = node;
  // A point on no node is reported as the title part with a null node, so a receiver has to look
  // at the node before the part.
  long part = kMindMapPartTitle;
  if (node) {
    part = kMindMapPartNone;
    HitTestPart(node, client, &part);
  }
  hit.part = part;
  return hit;
}

// ---------------------------------------------------------------- zoom and scrolling

// The zoomed map: the extent scaled by the zoom, centred in the window on each axis
// where it is smaller, else from the window's edge.
void CMindMapCtrl::ComputeViewport(const RECT& client) {
  const RECT& e = m_extent;
  // The floor of 1 keeps the viewport extent from becoming zero, since ClientToMap divides by it.
  // With an extent 400 wide at zoom 1.5, the map is 600 wide: a window of 1000 puts it at 200, a
  // window of 500 at 0.
  const LONG scaledW = std::max<LONG>(1, static_cast<LONG>(m_zoom * (e.right - e.left)));
  const LONG scaledH = std::max<LONG>(1, static_cast<LONG>(m_zoom * (e.bottom - e.top)));
  const LONG width = client.right - client.left, height = client.bottom - client.top;
  m_viewportOrg.x = scaledW < width ? (width - scaledW) / 2 : 0;
  m_viewportOrg.y = scaledH < height ? (height - scaledH) / 2 : 0;
  m_viewportExt = {scaledW, scaledH};
}

// Besides choosing the mapping, this guards the divisions by the extent in MapToClient and
// EnsureVisible: an empty extent falls back to plain scrolling.
bool CMindMapCtrl::ZoomMapped() const {
  return m_zoomed && m_displayRoot && m_extent.right > m_extent.left && m_extent.bottom > m_extent.top;
}

void CMindMapCtrl::ApplyMapping(HDC dc) const {
  if (ZoomMapped()) {
    // The mode has to come first, because GDI ignores window and viewport extents while the mode
    // is MM_TEXT. The scroll offset is subtracted from the viewport origin, so it is in device
    // pixels and does not scale with the zoom.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, m_extent.left, m_extent.top, nullptr);
    SetWindowExtEx(dc, m_extent.right - m_extent.left, m_extent.bottom - m_extent.top, nullptr);
    SetViewportOrgEx(dc, m_viewportOrg.x - m_scroll.x, m_viewportOrg.y - m_scroll.y, nullptr);
    SetViewportExtEx(dc, m_viewportExt.cx, m_viewportExt.cy, nullptr);
  } else {
    SetMapMode(dc, MM_TEXT);
    SetViewportOrgEx(dc, -m_scroll.x, -m_scroll.y, nullptr);
  }
}

POINT CMindMapCtrl::ClientToMap(POINT p) const {
  if (!ZoomMapped()) return {p.x + m_scroll.x, p.y + m_scroll.y};
  // Map units per pixel, the inverse of the painting scale. With an extent 400 wide shown over 800
  // pixels the factor is 0.5, so pixel 301 at no scroll and origin 0 gives 150.5 and lands on unit
  // 150 from the left edge. Using floor instead of a cast keeps the steps even on the negative
  // side, where a cast would round toward zero.
  const double sx = static_cast<double>(m_extent.right - m_extent.left) / m_viewportExt.cx;
  const double sy = static_cast<double>(m_extent.bottom - m_extent.top) / m_viewportExt.cy;
  return {m_extent.left + static_cast<LONG>(std::floor((p.x - m_viewportOrg.x + m_scroll.x) * sx)),
          m_extent.top + static_cast<LONG>(std::floor((p.y - m_viewportOrg.y + m_scroll.y) * sy))};
}

POINT CMindMapCtrl::MapToClient(POINT p) const {
  if (!ZoomMapped()) return {p.x - m_scroll.x, p.y - m_scroll.y};
  const double sx = static_cast<double>(m_viewportExt.cx) / (m_extent.right - m_extent.left);
  const double sy = static_cast<double>(m_viewportExt.cy) / (m_extent.bottom - m_extent.top);
  return {static_cast<LONG>(std::lround((p.x - m_extent.left) * sx)) + m_viewportOrg.x - m_scroll.x,
          static_cast<LONG>(std::lround((p.y - m_extent.top) * sy)) + m_viewportOrg.y - m_scroll.y};
}

// Every scroll in this code ends here, so callers may pass offsets outside the range. A map
// smaller than the window has a limit of 0 and stays put; with a scroll width of 1000 and a window
// of 600, x stays within 0 to 400.
void CMindMapCtrl::SetScrollOffset(POINT offset) {
  RECT client{0, 0, 0, 0};
  if (m_hWnd) GetClientRect(m_hWnd, &client);
  const LONG maxX = std::max<LONG>(0, m_scrollSize.cx - client.right);
  const LONG maxY = std::max<LONG>(0, m_scrollSize.cy - client.bottom);
  m_scroll = {std::clamp<LONG>(offset.x, 0, maxX), std::clamp<LONG>(offset.y, 0, maxY)};
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CMindMapCtrl::ZoomIn() {
  // The limit is tested before the step, so the zoom can end above 3: from 1.0 the steps are 1.5,
  // 2.25 and 3.375, and the next call does nothing.
  if (m_zoom >= 3.0) return;
  m_zoom *= 1.5;
  // A manual zoom step ends the fit-to-window state that ZoomToFit records in the options.
  m_options &= ~kMindMapFitToWindow;
  m_relayout = m_fullRelayout = true;
  // Stepping back up from 0.667 gives a value only about equal to 1. Snapping it to exactly 1.0
  // and dropping m_zoomed brings back the unscaled MM_TEXT mapping, which is also a condition for
  // editing a label by click.
  if (std::fabs(m_zoom - 1.0) <= 0.1) {
    m_zoom = 1.0;
    m_zoomed = false;
  } else {
    m_zoomed = true;
  }
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CMindMapCtrl::ZoomOut() {
  // As in ZoomIn, the limit is tested before the step: from 1.0, the sixth step gives about 0.088,
  // and after that the call does nothing.
  if (m_zoom <= 0.1) return;
  m_zoom *= 0.6666666666666666;
  m_options &= ~kMindMapFitToWindow;
  m_zoomed = true;
  m_relayout = m_fullRelayout = true;
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CMindMapCtrl::Zoom100() {
  m_zoom = 1.0;
  m_zoomed = false;
  m_options &= ~kMindMapFitToWindow;
  m_relayout = m_fullRelayout = true;
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CMindMapCtrl::ZoomToFit(bool repaint) {
  // The option is set before the extent is checked, so the wish to fit is kept even when the map
  // has no size yet.
  m_options |= kMindMapFitToWindow;
  const LONG w = m_extent.right - m_extent.left, h = m_extent.bottom - m_extent.top;
  if (w <= 0 || h <= 0) return;
  RECT client{0, 0, 0, 0};
  if (m_hWnd) GetClientRect(m_hWnd, &client);
  // The smaller ratio makes both directions fit. An extent of 400 by 200 in a window of 800 by 600
  // gives 2 across and 3 down, so the zoom is 2. The limits of ZoomIn and ZoomOut do not apply
  // here.
  m_zoom = std::min(static_cast<double>(client.bottom) / h, static_cast<double>(client.right) / w);
  m_zoomed = true;
  m_relayout = m_fullRelayout = true;
  if (repaint && m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Null and the current root are ignored, so callers can pass a node unchecked. The selection is
// left alone; a caller that wants it moved does so itself, as Ctrl+Up does.
void CMindMapCtrl::SetDisplayRoot(CMindMapNode* node) {
  if (!node || node == m_displayRoot) return;
  m_displayRoot = node;
  m_fullRelayout = true;
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

// ---------------------------------------------------------------- hit testing

namespace {

// Searches depth first, the node before its children, and does not enter a collapsed node, whose
// children cannot be hit. The comparisons are strict, so a point exactly on a box edge belongs to
// no node.
CMindMapNode* NodeAtMap(CMindMapNode* node, const CMindMapNode* root, POINT p, LONG markerWidth) {
  LONG right = node->x + node->boxWidth;
  // A display root that has a parent is the top of a narrowed map. Its hit area is one marker
  // wider on the right than its box.
  if (node == root && node->GetParent()) right += markerWidth;
  if (p.x > node->x && p.x < right && p.y > node->y && p.y < node->y + node->boxHeight) return node;
  if (node->IsCollapsed()) return nullptr;
  for (const auto& child : node->Children())
    if (CMindMapNode* hit = NodeAtMap(child.get(), root, p, markerWidth)) return hit;
  return nullptr;
}

}  // namespace

CMindMapNode* CMindMapCtrl::NodeAt(POINT client) const {
  // While a relayout is due, the stored boxes may not match what the next layout will produce, so
  // no node is reported instead of a wrong one.
  if (!m_displayRoot || IsRelayoutDue()) return nullptr;
  return NodeAtMap(m_displayRoot, m_displayRoot, ClientToMap(client), ImageSize(-1).cx);
}

// Looks only at x, so the caller must already know that the point lies in the node's box, normally
// from NodeAt. The widths added up here have to match those in PartSpan, SelectRange and
// BeginLabelEdit, or clicks, ranges and the edit will disagree about where a part is.
bool CMindMapCtrl::HitTestPart(CMindMapNode* node, POINT client, long* part) const {
  *part = kMindMapPartNone;
  if (!node) return false;
  const LONG x = ClientToMap(client).x;
  if (x < node->x) return false;
  const SIZE marker = ImageSize(-1);
  const auto& items = node->Items();
  if (!IsOnLeft(node, m_displayRoot)) {
    // On the right the order is title, items, marker. With x 100, a title 60 wide and images 16
    // wide, the title runs to 169, item 0 up to 192 and item 1 up to 209. The 5-pixel gap before
    // the items therefore counts as item 0.
    if (x < node->x + node->titleWidth + 10) {
      *part = kMindMapPartTitle;
      return true;
    }
    LONG at = node->x + node->titleWidth + 10 + (items.empty() ? 0 : 5);
    for (size_t i = 0; i < items.size(); ++i) {
      at += ImageSize(items[i].imageList).cx + 1;
      if (at >= x) {
        *part = static_cast<long>(i);
        return true;
      }
    }
    if (node->IsCollapsed() && x <= at + marker.cx + 1) {
      *part = kMindMapPartMarker;
      return true;
    }
    return false;
  }
  // On the left the order is marker, items, title, with items still indexed from left to right.
  // With x 100, a marker 8 wide and one image of 16, the marker reaches 109, item 0 reaches 126
  // and a title 60 wide reaches 196. The marker takes up room only while the node is collapsed.
  LONG at = node->x;
  if (node->IsCollapsed()) {
    at += marker.cx + 1;
    if (x <= at) {
      *part = kMindMapPartMarker;
      return true;
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    at += ImageSize(items[i].imageList).cx + 1;
    if (at >= x) {
      *part = static_cast<long>(i);
      return true;
    }
  }
  if (x <= at + node->titleWidth + 10) {
    *part = kMindMapPartTitle;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- the selection

void CMindMapCtrl::ClearSelection(CMindMapNode* keep) {
  // Nodes hold their own selected parts, so these are cleared along with the list; this reads each
  // listed node, which must still exist. The kept node retains its parts and ends up alone in the
  // list, even if it was not in it before. Callers that keep a selection have to set m_selKind
  // again afterwards.
  for (CMindMapNode* node : m_selection)
    if (node != keep) node->ClearParts();
  m_selection.clear();
  if (keep) m_selection.push_back(keep);
  m_selKind = 0;
}

// Call this before the nodes are destroyed, because ClearSelection still reaches into them. An
// open edit is dropped without a notification and its text is lost.
void CMindMapCtrl::ForgetNodes() {
  ClearSelection();
  m_hovered = nullptr;
  m_hoveredPart = kMindMapPartNone;
  m_editCandidate = nullptr;
  if (m_editedNode) {
    // Cleared before the edit is hidden, so that a loss of focus caused by hiding finds no edited
    // node and does not end the edit a second time.
    m_editedNode = nullptr;
    if (m_edit) ::ShowWindow(m_edit, SW_HIDE);
  }
}

// Anything but the title and the marker falls under the item option, kMindMapPartNone included.
// SelectOnly and SelectToggle therefore exempt that part themselves.
bool CMindMapCtrl::Selectable(long part) const {
  if (part == kMindMapPartTitle) return !(m_options & kMindMapNoTitleSelect);
  if (part == kMindMapPartMarker) return false;
  return !(m_options & kMindMapNoItemSelect);
}

// The entries point straight into the nodes' item lists, so they hold only until items are added
// or removed. An index past the end of the items is skipped; a title or a hit outside the parts
// gives an entry with a null item.
std::vector<CMindMapEntry> CMindMapCtrl::SelectionEntries() const {
  std::vector<CMindMapEntry> entries;
  for (CMindMapNode* node : m_selection)
    for (long part : node->SelectedParts()) {
      if (part >= 0 && static_cast<size_t>(part) < node->Items().size()) {
        CMindMapItem& item = node->Items()[static_cast<size_t>(part)];
        // The item's own position is refreshed from its index here, so the receiver of an entry
        // can tell which item it is.
        item.position = part;
        entries.push_back({node, &item});
      } else if (part == kMindMapPartTitle || part == kMindMapPartNone) {
        entries.push_back({node, nullptr});
      }
    }
  return entries;
}

void CMindMapCtrl::SelectOnly(CMindMapNode* node, long part) {
  m_editCandidate = nullptr;
  const bool inList = std::find(m_selection.begin(), m_selection.end(), node) != m_selection.end();
  // Choosing a part that the options forbid empties the selection, whereas SelectToggle leaves it
  // unchanged in that case.
  if (!Selectable(part) && part != kMindMapPartNone) {
    ClearSelection();
    return;
  }
  // The part is already this node's only one: other nodes are dropped, and a title becomes the
  // candidate for a label edit. OnLButtonUp may then start the delay that opens it.
  if (inList && node->SelectedParts().size() <= 1 && node->IsPartSelected(part)) {
    ClearSelection(node);
    if (part == kMindMapPartTitle) m_editCandidate = node;
  } else {
    ClearSelection();
    node->ClearParts();
    node->SelectPart(part);
    m_selection.push_back(node);
  }
  // Set last because ClearSelection resets it to 0. The value 2 stands for titles and 1 for items;
  // SelectAt and SelectRange choose their behaviour by it.
  m_selKind = part == kMindMapPartTitle ? 2 : 1;
}

void CMindMapCtrl::SelectToggle(CMindMapNode* node, long part) {
  if (!Selectable(part) && part != kMindMapPartNone) return;
  m_editCandidate = nullptr;
  auto at = std::find(m_selection.begin(), m_selection.end(), node);
  if (at == m_selection.end()) {
    node->SelectPart(part);
    m_selection.push_back(node);
  } else if (node->IsPartSelected(part)) {
    node->DeselectPart(part);
    // A node stays in the list only as long as it has a selected part. Deselecting a part does not
    // touch m_selection, so the iterator is still valid for the erase.
    if (node->SelectedParts().empty()) m_selection.erase(at);
  } else {
    node->SelectPart(part);
  }
  m_selKind = part == kMindMapPartTitle ? 2 : 1;
}

namespace {

// Selects the items from one index to another, both included, in either order.
void SelectItemRun(CMindMapNode* node, long from, long to) {
  // With no items the upper bound would be -1, below the lower bound of 0, which std::clamp does
  // not allow. Otherwise both ends are pulled into range: with 4 items, 6 to 1 becomes 3 to 1 and
  // selects items 1 to 3.
  if (node->Items().empty()) return;
  const long last = static_cast<long>(node->Items().size()) - 1;
  from = std::clamp(from, 0L, last);
  to = std::clamp(to, 0L, last);
  if (from > to) std::swap(from, to);
  for (long i = from; i <= to; ++i) node->SelectPart(i);
}

// The item of a node nearest its title: the last item on the left, item 0 on the right.
long NearestTitleItem(const CMindMapNode* node, bool left) {
  return left ? static_cast<long>(node->Items().size()) - 1 : 0;
}

// Lists the node and its visible descendants, parents before children. The children of a collapsed
// node are left out.
void CollectBelow(CMindMapNode* node, std::vector<CMindMapNode*>& out) {
  out.push_back(node);
  if (node->IsCollapsed()) return;
  for (const auto& child : node->Children()) CollectBelow(child.get(), out);
}

}  // namespace

void CMindMapCtrl::SelectRange(CMindMapNode* node, long part, bool ctrl) {
  if (!Selectable(part)) return;
  if (m_selection.empty()) {
    SelectOnly(node, part);
    return;
  }
  // The first node in the list is the fixed end of the range, and its first selected part the
  // place to start from. That part is read before the branches below clear anything.
  CMindMapNode* anchor = m_selection.front();
  const long d = anchor->SelectedParts().empty() ? kMindMapPartTitle : anchor->SelectedParts().front();
  const bool nodeLeft = IsOnLeft(node, m_displayRoot);
  if (anchor == node) {
    if (!ctrl) {
      // A range inside one node replaces its parts unless Ctrl is held. With Ctrl the items are
      // added, but a selected title is dropped first, so that title and items are not selected
      // together.
      node->ClearParts();
    } else if (node->IsPartSelected(kMindMapPartTitle)) {
      if (part == kMindMapPartTitle) {
        node->DeselectPart(kMindMapPartTitle);
        return;
      }
      node->DeselectPart(kMindMapPartTitle);
    }
    if (part == kMindMapPartTitle) {
      node->SelectPart(kMindMapPartTitle);
      m_selKind = 2;
    } else {
      // Starting from the title, the run begins at the item next to it. With 4 items and a click
      // on item 1, a left-side node selects 3 down to 1 and a right-side node 0 to 1; starting
      // from item 2 instead, both select 1 to 2.
      SelectItemRun(node, d == kMindMapPartTitle ? NearestTitleItem(node, nodeLeft) : d, part);
      node->SelectPart(part);
      m_selKind = 1;
    }
    return;
  }
  // Another node: every node whose top lies between the two is taken in, items by
  // their place across, titles by their left edge.
  auto walkLeft = [this](const CMindMapNode* n, long p, LONG* left, LONG* right) {
    LONG at = n->x + 5;
    const auto& items = n->Items();
    if (p >= 0) {
      for (long i = 0; i < p && static_cast<size_t>(i) < items.size(); ++i) at += ImageSize(items[i].imageList).cx + 1;
      *left = at;
      *right = at + (static_cast<size_t>(p) < items.size() ? ImageSize(items[p].imageList).cx : 0);
      return;
    }
    if (IsOnLeft(n, m_displayRoot)) {
      for (const CMindMapItem& item : items) at += ImageSize(item.imageList).cx + 1;
      *left = *right = at + 5;
    } else {
      *left = n->x + 5;
      *right = *left + n->boxWidth;
    }
  };
  LONG aLeft, aRight, pLeft, pRight;
  walkLeft(anchor, d, &aLeft, &aRight);
  walkLeft(node, part, &pLeft, &pRight);
  const LONG f = aRight;
  // The band runs from the anchor's right edge to the far edge of the clicked part. With the
  // anchor's right edge at 120, an item at 200 to 216 gives 120 to 216, while an item at 60 to 76
  // gives 60 to 120.
  const LONG spanLeft = f < pLeft ? f : pLeft;
  const LONG spanRight = f < pLeft ? pRight : f;
  const CMindMapNode* upper = anchor->y <= node->y ? anchor : node;
  const CMindMapNode* lower = anchor->y <= node->y ? node : anchor;
  const LONG top = upper->y, bottom = lower->y + lower->boxHeight;
  if (!ctrl) {
    // ClearSelection resets the kind, but the loop below needs it to decide between items and
    // titles, so it is saved and put back.
    const int kind = m_selKind;
    ClearSelection(anchor);
    m_selKind = kind;
  }
  // Only nodes below the display root are gathered; the root takes part only as the anchor or the
  // clicked node.
  std::vector<CMindMapNode*> all;
  for (const auto& child : m_displayRoot->Children())
    if (!m_displayRoot->IsCollapsed()) CollectBelow(child.get(), all);
  for (CMindMapNode* n : all) {
    if (n == anchor || n == node || n->y < top || n->y >= bottom) continue;
    bool took = false;
    if (m_selKind == 1 && !(m_options & kMindMapNoItemSelect)) {
      LONG at = n->x + 5;
      for (size_t i = 0; i < n->Items().size(); ++i) {
        // An item is taken when its left edge lies in the band, both ends included; its width
        // plays no part.
        if (at >= spanLeft && at <= spanRight) {
          n->SelectPart(static_cast<long>(i));
          took = true;
        }
        at += ImageSize(n->Items()[i].imageList).cx + 1;
      }
    } else if (m_selKind == 2 && !(m_options & kMindMapNoTitleSelect)) {
      const LONG edge = n->IsLeft() ? n->x + 15 : n->x + 5;
      if (edge >= spanLeft && edge <= spanRight) {
        n->ClearParts();
        n->SelectPart(kMindMapPartTitle);
        took = true;
      }
    }
    if (took && std::find(m_selection.begin(), m_selection.end(), n) == m_selection.end()) m_selection.push_back(n);
  }
  node->ClearParts();
  if (part == kMindMapPartTitle) {
    node->SelectPart(kMindMapPartTitle);
  } else {
    // The clicked node and the anchor are each filled from their own part toward their title. With
    // 5 items and part 2, a right-side node gets items 0 to 2 and a left-side node 2 to 4.
    SelectItemRun(node, part, NearestTitleItem(node, nodeLeft));
    node->SelectPart(part);
  }
  if (d >= 0) SelectItemRun(anchor, d, NearestTitleItem(anchor, IsOnLeft(anchor, m_displayRoot)));
  // The anchor goes in before the clicked node. In a fresh range the front thus remains the anchor
  // for the next Shift click, and the back is the node from which StepKey goes on.
  if (std::find(m_selection.begin(), m_selection.end(), anchor) == m_selection.end()) m_selection.push_back(anchor);
  if (std::find(m_selection.begin(), m_selection.end(), node) == m_selection.end()) m_selection.push_back(node);
}

void CMindMapCtrl::SelectAt(CMindMapNode* node, long part, bool scroll, bool shift, bool ctrl) {
  // With neither selection mode enabled nothing changes and no notification is sent.
  if (!(m_options & (kMindMapSingleSelect | kMindMapMultiSelect))) return;
  if (node) {
    if (m_options & kMindMapMultiSelect) {
      if (part == kMindMapPartTitle || m_selKind == 2) {
        // Titles are never selected together: a title starts a new selection.
        if (!m_selection.empty() && !(m_selection.size() == 1 && m_selection.front() == node)) ClearSelection();
      }
      // Shift on a title does not build a range but falls through to a plain selection. Ctrl
      // together with Shift goes to SelectRange, which then adds to what is selected.
      if (shift && part != kMindMapPartTitle)
        SelectRange(node, part, ctrl);
      else if (ctrl && !shift)
        SelectToggle(node, part);
      else
        SelectOnly(node, part);
    } else {
      SelectOnly(node, part);
    }
    // The list can be empty here, after a toggle took out its last part or a forbidden part
    // cleared it.
    if (scroll && !m_selection.empty()) EnsureVisible(m_selection.back(), m_selection.back()->GetCursor());
  } else if (!shift && !ctrl) {
    ClearSelection();
  }
  NMHDR hdr{};
  // Sent after the state is complete, and also when the call left the selection as it was. The
  // node is not touched afterwards, so the parent is free to change the map in its handler.
  Notify(MMN_SELCHANGED, &hdr);
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CMindMapCtrl::PartSpan(const CMindMapNode* node, long part, LONG* left, LONG* right) const {
  *left = node->x;
  *right = node->x + node->boxWidth;
  // A title or other non-item part gets the whole box as its span.
  if (part < 0) return;
  // The item with up to two neighbours on either side.
  const bool onLeft = IsOnLeft(node, m_displayRoot);
  LONG at = onLeft ? node->x : node->x + node->titleWidth + 15;
  std::vector<std::pair<LONG, LONG>> spans;
  for (const CMindMapItem& item : node->Items()) {
    const LONG w = ImageSize(item.imageList).cx + 1;
    spans.push_back({at, at + w});
    at += w;
  }
  if (spans.empty()) return;
  // On a right-side node at x 0 with a title 60 wide and 5 images of 16, item 3 takes in items 1
  // to 4: they cover 92 to 160, and the margins make it 87 to 170.
  const long first = std::max(0L, part - 2), last = std::min<long>(static_cast<long>(spans.size()) - 1, part + 2);
  *left = spans[static_cast<size_t>(first)].first - 5;
  *right = spans[static_cast<size_t>(last)].second + 10;
}

void CMindMapCtrl::EnsureVisible(CMindMapNode* node, long part) {
  if (!node || !m_hWnd) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  const POINT topLeft = ClientToMap({0, 0}), bottomRight = ClientToMap({client.right, client.bottom});
  LONG left = node->x, right = node->x + node->boxWidth;
  // A box at least as wide as the visible area cannot be shown whole, so only the surroundings of
  // the given part are brought in.
  if (bottomRight.x - topLeft.x <= node->boxWidth) PartSpan(node, part, &left, &right);
  POINT scroll = m_scroll;
  const double sx = ZoomMapped() ? static_cast<double>(m_viewportExt.cx) / (m_extent.right - m_extent.left) : 1.0;
  const double sy = ZoomMapped() ? static_cast<double>(m_viewportExt.cy) / (m_extent.bottom - m_extent.top) : 1.0;
  // Distances are in map units but the scroll offset is in pixels, hence the factor: at zoom 2, a
  // box 30 units past the right edge moves the scroll by 60. Left and top win when both edges
  // stick out.
  if (left < topLeft.x) scroll.x -= static_cast<LONG>((topLeft.x - left) * sx);
  else if (right > bottomRight.x) scroll.x += static_cast<LONG>((right - bottomRight.x) * sx);
  if (node->y < topLeft.y) scroll.y -= static_cast<LONG>((topLeft.y - node->y) * sy);
  else if (node->y + node->boxHeight > bottomRight.y)
    scroll.y += static_cast<LONG>((node->y + node->boxHeight - bottomRight.y) * sy);
  SetScrollOffset(scroll);
}

// ---------------------------------------------------------------- hover

void CMindMapCtrl::SetHovered(CMindMapNode* node) {
  if (node == m_hovered) return;
  // The flag on the node and the pointer here change together, so at most the one node is marked.
  // The old node is written to, which is why ForgetNodes has to drop the pointer before the nodes
  // go.
  if (m_hovered) m_hovered->m_hovered = false;
  m_hovered = node;
  if (node) node->m_hovered = true;
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

// ---------------------------------------------------------------- the mouse

LRESULT CMindMapCtrl::OnLButtonDown(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // Pressing the button accepts an open edit. This comes before the hit test because the parent is
  // notified and may change the map in response.
  if (m_editedNode) EndLabelEdit(false);
  ::SetFocus(m_hWnd);
  m_pressed = m_lastPoint = PointOf(lParam);
  m_buttonDown = true;
  ::SetCapture(m_hWnd);
  const bool ctrl = (wParam & MK_CONTROL) != 0;
  // In multi-select mode a press with Ctrl waits for the release in OnLButtonUp, so a drag the
  // parent takes over does not first toggle the part under the mouse.
  if ((m_options & kMindMapSingleSelect) || ((m_options & kMindMapMultiSelect) && !ctrl)) {
    CMindMapNode* node = NodeAt(m_pressed);
    long part = kMindMapPartTitle;
    if (node) HitTestPart(node, m_pressed, &part);
    SelectAt(node, part, false, (wParam & MK_SHIFT) != 0, ctrl);
  }
  return 0;
}

LRESULT CMindMapCtrl::OnLButtonUp(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // Remembered before it is reset. It is already false when the parent took the movement over as a
  // drag, and the release then changes no selection.
  const bool wasDown = m_buttonDown;
  m_buttonDown = m_panning = false;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  const POINT point = PointOf(lParam);
  m_lastPoint = point;
  ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  CMindMapNode* node = NodeAt(point);
  // The release that ends a double click is not reported as another click; the flag is reset
  // further down for the next one.
  if (!m_doubleClicked) {
    NMMINDMAPHIT hit = HitRecord(NM_CLICK, point, node);
    Notify(NM_CLICK, &hit.hdr);
  }
  const bool ctrl = (wParam & MK_CONTROL) != 0;
  if (wasDown && node && ((m_options & kMindMapSingleSelect) || ((m_options & kMindMapMultiSelect) && ctrl))) {
    long part = kMindMapPartTitle;
    HitTestPart(node, point, &part);
    SelectAt(node, part, false, (wParam & MK_SHIFT) != 0, ctrl);
  }
  // The edit opens only after half a second, so that a double click can still cancel it.
  // BeginLabelEdit places the edit by scroll offset alone, without the zoom, so a zoomed map does
  // not start it.
  if (!m_zoomed && !m_doubleClicked && node && node == m_editCandidate && (m_options & kMindMapEditOnClick) && !ctrl)
    ::SetTimer(m_hWnd, kEditTimer, 500, nullptr);
  m_doubleClicked = false;
  return 0;
}

LRESULT CMindMapCtrl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kEditTimer) {
    handled = FALSE;
    return 0;
  }
  ::KillTimer(m_hWnd, kEditTimer);
  if (!m_doubleClicked && m_editCandidate) BeginLabelEdit(m_editCandidate);
  return 0;
}

// Stops the pending edit in both ways, by timer and by candidate. The flag stays set until the
// following button release.
LRESULT CMindMapCtrl::OnLButtonDblClk(UINT, WPARAM, LPARAM lParam, BOOL&) {
  ::KillTimer(m_hWnd, kEditTimer);
  m_doubleClicked = true;
  m_editCandidate = nullptr;
  const POINT point = PointOf(lParam);
  NMMINDMAPHIT hit = HitRecord(NM_DBLCLK, point, NodeAt(point));
  if (hit.node && hit.part == kMindMapPartNone) {
    // A double click in a box outside its parts shows the whole map again.
    SetDisplayRoot(m_root.get());
    return 0;
  }
  Notify(NM_DBLCLK, &hit.hdr);
  return 0;
}

LRESULT CMindMapCtrl::OnRButtonDown(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const bool ctrl = (wParam & MK_CONTROL) != 0, shift = (wParam & MK_SHIFT) != 0;
  if ((m_options & kMindMapSingleSelect) || ((m_options & kMindMapMultiSelect) && !ctrl && !shift)) {
    const POINT point = PointOf(lParam);
    if (CMindMapNode* node = NodeAt(point)) {
      long part = kMindMapPartTitle;
      HitTestPart(node, point, &part);
      // A part that is already selected keeps the selection as it is, so a right click on one of
      // several selected items does not reduce them to one.
      if (!node->IsPartSelected(part)) SelectAt(node, part, false, shift, ctrl);
    } else {
      SelectAt(nullptr, kMindMapPartTitle, false, shift, ctrl);
    }
  }
  return 0;
}

LRESULT CMindMapCtrl::OnRButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const POINT point = PointOf(lParam);
  NMMINDMAPHIT hit = HitRecord(NM_RCLICK, point, NodeAt(point));
  Notify(NM_RCLICK, &hit.hdr);
  handled = FALSE;  // the default processing makes WM_CONTEXTMENU
  return 0;
}

// The distance is measured from the point of the press and has to reach the system's drag
// threshold, so a slightly shaky click starts neither a drag nor a pan.
LRESULT CMindMapCtrl::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  static const int dragX = GetSystemMetrics(SM_CXDRAG), dragY = GetSystemMetrics(SM_CYDRAG);
  const POINT point = PointOf(lParam);
  if (m_buttonDown && !m_panning &&
      (std::abs(point.x - m_pressed.x) >= dragX || std::abs(point.y - m_pressed.y) >= dragY)) {
    if (CMindMapNode* node = NodeAt(m_pressed)) {
      NMMINDMAPHIT hit = HitRecord(MMN_BEGINDRAG, m_pressed, node);
      // A nonzero answer means the parent has taken the drag over, and the press is forgotten.
      // With 0 the press stays active, and the next move past the threshold asks again.
      if (Notify(MMN_BEGINDRAG, &hit.hdr) != 0) m_buttonDown = false;
    } else {
      m_panning = true;
      // Panning starts from the press point, so the distance covered before the threshold is made
      // up at once and the map stays under the pointer.
      m_lastPoint = m_pressed;
    }
  }
  if (m_panning) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEALL));
    // The offset moves against the mouse: 10 pixels to the right lower it by 10, and the content
    // follows to the right.
    SetScrollOffset({m_scroll.x - (point.x - m_lastPoint.x), m_scroll.y - (point.y - m_lastPoint.y)});
    m_lastPoint = point;
  }
  // Looked up again here, after any notification or scrolling above, both of which can change what
  // lies under the pointer.
  CMindMapNode* node = NodeAt(point);
  SetHovered(node);
  m_hoveredPart = kMindMapPartNone;
  if (node) HitTestPart(node, point, &m_hoveredPart);
  return 0;
}

LRESULT CMindMapCtrl::OnMouseWheel(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // The high word is signed: one notch backward is -120, which would read as 65416 without the
  // cast. Each notch of 120 scrolls 48 pixels, and forward, being positive, lowers the offset.
  const short delta = static_cast<short>(HIWORD(wParam));
  SetScrollOffset({m_scroll.x, m_scroll.y - delta / 120 * 3 * 16});
  return 0;
}

// ---------------------------------------------------------------- the keyboard

BOOL CMindMapCtrl::PreTranslateKeys(MSG* msg) {
  // Returns TRUE when the key has been used up. Keys of the label edit count as well, since it has
  // the focus while it is open.
  if (!m_hWnd || msg->message != WM_KEYDOWN) return FALSE;
  if (msg->hwnd != m_hWnd && !(m_edit && msg->hwnd == m_edit)) return FALSE;
  const UINT key = static_cast<UINT>(msg->wParam);
  if (m_editedNode) {
    if (key == VK_RETURN || key == VK_ESCAPE) {
      EndLabelEdit(key == VK_ESCAPE);
      return TRUE;
    }
    // All other keys go on to the edit, so arrows, Home and End move its caret and not the
    // selection.
    return FALSE;
  }
  const bool ctrl = KeyHeld(VK_CONTROL), shift = KeyHeld(VK_SHIFT);
  if (ctrl) {
    // Ctrl+Enter narrows the map to the selected node and Ctrl+Up widens it to that node's parent.
    // Both are used up even when nothing or more than one node is selected.
    if (key != VK_RETURN && key != VK_UP) return FALSE;
    if (m_selection.size() == 1) {
      CMindMapNode* node = m_selection.front();
      if (key == VK_RETURN) {
        SetDisplayRoot(node);
      } else if (CMindMapNode* parent = node->GetParent()) {
        SetDisplayRoot(parent);
        SelectOnly(parent, kMindMapPartTitle);
        NMHDR hdr{};
        // SelectOnly does not notify, unlike SelectAt, so the change is reported here.
        Notify(MMN_SELCHANGED, &hdr);
      }
      InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return TRUE;
  }
  if (key == VK_RETURN) {
    if (m_selection.size() == 1) {
      CMindMapNode* node = m_selection.front();
      const long part = node->SelectedParts().empty() ? kMindMapPartTitle : node->SelectedParts().front();
      if (part < 0 || static_cast<size_t>(part) < node->Items().size()) {
        NMMINDMAPHIT hit{};
        hit.node = node;
        hit.part = part < 0 ? kMindMapPartTitle : part;
        // Enter is reported as a double click on the selected part. There is no mouse position, so
        // x and y stay 0, and a receiver should go by node and part.
        Notify(NM_DBLCLK, &hit.hdr);
      }
    }
    return TRUE;
  }
  switch (key) {
    case VK_HOME:
    case VK_END:
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
      if ((key == VK_HOME || key == VK_END) && shift) return FALSE;
      StepKey(key, shift);
      return TRUE;
    default:
      return FALSE;
  }
}

// Moves from the cursor of the last selected node to a neighbouring part, sibling, child or
// parent, and hands the result to SelectAt. A null target means there is nothing in that
// direction, and the selection stays.
void CMindMapCtrl::StepKey(UINT key, bool shift) {
  if (m_selection.empty()) return;
  CMindMapNode* s = m_selection.back();
  const long c = s->GetCursor();
  const long items = static_cast<long>(s->Items().size());
  CMindMapNode* target = nullptr;
  long part = kMindMapPartTitle;
  auto lastItemOf = [](CMindMapNode* n) { return n->Items().empty() ? kMindMapPartTitle : static_cast<long>(n->Items().size()) - 1; };
  // A side of 1 asks for the first left child, 0 for the first right child, and a negative value
  // takes the first child of either kind.
  auto firstChild = [&](CMindMapNode* n, int side) -> CMindMapNode* {
    if (n->IsCollapsed()) return nullptr;
    for (const auto& child : n->Children())
      if (side < 0 || child->IsLeft() == (side == 1)) return child.get();
    return nullptr;
  };
  const bool isRoot = s == m_displayRoot;
  switch (key) {
    case VK_HOME:
    case VK_END:
      if (items == 0 || (s->SelectedParts().size() <= 1 && c == kMindMapPartTitle)) return;
      target = s;
      part = key == VK_HOME ? 0 : items - 1;
      break;
    case VK_UP:
    case VK_DOWN: {
      CMindMapNode* parent = s->GetParent();
      if (isRoot || !parent) return;
      std::vector<CMindMapNode*> side;
      for (const auto& child : parent->Children())
        if (parent != m_displayRoot || child->IsLeft() == s->IsLeft()) side.push_back(child.get());
      auto at = std::find(side.begin(), side.end(), s);
      if (at == side.end()) return;
      if (key == VK_UP && at != side.begin()) target = *(at - 1);
      if (key == VK_DOWN && at + 1 != side.end()) target = *(at + 1);
      break;
    }
    case VK_LEFT:
    case VK_RIGHT: {
      const bool left = key == VK_LEFT;
      if (isRoot) {
        // The root's own parts run in left-side order; past them its children.
        if (left) {
          if (c >= 1) { target = s; part = c - 1; }
          else if (c == kMindMapPartTitle && items > 0) { target = s; part = items - 1; }
          else target = firstChild(s, 1);
        } else {
          if (c >= 0 && c + 1 < items) { target = s; part = c + 1; }
          else if (c >= 0) { target = s; part = kMindMapPartTitle; }
          else target = firstChild(s, 0);
        }
      } else if (!s->IsLeft()) {
        if (left) {
          if (c >= 1) { target = s; part = c - 1; }
          else if (c == 0) { target = s; part = kMindMapPartTitle; }
          else if ((target = s->GetParent())) part = lastItemOf(target);
        } else {
          if (c == kMindMapPartTitle && items > 0) { target = s; part = 0; }
          else if (c >= 0 && c + 1 < items) { target = s; part = c + 1; }
          else target = firstChild(s, -1);
        }
      } else {
        // The mirror image: items stand before the title, so Left goes from the title to the last
        // item, down to item 0 and then to the child. Right passes the title before it reaches the
        // parent.
        if (left) {
          if (c == kMindMapPartTitle && items > 0) { target = s; part = items - 1; }
          else if (c >= 1) { target = s; part = c - 1; }
          else target = firstChild(s, -1);
        } else {
          if (c >= 0 && c + 1 < items) { target = s; part = c + 1; }
          else if (c >= 0) { target = s; part = kMindMapPartTitle; }
          else if ((target = s->GetParent())) part = lastItemOf(target);
        }
      }
      break;
    }
    default:
      return;
  }
  if (!target) return;
  // Ctrl is passed as false because PreTranslateKeys handles keys with Ctrl before it gets here.
  // Shift with an item as target extends the range.
  SelectAt(target, part, true, shift, false);
}

// Keys that reach the window without the view's pre-translation (a loop that only
// dispatches) are handled the same way.
LRESULT CMindMapCtrl::OnKeyDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  MSG msg{m_hWnd, message, wParam, lParam, 0, {}};
  handled = PreTranslateKeys(&msg);
  return 0;
}

// ---------------------------------------------------------------- the label edit

namespace {

// The window procedure that the edits had before LabelEditProc replaced it. It is stored once and
// shared by the edits of all controls in the process.
WNDPROC g_editProc = nullptr;

// The label edit's own keys: Enter accepts, Esc cancels.
LRESULT CALLBACK LabelEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Claims all keys, so that a dialog's keyboard handling does not take Enter and Esc for its own
  // buttons.
  if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
  if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    ::SendMessageW(::GetParent(hwnd), kMsgEndLabelEdit, wParam == VK_ESCAPE ? 1 : 0, 0);
    return 0;
  }
  // TranslateMessage still makes a character from the same key press; it is dropped, as a
  // single-line edit would answer it with a beep.
  if (msg == WM_CHAR && (wParam == u'\r' || wParam == 27)) return 0;
  return ::CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam);
}

}  // namespace

// The edit is created once, hidden, and reused for each label. If it cannot be created, m_edit
// stays null and BeginLabelEdit returns false.
LRESULT CMindMapCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  m_edit = ::CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, 0, 0, 40, 20, m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)), nullptr, nullptr);
  if (m_edit) {
    const auto previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(m_edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LabelEditProc)));
    if (!g_editProc) g_editProc = previous;
  }
  return 0;
}

LRESULT CMindMapCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  ::KillTimer(m_hWnd, kEditTimer);
  if (m_edit && ::IsWindow(m_edit)) ::DestroyWindow(m_edit);
  m_edit = nullptr;
  m_editedNode = nullptr;
  return 0;
}

namespace {

// The edit's size for its text: the text's width with 25 pixels to spare (at least
// 40), its height with 6.
SIZE EditSizeFor(HWND edit, HFONT font) {
  const int length = GetWindowTextLengthW(edit);
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  GetWindowTextW(edit, text.data(), length + 1);
  HDC dc = GetDC(edit);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), length, &extent);
  // Empty text has no height, so a sample letter supplies it. A text of 100 by 16 gives an edit of
  // 125 by 22.
  if (extent.cy == 0) GetTextExtentPoint32W(dc, u"X", 1, &extent);
  const int spacing = 0;  // no extra spacing between characters is ever set
  SelectObject(dc, old);
  ReleaseDC(edit, dc);
  return {std::max<LONG>(40, extent.cx + spacing * length + 25), extent.cy + 6};
}

}  // namespace

bool CMindMapCtrl::BeginLabelEdit(CMindMapNode* node) {
  if (!node || !m_edit) return false;
  m_editCandidate = nullptr;
  NMMINDMAPLABEL label{};
  label.node = node;
  // The parent can refuse by returning nonzero; at that point nothing has been shown and
  // m_editedNode is still unset.
  if (Notify(MMN_BEGINLABELEDIT, &label.hdr) != 0) return false;
  const bool curved = !(m_options & kMindMapTreeStyle);
  LONG titleLeft = node->x + 5;
  if (IsOnLeft(node, m_displayRoot)) {
    // Skips the marker and items to reach the title. With x 100, a marker 8 wide and two images of
    // 16 the title begins at 147, and at no scroll the edit is placed at 144.
    titleLeft = node->x + 5 + (node->IsCollapsed() ? ImageSize(-1).cx : 0);
    for (const CMindMapItem& item : node->Items()) titleLeft += ImageSize(item.imageList).cx + 1;
  }
  const LONG top = node->y + (node == m_displayRoot && curved ? 4 : 0);
  m_editedNode = node;
  HFONT font = GetLevelFont(node->level);
  ::SendMessageW(m_edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  ::SetWindowTextW(m_edit, node->GetTitle().GetString());
  const SIZE size = EditSizeFor(m_edit, font);
  ::SetWindowPos(m_edit, HWND_TOP, titleLeft - m_scroll.x - 3, top - m_scroll.y - 3, size.cx, size.cy, SWP_SHOWWINDOW);
  ::SetFocus(m_edit);
  ::SendMessageW(m_edit, EM_SETSEL, 0, -1);
  return true;
}

void CMindMapCtrl::EndLabelEdit(bool cancelled) {
  // Hiding the edit and moving the focus can send EN_KILLFOCUS, which calls this method again. The
  // flag and the cleared m_editedNode make that inner call return at once, so the parent hears of
  // the end once.
  if (!m_editedNode || m_editClosing) return;
  m_editClosing = true;
  CMindMapNode* node = m_editedNode;
  m_editedNode = nullptr;
  char16_t buffer[255] = {};
  ::GetWindowTextW(m_edit, buffer, 255);  // at most 254 characters
  ::ShowWindow(m_edit, SW_HIDE);
  if (::GetFocus() == m_edit || !::GetFocus()) ::SetFocus(m_hWnd);
  NMMINDMAPLABEL label{};
  label.node = node;
  // The text points to the local buffer, so a receiver that wants to keep it has to copy it. A
  // cancelled edit is reported too, with its text and the cancelled mark.
  label.text = buffer;
  label.cancelled = cancelled ? 1 : 0;
  const LRESULT refused = Notify(MMN_ENDLABELEDIT, &label.hdr);
  // The parent may have rebuilt the map meanwhile: only a node still in it changes.
  if (!cancelled && refused == 0 && m_root) {
    std::vector<CMindMapNode*> all;
    CollectBelow(m_root.get(), all);
    // The node is compared only as a pointer until it is found, so it is not read if the parent
    // destroyed it during the notification.
    if (std::find(all.begin(), all.end(), node) != all.end()) node->SetTitle(CString(buffer));
  }
  m_editClosing = false;
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

LRESULT CMindMapCtrl::OnEditCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (!m_edit || reinterpret_cast<HWND>(lParam) != m_edit) {
    handled = FALSE;
    return 0;
  }
  // The edit grows and shrinks with its text as the user types, keeping its place. Losing the
  // focus accepts the text, just like Enter.
  if (HIWORD(wParam) == EN_UPDATE && m_editedNode) {
    const SIZE size = EditSizeFor(m_edit, GetLevelFont(m_editedNode->level));
    ::SetWindowPos(m_edit, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (HIWORD(wParam) == EN_KILLFOCUS && m_editedNode) {
    EndLabelEdit(false);
  }
  return 0;
}

// ---------------------------------------------------------------- the font of the selection

bool CMindMapCtrl::ApplyFontChoice(const MindMapFontChoice& choice) {
  std::vector<CMindMapEntry> entries = SelectionEntries();
  if (entries.empty()) return false;
  NMMINDMAPFONT nm{};
  nm.entries = entries.data();
  nm.count = static_cast<LONG>(entries.size());
  // The parent sees the entries before anything changes and can refuse with a nonzero answer. Font
  // and colours belong to the node, so a selected item changes its whole node.
  if (Notify(MMN_FONTCHANGING, &nm.hdr) != 0) return false;
  for (CMindMapNode* node : m_selection) {
    node->SetFont(choice.font);
    node->SetColors(choice.text, choice.background);
  }
  m_relayout = true;
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
  return true;
}

// The first selected node supplies the starting font and colour of the dialog, but the result goes
// to all selected nodes. Returns false when the dialog is cancelled or the parent refuses.
bool CMindMapCtrl::ChooseSelectionFont() {
  if (m_selection.empty()) return false;
  CMindMapNode* first = m_selection.front();
  LOGFONTW lf{};
  GetObjectW(first->GetFont(), sizeof lf, &lf);
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = m_hWnd;
  cf.lpLogFont = &lf;
  cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
  cf.rgbColors = first->GetTextColor();
  if (!ChooseFontW(&cf)) return false;
  // The system's dialog has no background colour: the node keeps its own.
  return ApplyFontChoice({lf, cf.rgbColors, first->GetBkColor()});
}
