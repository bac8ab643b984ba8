// Helpers shared by the window layer's tests.
#pragma once

#include "platform/win/Window.h"

namespace kel::test {

// Registers a window class of the procedure under the name (once per process) and
// returns the name; the test fails when the class cannot be registered.
const char16_t* WindowClass(const char16_t* name, WNDPROC proc);

}  // namespace kel::test
