// The theme tree on the navigation bar's themes page: the folders of one theme of the
// database, the tree theme (database property 16), whose theme-shortcut articles file
// the user's themes in folders. Choosing a folder lists its themes (33910 with
// "FldId"; by the keyboard only after 500 ms of rest), the root runs the page's type
// (2025 to the page). Themes dragged from the themes list are filed into the folder
// they are dropped on: an existing shortcut is moved there (or, with Ctrl, filed there
// as well), else a new one is made. A folder holding a shortcut of a theme with new
// synchronised items is bold. The user's expansions are kept in the folder's property
// 65575.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "kelmirshare/controls/trees/TreeAllLoad.h"

namespace QelDataMan {
class MManagerEx;
}

class CThemeTreeCtrl : public CTreeAllLoadBase {
 public:
  enum : UINT_PTR { kSelectTimer = 111, kExpandTimer = 222, kScrollUpTimer = 223, kScrollDownTimer = 224 };
  enum : UINT { kSelectDelay = 500, kExpandDelay = 1500, kScrollDelay = 50 };
  static constexpr UINT kMsgShowType = 2025;      // to the page: the root was chosen
  static constexpr UINT kMsgOpenView = 2372;
  static constexpr UINT kShortcutsView = 33910;
  static constexpr long kPropExpanded = 65575;
  static constexpr long kPropTreeTheme = 16;
  static constexpr int kStrRoot = 32795;  // element 1
  static constexpr DWORD kWriteRight = 0x10;  // the folder's permission bit that allows filing

  explicit CThemeTreeCtrl(QelDataMan::MManagerEx& man);
  ~CThemeTreeCtrl() override;

  // The tree theme, read once (0: none).
  long TreeTheme();
  // Forgets the tree theme and empties the tree (1542: it changed).
  void ResetTreeTheme();
  void LoadTree() override;
  bool IsNodeExpandPersist(const QelDataMan::MArticleEx& folder) const override;
  HTREEITEM InsertItem(const QelDataMan::MArticleEx& folder, HTREEITEM parent) override;
  using CTreeAllLoadBase::InsertItem;

  // Refreshes while the tree is loaded: a folder of the tree theme changed (3) or
  // went (4); a hint on themes (3 or 5) sets the bold state of the folders that hold
  // their shortcuts.
  void Refresh(MRefreshHint::Action action, long theme, long id);
  void Refresh(const MRefreshHint* hint);

  // The effect of dropping themes on the item: none for the root or a folder that
  // cannot be read or filed into; copy with Ctrl, else move.
  DWORD DropEffect(HTREEITEM item, DWORD keyState);
  // Files the themes into the item's folder (copy: keep existing shortcuts where they
  // are); false when nothing could be done.
  bool DropThemes(HTREEITEM item, const std::vector<long>& themes, bool copy);
  // Opens what the item stands for (the root: 2025 to the parent page; a folder: its
  // themes in the view pane).
  void OpenItem(HTREEITEM item);
  bool IsBold(HTREEITEM item) const;
  const std::set<CString>& NewItemThemes() const { return m_newItemThemes; }
  HTREEITEM FindFolder(long id) const;

  BEGIN_MSG_MAP(CThemeTreeCtrl)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnNotify)
    CHAIN_MSG_MAP(CTreeAllLoadBase)
  END_MSG_MAP()

 private:
  class CDropHandler;
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  void SetBold(HTREEITEM item, bool bold);
  // Whether a folder holds a shortcut of a theme with new items.
  bool HasNewItems(long folderId) const;
  void UpdateBold(const CString& themeName);
  void DragOverItem(HTREEITEM item);
  void StopDragTimers();

  QelDataMan::MManagerEx& m_manager;
  long m_treeTheme = 0;
  bool m_treeThemeRead = false;
  bool m_loaded = false;
  bool m_ownExpanding = false;  // the tree expands items itself: not the user's
  std::set<CString> m_newItemThemes;
  OleDropTarget::COleDropTarget* m_dropTarget = nullptr;  // registered once the tree loaded
  std::unique_ptr<CDropHandler> m_drop;
  HTREEITEM m_lastExpand = nullptr, m_lastScrollUp = nullptr, m_lastScrollDown = nullptr;
};
