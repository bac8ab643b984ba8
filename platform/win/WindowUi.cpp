// Windows on screen (see WindowUi.h): the state the kernel keeps for every window,
// the messages of showing, moving, sizing, focus and activation, painting, walks,
// monitors and metrics. The toolkit backend (UiBackend.h) is told of every change
// of a window that has a widget.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Keyboard.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/RemoteDelivery.h"
#include "platform/win/UiBackend.h"
#include "platform/win/WindowUiInternal.h"

namespace kel::win {

// What the kernel keeps for one window, screen or not. Fields are read and written under
// WindowLock(). The client area is derived, not stored: rect {10,10,110,60} with inset {2,20,2,2}
// gives a client area of 96 by 28 (100-4, 50-22), as ClientSizeRect computes it.
struct UiState {
  RECT rect{};         // window rectangle: parent client coordinates (top-level: screen)
  // Both places that fill this clamp each side to 0, so a client area never reaches beyond its
  // window rectangle.
  RECT inset{};        // client area insets from the window rectangle (WM_NCCALCSIZE)
  // Holds a meaningful area only while hasUpdate is set. Being one bounding rectangle, it also
  // covers the space between two separately invalidated corners.
  RECT update{};       // update area, client coordinates (bounding rectangle)
  bool hasUpdate = false;
  // Sticky: once an invalidation asks for erasing, later ones that don't ask leave it set, until
  // BeginPaint or a full validation clears it.
  bool erase = false;
  // The switch between screen and headless: BackendFor gives a backend only while this is set.
  // AttachPresenter sets it once the backend has made the widget, and OnWindowGone clears it.
  bool widget = false;  // has a widget on the GUI thread
};

namespace {

// Focus, activation and capture of one thread.
struct ThreadUi {
  HWND focus = nullptr;
  // A root window, because SetActiveWindow maps a child to its root before storing it; focus, by
  // contrast, may be a child deep inside that root.
  HWND active = nullptr;
  HWND capture = nullptr;
  // The third value, -1, lets the very first report through whichever way it goes; after that
  // NoteApplicationActive drops repeats.
  int appActive = -1;  // the last WM_ACTIVATEAPP state sent (-1 none yet)
};

struct UiGlobals {
  // Shared by all threads of the process. Entries appear on first use through ThreadOf, so code
  // that should not create one looks it up with find instead.
  std::unordered_map<DWORD, ThreadUi> threads;  // under WindowLock()
  // Holds windows that are neither children nor message-only. Its order is the z-order, so a walk
  // with GetWindow reads positions straight from it.
  std::vector<HWND> topLevels;                  // topmost first; under WindowLock()
};

UiGlobals& G() {
  // Allocated once and never deleted, so the lists stay usable for window calls made while static
  // objects are being destroyed at exit.
  static UiGlobals* g = new UiGlobals;
  return *g;
}

// Null means the process runs without a screen. Callers load it once into a local and test and use
// that copy, so that a SetUiBackend from another thread cannot turn it null between the test and
// the call.
std::atomic<UiBackend*> g_backend{nullptr};

void StderrSink(const char* line) { fprintf(stderr, "%s\n", line); }
// Never null: SetUiLogSink replaces a null sink with StderrSink, so UiLog calls it without a test.
std::atomic<UiLogSink> g_log{&StderrSink};

// The desktop window: a handle that never names a real window (handles have the
// process slot in their high byte, and slot bits are never 0x7F).
const HWND kDesktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7F000010u));

bool IsChildStyle(const Window& w) { return (w.style & WS_CHILD) != 0; }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// The entry check of nearly every window function here. The returned pointer keeps the Window
// object's memory, not the window itself: after sending a message the handle must be tested again
// with IsWindow, since the handler may have destroyed it. Call it before taking WindowLock(); with
// the lock held, FindWndLocked is the one to use.
std::shared_ptr<Window> Find(HWND hwnd) {
  if (!hwnd || hwnd == kDesktop) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::shared_ptr<Window> w = FindWnd(hwnd);
  return w && w->ui ? w : nullptr;  // every window gets its state before WM_NCCREATE
}

// Under the lock: the screen position of a window's client origin.
POINT ClientOriginLocked(const Window& w, int depth = 0) {
  // Adds up client origins to the top. A child whose rect.left is 5, in a top-level window with
  // rect.left 100 and inset.left 3, has its left edge at screen x 5 + 103 = 108, plus its own
  // inset.
  POINT p{w.ui->rect.left + w.ui->inset.left, w.ui->rect.top + w.ui->inset.top};
  // A top-level rectangle is in screen coordinates already, so the climb stops there even when the
  // window has an owner. The depth limit ends the recursion should the parent links form a loop.
  if (IsChildStyle(w) && w.parent && depth < 100) {
    if (std::shared_ptr<Window> parent = FindWndLocked(w.parent); parent && parent->ui) {
      POINT o = ClientOriginLocked(*parent, depth + 1);
      p.x += o.x;
      p.y += o.y;
    }
  }
  return p;
}

// Null and the desktop stand for the screen itself and get origin (0,0), which lets
// MapWindowPoints convert to and from screen coordinates with a null handle. The result is a
// snapshot: a window may move as soon as the lock is released.
bool ClientOrigin(HWND hwnd, POINT* out) {
  if (hwnd == nullptr || hwnd == kDesktop) {
    *out = POINT{0, 0};
    return true;
  }
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return false;
  std::lock_guard<std::mutex> lock(WindowLock());
  *out = ClientOriginLocked(*w);
  return true;
}

UiBackend* BackendFor(const Window& w) {
  UiBackend* b = g_backend.load();
  return (b && w.ui && w.ui->widget) ? b : nullptr;
}

// The siblings list a window lives in (under the lock): its parent's children for a
// child window, the top-level list otherwise.
std::vector<HWND>* SiblingsLocked(const Window& w, std::shared_ptr<Window>* parentOut) {
  // A WS_CHILD window without a parent is handled like a top-level one. The returned pointer
  // reaches into the parent's Window or the global list, so use it only while WindowLock() is
  // held. Null means the parent is gone.
  if (IsChildStyle(w) && w.parent) {
    std::shared_ptr<Window> p = FindWndLocked(w.parent);
    if (!p) return nullptr;
    if (parentOut) *parentOut = p;
    return &p->children;
  }
  return &G().topLevels;
}

// Under the lock: the siblings of the same kind, topmost first.
std::vector<HWND> OrderedSiblingsLocked(const Window& w) {
  std::vector<HWND> out;
  std::vector<HWND>* list = SiblingsLocked(w, nullptr);
  if (!list) return out;
  const bool child = IsChildStyle(w) && w.parent;
  // Leaves out handles whose window no longer exists and windows of the other kind, so walks and
  // restacking see children among children and top-level windows among top-level ones. The stored
  // order is kept.
  for (HWND h : *list) {
    std::shared_ptr<Window> s = FindWndLocked(h);
    if (s && (IsChildStyle(*s) && s->parent) == child) out.push_back(h);
  }
  return out;
}

// The caller holds WindowLock() for as long as it uses the reference. A thread seen for the first
// time gets an entry with no focus, activation or capture.
ThreadUi& ThreadOf(DWORD tid) { return G().threads[tid]; }

// Follows parents through WS_CHILD windows only, so an owned dialog does not count as a descendant
// of its owner. It takes WindowLock() anew at each step and must not be called with the lock held;
// the step limit ends a loop of parents.
bool IsSelfOrDescendant(HWND ancestor, HWND hwnd) {
  for (int depth = 0; hwnd && depth < 1000; ++depth) {
    if (hwnd == ancestor) return true;
    std::shared_ptr<Window> w = FindWnd(hwnd);
    if (!w) return false;
    std::lock_guard<std::mutex> lock(WindowLock());
    if (!IsChildStyle(*w)) return false;
    hwnd = w->parent;
  }
  return false;
}

// Climbs to the first window that is no child or has no parent. Null comes back for a null handle
// and when a window on the way no longer exists. Owners are not followed; GetAncestor does that
// for GA_ROOTOWNER.
HWND RootOf(HWND hwnd) {
  for (int depth = 0; hwnd && depth < 1000; ++depth) {
    std::shared_ptr<Window> w = FindWnd(hwnd);
    if (!w) return nullptr;
    std::lock_guard<std::mutex> lock(WindowLock());
    if (!IsChildStyle(*w) || !w->parent) return hwnd;
    hwnd = w->parent;
  }
  return hwnd;
}

// Takes the lock itself, so code already holding WindowLock() reads w.style directly instead; the
// mutex is not recursive and would deadlock.
LONG StyleOf(const Window& w) {
  std::lock_guard<std::mutex> lock(WindowLock());
  return w.style;
}

// Takes focus, activation and capture away from a window (and its children) being
// hidden or destroyed, with the messages that go with them.
void LoseFocusAndActivation(const Window& w) {
  // Works from a snapshot, then for capture, focus and activation in turn clears the state first
  // and sends the message afterwards. A handler asking GetFocus or GetCapture thus sees the loss
  // already, and the lock is free when handlers call back into these functions.
  HWND focus = nullptr, active = nullptr, capture = nullptr;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    ThreadUi& t = ThreadOf(w.tid);
    focus = t.focus;
    active = t.active;
    capture = t.capture;
  }
  if (capture && IsSelfOrDescendant(w.hwnd, capture)) {
    {
      std::lock_guard<std::mutex> lock(WindowLock());
      ThreadOf(w.tid).capture = nullptr;
    }
    SendMessageW(capture, WM_CAPTURECHANGED, 0, 0);
  }
  if (focus && IsSelfOrDescendant(w.hwnd, focus)) {
    {
      std::lock_guard<std::mutex> lock(WindowLock());
      ThreadOf(w.tid).focus = nullptr;
    }
    // The zero wParam tells the window that no other window of the thread gains the focus in
    // exchange.
    SendMessageW(focus, WM_KILLFOCUS, 0, 0);
    if (UiBackend* b = g_backend.load(); b && w.ui->widget) b->SetFocus(nullptr);
  }
  // A plain comparison is enough here, unlike for focus and capture: the active window is a root,
  // so it cannot be a child of the window being lost.
  if (active == w.hwnd) {
    {
      std::lock_guard<std::mutex> lock(WindowLock());
      ThreadOf(w.tid).active = nullptr;
    }
    SendMessageW(w.hwnd, WM_NCACTIVATE, FALSE, 0);
    SendMessageW(w.hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  }
}

bool ActivatesOnShow(int cmd) {
  return cmd == SW_SHOWNORMAL || cmd == SW_SHOW || cmd == SW_SHOWMAXIMIZED || cmd == SW_RESTORE ||
         cmd == SW_SHOWDEFAULT || cmd == SW_SHOWMINIMIZED;
}

// Copies the order under the lock and calls the backend after releasing it, so the backend may ask
// about windows. Top-level windows are passed with a null parent.
void Restack(const Window& w) {
  UiBackend* b = g_backend.load();
  if (!b || !w.ui->widget) return;
  std::vector<HWND> order;
  HWND parent;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    order = OrderedSiblingsLocked(w);
    parent = IsChildStyle(w) ? w.parent : nullptr;
  }
  b->Restack(parent, order);
}

// Under the lock: moves a window within its siblings.
void ZOrderLocked(const Window& w, HWND after) {
  std::vector<HWND>* list = SiblingsLocked(w, nullptr);
  if (!list) return;
  auto it = std::find(list->begin(), list->end(), w.hwnd);
  if (it == list->end()) return;
  // The window is removed before the target is looked up, as erasing shifts the positions behind
  // it. With [A,B,C], moving A after B gives [B,C] and then [B,A,C].
  list->erase(it);
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    list->insert(list->begin(), w.hwnd);
  } else if (after == HWND_BOTTOM) {
    list->push_back(w.hwnd);
  } else {
    auto at = std::find(list->begin(), list->end(), after);
    // The window lands directly below the one named; a handle that is not among the siblings sends
    // it to the bottom.
    list->insert(at == list->end() ? list->end() : at + 1, w.hwnd);
  }
}

// Asks the window for its client area of a window rectangle; returns the insets.
RECT CalcInsets(HWND hwnd, const RECT& windowRect, WINDOWPOS* pos) {
  // The three rectangles start out as the window rectangle, so a procedure that leaves the message
  // alone yields insets of 0. If the window is {100,100,300,200} and the handler shrinks the first
  // rectangle to {104,120,296,196}, the insets are 4, 20, 4 and 4. This sends a message, so
  // WindowLock() must not be held.
  NCCALCSIZE_PARAMS p{};
  p.rgrc[0] = windowRect;
  p.rgrc[1] = windowRect;
  p.rgrc[2] = windowRect;
  p.lppos = pos;
  SendMessageW(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
  const RECT& c = p.rgrc[0];
  RECT in{std::max<LONG>(0, c.left - windowRect.left), std::max<LONG>(0, c.top - windowRect.top),
          std::max<LONG>(0, windowRect.right - c.right), std::max<LONG>(0, windowRect.bottom - c.bottom)};
  return in;
}

// Starts at (0,0), so right and bottom are the client width and height. Insets larger than the
// window give a size of 0 rather than a negative one.
RECT ClientSizeRect(const UiState& ui) {
  return RECT{0, 0, std::max<LONG>(0, Width(ui.rect) - ui.inset.left - ui.inset.right),
              std::max<LONG>(0, Height(ui.rect) - ui.inset.top - ui.inset.bottom)};
}

// Clips the request to the client area and merges it into the pending update area; no WM_PAINT is
// sent from here. A request outside the client area, or a client area of no size, changes nothing
// and the backend is not told.
void Invalidate(Window& w, const RECT* rect, bool erase) {
  RECT area;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    UiState& ui = *w.ui;
    RECT client = ClientSizeRect(ui);
    if (rect) {
      if (!IntersectRect(&area, rect, &client)) return;
    } else {
      area = client;
    }
    if (IsRectEmpty(&area)) return;
    // Merging keeps one rectangle: {0,0,10,10} joined with {50,50,60,60} becomes {0,0,60,60}. The
    // flag is tested because the first area after a paint must replace the old rectangle.
    if (ui.hasUpdate)
      UnionRect(&ui.update, &ui.update, &area);
    else
      ui.update = area;
    ui.hasUpdate = true;
    ui.erase = ui.erase || erase;
  }
  // Called after the lock is released. Null tells the backend that the whole client area is meant,
  // otherwise it gets the clipped area and not the caller's rectangle.
  if (UiBackend* b = BackendFor(w)) b->Invalidate(w.hwnd, rect ? &area : nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// The seam.

void SetUiBackend(UiBackend* backend) { g_backend.store(backend); }
UiBackend* GetUiBackend() { return g_backend.load(); }

UiBackend* BackendOf(HWND hwnd) {
  std::shared_ptr<Window> w = FindWnd(hwnd);
  return w ? BackendFor(*w) : nullptr;
}

// Children are reported relative to their parent's client area, where GetWindowRect would convert
// to the screen. An unknown window gives an empty rectangle.
RECT WindowRectInParent(HWND hwnd) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return RECT{};
  std::lock_guard<std::mutex> lock(WindowLock());
  return w->ui->rect;
}

void AttachPresenter(HWND hwnd, const char16_t* kind, const CREATESTRUCTW& cs) {
  UiBackend* b = g_backend.load();
  if (!b) return;
  std::shared_ptr<Window> w = Find(hwnd);
  // Widgets belong to the backend's GUI thread, so windows of other threads stay headless, as do
  // message-only windows. Neither case is an error: the window goes on working with messages
  // alone.
  if (!w || w->tid != b->GuiThread() || w->messageOnly) return;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    // Makes a second call harmless: a class procedure may have attached its own kind of widget
    // before the default WM_NCCREATE handling gets here.
    if (w->ui->widget) return;
    // A child shows only inside a parent that shows.
    if (IsChildStyle(*w) && w->parent) {
      std::shared_ptr<Window> p = FindWndLocked(w->parent);
      if (!p || !p->ui || !p->ui->widget) return;
    }
  }
  // The backend is called without the lock so that it can query the window. The widget flag is
  // still false during this call, so changes made to the window meanwhile are not reported through
  // BackendFor.
  bool made = b->Attach(hwnd, kind ? kind : u"", cs);
  std::lock_guard<std::mutex> lock(WindowLock());
  w->ui->widget = made;
}

// Hands back the sink in use before, so a caller can put it back later; null selects standard
// error again.
UiLogSink SetUiLogSink(UiLogSink sink) { return g_log.exchange(sink ? sink : &StderrSink); }

void UiLog(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 511 characters plus the terminator, so the sink gets a terminated line
  // whatever the length.
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_log.load()(line);
}

// False tells the caller that nothing was pumped, either for want of a backend or because this is
// not the GUI thread. ProcessPending runs only on the GUI thread.
bool PumpToolkitOnce() {
  UiBackend* b = g_backend.load();
  if (!b || b->GuiThread() != GetCurrentThreadId()) return false;
  b->ProcessPending();
  return true;
}

// ---------------------------------------------------------------------------
// Window life.

void OnWindowCreating(Window& w, int x, int y, int width, int height) {
  // The state must exist before any message is sent, since Find refuses windows without it and the
  // procedure may ask for its geometry as early as WM_NCCREATE.
  w.ui = std::make_shared<UiState>();
  const bool child = (w.style & WS_CHILD) != 0;
  // A default x decides for both coordinates; the y passed with it is ignored.
  if (x == CW_USEDEFAULT) x = y = child ? 0 : 40;
  if (width == CW_USEDEFAULT) {
    // As the platform sizes a new main window: three quarters of the work area (on a
    // small screen no less than 640x480).
    RECT work{0, 0, 1024, 768};
    if (!child) SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // A work area of 1920x1040 gives 1440x780. One of 800x560 would give 600x420 and is raised to
    // 640x480. Children with a default width get no size at all, and the height passed along is
    // ignored in both cases.
    width = child ? 0 : std::max(640, Width(work) * 3 / 4);
    height = child ? 0 : std::max(480, Height(work) * 3 / 4);
  }
  w.ui->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  // A window starts hidden whatever style was asked for. OnWindowCreated gets the requested style
  // separately and shows the window through ShowWindow, which would take a window already marked
  // visible for one that needs no showing.
  w.style &= ~static_cast<LONG>(WS_VISIBLE);
}

void OnWindowNcCreated(HWND hwnd) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return;
  RECT rect;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    // New top-level windows start on top of the others. Message-only windows stay out of the list,
    // so walks, restacking and application activation pass them by.
    if (!IsChildStyle(*w) && !w->messageOnly) G().topLevels.insert(G().topLevels.begin(), hwnd);
    rect = w->ui->rect;
  }
  RECT client = rect;
  // With wParam FALSE the message carries a bare RECT instead of NCCALCSIZE_PARAMS: the window
  // rectangle goes in and the client rectangle comes back in the same place.
  SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  std::lock_guard<std::mutex> lock(WindowLock());
  w->ui->inset = RECT{std::max<LONG>(0, client.left - rect.left), std::max<LONG>(0, client.top - rect.top),
                      std::max<LONG>(0, rect.right - client.right), std::max<LONG>(0, rect.bottom - client.bottom)};
}

void OnWindowCreated(HWND hwnd, DWORD style) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return;
  RECT client, rect;
  HWND parent;
  LONG_PTR id;
  bool notify, widget;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    // Taken in one go under the lock, as none of the messages below may be sent while holding it.
    // The rectangle is shifted by the insets because WM_MOVE reports the client area's corner, not
    // the window's.
    client = ClientSizeRect(*w->ui);
    rect = w->ui->rect;
    rect.left += w->ui->inset.left;
    rect.top += w->ui->inset.top;
    parent = IsChildStyle(*w) ? w->parent : nullptr;
    id = w->id;
    notify = parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY);
    widget = w->ui->widget;
  }
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  if (notify) {
    // As SendNotifyMessage: a parent on another thread gets it without the child's
    // creation waiting for that thread.
    const WPARAM wp = MAKEWPARAM(WM_CREATE, static_cast<WORD>(id));
    if (GetWindowThreadProcessId(parent, nullptr) == GetCurrentThreadId())
      SendMessageW(parent, WM_PARENTNOTIFY, wp, reinterpret_cast<LPARAM>(hwnd));
    else
      PostMessageW(parent, WM_PARENTNOTIFY, wp, reinterpret_cast<LPARAM>(hwnd));
  }
  // Any of the messages above may have destroyed the window, hence the second test. The style
  // parameter is the one asked for at creation; w->style has had WS_VISIBLE removed.
  if (!(style & WS_VISIBLE) || !IsWindow(hwnd)) return;
  UiBackend* b = g_backend.load();
  if (b && !widget && !w->messageOnly && w->tid != b->GuiThread()) {
    std::string cls;
    // The log takes plain char text, so characters of the class name outside ASCII are shown as
    // question marks.
    for (char16_t c : w->cls->name) cls += c < 0x80 ? static_cast<char>(c) : '?';
    UiLog("window %p of class \"%s\" made visible on thread %u stays headless (only the GUI thread shows windows)",
          static_cast<void*>(hwnd), cls.c_str(), static_cast<unsigned>(w->tid));
  }
  ShowWindow(hwnd, SW_SHOW);
}

// Hides the window while it can still receive messages. A child goes through ShowWindow and so
// gets WM_SHOWWINDOW; a top-level window is hidden by SetWindowPos alone and gets just the
// position messages.
void OnWindowDestroying(HWND hwnd) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return;
  LONG style = StyleOf(*w);
  if (style & WS_VISIBLE) {
    if (style & WS_CHILD)
      ShowWindow(hwnd, SW_HIDE);
    else
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Also needed for a window that was hidden all along, which can still hold focus or capture.
  // After a hide above it finds nothing left to take away, because SetWindowPos has done the same.
  if (IsWindow(hwnd)) LoseFocusAndActivation(*w);
}

void ForgetWindowIcons(HWND hwnd);

// The last cleanup, for destroyed windows and for those removed without messages: it sends none.
// It clears every place in this state that still names the handle, so later calls do not hand out
// a dead window.
void OnWindowGone(Window& w) {
  ForgetWindowIcons(w.hwnd);
  bool widget = false;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    auto& tops = G().topLevels;
    tops.erase(std::remove(tops.begin(), tops.end(), w.hwnd), tops.end());
    // Uses find rather than ThreadOf, so that cleaning up does not create an entry for a thread
    // that never had one.
    auto it = G().threads.find(w.tid);
    if (it != G().threads.end()) {
      if (it->second.focus == w.hwnd) it->second.focus = nullptr;
      if (it->second.active == w.hwnd) it->second.active = nullptr;
      if (it->second.capture == w.hwnd) it->second.capture = nullptr;
    }
    if (w.ui) {
      // The flag is taken and cleared under the lock, so the backend gets a single Detach for each
      // widget, and that call happens with the lock released.
      widget = w.ui->widget;
      w.ui->widget = false;
    }
  }
  if (UiBackend* b = g_backend.load(); b && widget) b->Detach(w.hwnd);
}

void OnDefTextOrCreate(HWND hwnd, UINT msg, LPARAM lParam) {
  // A class procedure may have made its widget already: it now learns the text.
  if (UiBackend* b = BackendOf(hwnd)) {
    b->Changed(hwnd, kChangeText, 0, 0);
  } else if (msg == WM_NCCREATE && lParam) {
    // Reached when the class procedure made no widget of its own: the window gets a general one,
    // of the empty kind. For text messages of a headless window nothing happens.
    AttachPresenter(hwnd, u"", *reinterpret_cast<const CREATESTRUCTW*>(lParam));
  }
}

namespace {
// The icons of windows given WM_SETICON: big and small per window, until it goes.
std::mutex g_iconLock;
// Guarded by g_iconLock, not WindowLock(). In each pair the first icon is the big one and the
// second the small one.
std::map<HWND, std::pair<HICON, HICON>>& WindowIcons() {
  static auto* icons = new std::map<HWND, std::pair<HICON, HICON>>();
  return *icons;
}
}  // namespace

void ForgetWindowIcons(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_iconLock);
  WindowIcons().erase(hwnd);
}

// The default answers for messages about the screen. Some lead to further messages: a position
// change to WM_MOVE and WM_SIZE, activation to focus, a right click to WM_CONTEXTMENU. A window
// procedure that keeps such a message to itself therefore does not see the ones that follow from
// it.
LRESULT DefWindowProcUi(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETICON: {
      // The window keeps the icon (the caller owns it); the screen shows the big one,
      // else the small one, in the window's title bar and task switcher.
      HICON previous = nullptr, shown = nullptr;
      {
        std::lock_guard<std::mutex> lock(g_iconLock);
        auto& icons = WindowIcons()[hwnd];
        HICON& slot = wParam == ICON_BIG ? icons.first : icons.second;
        previous = std::exchange(slot, reinterpret_cast<HICON>(lParam));
        shown = icons.first ? icons.first : icons.second;
      }
      // Sent after the icon lock is released. With only a small icon set, that one is shown;
      // setting a big one later replaces it on screen, and clearing the big one brings the small
      // one back.
      if (UiBackend* b = BackendOf(hwnd)) b->Changed(hwnd, kChangeIcon, 0, reinterpret_cast<LPARAM>(shown));
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON: {
      std::lock_guard<std::mutex> lock(g_iconLock);
      // Looks up with find, so that asking for an icon does not create an empty entry for the
      // window.
      auto it = WindowIcons().find(hwnd);
      if (it == WindowIcons().end()) return 0;
      return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? it->second.first : it->second.second);
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!pos) return 0;
      std::shared_ptr<Window> w = Find(hwnd);
      if (!w) return 0;
      RECT client, rect;
      {
        std::lock_guard<std::mutex> lock(WindowLock());
        client = ClientSizeRect(*w->ui);
        rect = w->ui->rect;
        rect.left += w->ui->inset.left;
        rect.top += w->ui->inset.top;
      }
      // SetWindowPos has added SWP_NOMOVE or SWP_NOSIZE for whatever stayed the same, so moving a
      // window without resizing it leads to WM_MOVE alone.
      if (!(pos->flags & SWP_NOMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
      if (!(pos->flags & SWP_NOSIZE)) {
        LONG style = StyleOf(*w);
        WPARAM kind = (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : (style & WS_MINIMIZE) ? SIZE_MINIMIZED : SIZE_RESTORED;
        SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(client.right, client.bottom));
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND focus = GetFocus();
        // Focus already inside the window stays where it is; otherwise the window itself takes it.
        // The nested SetFocus does not activate again, because SetActiveWindow records the active
        // window before it sends this message.
        if (!focus || !IsSelfOrDescendant(hwnd, focus)) SetFocus(hwnd);
      }
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_SYSCOMMAND:
      // The size commands and Close of the title bar (or of the window manager, for a
      // window the user minimized, restored or closed there).
      switch (wParam & 0xFFF0) {
        // The mask drops the low four bits of wParam, which the platform uses for itself: 0xF063
        // still counts as SC_CLOSE (0xF060).
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        default: break;
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Even with nothing to draw, this pair is needed: BeginPaint clears the update area, and
      // without it the window would stay marked as waiting for a paint.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      std::shared_ptr<Window> w = Find(hwnd);
      // The answer decides fErase in BeginPaint: a class with a background brush leaves it FALSE,
      // one without sets it TRUE.
      return w && w->cls && w->cls->info.hbrBackground ? 1 : 0;
    }
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_MOUSEACTIVATE: {
      // A child asks its parent first; the parent's answer, when it gives one, holds.
      std::shared_ptr<Window> w = Find(hwnd);
      if (w && (StyleOf(*w) & WS_CHILD) && w->parent)
        if (LRESULT r = SendMessageW(w->parent, msg, wParam, lParam)) return r;
      return MA_ACTIVATE;
    }
    case WM_RBUTTONUP: {
      // This message has its own case and so does not reach the general replay in the default
      // branch; it is done here, before the context menu message. The coordinates below are read
      // as signed values, so points left of or above the client area stay negative.
      if (UiBackend* b = BackendOf(hwnd)) b->Replay(hwnd, MSG{hwnd, msg, wParam, lParam, 0, {}});
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &pt);
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(pt.x, pt.y));
      return 0;
    }
    case WM_SETCURSOR: {
      // A child's parent chooses first; else, inside the client area, the class's
      // cursor, or the arrow for a class without one.
      std::shared_ptr<Window> w = Find(hwnd);
      // Each parent's default handling asks its own parent in turn, so the outermost window gets
      // the first say and a TRUE from any of them ends the search before a cursor is set here.
      if (w && (StyleOf(*w) & WS_CHILD) && w->parent && SendMessageW(w->parent, msg, wParam, lParam)) return TRUE;
      if (LOWORD(lParam) == HTCLIENT) {
        HCURSOR cursor = ClassCursor(hwnd);
        SetCursor(cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW));
      }
      return FALSE;
    }
    case WM_CONTEXTMENU: {
      // A child passes the request on to its parent.
      std::shared_ptr<Window> w = Find(hwnd);
      if (w && (StyleOf(*w) & WS_CHILD) && w->parent) return SendMessageW(w->parent, msg, wParam, lParam);
      return 0;
    }
    default:
      if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST)) {
        // Gives mouse and keyboard input that the window procedure left to the default back to the
        // backend. Windows without a widget skip this.
        if (UiBackend* b = BackendOf(hwnd)) b->Replay(hwnd, MSG{hwnd, msg, wParam, lParam, 0, {}});
      }
      // The keyboard's context menu: Shift+F10, or the menu key once released, asks
      // the window with the keyboard for its menu at no point (-1, -1).
      if ((msg == WM_SYSKEYDOWN && wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0) ||
          (msg == WM_KEYUP && wParam == VK_APPS))
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), static_cast<LPARAM>(-1));
      return 0;
  }
}

}  // namespace kel::win

using namespace kel::win;

// ---------------------------------------------------------------------------
// Visibility, geometry, z-order.

BOOL ShowWindow(HWND hwnd, int cmd) {
  // Updates the minimized and maximized bits first and then lets SetWindowPos change the
  // visibility. The result is whether the window was visible before, not whether the call worked.
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return FALSE;
  LONG style = StyleOf(*w);
  const bool was = (style & WS_VISIBLE) != 0;
  const bool show = cmd != SW_HIDE;
  LONG sizeState = style & (WS_MINIMIZE | WS_MAXIMIZE);
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    if (cmd == SW_SHOWMAXIMIZED) w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE)
      w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
    if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    // From here on sizeState has a second meaning: -1 says the minimized and maximized bits stayed
    // as they were, any other value that they changed. Maximizing an already maximized window
    // gives -1, so the backend is not told again.
    sizeState = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) != sizeState ? w->style : -1;
  }
  const bool activate = show && !(style & WS_CHILD) && ActivatesOnShow(cmd) && !(w->exStyle & WS_EX_NOACTIVATE);
  if (show != was) {
    SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    // The WM_SHOWWINDOW handler may have destroyed the window.
    if (!IsWindow(hwnd)) return was;
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) |
                     (activate ? 0 : SWP_NOACTIVATE));
  } else if (activate) {
    // Showing a window that is visible already changes nothing but the activation, and that only
    // for commands that activate.
    SetActiveWindow(hwnd);
  }
  // A top-level window minimized, maximized or restored: the screen shows it so (a
  // minimized window sits in the desktop's task bar).
  if (sizeState != -1 && show && !(style & WS_CHILD) && IsWindow(hwnd))
    if (UiBackend* b = BackendOf(hwnd)) b->Changed(hwnd, kChangeShowState, 0, 0);
  return was;
}

// A child counts as visible only when every window up to its top-level one has WS_VISIBLE. The
// owner of a top-level window is not looked at, and neither is whether the window has a widget.
BOOL IsWindowVisible(HWND hwnd) {
  for (int depth = 0; hwnd && depth < 1000; ++depth) {
    std::shared_ptr<Window> w = FindWnd(hwnd);
    if (!w) return FALSE;
    std::lock_guard<std::mutex> lock(WindowLock());
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!(w->style & WS_CHILD)) return TRUE;
    hwnd = w->parent;
  }
  return hwnd == nullptr;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The one path by which position, size, visibility and z-order change. The order is:
// WM_WINDOWPOSCHANGING, where the window may alter the values, then insets, stored state, backend,
// repaint, WM_WINDOWPOSCHANGED and at last focus and activation. No message is sent while the lock
// is held.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return FALSE;
  // A window cannot be placed behind itself; ZOrderLocked would have taken it out of the list and
  // then not found the target.
  if (insertAfter == hwnd) flags |= SWP_NOZORDER;
  WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
  RECT old;
  LONG style;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    old = w->ui->rect;
    style = w->style;
  }
  if (flags & SWP_NOMOVE) {
    // Filled in with the present values, so that a WM_WINDOWPOSCHANGING handler sees a complete
    // rectangle and the code below need not ask again which parts were given.
    wp.x = old.left;
    wp.y = old.top;
  }
  if (flags & SWP_NOSIZE) {
    wp.cx = Width(old);
    wp.cy = Height(old);
  }
  // Drops a show or hide request that changes nothing, so visibleChanged below stands for a real
  // change and a window already shown is not activated by it.
  if ((style & WS_VISIBLE) && (flags & SWP_SHOWWINDOW)) wp.flags &= ~SWP_SHOWWINDOW;
  if (!(style & WS_VISIBLE) && (flags & SWP_HIDEWINDOW)) wp.flags &= ~SWP_HIDEWINDOW;
  if (!(flags & SWP_NOSENDCHANGING)) {
    SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!IsWindow(hwnd)) return FALSE;
  }
  // Built after the handler has had its chance to change wp. Negative sizes become 0, so right is
  // not left of left.
  RECT now{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
  const bool moved = now.left != old.left || now.top != old.top;
  const bool sized = Width(now) != Width(old) || Height(now) != Height(old);
  // Flags what turned out equal: moving a window to where it already is leads to no geometry call
  // and, through the default handler, to no WM_MOVE.
  if (!moved) wp.flags |= SWP_NOMOVE;
  if (!sized) wp.flags |= SWP_NOSIZE;
  RECT inset{};
  // Insets are distances from the window's edges, so a plain move keeps them. A new size or
  // SWP_FRAMECHANGED asks the window again.
  const bool calc = sized || (flags & SWP_FRAMECHANGED);
  if (calc) inset = CalcInsets(hwnd, now, &wp);
  bool visibleChanged = false, visible = false;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    w->ui->rect = now;
    if (calc) w->ui->inset = inset;
    if (wp.flags & SWP_SHOWWINDOW) {
      w->style |= WS_VISIBLE;
      visibleChanged = visible = true;
    }
    if (wp.flags & SWP_HIDEWINDOW) {
      w->style &= ~WS_VISIBLE;
      visibleChanged = true;
    }
    if (!(wp.flags & SWP_NOZORDER)) {
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      ZOrderLocked(*w, insertAfter);
    }
  }
  if (UiBackend* b = BackendFor(*w)) {
    // Geometry and stacking go first, so that a window being shown appears at its new place.
    if (moved || sized) b->SetGeometry(hwnd, now);
    if (!(wp.flags & SWP_NOZORDER)) Restack(*w);
    if (visibleChanged) b->SetVisible(hwnd, visible);
  }
  if (sized && !(flags & SWP_NOREDRAW)) Invalidate(*w, nullptr, true);
  SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  // Runs after the window has been told it is hidden. The test is needed because that handler may
  // have destroyed it.
  if (visibleChanged && !visible && IsWindow(hwnd)) LoseFocusAndActivation(*w);
  if (visibleChanged && visible && !(flags & SWP_NOACTIVATE) && !(style & WS_CHILD) &&
      !(w->exStyle & WS_EX_NOACTIVATE) && IsWindow(hwnd)) {
    // A window that took the keyboard while it was still hidden (its dialog's first
    // field) is the thread's active window already, but the screen could not show it
    // active then: it is asked now that the window is there.
    if (GetActiveWindow() == hwnd) {
      if (UiBackend* b = BackendFor(*w)) b->Activate(hwnd);
    } else {
      SetActiveWindow(hwnd);
    }
  }
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  if (hwnd == kDesktop) {
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    *rect = mi.rcMonitor;
    return TRUE;
  }
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return FALSE;
  std::lock_guard<std::mutex> lock(WindowLock());
  *rect = w->ui->rect;
  // Stored child rectangles are relative to the parent's client area, so the parent's client
  // origin is added. A top-level rectangle is returned as stored.
  if ((w->style & WS_CHILD) && w->parent) {
    if (std::shared_ptr<Window> p = FindWndLocked(w->parent); p && p->ui) {
      POINT o = ClientOriginLocked(*p);
      OffsetRect(rect, o.x, o.y);
    }
  }
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  if (hwnd == kDesktop) {
    if (!GetWindowRect(hwnd, rect)) return FALSE;
    OffsetRect(rect, -rect->left, -rect->top);
    return TRUE;
  }
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return FALSE;
  std::lock_guard<std::mutex> lock(WindowLock());
  *rect = ClientSizeRect(*w->ui);
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  POINT o;
  if (!point || !ClientOrigin(hwnd, &o)) return FALSE;
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  POINT o;
  if (!point || !ClientOrigin(hwnd, &o)) return FALSE;
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  POINT a, b;
  if (!ClientOrigin(from, &a) || !ClientOrigin(to, &b)) return 0;
  // Both origins are in screen coordinates, so their difference converts directly. From a client
  // area at (100,50) to one at (30,20) the shift is (70,30), and point (5,5) becomes (75,35).
  const int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // A result of 0 is also right when both origins coincide; clearing the last error lets the
  // caller tell that from a failure.
  SetLastError(ERROR_SUCCESS);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL IsIconic(HWND hwnd) {
  std::shared_ptr<Window> w = Find(hwnd);
  return w && (StyleOf(*w) & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  std::shared_ptr<Window> w = Find(hwnd);
  return w && (StyleOf(*w) & WS_MAXIMIZE) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Enable state, focus, activation, capture.

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return FALSE;
  bool wasDisabled;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing changes, so no WM_ENABLE is sent. The result tells, as in the other path, whether
    // the window was disabled before.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  if (!enable) {
    HWND focus = nullptr;
    {
      std::lock_guard<std::mutex> lock(WindowLock());
      focus = ThreadOf(w->tid).focus;
    }
    // A disabled window must not keep the keyboard, and neither may its children. SetFocus works
    // on the calling thread's state, so this is limited to windows of that thread.
    if (focus && IsSelfOrDescendant(hwnd, focus) && w->tid == GetCurrentThreadId()) SetFocus(nullptr);
  }
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  if (UiBackend* b = BackendFor(*w)) b->SetEnabled(hwnd, enable != FALSE);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::shared_ptr<Window> w = Find(hwnd);
  return w && !(StyleOf(*w) & WS_DISABLED) ? TRUE : FALSE;
}

// Returns the window that had focus before. Null can mean a refusal or that no window had it; the
// last error is set for an invalid handle or another thread's window.
HWND SetFocus(HWND hwnd) {
  const DWORD me = GetCurrentThreadId();
  HWND old;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    old = ThreadOf(me).focus;
  }
  std::shared_ptr<Window> w;
  if (hwnd) {
    w = Find(hwnd);
    if (!w) return nullptr;
    if (w->tid != me) {  // another thread's input state: refused, as across queues
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    if (old == hwnd) return old;
    // The root must be active before a window in it gets focus. Activation sends messages whose
    // default handling may set focus itself, so the old focus is read again, and nothing is left
    // to do if it has landed on hwnd.
    HWND root = RootOf(hwnd);
    if (root && GetActiveWindow() != root) {
      SetActiveWindow(root);
      std::lock_guard<std::mutex> lock(WindowLock());
      old = ThreadOf(me).focus;
      if (old == hwnd) return old;
    }
  } else if (!old) {
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    // Recorded before the messages go out, so GetFocus inside WM_KILLFOCUS already names the new
    // window.
    ThreadOf(me).focus = hwnd;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && IsWindow(hwnd)) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  if (UiBackend* b = g_backend.load(); b && b->GuiThread() == me) {
    // A handler may have moved focus on. That inner call has told the backend already, so the
    // outer one stays silent instead of overwriting it with an older choice. A window without a
    // widget takes focus away from the toolkit.
    HWND now = GetFocus();
    if (now == hwnd) b->SetFocus(hwnd && BackendOf(hwnd) ? hwnd : nullptr);
  }
  return old;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> lock(WindowLock());
  return ThreadOf(GetCurrentThreadId()).focus;
}

HWND GetActiveWindow() {
  std::lock_guard<std::mutex> lock(WindowLock());
  return ThreadOf(GetCurrentThreadId()).active;
}

// Given a child it activates the root, and given null it leaves the thread with no active window.
// The old window hears of its loss before the new one hears of its gain, each with the other's
// handle in lParam of WM_ACTIVATE.
HWND SetActiveWindow(HWND hwnd) {
  const DWORD me = GetCurrentThreadId();
  HWND root = hwnd ? RootOf(hwnd) : nullptr;
  if (hwnd && !root) return nullptr;
  std::shared_ptr<Window> w = root ? Find(root) : nullptr;
  if (w && w->tid != me) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  HWND old;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    old = ThreadOf(me).active;
    if (old == root) return old;
    // Stored before any message is sent. Handlers that call SetFocus or SetActiveWindow for the
    // same root then find it active, which ends what would otherwise be an endless exchange.
    ThreadOf(me).active = root;
  }
  if (old && IsWindow(old)) {
    SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(root));
  }
  if (root && IsWindow(root)) {
    SendMessageW(root, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(root, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
    if (UiBackend* b = BackendFor(*w)) b->Activate(root);
  }
  return old;
}

void kel::win::NoteApplicationActive(bool active) {
  const DWORD me = GetCurrentThreadId();
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    ThreadUi& t = ThreadOf(me);
    if (t.appActive == (active ? 1 : 0)) return;
    t.appActive = active ? 1 : 0;
    // A copy, because the handlers may create, destroy or reorder windows while the loop runs. The
    // loop then picks out the calling thread's windows.
    windows = G().topLevels;
  }
  for (HWND h : windows)
    if (GetWindowThreadProcessId(h, nullptr) == me) SendMessageW(h, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

// Records a state the screen already has: no message is sent and the backend is not called. Unlike
// ShowWindow it leaves WS_MAXIMIZE alone, so the window is still known as maximized when it comes
// back.
void kel::win::NoteMinimized(HWND hwnd, bool minimized) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return;
  std::lock_guard<std::mutex> lock(WindowLock());
  if (w->style & WS_CHILD) return;
  if (minimized)
    w->style |= WS_MINIMIZE;
  else
    w->style &= ~WS_MINIMIZE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  std::shared_ptr<Window> w = Find(hwnd);
  // A window of another process: its process carries the request out.
  if (!w) return RemoteForeground(hwnd);
  MoveToFront(hwnd, false);
  if (w->tid != GetCurrentThreadId()) {
    // Only a request: the window's own thread decides; activation there is not forced.
    PostMessageW(hwnd, WM_NULL, 0, 0);
    return TRUE;
  }
  SetActiveWindow(hwnd);
  return TRUE;
}

namespace {
// Another process asked for one of this process's windows to come forward.
const bool g_foregroundHandler = [] {
  // Registered while static objects are initialized; the variable exists only to make this run.
  // The handler receives a handle and drops the BOOL result.
  SetForegroundHandler([](HWND hwnd) { SetForegroundWindow(hwnd); });
  return true;
}();
}  // namespace

// Prefers the calling thread's active window and falls back to the GUI thread's. GuiThread() is
// called with WindowLock() held, so a backend must answer it without taking that lock.
HWND GetForegroundWindow() {
  std::lock_guard<std::mutex> lock(WindowLock());
  auto& threads = G().threads;
  auto it = threads.find(GetCurrentThreadId());
  if (it != threads.end() && it->second.active) return it->second.active;
  UiBackend* b = g_backend.load();
  if (b) {
    auto gui = threads.find(b->GuiThread());
    if (gui != threads.end()) return gui->second.active;
  }
  return nullptr;
}

HWND SetCapture(HWND hwnd) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w || w->tid != GetCurrentThreadId()) return nullptr;
  HWND old;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    old = ThreadOf(w->tid).capture;
    ThreadOf(w->tid).capture = hwnd;
  }
  // The window losing capture learns the new holder from lParam. Capturing again with the same
  // window sends nothing.
  if (old && old != hwnd) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    old = ThreadOf(GetCurrentThreadId()).capture;
    // Cleared before the message, so a handler that calls ReleaseCapture again finds nothing to
    // release and the exchange ends.
    ThreadOf(GetCurrentThreadId()).capture = nullptr;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard<std::mutex> lock(WindowLock());
  return ThreadOf(GetCurrentThreadId()).capture;
}

// ---------------------------------------------------------------------------
// Painting.

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!hwnd) return TRUE;  // the whole screen: nothing of ours to mark
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return FALSE;
  Invalidate(*w, rect, erase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return FALSE;
  std::lock_guard<std::mutex> lock(WindowLock());
  // With update area {0,0,50,50}, validating {0,0,50,25} leaves it whole, since the remainder is
  // not cut out; validating {-5,-5,60,60} covers it and clears it. A null rect clears it in any
  // case.
  UiState& ui = *w->ui;
  RECT both;
  // The area is a bounding rectangle: it goes when the validated part covers it.
  if (!rect || (IntersectRect(&both, rect, &ui.update) && EqualRect(&both, &ui.update))) {
    ui.hasUpdate = false;
    ui.erase = false;
    ui.update = RECT{};
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return FALSE;
  std::lock_guard<std::mutex> lock(WindowLock());
  // Reading does not clear: the area stays pending until BeginPaint or ValidateRect removes it.
  if (rect) *rect = w->ui->hasUpdate ? w->ui->update : RECT{};
  return w->ui->hasUpdate ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return FALSE;
  // A window with a widget is painted by the toolkit, which is asked on the window's own thread.
  // Others get WM_PAINT sent directly, and only if an update is pending.
  if (UiBackend* b = BackendFor(*w); b && w->tid == GetCurrentThreadId()) {
    b->UpdateNow(hwnd);
    return TRUE;
  }
  bool pending;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    pending = w->ui->hasUpdate;
  }
  if (pending) SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return FALSE;
  if (flags & RDW_INVALIDATE) Invalidate(*w, rect, (flags & RDW_ERASE) != 0);
  if (flags & RDW_ALLCHILDREN) {
    std::vector<HWND> kids;
    {
      std::lock_guard<std::mutex> lock(WindowLock());
      // Copied, because the recursion takes the lock itself. Children are passed a null rect, as
      // the given one is in this window's coordinates, so each child is invalidated whole.
      kids = w->children;
    }
    for (HWND k : kids)
      if (std::shared_ptr<Window> c = FindWnd(k); c && (StyleOf(*c) & WS_CHILD))
        RedrawWindow(k, nullptr, nullptr, flags & ~RDW_UPDATENOW);
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
  return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w || !ps) return nullptr;
  *ps = PAINTSTRUCT{};
  RECT eventRect{};
  HDC dc = nullptr;
  // A headless window has no device context: BeginPaint then returns null although the update area
  // below is still cleared.
  if (UiBackend* b = BackendFor(*w)) dc = b->PaintDC(hwnd, &eventRect);
  bool erase;
  {
    std::lock_guard<std::mutex> lock(WindowLock());
    UiState& ui = *w->ui;
    // Joins what the program invalidated with what the toolkit wants redrawn: update {0,0,10,10}
    // and event {20,0,30,10} give rcPaint {0,0,30,10}.
    ps->rcPaint = ui.hasUpdate ? ui.update : RECT{};
    if (!IsRectEmpty(&eventRect)) UnionRect(&ps->rcPaint, &ps->rcPaint, &eventRect);
    erase = ui.erase;
    // Cleared before WM_ERASEBKGND and the drawing, so an InvalidateRect made during painting
    // counts for the next paint instead of being lost.
    ui.hasUpdate = false;
    ui.erase = false;
    ui.update = RECT{};
  }
  ps->hdc = dc;
  if (erase) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

// Nothing is left to do, as BeginPaint has already cleared the update area.
BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

// ---------------------------------------------------------------------------
// Walks.

HWND GetWindow(HWND hwnd, UINT cmd) {
  if (hwnd == kDesktop) {
    if (cmd != GW_CHILD) return nullptr;
    std::lock_guard<std::mutex> lock(WindowLock());
    return G().topLevels.empty() ? nullptr : G().topLevels.front();
  }
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return nullptr;
  std::lock_guard<std::mutex> lock(WindowLock());
  switch (cmd) {
    case GW_OWNER:
      // The parent field serves two purposes: for a WS_CHILD window it is the parent, for any
      // other the owner.
      return (w->style & WS_CHILD) ? nullptr : w->parent;
    case GW_CHILD:
      for (HWND k : w->children)
        if (std::shared_ptr<Window> c = FindWndLocked(k); c && (c->style & WS_CHILD)) return k;
      return nullptr;
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      std::vector<HWND> order = OrderedSiblingsLocked(*w);
      if (order.empty()) return nullptr;
      if (cmd == GW_HWNDFIRST) return order.front();
      if (cmd == GW_HWNDLAST) return order.back();
      // For siblings [A,B,C], next of B is C and previous of A is null. A window missing from the
      // list, such as a message-only one, has no neighbours.
      auto it = std::find(order.begin(), order.end(), hwnd);
      if (it == order.end()) return nullptr;
      if (cmd == GW_HWNDNEXT) return it + 1 == order.end() ? nullptr : *(it + 1);
      return it == order.begin() ? nullptr : *(it - 1);
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : kDesktop, GW_CHILD); }
HWND GetNextWindow(HWND hwnd, UINT cmd) { return GetWindow(hwnd, cmd); }
HWND GetDesktopWindow() { return kDesktop; }

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::shared_ptr<Window> w = Find(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT: {
      std::lock_guard<std::mutex> lock(WindowLock());
      return (w->style & WS_CHILD) && w->parent ? w->parent : kDesktop;
    }
    case GA_ROOT:
      return RootOf(hwnd);
    case GA_ROOTOWNER: {
      HWND h = RootOf(hwnd);
      // Alternates between owner and root: a control in a dialog leads to the dialog, then to the
      // window owning it, until a root has no owner. The step limit ends a loop of owners.
      for (int depth = 0; depth < 1000; ++depth) {
        HWND owner = GetWindow(h, GW_OWNER);
        if (!owner) return h;
        h = RootOf(owner);
      }
      return h;
    }
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Monitors and metrics.

namespace {

std::mutex g_monitorsMutex;
std::vector<MonitorDesc> g_monitors;  // set in place of the toolkit's screens

// Asks three sources in turn: monitors set by SetMonitors, the backend's screens, then a single
// 1024x768 screen. The list is therefore never empty, and callers use front() without a test. Its
// first entry serves as the primary monitor.
std::vector<ScreenInfo> Screens() {
  std::vector<ScreenInfo> s;
  {
    std::lock_guard<std::mutex> lock(g_monitorsMutex);
    // The primary monitor comes first (its handle is the first).
    for (const MonitorDesc& m : g_monitors)
      if (m.primary) s.push_back(ScreenInfo{m.monitor, m.work});
    for (const MonitorDesc& m : g_monitors)
      if (!m.primary) s.push_back(ScreenInfo{m.monitor, m.work});
  }
  if (s.empty())
    if (UiBackend* b = g_backend.load()) s = b->Screens();
  if (s.empty()) s.push_back(ScreenInfo{RECT{0, 0, 1024, 768}, RECT{0, 0, 1024, 768}});
  return s;
}

// A handle is a position in the Screens() list plus a fixed base, which keeps the first one from
// being null. After the list changes, the same handle names whatever stands at that position.
HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x4D00 + index)); }

// The squared distance, 0 for a point inside; for comparing, no root is needed. As right and
// bottom lie outside the rectangle, 1 is added there: from {0,0,100,100} to (103,-2) it is 4*4 +
// 2*2 = 20.
long Distance(const RECT& r, POINT p) {
  long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
  long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

}  // namespace

void kel::win::SetMonitors(const std::vector<MonitorDesc>& monitors) {
  std::lock_guard<std::mutex> lock(g_monitorsMutex);
  g_monitors = monitors;
}

std::vector<kel::win::MonitorDesc> kel::win::GetMonitors() {
  std::lock_guard<std::mutex> lock(g_monitorsMutex);
  return g_monitors;
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
  if (!rect) return nullptr;
  std::vector<ScreenInfo> screens = Screens();
  long best = 0;
  size_t bestIndex = SIZE_MAX;
  for (size_t i = 0; i < screens.size(); ++i) {
    RECT both;
    if (IntersectRect(&both, rect, &screens[i].rect)) {
      long area = static_cast<long>(Width(both)) * Height(both);
      // Strictly greater, so of two monitors sharing the rectangle equally the earlier one wins.
      if (area > best) {
        best = area;
        bestIndex = i;
      }
    }
  }
  if (bestIndex != SIZE_MAX) return MonitorHandle(bestIndex);
  // The flags matter only here, once no monitor overlaps the rectangle. Any value other than these
  // two picks the monitor nearest to the rectangle's centre.
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorHandle(0);
  POINT centre{(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2};
  long nearest = -1;
  for (size_t i = 0; i < screens.size(); ++i) {
    long d = Distance(screens[i].rect, centre);
    if (nearest < 0 || d < nearest) {
      nearest = d;
      bestIndex = i;
    }
  }
  return MonitorHandle(bestIndex);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  // One pixel wide and high, because an empty rectangle would intersect no monitor.
  RECT r{pt.x, pt.y, pt.x + 1, pt.y + 1};
  return MonitorFromRect(&r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandle(0);
  // A window without a size still has a place; one pixel at its corner lets it be matched to a
  // monitor.
  if (IsRectEmpty(&r)) r = RECT{r.left, r.top, r.left + 1, r.top + 1};
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (!info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  std::vector<ScreenInfo> screens = Screens();
  uintptr_t v = reinterpret_cast<uintptr_t>(monitor);
  // Turns the handle back into its index and refuses values below the base or past the present
  // list: with two screens, 0x4D01 is the second and 0x4D02 fails.
  if (v < 0x4D00 || v - 0x4D00 >= screens.size()) return FALSE;
  const ScreenInfo& s = screens[v - 0x4D00];
  info->rcMonitor = s.rect;
  info->rcWork = s.work;
  info->dwFlags = v == 0x4D00 ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

namespace {
void SetFace(LOGFONTW& lf, const char16_t* face, int height, int weight) {
  lf = LOGFONTW{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::u16string_view v(face);
  // There is no length check, so the name must leave room for a terminator in lfFaceName (at most
  // 31 characters). The terminator comes from the zeroed structure.
  std::copy(v.begin(), v.end(), lf.lfFaceName);
}

// The fixed display's non-client metrics: Tahoma -11 (drawn with the face table's
// DejaVu Sans), captions bold.
BOOL NonClientMetrics(NONCLIENTMETRICSW* m) {
  // Two sizes are accepted: the full structure and the older one without its last int. Clearing
  // just the given size keeps the shorter form from being overrun; cbSize is wiped by that and
  // written again.
  if (m->cbSize != sizeof(NONCLIENTMETRICSW) && m->cbSize != sizeof(NONCLIENTMETRICSW) - sizeof(int)) return FALSE;
  const UINT size = m->cbSize;
  std::memset(m, 0, size);
  m->cbSize = size;
  m->iBorderWidth = 1;
  m->iScrollWidth = 16;
  m->iScrollHeight = 16;
  m->iCaptionWidth = 18;
  m->iCaptionHeight = 18;
  SetFace(m->lfCaptionFont, u"Tahoma", -11, FW_BOLD);
  m->iSmCaptionWidth = 12;
  m->iSmCaptionHeight = 15;
  SetFace(m->lfSmCaptionFont, u"Tahoma", -11, FW_BOLD);
  m->iMenuWidth = 18;
  m->iMenuHeight = 18;
  SetFace(m->lfMenuFont, u"Tahoma", -11, FW_NORMAL);
  SetFace(m->lfStatusFont, u"Tahoma", -11, FW_NORMAL);
  SetFace(m->lfMessageFont, u"Tahoma", -11, FW_NORMAL);
  return TRUE;
}
}  // namespace

BOOL SystemParametersInfoW(UINT action, UINT, LPVOID data, UINT) {
  if (action == SPI_GETWORKAREA && data) {
    *static_cast<RECT*>(data) = Screens().front().work;
    return TRUE;
  }
  if (action == SPI_GETNONCLIENTMETRICS && data && NonClientMetrics(static_cast<NONCLIENTMETRICSW*>(data)))
    return TRUE;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return Width(Screens().front().rect);
    case SM_CYSCREEN: return Height(Screens().front().rect);
    case SM_CXFULLSCREEN: return Width(Screens().front().work);
    // The work area less the height of a caption, the same 19 that SM_CYCAPTION reports.
    case SM_CYFULLSCREEN: return Height(Screens().front().work) - 19;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CYVIRTUALSCREEN: {
      std::vector<ScreenInfo> s = Screens();
      RECT all = s.front().rect;
      // The rectangle around all screens: {0,0,1920,1080} with {-1280,0,0,1024} to its left gives
      // a left edge of -1280 and a width of 3200.
      for (const ScreenInfo& i : s) UnionRect(&all, &all, &i.rect);
      if (index == SM_XVIRTUALSCREEN) return all.left;
      if (index == SM_YVIRTUALSCREEN) return all.top;
      return index == SM_CXVIRTUALSCREEN ? Width(all) : Height(all);
    }
    case SM_CMONITORS: return static_cast<int>(Screens().size());
    // The classic look's fixed sizes.
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return 17;
    case SM_CYVTHUMB: case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 19;
    case SM_CYSMCAPTION: return 15;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CXSIZE: case SM_CYSIZE: return 18;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: case SM_CXDRAG: case SM_CYDRAG: return 4;
    case SM_CXICONSPACING: case SM_CYICONSPACING: return 75;
    case SM_CXMENUCHECK: case SM_CYMENUCHECK: return 13;
    // An index not listed gives 0 and leaves the last error alone.
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Rectangles.

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
// Right and bottom are exclusive, so equal edges already make a rectangle empty, and inverted ones
// do too. Null counts as empty.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  // Negative amounts shrink and may turn the rectangle inside out: {10,10,20,20} by -6 gives left
  // 16 and right 14, which IsRectEmpty reports as empty.
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL PtInRect(const RECT* r, POINT p) {
  // Points on the left and top edges are inside, those on the right and bottom edges outside, so a
  // point on the border of two adjoining rectangles belongs to one of them.
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Computed into a local first, so out may be the same rectangle as a or b. Rectangles that
  // merely touch do not intersect, and out is then set to all zeros.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *out = RECT{};
    return FALSE;
  }
  *out = r;
  return TRUE;
}
BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // An empty operand is ignored rather than stretching the result towards its corner, so areas can
  // be gathered starting from an empty rectangle. Here too out may be one of the inputs, as
  // callers above rely on.
  if (IsRectEmpty(a)) {
    *out = *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(out);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  // Compares the coordinates alone: two empty rectangles at different places are not equal, and
  // neither are two null pointers.
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL CopyRect(LPRECT out, const RECT* in) {
  if (!out || !in) return FALSE;
  *out = *in;
  return TRUE;
}
