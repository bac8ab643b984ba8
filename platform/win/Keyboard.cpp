#include "platform/win/Keyboard.h"

#include <atomic>

namespace {
std::atomic<kel::win::KeyStateSource> g_source{nullptr};
}

namespace kel::win {
KeyStateSource SetKeyStateSource(KeyStateSource source) { return g_source.exchange(source); }
}  // namespace kel::win

SHORT GetKeyState(int virtualKey) {
  kel::win::KeyStateSource source = g_source.load();
  return (source && source(virtualKey)) ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
}
