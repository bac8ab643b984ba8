// The toolbar ("ToolbarWindow32"; see BarCtrls.h): buttons with states, styles,
// images from bitmap strips or image lists and labels, their layout, and the clicks
// that become WM_COMMAND, TBN_DROPDOWN and check toggles.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/win/controls/BarCtrls.h"
#include "platform/win/controls/ControlBase.h"

namespace kel::win::controls {
namespace {

// Added to the button's width by Width and cut off its right end again by ArrowRect, so the arrow
// never covers the label's share.
constexpr int kArrowWidth = 14;
constexpr int kTextHeight = 16;
constexpr int kSeparatorWidth = 8;

// When the label came as text, tb.iString is -1 and text holds a copy; otherwise iString may index
// the bar's strings. Label decides between the two.
struct Button {
  TBBUTTON tb{};
  std::u16string text;  // a label given as text (iString not an index)
};

// pressed, hot and mark.iButton are positions in buttons, while most messages name a button by its
// command id, which IndexOf turns into a position. Rectangles are not stored: Layout works them
// out whenever they are needed.
struct ToolBarState : ControlState {
  std::vector<Button> buttons;
  // Only ever appended to, so an index handed out by TB_ADDSTRINGW keeps naming the same text.
  std::vector<std::u16string> strings;
  // Each bitmap with the number of images it adds. A null bitmap still counts, so the image
  // indices of later strips stay right.
  std::vector<std::pair<HBITMAP, int>> strips;
  // The sum of the counts in strips, and so the index the next strip's first image will get.
  int images = 0;
  SIZE bitmap{16, 15};
  // With the default bitmap of 16 by 15 and no size set, a button is 23 wide and 22 high.
  SIZE button{0, 0};  // 0: from the bitmap size
  DWORD exStyle = 0;
  HIMAGELIST imageList = nullptr, hotList = nullptr, disabledList = nullptr;
  HWND notify = nullptr;  // TB_SETPARENT; else the parent
  HWND tips = nullptr;
  int pressed = -1;        // the button held down by the mouse
  // Where the pointer was at the last move during a press, so that only crossing the button's edge
  // changes its look.
  bool pressedInside = false;
  bool draggedOut = false;  // TBN_DRAGOUT told for this press
  int hot = -1;
  // A request for WM_MOUSELEAVE is used up when that message comes, so the flag is cleared there
  // and the next move asks again.
  bool tracking = false;
  TBINSERTMARK mark{-1, 0};  // TB_SETINSERTMARK
  // The labels' measured widths by text: every layout (a hit, a button's rectangle,
  // the bar's size) asks for the width of every button. Forgotten when the fonts may
  // have changed.
  mutable std::unordered_map<std::u16string, int> labelWidths;

  HWND Owner() const { return notify ? notify : Parent(); }
  int ButtonW() const { return button.cx > 0 ? button.cx : bitmap.cx + 7; }
  int ButtonH() const { return button.cy > 0 ? button.cy : bitmap.cy + 7; }
  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(buttons.size()); }
  // If several buttons share a command id, the first one answers for all of them.
  int IndexOf(int command) const {
    for (size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i].tb.idCommand == command) return static_cast<int>(i);
    return -1;
  }
  std::u16string Label(const Button& b) const {
    // The button's own text wins. An iString outside the list, such as the -1 of a button without
    // a label, gives an empty label.
    if (!b.text.empty()) return b.text;
    INT_PTR s = b.tb.iString;
    if (s >= 0 && s < static_cast<INT_PTR>(strings.size())) return strings[static_cast<size_t>(s)];
    return std::u16string();
  }
  bool HasArrow(const Button& b) const {
    // A whole-dropdown button has an arrow under any extended style; a split button has one only
    // when TBSTYLE_EX_DRAWDDARROWS asks for it.
    return (b.tb.fsStyle & BTNS_WHOLEDROPDOWN) ||
           ((b.tb.fsStyle & BTNS_DROPDOWN) && (exStyle & TBSTYLE_EX_DRAWDDARROWS));
  }
  int LabelWidth(const std::u16string& label) const {
    const auto known = labelWidths.find(label);
    if (known != labelWidths.end()) return known->second;
    bool measured = false;
    const int w = TextWidth(hwnd, label, &measured);
    if (measured) labelWidths.emplace(label, w);
    return w;
  }
  int Width(const Button& b) const {
    // A separator has no image, so its iBitmap serves as its width, with a default for 0 or less.
    if (b.tb.fsStyle & BTNS_SEP) return b.tb.iBitmap > 0 ? b.tb.iBitmap : kSeparatorWidth;
    std::u16string label = Label(b);
    bool list = (Style() & TBSTYLE_LIST) != 0;
    int w = ButtonW();
    if (!label.empty()) {
      // With the default sizes and a text 40 wide, a list-style button is 16 + 7 + 40 = 63 wide,
      // its label beside the image. In the other style the label lies below, so the width is the
      // larger of 23 and 46.
      int tw = LabelWidth(label);
      if (list)
        w = (b.tb.fsStyle & BTNS_AUTOSIZE) ? bitmap.cx + 7 + tw : std::max(w, bitmap.cx + 7 + tw);
      else
        w = std::max(w, tw + 6);
    } else if (b.tb.fsStyle & BTNS_AUTOSIZE) {
      // An autosized button without a label ignores a wider size set by TB_SETBUTTONSIZE and fits
      // its image.
      w = bitmap.cx + 7;
    }
    if (HasArrow(b)) w += kArrowWidth;
    return w;
  }
  int RowHeight() const {
    bool labels = false;
    for (const Button& b : buttons)
      if (!(b.tb.fsStyle & BTNS_SEP) && !Label(b).empty()) labels = true;
    // One label anywhere raises every row, here from 22 to 38, so all buttons stay equally high.
    // In the list style labels sit beside the images and add nothing.
    return ButtonH() + (labels && !(Style() & TBSTYLE_LIST) ? kTextHeight : 0);
  }
  // The rectangles of every button, left to right in rows; hidden ones empty.
  std::vector<RECT> Layout() const {
    std::vector<RECT> out(buttons.size(), RECT{0, 0, 0, 0});
    int x = 0, y = 0, h = RowHeight();
    bool wrap = (Style() & TBSTYLE_WRAPABLE) != 0;
    int limit = cx();
    for (size_t i = 0; i < buttons.size(); ++i) {
      const Button& b = buttons[i];
      if (b.tb.fsState & TBSTATE_HIDDEN) continue;
      int w = Width(b);
      // A button wraps only if something stands before it, so one wider than the bar does not
      // leave an empty row above it. In a bar 60 wide with buttons of 23, the third would end at
      // 69 and starts a new row. Separators are not moved down.
      if (wrap && x > 0 && x + w > limit && !(b.tb.fsStyle & BTNS_SEP)) {
        x = 0;
        y += h;
      }
      out[i] = RECT{x, y, x + w, y + h};
      x += w;
      // This state ends the row after its button, whether or not the bar wraps by itself. On a
      // hidden button it has no effect, since such a button was skipped above.
      if (b.tb.fsState & TBSTATE_WRAP) {
        x = 0;
        y += h;
      }
    }
    return out;
  }
  RECT ArrowRect(size_t i, const RECT& rc) const {
    // A whole-dropdown button has no separate arrow zone, as a click anywhere on it opens the
    // menu; the empty rectangle says so.
    if (!HasArrow(buttons[i]) || (buttons[i].tb.fsStyle & BTNS_WHOLEDROPDOWN)) return RECT{0, 0, 0, 0};
    return RECT{rc.right - kArrowWidth, rc.top, rc.right, rc.bottom};
  }
  // Separators and disabled buttons are found too, so callers that must not act on them check the
  // style or state themselves.
  int HitTest(POINT pt) const {
    std::vector<RECT> rcs = Layout();
    for (size_t i = 0; i < rcs.size(); ++i)
      if (PtIn(rcs[i], pt)) return static_cast<int>(i);
    return -1;
  }
  // The insert mark for a point: the button under it and the half it lies in, else the
  // nearest visible button (by its middle, in the point's row when there is one) on
  // the background.
  bool InsertMarkAt(POINT pt, TBINSERTMARK* mark) const {
    std::vector<RECT> rcs = Layout();
    // If no button is visible, the mark keeps this -1.
    mark->iButton = -1;
    mark->dwFlags = TBIMHT_BACKGROUND;
    long best = -1;
    for (size_t i = 0; i < rcs.size(); ++i) {
      const RECT& rc = rcs[i];
      if (rc.right <= rc.left) continue;
      const long middle = (rc.left + rc.right) / 2;
      const DWORD after = pt.x >= middle ? TBIMHT_AFTER : 0;
      if (PtIn(rc, pt)) {
        mark->iButton = static_cast<int>(i);
        mark->dwFlags = after;
        return true;
      }
      const bool row = pt.y >= rc.top && pt.y < rc.bottom;
      // The added 2^20 puts buttons in the point's row ahead of other rows: one 300 pixels away in
      // the same row scores 300, one straight above scores 1048576. On a tie the earlier button is
      // kept.
      const long distance = (row ? 0 : 1L << 20) + std::abs(pt.x - middle);
      if (best < 0 || distance < best) {
        best = distance;
        mark->iButton = static_cast<int>(i);
        mark->dwFlags = TBIMHT_BACKGROUND | after;
      }
    }
    // The mark is filled in even though the answer is false: it names the nearest button and
    // carries TBIMHT_BACKGROUND.
    return false;
  }
  // The bar of the insert mark: two pixels on the edge of its button.
  RECT InsertMarkRect() const {
    if (!Valid(mark.iButton)) return RECT{0, 0, 0, 0};
    RECT rc = Layout()[static_cast<size_t>(mark.iButton)];
    if (rc.right <= rc.left) return RECT{0, 0, 0, 0};
    // The bar straddles the edge: for a button from 23 to 46 it covers 22 to 24 before it or 45 to
    // 47 after it. Before a button at 0 it would start at -1, so it is moved to 0.
    const LONG x = std::max<LONG>(0, (mark.dwFlags & TBIMHT_AFTER) ? rc.right - 1 : rc.left - 1);
    return RECT{x, rc.top, x + 2, rc.bottom};
  }
  void Tell() const { Emit(StoreEvent::Reset); }
};

// An iString with anything above its low 16 bits is a pointer to text; smaller values are indices.
// The value -1 also has high bits but means no string, so it is excluded.
bool IsTextPointer(INT_PTR s) { return (static_cast<uintptr_t>(s) >> 16) != 0 && s != -1; }

Button FromTb(const TBBUTTON& tb) {
  Button b;
  b.tb = tb;
  // The text is copied, so the program may free its buffer once the message returns. Setting
  // iString to -1 keeps Label from taking the pointer for an index, even when the text is empty.
  if (IsTextPointer(tb.iString)) {
    b.text = TextOf(reinterpret_cast<LPCWSTR>(tb.iString));
    b.tb.iString = -1;
  }
  return b;
}

// Unchecks the other buttons of a check group (the run of BTNS_GROUP buttons around i).
void UncheckGroup(ToolBarState& s, size_t i) {
  auto inGroup = [&](size_t k) {
    BYTE st = s.buttons[k].tb.fsStyle;
    return (st & BTNS_GROUP) && (st & BTNS_CHECK) && !(st & BTNS_SEP);
  };
  // k is lowered before the button is looked at, so the walk begins at i - 1 and ends at 0 without
  // running below it. In a group at 2, 3 and 4 with i at 3, buttons 2 and 4 are cleared; i itself
  // is left alone.
  for (size_t k = i; k-- > 0 && inGroup(k);) s.buttons[k].tb.fsState &= static_cast<BYTE>(~TBSTATE_CHECKED);
  for (size_t k = i + 1; k < s.buttons.size() && inGroup(k); ++k)
    s.buttons[k].tb.fsState &= static_cast<BYTE>(~TBSTATE_CHECKED);
}

// Sets or clears a state bit of the button with the command id.
LRESULT SetStateBit(ToolBarState& s, WPARAM command, BYTE bit, bool on) {
  int i = s.IndexOf(static_cast<int>(command));
  if (i < 0) return FALSE;
  BYTE& st = s.buttons[static_cast<size_t>(i)].tb.fsState;
  BYTE old = st;
  st = on ? static_cast<BYTE>(st | bit) : static_cast<BYTE>(st & ~bit);
  if (bit == TBSTATE_CHECKED && on) UncheckGroup(s, static_cast<size_t>(i));
  // Nothing is announced when the bit already had the asked value, yet the answer is still TRUE
  // because the button exists.
  if (st != old) s.Tell();
  return TRUE;
}

LRESULT StateBit(const ToolBarState& s, WPARAM command, BYTE bit) {
  int i = s.IndexOf(static_cast<int>(command));
  // An unknown command answers -1, which differs from FALSE; a caller that only tests for nonzero
  // would take it for set.
  if (i < 0) return -1;
  return (s.buttons[static_cast<size_t>(i)].tb.fsState & bit) ? TRUE : FALSE;
}

LRESULT AddStrings(ToolBarState& s, WPARAM wParam, LPARAM lParam) {
  if (wParam) return -1;  // strings from a module's string table: none are kept there
  auto* p = reinterpret_cast<LPCWSTR>(lParam);
  if (!p) return -1;
  // The answer is the index of the first text added: with 3 strings present, a list of Open and
  // Save returns 3, and the texts become 3 and 4.
  LRESULT first = static_cast<LRESULT>(s.strings.size());
  // A list of texts, each ended by a zero, the list by an empty text; a list that
  // starts with its end adds one empty text (programs add "" to have a blank label).
  if (!*p) {
    s.strings.emplace_back();
    return first;
  }
  while (*p) {
    std::u16string t(p);
    // Skips the text and its ending zero. After the last text this lands on the second zero, which
    // ends the loop.
    p += t.size() + 1;
    s.strings.push_back(std::move(t));
  }
  return first;
}

void DropDown(ToolBarState& s, size_t i, const RECT& rc) {
  NMTOOLBARW nm{};
  nm.iItem = s.buttons[i].tb.idCommand;
  nm.tbButton = s.buttons[i].tb;
  nm.rcButton = rc;
  nm.hdr.hwndFrom = s.hwnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(s.Id());
  nm.hdr.code = TBN_DROPDOWN;
  // The button looks pressed for as long as the owner handles the notification, which may be as
  // long as its menu stays open.
  s.buttons[i].tb.fsState |= TBSTATE_PRESSED;
  s.Tell();
  if (HWND owner = s.Owner()) SendMessageW(owner, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
  // The owner may have removed buttons while it answered, so the index is checked again.
  if (s.Valid(static_cast<int>(i))) s.buttons[i].tb.fsState &= static_cast<BYTE>(~TBSTATE_PRESSED);
  s.Tell();
}

void OnButtonDown(ToolBarState& s, POINT pt) {
  int i = s.HitTest(pt);
  if (i < 0) return;
  const Button& b = s.buttons[static_cast<size_t>(i)];
  if ((b.tb.fsStyle & BTNS_SEP) || !(b.tb.fsState & TBSTATE_ENABLED)) return;
  RECT rc = s.Layout()[static_cast<size_t>(i)];
  RECT arrow = s.ArrowRect(static_cast<size_t>(i), rc);
  // A split button without drawn arrows opens its menu from anywhere. With them only the arrow
  // zone does: on a button from 0 to 37 that is 23 to 37, and the rest is an ordinary click.
  bool whole = (b.tb.fsStyle & BTNS_WHOLEDROPDOWN) ||
               ((b.tb.fsStyle & BTNS_DROPDOWN) && !(s.exStyle & TBSTYLE_EX_DRAWDDARROWS));
  if (whole || PtIn(arrow, pt)) {
    DropDown(s, static_cast<size_t>(i), rc);
    return;
  }
  s.pressed = i;
  s.pressedInside = true;
  s.draggedOut = false;
  s.buttons[static_cast<size_t>(i)].tb.fsState |= TBSTATE_PRESSED;
  // With the capture the move and release come here even when the pointer has left the bar.
  // WM_COMMAND waits for that release.
  SetCapture(s.hwnd);
  s.Tell();
}

// The pointer left the held button for the first time: the owner may drag the button
// away (TBN_DRAGOUT). A drag it ran ended the press: the button went up during it.
void DragOut(ToolBarState& s) {
  // Set before the owner is asked, so moves that arrive while it handles the message do not send
  // TBN_DRAGOUT again.
  s.draggedOut = true;
  NMTOOLBARW nm{};
  nm.iItem = s.buttons[static_cast<size_t>(s.pressed)].tb.idCommand;
  nm.tbButton = s.buttons[static_cast<size_t>(s.pressed)].tb;
  nm.hdr.hwndFrom = s.hwnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(s.Id());
  nm.hdr.code = TBN_DRAGOUT;
  HWND owner = s.Owner();
  if (!owner) return;
  SendMessageW(owner, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
  // If the capture is gone but the press is still on record, the press is ended here. When
  // WM_CAPTURECHANGED has already cleared it, pressed is -1 and nothing is left to do.
  if (s.pressed >= 0 && GetCapture() != s.hwnd) {
    if (s.Valid(s.pressed)) s.buttons[static_cast<size_t>(s.pressed)].tb.fsState &= static_cast<BYTE>(~TBSTATE_PRESSED);
    s.pressed = -1;
    s.Tell();
  }
}

void OnButtonUp(ToolBarState& s, POINT pt) {
  // Also passes over the release that follows a click on a dropdown, as that click never set
  // pressed.
  if (s.pressed < 0) return;
  int i = s.pressed;
  // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED would otherwise treat this ordinary
  // release as a lost press.
  s.pressed = -1;
  if (GetCapture() == s.hwnd) ReleaseCapture();
  if (!s.Valid(i)) return;
  Button& b = s.buttons[static_cast<size_t>(i)];
  b.tb.fsState &= static_cast<BYTE>(~TBSTATE_PRESSED);
  bool inside = s.HitTest(pt) == i;
  // The check changes before WM_COMMAND is sent, so an owner asking TB_ISBUTTONCHECKED in its
  // handler gets the new state. In a group a click on the checked button leaves it checked;
  // outside a group it toggles.
  if (inside && (b.tb.fsStyle & BTNS_CHECK)) {
    bool group = (b.tb.fsStyle & BTNS_GROUP) != 0;
    if (group) {
      b.tb.fsState |= TBSTATE_CHECKED;
      UncheckGroup(s, static_cast<size_t>(i));
    } else {
      b.tb.fsState ^= TBSTATE_CHECKED;
    }
  }
  s.Tell();
  if (inside) {
    HWND owner = s.Owner();
    if (owner)
      SendMessageW(owner, WM_COMMAND, MAKEWPARAM(b.tb.idCommand, 0 /* BN_CLICKED */), reinterpret_cast<LPARAM>(s.hwnd));
  }
}

void SetHot(ToolBarState& s, int i) {
  if (i == s.hot) return;
  NMTBHOTITEM nm{};
  // An id of 0 stands for no button on either side of the change.
  nm.idOld = s.Valid(s.hot) ? s.buttons[static_cast<size_t>(s.hot)].tb.idCommand : 0;
  nm.idNew = s.Valid(i) ? s.buttons[static_cast<size_t>(i)].tb.idCommand : 0;
  nm.dwFlags = i < 0 ? 0x20 /* HICF_LEAVING */ : 0x01 /* HICF_MOUSE */;
  nm.hdr.hwndFrom = s.hwnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(s.Id());
  nm.hdr.code = TBN_HOTITEMCHANGE;
  if (HWND owner = s.Owner())
    if (SendMessageW(owner, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm))) return;
  // Reached only if the owner did not refuse with a nonzero answer; after a refusal the old button
  // stays hot.
  s.hot = i;
  s.Tell();
}

LRESULT GetInfo(const ToolBarState& s, WPARAM wParam, TBBUTTONINFOW* info) {
  if (!info) return -1;
  // TBIF_BYINDEX decides whether wParam is a position or a command id. The position is the answer
  // in both cases, and -1 means not found.
  int i = (info->dwMask & TBIF_BYINDEX) ? static_cast<int>(wParam) : s.IndexOf(static_cast<int>(wParam));
  if (!s.Valid(i)) return -1;
  const Button& b = s.buttons[static_cast<size_t>(i)];
  if (info->dwMask & TBIF_COMMAND) info->idCommand = b.tb.idCommand;
  if (info->dwMask & TBIF_IMAGE) info->iImage = b.tb.iBitmap;
  if (info->dwMask & TBIF_STATE) info->fsState = b.tb.fsState;
  if (info->dwMask & TBIF_STYLE) info->fsStyle = b.tb.fsStyle;
  if (info->dwMask & TBIF_LPARAM) info->lParam = b.tb.dwData;
  // The width is the one the layout uses, with label and arrow, and not a value set earlier.
  if (info->dwMask & TBIF_SIZE) info->cx = static_cast<WORD>(s.Width(b));
  if (info->dwMask & TBIF_TEXT) CopyText(s.Label(b), info->pszText, info->cchText);
  return i;
}

LRESULT SetInfo(ToolBarState& s, WPARAM wParam, const TBBUTTONINFOW* info) {
  if (!info) return FALSE;
  int i = (info->dwMask & TBIF_BYINDEX) ? static_cast<int>(wParam) : s.IndexOf(static_cast<int>(wParam));
  if (!s.Valid(i)) return FALSE;
  Button& b = s.buttons[static_cast<size_t>(i)];
  if (info->dwMask & TBIF_COMMAND) b.tb.idCommand = info->idCommand;
  if (info->dwMask & TBIF_IMAGE) b.tb.iBitmap = info->iImage;
  if (info->dwMask & TBIF_STATE) b.tb.fsState = info->fsState;
  // Comes before the size is looked at, so a call that turns a button into a separator and gives
  // its width works in one step.
  if (info->dwMask & TBIF_STYLE) b.tb.fsStyle = info->fsStyle;
  if (info->dwMask & TBIF_LPARAM) b.tb.dwData = info->lParam;
  // A separator's width is its iBitmap; a button's own width is not kept apart.
  if ((info->dwMask & TBIF_SIZE) && (b.tb.fsStyle & BTNS_SEP)) b.tb.iBitmap = info->cx;
  if (info->dwMask & TBIF_TEXT) {
    b.text = TextOf(info->pszText);
    // Without this, setting an empty text would make Label fall back to the old string from the
    // list.
    b.tb.iString = -1;
  }
  s.Tell();
  return TRUE;
}

// Sizes the bar to its parent's width and its rows' height, unless it keeps its size.
void AutoSize(ToolBarState& s) {
  LONG style = s.Style();
  HWND parent = s.Parent();
  if (!parent || (style & (CCS_NORESIZE | CCS_NOPARENTALIGN))) return;
  RECT pc{};
  GetClientRect(parent, &pc);
  // Starting from one row keeps a bar without buttons one row high.
  int bottom = s.RowHeight();
  for (const RECT& r : s.Layout()) bottom = std::max(bottom, static_cast<int>(r.bottom));
  SetWindowPos(s.hwnd, nullptr, 0, 0, pc.right, bottom, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

}  // namespace

bool GetToolBarView(HWND toolBar, ToolBarView* view) {
  auto* s = StateOf<ToolBarState>(toolBar);
  if (!s || !view) return false;
  view->images = s->imageList;
  view->disabledImages = s->disabledList;
  view->strips = s->strips;
  view->bitmap = s->bitmap;
  view->list = (s->Style() & TBSTYLE_LIST) != 0;
  view->buttons.clear();
  std::vector<RECT> rcs = s->Layout();
  for (size_t i = 0; i < s->buttons.size(); ++i) {
    const Button& b = s->buttons[i];
    // Skipped buttons make positions in the view differ from those in the bar, so the hot button
    // is matched by its index i.
    if (b.tb.fsState & TBSTATE_HIDDEN) continue;
    ToolButtonView v;
    v.rc = rcs[i];
    v.arrow = s->ArrowRect(i, rcs[i]);
    v.command = b.tb.idCommand;
    v.image = b.tb.iBitmap;
    v.state = b.tb.fsState;
    v.style = b.tb.fsStyle;
    v.hot = static_cast<int>(i) == s->hot;
    v.text = s->Label(b);
    view->buttons.push_back(std::move(v));
  }
  view->insertMark = s->InsertMarkRect();
  return true;
}

int ToolBarFullWidth(HWND toolBar) {
  auto* s = StateOf<ToolBarState>(toolBar);
  // A window that is not a toolbar gives -1, which a rebar band takes as no known width and so
  // shows no chevron.
  if (!s) return -1;
  int width = 0;
  for (const RECT& r : s->Layout()) width = std::max(width, static_cast<int>(r.right));
  return width;
}

int ToolBarFittingWidth(HWND toolBar, int room) {
  auto* s = StateOf<ToolBarState>(toolBar);
  if (!s) return room;
  int width = 0;
  for (const RECT& r : s->Layout()) {
    if (r.right <= r.left) continue;  // hidden
    // Stops at the first button that does not fit whole: with three buttons of 23 and a room of 60
    // the answer is 46.
    if (r.right > room) break;
    width = std::max(width, static_cast<int>(r.right));
  }
  return width;
}

// Every button is a tool of the toolbar's tooltip, its text asked for when shown, over
// the button's place now (buttons move as others are added, removed or relabelled).
void SyncTips(ToolBarState& s) {
  if (!s.tips) return;
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = 0;
  ti.hwnd = s.hwnd;
  // The tooltip asks for the text with a notification to the toolbar, which ToolBarProc passes on
  // to the owner.
  ti.lpszText = LPSTR_TEXTCALLBACKW;
  const std::vector<RECT> rcs = s.Layout();
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    if (s.buttons[i].tb.fsStyle & BTNS_SEP) continue;
    // Tools are known by command id, so buttons with the same id share one tool.
    ti.uId = static_cast<UINT_PTR>(s.buttons[i].tb.idCommand);
    ti.rect = rcs[i];
    // Adding is tried first; if the tooltip refuses, the tool is taken to be there already and
    // only its rectangle is updated.
    if (!SendMessageW(s.tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)))
      SendMessageW(s.tips, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
  }
}

// The pointer's messages go on to the tooltip, as the common toolbar relays them: it
// shows a button's tip after the pointer rested on it and hides it on a click.
void RelayToTips(ToolBarState& s, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!s.tips) return;
  // The rectangles are refreshed before the move is relayed, so the tooltip looks for the button
  // under the pointer in its present place.
  if (msg == WM_MOUSEMOVE) SyncTips(s);
  MSG m{};
  m.hwnd = s.hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  POINT screen = PointOf(lParam);
  ClientToScreen(s.hwnd, &screen);
  // A MSG holds its point in screen coordinates, while lParam carries client ones, hence the
  // conversion.
  m.pt = screen;
  SendMessageW(s.tips, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

LRESULT CALLBACK ToolBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  auto* s = ControlStateFor<ToolBarState>(hwnd, msg, wParam, lParam, TOOLBARCLASSNAMEW, &result);
  if (!s) return result;
  CommonMessage(*s, msg, wParam, lParam);
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSELEAVE:
      // Comes before the bar's own handling, so the tooltip learns of a click before OnButtonDown
      // lets the owner open a menu.
      RelayToTips(*s, msg, wParam, lParam);
      break;
    default:
      break;
  }
  switch (msg) {
    case WM_CREATE:
      if (s->Style() & TBSTYLE_TOOLTIPS) {
        s->tips = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, 0, 0, 0, 0, 0, hwnd, nullptr, nullptr, nullptr);
      }
      return 0;
    case WM_DESTROY:
      // The tooltip may already have been destroyed by someone else, so the handle is tested
      // first.
      if (s->tips && IsWindow(s->tips)) DestroyWindow(s->tips);
      s->tips = nullptr;
      break;
    case WM_NOTIFY: {
      // The tooltip's requests go on to the toolbar's owner.
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr && hdr->hwndFrom == s->tips && s->Owner()) return SendMessageW(s->Owner(), WM_NOTIFY, wParam, lParam);
      return 0;
    }
    case TB_BUTTONSTRUCTSIZE:
      return 0;  // the structure is this platform's TBBUTTON whatever size is named
    case TB_SETBITMAPSIZE:
      s->bitmap = SIZE{LOWORD(lParam), HIWORD(lParam)};
      s->Tell();
      return TRUE;
    case TB_SETBUTTONSIZE:
      s->button = SIZE{LOWORD(lParam), HIWORD(lParam)};
      s->Tell();
      return TRUE;
    case TB_GETBUTTONSIZE:
      return MAKELONG(s->ButtonW(), s->ButtonH());
    case TB_SETEXTENDEDSTYLE: {
      DWORD old = s->exStyle;
      s->exStyle = static_cast<DWORD>(lParam);
      s->Tell();
      return old;
    }
    case TB_GETEXTENDEDSTYLE:
      return s->exStyle;
    case TB_SETSTYLE:
      SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(lParam));
      s->Tell();
      return 0;
    case TB_GETSTYLE:
      return s->Style();
    case TB_SETIMAGELIST: {
      // The old list goes back to the caller and is not destroyed here; the bar merely holds the
      // handles it is given.
      HIMAGELIST old = std::exchange(s->imageList, reinterpret_cast<HIMAGELIST>(lParam));
      s->Tell();
      return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(s->imageList);
    case TB_SETHOTIMAGELIST:
      return reinterpret_cast<LRESULT>(std::exchange(s->hotList, reinterpret_cast<HIMAGELIST>(lParam)));
    case TB_GETHOTIMAGELIST:
      return reinterpret_cast<LRESULT>(s->hotList);
    case TB_SETDISABLEDIMAGELIST: {
      HIMAGELIST old = std::exchange(s->disabledList, reinterpret_cast<HIMAGELIST>(lParam));
      s->Tell();
      return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETDISABLEDIMAGELIST:
      return reinterpret_cast<LRESULT>(s->disabledList);
    case TB_ADDBITMAP: {
      const auto* ab = reinterpret_cast<const TBADDBITMAP*>(lParam);
      int count = static_cast<int>(wParam);
      if (!ab || count <= 0) return -1;
      // A bitmap handle (hInst NULL) is shown from its strip; the common control's
      // own strips and bitmaps by module id hold no pixels here and only count.
      HBITMAP bmp = ab->hInst ? nullptr : reinterpret_cast<HBITMAP>(ab->nID);
      int first = s->images;
      // After a strip of 15 images, adding one of 4 returns 15 as the index of its first image.
      s->strips.emplace_back(bmp, count);
      s->images += count;
      s->Tell();
      return first;
    }
    case TB_ADDSTRINGW:
      return AddStrings(*s, wParam, lParam);
    case TB_ADDBUTTONSW:
    case TB_INSERTBUTTONW: {
      const auto* tb = reinterpret_cast<const TBBUTTON*>(lParam);
      if (!tb) return FALSE;
      if (msg == TB_ADDBUTTONSW) {
        for (UINT i = 0; i < static_cast<UINT>(wParam); ++i) s->buttons.push_back(FromTb(tb[i]));
      } else {
        // An index past the end, such as -1 turned into a huge unsigned number, appends the
        // button.
        size_t at = std::min(static_cast<size_t>(wParam), s->buttons.size());
        s->buttons.insert(s->buttons.begin() + static_cast<std::ptrdiff_t>(at), FromTb(*tb));
      }
      SyncTips(*s);
      s->Tell();
      return TRUE;
    }
    case TB_DELETEBUTTON: {
      int i = static_cast<int>(wParam);
      if (!s->Valid(i)) return FALSE;
      // Read before the erase, as the command is needed afterwards to find the tooltip's tool.
      const int command = s->buttons[static_cast<size_t>(i)].tb.idCommand;
      s->buttons.erase(s->buttons.begin() + i);
      // The button's tool goes with it, unless another button has the same command.
      if (s->tips && s->IndexOf(command) < 0) {
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = hwnd;
        ti.uId = static_cast<UINT_PTR>(command);
        SendMessageW(s->tips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      }
      if (s->pressed == i) s->pressed = -1;
      s->mark = TBINSERTMARK{-1, 0};  // the mark named a place among the old buttons
      s->hot = -1;
      s->Tell();
      return TRUE;
    }
    case TB_BUTTONCOUNT:
      return static_cast<LRESULT>(s->buttons.size());
    case TB_GETBUTTON: {
      int i = static_cast<int>(wParam);
      auto* out = reinterpret_cast<TBBUTTON*>(lParam);
      if (!s->Valid(i) || !out) return FALSE;
      *out = s->buttons[static_cast<size_t>(i)].tb;
      // The pointer leads into the bar's own copy of the label, so the caller may use it only
      // until the buttons next change.
      if (!s->buttons[static_cast<size_t>(i)].text.empty())
        out->iString = reinterpret_cast<INT_PTR>(s->buttons[static_cast<size_t>(i)].text.c_str());
      return TRUE;
    }
    case TB_COMMANDTOINDEX:
      return s->IndexOf(static_cast<int>(wParam));
    case TB_GETITEMRECT: {
      int i = static_cast<int>(wParam);
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (!s->Valid(i) || !rc) return FALSE;
      // This message refuses a hidden button, while TB_GETRECT, which goes by command id, succeeds
      // with an empty rectangle.
      if (s->buttons[static_cast<size_t>(i)].tb.fsState & TBSTATE_HIDDEN) return FALSE;
      *rc = s->Layout()[static_cast<size_t>(i)];
      return TRUE;
    }
    case TB_GETRECT: {
      int i = s->IndexOf(static_cast<int>(wParam));
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (i < 0 || !rc) return FALSE;
      *rc = s->Layout()[static_cast<size_t>(i)];
      return TRUE;
    }
    case TB_HITTEST: {
      auto* pt = reinterpret_cast<POINT*>(lParam);
      if (!pt) return -1;
      int i = s->HitTest(*pt);
      // A separator is reported as a negative number made from its position: the one at 2 gives
      // -3. A point on no button gives -1.
      return i >= 0 && (s->buttons[static_cast<size_t>(i)].tb.fsStyle & BTNS_SEP) ? -1 - i : i < 0 ? -1 : i;
    }
    case TB_INSERTMARKHITTEST: {
      auto* pt = reinterpret_cast<const POINT*>(wParam);
      auto* mark = reinterpret_cast<TBINSERTMARK*>(lParam);
      if (!pt || !mark) return FALSE;
      return s->InsertMarkAt(*pt, mark) ? TRUE : FALSE;
    }
    case TB_SETINSERTMARK: {
      auto* mark = reinterpret_cast<const TBINSERTMARK*>(lParam);
      // A null pointer or a position without a button removes the mark.
      TBINSERTMARK next = mark && s->Valid(mark->iButton) ? *mark : TBINSERTMARK{-1, 0};
      // A drag may send the same mark over and over; only a real change is announced.
      if (next.iButton != s->mark.iButton || next.dwFlags != s->mark.dwFlags) {
        s->mark = next;
        s->Tell();
      }
      return 0;
    }
    case TB_GETINSERTMARK:
      if (auto* mark = reinterpret_cast<TBINSERTMARK*>(lParam)) *mark = s->mark;
      return 0;
    case TB_GETBUTTONTEXTW: {
      int i = s->IndexOf(static_cast<int>(wParam));
      if (i < 0) return -1;
      std::u16string t = s->Label(s->buttons[static_cast<size_t>(i)]);
      // Without a buffer only the length is returned. A caller that passes one needs room for that
      // length plus the ending zero.
      if (auto* buffer = reinterpret_cast<LPWSTR>(lParam)) {
        std::copy(t.begin(), t.end(), buffer);
        buffer[t.size()] = 0;
      }
      return static_cast<LRESULT>(t.size());
    }
    case TB_GETBUTTONINFOW:
      return GetInfo(*s, wParam, reinterpret_cast<TBBUTTONINFOW*>(lParam));
    case TB_SETBUTTONINFOW:
      return SetInfo(*s, wParam, reinterpret_cast<const TBBUTTONINFOW*>(lParam));
    case TB_SETCMDID:
      if (!s->Valid(static_cast<int>(wParam))) return FALSE;
      s->buttons[wParam].tb.idCommand = static_cast<int>(lParam);
      return TRUE;
    case TB_ENABLEBUTTON:
      return SetStateBit(*s, wParam, TBSTATE_ENABLED, LOWORD(lParam) != 0);
    case TB_CHECKBUTTON:
      return SetStateBit(*s, wParam, TBSTATE_CHECKED, LOWORD(lParam) != 0);
    case TB_PRESSBUTTON:
      return SetStateBit(*s, wParam, TBSTATE_PRESSED, LOWORD(lParam) != 0);
    case TB_HIDEBUTTON:
      return SetStateBit(*s, wParam, TBSTATE_HIDDEN, LOWORD(lParam) != 0);
    case TB_INDETERMINATE:
      return SetStateBit(*s, wParam, TBSTATE_INDETERMINATE, LOWORD(lParam) != 0);
    case TB_MARKBUTTON:
      return SetStateBit(*s, wParam, TBSTATE_MARKED, LOWORD(lParam) != 0);
    case TB_ISBUTTONENABLED:
      return StateBit(*s, wParam, TBSTATE_ENABLED);
    case TB_ISBUTTONCHECKED:
      return StateBit(*s, wParam, TBSTATE_CHECKED);
    case TB_ISBUTTONPRESSED:
      return StateBit(*s, wParam, TBSTATE_PRESSED);
    case TB_ISBUTTONHIDDEN:
      return StateBit(*s, wParam, TBSTATE_HIDDEN);
    case TB_ISBUTTONINDETERMINATE:
      return StateBit(*s, wParam, TBSTATE_INDETERMINATE);
    case TB_SETSTATE: {
      int i = s->IndexOf(static_cast<int>(wParam));
      if (i < 0) return FALSE;
      // Replaces the whole state, unlike the single-bit messages above, so bits left out by the
      // caller are cleared.
      s->buttons[static_cast<size_t>(i)].tb.fsState = static_cast<BYTE>(LOWORD(lParam));
      s->Tell();
      return TRUE;
    }
    case TB_GETSTATE: {
      int i = s->IndexOf(static_cast<int>(wParam));
      return i < 0 ? -1 : s->buttons[static_cast<size_t>(i)].tb.fsState;
    }
    case TB_SETPARENT:
      // Changes only who receives the notifications and commands; the window's place under its
      // parent stays. A null handle sends them to the parent again.
      return reinterpret_cast<LRESULT>(std::exchange(s->notify, reinterpret_cast<HWND>(wParam)));
    case TB_SETTOOLTIPS:
      s->tips = reinterpret_cast<HWND>(wParam);
      return 0;
    case TB_GETTOOLTIPS:
      return reinterpret_cast<LRESULT>(s->tips);
    case TB_GETROWS: {
      int rows = 0, lastTop = -1;
      for (const RECT& r : s->Layout())
        if (r.right > r.left && r.top != lastTop) {
          ++rows;
          lastTop = r.top;
        }
      return std::max(rows, 1);
    }
    case TB_GETMAXSIZE: {
      auto* size = reinterpret_cast<SIZE*>(lParam);
      if (!size) return FALSE;
      size->cx = size->cy = 0;
      for (const RECT& r : s->Layout()) {
        size->cx = std::max(size->cx, r.right);
        size->cy = std::max(size->cy, r.bottom);
      }
      return TRUE;
    }
    case TB_AUTOSIZE:
      AutoSize(*s);
      return 0;
    case TB_GETHOTITEM:
      return s->hot;
    case TB_SETHOTITEM: {
      int old = s->hot;
      // Set directly, so the owner gets no TBN_HOTITEMCHANGE and cannot refuse as it can when the
      // mouse moves. A position without a button clears it.
      s->hot = s->Valid(static_cast<int>(wParam)) ? static_cast<int>(wParam) : -1;
      s->Tell();
      return old;
    }
    case TB_SETMAXTEXTROWS:
    case TB_SETINDENT:
    case TB_SETROWS:
      return TRUE;
    case WM_LBUTTONDOWN:
    // Windows sends this in place of the second button-down of a quick pair, so without it every
    // other fast click would be lost.
    case WM_LBUTTONDBLCLK:
      OnButtonDown(*s, PointOf(lParam));
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(*s, PointOf(lParam));
      return 0;
    case WM_MOUSEMOVE: {
      POINT pt = PointOf(lParam);
      if (s->pressed >= 0) {
        // A held button shows pressed only while the pointer is over it.
        bool inside = s->HitTest(pt) == s->pressed;
        if (inside != s->pressedInside && s->Valid(s->pressed)) {
          s->pressedInside = inside;
          BYTE& st = s->buttons[static_cast<size_t>(s->pressed)].tb.fsState;
          st = inside ? static_cast<BYTE>(st | TBSTATE_PRESSED) : static_cast<BYTE>(st & ~TBSTATE_PRESSED);
          s->Tell();
          // Comes last in this step, because the owner may run a whole drag and change the buttons
          // before the call returns.
          if (!inside && !s->draggedOut) DragOut(*s);
        }
        return 0;
      }
      int i = s->HitTest(pt);
      // Separators cannot be hot, so over one the bar acts as if the pointer were on no button.
      if (i >= 0 && (s->buttons[static_cast<size_t>(i)].tb.fsStyle & BTNS_SEP)) i = -1;
      if (!s->tracking) {
        TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        s->tracking = TrackMouseEvent(&tme) != FALSE;
      }
      SetHot(*s, i);
      return 0;
    }
    case WM_MOUSELEAVE:
      s->tracking = false;
      SetHot(*s, -1);
      return 0;
    case WM_CAPTURECHANGED:
      // Does nothing after an ordinary release, since OnButtonUp has cleared pressed by then; it
      // ends a press whose capture another window took, and no command is sent.
      if (s->pressed >= 0 && s->Valid(s->pressed)) {
        s->buttons[static_cast<size_t>(s->pressed)].tb.fsState &= static_cast<BYTE>(~TBSTATE_PRESSED);
        s->pressed = -1;
        s->Tell();
      }
      return 0;
    case WM_SIZE:
      s->Tell();
      return 0;
    case WM_SETFONT:
    case WM_SETTINGCHANGE:
      // A new font makes the remembered widths wrong. The message then goes on to the default
      // procedure.
      s->labelWidths.clear();
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace kel::win::controls
