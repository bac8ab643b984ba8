// All folders of the current theme under one root node (data -1, text 2065), loaded
// from the flat folder list (one query) instead of query by query, optionally with
// check boxes with which the user picks folders; the picked folders go in and out as
// GUIDs joined by ", ".
//
// A folder is never inserted below a node that already shows it on its path from
// the root, and a fill stops after kMaxNodes nodes, so a parent cycle in the folders
// cannot make loading or expanding run on. A new top-level folder goes below the
// root node.
#pragma once

#include <memory>

#include "kelmirshare/controls/trees/FolderList.h"
#include "kelmirshare/controls/trees/TreeViewCtrl.h"
#include "platform/atl/AtlWin.h"

class CTreeAllLoadBase : public ATL::CWindowImpl<CTreeAllLoadBase, CMyTreeViewCtrl> {
 public:
  DECLARE_WND_SUPERCLASS(nullptr, WC_TREEVIEWW)
  enum Type : long { tChecks = 1, tAutoSubChecks = 2, tNoQuery = 4 };
  static constexpr long kMaxNodes = 20000;
  static constexpr int kRootText = 2065;
  static constexpr int kRootImage = 27;
  static constexpr long kPropExpanded = 65543;

  CTreeAllLoadBase(const QelDataMan::MManagerEx& man, long type);
  ~CTreeAllLoadBase() override;
  CTreeAllLoadBase(const CTreeAllLoadBase&) = delete;
  CTreeAllLoadBase& operator=(const CTreeAllLoadBase&) = delete;

  static DWORD GetWndStyle(DWORD style) { return style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN; }

  BOOL SubclassWindow(HWND hwnd);
  // Loads the tree into a window made with Create.
  void Init();
  virtual void LoadTree();
  virtual bool IsNodeExpandPersist(const QelDataMan::MArticleEx& folder) const;
  virtual HTREEITEM InsertItem(const QelDataMan::MArticleEx& folder, HTREEITEM parent);
  using WTL::CTreeViewCtrl::InsertItem;

  void DeleteAllItems();
  void SelectTopItem();
  HTREEITEM GetRootNode() const { return m_root; }
  void RefreshUpdate(long articleId);
  void ShowSelectedGUID(const std::vector<CString>& guids);
  void ShowSelectedGUID(const CString& guids);
  // The GUIDs of the checked folders in tree order; a folder that no longer exists
  // is left out, any other data-manager error reaches the caller (no partial list).
  void GetSelectedGUID(std::vector<CString>& guids) const;
  CString GetSelectedGUID() const;

  bool IsChecks() const { return (m_type & tChecks) != 0; }
  bool IsAutoSubcChecks() const { return (m_type & tAutoSubChecks) != 0; }
  bool IsNoQuery() const { return (m_type & tNoQuery) != 0; }

  BEGIN_MSG_MAP(CTreeAllLoadBase)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnReflectedNotify)
    DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()

 protected:
  HTREEITEM InsertSpecial(int data, HTREEITEM parent);
  void FillTVItem(const QelDataMan::MArticleEx& folder, TVITEMW& item);
  bool ExpandNode(HTREEITEM node, long id);
  bool IsNeedBeShowed(const QelDataMan::MArticleEx& folder) const;
  LRESULT OnExpanding(NMTREEVIEWW& tv);
  LRESULT OnClick();
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  // Whether the node or one of its ancestors shows the folder.
  bool IsOnPath(HTREEITEM node, long id) const;
  bool HasSubFolders(long id) const;

  const QelDataMan::MManagerEx& m_man;
  long m_type;
  std::unique_ptr<KelmirLoadTree::CFolderInitDatas> m_folders;
  HTREEITEM m_root = nullptr;
  long m_inserted = 0;
};
