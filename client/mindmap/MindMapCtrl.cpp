/*
 * Keeps a tree of folders with their articles as icons, lays it out around a shown top, paints it
 * and prints it. LoadMap builds the nodes from the data store; changes set relayout flags, and the
 * next paint measures, places and then draws the nodes. Positions are kept in map units, which
 * scrolling and zooming map to the window. For printing, the tree is drawn once into a memory
 * bitmap from which page rectangles are copied, so PreparePages has to succeed before PrintPage
 * can deliver anything.
 */
#include "client/mindmap/MindMapCtrl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/ClientLog.h"
#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/trees/FolderList.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/ShellUtils.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ListServices.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/text/Codec.h"
#include "platform/win/CommDlg.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/WindowUi.h"

namespace {

// A folder shows this many articles as items before the overflow item stands for
// the rest.
constexpr long kLimitedItems = 9;

// The screen's device context for measuring and its dots per inch.
class ScreenDc {
 public:
  // GetDC and ReleaseDC must be given the same window, so it is kept beside the context. A null
  // window means the whole screen.
  explicit ScreenDc(HWND hwnd) : m_hwnd(hwnd), m_dc(GetDC(hwnd)) {}
  ~ScreenDc() { ReleaseDC(m_hwnd, m_dc); }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  operator HDC() const { return m_dc; }  // NOLINT(google-explicit-constructor)

 private:
  HWND m_hwnd;
  HDC m_dc;
};

// Answers whether the node's children are shown, not whether the node itself is. Layout, extent
// and drawing all use it to stop at a collapsed node.
bool Visible(const CMindMapNode* node) { return !node->IsCollapsed(); }

// Hovered titles and links.
constexpr COLORREF kHoverColor = 0xFF0000;

// The selection's colours, read once when first needed.
struct SelectionColorPair {
  COLORREF background;
  COLORREF text;
};
// The marker images: 11-pixel cells of a resource bitmap, magenta transparent.
constexpr UINT kMarkerBitmap = 271;
constexpr int kMarkerWidth = 11;

const SelectionColorPair& SelectionColors() {
  static const SelectionColorPair colors{GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT)};
  return colors;
}

}  // namespace

CMindMapCtrl::CMindMapCtrl() {
  // The markers of collapsed nodes and of a shown top that has a parent.
  m_markers = KelmirGUIPrimitives::CreateImlFromBitmap(kMarkerBitmap, kMarkerWidth, kMarkerWidth, RGB(255, 0, 255));
  ScreenDc screen(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  for (int level = 0; level < 4; ++level) {
    LOGFONTW lf{};
    // A negative height asks for the character height without the internal leading. At 96 dots per
    // inch 13 points give 13 * 96 / 72 = 17.33, so the height is -17.
    lf.lfHeight = -static_cast<LONG>(std::lround(13.0 * dpi / 72.0));
    lf.lfWeight = level == 0 ? 700 : 400;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfPitchAndFamily = FF_SWISS;
    std::u16string_view face = u"Arial";
    // The copy brings no terminator; the zeroed structure supplies it.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    m_levelFonts[level] = CreateFontIndirectW(&lf);
  }
  // The default printer in landscape.
  if (m_printer.OpenDefaultPrinter() && m_devMode.CopyFromPrinter(m_printer)) {
    // A driver heeds a member only when its bit is in dmFields, so the orientation needs both
    // lines. While m_devMode is null, Print, PageSetup and ShowPreview return false at once.
    m_devMode->dmOrientation = DMORIENT_LANDSCAPE;
    m_devMode->dmFields |= DM_ORIENTATION;
  }
}

CMindMapCtrl::~CMindMapCtrl() {
  // The preview draws its pages through this control, so its window goes before the picture and
  // the nodes. The fonts and markers go last, after the nodes that are drawn with them.
  if (GetPreviewFrame()) m_preview->DestroyWindow();
  m_preview.reset();
  FreePicture();
  m_displayRoot = nullptr;
  m_root.reset();
  for (HFONT& font : m_levelFonts) {
    if (font) DeleteObject(font);
    font = nullptr;
  }
  if (m_markers) ImageList_Destroy(m_markers);
}

// ---------------------------------------------------------------- the tree

CMindMapNode* CMindMapCtrl::SetRoot(const CString& title, long articleId) {
  // The new node becomes both the root and the shown top. The old tree is freed by the assignment
  // to m_root, so no node pointer may be kept across this call. A full relayout is needed because
  // only that one assigns the children to the two sides.
  ForgetNodes();
  m_displayRoot = nullptr;
  m_root = std::make_unique<CMindMapNode>(title, this, articleId);
  m_displayRoot = m_root.get();
  m_root->Attach(m_root.get(), 0);
  m_leftTotal = m_rightTotal = 0;
  m_fullRelayout = true;
  return m_root.get();
}

namespace {

// Searches the descendants depth first and does not test the node it starts from; FindNode
// therefore checks the root itself before calling it.
CMindMapNode* FindIn(CMindMapNode* node, long id) {
  for (const auto& child : node->Children()) {
    if (child->GetArticleId() == id) return child.get();
    if (CMindMapNode* found = FindIn(child.get(), id)) return found;
  }
  return nullptr;
}

// Looks among the node's own items, then its direct children, then deeper. All direct children are
// tested before one is entered, so a folder close by wins over a match further down. A null item
// beside a node means that the article is that folder; a null node means that nothing was found.
std::pair<CMindMapNode*, CMindMapItem*> FindArticleIn(CMindMapNode* node, long id) {
  if (CMindMapItem* item = node->FindItem(id)) return {node, item};
  for (const auto& child : node->Children())
    if (child->GetArticleId() == id) return {child.get(), nullptr};
  for (const auto& child : node->Children()) {
    auto found = FindArticleIn(child.get(), id);
    if (found.first) return found;
  }
  return {nullptr, nullptr};
}

}  // namespace

CMindMapNode* CMindMapCtrl::FindNode(long articleId) const {
  if (!m_root) return nullptr;
  if (m_root->GetArticleId() == articleId) return m_root.get();
  return FindIn(m_root.get(), articleId);
}

std::pair<CMindMapNode*, CMindMapItem*> CMindMapCtrl::FindArticle(long articleId) const {
  if (!m_root) return {nullptr, nullptr};
  if (CMindMapItem* item = m_root->FindItem(articleId)) return {m_root.get(), item};
  // FindArticleIn tests children but not its starting node, so the root's own id has to be
  // compared here.
  if (m_root->GetArticleId() == articleId) return {m_root.get(), nullptr};
  return FindArticleIn(m_root.get(), articleId);
}


void CMindMapCtrl::ClearMap() {
  ForgetNodes();
  m_displayRoot = nullptr;
  m_root.reset();
  m_leftTotal = m_rightTotal = 0;
  m_fullRelayout = true;
}

// ---------------------------------------------------------------- images and fonts

long CMindMapCtrl::AddImageList(HIMAGELIST list) {
  // Only the handle is stored. The destructor destroys the markers but not these lists: they stay
  // with their owners and have to live as long as items refer to them.
  m_imageLists.push_back(list);
  return static_cast<long>(m_imageLists.size()) - 1;
}

HIMAGELIST CMindMapCtrl::GetImageList(long number) const {
  // Number -1 is the control's own marker list; the item lists count from 0 in the order they were
  // added. An unknown number gives null, which ImageSize turns into a size of 0 by 0.
  if (number == -1) return m_markers;
  if (number < 0 || number >= static_cast<long>(m_imageLists.size())) return nullptr;
  return m_imageLists[static_cast<size_t>(number)];
}

SIZE CMindMapCtrl::ImageSize(long number) const {
  SIZE size{0, 0};
  int cx = 0, cy = 0;
  if (HIMAGELIST list = GetImageList(number); list && ImageList_GetIconSize(list, &cx, &cy)) size = {cx, cy};
  return size;
}

// Levels beyond 3 share the last font, and a negative level gets it too.
HFONT CMindMapCtrl::GetLevelFont(long level) const { return m_levelFonts[level >= 0 && level <= 3 ? level : 3]; }

// ---------------------------------------------------------------- layout

HDC CMindMapCtrl::MeasureDc() const { return GetDC(m_hWnd); }

// Works out the title, box and subtree sizes from the leaves up. Without icons and markers a title
// of 60 by 16 gets a box of 70 by 22, but 85 by 30 as the shown top in the curved style. The
// subtree height is the larger of the box and the sum of the children's subtrees, without gaps.
// The widths added here must match the steps DrawBox takes.
void CMindMapCtrl::Measure(CMindMapNode* node, bool subtree) {
  const bool curved = !(m_options & kMindMapTreeStyle);
  const bool displayRoot = node == m_displayRoot;
  {
    ScreenDc dc(m_hWnd);
    HGDIOBJ old = SelectObject(dc, node->GetFont());
    SIZE text{0, 0};
    const CString& title = node->GetTitle();
    GetTextExtentPoint32W(dc, title.GetString(), title.GetLength(), &text);
    SelectObject(dc, old);
    node->titleWidth = text.cx;
    node->titleHeight = text.cy;
  }
  node->boxHeight = node->titleHeight;
  node->boxWidth = node->titleWidth + (curved && displayRoot ? 25 : 10);
  // Room for the marker that DrawBox puts at the end of a shown top that has a parent.
  if (displayRoot && node != m_root.get()) node->boxWidth += ImageSize(-1).cx + 4;
  for (const CMindMapItem& item : node->Items()) {
    const SIZE icon = ImageSize(item.imageList);
    node->boxWidth += icon.cx + 1;
    // The title height grows with the tallest icon as well, because the tree style aims its links
    // at half of that height.
    if (icon.cy > node->boxHeight) node->boxHeight = node->titleHeight = icon.cy;
  }
  if (!node->Items().empty()) node->boxWidth += 5;
  if (node->IsCollapsed()) {
    const SIZE marker = ImageSize(-1);
    node->boxWidth += marker.cx + 1;
    if (marker.cy > node->boxHeight) node->boxHeight = node->titleHeight = marker.cy;
  }
  LONG sum = 0;
  if (subtree && Visible(node))
    for (const auto& child : node->Children()) {
      Measure(child.get(), true);
      sum += child->subtreeHeight;
    }
  node->boxHeight += curved && displayRoot ? 14 : 6;
  node->subtreeHeight = std::max(sum, node->boxHeight);
}

void CMindMapCtrl::ResetLayout(CMindMapNode* node, long level) {
  // A node for which IsPlaced holds keeps its position, here and in all later placing steps;
  // everything else is worked out again. The level counts from the shown top, not from the root of
  // the whole map. Nodes below a collapsed one are not touched.
  if (!node->IsPlaced()) node->x = node->y = 0;
  node->titleWidth = node->titleHeight = node->boxWidth = node->boxHeight = 0;
  node->subtreeTop = node->subtreeBottom = node->subtreeHeight = 0;
  node->level = level;
  if (!Visible(node)) return;
  for (const auto& child : node->Children()) {
    child->m_displayRoot = m_displayRoot;
    child->m_attached = true;
    ResetLayout(child.get(), level + 1);
  }
}

// The display root's children go to the sides by subtree height, largest first; the
// children keep their order (their sibling positions) within each side.
void CMindMapCtrl::AssignSides() {
  m_leftTotal = m_rightTotal = 0;
  CMindMapNode* root = m_displayRoot;
  if (Visible(root)) {
    std::vector<CMindMapNode*> order;
    for (const auto& child : root->Children()) order.push_back(child.get());
    // The sorting works on a list of pointers, so the children's own order is unchanged. Being
    // stable, it gives the same split each time for subtrees of equal height.
    std::stable_sort(order.begin(), order.end(),
                     [](const CMindMapNode* a, const CMindMapNode* b) { return a->subtreeHeight > b->subtreeHeight; });
    long sum = 0;
    for (CMindMapNode* child : order) {
      // The right side is filled until the running sum passes half the height. Subtrees of 60, 40,
      // 30 and 20 under a top of 150 meet sums of 0, 60, 100 and 130 against 75: the first two go
      // right, the others left, which makes 100 and 50.
      child->m_left = sum > root->subtreeHeight / 2;
      (child->m_left ? m_leftTotal : m_rightTotal) += child->subtreeHeight;
      sum += child->subtreeHeight;
    }
  }
  // DrawBox therefore puts the shown top's icons before its title, as on the left side.
  root->m_left = true;
}

void CMindMapCtrl::PlaceRoot(POINT centre) {
  CMindMapNode* root = m_displayRoot;
  if (!root->IsPlaced()) {
    root->x = centre.x - root->boxWidth / 2;
    root->y = centre.y - root->boxHeight / 2;
  }
  // Each side starts from the top's own box, so the left one does not influence the right. The
  // top's subtree bounds end up as those of the right side alone; the extent of the whole map
  // comes from CollectExtent.
  LayoutSide(root, true);
  LayoutSide(root, false);
}

// Stacks the shown top's children of one side in a column centred on its box. Measure and
// AssignSides must have run, since the subtree heights and the sides are read here. Each child's
// own subtree is finished before the next child is placed.
void CMindMapCtrl::LayoutSide(CMindMapNode* node, bool left) {
  const bool curved = !(m_options & kMindMapTreeStyle);
  std::vector<CMindMapNode*> side;
  if (Visible(node))
    for (const auto& child : node->Children())
      if (child->m_left == left) side.push_back(child.get());
  const long n = static_cast<long>(side.size());
  long b = 0;
  for (CMindMapNode* child : side) b += child->subtreeHeight;
  node->subtreeTop = node->y;
  node->subtreeBottom = node->y + node->boxHeight;
  long gap = 0;
  // In the curved style a short column is spread over eight times the top's box height. With a box
  // of 30 and three children of 90 together the gap is (240 - 90) / 3 = 50, and the column starts
  // 120 above the top's middle.
  if (curved && n > 0 && b < 8 * node->boxHeight) {
    gap = (8 * node->boxHeight - b) / n;
    b = 8 * node->boxHeight;
  }
  long y = node->y + node->boxHeight / 2 - b / 2;
  for (long i = 0; i < n; ++i) {
    CMindMapNode* p = side[static_cast<size_t>(i)];
    CMindMapNode* q = i + 1 < n ? side[static_cast<size_t>(i + 1)] : nullptr;
    if (!p->IsPlaced()) p->x = left ? node->x - p->boxWidth - 20 : node->x + node->boxWidth + 20;
    // An only child in the tree style is centred beside its parent, so that its link runs
    // practically level. The column's start y is not used for it.
    if (!curved && n == 1) {
      if (!p->IsPlaced()) p->y = node->y + (node->boxHeight - p->boxHeight) / 2;
      LayoutChildren(p);
      break;
    }
    if (!p->IsPlaced()) p->y = y;
    LayoutChildren(p);
    node->subtreeTop = std::min(node->subtreeTop, p->subtreeTop);
    node->subtreeBottom = std::max(node->subtreeBottom, p->subtreeBottom);
    // The next position follows from where the subtree really ended, not from its measured height.
    // y is the top of a box, not of a subtree, so half of what the next subtree exceeds its box by
    // is added: 39 for a subtree of 100 with a box of 22.
    y = p->subtreeBottom + gap + 4 + (q ? (q->subtreeHeight - q->boxHeight) / 2 : 0);
  }
  // f is the distance from the node's middle down to the middle of its bounds. For a box at 100
  // with height 30 and bounds from 40 to 150 it is 95 - 15 - 100 = -20, so the children move down
  // by 20. Children that hang too low are left where they are.
  const long f = (node->subtreeTop + node->subtreeBottom) / 2 - node->boxHeight / 2 - node->y;
  if (f < 0 && n > 1) {
    for (CMindMapNode* child : side) Shift(child, 0, -f);
    node->subtreeTop -= f;
    node->subtreeBottom -= f;
  }
}

// Does for the deeper levels what LayoutSide does for the first: the children inherit the node's
// side and are stacked without an extra gap. The bounds are set before the early return because
// the caller reads them for leaves and collapsed nodes too.
void CMindMapCtrl::LayoutChildren(CMindMapNode* node) {
  const bool curved = !(m_options & kMindMapTreeStyle);
  node->subtreeTop = node->y;
  node->subtreeBottom = node->y + node->boxHeight;
  if (!Visible(node) || node->Children().empty()) return;
  const auto& children = node->Children();
  // The column is as tall as the measured subtree and centred on the box; an only child starts 10
  // higher. For parent and child boxes of 22, with the parent at 0, the curved style starts the
  // child at -10. The bounds are then -10 to 22 and f is 6 - 11 = -5, so the child ends at -5.
  long y = node->y + node->boxHeight / 2 - node->subtreeHeight / 2 - (children.size() < 2 ? 10 : 0);
  for (size_t i = 0; i < children.size(); ++i) {
    CMindMapNode* p = children[i].get();
    CMindMapNode* q = i + 1 < children.size() ? children[i + 1].get() : nullptr;
    p->m_left = node->m_left;
    if (!p->IsPlaced()) p->x = node->m_left ? node->x - p->boxWidth - 20 : node->x + node->boxWidth + 20;
    if (!curved && children.size() == 1) {
      if (!p->IsPlaced()) p->y = node->y + (node->boxHeight - p->boxHeight) / 2;
      LayoutChildren(p);
    } else {
      if (!p->IsPlaced()) p->y = y;
      LayoutChildren(p);
      y = p->subtreeBottom + (q ? (q->subtreeHeight - q->boxHeight) / 2 : 0);
    }
    node->subtreeTop = std::min(node->subtreeTop, p->subtreeTop);
    node->subtreeBottom = std::max(node->subtreeBottom, p->subtreeBottom);
  }
  const long f = (node->subtreeTop + node->subtreeBottom) / 2 - node->boxHeight / 2 - node->y;
  if (f < 0) {
    for (const auto& child : children) Shift(child.get(), 0, -f);
    node->subtreeTop -= f;
    node->subtreeBottom -= f;
  }
}

void CMindMapCtrl::Shift(CMindMapNode* node, long dx, long dy) {
  // A placed node stops the move for itself and for everything below it.
  if (node->IsPlaced()) return;
  node->x += dx;
  node->y += dy;
  // The bounds travel with the boxes, since the parent's layout still reads them after a child's
  // subtree was shifted.
  node->subtreeTop += dy;
  node->subtreeBottom += dy;
  if (!Visible(node)) return;
  for (const auto& child : node->Children()) Shift(child.get(), dx, dy);
}

void CMindMapCtrl::CollectExtent(CMindMapNode* node) {
  // Expects m_extent to start with its edges inverted, as LayoutAll sets them, so that the first
  // box replaces all four.
  m_extent.left = std::min(m_extent.left, node->x);
  m_extent.top = std::min(m_extent.top, node->y);
  m_extent.right = std::max(m_extent.right, node->x + node->boxWidth);
  m_extent.bottom = std::max(m_extent.bottom, node->y + node->boxHeight);
  if (!Visible(node)) return;
  for (const auto& child : node->Children()) CollectExtent(child.get());
}

void CMindMapCtrl::LayoutAll(POINT centre) {
  m_extent = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  if (!m_displayRoot) {
    m_extent = {0, 0, 0, 0};
    return;
  }
  m_shift = {0, 0};
  m_displayRoot->m_displayRoot = m_displayRoot;
  // The order is fixed: measuring fills the subtree heights, the sides are split by these heights,
  // placing needs the sides, and the extent needs the final positions.
  ResetLayout(m_displayRoot, 0);
  Measure(m_displayRoot, true);
  // Without a full relayout each branch stays on its side, even when its height has changed, so
  // that expanding a folder does not make branches jump across.
  if (m_fullRelayout) AssignSides();
  PlaceRoot(centre);
  CollectExtent(m_displayRoot);
  // Scroll positions start at 0, so a map beginning at -40 is shifted right by 40. The amount is
  // kept in m_shift; after a full layout OnPaint scrolls by it, which brings the shown top back to
  // the middle of an unzoomed window.
  if (m_extent.left < 0) {
    const long dx = -m_extent.left;
    Shift(m_displayRoot, dx, 0);
    m_extent.right += dx;
    m_shift.x = dx;
    m_extent.left = 0;
  }
  if (m_extent.top < 0) {
    const long dy = -m_extent.top;
    Shift(m_displayRoot, 0, dy);
    m_extent.bottom += dy;
    m_shift.y = dy;
    m_extent.top = 0;
  }
  m_relayout = m_resized = m_fullRelayout = false;
  if ((m_options & kMindMapFitToWindow) && m_hWnd) {
    // Fitted again to the new extent, without asking for another layout.
    const LONG w = m_extent.right - m_extent.left, h = m_extent.bottom - m_extent.top;
    RECT client;
    GetClientRect(m_hWnd, &client);
    if (w > 0 && h > 0) {
      // The smaller ratio makes the map fit both ways: a map of 1000 by 1200 in a window of 800 by
      // 600 gets min(600 / 1200, 800 / 1000) = 0.5.
      m_zoom = std::min(static_cast<double>(client.bottom) / h, static_cast<double>(client.right) / w);
      m_zoomed = true;
    }
  }
}

// ---------------------------------------------------------------- drawing

void CMindMapCtrl::DrawTree(HDC dc, CMindMapNode* node, int ox, int oy) {
  // OnPaint calls this also when there is no map. A node is drawn after its whole subtree and its
  // links before its box, so that the box lies over the ends of the lines.
  if (!node) return;
  if (Visible(node))
    for (const auto& child : node->Children()) DrawTree(dc, child.get(), ox, oy);
  DrawLinks(dc, node, ox, oy);
  DrawBox(dc, node, ox, oy);
}

void CMindMapCtrl::DrawCurve(HDC dc, CMindMapNode* node, int x1, int y1, int x2, int y2) {
  // Links are thickened by parallel curves that start side by side and meet at the child: t is 2
  // for level 0, 1 for level 1 and 0 below, which makes five, three and one curves.
  const int t = std::max(0, 2 - static_cast<int>(node->level));
  for (int s = -t; s <= t; ++s) {
    POINT points[4] = {{x1 + s, y1}, {x1 + s, y2}, {x2, y2}, {x2, y2}};
    PolyBezier(dc, points, 4);
  }
}

void CMindMapCtrl::DrawLinks(HDC dc, CMindMapNode* n, int ox, int oy) {
  const bool visibleChildren = Visible(n) && !n->Children().empty();
  if (m_options & kMindMapTreeStyle) {
    if (!visibleChildren) return;
    // A pen is made for a hovered node alone; otherwise the links use the pen the context already
    // has.
    HPEN hoverPen = n->IsHovered() ? CreatePen(PS_SOLID, 1, kHoverColor) : nullptr;
    HGDIOBJ oldPen = hoverPen ? SelectObject(dc, hoverPen) : nullptr;
    for (const auto& child : n->Children()) {
      const CMindMapNode* k = child.get();
      const int x1 = n->x + (k->m_left ? 0 : n->boxWidth) + 5 - ox, y1 = n->y + n->titleHeight / 2 - oy;
      const int x2 = k->x + (k->m_left ? k->boxWidth + 5 : 0) - ox, y2 = k->y + k->titleHeight / 2 - oy;
      // The link bends halfway between the two ends: level to xm, vertical to the child's height,
      // then level again.
      const int xm = x1 + (x2 - x1) / 2;
      MoveToEx(dc, x1, y1, nullptr);
      LineTo(dc, xm, y1);
      LineTo(dc, xm, y2);
      LineTo(dc, x2, y2);
      // a points from the child's edge back towards the parent, so the two short strokes form an
      // arrowhead on the child.
      const int a = k->m_left ? 5 : -5;
      MoveToEx(dc, x2, y2, nullptr);
      LineTo(dc, x2 + a, y2 - 3);
      MoveToEx(dc, x2, y2, nullptr);
      LineTo(dc, x2 + a, y2 + 3);
    }
    if (hoverPen) {
      SelectObject(dc, oldPen);
      DeleteObject(hoverPen);
    }
    return;
  }
  HPEN pen = CreatePen(PS_SOLID, m_zoom > 1.5 ? 2 : 1, n->IsHovered() ? kHoverColor : 0);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  if (visibleChildren) {
    for (const auto& child : n->Children()) {
      const CMindMapNode* k = child.get();
      // In the curved style a link ends on the line that underlines the child, 5 above the bottom
      // of its box.
      const int ky = k->y + k->boxHeight - 5 - oy;
      if (n->level != 0) {
        const int x1 = n->x + (k->m_left ? 0 : n->boxWidth) - ox, y1 = n->y + n->boxHeight - 5 - oy;
        DrawCurve(dc, n, x1, y1, k->x + (k->m_left ? k->boxWidth : 0) - ox, ky);
        MoveToEx(dc, n->x - ox, y1, nullptr);
        LineTo(dc, n->x + n->boxWidth - ox, y1);
      }
      // These curves start inside the shown top's box. The filled rounded box drawn after the loop
      // covers their beginnings, so it must not move before the loop.
      if (n == m_displayRoot)
        DrawCurve(dc, n, n->x + n->titleWidth / 2 + 5 - ox, n->y + n->boxHeight / 2 - 5 - oy,
                  k->m_left ? k->x + k->boxWidth - ox : k->x + 5 - ox, ky);
      MoveToEx(dc, k->x - ox, ky, nullptr);
      LineTo(dc, k->x + k->boxWidth - ox, ky);
    }
    if (n == m_displayRoot) {
      HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
      RoundRect(dc, n->x - ox, n->y - oy, n->x + n->boxWidth - ox, n->y + n->boxHeight - oy, 10, 10);
      SelectObject(dc, oldBrush);
    }
  }
  // GDI does not properly delete a pen that is still selected, so the old one goes back first.
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

// Draws title, icons and markers as one row. On the right side it runs title, icons, collapsed
// marker; on the left side it is mirrored, so that the title stays next to the children's links.
// The context's font, colours and mode are put back at the end because the next node is drawn in
// the same context.
void CMindMapCtrl::DrawBox(HDC dc, CMindMapNode* n, int ox, int oy) {
  HGDIOBJ oldFont = SelectObject(dc, n->GetFont());
  const bool titleSelected = n->IsPartSelected(kMindMapPartTitle);
  const COLORREF oldBk = SetBkColor(dc, titleSelected ? SelectionColors().background : n->GetBkColor());
  const COLORREF oldText = SetTextColor(dc, titleSelected   ? SelectionColors().text
                                            : n->IsHovered() ? kHoverColor
                                                             : n->GetTextColor());
  const int oldMode = SetBkMode(dc, OPAQUE);
  const bool curved = !(m_options & kMindMapTreeStyle);
  // The shown top's box in the curved style is 14 higher than its title and other boxes 6; half of
  // the difference, 4, keeps the title centred.
  int y = n->y - oy + (n == m_displayRoot && curved ? 4 : 0);
  int x = n->x - ox;
  const CString& title = n->GetTitle();
  const SIZE marker = ImageSize(-1);
  auto drawItems = [&] {
    for (size_t i = 0; i < n->Items().size(); ++i) {
      const CMindMapItem& item = n->Items()[i];
      const bool selected = n->IsPartSelected(static_cast<long>(i));
      // Being selected takes precedence over being dimmed, since one blend can be applied at a
      // time.
      ImageList_Draw(GetImageList(item.imageList), item.image, dc, x + 1, y,
                     ILD_TRANSPARENT | (selected ? ILD_BLEND50 : item.IsDimmed() ? ILD_BLEND25 : 0));
      x += ImageSize(item.imageList).cx + 1;
    }
  };
  if (!n->m_left) {
    x += 5;
    TextOutW(dc, x, y, title.GetString(), title.GetLength());
    x += n->titleWidth + 5;
    if (!n->Items().empty()) x += 5;
    drawItems();
    if (n->IsCollapsed() && m_markers) {
      ImageList_Draw(m_markers, 0, dc, x + 1, y, ILD_TRANSPARENT);
      x += marker.cx + 1;
    }
  } else {
    if (n->IsCollapsed() && m_markers) {
      ImageList_Draw(m_markers, 0, dc, x, y, ILD_TRANSPARENT);
      x += marker.cx;
    }
    drawItems();
    TextOutW(dc, x + 5, y, title.GetString(), title.GetLength());
    x += n->titleWidth + 5;
  }
  if (n == m_displayRoot && n != m_root.get() && m_markers)
    ImageList_Draw(m_markers, 1, dc, x + marker.cx + 2, y, ILD_TRANSPARENT);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBk);
  SelectObject(dc, oldFont);
}

LRESULT CMindMapCtrl::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(m_hWnd, &client);
  const bool full = m_fullRelayout;
  if (full && m_zoomed) m_scroll = {0, 0};
  POINT centre{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
  if (!full) {
    centre.x -= m_scroll.x;
    centre.y -= m_scroll.y;
  }
  // While m_fullRelayout is false the last comparison is the same as m_resized, so any one of the
  // three flags makes a layout due.
  const bool due = m_displayRoot && (m_relayout || m_fullRelayout || m_resized != m_fullRelayout);
  if (due) LayoutAll(centre);
  // This has to follow the layout, whose extent it needs, and precede the scroll size, which is
  // taken from m_viewportExt when zoomed.
  if (m_displayRoot) ComputeViewport(client);
  if (due) {
    // The scroll size for the new layout, and where the view stands in it.
    if (m_zoomed) {
      m_scrollSize = {m_viewportExt.cx, m_viewportExt.cy};
    } else {
      // A map that ends inside the window can scroll as far as it was shifted. A larger one gets
      // half a window of free space behind its edge: a right edge of 1500 in a window of 800 gives
      // 1500 + 400 = 1900, so the scroll position ends at 1100.
      m_scrollSize.cx = m_extent.right < client.right ? m_shift.x + client.right : m_extent.right + client.right / 2;
      m_scrollSize.cy = m_extent.bottom < client.bottom ? m_shift.y + client.bottom : m_extent.bottom + client.bottom / 2;
    }
    POINT offset = m_scroll;
    if (full && !m_zoomed) {
      offset = m_shift;
    } else if (full && m_zoom >= 2.0) {
      offset = {(m_extent.right - m_extent.left) / 2, (m_extent.bottom - m_extent.top) / 2};
    } else {
      // When the scroll size exceeds the window by 5 or less, that direction returns to 0.
      if (client.right + 5 >= m_scrollSize.cx) offset.x = 0;
      if (client.bottom + 5 >= m_scrollSize.cy) offset.y = 0;
    }
    const LONG maxX = std::max<LONG>(0, m_scrollSize.cx - client.right);
    const LONG maxY = std::max<LONG>(0, m_scrollSize.cy - client.bottom);
    m_scroll = {std::clamp<LONG>(offset.x, 0, maxX), std::clamp<LONG>(offset.y, 0, maxY)};
    m_relayout = m_resized = m_fullRelayout = false;
  }
  const int w = std::max<LONG>(1, client.right), h = std::max<LONG>(1, client.bottom);
  if (ZoomMapped()) {
    // Zoomed drawing goes straight to the window.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The saved state takes the mapping back out of the context before painting ends.
    const int saved = SaveDC(dc);
    ApplyMapping(dc);
    DrawTree(dc, m_displayRoot, 0, 0);
    RestoreDC(dc, saved);
  } else {
    // Plain drawing into a memory picture first, then copied: no flicker.
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(mem, bitmap);
    FillRect(mem, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ApplyMapping(mem);
    DrawTree(mem, m_displayRoot, 0, 0);
    // BitBlt reads its source in logical coordinates, so an origin left by ApplyMapping would copy
    // a displaced part of the picture.
    SetViewportOrgEx(mem, 0, 0, nullptr);
    BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory context before it can be deleted.
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
  }
  EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CMindMapCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  // An open preview covers the map, so it takes the new size alone. OnPreviewClose marks the map
  // as resized to catch up.
  if (CMindMapPreviewFrame* preview = GetPreviewFrame()) {
    RECT client;
    GetClientRect(m_hWnd, &client);
    ::SetWindowPos(preview->m_hWnd, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  m_resized = true;
  InvalidateRect(m_hWnd, nullptr, TRUE);
  return 0;
}

// ---------------------------------------------------------------- the data store

DWORD CMindMapCtrl::ReadOptions() const {
  // The options come from the theme when no folder is shown, otherwise from that folder. A value
  // of 0 or below, a failed read and a missing manager all lead to kMindMapLoadedOptions.
  long stored = 0;
  try {
    if (m_man) {
      if (m_folderId <= 0) {
        stored = m_man->GetThemeSettingL(kSettingMindMapOptions, 0);
      } else {
        QelDataMan::MArticleEx folder(m_man, m_folderId);
        stored = folder.GetValueL(kPropMindMapOptions, -1);
      }
    }
  } catch (const KelmirShare::QelErrDataMan&) {
    stored = 0;
  }
  return stored <= 0 ? kMindMapLoadedOptions : static_cast<DWORD>(stored) | kMindMapAlwaysOn;
}

void CMindMapCtrl::SaveOptions() const {
  if (!m_man) return;
  // Bits outside kMindMapStoredBits hold for this control alone and are not written. The value
  // goes to the same place that ReadOptions reads.
  const long value = static_cast<long>(m_options & kMindMapStoredBits);
  try {
    if (m_folderId <= 0) {
      QelDataMan::MThemeExPtr theme = m_man->GetCurrentTheme();
      if (theme.get()) theme->SetSettingL(kSettingMindMapOptions, value);
    } else {
      QelDataMan::MArticleEx folder(m_man, m_folderId);
      if (folder.GetID() <= 0) return;
      folder.PutValue(kPropMindMapOptions, value);
      folder.Update();
    }
  } catch (const KelmirShare::QelErrDataMan&) {
    LogCaughtError("mind map: storing its options");
  }
}

void CMindMapCtrl::SaveNodeStyles(const std::vector<CMindMapNode*>& nodes) const {
  if (!m_man) return;
  try {
    // One try block surrounds the loop: an error ends it, the styles written before stay stored
    // and the remaining ones are not. Nodes without a positive id have no folder to carry a style.
    for (const CMindMapNode* node : nodes) {
      if (node->GetArticleId() <= 0) continue;
      QelDataMan::MArticleEx folder(m_man, node->GetArticleId());
      if (folder.GetID() <= 0) continue;
      folder.PutValue(kPropMindMapStyle, node->WriteStyle());
      folder.Update();
    }
  } catch (const KelmirShare::QelErrDataMan&) {
    LogCaughtError("mind map: storing the style of its nodes");
  }
}

CMindMapNode* CMindMapCtrl::CreateFolderNode(long folderId, const CString& title, const CString& style,
                                             CMindMapNode* parent) {
  CMindMapNode* node;
  // Without a parent the node replaces the whole map, so node pointers from before are void. With
  // one it is appended, and null comes back when AddChild does not take it.
  if (!parent) {
    node = SetRoot(title, folderId);
  } else {
    node = parent->AddChild(std::make_unique<CMindMapNode>(title, this, folderId));
    if (!node) return nullptr;
  }
  node->ReadStyle(style);
  return node;
}

// Appends the icons of the folder's articles to the node and does not clear those already there;
// ReloadNodeItems does that first. Errors of the store pass through to the caller, which catches
// them.
void CMindMapCtrl::FillFolderItems(CMindMapNode* node, long folderId, bool limited) {
  QelDataMan::MArticleEx folder(m_man, folderId);
  if (folder.GetID() <= 0) return;
  QelDataMan::MArticleEnumPtr articles = QelDataMan::CFolder(&folder).GetArticles(QelDataMan::queryItems)->GetEnumerator();
  long k = 0;
  while (articles->MoveNext()) {
    ++k;
    // The tenth article proves that nine were not enough, and the overflow item takes its place.
    // Nine articles give nine icons; twelve give nine icons and an overflow item whose text is
    // formatted with the count.
    if (limited && k > kLimitedItems) {
      CString text;
      text.Format(CStringResource(2244).GetString(), node->GetTitle().GetString(),
                  static_cast<int>(articles->GetCount()));
      node->AddItem(15, kMindMapOverflowId, text, 0);
      break;
    }
    AddArticleItem(node, *articles->GetCurrent());
  }
}

void CMindMapCtrl::AddArticleItem(CMindMapNode* node, QelDataMan::MArticleEx& article) {
  CMindMapItem item;
  item.articleId = article.GetID();
  item.imageList = 0;
  // -1 stands for no image yet. A document tries the icon of its file name and a theme shortcut
  // the icon of its theme; when neither succeeds, the article icon is used. List 0 therefore has
  // to be the list that CArticleIcon's numbers refer to.
  item.image = -1;
  if (article.GetType() == QelDataMan::artDocument) {
    if (!m_fileIcons) {
      m_fileIcons = std::make_unique<CShellImageList>();
      m_fileIcons->Init();
    }
    QelDataMan::CDocument document(&article);
    const int image = m_fileIcons->GetAssociatedICO(document.GetDocName().GetString());
    if (image >= 0) {
      // The list is registered when the first document needs it. Without the test each document
      // would append the same list again.
      if (m_fileIconsNumber < 0) m_fileIconsNumber = AddImageList(*m_fileIcons);
      item.imageList = m_fileIconsNumber;
      item.image = image;
      const long state = document.GetState(QelDataMan::dcsExists | QelDataMan::dcsServerChanged);
      if (!(state & QelDataMan::dcsExists) || (state & QelDataMan::dcsServerChanged)) item.flags |= 1;
    }
  } else if (article.GetType() == QelDataMan::artThemeShortcut && m_man) {
    QelDataMan::MThemeExPtr theme = ThemeShortcut::GetThemeByShortCut(*m_man, article);
    const long icon = theme.get() ? KelmirGUIPrimitives::GetImlThemeIcons().GetIconNum(theme->GetIcon()) : -1;
    if (icon != -1) {
      if (m_themeIconsNumber < 0) m_themeIconsNumber = AddImageList(KelmirGUIPrimitives::GetImlThemeIcons());
      item.imageList = m_themeIconsNumber;
      item.image = icon;
    }
  }
  if (item.image < 0) item.image = CArticleIcon::GetImage(article, false);
  node->AddItem(item);
}

// Every folder below parentId, depth first; a folder already on the path from the
// top (a cycle after a sync) is not entered again.
void CMindMapCtrl::BuildSubtree(long parentId, CMindMapNode* node, std::vector<long>& path) {
  KelmirLoadTree::CFolderInitDatas& folders = *m_folders;
  for (const KelmirLoadTree::CFolderInitData* entry = folders.GetNextItem(parentId, nullptr); entry;
       entry = folders.GetNextItem(parentId, entry)) {
    const long id = entry->GetID();
    // path holds the ids from the top down to the current parent. With A above B above A the
    // second A is found in it and skipped. Because ids are removed again after the descent, a
    // folder may still appear below two different parents.
    if (std::find(path.begin(), path.end(), id) != path.end()) continue;
    QelDataMan::MArticleEx* folder = entry->GetArtPtr();
    CMindMapNode* child = CreateFolderNode(id, folder->GetTitleUser(), folder->GetValue(kPropMindMapStyle), node);
    if (!child) continue;
    // This comes before the expanding: a folder that shows an overflow item and was stored as
    // expanded gets its full list from ExpandNode.
    FillFolderItems(child, id, true);
    // The stored state is applied, not stored again: reading a map writes nothing.
    if (folder->GetValueL(kPropMindMapExpanded, 0) != 0) ExpandNode(child, false);
    path.push_back(id);
    BuildSubtree(id, child, path);
    path.pop_back();
  }
}

void CMindMapCtrl::LoadMap() {
  // Redrawing is off while nodes are replaced. Store errors are caught below, so after them too
  // the call that turns it on again is reached.
  if (m_hWnd) SendMessageW(m_hWnd, WM_SETREDRAW, 0, 0);
  try {
    if (m_man) {
      m_folders = std::make_unique<KelmirLoadTree::CFolderInitDatas>(*m_man);
      m_folders->InitFoldersList();
      std::vector<long> path;
      if (m_folderId <= 0) {
        // A single top folder becomes the root itself, without a node for the theme above it.
        if (KelmirLoadTree::CFolderInitData* only = m_folders->GetOnlyOneSubFolder(m_folderId)) {
          QelDataMan::MArticleEx* folder = only->GetArtPtr();
          CreateFolderNode(only->GetID(), folder->GetTitleUser(), folder->GetValue(kPropMindMapStyle), nullptr);
          path.push_back(only->GetID());
          BuildSubtree(only->GetID(), m_root.get(), path);
        } else {
          QelDataMan::MThemeExPtr theme = m_man->GetCurrentTheme();
          if (theme.get()) {
            SetRoot(theme->GetName(), kMindMapThemeNodeId);
            // The theme's node is no folder, so the path starts empty and the folders below parent
            // 0 become its children.
            BuildSubtree(0, m_root.get(), path);
          } else {
            ClearMap();  // no theme: nothing to show
          }
        }
      } else {
        auto entry = m_folders->FindByID(m_folderId);
        if (entry == m_folders->end()) {
          ClearMap();  // the shown folder is gone
        } else {
          QelDataMan::MArticleEx* folder = entry->GetArtPtr();
          CreateFolderNode(m_folderId, folder->GetTitleUser(), folder->GetValue(kPropMindMapStyle), nullptr);
          path.push_back(m_folderId);
          BuildSubtree(m_folderId, m_root.get(), path);
          FillFolderItems(m_root.get(), m_folderId, true);
        }
      }
    }
  } catch (const KelmirShare::QelErrDataMan&) {
    // The nodes built before the error stay on show.
    LogCaughtError("mind map: reading its folders");
  }
  m_options = ReadOptions();
  if (m_hWnd) {
    SendMessageW(m_hWnd, WM_SETREDRAW, 1, 0);
    InvalidateRect(m_hWnd, nullptr, TRUE);
  }
}

void CMindMapCtrl::ExpandNode(CMindMapNode* node) { ExpandNode(node, true); }

// Expands the node, refreshes the unread counts and, with store, remembers the state in the
// folder. LoadMap's pass gives false, as it only repeats what was stored.
void CMindMapCtrl::ExpandNode(CMindMapNode* node, bool store) {
  if (!node) return;
  try {
    // An expanded folder shows all its articles, so the overflow item is first replaced by the
    // full list. A node still collapsed here is not expanded by the reload, so that does not call
    // back into this method.
    if (node->HasOverflowItem()) ReloadNodeItems(node);
    m_themeCounters.clear();
    if (m_man) {
      // "theme id,count,theme id,count,..."
      const CString pairs = m_man->GetItemsCounter(-1, QelDataMan::qcdUnread);
      std::vector<long> numbers;
      // The loop runs up to and including the length so that the text after the last comma counts.
      // "5,2,8,1" gives 5 with 2 and 8 with 1. An empty answer gives one number, which makes no
      // pair.
      for (int at = 0; at <= pairs.GetLength();) {
        int comma = pairs.Find(u',', at);
        if (comma < 0) comma = pairs.GetLength();
        numbers.push_back(std::strtol(kel::Utf16ToUtf8(pairs.Mid(at, comma - at).GetString()).c_str(), nullptr, 10));
        at = comma + 1;
      }
      for (size_t i = 0; i + 1 < numbers.size(); i += 2) m_themeCounters[numbers[i]] = numbers[i + 1];
    }
    node->Expand();
    if (store && m_man && node->GetArticleId() > 0) {
      QelDataMan::MArticleEx folder(m_man, node->GetArticleId());
      if (folder.GetID() > 0) {
        folder.PutValue(kPropMindMapExpanded, 1L);
        folder.Update();
      }
    }
  } catch (const KelmirShare::QelErrDataMan&) {
    LogCaughtError("mind map: expanding a folder");
  }
}

void CMindMapCtrl::CollapseNode(CMindMapNode* node) {
  if (!node) return;
  // The node collapses before the store is touched, so a failed write still leaves it collapsed on
  // screen.
  node->Collapse();
  try {
    if (m_man && node->GetArticleId() > 0) {
      QelDataMan::MArticleEx folder(m_man, node->GetArticleId());
      if (folder.GetID() > 0) {
        folder.PutValue(kPropMindMapExpanded, 0L);
        folder.Update();
      }
    }
  } catch (const KelmirShare::QelErrDataMan&) {
    LogCaughtError("mind map: storing a collapsed folder");
  }
}

void CMindMapCtrl::ReloadNodeItems(CMindMapNode* node) {
  if (!node) return;
  const bool expanded = node->IsExpanded();
  // An expanded node is collapsed around the exchange of its items and expanded again below, which
  // stores its state twice and ends with expanded. The list is read without a limit, so no
  // overflow item comes back and ExpandNode does not reload it again.
  if (expanded) CollapseNode(node);
  node->ClearItems();
  try {
    if (m_man && node->GetArticleId() > 0) FillFolderItems(node, node->GetArticleId(), false);
  } catch (const KelmirShare::QelErrDataMan&) {
    LogCaughtError("mind map: reading a folder's items");
  }
  if (expanded) ExpandNode(node);
}

// Adds one article to the built map without reading the rest again. A folder becomes a child of
// its parent's node; any other article becomes an icon in each of its parent folders that the map
// holds.
void CMindMapCtrl::AddArticle(long articleId) {
  if (!m_man || !m_root) return;
  try {
    QelDataMan::MArticleEx article(m_man, articleId);
    if (article.GetID() <= 0) return;
    if (article.GetType() == QelDataMan::artFolder) {
      const long parentId = QelDataMan::CFolder(&article).GetParentID();
      CMindMapNode* parent = nullptr;
      if (parentId <= 0) {
        // With one folder as the root, a top folder of the theme lies outside the map.
        if (m_folderId > 0) return;
        parent = m_root.get();
      } else {
        parent = FindNode(parentId);
      }
      // Nothing is added when the parent is not in the map or the folder is there already. A new
      // node starts without icons and subfolders; neither is read here.
      if (!parent || FindNode(articleId)) return;
      CreateFolderNode(articleId, article.GetTitleUser(), article.GetValue(kPropMindMapStyle), parent);
      return;
    }
    for (QelDataMan::MArticleEnumPtr folders =
             ArticleRellation::GetRelation(article, QelDataMan::qcdParents, QelDataMan::queryFolders)->GetEnumerator();
         folders->MoveNext();) {
      CMindMapNode* node = FindNode(folders->GetCurrent()->GetID());
      // A node with an overflow item takes no further icons, and an article already shown must not
      // appear twice.
      if (!node || node->HasOverflowItem() || node->FindItem(articleId)) continue;
      AddArticleItem(node, article);
    }
  } catch (const KelmirShare::QelErrDataMan&) {
    LogCaughtError("mind map: adding a new article");
  }
}

void CMindMapCtrl::RemoveArticle(long articleId) {
  // An article can be an icon in several folders, so one occurrence is removed per round. The
  // search starts afresh each time because the removal may void the pointers it returned.
  for (;;) {
    auto [node, item] = FindArticle(articleId);
    if (!node) return;
    if (item) {
      node->RemoveItemAt(static_cast<size_t>(item->position));
    } else if (node == m_root.get()) {
      ClearMap();  // the shown folder itself is gone
      return;
    } else {
      // When the shown top is the removed node or lies below it, it would dangle after
      // RemoveChild. Walking up from it detects both cases, and the view returns to the root
      // first.
      for (const CMindMapNode* n = m_displayRoot; n; n = n->GetParent())
        if (n == node) {
          m_displayRoot = m_root.get();
          m_fullRelayout = true;
          break;
        }
      node->GetParent()->RemoveChild(node);
    }
  }
}

// ---------------------------------------------------------------- printing

void CMindMapCtrl::FreePicture() {
  // The bitmap can be deleted only after the context has its old one back. The handles are cleared
  // so that a repeated call does nothing.
  if (m_picture) {
    SelectObject(m_picture, m_pictureOld);
    DeleteDC(m_picture);
  }
  if (m_pictureBitmap) DeleteObject(m_pictureBitmap);
  m_picture = nullptr;
  m_pictureBitmap = nullptr;
  m_pictureOld = nullptr;
}

// After a job the picture is gone, so further pages need PreparePages again.
void CMindMapCtrl::EndPrintJob(HDC, bool) { FreePicture(); }

void CMindMapCtrl::PrePrintPage(UINT, HDC dc) { m_savedDc = SaveDC(dc); }

void CMindMapCtrl::PostPrintPage(UINT, HDC dc) { RestoreDC(dc, m_savedDc); }

bool CMindMapCtrl::PrintPage(UINT page, HDC dc) {
  // Pages count from 1, the rectangle lists from 0.
  if (page == 0 || page > m_sources.size() || !m_picture) return false;
  const RECT& s = m_sources[page - 1];
  const RECT& d = m_dests[page - 1];
  // An empty rectangle counts as printed so that the job goes on. It arises when the map's scaled
  // size is an exact multiple of the page, which leaves nothing for the last column or row.
  if (d.right <= d.left || d.bottom <= d.top || s.right <= s.left || s.bottom <= s.top) return true;
  return StretchBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, m_picture, s.left, s.top,
                    s.right - s.left, s.bottom - s.top, SRCCOPY) != FALSE;
}

// Draws the map into the picture and fills two lists that belong together by index: m_sources in
// map units and m_dests in printer pixels. The former pages are dropped once the printer's context
// exists, so a later failure leaves no pages.
bool CMindMapCtrl::PreparePages(bool fit) {
  if (m_devMode.IsNull()) return false;
  WTL::CPrinterDC printer(m_printer, m_devMode);
  if (printer.IsNull()) return false;
  m_sources.clear();
  m_dests.clear();
  FreePicture();
  if (!m_displayRoot) return false;
  // Printing may come before the next paint, so a layout that is due is done here.
  if (IsRelayoutDue() || m_resized) {
    RECT client{0, 0, 0, 0};
    if (m_hWnd) GetClientRect(m_hWnd, &client);
    LayoutAll({(client.left + client.right) / 2, (client.top + client.bottom) / 2});
  }
  double sx, sy;
  {
    ScreenDc screen(nullptr);
    // Factors from screen to printer pixels: 600 against 96 dots per inch gives 6.25, so a map
    // 1000 wide takes 6250 on paper.
    sx = static_cast<double>(GetDeviceCaps(printer, LOGPIXELSX)) / GetDeviceCaps(screen, LOGPIXELSX);
    sy = static_cast<double>(GetDeviceCaps(printer, LOGPIXELSY)) / GetDeviceCaps(screen, LOGPIXELSY);
  }
  const LONG horz = GetDeviceCaps(printer, HORZRES), vert = GetDeviceCaps(printer, VERTRES);
  // The bitmap reaches from 0, not from the extent's left and top edge, so map positions serve as
  // bitmap positions without an offset.
  const LONG w = m_extent.right, h = m_extent.bottom;
  const LONG scaledW = static_cast<LONG>(w * sx), scaledH = static_cast<LONG>(h * sy);

  m_picture = CreateCompatibleDC(printer);
  m_pictureBitmap = CreateCompatibleBitmap(printer, std::max<LONG>(1, w), std::max<LONG>(1, h));
  if (!m_picture || !m_pictureBitmap) {
    FreePicture();
    return false;
  }
  m_pictureOld = SelectObject(m_picture, m_pictureBitmap);
  RECT all{0, 0, w, h};
  FillRect(m_picture, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawTree(m_picture, m_displayRoot, 0, 0);

  if ((scaledW < horz && scaledH < vert) || fit) {
    m_sources.push_back(m_extent);
    if (fit) {
      // Fitting stretches the map over the whole page, each direction by its own factor.
      m_dests.push_back({0, 0, horz, vert});
    } else {
      // Centred by the map's own size: the extent need not start at 0.
      const LONG mapW = static_cast<LONG>((m_extent.right - m_extent.left) * sx);
      const LONG mapH = static_cast<LONG>((m_extent.bottom - m_extent.top) * sy);
      const LONG ox = (horz - mapW) / 2, oy = (vert - mapH) / 2;
      m_dests.push_back({ox, oy, ox + mapW, oy + mapH});
    }
    return true;
  }
  // tw and th are the part of the map that fills one page. With a factor of 6.25 and a page 5000
  // wide, tw is 800; a map 1700 wide scales to 10625 and needs 10625 / 5000 + 1 = 3 columns. The
  // pages run down each column before the next begins.
  const LONG tw = static_cast<LONG>(horz / sx), th = static_cast<LONG>(vert / sy);
  const LONG columns = scaledW / horz + 1, rows = scaledH / vert + 1;
  for (LONG c = 0; c < columns; ++c)
    for (LONG r = 0; r < rows; ++r) {
      // The outer tiles are cut to the extent, and the target is offset by the same amount, so the
      // map keeps its place on the page. With a left edge of 40 the first tile starts at 40 and is
      // printed from 40 * 6.25 = 250.
      RECT s{c == 0 ? m_extent.left : c * tw, r == 0 ? m_extent.top : r * th,
             c == columns - 1 ? m_extent.right : (c + 1) * tw, r == rows - 1 ? m_extent.bottom : (r + 1) * th};
      m_sources.push_back(s);
      m_dests.push_back({static_cast<LONG>((s.left - c * tw) * sx), static_cast<LONG>((s.top - r * th) * sy),
                         static_cast<LONG>((s.right - c * tw) * sx), static_cast<LONG>((s.bottom - r * th) * sy)});
    }
  return true;
}

namespace {

// A movable block holding the bytes; null when it cannot be made.
HGLOBAL BlockOf(const void* bytes, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  if (void* at = GlobalLock(block)) {
    std::memcpy(at, bytes, size);
    GlobalUnlock(block);
    return block;
  }
  GlobalFree(block);
  return nullptr;
}

// The settings and printer names a print or page setup dialog works on: copies of
// the control's, given to the dialog and freed whatever it answers.
struct DialogBlocks {
  HGLOBAL devMode = nullptr;
  HGLOBAL devNames = nullptr;
  DialogBlocks(const WTL::CPrinter& printer, const WTL::CDevMode& settings) {
    devMode = BlockOf(settings.m_pDevMode, sizeof(DEVMODEW));
    const std::u16string names = printer.CopyToDevNames();
    devNames = BlockOf(names.data(), names.size() * sizeof(char16_t));
  }
  ~DialogBlocks() {
    // A dialog may replace the blocks, so its handles must be put back into these members before
    // this runs; otherwise the old ones would be freed and the new ones lost.
    if (devMode) GlobalFree(devMode);
    if (devNames) GlobalFree(devNames);
  }
  DialogBlocks(const DialogBlocks&) = delete;
  DialogBlocks& operator=(const DialogBlocks&) = delete;
  bool Made() const { return devMode && devNames; }
  // The chosen settings and printer back into the control's; the chosen output file
  // (printing to a file) into output when asked.
  void TakeInto(WTL::CPrinter& printer, WTL::CDevMode& settings, std::u16string* output) const {
    // A block that cannot be locked leaves the matching settings of the control as they were.
    if (const auto* dm = static_cast<const DEVMODEW*>(GlobalLock(devMode))) {
      settings.CopyFromDEVMODE(dm);
      GlobalUnlock(devMode);
    }
    if (const auto* dn = static_cast<const DEVNAMES*>(GlobalLock(devNames))) {
      printer.OpenPrinter(dn);
      // wOutputOffset counts characters, not bytes, from the start of the structure, hence the
      // cast before the addition.
      if (output) *output = reinterpret_cast<const char16_t*>(dn) + dn->wOutputOffset;
      GlobalUnlock(devNames);
    }
  }
};

}  // namespace

bool CMindMapCtrl::Print(bool pagesReady) {
  if (m_devMode.IsNull()) return false;
  const bool fit = (m_options & kMindMapFitToWindow) != 0;
  // The dialog needs the number of pages for its range, so they are prepared before it opens. The
  // preview passes true because its pages exist already.
  if (!pagesReady && !PreparePages(fit)) return false;
  DialogBlocks blocks(m_printer, m_devMode);
  if (!blocks.Made()) return false;
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = GetActiveWindow();
  pd.hDevMode = blocks.devMode;
  pd.hDevNames = blocks.devNames;
  // Page ranges may be chosen; a selection may not.
  pd.Flags = (PD_NOSELECTION | PD_NOPAGENUMS | PD_USEDEVMODECOPIESANDCOLLATE) & ~static_cast<DWORD>(PD_NOPAGENUMS);
  pd.nMinPage = pd.nFromPage = 1;
  pd.nMaxPage = pd.nToPage = static_cast<WORD>(std::max<UINT>(1, GetPageCount()));
  const BOOL ok = PrintDlgW(&pd);
  // The dialog hands back new blocks in place of the ones it was given.
  blocks.devMode = pd.hDevMode;
  blocks.devNames = pd.hDevNames;
  // A dismissed dialog does not count as a failure.
  if (!ok) return true;
  CWaitCursorScope wait;
  std::u16string output;
  blocks.TakeInto(m_printer, m_devMode, &output);
  if (m_printer.IsNull() || m_devMode.IsNull()) return false;
  // The chosen printer can differ in resolution and paper, so the pages are cut again; the earlier
  // ones served the dialog's page range.
  if (!PreparePages(fit)) return false;
  UINT from = 1, to = GetPageCount();
  if (pd.Flags & PD_PAGENUMS) {
    from = pd.nFromPage;
    // The new count may be smaller than the one the dialog offered: pages up to 8 chosen out of
    // 10, with 6 left now, end at 6.
    to = std::min<UINT>(pd.nToPage, to);
  }
  WTL::CPrintJob job;
  const bool toFile = (pd.Flags & PD_PRINTTOFILE) && !output.empty();
  // A job that could not be written reports the failure (not success).
  return job.StartPrintJob(false, m_printer, m_devMode, this, u"MindMap", from, to, toFile,
                           toFile ? output.c_str() : nullptr);
}

bool CMindMapCtrl::PageSetup() {
  if (m_devMode.IsNull()) return false;
  DialogBlocks blocks(m_printer, m_devMode);
  if (!blocks.Made()) return false;
  PAGESETUPDLGW psd{};
  psd.lStructSize = sizeof psd;
  psd.hwndOwner = GetActiveWindow();
  psd.hDevMode = blocks.devMode;
  psd.hDevNames = blocks.devNames;
  psd.Flags = PSD_MARGINS;
  const BOOL ok = PageSetupDlgW(&psd);
  blocks.devMode = psd.hDevMode;
  blocks.devNames = psd.hDevNames;
  // The pages are not cut again here; OnPreviewSetup does that after the call. A cancelled dialog
  // also returns true.
  if (ok) blocks.TakeInto(m_printer, m_devMode, nullptr);
  return true;
}

// ---------------------------------------------------------------- print preview

CMindMapPreviewFrame* CMindMapCtrl::GetPreviewFrame() const {
  // Closing the preview does not reset m_preview, so a held object does not yet mean an open
  // preview; its window has to exist as well.
  return m_preview && m_preview->m_hWnd && ::IsWindow(m_preview->m_hWnd) ? m_preview.get() : nullptr;
}

bool CMindMapCtrl::ShowPreview() {
  // The pages come first: the preview is given their count and draws them through PrintPage.
  if (!m_hWnd || m_devMode.IsNull() || !PreparePages((m_options & kMindMapFitToWindow) != 0)) return false;

  if (GetPreviewFrame()) m_preview->DestroyWindow();
  m_preview = std::make_unique<CMindMapPreviewFrame>();
  RECT client;
  GetClientRect(m_hWnd, &client);
  if (!m_preview->Create(m_hWnd, client, u"Preview window", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0)) {
    m_preview.reset();
    return false;
  }
  m_preview->Preview().SetPrintPreviewInfo(m_printer, m_devMode, this, 1, static_cast<int>(GetPageCount()));
  m_preview->Preview().SetPage(1);
  m_preview->UpdateStatus();
  ::ShowWindow(m_preview->m_hWnd, SW_SHOW);
  ::SetWindowPos(m_preview->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return true;
}

// Printing from the preview frees the picture at the end of the job: the pages are
// prepared again so that the preview keeps showing them.
LRESULT CMindMapCtrl::OnPreviewPrint(UINT, WPARAM, LPARAM, BOOL&) {
  Print(true);
  if (CMindMapPreviewFrame* preview = GetPreviewFrame()) {
    // This happens after a cancelled dialog too. Another printer may have changed the number of
    // pages, so the preview gets the new count and returns to page 1.
    PreparePages((m_options & kMindMapFitToWindow) != 0);
    preview->Preview().SetPrintPreviewInfo(m_printer, m_devMode, this, 1, static_cast<int>(GetPageCount()));
    preview->Preview().SetPage(1);
    preview->UpdateStatus();
    ::InvalidateRect(preview->Preview().m_hWnd, nullptr, TRUE);
  }
  return 0;
}

LRESULT CMindMapCtrl::OnPreviewSetup(UINT, WPARAM, LPARAM, BOOL&) {
  PageSetup();
  // The picture belongs to the old settings; it is freed and drawn again for the paper and printer
  // just chosen.
  EndPrintJob(nullptr, false);
  PreparePages((m_options & kMindMapFitToWindow) != 0);
  if (CMindMapPreviewFrame* preview = GetPreviewFrame()) {
    preview->Preview().SetPrintPreviewInfo(m_printer, m_devMode, this, 1, static_cast<int>(GetPageCount()));
    preview->Preview().SetPage(1);
    preview->UpdateStatus();
    ::InvalidateRect(preview->Preview().m_hWnd, nullptr, TRUE);
  }
  return 0;
}

LRESULT CMindMapCtrl::OnPreviewClose(UINT, WPARAM, LPARAM, BOOL&) {
  EndPrintJob(nullptr, false);
  // Size changes went to the preview while it was open, so the map is laid out again for the
  // window's present size.
  m_relayout = m_resized = true;
  InvalidateRect(m_hWnd, nullptr, TRUE);
  return 0;
}
