// The input side of the kernel: message hooks, the keyboard translation from the text
// the toolkit gave with a key press, and the kept mouse position.
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/Keyboard.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/UiBackend.h"
#include "platform/win/WindowUiInternal.h"

namespace kel::win {
namespace {

struct Hook {
  HHOOK handle;
  int type;
  HOOKPROC proc;
  DWORD tid;
};

struct KeptText {
  HWND hwnd;
  DWORD time;
  WPARAM wParam;
  LPARAM lParam;
  std::u16string text;
};

struct InputGlobals {
  std::mutex m;
  std::vector<Hook> hooks;  // newest first
  // The WH_CALLWNDPROCRET hooks among them, read without the lock: every sent message
  // asks, and mostly there is none.
  std::atomic<int> callWndProcRetHooks{0};
  uintptr_t nextHook = 0x4800;
  std::deque<KeptText> texts;
  POINT mouse{0, 0};
  std::vector<HWND> leaveArmed;  // windows waiting for WM_MOUSELEAVE
  HWND cursorWindow = nullptr;    // the window the pointer was last over (WM_SETCURSOR)
  HCURSOR shownCursor = nullptr;  // the shape last handed to the screen, and over which window
  HWND shownOver = nullptr;
};

InputGlobals& I() {
  static InputGlobals* g = new InputGlobals;
  return *g;
}

constexpr size_t kMaxKeptTexts = 32;

// The first hook of the type for the calling thread at or after position start.
bool NextHook(int type, size_t start, Hook* out, size_t* index) {
  const DWORD me = GetCurrentThreadId();
  InputGlobals& g = I();
  std::lock_guard<std::mutex> lock(g.m);
  for (size_t i = start; i < g.hooks.size(); ++i) {
    const Hook& h = g.hooks[i];
    if (h.type == type && (h.tid == 0 || h.tid == me)) {
      *out = h;
      *index = i;
      return true;
    }
  }
  return false;
}

LRESULT RunHooks(int type, WPARAM wParam, LPARAM lParam) {
  Hook h;
  size_t index;
  if (!NextHook(type, 0, &h, &index)) return 0;
  return h.proc(HC_ACTION, wParam, lParam);
}

// The character a key gives without text from the toolkit (a message made by code).
char16_t CharOfKey(WPARAM vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>(shift ? vk : vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9' && !shift) return static_cast<char16_t>(vk);
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 0x08;
    case VK_TAB: return u'\t';
    case VK_ESCAPE: return 0x1B;
    default: return 0;
  }
}

}  // namespace

void RunGetMessageHooks(MSG* msg, UINT removeFlag) {
  if (removeFlag & PM_REMOVE) {
    NoteInputTaken(*msg);
    AskForCursor(*msg);
  }
  RunHooks(WH_GETMESSAGE, removeFlag, reinterpret_cast<LPARAM>(msg));
}

void RunCallWndProcRetHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT result) {
  if (I().callWndProcRetHooks.load(std::memory_order_acquire) == 0) return;
  CWPRETSTRUCT s{result, lParam, wParam, msg, hwnd};
  RunHooks(WH_CALLWNDPROCRET, 0, reinterpret_cast<LPARAM>(&s));
}

void KeepKeyText(const MSG& keyDown, const char16_t* text, size_t length) {
  InputGlobals& g = I();
  std::lock_guard<std::mutex> lock(g.m);
  g.texts.push_back(KeptText{keyDown.hwnd, keyDown.time, keyDown.wParam, keyDown.lParam,
                             std::u16string(text, length)});
  while (g.texts.size() > kMaxKeptTexts) g.texts.pop_front();
}

void AskForCursor(const MSG& msg) {
  const bool asks = msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
                    msg.message == WM_MBUTTONDOWN;
  // A window holding the capture keeps the shape it chose while it drags.
  if (!asks || !msg.hwnd || GetCapture()) return;
  {
    InputGlobals& g = I();
    std::lock_guard<std::mutex> lock(g.m);
    g.cursorWindow = msg.hwnd;
  }
  SendMessageW(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd), MAKELPARAM(HTCLIENT, msg.message));
}

void ShowCursorShape(HCURSOR cursor) {
  HWND over;
  {
    InputGlobals& g = I();
    std::lock_guard<std::mutex> lock(g.m);
    over = g.cursorWindow;
    if (!over || (g.shownCursor == cursor && g.shownOver == over)) return;
    g.shownCursor = cursor;
    g.shownOver = over;
  }
  if (UiBackend* b = BackendOf(over)) b->Changed(over, kChangeCursor, reinterpret_cast<WPARAM>(cursor), 0);
}

HCURSOR ClassCursor(HWND hwnd) {
  std::shared_ptr<Window> w = FindWnd(hwnd);
  return w && w->cls ? w->cls->info.hCursor : nullptr;
}

void NoteMousePos(POINT screen) {
  InputGlobals& g = I();
  std::lock_guard<std::mutex> lock(g.m);
  g.mouse = screen;
}

POINT KeptMousePos() {
  InputGlobals& g = I();
  std::lock_guard<std::mutex> lock(g.m);
  return g.mouse;
}

namespace {
// The backend that can answer for the display server's pointer: the installed one,
// asked on its GUI thread.
UiBackend* PointerBackend() {
  UiBackend* b = GetUiBackend();
  return b && b->GuiThread() == GetCurrentThreadId() ? b : nullptr;
}
}  // namespace

}  // namespace kel::win

using namespace kel::win;

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (!proc || (idHook != WH_GETMESSAGE && idHook != WH_CALLWNDPROCRET)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (threadId != 0 && threadId != GetCurrentThreadId() && !QueueOfThread(threadId)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  InputGlobals& g = I();
  std::lock_guard<std::mutex> lock(g.m);
  HHOOK h = reinterpret_cast<HHOOK>(g.nextHook++);
  g.hooks.insert(g.hooks.begin(), Hook{h, idHook, proc, threadId});
  if (idHook == WH_CALLWNDPROCRET) g.callWndProcRetHooks.fetch_add(1, std::memory_order_release);
  return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  InputGlobals& g = I();
  std::lock_guard<std::mutex> lock(g.m);
  auto it = std::find_if(g.hooks.begin(), g.hooks.end(), [&](const Hook& h) { return h.handle == hook; });
  if (it == g.hooks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->type == WH_CALLWNDPROCRET) g.callWndProcRetHooks.fetch_sub(1, std::memory_order_release);
  g.hooks.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  int type = 0;
  size_t start = 0;
  {
    InputGlobals& g = I();
    std::lock_guard<std::mutex> lock(g.m);
    auto it = std::find_if(g.hooks.begin(), g.hooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == g.hooks.end()) return 0;
    type = it->type;
    start = static_cast<size_t>(it - g.hooks.begin()) + 1;
  }
  Hook next;
  size_t index;
  if (!NextHook(type, start, &next, &index)) return 0;
  return next.proc(code, wParam, lParam);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  std::u16string text;
  bool kept = false;
  {
    InputGlobals& g = I();
    std::lock_guard<std::mutex> lock(g.m);
    for (auto it = g.texts.begin(); it != g.texts.end(); ++it) {
      if (it->hwnd == msg->hwnd && it->time == msg->time && it->wParam == msg->wParam &&
          it->lParam == msg->lParam) {
        text = it->text;
        kept = true;
        g.texts.erase(it);
        break;
      }
    }
  }
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (!kept) {
    char16_t c = ctrl ? 0 : CharOfKey(msg->wParam, GetKeyState(VK_SHIFT) < 0);
    if (c) text.assign(1, c);
  } else if (ctrl && GetKeyState(VK_MENU) >= 0) {
    // A key with Ctrl alone types no printable character (the toolkit still gives
    // Ctrl+1 the text "1"); only the control characters of Ctrl with a letter stay.
    std::erase_if(text, [](char16_t c) { return c >= 0x20 && c != 0x7F; });
  }
  if (text.empty()) return TRUE;
  // The characters come next, before anything already queued (the key's release).
  std::shared_ptr<Queue> q = CurrentQueue();
  const UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  std::lock_guard<std::mutex> lock(q->m);
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    MSG m = *msg;
    m.message = charMsg;
    m.wParam = static_cast<WPARAM>(*it);
    q->posted.push_front(m);
  }
  q->Signal(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
  return TRUE;
}

// Where the pointer is now. The program's windows see it only while it is over them:
// after a click on a tray icon of the desktop's panel (or anywhere else outside them)
// the position they saw last is stale, so the display server is asked where it is.
BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  POINT now{};
  if (UiBackend* b = PointerBackend(); b && b->PointerPosition(&now)) {
    NoteMousePos(now);
    *point = now;
    return TRUE;
  }
  *point = KeptMousePos();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  if (UiBackend* b = PointerBackend()) b->MovePointer(POINT{x, y});
  NoteMousePos(POINT{x, y});
  return TRUE;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT) || !IsWindow(track->hwndTrack)) return FALSE;
  InputGlobals& g = I();
  std::lock_guard<std::mutex> lock(g.m);
  auto& armed = g.leaveArmed;
  armed.erase(std::remove(armed.begin(), armed.end(), track->hwndTrack), armed.end());
  if ((track->dwFlags & TME_LEAVE) && !(track->dwFlags & TME_CANCEL)) armed.push_back(track->hwndTrack);
  return TRUE;
}

namespace kel::win {

bool WantsDoubleClicks(HWND hwnd) {
  std::shared_ptr<Window> w = FindWnd(hwnd);
  return w && w->cls && (w->cls->info.style & CS_DBLCLKS);
}

DWORD MsUntilNextTimer() {
  std::shared_ptr<Queue> q = CurrentQueue();
  uint64_t due = UINT64_MAX;
  {
    std::lock_guard<std::mutex> lock(q->m);
    for (const Timer& t : q->timers) due = std::min(due, t.due);
  }
  if (due == UINT64_MAX || TimerDueAsTicks(due) == UINT64_MAX) return INFINITE;
  uint64_t now = TimerTicks();
  return due <= now ? 0 : static_cast<DWORD>(std::min<uint64_t>(due - now, 0x7FFFFFFF));
}

namespace {
// Takes the armed windows that leave matches and posts their WM_MOUSELEAVE.
template <typename Leaves>
void PostLeaves(Leaves leaves) {
  std::vector<HWND> left;
  {
    InputGlobals& g = I();
    std::lock_guard<std::mutex> lock(g.m);
    auto split = std::stable_partition(g.leaveArmed.begin(), g.leaveArmed.end(), [&](HWND h) { return !leaves(h); });
    left.assign(split, g.leaveArmed.end());
    g.leaveArmed.erase(split, g.leaveArmed.end());
  }
  for (HWND h : left)
    if (IsWindow(h)) PostMessageW(h, WM_MOUSELEAVE, 0, 0);
}
}  // namespace

void NoteMouseLeft(HWND hwnd) {
  PostLeaves([hwnd](HWND h) { return h == hwnd; });
}

BOOL PostInputMessage(const MSG& msg) {
  if (msg.message == WM_MOUSEMOVE) PostLeaves([&](HWND h) { return h != msg.hwnd; });
  std::shared_ptr<Window> w = FindWnd(msg.hwnd);
  if (!w) return FALSE;
  Queue& q = *w->queue;
  std::lock_guard<std::mutex> lock(q.m);
  if (q.dead) return FALSE;
  q.posted.push_back(msg);
  NoteInputPosted(msg);
  const bool mouse = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
  q.Signal(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | (mouse ? QS_MOUSEBUTTON : QS_KEY));
  return TRUE;
}

}  // namespace kel::win
