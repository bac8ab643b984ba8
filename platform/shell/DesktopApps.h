// The desktop's applications for a kind of file, as freedesktop desktops keep them:
// the desktop entries (".desktop" files) in the "applications" folders of
// $XDG_DATA_HOME and $XDG_DATA_DIRS, and the user's and the system's choices in the
// "mimeapps.list" files of $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS and those same
// "applications" folders (first file first).
//
// The shell's "open with" (ShellExecuteW with the verb "openas") offers these
// applications for the file's type and starts the one chosen.
#pragma once

#include <string>
#include <vector>

namespace kel::shell {

// One application of the desktop: its desktop entry as far as starting it goes.
struct DesktopApplication {
  std::string id;        // the entry's file name, "org.example.Editor.desktop"
  std::string path;      // the entry's file
  std::u16string name;   // "Name"
  std::string icon;      // "Icon": a theme icon name or a path
  std::string exec;      // "Exec", its field codes still in it
};

// The "Exec" value split into words: blanks separate, double quotes group (a backslash
// inside them takes the next character as it is).
std::vector<std::string> DesktopExecWords(const std::string& exec);

// Reads the "[Desktop Entry]" group of the file; false when the file cannot be read,
// is no application ("Type" other than "Application"; none counts as one), or has no
// "Exec".
bool ReadDesktopApplication(const std::string& path, DesktopApplication* app);

// The application the user or the system made the default for the MIME type (or a URL
// scheme, "x-scheme-handler/callto"): the first entry of a "[Default Applications]"
// line that names an installed application. False when there is none.
bool DefaultApplicationFor(const std::string& mimeType, DesktopApplication* app);

// Every application offered for the MIME type, each once: the defaults first, then the
// added associations ("[Added Associations]"), then the other installed applications
// whose "MimeType" lists the type, by name. Never one that a "[Removed Associations]"
// line takes away, nor a hidden entry ("Hidden" or "NoDisplay" true) other than a
// default or added one, nor one whose "TryExec" program is missing.
std::vector<DesktopApplication> ApplicationsForType(const std::string& mimeType);

// The application's command for the file: its "Exec" words with %f and %F replaced by
// the file's path, %u and %U by its file URL (a URL given as the file stays as it is),
// %% by %, the other field codes left out; the path added at the end when no word
// named the file. The first word is the program.
std::vector<std::string> ApplicationCommand(const DesktopApplication& app, const std::string& file);

// Starts the application on the file through the launcher (no shell, so nothing in the
// file's name can add arguments or commands). False, with errno set, when the program
// is not there or could not be started.
bool StartApplication(const DesktopApplication& app, const std::string& file);

// An item of the desktop's store (Evolution Data Server) shown in the desktop's program
// for its kind: the default handler of the kind's URL scheme (x-scheme-handler/
// calendar, task, memo or contacts), started on "<scheme>:///?source-uid=<uid>&
// comp-uid=<uid>" ("contact-uid" for a contact), each uid percent-encoded (UTF-8, every
// byte but the unreserved characters escaped).
enum class StoreItemKind { Event, Task, Memo, Contact };
enum class StoreItemShown {
  Shown,
  NoProgram,   // no program of the desktop for the kind
  NotStarted,  // its program did not start; errno says why
};
StoreItemShown ShowStoreItem(StoreItemKind kind, const std::string& sourceUid, const std::string& itemUid);

}  // namespace kel::shell
