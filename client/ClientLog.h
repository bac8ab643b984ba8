// What the client does with errors it catches: a user's command that failed shows the
// error (ShowCaughtError), work that goes on by itself logs it (LogCaughtError,
// "Kelmir: <where>: <text>"). The helpers are the shared library's, which the
// background manager uses too.
#pragma once

#include "kelmirshare/foundation/CaughtErrors.h"

using ClientLogSink = CaughtErrorSink;
// Makes sink the one in force (null: standard error) and returns the previous one.
inline ClientLogSink SetClientLogSink(ClientLogSink sink) { return SetCaughtErrorSink(sink); }
