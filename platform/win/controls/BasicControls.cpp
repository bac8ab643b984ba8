// The simple system controls (see BasicControls.h).
#include "platform/win/controls/BasicControls.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/shell/ShellInfo.h"
#include "platform/win/UiBackend.h"
#include "platform/win/controls/ControlBase.h"

namespace kel::win::controls {
namespace {

// Implements the window procedures of four simple controls and registers their classes during
// static initialization. Each procedure keeps what the window itself does not hold (check,
// selection, range, image) in a mutex-guarded map keyed by handle, while text and style stay with
// the window. A message changes the map first, then Tell makes the backend, if there is one, read
// the new state through the Get...State functions, and the parent is notified with WM_COMMAND
// where the control has something to report. User edits come back through EditUserChanged and
// EditUserSelected, which store them without telling the widget again. State lives until
// WM_NCDESTROY drops it.
struct ButtonData {
  int check = BST_UNCHECKED;
  bool pushed = false;
  bool focus = false;
};
// Offsets count UTF-16 units in the window text. EM_SETSEL stores them in ascending order, but
// EditUserSelected and EditUserChanged store what they are given, so ReplaceSelection sorts and
// clamps them before use.
struct EditData {
  int selStart = 0;
  int selEnd = 0;
  // Applied by ReplaceSelection only: WM_SETTEXT and EditUserChanged store text of whatever length
  // they receive.
  int limit = 0x7FFFFFFE;
  bool modified = false;
};
// low may be greater than high, so code that limits pos takes the smaller and the larger of the
// two first.
struct ProgressData {
  int low = 0;
  int high = 100;
  int pos = 0;
  int step = 10;
  COLORREF bar = 0xFF000000;  // CLR_DEFAULT
};

// Per-window state of every control, by handle (dropped at WM_NCDESTROY).
template <typename T>
class StateMap {
 public:
  // Returns a copy, so the caller works on a snapshot without holding the lock. An unknown handle
  // gets a default entry here, so even a read adds to the map; a read after Drop would bring the
  // entry back.
  T Get(HWND hwnd) {
    std::lock_guard<std::mutex> lock(m_m);
    return m_map[hwnd];
  }
  // Runs fn on the stored value under the lock, which makes a read and change one step. The mutex
  // is not recursive: fn must not use the same map again, nor send a message whose handler might.
  // Its result is passed on by value.
  template <typename Fn>
  auto Update(HWND hwnd, Fn fn) {
    std::lock_guard<std::mutex> lock(m_m);
    return fn(m_map[hwnd]);
  }
  void Drop(HWND hwnd) {
    std::lock_guard<std::mutex> lock(m_m);
    m_map.erase(hwnd);
  }

 private:
  std::mutex m_m;
  std::unordered_map<HWND, T> m_map;
};

// Allocated once and not deleted, so the map works for messages that arrive during static
// initialization or while the process is shutting down. The other maps are made the same way.
StateMap<ButtonData>& Buttons() {
  static auto* m = new StateMap<ButtonData>;
  return *m;
}
StateMap<EditData>& Edits() {
  static auto* m = new StateMap<EditData>;
  return *m;
}
StateMap<ProgressData>& Progresses() {
  static auto* m = new StateMap<ProgressData>;
  return *m;
}

LONG StyleOf(HWND hwnd) { return GetWindowLongW(hwnd, GWL_STYLE); }

// The height of a line of an edit control in the dialog font.
constexpr int kEditLineHeight = 16;

// Call this after the map's lock is released, since the presenter may read the state back at once.
// Without a backend it does nothing, and the control goes on working from its stored state.
void Tell(HWND hwnd) {
  if (UiBackend* b = BackendOf(hwnd)) b->Changed(hwnd, kChangeState, 0, 0);
}

// Sent, not posted: the parent's handler runs before this returns and may send messages back, so
// the state must be up to date before the call.
void NotifyParent(HWND hwnd, UINT code) {
  HWND parent = GetParent(hwnd);
  if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

// Asks DefWindowProcW directly, so the WM_GETTEXT handler of a subclass is not involved. The
// buffer size counts the terminator but the result does not: for "abc", n is 3, the buffer holds 4
// and got is 3.
std::u16string TextOf(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  int got = static_cast<int>(DefWindowProcW(hwnd, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(s.data())));
  s.resize(static_cast<size_t>(std::max(0, got)));
  return s;
}

// Keeps the text without the notifications WM_SETTEXT sends.
void KeepText(HWND hwnd, const std::u16string& text) {
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The shared tail of the procedures whose presenter kind is fixed. The presenter is attached at
// WM_NCCREATE, before default handling; ButtonProc does this itself because its kind depends on
// the style.
LRESULT Common(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const char16_t* kind) {
  if (msg == WM_NCCREATE && lParam) AttachPresenter(hwnd, kind, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Static.

StateMap<LPARAM>& StaticImages() {
  static auto* m = new StateMap<LPARAM>;
  return *m;
}

// The image a control loaded from its window text, freed with the control.
StateMap<LPARAM>& OwnImages() {
  static auto* m = new StateMap<LPARAM>;
  return *m;
}

// Starts with null hooks, so each use tests its pointer before the call.
StaticImageHooks& ImageHooks() {
  static StaticImageHooks hooks;
  return hooks;
}

bool HoldsImage(LONG style) {
  const LONG type = style & SS_TYPEMASK;
  return type == SS_ICON || type == SS_BITMAP;
}

// A new image: kept, the control takes its size (unless its style keeps the control's
// size), the widget shows it; the image it replaces is returned.
LPARAM SetStaticImage(HWND hwnd, LPARAM image) {
  // Only the swap happens under the lock. SetWindowPos below sends messages to this very control,
  // so it has to run after the lock is released.
  LPARAM old = StaticImages().Update(hwnd, [&](LPARAM& v) { return std::exchange(v, image); });
  const LONG style = StyleOf(hwnd);
  // A null image clears the control but leaves its size alone, and so does an image given to a
  // static that is neither an icon nor a bitmap type.
  if (image && HoldsImage(style) && !(style & (SS_CENTERIMAGE | SS_REALSIZEIMAGE | SS_REALSIZECONTROL))) {
    SIZE size{0, 0};
    if ((style & SS_TYPEMASK) == SS_ICON) {
      kel::shell::IconSource source;
      if (kel::shell::GetIconSource(reinterpret_cast<HICON>(image), &source)) {
        // An icon whose source gives no usable width or height counts as 32 in that direction. If
        // there is no source at all, size stays 0 by 0 and the resize below is skipped.
        size.cx = source.width > 0 ? source.width : 32;
        size.cy = source.height > 0 ? source.height : 32;
      }
    } else if (ImageHooks().bitmapSize) {
      size = ImageHooks().bitmapSize(reinterpret_cast<HANDLE>(image));
    }
    if (size.cx > 0 && size.cy > 0)
      SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Tell(hwnd);
  return old;
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCDESTROY: {
      // The entries go before the image is freed, so GetStaticImage cannot hand out a handle that
      // is already gone. The owned handle is read before its own entry is dropped.
      StaticImages().Drop(hwnd);
      const LPARAM own = OwnImages().Get(hwnd);
      OwnImages().Drop(hwnd);
      // Frees the image loaded at WM_CREATE, even if STM_SETIMAGE has since put another in its
      // place; images set by message are not recorded in OwnImages and are not freed here.
      if (own && ImageHooks().free)
        ImageHooks().free(reinterpret_cast<HANDLE>(own), (StyleOf(hwnd) & SS_TYPEMASK) == SS_ICON);
      break;
    }
    case WM_CREATE: {
      // The image the window text names, as a template's ICON or bitmap control has it;
      // the control frees it when it goes.
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      const LONG style = StyleOf(hwnd);
      if (cs && HoldsImage(style) && cs->lpszName && *cs->lpszName && ImageHooks().load) {
        if (HANDLE image = ImageHooks().load(cs->hInstance, cs->lpszName, (style & SS_TYPEMASK) == SS_ICON)) {
          // Ownership is recorded apart from the shown image, because SetStaticImage changes only
          // the latter.
          OwnImages().Update(hwnd, [&](LPARAM& v) { v = reinterpret_cast<LPARAM>(image); });
          SetStaticImage(hwnd, reinterpret_cast<LPARAM>(image));
        }
      }
      break;
    }
    case STM_SETICON:
    case STM_SETIMAGE:
      // STM_SETICON carries its handle in wParam, STM_SETIMAGE in lParam. Both return the previous
      // image, or 0 if there was none.
      return SetStaticImage(hwnd, msg == STM_SETICON ? static_cast<LPARAM>(wParam) : lParam);
    case STM_GETICON:
    case STM_GETIMAGE:
      return StaticImages().Get(hwnd);
    case WM_NCHITTEST:
      // Without SS_NOTIFY the control lets the pointer through to what lies beneath, so a label
      // does not swallow clicks meant for a window behind it.
      return (StyleOf(hwnd) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONUP:
      if (StyleOf(hwnd) & SS_NOTIFY) NotifyParent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (StyleOf(hwnd) & SS_NOTIFY) NotifyParent(hwnd, STN_DBLCLK);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    default:
      break;
  }
  return Common(hwnd, msg, wParam, lParam, WC_STATICW);
}

// ---------------------------------------------------------------------------
// Button.

LONG KindOf(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }

bool IsRadio(LONG kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool IsCheck(LONG kind) {
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}

void SetCheck(HWND hwnd, int check) {
  Buttons().Update(hwnd, [&](ButtonData& d) { d.check = check; });
  Tell(hwnd);
}

// A click: automatic kinds change their check first, then the parent hears of it.
void Click(HWND hwnd) {
  const LONG kind = KindOf(hwnd);
  const int check = Buttons().Get(hwnd).check;
  if (kind == BS_AUTOCHECKBOX) SetCheck(hwnd, check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
  // Cycles unchecked, checked, indeterminate: 0 to 1, 1 to 2, and 2 back to 0 by the remainder.
  if (kind == BS_AUTO3STATE) SetCheck(hwnd, (check + 1) % 3);
  if (kind == BS_AUTORADIOBUTTON) {
    // The other automatic radio buttons of the group (up to the next WS_GROUP) go off.
    HWND parent = GetParent(hwnd);
    HWND first = hwnd;
    // Walks back to the sibling that carries WS_GROUP, or to the first sibling if none does. With
    // A (WS_GROUP), B, C and D (WS_GROUP), a click on C makes A the first.
    for (HWND p = hwnd; p && !(StyleOf(p) & WS_GROUP);) {
      p = GetWindow(p, GW_HWNDPREV);
      if (p) first = p;
    }
    for (HWND s = first; s; s = GetWindow(s, GW_HWNDNEXT)) {
      // The first control's own WS_GROUP opens the group and must not end it, so it is exempt from
      // the test. In the example the walk covers A, B and C and stops at D.
      if (s != first && (StyleOf(s) & WS_GROUP)) break;
      // Other kinds of control within the group are passed over. The change goes as a message, so
      // a subclass of that button sees it too.
      if (s != hwnd && GetParent(s) == parent && KindOf(s) == BS_AUTORADIOBUTTON) SendMessageW(s, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    // Comes after the others are cleared and before the parent is notified, so a handler of
    // BN_CLICKED that asks the group finds exactly this automatic radio button changed to checked.
    SetCheck(hwnd, BST_CHECKED);
  }
  NotifyParent(hwnd, BN_CLICKED);
}

void SetPushed(HWND hwnd, bool pushed) {
  Buttons().Update(hwnd, [&](ButtonData& d) { d.pushed = pushed; });
  Tell(hwnd);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const LONG kind = KindOf(hwnd);
  switch (msg) {
    case WM_NCDESTROY:
      Buttons().Drop(hwnd);
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (kind == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      // With the capture, the release reaches this control even when the pointer has left it;
      // WM_LBUTTONUP then decides by position whether it was a click.
      SetCapture(hwnd);
      SetPushed(hwnd, true);
      break;  // the widget shows the press
    case WM_LBUTTONUP: {
      if (kind == BS_GROUPBOX) return 0;
      // Must be read before ReleaseCapture, which sends WM_CAPTURECHANGED, and that handler clears
      // pushed. Read afterwards, it would be false and no click would follow.
      const bool wasPushed = Buttons().Get(hwnd).pushed;
      if (GetCapture() == hwnd) ReleaseCapture();
      SetPushed(hwnd, false);
      RECT client;
      GetClientRect(hwnd, &client);
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      // Dragging off the button before letting go cancels the click, as does losing the press
      // earlier through a change of focus or capture.
      if (wasPushed && PtInRect(&client, pt)) Click(hwnd);
      Tell(hwnd);  // the widget's own idea of its check gives way to ours
      return r;
    }
    case WM_KEYDOWN:
      // The space bar only presses here; the click comes at WM_KEYUP, and only if the press still
      // stands.
      if (wParam == VK_SPACE && kind != BS_GROUPBOX) SetPushed(hwnd, true);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && Buttons().Get(hwnd).pushed) {
        SetPushed(hwnd, false);
        Click(hwnd);
      }
      return 0;
    case WM_CHAR:
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Buttons().Update(hwnd, [&](ButtonData& d) { d.focus = msg == WM_SETFOCUS; });
      // Leaving the button with the space bar held cancels the press, so the later key-up makes no
      // click.
      if (msg == WM_KILLFOCUS && Buttons().Get(hwnd).pushed) SetPushed(hwnd, false);
      // The parent paints the focus mark from itemState, so a change of focus needs a new
      // WM_DRAWITEM.
      if (kind == BS_OWNERDRAW) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_CAPTURECHANGED:
      if (Buttons().Get(hwnd).pushed) SetPushed(hwnd, false);
      return 0;
    case BM_GETCHECK:
      return Buttons().Get(hwnd).check;
    case BM_SETCHECK:
      // Push buttons, group boxes and owner-drawn buttons have no check, so the message leaves
      // them as they are.
      if (IsCheck(kind) || IsRadio(kind)) {
        int check = static_cast<int>(wParam);
        // A two-state kind has no third state and shows indeterminate as checked: 2 becomes 1 for
        // BS_AUTOCHECKBOX but stays 2 for BS_AUTO3STATE.
        if (check == BST_INDETERMINATE && kind != BS_3STATE && kind != BS_AUTO3STATE) check = BST_CHECKED;
        SetCheck(hwnd, check & 3);
      }
      return 0;
    case BM_GETSTATE: {
      ButtonData d = Buttons().Get(hwnd);
      // The check takes the low two bits, with pushed and focus above them: a checked button with
      // the focus gives 1 | 8 = 9.
      return d.check | (d.pushed ? BST_PUSHED : 0) | (d.focus ? BST_FOCUS : 0);
    }
    case BM_SETSTATE:
      SetPushed(hwnd, wParam != 0);
      return 0;
    case BM_SETSTYLE:
      // Only the low 16 bits, the button's own styles, are replaced; window styles such as
      // WS_CHILD and WS_VISIBLE above them survive.
      SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>((StyleOf(hwnd) & ~0xFFFF) | (wParam & 0xFFFF)));
      if (UiBackend* b = BackendOf(hwnd)) b->Changed(hwnd, kChangeStyle, 0, 0);
      return 0;
    case BM_CLICK:
      // Makes a click without a press: neither pushed nor the focus changes.
      Click(hwnd);
      return 0;
    case WM_NCHITTEST:
      // A group box frames controls that lie beneath it: the pointer passes through.
      if (kind == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case WM_GETDLGCODE:
      if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (kind == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (IsRadio(kind)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      return kind == BS_GROUPBOX ? DLGC_STATIC : DLGC_BUTTON;
    case WM_PAINT:
      if (kind == BS_OWNERDRAW) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        ButtonData d = Buttons().Get(hwnd);
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (d.pushed ? ODS_SELECTED : 0) | (d.focus ? ODS_FOCUS : 0) |
                        (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        GetClientRect(hwnd, &dis.rcItem);
        // The parent draws during this call, as the device context is valid only until EndPaint.
        if (HWND parent = GetParent(hwnd))
          SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        EndPaint(hwnd, &ps);
        return 0;
      }
      break;
    default:
      break;
  }
  if (msg == WM_NCCREATE && lParam) {
    // An owner-drawn button is painted by its parent on a plain window.
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // The style is taken from the creation data. A later BM_SETSTYLE reports the change to the
    // backend and does not attach again.
    AttachPresenter(hwnd, (cs->style & BS_TYPEMASK) == BS_OWNERDRAW ? u"" : WC_BUTTONW, *cs);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Edit.

void EditChanged(HWND hwnd) {
  NotifyParent(hwnd, EN_UPDATE);
  NotifyParent(hwnd, EN_CHANGE);
}

// Replaces the selection with text (cut to the limit); the caret goes after it.
bool ReplaceSelection(HWND hwnd, std::u16string text) {
  std::u16string all = TextOf(hwnd);
  EditData d = Edits().Get(hwnd);
  // The stored selection may reach past the present text, so both ends are clamped before they
  // serve as offsets.
  int a = std::clamp(std::min(d.selStart, d.selEnd), 0, static_cast<int>(all.size()));
  int b = std::clamp(std::max(d.selStart, d.selEnd), 0, static_cast<int>(all.size()));
  // The selected text makes room for its replacement: with limit 10, 8 units of text and a
  // selection from 2 to 5, room is 10 - 8 + 3 = 5. Text already over the limit would give a
  // negative number, hence the floor of 0.
  const size_t room = static_cast<size_t>(std::max(0, d.limit - static_cast<int>(all.size()) + (b - a)));
  bool cut = false;
  if (text.size() > room) {
    text.resize(room);
    cut = true;
  }
  all.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), text);
  // A WM_SETTEXT message would reset the selection, clear modified and notify the parent; storing
  // the text directly avoids all three.
  KeepText(hwnd, all);
  const int caret = a + static_cast<int>(text.size());
  Edits().Update(hwnd, [&](EditData& e) {
    e.selStart = e.selEnd = caret;
    e.modified = true;
  });
  Tell(hwnd);
  if (cut) NotifyParent(hwnd, EN_MAXTEXT);
  return !text.empty() || a != b;
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const LONG style = StyleOf(hwnd);
  switch (msg) {
    case WM_NCDESTROY:
      Edits().Drop(hwnd);
      break;
    case WM_SETTEXT: {
      // The text is stored before the reset and the notifications, so a parent that reads it at
      // EN_CHANGE gets the new one. A programmatic change counts as unmodified, with the caret at
      // 0.
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      Edits().Update(hwnd, [](EditData& e) {
        e.selStart = e.selEnd = 0;
        e.modified = false;
      });
      Tell(hwnd);
      EditChanged(hwnd);
      return r;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus(hwnd);
      break;
    case WM_SETFOCUS:
      NotifyParent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyParent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_CHAR:
      if (BackendOf(hwnd)) break;  // the widget types it and reports the change
      if (style & ES_READONLY) return 0;
      if (wParam == 0x08) {
        EditData d = Edits().Get(hwnd);
        // Backspace with no selection selects the unit before the caret and lets ReplaceSelection
        // delete it: a caret at 3 becomes the selection 2 to 3, then a caret at 2. At position 0
        // nothing is selected and nothing changes.
        if (d.selStart == d.selEnd && d.selStart > 0)
          Edits().Update(hwnd, [](EditData& e) { --e.selStart; });
        if (ReplaceSelection(hwnd, u"")) EditChanged(hwnd);
      } else if (wParam >= 0x20 || (wParam == u'\r' && (style & ES_MULTILINE))) {
        // Enter is stored as the pair "\r\n", the line separator EditState promises; in a
        // single-line edit it is ignored.
        std::u16string s = wParam == u'\r' ? u"\r\n" : std::u16string(1, static_cast<char16_t>(wParam));
        if (ReplaceSelection(hwnd, s)) EditChanged(hwnd);
      }
      return 0;
    case EM_GETSEL: {
      EditData d = Edits().Get(hwnd);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(d.selStart);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(d.selEnd);
      // The return value has 16 bits for each end, so larger offsets read as 65535; the pointers
      // receive the full values.
      return MAKELRESULT(std::min(d.selStart, 0xFFFF), std::min(d.selEnd, 0xFFFF));
    }
    case EM_SETSEL: {
      const int length = GetWindowTextLengthW(hwnd);
      // Going through 32 bits makes -1 come out negative whether the sender widened it with or
      // without sign.
      int a = static_cast<int>(static_cast<intptr_t>(static_cast<int32_t>(wParam)));
      int b = static_cast<int>(static_cast<intptr_t>(static_cast<int32_t>(lParam)));
      if (a < 0) {  // -1: no selection, the caret stays at the selection's start
        a = b = Edits().Get(hwnd).selStart;
      } else {
        // A negative end means the end of the text: 0 and -1 on 12 units select 0 to 12. Ends
        // given in reverse are sorted below, so 9 and 4 become 4 to 9.
        if (b < 0) b = length;
        a = std::min(a, length);
        b = std::min(b, length);
      }
      Edits().Update(hwnd, [&](EditData& e) {
        e.selStart = std::min(a, b);
        e.selEnd = std::max(a, b);
      });
      Tell(hwnd);
      return 0;
    }
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<LPCWSTR>(lParam);
      if (ReplaceSelection(hwnd, text ? std::u16string(text) : std::u16string())) EditChanged(hwnd);
      return 0;
    }
    case EM_LIMITTEXT: {
      // 0 stands for the largest limit, and larger values are capped there so the int cannot turn
      // negative. Text already in the control is not shortened.
      int limit = wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
      Edits().Update(hwnd, [&](EditData& e) { e.limit = limit; });
      Tell(hwnd);
      return 0;
    }
    case EM_GETLIMITTEXT:
      return Edits().Get(hwnd).limit;
    case EM_SETREADONLY:
      SetWindowLongW(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      Tell(hwnd);
      return TRUE;
    case EM_GETMODIFY:
      return Edits().Get(hwnd).modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      Edits().Update(hwnd, [&](EditData& e) { e.modified = wParam != 0; });
      return 0;
    case EM_POSFROMCHAR: {
      // Client coordinates of the character's top left: one pixel of margin, the width
      // of its line's text before it (the dialog font), a fixed line height; an index
      // past the end gives the position just after the last character.
      const std::u16string text = TextOf(hwnd);
      const size_t index = std::min(static_cast<size_t>(wParam), text.size());
      const size_t nl = (style & ES_MULTILINE) && index > 0 ? text.rfind(u'\n', index - 1) : std::u16string::npos;
      const size_t from = nl == std::u16string::npos ? 0 : nl + 1;
      const int line = (style & ES_MULTILINE) ? static_cast<int>(std::count(text.begin(), text.begin() + from, u'\n')) : 0;
      // At the start of a line there is nothing to measure, so x is 0 and the subtraction is
      // skipped.
      const int x = from == index ? 0 : TextWidth(hwnd, std::u16string_view(text).substr(from, index - from)) - 4;
      return MAKELRESULT(1 + x, 1 + line * kEditLineHeight);
    }
    case EM_GETLINECOUNT: {
      if (!(style & ES_MULTILINE)) return 1;
      std::u16string text = TextOf(hwnd);
      // A line feed at the end opens another, empty line, and an empty text counts as one: "a\r\n"
      // gives 2, "" gives 1.
      return 1 + std::count(text.begin(), text.end(), u'\n');
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // A multi-line edit with ES_WANTRETURN keeps Enter; Tab and Esc still work the
      // dialog. Asked without a message, it answers for Enter.
      const MSG* key = reinterpret_cast<const MSG*>(lParam);
      const bool enter = !key || (key->message == WM_KEYDOWN && key->wParam == VK_RETURN) ||
                         (key->message == WM_CHAR && key->wParam == u'\r');
      if ((style & ES_MULTILINE) && (style & ES_WANTRETURN) && enter) code |= DLGC_WANTALLKEYS;
      return code;
    }
    default:
      break;
  }
  return Common(hwnd, msg, wParam, lParam, WC_EDITW);
}

// ---------------------------------------------------------------------------
// Progress bar.

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Stores what fn computes and returns the position before it, as the PBM messages report. fn
  // runs under the map's lock, so it must work from the data it is handed and not call Progresses.
  auto setPos = [&](auto fn) {
    int old = Progresses().Update(hwnd, [&](ProgressData& d) {
      int previous = d.pos;
      d.pos = fn(d);
      return previous;
    });
    Tell(hwnd);
    return static_cast<LRESULT>(old);
  };
  // std::clamp requires its bounds in order, which a reversed range would not give.
  auto clamp = [](const ProgressData& d, long v) {
    return static_cast<int>(std::clamp<long>(v, std::min(d.low, d.high), std::max(d.low, d.high)));
  };
  switch (msg) {
    case WM_NCDESTROY:
      Progresses().Drop(hwnd);
      break;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      // PBM_SETRANGE packs both ends into lParam as unsigned 16-bit words; PBM_SETRANGE32 gives
      // each a full signed parameter.
      int low = msg == PBM_SETRANGE ? LOWORD(lParam) : static_cast<int>(wParam);
      int high = msg == PBM_SETRANGE ? HIWORD(lParam) : static_cast<int>(lParam);
      LRESULT old = Progresses().Update(hwnd, [&](ProgressData& d) {
        LRESULT previous = MAKELRESULT(d.low, d.high);
        d.low = low;
        d.high = high;
        // Pulls the position into the new range: 80 becomes 50 when the range shrinks to 0 to 50.
        d.pos = std::clamp(d.pos, std::min(low, high), std::max(low, high));
        return previous;
      });
      Tell(hwnd);
      return old;
    }
    case PBM_SETPOS:
      return setPos([&](const ProgressData& d) { return clamp(d, static_cast<int>(wParam)); });
    case PBM_DELTAPOS:
      return setPos([&](const ProgressData& d) { return clamp(d, static_cast<long>(d.pos) + static_cast<int>(wParam)); });
    case PBM_STEPIT:
      // Past the end the bar starts again from the beginning.
      return setPos([](const ProgressData& d) {
        long next = static_cast<long>(d.pos) + d.step;
        // The overshoot carries over: in 0 to 100, position 95 with step 10 reaches 105 and
        // becomes 5. A negative step falling below the range goes to its top, and the final clamp
        // catches steps longer than the range: 250 from 0 wraps to 150 and ends at 100.
        if (next > std::max(d.low, d.high)) next = std::min(d.low, d.high) + (next - std::max(d.low, d.high));
        if (next < std::min(d.low, d.high)) next = std::max(d.low, d.high);
        return static_cast<int>(std::clamp<long>(next, std::min(d.low, d.high), std::max(d.low, d.high)));
      });
    case PBM_SETSTEP:
      return Progresses().Update(hwnd, [&](ProgressData& d) { return std::exchange(d.step, static_cast<int>(wParam)); });
    case PBM_GETPOS:
      return Progresses().Get(hwnd).pos;
    case PBM_SETBARCOLOR: {
      LRESULT old = Progresses().Update(hwnd, [&](ProgressData& d) { return std::exchange(d.bar, static_cast<COLORREF>(lParam)); });
      Tell(hwnd);
      return old;
    }
    case PBM_GETRANGE: {
      ProgressData d = Progresses().Get(hwnd);
      if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{d.low, d.high};
      return wParam ? d.low : d.high;
    }
    default:
      break;
  }
  return Common(hwnd, msg, wParam, lParam, PROGRESS_CLASSW);
}

// CS_GLOBALCLASS lets windows created with another module's handle find the class.
bool Register(const char16_t* name, WNDPROC proc, UINT style) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

// Runs as a static initializer, so the classes exist before main in a program linked with this
// code. The chain stops at the first class that fails to register. CS_DBLCLKS makes a quick second
// press arrive as WM_LBUTTONDBLCLK, which the button and edit procedures treat like a first press.
[[maybe_unused]] const bool g_basicClassesRegistered = Register(WC_STATICW, &StaticProc, 0) &&
                                                       Register(WC_BUTTONW, &ButtonProc, CS_DBLCLKS) &&
                                                       Register(WC_EDITW, &EditProc, CS_DBLCLKS) &&
                                                       Register(PROGRESS_CLASSW, &ProgressProc, 0);

}  // namespace

HANDLE GetStaticImage(HWND hwnd) { return reinterpret_cast<HANDLE>(StaticImages().Get(hwnd)); }

void SetStaticImageHooks(const StaticImageHooks& hooks) { ImageHooks() = hooks; }

ButtonState GetButtonState(HWND hwnd) {
  ButtonData d = Buttons().Get(hwnd);
  return ButtonState{KindOf(hwnd), d.check, d.pushed};
}

// Selection and limit are copied under the lock, but text and style are read after it is released,
// so a change from another thread can fall in between.
EditState GetEditState(HWND hwnd) {
  EditData d = Edits().Get(hwnd);
  const LONG style = StyleOf(hwnd);
  return EditState{TextOf(hwnd), d.selStart, d.selEnd, d.limit, (style & ES_READONLY) != 0,
                   (style & ES_MULTILINE) != 0, (style & ES_PASSWORD) != 0};
}

ProgressState GetProgressState(HWND hwnd) {
  ProgressData d = Progresses().Get(hwnd);
  return ProgressState{d.low, d.high, d.pos, d.bar};
}

// The widget already shows this text, so Tell is not called. The state and the text are both
// stored before the parent hears of the change.
void EditUserChanged(HWND hwnd, const std::u16string& text, int selStart, int selEnd) {
  Edits().Update(hwnd, [&](EditData& e) {
    e.selStart = selStart;
    e.selEnd = selEnd;
    e.modified = true;
  });
  KeepText(hwnd, text);
  EditChanged(hwnd);
}

// Neither marks the edit as modified nor notifies the parent, as the text is unchanged.
void EditUserSelected(HWND hwnd, int selStart, int selEnd) {
  Edits().Update(hwnd, [&](EditData& e) {
    e.selStart = selStart;
    e.selEnd = selEnd;
  });
}

}  // namespace kel::win::controls
