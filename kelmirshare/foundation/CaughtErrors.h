// What a program does with errors it catches. Where the work goes on without telling
// the user (a step nobody asked for, such as the start-up work of a theme, a notice to
// the background manager or a list filled), the error is logged: one line on standard
// error, "<program>: <where>: <the error's text>", as the system's programs log theirs;
// tests put a sink of their own in place. Where a user's command failed, the error is
// shown as the frames show the data manager's errors (ShowInfo).
#pragma once

using CaughtErrorSink = void (*)(const char* line);
// Makes sink the one in force (null: standard error) and returns the previous one.
CaughtErrorSink SetCaughtErrorSink(CaughtErrorSink sink);
// The program's name that starts each line: "Kelmir" unless the program names itself
// (the background manager: "Quandel"). The text is kept, not copied.
void SetCaughtErrorProgram(const char* name);

// Only inside a catch block: logs the error being handled as
// "<program>: <where>: <the error's text>".
void LogCaughtError(const char* where);
// Only inside a catch block: shows the error being handled.
void ShowCaughtError();

// One command over many rows: the rows whose data-manager work fails are passed over,
// and the user sees the first failure's error only, not one box per row (a database
// that refuses the change fails every row alike).
class CFirstCaughtError {
 public:
  // Only inside a catch block: shows the error being handled the first time.
  void Show();
  bool Failed() const { return m_failed; }

 private:
  bool m_failed = false;
};
