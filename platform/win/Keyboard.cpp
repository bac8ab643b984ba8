#include "platform/win/Keyboard.h"

#include <atomic>

#include "platform/win/UiBackend.h"

namespace {
std::atomic<kel::win::KeyStateSource> g_source{nullptr};
// The keys as the input layer last saw them: bit 0x8000 down, bit 1 toggled.
std::atomic<uint16_t> g_keys[256];
}  // namespace

namespace kel::win {
KeyStateSource SetKeyStateSource(KeyStateSource source) { return g_source.exchange(source); }

void NoteKey(int virtualKey, bool down) {
  if (virtualKey < 0 || virtualKey > 255) return;
  uint16_t v = g_keys[virtualKey].load();
  if (down && !(v & 0x8000)) v ^= 1;  // each press toggles
  v = down ? (v | 0x8000) : (v & ~0x8000);
  g_keys[virtualKey].store(v);
}
}  // namespace kel::win

SHORT GetKeyState(int virtualKey) {
  kel::win::KeyStateSource source = g_source.load();
  if (source) return source(virtualKey) ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
  if (virtualKey < 0 || virtualKey > 255) return 0;
  return static_cast<SHORT>(g_keys[virtualKey].load());
}

SHORT GetAsyncKeyState(int virtualKey) {
  SHORT s = GetKeyState(virtualKey);
  return s < 0 ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
}
