// What the programs do with errors they catch. Where the work goes on without telling
// the user (a step nobody asked for, such as a list fill, a refresh, a timer or a
// menu item's state), the error is logged: one line on standard error, as the
// system's programs log theirs; tests put a sink of their own in place. Where a
// user's command failed, the error is shown as the programs show the data manager's
// errors (ShowInfo).
#pragma once

using CaughtErrorSink = void (*)(const char* line);
// Makes sink the one in force (null: standard error) and returns the previous one.
CaughtErrorSink SetCaughtErrorSink(CaughtErrorSink sink);

// Only inside a catch block: logs the error being handled as
// "Kelmir: <where>: <the error's text>".
void LogCaughtError(const char* where);
// Only inside a catch block: shows the error being handled.
void ShowCaughtError();
