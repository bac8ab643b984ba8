// The status bar ("msctls_statusbar32"; see BarCtrls.h): parts with texts, types and
// icons, the simple mode with its own text, and the part rectangles.
#include <algorithm>

#include "platform/win/controls/BarCtrls.h"
#include "platform/win/controls/ControlBase.h"

namespace kel::win::controls {
namespace {

// The starting height and also the least one: SB_SETMINHEIGHT can raise the bar above it but not
// lower it.
constexpr int kHeight = 22;
// SB_GETBORDERS reports these to programs, and PartRect uses the vertical border and the gap
// between parts, so both have to agree.
constexpr int kBorderH = 0, kBorderV = 2, kBetween = 2;
constexpr int kMaxParts = 256;

// A part stores only its right edge in client pixels; its left edge follows from the part before
// it. A negative right edge means the end of the bar.
struct Part {
  int right = -1;
  std::u16string text;
  UINT type = 0;
  HICON icon = nullptr;
  std::u16string tip;
};

struct StatusBarState : ControlState {
  // There is at least one part: the list starts with one and SB_SETPARTS refuses a count of 0, so
  // parts[0] can be used without a check.
  std::vector<Part> parts = std::vector<Part>(1);
  // Kept apart from the parts, so switching the simple mode on and off loses neither its text nor
  // theirs.
  Part simplePart;
  bool simple = false;
  // Set while AlignToParent resizes the bar: SetWindowPos sends WM_SIZE, which calls AlignToParent
  // again.
  bool aligning = false;
  int minHeight = kHeight;

  void Tell() const { Emit(StoreEvent::Reset); }
  RECT PartRect(int i) const {
    // The bottom is kept at or below the top, so a bar less than 4 high gives an empty rectangle
    // and not an inverted one.
    RECT rc{0, kBorderV, 0, std::max(kBorderV, cy() - kBorderV)};
    if (simple) {
      rc.right = cx();
      return rc;
    }
    // Right edges 100, 200 and -1 in a bar 300 wide give parts from 0 to 100, 102 to 200 and 202
    // to 300. If an edge lies left of where its part starts, the part becomes empty.
    rc.left = i == 0 ? 0 : RightOf(i - 1) + kBetween;
    rc.right = RightOf(i);
    if (rc.right < rc.left) rc.right = rc.left;
    return rc;
  }
  int RightOf(int i) const {
    int r = parts[static_cast<size_t>(i)].right;
    return r < 0 ? cx() : r;
  }
  Part* PartAt(int i) {
    // SB_SIMPLEID names the simple text only in simple mode; otherwise it is looked up like any
    // other index. The pointer holds until SB_SETPARTS resizes the list.
    if (simple && i == SB_SIMPLEID) return &simplePart;
    if (i < 0 || i >= static_cast<int>(parts.size())) return nullptr;
    return &parts[static_cast<size_t>(i)];
  }
};

// The length goes in the low word and the drawing type in the high word: a text of 5 characters
// with type 0x0200 answers 0x02000005.
LRESULT TextAnswer(const Part& p) { return MAKELONG(p.text.size(), p.type & 0xFF00); }

// A bar at the top or bottom of its parent takes the parent's width at its height
// unless CCS_NOPARENTALIGN or CCS_NORESIZE asks otherwise.
void AlignToParent(StatusBarState& s) {
  LONG style = s.Style();
  HWND parent = s.Parent();
  if (!parent || s.aligning || (style & (CCS_NOPARENTALIGN | CCS_NORESIZE))) return;
  s.aligning = true;
  RECT pc{};
  GetClientRect(parent, &pc);
  int h = s.minHeight;
  // The bits of CCS_BOTTOM include those of CCS_TOP, so both are masked before comparing. A bar
  // with neither goes to the bottom: at height 22 in a parent 400 high, its top is at 378.
  bool top = (style & CCS_BOTTOM) == CCS_TOP;
  SetWindowPos(s.hwnd, nullptr, 0, top ? 0 : pc.bottom - h, pc.right, h, SWP_NOZORDER | SWP_NOACTIVATE);
  s.aligning = false;
}

}  // namespace

bool GetStatusBarView(HWND statusBar, StatusBarView* view) {
  auto* s = StateOf<StatusBarState>(statusBar);
  if (!s || !view) return false;
  view->simple = s->simple;
  view->grip = (s->Style() & SBARS_SIZEGRIP) != 0;
  view->parts.clear();
  if (s->simple) {
    // The simple mode gives a single part over the whole width, and the ordinary parts are not
    // reported until it ends.
    view->parts.push_back({s->PartRect(0), s->simplePart.text, s->simplePart.type, s->simplePart.icon});
  } else {
    for (size_t i = 0; i < s->parts.size(); ++i) {
      const Part& p = s->parts[i];
      view->parts.push_back({s->PartRect(static_cast<int>(i)), p.text, p.type, p.icon});
    }
  }
  return true;
}

LRESULT CALLBACK StatusBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  auto* s = ControlStateFor<StatusBarState>(hwnd, msg, wParam, lParam, STATUSCLASSNAMEW, &result);
  if (!s) return result;
  CommonMessage(*s, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (cs && cs->lpszName) s->parts[0].text = cs->lpszName;
      AlignToParent(*s);
      return 0;
    }
    case WM_SIZE:
      // A frame sends WM_SIZE to make its bar follow its new size.
      AlignToParent(*s);
      s->Tell();
      return 0;
    case WM_SETTEXT:
      s->parts[0].text = TextOf(reinterpret_cast<LPCWSTR>(lParam));
      // The default procedure keeps the window's own text, so it stays the same as the first
      // part's.
      DefWindowProcW(hwnd, msg, wParam, lParam);
      s->Tell();
      return TRUE;
    case SB_SETPARTS: {
      int n = static_cast<int>(wParam);
      const int* rights = reinterpret_cast<const int*>(lParam);
      if (n <= 0 || n > kMaxParts || !rights) return FALSE;
      // Parts that remain keep their text, icon and tip; new ones start empty, and those beyond n
      // are dropped.
      s->parts.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) s->parts[static_cast<size_t>(i)].right = rights[i];
      s->Tell();
      return TRUE;
    }
    case SB_GETPARTS: {
      int n = static_cast<int>(s->parts.size());
      if (int* out = reinterpret_cast<int*>(lParam))
        for (int i = 0; i < n && i < static_cast<int>(wParam); ++i) out[i] = s->parts[static_cast<size_t>(i)].right;
      // The full count is returned even with no buffer or a smaller one, so a caller can ask for
      // the count first.
      return n;
    }
    case SB_GETBORDERS: {
      int* out = reinterpret_cast<int*>(lParam);
      if (!out) return FALSE;
      out[0] = kBorderH;
      out[1] = kBorderV;
      out[2] = kBetween;
      return TRUE;
    }
    case SB_GETRECT: {
      int i = static_cast<int>(wParam);
      RECT* rc = reinterpret_cast<RECT*>(lParam);
      if (!rc) return FALSE;
      if (s->simple) {
        *rc = s->PartRect(0);
        return TRUE;
      }
      if (i < 0 || i >= static_cast<int>(s->parts.size())) return FALSE;
      *rc = s->PartRect(i);
      return TRUE;
    }
    case SB_SETTEXTW: {
      // The low byte is the part and the next byte its drawing type: 0x0102 sets part 2 with type
      // 0x0100.
      int i = static_cast<int>(wParam & 0xFF);
      Part* p = s->PartAt(i);
      if (!p) return FALSE;
      p->type = static_cast<UINT>(wParam & 0xFF00);
      // For an owner-drawn part lParam is the program's own value and need not point to text, so
      // it must not be read as a string.
      p->text = (p->type & SBT_OWNERDRAW) ? std::u16string() : TextOf(reinterpret_cast<LPCWSTR>(lParam));
      // Goes straight to the default procedure, so the WM_SETTEXT case above does not run and set
      // the part a second time.
      if (i == 0 && !s->simple) DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(p->text.c_str()));
      s->Tell();
      return TRUE;
    }
    case SB_GETTEXTLENGTHW: {
      Part* p = s->PartAt(static_cast<int>(wParam));
      return p ? TextAnswer(*p) : 0;
    }
    case SB_GETTEXTW: {
      Part* p = s->PartAt(static_cast<int>(wParam));
      if (!p) return 0;
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (buffer) {
        // The platform copies the whole text: the caller sized the buffer from
        // SB_GETTEXTLENGTH.
        std::copy(p->text.begin(), p->text.end(), buffer);
        buffer[p->text.size()] = 0;
      }
      return TextAnswer(*p);
    }
    case SB_SETTIPTEXTW:
      if (Part* p = s->PartAt(static_cast<int>(wParam))) p->tip = TextOf(reinterpret_cast<LPCWSTR>(lParam));
      return 0;
    case SB_SETICON: {
      // An index of -1 means the icon of the simple mode, and since PartAt finds that part only in
      // simple mode, the message fails outside it when there are too few parts.
      Part* p = s->PartAt(static_cast<int>(wParam) == -1 ? SB_SIMPLEID : static_cast<int>(wParam));
      if (!p) return FALSE;
      p->icon = reinterpret_cast<HICON>(lParam);
      s->Tell();
      return TRUE;
    }
    case SB_GETICON: {
      Part* p = s->PartAt(static_cast<int>(wParam) == -1 ? SB_SIMPLEID : static_cast<int>(wParam));
      return p ? reinterpret_cast<LRESULT>(p->icon) : 0;
    }
    case WM_LBUTTONDBLCLK: {
      // The parent learns which part was double-clicked.
      NMMOUSE mouse{};
      mouse.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Stays -1 when the click falls in the gap between two parts or right of the last one.
      mouse.dwItemSpec = static_cast<DWORD_PTR>(-1);
      if (s->simple) {
        mouse.dwItemSpec = SB_SIMPLEID;
      } else {
        for (int i = 0; i < static_cast<int>(s->parts.size()); ++i) {
          const RECT rc = s->PartRect(i);
          if (mouse.pt.x >= rc.left && mouse.pt.x < rc.right) {
            mouse.dwItemSpec = static_cast<DWORD_PTR>(i);
            break;
          }
        }
      }
      Notify(hwnd, &mouse.hdr, NM_DBLCLK);
      return 0;
    }
    case SB_SIMPLE:
      s->simple = wParam != 0;
      s->Tell();
      return 0;
    case SB_ISSIMPLE:
      return s->simple;
    case SB_SETMINHEIGHT:
      // The borders are added to the asked height: 30 gives 34, while 10 gives 14 and is raised to
      // 22. The bar takes the new height when it is next aligned, as on WM_SIZE.
      s->minHeight = std::max(kHeight, static_cast<int>(wParam) + 2 * kBorderV);
      return 0;
    case CCM_SETBKCOLOR:
      return static_cast<LRESULT>(CLR_DEFAULT);
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace kel::win::controls
