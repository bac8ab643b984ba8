// Modal dialogs worked on a real X server as a person works them: the pointer moved to
// a control of the dialog by the desktop's tools, a click on a button, and a modal
// dialog run while a script of such steps works in it.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/ModalSteps.h"
#include "tests/xserver/XServer.h"

namespace kel::xtest {

// A point of a control as the desktop's tools move the pointer to it: relative to its
// top-level window, wherever the window manager puts that window meanwhile.
inline std::vector<std::string> MoveTo(HWND control, int dx, int dy) {
  HWND top = ::GetAncestor(control, GA_ROOT);
  RECT r{}, origin{};
  ::GetWindowRect(control, &r);
  ::GetWindowRect(top, &origin);
  return {"xdotool", "mousemove", "--window", std::to_string(XWindowOf(top)), std::to_string(r.left - origin.left + dx),
          std::to_string(r.top - origin.top + dy)};
}

inline std::vector<std::vector<std::string>> ClickCentre(HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  return {MoveTo(hwnd, (r.right - r.left) / 2, (r.bottom - r.top) / 2), {"xdotool", "click", "1"}};
}

// Runs a modal dialog while a person's hand works in it: once the dialog is the active
// window (any but `opener`, the window active before it), the steps made from it run by
// the desktop's tools. A dialog the steps leave open is cancelled some seconds after
// they end, and fails its case.
inline void WorkInModal(const std::function<void()> run,
                        const std::function<std::vector<std::vector<std::string>>(HWND)>& steps, bool* leftOpen,
                        HWND opener = nullptr) {
  std::unique_ptr<ToolScript> script;
  HWND dialog = nullptr;
  kel::test::ActiveModalStep step(opener, [&](HWND active) {
    dialog = active;
    script = std::make_unique<ToolScript>(steps(active));
  });
  QTimer stuck;
  stuck.setInterval(3000);
  QObject::connect(&stuck, &QTimer::timeout, [&] {
    if (!script || !script->Done() || !dialog || !IsWindow(dialog)) return;
    *leftOpen = true;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  stuck.start();
  PopupGuard guard([&] { return script && script->Done(); });
  run();
  stuck.stop();
}

}  // namespace kel::xtest
