// What the client does with errors it catches. Where the work goes on without telling
// the user (a step nobody asked for, such as the start-up work of a theme, a notice to
// the background manager or a layout read), the error is logged: one line on standard
// error, as the system's other programs log theirs; tests put a sink of their own in
// place. Where a user's command failed, the error is shown as the frame shows the
// data manager's errors (ShowInfo).
#pragma once

using ClientLogSink = void (*)(const char* line);
// Makes sink the one in force (null: standard error) and returns the previous one.
ClientLogSink SetClientLogSink(ClientLogSink sink);

// Only inside a catch block: logs the error being handled as
// "Kelmir: <where>: <the error's text>".
void LogCaughtError(const char* where);
// Only inside a catch block: shows the error being handled.
void ShowCaughtError();
