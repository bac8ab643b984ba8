// Helpers of the tree-view control that every tree of the system stands on: finding a
// node by its item data (optionally loading collapsed branches on the way), expand
// buttons, state bits, check-box state images of whole branches (state image 0 none,
// 1 unchecked, 2 checked), copying and moving nodes, and the position of a keyboard
// context menu. Item data is a long: an article id (> 0) on folder nodes.
#pragma once

#include <vector>

#include "platform/wtl/CtrlWrappers.h"

class CMyTreeViewCtrl : public WTL::CTreeViewCtrl {
 public:
  explicit CMyTreeViewCtrl(HWND hwnd = nullptr) : WTL::CTreeViewCtrl(hwnd) {}
  CMyTreeViewCtrl& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  virtual ~CMyTreeViewCtrl() = default;

  // Called for every node ExpandAll or CollapseAll touches.
  virtual void ExpColAllPersState(long data, bool expanded) const {}
  // Makes the control load the node's children once (expands and collapses it).
  virtual void SearchItemByDataImplExpCollapse(HTREEITEM node) const;

  HTREEITEM InsertItemParam(LPCWSTR text, int image, int selImage, HTREEITEM parent, long data);
  void SetChildFlag(HTREEITEM node, bool on);
  bool GetChildFlag(HTREEITEM node) const;
  void SetStateOn(HTREEITEM node, UINT bits) { SetItemState(node, bits, bits); }
  void SetStateOff(HTREEITEM node, UINT bits) { SetItemState(node, 0, bits); }
  bool IsExpandedOnce(HTREEITEM node) const { return (GetItemState(node, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE) != 0; }
  void SetNotExpandedOnce(HTREEITEM node) { SetStateOn(node, TVIS_EXPANDEDONCE); }
  // True when b is a or lies in a's branch.
  bool IsChild(HTREEITEM a, HTREEITEM b) const;
  bool IsHasChild(HTREEITEM node) const { return GetChildItem(node) != nullptr; }
  // Deletes the node; a real parent left without children loses its expand button.
  void DeleteItem(HTREEITEM node);
  void SetRedraw(bool on);
  bool IsRedraw() const { return m_redraw; }

  HTREEITEM SearchItemByData(long data, bool expand, HTREEITEM start = TVI_ROOT) const;
  unsigned long SearchItemByData(const std::vector<long>& ids, std::vector<HTREEITEM>& found, bool expand,
                                 HTREEITEM start = TVI_ROOT) const;
  long GetSelectedItemId() const;
  HTREEITEM GetLastVisibleItem() const;
  bool IsLastOrBeforeLast(HTREEITEM node) const;
  void ExpandAll(HTREEITEM node) { ExpColAll(node, true); }
  void CollapseAll(HTREEITEM node) { ExpColAll(node, false); }

  void HideCheck(HTREEITEM node) { SetStateImage(node, 0); }
  bool IsHideCheck(HTREEITEM node) const { return StateImage(node) == 0; }
  void HideCheckSubTree(HTREEITEM node) { SetCheckSubTree(node, 0); }
  void ShowCheckSubTree(HTREEITEM node) { SetCheckSubTree(node, 4); }
  void EmptyCheckSubTree(HTREEITEM node) { SetCheckSubTree(node, 1); }
  void CheckSubTree(HTREEITEM node) { SetCheckSubTree(node, 2); }
  // Modes 0, 1, 2 set that state image below the node; 4 gives an unchecked box
  // where none was shown.
  void SetCheckSubTree(HTREEITEM node, int mode);
  // The data (> 0) of every checked node, in pre-order.
  void GetChecks(std::vector<long>& ids) const;
  int StateImage(HTREEITEM node) const { return static_cast<int>((GetItemState(node, TVIS_STATEIMAGEMASK) >> 12) & 0xF); }
  void SetStateImage(HTREEITEM node, int image) { SetItemState(node, INDEXTOSTATEIMAGEMASK(image), TVIS_STATEIMAGEMASK); }

  void RedrawItem(HTREEITEM node);
  HTREEITEM HitTest(const POINT& screen) const;
  // The point of a context menu: the position's halves, or for (-1, -1) below the
  // selected row, else the cursor, else the client area's top-left (screen coordinates).
  void GetContextMenuPoint(long position, POINT& point) const;
  bool SelectFolder(long data);
  bool IsEditLabelFocused() const;
  void RefreshDelete(const long& data);
  void RefreshDelete(const std::vector<long>& ids);
  HTREEITEM CopyItem(HTREEITEM node, HTREEITEM newParent);
  void MoveItem(HTREEITEM node, HTREEITEM newParent);

  long GetData(HTREEITEM node) const { return static_cast<long>(static_cast<LONG_PTR>(GetItemData(node))); }

 protected:
  bool m_redraw = true;
  bool m_moving = false;

 private:
  void ExpColAll(HTREEITEM node, bool expand);
  void ExpColAllRec(HTREEITEM node, UINT code, bool expand);
  HTREEITEM Search(HTREEITEM start, long data, bool load) const;
};
