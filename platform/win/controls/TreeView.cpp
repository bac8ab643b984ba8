// The tree view: nodes (HTREEITEM = the node's handle in this control, refused once
// the node is gone) with texts, images, item data, states, cChildren (also
// I_CHILDRENCALLBACK), sorted insertion, expansion with TVN_ITEMEXPANDINGW /
// TVN_ITEMEXPANDEDW (a TVM_EXPAND notifies only until TVIS_EXPANDEDONCE is set;
// TVE_COLLAPSERESET drops the children and clears it; the user's expansions always
// notify), selection with TVN_SELCHANGINGW / TVN_SELCHANGEDW, state-image check
// boxes (TVS_CHECKBOXES), label editing, drag start (TVN_BEGINDRAGW) and the
// NM_ notifications.
//
// Geometry: rows of 18 pixels, an indent of 19 pixels per level, 16-pixel images.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/text/Codec.h"
#include "platform/win/controls/ControlBase.h"

namespace kel::win::controls {
namespace {

constexpr int kItemHeight = 18;
constexpr int kIndent = 19;
constexpr int kImage = 16;
// The value -2 stays apart from I_CHILDRENCALLBACK (-1) and from the plain answers 0 and 1. A
// caller that passes -2 as cChildren gets the same behaviour as one that leaves the field out.
constexpr int kChildrenUnset = -2;

// One item of the tree. The links to parent and children are raw pointers that own nothing; the
// node itself is owned by TreeState::nodes, so unlinking it from kids does not free it, and
// erasing it from the map does.
struct Node {
  // Doubles as the handle value. The root keeps 0, which as a handle is null, so Handle() on the
  // root yields no usable handle.
  uintptr_t id = 0;
  Node* parent = nullptr;
  std::vector<Node*> kids;
  std::u16string text;
  bool textCallback = false;
  int image = 0;
  int selImage = 0;
  UINT state = 0;
  LPARAM lParam = 0;
  int children = kChildrenUnset;  // cChildren as given (kChildrenUnset: follow the real children)
  HTREEITEM Handle() const { return reinterpret_cast<HTREEITEM>(id); }
};

// State of one tree window. The nodes map owns the nodes through unique_ptr, so a Node pointer
// stays valid when the map rehashes. The other Node pointers here are borrowed, and DeleteSubtree
// has to clear each of them before a node is freed; a new pointer field needs a line there too.
struct TreeState : ControlState {
  // An invisible parent of the top-level nodes. It is not in the nodes map, so Get does not find
  // it and TVM_GETCOUNT does not count it; its null parent is what ends the upward walks below.
  Node root;
  std::unordered_map<uintptr_t, std::unique_ptr<Node>> nodes;
  // Counts up from 1 and ids are not handed out again, so the handle of a deleted node does not
  // come to name a newer one, and null stays free to mean "no item".
  uintptr_t nextId = 1;
  Node* caret = nullptr;
  Node* dropHilite = nullptr;
  // The node drawn in the top row, kept as a node and not as a row number, so inserting or
  // deleting rows above it does not shift the view. Null stands for the first row.
  Node* firstVisible = nullptr;
  Node* insertMark = nullptr;
  bool insertAfter = false;
  HIMAGELIST normal = nullptr, stateList = nullptr;
  int indent = kIndent;
  int itemHeight = kItemHeight;
  COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT;
  // Label edit.
  HWND edit = nullptr;
  Node* editNode = nullptr;
  // The window procedure the edit window had before LabelEditProc took its place. EndEdit leaves
  // it set, because the messages sent while the window is being destroyed still have to be passed
  // on to it.
  WNDPROC editProc = nullptr;
  // Pointer tracking.
  bool pressing = false;
  bool dragStarted = false;
  Node* pressNode = nullptr;
  // Where the button went down. The drag distance is measured from here, and this point, not the
  // current one, is reported with TVN_BEGINDRAGW.
  POINT pressPt{0, 0};
  Node* rightNode = nullptr;
  TypedSearch search;

  Node* Get(HTREEITEM h) {
    auto it = nodes.find(reinterpret_cast<uintptr_t>(h));
    return it == nodes.end() ? nullptr : it->second.get();
  }
  // Null and TVI_ROOT both mean the top level. A stale handle gives null, which makes InsertItem
  // refuse the insertion.
  Node* ParentOf(HTREEITEM h) {
    if (!h || h == TVI_ROOT) return &root;
    return Get(h);
  }
  // Needs a node that has a parent, so the root must not be passed. It is a linear search among
  // the siblings.
  static int IndexIn(const Node* n) {
    auto& k = n->parent->kids;
    return static_cast<int>(std::find(k.begin(), k.end(), n) - k.begin());
  }
  // Counts the ancestors below the root: a top-level node has level 0, its child level 1.
  static int Level(const Node* n) {
    int l = 0;
    for (const Node* p = n->parent; p && p->parent; p = p->parent) ++l;
    return l;
  }
  bool Expanded(const Node* n) const { return (n->state & TVIS_EXPANDED) != 0; }
  // Tells whether the ancestors are all expanded, not whether the row lies inside the window. The
  // walk stops before the root, which carries no TVIS_EXPANDED bit and would otherwise hide the
  // whole tree.
  bool IsVisible(const Node* n) const {
    for (const Node* p = n->parent; p && p->parent; p = p->parent)
      if (!Expanded(p)) return false;
    return true;
  }
  // Parent before children, and a collapsed node's children are skipped, so the order of the
  // result is the order of the rows on screen.
  void Flatten(const Node* n, std::vector<Node*>& out) const {
    for (Node* k : n->kids) {
      out.push_back(k);
      if (Expanded(k)) Flatten(k, out);
    }
  }
  // Built anew on each call by walking the expanded nodes. The result is a snapshot: an expansion,
  // insertion or deletion after the call is not in it, which is why callers fetch it after their
  // notifications.
  std::vector<Node*> Visible() const {
    std::vector<Node*> v;
    Flatten(&root, v);
    return v;
  }
  // Row index of firstVisible in the given list. Falls back to 0 when it is null or sits under a
  // collapsed node.
  int TopRow(const std::vector<Node*>& vis) const {
    auto it = std::find(vis.begin(), vis.end(), firstVisible);
    return it == vis.end() ? 0 : static_cast<int>(it - vis.begin());
  }
  bool Checkboxes() const { return (Style() & TVS_CHECKBOXES) != 0; }
  // Left edge of what follows the indent. With TVS_LINESATROOT one more column is kept for the
  // top-level buttons: a level 1 node starts at (1 + 1) * 19 = 38, without the style at 19.
  int ContentX(const Node* n) const {
    bool rootButtons = (Style() & TVS_LINESATROOT) != 0;
    return (Level(n) + (rootButtons ? 1 : 0)) * indent;
  }
  // Check boxes reserve the width on each row. With only a state image list, the width is taken
  // just by nodes whose state image index is not 0, so labels can start at different places.
  int StateW(const Node* n) const {
    return Checkboxes() || (stateList && (n->state & TVIS_STATEIMAGEMASK)) ? kImage : 0;
  }
  // Counts whole rows: a height of 100 with rows of 18 gives 5. The minimum of 1 keeps the paging
  // arithmetic working while the window is still without height. itemHeight is a divisor and must
  // stay above 0.
  int RowsPerPage() const { return std::max(1, cy() / itemHeight); }
};

// ---- notifications

void FillItem(const Node* n, TVITEMW* it) {
  it->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  if (!n) return;
  it->hItem = n->Handle();
  it->state = n->state;
  it->stateMask = 0xFFFF;
  it->lParam = n->lParam;
}

// Returns the owner's answer. SelectCaret and Expand read a nonzero answer to the "ing"
// notifications as a veto; the other callers ignore it.
LRESULT NotifyTree(TreeState& s, UINT code, UINT action, const Node* oldNode, const Node* newNode, POINT pt) {
  NMTREEVIEWW nm{};
  nm.action = action;
  FillItem(oldNode, &nm.itemOld);
  FillItem(newNode, &nm.itemNew);
  nm.ptDrag = pt;
  return Notify(s.hwnd, &nm.hdr, code);
}

// Gives the stored text, or asks the owner through TVN_GETDISPINFOW when the text is a callback.
// The answer is not kept, so each call for such a node sends a notification, including the calls
// made while sorting, measuring and searching.
std::u16string NodeText(TreeState& s, const Node* n) {
  if (!n->textCallback) return n->text;
  std::u16string buf(1024, 0);
  NMTVDISPINFOW di{};
  di.item.mask = TVIF_TEXT;
  di.item.hItem = n->Handle();
  di.item.pszText = buf.data();
  di.item.cchTextMax = static_cast<int>(buf.size());
  di.item.lParam = n->lParam;
  di.item.state = n->state;
  Notify(s.hwnd, &di.hdr, TVN_GETDISPINFOW);
  // The owner may fill the buffer or point pszText at a string of its own, so the result is read
  // through pszText and not from buf. An unanswered request leaves the zeroed buffer and gives an
  // empty text.
  if (!di.item.pszText || di.item.pszText == LPSTR_TEXTCALLBACKW) return std::u16string();
  return std::u16string(di.item.pszText);
}

// Three cases: the owner is asked each time for I_CHILDRENCALLBACK (no answer counts as 0), an
// unset value follows the real children, and any other given value is returned as it is, even if
// it disagrees with kids.
int ChildrenOf(TreeState& s, const Node* n) {
  if (n->children == I_CHILDRENCALLBACK) {
    NMTVDISPINFOW di{};
    di.item.mask = TVIF_CHILDREN;
    di.item.hItem = n->Handle();
    di.item.lParam = n->lParam;
    Notify(s.hwnd, &di.hdr, TVN_GETDISPINFOW);
    return di.item.cChildren;
  }
  if (n->children == kChildrenUnset) return n->kids.empty() ? 0 : 1;
  return n->children;
}

// Real children are enough for a button. The owner's word is asked for only when there are none,
// which saves a notification and lets a node promise children it does not have yet.
bool HasButton(TreeState& s, const Node* n) { return !n->kids.empty() || ChildrenOf(s, n) != 0; }

// ---- structure

void DeleteSubtree(TreeState& s, Node* n) {
  while (!n->kids.empty()) DeleteSubtree(s, n->kids.back());
  NotifyTree(s, TVN_DELETEITEMW, 0, n, nullptr, POINT{0, 0});
  // The owner may have deleted more while answering: take the node out only if it
  // is still here.
  if (!s.Get(n->Handle())) return;
  auto& sib = n->parent->kids;
  sib.erase(std::remove(sib.begin(), sib.end(), n), sib.end());
  // The borrowed pointers go before the erase at the end, which frees the node. A pointer left
  // behind would be followed by the next key, click or repaint query.
  if (s.caret == n) s.caret = nullptr;
  if (s.dropHilite == n) s.dropHilite = nullptr;
  if (s.firstVisible == n) s.firstVisible = nullptr;
  if (s.insertMark == n) s.insertMark = nullptr;
  if (s.pressNode == n) s.pressNode = nullptr;
  if (s.rightNode == n) s.rightNode = nullptr;
  if (s.editNode == n) s.editNode = nullptr;
  s.nodes.erase(n->id);
}

// The node counts as containing itself, and a null n gives false. Callers that mean strictly below
// test for equality first.
bool Contains(const Node* ancestor, const Node* n) {
  for (const Node* p = n; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

bool SelectCaret(TreeState& s, Node* n, UINT action);

// Deletes a node and moves the selection if it was inside. Passing the root empties the whole tree
// and leaves nothing selected.
void DeleteItem(TreeState& s, Node* n) {
  if (n == &s.root) {
    s.Emit(StoreEvent::Reset);
    while (!s.root.kids.empty()) DeleteSubtree(s, s.root.kids.back());
    s.caret = nullptr;
    s.Emit(StoreEvent::Reset);
    return;
  }
  // The next selection is picked while the sibling list is intact: the next sibling, else the
  // previous one, else the parent unless that is the root. With siblings A, B, C, deleting B picks
  // C and deleting C picks B.
  Node* successor = nullptr;
  if (s.caret && Contains(n, s.caret)) {
    int i = TreeState::IndexIn(n);
    auto& sib = n->parent->kids;
    if (i + 1 < static_cast<int>(sib.size())) successor = sib[static_cast<size_t>(i) + 1];
    else if (i > 0) successor = sib[static_cast<size_t>(i) - 1];
    else if (n->parent != &s.root) successor = n->parent;
  }
  // Emitted before the deletion, while the handle still resolves to a node.
  s.Emit(StoreEvent::Removed, -1, 0, -1, n->Handle());
  // Has to be worked out before DeleteSubtree, since Contains follows the parent links and
  // DeleteSubtree clears the caret itself.
  bool hadCaret = s.caret && Contains(n, s.caret);
  DeleteSubtree(s, n);
  if (hadCaret || (!s.caret && successor)) {
    // With the caret already null, SelectCaret reports the move without an old item and does not
    // touch the deleted node.
    s.caret = nullptr;
    if (successor && s.Get(successor->Handle())) SelectCaret(s, successor, TVC_UNKNOWN);
  }
}

bool Expand(TreeState& s, Node* n, UINT code, bool byUser);

// Collects the ancestors from the bottom up, then expands them from the top down, so each node is
// already reachable when it opens. The expansions count as made by the program, and the owner can
// still veto one of them.
void RevealAncestors(TreeState& s, Node* n) {
  std::vector<Node*> chain;
  for (Node* p = n->parent; p && p != &s.root; p = p->parent) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (!s.Expanded(*it)) Expand(s, *it, TVE_EXPAND, false);
}

void EnsureVisible(TreeState& s, Node* n) {
  RevealAncestors(s, n);
  std::vector<Node*> vis = s.Visible();
  auto it = std::find(vis.begin(), vis.end(), n);
  // An ancestor whose expansion was vetoed keeps the node hidden; there is then no row to scroll
  // to.
  if (it == vis.end()) return;
  int row = static_cast<int>(it - vis.begin()), top = s.TopRow(vis);
  int page = s.RowsPerPage();
  // Scrolls as little as possible. With top 3 and a page of 5, rows 3 to 7 show; row 12 makes row
  // 12 - 5 + 1 = 8 the new top, so row 12 lands at the bottom, while row 1 becomes the top itself.
  if (row < top) s.firstVisible = n;
  else if (row >= top + page) s.firstVisible = vis[static_cast<size_t>(row - page + 1)];
  s.Emit(StoreEvent::ScrollInto, -1, 0, -1, n->Handle());
}

// Moves the selection; a null n clears it. Returns true without any notification when n already is
// the caret, and false when the owner vetoes the change. The state bits and the caret change
// between the two notifications, so the owner sees the old selection in the first and the new one
// in the second.
bool SelectCaret(TreeState& s, Node* n, UINT action) {
  if (n == s.caret) return true;
  Node* old = s.caret;
  if (NotifyTree(s, TVN_SELCHANGINGW, action, old, n, POINT{0, 0})) return false;
  if (n && !s.Get(n->Handle())) return false;
  if (old && s.Get(old->Handle())) old->state &= ~static_cast<UINT>(TVIS_SELECTED);
  s.caret = n;
  if (n) {
    n->state |= TVIS_SELECTED;
    EnsureVisible(s, n);
  }
  s.Emit(StoreEvent::State, -1, 0, -1, n ? n->Handle() : nullptr);
  NotifyTree(s, TVN_SELCHANGEDW, action, old && s.Get(old->Handle()) ? old : nullptr, n, POINT{0, 0});
  return true;
}

// The one path for opening and closing a node, by program or user. Asking for the state the node
// already has succeeds silently, except that TVE_COLLAPSERESET goes on for a collapsed node, whose
// children still have to be dropped.
bool Expand(TreeState& s, Node* n, UINT code, bool byUser) {
  if (!n || n == &s.root) return false;
  // The low two bits hold the action: collapse 1, expand 2, toggle 3. TVE_COLLAPSERESET is a
  // separate higher bit, so given alone it leaves op at 0 and the call fails.
  UINT op = code & 3;
  bool expanded = s.Expanded(n);
  bool expanding = op == TVE_EXPAND || (op == TVE_TOGGLE && !expanded);
  if (op == 0) return false;
  if (expanding && expanded) return true;
  if (!expanding && !expanded && !(code & TVE_COLLAPSERESET)) return true;
  // A node that merely claims children passes this test, so an owner can insert the real ones
  // while answering TVN_ITEMEXPANDINGW.
  if (expanding && !HasButton(s, n)) return false;
  bool notify = byUser || !(n->state & TVIS_EXPANDEDONCE);
  UINT action = expanding ? TVE_EXPAND : TVE_COLLAPSE;
  if (notify && NotifyTree(s, TVN_ITEMEXPANDINGW, action, nullptr, n, POINT{0, 0})) return false;
  if (!s.Get(n->Handle())) return false;
  if (expanding) {
    n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  } else {
    // Cleared before the caret moves. SelectCaret then reveals only the ancestors of n, so n stays
    // closed.
    n->state &= ~static_cast<UINT>(TVIS_EXPANDED);
    // A caret inside the closing branch would lose its row, so it moves up to n. If the owner
    // vetoes that change it stays where it was. This has to come before the reset below, where
    // deleting the caret's node would simply leave nothing selected.
    if (s.caret && s.caret != n && Contains(n, s.caret)) SelectCaret(s, n, TVC_UNKNOWN);
    // The same for the top row: without it TopRow would no longer find firstVisible and the view
    // would jump to row 0.
    if (s.firstVisible && s.firstVisible != n && Contains(n, s.firstVisible)) s.firstVisible = n;
    if (code & TVE_COLLAPSERESET) {
      while (!n->kids.empty()) DeleteSubtree(s, n->kids.back());
      n->state &= ~static_cast<UINT>(TVIS_EXPANDEDONCE);
    }
  }
  s.Emit(expanding ? StoreEvent::Expanded : StoreEvent::Collapsed, -1, 0, -1, n->Handle());
  if (notify && s.Get(n->Handle())) NotifyTree(s, TVN_ITEMEXPANDEDW, action, nullptr, n, POINT{0, 0});
  return true;
}

// Builds a node from the given fields, finds its place among the siblings and returns its handle,
// or null for a missing structure or an unknown parent. Fields whose mask bit is not set keep the
// defaults of Node.
HTREEITEM InsertItem(TreeState& s, const TVINSERTSTRUCTW* ins) {
  if (!ins) return nullptr;
  Node* parent = s.ParentOf(ins->hParent);
  if (!parent) return nullptr;
  const TVITEMW& in = ins->item;
  auto node = std::make_unique<Node>();
  Node* n = node.get();
  n->id = s.nextId++;
  n->parent = parent;
  if (in.mask & TVIF_TEXT) {
    if (in.pszText == LPSTR_TEXTCALLBACKW) n->textCallback = true;
    else n->text = TextOf(in.pszText);
  }
  if (in.mask & TVIF_IMAGE) n->image = in.iImage;
  if (in.mask & TVIF_SELECTEDIMAGE) n->selImage = in.iSelectedImage;
  if (in.mask & TVIF_PARAM) n->lParam = in.lParam;
  if (in.mask & TVIF_CHILDREN) n->children = in.cChildren;
  if (in.mask & TVIF_STATE)
    n->state = in.state & in.stateMask & ~static_cast<UINT>(TVIS_SELECTED | TVIS_EXPANDEDONCE);
  // Index 1 is the unchecked box, so a node inserted without a state image starts unchecked.
  if (s.Checkboxes() && !(n->state & TVIS_STATEIMAGEMASK)) n->state |= INDEXTOSTATEIMAGEMASK(1);
  auto& kids = parent->kids;
  size_t pos;
  HTREEITEM after = ins->hInsertAfter;
  if (after == TVI_FIRST) pos = 0;
  else if (after == TVI_LAST || !after) pos = kids.size();
  else if (after == TVI_SORT) {
    // Stops at the first sibling that sorts after the new text, so it relies on the siblings being
    // in order already. Equal texts are passed over: adding "b" to a, b, c gives position 2,
    // behind the existing b. The stored texts are compared, without asking the owner for callback
    // texts.
    pos = 0;
    while (pos < kids.size() && kel::CompareNoCase(kids[pos]->text, n->text) <= 0) ++pos;
  } else {
    Node* a = s.Get(after);
    auto it = a ? std::find(kids.begin(), kids.end(), a) : kids.end();
    // A handle that is unknown or belongs to another parent puts the node at the end and does not
    // fail the insertion.
    pos = it == kids.end() ? kids.size() : static_cast<size_t>(it - kids.begin()) + 1;
  }
  kids.insert(kids.begin() + static_cast<long>(pos), n);
  // From here the map owns the node. The move keeps its address, so the pointer already put into
  // kids stays good.
  s.nodes[n->id] = std::move(node);
  s.Emit(StoreEvent::Inserted, static_cast<int>(pos), 1, -1, n->Handle());
  return n->Handle();
}

// Fills only the fields the mask asks for. Text and child count may come from the owner through a
// notification.
BOOL GetItem(TreeState& s, TVITEMW* it, bool ex) {
  if (!it) return FALSE;
  Node* n = s.Get(it->hItem);
  if (!n) return FALSE;
  if (it->mask & TVIF_TEXT) CopyText(NodeText(s, n), it->pszText, it->cchTextMax);
  if (it->mask & TVIF_IMAGE) it->iImage = n->image;
  if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = n->selImage;
  if (it->mask & TVIF_PARAM) it->lParam = n->lParam;
  if (it->mask & TVIF_STATE) it->state = n->state & it->stateMask;
  if (it->mask & TVIF_CHILDREN) it->cChildren = ChildrenOf(s, n);
  // TVITEMEXW is longer than TVITEMW. Only a caller that sets TVIF_INTEGRAL is taken to have
  // passed the longer one, so the extra field is not written otherwise.
  if (ex && (it->mask & TVIF_INTEGRAL)) reinterpret_cast<TVITEMEXW*>(it)->iIntegral = 1;
  return TRUE;
}

BOOL SetItem(TreeState& s, const TVITEMW* it) {
  if (!it) return FALSE;
  Node* n = s.Get(it->hItem);
  if (!n) return FALSE;
  if (it->mask & TVIF_TEXT) {
    n->textCallback = it->pszText == LPSTR_TEXTCALLBACKW;
    n->text = TextOf(it->pszText);
  }
  if (it->mask & TVIF_IMAGE) n->image = it->iImage;
  if (it->mask & TVIF_SELECTEDIMAGE) n->selImage = it->iSelectedImage;
  if (it->mask & TVIF_PARAM) n->lParam = it->lParam;
  if (it->mask & TVIF_CHILDREN) n->children = it->cChildren;
  if (it->mask & TVIF_STATE) {
    // The selected bit is left out of the general merge and handled below. For the rest, only
    // masked bits change: state 0x2020 with mask 0xF000 and new state 0x1000 becomes 0x1020.
    UINT mask = it->stateMask & ~static_cast<UINT>(TVIS_SELECTED);
    n->state = (n->state & ~mask) | (it->state & mask);
    // The caret's selected bit cannot be changed here, which keeps it in step with s.caret. Other
    // nodes may take or lose the bit, but that does not make them the caret.
    if ((it->stateMask & TVIS_SELECTED) && n != s.caret)
      n->state = (n->state & ~static_cast<UINT>(TVIS_SELECTED)) | (it->state & TVIS_SELECTED);
    s.Emit(StoreEvent::State, -1, 0, -1, n->Handle());
  }
  s.Emit(StoreEvent::Changed, -1, 0, -1, n->Handle());
  return TRUE;
}

// Answers TVM_GETNEXTITEM. The first switch holds the codes that work without a valid item, the
// second those that need one; null means there is no such node.
Node* NextItem(TreeState& s, UINT code, HTREEITEM h) {
  Node* n = s.Get(h);
  switch (code) {
    case TVGN_ROOT: return s.root.kids.empty() ? nullptr : s.root.kids.front();
    case TVGN_CARET: return s.caret;
    case TVGN_DROPHILITE: return s.dropHilite;
    case TVGN_FIRSTVISIBLE: {
      // The fallback to the first top-level node matches TopRow, which takes row 0 when nothing is
      // set.
      if (s.firstVisible) return s.firstVisible;
      return s.root.kids.empty() ? nullptr : s.root.kids.front();
    }
    case TVGN_LASTVISIBLE: {
      std::vector<Node*> v = s.Visible();
      // The last row of the expanded tree, even when it lies below the window's bottom edge.
      return v.empty() ? nullptr : v.back();
    }
    case TVGN_CHILD: {
      Node* p = (!h || h == TVI_ROOT) ? &s.root : n;
      return p && !p->kids.empty() ? p->kids.front() : nullptr;
    }
    default: break;
  }
  if (!n) return nullptr;
  switch (code) {
    case TVGN_NEXT: {
      int i = TreeState::IndexIn(n);
      auto& k = n->parent->kids;
      return i + 1 < static_cast<int>(k.size()) ? k[static_cast<size_t>(i) + 1] : nullptr;
    }
    case TVGN_PREVIOUS: {
      int i = TreeState::IndexIn(n);
      return i > 0 ? n->parent->kids[static_cast<size_t>(i) - 1] : nullptr;
    }
    // The root is hidden from callers, so a top-level node reports no parent.
    case TVGN_PARENT: return n->parent == &s.root ? nullptr : n->parent;
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      // A node under a collapsed ancestor has no row. Past this test the search below is sure to
      // find it, and the iterator arithmetic relies on that.
      if (!s.IsVisible(n)) return nullptr;
      std::vector<Node*> v = s.Visible();
      auto it = std::find(v.begin(), v.end(), n);
      if (code == TVGN_NEXTVISIBLE) return it + 1 < v.end() ? *(it + 1) : nullptr;
      return it == v.begin() ? nullptr : *(it - 1);
    }
    default: return nullptr;
  }
}

// Row rectangle (whole row, or the label with its text width).
bool ItemRect(TreeState& s, Node* n, bool textOnly, RECT* rc) {
  if (!s.IsVisible(n)) return false;
  std::vector<Node*> v = s.Visible();
  auto it = std::find(v.begin(), v.end(), n);
  int row = static_cast<int>(it - v.begin()) - s.TopRow(v);
  // Relative to the top row, so a row scrolled off above gets a negative y: row 5 with top 3 gives
  // 36, row 1 gives -36.
  int y = row * s.itemHeight;
  if (!textOnly) {
    *rc = RECT{0, y, s.cx(), y + s.itemHeight};
    return true;
  }
  // The label starts behind the indent, the state image and the icon. For level 1 with
  // TVS_LINESATROOT, check boxes and an image list that is 38 + 16 + 16 = 70. HitTest steps
  // through the same columns, so the two must change together.
  int x = s.ContentX(n) + s.StateW(n) + (s.normal ? kImage : 0);
  *rc = RECT{x, y, x + TextWidth(s.hwnd, NodeText(s, n)), y + s.itemHeight};
  return true;
}

// Finds the row from y, then walks the columns from left to right until x falls inside one. Sets
// both flags and hItem; a point outside the window or below the last row returns null.
Node* HitTest(TreeState& s, TVHITTESTINFO* ht) {
  ht->flags = 0;
  ht->hItem = nullptr;
  POINT pt = ht->pt;
  if (pt.y < 0) ht->flags |= TVHT_ABOVE;
  // A window that has no size yet skips the lower and right limits; otherwise each point would
  // count as outside.
  if (s.cy() > 0 && pt.y >= s.cy()) ht->flags |= TVHT_BELOW;
  if (pt.x < 0) ht->flags |= TVHT_TOLEFT;
  if (s.cx() > 0 && pt.x >= s.cx()) ht->flags |= TVHT_TORIGHT;
  if (ht->flags) return nullptr;
  std::vector<Node*> v = s.Visible();
  int row = s.TopRow(v) + pt.y / s.itemHeight;
  if (row >= static_cast<int>(v.size())) {
    ht->flags = TVHT_NOWHERE;
    return nullptr;
  }
  Node* n = v[static_cast<size_t>(row)];
  ht->hItem = n->Handle();
  int x = s.ContentX(n);
  if (pt.x < x) {
    // The button takes the last indent column before the content. At level 1 with TVS_LINESATROOT
    // that is x from 19 to 37; anything further left is plain indent.
    bool button = (s.Style() & TVS_HASBUTTONS) && pt.x >= x - s.indent && HasButton(s, n);
    ht->flags = button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
    return n;
  }
  int sw = s.StateW(n);
  if (pt.x < x + sw) {
    ht->flags = TVHT_ONITEMSTATEICON;
    return n;
  }
  x += sw;
  if (s.normal) {
    if (pt.x < x + kImage) {
      ht->flags = TVHT_ONITEMICON;
      return n;
    }
    x += kImage;
  }
  ht->flags = pt.x < x + TextWidth(s.hwnd, NodeText(s, n)) ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
  return n;
}

// Sorts the children of p in place; the stable sort keeps equal items in their order. A caller's
// function gets the two items' lParam values and its own parameter, not handles. Without one the
// shown texts are compared, callback texts included.
void SortKids(TreeState& s, Node* p, bool recurse, PFNTVCOMPARE cmp, LPARAM param) {
  if (cmp) {
    std::stable_sort(p->kids.begin(), p->kids.end(),
                     [&](const Node* a, const Node* b) { return cmp(a->lParam, b->lParam, param) < 0; });
  } else {
    std::stable_sort(p->kids.begin(), p->kids.end(), [&](const Node* a, const Node* b) {
      return kel::CompareNoCase(NodeText(s, a), NodeText(s, b)) < 0;
    });
  }
  if (recurse)
    for (Node* k : p->kids) SortKids(s, k, true, cmp, param);
}

void ToggleCheck(TreeState& s, Node* n) {
  // The state image index sits in bits 12 to 15. State 0x2000 gives 2 (checked) and turns into
  // 0x1000; any other index, 0 included, turns into 2.
  UINT img = (n->state & TVIS_STATEIMAGEMASK) >> 12;
  n->state = (n->state & ~static_cast<UINT>(TVIS_STATEIMAGEMASK)) | INDEXTOSTATEIMAGEMASK(img == 2 ? 1 : 2);
  s.Emit(StoreEvent::State, -1, 0, -1, n->Handle());
}

// ---- label edit

LRESULT CALLBACK LabelEditProc(HWND, UINT, WPARAM, LPARAM);

const char16_t kFallbackEditClass[] = u"KelTreeLabelEdit";

// Closes the label editor, storing the text only when not cancelled and when the owner accepts it.
// Returns FALSE when no edit is open.
BOOL EndEdit(TreeState& s, bool cancel) {
  if (!s.edit) return FALSE;
  HWND edit = s.edit;
  Node* n = s.editNode;
  // Cleared before anything else happens. Moving the focus and destroying the window below send
  // WM_KILLFOCUS to LabelEditProc, which would otherwise call EndEdit a second time.
  s.edit = nullptr;
  s.editNode = nullptr;
  int len = GetWindowTextLengthW(edit);
  // One character more for the terminator that GetWindowTextW writes; the resize takes it off
  // again.
  std::u16string text(static_cast<size_t>(len) + 1, 0);
  GetWindowTextW(edit, text.data(), len + 1);
  text.resize(static_cast<size_t>(len));
  if (n && s.Get(n->Handle())) {
    NMTVDISPINFOW di{};
    di.item.mask = TVIF_TEXT | TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    di.item.hItem = n->Handle();
    di.item.lParam = n->lParam;
    di.item.state = n->state;
    // A null text is how the owner learns that the edit was cancelled.
    di.item.pszText = cancel ? nullptr : text.data();
    di.item.cchTextMax = static_cast<int>(text.size()) + 1;
    LRESULT accept = Notify(s.hwnd, &di.hdr, TVN_ENDLABELEDITW);
    if (!cancel && accept && s.Get(n->Handle())) {
      n->text = text;
      // An accepted edit turns a callback text into a stored one; otherwise NodeText would go on
      // asking the owner and the new text would not show.
      n->textCallback = false;
      s.Emit(StoreEvent::Changed, -1, 0, -1, n->Handle());
    }
  }
  // The keyboard goes back to the tree when the editor had it.
  if (GetFocus() == edit && IsWindow(s.hwnd)) SetFocus(s.hwnd);
  DestroyWindow(edit);
  s.Emit(StoreEvent::Edit);
  return TRUE;
}

// Opens an edit window over the label and returns it. Returns null when there is no node, the
// owner answers TVN_BEGINLABELEDITW with nonzero, or no window can be made. An edit still open is
// cancelled first, as the state has room for one.
HWND EditLabel(TreeState& s, Node* n) {
  if (!n) return nullptr;
  if (s.edit) EndEdit(s, true);
  NMTVDISPINFOW di{};
  std::u16string text = NodeText(s, n);
  di.item.mask = TVIF_TEXT | TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  di.item.hItem = n->Handle();
  di.item.lParam = n->lParam;
  di.item.state = n->state;
  di.item.pszText = text.data();
  di.item.cchTextMax = static_cast<int>(text.size()) + 1;
  if (Notify(s.hwnd, &di.hdr, TVN_BEGINLABELEDITW)) return nullptr;
  if (!s.Get(n->Handle())) return nullptr;
  RECT rc{0, 0, 0, 0};
  ItemRect(s, n, true, &rc);
  DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER;
  // The extra 20 pixels leave room to type beyond the old label.
  HWND edit = CreateWindowExW(0, u"Edit", text.c_str(), style, rc.left, rc.top, rc.right - rc.left + 20,
                              rc.bottom - rc.top, s.hwnd, nullptr, nullptr, nullptr);
  if (!edit) {
    // Without the edit control's class a plain text window holds the label.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kFallbackEditClass;
    RegisterClassExW(&wc);
    edit = CreateWindowExW(0, kFallbackEditClass, text.c_str(), style, rc.left, rc.top, rc.right - rc.left + 20,
                           rc.bottom - rc.top, s.hwnd, nullptr, nullptr, nullptr);
  }
  if (!edit) return nullptr;
  // Set before the procedure is replaced, since LabelEditProc treats a window as the active editor
  // only while it equals s.edit.
  s.edit = edit;
  s.editNode = n;
  s.editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LabelEditProc)));
  s.Emit(StoreEvent::Edit, -1, 0, -1, n->Handle());
  // The editor takes the keyboard with the whole label selected, so typing replaces it.
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  return edit;
}

// Sits in front of the edit window's own procedure to catch the keys and the focus loss that end
// an edit. Everything else is passed on.
LRESULT CALLBACK LabelEditProc(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND tree = GetParent(edit);
  auto* s = StateOf<TreeState>(tree);
  WNDPROC next = s ? s->editProc : DefWindowProcW;
  if (s && s->edit == edit) {
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
      // Enter stores and Escape cancels. The window is destroyed by then, so the message must not
      // be passed on.
      EndEdit(*s, wParam == VK_ESCAPE);
      return 0;
    }
    if (msg == WM_KILLFOCUS) {
      // The original procedure runs first, because EndEdit destroys the window. Losing the focus
      // stores the text, just as Enter does.
      LRESULT r = CallWindowProcW(next, edit, msg, wParam, lParam);
      EndEdit(*s, false);
      return r;
    }
    // Asks the dialog code for the Enter and Escape keys too, which it would otherwise use for its
    // default and cancel buttons.
    if (msg == WM_GETDLGCODE) return 0x0004;  // DLGC_WANTALLKEYS
  }
  return CallWindowProcW(next ? next : DefWindowProcW, edit, msg, wParam, lParam);
}

// ---- input

void KeyDown(TreeState& s, WPARAM vk) {
  NMTVKEYDOWN kd{};
  kd.wVKey = static_cast<WORD>(vk);
  Notify(s.hwnd, &kd.hdr, TVN_KEYDOWN);
  if (vk == VK_RETURN) {
    NMHDR hdr{};
    Notify(s.hwnd, &hdr, NM_RETURN);
    return;
  }
  // Fetched after the notifications, so changes the owner made while answering are included.
  std::vector<Node*> v = s.Visible();
  if (v.empty()) return;
  Node* c = s.caret;
  auto pos = std::find(v.begin(), v.end(), c);
  // Without a caret i is -1, and the clamps below turn both Up and Down into a move to the first
  // row.
  int i = pos == v.end() ? -1 : static_cast<int>(pos - v.begin());
  int n = static_cast<int>(v.size());
  Node* target = nullptr;
  switch (vk) {
    case VK_UP: target = v[static_cast<size_t>(std::max(0, i - 1))]; break;
    case VK_DOWN: target = v[static_cast<size_t>(std::min(n - 1, i + 1))]; break;
    case VK_HOME: target = v.front(); break;
    case VK_END: target = v.back(); break;
    // Paging moves one row less than a page, so one row stays in common: with a page of 5, row 10
    // goes to 6 on Page Up and to 14 on Page Down, clamped to the list.
    case VK_PRIOR: target = v[static_cast<size_t>(std::max(0, i - s.RowsPerPage() + 1))]; break;
    case VK_NEXT: target = v[static_cast<size_t>(std::min(n - 1, std::max(0, i) + s.RowsPerPage() - 1))]; break;
    case VK_LEFT:
      if (!c) return;
      // Left first closes an open node and, pressed again, goes to the parent. Right mirrors it:
      // open first, then step to the first child.
      if (s.Expanded(c)) Expand(s, c, TVE_COLLAPSE, true);
      else if (c->parent != &s.root) target = c->parent;
      break;
    case VK_RIGHT:
      if (!c) return;
      if (!s.Expanded(c)) {
        if (HasButton(s, c)) Expand(s, c, TVE_EXPAND, true);
      } else if (!c->kids.empty()) {
        target = c->kids.front();
      }
      break;
    case VK_ADD:
      if (c) Expand(s, c, TVE_EXPAND, true);
      return;
    case VK_SUBTRACT:
      if (c) Expand(s, c, TVE_COLLAPSE, true);
      return;
    case VK_SPACE:
      // While a typed search is going on, a space belongs to the search text and must not flip the
      // box.
      if (c && s.Checkboxes() && !s.search.Going()) ToggleCheck(s, c);
      return;
    case VK_F2:
      if (c && (s.Style() & TVS_EDITLABELS)) EditLabel(s, c);
      return;
    default: return;
  }
  if (target) SelectCaret(s, target, TVC_BYKEYBOARD);
}

// Adds the character to the typed prefix and selects the first visible row that starts with it.
// Control characters are ignored, and collapsed branches are not searched.
void TypeAhead(TreeState& s, char16_t ch) {
  if (ch < 0x20) return;
  s.search.Add(ch);
  std::vector<Node*> v = s.Visible();
  if (v.empty()) return;
  auto pos = std::find(v.begin(), v.end(), s.caret);
  // The first character starts behind the caret, so it moves on to another match. Later characters
  // start at the caret itself, so a row that still fits the longer prefix stays selected.
  int start = pos == v.end() ? 0 : static_cast<int>(pos - v.begin()) + (s.search.typed.size() == 1 ? 1 : 0);
  for (size_t k = 0; k < v.size(); ++k) {
    // Wraps around: with 5 rows and start 3 the order is 3, 4, 0, 1, 2. The modulo also covers a
    // start one past the last row.
    Node* n = v[(static_cast<size_t>(start) + k) % v.size()];
    if (kel::StartsWithNoCase(NodeText(s, n), s.search.typed)) {
      SelectCaret(s, n, TVC_BYKEYBOARD);
      return;
    }
  }
}

LRESULT NotifyPlain(TreeState& s, UINT code) {
  NMHDR hdr{};
  return Notify(s.hwnd, &hdr, code);
}

}  // namespace

// Gives code outside this control a readable view of one node. Returns false and leaves the view
// untouched for an unknown handle. Button and text may be asked from the owner, so the call can
// send notifications.
bool GetTreeNodeView(HWND tree, HTREEITEM node, TreeNodeView* view) {
  auto* s = StateOf<TreeState>(tree);
  Node* n = s ? s->Get(node) : nullptr;
  if (!n || !view) return false;
  view->button = HasButton(*s, n);
  view->expanded = s->Expanded(n);
  view->level = TreeState::Level(n);
  view->text = NodeText(*s, n);
  view->state = n->state;
  return true;
}

// Window procedure of the tree. It finds the window's TreeState, turns handles into nodes with
// Get, so stale ones are refused here, and hands the work to the functions above.
LRESULT CALLBACK TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT answered = 0;
  auto* s = ControlStateFor<TreeState>(hwnd, msg, wParam, lParam, WC_TREEVIEWW, &answered);
  if (!s) return answered;
  CommonMessage(*s, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      // The editor closes before the nodes go, so the owner still gets the cancelled edit for an
      // existing item. Each node is then reported as deleted, which lets the owner free what
      // lParam refers to.
      if (s->edit) EndEdit(*s, true);
      while (!s->root.kids.empty()) DeleteSubtree(*s, s->root.kids.back());
      return 0;
    case TVM_INSERTITEMW: return reinterpret_cast<LRESULT>(InsertItem(*s, reinterpret_cast<TVINSERTSTRUCTW*>(lParam)));
    case TVM_DELETEITEM: {
      HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
      Node* n = (!h || h == TVI_ROOT) ? &s->root : s->Get(h);
      if (!n) return FALSE;
      DeleteItem(*s, n);
      return TRUE;
    }
    case TVM_EXPAND: return Expand(*s, s->Get(reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam), false);
    case TVM_GETITEMRECT: {
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (!rc) return FALSE;
      HTREEITEM item = nullptr;
      // The message passes the item's handle in the first bytes of the very rectangle that
      // receives the answer. It has to be copied out before ItemRect overwrites it.
      std::memcpy(&item, rc, sizeof item);
      Node* n = s->Get(item);
      return n && ItemRect(*s, n, wParam != 0, rc) ? TRUE : FALSE;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(s->nodes.size());
    case TVM_GETINDENT: return s->indent;
    case TVM_SETINDENT: s->indent = std::max(0, static_cast<int>(wParam)); s->Emit(StoreEvent::Reset); return 0;
    case TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? s->stateList : s->normal);
    case TVM_SETIMAGELIST: {
      HIMAGELIST& slot = wParam == TVSIL_STATE ? s->stateList : s->normal;
      HIMAGELIST old = slot;
      slot = reinterpret_cast<HIMAGELIST>(lParam);
      s->Emit(StoreEvent::Reset);
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: {
      Node* n = NextItem(*s, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam));
      return reinterpret_cast<LRESULT>(n ? n->Handle() : nullptr);
    }
    case TVM_SELECTITEM: {
      HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
      Node* n = s->Get(h);
      // Null is a valid request to clear the caret or the drop target. A handle that is not null
      // but unknown is an error.
      if (h && !n) return FALSE;
      switch (wParam) {
        case TVGN_CARET: return SelectCaret(*s, n, TVC_UNKNOWN);
        case TVGN_DROPHILITE:
          // Cleared on the old node before it is set on the new one; the other way round, choosing
          // the same node again would lose the highlight.
          if (s->dropHilite) s->dropHilite->state &= ~static_cast<UINT>(TVIS_DROPHILITED);
          s->dropHilite = n;
          if (n) n->state |= TVIS_DROPHILITED;
          s->Emit(StoreEvent::State, -1, 0, -1, h);
          return TRUE;
        case TVGN_FIRSTVISIBLE:
          if (!n) return FALSE;
          RevealAncestors(*s, n);
          s->firstVisible = n;
          s->Emit(StoreEvent::ScrollInto, -1, 0, -1, h);
          return TRUE;
        default: return FALSE;
      }
    }
    case TVM_GETITEMW: return GetItem(*s, reinterpret_cast<TVITEMW*>(lParam), true);
    case TVM_SETITEMW: return SetItem(*s, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_GETITEMSTATE: {
      Node* n = s->Get(reinterpret_cast<HTREEITEM>(wParam));
      return n ? (n->state & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(s->edit);
    case TVM_EDITLABELW: return reinterpret_cast<LRESULT>(EditLabel(*s, s->Get(reinterpret_cast<HTREEITEM>(lParam))));
    case TVM_ENDEDITLABELNOW: return EndEdit(*s, wParam != 0);
    case TVM_GETVISIBLECOUNT: return s->RowsPerPage();
    case TVM_HITTEST: {
      auto* ht = reinterpret_cast<TVHITTESTINFO*>(lParam);
      if (!ht) return 0;
      Node* n = HitTest(*s, ht);
      return reinterpret_cast<LRESULT>(n ? n->Handle() : nullptr);
    }
    case TVM_SORTCHILDREN: {
      HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
      Node* p = (!h || h == TVI_ROOT) ? &s->root : s->Get(h);
      if (!p) return FALSE;
      SortKids(*s, p, wParam != 0, nullptr, 0);
      s->Emit(StoreEvent::Reset);
      return TRUE;
    }
    case TVM_SORTCHILDRENCB: {
      auto* cb = reinterpret_cast<TVSORTCB*>(lParam);
      if (!cb || !cb->lpfnCompare) return FALSE;
      Node* p = (!cb->hParent || cb->hParent == TVI_ROOT) ? &s->root : s->Get(cb->hParent);
      if (!p) return FALSE;
      SortKids(*s, p, false, cb->lpfnCompare, cb->lParam);
      s->Emit(StoreEvent::Reset);
      return TRUE;
    }
    case TVM_ENSUREVISIBLE: {
      Node* n = s->Get(reinterpret_cast<HTREEITEM>(lParam));
      if (!n) return FALSE;
      EnsureVisible(*s, n);
      return TRUE;
    }
    case TVM_SETINSERTMARK:
      s->insertMark = s->Get(reinterpret_cast<HTREEITEM>(lParam));
      s->insertAfter = wParam != 0;
      s->Emit(StoreEvent::Changed);
      return TRUE;
    case TVM_SETITEMHEIGHT: {
      int old = s->itemHeight;
      // Read as a signed 16-bit value: 0xFFFF becomes -1 and brings back the default 18. Zero also
      // falls back, which keeps the divisions by itemHeight valid.
      int h = static_cast<int>(static_cast<short>(wParam));
      s->itemHeight = h > 0 ? h : kItemHeight;
      s->Emit(StoreEvent::Reset);
      return old;
    }
    case TVM_GETITEMHEIGHT: return s->itemHeight;
    case TVM_SETBKCOLOR: { COLORREF o = s->bk; s->bk = static_cast<COLORREF>(lParam); s->Emit(StoreEvent::Reset); return o; }
    case TVM_GETBKCOLOR: return s->bk;
    case TVM_SETTEXTCOLOR: { COLORREF o = s->text; s->text = static_cast<COLORREF>(lParam); s->Emit(StoreEvent::Reset); return o; }
    case TVM_GETTEXTCOLOR: return s->text;
    case WM_LBUTTONDOWN: {
      TVHITTESTINFO ht{};
      ht.pt = PointOf(lParam);
      Node* n = HitTest(*s, &ht);
      s->pressing = true;
      s->dragStarted = false;
      // Recorded before the selection or expansion below, whose notifications may delete nodes;
      // DeleteSubtree then clears pressNode.
      s->pressNode = n;
      s->pressPt = ht.pt;
      if (!n) return 0;
      if (ht.flags & TVHT_ONITEMBUTTON) {
        Expand(*s, n, TVE_TOGGLE, true);
        // A press on the button must not turn into a drag of the item.
        s->pressNode = nullptr;
      } else if ((ht.flags & TVHT_ONITEMSTATEICON) && s->Checkboxes()) {
        ToggleCheck(*s, n);
      } else if (ht.flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT)) {
        SelectCaret(*s, n, TVC_BYMOUSE);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!s->pressing || s->dragStarted || !(wParam & MK_LBUTTON) || !s->pressNode) return 0;
      POINT pt = PointOf(lParam);
      // The pointer must move more than kDragThreshold on at least one axis, so a slightly shaky
      // click remains a click.
      if (std::abs(pt.x - s->pressPt.x) <= kDragThreshold && std::abs(pt.y - s->pressPt.y) <= kDragThreshold)
        return 0;
      // Set even when TVS_DISABLEDRAGDROP suppresses the notification. It stops further reports
      // for this press and keeps the button release from counting as NM_CLICK.
      s->dragStarted = true;
      if (!(s->Style() & TVS_DISABLEDRAGDROP)) NotifyTree(*s, TVN_BEGINDRAGW, 0, nullptr, s->pressNode, s->pressPt);
      return 0;
    }
    case WM_LBUTTONUP:
      if (s->pressing && !s->dragStarted) NotifyPlain(*s, NM_CLICK);
      s->pressing = false;
      return 0;
    case WM_LBUTTONDBLCLK: {
      TVHITTESTINFO ht{};
      ht.pt = PointOf(lParam);
      Node* n = HitTest(*s, &ht);
      // A nonzero answer means the owner dealt with the double click, and the node is not toggled.
      if (NotifyPlain(*s, NM_DBLCLK)) return 0;
      if (n && s->Get(n->Handle()) && (ht.flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT)))
        Expand(*s, n, TVE_TOGGLE, true);
      return 0;
    }
    case WM_RBUTTONDOWN: {
      TVHITTESTINFO ht{};
      ht.pt = PointOf(lParam);
      s->rightNode = HitTest(*s, &ht);
      return 0;
    }
    case WM_RBUTTONUP: NotifyPlain(*s, NM_RCLICK); return 0;
    case WM_KEYDOWN: KeyDown(*s, wParam); return 0;
    case WM_CHAR: TypeAhead(*s, static_cast<char16_t>(wParam)); return 0;
    case WM_GETDLGCODE: return 0x0001 | 0x0080;
    case WM_SETFOCUS:
      s->focused = true;
      NotifyPlain(*s, NM_SETFOCUS);
      s->Emit(StoreEvent::State);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      NotifyPlain(*s, NM_KILLFOCUS);
      s->Emit(StoreEvent::State);
      return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace kel::win::controls
