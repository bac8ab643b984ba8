/*
 * Answers both questions from process state alone, the startup block and three environment
 * variables, where a variable set to an empty string counts as unset.
 */
#include "kelmirshare/services/ProgramStart.h"

#include <cstdlib>

#include "platform/kernel/Kernel.h"
#include "platform/win/Window.h"

int StartShowCommand() {
  STARTUPINFOW info{};
  info.cb = sizeof info;
  GetStartupInfoW(&info);
  return (info.dwFlags & STARTF_USESHOWWINDOW) ? info.wShowWindow : SW_SHOWDEFAULT;
}

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}
