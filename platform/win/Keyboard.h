// The state of the keyboard's keys (GetKeyState): the state the input layer kept from
// the toolkit's key events, unless a source is installed (tests install their own).
// Without input and without a source no key is down.
#pragma once

#include "platform/win/WinTypes.h"

#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12  // Alt

// The high bit (the result is negative) is set while the key is down.
SHORT GetKeyState(int virtualKey);

namespace kel::win {

// Answers whether the key is down now. Called from any thread.
using KeyStateSource = bool (*)(int virtualKey);
// Installs the process-wide source (null: no key down); returns the previous one.
KeyStateSource SetKeyStateSource(KeyStateSource source);

// How many key presses and mouse button presses the program has taken from its queue so
// far: a window that wants to know whether the person acted since some moment compares
// two readings.
unsigned long PressesTaken();

}  // namespace kel::win
