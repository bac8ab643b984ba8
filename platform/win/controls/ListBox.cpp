// The list box and the combo boxes: one item store of texts, item data and heights,
// with the platform's selection modes, sorting, owner draw (WM_MEASUREITEM per item
// for variable heights, WM_COMPAREITEM for sorted items without strings,
// WM_DELETEITEM) and notifications (LBN_/CBN_ through WM_COMMAND).
//
// An owner-drawn list box of variable heights also takes LB_SETITEMHEIGHT with a
// height of 0: the item's height is then asked again (WM_MEASUREITEM) when the list
// first needs it, to lay out, draw, hit or scroll to that item, or for
// LB_GETITEMHEIGHT. An owner whose measuring is costly (wrapped text) so measures only
// the items that are shown or passed over, not every item it changes.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/Codec.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/ControlBase.h"

namespace kel::win::controls {
namespace {

// Keeps the items of list boxes and combo boxes in a vector and turns window messages into edits
// of it. ConfigureList settles the store's mode once at WM_CREATE; the window procedures then
// insert, find, select, measure and scroll through shared helpers. The parent is told by messages,
// the views by Emit: removals are announced while the item is still stored, insertions once it is
// there. Selections by the user notify the parent, those set by message do not. The extended combo
// box keeps no texts: it owns a child combo box and a vector of picture settings that must match
// it index by index.
constexpr int kDefaultItemHeight = 16;

// An item's text, held apart from the item: owner-drawn lists without strings (long
// lists of rows among them) keep none, and their items stay small.
class ItemText {
 public:
  // No allocation is made for a default or empty text, so an item without text costs one null
  // pointer.
  ItemText() = default;
  ItemText(const ItemText& other) { *this = other.Get(); }
  // Equal pointers mean either self-assignment or two empty texts, since a unique_ptr is not
  // shared; both need no work. Otherwise the string is copied into a new allocation.
  ItemText& operator=(const ItemText& other) { return other.m_text.get() == m_text.get() ? *this : *this = other.Get(); }
  // The noexcept moves matter to std::vector: when it grows, it moves items whose move cannot
  // throw and would otherwise copy them, allocating each text again.
  ItemText(ItemText&&) noexcept = default;
  ItemText& operator=(ItemText&&) noexcept = default;
  ItemText& operator=(std::u16string text) {
    if (text.empty()) m_text.reset();
    else m_text = std::make_unique<std::u16string>(std::move(text));
    return *this;
  }
  // The reference is to the held string, or to a shared empty one when there is none, so callers
  // need no null test. It lasts until this text is assigned or its item goes away; take a copy to
  // keep it longer.
  const std::u16string& Get() const {
    static const std::u16string none;
    return m_text ? *m_text : none;
  }

 private:
  std::unique_ptr<std::u16string> m_text;
};

struct Item {
  ItemText text;
  // The application's own value. In a list without strings it is the item's whole content: it is
  // what LB_ADDSTRING passed, what LB_GETTEXT returns and what the owner compares.
  ULONG_PTR data = 0;
  // The height, or (pending) to be asked of the owner when first needed.
  mutable int height = kDefaultItemHeight;
  // Mutable, like the height, because asking for a height is a read to the callers: drawing and
  // hit tests work on a const state and still settle it.
  mutable bool pending = false;
  bool selected = false;
};

// The store shared by list boxes and combo boxes.
struct ItemList {
  std::vector<Item> items;
  UINT ctlType = ODT_LISTBOX;
  bool ownerDraw = false;
  bool variable = false;
  bool hasStrings = true;
  bool sorted = false;
  // The common height of a list with fixed heights, and in a variable list the starting value
  // offered to the owner when it is asked to measure.
  int itemHeight = kDefaultItemHeight;

  int Count() const { return static_cast<int>(items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  const std::u16string& TextAt(int i) const { return items[static_cast<size_t>(i)].text.Get(); }
};

// Reads the styles into the store once. A later change of the sort or owner-draw style bits
// therefore has no effect on the store, while the selection mode of a list box is read from the
// style at each use.
void ConfigureList(ItemList& l, UINT ctlType, bool ownerFixed, bool ownerVariable, bool hasStrings, bool sorted) {
  l.ctlType = ctlType;
  l.ownerDraw = ownerFixed || ownerVariable;
  l.variable = ownerVariable;
  // A list drawn by the control itself has strings whatever its style says; the HASSTRINGS bit
  // counts only for owner-drawn ones.
  l.hasStrings = !l.ownerDraw || hasStrings;
  l.sorted = sorted;
}

// The structure goes out with the list's common height filled in, so an owner that does not
// answer, or a window with no parent, leaves that height as the result.
UINT MeasureItem(HWND hwnd, const ItemList& l, UINT itemId, ULONG_PTR data) {
  MEASUREITEMSTRUCT mis{l.ctlType, static_cast<UINT>(GetDlgCtrlID(hwnd)), itemId, 0,
                        static_cast<UINT>(l.itemHeight), data};
  HWND parent = GetParent(hwnd);
  if (parent) SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  return mis.itemHeight;
}

// The result is negative when a sorts before b. The new item's id is -1 because it has no place in
// the list yet; index belongs to the stored item it is compared with. Without a parent the items
// count as equal.
int CompareOwnerItems(HWND hwnd, const ItemList& l, int index, ULONG_PTR a, ULONG_PTR b) {
  COMPAREITEMSTRUCT cis{l.ctlType, static_cast<UINT>(GetDlgCtrlID(hwnd)), hwnd, static_cast<UINT>(-1), a,
                        static_cast<UINT>(index), b, 0};
  HWND parent = GetParent(hwnd);
  return parent ? static_cast<int>(SendMessageW(parent, WM_COMPAREITEM, cis.CtlID, reinterpret_cast<LPARAM>(&cis)))
                : 0;
}

// Inserts at index (-1: end; sorted lists find their place); returns the index.
int InsertItem(HWND hwnd, ItemList& l, int index, LPARAM value, bool sortedAdd) {
  Item it;
  if (l.hasStrings) {
    it.text = TextOf(reinterpret_cast<LPCWSTR>(value));
    if (!l.ownerDraw) it.data = 0;
    else it.data = 0;
  } else {
    it.data = static_cast<ULONG_PTR>(value);
  }
  if (index > l.Count()) return LB_ERR;
  // Only the ADDSTRING messages ask for sorting; INSERTSTRING puts the item where it is told, even
  // in a sorted list.
  if (sortedAdd && l.sorted) {
    // A linear walk to the first item that sorts after the new one, so equal items keep the order
    // they were added in. With Anna, bob, Carl, adding Bob compares greater, equal, less, and
    // lands at index 2.
    int pos = 0;
    for (; pos < l.Count(); ++pos) {
      int c = l.hasStrings ? kel::CompareNoCase(it.text.Get(), l.TextAt(pos))
                           : CompareOwnerItems(hwnd, l, pos, it.data, l.items[static_cast<size_t>(pos)].data);
      if (c < 0) break;
    }
    index = pos;
  } else if (index < 0) {
    index = l.Count();
  }
  it.height = l.itemHeight;
  l.items.insert(l.items.begin() + index, std::move(it));
  // The owner is asked after the insertion, so the index in WM_MEASUREITEM already names the new
  // item and the owner may read it back from the list.
  if (l.variable)
    l.items[static_cast<size_t>(index)].height =
        static_cast<int>(MeasureItem(hwnd, l, static_cast<UINT>(index), l.items[static_cast<size_t>(index)].data));
  return index;
}

void SendDeleteItem(HWND hwnd, const ItemList& l, int index) {
  const Item& it = l.items[static_cast<size_t>(index)];
  // An ordinary list sends WM_DELETEITEM just for items that carry item data, as there is nothing
  // for the parent to release otherwise; an owner-drawn list sends it for each item. Call this
  // before erasing, since it reads the item from the store.
  if (!l.ownerDraw && it.data == 0) return;
  DELETEITEMSTRUCT dis{l.ctlType, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(index), hwnd, it.data};
  HWND parent = GetParent(hwnd);
  if (parent) SendMessageW(parent, WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// Empties the list, telling the parent of each item last to first.
void DeleteAllItems(HWND hwnd, ItemList& l) {
  // The items stay stored until the loop ends, so each index told to the parent is still valid
  // while it answers.
  for (int i = l.Count() - 1; i >= 0; --i) SendDeleteItem(hwnd, l, i);
  l.items.clear();
}

int FindItem(const ItemList& l, int start, LPCWSTR text, bool exact) {
  int n = l.Count();
  if (n == 0 || !text) return LB_ERR;
  std::u16string t(text);
  // The search begins after start, wraps round and ends on start itself. With 5 items and start 3
  // the order is 4, 0, 1, 2, 3; start 4 gives first 5, which the modulo turns into 0. A start of
  // -1 or one out of range begins at 0.
  int first = (start < -1 || start >= n) ? 0 : start + 1;
  for (int k = 0; k < n; ++k) {
    int i = (first + k) % n;
    bool hit;
    if (l.hasStrings)
      hit = exact ? kel::CompareNoCase(l.TextAt(i), t) == 0 : kel::StartsWithNoCase(l.TextAt(i), t);
    else
      hit = l.items[static_cast<size_t>(i)].data == static_cast<ULONG_PTR>(reinterpret_cast<uintptr_t>(text));
    if (hit) return i;
  }
  return LB_ERR;
}

// Serves both the text and the length messages: a null buffer just returns the length. The length
// leaves out the terminator, so the caller's buffer needs room for one character more.
LRESULT GetItemText(const ItemList& l, int i, LPWSTR buffer) {
  if (!l.Valid(i)) return LB_ERR;
  // Without strings the buffer receives the item data instead of characters, and the length
  // returned is the size of that value in bytes.
  if (!l.hasStrings) {
    if (buffer) *reinterpret_cast<ULONG_PTR*>(buffer) = l.items[static_cast<size_t>(i)].data;
    return sizeof(ULONG_PTR);
  }
  const std::u16string& t = l.TextAt(i);
  if (buffer) {
    std::copy(t.begin(), t.end(), buffer);
    buffer[t.size()] = 0;
  }
  return static_cast<LRESULT>(t.size());
}

// ------------------------------------------------------------------ list box

struct ListBoxState : ControlState {
  ItemList list;
  // Used in single selection mode. In the multiple modes the selection lives in each item's
  // selected flag and this stays out of it; Selected() picks the right source.
  int cur = -1;     // single selection
  int caret = -1;   // focus rectangle
  // The fixed end of a Shift range. A plain or Ctrl selection moves it, a Shift selection leaves
  // it, so repeated Shift clicks grow and shrink the range from the same item.
  int anchor = -1;  // start of extended selection ranges
  // The index of the first row shown. Scrolling is by whole rows, and row positions are measured
  // from this row, not from the start of the list.
  int top = 0;
  TypedSearch search;

  int TopRow() const override { return top; }
  bool Multi() const { return (Style() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
  bool Extended() const { return (Style() & LBS_EXTENDEDSEL) != 0; }
  bool Selected(int i) const { return Multi() ? list.items[static_cast<size_t>(i)].selected : i == cur; }

  // After count items were inserted at index: the marks behind them move with them,
  // and the views hear of it.
  void ItemsInserted(int index, int count) {
    // A mark of -1 is below any index and so stays unset. With the caret at 3, inserting 2 items
    // at 3 moves it to 5, still on the same item.
    for (int* mark : {&cur, &caret, &anchor})
      if (*mark >= index) *mark += count;
    Emit(StoreEvent::Inserted, index, count);
  }

  // The item's height, asked of the owner first when it is pending.
  int Height(int i) const {
    const Item& it = list.items[static_cast<size_t>(i)];
    if (it.pending) {
      // Cleared before the owner is asked: if its WM_MEASUREITEM handler asks for this same
      // height, it gets the old value instead of starting another round of measuring without end.
      it.pending = false;
      it.height = static_cast<int>(MeasureItem(hwnd, list, static_cast<UINT>(i), it.data));
    }
    return it.height;
  }
  // The item's y in the window, negative above the top row. It sums just the rows between top and
  // i, so rows outside that stretch are not measured. With heights 16, 20, 30 and top 1, row 2 is
  // at 20 and row 0 at -16.
  int RowTop(int i) const {
    int y = 0;
    if (i >= top)
      for (int k = top; k < i; ++k) y += Height(k);
    else
      for (int k = i; k < top; ++k) y -= Height(k);
    return y;
  }
  RECT ItemRect(int i) const {
    int y = RowTop(i);
    return RECT{0, y, cx(), y + Height(i)};
  }
  // Counts a row that is cut off at the bottom too, and gives at least 1. With a window height of
  // 50 and rows of 16, the rows start at 0, 16, 32 and 48, which makes 4.
  int VisibleRows() const {
    int y = 0, n = 0;
    for (int k = top; k < list.Count() && y < cy(); ++k, ++n) y += Height(k);
    return n > 0 ? n : 1;
  }
  // An item above the window becomes the top row; one below moves the top down just far enough.
  // With rows of 16, height 50, top 0 and item 5, bottom goes 96, 80, 64, 48, which leaves top at
  // 3. The loop stops at the item itself, so one taller than the window shows from its start. The
  // views are told even if top did not move.
  void ScrollInto(int i) {
    if (!list.Valid(i)) return;
    if (i < top) top = i;
    else {
      // The first top row that shows the item's bottom, the rows between summed once.
      int bottom = RowTop(i) + Height(i);
      while (top < i && bottom > cy()) bottom -= Height(top++);
    }
    Emit(StoreEvent::ScrollInto, i);
  }
};

// For selection and double-click codes, which the parent gets just when the list box has
// LBS_NOTIFY.
void NotifyLb(ListBoxState& s, int code) {
  if (s.Style() & LBS_NOTIFY) Command(s.hwnd, code);
}

// Selection changes by the user; returns whether anything changed.
bool SelectOnly(ListBoxState& s, int i) {
  // True when the selection really differs afterwards; UserSelect relies on it so that choosing
  // the selected item again sends no LBN_SELCHANGE.
  bool changed = false;
  if (!s.Multi()) {
    changed = s.cur != i;
    s.cur = i;
  } else {
    for (int k = 0; k < s.list.Count(); ++k) {
      bool want = k == i;
      if (s.list.items[static_cast<size_t>(k)].selected != want) {
        s.list.items[static_cast<size_t>(k)].selected = want;
        changed = true;
      }
    }
  }
  return changed;
}

// Makes the range the whole selection: items outside it are cleared. The ends may come in either
// order, so anchor 5 and item 2 select 2 to 5.
bool SelectRange(ListBoxState& s, int a, int b) {
  if (a > b) std::swap(a, b);
  bool changed = false;
  for (int k = 0; k < s.list.Count(); ++k) {
    bool want = k >= a && k <= b;
    if (s.list.items[static_cast<size_t>(k)].selected != want) {
      s.list.items[static_cast<size_t>(k)].selected = want;
      changed = true;
    }
  }
  return changed;
}

// The common path of mouse, keyboard and typed search. Depending on the mode it replaces, toggles
// or extends the selection, and then moves the caret, scrolls, tells the views and notifies the
// parent. The notification comes last so that a parent reading the list from its handler finds the
// new state.
void UserSelect(ListBoxState& s, int i, bool shift, bool ctrl, bool toggleMulti) {
  if (!s.list.Valid(i)) return;
  bool changed = false;
  if (!s.Multi()) {
    changed = SelectOnly(s, i);
  } else if (!s.Extended()) {
    // In LBS_MULTIPLESEL mode a click or the space bar toggles the item. Typed search passes false
    // here and so moves the caret without touching the selection.
    if (toggleMulti) {
      auto& it = s.list.items[static_cast<size_t>(i)];
      it.selected = !it.selected;
      // A toggle changes the item by definition, so no comparison is needed.
      changed = true;
    }
  } else if (shift) {
    if (s.anchor < 0) s.anchor = i;
    changed = SelectRange(s, s.anchor, i);
  } else if (ctrl) {
    auto& it = s.list.items[static_cast<size_t>(i)];
    it.selected = !it.selected;
    s.anchor = i;
    changed = true;
  } else {
    changed = SelectOnly(s, i);
    s.anchor = i;
  }
  s.caret = i;
  s.ScrollInto(i);
  s.Emit(StoreEvent::State, i);
  if (changed) NotifyLb(s, LBN_SELCHANGE);
}

// Returns the nearest row even for a point off the rows, with outside set: the top row for a point
// above, the last row for one below, 0 for an empty list. A point beside a row gives that row,
// also marked outside. With rows of 16 and top 2, y 20 hits row 3.
int ItemFromPoint(const ListBoxState& s, POINT pt, bool* outside) {
  int n = s.list.Count();
  *outside = true;
  if (n == 0) return 0;
  int y = 0;
  for (int k = s.top; k < n; ++k) {
    int h = s.Height(k);
    if (pt.y >= y && pt.y < y + h) {
      *outside = pt.x < 0 || pt.x >= s.cx();
      return k;
    }
    y += h;
  }
  return pt.y < 0 ? s.top : n - 1;
}

// The views hear of the reset last, when the store is empty and the marks are unset, so they read
// a consistent list.
void ResetList(ListBoxState& s) {
  DeleteAllItems(s.hwnd, s.list);
  s.cur = s.caret = s.anchor = -1;
  s.top = 0;
  s.Emit(StoreEvent::Reset);
}

int DeleteListItem(ListBoxState& s, int i) {
  if (!s.list.Valid(i)) return LB_ERR;
  // Sent first, while the index still names the item, for the views; the parent is told next for
  // the same reason, and only then is the item erased.
  s.Emit(StoreEvent::Removed, i, 1);
  SendDeleteItem(s.hwnd, s.list, i);
  s.list.items.erase(s.list.items.begin() + i);
  // A mark on the deleted item is unset, one behind it follows its item down by one, and one
  // before it stays.
  auto fix = [&](int& v) {
    if (v == i) v = -1;
    else if (v > i) --v;
  };
  fix(s.cur);
  fix(s.caret);
  fix(s.anchor);
  // Keeps the top row on an existing item: with 10 items and top 9, deleting one leaves 9 items
  // and top 8. An emptied list goes back to 0.
  if (s.top >= s.list.Count()) s.top = std::max(0, s.list.Count() - 1);
  return s.list.Count();
}

void TypeAhead(ListBoxState& s, char16_t ch) {
  // Control characters such as Enter, Tab and Backspace also arrive as WM_CHAR and must not enter
  // the search text.
  if (!s.list.hasStrings || s.list.Count() == 0 || ch < 0x20) return;
  s.search.Add(ch);
  // A single letter steps to the next entry starting with it; more letters search
  // from the current entry on.
  int start = s.search.typed.size() == 1 ? s.caret : s.caret - 1;
  int hit = FindItem(s.list, start, s.search.typed.c_str(), false);
  if (hit >= 0) UserSelect(s, hit, false, false, false);
}

void KeyDown(ListBoxState& s, WPARAM vk) {
  int n = s.list.Count();
  if (n == 0) return;
  int c = s.caret < 0 ? 0 : s.caret;
  // One row less than is visible, so a page step keeps a row of the previous page in view; at
  // least 1, so the key still moves in a very low window.
  int page = std::max(1, s.VisibleRows() - 1);
  int target = -1;
  switch (vk) {
    case VK_UP: target = std::max(0, c - 1); break;
    // With no caret yet, Down goes to the first item instead of stepping past it to the second.
    case VK_DOWN: target = s.caret < 0 ? 0 : std::min(n - 1, c + 1); break;
    case VK_HOME: target = 0; break;
    case VK_END: target = n - 1; break;
    case VK_PRIOR: target = std::max(0, c - page); break;
    case VK_NEXT: target = std::min(n - 1, c + page); break;
    // Space toggles the caret's item in LBS_MULTIPLESEL mode, unless a typed search is going on:
    // then it is left to WM_CHAR as part of the searched text.
    case VK_SPACE:
      if (s.Multi() && !s.Extended() && s.caret >= 0 && !s.search.Going()) UserSelect(s, s.caret, false, false, true);
      return;
    default: return;
  }
  // In LBS_MULTIPLESEL mode the movement keys carry just the caret. The selection is unchanged, so
  // the parent gets no LBN_SELCHANGE.
  if (s.Multi() && !s.Extended()) {
    s.caret = target;
    s.ScrollInto(target);
    s.Emit(StoreEvent::State, target);
    return;
  }
  // GetKeyState is negative while the key is held. Shift extends the range in extended mode and is
  // ignored in single selection.
  bool shift = GetKeyState(VK_SHIFT) < 0;
  UserSelect(s, target, shift && s.Extended(), false, false);
}

}  // namespace

// Hands the drawing to the parent by WM_DRAWITEM. The result tells whether the item is the owner's
// to draw, and is true even when there is no parent to ask; false leaves it to the caller.
bool DrawListItemImpl(HWND control, HDC hdc, const ItemList& l, int index, const RECT& rc, bool selected,
                      bool focus) {
  if (!l.ownerDraw || !l.Valid(index)) return false;
  DRAWITEMSTRUCT dis{};
  dis.CtlType = l.ctlType;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
  dis.itemID = static_cast<UINT>(index);
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = (selected ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) |
                  ((GetWindowLongW(control, GWL_STYLE) & WS_DISABLED) ? ODS_DISABLED : 0);
  dis.hwndItem = control;
  dis.hDC = hdc;
  dis.rcItem = rc;
  dis.itemData = l.items[static_cast<size_t>(index)].data;
  HWND parent = GetParent(control);
  if (parent) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  return true;
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT answered = 0;
  auto* s = ControlStateFor<ListBoxState>(hwnd, msg, wParam, lParam, WC_LISTBOXW, &answered);
  // Without a state there is nothing to work on, and the value to return has already been put in
  // answered.
  if (!s) return answered;
  CommonMessage(*s, msg, wParam, lParam);
  ItemList& l = s->list;
  LONG style = s->Style();
  switch (msg) {
    case WM_CREATE: {
      ConfigureList(l, ODT_LISTBOX, style & LBS_OWNERDRAWFIXED, style & LBS_OWNERDRAWVARIABLE, style & LBS_HASSTRINGS,
                    style & LBS_SORT);
      // Fixed heights are asked once here and used for every later item; a variable list is asked
      // item by item instead.
      if (l.ownerDraw && !l.variable) l.itemHeight = static_cast<int>(MeasureItem(hwnd, l, 0, 0));
      s->Emit(StoreEvent::Reset);
      return 0;
    }
    case WM_DESTROY:
      // Lets the owner release what its item data refers to while the window can still be named in
      // the message.
      DeleteAllItems(hwnd, l);
      return 0;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      int i = InsertItem(hwnd, l, msg == LB_ADDSTRING ? -1 : static_cast<int>(wParam), lParam, msg == LB_ADDSTRING);
      if (i < 0) return LB_ERR;
      s->ItemsInserted(i, 1);
      return i;
    }
    case LB_DELETESTRING: return DeleteListItem(*s, static_cast<int>(wParam));
    case LB_RESETCONTENT: ResetList(*s); return 0;
    case LB_SETCOUNT: {
      // A list without data of its own (LBS_NODATA, owner-drawn by index): the count
      // of empty items.
      if (!(style & LBS_NODATA) || l.hasStrings || static_cast<int>(wParam) < 0) return LB_ERR;
      // The old items go first, with WM_DELETEITEM for each, so the new count replaces the list
      // and does not add to it.
      ResetList(*s);
      const int count = static_cast<int>(wParam);
      for (int i = 0; i < count; ++i) InsertItem(hwnd, l, -1, 0, false);
      // One event for the whole run spares the views an update per item. ItemsInserted is not
      // needed, because the reset has just unset the marks.
      if (count > 0) s->Emit(StoreEvent::Inserted, 0, count);
      return 0;
    }
    case LB_GETCOUNT: return l.Count();
    case LB_GETTEXT: return GetItemText(l, static_cast<int>(wParam), reinterpret_cast<LPWSTR>(lParam));
    case LB_GETTEXTLEN: return GetItemText(l, static_cast<int>(wParam), nullptr);
    case LB_GETITEMDATA:
      return l.Valid(static_cast<int>(wParam)) ? static_cast<LRESULT>(l.items[wParam].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!l.Valid(static_cast<int>(wParam))) return LB_ERR;
      l.items[wParam].data = static_cast<ULONG_PTR>(lParam);
      s->Emit(StoreEvent::Changed, static_cast<int>(wParam));
      return TRUE;
    case LB_SETCURSEL: {
      if (s->Multi()) return LB_ERR;
      int i = static_cast<int>(wParam);
      // An index out of range, -1 among them, clears the selection and still returns LB_ERR, so
      // callers that clear on purpose should not read that as a failure. The caret keeps its
      // place.
      if (!l.Valid(i)) {
        s->cur = -1;
        s->Emit(StoreEvent::State, -1);
        return LB_ERR;
      }
      s->cur = s->caret = i;
      s->ScrollInto(i);
      s->Emit(StoreEvent::State, i);
      return i;
    }
    case LB_GETCURSEL:
      // A multiple selection has no single current item, so the caret's index is given instead.
      if (s->Multi()) return s->caret;
      return s->cur;
    case LB_SETSEL: {
      if (!s->Multi()) return LB_ERR;
      int i = static_cast<int>(lParam);
      // Index -1 means the whole list, and then caret and anchor stay put. For one item they move
      // to it when it is selected, not when it is deselected.
      if (i == -1) {
        for (auto& it : l.items) it.selected = wParam != 0;
      } else if (l.Valid(i)) {
        l.items[static_cast<size_t>(i)].selected = wParam != 0;
        if (wParam) s->caret = s->anchor = i;
      } else {
        return LB_ERR;
      }
      s->Emit(StoreEvent::State, i);
      return 0;
    }
    case LB_GETSEL: {
      int i = static_cast<int>(wParam);
      if (!l.Valid(i)) return LB_ERR;
      return s->Selected(i) ? 1 : 0;
    }
    case LB_GETSELCOUNT: {
      if (!s->Multi()) return LB_ERR;
      return std::count_if(l.items.begin(), l.items.end(), [](const Item& it) { return it.selected; });
    }
    case LB_GETSELITEMS: {
      if (!s->Multi()) return LB_ERR;
      int max = static_cast<int>(wParam), n = 0;
      int* out = reinterpret_cast<int*>(lParam);
      // Stops at the caller's limit, so the array needs max entries at most; the indices come out
      // in ascending order.
      for (int i = 0; i < l.Count() && n < max; ++i)
        if (l.items[static_cast<size_t>(i)].selected) out[n++] = i;
      return n;
    }
    case LB_SELITEMRANGE: {
      if (!s->Multi()) return LB_ERR;
      // The ends are packed in the two words of lParam, in either order. Unlike SelectRange this
      // leaves items outside the range as they are, and an end past the last item is cut off by
      // the loop.
      int a = LOWORD(lParam), b = HIWORD(lParam);
      if (a > b) std::swap(a, b);
      for (int i = a; i <= b && i < l.Count(); ++i) l.items[static_cast<size_t>(i)].selected = wParam != 0;
      s->Emit(StoreEvent::State, -1);
      return 0;
    }
    case LB_SETCARETINDEX:
      if (!l.Valid(static_cast<int>(wParam))) return LB_ERR;
      s->caret = static_cast<int>(wParam);
      s->ScrollInto(s->caret);
      s->Emit(StoreEvent::State, s->caret);
      return 0;
    // With items but no caret yet, 0 is reported, which is also where KeyDown starts from.
    case LB_GETCARETINDEX: return s->caret < 0 ? (l.Count() ? 0 : -1) : s->caret;
    case LB_SETANCHORINDEX:
      if (!l.Valid(static_cast<int>(wParam))) return LB_ERR;
      s->anchor = static_cast<int>(wParam);
      return 0;
    case LB_GETANCHORINDEX: return s->anchor;
    case LB_SETTOPINDEX:
      if (!l.Valid(static_cast<int>(wParam)) && !(wParam == 0 && l.Count() == 0)) return LB_ERR;
      s->top = static_cast<int>(wParam);
      s->Emit(StoreEvent::ScrollInto, s->top);
      return 0;
    case LB_GETTOPINDEX: return s->top;
    case LB_GETITEMRECT: {
      int i = static_cast<int>(wParam);
      // Index 0 is accepted for an empty list, where the answer is the rectangle of one row of the
      // common height.
      if (!l.Valid(i) && !(i == 0 && l.Count() == 0)) return LB_ERR;
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (!rc) return LB_ERR;
      *rc = l.Count() ? s->ItemRect(i) : RECT{0, 0, s->cx(), l.itemHeight};
      return 1;
    }
    case LB_ITEMFROMPOINT: {
      bool outside;
      int i = ItemFromPoint(*s, PointOf(lParam), &outside);
      // The row goes in the low word, and a high word of 1 says that the point is not on it.
      return MAKELRESULT(i, outside ? 1 : 0);
    }
    case LB_SETITEMHEIGHT: {
      int h = LOWORD(lParam);
      if (h > 255 || (h <= 0 && !(l.variable && l.ownerDraw && h == 0))) return LB_ERR;
      if (l.variable) {
        if (!l.Valid(static_cast<int>(wParam))) return LB_ERR;
        // The old height stays in place while the item is pending; Height() replaces it at the
        // first need. A height above 0 also ends a pending state, so the owner is then not asked.
        l.items[wParam].pending = h == 0;
        if (h > 0) l.items[wParam].height = h;
        s->Emit(StoreEvent::Changed, static_cast<int>(wParam));  // that row and those below it
        return 0;
      }
      l.itemHeight = h;
      // A fixed list has one height, but Height() reads the item's own field, so the new value
      // must be copied into the items already there.
      for (auto& it : l.items) it.height = h;
      s->Emit(StoreEvent::Reset);
      return 0;
    }
    case LB_GETITEMHEIGHT:
      if (l.variable) return l.Valid(static_cast<int>(wParam)) ? s->Height(static_cast<int>(wParam)) : LB_ERR;
      return l.itemHeight;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return FindItem(l, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), msg == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      int i = FindItem(l, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), false);
      if (i < 0) return LB_ERR;
      if (s->Multi()) return LB_ERR;
      s->cur = s->caret = i;
      s->ScrollInto(i);
      s->Emit(StoreEvent::State, i);
      return i;
    }
    case WM_LBUTTONDOWN: {
      bool outside;
      int i = ItemFromPoint(*s, PointOf(lParam), &outside);
      if (!outside && l.Valid(i)) UserSelect(*s, i, (wParam & MK_SHIFT) != 0, (wParam & MK_CONTROL) != 0, true);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      NotifyLb(*s, LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN: KeyDown(*s, wParam); return 0;
    case WM_CHAR: TypeAhead(*s, static_cast<char16_t>(wParam)); return 0;
    case WM_GETDLGCODE: return 0x0001 | 0x0080;  // DLGC_WANTARROWS | DLGC_WANTCHARS
    case WM_SETFOCUS:
      s->focused = true;
      Command(hwnd, LBN_SETFOCUS);
      // The focus mark depends on focused as well as on the caret, so the caret's row needs a new
      // drawing when the focus comes or goes.
      s->Emit(StoreEvent::State, s->caret);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      Command(hwnd, LBN_KILLFOCUS);
      s->Emit(StoreEvent::State, s->caret);
      return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// ------------------------------------------------------------------ combo box

namespace {

struct ComboState : ControlState {
  ItemList list;
  int cur = -1;
  bool dropped = false;
  bool extendedUI = false;
  // The last selection set by CB_SETEDITSEL, start in the low word and end in the high word.
  // CB_GETEDITSEL answers from it when there is no child edit.
  DWORD editSel = 0;
  int droppedWidth = 0;
  int top = 0;
  // The height the window was given: a drop-down combo box shows one line (the field)
  // and this is the height of its dropped state, field and list together.
  int listHeight = 0;
  int fieldItemHeight = kDefaultItemHeight;  // an owner-drawn field's (item -1)

  // The two low style bits: 1 is CBS_SIMPLE, 2 CBS_DROPDOWN and 3 CBS_DROPDOWNLIST. Compare the
  // value as a whole, since testing one bit would match two kinds.
  LONG Kind() const { return Style() & 3; }

  // The child edit of a drop-down or simple combo box (control id 1001): it holds the
  // text the user types; the combo box keeps a copy as its own window text.
  HWND edit = nullptr;
  bool settingEdit = false;  // the combo box itself is setting the edit's text
};

constexpr int kComboEditId = 1001;
constexpr int kComboArrowWidth = 16;
constexpr int kComboFieldBorder = 6;  // the field's frame and margins around its line

// The height of a drop-down combo box's window: its selection field, one line. A
// simple combo box (its list always shown) keeps the height it is given.
int ComboFieldHeight(const ComboState& s) {
  // An owner-drawn field has a height of its own, asked with item id -1, which may differ from the
  // rows of the list. With the default line of 16 the window is 22 tall.
  const int line = s.list.ownerDraw ? s.fieldItemHeight : s.list.itemHeight;
  return std::max(1, line) + kComboFieldBorder;
}

// A size asked for the window (a template's, MoveWindow, SetWindowPos): the height is
// the dropped state's, the window keeps the field's.
void KeepFieldHeight(ComboState& s, WINDOWPOS* wp) {
  if (!wp || (wp->flags & SWP_NOSIZE) || s.Kind() == CBS_SIMPLE) return;
  const int field = ComboFieldHeight(s);
  // A request for the field's own height is no new dropped height. Asking for 200 on a 22-pixel
  // field stores 200 and gives 22; a later move that repeats the current 22 leaves the 200 alone.
  if (wp->cy != field) s.listHeight = wp->cy;
  wp->cy = field;
}

// The combo box's text, into the child edit too without telling the parent.
void SetComboWindowText(ComboState& s, const std::u16string& t) {
  // The default procedure is called directly because WM_SETTEXT sent to the window would come back
  // to this function through ComboBoxProc and recurse.
  DefWindowProcW(s.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
  if (!s.edit) return;
  // The edit sends EN_UPDATE and EN_CHANGE from inside SetWindowTextW, so the flag has to cover
  // just that call; ComboEditCommand then withholds the notifications meant for typing.
  s.settingEdit = true;
  SetWindowTextW(s.edit, t.c_str());
  s.settingEdit = false;
}

void SetComboText(ComboState& s) {
  // The text is empty when nothing is selected, or when the list keeps no strings. It is a copy,
  // since setting the text runs other handlers.
  std::u16string t = s.list.Valid(s.cur) && s.list.hasStrings ? s.list.TextAt(s.cur) : std::u16string();
  SetComboWindowText(s, t);
}

void PlaceComboEdit(ComboState& s) {
  if (!s.edit) return;
  const int arrow = s.Kind() == CBS_SIMPLE ? 0 : kComboArrowWidth;
  // At most one line of 24, less the frame, so the edit of a tall simple combo box does not cover
  // its list. A window 22 tall gives 20; one 150 tall gives 22.
  const int height = std::max(1, std::min(s.cy(), 24) - 2);
  MoveWindow(s.edit, 1, 1, std::max(1, s.cx() - 2 - arrow), height, TRUE);
}

// The edit class's own procedure, shared by the edits of all combo boxes and used for whatever
// ComboEditProc does not take itself.
WNDPROC g_editProc = nullptr;

// The child edit: the keys that work the list go to the combo box; while the list
// is open the edit wants every key (Enter and Esc close it).
LRESULT CALLBACK ComboEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND combo = GetParent(hwnd);
  if (msg == WM_KEYDOWN && combo) {
    const bool dropped = SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
    // Up, Down and F4 go to the combo box in any state; Enter and Esc just while the list is open,
    // so that otherwise a dialog can use them for its default and cancel buttons.
    if (wParam == VK_UP || wParam == VK_DOWN || wParam == 0x73 /* VK_F4 */ ||
        (dropped && (wParam == VK_RETURN || wParam == VK_ESCAPE))) {
      SendMessageW(combo, WM_KEYDOWN, wParam, lParam);
      return 0;
    }
  }
  LRESULT r = CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam);
  if (msg == WM_GETDLGCODE && combo && SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) r |= DLGC_WANTALLKEYS;
  return r;
}

void CreateComboEdit(ComboState& s, LPCWSTR text) {
  // A CBS_DROPDOWNLIST has no typed text and so gets no edit; the rest of the combo box code tests
  // s.edit for this.
  if (s.Kind() != CBS_DROPDOWN && s.Kind() != CBS_SIMPLE) return;
  const LONG style = s.Style();
  DWORD editStyle = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
  if (style & CBS_LOWERCASE) editStyle |= ES_LOWERCASE;
  if (style & CBS_UPPERCASE) editStyle |= ES_UPPERCASE;
  s.edit = CreateWindowExW(0, WC_EDITW, text ? text : u"", editStyle, 0, 0, 1, 1, s.hwnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboEditId)), nullptr, nullptr);
  if (!s.edit) return;
  // Read once, from the first edit and before it is subclassed. Read after the next line it would
  // be ComboEditProc itself, which would then call itself forever.
  if (!g_editProc) g_editProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(s.edit, GWLP_WNDPROC));
  SetWindowLongPtrW(s.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ComboEditProc));
  PlaceComboEdit(s);
}

// WM_COMMAND from the child edit: its changes and focus as the combo box's.
void ComboEditCommand(ComboState& s, int code) {
  switch (code) {
    case EN_UPDATE:
      if (!s.settingEdit) Command(s.hwnd, CBN_EDITUPDATE);
      break;
    case EN_CHANGE: {
      const int n = GetWindowTextLengthW(s.edit);
      // One character more than the length, for the terminator GetWindowTextW writes; the resize
      // then drops it. For "abc" the buffer holds 4 and the text ends with 3. The window's copy is
      // updated whoever made the change, the parent is told just of the user's.
      std::u16string t(static_cast<size_t>(n) + 1, u'\0');
      t.resize(static_cast<size_t>(std::max(0, GetWindowTextW(s.edit, t.data(), n + 1))));
      DefWindowProcW(s.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
      if (!s.settingEdit) Command(s.hwnd, CBN_EDITCHANGE);
      break;
    }
    case EN_SETFOCUS:
      s.focused = true;
      Command(s.hwnd, CBN_SETFOCUS);
      break;
    case EN_KILLFOCUS:
      s.focused = false;
      Command(s.hwnd, CBN_KILLFOCUS);
      break;
    default:
      break;
  }
}

// Sets the selection without notifying the parent, so both the messages and the user paths can
// build on it. An index out of range clears the selection and with it the text.
void ComboSelect(ComboState& s, int i) {
  s.cur = s.list.Valid(i) ? i : -1;
  SetComboText(s);
  s.Emit(StoreEvent::State, s.cur);
}

void ShowDrop(ComboState& s, bool show) {
  if (s.Kind() == CBS_SIMPLE || s.dropped == show) return;
  // The order lets the parent act on it: CBN_DROPDOWN goes out before the list opens, so it can
  // still be filled, and CBN_CLOSEUP after the state is cleared, so a query from the handler finds
  // it closed.
  if (show) Command(s.hwnd, CBN_DROPDOWN);
  s.dropped = show;
  if (!show) Command(s.hwnd, CBN_CLOSEUP);
  s.Emit(StoreEvent::State, s.cur);
}

void ComboUserSelect(ComboState& s, int i) {
  // Choosing the current item again does nothing, so Up on the first item sends no CBN_SELCHANGE.
  if (!s.list.Valid(i) || i == s.cur) return;
  ComboSelect(s, i);
  Command(s.hwnd, CBN_SELCHANGE);
}

void ComboKey(ComboState& s, WPARAM vk) {
  int n = s.list.Count();
  switch (vk) {
    case VK_UP:
      // With nothing selected, both Up and Down choose the first item.
      if (n) ComboUserSelect(s, s.cur < 0 ? 0 : std::max(0, s.cur - 1));
      break;
    case VK_DOWN:
      if (GetKeyState(VK_MENU) < 0) {
        ShowDrop(s, !s.dropped);
        break;
      }
      if (n) ComboUserSelect(s, s.cur < 0 ? 0 : std::min(n - 1, s.cur + 1));
      break;
    case VK_HOME:
      if (n) ComboUserSelect(s, 0);
      break;
    case VK_END:
      if (n) ComboUserSelect(s, n - 1);
      break;
    case 0x73:  // VK_F4
      ShowDrop(s, !s.dropped);
      break;
    case VK_RETURN:
      // Enter and Esc first say how the list was left, then close it, so CBN_SELENDOK or
      // CBN_SELENDCANCEL comes before CBN_CLOSEUP. Esc does not restore an earlier selection.
      if (s.dropped) {
        Command(s.hwnd, CBN_SELENDOK);
        ShowDrop(s, false);
      }
      break;
    case VK_ESCAPE:
      if (s.dropped) {
        Command(s.hwnd, CBN_SELENDCANCEL);
        ShowDrop(s, false);
      }
      break;
    default: break;
  }
}

}  // namespace

// Finds out from the stored state which kind of control it was given; any other window gives
// false. Without a rectangle, a list box item is drawn at its own row and a combo box item at the
// top left of the window.
bool DrawListItem(HWND control, HDC hdc, int index, const RECT* rc) {
  if (auto* lb = StateOf<ListBoxState>(control)) {
    if (!lb->list.Valid(index)) return false;
    RECT r = rc ? *rc : lb->ItemRect(index);
    return DrawListItemImpl(control, hdc, lb->list, index, r, lb->Selected(index), lb->focused && lb->caret == index);
  }
  if (auto* cb = StateOf<ComboState>(control)) {
    if (!cb->list.Valid(index)) return false;
    RECT r = rc ? *rc : RECT{0, 0, cb->cx(), cb->list.itemHeight};
    return DrawListItemImpl(control, hdc, cb->list, index, r, index == cb->cur, cb->focused && index == cb->cur);
  }
  return false;
}

// Adds many rows at once to an owner-drawn list without strings. The rows are built aside and
// inserted together, so the items behind move once and the views get one event. The order given is
// kept, even in a sorted list. Returns the index of the first row.
int InsertListBoxItems(HWND listBox, int index, const ULONG_PTR* data, const int* heights, int count) {
  auto* s = StateOf<ListBoxState>(listBox);
  if (!s || count < 0 || (count > 0 && !data)) return LB_ERR;
  ItemList& l = s->list;
  if (!l.ownerDraw || l.hasStrings || index > l.Count()) return LB_ERR;
  if (index < 0) index = l.Count();
  if (count == 0) return index;
  std::vector<Item> added(static_cast<size_t>(count));
  for (size_t k = 0; k < added.size(); ++k) {
    Item& it = added[k];
    it.data = data[k];
    it.height = l.itemHeight;
    if (l.variable) {
      // A missing or non-positive height leaves the row pending instead of asking now: heights 20
      // and 0 give a row of 20 and one that is measured when first needed.
      const int h = heights ? heights[k] : 0;
      if (h > 0) it.height = h;
      else it.pending = true;
    }
  }
  l.items.insert(l.items.begin() + index, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  s->ItemsInserted(index, count);
  return index;
}

void ComboPickItem(HWND combo, int index) {
  auto* s = StateOf<ComboState>(combo);
  if (!s || !s->list.Valid(index)) return;
  // Compared before ComboSelect overwrites cur. Picking the current item still closes the list
  // with CBN_SELENDOK, but sends no CBN_SELCHANGE.
  bool changed = index != s->cur;
  ComboSelect(*s, index);
  Command(combo, CBN_SELENDOK);
  ShowDrop(*s, false);
  if (changed) Command(combo, CBN_SELCHANGE);
}

// For text that counts as typed by the user. SetComboWindowText keeps the child edit's own
// messages from the parent, so each notification goes out once, from here, with or without an
// edit.
void ComboEditChanged(HWND combo, const std::u16string& text) {
  auto* s = StateOf<ComboState>(combo);
  if (!s) return;
  SetComboWindowText(*s, text);
  Command(combo, CBN_EDITUPDATE);
  Command(combo, CBN_EDITCHANGE);
}

LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT answered = 0;
  auto* s = ControlStateFor<ComboState>(hwnd, msg, wParam, lParam, WC_COMBOBOXW, &answered);
  if (!s) return answered;
  CommonMessage(*s, msg, wParam, lParam);
  ItemList& l = s->list;
  LONG style = s->Style();
  switch (msg) {
    case WM_CREATE:
      ConfigureList(l, ODT_COMBOBOX, style & CBS_OWNERDRAWFIXED, style & CBS_OWNERDRAWVARIABLE,
                    style & CBS_HASSTRINGS, style & CBS_SORT);
      // The heights must be known before the window is resized below, because KeepFieldHeight
      // works out the field from them.
      if (l.ownerDraw) {
        s->fieldItemHeight = static_cast<int>(MeasureItem(hwnd, l, static_cast<UINT>(-1), 0));  // the selection field
        if (!l.variable) l.itemHeight = static_cast<int>(MeasureItem(hwnd, l, 0, 0));
      }
      // The created height is the dropped state's: the window becomes one line tall.
      if (s->Kind() != CBS_SIMPLE)
        SetWindowPos(hwnd, nullptr, 0, 0, s->cx(), s->cy(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      // Created after the resize, so the edit is placed by the window's final size. The window's
      // initial title becomes its text.
      CreateComboEdit(*s, reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpszName);
      s->Emit(StoreEvent::Reset);
      return 0;
    case WM_WINDOWPOSCHANGING:
      KeepFieldHeight(*s, reinterpret_cast<WINDOWPOS*>(lParam));
      return 0;
    case WM_DESTROY:
      DeleteAllItems(hwnd, l);
      return 0;
    case WM_SIZE:
      PlaceComboEdit(*s);
      return 0;
    case WM_SETTEXT:
      if (!s->edit) return DefWindowProcW(hwnd, msg, wParam, lParam);
      SetComboWindowText(*s, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
      return TRUE;
    case WM_COMMAND:
      if (s->edit && reinterpret_cast<HWND>(lParam) == s->edit) ComboEditCommand(*s, HIWORD(wParam));
      return 0;
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      int i = InsertItem(hwnd, l, msg == CB_ADDSTRING ? -1 : static_cast<int>(wParam), lParam, msg == CB_ADDSTRING);
      if (i < 0) return CB_ERR;
      // The selection stays on its item when another goes in at or before it; -1 stays -1.
      if (s->cur >= i) ++s->cur;
      s->Emit(StoreEvent::Inserted, i, 1);
      return i;
    }
    case CB_DELETESTRING: {
      int i = static_cast<int>(wParam);
      if (!l.Valid(i)) return CB_ERR;
      s->Emit(StoreEvent::Removed, i, 1);
      SendDeleteItem(hwnd, l, i);
      l.items.erase(l.items.begin() + i);
      // Deleting the selected item clears the text too, while an item before it just shifts the
      // index.
      if (s->cur == i) ComboSelect(*s, -1);
      else if (s->cur > i) --s->cur;
      return l.Count();
    }
    case CB_RESETCONTENT:
      DeleteAllItems(hwnd, l);
      s->cur = -1;
      // A drop-down list shows the selected item's text, which is gone now. The kinds with an edit
      // keep what the user typed.
      if (s->Kind() == CBS_DROPDOWNLIST) SetComboText(*s);
      s->Emit(StoreEvent::Reset);
      return CB_OKAY;
    case CB_GETCOUNT: return l.Count();
    case CB_GETCURSEL: return s->cur;
    case CB_SETCURSEL: {
      int i = static_cast<int>(wParam);
      ComboSelect(*s, i);
      return l.Valid(i) ? i : CB_ERR;
    }
    case CB_GETLBTEXT: return GetItemText(l, static_cast<int>(wParam), reinterpret_cast<LPWSTR>(lParam));
    case CB_GETLBTEXTLEN: return GetItemText(l, static_cast<int>(wParam), nullptr);
    case CB_GETITEMDATA:
      return l.Valid(static_cast<int>(wParam)) ? static_cast<LRESULT>(l.items[wParam].data) : CB_ERR;
    case CB_SETITEMDATA:
      if (!l.Valid(static_cast<int>(wParam))) return CB_ERR;
      l.items[wParam].data = static_cast<ULONG_PTR>(lParam);
      s->Emit(StoreEvent::Changed, static_cast<int>(wParam));
      return TRUE;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return FindItem(l, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), msg == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
      int i = FindItem(l, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), false);
      if (i < 0) return CB_ERR;
      ComboSelect(*s, i);
      return i;
    }
    case CB_SHOWDROPDOWN: ShowDrop(*s, wParam != 0); return TRUE;
    case CB_GETDROPPEDSTATE: return s->dropped ? TRUE : FALSE;
    case CB_SETEXTENDEDUI: s->extendedUI = wParam != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return s->extendedUI ? TRUE : FALSE;
    case CB_SETITEMHEIGHT: {
      int h = LOWORD(lParam);
      if (h <= 0 || h > 255) return CB_ERR;
      int i = static_cast<int>(wParam);
      if (i == -1) return 0;
      if (l.variable && l.Valid(i)) l.items[static_cast<size_t>(i)].height = h;
      else l.itemHeight = h;
      s->Emit(StoreEvent::Reset);
      return 0;
    }
    case CB_GETITEMHEIGHT: {
      int i = static_cast<int>(wParam);
      if (l.variable && l.Valid(i)) return l.items[static_cast<size_t>(i)].height;
      return l.itemHeight;
    }
    case CB_GETEDITSEL: {
      if (s->edit) return SendMessageW(s->edit, EM_GETSEL, wParam, lParam);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = LOWORD(s->editSel);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = HIWORD(s->editSel);
      return s->editSel;
    }
    case CB_SETEDITSEL:
      if (s->Kind() == CBS_DROPDOWNLIST) return CB_ERR;
      s->editSel = static_cast<DWORD>(lParam);
      if (s->edit)
        SendMessageW(s->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                     static_cast<LPARAM>(static_cast<short>(HIWORD(lParam))));
      return TRUE;
    case CB_LIMITTEXT:
      if (s->edit) SendMessageW(s->edit, EM_LIMITTEXT, wParam, 0);
      return TRUE;
    case CB_GETDROPPEDCONTROLRECT:
      if (lParam)
        *reinterpret_cast<RECT*>(lParam) = RECT{0, 0, std::max(s->cx(), s->droppedWidth), std::max(s->cy(), s->listHeight)};
      return TRUE;
    case CB_SETDROPPEDWIDTH: s->droppedWidth = static_cast<int>(wParam); return s->droppedWidth;
    case CB_GETDROPPEDWIDTH: return std::max(s->cx(), s->droppedWidth);
    case CB_SETTOPINDEX:
      if (!l.Valid(static_cast<int>(wParam))) return CB_ERR;
      s->top = static_cast<int>(wParam);
      return 0;
    case CB_GETTOPINDEX: return s->top;
    case WM_KEYDOWN: ComboKey(*s, wParam); return 0;
    case WM_SETFOCUS:
      if (s->edit) {
        SetFocus(s->edit);  // the edit's EN_SETFOCUS tells the parent
        return 0;
      }
      s->focused = true;
      InvalidateRect(hwnd, nullptr, TRUE);  // the field shows the keyboard's mark
      Command(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (s->edit) {
        // Focus passing from the combo box to its own edit is no loss of focus, so the list stays
        // open then.
        if (s->dropped && reinterpret_cast<HWND>(wParam) != s->edit) ShowDrop(*s, false);
        return 0;
      }
      s->focused = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      if (s->dropped) ShowDrop(*s, false);
      Command(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: ShowDrop(*s, !s->dropped); return 0;
    case WM_LBUTTONDBLCLK:
      if (s->Kind() == CBS_SIMPLE) Command(hwnd, CBN_DBLCLK);
      return 0;
    case WM_GETDLGCODE: return 0x0001 | 0x0080;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// ------------------------------------------------------------------ ComboBoxEx32

namespace {

// An entry given no picture (CBEIF_IMAGE) shows none.
struct ExItem {
  int image = -1;
  int selectedImage = -1;
  int overlay = 0;
  int indent = 0;
};

struct ComboExState : ControlState {
  HWND combo = nullptr;
  std::vector<ExItem> extras;
  HIMAGELIST images = nullptr;
  DWORD exStyle = 0;
};

void NotifyExItem(ComboExState& s, UINT code, int index) {
  NMCOMBOBOXEXW nm{};
  nm.ceItem.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_OVERLAY | CBEIF_INDENT | CBEIF_LPARAM;
  nm.ceItem.iItem = index;
  std::u16string text;
  if (index >= 0 && index < static_cast<int>(s.extras.size())) {
    const ExItem& e = s.extras[static_cast<size_t>(index)];
    nm.ceItem.iImage = e.image;
    nm.ceItem.iSelectedImage = e.selectedImage;
    nm.ceItem.iOverlay = e.overlay;
    nm.ceItem.iIndent = e.indent;
    nm.ceItem.lParam = SendMessageW(s.combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    // The text is fetched from the child, with one character more for the terminator, which is cut
    // off again afterwards.
    int len = static_cast<int>(SendMessageW(s.combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0));
    text.assign(static_cast<size_t>(std::max(0, len)) + 1, 0);
    SendMessageW(s.combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max(0, len)));
  }
  nm.ceItem.pszText = text.data();
  nm.ceItem.cchTextMax = static_cast<int>(text.size()) + 1;
  // The item's text pointer refers to the local string, so it is good just for the duration of
  // this call.
  Notify(s.hwnd, &nm.hdr, code);
}

// Changes just the fields named in the mask. The entry must already exist both in extras and in
// the child, which keeps the item data.
void ApplyExItem(ComboExState& s, const COMBOBOXEXITEMW& it, int index) {
  ExItem& e = s.extras[static_cast<size_t>(index)];
  if (it.mask & CBEIF_IMAGE) e.image = it.iImage;
  if (it.mask & CBEIF_SELECTEDIMAGE) e.selectedImage = it.iSelectedImage;
  if (it.mask & CBEIF_OVERLAY) e.overlay = it.iOverlay;
  if (it.mask & CBEIF_INDENT) e.indent = it.iIndent;
  if (it.mask & CBEIF_LPARAM) SendMessageW(s.combo, CB_SETITEMDATA, static_cast<WPARAM>(index), it.lParam);
}

}  // namespace

LRESULT CALLBACK ComboBoxExProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT answered = 0;
  auto* s = ControlStateFor<ComboExState>(hwnd, msg, wParam, lParam, WC_COMBOBOXEXW, &answered);
  if (!s) return answered;
  CommonMessage(*s, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      DWORD kind = static_cast<DWORD>(s->Style() & 3);
      // The child gets no sort style, so an item inserted at an index stays there and the two
      // lists keep the same order.
      s->combo = CreateWindowExW(0, WC_COMBOBOXW, nullptr, WS_CHILD | WS_VISIBLE | kind | CBS_HASSTRINGS, 0, 0,
                                 cs ? cs->cx : 0, cs ? cs->cy : 0, hwnd, nullptr, nullptr, nullptr);
      if (!s->combo) return -1;
      // As tall as its combo's field: the created height is the dropped list's.
      SetWindowPos(hwnd, nullptr, 0, 0, s->cx(), s->cy(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp || (wp->flags & SWP_NOSIZE) || !s->combo) return 0;
      // The combo takes the size asked (it keeps its field's height and the rest for
      // its list); this window is as tall as the combo then is.
      SetWindowPos(s->combo, nullptr, 0, 0, wp->cx, wp->cy, SWP_NOZORDER | SWP_NOACTIVATE);
      RECT inner{};
      GetWindowRect(s->combo, &inner);
      wp->cy = inner.bottom - inner.top;
      return 0;
    }
    case CBEM_INSERTITEMW: {
      auto* it = reinterpret_cast<const COMBOBOXEXITEMW*>(lParam);
      if (!it) return -1;
      int count = static_cast<int>(s->extras.size());
      // A negative index or one past the end appends, so an insertion does not fail for its
      // position.
      int index = it->iItem < 0 || it->iItem > count ? count : static_cast<int>(it->iItem);
      std::u16string text = (it->mask & CBEIF_TEXT) ? TextOf(it->pszText) : std::u16string();
      LRESULT r = SendMessageW(s->combo, CB_INSERTSTRING, static_cast<WPARAM>(index),
                               reinterpret_cast<LPARAM>(text.c_str()));
      // The child is asked first: if it refuses, extras is left alone and the two stay the same
      // length.
      if (r < 0) return -1;
      s->extras.insert(s->extras.begin() + index, ExItem{});
      ApplyExItem(*s, *it, index);
      NotifyExItem(*s, CBEN_INSERTITEM, index);
      s->Emit(StoreEvent::Inserted, index, 1);
      return index;
    }
    case CBEM_SETITEMW: {
      auto* it = reinterpret_cast<const COMBOBOXEXITEMW*>(lParam);
      if (!it) return FALSE;
      // A negative index stands for the selected entry; with no selection the -1 fails the range
      // test below.
      int index = it->iItem < 0 ? static_cast<int>(SendMessageW(s->combo, CB_GETCURSEL, 0, 0))
                                : static_cast<int>(it->iItem);
      if (index < 0 || index >= static_cast<int>(s->extras.size())) return FALSE;
      if (it->mask & CBEIF_TEXT) {
        // The child keeps texts in place: replace the entry, keeping data and selection.
        LRESULT data = SendMessageW(s->combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
        // Just a selection on this very entry needs restoring. With index 2 and selection 5, the
        // child's deletion makes it 4 and the insertion 5 again; with selection 2 it becomes -1
        // and has to be set anew, which also restores the text shown.
        int cur = static_cast<int>(SendMessageW(s->combo, CB_GETCURSEL, 0, 0));
        SendMessageW(s->combo, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
        std::u16string text = TextOf(it->pszText);
        SendMessageW(s->combo, CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageW(s->combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
        if (cur == index) SendMessageW(s->combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      }
      ApplyExItem(*s, *it, index);
      s->Emit(StoreEvent::Changed, index);
      return TRUE;
    }
    case CBEM_GETITEMW: {
      auto* it = reinterpret_cast<COMBOBOXEXITEMW*>(lParam);
      if (!it) return FALSE;
      int index = it->iItem < 0 ? static_cast<int>(SendMessageW(s->combo, CB_GETCURSEL, 0, 0))
                                : static_cast<int>(it->iItem);
      if (index < 0 || index >= static_cast<int>(s->extras.size())) return FALSE;
      const ExItem& e = s->extras[static_cast<size_t>(index)];
      if (it->mask & CBEIF_TEXT) {
        int len = static_cast<int>(SendMessageW(s->combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0));
        std::u16string text(static_cast<size_t>(std::max(0, len)) + 1, 0);
        SendMessageW(s->combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(std::max(0, len)));
        CopyText(text, it->pszText, it->cchTextMax);
      }
      if (it->mask & CBEIF_IMAGE) it->iImage = e.image;
      if (it->mask & CBEIF_SELECTEDIMAGE) it->iSelectedImage = e.selectedImage;
      if (it->mask & CBEIF_OVERLAY) it->iOverlay = e.overlay;
      if (it->mask & CBEIF_INDENT) it->iIndent = e.indent;
      if (it->mask & CBEIF_LPARAM) it->lParam = SendMessageW(s->combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
      return TRUE;
    }
    case CBEM_DELETEITEM: {
      int index = static_cast<int>(wParam);
      if (index < 0 || index >= static_cast<int>(s->extras.size())) return CB_ERR;
      // Sent before anything is removed, because the notification reads the entry's text and data
      // from both lists.
      NotifyExItem(*s, CBEN_DELETEITEM, index);
      s->Emit(StoreEvent::Removed, index, 1);
      s->extras.erase(s->extras.begin() + index);
      return SendMessageW(s->combo, CB_DELETESTRING, wParam, 0);
    }
    case CB_RESETCONTENT:
      for (int i = static_cast<int>(s->extras.size()) - 1; i >= 0; --i) NotifyExItem(*s, CBEN_DELETEITEM, i);
      s->extras.clear();
      s->Emit(StoreEvent::Reset);
      return SendMessageW(s->combo, CB_RESETCONTENT, 0, 0);
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      COMBOBOXEXITEMW it{};
      it.mask = CBEIF_TEXT;
      // The cast through int keeps an index of -1 negative, so it appends.
      it.iItem = msg == CB_ADDSTRING ? -1 : static_cast<INT_PTR>(static_cast<int>(wParam));
      it.pszText = reinterpret_cast<LPWSTR>(lParam);
      return SendMessageW(hwnd, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    case CBEM_SETIMAGELIST: {
      HIMAGELIST old = s->images;
      s->images = reinterpret_cast<HIMAGELIST>(lParam);
      s->Emit(StoreEvent::Reset);
      return reinterpret_cast<LRESULT>(old);
    }
    case CBEM_GETIMAGELIST: return reinterpret_cast<LRESULT>(s->images);
    case CBEM_GETCOMBOCONTROL: return reinterpret_cast<LRESULT>(s->combo);
    case CBEM_GETEDITCONTROL: return 0;
    case CBEM_SETEXTENDEDSTYLE: {
      DWORD old = s->exStyle;
      // A mask of 0 means that all bits are set from lParam. With styles 5, mask 4 and value 0 the
      // result is 1, and 5 is returned.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
      return old;
    }
    case CBEM_GETEXTENDEDSTYLE: return s->exStyle;
    // The control keeps the keyboard and hands its combo the keys; the combo's field
    // shows the keyboard's mark.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (s->combo) InvalidateRect(s->combo, nullptr, TRUE);
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lParam) == s->combo) {
        // The child's notifications are passed on as this window's own, so the parent deals with
        // one control and does not see the inner one.
        Command(hwnd, HIWORD(wParam));
        return 0;
      }
      return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return SendMessageW(s->combo, msg, wParam, lParam);
    // With the keyboard on the control (reached by Tab), its combo answers the keys:
    // the arrows choose the next or previous entry, Alt+Down and F4 drop the list.
    case WM_GETDLGCODE:
    case WM_KEYDOWN:
    case WM_CHAR: return s->combo ? SendMessageW(s->combo, msg, wParam, lParam) : 0;
    default:
      // The remaining combo box messages go straight to the child. Those that add or remove
      // entries must be handled in the cases above, or extras would fall out of step.
      if (msg >= CB_GETEDITSEL && msg <= CB_SETDROPPEDWIDTH) return SendMessageW(s->combo, msg, wParam, lParam);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace kel::win::controls
