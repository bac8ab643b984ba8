/*
 * Builds the texts of the file managers' entries, puts them below a data home and takes them out
 * again. IntegrationFiles makes the whole list in memory, and both Register and Unregister walk
 * that list, so the two agree on the paths. A file already on disk is replaced or removed only
 * after IsOurs has found the mark in it. Values from outside, the program path and the menu texts,
 * pass through the quoting of the format they land in before they are joined to the text. For a
 * user's data home the desktop's caches are made again once the files are in place or gone.
 */
#include "integrations/vyxshell/Registration.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "integrations/vyxshell/MountTree.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"

// Handed to posix_spawnp below, so that the cache tools run with this process's environment.
extern char** environ;

namespace VyxShell {
namespace {

namespace fs = std::filesystem;

// The relative paths of the integration's files, in the order they are written.
constexpr const char* kDesktopEntry = "applications/kelmir-vyxshell.desktop";
constexpr const char* kDolphinStore = "kio/servicemenus/kelmir-vyxshell-store.desktop";
constexpr const char* kDolphinShow = "kio/servicemenus/kelmir-vyxshell-show.desktop";
constexpr const char* kNemoStore = "nemo/actions/kelmir-vyxshell-store.nemo_action";
constexpr const char* kNemoShow = "nemo/actions/kelmir-vyxshell-show.nemo_action";
constexpr const char* kNautilus = "nautilus-python/extensions/kelmir_vyxshell.py";
// The article entries of the themes' mount ("TITLE.kelmir"): their content type and the
// desktop entry that opens them with the article's property sheet.
constexpr const char* kEntryType = "mime/packages/kelmir-vyxshell.xml";
constexpr const char* kEntryOpener = "applications/kelmir-vyxshell-article.desktop";

// A value of a desktop entry or Nemo action: no line break may end the key early.
std::string OneLine(std::string text) {
  // A break becomes a space, so "Store\nExec=x" stays one value, "Store Exec=x", and adds no key
  // of its own.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// A key file's value: each backslash doubled, as the readers take the escapes \s, \n,
// \t, \r and \\.
std::string KeyValue(const std::string& text) {
  // Without the doubling a text such as "a\new" would be read back with a line break in place of
  // "\n". It is written as "a\\new".
  std::string value;
  for (char c : OneLine(text)) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return value;
}

// An argument for Nemo's command line, which is split as a shell would split it (no
// shell runs it): single quotes, a quote inside written as '\''.
std::string ShellWordQuote(const std::string& argument) {
  // The argument it's becomes 'it'\''s': the quote is closed, an escaped quote is added, and the
  // quote is opened again. An empty argument gives '' and so still counts as one word.
  std::string out = "'";
  for (char c : argument) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Makes one service menu with one action. The exec text goes in as it is, because DesktopExecQuote
// has already doubled its backslashes for the key file; KeyValue here would double them a second
// time. The action's name must be the same in the Actions key and in the group's heading.
std::string Dolphin(const std::string& exec, const std::string& name, bool single) {
  std::ostringstream s;
  s << "[Desktop Entry]\nType=Service\nMimeType=all/all;\nActions=" << (single ? "kelmirShow" : "kelmirStore")
    << ";\nX-KDE-Priority=TopLevel\n";
  // Showing takes one path, so the menu asks for exactly one selected item; the store menu sets no
  // number.
  if (single) s << "X-KDE-RequiredNumberOfUrls=1\n";
  s << kMark << "\n\n[Desktop Action " << (single ? "kelmirShow" : "kelmirStore") << "]\nName=" << KeyValue(name)
    << "\nIcon=kelmir\nExec=" << exec << "\n";
  return s.str();
}


// Unlike in Dolphin, exec goes through KeyValue here, since ShellWordQuote escapes for the command
// line only. A program path with a quote in it, written '\'' by that function, stands in the file
// as '\\'' and is read back as '\''.
std::string Nemo(const std::string& exec, const std::string& name, bool single) {
  std::ostringstream s;
  s << "[Nemo Action]\nName=" << KeyValue(name) << "\nComment=" << KeyValue(name) << "\nExec=" << KeyValue(exec)
    << "\nIcon-Name=kelmir\nSelection=" << (single ? "s" : "notnone") << "\nExtensions=any;\nQuote=single\n"
    << kMark << "\n";
  return s.str();
}

// The mark must fill a line by itself, in one of three forms: bare in the key files, after "# " in
// the Python file, or inside an XML comment. A line with anything more, even a space at its end,
// does not count. A file that cannot be read gives no lines and so is taken as not ours, which
// keeps it from being replaced or removed.
bool IsOurs(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (std::string_view(line) == kMark || (line.rfind("# ", 0) == 0 && std::string_view(line).substr(2) == kMark) ||
        line == std::string("<!-- ") + kMark + " -->")
      return true;
  return false;
}

}  // namespace

// Two layers are written from the inside out: first the quoting of the Exec key, then the escaping
// of a key file's value. For /opt/my app/k$1 the first gives "/opt/my app/k\$1" and the second
// "/opt/my app/k\\$1". A single backslash in the argument ends up as four. The result is ready for
// the file and must not go through KeyValue.
std::string DesktopExecQuote(const std::string& argument) {
  // Reserved characters need the quoted form, and inside it ", `, $ and \ are
  // escaped with a backslash; a desktop entry's value then escapes each backslash
  // once more.
  bool plain = !argument.empty();
  // An empty argument is not plain either: it is written as "" so that it does not vanish from the
  // command line.
  for (char c : argument)
    if (std::string(" \t\n\"'\\><~|&;$*?#()`=%").find(c) != std::string::npos) plain = false;
  if (plain) return argument;
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single % would start a field code such as %f, so it is doubled: 100% is written as
    // "100%%".
    quoted += c == '%' ? std::string("%%") : std::string(1, c);
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return value;
}

std::string PythonLiteral(const std::string& text) {
  std::string out = "'";
  char buffer[12];
  for (char16_t c : kel::Utf8ToUtf16(text)) {
    if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      // A char16_t has at most four hex digits, so the escape takes six characters and the ending
      // null, well within the buffer.
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out + "'";
}

// The relative paths do not depend on the program or the texts; Unregister relies on this when it
// calls with empty ones. A path that is renamed or dropped here is no longer found by Unregister,
// so a copy written under the old name would stay behind.
std::vector<IntegrationFile> IntegrationFiles(const std::string& program, const MenuTexts& texts) {
  const std::string exec = DesktopExecQuote(program);
  const std::string store = exec + " --store %F";
  const std::string show = exec + " --show %f";
  std::vector<IntegrationFile> files;

  std::ostringstream entry;
  // The mark stands before the first action group and so belongs to the main group. The names in
  // the Actions key must match the headings of the two action groups. %F passes all the selected
  // paths, %f a single one.
  entry << "[Desktop Entry]\nType=Application\nName=Kelmir\nComment=" << KeyValue(texts.store) << "\nIcon=kelmir\nExec=" << store
        << "\nTerminal=false\nNoDisplay=true\nMimeType=application/octet-stream;inode/directory;\n"
        << "Actions=store;show;\n" << kMark << "\n\n[Desktop Action store]\nName=" << KeyValue(texts.store)
        << "\nExec=" << store << "\n\n[Desktop Action show]\nName=" << KeyValue(texts.show) << "\nExec=" << show
        << "\n";
  files.push_back({kDesktopEntry, entry.str()});
  files.push_back({kDolphinStore, Dolphin(store, texts.store, false), true});
  files.push_back({kDolphinShow, Dolphin(show, texts.show, true), true});
  // Nemo needs the bare program path in its own quoting, so this starts again from program and not
  // from exec.
  const std::string nemoProgram = ShellWordQuote(program);
  files.push_back({kNemoStore, Nemo(nemoProgram + " --store %F", texts.store, false)});
  // %F gives just one path here, because the action is offered for a single selected item only.
  files.push_back({kNemoShow, Nemo(nemoProgram + " --show %F", texts.show, true)});

  std::ostringstream type;
  // The type and the glob come from the constants of the mount, so the entries it shows are
  // recognised by the same name. The opener below names the same type; if the two differed, the
  // desktop would find no program for an entry.
  type << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- " << kMark << " -->\n"
       << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
       << "  <mime-type type=\"" << kEntryMimeType << "\">\n"
       << "    <comment>Kelmir article</comment>\n"
       << "    <sub-class-of type=\"text/plain\"/>\n"
       << "    <glob pattern=\"*" << kEntryExtension << "\"/>\n"
       << "  </mime-type>\n</mime-info>\n";
  files.push_back({kEntryType, type.str()});
  std::ostringstream opener;
  opener << "[Desktop Entry]\nType=Application\nName=Kelmir\nComment=" << KeyValue(texts.properties)
         << "\nIcon=kelmir\nExec=" << exec << " --properties %f\nTerminal=false\nNoDisplay=true\nMimeType="
         << kEntryMimeType << ";\n" << kMark << "\n";
  files.push_back({kEntryOpener, opener.str()});

  std::ostringstream py;
  // The three values are put in as Python literals, so no character of a path or a translated text
  // can change the code around them. One item that is no local file empties the list, and then
  // neither menu entry is offered. Show is added before Store, in the order CommandsFor gives.
  py << "# The Kelmir file-manager integration: store files into a theme, show the\n"
        "# article of a file. The program gets the paths as arguments; no shell runs.\n"
        "# " << kMark << "\n"
        "import subprocess\n\n"
        "from gi.repository import GObject, Nautilus\n\n"
        "PROGRAM = " << PythonLiteral(program) << "\n"
        "STORE = " << PythonLiteral(texts.store) << "\n"
        "SHOW = " << PythonLiteral(texts.show) << "\n\n\n"
        "def _paths(files):\n"
        "    paths = []\n"
        "    for f in files:\n"
        "        location = f.get_location()\n"
        "        path = location.get_path() if location is not None else None\n"
        "        if not path:\n"
        "            return []  # an item that is no local file: nothing to offer\n"
        "        paths.append(path)\n"
        "    return paths\n\n\n"
        "def _run(item, arguments):\n"
        "    subprocess.Popen([PROGRAM] + arguments, close_fds=True)\n\n\n"
        "class KelmirMenuProvider(GObject.GObject, Nautilus.MenuProvider):\n"
        "    def get_file_items(self, *args):\n"
        "        paths = _paths(args[-1])  # (files) or, before Nautilus 43, (window, files)\n"
        "        items = []\n"
        "        if len(paths) == 1:\n"
        "            show = Nautilus.MenuItem(name='KelmirMenuProvider::Show', label=SHOW)\n"
        "            show.connect('activate', _run, ['--show'] + paths)\n"
        "            items.append(show)\n"
        "        if paths:\n"
        "            store = Nautilus.MenuItem(name='KelmirMenuProvider::Store', label=STORE)\n"
        "            store.connect('activate', _run, ['--store'] + paths)\n"
        "            items.append(store)\n"
        "        return items\n";
  files.push_back({kNautilus, py.str()});

  return files;
}

namespace {

// Whether a system data folder (other than the data home) holds the file, of ours: the
// package installed it for everyone, and a user's copy would show each entry twice.
bool SystemProvides(const std::string& dataHome, const std::string& relative) {
  std::error_code ec;
  for (const std::string& folder : kel::SystemDataFolders()) {
    // The data home may itself be among the system folders. Without this test the user's own copy
    // would count as the system's, and Register would remove it.
    if (fs::equivalent(folder, dataHome, ec)) continue;
    const fs::path file = fs::path(folder) / relative;
    if (fs::is_regular_file(file, ec) && IsOurs(file)) return true;
  }
  return false;
}

// The desktop reads content types from the database update-mime-database makes, and
// (some file managers) the openers of each type from update-desktop-database's cache:
// both are made again for the data home, where the tools are installed. (The
// package's entries are taken in by the system's own triggers.)
void RefreshDesktopCaches(const std::string& dataHome) {
  const auto run = [](const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which live until the call is over; the null
    // pointer after them ends the list.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    // The tool is looked up in PATH. When it is not installed nothing is reported, and its exit
    // status is not looked at: a registration does not fail because of a cache.
    if (::posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      // Waiting leaves no zombie behind and means the caches are done before the next step. A
      // signal can interrupt the wait, which is then taken up again.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    posix_spawn_file_actions_destroy(&quiet);
  };
  std::error_code ec;
  if (fs::is_directory(fs::path(dataHome) / "mime" / "packages", ec))
    run({"update-mime-database", (fs::path(dataHome) / "mime").string()});
  if (fs::is_directory(fs::path(dataHome) / "applications", ec))
    run({"update-desktop-database", (fs::path(dataHome) / "applications").string()});
}

}  // namespace

bool Register(const std::string& dataHome, const std::string& program, const MenuTexts& texts,
              std::string* error, bool system) {
  // Files of others with our names are gathered here and reported at the end, so that one of them
  // does not keep the rest from being written. A failed write, in contrast, ends the run at once;
  // the files written before it stay.
  std::string refused;
  for (const IntegrationFile& file : IntegrationFiles(program, texts)) {
    const fs::path target = fs::path(dataHome) / file.relative;
    std::error_code ec;
    if (!system && SystemProvides(dataHome, file.relative)) {
      // Left out; a copy of an earlier registration goes.
      if (fs::is_regular_file(target, ec) && IsOurs(target)) fs::remove(target, ec);
      continue;
    }
    if (fs::exists(target, ec) && !IsOurs(target)) {
      refused += (refused.empty() ? "" : ", ") + target.string();
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    const fs::path temporary = target.string() + ".new";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << file.contents;
      // The flush brings out what is still buffered, so a full disk shows here. A file that could
      // not be opened is caught here too, as the stream is then already in a failed state.
      if (!out.flush()) {
        if (error) *error = "cannot write " + target.string();
        fs::remove(temporary, ec);
        return false;
      }
    }
    ::chmod(temporary.c_str(), file.executable && !system ? 0755 : 0644);
    // The new file lies in the target's own folder, so the rename stays within one file system and
    // swaps it in as a whole: a reader sees the old contents or the new, never half of them. The
    // mode was set before, so the file appears with it.
    fs::rename(temporary, target, ec);
    if (ec) {
      if (error) *error = "cannot write " + target.string() + ": " + ec.message();
      fs::remove(temporary, ec);
      return false;
    }
  }
  if (!system) RefreshDesktopCaches(dataHome);
  // The result is false even though the other files were written and the caches made.
  if (!refused.empty()) {
    if (error) *error = "left alone, not ours: " + refused;
    return false;
  }
  return true;
}

bool Unregister(const std::string& dataHome, std::string* error) {
  bool ok = true;
  // Only the relative paths are used, so an empty program and the default texts will do.
  for (const IntegrationFile& file : IntegrationFiles(std::string(), MenuTexts())) {
    const fs::path target = fs::path(dataHome) / file.relative;
    std::error_code ec;
    if (!fs::is_regular_file(target, ec) || !IsOurs(target)) continue;
    // A failure does not stop the loop. The reasons are joined with "; " and added after whatever
    // text the caller's string already holds.
    if (!fs::remove(target, ec)) {
      ok = false;
      if (error) *error += (error->empty() ? "" : "; ") + ("cannot remove " + target.string() + ": " + ec.message());
    }
  }
  RefreshDesktopCaches(dataHome);
  return ok;
}

}  // namespace VyxShell
