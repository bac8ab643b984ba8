#include "platform/shell/ShellOpen.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/text/Codec.h"

extern char** environ;

namespace kel {
namespace {

struct LauncherHook {
  std::mutex m;
  ShellLauncher launcher;
};

LauncherHook& Hook() {
  static LauncherHook* hook = new LauncherHook;
  return *hook;
}

// Starts the program with posix_spawnp and reaps it on a thread of its own.
int SpawnDetached(const std::vector<std::string>& argv, const std::string& folder) {
  if (argv.empty()) return EINVAL;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

int Launch(const std::vector<std::string>& argv, const std::string& folder) {
  ShellLauncher launcher;
  {
    std::lock_guard<std::mutex> lock(Hook().m);
    launcher = Hook().launcher;
  }
  return launcher ? launcher(argv, folder) : SpawnDetached(argv, folder);
}

bool HasUrlScheme(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (IsAlpha(text[i]) || (i > 0 && (IsDigit(text[i]) || text[i] == '+' || text[i] == '-' ||
                                                            text[i] == '.'))))
    ++i;
  // One letter before the colon is a drive ("C:\..."), not a scheme.
  return i >= 2 && i < text.size() && text[i] == ':' && text[0] < 0x80;
}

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

}  // namespace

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
    args.push_back(std::move(arg));
  }
  return args;
}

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
  const size_t colon = url.find(':');
  if (colon == std::u16string_view::npos) return false;
  const std::u16string_view scheme = url.substr(0, colon);
  return CompareNoCase(scheme, u"http") == 0 || CompareNoCase(scheme, u"https") == 0 ||
         CompareNoCase(scheme, u"mailto") == 0;
}

ShellLauncher SetShellLauncher(ShellLauncher launcher) {
  std::lock_guard<std::mutex> lock(Hook().m);
  ShellLauncher old = std::move(Hook().launcher);
  Hook().launcher = std::move(launcher);
  return old;
}

}  // namespace kel

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
  if (!file || !*file) return kel::Result(SE_ERR_FNF);
  if (verb && *verb && kel::CompareNoCase(verb, u"open") != 0) return kel::Result(SE_ERR_NOASSOC);
  const std::u16string_view target(file);
  const std::string path = kel::Utf16ToUtf8(target);
  const std::string folder = directory ? kel::Utf16ToUtf8(directory) : std::string();
  bool open = kel::HasUrlScheme(target);
  if (!open) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
      open = S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && access(path.c_str(), X_OK) != 0);
    else if (path.find('/') != std::string::npos)
      return kel::Result(SE_ERR_FNF);
  }
  std::vector<std::string> argv;
  if (open) {
    argv = {"xdg-open", path};
  } else {
    argv.push_back(path);
    if (parameters)
      for (const std::u16string& arg : kel::SplitCommandLine(parameters)) argv.push_back(kel::Utf16ToUtf8(arg));
  }
  return kel::Result(kel::ErrorResult(kel::Launch(argv, folder), open));
}
