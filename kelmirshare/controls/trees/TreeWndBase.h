// The base of every folder tree window: the folders of the current theme below a theme
// root node (data -1), loaded in one query for the folders whose stored expanded state
// (property 65543) is set and lazily for the others; the expanded state written back as
// the user expands and collapses; rename in place, delete, expand or collapse a branch,
// show a branch as a mind map (message 2372), a context menu (207) and info tips.
// The tree's parent must reflect notifications back to the tree.
//
// A parent cycle in the folders (a folder filed below its own sub-folder) cannot make
// the fill run on: a folder already shown anywhere in the tree is not inserted again.
#pragma once

#include "kelmirshare/controls/trees/FolderList.h"
#include "kelmirshare/controls/trees/TreeWndSimple.h"

class CPopupMenu;
struct POINTL;

// What the folder tree asks of the front-end services that are not part of the
// shared library here: deleting a folder after asking the user (1 when deleted) and
// preparing the sharing items of the context menu.
class IFolderTreeServices {
 public:
  virtual ~IFolderTreeServices() = default;
  virtual long Folder_Delete(long folderId, QelDataMan::MManagerEx& man) = 0;
  virtual void ArtOnPopupMnuInit_Sharing(HMENU menu, long articleId, QelDataMan::MManagerEx& man) = 0;
};

// Writes the expanded state of folders as the tree's nodes expand and collapse.
template <class T, class TBase>
class MTreeExpPersistHandle : public TBase {
 public:
  using TBase::TBase;
  void ExpColAllPersState(long id, bool expanded) const override { static_cast<const T*>(this)->TEPHStore(id, expanded); }
  void SearchItemByDataImplExpCollapse(HTREEITEM node) const override {
    m_storeExp = false;
    try {
      TBase::SearchItemByDataImplExpCollapse(node);
    } catch (...) {
      m_storeExp = true;
      throw;
    }
    m_storeExp = true;
  }
  void SetStoreTreeExp(bool on) const { m_storeExp = on; }

 protected:
  mutable bool m_storeExp = true;
};

class MTreeWndBase : public MTreeExpPersistHandle<MTreeWndBase, MTreeWndSimple> {
 public:
  enum {
    IDR_MENU = 207,
    ID_DELETE = 32798,
    ID_END_EDIT = 32835,
    ID_EXPAND_ALL = 34015,
    ID_COLLAPSE_ALL = 34016,
    ID_MIND_MAP = 34319,
    ID_RENAME = 34341,
    ID_COPY = 57634,
    ID_CUT = 57635,
    ID_PASTE = 57637,
    ID_VIEW_MIND_MAP = 33001,
  };

  MTreeWndBase(QelDataMan::MManagerEx* man, bool showQueryFolders);

  // Services for deleting and sharing in place of the front end's own
  // (FolderTreeServices, kelmirshare/dialogs/DelFldDlg.h); null puts those back.
  static void SetServices(IFolderTreeServices* services);

  void Refresh();
  virtual void OnDBChanged(long id);
  virtual bool RefreshUpdate(HTREEITEM node, long kinds);
  void DeleteAllItems() override;
  bool ExpandNode(HTREEITEM node, long data, long kinds) override;
  using MTreeWndSimple::ExpandNode;
  bool IsNeedBeShowed(const QelDataMan::MArticleEx& article) const override;
  bool IsSpecialFolder(HTREEITEM node) const { return node && GetData(node) == -1; }
  bool IsSysFolder(HTREEITEM node) const;
  bool IsDragging() const { return m_dragging; }
  void SetShowHidden(bool on) { m_showHidden = on; }
  QelDataMan::MArticleColPtr GetVyxCollectionPtr(long folderId, long kinds) const;

  void TEPHStore(long id, bool expanded) const;
  // A drop of the folder dragged out of this tree at a screen point: the node there,
  // when IsPossibleDrop allows it, receives the folder (OnDrop of the node).
  virtual void OnDrop(POINTL& screen);
  void UpdateFolder(HTREEITEM node);
  bool DeleteFolder(HTREEITEM node);

  BEGIN_MSG_MAP(MTreeWndBase)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenuMsg)
    COMMAND_ID_HANDLER(ID_DELETE, OnCommand)
    COMMAND_ID_HANDLER(ID_END_EDIT, OnCommand)
    COMMAND_ID_HANDLER(ID_EXPAND_ALL, OnCommand)
    COMMAND_ID_HANDLER(ID_COLLAPSE_ALL, OnCommand)
    COMMAND_ID_HANDLER(ID_MIND_MAP, OnCommand)
    COMMAND_ID_HANDLER(ID_RENAME, OnCommand)
    COMMAND_ID_HANDLER(ID_COPY, OnClipboardCommand)
    COMMAND_ID_HANDLER(ID_CUT, OnClipboardCommand)
    COMMAND_ID_HANDLER(ID_PASTE, OnClipboardCommand)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnTreeNotify)
    CHAIN_MSG_MAP(MTreeWndSimple)
  END_MSG_MAP()

 protected:
  virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
  virtual void OnContextMenu(long position);
  virtual void OnDelete();
  virtual void OnRClick(HTREEITEM hit, BOOL& handled);
  virtual bool OnPopupMnuInit(HMENU menu) const;
  virtual HTREEITEM GetPopupMenuObject() const { return GetSelectedItem(); }
  virtual void RefreshFillTree();
  virtual void RefreshFillTreeInsertSpecial();

  // ---- clipboard and drag and drop of folders. A folder is never moved or copied
  // into itself or its own branch (1017 for a move, 1043 for a paste of a copy), and
  // folders of a locked theme map are never moved or copied.
  void OnCopy();
  void OnCut();
  void OnPaste();
  void OnBeginDrag(HTREEITEM node);
  // The drag of the dragged node as a data object; DoDragDrop runs here.
  virtual void OnBeginDragImpl() const;
  virtual bool IsPossibleDrag(HTREEITEM) const { return false; }
  virtual bool IsPossibleDrop(HTREEITEM, bool) const { return false; }
  // Moves (copies with Ctrl held) the dragged folder below the target node.
  virtual void OnDrop(HTREEITEM target, POINT& point);

  HTREEITEM InsertSpecial(long data, const CString& text, long image, HTREEITEM parent, long selImage,
                          HTREEITEM after);
  HTREEITEM InsertSpecialLast(long data, const CString& text, long image, HTREEITEM parent) {
    return InsertSpecial(data, text, image, parent, image, TVI_LAST);
  }
  HTREEITEM InsertSpecial(long data, long stringId, long image, HTREEITEM parent);
  bool ExpandNodeAllFolders(HTREEITEM node);
  bool ExpandNodeAllFolders(const KelmirLoadTree::CFolderInitDatas& folders, HTREEITEM node, long parentId);
  void ShowPopupMenu(CPopupMenu& menu, long position);

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnContextMenuMsg(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnCommand(WORD, WORD id, HWND, BOOL&);
  LRESULT OnClipboardCommand(WORD, WORD id, HWND, BOOL&);
  LRESULT OnTreeNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnGetInfoTip(NMTVGETINFOTIPW& tip);
  LRESULT OnEndLabelEdit(NMTVDISPINFOW& info);

  bool m_dragging = false;
  HTREEITEM m_dragged = nullptr;
  DWORD m_savedStyle = 0;
  bool m_specialInserted = false;
  bool m_showQueryFolders;
  bool m_showHidden = false;
};
