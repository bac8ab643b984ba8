// Helpers shared by the window layer's tests.
#pragma once

#include "platform/win/Window.h"

class QImage;

namespace kel::test {

// Registers a window class of the procedure under the name (once per process) and
// returns the name; the test fails when the class cannot be registered.
const char16_t* WindowClass(const char16_t* name, WNDPROC proc);

// Compares the picture with the golden image tests/fixtures/ui/<name> (each channel
// within 24, at most 0.5% of the pixels differing); KEL_UPDATE_GOLDENS=1 writes it
// instead.
void ExpectMatchesGolden(const QImage& image, const char* name);
// The same for the picture of a window as the window layer shows it.
void ExpectWindowMatchesGolden(HWND hwnd, const char* name);

}  // namespace kel::test
