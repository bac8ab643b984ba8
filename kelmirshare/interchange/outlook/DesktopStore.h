// The desktop's store of events, tasks and contacts (Evolution Data Server) in
// Outlook's place. Its module (KelDesktopStore.so in the program folder, linked
// against the server's client libraries) is loaded at run time on first use, so the
// programs start and work where the server is not installed. It is reached only
// where a session bus is (DBUS_SESSION_BUS_ADDRESS, else the bus socket in
// XDG_RUNTIME_DIR) and its source registry answers; otherwise there is none and the
// Outlook commands keep their "no Outlook" state. The application is opened once and
// kept for the process.
#pragma once

#include "kelmirshare/interchange/outlook/Automation.h"

namespace DesktopStore {

// Whether the store is reachable (opens it on first use).
bool IsAvailable();
// The application object answering as Outlook's; empty when the store is not
// reachable.
IDispatchPtr Application();
// Forgets the store reached or missed, so that the next use looks again in the
// environment of then (tests).
void Forget();

}  // namespace DesktopStore
