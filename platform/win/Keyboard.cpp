#include "platform/win/Keyboard.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/win/UiBackend.h"
#include "platform/win/WindowUi.h"

namespace {
std::atomic<kel::win::KeyStateSource> g_source{nullptr};
// The keys as the input layer saw them last (GetAsyncKeyState) and as of the last
// input message the program took from its queue (GetKeyState): bit 0x8000 down, bit 1
// toggled. The toolkit hands over several events at once (a quick Ctrl+C comes whole,
// Ctrl's release included, before the program reads the first message), so a key's
// state as the program reads it follows its messages, as on the platform.
std::atomic<uint16_t> g_async[256];
std::atomic<uint16_t> g_sync[256];

// A key or button change carried by an input message not yet taken from the queue.
struct Pending {
  MSG msg;
  int virtualKey;
  bool down;
};
std::atomic<unsigned long> g_presses{0};
std::mutex g_pendingLock;
std::deque<Pending> g_pending;
constexpr size_t kMaxPending = 256;

void Apply(std::atomic<uint16_t>* keys, int virtualKey, bool down) {
  uint16_t v = keys[virtualKey].load();
  if (down && !(v & 0x8000)) v ^= 1;  // each press toggles
  v = down ? (v | 0x8000) : (v & ~0x8000);
  keys[virtualKey].store(v);
}

// The key a message changes, or 0.
int KeyOfMessage(const MSG& msg, bool* down) {
  switch (msg.message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: *down = true; return static_cast<int>(msg.wParam & 0xFF);
    case WM_KEYUP: case WM_SYSKEYUP: *down = false; return static_cast<int>(msg.wParam & 0xFF);
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: *down = true; return VK_LBUTTON;
    case WM_LBUTTONUP: *down = false; return VK_LBUTTON;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: *down = true; return VK_RBUTTON;
    case WM_RBUTTONUP: *down = false; return VK_RBUTTON;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: *down = true; return VK_MBUTTON;
    case WM_MBUTTONUP: *down = false; return VK_MBUTTON;
    default: return 0;
  }
}

bool Same(const MSG& a, const MSG& b) {
  return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam &&
         a.time == b.time;
}
}  // namespace

namespace kel::win {
KeyStateSource SetKeyStateSource(KeyStateSource source) { return g_source.exchange(source); }

void NoteKey(int virtualKey, bool down) {
  if (virtualKey < 0 || virtualKey > 255) return;
  Apply(g_async, virtualKey, down);
}

void NoteInputPosted(const MSG& msg) {
  bool down = false;
  const int key = KeyOfMessage(msg, &down);
  if (!key) return;
  std::lock_guard<std::mutex> lock(g_pendingLock);
  if (g_pending.size() >= kMaxPending) {
    Apply(g_sync, g_pending.front().virtualKey, g_pending.front().down);
    g_pending.pop_front();
  }
  g_pending.push_back(Pending{msg, key, down});
}

void ReleaseModifiersNotHeld(bool shift, bool control, bool alt) {
  std::lock_guard<std::mutex> lock(g_pendingLock);
  for (auto [key, held] : {std::pair{VK_SHIFT, shift}, std::pair{VK_CONTROL, control}, std::pair{VK_MENU, alt}}) {
    if (held) continue;
    if (g_async[key].load() & 0x8000) Apply(g_async, key, false);
    if (g_sync[key].load() & 0x8000) Apply(g_sync, key, false);
  }
}

unsigned long PressesTaken() { return g_presses.load(); }

void NoteInputTaken(const MSG& msg) {
  bool down = false;
  if (KeyOfMessage(msg, &down) && down) ++g_presses;
  std::lock_guard<std::mutex> lock(g_pendingLock);
  // The changes this message carries and those of earlier messages (one dropped unread
  // still happened).
  auto last = g_pending.end();
  for (auto it = g_pending.begin(); it != g_pending.end(); ++it)
    if (Same(it->msg, msg)) last = it;
  if (last == g_pending.end()) return;
  for (auto p = g_pending.begin(); p != std::next(last); ++p) Apply(g_sync, p->virtualKey, p->down);
  g_pending.erase(g_pending.begin(), std::next(last));
}
}  // namespace kel::win

SHORT GetKeyState(int virtualKey) {
  kel::win::KeyStateSource source = g_source.load();
  if (source) return source(virtualKey) ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
  if (virtualKey < 0 || virtualKey > 255) return 0;
  return static_cast<SHORT>(g_sync[virtualKey].load());
}

SHORT GetAsyncKeyState(int virtualKey) {
  kel::win::KeyStateSource source = g_source.load();
  if (source) return source(virtualKey) ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
  if (virtualKey < 0 || virtualKey > 255) return 0;
  return (g_async[virtualKey].load() & 0x8000) ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
}
