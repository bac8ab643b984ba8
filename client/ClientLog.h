// The client's names for the shared handling of caught errors (logged where the work
// goes on unasked, shown where a user's command failed).
#pragma once

#include "kelmirshare/foundation/CaughtError.h"

using ClientLogSink = CaughtErrorSink;
// Makes sink the one in force (null: standard error) and returns the previous one.
inline ClientLogSink SetClientLogSink(ClientLogSink sink) { return SetCaughtErrorSink(sink); }
