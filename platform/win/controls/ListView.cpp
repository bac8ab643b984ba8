// The list view: rows with sub-item texts and images, item data, states (selection,
// focus, state images as check boxes), columns kept by its header child, groups, and
// the LVN_/NM_ notifications of the platform: LVN_ITEMCHANGING (may refuse) and
// LVN_ITEMCHANGED around every state change, LVN_INSERTITEM, LVN_DELETEITEM,
// LVN_DELETEALLITEMS, LVN_COLUMNCLICK, LVN_KEYDOWN, LVN_BEGINDRAG, NM_CLICK,
// NM_DBLCLK, NM_RCLICK, NM_RETURN, NM_SETFOCUS, NM_KILLFOCUS.
//
// Geometry: report rows of 17 pixels under a 20-pixel header, icon cells of 75 x 70;
// the client size is the control's own (ControlStore.h). In the group view (report
// and list views) the rows stand by group, in the groups' order, each group that has
// rows under a header band of 24 pixels; rows of no group are not shown.
#include <algorithm>
#include <numeric>
#include <vector>

#include "platform/text/Codec.h"
#include "platform/win/controls/ControlBase.h"

namespace kel::win::controls {
namespace {

// All sizes are fixed, so no rectangle is stored for a row. Bounds, Part, HitTest and
// EnsureVisible each work positions out anew from the row index, the scroll position `top` and
// these numbers, and a change here moves drawing bounds, hits and scrolling together.
constexpr int kRowHeight = 17;
constexpr int kIconCellW = 75;
constexpr int kIconCellH = 70;
constexpr int kSmallIcon = 16;
constexpr int kGroupHeaderHeight = 24;

struct LvItem {
  std::vector<std::u16string> texts;  // by sub-item
  std::vector<int> images;            // by sub-item
  bool textCallback = false;
  UINT state = 0;
  LPARAM lParam = 0;
  int indent = 0;
  int groupId = I_GROUPIDNONE;
  // In the large-icon view: where the user or the owner put the icon (x -1: in the grid).
  POINT position{-1, -1};

  // Hands out a reference, so a sub-item without text needs the static empty string to refer to.
  // SetText only grows `texts` as far as it must, which makes an index past the end an ordinary
  // case here.
  const std::u16string& Text(int sub) const {
    static const std::u16string empty;
    return sub >= 0 && sub < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(sub)] : empty;
  }
  // Needs sub >= 0; SetItem refuses negative sub-items before it gets here. Setting sub-item 3 on
  // a row with one text leaves empty texts at 1 and 2.
  void SetText(int sub, std::u16string t) {
    if (sub >= static_cast<int>(texts.size())) texts.resize(static_cast<size_t>(sub) + 1);
    texts[static_cast<size_t>(sub)] = std::move(t);
  }
  // A sub-item whose image was never set has -1, no image, while the row itself falls back to
  // image 0, the same default InsertItem stores.
  int Image(int sub) const {
    return sub >= 0 && sub < static_cast<int>(images.size()) ? images[static_cast<size_t>(sub)] : (sub ? -1 : 0);
  }
  void SetImage(int sub, int image) {
    if (sub >= static_cast<int>(images.size())) images.resize(static_cast<size_t>(sub) + 1, -1);
    images[static_cast<size_t>(sub)] = image;
  }
};

struct LvGroup {
  int id = 0;
  std::u16string header;
  UINT state = 0;
  UINT align = LVGA_HEADER_LEFT;
};

// A shown row of the group view and a group's band (header and rows), in pixels from
// the start of the list.
struct GroupedRow {
  int item;
  int y;
};
struct GroupBand {
  int id;
  int top;
  int bottom;
};

struct ListViewState : ControlState {
  // Created in WM_CREATE for every view, hidden where no column header shows, since column widths
  // and spans are asked of it and not kept here.
  HWND header = nullptr;
  std::vector<LvItem> items;
  // Runs parallel to the header's columns: entry c is the sub-item that column c shows. Inserting
  // or deleting a column must change both, or texts appear under the wrong titles.
  std::vector<int> subItemOfColumn;
  DWORD exStyle = 0;
  // Indexed by the LVSIL_ value of LVM_SETIMAGELIST, which refuses anything above 2.
  HIMAGELIST lists[3] = {nullptr, nullptr, nullptr};
  // The scroll position, with a meaning that depends on the view: the first row's index in a plain
  // list, a place among the shown rows in the group view, and in the icon view an item index that
  // is divided by PerRow to get the top line of cells.
  int top = 0;
  // The fixed end of a Shift selection, -1 for none. Inserting, deleting and sorting adjust it so
  // that it keeps naming the same row.
  int selectionMark = -1;
  COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT, textBk = CLR_DEFAULT;
  bool groupView = false;
  std::vector<LvGroup> groups;
  HWND tooltips = nullptr;
  // Pointer tracking for clicks and drags.
  bool pressing = false;
  // Set once the pointer has left the threshold, so that one press gives at most one LVN_BEGINDRAG
  // and its release gives no NM_CLICK.
  bool dragStarted = false;
  // The press fell on a selected row, so dropping the rest of the selection waits for the release
  // and is given up if a drag starts.
  bool deferSelect = false;
  int pressItem = -1;
  int pressSub = -1;
  POINT pressPt{0, 0};
  // Remembered at the right press, because the release reports this row and does not test its own
  // position for one.
  int rightItem = -1;
  TypedSearch search;

  int Count() const { return static_cast<int>(items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  LONG View() const { return Style() & LVS_TYPEMASK; }
  bool Checkboxes() const { return (exStyle & LVS_EX_CHECKBOXES) != 0; }
  int HeaderH() const { return View() == LVS_REPORT && !(Style() & LVS_NOCOLUMNHEADER) ? kHeaderHeight : 0; }
  int Columns() const { return static_cast<int>(subItemOfColumn.size()); }
  // A column the header does not know counts as width 0, which keeps TotalWidth a plain sum.
  int ColumnWidth(int c) const {
    HDITEMW it{};
    it.mask = HDI_WIDTH;
    return SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&it)) ? it.cxy : 0;
  }
  RECT ColumnSpan(int c) const {
    RECT rc{0, 0, 0, 0};
    SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&rc));
    return rc;
  }
  int TotalWidth() const {
    int w = 0;
    for (int c = 0; c < Columns(); ++c) w += ColumnWidth(c);
    return w;
  }
  // At least 1, even while the client width is 0 or narrower than a cell, because the callers
  // divide by it.
  int PerRow() const { return std::max(1, cx() / kIconCellW); }
  bool Grouped() const { return groupView && View() != LVS_ICON; }
  // The group view's rows in the order shown and the bands of the groups with rows.
  void GroupLayout(std::vector<GroupedRow>* rows, std::vector<GroupBand>* bands) const {
    int y = 0;
    for (const LvGroup& g : groups) {
      const int top = y;
      for (int i = 0; i < Count(); ++i) {
        if (items[static_cast<size_t>(i)].groupId != g.id) continue;
        // `y` still equals `top` only before the group's first row, so the header's height is
        // added once, and a group without rows takes no room and gets no band.
        if (y == top) y += kGroupHeaderHeight;
        if (rows) rows->push_back(GroupedRow{i, y});
        y += kRowHeight;
      }
      if (y != top && bands) bands->push_back(GroupBand{g.id, top, y});
    }
  }
  // How far the group view is scrolled: to the top row (in the group view `top` counts
  // the rows as shown), or to its group's header when it is the group's first row.
  int GroupScroll(const std::vector<GroupedRow>& rows) const {
    if (rows.empty()) return 0;
    // `top` can lie past the last shown row, for instance after rows were deleted or left their
    // group, so it is brought into range before use.
    const size_t k = std::min(static_cast<size_t>(std::max(0, top)), rows.size() - 1);
    // A gap before a row means that a group header stands there. With rows at 24, 41 and 82, a top
    // of 1 scrolls by 41, since 24 + 17 = 41, while a top of 2 scrolls by 82 - 24 = 58 to show the
    // header as well.
    const bool firstOfGroup = k == 0 || rows[k - 1].y + kRowHeight != rows[k].y;
    return firstOfGroup ? rows[k].y - kGroupHeaderHeight : rows[k].y;
  }
  // The index of the top row.
  int TopIndex() const {
    if (!Grouped()) return top;
    std::vector<GroupedRow> rows;
    GroupLayout(&rows, nullptr);
    return top >= 0 && top < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(top)].item : 0;
  }
  RECT GroupedBounds(int i) const {
    std::vector<GroupedRow> rows;
    GroupLayout(&rows, nullptr);
    const int w = View() == LVS_REPORT ? TotalWidth() : cx();
    for (const GroupedRow& r : rows)
      if (r.item == i) {
        const int y = HeaderH() + r.y - GroupScroll(rows);
        return RECT{0, y, w, y + kRowHeight};
      }
    return RECT{0, 0, 0, 0};  // in no group: not shown
  }
  // The rectangle of a group's header (LVGGR_HEADER, LVGGR_LABEL) or of its whole band,
  // across the client area.
  bool GroupRect(int id, int type, RECT* rc) const {
    std::vector<GroupedRow> rows;
    std::vector<GroupBand> bands;
    GroupLayout(&rows, &bands);
    for (const GroupBand& b : bands)
      if (b.id == id) {
        const int y = HeaderH() + b.top - GroupScroll(rows);
        const int bottom = type == LVGGR_GROUP ? y + b.bottom - b.top : y + kGroupHeaderHeight;
        *rc = RECT{0, y, cx(), bottom};
        return true;
      }
    return false;
  }
  // The room left of the icon for a check box or state image; it moves icon and label to the right
  // and is also the strip that HitTest reports as the state icon.
  int StateW() const { return Checkboxes() || lists[LVSIL_STATE] ? kSmallIcon : 0; }

  // Client coordinates of a row, which may lie outside the client area when the row is scrolled
  // away. Needs a valid index, as it reads the item unchecked.
  RECT Bounds(int i) const {
    if (View() == LVS_ICON) {
      const POINT at = items[static_cast<size_t>(i)].position;
      // An icon that was given a position ignores both the grid and `top`; x alone tells the two
      // cases apart.
      if (at.x != -1) return RECT{at.x, at.y, at.x + kIconCellW, at.y + kIconCellH};
      int per = PerRow();
      // Both divisions are whole-number ones, so scrolling goes by full lines of cells. With 3 per
      // row and top 3, item 7 has x = 1 * 75 = 75 and y = (2 - 1) * 70 = 70.
      int x = (i % per) * kIconCellW, y = (i / per - top / per) * kIconCellH;
      return RECT{x, y, x + kIconCellW, y + kIconCellH};
    }
    if (Grouped()) return GroupedBounds(i);
    int y = HeaderH() + (i - top) * kRowHeight;
    int w = View() == LVS_REPORT ? TotalWidth() : cx();
    return RECT{0, y, w, y + kRowHeight};
  }
  // Splits a row's bounds into the parts named by the LVIR_ codes; a code that is not handled
  // gives the whole bounds. HitTest relies on the icon part to tell icon, state image and label
  // apart.
  RECT Part(int i, int code) const {
    RECT b = Bounds(i);
    if (View() == LVS_ICON) {
      // A 32 x 32 icon, centred as nearly as whole pixels allow in the 75-pixel cell; the label
      // takes what is left from 36 down.
      RECT icon{b.left + 21, b.top + 2, b.left + 53, b.top + 34};
      RECT label{b.left, b.top + 36, b.right, b.bottom};
      if (code == LVIR_ICON) return icon;
      if (code == LVIR_LABEL) return label;
      return b;
    }
    // In the report view the label ends with column 0, not with the row, because the remaining
    // width belongs to the other sub-items.
    int col0Right = View() == LVS_REPORT && Columns() ? ColumnSpan(0).right : b.right;
    // From left to right come state image, indent, icon and label. With check boxes, indent 1 and
    // a small image list, the icon starts at 16 + 16 = 32 and the label at 48; without the list
    // the icon part is empty and the label starts at 32.
    int iconLeft = b.left + StateW() + items[static_cast<size_t>(i)].indent * kSmallIcon;
    int iconRight = iconLeft + (lists[LVSIL_SMALL] ? kSmallIcon : 0);
    switch (code) {
      case LVIR_ICON: return RECT{iconLeft, b.top, iconRight, b.bottom};
      // The maximum keeps the label from getting a negative width when column 0 is narrower than
      // the images before it.
      case LVIR_LABEL: return RECT{iconRight, b.top, std::max(iconRight, col0Right), b.bottom};
      case LVIR_SELECTBOUNDS:
        return RECT{iconLeft, b.top, (exStyle & LVS_EX_FULLROWSELECT) ? b.right : col0Right, b.bottom};
      default: return b;
    }
  }
  int RowsPerPage() const { return std::max(1, (cy() - HeaderH()) / kRowHeight); }
};

// ---- notifications

LRESULT NotifyItem(ListViewState& s, UINT code, int item, int sub, UINT neu, UINT old, UINT changed, POINT pt,
                   LPARAM lParam) {
  NMLISTVIEW nm{};
  nm.iItem = item;
  nm.iSubItem = sub;
  nm.uNewState = neu;
  nm.uOldState = old;
  nm.uChanged = changed;
  nm.ptAction = pt;
  nm.lParam = lParam;
  return Notify(s.hwnd, &nm.hdr, code);
}

// GetKeyState is negative while a key is down, as the high bit of its result is then set.
UINT KeyFlags() {
  return (GetKeyState(VK_MENU) < 0 ? LVKF_ALT : 0) | (GetKeyState(VK_CONTROL) < 0 ? LVKF_CONTROL : 0) |
         (GetKeyState(VK_SHIFT) < 0 ? LVKF_SHIFT : 0);
}

LRESULT NotifyActivate(ListViewState& s, UINT code, int item, int sub, POINT pt) {
  NMITEMACTIVATE nm{};
  nm.iItem = item;
  nm.iSubItem = sub;
  nm.ptAction = pt;
  // A click beside the rows is reported too, with item -1, so the item data is read only for a
  // valid row.
  nm.lParam = s.Valid(item) ? s.items[static_cast<size_t>(item)].lParam : 0;
  nm.uKeyFlags = KeyFlags();
  return Notify(s.hwnd, &nm.hdr, code);
}

// Changes the state bits of one row with LVN_ITEMCHANGING / LVN_ITEMCHANGED; keeps
// one focused row and, with LVS_SINGLESEL, one selected row.
bool ChangeState(ListViewState& s, int i, UINT state, UINT mask) {
  if (!s.Valid(i)) return false;
  if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (s.Style() & LVS_SINGLESEL)) {
    // The calls for other rows only clear a bit, so they never enter these loops again and the
    // recursion stays one level deep.
    for (int k = 0; k < s.Count(); ++k)
      if (k != i && (s.items[static_cast<size_t>(k)].state & LVIS_SELECTED)) ChangeState(s, k, 0, LVIS_SELECTED);
  }
  if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
    for (int k = 0; k < s.Count(); ++k)
      if (k != i && (s.items[static_cast<size_t>(k)].state & LVIS_FOCUSED)) ChangeState(s, k, 0, LVIS_FOCUSED);
  }
  // The calls above notified the parent, which may have deleted rows in its handlers, so the index
  // is checked again.
  if (!s.Valid(i)) return false;
  LvItem& it = s.items[static_cast<size_t>(i)];
  UINT old = it.state;
  // Bits outside the mask survive. From 0x1002 (selected, state image 1) with mask 0x3 and state
  // 0x1 comes 0x1001: focused instead of selected, with the state image kept.
  UINT neu = (old & ~mask) | (state & mask);
  if (neu == old) return true;
  POINT none{0, 0};
  if (NotifyItem(s, LVN_ITEMCHANGING, i, 0, neu, old, LVIF_STATE, none, it.lParam)) return false;
  // The handler of LVN_ITEMCHANGING may have added or removed rows. `it` could then refer to freed
  // memory, which is why the row is checked and looked up anew from here on.
  if (!s.Valid(i)) return false;
  s.items[static_cast<size_t>(i)].state = neu;
  s.Emit(StoreEvent::State, i);
  NotifyItem(s, LVN_ITEMCHANGED, i, 0, neu, old, LVIF_STATE, none, s.items[static_cast<size_t>(i)].lParam);
  return true;
}

// Clears the other rows before setting this one, so the parent hears of the deselections first. An
// invalid index just leaves nothing selected.
void SelectOnly(ListViewState& s, int i) {
  for (int k = 0; k < s.Count(); ++k)
    if (k != i && (s.items[static_cast<size_t>(k)].state & LVIS_SELECTED)) ChangeState(s, k, 0, LVIS_SELECTED);
  if (s.Valid(i)) ChangeState(s, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void ToggleCheck(ListViewState& s, int i) {
  if (!s.Valid(i)) return;
  // The state image's number sits in the bits from 12 up: 0x2000 gives 2, checked, and turns into
  // 1, unchecked. A row with no state image yet, 0, becomes checked.
  UINT img = (s.items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
  ChangeState(s, i, INDEXTOSTATEIMAGEMASK(img == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

// Moves `top` by the least that brings the row into view: to the row itself when it is above, or
// until it is the last one shown when it is below.
void EnsureVisible(ListViewState& s, int i) {
  if (!s.Valid(i)) return;
  if (s.View() == LVS_ICON) {
    int per = s.PerRow();
    int rows = std::max(1, s.cy() / kIconCellH);
    int row = i / per, topRow = s.top / per;
    if (row < topRow) s.top = row * per;
    else if (row >= topRow + rows) s.top = (row - rows + 1) * per;
  } else if (s.Grouped()) {
    // Up to the row, or down the rows shown until the row's bottom is inside.
    std::vector<GroupedRow> rows;
    s.GroupLayout(&rows, nullptr);
    int k = -1;
    for (size_t n = 0; n < rows.size(); ++n)
      if (rows[n].item == i) k = static_cast<int>(n);
    // A row of no group has no place on screen, so there is nothing to scroll to.
    if (k < 0) return;
    if (k < s.top) s.top = k;
    while (s.top < k && s.Bounds(i).bottom > s.cy()) ++s.top;
  } else {
    int page = s.RowsPerPage();
    if (i < s.top) s.top = i;
    else if (i >= s.top + page) s.top = i - page + 1;
  }
  s.Emit(StoreEvent::ScrollInto, i);
}

// ---- items

std::u16string ItemText(ListViewState& s, int i, int sub) {
  const LvItem& it = s.items[static_cast<size_t>(i)];
  if (!(sub == 0 && it.textCallback)) return it.Text(sub);
  // Filled with zeros, so a parent that leaves the request unanswered gives an empty text.
  std::u16string buf(INFOTIPSIZE, 0);
  NMLVDISPINFOW di{};
  di.item.mask = LVIF_TEXT;
  di.item.iItem = i;
  di.item.iSubItem = sub;
  di.item.pszText = buf.data();
  di.item.cchTextMax = static_cast<int>(buf.size());
  di.item.lParam = it.lParam;
  Notify(s.hwnd, &di.hdr, LVN_GETDISPINFOW);
  // The parent may write into the buffer or point pszText at a string of its own, so the result is
  // read through the pointer. A marker left in place is no text and must not be read as one.
  if (!di.item.pszText || di.item.pszText == LPSTR_TEXTCALLBACKW) return std::u16string();
  return std::u16string(di.item.pszText);
}

// Finds the first row that sorts strictly after the new text, so equal texts keep their order of
// insertion: "b" into a, b, b, d goes to position 3. Compares the stored texts and does not ask
// the parent for callback rows. Rests on the rows being in order already.
int SortedPosition(const ListViewState& s, const std::u16string& text) {
  bool desc = (s.Style() & LVS_SORTDESCENDING) != 0;
  int pos = 0;
  for (; pos < s.Count(); ++pos) {
    int c = kel::CompareNoCase(text, s.items[static_cast<size_t>(pos)].Text(0));
    if (desc ? c > 0 : c < 0) break;
  }
  return pos;
}

// Keeps the selection mark on its row when rows from `at` on move: with the mark at 2, an
// insertion at 2 moves it to 3.
void ShiftMarks(ListViewState& s, int at, int delta) {
  if (s.selectionMark >= at) s.selectionMark = std::max(-1, s.selectionMark + delta);
}

// Returns the index the row really got, which in a sorted list need not be the one asked for, or
// -1. Only whole rows can be inserted; sub-item texts follow through SetItem.
int InsertItem(ListViewState& s, const LVITEMW& in) {
  if (in.iSubItem != 0) return -1;
  LvItem it;
  if (in.mask & LVIF_TEXT) {
    if (in.pszText == LPSTR_TEXTCALLBACKW) it.textCallback = true;
    else it.SetText(0, TextOf(in.pszText));
  }
  it.SetImage(0, (in.mask & LVIF_IMAGE) ? in.iImage : 0);
  if (in.mask & LVIF_PARAM) it.lParam = in.lParam;
  if (in.mask & LVIF_INDENT) it.indent = in.iIndent;
  if (in.mask & LVIF_GROUPID) it.groupId = in.iGroupId;
  UINT state = (in.mask & LVIF_STATE) ? (in.state & in.stateMask) : 0;
  // With check boxes on, each row has a state image: one that brings none starts with image 1,
  // unchecked.
  if (s.Checkboxes() && !(state & LVIS_STATEIMAGEMASK)) state |= INDEXTOSTATEIMAGEMASK(1);
  it.state = state;
  int i;
  if (s.Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) i = SortedPosition(s, it.Text(0));
  else i = in.iItem < 0 ? -1 : std::min(in.iItem, s.Count());
  if (i < 0) return -1;
  s.items.insert(s.items.begin() + i, std::move(it));
  ShiftMarks(s, i, 1);
  // The new row may arrive selected or focused, so the other rows give way here. Their bits are
  // cleared directly, without the notifications that ChangeState would send.
  if ((state & LVIS_SELECTED) && (s.Style() & LVS_SINGLESEL))
    for (int k = 0; k < s.Count(); ++k)
      if (k != i) s.items[static_cast<size_t>(k)].state &= ~static_cast<UINT>(LVIS_SELECTED);
  if (state & LVIS_FOCUSED)
    for (int k = 0; k < s.Count(); ++k)
      if (k != i) s.items[static_cast<size_t>(k)].state &= ~static_cast<UINT>(LVIS_FOCUSED);
  s.Emit(StoreEvent::Inserted, i, 1);
  // Sent once the row is in place, so a handler can already read or change it by this index. The
  // item data comes from the list because `it` has been moved from.
  NotifyItem(s, LVN_INSERTITEM, i, 0, 0, 0, 0, POINT{0, 0}, s.items[static_cast<size_t>(i)].lParam);
  return i;
}

// Changes everything but the state under one pair of notifications, then passes the state to
// ChangeState, which sends its own pair. Setting text and state in one call can thus notify twice,
// and a refused state leaves the new text standing.
BOOL SetItem(ListViewState& s, const LVITEMW& in) {
  int i = in.iItem, sub = in.iSubItem;
  if (!s.Valid(i) || sub < 0) return FALSE;
  UINT changed = in.mask & (LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT | LVIF_GROUPID);
  // Item data, indent and group belong to the whole row, so for a sub-item only text and image
  // count.
  if (sub != 0) changed &= LVIF_TEXT | LVIF_IMAGE;
  if (changed) {
    LvItem& it = s.items[static_cast<size_t>(i)];
    // Old and new state are passed as equal, so `changed` alone tells the parent what is about to
    // change. Sub-items change without asking.
    if (sub == 0 && NotifyItem(s, LVN_ITEMCHANGING, i, 0, it.state, it.state, changed, POINT{0, 0}, it.lParam))
      return FALSE;
    if (!s.Valid(i)) return FALSE;
    LvItem& cur = s.items[static_cast<size_t>(i)];
    if (in.mask & LVIF_TEXT) {
      if (sub == 0) cur.textCallback = in.pszText == LPSTR_TEXTCALLBACKW;
      cur.SetText(sub, TextOf(in.pszText));
    }
    if (in.mask & LVIF_IMAGE) cur.SetImage(sub, in.iImage);
    if (sub == 0 && (in.mask & LVIF_PARAM)) cur.lParam = in.lParam;
    if (sub == 0 && (in.mask & LVIF_INDENT)) cur.indent = in.iIndent;
    if (sub == 0 && (in.mask & LVIF_GROUPID)) cur.groupId = in.iGroupId;
    s.Emit(StoreEvent::Changed, i, 1, sub);
    if (sub == 0) NotifyItem(s, LVN_ITEMCHANGED, i, 0, cur.state, cur.state, changed, POINT{0, 0}, cur.lParam);
  }
  if ((in.mask & LVIF_STATE) && sub == 0) return ChangeState(s, i, in.state, in.stateMask) ? TRUE : FALSE;
  return TRUE;
}

// Fills only the fields named in the caller's mask, and of the state only the bits in stateMask.
BOOL GetItem(ListViewState& s, LVITEMW* out) {
  if (!out || !s.Valid(out->iItem) || out->iSubItem < 0) return FALSE;
  int i = out->iItem, sub = out->iSubItem;
  if (out->mask & LVIF_TEXT) CopyText(ItemText(s, i, sub), out->pszText, out->cchTextMax);
  const LvItem& it = s.items[static_cast<size_t>(i)];
  if (out->mask & LVIF_IMAGE) out->iImage = it.Image(sub);
  if (out->mask & LVIF_PARAM) out->lParam = it.lParam;
  if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
  if (out->mask & LVIF_INDENT) out->iIndent = it.indent;
  if (out->mask & LVIF_GROUPID) out->iGroupId = it.groupId;
  return TRUE;
}

BOOL DeleteItem(ListViewState& s, int i) {
  if (!s.Valid(i)) return FALSE;
  // Sent while the row still exists, so the parent can read it and release what its item data
  // refers to. Its handler may delete rows itself, hence the second check.
  NotifyItem(s, LVN_DELETEITEM, i, 0, 0, 0, 0, POINT{0, 0}, s.items[static_cast<size_t>(i)].lParam);
  if (!s.Valid(i)) return FALSE;
  s.Emit(StoreEvent::Removed, i, 1);
  s.items.erase(s.items.begin() + i);
  // A mark on the deleted row is lost, and one further down moves up: after deleting row 2, a mark
  // at 5 becomes 4 and a mark at 1 stays.
  if (s.selectionMark == i) s.selectionMark = -1;
  else ShiftMarks(s, i + 1, -1);
  if (s.top >= s.Count()) s.top = std::max(0, s.Count() - 1);
  return TRUE;
}

BOOL DeleteAll(ListViewState& s) {
  // A nonzero answer means the parent does not want an LVN_DELETEITEM for each row, which spares a
  // long list many messages.
  bool quiet = NotifyItem(s, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0, POINT{0, 0}, 0) != 0;
  if (!quiet)
    for (int i = 0; i < s.Count(); ++i)
      NotifyItem(s, LVN_DELETEITEM, i, 0, 0, 0, 0, POINT{0, 0}, s.items[static_cast<size_t>(i)].lParam);
  s.items.clear();
  s.selectionMark = -1;
  s.top = 0;
  s.Emit(StoreEvent::Reset);
  return TRUE;
}

// Searches from the row next to `start`, never `start` itself, so -1 begins at the first row, or
// at the last when searching upwards. Views make no difference here: above and to the left both
// mean lower indexes.
int NextItem(const ListViewState& s, int start, UINT flags) {
  UINT want = flags & 0xFF;
  auto match = [&](int k) {
    // The low LVNI_ bits have the same values as the LVIS_ bits they ask for, so they compare
    // directly with the state. Rows must have all the wanted bits, and no wanted bits match any
    // row.
    return !want || (s.items[static_cast<size_t>(k)].state & want) == (want & (LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED));
  };
  if (flags & (LVNI_ABOVE | LVNI_TOLEFT)) {
    for (int k = (start < 0 ? s.Count() : start) - 1; k >= 0; --k)
      if (match(k)) return k;
    return -1;
  }
  for (int k = start + 1; k < s.Count(); ++k)
    if (match(k)) return k;
  return -1;
}

// Searches by item data or by text, beginning after `start`. With both kinds of flag set the item
// data decides, and with neither nothing is found.
int FindItem(ListViewState& s, int start, const LVFINDINFOW* fi) {
  if (!fi || s.Count() == 0) return -1;
  int n = s.Count();
  int first = start < 0 ? 0 : start + 1;
  // A wrapping search looks at all n rows, the start row last: with 5 rows and start 3 it goes 4,
  // 0, 1, 2, 3. Without wrapping only row 4 is left.
  int span = (fi->flags & LVFI_WRAP) ? n : n - std::min(first, n);
  for (int k = 0; k < span; ++k) {
    int i = (first + k) % n;
    const LvItem& it = s.items[static_cast<size_t>(i)];
    if (fi->flags & LVFI_PARAM) {
      if (it.lParam == fi->lParam) return i;
      continue;
    }
    if (fi->flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) {
      if (!fi->psz) return -1;
      std::u16string t = ItemText(s, i, 0);
      bool partial = (fi->flags & (LVFI_PARTIAL | LVFI_SUBSTRING)) != 0;
      // LVFI_SUBSTRING is treated like LVFI_PARTIAL: both match the beginning of the text, without
      // regard to case.
      if (partial ? kel::StartsWithNoCase(t, fi->psz) : kel::CompareNoCase(t, fi->psz) == 0) return i;
    }
  }
  return -1;
}

// Sorts a list of row numbers first and moves the rows afterwards. Selection, focus and check
// marks are part of each row and travel with it; only the selection mark is an index and has to be
// translated.
void Sort(ListViewState& s, PFNLVCOMPARE cmp, LPARAM sortParam, bool byIndex) {
  if (!cmp) return;
  std::vector<int> perm(static_cast<size_t>(s.Count()));
  std::iota(perm.begin(), perm.end(), 0);
  // The rows stay where they are while the callback runs, so indexes handed to it
  // (LVM_SORTITEMSEX) still name the rows it reads.
  std::vector<LPARAM> params;
  for (auto& it : s.items) params.push_back(it.lParam);
  // The stable sort leaves rows that the callback calls equal in their present order, so sorting
  // by one column and then another keeps the first order within ties.
  std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
    LPARAM x = byIndex ? a : params[static_cast<size_t>(a)];
    LPARAM y = byIndex ? b : params[static_cast<size_t>(b)];
    return cmp(x, y, sortParam) < 0;
  });
  std::vector<LvItem> sorted;
  sorted.reserve(s.items.size());
  int mark = -1;
  for (size_t k = 0; k < perm.size(); ++k) {
    // perm[k] is the old index of the row that lands at k. With the order 2, 0, 1, a mark on old
    // row 0 becomes 1.
    if (perm[k] == s.selectionMark) mark = static_cast<int>(k);
    sorted.push_back(std::move(s.items[static_cast<size_t>(perm[k])]));
  }
  s.items = std::move(sorted);
  s.selectionMark = mark;
  s.Emit(StoreEvent::Reset);
}

// Fills flags, item and sub-item and returns the row or -1. `sub` asks for the exact column under
// the point; without it, only column 0 belongs to the row unless full-row selection is on.
int HitTest(ListViewState& s, LVHITTESTINFO* ht, bool sub) {
  ht->flags = 0;
  ht->iItem = -1;
  ht->iSubItem = 0;
  POINT pt = ht->pt;
  if (pt.y < 0) ht->flags |= LVHT_ABOVE;
  if (pt.x < 0) ht->flags |= LVHT_TOLEFT;
  // Right and bottom are tested only once the control has a size; otherwise each point would count
  // as outside.
  if (pt.x >= s.cx() && s.cx() > 0) ht->flags |= LVHT_TORIGHT;
  if (s.cy() > 0 && pt.y >= s.cy()) ht->flags |= LVHT_BELOW;
  if (ht->flags) return -1;
  // Rows above `top` cannot be hit in a plain list. Icons may stand anywhere and grouped rows are
  // not ordered by index, so those views look at all rows.
  for (int i = s.View() == LVS_ICON || s.Grouped() ? 0 : s.top; i < s.Count(); ++i) {
    RECT b = s.Bounds(i);
    if (b.top > s.cy() && s.cy() > 0) {
      if (s.Grouped()) continue;  // rows stand by group, not by index
      break;
    }
    // In the report view only the height decides here and the columns decide the rest below. A row
    // of no group has an empty rectangle and so matches no point.
    if (s.View() == LVS_REPORT ? !(pt.y >= b.top && pt.y < b.bottom) : !PtIn(b, pt)) continue;
    int column = 0;
    if (s.View() == LVS_REPORT) {
      column = -1;
      // By the columns' horizontal spans alone: a list without a column header keeps
      // its header hidden and no higher than nothing.
      for (int c = 0; c < s.Columns(); ++c) {
        const RECT span = s.ColumnSpan(c);
        if (pt.x >= span.left && pt.x < span.right) column = c;
      }
      if (column < 0) {
        // Right of the last column there is no sub-item. With full-row selection a plain test
        // still counts this as the row; otherwise the point is nowhere.
        if (sub || !(s.exStyle & LVS_EX_FULLROWSELECT)) break;
        column = 0;
      }
      if (column > 0 && !sub && !(s.exStyle & LVS_EX_FULLROWSELECT)) break;
    }
    ht->iItem = i;
    ht->iSubItem = column;
    RECT icon = s.Part(i, LVIR_ICON);
    if (column > 0) ht->flags = LVHT_ONITEMLABEL;
    else if (s.View() != LVS_ICON && s.StateW() && pt.x < icon.left && pt.x >= icon.left - kSmallIcon)
      ht->flags = LVHT_ONITEMSTATEICON;
    else if (PtIn(icon, pt) || (s.View() != LVS_ICON && pt.x >= icon.left && pt.x < icon.right))
      ht->flags = LVHT_ONITEMICON;
    else
      ht->flags = LVHT_ONITEMLABEL;
    return i;
  }
  ht->flags = LVHT_NOWHERE;
  return -1;
}

// ---- columns (kept by the header)

int InsertColumn(ListViewState& s, int index, const LVCOLUMNW* col) {
  if (!col) return -1;
  // An index out of range is moved to the nearest end, so a very large one appends.
  index = std::clamp(index, 0, s.Columns());
  HDITEMW it{};
  it.mask = HDI_FORMAT;
  // The justification bits have the same values for list columns and header items, so they pass
  // over unchanged; the image flag is translated on its own.
  it.fmt = HDF_STRING | (col->mask & LVCF_FMT ? (col->fmt & LVCFMT_JUSTIFYMASK) : 0);
  if ((col->mask & LVCF_FMT) && (col->fmt & LVCFMT_IMAGE)) it.fmt |= HDF_IMAGE;
  if (col->mask & LVCF_WIDTH) {
    it.mask |= HDI_WIDTH;
    it.cxy = col->cx;
  }
  if (col->mask & LVCF_TEXT) {
    it.mask |= HDI_TEXT;
    it.pszText = col->pszText;
  }
  if (col->mask & LVCF_IMAGE) {
    it.mask |= HDI_IMAGE;
    it.iImage = col->iImage;
  }
  if (SendMessageW(s.header, HDM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it)) < 0)
    return -1;
  // Reached only after the header took the column, so the two lists stay equally long. Without
  // LVCF_SUBITEM the column shows the sub-item of its own index.
  s.subItemOfColumn.insert(s.subItemOfColumn.begin() + index, (col->mask & LVCF_SUBITEM) ? col->iSubItem : index);
  s.Emit(StoreEvent::Columns, index);
  return index;
}

BOOL GetColumn(ListViewState& s, int c, LVCOLUMNW* col) {
  if (!col || c < 0 || c >= s.Columns()) return FALSE;
  HDITEMW it{};
  it.mask = HDI_FORMAT | HDI_WIDTH | HDI_IMAGE | HDI_ORDER;
  if (col->mask & LVCF_TEXT) {
    it.mask |= HDI_TEXT;
    // The header writes the title straight into the caller's buffer, so no copy is needed
    // afterwards.
    it.pszText = col->pszText;
    it.cchTextMax = col->cchTextMax;
  }
  SendMessageW(s.header, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&it));
  if (col->mask & LVCF_FMT) col->fmt = (it.fmt & HDF_JUSTIFYMASK) | ((it.fmt & HDF_IMAGE) ? LVCFMT_IMAGE : 0);
  if (col->mask & LVCF_WIDTH) col->cx = it.cxy;
  if (col->mask & LVCF_SUBITEM) col->iSubItem = s.subItemOfColumn[static_cast<size_t>(c)];
  if (col->mask & LVCF_IMAGE) col->iImage = it.iImage;
  if (col->mask & LVCF_ORDER) col->iOrder = it.iOrder;
  return TRUE;
}

BOOL SetColumn(ListViewState& s, int c, const LVCOLUMNW* col) {
  if (!col || c < 0 || c >= s.Columns()) return FALSE;
  HDITEMW it{};
  if (col->mask & LVCF_FMT) {
    it.mask |= HDI_FORMAT;
    it.fmt = HDF_STRING | (col->fmt & LVCFMT_JUSTIFYMASK) | ((col->fmt & LVCFMT_IMAGE) ? HDF_IMAGE : 0);
  }
  if (col->mask & LVCF_WIDTH) {
    it.mask |= HDI_WIDTH;
    it.cxy = col->cx;
  }
  if (col->mask & LVCF_TEXT) {
    it.mask |= HDI_TEXT;
    it.pszText = col->pszText;
  }
  if (col->mask & LVCF_IMAGE) {
    it.mask |= HDI_IMAGE;
    it.iImage = col->iImage;
  }
  if (col->mask & LVCF_SUBITEM) s.subItemOfColumn[static_cast<size_t>(c)] = col->iSubItem;
  // The sub-item is known only to this control, so a call that changes nothing else sends the
  // header no message.
  if (it.mask) SendMessageW(s.header, HDM_SETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&it));
  s.Emit(StoreEvent::Columns, c);
  return TRUE;
}

// Takes a width in pixels or one of the two automatic ones, which are first turned into pixels.
// Measuring goes through ItemText, so callback rows are asked for their text.
BOOL SetColumnWidth(ListViewState& s, int c, int width) {
  if (c < 0 || c >= s.Columns()) return FALSE;
  if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
    int sub = s.subItemOfColumn[static_cast<size_t>(c)];
    int w = 0;
    for (int i = 0; i < s.Count(); ++i) w = std::max(w, TextWidth(s.hwnd, ItemText(s, i, sub)));
    // Column 0 also holds the state image and the icon, up to 16 + 16 = 32 pixels beside the text.
    if (c == 0) w += s.StateW() + (s.lists[LVSIL_SMALL] ? kSmallIcon : 0);
    if (width == LVSCW_AUTOSIZE_USEHEADER) {
      std::u16string title(260, 0);
      HDITEMW it{};
      it.mask = HDI_TEXT;
      it.pszText = title.data();
      it.cchTextMax = 260;
      SendMessageW(s.header, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&it));
      w = std::max(w, TextWidth(s.hwnd, title.c_str()) + 8);
      // The last column also fills what is left of the client area: in a client width of 400 with
      // its left edge at 250, it gets at least 150.
      if (c == s.Columns() - 1) {
        int left = s.ColumnSpan(c).left;
        w = std::max(w, s.cx() - left);
      }
    }
    width = w;
  }
  HDITEMW it{};
  it.mask = HDI_WIDTH;
  it.cxy = width;
  return static_cast<BOOL>(
      SendMessageW(s.header, HDM_SETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&it)));
}

// ---- input

void ClickSelect(ListViewState& s, int i, bool shift, bool ctrl) {
  bool single = (s.Style() & LVS_SINGLESEL) != 0;
  if (i < 0) {
    // A click beside the rows clears the selection but leaves focus and mark; with Ctrl down it
    // changes nothing.
    if (!ctrl)
      for (int k = 0; k < s.Count(); ++k)
        if (s.items[static_cast<size_t>(k)].state & LVIS_SELECTED) ChangeState(s, k, 0, LVIS_SELECTED);
    return;
  }
  if (ctrl && !single) {
    UINT sel = s.items[static_cast<size_t>(i)].state & LVIS_SELECTED;
    ChangeState(s, i, (sel ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    s.selectionMark = i;
  } else if (shift && !single && s.selectionMark >= 0) {
    // The mark stays put, so the next Shift click spans from the same row: with the mark at 3, a
    // click on 6 selects 3 to 6 and then one on 1 selects 1 to 3. Rows that already are as wanted
    // are left alone.
    int a = std::min(s.selectionMark, i), b = std::max(s.selectionMark, i);
    for (int k = 0; k < s.Count(); ++k) {
      bool want = k >= a && k <= b;
      bool has = (s.items[static_cast<size_t>(k)].state & LVIS_SELECTED) != 0;
      if (want != has) ChangeState(s, k, want ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    ChangeState(s, i, LVIS_FOCUSED, LVIS_FOCUSED);
  } else {
    SelectOnly(s, i);
    s.selectionMark = i;
  }
}

// Fills what the caller asks of a group; its id.
int GroupInfo(const LvGroup& e, LVGROUP* g) {
  if (g->mask & LVGF_HEADER) CopyText(e.header, g->pszHeader, g->cchHeader);
  if (g->mask & LVGF_STATE) g->state = e.state & g->stateMask;
  if (g->mask & LVGF_ALIGN) g->uAlign = e.align;
  if (g->mask & LVGF_GROUPID) g->iGroupId = e.id;
  return e.id;
}

// Must differ from -1, which sends KeyDown on to its own handling by index.
constexpr int kNoRowShown = -2;

// In the group view the arrows and the page keys go along the rows as shown: the row
// they lead to, -1 for another key, kNoRowShown when no row is shown.
int GroupedMoveTarget(const ListViewState& s, WPARAM vk, int focus, int page) {
  if (vk != VK_UP && vk != VK_DOWN && vk != VK_HOME && vk != VK_END && vk != VK_PRIOR && vk != VK_NEXT) return -1;
  std::vector<GroupedRow> rows;
  s.GroupLayout(&rows, nullptr);
  if (rows.empty()) return kNoRowShown;
  // If the focused row is not shown, moves start from the first shown row.
  int p = 0;
  for (size_t k = 0; k < rows.size(); ++k)
    if (rows[k].item == focus) p = static_cast<int>(k);
  const int last = static_cast<int>(rows.size()) - 1;
  int q = 0;
  switch (vk) {
    case VK_UP: q = focus < 0 ? 0 : std::max(0, p - 1); break;
    case VK_DOWN: q = focus < 0 ? 0 : std::min(last, p + 1); break;
    case VK_END: q = last; break;
    case VK_PRIOR: q = std::max(0, p - page); break;
    case VK_NEXT: q = std::min(last, p + page); break;
    default: break;  // VK_HOME
  }
  return rows[static_cast<size_t>(q)].item;
}

// Notifies the parent first, then works out a target row from the key and hands it to ClickSelect
// and EnsureVisible. Space and Return act at once and move nothing.
void KeyDown(ListViewState& s, WPARAM vk) {
  NMLVKEYDOWN kd{};
  kd.wVKey = static_cast<WORD>(vk);
  Notify(s.hwnd, &kd.hdr, LVN_KEYDOWN);
  // Read after LVN_KEYDOWN, whose handler may have added or deleted rows.
  int n = s.Count();
  if (vk == VK_RETURN) {
    NMHDR hdr{};
    Notify(s.hwnd, &hdr, NM_RETURN);
    return;
  }
  if (n == 0) return;
  int focus = NextItem(s, -1, LVNI_FOCUSED);
  int c = focus < 0 ? 0 : focus;
  bool icon = s.View() == LVS_ICON;
  int step = icon ? s.PerRow() : 1;
  // In lists a page is one row less than fits, so one row stays in sight as a landmark: 10 rows
  // fit, 9 are skipped. Icons move by whole screens, such as 4 per row * 3 lines = 12.
  int page = icon ? step * std::max(1, s.cy() / kIconCellH) : std::max(1, s.RowsPerPage() - 1);
  int target = s.Grouped() ? GroupedMoveTarget(s, vk, focus, page) : -1;
  if (target == kNoRowShown) return;
  // Also reached in the group view for Left, Right and Space, which do not depend on the order
  // shown.
  if (target < 0) switch (vk) {
    case VK_UP: target = focus < 0 ? 0 : std::max(0, c - step); break;
    case VK_DOWN: target = focus < 0 ? 0 : std::min(n - 1, c + step); break;
    // Outside the icon view Left and Right keep the row, so the key just selects the focused one.
    case VK_LEFT: target = icon ? std::max(0, c - 1) : c; break;
    case VK_RIGHT: target = icon ? std::min(n - 1, c + 1) : c; break;
    case VK_HOME: target = 0; break;
    case VK_END: target = n - 1; break;
    case VK_PRIOR: target = std::max(0, c - page); break;
    case VK_NEXT: target = std::min(n - 1, c + page); break;
    case VK_SPACE:
      // While a typed search is going, Space is part of the text: TypeAhead receives it as a
      // character, and it must not toggle or select here as well.
      if (focus < 0 || s.search.Going()) return;
      if (s.Checkboxes()) {
        ToggleCheck(s, focus);
      } else if (GetKeyState(VK_CONTROL) < 0 && !(s.Style() & LVS_SINGLESEL)) {
        UINT sel = s.items[static_cast<size_t>(focus)].state & LVIS_SELECTED;
        ChangeState(s, focus, sel ? 0 : LVIS_SELECTED, LVIS_SELECTED);
      } else {
        ChangeState(s, focus, LVIS_SELECTED, LVIS_SELECTED);
      }
      return;
    default: return;
  }
  bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
  // Ctrl alone moves the focus and leaves the selection, and Space can then pick rows one by one.
  // Ctrl together with Shift acts like Shift.
  if (ctrl && !shift) ChangeState(s, target, LVIS_FOCUSED, LVIS_FOCUSED);
  else ClickSelect(s, target, shift, false);
  EnsureVisible(s, target);
}

void TypeAhead(ListViewState& s, char16_t ch) {
  // Control characters such as Return, Escape and Backspace also arrive as WM_CHAR and are no
  // search text.
  if (ch < 0x20 || s.Count() == 0) return;
  s.search.Add(ch);
  int focus = NextItem(s, -1, LVNI_FOCUSED);
  LVFINDINFOW fi{};
  fi.flags = LVFI_PARTIAL | LVFI_WRAP;
  fi.psz = s.search.typed.c_str();
  // The first character searches from after the focused row, so typing a letter moves on to the
  // next match. Longer text includes the focused row, which may still match: with focus 4, the
  // first letter starts at row 5 and the second at row 4.
  int start = s.search.typed.size() == 1 ? focus : focus - 1;
  int hit = FindItem(s, start, &fi);
  if (hit >= 0) {
    ClickSelect(s, hit, false, false);
    EnsureVisible(s, hit);
  }
}

}  // namespace

// Asks the parent for a row's tip text; empty for an invalid row or a parent that gives none. Only
// what the parent writes into the buffer counts, cut at the first terminating zero.
std::u16string ListViewInfoTip(HWND listView, int item, int subItem) {
  auto* s = StateOf<ListViewState>(listView);
  if (!s || !s->Valid(item)) return std::u16string();
  std::u16string buf(INFOTIPSIZE, 0);
  NMLVGETINFOTIPW tip{};
  tip.dwFlag = LVGIT_UNFOLDED;
  tip.pszText = buf.data();
  tip.cchTextMax = INFOTIPSIZE;
  tip.iItem = item;
  tip.iSubItem = subItem;
  tip.lParam = s->items[static_cast<size_t>(item)].lParam;
  Notify(listView, &tip.hdr, LVN_GETINFOTIPW);
  buf.resize(std::char_traits<char16_t>::length(buf.c_str()));
  return buf;
}

// Turns window messages into calls of the functions above. CommonMessage sees each message before
// the switch does, and a message that arrives without a state for the window returns the answer
// ControlStateFor gave.
LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT answered = 0;
  auto* s = ControlStateFor<ListViewState>(hwnd, msg, wParam, lParam, WC_LISTVIEWW, &answered);
  if (!s) return answered;
  CommonMessage(*s, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      DWORD hs = WS_CHILD | ((s->Style() & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
      if (s->View() == LVS_REPORT && !(s->Style() & LVS_NOCOLUMNHEADER)) hs |= WS_VISIBLE;
      else hs |= HDS_HIDDEN;
      s->header = CreateWindowExW(0, WC_HEADERW, nullptr, hs, 0, 0, cs ? cs->cx : 0, kHeaderHeight, hwnd, nullptr,
                                  nullptr, nullptr);
      // Column calls rely on the header, so the list view is not created without it.
      if (!s->header) return -1;
      return 0;
    }
    case WM_DESTROY:
      // Gives the parent its delete notifications when the window closes with rows still in it,
      // the last chance to release their item data.
      if (s->Count()) DeleteAll(*s);
      return 0;
    case WM_STYLECHANGED: s->Emit(StoreEvent::Reset); return 0;
    case LVM_GETITEMCOUNT: return s->Count();
    case LVM_SETITEMPOSITION:
    case LVM_SETITEMPOSITION32: {
      const int i = static_cast<int>(wParam);
      if (i < 0 || i >= s->Count()) return FALSE;
      POINT at{};
      if (msg == LVM_SETITEMPOSITION32) {
        if (!lParam) return FALSE;
        at = *reinterpret_cast<const POINT*>(lParam);
      } else {
        // The older message packs both coordinates into 16 bits each; the casts to short keep
        // negative positions negative.
        at = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      }
      s->items[static_cast<size_t>(i)].position = at;
      s->Emit(StoreEvent::Reset);
      return TRUE;
    }
    case LVM_GETITEMPOSITION: {
      const int i = static_cast<int>(wParam);
      if (i < 0 || i >= s->Count() || !lParam) return FALSE;
      const RECT b = s->Bounds(i);
      *reinterpret_cast<POINT*>(lParam) = POINT{b.left, b.top};
      return TRUE;
    }
    case LVM_ARRANGE:
      for (LvItem& item : s->items) item.position = POINT{-1, -1};
      s->Emit(StoreEvent::Reset);
      return TRUE;
    case LVM_INSERTITEMW: {
      auto* it = reinterpret_cast<const LVITEMW*>(lParam);
      return it ? InsertItem(*s, *it) : -1;
    }
    case LVM_SETITEMW: {
      auto* it = reinterpret_cast<const LVITEMW*>(lParam);
      return it ? SetItem(*s, *it) : FALSE;
    }
    case LVM_GETITEMW: return GetItem(*s, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMTEXTW: {
      auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (!in) return FALSE;
      // Built afresh with only the text flag, because the caller of this message need not fill in
      // mask or item index.
      LVITEMW it{};
      it.mask = LVIF_TEXT;
      it.iItem = static_cast<int>(wParam);
      it.iSubItem = in->iSubItem;
      it.pszText = in->pszText;
      return SetItem(*s, it);
    }
    case LVM_GETITEMTEXTW: {
      auto* out = reinterpret_cast<LVITEMW*>(lParam);
      int i = static_cast<int>(wParam);
      if (!out || !s->Valid(i)) return 0;
      return CopyText(ItemText(*s, i, out->iSubItem), out->pszText, out->cchTextMax);
    }
    case LVM_SETITEMSTATE: {
      auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (!in) return FALSE;
      int i = static_cast<int>(static_cast<intptr_t>(wParam));
      // Row -1 means all rows. Each one asks the parent on its own, and the result is TRUE even if
      // some refuse.
      if (i == -1) {
        for (int k = 0; k < s->Count(); ++k) ChangeState(*s, k, in->state, in->stateMask);
        return TRUE;
      }
      return ChangeState(*s, i, in->state, in->stateMask) ? TRUE : FALSE;
    }
    case LVM_GETITEMSTATE: {
      int i = static_cast<int>(wParam);
      return s->Valid(i) ? (s->items[static_cast<size_t>(i)].state & static_cast<UINT>(lParam)) : 0;
    }
    case LVM_DELETEITEM: return DeleteItem(*s, static_cast<int>(wParam));
    case LVM_DELETEALLITEMS: return DeleteAll(*s);
    case LVM_GETNEXTITEM: return NextItem(*s, static_cast<int>(static_cast<intptr_t>(wParam)), LOWORD(lParam));
    case LVM_FINDITEMW:
      return FindItem(*s, static_cast<int>(static_cast<intptr_t>(wParam)), reinterpret_cast<LVFINDINFOW*>(lParam));
    case LVM_SORTITEMS: Sort(*s, reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam), false); return TRUE;
    case LVM_SORTITEMSEX: Sort(*s, reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam), true); return TRUE;
    case LVM_ENSUREVISIBLE:
      if (!s->Valid(static_cast<int>(wParam))) return FALSE;
      EnsureVisible(*s, static_cast<int>(wParam));
      return TRUE;
    case LVM_GETTOPINDEX: return s->View() == LVS_REPORT || s->View() == LVS_LIST ? s->TopIndex() : 0;
    case LVM_GETCOUNTPERPAGE: return s->RowsPerPage();
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = s->exStyle;
      // A mask of 0 means all bits. With old style 0x20, mask 0x4 and value 0x4 the result is
      // 0x24; with mask 0 it is just 0x4.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      s->exStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
      // Turning check boxes on gives state image 1 to rows without one, and turning them off
      // removes the state images, so no row keeps a mark that no longer shows. Neither sends item
      // notifications.
      if (!(old & LVS_EX_CHECKBOXES) && s->Checkboxes())
        for (auto& it : s->items)
          if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
      if ((old & LVS_EX_CHECKBOXES) && !s->Checkboxes())
        for (auto& it : s->items) it.state &= ~static_cast<UINT>(LVIS_STATEIMAGEMASK);
      s->Emit(StoreEvent::Reset);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->exStyle;
    case LVM_SETIMAGELIST: {
      if (wParam > 2) return 0;
      HIMAGELIST old = s->lists[wParam];
      s->lists[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
      s->Emit(StoreEvent::Reset);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST: return wParam > 2 ? 0 : reinterpret_cast<LRESULT>(s->lists[wParam]);
    case LVM_INSERTCOLUMNW: return InsertColumn(*s, static_cast<int>(wParam), reinterpret_cast<LVCOLUMNW*>(lParam));
    case LVM_GETCOLUMNW: return GetColumn(*s, static_cast<int>(wParam), reinterpret_cast<LVCOLUMNW*>(lParam));
    case LVM_SETCOLUMNW: return SetColumn(*s, static_cast<int>(wParam), reinterpret_cast<LVCOLUMNW*>(lParam));
    case LVM_DELETECOLUMN: {
      int c = static_cast<int>(wParam);
      if (c < 0 || c >= s->Columns()) return FALSE;
      // Header item and sub-item entry go together, which keeps the two lists parallel.
      SendMessageW(s->header, HDM_DELETEITEM, wParam, 0);
      s->subItemOfColumn.erase(s->subItemOfColumn.begin() + c);
      s->Emit(StoreEvent::Columns, c);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
      int c = static_cast<int>(wParam);
      if (s->View() != LVS_REPORT) return s->View() == LVS_LIST ? s->cx() : 0;
      return c >= 0 && c < s->Columns() ? s->ColumnWidth(c) : 0;
    }
    case LVM_SETCOLUMNWIDTH:
      // The automatic widths are negative, so the low word has to be read as signed.
      return SetColumnWidth(*s, static_cast<int>(wParam), static_cast<short>(LOWORD(lParam)));
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(s->header);
    case LVM_GETITEMRECT: {
      // The rectangle is input as well: on entry its left field holds the LVIR_ code, read before
      // the result overwrites it.
      auto* rc = reinterpret_cast<RECT*>(lParam);
      int i = static_cast<int>(wParam);
      if (!rc || !s->Valid(i)) return FALSE;
      *rc = s->Part(i, rc->left);
      return TRUE;
    }
    case LVM_GETSUBITEMRECT: {
      auto* rc = reinterpret_cast<RECT*>(lParam);
      int i = static_cast<int>(wParam);
      if (!rc || !s->Valid(i)) return FALSE;
      // On entry top holds the column and left the LVIR_ code; both are taken out before the
      // rectangle is filled.
      int column = rc->top, code = rc->left;
      if (column == 0 || s->View() != LVS_REPORT) {
        *rc = s->Part(i, code);
        return TRUE;
      }
      if (column < 0 || column >= s->Columns()) return FALSE;
      // Columns past the first have no icon part of their own here, so their whole cell is
      // returned whatever the code.
      RECT b = s->Bounds(i), span = s->ColumnSpan(column);
      *rc = RECT{span.left, b.top, span.right, b.bottom};
      return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* ht = reinterpret_cast<LVHITTESTINFO*>(lParam);
      return ht ? HitTest(*s, ht, msg == LVM_SUBITEMHITTEST) : -1;
    }
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(s->items.begin(), s->items.end(),
                           [](const LvItem& it) { return (it.state & LVIS_SELECTED) != 0; });
    case LVM_GETSELECTIONMARK: return s->selectionMark;
    case LVM_SETSELECTIONMARK: {
      int old = s->selectionMark;
      s->selectionMark = static_cast<int>(lParam);
      return old;
    }
    case LVM_SETBKCOLOR: s->bk = static_cast<COLORREF>(lParam); s->Emit(StoreEvent::Reset); return TRUE;
    case LVM_GETBKCOLOR: return s->bk;
    case LVM_SETTEXTCOLOR: s->text = static_cast<COLORREF>(lParam); s->Emit(StoreEvent::Reset); return TRUE;
    case LVM_GETTEXTCOLOR: return s->text;
    case LVM_SETTEXTBKCOLOR: s->textBk = static_cast<COLORREF>(lParam); s->Emit(StoreEvent::Reset); return TRUE;
    case LVM_GETTEXTBKCOLOR: return s->textBk;
    case LVM_SETTOOLTIPS: {
      HWND old = s->tooltips;
      s->tooltips = reinterpret_cast<HWND>(wParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETTOOLTIPS: return reinterpret_cast<LRESULT>(s->tooltips);
    case LVM_REDRAWITEMS:
      // The message names the first and last row, the event a first row and a count: rows 3 to 7
      // give 7 - 3 + 1 = 5.
      s->Emit(StoreEvent::Changed, static_cast<int>(wParam), static_cast<int>(lParam - static_cast<LPARAM>(wParam)) + 1);
      return TRUE;
    case LVM_UPDATE: s->Emit(StoreEvent::Changed, static_cast<int>(wParam), 1); return TRUE;
    case LVM_SETITEMCOUNT: return TRUE;
    case LVM_GETEDITCONTROL: return 0;
    case LVM_EDITLABELW: return 0;
    // Groups.
    case LVM_ENABLEGROUPVIEW: {
      bool want = wParam != 0;
      if (want == s->groupView) return 0;
      s->groupView = want;
      s->top = 0;  // the top row counts rows by index or as shown
      s->Emit(StoreEvent::Reset);
      return 1;
    }
    case LVM_ISGROUPVIEWENABLED: return s->groupView ? TRUE : FALSE;
    case LVM_INSERTGROUP: {
      auto* g = reinterpret_cast<const LVGROUP*>(lParam);
      if (!g || !(g->mask & LVGF_GROUPID)) return -1;
      for (auto& e : s->groups)
        if (e.id == g->iGroupId) return -1;
      LvGroup ng;
      ng.id = g->iGroupId;
      if (g->mask & LVGF_HEADER) ng.header = TextOf(g->pszHeader);
      if (g->mask & LVGF_STATE) ng.state = g->state & g->stateMask;
      if (g->mask & LVGF_ALIGN) ng.align = g->uAlign;
      int at = static_cast<int>(static_cast<intptr_t>(wParam));
      // Any index out of range, -1 included, appends the group.
      if (at < 0 || at > static_cast<int>(s->groups.size())) at = static_cast<int>(s->groups.size());
      s->groups.insert(s->groups.begin() + at, ng);
      s->Emit(StoreEvent::Reset);
      return at;
    }
    case LVM_GETGROUPINFO:
      for (auto& e : s->groups)
        if (e.id == static_cast<int>(wParam) && lParam) return GroupInfo(e, reinterpret_cast<LVGROUP*>(lParam));
      return -1;
    case LVM_GETGROUPINFOBYINDEX: {
      const size_t k = wParam;
      if (k >= s->groups.size() || !lParam) return FALSE;
      GroupInfo(s->groups[k], reinterpret_cast<LVGROUP*>(lParam));
      return TRUE;
    }
    case LVM_GETGROUPCOUNT: return static_cast<LRESULT>(s->groups.size());
    case LVM_GETGROUPRECT: {
      auto* rc = reinterpret_cast<RECT*>(lParam);
      // On entry top holds the LVGGR_ type. It is passed by value, so GroupRect may write its
      // result into the same rectangle.
      return rc && s->Grouped() && s->GroupRect(static_cast<int>(wParam), rc->top, rc) ? TRUE : FALSE;
    }
    case LVM_REMOVEGROUP:
      for (size_t k = 0; k < s->groups.size(); ++k)
        if (s->groups[k].id == static_cast<int>(wParam)) {
          // Rows keep the id of the removed group. They are not shown in the group view until a
          // group with that id exists again, but they still count as items.
          s->groups.erase(s->groups.begin() + static_cast<long>(k));
          s->Emit(StoreEvent::Reset);
          return static_cast<LRESULT>(k);
        }
      return -1;
    case LVM_REMOVEALLGROUPS: s->groups.clear(); s->Emit(StoreEvent::Reset); return 0;
    case LVM_HASGROUP:
      return std::any_of(s->groups.begin(), s->groups.end(),
                         [&](const LvGroup& g) { return g.id == static_cast<int>(wParam); });
    // Header notifications reach the list view's parent; a click becomes LVN_COLUMNCLICK.
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (!hdr || hdr->hwndFrom != s->header) return 0;
      if (hdr->code == HDN_ITEMCLICKW) {
        if (s->Style() & LVS_NOSORTHEADER) return 0;
        auto* nh = reinterpret_cast<NMHEADERW*>(lParam);
        // Carries no row, hence -1; the sub-item field holds the index of the clicked header
        // column.
        NotifyItem(*s, LVN_COLUMNCLICK, -1, nh->iItem, 0, 0, 0, POINT{0, 0}, 0);
        return 0;
      }
      // Announced here because the user can resize columns in the header directly; the
      // notification then still goes on to the parent.
      if (hdr->code == HDN_ITEMCHANGEDW) s->Emit(StoreEvent::Columns);
      HWND parent = GetParent(hwnd);
      return parent ? SendMessageW(parent, WM_NOTIFY, wParam, lParam) : 0;
    }
    case WM_LBUTTONDOWN: {
      LVHITTESTINFO ht{};
      ht.pt = PointOf(lParam);
      int i = HitTest(*s, &ht, true);
      s->pressing = true;
      s->dragStarted = false;
      s->deferSelect = false;
      s->pressItem = i;
      s->pressSub = ht.iSubItem;
      s->pressPt = ht.pt;
      // A press on the check box toggles it without touching the selection. The press is already
      // recorded, so the release still sends NM_CLICK.
      if (i >= 0 && (ht.flags & LVHT_ONITEMSTATEICON) && s->Checkboxes()) {
        ToggleCheck(*s, i);
        return 0;
      }
      bool shift = (wParam & MK_SHIFT) != 0, ctrl = (wParam & MK_CONTROL) != 0;
      if (i >= 0 && !shift && !ctrl && (s->items[static_cast<size_t>(i)].state & LVIS_SELECTED)) {
        // A press on a selected row keeps the selection for a drag of all of it.
        s->deferSelect = true;
        ChangeState(*s, i, LVIS_FOCUSED, LVIS_FOCUSED);
      } else {
        ClickSelect(*s, i, shift, ctrl);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      // A drag needs a press that began on a row and a button still held; the wParam test covers a
      // release that this window never received.
      if (!s->pressing || s->dragStarted || !(wParam & MK_LBUTTON) || s->pressItem < 0) return 0;
      POINT pt = PointOf(lParam);
      if (std::abs(pt.x - s->pressPt.x) <= kDragThreshold && std::abs(pt.y - s->pressPt.y) <= kDragThreshold)
        return 0;
      s->dragStarted = true;
      s->deferSelect = false;
      NotifyItem(*s, LVN_BEGINDRAG, s->pressItem, 0, 0, 0, 0, s->pressPt,
                 s->Valid(s->pressItem) ? s->items[static_cast<size_t>(s->pressItem)].lParam : 0);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!s->pressing) return 0;
      s->pressing = false;
      if (s->dragStarted) return 0;
      // The press ended without a drag, so the selection now shrinks to the pressed row. Rows may
      // have gone since the press, hence the check.
      if (s->deferSelect && s->Valid(s->pressItem)) SelectOnly(*s, s->pressItem);
      NotifyActivate(*s, NM_CLICK, s->pressItem, s->pressSub, s->pressPt);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      LVHITTESTINFO ht{};
      ht.pt = PointOf(lParam);
      int i = HitTest(*s, &ht, true);
      // The second press of a fast pair arrives as this message and not as WM_LBUTTONDOWN, so
      // without this line quick clicks on a check box would lose every other toggle.
      if (i >= 0 && (ht.flags & LVHT_ONITEMSTATEICON) && s->Checkboxes()) ToggleCheck(*s, i);
      NotifyActivate(*s, NM_DBLCLK, i, ht.iSubItem, ht.pt);
      if (i >= 0) NotifyActivate(*s, LVN_ITEMACTIVATE, i, ht.iSubItem, ht.pt);
      return 0;
    }
    case WM_RBUTTONDOWN: {
      LVHITTESTINFO ht{};
      ht.pt = PointOf(lParam);
      int i = HitTest(*s, &ht, true);
      // A right press on an unselected row selects it alone, while on a selected row it only moves
      // the focus, so a menu opened afterwards can apply to the whole selection. Beside the rows
      // the selection stays.
      if (i >= 0 && !(s->items[static_cast<size_t>(i)].state & LVIS_SELECTED)) ClickSelect(*s, i, false, false);
      else if (i >= 0) ChangeState(*s, i, LVIS_FOCUSED, LVIS_FOCUSED);
      s->rightItem = i;
      s->pressSub = ht.iSubItem;
      s->pressPt = ht.pt;
      return 0;
    }
    case WM_RBUTTONUP: NotifyActivate(*s, NM_RCLICK, s->rightItem, s->pressSub, PointOf(lParam)); return 0;
    case WM_KEYDOWN: KeyDown(*s, wParam); return 0;
    case WM_CHAR: TypeAhead(*s, static_cast<char16_t>(wParam)); return 0;
    case WM_GETDLGCODE: return 0x0001 | 0x0080;
    case WM_SETFOCUS: {
      s->focused = true;
      NMHDR hdr{};
      Notify(hwnd, &hdr, NM_SETFOCUS);
      // The row index is -1 because a change of the window's focus concerns no single row.
      s->Emit(StoreEvent::State, -1);
      return 0;
    }
    case WM_KILLFOCUS: {
      s->focused = false;
      NMHDR hdr{};
      Notify(hwnd, &hdr, NM_KILLFOCUS);
      s->Emit(StoreEvent::State, -1);
      return 0;
    }
    case WM_SIZE:
      // The header is no higher or lower for any size; only its width follows the client area, and
      // the list has none before WM_CREATE has run.
      if (s->header) SetWindowPos(s->header, nullptr, 0, 0, s->cx(), kHeaderHeight, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace kel::win::controls
