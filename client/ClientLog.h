// The client's log of errors it goes on after: where the work does not show an error
// (a step a user did not ask for, such as the start-up work of a theme or a notice
// to the background manager), the error is written to standard error, one line each,
// as the system's other programs log theirs. Tests put a sink of their own in place.
#pragma once

#include "kelmirshare/foundation/Error.h"

using ClientLogSink = void (*)(const char* line);
// Makes sink the one in force (null: standard error) and returns the previous one.
ClientLogSink SetClientLogSink(ClientLogSink sink);

// Writes "Kelmir: <where>: <the error's text>".
void LogClientError(const char* where, const mySTL::Error& error);
