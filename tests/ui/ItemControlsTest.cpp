// The item-store controls on screen: their widgets paint what the stores hold, owner
// and custom drawing reach the parent with a device context over the widget's
// painter, and pointer input goes through the kernel's input route to the
// procedures, which send the notifications.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/qtui/Presenter.h"
#include "platform/win/controls/CommCtrl.h"

namespace {

// A parent that logs the notifications of its controls and answers owner and custom
// drawing through the handler given to it.
struct ItemParent {
  // Notification codes in the order they came. Custom draw is answered before this point and is
  // not among them, so painting does not fill the log.
  std::vector<UINT> codes;
  // Copies, since the structures belong to the sender and are read after the message has returned.
  std::vector<NMTREEVIEWW> trees;
  std::vector<NMLISTVIEW> lists;
  std::vector<MEASUREITEMSTRUCT> measures;
  std::vector<DRAWITEMSTRUCT> draws;
  std::vector<WORD> commands;
  // When empty, the parent answers CDRF_DODEFAULT and the control paints itself.
  std::function<LRESULT(NMHDR*)> customDraw;
  std::function<void(DRAWITEMSTRUCT*)> drawItem;
  HWND hwnd = nullptr;

  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    // The constructor passes its object as the create parameter. It is stored at the first chance,
    // so later messages can find it.
    if (m == WM_NCCREATE)
      SetWindowLongPtrW(h, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<ItemParent*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    // Messages can arrive before WM_NCCREATE, when no object is stored yet.
    if (!self) return DefWindowProcW(h, m, wp, lp);
    switch (m) {
      case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        if (hdr->code == NM_CUSTOMDRAW) return self->customDraw ? self->customDraw(hdr) : CDRF_DODEFAULT;
        self->codes.push_back(hdr->code);
        // These codes come with an NMTREEVIEWW behind the header. The cast would be wrong for a
        // plain code such as NM_CLICK, which is why the list is explicit.
        if (hdr->code == TVN_BEGINDRAGW || hdr->code == TVN_SELCHANGEDW || hdr->code == TVN_ITEMEXPANDINGW)
          self->trees.push_back(*reinterpret_cast<NMTREEVIEWW*>(lp));
        if (hdr->code == LVN_ITEMCHANGED) self->lists.push_back(*reinterpret_cast<NMLISTVIEW*>(lp));
        return 0;
      }
      case WM_MEASUREITEM: {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        // Gives rows different heights: 20, 24 and 28 for items 0, 1 and 2. The copy is stored
        // after the height is set.
        mi->itemHeight = 20 + 4 * mi->itemID;
        self->measures.push_back(*mi);
        return TRUE;
      }
      case WM_DRAWITEM: {
        auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        // The stored hDC is good during this message and not later; drawing belongs in drawItem
        // below.
        self->draws.push_back(*di);
        if (self->drawItem) self->drawItem(di);
        return TRUE;
      }
      case WM_COMMAND: self->commands.push_back(HIWORD(wp)); return 0;
      default: return DefWindowProcW(h, m, wp, lp);
    }
  }

  ItemParent() {
    // A static local, so the class is registered once per process, however many parents the tests
    // create. A second registration under the same name would fail.
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &Proc;
      wc.lpszClassName = u"KelItemControlsParent";
      return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    hwnd = CreateWindowExW(0, u"KelItemControlsParent", u"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 320, 260,
                           nullptr, nullptr, nullptr, this);
  }
  ~ItemParent() { DestroyWindow(hwnd); }

  // For a child window the menu parameter carries the control's id.
  HWND Child(const char16_t* cls, DWORD style, int id, int cx = 240, int cy = 200) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, cx, cy, hwnd,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
};

// Runs until the queue is empty, including messages posted by the ones being handled.
void ItemPump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Gives null when the window has no widget, so callers assert on the result before sending input.
QWidget* ShownWidget(HWND hwnd) {
  QWidget* w = kel::qtui::WidgetOf(hwnd);
  if (w) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  }
  return w;
}

QPoint ItemCentre(const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// A move with the left button held, as the pointer makes it while dragging.
void DragTo(QWidget* w, QPoint at) {
  // A move is caused by no button, hence NoButton, while the held left button appears in the
  // button state. That state is what makes it a drag.
  QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  ItemPump();
}

// Adds a root node at the end. A children value of 1 claims children without inserting them, which
// gives the node a button to open.
HTREEITEM AddNode(HWND tree, const char16_t* text, int children = 0) {
  TVINSERTSTRUCTW ins{};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_CHILDREN;
  ins.item.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(text));
  ins.item.cChildren = children;
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

RECT NodeRect(HWND tree, HTREEITEM node, bool label) {
  RECT r{};
  // TVM_GETITEMRECT takes the node's handle in the same memory where it returns the rectangle.
  // With label true the result covers the text, otherwise the whole row.
  std::memcpy(&r, &node, sizeof node);
  SendMessageW(tree, TVM_GETITEMRECT, label ? TRUE : FALSE, reinterpret_cast<LPARAM>(&r));
  return r;
}

// One gesture, press, small move, larger move, release, must select the node and start exactly one
// drag.
TEST(TreeViewOnScreen, ClickAndDragSelectsTheNodeAndStartsADragThroughTheInputRoute) {
  ItemParent parent;
  HWND tree = parent.Child(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 31);
  AddNode(tree, u"Alpha");
  HTREEITEM beta = AddNode(tree, u"Beta");
  QWidget* w = ShownWidget(tree);
  ASSERT_TRUE(w);

  const QPoint at = ItemCentre(NodeRect(tree, beta, true));
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
  ItemPump();
  // Two pixels right and one down is too little for a drag; the move by twelve goes past the
  // threshold.
  DragTo(w, at + QPoint(2, 1));
  EXPECT_EQ(std::count(parent.codes.begin(), parent.codes.end(), static_cast<UINT>(TVN_BEGINDRAGW)), 0)
      << "within the drag threshold";
  DragTo(w, at + QPoint(12, 3));
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at + QPoint(12, 3));
  ItemPump();

  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), beta);
  // Two entries, in this order: the press selects Beta, then the larger move begins the drag.
  ASSERT_EQ(parent.trees.size(), 2u);
  EXPECT_EQ(parent.trees[0].hdr.code, static_cast<UINT>(TVN_SELCHANGEDW));
  EXPECT_EQ(parent.trees[0].itemNew.hItem, beta);
  EXPECT_EQ(parent.trees[0].action, static_cast<UINT>(TVC_BYMOUSE));
  EXPECT_EQ(parent.trees[1].hdr.code, static_cast<UINT>(TVN_BEGINDRAGW));
  EXPECT_EQ(parent.trees[1].itemNew.hItem, beta);
  EXPECT_EQ(parent.trees[1].ptDrag.x, at.x()) << "the drag starts where the button went down";
  EXPECT_EQ(parent.trees[1].ptDrag.y, at.y());
  EXPECT_EQ(std::count(parent.codes.begin(), parent.codes.end(), static_cast<UINT>(NM_CLICK)), 0)
      << "a drag is no click";

  // The selected label is painted highlighted.
  QImage shot = w->grab().toImage();
  RECT label = NodeRect(tree, beta, true);
  COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
  // Sampled two pixels inside the label's corner, where the background shows instead of the text.
  EXPECT_EQ(shot.pixelColor(label.right - 2, label.top + 2), QColor(GetRValue(hl), GetGValue(hl), GetBValue(hl)));
}

TEST(TreeViewOnScreen, AClickOnTheButtonOfALazyNodeAsksForItsChildren) {
  ItemParent parent;
  HWND tree = parent.Child(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_LINESATROOT, 32);
  HTREEITEM lazy = AddNode(tree, u"Lazy", 1);
  QWidget* w = ShownWidget(tree);
  ASSERT_TRUE(w);
  const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
  RECT row = NodeRect(tree, lazy, false);
  // A root node's button sits in the first indent of the row, so half the indent is its centre.
  // The row's rectangle supplies the height.
  const QPoint button(indent / 2, (row.top + row.bottom) / 2);

  // The button is drawn: its plus sign crosses the centre of the button area.
  QImage shot = w->grab().toImage();
  COLORREF bg = GetSysColor(COLOR_WINDOW);
  EXPECT_NE(shot.pixelColor(button).rgb(), QColor(GetRValue(bg), GetGValue(bg), GetBValue(bg)).rgb());

  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, button);
  ItemPump();
  ASSERT_FALSE(parent.trees.empty());
  EXPECT_EQ(parent.trees[0].hdr.code, static_cast<UINT>(TVN_ITEMEXPANDINGW));
  EXPECT_EQ(parent.trees[0].itemNew.hItem, lazy);
  // The parent is asked before the node opens, which is where it could add the children.
  EXPECT_EQ(parent.trees[0].action, static_cast<UINT>(TVE_EXPAND));
}

TEST(ListBoxOnScreen, OwnerDrawnRowsAreMeasuredAndPaintedByTheParentOnTheWidget) {
  ItemParent parent;
  parent.drawItem = [](DRAWITEMSTRUCT* di) {
    HBRUSH b = CreateSolidBrush((di->itemState & ODS_SELECTED) ? RGB(200, 0, 0) : RGB(0, 0, 200));
    FillRect(di->hDC, &di->rcItem, b);
    DeleteObject(b);
  };
  // With variable heights the list box asks the parent for a size as items are added. The style
  // has no LBS_HASSTRINGS, so the value given to LB_ADDSTRING is kept as item data and not read as
  // text.
  HWND lb = parent.Child(WC_LISTBOXW, LBS_OWNERDRAWVARIABLE | LBS_NOTIFY, 41);
  for (int i = 0; i < 3; ++i) SendMessageW(lb, LB_ADDSTRING, 0, 100 + i);
  ASSERT_EQ(parent.measures.size(), 3u);
  // Selecting by message sends no LBN_SELCHANGE, so the code found later comes from the click.
  SendMessageW(lb, LB_SETCURSEL, 1, 0);
  QWidget* w = ShownWidget(lb);
  ASSERT_TRUE(w);

  RECT rows[3];
  for (int i = 0; i < 3; ++i) SendMessageW(lb, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rows[i]));
  // Row 0 is 20 high, so row 1 starts at 20. Row 2 measured 20 + 4 * 2 = 28.
  EXPECT_EQ(rows[1].top, 20);
  EXPECT_EQ(rows[2].bottom - rows[2].top, 28) << "each row keeps the height the parent measured";

  // Showing the window may already have painted rows; the log is emptied so it starts with the
  // grab's own painting.
  parent.draws.clear();
  QImage shot = w->grab().toImage();
  ASSERT_GE(parent.draws.size(), 3u);
  EXPECT_EQ(parent.draws[1].CtlType, static_cast<UINT>(ODT_LISTBOX));
  // The values added were 100 + i, so row 1 carries 101.
  EXPECT_EQ(parent.draws[1].itemData, 101u);
  EXPECT_TRUE(parent.draws[1].itemState & ODS_SELECTED);
  EXPECT_EQ(shot.pixelColor(ItemCentre(rows[0])), QColor(0, 0, 200));
  EXPECT_EQ(shot.pixelColor(ItemCentre(rows[1])), QColor(200, 0, 0));
  EXPECT_EQ(shot.pixelColor(ItemCentre(rows[2])), QColor(0, 0, 200));

  // A click on the last row selects it through the procedure; the picture follows.
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, ItemCentre(rows[2]));
  ItemPump();
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 2);
  EXPECT_NE(std::find(parent.commands.begin(), parent.commands.end(), static_cast<WORD>(LBN_SELCHANGE)),
            parent.commands.end());
  // Taken again after the click: the red must move from row 1 to row 2, so the old row has to be
  // repainted too.
  shot = w->grab().toImage();
  EXPECT_EQ(shot.pixelColor(ItemCentre(rows[1])), QColor(0, 0, 200));
  EXPECT_EQ(shot.pixelColor(ItemCentre(rows[2])), QColor(200, 0, 0));
}

TEST(ListViewOnScreen, AClickOnTheCheckTogglesItAndCustomDrawColoursTheRow) {
  ItemParent parent;
  std::vector<DWORD> stages;
  parent.customDraw = [&](NMHDR* hdr) -> LRESULT {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
    stages.push_back(cd->nmcd.dwDrawStage);
    // Without this answer the control would not report the single items, and the next condition
    // would not be reached.
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    // The colour is set in the control's structure and used by its own painting; just row 1,
    // "two", is changed.
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 1) cd->clrTextBk = RGB(0, 160, 0);
    return CDRF_DODEFAULT;
  };
  HWND lv = parent.Child(WC_LISTVIEWW, LVS_REPORT, 51);
  // The first value is the mask of the bits to change, the second their new state.
  SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  LVCOLUMNW col{};
  col.mask = LVCF_WIDTH | LVCF_TEXT;
  col.cx = 200;
  col.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(u"Name"));
  SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  for (const char16_t* t : {u"one", u"two"}) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    // An index beyond the end appends, so "one" becomes item 0 and "two" item 1.
    it.iItem = 9;
    it.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(t));
    SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  QWidget* w = ShownWidget(lv);
  ASSERT_TRUE(w);
  // Inserting items may already have sent changes; those must not be mistaken for the toggle.
  parent.lists.clear();

  // On input the left field names the wanted part; the call then overwrites it with the rectangle.
  RECT icon{LVIR_ICON, 0, 0, 0};
  SendMessageW(lv, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&icon));
  // The check box stands directly left of the icon area, so eight pixels to the left hits it.
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(icon.left - 8, (icon.top + icon.bottom) / 2));
  ItemPump();
  // State image 1 is the empty box and 2 the checked one. The macro moves the number into bits 12
  // to 15, so 2 becomes 0x2000.
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  auto toggled = std::find_if(parent.lists.begin(), parent.lists.end(), [](const NMLISTVIEW& n) {
    return n.iItem == 0 && (n.uChanged & LVIF_STATE) && (n.uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
  });
  ASSERT_NE(toggled, parent.lists.end()) << "LVN_ITEMCHANGED with the new state image";
  EXPECT_EQ(toggled->uOldState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));

  stages.clear();
  QImage shot = w->grab().toImage();
  // One stage for the whole control and one for each of the two items make three.
  ASSERT_GE(stages.size(), 3u);
  EXPECT_EQ(stages.front(), static_cast<DWORD>(CDDS_PREPAINT));
  EXPECT_EQ(stages[1], static_cast<DWORD>(CDDS_ITEMPREPAINT));
  RECT label{LVIR_LABEL, 0, 0, 0};
  SendMessageW(lv, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&label));
  EXPECT_EQ(shot.pixelColor(label.right - 3, label.top + 2), QColor(0, 160, 0)) << "the row's clrTextBk";
}

}  // namespace
