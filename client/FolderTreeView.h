// The folder tree of the navigation pane: the groups of item-type views (-3) and of
// special views (-2), a band (-4), the theme top page (-1) and then the theme's
// folders. Choosing an entry shows it in the main view: a folder through message
// 2345, a view through its command, the top page through 33000. New folders come
// from 32796 (and Ctrl+N in the tree).
#pragma once

#include <memory>

#include "client/ArticleDropTarget.h"
#include "kelmirshare/controls/trees/TreeWndBase.h"
#include "kelmirshare/controls/views/ViewContainer.h"

class CFolderTreeView : public MTreeWndBase, public IViewContainerItemImpl<CFolderTreeView> {
 public:
  enum : long { kTopPage = -1, kSpecialViews = -2, kItemTypeViews = -3, kBand = -4 };
  enum { ID_NEW_FOLDER = 32796, ID_PROPERTIES = 32804 };
  static constexpr UINT kKeyTimer = 13;
  static constexpr UINT kGroupTimer = 17;
  // A drag held over a closed folder expands it; one over the last two or the first
  // visible rows scrolls the tree.
  static constexpr UINT kExpandTimer = 14, kScrollDownTimer = 15, kScrollUpTimer = 16;
  static constexpr UINT kExpandDelay = 1500, kScrollDelay = 50;

  explicit CFolderTreeView(QelDataMan::MManagerEx* man);

  // The folder item selected (0 for none or a non-folder entry).
  long GetSelectedFolder() const;
  // Selects the folder's item (loading its branch); false when the tree has none.
  bool SelectFolder(long folderId);
  // Selects an item without reacting to the change.
  void SelectQuiet(HTREEITEM item);
  // Takes articles and message files dropped onto a folder (the top page: the top level).
  void AcceptDrops();
  // The folder a drop at the screen point goes to (see CArticleDropTarget::TargetAt).
  long DropTargetAt(POINTL screen) const;
  // The drag is over the screen point (null: it left or dropped): the row under it is
  // highlighted, and the timers that expand and scroll are set (FolderTreeDragOver.cpp).
  void DragHover(const POINTL* screen);
  // Views dropped onto a folder (CPasteArticlesCmd::kTopLevel: the theme's start page)
  // become saved views in it, one per view (FolderTreeDragOver.cpp).
  bool DropViews(long target, const std::vector<long>& views);
  // A new folder under the selected item (at the top level for the top page or none).
  long NewFolder(const CString& title);

  void Refresh(MRefreshHint* hint) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  bool ExpandNode(HTREEITEM node, long data, long kinds) override;
  using MTreeWndBase::ExpandNode;
  // Emptying the tree moves the selection without the user: nothing is opened.
  void DeleteAllItems() override;

  BEGIN_MSG_MAP(CFolderTreeView)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    COMMAND_ID_HANDLER(ID_NEW_FOLDER, OnNewFolder)
    MESSAGE_HANDLER(WM_COMMAND, OnFolderCommand)
    CHAIN_MSG_MAP(MTreeWndBase)
  END_MSG_MAP()

 protected:
  void RefreshFillTreeInsertSpecial() override;
  // Folders and views are dragged out of the tree (not in a read-only theme): a view
  // in the views format, a folder as an article (FolderTreeDragOver.cpp).
  bool IsPossibleDrag(HTREEITEM node) const override;
  void OnBeginDragImpl() const override;
  bool IsPossibleDrop(HTREEITEM node, bool flag) const override;

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNewFolder(WORD, WORD, HWND, BOOL&);
  // The folder commands of the context menu on the folder it was opened on
  // (FolderTreeCommands.cpp): properties, sharing, categories, search in the folder,
  // export.
  LRESULT OnFolderCommand(UINT, WPARAM, LPARAM, BOOL&);
  void Apply(HTREEITEM item);
  void FillGroup(HTREEITEM node, long group);
  // A timer of the drag over the tree; false for other timers.
  bool OnDragTimer(UINT_PTR id);

  bool m_ignoreSel = false;
  std::unique_ptr<CArticleDropTarget> m_drop;
  HTREEITEM m_expandItem = nullptr, m_scrollDownItem = nullptr, m_scrollUpItem = nullptr;
};
