// Helpers shared by the window layer's tests.
#pragma once

#include <functional>

#include "platform/win/Window.h"

class QImage;
class QWidget;

namespace kel::test {

// Registers a window class of the procedure under the name (once per process) and
// returns the name; the test fails when the class cannot be registered.
const char16_t* WindowClass(const char16_t* name, WNDPROC proc);

// Runs the toolkit's pending events and dispatches the thread's messages (translated,
// so keys make their characters), then the toolkit's events they caused.
void PumpUi();
// Dispatches the thread's messages, waiting for more, until done answers true (true)
// or the time is over (false).
bool PumpUiUntil(const std::function<bool()>& done, DWORD milliseconds = 5000);
// Waits (a second at most) until a shown window is the active one, so that the focus its
// activation gives back is in place, then takes the focus away: a picture then shows no
// caret or focus frame however late the activation came.
void ClearFocusOnceActive(HWND hwnd);

// Compares a picture with the golden image tests/fixtures/ui/<name> (each channel
// within 24, at most 0.5% of the pixels differing: font hinting may move an edge);
// with KELMIR_UPDATE_GOLDENS=1 it writes the picture instead. Look at every PNG written.
void ExpectMatchesGolden(const QImage& image, const char* name);
// The picture of a window as the window layer paints it, without showing it first
// (null when the handle has no widget).
QImage GrabWindow(HWND hwnd);
// Compares a shown window's picture, once it is exposed, with a golden image.
void ExpectWindowMatchesGolden(HWND hwnd, const char* name);

// The dialog window ("#32770") shown by this process now, or null.
HWND ShownDialog();

// Calls answer every 10 ms on the GUI thread until it answers true: a step for a
// dialog that Qt shows in a loop of its own. After 5 s the test fails and the modal
// window is closed.
void AnswerWhenShown(std::function<bool()> answer);
// The visible top-level widget of that Qt class (or a class derived from it), or null;
// qobject_cast it to the class.
QWidget* ShownTopLevel(const char* qtClassName);

}  // namespace kel::test
