// Window classes and windows (see Window.h).
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/text/Codec.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/WindowThunk.h"
#include "platform/win/WindowUiInternal.h"
#include "platform/win/RemoteDelivery.h"

namespace kel::win {
namespace {

// Asks the window's own thread to destroy it (a parent being destroyed on another
// thread); handled before the window procedure, never passed to it.
constexpr UINT kDestroyRequest = 0x03FE;

// The mutex guards both lists and also the changeable fields of each Window, such as text, proc,
// extra, children and destroying. Shared pointers let a caller keep using a window it looked up
// after the lock is released, even if the window is unlinked meanwhile.
struct Windows {
  std::mutex m;
  std::unordered_map<uint32_t, std::shared_ptr<Window>> byHandle;
  std::vector<std::shared_ptr<WndClass>> classes;
  ATOM nextAtom = 0xC000;
  uint32_t counter = 0;
};

Windows& W() {
  // Allocated once and not freed, so the lock and the map stay usable for threads and destructors
  // that still run at process exit.
  static Windows* w = new Windows;
  return *w;
}

uint32_t ValueOf(HWND hwnd) {
  uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
  // A value wider than 32 bits becomes 0 instead of being cut, since its low half could match a
  // live window. NewHandleValue skips counter 0, so 0 finds nothing.
  return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

// The high bits of every handle of this process: its slot in the user's table + 1
// and its generation there.
uint32_t ProcessBits() {
  static const uint32_t bits = HandleBits();
  return bits;
}

// Under the lock.
HWND NewHandleValue(Windows& w) {
  uint32_t bits = ProcessBits();
  for (;;) {
    // The counter wraps within its mask, so after a wrap a value may still belong to a long-lived
    // window; the map is asked before a value is given out.
    w.counter = (w.counter + 1) & kHandleCounterMask;
    if (w.counter == 0) continue;
    uint32_t v = bits | w.counter;
    if (!w.byHandle.count(v)) return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
  }
}

// Under the lock.
std::shared_ptr<WndClass> FindClass(Windows& w, LPCWSTR name) {
  if (!name) return nullptr;
  for (auto& c : w.classes) {
    // A name below 0x10000 is an atom packed into the pointer and must not be read as text: 0xC001
    // is compared with each class's atom.
    if (IS_INTRESOURCE(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                             : kel::CompareNoCase(c->name, name) == 0)
      return c;
  }
  return nullptr;
}

// Unlike FindWnd, leaves the last error alone on a miss. Takes the lock itself, so a caller that
// already holds it needs FindWndLocked; std::mutex is not recursive.
std::shared_ptr<Window> Peek(HWND hwnd) {
  uint32_t v = ValueOf(hwnd);
  Windows& w = W();
  std::lock_guard<std::mutex> lock(w.m);
  auto it = w.byHandle.find(v);
  return it == w.byHandle.end() ? nullptr : it->second;
}

// Under the lock: takes the window out of the registry and out of its parent.
void Unlink(Windows& all, Window& w) {
  all.byHandle.erase(ValueOf(w.hwnd));
  if (!w.parent && !w.messageOnly) OnTopLevelGone(w.hwnd);
  // Gives back the count CreateWindowExW took; UnregisterClassW refuses the class until it is 0
  // again.
  if (w.cls) --w.cls->windows;
  if (w.parent && w.parent != HWND_MESSAGE) {
    auto it = all.byHandle.find(ValueOf(w.parent));
    if (it != all.byHandle.end()) {
      auto& kids = it->second->children;
      kids.erase(std::remove(kids.begin(), kids.end(), w.hwnd), kids.end());
    }
  }
}

// The caller must have set destroying. WM_DESTROY goes out before the children are destroyed and
// WM_NCDESTROY after them, and the window leaves the registry last, so its handle still resolves
// while its procedure handles both messages.
void DestroyTree(const std::shared_ptr<Window>& w) {
  SendMessageW(w->hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    std::lock_guard<std::mutex> lock(W().m);
    // A copy, because each child's Unlink erases it from this list, and because the lock cannot be
    // held while messages run procedures that take it.
    kids = w->children;
  }
  for (HWND k : kids) {
    std::shared_ptr<Window> c = Peek(k);
    // A handler run for the parent or an earlier sibling may have destroyed this child already.
    if (!c) continue;
    // DestroyWindow refuses calls from a thread that does not own the window, so the request is
    // sent to the child and CallProc turns it into DestroyWindow.
    if (c->tid != w->tid) {
      SendMessageW(k, kDestroyRequest, 0, 0);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(W().m);
      if (c->destroying) continue;
      // Set under the same lock as the test, so a DestroyWindow call from one of the child's
      // handlers returns early instead of destroying it twice.
      c->destroying = true;
    }
    DestroyTree(c);
  }
  ForgetWindowInQueue(*w->queue, w->hwnd);
  SendMessageW(w->hwnd, WM_NCDESTROY, 0, 0);
  Windows& all = W();
  {
    std::lock_guard<std::mutex> lock(all.m);
    Unlink(all, *w);
  }
  // Runs without the lock and gets the object itself, since the handle no longer resolves.
  OnWindowGone(*w);
}

std::u16string TextOf(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

}  // namespace

std::mutex& WindowLock() { return W().m; }

std::shared_ptr<Window> FindWnd(HWND hwnd) {
  std::shared_ptr<Window> w = Peek(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// For callers that hold WindowLock(); sets no last error.
std::shared_ptr<Window> FindWndLocked(HWND hwnd) {
  auto& map = W().byHandle;
  auto it = map.find(ValueOf(hwnd));
  return it == map.end() ? nullptr : it->second;
}

LRESULT CallProc(const Window& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kDestroyRequest) return DestroyWindow(w.hwnd);
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(W().m);
    // Copied under the lock but called outside it, because the procedure may call functions here
    // that lock again. A procedure replaced during the call takes effect with the next message.
    proc = w.proc;
  }
  return InvokeWindowProc(proc, w.hwnd, msg, wParam, lParam);
}

void ForgetThreadWindows(DWORD tid) {
  // Collected first, since Unlink erases from the map being walked. Declared before the lock, so
  // the last references drop after it is released. No destroy messages are sent to these windows.
  std::vector<std::shared_ptr<Window>> gone;
  Windows& all = W();
  std::lock_guard<std::mutex> lock(all.m);
  for (auto& [v, w] : all.byHandle)
    if (w->tid == tid) gone.push_back(w);
  for (auto& w : gone) Unlink(all, *w);
}

}  // namespace kel::win

using namespace kel::win;

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // Extra sizes must not be negative: CreateWindowExW converts cbWndExtra to size_t, where -1
  // would become a huge allocation.
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      wc->cbWndExtra < 0 || wc->cbClsExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Windows& all = W();
  std::lock_guard<std::mutex> lock(all.m);
  // Names compare without case, so "LIST" is refused once "List" is registered.
  if (FindClass(all, wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WndClass>();
  c->name = wc->lpszClassName;
  c->atom = all.nextAtom++;
  c->info = *wc;
  c->info.lpszClassName = nullptr;  // the caller's text need not outlive the call
  c->info.lpszMenuName = nullptr;
  all.classes.push_back(c);
  return c->atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                 wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  Windows& all = W();
  std::lock_guard<std::mutex> lock(all.m);
  std::shared_ptr<WndClass> c = FindClass(all, className);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Class lookup and counting in CreateWindowExW happen under this same lock, so no window can
  // appear between this test and the erase.
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  all.classes.erase(std::find(all.classes.begin(), all.classes.end(), c));
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc) {
  Windows& all = W();
  std::lock_guard<std::mutex> lock(all.m);
  std::shared_ptr<WndClass> c = FindClass(all, className);
  if (!c || !wc) {
    SetLastError(c ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc = c->info;
  wc->cbSize = sizeof(WNDCLASSEXW);
  wc->lpszClassName = c->name.c_str();  // stays valid while the class is registered
  return TRUE;
}

// Builds the Window privately, enters it in the registry under the lock, then lets its procedure
// accept or refuse it through WM_NCCREATE and WM_CREATE. The calling thread becomes the owner, and
// its queue is kept with the window.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  std::shared_ptr<Queue> q = CurrentQueue();
  auto w = std::make_shared<Window>();
  w->tid = q->tid;
  w->queue = q;
  w->style = static_cast<LONG>(style);
  w->exStyle = exStyle;
  w->instance = instance;
  w->messageOnly = parent == HWND_MESSAGE;
  // Stored as null with the flag set, so a null parent without messageOnly is the test for a
  // top-level window.
  w->parent = w->messageOnly ? nullptr : parent;
  // For a child window the menu argument carries the control id that GetDlgItem searches for.
  if (style & WS_CHILD) w->id = static_cast<LONG_PTR>(reinterpret_cast<intptr_t>(menu));
  OnWindowCreating(*w, x, y, width, height);
  HWND hwnd;
  {
    Windows& all = W();
    std::lock_guard<std::mutex> lock(all.m);
    // Class, parent, handle and counts are settled in one hold of the lock, so neither class nor
    // parent can vanish halfway. The early returns need no undoing, as nothing is registered yet.
    w->cls = FindClass(all, className);
    if (!w->cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    std::shared_ptr<Window> p;
    if (w->parent) {
      auto it = all.byHandle.find(ValueOf(w->parent));
      if (it == all.byHandle.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      p = it->second;
    }
    w->proc = w->cls->info.lpfnWndProc;
    // Zeroed, and its size is the limit ExtraFits checks later offsets against.
    w->extra.assign(static_cast<size_t>(w->cls->info.cbWndExtra), 0);
    hwnd = NewHandleValue(all);
    w->hwnd = hwnd;
    all.byHandle[ValueOf(hwnd)] = w;
    ++w->cls->windows;
    if (p) p->children.push_back(hwnd);
  }
  if (!w->parent && !w->messageOnly) OnTopLevelCreated(hwnd, w->cls->name, windowName, w->tid);
  // The fields run in reverse of the parameters: height before width, y before x.
  CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                   className, exStyle};
  // A refusal here gets WM_NCDESTROY but no WM_DESTROY, and the entry is unlinked directly. A -1
  // from WM_CREATE goes through the full DestroyWindow instead.
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    Windows& all = W();
    std::lock_guard<std::mutex> lock(all.m);
    Unlink(all, *w);
    return nullptr;
  }
  OnWindowNcCreated(hwnd);
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // Handlers may have destroyed the window during WM_CREATE or the hook, so it is tested before
  // the hook and again before the handle is returned.
  if (IsWindow(hwnd)) OnWindowCreated(hwnd, style);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  std::shared_ptr<Window> w = FindWnd(hwnd);
  if (!w) return FALSE;
  if (w->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(W().m);
    // Tested before the hook, so a nested call from a WM_DESTROY handler does not run it again.
    if (w->destroying) return TRUE;  // already on its way
  }
  OnWindowDestroying(hwnd);
  {
    std::lock_guard<std::mutex> lock(W().m);
    // Tested again because the lock was free during OnWindowDestroying, where another call may
    // have begun the destruction.
    if (w->destroying) return TRUE;
    w->destroying = true;
  }
  DestroyTree(w);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  ForeignWindow fw;
  return Peek(hwnd) != nullptr || LookupForeignWindow(hwnd, &fw);
}

// Windows of this process are looked up first, then those of others. When neither has the handle
// the result is 0 and processId is left untouched.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  std::shared_ptr<Window> w = FindWnd(hwnd);
  if (!w) {
    ForeignWindow fw;
    if (!LookupForeignWindow(hwnd, &fw)) return 0;
    if (processId) *processId = fw.pid;
    return fw.tid;
  }
  if (processId) *processId = GetCurrentProcessId();
  return w->tid;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
    case WM_SETTEXT: {
      std::shared_ptr<Window> w = FindWnd(hwnd);
      if (!w) return FALSE;
      LPCWSTR text = reinterpret_cast<LPCWSTR>(lParam);
      // WM_NCCREATE brings the title inside the CREATESTRUCTW, WM_SETTEXT brings it directly; null
      // is stored as empty text.
      if (msg == WM_NCCREATE) text = lParam ? reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpszName : nullptr;
      {
        std::lock_guard<std::mutex> lock(W().m);
        w->text = TextOf(text);
      }
      OnDefTextOrCreate(hwnd, msg, lParam);
      if (!w->parent && !w->messageOnly) OnTopLevelText(hwnd, text);
      return TRUE;
    }
    case WM_GETTEXT: {
      std::shared_ptr<Window> w = FindWnd(hwnd);
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      if (!w || !buf || wParam == 0) return 0;
      std::lock_guard<std::mutex> lock(W().m);
      // wParam counts the terminator, and 0 was refused above because the subtraction would wrap.
      // With the text "Hello" and wParam 4, n is min(5, 3) = 3: "Hel" and a zero are written and 3
      // is returned.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
      std::copy_n(w->text.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::shared_ptr<Window> w = FindWnd(hwnd);
      if (!w) return 0;
      std::lock_guard<std::mutex> lock(W().m);
      return static_cast<LRESULT>(w->text.size());
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    default:
      return DefWindowProcUi(hwnd, msg, wParam, lParam);
  }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return kel::win::InvokeWindowProc(proc, hwnd, msg, wParam, lParam);
}

namespace {

// Under the lock: the field of a negative index, or null.
LONG_PTR* FieldOf(Window& w, int index) {
  switch (index) {
    case GWLP_USERDATA: return &w.userData;
    case GWLP_ID: return &w.id;
    default: return nullptr;
  }
}

bool ExtraFits(const Window& w, int index, size_t size) {
  // The sign is tested before the cast. With 8 extra bytes a LONG fits at index 4 (4 + 4 = 8),
  // while an 8-byte LONG_PTR there would need 12 and is refused.
  return index >= 0 && static_cast<size_t>(index) + size <= w.extra.size();
}

LONG_PTR GetLong(HWND hwnd, int index, size_t extraSize) {
  std::shared_ptr<Window> w = FindWnd(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> lock(W().m);
  // Indexes from 0 up are byte offsets into the extra bytes; negative ones name fields, for which
  // extraSize plays no part.
  if (index >= 0) {
    if (!ExtraFits(*w, index, extraSize)) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    if (extraSize == sizeof(LONG_PTR)) {
      LONG_PTR v;
      // Copied bytewise, since the offset need not be aligned for the type.
      memcpy(&v, &w->extra[static_cast<size_t>(index)], sizeof v);
      return v;
    }
    LONG v;
    memcpy(&v, &w->extra[static_cast<size_t>(index)], sizeof v);
    return v;
  }
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent);
    case GWL_STYLE: return w->style;
    // Through LONG, so that a value with bit 31 set is sign-extended just as GWL_STYLE is.
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    default:
      if (LONG_PTR* f = FieldOf(*w, index)) return *f;
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG_PTR SetLong(HWND hwnd, int index, LONG_PTR value, size_t extraSize) {
  std::shared_ptr<Window> w = FindWnd(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> lock(W().m);
  // Cleared so the caller can tell a previous value of 0 from a failure, which also returns 0 but
  // sets an error.
  SetLastError(ERROR_SUCCESS);
  LONG_PTR previous;
  if (index >= 0) {
    if (!ExtraFits(*w, index, extraSize)) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    unsigned char* p = &w->extra[static_cast<size_t>(index)];
    if (extraSize == sizeof(LONG_PTR)) {
      memcpy(&previous, p, sizeof previous);
      memcpy(p, &value, sizeof value);
    } else {
      LONG old, v = static_cast<LONG>(value);
      memcpy(&old, p, sizeof old);
      memcpy(p, &v, sizeof v);
      previous = old;
    }
    return previous;
  }
  switch (index) {
    case GWLP_WNDPROC:
      // The old procedure is returned so that a subclass can pass messages on to it with
      // CallWindowProcW.
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWLP_HINSTANCE:
      previous = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return previous;
    case GWL_STYLE:
      previous = w->style;
      w->style = static_cast<LONG>(value);
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return previous;
    default:
      if (LONG_PTR* f = FieldOf(*w, index)) {
        previous = *f;
        *f = value;
        return previous;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

}  // namespace

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) { return GetLong(hwnd, index, sizeof(LONG_PTR)); }
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) { return SetLong(hwnd, index, value, sizeof(LONG_PTR)); }
LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetLong(hwnd, index, sizeof(LONG))); }
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetLong(hwnd, index, value, sizeof(LONG)));
}

HWND GetParent(HWND hwnd) {
  std::shared_ptr<Window> w = FindWnd(hwnd);
  if (!w) return nullptr;
  std::lock_guard<std::mutex> lock(W().m);
  return w->parent;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  Windows& all = W();
  std::lock_guard<std::mutex> lock(all.m);
  // Climbs from hwnd and compares after each step, so a window is not its own child. The bound
  // ends the walk, made under the lock, should the parent links form a ring.
  for (int depth = 0; depth < 1000; ++depth) {
    auto it = all.byHandle.find(ValueOf(hwnd));
    if (it == all.byHandle.end() || !it->second->parent) return FALSE;
    hwnd = it->second->parent;
    if (hwnd == parent) return TRUE;
  }
  return FALSE;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID)); }

HWND GetDlgItem(HWND parent, int id) {
  std::shared_ptr<Window> p = FindWnd(parent);
  if (!p) return nullptr;
  Windows& all = W();
  std::lock_guard<std::mutex> lock(all.m);
  // Looks at direct children only; with duplicate ids the first in the list wins.
  for (HWND k : p->children) {
    auto it = all.byHandle.find(ValueOf(k));
    if (it != all.byHandle.end() && it->second->id == id) return k;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  // Emptied first, so the caller has a terminated string even if the message writes nothing.
  buffer[0] = 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount) {
  std::shared_ptr<Window> w = FindWnd(hwnd);
  ForeignWindow fw;
  if ((!w && !LookupForeignWindow(hwnd, &fw)) || !buffer || maxCount <= 0) return 0;
  const std::u16string& name = w ? w->cls->name : fw.className;
  // Leaves room for the terminator: "Button" with maxCount 4 gives "But" and returns 3.
  size_t n = std::min(name.size(), static_cast<size_t>(maxCount) - 1);
  std::copy_n(name.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) { return FindWindowExW(nullptr, nullptr, className, windowName); }
