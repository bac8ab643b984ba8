// The client's log lines written while a capture lives, kept for the test: the shared
// capture of caught errors under the client's name.
#pragma once

#include "client/ClientLog.h"
#include "tests/support/CaughtErrorCapture.h"

namespace kel::test {

using ClientLogCapture = CaughtErrorCapture;

}  // namespace kel::test
