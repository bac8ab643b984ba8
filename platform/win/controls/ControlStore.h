// What a presenter (the widget that shows a control on screen) sees of the standard
// controls: the changes of their item stores, the painting-time notifications it asks
// the control to send with its device context, and the input-driven notifications
// whose detection needs the pointer (drag start, hover). Nothing here draws; the
// control's window procedure keeps every answer and every notification.
#pragma once

#include <string>

#include "platform/win/controls/CommCtrl.h"

namespace kel::win::controls {

// A change of a control's store. Items are row indexes for lists and combo boxes,
// column indexes for headers (subItem -1), node handles for trees (node).
enum class StoreEvent {
  Inserted,      // index/count rows (trees: node) inserted
  Removed,       // index/count rows (trees: node and its subtree) about to go
  Changed,       // text, image or data of a row (subItem or -1 for all) changed
  Reset,         // everything changed (content reset, sort, columns, style)
  State,         // selection, focus or check state of a row/node changed
  Expanded,      // a tree node expanded
  Collapsed,     // a tree node collapsed
  ScrollInto,    // the row/node should be scrolled into view
  Columns,       // header/list columns changed
  Tip,           // a tooltip showed, hid, moved or changed its text
  Edit           // a label edit started or ended
};

struct StoreChange {
  StoreEvent kind;
  int index = -1;
  int count = 0;
  int subItem = -1;
  HTREEITEM node = nullptr;
  // The first row shown, for a list box (-1 for other controls): a presenter that
  // skips rows out of view needs no message to ask for it.
  int top = -1;
};

class StoreObserver {
 public:
  virtual ~StoreObserver() = default;
  virtual void OnStoreChange(HWND control, const StoreChange& change) = 0;
};

// One observer per control (the presenter); null removes it. The observer is called
// on the control's thread, after the store changed (Removed: before).
void SetStoreObserver(HWND control, StoreObserver* observer);

// A control's widget comes from the window kernel's presenter registry (the kind is
// the system class name; see platform/qtui/Presenter.h), made in WM_NCCREATE.

// Measures a label in the control's font: its width in pixels, or -1 when text
// cannot be measured now (no display); the window layer installs it. Returns the
// previous one.
using TextMeasurer = int (*)(HWND control, const char16_t* text, int length);
TextMeasurer SetTextMeasurer(TextMeasurer measurer);

// A presenter paints by sending WM_PAINT to the control: what a subclass draws itself
// replaces the control's picture; when the message reached the control's own
// procedure (the default painting), this answers true once and the presenter paints
// the store.
bool TakeDefaultPaint(HWND control);

// ---- List box and combo box (owner draw).
// Sends WM_DRAWITEM for the item to the owner (itemState from the selection and the
// focus, itemAction ODA_DRAWENTIRE); false when the control is not owner-drawn or
// the index is out of range. rc NULL: the item's own rectangle.
bool DrawOwnerItem(HWND control, HDC hdc, int index, const RECT* rc);
// Inserts count items of an owner-drawn list box without strings at index (-1: at the
// end), as count LB_INSERTSTRING would, in one change of the store: item data from
// data, and in a list of variable heights the heights from heights (null, or a height
// of 0 or less: asked of the owner with WM_MEASUREITEM when the list first needs the
// row, as after LB_SETITEMHEIGHT 0). For an owner that fills a long list, whose
// heights it knows, without a message per row. On the control's thread; the index of
// the first item, or LB_ERR (not such a list box, or the index past the end).
int InsertListBoxItems(HWND listBox, int index, const ULONG_PTR* data, const int* heights, int count);

// ---- Custom draw (list view and tree view). One pass per paint:
//   CustomDrawPass pass(listView, hdc, clientRect);       // CDDS_PREPAINT
//   for each visible row: if (pass.WantsItems()) pass.Item(i, rowRect, &colours); ...
//                         pass.SubItem(i, column, rect, &colours) when asked,
//                         pass.ItemDone(i, rowRect) (CDDS_ITEMPOSTPAINT when asked)
//   pass.Finish();                                         // CDDS_POSTPAINT when asked
struct ItemColours {
  COLORREF text = CLR_DEFAULT;
  COLORREF textBk = CLR_DEFAULT;
  DWORD answer = CDRF_DODEFAULT;  // the parent's answer for this stage
};

class CustomDrawPass {
 public:
  CustomDrawPass(HWND control, HDC hdc, const RECT& rc);
  ~CustomDrawPass();
  CustomDrawPass(const CustomDrawPass&) = delete;
  CustomDrawPass& operator=(const CustomDrawPass&) = delete;

  DWORD PrePaintAnswer() const { return pre_; }
  bool WantsItems() const { return (pre_ & CDRF_NOTIFYITEMDRAW) != 0; }
  // List view: item is the row index; tree view: use the HTREEITEM overload.
  DWORD Item(int item, const RECT& rc, ItemColours* colours);
  DWORD Item(HTREEITEM node, const RECT& rc, ItemColours* colours);
  DWORD SubItem(int item, int subItem, const RECT& rc, ItemColours* colours);
  void ItemDone(int item, const RECT& rc);
  void ItemDone(HTREEITEM node, const RECT& rc);
  void Finish();

 private:
  DWORD Send(DWORD stage, DWORD_PTR item, const RECT& rc, int subItem, ItemColours* colours);
  HWND control_;
  HDC hdc_;
  RECT rc_;
  DWORD pre_ = 0;
  DWORD lastItemAnswer_ = 0;
  bool finished_ = false;
  bool tree_ = false;
};

// ---- Input a presenter reports. The controls detect clicks, double clicks and keys
// from their messages themselves; these cover what needs the screen.
// Asks the owner for the info tip of a list-view cell (LVN_GETINFOTIPW); the tip
// text, empty when none.
std::u16string ListViewInfoTip(HWND listView, int item, int subItem);

// What a tree node shows: whether it has an expand button (children, cChildren 1 or
// I_CHILDRENCALLBACK answered by the owner), its label (asking TVN_GETDISPINFOW for
// callback text) and its nesting level.
struct TreeNodeView {
  bool button = false;
  bool expanded = false;
  int level = 0;
  std::u16string text;
  UINT state = 0;
};
bool GetTreeNodeView(HWND tree, HTREEITEM node, TreeNodeView* view);

// A tooltip's shown state.
struct TipView {
  bool visible = false;
  std::u16string text;
  POINT pos{0, 0};        // screen position of the tip (tracking position or pointer)
  HWND toolWindow = nullptr;
  UINT_PTR toolId = 0;
  int maxWidth = -1;
};
bool GetTipView(HWND tip, TipView* view);

// Drag threshold of the controls (pixels the pointer moves with a button down before
// a drag starts), as SM_CXDRAG / SM_CYDRAG.
constexpr int kDragThreshold = 4;

}  // namespace kel::win::controls

namespace kel::win::controls {
// The user picked an entry of a combo box's open list (CBN_SELENDOK, CBN_CLOSEUP,
// then CBN_SELCHANGE when the selection changed).
void ComboPickItem(HWND combo, int index);
// The user changed the text of a combo box's edit field (CBN_EDITUPDATE, then
// CBN_EDITCHANGE).
void ComboEditChanged(HWND combo, const std::u16string& text);
}  // namespace kel::win::controls
