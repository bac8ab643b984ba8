/*
 * Finds the installed program for a MIME type or URL scheme, turns its desktop entry into an
 * argument list and starts it. ReadGroup underlies all lookups: the association lists give entry
 * ids, FindApplication turns an id into a DesktopApplication, and ApplicationCommand expands that
 * entry's command for the launcher. Precedence rests on order alone, since folders and lists are
 * walked most important first and the first hit wins. No state is kept between calls, so each
 * lookup reads the lists and entries again. ShowStoreItem runs the whole path, from default
 * handler to started program.
 */
#include "platform/shell/DesktopApps.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "platform/paths/Folders.h"
#include "platform/shell/IniText.h"
#include "platform/shell/ShellOpen.h"
#include "platform/shell/ShellFiles.h"
#include "platform/shell/ShellRun.h"
#include "platform/text/Codec.h"

namespace kel::shell {
namespace {

using Group = std::map<std::string, std::string>;

// Empty parts are dropped, so the usual closing separator adds nothing: "a.desktop;b.desktop;"
// gives two ids, and "/a::/b" gives two folders.
std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// A variable that is set but empty counts as unset and takes the fallback.
std::vector<std::string> EnvFolders(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return SplitList(value && *value ? value : fallback, ':');
}

std::string ConfigHome() {
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c) return c;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

// The "applications" folders, the user's first.
std::vector<std::string> ApplicationFolders() {
  // This order decides which of two entries with the same id is used, both in FindApplication and
  // in ApplicationsForType, so the data home must stay in front.
  std::vector<std::string> folders{kel::DataHomeFolder() + "/applications"};
  for (const std::string& d : kel::SystemDataFolders()) folders.push_back(d + "/applications");
  return folders;
}

// The "mimeapps.list" files, the one that counts most first.
std::vector<std::string> MimeAppsLists() {
  std::vector<std::string> lists{ConfigHome() + "/mimeapps.list"};
  for (const std::string& d : EnvFolders("XDG_CONFIG_DIRS", "/etc/xdg")) lists.push_back(d + "/mimeapps.list");
  for (const std::string& d : ApplicationFolders()) lists.push_back(d + "/mimeapps.list");
  return lists;
}

// A value of a desktop file with its escapes (\s \n \t \r \\) resolved; for an
// "Exec" value a backslash pair stays, for the command's own quoting to read.
std::string Unescape(const std::string& value, bool exec = false) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it stands.
    if (value[i] != '\\' || i + 1 >= value.size()) {
      out += value[i];
      continue;
    }
    switch (const char c = value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\':
        // With exec set, the pair survives so that DesktopExecWords can reduce it to one backslash
        // inside quotes. Resolving it here as well would make that reader take the remaining
        // backslash as an escape for the next character.
        out += exec ? "\\\\" : "\\";
        break;
      // An unknown escape keeps its backslash. In an "Exec" value this leaves \" or \$ intact for
      // the quoting step that follows.
      default: out += '\\'; out += c; break;
    }
  }
  return out;
}

// The keys of one group of a desktop-style file (the first of each key counts).
Group ReadGroup(const std::string& path, const std::string& group) {
  Group keys;
  std::string bytes;
  // An unreadable file gives an empty group, which callers treat just like a file without the
  // group or key.
  if (!ReadSmallFile(path, &bytes)) return keys;
  bool inGroup = false;
  std::stringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // The header has to match the whole line. A group that occurs twice is read as one, because
      // the flag is simply set again.
      inGroup = line == "[" + group + "]";
      continue;
    }
    if (!inGroup) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value = line.substr(eq + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    // emplace leaves an existing key alone, which is what makes the first one count. A localized
    // key such as "Name[de]" is stored under that full text and so never replaces "Name".
    keys.emplace(key, value);
  }
  return keys;
}

bool IsTrue(const Group& g, const char* key) {
  auto it = g.find(key);
  return it != g.end() && it->second == "true";
}

// An id names one file of an "applications" folder: no folder part, no climbing out.
bool IsPlainId(const std::string& id) {
  return !id.empty() && id.find('/') == std::string::npos && id != "." && id != "..";
}

// A file that ReadDesktopApplication rejects does not end the search; the same id is then tried in
// the next folder.
bool FindApplication(const std::string& id, DesktopApplication* app) {
  if (!IsPlainId(id)) return false;
  for (const std::string& folder : ApplicationFolders())
    if (ReadDesktopApplication(folder + "/" + id, app)) return true;
  return false;
}

// Whether the entry's "TryExec" program, when it names one, is there.
bool TryExecFound(const std::string& path) {
  const Group g = ReadGroup(path, "Desktop Entry");
  auto it = g.find("TryExec");
  if (it == g.end() || it->second.empty()) return true;
  const std::string program = Unescape(it->second);
  // A program given with a folder is tested directly for execute permission; a bare name is left
  // to the launcher's own search.
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  return !GetLauncher().FindProgram(program).empty();
}

}  // namespace

// Splits in one pass. The flag any records that a word has begun even if it has no characters yet,
// so "" in quotes still yields an empty word, while a run of blanks yields none. Quotes may start
// or end inside a word: a"b c"d becomes the single word ab cd. If a quote is never closed, the
// rest of the text belongs to the last word.
std::vector<std::string> DesktopExecWords(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  bool inQuotes = false;
  bool any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (inQuotes) {
      if (c == '\\' && i + 1 < exec.size())
        word += exec[++i];
      else if (c == '"')
        inQuotes = false;
      else
        word += c;
    } else if (c == '"') {
      inQuotes = any = true;
    } else if (c == ' ' || c == '\t') {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// The output is written only after the checks have passed, so a false return leaves *app as it
// was.
bool ReadDesktopApplication(const std::string& path, DesktopApplication* app) {
  const Group g = ReadGroup(path, "Desktop Entry");
  auto type = g.find("Type");
  auto exec = g.find("Exec");
  // An entry without "Type" is taken for an application, as desktops do.
  if ((type != g.end() && type->second != "Application") || exec == g.end() || exec->second.empty()) return false;
  app->path = path;
  // For a path without a slash, rfind returns npos and adding 1 wraps to 0, so the whole path
  // becomes the id.
  app->id = path.substr(path.rfind('/') + 1);
  auto name = g.find("Name");
  app->name = Utf8ToUtf16(name != g.end() ? Unescape(name->second) : app->id);
  auto icon = g.find("Icon");
  app->icon = icon != g.end() ? Unescape(icon->second) : std::string();
  // Only the escapes are resolved here; quotes and field codes stay in place for
  // ApplicationCommand.
  app->exec = Unescape(exec->second, true);
  return true;
}

bool DefaultApplicationFor(const std::string& mimeType, DesktopApplication* app) {
  for (const std::string& list : MimeAppsLists()) {
    const Group defaults = ReadGroup(list, "Default Applications");
    auto it = defaults.find(mimeType);
    // A list that has no line for the type, or whose ids all fail to resolve, passes the question
    // on to the next list. "TryExec" is not consulted here, unlike in ApplicationsForType.
    if (it == defaults.end()) continue;
    for (const std::string& id : SplitList(it->second, ';'))
      if (FindApplication(id, app)) return true;
  }
  return false;
}

std::vector<DesktopApplication> ApplicationsForType(const std::string& mimeType) {
  std::vector<DesktopApplication> apps;
  // seen holds the ids already offered and removed those taken away by a list; together they keep
  // the later steps from offering an id twice or bringing one back.
  std::set<std::string> seen, removed;
  auto add = [&](const DesktopApplication& app) {
    if (seen.insert(app.id).second) apps.push_back(app);
  };
  std::vector<std::string> defaults, added;
  for (const std::string& list : MimeAppsLists()) {
    // The order of the groups matters: a list's removals are noted after its own defaults and
    // additions, so they act on the lists read later and on the folder scan below, not on ids
    // already collected.
    for (const char* group : {"Default Applications", "Added Associations", "Removed Associations"}) {
      const Group g = ReadGroup(list, group);
      auto it = g.find(mimeType);
      if (it == g.end()) continue;
      for (const std::string& id : SplitList(it->second, ';')) {
        // The first letter is enough to tell the three group names apart: D, A or R.
        if (group[0] == 'R') {
          removed.insert(id);
        } else if (!removed.count(id)) {
          (group[0] == 'D' ? defaults : added).push_back(id);
        }
      }
    }
  }
  for (const std::vector<std::string>* ids : {&defaults, &added})
    for (const std::string& id : *ids) {
      DesktopApplication app;
      // Checking seen first spares a second read of the entry when an id is both a default and an
      // added association.
      if (!seen.count(id) && FindApplication(id, &app) && TryExecFound(app.path)) add(app);
    }
  // Every other installed application that says it opens the type; an entry of the
  // user's folder hides the system's of the same id.
  std::vector<DesktopApplication> others;
  std::set<std::string> looked;
  for (const std::string& folder : ApplicationFolders()) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    while (dirent* entry = readdir(dir)) {
      const std::string id = entry->d_name;
      // The shortest name accepted has nine characters, such as "a.desktop"; ".desktop" alone is
      // not an entry. The insert comes last so that only entry names are recorded, and it happens
      // before the entry is read, so a user's entry marked "Hidden" still masks the system's file
      // of that name.
      if (id.size() < 9 || id.compare(id.size() - 8, 8, ".desktop") != 0 || !looked.insert(id).second) continue;
      if (seen.count(id) || removed.count(id)) continue;
      const std::string path = folder + "/" + id;
      const Group g = ReadGroup(path, "Desktop Entry");
      auto types = g.find("MimeType");
      if (types == g.end() || IsTrue(g, "Hidden") || IsTrue(g, "NoDisplay")) continue;
      const std::vector<std::string> listed = SplitList(types->second, ';');
      if (std::find(listed.begin(), listed.end(), mimeType) == listed.end()) continue;
      DesktopApplication app;
      if (ReadDesktopApplication(path, &app) && TryExecFound(path)) others.push_back(app);
    }
    closedir(dir);
  }
  // Folder reading gives no useful order, so the names are sorted by UTF-16 code units, with the
  // id deciding between equal names to keep the result stable from call to call.
  std::sort(others.begin(), others.end(), [](const DesktopApplication& a, const DesktopApplication& b) {
    return a.name != b.name ? a.name < b.name : a.id < b.id;
  });
  for (const DesktopApplication& app : others) add(app);
  return apps;
}

std::vector<std::string> ApplicationCommand(const DesktopApplication& app, const std::string& file) {
  std::vector<std::string> command;
  bool named = false;
  const bool url = kel::HasUrlScheme(kel::Utf8ToUtf16(file));
  // The command is split before the file is put in, so a path with blanks such as "/tmp/a b.txt"
  // stays one argument.
  for (const std::string& word : DesktopExecWords(app.exec)) {
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
      // A percent sign at the end of a word has no code after it and is copied.
      if (word[i] != '%' || i + 1 >= word.size()) {
        out += word[i];
        continue;
      }
      switch (const char code = word[++i]) {
        case 'f':
        case 'F':
          out += file;
          named = true;
          break;
        case 'u':
        case 'U':
          // A URL is its own URL; a path becomes its file URL.
          out += url ? file : FileUrl(file);
          named = true;
          break;
        case '%':
          out += '%';
          break;
        default:
          (void)code;  // %i, %c, %k and the deprecated codes stand for nothing here
          break;
      }
    }
    // A word made up only of a dropped code, such as "%i", disappears here instead of reaching the
    // program as an empty argument.
    if (!out.empty()) command.push_back(out);
  }
  // An empty command stays empty; otherwise the file itself would become the program to run.
  // StartApplication relies on this to report ENOENT.
  if (!named && !command.empty()) command.push_back(file);
  return command;
}

bool StartApplication(const DesktopApplication& app, const std::string& file) {
  std::vector<std::string> command = ApplicationCommand(app, file);
  if (command.empty()) {
    errno = ENOENT;
    return false;
  }
  Launcher& launcher = GetLauncher();
  const std::string program = launcher.FindProgram(command.front());
  if (program.empty()) {
    errno = ENOENT;
    return false;
  }
  // The launcher takes the program separately, so only the arguments may remain in the list.
  command.erase(command.begin());
  return launcher.Start(program, command, false);
}

StoreItemShown ShowStoreItem(StoreItemKind kind, const std::string& sourceUid, const std::string& itemUid) {
  struct Handler {
    const char* type;
    const char* scheme;
    const char* itemKey;
  };
  // Indexed by the value of StoreItemKind, so the rows must keep the order Event, Task, Memo,
  // Contact, and a new kind needs its row at the same position.
  static const Handler kHandlers[] = {
      {"x-scheme-handler/calendar", "calendar", "comp-uid"},
      {"x-scheme-handler/task", "task", "comp-uid"},
      {"x-scheme-handler/memo", "memo", "comp-uid"},
      {"x-scheme-handler/contacts", "contacts", "contact-uid"},
  };
  const Handler& handler = kHandlers[static_cast<int>(kind)];
  DesktopApplication app;
  if (!DefaultApplicationFor(handler.type, &app)) return StoreItemShown::NoProgram;
  // Encoding the uids keeps their own "&" or "=" from splitting the query: "a&b" is sent as
  // "a%26b".
  const std::string url = std::string(handler.scheme) + ":///?source-uid=" + PercentEncode(sourceUid) + "&" +
                          handler.itemKey + "=" + PercentEncode(itemUid);
  return StartApplication(app, url) ? StoreItemShown::Shown : StoreItemShown::NotStarted;
}

}  // namespace kel::shell
