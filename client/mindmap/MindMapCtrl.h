// The mind map control: the window that holds one node tree (MindMapNode.h), lays it
// out on two sides of its root, draws it, keeps its options word and its nodes'
// styles in the data store, and prints it (fitted on one page, or cut into tiles at
// the screen's scale) through the printer layer as an IPrintJobInfo.
//
// Layout runs only when a flag asks for it: the relayout flag (a change of the tree,
// a title, a font or an item), the full-relayout flag (a new root: the sides are
// assigned again) and the resized flag.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/mindmap/MindMapNode.h"
#include "client/mindmap/MindMapPreview.h"
#include "platform/atl/AtlWin.h"
#include "platform/gdi/ImageList.h"
#include "platform/wtl/AtlPrint.h"

namespace QelDataMan {
class MArticleEx;
class MManagerEx;
}
class CShellImageList;
namespace KelmirLoadTree {
class CFolderInitDatas;
}

// Options word bits.
constexpr DWORD kMindMapTreeStyle = 0x1;
constexpr DWORD kMindMapCurvedStyle = 0x2;
constexpr DWORD kMindMapSingleSelect = 0x4;
constexpr DWORD kMindMapMultiSelect = 0x8;
constexpr DWORD kMindMapNoItemSelect = 0x20;
constexpr DWORD kMindMapNoTitleSelect = 0x40;
constexpr DWORD kMindMapEditOnClick = 0x100;
constexpr DWORD kMindMapFitToWindow = 0x200;
// A new control's word; the word after loading when nothing is stored; the bits a
// loaded word always has; the bits that are stored.
constexpr DWORD kMindMapNewOptions = 0x18A;
constexpr DWORD kMindMapLoadedOptions = 0x38A;
constexpr DWORD kMindMapAlwaysOn = 0x388;
constexpr DWORD kMindMapStoredBits = 0x203;

// Article properties and the theme setting the map uses.
constexpr long kPropMindMapStyle = 0x20003;
constexpr long kPropMindMapOptions = 0x20004;
constexpr long kPropMindMapExpanded = 0x2000F;
constexpr long kSettingMindMapOptions = 69;

// Notification codes to the parent window.
constexpr UINT MMN_SELCHANGED = 1025;
constexpr UINT MMN_BEGINDRAG = 1026;
constexpr UINT MMN_BEGINLABELEDIT = 1027;
constexpr UINT MMN_ENDLABELEDIT = 1028;
constexpr UINT MMN_FONTCHANGING = 1029;
constexpr UINT MMN_GETITEMNODE = 1030;
constexpr UINT MMN_GETTIPTEXT = 1031;

// What a click, a double click or a drag start hit: the point (client coordinates),
// the node (null on empty space) and its part.
struct NMMINDMAPHIT {
  NMHDR hdr;
  LONG x, y;
  CMindMapNode* node;
  LONG part;
};

// MMN_BEGINLABELEDIT (text null) and MMN_ENDLABELEDIT.
struct NMMINDMAPLABEL {
  NMHDR hdr;
  CMindMapNode* node;
  LPCWSTR text;
  LONG cancelled;
};

// One entry of the selection: a node's title (item null) or one of its items.
struct CMindMapEntry {
  CMindMapNode* node;
  CMindMapItem* item;
};

// MMN_FONTCHANGING: the entries whose font changes.
struct NMMINDMAPFONT {
  NMHDR hdr;
  const CMindMapEntry* entries;
  LONG count;
};

// MMN_GETTIPTEXT: the parent puts the text and answers 0.
struct NMMINDMAPTIP {
  NMHDR hdr;
  const CMindMapEntry* entry;
  LPCWSTR text;
};

// The font, text colour and background colour the font dialog chose.
struct MindMapFontChoice {
  LOGFONTW font;
  COLORREF text;
  COLORREF background;
};

// The MMN_GETITEMNODE record: the parent fills the flags and the text.
struct NMMINDMAPITEMNODE {
  NMHDR hdr;
  CMindMapNode* node;
  LONG item;
  BYTE makeItem;
  BYTE move;
  BYTE stop;
  BYTE bold;
  LPCWSTR text;
};

// The label edit asks its control to end it (wParam: cancelled).
constexpr UINT kMsgEndLabelEdit = WM_USER + 201;

class CMindMapCtrl : public ATL::CWindowImpl<CMindMapCtrl>, public WTL::IPrintJobInfo {
 public:
  DECLARE_WND_CLASS(u"CMindMapCtrlClass")

  CMindMapCtrl();
  ~CMindMapCtrl() override;
  CMindMapCtrl(const CMindMapCtrl&) = delete;
  CMindMapCtrl& operator=(const CMindMapCtrl&) = delete;

  // ---- the tree.
  // A new tree: the old one is destroyed; the new root is attached, real root and
  // display root.
  CMindMapNode* SetRoot(const CString& title, long articleId);
  CMindMapNode* GetRoot() const { return m_root.get(); }
  CMindMapNode* GetDisplayRoot() const { return m_displayRoot; }
  CMindMapNode* FindNode(long articleId) const;
  // The node holding an item with the id (and the item), or the node with the id
  // (and no item); both null when nothing has it.
  std::pair<CMindMapNode*, CMindMapItem*> FindArticle(long articleId) const;
  // The selection emptied (keeping the node when given); hover and the label edit's
  // candidate are forgotten too, so no pointer outlives a node.
  void ClearSelection(CMindMapNode* keep = nullptr);
  // The tree changed: selection, hover, tooltip and label edit let go of every node.
  void ForgetNodes();
  // No tree: the map shows nothing.
  void ClearMap();

  // ---- options.
  DWORD GetOptions() const { return m_options; }
  void SetOptions(DWORD options) { m_options = options; }

  // ---- image lists: number 0, 1, ... as appended; -1 the markers.
  long AddImageList(HIMAGELIST list);
  HIMAGELIST GetImageList(long number) const;
  SIZE ImageSize(long number) const;

  // ---- fonts: one per level 0 to 3 (deeper levels use level 3's).
  HFONT GetLevelFont(long level) const;
  // The number of the system's file icons in the table (-2 before they are first used).
  long FileIconsNumber() const { return m_fileIconsNumber; }

  // ---- layout.
  void RaiseRelayout() { m_relayout = true; }
  void RaiseFullRelayout() { m_fullRelayout = true; }
  bool IsRelayoutDue() const { return m_relayout || m_fullRelayout; }
  // Measures the node's box (and its visible subtree).
  void Measure(CMindMapNode* node, bool subtree);
  // Lays the tree out around the centre point and collects its extent; the tree is
  // moved right and down so that the extent starts at (0, 0) or more.
  void LayoutAll(POINT centre);
  const RECT& GetExtent() const { return m_extent; }
  long SideTotal(bool left) const { return left ? m_leftTotal : m_rightTotal; }

  // ---- drawing: the tree from the node, moved by -origin.
  void DrawTree(HDC dc, CMindMapNode* node, int ox, int oy);

  // ---- zoom and scrolling.
  double GetZoom() const { return m_zoom; }
  bool IsZoomed() const { return m_zoomed; }
  void ZoomIn();
  void ZoomOut();
  void Zoom100();
  void ZoomToFit(bool repaint = true);
  POINT GetScrollOffset() const { return m_scroll; }
  SIZE GetScrollSize() const { return m_scrollSize; }
  void SetScrollOffset(POINT offset);
  // Client point to map coordinates and back.
  POINT ClientToMap(POINT client) const;
  POINT MapToClient(POINT map) const;

  // ---- the display root: the node the map is drawn from.
  void SetDisplayRoot(CMindMapNode* node);

  // ---- hit testing (client coordinates).
  CMindMapNode* NodeAt(POINT client) const;
  // The part of the node under the point; false when the point is on no part.
  bool HitTestPart(CMindMapNode* node, POINT client, long* part) const;

  // ---- the selection: nodes in the order selected, each with its own parts.
  const std::vector<CMindMapNode*>& Selection() const { return m_selection; }
  std::vector<CMindMapEntry> SelectionEntries() const;
  int GetSelectionKind() const { return m_selKind; }
  void SelectOnly(CMindMapNode* node, long part);
  void SelectToggle(CMindMapNode* node, long part);
  void SelectRange(CMindMapNode* node, long part, bool ctrl);
  // Selects by the options and the held keys (Shift a range, Ctrl a toggle), then
  // tells the parent (MMN_SELCHANGED).
  void SelectAt(CMindMapNode* node, long part, bool scroll, bool shift, bool ctrl);
  void EnsureVisible(CMindMapNode* node, long part);
  CMindMapNode* GetHovered() const { return m_hovered; }
  // Marks the node under the pointer (repainting on a change); null for none.
  void SetHoveredNode(CMindMapNode* node) { SetHovered(node); }

  // ---- the keyboard (run before dispatch by the view): true when the key was used.
  BOOL PreTranslateKeys(MSG* msg);

  // ---- the label edit.
  // Asks the parent (MMN_BEGINLABELEDIT) and opens the edit over the node's title.
  bool BeginLabelEdit(CMindMapNode* node);
  void EndLabelEdit(bool cancelled);
  HWND GetEditWindow() const { return m_edit; }
  CMindMapNode* GetEditedNode() const { return m_editedNode; }

  // ---- the font of the selection: the font dialog, then MMN_FONTCHANGING; true when
  // the selection took the choice.
  bool ChooseSelectionFont();
  bool ApplyFontChoice(const MindMapFontChoice& choice);

  // ---- the data store: the map shows folder folderId (0 or less: the whole theme).
  void SetManager(QelDataMan::MManagerEx* man) { m_man = man; }
  QelDataMan::MManagerEx* GetManager() const { return m_man; }
  void SetFolderId(long folderId) { m_folderId = folderId; }
  long GetFolderId() const { return m_folderId; }
  // Builds the map from the folders of the current theme and reads the options.
  void LoadMap();
  DWORD ReadOptions() const;
  void SaveOptions() const;
  // Expands a folder node into item nodes (all its articles first when it holds the
  // overflow item) and stores the expanded state; CollapseNode the opposite.
  void ExpandNode(CMindMapNode* node);
  void CollapseNode(CMindMapNode* node);
  // The folder node's items read again, all of them.
  void ReloadNodeItems(CMindMapNode* node);
  // Keeping the map current: a new or changed article, a deleted one.
  void AddArticle(long articleId);
  void RemoveArticle(long articleId);
  // Unread counts by theme id, as the last expansion fetched them.
  const std::map<long, long>& ThemeCounters() const { return m_themeCounters; }
  // Stores the style text of each node with an article id above 0 in its folder;
  // the first data-store error ends the loop.
  void SaveNodeStyles(const std::vector<CMindMapNode*>& nodes) const;

  // ---- printing.
  // The printer and its settings: the default printer, landscape; false when there
  // is no printer.
  bool HasPrinter() const { return !m_devMode.IsNull(); }
  WTL::CPrinter& Printer() { return m_printer; }
  WTL::CDevMode& DevMode() { return m_devMode; }
  // Prepares the pages of the whole map: one page fitted or centred, else tiles.
  bool PreparePages(bool fit);
  UINT GetPageCount() const { return static_cast<UINT>(m_sources.size()); }
  const std::vector<RECT>& SourceRects() const { return m_sources; }
  const std::vector<RECT>& DestRects() const { return m_dests; }
  // Prints the map after the print dialog (pagesReady: PreparePages already ran);
  // false without a printer or when the pages could not be prepared.
  bool Print(bool pagesReady);
  // The page setup dialog; false without a printer.
  bool PageSetup();
  // Shows the print preview over the control's client area; false without a printer
  // or pages.
  bool ShowPreview();
  // The preview while it is shown, else null.
  CMindMapPreviewFrame* GetPreviewFrame() const;

  // IPrintJobInfo.
  void BeginPrintJob(HDC) override {}
  void EndPrintJob(HDC, bool) override;
  void PrePrintPage(UINT, HDC dc) override;
  bool PrintPage(UINT page, HDC dc) override;
  void PostPrintPage(UINT, HDC dc) override;
  DEVMODEW* GetNewDevModeForPage(UINT, UINT) override { return nullptr; }
  bool IsValidPage(UINT) override { return true; }

  BEGIN_MSG_MAP(CMindMapCtrl)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDblClk)
    MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
    MESSAGE_HANDLER(WM_RBUTTONUP, OnRButtonUp)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    MESSAGE_HANDLER(kMsgEndLabelEdit, OnEndLabelEdit)
    MESSAGE_HANDLER(WM_COMMAND, OnEditCommand)
    MESSAGE_HANDLER(MMN_PREVIEWPRINT, OnPreviewPrint)
    MESSAGE_HANDLER(MMN_PREVIEWSETUP, OnPreviewSetup)
    MESSAGE_HANDLER(MMN_PREVIEWCLOSE, OnPreviewClose)
  END_MSG_MAP()

 protected:
  // The map's data-store work on one folder node: items, style, expansion.
  CMindMapNode* CreateFolderNode(long folderId, const CString& title, const CString& style, CMindMapNode* parent);
  void BuildSubtree(long parentId, CMindMapNode* node, std::vector<long>& path);
  void FillFolderItems(CMindMapNode* node, long folderId, bool limited);
  void ExpandNode(CMindMapNode* node, bool store);
  // The article's icon as an item of the node: a document's file icon (dimmed while
  // its file is missing or the server has a newer copy), a theme shortcut's theme
  // icon, else the article type icon.
  void AddArticleItem(CMindMapNode* node, QelDataMan::MArticleEx& article);

 private:
  friend class CMindMapNode;

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEndLabelEdit(UINT, WPARAM wParam, LPARAM, BOOL&) {
    EndLabelEdit(wParam != 0);
    return 0;
  }
  LRESULT OnEditCommand(UINT, WPARAM, LPARAM, BOOL&);

  // The zoom mapping (or the plain scroll offset) set on a device context.
  void ApplyMapping(HDC dc) const;
  bool ZoomMapped() const;
  void ComputeViewport(const RECT& client);
  // The part's horizontal span in map coordinates (for scrolling it into view).
  void PartSpan(const CMindMapNode* node, long part, LONG* left, LONG* right) const;
  LRESULT Notify(UINT code, NMHDR* header) const;
  NMMINDMAPHIT HitRecord(UINT code, POINT client, CMindMapNode* node) const;
  void SetHovered(CMindMapNode* node);
  void StepKey(UINT key, bool shift);
  bool Selectable(long part) const;
  LRESULT OnPreviewPrint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPreviewSetup(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPreviewClose(UINT, WPARAM, LPARAM, BOOL&);

  HDC MeasureDc() const;
  void ResetLayout(CMindMapNode* node, long level);
  void AssignSides();
  void PlaceRoot(POINT centre);
  void LayoutSide(CMindMapNode* node, bool left);
  void LayoutChildren(CMindMapNode* node);
  void Shift(CMindMapNode* node, long dx, long dy);
  void CollectExtent(CMindMapNode* node);
  void DrawLinks(HDC dc, CMindMapNode* node, int ox, int oy);
  void DrawCurve(HDC dc, CMindMapNode* node, int x1, int y1, int x2, int y2);
  void DrawBox(HDC dc, CMindMapNode* node, int ox, int oy);
  void FreePicture();

  std::unique_ptr<CMindMapNode> m_root;
  CMindMapNode* m_displayRoot = nullptr;
  DWORD m_options = kMindMapNewOptions;
  RECT m_extent{};
  POINT m_shift{};
  long m_leftTotal = 0;
  long m_rightTotal = 0;
  bool m_relayout = true;
  bool m_resized = true;
  bool m_fullRelayout = true;
  HFONT m_levelFonts[4] = {};
  std::vector<HIMAGELIST> m_imageLists;
  HIMAGELIST m_markers = nullptr;

  double m_zoom = 1.0;
  bool m_zoomed = false;
  POINT m_scroll{0, 0};
  SIZE m_scrollSize{1, 1};
  POINT m_viewportOrg{0, 0};
  SIZE m_viewportExt{1, 1};

  std::vector<CMindMapNode*> m_selection;
  int m_selKind = 0;  // 0 none, 1 items, 2 titles
  CMindMapNode* m_hovered = nullptr;
  long m_hoveredPart = kMindMapPartNone;
  POINT m_pressed{0, 0};
  POINT m_lastPoint{0, 0};
  bool m_buttonDown = false;
  bool m_panning = false;
  bool m_doubleClicked = false;
  CMindMapNode* m_editCandidate = nullptr;
  CMindMapNode* m_editedNode = nullptr;
  HWND m_edit = nullptr;
  bool m_editClosing = false;

  QelDataMan::MManagerEx* m_man = nullptr;
  long m_folderId = 0;
  std::unique_ptr<KelmirLoadTree::CFolderInitDatas> m_folders;
  std::map<long, long> m_themeCounters;
  std::unique_ptr<CShellImageList> m_fileIcons;  // the system's small file icons
  long m_fileIconsNumber = -2;                    // their number in the table once added
  long m_themeIconsNumber = -2;                   // the theme icons' number once added

  WTL::CPrinter m_printer;
  WTL::CDevMode m_devMode;
  HDC m_picture = nullptr;
  HBITMAP m_pictureBitmap = nullptr;
  HGDIOBJ m_pictureOld = nullptr;
  std::vector<RECT> m_sources;
  std::vector<RECT> m_dests;
  int m_savedDc = 0;
  std::unique_ptr<CMindMapPreviewFrame> m_preview;
};
