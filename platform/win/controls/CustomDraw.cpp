// The painting-time custom draw notifications of list views and tree views
// (ControlStore.h): the presenter paints, the control's owner is asked stage by stage.
// Both controls' structures share one layout: NMCUSTOMDRAW, clrText, clrTextBk and
// one int (the list view's sub-item, the tree view's level).
#include "platform/win/controls/ControlBase.h"

namespace kel::win::controls {
namespace {

// Asks the owner of a list or tree view, stage by stage during one paint, how it wants things
// drawn, and brings back its answer and colours. The constructor of CustomDrawPass sends the first
// stage, and that answer decides whether Item asks about rows. Item's answer in turn decides
// whether SubItem and ItemDone send anything, so a row's calls must run in that order. Finish
// closes the pass and is also run by the destructor.
UINT ItemStateOf(HWND control, DWORD_PTR item, bool tree, LPARAM* lParam) {
  ControlState* cs = FindState(control);
  bool focused = cs && cs->focused;
  UINT st = 0;
  if (tree) {
    TVITEMW it{};
    it.mask = TVIF_STATE | TVIF_PARAM | TVIF_HANDLE;
    it.hItem = reinterpret_cast<HTREEITEM>(item);
    it.stateMask = 0xFFFF;
    SendMessageW(control, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    *lParam = it.lParam;
    // In a tree the selected node is taken as the focused one, provided the control itself has the
    // focus.
    if (it.state & TVIS_SELECTED) st |= CDIS_SELECTED | (focused ? CDIS_FOCUS : 0);
  } else {
    LVITEMW it{};
    it.mask = LVIF_STATE | LVIF_PARAM;
    it.iItem = static_cast<int>(item);
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(control, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    *lParam = it.lParam;
    if (it.state & LVIS_SELECTED) st |= CDIS_SELECTED;
    // A list row can hold the focus without being selected, so the two flags are tested apart.
    if ((it.state & LVIS_FOCUSED) && focused) st |= CDIS_FOCUS;
  }
  return st;
}

int LevelOf(HWND tree, HTREEITEM node) {
  TreeNodeView v;
  return GetTreeNodeView(tree, node, &v) ? v.level : 0;
}

}  // namespace

CustomDrawPass::CustomDrawPass(HWND control, HDC hdc, const RECT& rc) : control_(control), hdc_(hdc), rc_(rc) {
  // Sent from the body, when the members that Send reads already have their values.
  pre_ = Send(CDDS_PREPAINT, 0, rc, 0, nullptr);
}

CustomDrawPass::~CustomDrawPass() { Finish(); }

DWORD CustomDrawPass::Send(DWORD stage, DWORD_PTR item, const RECT& rc, int last, ItemColours* colours) {
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.dwDrawStage = stage;
  cd.nmcd.hdc = hdc_;
  cd.nmcd.rc = rc;
  cd.nmcd.dwItemSpec = item;
  // The whole-control stages carry no item bit and leave the state at zero. How item is read
  // depends on tree_, so Item sets that before sending.
  if (stage & CDDS_ITEM) cd.nmcd.uItemState = ItemStateOf(control_, item, tree_, &cd.nmcd.lItemlParam);
  cd.clrText = colours ? colours->text : CLR_DEFAULT;
  cd.clrTextBk = colours ? colours->textBk : CLR_DEFAULT;
  cd.iSubItem = last;
  DWORD answer = static_cast<DWORD>(Notify(control_, &cd.nmcd.hdr, NM_CUSTOMDRAW));
  if (colours) {
    // Notify has returned, so cd now holds the colours as the parent left them.
    colours->text = cd.clrText;
    colours->textBk = cd.clrTextBk;
    colours->answer = answer;
  }
  return answer;
}

DWORD CustomDrawPass::Item(int item, const RECT& rc, ItemColours* colours) {
  tree_ = false;
  // Returning here leaves lastItemAnswer_ at 0, which keeps SubItem and ItemDone silent as well.
  if (!WantsItems()) return CDRF_DODEFAULT;
  lastItemAnswer_ = Send(CDDS_ITEMPREPAINT, static_cast<DWORD_PTR>(item), rc, 0, colours);
  return lastItemAnswer_;
}

DWORD CustomDrawPass::Item(HTREEITEM node, const RECT& rc, ItemColours* colours) {
  tree_ = true;
  if (!WantsItems()) return CDRF_DODEFAULT;
  lastItemAnswer_ =
      Send(CDDS_ITEMPREPAINT, reinterpret_cast<DWORD_PTR>(node), rc, LevelOf(control_, node), colours);
  return lastItemAnswer_;
}

DWORD CustomDrawPass::SubItem(int item, int subItem, const RECT& rc, ItemColours* colours) {
  if (!(lastItemAnswer_ & CDRF_NOTIFYSUBITEMDRAW)) return CDRF_DODEFAULT;
  return Send(CDDS_ITEMPREPAINT | CDDS_SUBITEM, static_cast<DWORD_PTR>(item), rc, subItem, colours);
}

void CustomDrawPass::ItemDone(int item, const RECT& rc) {
  if (lastItemAnswer_ & CDRF_NOTIFYPOSTPAINT) Send(CDDS_ITEMPOSTPAINT, static_cast<DWORD_PTR>(item), rc, 0, nullptr);
  // Cleared so that one row's answer cannot ask for stages of the next.
  lastItemAnswer_ = 0;
}

void CustomDrawPass::ItemDone(HTREEITEM node, const RECT& rc) {
  if (lastItemAnswer_ & CDRF_NOTIFYPOSTPAINT)
    Send(CDDS_ITEMPOSTPAINT, reinterpret_cast<DWORD_PTR>(node), rc, LevelOf(control_, node), nullptr);
  lastItemAnswer_ = 0;
}

void CustomDrawPass::Finish() {
  if (finished_) return;
  // Set before sending, so an explicit Finish followed by the destructor sends the stage once.
  finished_ = true;
  if (pre_ & CDRF_NOTIFYPOSTPAINT) Send(CDDS_POSTPAINT, 0, rc_, 0, nullptr);
}

}  // namespace kel::win::controls
