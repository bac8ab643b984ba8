// The lines the client or the background manager logs for errors they caught while a
// capture lives, kept for the test: the shared capture of caught errors.
#pragma once

#include "client/ClientLog.h"
#include "tests/support/CaughtErrorCapture.h"

namespace kel::test {

using ClientLogCapture = CaughtErrorCapture;

}  // namespace kel::test
