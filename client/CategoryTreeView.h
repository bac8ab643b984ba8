// The category tree of the navigation pane: the theme's categories (type 0) under the
// root entry, with check boxes. Choosing a category (by mouse at once, by keyboard a
// second after the last key) or ticking its box makes the main window show its
// articles (message 2356); at most one category with its sub-tree is ticked. The root
// shows the theme top page. Articles of the theme dropped onto a category are
// assigned to it.
#pragma once

#include <memory>

#include "kelmirshare/controls/trees/CategoryTree.h"

class MRefreshHint;
namespace OleDropTarget {
class COleDropTarget;
}

class CCategoryTreeView : public Category::MTreeCategory {
 public:
  enum : UINT_PTR { kSelectTimer = 10, kCheckTimer = 11 };
  static constexpr UINT kSelectDelay = 1000;
  enum : int { kUnchecked = 1, kChecked = 2 };

  explicit CCategoryTreeView(QelDataMan::MManagerEx* man);
  ~CCategoryTreeView() override;

  HWND Create(HWND parent);
  // Clears every box under the root, then asks the main window for the category's
  // articles (2356 with the id and 1 for a ticked box, else 0).
  void ApplyCategory(long categoryId, bool checkBox);
  void SelectRoot();
  void SelectRootIfNone();
  // Loads the tree again, keeping the selected category when it is still there.
  void Reload();
  void Refresh(MRefreshHint* hint);
  void SelectItemNoNotify(HTREEITEM item) override;
  // A click on the item's check box, as the tree's NM_CLICK leads to it.
  void OnCheckBoxClicked(HTREEITEM item);
  // The ticked category (0: none).
  long GetCheckedCategory() const;
  // Assigns the category to the articles of the current theme; false when nothing
  // was assigned.
  bool AssignCategory(long categoryId, long themeId, const std::vector<long>& articles);

  BEGIN_MSG_MAP(CCategoryTreeView)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    COMMAND_ID_HANDLER(57600, OnNewCategory)
    CHAIN_MSG_MAP(Category::MTreeCategory)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNewCategory(WORD, WORD, HWND, BOOL&);
  void ClearChecks();
  void SetCheckTree(HTREEITEM item, int state);
  long CategoryOf(HTREEITEM item) const;

  struct Drops;
  std::unique_ptr<Drops> m_drops;
  OleDropTarget::COleDropTarget* m_target = nullptr;
  HTREEITEM m_clicked = nullptr;
  bool m_selfSelect = false;
};
