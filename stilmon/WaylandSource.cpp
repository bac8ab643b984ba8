// The idle time of a Wayland session, asked of the compositor's idle monitor on the
// session bus (org.gnome.Mutter.IdleMonitor, GetIdletime: milliseconds since the last
// input). Used only inside a Wayland session (WAYLAND_DISPLAY set).
#include <dbus/dbus.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "stilmon/StilmonSource.h"

namespace stilmon {
namespace {

// Asks the session's idle monitor about once a second and hands the answer on as an idle time,
// since this source sees no single keys or moves. Open connects and makes one trial call, so a
// session whose monitor gives no answer counts as unusable; Run then repeats the call on the same
// connection until it is stopped.
class WaylandIdleSource : public InputSource {
 public:
  ~WaylandIdleSource() override {
    if (m_bus) {
      // A private connection belongs to its opener and must be closed before its last reference
      // goes.
      dbus_connection_close(m_bus);
      dbus_connection_unref(m_bus);
    }
  }
  bool Open() override {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland) return false;
    DBusError err;
    dbus_error_init(&err);
    m_bus = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    dbus_error_free(&err);
    if (!m_bus) return false;
    // By default libdbus ends the process when such a connection drops, which would take the owner
    // down with the bus.
    dbus_connection_set_exit_on_disconnect(m_bus, FALSE);
    uint64_t idle;
    return IdleTime(&idle);
  }
  void Run(const std::atomic<bool>& stop) override {
    for (int step = 0; !stop.load(); ++step) {
      uint64_t idle;
      // Every fifth turn of 200 ms asks. The clamp keeps the cast from wrapping: 4294967297 ms
      // would otherwise be reported as 1 ms.
      if (step % 5 == 0 && IdleTime(&idle)) StilmonIdleFor(static_cast<uint32_t>(idle > 0xFFFFFFFFu ? 0xFFFFFFFFu : idle));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  const char* Name() const override { return "wayland-dbus"; }

 private:
  bool IdleTime(uint64_t* idle) {
    DBusMessage* call = dbus_message_new_method_call("org.gnome.Mutter.IdleMonitor",
                                                     "/org/gnome/Mutter/IdleMonitor/Core",
                                                     "org.gnome.Mutter.IdleMonitor", "GetIdletime");
    if (!call) return false;
    DBusError err;
    dbus_error_init(&err);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(m_bus, call, 1000, &err);
    dbus_message_unref(call);
    bool ok = false;
    if (reply) {
      dbus_uint64_t value = 0;
      ok = dbus_message_get_args(reply, &err, DBUS_TYPE_UINT64, &value, DBUS_TYPE_INVALID);
      // Written only on success, so callers may pass an unset variable and must read it only after
      // true.
      if (ok) *idle = value;
      dbus_message_unref(reply);
    }
    dbus_error_free(&err);
    return ok;
  }

  DBusConnection* m_bus = nullptr;
};

}  // namespace

std::unique_ptr<InputSource> MakeWaylandIdleSource() { return std::make_unique<WaylandIdleSource>(); }

}  // namespace stilmon
