// Opening URLs and documents with the user's programs, and starting programs, as
// ShellExecuteW does, through the shell's launcher (platform/shell/ShellRun.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

#ifndef SW_HIDE
#define SW_HIDE 0
#endif
#ifndef SW_SHOWNORMAL
#define SW_SHOWNORMAL 1
#endif
#ifndef SW_SHOW
#define SW_SHOW 5
#endif

// Results of ShellExecuteW at or below 32.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#ifndef ERROR_CANCELLED
#define ERROR_CANCELLED 1223L
#endif

// verb: null or "open", or "openas" (below); any other answers SE_ERR_NOASSOC. file:
// - a URL (kel::HasUrlScheme): handed to the launcher's opener (xdg-open);
// - an existing folder or a document that is not executable: handed to the opener;
// - otherwise a program (a path, or a name looked for on PATH), started with the
//   parameters split as a Windows command line (kel::SplitCommandLine) in the given
//   folder (null: the current one).
// Does not wait for what it starts. The result is above 32 on success (as an
// HINSTANCE), else SE_ERR_FNF (no such program or document), SE_ERR_ACCESSDENIED,
// SE_ERR_OOM or SE_ERR_NOASSOC (xdg-open missing or failing to start). hwnd and
// showCmd change nothing.
// "openas" offers the desktop's applications for the type of the file (an existing
// file; platform/shell/DesktopApps.h) in the common dialog service's chooser over hwnd
// and starts the one chosen on the file; cancelled, the result is SE_ERR_NOASSOC with
// the last error ERROR_CANCELLED.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT showCmd);

namespace kel {

// Splits a command line into arguments by the rules of Windows programs
// (CommandLineToArgvW): blanks and tabs separate; double quotes group, "" inside
// quotes is a quote; 2n backslashes before a quote give n and the quote acts,
// 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);
// Quotes an argument so that SplitCommandLine gives it back as one, unchanged.
std::u16string QuoteCommandLineArgument(std::u16string_view argument);

// True for the URLs the system opens from outside text (articles, mail, pages,
// servers, the links of dialogs): those beginning with "http://", "https://" or
// "mailto:", compared without case.
bool IsWebLink(std::u16string_view url);

// True when text begins with a URL scheme ("name:", the name a letter and then
// letters, digits, '+', '-' or '.'; two characters at least, so that a drive letter
// "C:" is no scheme).
bool HasUrlScheme(std::u16string_view text);

}  // namespace kel
