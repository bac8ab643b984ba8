/*
 * Searches, checks, copies and moves the nodes of a Win32 tree view whose branches may get their
 * children only at the first expand. A node without TVIS_EXPANDEDONCE counts as not loaded;
 * expanding it makes the control notify its owner, which can then insert the children. The
 * searches look through the nodes already there and load branches only when asked to and something
 * is still not found. m_redraw mirrors the painting switch, so a search turns painting back on
 * only if it turned it off.
 */
#include "kelmirshare/controls/trees/TreeViewCtrl.h"

#include "kelmirshare/foundation/WaitCursor.h"

namespace {

bool IsRealNode(HTREEITEM node) { return node != nullptr && node != TVI_ROOT; }

}  // namespace

void CMyTreeViewCtrl::SearchItemByDataImplExpCollapse(HTREEITEM node) const {
  auto* self = const_cast<CMyTreeViewCtrl*>(this);
  // The expand lets the owner insert the children, and the plain collapse hides them again without
  // removing them, so the branch looks as before.
  self->Expand(node, TVE_EXPAND);
  self->Expand(node, TVE_COLLAPSE);
}

HTREEITEM CMyTreeViewCtrl::InsertItemParam(LPCWSTR text, int image, int selImage, HTREEITEM parent, long data) {
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_SORT;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  ins.item.pszText = const_cast<LPWSTR>(text);
  ins.item.iImage = image;
  ins.item.iSelectedImage = selImage;
  ins.item.lParam = data;
  return InsertItem(&ins);
}

void CMyTreeViewCtrl::SetChildFlag(HTREEITEM node, bool on) {
  TVITEMW it{};
  it.mask = TVIF_CHILDREN;
  it.hItem = node;
  it.cChildren = on ? 1 : 0;
  SetItem(&it);
}

bool CMyTreeViewCtrl::GetChildFlag(HTREEITEM node) const {
  if (!IsRealNode(node)) return false;
  TVITEMW it{};
  it.mask = TVIF_CHILDREN;
  it.hItem = node;
  return GetItem(&it) && it.cChildren == 1;
}

bool CMyTreeViewCtrl::IsChild(HTREEITEM a, HTREEITEM b) const {
  for (HTREEITEM n = b; n; n = GetParentItem(n))
    if (n == a) return true;
  return false;
}

void CMyTreeViewCtrl::DeleteItem(HTREEITEM node) {
  HTREEITEM parent = GetParentItem(node);
  WTL::CTreeViewCtrl::DeleteItem(node);
  if (IsRealNode(parent) && !IsHasChild(parent)) SetChildFlag(parent, false);
}

void CMyTreeViewCtrl::SetRedraw(bool on) {
  m_redraw = on;
  SendMessage(WM_SETREDRAW, on ? TRUE : FALSE);
}

HTREEITEM CMyTreeViewCtrl::Search(HTREEITEM start, long data, bool load) const {
  // Pre-order without recursion: the node, its children, then its next sibling.
  HTREEITEM node;
  if (IsRealNode(start)) {
    if (GetData(start) == data) return start;
    if (load && !IsExpandedOnce(start)) SearchItemByDataImplExpCollapse(start);
    node = GetChildItem(start);
  } else {
    node = GetRootItem();
  }
  // Where the climb ends: at the start node, so its own siblings are not searched, or above the
  // top level when the whole tree is walked.
  const HTREEITEM stop = IsRealNode(start) ? start : nullptr;
  while (node) {
    if (GetData(node) == data) return node;
    if (load && !IsExpandedOnce(node)) SearchItemByDataImplExpCollapse(node);
    HTREEITEM next = GetChildItem(node);
    if (!next) {
      // At a leaf, climb until some ancestor has a next sibling. With A holding B and C, and B
      // holding D, the order is A, B, D, then from D up to B and on to C.
      for (HTREEITEM up = node; up && up != stop; up = GetParentItem(up)) {
        next = GetNextSiblingItem(up);
        if (next) break;
        HTREEITEM parent = GetParentItem(up);
        if (parent == stop) break;
      }
    }
    node = next;
  }
  return nullptr;
}

HTREEITEM CMyTreeViewCtrl::SearchItemByData(long data, bool expand, HTREEITEM start) const {
  if (!expand) return Search(start, data, false);
  auto* self = const_cast<CMyTreeViewCtrl*>(this);
  const bool switched = m_redraw;
  if (switched) self->SetRedraw(false);
  // A node that is already there is found without loading anything or showing the wait cursor.
  HTREEITEM found = Search(start, data, false);
  if (!found) {
    CWaitCursorScope wait;
    found = Search(start, data, true);
  }
  if (switched) self->SetRedraw(true);
  return found;
}

unsigned long CMyTreeViewCtrl::SearchItemByData(const std::vector<long>& ids, std::vector<HTREEITEM>& found, bool expand,
                                                HTREEITEM start) const {
  // Slot i answers ids[i] and stays null if nothing is found; the return value counts the filled
  // slots.
  found.assign(ids.size(), nullptr);
  auto* self = const_cast<CMyTreeViewCtrl*>(this);
  const bool switched = expand && m_redraw;
  if (switched) self->SetRedraw(false);
  unsigned long count = 0;
  auto walk = [&](bool load) {
    std::vector<HTREEITEM> stack;
    if (IsRealNode(start))
      stack.push_back(start);
    else
      for (HTREEITEM n = GetRootItem(); n; n = GetNextSiblingItem(n)) stack.insert(stack.begin(), n);
    while (!stack.empty() && count < ids.size()) {
      HTREEITEM node = stack.back();
      stack.pop_back();
      const long data = GetData(node);
      // A visit fills at most one slot, the first empty one with this data; slots filled by the
      // first walk are kept in the second.
      for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == data && !found[i]) {
          found[i] = node;
          ++count;
          break;
        }
      if (load && !IsExpandedOnce(node)) {
        self->Expand(node, TVE_EXPAND);
        self->Expand(node, TVE_COLLAPSE);
      }
      std::vector<HTREEITEM> children;
      for (HTREEITEM c = GetChildItem(node); c; c = GetNextSiblingItem(c)) children.push_back(c);
      // Pushed in reverse, so the first child is on top of the stack and the walk stays in
      // pre-order.
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  };
  walk(false);
  if (expand && count < ids.size()) walk(true);
  if (switched) self->SetRedraw(true);
  return count;
}

long CMyTreeViewCtrl::GetSelectedItemId() const {
  HTREEITEM node = GetSelectedItem();
  return node ? GetData(node) : -1;
}

HTREEITEM CMyTreeViewCtrl::GetLastVisibleItem() const {
  HTREEITEM node = GetNextItem(nullptr, TVGN_FIRSTVISIBLE);
  const int rows = static_cast<int>(SendMessage(TVM_GETVISIBLECOUNT));
  // The first row is already counted, so 10 rows need 9 steps; with only 4 nodes left the walk
  // stops at the fourth.
  for (int i = 1; node && i < rows; ++i) {
    HTREEITEM next = GetNextItem(node, TVGN_NEXTVISIBLE);
    if (!next) break;
    node = next;
  }
  return node;
}

bool CMyTreeViewCtrl::IsLastOrBeforeLast(HTREEITEM node) const {
  HTREEITEM last = GetLastVisibleItem();
  return node && (node == last || GetNextItem(node, TVGN_NEXTVISIBLE) == last);
}

void CMyTreeViewCtrl::ExpColAllRec(HTREEITEM node, UINT code, bool expand) {
  // Expanding comes before the loop, since it may be what inserts the children the loop visits.
  Expand(node, code);
  ExpColAllPersState(GetData(node), expand);
  for (HTREEITEM c = GetChildItem(node); c; c = GetNextSiblingItem(c)) ExpColAllRec(c, code, expand);
}

void CMyTreeViewCtrl::ExpColAll(HTREEITEM node, bool expand) {
  if (!node) return;
  SetRedraw(false);
  ExpColAllRec(node, expand ? TVE_EXPAND : TVE_COLLAPSE, expand);
  EnsureVisible(node);
  SetRedraw(true);
}

void CMyTreeViewCtrl::SetCheckSubTree(HTREEITEM node, int mode) {
  for (HTREEITEM c = GetChildItem(node); c; c = GetNextSiblingItem(c)) {
    // Mode 4 keeps existing boxes: children with images 0, 2, 1 become 1, 2, 1.
    if (mode == 4) {
      if (StateImage(c) == 0) SetStateImage(c, 1);
    } else {
      SetStateImage(c, mode);
    }
    SetCheckSubTree(c, mode);
  }
}

void CMyTreeViewCtrl::GetChecks(std::vector<long>& ids) const {
  ids.clear();
  std::vector<HTREEITEM> stack;
  for (HTREEITEM n = GetRootItem(); n; n = GetNextSiblingItem(n)) stack.insert(stack.begin(), n);
  while (!stack.empty()) {
    HTREEITEM node = stack.back();
    stack.pop_back();
    if (GetData(node) > 0 && StateImage(node) == 2) ids.push_back(GetData(node));
    std::vector<HTREEITEM> children;
    for (HTREEITEM c = GetChildItem(node); c; c = GetNextSiblingItem(c)) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

void CMyTreeViewCtrl::RedrawItem(HTREEITEM node) {
  RECT rc{};
  if (!GetItemRect(node, &rc, FALSE)) return;
  ::RedrawWindow(m_hWnd, &rc, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

HTREEITEM CMyTreeViewCtrl::HitTest(const POINT& screen) const {
  TVHITTESTINFO info{};
  info.pt = screen;
  ::ScreenToClient(m_hWnd, &info.pt);
  return WTL::CTreeViewCtrl::HitTest(&info);
}

void CMyTreeViewCtrl::GetContextMenuPoint(long position, POINT& point) const {
  // The cast to short keeps the sign, as screen coordinates are negative left of or above the
  // primary monitor.
  point.x = static_cast<short>(LOWORD(position));
  point.y = static_cast<short>(HIWORD(position));
  if (point.x != -1 && point.y != -1) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
  // Stays -1, -1 unless the spot below the selected row lies inside the client area, which sends
  // the code on to the cursor.
  point = POINT{-1, -1};
  HTREEITEM selected = GetSelectedItem();
  RECT row{};
  if (selected && GetItemRect(selected, &row, FALSE)) {
    POINT below{row.left + 5, row.bottom + 1};
    ::ClientToScreen(m_hWnd, &below);
    if (::PtInRect(&client, below)) point = below;
  }
  if (point.x == -1 && point.y == -1) {
    ::GetCursorPos(&point);
    if (!::PtInRect(&client, point)) point = POINT{client.left, client.top};
  }
}

bool CMyTreeViewCtrl::SelectFolder(long data) {
  HTREEITEM node = SearchItemByData(data, true, TVI_ROOT);
  return node && SelectItem(node);
}

bool CMyTreeViewCtrl::IsEditLabelFocused() const {
  HWND edit = GetEditControl();
  if (!edit) return false;
  HWND focus = ::GetFocus();
  return focus && (focus == edit || ::IsChild(edit, focus));
}

void CMyTreeViewCtrl::RefreshDelete(const long& data) {
  if (HTREEITEM node = SearchItemByData(data, false, TVI_ROOT)) DeleteItem(node);
}

void CMyTreeViewCtrl::RefreshDelete(const std::vector<long>& ids) {
  // Each id is looked up afresh, because deleting a parent takes its children along; a child
  // listed after it is then just not found.
  for (const long& id : ids) RefreshDelete(id);
}

HTREEITEM CMyTreeViewCtrl::CopyItem(HTREEITEM node, HTREEITEM newParent) {
  char16_t text[1025] = {};
  TVITEMW it{};
  it.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN | TVIF_STATE;
  it.hItem = node;
  it.pszText = text;
  it.cchTextMax = 1024;
  it.stateMask = TVIS_EXPANDEDONCE;
  if (!GetItem(&it)) return nullptr;
  // Only read here: the copy is inserted without state bits, so expanding it below makes the owner
  // load its children anew. The children themselves are not copied.
  const bool loaded = (it.state & TVIS_EXPANDEDONCE) != 0;
  TVINSERTSTRUCTW ins{};
  ins.hParent = newParent ? newParent : TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item = it;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
  HTREEITEM copy = InsertItem(&ins);
  if (!copy) return nullptr;
  if (IsRealNode(newParent)) SetChildFlag(newParent, true);
  if (loaded) Expand(copy, TVE_EXPAND);
  return copy;
}

void CMyTreeViewCtrl::MoveItem(HTREEITEM node, HTREEITEM newParent) {
  // At the top level or below a loaded parent the node is copied, since no reload would bring it
  // in. Any other parent is reloaded and must get the node from its owner's data.
  if (!IsRealNode(newParent) || (IsExpandedOnce(newParent) && GetChildFlag(newParent))) {
    HTREEITEM copy = CopyItem(node, newParent);
    if (copy) SelectItem(copy);
    DeleteItem(node);
    return;
  }
  const long data = GetData(node);
  const bool moving = m_moving;
  // Set during the deletion and the reload, whose notifications may reach derived classes; the old
  // value is restored, so nested moves keep it.
  m_moving = true;
  DeleteItem(node);
  // The reset removes the children; with the bit cleared and the button flag on, the next expand
  // counts as the first one and asks the owner for children.
  Expand(newParent, TVE_COLLAPSE | TVE_COLLAPSERESET);
  SetStateOff(newParent, TVIS_EXPANDEDONCE);
  SetChildFlag(newParent, true);
  Expand(newParent, TVE_EXPAND);
  m_moving = moving;
  if (HTREEITEM found = SearchItemByData(data, false, newParent)) SelectItem(found);
}
