// Compares a window's picture, as the window layer paints it, with a golden PNG of
// tests/fixtures/ui/goldens (every pixel equal); KELMIR_UPDATE_GOLDENS=1 writes the
// picture instead.
#pragma once

#include <string>

#include "platform/win/Window.h"

namespace kel::test {

void ExpectLooksLikeGolden(HWND hwnd, const std::string& name);

}  // namespace kel::test
