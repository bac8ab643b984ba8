// A private desktop store for the tests: Evolution Data Server's source registry and
// its calendar and address-book factories, activated on a session bus of the test's
// own (dbus-run-session), with HOME and the XDG folders under the test program's
// KELMIR_ROOT, so the user's calendars are never seen. One session serves every case
// of a test program; it ends with the program (its bus ends when the program's end of
// a pipe closes, and the server's processes with the bus).
#pragma once

#include <string>

namespace kel::test {

class DesktopStoreSession {
 public:
  // The program's session, started on first use; null, with the reason in why, where
  // the server or dbus-run-session is not installed or the bus does not come up.
  static DesktopStoreSession* Get(std::string& why);
  DesktopStoreSession() = default;
  ~DesktopStoreSession();
  DesktopStoreSession(const DesktopStoreSession&) = delete;
  DesktopStoreSession& operator=(const DesktopStoreSession&) = delete;
  const std::string& Address() const { return m_address; }

 private:
  std::string m_address;
  int m_keepAlive = -1;  // the write end of the pipe the session's child reads
  int m_pid = -1;
};

// Points DBUS_SESSION_BUS_ADDRESS at an address for a scope (the test's start sets it
// empty: no bus).
class ScopedSessionBus {
 public:
  explicit ScopedSessionBus(const std::string& address);
  ~ScopedSessionBus();
  ScopedSessionBus(const ScopedSessionBus&) = delete;
  ScopedSessionBus& operator=(const ScopedSessionBus&) = delete;

 private:
  std::string m_old;
  bool m_had = false;
};

}  // namespace kel::test
