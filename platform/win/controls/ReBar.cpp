// The rebar ("ReBarWindow32"; see BarCtrls.h): an ordered list of bands, each with
// a child window, laid out in rows; bands move, hide and break rows by message or by
// dragging a band's gripper onto another band; a band with RBBS_USECHEVRON too narrow
// for its child ends in a chevron that asks the parent to offer what is cut off.
#include <algorithm>

#include "platform/win/controls/BarCtrls.h"
#include "platform/win/controls/ControlBase.h"

namespace kel::win::controls {
namespace {

// Width in pixels of the drag handle at a band's left edge. The child's offset, the hit test in
// WM_LBUTTONDOWN and the rectangle given by GetReBarView all use it, so what is drawn and what can
// be grabbed stay the same.
constexpr int kGripper = 10;
// Height a row adds to its tallest child, half above and half below: a child of 22 makes a row of
// 26 and sits 2 below the row's top.
constexpr int kBandPad = 4;
constexpr int kChevron = 14;

// The numbers and handles of a band stay in info, but its text is kept in a string of its own:
// Apply never fills info.lpText, so no pointer into a caller's buffer outlives the message.
struct Band {
  REBARBANDINFOW info{};
  std::u16string text;
};

// The order of the bands vector is the order on screen. No rectangle is stored: Layout computes
// them from the bands and the client width each time, so code that changes a band calls Arrange
// afterwards to move the children.
struct ReBarState : ControlState {
  std::vector<Band> bands;
  int drag = -1;  // the band whose gripper is held
  int pushed = -1;  // the band whose chevron's notification runs
  // Starts below any real height, so the first Arrange sends RBN_HEIGHTCHANGE even for a bar of
  // height 0.
  int lastHeight = -1;

  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(bands.size()); }
  bool Hidden(const Band& b) const { return (b.info.fStyle & RBBS_HIDDEN) != 0; }
  // A band of fixed size has no gripper either, so it cannot be picked up with the mouse, though
  // other bands can still be dropped on it.
  int Gripper(const Band& b) const { return (b.info.fStyle & (RBBS_NOGRIPPER | RBBS_FIXEDSIZE)) ? 0 : kGripper; }

  // Where one band lies. Layout returns one for each band at the band's own index; a hidden band
  // keeps these defaults, an empty rectangle and row -1, which Height and Rows then pass over.
  struct Placed {
    RECT rc{0, 0, 0, 0};
    int row = -1;
    RECT chevron{0, 0, 0, 0};  // empty when the band shows none
    int childWidth = 0;
  };
  // The width the band's child wants: cxIdeal, else its toolbar's with every button.
  static int IdealWidth(const Band& b) {
    // With neither an ideal width nor a child the answer is -1, which PlaceChild finds no larger
    // than the room, so such a band shows no chevron.
    if (b.info.cxIdeal > 0) return static_cast<int>(b.info.cxIdeal);
    return b.info.hwndChild ? ToolBarFullWidth(b.info.hwndChild) : -1;
  }
  // The chevron and the child's width within a band placed at r.
  void PlaceChild(const Band& b, Placed* p) const {
    const RECT& r = p->rc;
    // With a band from 0 to 100 and a gripper the room is 90. If the child wants 120, the chevron
    // takes 86 to 100 and 76 are left for the child; a toolbar then gets just the width of its
    // buttons that fit whole in those 76.
    int room = r.right - r.left - Gripper(b);
    p->childWidth = room;
    if (!(b.info.fStyle & RBBS_USECHEVRON) || IdealWidth(b) <= room) return;
    p->chevron = RECT{r.right - kChevron, r.top + kBandPad / 2, r.right, r.bottom - kBandPad / 2};
    room = std::max(0, room - kChevron);
    // A toolbar shows only its buttons that fit whole; another child gets the room.
    p->childWidth = b.info.hwndChild ? ToolBarFittingWidth(b.info.hwndChild, room) : room;
  }
  // The bands' rectangles in rows; hidden bands get none.
  std::vector<Placed> Layout() const {
    // Two passes: the visible bands are first split into rows of band indices, then each row gets
    // its height, its widths and its x positions. The result has an entry for hidden bands too, so
    // callers can index it like bands.
    std::vector<Placed> out(bands.size());
    std::vector<std::vector<size_t>> rows;
    for (size_t i = 0; i < bands.size(); ++i) {
      if (Hidden(bands[i])) continue;
      // The first visible band opens a row with or without RBBS_BREAK. A hidden band's break does
      // not count: if the second of three bands is hidden and carries the break, the first and
      // third share a row.
      if (rows.empty() || (bands[i].info.fStyle & RBBS_BREAK)) rows.emplace_back();
      rows.back().push_back(i);
    }
    int y = 0, width = cx();
    for (size_t r = 0; r < rows.size(); ++r) {
      int h = 0;
      for (size_t i : rows[r]) h = std::max(h, static_cast<int>(bands[i].info.cyMinChild));
      h += kBandPad;
      // The rest of the row goes to its last band that is not of fixed size.
      std::vector<int> widths;
      int used = 0, grows = -1;
      for (size_t k = 0; k < rows[r].size(); ++k) {
        const Band& b = bands[rows[r][k]];
        // cx covers the whole band, gripper included, so the child's minimum is compared with the
        // gripper added: a child minimum of 50 keeps the band at 60 or wider even when cx is 40.
        int minW = Gripper(b) + static_cast<int>(b.info.cxMinChild);
        widths.push_back(std::max(minW, static_cast<int>(b.info.cx)));
        used += widths.back();
        if (!(b.info.fStyle & RBBS_FIXEDSIZE)) grows = static_cast<int>(k);
      }
      // A row of fixed bands alone still fills the bar: its last band grows in spite of its style.
      if (grows < 0) grows = static_cast<int>(widths.size()) - 1;
      // In a bar 300 wide, a fixed band of 100, a free one of 80 and a fixed one of 60 use 240, so
      // the free one grows to 140. When the bands need more than the width, nothing is shrunk.
      if (used < width) widths[static_cast<size_t>(grows)] += width - used;
      int x = 0;
      for (size_t k = 0; k < rows[r].size(); ++k) {
        const int w = widths[k];
        Placed& p = out[rows[r][k]];
        p.rc = RECT{x, y, x + w, y + h};
        p.row = static_cast<int>(r);
        // Must come after p.rc is set, because the chevron and the child's width are worked out
        // from that rectangle.
        PlaceChild(bands[rows[r][k]], &p);
        x += w;
      }
      y += h;
    }
    return out;
  }
  int Height() const {
    int h = 0;
    for (const Placed& p : Layout()) h = std::max(h, static_cast<int>(p.rc.bottom));
    return h;
  }
  // Row numbers start at 0 and hidden bands hold -1, so the highest number plus one is the count,
  // and a bar with no visible band has 0 rows.
  int Rows() const {
    int rows = 0;
    for (const Placed& p : Layout()) rows = std::max(rows, p.row + 1);
    return rows;
  }

  // Places the children in their bands and the bar in its parent; tells the parent
  // when the bar's height changed.
  void Arrange() {
    std::vector<Placed> placed = Layout();
    for (size_t i = 0; i < bands.size(); ++i) {
      // Only the rebar's own children are placed: the window kernel keeps a window's
      // parent for its life, so a band's child is created as a child of the rebar.
      HWND child = bands[i].info.hwndChild;
      // A band may also outlive its child window, so the handle is checked before anything is sent
      // to it.
      if (!child || !IsWindow(child) || GetParent(child) != hwnd) continue;
      if (Hidden(bands[i])) {
        ShowWindow(child, SW_HIDE);
        continue;
      }
      const RECT& r = placed[i].rc;
      int left = r.left + Gripper(bands[i]);
      int top = r.top + kBandPad / 2;
      // The child is as high as its own cyMinChild, not as high as the row, so a low child beside
      // a taller one stays at the top of the row.
      SetWindowPos(child, nullptr, left, top, placed[i].childWidth, static_cast<int>(bands[i].info.cyMinChild),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      // Children are shown only while the bar itself has the visible style, and SW_SHOWNA shows
      // them without taking the activation from the window the user works in.
      if (Style() & WS_VISIBLE) ShowWindow(child, SW_SHOWNA);
    }
    int h = Height();
    LONG style = Style();
    HWND parent = Parent();
    // Either style leaves the bar's size to the program. Otherwise the bar takes the parent's
    // client width and its own rows' height, while SWP_NOMOVE leaves it where it is.
    if (parent && !(style & (CCS_NORESIZE | CCS_NOPARENTALIGN))) {
      RECT pc{};
      GetClientRect(parent, &pc);
      RECT mine{};
      GetClientRect(hwnd, &mine);
      if (mine.right != pc.right || mine.bottom != h)
        SetWindowPos(hwnd, nullptr, 0, 0, pc.right, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
    if (h != lastHeight) {
      // Stored before the parent is told: a parent that answers with a message leading back into
      // Arrange finds the height already known and is not told again.
      lastHeight = h;
      NMHDR hdr{};
      Notify(hwnd, &hdr, RBN_HEIGHTCHANGE);
    }
    Emit(StoreEvent::Reset);
  }
};

// Copies only the groups of fields named in fMask, so a message with RBBIM_SIZE alone changes the
// width and leaves the rest. For a new band the fields not named stay zero.
void Apply(Band& b, const REBARBANDINFOW& in) {
  UINT m = in.fMask;
  if (m & RBBIM_STYLE) b.info.fStyle = in.fStyle;
  if (m & RBBIM_COLORS) {
    b.info.clrFore = in.clrFore;
    b.info.clrBack = in.clrBack;
  }
  if (m & RBBIM_TEXT) b.text = TextOf(in.lpText);
  if (m & RBBIM_IMAGE) b.info.iImage = in.iImage;
  if (m & RBBIM_CHILD) b.info.hwndChild = in.hwndChild;
  // The five sizes travel together under one flag. The layout reads only cxMinChild and
  // cyMinChild; the other three are kept so that RB_GETBANDINFOW can hand them back.
  if (m & RBBIM_CHILDSIZE) {
    b.info.cxMinChild = in.cxMinChild;
    b.info.cyMinChild = in.cyMinChild;
    b.info.cyChild = in.cyChild;
    b.info.cyMaxChild = in.cyMaxChild;
    b.info.cyIntegral = in.cyIntegral;
  }
  if (m & RBBIM_SIZE) b.info.cx = in.cx;
  if (m & RBBIM_BACKGROUND) b.info.hbmBack = in.hbmBack;
  if (m & RBBIM_ID) b.info.wID = in.wID;
  if (m & RBBIM_IDEALSIZE) b.info.cxIdeal = in.cxIdeal;
  if (m & RBBIM_LPARAM) b.info.lParam = in.lParam;
  if (m & RBBIM_HEADERSIZE) b.info.cxHeader = in.cxHeader;
}

// The counterpart of Apply: the caller's fMask chooses what is written and other fields of its
// structure stay untouched. A field added to one function needs the same flag in the other.
void Read(const Band& b, REBARBANDINFOW* out) {
  UINT m = out->fMask;
  if (m & RBBIM_STYLE) out->fStyle = b.info.fStyle;
  if (m & RBBIM_COLORS) {
    out->clrFore = b.info.clrFore;
    out->clrBack = b.info.clrBack;
  }
  if (m & RBBIM_TEXT) CopyText(b.text, out->lpText, static_cast<int>(out->cch));
  if (m & RBBIM_IMAGE) out->iImage = b.info.iImage;
  if (m & RBBIM_CHILD) out->hwndChild = b.info.hwndChild;
  if (m & RBBIM_CHILDSIZE) {
    out->cxMinChild = b.info.cxMinChild;
    out->cyMinChild = b.info.cyMinChild;
    out->cyChild = b.info.cyChild;
    out->cyMaxChild = b.info.cyMaxChild;
    out->cyIntegral = b.info.cyIntegral;
  }
  if (m & RBBIM_SIZE) out->cx = b.info.cx;
  if (m & RBBIM_BACKGROUND) out->hbmBack = b.info.hbmBack;
  if (m & RBBIM_ID) out->wID = b.info.wID;
  if (m & RBBIM_IDEALSIZE) out->cxIdeal = b.info.cxIdeal;
  if (m & RBBIM_LPARAM) out->lParam = b.info.lParam;
  if (m & RBBIM_HEADERSIZE) out->cxHeader = b.info.cxHeader;
}

// The index to is the band's final place, counted after it was taken out: moving 0 to 2 in A B C D
// gives B C A D. Since to was valid before the removal, it is at most the end of the shortened
// list.
bool Move(ReBarState& s, int from, int to) {
  if (!s.Valid(from) || !s.Valid(to)) return false;
  Band b = std::move(s.bands[static_cast<size_t>(from)]);
  s.bands.erase(s.bands.begin() + from);
  s.bands.insert(s.bands.begin() + to, std::move(b));
  return true;
}

void Drop(ReBarState& s, POINT pt) {
  int from = s.drag;
  // The index is saved and cleared before the capture is released, because ReleaseCapture sends
  // WM_CAPTURECHANGED, which resets drag as well.
  s.drag = -1;
  if (GetCapture() == s.hwnd) ReleaseCapture();
  if (!s.Valid(from)) return;
  std::vector<ReBarState::Placed> placed = s.Layout();
  int to = -1;
  for (size_t i = 0; i < placed.size(); ++i)
    if (static_cast<int>(i) != from && PtIn(placed[i].rc, pt)) to = static_cast<int>(i);
  NMHDR hdr{};
  // Sent even when the band was let go over no other band or the order is fixed, so each drag that
  // reaches this point is ended for the parent.
  Notify(s.hwnd, &hdr, RBN_ENDDRAG);
  if (to < 0 || (s.Style() & RBS_FIXEDORDER)) return;
  // The dragged band takes the place (and the row start) of the one it was dropped on.
  UINT breakOfTarget = s.bands[static_cast<size_t>(to)].info.fStyle & RBBS_BREAK;
  UINT breakOfDragged = s.bands[static_cast<size_t>(from)].info.fStyle & RBBS_BREAK;
  // The break flags are swapped before Move, while both indices still name the right bands. With A
  // in one row and B and C in the next, dropping A on B leaves B alone in the first row and A, now
  // carrying the break, before C.
  s.bands[static_cast<size_t>(from)].info.fStyle = (s.bands[static_cast<size_t>(from)].info.fStyle & ~RBBS_BREAK) | breakOfTarget;
  s.bands[static_cast<size_t>(to)].info.fStyle = (s.bands[static_cast<size_t>(to)].info.fStyle & ~RBBS_BREAK) | breakOfDragged;
  Move(s, from, to);
  s.Arrange();
  Notify(s.hwnd, &hdr, RBN_LAYOUTCHANGED);
}

// Tells the parent that band i's chevron was pushed; the chevron shows pushed while
// the parent answers (which may hold a menu open).
bool PushChevron(ReBarState& s, int i, LPARAM lParamNM) {
  // A push that arrives while another is still being answered is refused, so pushed names one band
  // at a time.
  if (!s.Valid(i) || s.pushed >= 0) return false;
  std::vector<ReBarState::Placed> placed = s.Layout();
  const RECT rc = placed[static_cast<size_t>(i)].chevron;
  // A hidden band or one whose child has enough room has an empty chevron rectangle, so a program
  // cannot push a chevron that is not there.
  if (rc.right <= rc.left) return false;
  const Band& b = s.bands[static_cast<size_t>(i)];
  NMREBARCHEVRON nm{};
  nm.uBand = static_cast<UINT>(i);
  nm.wID = b.info.wID;
  nm.lParam = b.info.lParam;
  nm.rc = rc;
  nm.lParamNM = lParamNM;
  // Copied out of the state because the state may be gone once Notify returns, and the check that
  // follows needs the handle.
  HWND hwnd = s.hwnd;
  s.pushed = i;
  s.Emit(StoreEvent::Reset);
  Notify(hwnd, &nm.hdr, RBN_CHEVRONPUSHED);
  // The parent's answer may have destroyed the rebar.
  if (StateOf<ReBarState>(hwnd) != &s) return true;
  s.pushed = -1;
  s.Emit(StoreEvent::Reset);
  return true;
}

}  // namespace

bool GetReBarView(HWND reBar, std::vector<ReBarBandView>* bands) {
  auto* s = StateOf<ReBarState>(reBar);
  if (!s || !bands) return false;
  bands->clear();
  std::vector<ReBarState::Placed> placed = s->Layout();
  for (size_t i = 0; i < s->bands.size(); ++i) {
    // Hidden bands are left out, so positions in the result can differ from band indices. The
    // pushed chevron is therefore matched by the band's index i and not by the position in the
    // result.
    if (s->Hidden(s->bands[i])) continue;
    const RECT& r = placed[i].rc;
    RECT grip = s->Gripper(s->bands[i]) ? RECT{r.left, r.top, r.left + kGripper, r.bottom} : RECT{0, 0, 0, 0};
    ReBarBandView view{r, grip, s->bands[i].text};
    view.chevron = placed[i].chevron;
    view.chevronPushed = s->pushed == static_cast<int>(i);
    bands->push_back(std::move(view));
  }
  return true;
}

LRESULT CALLBACK ReBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // Without a state the message has already been dealt with, and result holds the answer to give.
  auto* s = ControlStateFor<ReBarState>(hwnd, msg, wParam, lParam, REBARCLASSNAMEW, &result);
  if (!s) return result;
  switch (msg) {
    case WM_SIZE:
      s->Emit(StoreEvent::Reset);
      return 0;
    case WM_NOTIFY:
    case WM_COMMAND:
      // The bands' children talk to the rebar's parent, as their real owner.
      if (HWND parent = s->Parent()) return SendMessageW(parent, msg, wParam, lParam);
      return 0;
    case RB_SETBARINFO:
      return TRUE;
    case RB_GETBARINFO:
      if (auto* info = reinterpret_cast<REBARINFO*>(lParam)) info->himl = nullptr;
      return TRUE;
    case RB_INSERTBANDW: {
      const auto* in = reinterpret_cast<const REBARBANDINFOW*>(lParam);
      if (!in) return FALSE;
      Band b;
      Apply(b, *in);
      // The cast to int makes an index of -1 negative whether it came as 32 or 64 bits. A negative
      // index or one past the end appends the band.
      int at = static_cast<int>(static_cast<INT_PTR>(static_cast<int>(wParam)));
      if (at < 0 || at > static_cast<int>(s->bands.size())) at = static_cast<int>(s->bands.size());
      s->bands.insert(s->bands.begin() + at, std::move(b));
      s->Arrange();
      return TRUE;
    }
    case RB_DELETEBAND: {
      int i = static_cast<int>(wParam);
      if (!s->Valid(i)) return FALSE;
      s->bands.erase(s->bands.begin() + i);
      s->Arrange();
      return TRUE;
    }
    case RB_SETBANDINFOW: {
      int i = static_cast<int>(wParam);
      const auto* in = reinterpret_cast<const REBARBANDINFOW*>(lParam);
      if (!s->Valid(i) || !in) return FALSE;
      Apply(s->bands[static_cast<size_t>(i)], *in);
      s->Arrange();
      return TRUE;
    }
    case RB_GETBANDINFOW: {
      int i = static_cast<int>(wParam);
      auto* out = reinterpret_cast<REBARBANDINFOW*>(lParam);
      if (!s->Valid(i) || !out) return FALSE;
      Read(s->bands[static_cast<size_t>(i)], out);
      return TRUE;
    }
    case RB_GETBANDCOUNT:
      return static_cast<LRESULT>(s->bands.size());
    case RB_GETROWCOUNT:
      return s->Rows();
    case RB_GETROWHEIGHT: {
      int i = static_cast<int>(wParam);
      // The number is a band's index, not a row's, and the answer is the height of the row that
      // band lies in, or 0 for a hidden band.
      if (!s->Valid(i)) return 0;
      RECT r = s->Layout()[static_cast<size_t>(i)].rc;
      return r.bottom - r.top;
    }
    case RB_GETBARHEIGHT:
      return s->Height();
    case RB_IDTOINDEX:
      // Ids need not be unique; the first band that has the id is found.
      for (size_t i = 0; i < s->bands.size(); ++i)
        if (s->bands[i].info.wID == static_cast<UINT>(wParam)) return static_cast<LRESULT>(i);
      return -1;
    case RB_GETRECT: {
      int i = static_cast<int>(wParam);
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (!s->Valid(i) || !rc) return FALSE;
      *rc = s->Layout()[static_cast<size_t>(i)].rc;
      return TRUE;
    }
    case RB_GETBANDBORDERS: {
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (!s->Valid(static_cast<int>(wParam)) || !rc) return 0;
      *rc = RECT{s->Gripper(s->bands[wParam]), kBandPad / 2, 0, kBandPad / 2};
      return 0;
    }
    case RB_MOVEBAND:
      // Unlike a drop with the mouse, this leaves the RBBS_BREAK flags on their bands, so a band
      // that starts a row takes its break along.
      if (!Move(*s, static_cast<int>(wParam), static_cast<int>(lParam))) return FALSE;
      s->Arrange();
      return TRUE;
    case RB_SHOWBAND: {
      int i = static_cast<int>(wParam);
      if (!s->Valid(i)) return FALSE;
      UINT& st = s->bands[static_cast<size_t>(i)].info.fStyle;
      st = lParam ? (st & ~RBBS_HIDDEN) : (st | RBBS_HIDDEN);
      s->Arrange();
      return TRUE;
    }
    case RB_PUSHCHEVRON:
      PushChevron(*s, static_cast<int>(wParam), lParam);
      return 0;
    case RB_MAXIMIZEBAND:
    case RB_MINIMIZEBAND:
      return 0;
    case RB_SIZETORECT:
      s->Arrange();
      return TRUE;
    case WM_LBUTTONDOWN: {
      POINT pt = PointOf(lParam);
      std::vector<ReBarState::Placed> placed = s->Layout();
      for (size_t i = 0; i < placed.size(); ++i)
        if (!s->Hidden(s->bands[i]) && PtIn(placed[i].chevron, pt)) {
          // Nothing may touch the state after this call, as the parent's answer may have destroyed
          // the bar; hence the immediate return.
          PushChevron(*s, static_cast<int>(i), 0);
          return 0;
        }
      for (size_t i = 0; i < placed.size(); ++i) {
        const RECT& r = placed[i].rc;
        if (s->Hidden(s->bands[i]) || !s->Gripper(s->bands[i])) continue;
        if (PtIn(RECT{r.left, r.top, r.left + kGripper, r.bottom}, pt)) {
          NMHDR hdr{};
          if (Notify(hwnd, &hdr, RBN_BEGINDRAG)) return 0;  // the parent refused
          // Nothing moves while the button is held. The order changes in Drop when the button goes
          // up, and the capture brings that message here even from outside the bar.
          s->drag = static_cast<int>(i);
          SetCapture(hwnd);
          return 0;
        }
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (s->drag >= 0) Drop(*s, PointOf(lParam));
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture to another window cancels the drag, so a later button release moves
      // nothing.
      s->drag = -1;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace kel::win::controls
