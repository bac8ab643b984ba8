// A tray for the manager's tests: one the user sees (a desktop with a system tray) or
// one nobody sees (a desktop without one), installed while the object lives.
#pragma once

#include "platform/shell/Tray.h"

namespace kel::test {

class ShownTray : public kel::shell::TrayService {
 public:
  explicit ShownTray(bool shown = true) : m_shown(shown), m_previous(kel::shell::SetTrayService(this)) {}
  ~ShownTray() override { kel::shell::SetTrayService(m_previous); }
  ShownTray(const ShownTray&) = delete;
  ShownTray& operator=(const ShownTray&) = delete;
  bool Add(const kel::shell::TrayIcon&) override { return true; }
  bool Modify(const kel::shell::TrayIcon&, UINT) override { return true; }
  bool Delete(HWND, UINT) override { return true; }
  bool IsShown() const override { return m_shown; }

 private:
  bool m_shown;
  kel::shell::TrayService* m_previous;
};

}  // namespace kel::test
