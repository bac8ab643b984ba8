/*
 * Reads the argument vector into an Arguments value, testing the command word first and then the
 * form of its operands. mode is set only once everything was accepted, so a refused line comes
 * back with Mode::None and a text in error. TakePath and TakeId check single operands and write
 * their results as they go, so ParseArguments clears what an earlier operand left behind when a
 * later one is refused.
 */
#include "integrations/vyxshell/Arguments.h"

#include "integrations/vyxshell/MountTree.h"
#include "platform/text/TextEncoding.h"

namespace VyxShell {
namespace {

bool TakePath(const std::string& given, const std::string& currentFolder, Arguments& out) {
  if (given.empty()) {
    out.error = "an empty path";
    return false;
  }
  if (!kel::IsValidUtf8(given)) {
    out.error = "a path that is not UTF-8 text";
    return false;
  }
  if (given.find('\\') != std::string::npos) {
    out.error = "a path with a backslash: " + given;
    return false;
  }
  std::string path = given;
  // With an empty currentFolder a relative path stays relative and skips CanonicalPath; otherwise
  // "b.txt" in "/home/u" becomes "/home/u/b.txt".
  if (given[0] != '/' && !currentFolder.empty()) {
    path = currentFolder;
    if (path.back() != '/') path += '/';
    path += given;
  }
  // One file has one name: "a/../b" and "b" are stored and found as one.
  out.paths.push_back(path[0] == '/' ? CanonicalPath(path) : path);
  return true;
}

// A decimal id of at most nine digits; false for anything else.
bool TakeId(const std::string& text, long& id) {
  // Nine digits reach at most 999999999, which fits even a 32-bit long, so stol cannot overflow
  // here. A sign or a blank is refused too.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  id = std::stol(text);
  return true;
}

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& args, const std::string& currentFolder) {
  Arguments out;
  if (args.empty()) {
    out.error = "no command: --store, --show, --properties, --view, --mount, --register or --unregister";
    return out;
  }
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--register" || command == "--unregister") {
    // Options come as pairs of name and value, so a name at the end without a value is refused; an
    // option given twice keeps the last value.
    for (size_t i = 0; i < rest.size(); i += 2) {
      const bool known = rest[i] == "--data-home" || (rest[i] == "--program" && command == "--register");
      if (!known || i + 1 >= rest.size() || rest[i + 1].empty() || rest[i + 1][0] != '/') {
        out.error = command + " takes only --data-home DIR" + (command == "--register" ? " and --program PATH" : "") +
                    ", absolute";
        out.dataHome.clear();
        out.program.clear();
        return out;
      }
      (rest[i] == "--data-home" ? out.dataHome : out.program) = rest[i + 1];
    }
    out.mode = command == "--register" ? Mode::Register : Mode::Unregister;
    return out;
  }
  if (command == "--view") {
    if (rest.empty() || rest.size() > 3 || !TakeId(rest[0], out.themeId) ||
        (rest.size() >= 2 && !TakeId(rest[1], out.folderId)) || (rest.size() == 3 && !TakeId(rest[2], out.articleId))) {
      out.error = "--view takes a theme id, maybe a folder id and an article id";
      // In "--view 5 x" TakeId has already stored 5 before x is refused.
      out.themeId = out.folderId = out.articleId = 0;
      return out;
    }
    out.mode = Mode::View;
    return out;
  }
  if (command == "--mount") {
    if (rest.size() > 1) {
      out.error = "--mount takes at most one folder";
      return out;
    }
    if (rest.size() == 1) {
      if (!TakePath(rest[0], currentFolder, out)) return out;
      // TakePath appends to paths, so the folder is taken from there and paths stays empty for
      // this command.
      out.mountFolder = out.paths.front();
      out.paths.clear();
    }
    out.mode = Mode::Mount;
    return out;
  }
  if (command != "--store" && command != "--show" && command != "--properties") {
    out.error = "unknown command: " + command;
    return out;
  }
  if (rest.empty()) {
    out.error = command + " needs a path";
    return out;
  }
  if (command != "--store" && rest.size() != 1) {
    out.error = command + " takes exactly one path";
    return out;
  }
  for (const std::string& path : rest)
    if (!TakePath(path, currentFolder, out)) {
      out.paths.clear();
      return out;
    }
  out.mode = command == "--store" ? Mode::Store : command == "--show" ? Mode::Show : Mode::Properties;
  return out;
}

}  // namespace VyxShell
