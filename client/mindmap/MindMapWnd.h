// The mind map view (view 33001): the mind map control as a view of the client's main
// view, over the shown folder ("FldId", none for the whole theme). It keeps the map
// current from refresh hints, answers the control's notifications with data-store
// work (renaming, opening, expanding into item nodes) and carries the view's
// commands (styles, zoom, narrowing, fonts, print preview, opening, properties,
// copying) and the article commands every view offers (a new comment, the sharing
// commands and role items, the discussion, the article's own window, a new item in
// the folder).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "client/mindmap/MindMapCtrl.h"
#include "platform/ole/OleTransfer.h"
#include "kelmirshare/controls/views/ViewContainer.h"

class CArticleDropTarget;

class CMindMapWnd : public CMindMapCtrl, public IViewContainerItemImpl<CMindMapWnd> {
 public:
  DECLARE_WND_CLASS(u"CMindMapWndClass")

  explicit CMindMapWnd(QelDataMan::MManagerEx* man);
  ~CMindMapWnd() override;

  void Open(const MPageParms& parms) override;
  void Refresh(MRefreshHint* hint) override;
  using IViewContainerItem::Refresh;
  BOOL PreTranslateMessage(MSG* msg) override { return PreTranslateKeys(msg); }

  // Runs a view command; false when the id is none of the view's.
  bool Command(UINT id);

  // Selection summaries: the article id of each entry (the item's, or the node's
  // for a title) above 0; the one such id when there is exactly one, else 0.
  std::vector<long> AllIds() const;
  long SingleArticle() const;
  // The first entry's id above 0 in selection order; 0 when none.
  long FirstArticle() const;
  // The titles of folder nodes (not item nodes) with ids above 0.
  std::vector<CMindMapNode*> FolderNodes() const;

  // Files the clipboard's or a drop's articles (article id, source folder id) into the
  // folder (-1: folders go to the theme's top level, other articles nowhere); with
  // move they leave their source folder.
  void PasteItems(long targetId, const std::vector<std::pair<long, long>>& items, long themeId, bool move);

  // Where dragged articles may land at a screen point: the folder node's id, the
  // theme's top level for the theme node, 0 for no drop (empty space, an item node of
  // an expanded folder, a node without an article, a folder that keeps its articles).
  // The node there becomes the hovered one.
  long DropTargetAt(POINTL screen);

  BEGIN_MSG_MAP(CMindMapWnd)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnReflectedNotify)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    CHAIN_MSG_MAP(CMindMapCtrl)
  END_MSG_MAP()

 private:
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  void PrepareMenu(HMENU menu) const;
  void Cut();
  void Paste();
  void Delete();
  void OnDoubleClick(const NMMINDMAPHIT& hit);
  void OpenArticle(long id);
  void NewFolder(long templateFolderId);
  void SetStyle(DWORD on, DWORD off);

  std::unique_ptr<CArticleDropTarget> m_drop;
};

// The view with the data manager, its window made with the style (plus
// WS_CLIPCHILDREN); null when it cannot be made.
std::unique_ptr<IViewContainerItem> CreateMindMapView(HWND parent, DWORD style, DWORD exStyle,
                                                      QelDataMan::MManagerEx* man);
