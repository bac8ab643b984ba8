// Inside the window layer: running work on the GUI thread. Qt-free.
#pragma once

#include <functional>

namespace kel::qtui {

// True on the thread of the application (false without one).
bool OnGuiThread();
// Runs fn on the GUI thread: at once there (or without an application), otherwise
// queued to it while the calling thread waits for its end.
void RunOnGuiThread(const std::function<void()>& fn);

}  // namespace kel::qtui
