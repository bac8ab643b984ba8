// The folder tree of the current theme that loads the child folders of a node from
// the database only when the node is first expanded (TVN_ITEMEXPANDING reflected by
// the parent). A node whose load finds nothing loses its expand button; a folder whose
// stored expanded state (property 65543) is set is expanded as it appears. Derived
// trees choose which articles to show and how nodes look through the virtual
// operations.
#pragma once

#include "kelmirshare/controls/trees/TreeViewCtrl.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "platform/atl/AtlWin.h"

namespace QelDataMan {
class CFolder;
}

class MTreeWndSimple : public ATL::CWindowImpl<MTreeWndSimple, CMyTreeViewCtrl> {
 public:
  static constexpr long kPropExpanded = 65543;

  explicit MTreeWndSimple(QelDataMan::MManagerEx* man = nullptr) : m_man(man) {}
  ~MTreeWndSimple() override = default;

  static DWORD GetWndStyle(DWORD style) { return style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN; }

  void SetManager(QelDataMan::MManagerEx& man) { m_man = &man; }
  QelDataMan::MManagerEx& GetManager() const;
  // Takes over a dialog's tree control; 1 on success, 0 when that fails.
  int SubclassWindow(HWND hwnd);
  // Rebuilds the whole content from the top-level folders.
  void Refresh();

  virtual void DeleteAllItems() { WTL::CTreeViewCtrl::DeleteAllItems(); }
  virtual QelDataMan::MArticleEnumPtr GetExpnadArticles(HTREEITEM node, long data, long kinds) const;
  virtual bool ExpandNode(HTREEITEM node, long data, long kinds);
  virtual bool IsNeedBeShowed(const QelDataMan::MArticleEx&) const { return true; }
  virtual HTREEITEM InsertItem(const QelDataMan::MArticleEx& article, HTREEITEM parent) {
    return InsertFolder(article, parent);
  }
  virtual bool HasChildren(const QelDataMan::CFolder& folder) const;
  virtual HTREEITEM InsertFolder(const QelDataMan::MArticleEx& article, HTREEITEM parent);
  using WTL::CTreeViewCtrl::InsertItem;

  void FillTVItem(const QelDataMan::MArticleEx& article, TVITEMW& item);
  CString GetFolderCaption(const QelDataMan::MArticleEx& article) const { return article.GetTitleUser(); }

  BEGIN_MSG_MAP(MTreeWndSimple)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnReflectedNotify)
    DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()

 protected:
  bool ExpandNode(HTREEITEM node, QelDataMan::MArticleEnum& articles);
  bool ExpandNode(HTREEITEM node, const QelDataMan::MArticleEx& article);
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  virtual LRESULT OnExpanding(NMTREEVIEWW& tv);

  QelDataMan::MManagerEx* m_man;  // not owned
};
