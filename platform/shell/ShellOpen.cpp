/*
 * Decides whether a target goes to the desktop's opener or is started as a program, and turns the
 * errno of either attempt into the small integer codes that ShellExecuteW answers with.
 * ShellExecuteW looks at the target's scheme first and at the disk second, then works through the
 * process-wide launcher; the "openas" verb takes its own path through a chooser. The command line
 * splitter undoes what the quoting function does, so a quoted argument comes back whole. No state
 * is kept here between calls.
 */
#include "platform/shell/ShellOpen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/shell/AutoComplete.h"
#include "platform/shell/DesktopApps.h"
#include "platform/shell/ShellFiles.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/shell/ShellRun.h"
#include "platform/text/Codec.h"

namespace kel {
namespace {

// Maps an errno to a ShellExecuteW code; 42 stands for success because callers test only for a
// value above 32. With opening true, ENOENT means that the opener itself was not found, so it
// answers SE_ERR_NOASSOC; when a program is started, the same errno means that program is missing,
// SE_ERR_FNF.
INT_PTR ErrorResult(int error, bool opening) {
  switch (error) {
    case 0: return 42;
    case ENOENT:
    case ENOTDIR: return opening ? SE_ERR_NOASSOC : SE_ERR_FNF;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case EAGAIN: return SE_ERR_OOM;
    default: return SE_ERR_NOASSOC;
  }
}

HINSTANCE Result(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

// The "open with" chooser for the file, and the chosen application started on it.
INT_PTR OpenWith(HWND owner, const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return SE_ERR_FNF;
  std::string type = MimeTypeOfName(Utf8ToUtf16(path));
  if (type.empty()) type = "application/octet-stream";
  // The names and icons below are pushed in the order of this list, so the index the dialog
  // answers can be used directly on it.
  const std::vector<shell::DesktopApplication> apps = shell::ApplicationsForType(type);
  ui::ApplicationDialogRequest request;
  request.owner = owner;
  request.file = Utf8ToUtf16(path);
  for (const shell::DesktopApplication& app : apps) {
    request.names.push_back(app.name);
    request.icons.push_back(app.icon);
  }
  const ui::ApplicationDialogAnswer answer = ui::GetCommonDialogService().ChooseApplication(request);
  // The index comes from a replaceable dialog service, so it is checked before use. One out of
  // range counts as a cancelled dialog.
  if (!answer.ok || answer.index < 0 || answer.index >= static_cast<int>(apps.size())) {
    SetLastError(ERROR_CANCELLED);
    return SE_ERR_NOASSOC;
  }
  // errno is read only when the start failed; on success it may hold an old value, so 0 is passed
  // instead.
  return ErrorResult(shell::StartApplication(apps[static_cast<size_t>(answer.index)], path) ? 0 : errno, false);
}

}  // namespace

bool HasUrlScheme(std::u16string_view text) {
  const auto letter = [](char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto other = [](char16_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
  size_t i = 0;
  while (i < text.size() && (letter(text[i]) || (i > 0 && other(text[i])))) ++i;
  // One letter before the colon is a drive ("C:\..."), not a scheme.
  return i >= 2 && i < text.size() && text[i] == ':';
}

// Each round of the outer loop skips blanks and builds one argument. Blank input gives an empty
// list, and a quote left open runs to the end of the line.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') {
          ++n;
          ++i;
        }
        // Backslashes are special only before a quote. Three and a quote give one backslash and a
        // literal quote; two and a quote give one backslash, and i stays on the quote so that the
        // next round lets it open or close a group.
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (line[i] == '"') {
        // A doubled quote inside a group adds one quote and leaves the group open: "a""b" gives
        // a"b as a single argument.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(line[i++]);
      }
    }
    // Pushed even when empty, so that "" on the command line arrives as an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

// Holds back each run of backslashes until the character after it is known, since only a quote
// makes them special. One backslash and a quote become 1 * 2 + 1 = 3 backslashes and the quote;
// before other characters the run is copied as it is.
std::u16string QuoteCommandLineArgument(std::u16string_view argument) {
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
      out.push_back('"');
    } else {
      out.append(backslashes, '\\');
      out.push_back(c);
    }
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

bool IsWebLink(std::u16string_view url) {
  return StartsWithNoCase(url, u"http://") || StartsWithNoCase(url, u"https://") || StartsWithNoCase(url, u"mailto:");
}

}  // namespace kel

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
  if (!file || !*file) return kel::Result(SE_ERR_FNF);
  if (verb && kel::CompareNoCase(verb, u"openas") == 0) return kel::Result(kel::OpenWith(hwnd, kel::Utf16ToUtf8(file)));
  // A null or empty verb passes as "open".
  if (verb && *verb && kel::CompareNoCase(verb, u"open") != 0) return kel::Result(SE_ERR_NOASSOC);
  const std::u16string_view target(file);
  const std::string path = kel::Utf16ToUtf8(target);
  // The scheme is tested before the disk, so a URL is never looked up as a file.
  bool open = kel::HasUrlScheme(target);
  if (!open) {
    struct stat st {};
    // A folder or a regular file without execute permission is opened. A target that is not on
    // disk is an error if it has a slash; a bare name goes on to the PATH search.
    if (stat(path.c_str(), &st) == 0)
      open = S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && access(path.c_str(), X_OK) != 0);
    else if (path.find('/') != std::string::npos)
      return kel::Result(SE_ERR_FNF);
  }
  kel::shell::Launcher& launcher = kel::shell::GetLauncher();
  // A web address opened is one the user went to: it completes addresses typed later.
  if (open && kel::IsWebLink(target)) kel::shell::NoteTypedUrl(target);
  // Success here means that the opener started, not that it could show the target. Parameters and
  // directory play no part on this path.
  if (open) return kel::Result(kel::ErrorResult(launcher.Open(path) ? 0 : errno, true));
  const std::string program = launcher.FindProgram(path);
  if (program.empty()) return kel::Result(SE_ERR_FNF);
  std::vector<std::string> args;
  if (parameters)
    for (const std::u16string& arg : kel::SplitCommandLine(parameters)) args.push_back(kel::Utf16ToUtf8(arg));
  const std::string folder = directory ? kel::Utf16ToUtf8(directory) : std::string();
  return kel::Result(kel::ErrorResult(launcher.Start(program, args, false, nullptr, folder) ? 0 : errno, false));
}
