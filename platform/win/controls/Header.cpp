// The header control: columns with width, text, format (alignment, image, sort
// marks HDF_SORTUP/HDF_SORTDOWN), item data and display order; HDN_ notifications for
// changes, clicks and divider tracking.
#include <algorithm>
#include <vector>

#include "platform/win/controls/ControlBase.h"

namespace kel::win::controls {
namespace {

// Reach in pixels to either side of a column's right edge that counts as its divider, so the strip
// spills into the next column and past the last one.
constexpr int kDividerGrip = 4;

struct Column {
  int width = 0;
  std::u16string text;
  int fmt = HDF_LEFT | HDF_STRING;
  LPARAM lParam = 0;
  int image = -1;
  HBITMAP bitmap = nullptr;
};

// Columns are stored by index, while order holds the display sequence; order must stay a
// permutation of 0..Count()-1, because ItemRect and HitTest use its entries to index cols
// unchecked. Inserting and deleting therefore change both vectors and renumber order.
struct HeaderState : ControlState {
  std::vector<Column> cols;
  std::vector<int> order;  // display position -> column index
  HIMAGELIST images = nullptr;
  // Column where the left button went down outside a divider, -1 for none; a click needs the
  // release on the same column.
  int pressed = -1;
  // Column whose divider is being dragged, -1 for none.
  int tracking = -1;
  int Count() const { return static_cast<int>(cols.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }

  // Left edges are not stored but summed from the widths in display order. With widths 100 and 50
  // and order {1, 0}, column 0 spans 50 to 150. An index absent from order gives an empty
  // rectangle.
  RECT ItemRect(int i) const {
    int x = 0;
    for (int idx : order) {
      if (idx == i) return RECT{x, 0, x + cols[static_cast<size_t>(idx)].width, Height()};
      x += cols[static_cast<size_t>(idx)].width;
    }
    return RECT{0, 0, 0, 0};
  }
  int Height() const { return (Style() & HDS_HIDDEN) ? 0 : kHeaderHeight; }

  // Item under the point and whether the point lies on its right divider.
  int HitTest(POINT pt, UINT* flags) const {
    *flags = 0;
    if (pt.y < 0) *flags |= HHT_ABOVE;
    if (pt.y >= kHeaderHeight) *flags |= HHT_BELOW;
    if (pt.x < 0) *flags |= HHT_TOLEFT;
    int x = 0;
    for (int idx : order) {
      int w = cols[static_cast<size_t>(idx)].width;
      // The divider is tested before the body, so the last pixels of a column resize it. With
      // widths 100 and 50, x 96 to 103 is the divider of the first column and 104 to 145 the body
      // of the second. Where strips overlap, the column shown first wins.
      if (!*flags && pt.x >= x + w - kDividerGrip && pt.x < x + w + kDividerGrip) {
        *flags = HHT_ONDIVIDER;
        return idx;
      }
      if (!*flags && pt.x >= x && pt.x < x + w) {
        *flags = HHT_ONHEADER;
        return idx;
      }
      x += w;
    }
    // A point above, below or left of the header already has its flags and matched no column in
    // the loop; x is now the total width.
    if (!*flags) *flags = pt.x >= x ? HHT_TORIGHT | HHT_NOWHERE : HHT_NOWHERE;
    return -1;
  }
};

void FillItem(const Column& c, HDITEMW* it) {
  if (it->mask & HDI_WIDTH) it->cxy = c.width;
  if (it->mask & HDI_TEXT) CopyText(c.text, it->pszText, it->cchTextMax);
  if (it->mask & HDI_FORMAT) it->fmt = c.fmt;
  if (it->mask & HDI_LPARAM) it->lParam = c.lParam;
  if (it->mask & HDI_IMAGE) it->iImage = c.image;
  if (it->mask & HDI_BITMAP) it->hbm = c.bitmap;
}

// Copies just the fields named in the mask. HDI_ORDER is left to the callers, since the position
// lives in HeaderState::order, not in the column.
void ApplyItem(Column& c, const HDITEMW& it) {
  if (it.mask & HDI_WIDTH) c.width = std::max(0, it.cxy);
  if (it.mask & HDI_TEXT) c.text = TextOf(it.pszText);
  if (it.mask & HDI_FORMAT) c.fmt = it.fmt;
  if (it.mask & HDI_LPARAM) c.lParam = it.lParam;
  if (it.mask & HDI_IMAGE) c.image = it.iImage;
  if (it.mask & HDI_BITMAP) c.bitmap = it.hbm;
}

LRESULT NotifyHeader(HeaderState& s, UINT code, int item, int button, HDITEMW* pitem) {
  NMHEADERW nm{};
  nm.iItem = item;
  nm.iButton = button;
  nm.pitem = pitem;
  return Notify(s.hwnd, &nm.hdr, code);
}

// The item is taken by value and the owner gets a pointer to that copy: what it edits during
// HDN_ITEMCHANGINGW is what gets applied, and a nonzero answer cancels the change before anything
// is stored.
BOOL SetItem(HeaderState& s, int i, HDITEMW it) {
  if (!s.Valid(i)) return FALSE;
  if (NotifyHeader(s, HDN_ITEMCHANGINGW, i, 0, &it)) return FALSE;
  ApplyItem(s.cols[static_cast<size_t>(i)], it);
  if (it.mask & HDI_ORDER) {
    // The target position counts after the column has been taken out: moving column 0 to position
    // 2 in {0, 1, 2} gives {1, 2}, then {1, 2, 0}.
    int to = std::clamp(it.iOrder, 0, s.Count() - 1);
    s.order.erase(std::find(s.order.begin(), s.order.end(), i));
    s.order.insert(s.order.begin() + to, i);
  }
  NotifyHeader(s, HDN_ITEMCHANGEDW, i, 0, &it);
  s.Emit(StoreEvent::Columns, i);
  return TRUE;
}

// One step of a divider drag. The owner can refuse it twice, at HDN_TRACKW here and at
// HDN_ITEMCHANGINGW in SetItem; edits it makes to the item at the first carry into the second.
void SetWidthByUser(HeaderState& s, int i, int width) {
  HDITEMW it{};
  it.mask = HDI_WIDTH;
  it.cxy = std::max(0, width);
  if (NotifyHeader(s, HDN_TRACKW, i, 0, &it)) return;
  SetItem(s, i, it);
}

}  // namespace

LRESULT CALLBACK HeaderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT answered = 0;
  auto* s = ControlStateFor<HeaderState>(hwnd, msg, wParam, lParam, WC_HEADERW, &answered);
  if (!s) return answered;
  CommonMessage(*s, msg, wParam, lParam);
  switch (msg) {
    case HDM_GETITEMCOUNT: return s->Count();
    case HDM_INSERTITEMW: {
      auto* it = reinterpret_cast<const HDITEMW*>(lParam);
      if (!it) return -1;
      int i = std::clamp(static_cast<int>(wParam), 0, s->Count());
      Column c;
      ApplyItem(c, *it);
      s->cols.insert(s->cols.begin() + i, c);
      // Indices at or above the new one move up before it joins order, otherwise two entries would
      // name the same column. Inserting at 1 into {2, 0, 1} gives {3, 0, 2}, then {3, 1, 0, 2}:
      // without HDI_ORDER the index serves as the display position too.
      for (int& o : s->order)
        if (o >= i) ++o;
      int pos = (it->mask & HDI_ORDER) ? std::clamp(it->iOrder, 0, s->Count() - 1) : i;
      pos = std::min(pos, static_cast<int>(s->order.size()));
      s->order.insert(s->order.begin() + pos, i);
      s->Emit(StoreEvent::Columns, i);
      return i;
    }
    case HDM_DELETEITEM: {
      int i = static_cast<int>(wParam);
      if (!s->Valid(i)) return FALSE;
      s->cols.erase(s->cols.begin() + i);
      s->order.erase(std::find(s->order.begin(), s->order.end(), i));
      // Closes the gap in the numbering: deleting column 0 from {2, 0, 1} leaves {2, 1}, which
      // becomes {1, 0}.
      for (int& o : s->order)
        if (o > i) --o;
      s->Emit(StoreEvent::Columns, i);
      return TRUE;
    }
    case HDM_GETITEMW: {
      int i = static_cast<int>(wParam);
      auto* it = reinterpret_cast<HDITEMW*>(lParam);
      if (!s->Valid(i) || !it) return FALSE;
      FillItem(s->cols[static_cast<size_t>(i)], it);
      // The display position is not kept in the column, so it is looked up in order.
      if (it->mask & HDI_ORDER)
        it->iOrder = static_cast<int>(std::find(s->order.begin(), s->order.end(), i) - s->order.begin());
      return TRUE;
    }
    case HDM_SETITEMW: {
      auto* it = reinterpret_cast<const HDITEMW*>(lParam);
      return it ? SetItem(*s, static_cast<int>(wParam), *it) : FALSE;
    }
    case HDM_GETITEMRECT: {
      int i = static_cast<int>(wParam);
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (!s->Valid(i) || !rc) return FALSE;
      *rc = s->ItemRect(i);
      return TRUE;
    }
    case HDM_LAYOUT: {
      auto* lay = reinterpret_cast<HDLAYOUT*>(lParam);
      if (!lay || !lay->prc || !lay->pwpos) return FALSE;
      int h = s->Height();
      *lay->pwpos = WINDOWPOS{hwnd, nullptr, lay->prc->left, lay->prc->top, lay->prc->right - lay->prc->left, h, 0};
      lay->prc->top += h;
      return TRUE;
    }
    case HDM_HITTEST: {
      auto* ht = reinterpret_cast<HDHITTESTINFO*>(lParam);
      if (!ht) return -1;
      ht->iItem = s->HitTest(ht->pt, &ht->flags);
      return ht->iItem;
    }
    case HDM_SETIMAGELIST: {
      HIMAGELIST old = s->images;
      s->images = reinterpret_cast<HIMAGELIST>(lParam);
      s->Emit(StoreEvent::Columns);
      return reinterpret_cast<LRESULT>(old);
    }
    case HDM_GETIMAGELIST: return reinterpret_cast<LRESULT>(s->images);
    case HDM_ORDERTOINDEX:
      return static_cast<int>(wParam) < static_cast<int>(s->order.size()) ? s->order[wParam]
                                                                           : static_cast<int>(wParam);
    case HDM_GETORDERARRAY: {
      auto* out = reinterpret_cast<int*>(lParam);
      // wParam is the capacity of the caller's array, which must hold an entry for each column.
      if (!out || static_cast<int>(wParam) < s->Count()) return FALSE;
      std::copy(s->order.begin(), s->order.end(), out);
      return TRUE;
    }
    case HDM_SETORDERARRAY: {
      auto* in = reinterpret_cast<const int*>(lParam);
      if (!in || static_cast<int>(wParam) != s->Count()) return FALSE;
      std::vector<int> o(in, in + wParam), sorted = o;
      // Sorted, a valid order reads 0, 1, 2 and so on. {2, 0, 1} passes; {0, 0, 2} fails at
      // position 1 and leaves the old order in place.
      std::sort(sorted.begin(), sorted.end());
      for (int i = 0; i < s->Count(); ++i)
        if (sorted[static_cast<size_t>(i)] != i) return FALSE;
      s->order = o;
      s->Emit(StoreEvent::Columns);
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      UINT flags;
      int i = s->HitTest(PointOf(lParam), &flags);
      if (i < 0) return 0;
      if (flags & HHT_ONDIVIDER) {
        HDITEMW it{};
        it.mask = HDI_WIDTH;
        it.cxy = s->cols[static_cast<size_t>(i)].width;
        // A nonzero answer from the owner refuses the drag; tracking is then not set and later
        // moves change nothing.
        if (!NotifyHeader(*s, HDN_BEGINTRACKW, i, 0, &it)) s->tracking = i;
      } else {
        s->pressed = i;
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->tracking >= 0 && (wParam & MK_LBUTTON)) {
        RECT rc = s->ItemRect(s->tracking);
        // The column's left edge stays put while its own width changes, so the right edge follows
        // the pointer: left edge 100 and pointer at 180 give width 80, and a pointer left of 100
        // gives 0.
        SetWidthByUser(*s, s->tracking, PointOf(lParam).x - rc.left);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (s->tracking >= 0) {
        int i = s->tracking;
        // Cleared before the owner is notified, so the drag is already over when its handler runs.
        s->tracking = -1;
        HDITEMW it{};
        it.mask = HDI_WIDTH;
        it.cxy = s->cols[static_cast<size_t>(i)].width;
        NotifyHeader(*s, HDN_ENDTRACKW, i, 0, &it);
        return 0;
      }
      UINT flags;
      int i = s->HitTest(PointOf(lParam), &flags);
      int pressed = s->pressed;
      s->pressed = -1;
      if (i >= 0 && i == pressed && (flags & HHT_ONHEADER) && (s->Style() & HDS_BUTTONS))
        NotifyHeader(*s, HDN_ITEMCLICKW, i, 0, nullptr);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      UINT flags;
      int i = s->HitTest(PointOf(lParam), &flags);
      if (i < 0) return 0;
      NotifyHeader(*s, (flags & HHT_ONDIVIDER) ? HDN_DIVIDERDBLCLICKW : HDN_ITEMDBLCLICKW, i, 0, nullptr);
      return 0;
    }
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace kel::win::controls
