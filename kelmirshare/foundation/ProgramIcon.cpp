/*
 * Finds or makes the icon for a name in a process-wide map and sends its handle to the window.
 */
#include "kelmirshare/foundation/ProgramIcon.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/shell/ShellInfo.h"
#include "platform/win/Message.h"

namespace KelmirShare {

void ShowProgramIcon(HWND window, const char* iconName, bool smallOnly) {
  static std::mutex lock;
  static auto* icons = new std::map<std::string, HICON>();
  HICON icon = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    HICON& made = (*icons)[iconName];
    // A null handle is not final: the next call tries again.
    if (!made) {
      kel::shell::IconSource source;
      source.themeNames = {iconName};
      made = kel::shell::CreateIconFromSource(source);
    }
    // Copied so the lock is released before SendMessageW runs window code.
    icon = made;
  }
  if (!smallOnly) ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

}  // namespace KelmirShare
