// The tooltip control: tools (a window, or a rectangle of a window) with their text,
// a callback text asked by TTN_GETDISPINFOW each time the tip shows (the tool id in
// idFrom), relayed pointer messages that show the tip after the initial delay, and
// tracking tips placed by their owner.
#include <algorithm>
#include <vector>

#include "platform/win/Module.h"
#include "platform/win/controls/ControlBase.h"

namespace kel::win::controls {
namespace {

// Both ids are timers on the tip window itself, and WM_TIMER tells them apart by wParam: one ends
// the wait before a tip appears, the other ends its time on screen.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr int kDefaultInitial = 500;
constexpr int kPointerOffset = 20;

// A tool is identified by the pair hwnd and id. Its text comes from one of three sources: the
// stored string, a string resource when resId is nonzero, or the owner when callback is set.
struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{0, 0, 0, 0};
  HINSTANCE hinst = nullptr;
  std::u16string text;
  bool callback = false;
  UINT resId = 0;
  LPARAM lParam = 0;
};

struct TipState : ControlState {
  std::vector<Tool> tools;
  bool active = true;
  int maxWidth = -1;
  // Milliseconds. The defaults work out at 500 before the first tip, 5000 on screen and 100 when
  // moving on from a tool whose tip is showing.
  int initial = kDefaultInitial, autopop = kDefaultInitial * 10, reshow = kDefaultInitial / 5;
  // An index into tools, as is shown, with -1 for none. Both must be adjusted whenever a tool is
  // erased.
  int current = -1;  // tool under the relayed pointer
  bool visible = false;
  int shown = -1;    // tool whose tip shows
  std::u16string shownText;
  POINT pos{0, 0};
  // Where the next pointer-driven tip will go, in screen coordinates with the offset already
  // added.
  POINT pointer{0, 0};
  bool tracking = false;
  // Kept even while no tip is tracking, so an owner can set the position first and activate
  // afterwards.
  POINT trackPos{0, 0};

  int Find(HWND hwnd, UINT_PTR id) const {
    for (size_t k = 0; k < tools.size(); ++k)
      if (tools[k].hwnd == hwnd && tools[k].id == id) return static_cast<int>(k);
    return -1;
  }
  // A null pointer gives -1, so the message handlers can test the index alone before they read
  // through ti.
  int Find(const TTTOOLINFOW* ti) const { return ti ? Find(ti->hwnd, ti->uId) : -1; }
};

std::u16string ResourceText(HINSTANCE inst, UINT id) {
  WCHAR buf[1024];
  int n = LoadStringW(inst, id, buf, 1024);
  // A missing or empty string gives empty text, which makes Show hide the tip instead of drawing
  // an empty one.
  return n > 0 ? std::u16string(buf, static_cast<size_t>(n)) : std::u16string();
}

void ApplyInfo(Tool& t, const TTTOOLINFOW& ti) {
  t.flags = ti.uFlags;
  t.hwnd = ti.hwnd;
  t.id = ti.uId;
  t.rect = ti.rect;
  t.hinst = ti.hinst;
  t.lParam = ti.lParam;
  // The callback marker is a special pointer value, not a string, so it must be recognised before
  // anything reads through lpszText.
  t.callback = ti.lpszText == LPSTR_TEXTCALLBACKW;
  t.resId = 0;
  t.text.clear();
  if (!t.callback && ti.lpszText) {
    // A pointer value below 65536 is a resource id: MAKEINTRESOURCEW(101) leaves resId at 101 and
    // text empty. Any other pointer is read as a string and copied.
    if (IS_INTRESOURCE(ti.lpszText)) t.resId = static_cast<UINT>(reinterpret_cast<uintptr_t>(ti.lpszText));
    else t.text = ti.lpszText;
  }
}

// The text of a tool now: stored, from the resource library, or asked of the tool's
// window with TTN_GETDISPINFOW.
std::u16string ToolText(TipState& s, int index) {
  Tool& t = s.tools[static_cast<size_t>(index)];
  if (t.resId) return ResourceText(t.hinst, t.resId);
  if (!t.callback) return t.text;
  NMTTDISPINFOW nm{};
  nm.hdr.hwndFrom = s.hwnd;
  nm.hdr.idFrom = t.id;
  nm.hdr.code = TTN_GETDISPINFOW;
  // The owner may either fill szText or point lpszText elsewhere, at its own string or a resource
  // id. Starting at szText makes the first choice work without touching the pointer.
  nm.lpszText = nm.szText;
  nm.uFlags = t.flags;
  nm.lParam = t.lParam;
  // Owner and id are copied because the handler can add or delete tools during the send, which
  // could leave t dangling.
  HWND owner = t.hwnd;
  UINT_PTR id = t.id;
  if (owner) SendMessageW(owner, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&nm));
  std::u16string text;
  if (nm.lpszText && IS_INTRESOURCE(nm.lpszText)) {
    UINT rid = static_cast<UINT>(reinterpret_cast<uintptr_t>(nm.lpszText));
    if (rid) text = ResourceText(nm.hinst, rid);
  } else if (nm.lpszText && nm.lpszText != LPSTR_TEXTCALLBACKW) {
    text = nm.lpszText;
  }
  // The tool is looked up again by identity, since its index may have moved or the tool may be
  // gone. With TTF_DI_SETITEM the answer is stored and callback cleared, so later shows use the
  // stored text without asking.
  int again = s.Find(owner, id);
  if (again >= 0 && (nm.uFlags & TTF_DI_SETITEM)) {
    s.tools[static_cast<size_t>(again)].text = text;
    s.tools[static_cast<size_t>(again)].callback = false;
  }
  return text;
}

void NotifyOwner(TipState& s, int index, UINT code) {
  if (index < 0 || index >= static_cast<int>(s.tools.size())) return;
  const Tool& t = s.tools[static_cast<size_t>(index)];
  NMHDR hdr{s.hwnd, t.id, code};
  if (t.hwnd) SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&hdr));
}

void Hide(TipState& s) {
  // Both timers stop even when no tip is visible, which also cancels a tip still waiting for its
  // initial delay.
  KillTimer(s.hwnd, kShowTimer);
  KillTimer(s.hwnd, kPopTimer);
  if (!s.visible) return;
  // The index is saved and the state cleared before anyone is told, so listeners already find the
  // tip hidden while TTN_POP still goes to the right tool.
  int was = s.shown;
  s.visible = false;
  s.shown = -1;
  s.Emit(StoreEvent::Tip);
  NotifyOwner(s, was, TTN_POP);
}

// Also used to refresh a tip that is already up: the text is fetched again and the pop timer
// starts over, because SetTimer with the same id replaces the running one.
void Show(TipState& s, int index, POINT at) {
  if (index < 0 || index >= static_cast<int>(s.tools.size())) return;
  UINT_PTR id = s.tools[static_cast<size_t>(index)].id;
  HWND owner = s.tools[static_cast<size_t>(index)].hwnd;
  std::u16string text = ToolText(s, index);
  index = s.Find(owner, id);  // the owner may have changed the tools while answering
  if (index < 0 || text.empty()) {
    Hide(s);
    return;
  }
  s.shown = index;
  s.shownText = text;
  s.pos = at;
  s.visible = true;
  NotifyOwner(s, index, TTN_SHOW);
  s.Emit(StoreEvent::Tip);
  // Tracking tips stay until their owner ends them, and an autopop of 0 sets no timer for the
  // others.
  if (!(s.tools[static_cast<size_t>(index)].flags & TTF_TRACK) && s.autopop > 0)
    SetTimer(s.hwnd, kPopTimer, static_cast<UINT>(s.autopop), nullptr);
}

// Returns the first match in the order of the list, so an earlier tool wins where rectangles
// overlap. Tracking tools are skipped because the pointer does not drive them. With TTF_IDISHWND
// the id is itself the window handle and the rectangle is ignored.
int ToolAt(const TipState& s, HWND hwnd, POINT pt) {
  for (size_t k = 0; k < s.tools.size(); ++k) {
    const Tool& t = s.tools[k];
    if (t.flags & TTF_TRACK) continue;
    if (t.flags & TTF_IDISHWND) {
      if (reinterpret_cast<HWND>(t.id) == hwnd) return static_cast<int>(k);
    } else if (t.hwnd == hwnd && PtIn(t.rect, pt)) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

void Relay(TipState& s, const MSG* m) {
  if (!m || !s.active) return;
  switch (m->message) {
    case WM_MOUSEMOVE: {
      // Hit testing uses the client coordinates in lParam, while the tip is placed from the screen
      // position in pt: a pointer at (100, 200) puts the tip at (100, 220).
      int tool = ToolAt(s, m->hwnd, PointOf(m->lParam));
      s.pointer = POINT{m->pt.x, m->pt.y + kPointerOffset};
      // Nothing to do while the pointer stays on the tool whose tip is up, or stays off all tools.
      // On the same tool with no tip up, the code goes on and restarts the timer, so the delay
      // counts from the last move.
      if (tool == s.current && (s.visible || tool < 0)) return;
      // Read before Hide clears it. Moving straight from a visible tip to another tool uses the
      // short reshow delay, 100 by default, instead of the initial 500.
      bool wasVisible = s.visible;
      if (tool != s.current) Hide(s);
      s.current = tool;
      KillTimer(s.hwnd, kShowTimer);
      if (tool >= 0) SetTimer(s.hwnd, kShowTimer, static_cast<UINT>(wasVisible ? s.reshow : s.initial), nullptr);
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSELEAVE:
      Hide(s);
      // Forgetting the tool makes the next move over it count as a fresh entry.
      s.current = -1;
      return;
    default: return;
  }
}

}  // namespace

bool GetTipView(HWND tip, TipView* view) {
  auto* s = StateOf<TipState>(tip);
  if (!s || !view) return false;
  view->visible = s->visible;
  // Hide leaves shownText as it was, so the text is reported only while the tip is visible.
  view->text = s->visible ? s->shownText : std::u16string();
  view->pos = s->pos;
  view->maxWidth = s->maxWidth;
  if (s->visible && s->shown >= 0) {
    view->toolWindow = s->tools[static_cast<size_t>(s->shown)].hwnd;
    view->toolId = s->tools[static_cast<size_t>(s->shown)].id;
  } else {
    view->toolWindow = nullptr;
    view->toolId = 0;
  }
  return true;
}

LRESULT CALLBACK ToolTipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT answered = 0;
  auto* s = ControlStateFor<TipState>(hwnd, msg, wParam, lParam, TOOLTIPS_CLASSW, &answered);
  if (!s) return answered;
  CommonMessage(*s, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      KillTimer(hwnd, kShowTimer);
      KillTimer(hwnd, kPopTimer);
      return 0;
    case TTM_ADDTOOLW: {
      auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
      // Refusing a second tool with the same window and id keeps Find unambiguous.
      if (!ti || s->Find(ti) >= 0) return FALSE;
      Tool t;
      ApplyInfo(t, *ti);
      s->tools.push_back(t);
      return TRUE;
    }
    case TTM_DELTOOLW: {
      int i = s->Find(reinterpret_cast<const TTTOOLINFOW*>(lParam));
      if (i < 0) return 0;
      // Hide must come before the erase, because TTN_POP reads the tool's window and id from the
      // list.
      if (s->shown == i) Hide(*s);
      s->tools.erase(s->tools.begin() + i);
      // Erasing shifts later tools down by one. With tool 2 erased, an index of 5 becomes 4, 2
      // becomes -1 and 1 stays.
      auto fix = [&](int& v) {
        if (v == i) v = -1;
        else if (v > i) --v;
      };
      fix(s->current);
      fix(s->shown);
      return 0;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(s->tools.size());
    case TTM_GETTOOLINFOW: {
      auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam);
      int i = s->Find(ti);
      if (i < 0) return FALSE;
      const Tool& t = s->tools[static_cast<size_t>(i)];
      ti->uFlags = t.flags;
      ti->rect = t.rect;
      ti->hinst = t.hinst;
      ti->lParam = t.lParam;
      // The text goes back in the form it was given. Characters are written only when the caller's
      // lpszText is a real buffer, not null, the callback marker or a resource id.
      if (t.callback) ti->lpszText = LPSTR_TEXTCALLBACKW;
      else if (t.resId) ti->lpszText = MAKEINTRESOURCEW(t.resId);
      else if (ti->lpszText && ti->lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(ti->lpszText))
        CopyText(t.text, ti->lpszText, 80);
      return TRUE;
    }
    case TTM_SETTOOLINFOW: {
      auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
      int i = s->Find(ti);
      if (i < 0) return 0;
      // The window and id are those just matched, so the tool keeps its identity. A tip already
      // showing keeps its old text until the next Show.
      ApplyInfo(s->tools[static_cast<size_t>(i)], *ti);
      return 0;
    }
    case TTM_NEWTOOLRECTW: {
      auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
      int i = s->Find(ti);
      if (i >= 0) s->tools[static_cast<size_t>(i)].rect = ti->rect;
      return 0;
    }
    case TTM_UPDATETIPTEXTW: {
      auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
      int i = s->Find(ti);
      if (i < 0) return 0;
      Tool& t = s->tools[static_cast<size_t>(i)];
      t.hinst = ti->hinst;
      t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
      t.resId = !t.callback && ti->lpszText && IS_INTRESOURCE(ti->lpszText)
                    ? static_cast<UINT>(reinterpret_cast<uintptr_t>(ti->lpszText))
                    : 0;
      t.text = t.callback || t.resId ? std::u16string() : TextOf(ti->lpszText);
      // A visible tip is shown again in place, which fetches the new text and restarts its pop
      // timer.
      if (s->visible && s->shown == i) Show(*s, i, s->pos);
      return 0;
    }
    case TTM_GETTEXTW: {
      auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam);
      int i = s->Find(ti);
      if (i < 0 || !ti->lpszText) return 0;
      const Tool& t = s->tools[static_cast<size_t>(i)];
      // The owner is not asked here, so a callback tool gives empty text unless an earlier answer
      // was stored.
      std::u16string text = t.resId ? ResourceText(t.hinst, t.resId) : t.text;
      return CopyText(text, ti->lpszText, wParam ? static_cast<int>(wParam) : 80);
    }
    case TTM_ACTIVATE:
      s->active = wParam != 0;
      if (!s->active) {
        Hide(*s);
        s->current = -1;
      }
      return 0;
    case TTM_RELAYEVENT: Relay(*s, reinterpret_cast<const MSG*>(lParam)); return 0;
    case TTM_TRACKACTIVATE: {
      int i = s->Find(reinterpret_cast<const TTTOOLINFOW*>(lParam));
      if (wParam) {
        if (i < 0 || !s->active) return 0;
        s->tracking = true;
        Show(*s, i, s->trackPos);
      } else {
        s->tracking = false;
        // Switching off with an unknown tool hides whichever tip is visible; with a known tool,
        // only that tool's own tip.
        if (s->visible && (i < 0 || s->shown == i)) Hide(*s);
      }
      return 0;
    }
    case TTM_TRACKPOSITION:
      // The coordinates are read as signed, so positions left of or above the primary monitor
      // work: a low word of 0xFFF6 is -10.
      s->trackPos = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (s->visible && s->tracking) {
        s->pos = s->trackPos;
        s->Emit(StoreEvent::Tip);
      }
      return 0;
    case TTM_POP: Hide(*s); return 0;
    case TTM_UPDATE:
      if (s->visible) Show(*s, s->shown, s->pos);
      return 0;
    case TTM_SETMAXTIPWIDTH: {
      int old = s->maxWidth;
      s->maxWidth = static_cast<int>(lParam);
      if (s->visible) s->Emit(StoreEvent::Tip);
      return old;
    }
    case TTM_GETMAXTIPWIDTH: return s->maxWidth;
    case TTM_SETDELAYTIME: {
      // The cast to short keeps the sign, so a low word of 0xFFFF arrives as -1 and selects the
      // default.
      int t = static_cast<short>(LOWORD(lParam));
      switch (wParam) {
        case TTDT_AUTOMATIC:
          if (t < 0) t = kDefaultInitial;
          s->initial = t;
          // One value sets all three delays in the default proportions: 1000 gives 1000 initial,
          // 10000 autopop and 200 reshow.
          s->autopop = t * 10;
          s->reshow = t / 5;
          break;
        case TTDT_INITIAL: s->initial = t < 0 ? kDefaultInitial : t; break;
        case TTDT_AUTOPOP: s->autopop = t < 0 ? kDefaultInitial * 10 : t; break;
        case TTDT_RESHOW: s->reshow = t < 0 ? kDefaultInitial / 5 : t; break;
        default: break;
      }
      return 0;
    }
    case TTM_GETDELAYTIME:
      switch (wParam) {
        case TTDT_INITIAL: return s->initial;
        case TTDT_AUTOPOP: return s->autopop;
        case TTDT_RESHOW: return s->reshow;
        default: return s->initial;
      }
    case WM_TIMER:
      if (wParam == kShowTimer) {
        // Window timers repeat, so this one is stopped after its first tick.
        KillTimer(hwnd, kShowTimer);
        // The tool may have been deleted while the timer ran, which leaves current at -1 and shows
        // nothing.
        if (s->current >= 0 && s->active) Show(*s, s->current, s->pointer);
        return 0;
      }
      if (wParam == kPopTimer) {
        Hide(*s);
        return 0;
      }
      return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace kel::win::controls
