// The mind map's tree: CMindMapNode, one box of the map (a folder, the theme, or an
// expanded article), and CMindMapItem, one icon inside a box. A node owns its
// children, its items and its own font; it borrows its control and its parent.
//
// The node style text is the stored form of a node's look (article property 0x20003
// of the folder): records "Font ", "TextColor ", "BkColor ", "SiblingPos ", "Place ",
// each key and value followed by exactly one blank, in 8-bit Windows-1252 text.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/text/CString.h"

class CMindMapCtrl;

// Special article ids: the theme node and the overflow item.
constexpr long kMindMapThemeNodeId = -1;
constexpr long kMindMapOverflowId = -2;

// Parts of a node: the title, items from 0 up, the collapsed marker, and the box
// outside every part.
constexpr long kMindMapPartTitle = -1;
constexpr long kMindMapPartMarker = -2;
constexpr long kMindMapPartNone = -3;

struct CMindMapItem {
  long position = 0;  // the item's index in its node (filled in when it is looked up)
  long image = 0;     // index in its image list
  long imageList = 0; // -1 markers, 0 article type icons, 1 file icons, then theme icons
  long articleId = 0;
  CString text;       // the tooltip text (the overflow item's)
  long flags = 0;     // bit 0: dimmed

  bool IsDimmed() const { return (flags & 1) != 0; }
};

class CMindMapNode {
 public:
  CMindMapNode(const CString& title, CMindMapCtrl* control, long articleId);
  ~CMindMapNode();
  CMindMapNode(const CMindMapNode&) = delete;
  CMindMapNode& operator=(const CMindMapNode&) = delete;

  // ---- style.
  CString WriteStyle() const;
  // Applies a style text; stops at the first token that is no key (what was applied
  // before stays). A record whose numbers are missing or malformed is not applied.
  void ReadStyle(const CString& text);
  // False (and no own font) when the description equals the level font's.
  bool SetFont(const LOGFONTW& font);
  void SetBold(bool bold);
  void ResetStyle();
  void SetTitle(const CString& title);
  void SetSiblingPos(long position);
  void PlaceAt(long x, long y);
  // Folds the sub-tree in (its children are not shown) or out.
  void SetCollapsed(bool collapsed) { m_collapsed = collapsed; }

  // ---- children and items.
  CMindMapNode* AddChild(std::unique_ptr<CMindMapNode> child);
  void RemoveChild(CMindMapNode* child);
  void RemoveChildAt(size_t index);
  bool AddItem(const CMindMapItem& item);
  bool AddItem(long image, long articleId, const CString& text, long imageList);
  bool RemoveItemAt(size_t index);
  void ClearItems();
  CMindMapItem* FindItem(long articleId);

  // ---- expansion into item nodes (MMN_GETITEMNODE asks the parent window).
  void Expand();
  void Collapse();

  // ---- read access.
  const CString& GetTitle() const { return m_title; }
  long GetArticleId() const { return m_articleId; }
  CMindMapNode* GetParent() const { return m_parent; }
  CMindMapCtrl* GetControl() const { return m_control; }
  const std::vector<std::unique_ptr<CMindMapNode>>& Children() const { return m_children; }
  std::deque<CMindMapItem>& Items() { return m_items; }
  const std::deque<CMindMapItem>& Items() const { return m_items; }
  HFONT GetOwnFont() const { return m_ownFont; }
  // The own font, else the level font.
  HFONT GetFont() const;
  COLORREF GetTextColor() const { return m_textColor; }
  COLORREF GetBkColor() const { return m_bkColor; }
  void SetColors(COLORREF text, COLORREF background);
  long GetSiblingPos() const { return m_siblingPos; }
  bool IsAttached() const { return m_attached; }
  bool IsLeft() const { return m_left; }
  bool IsCollapsed() const { return m_collapsed; }
  bool IsPlaced() const { return m_placed; }
  bool IsExpanded() const { return m_expanded; }
  bool IsItemNode() const { return m_itemNode; }
  bool HasOverflowItem() const;

  // ---- the selected parts (in the order selected) and the cursor: the part selected
  // last, kMindMapPartMarker when none is.
  bool IsPartSelected(long part) const;
  const std::vector<long>& SelectedParts() const { return m_selectedParts; }
  void SelectPart(long part);
  void DeselectPart(long part);
  void ClearParts();
  long GetCursor() const { return m_cursor; }
  bool IsHovered() const { return m_hovered; }

  // ---- layout values (map coordinates; CMindMapCtrl computes them).
  LONG x = 0, y = 0;
  LONG titleWidth = 0, titleHeight = 0, boxWidth = 0, boxHeight = 0;
  LONG subtreeTop = 0, subtreeBottom = 0, subtreeHeight = 0;
  LONG level = 0;

 private:
  friend class CMindMapCtrl;

  void SortSiblings();
  void MoveAmongSiblings(long dropX, long dropY);
  void Attach(CMindMapNode* displayRoot, long level);
  CMindMapNode* LevelOneAncestor();
  void FreeOwnFont();

  CMindMapCtrl* m_control;
  CMindMapNode* m_displayRoot = nullptr;
  CMindMapNode* m_parent = nullptr;
  bool m_attached = false;
  CString m_title;
  HFONT m_ownFont = nullptr;
  COLORREF m_bkColor = 0xFFFFFF;
  COLORREF m_textColor = 0;
  std::vector<std::unique_ptr<CMindMapNode>> m_children;
  std::deque<CMindMapItem> m_items;
  long m_articleId;
  long m_siblingPos = 0;
  bool m_left = false;
  bool m_collapsed = false;
  bool m_placed = false;
  bool m_expanded = false;
  bool m_itemNode = false;
  bool m_carriesItem = false;
  bool m_hovered = false;
  std::vector<long> m_selectedParts;
  long m_cursor = kMindMapPartMarker;
};
