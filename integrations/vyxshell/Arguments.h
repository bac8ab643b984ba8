// The program's command line, from its argument vector only: the file managers start
// it with every path as one argument of its own, and no shell ever reads them, so a
// name holding blanks, quotes, ";" or "$(...)" is a name and nothing else.
//
//   VyxShell --store PATH...     store the files and folders into a theme
//   VyxShell --show PATH         show the articles that hold the file
//   VyxShell --properties PATH   the property sheet of the article an entry of the
//                                themes' mount names (TITLE.kelmir; the desktop opens
//                                such entries with it)
//   VyxShell --view THEME [FOLDER [ARTICLE]]  the client at the theme (0: the themes
//                                list), at the folder when one is given (0: none), with
//                                the article opened when one is given (ids in decimal)
//   VyxShell --mount [FOLDER]    the themes as a file system on the folder (the
//                                user's data folder's "Kelmir Themes" when none is
//                                given) until it is unmounted or the program signalled
//   VyxShell --register          add the file managers' entries for this user
//   VyxShell --unregister        remove them again
//
// For the package, --register and --unregister take --data-home DIR (instead of the
// user's data home) and --register --program PATH (the program's installed path);
// both absolute. Entries written so are the system's: a service menu there needs no
// execute bit.
//
// Everything after --store, --show or --properties is a path, even when it starts with
// "--".
#pragma once

#include <string>
#include <vector>

namespace VyxShell {

enum class Mode { None, Store, Show, Properties, View, Register, Unregister, Mount };

struct Arguments {
  Mode mode = Mode::None;
  std::vector<std::string> paths;  // absolute POSIX paths, made canonical (CanonicalPath)
  long themeId = 0, folderId = 0, articleId = 0;  // --view
  std::string mountFolder;         // --mount: absolute; empty: the default one
  std::string dataHome, program;   // --register/--unregister for the package; empty: the user's
  std::string error;               // why the command line was refused; empty when taken
};

// Relative paths are taken from currentFolder; every path is made canonical as the
// user named it (MountTree.h: CanonicalPath). A path is refused when it is empty,
// is not UTF-8 text, or holds a backslash (the system's path form would read it as
// a separator and so name another file).
Arguments ParseArguments(const std::vector<std::string>& args, const std::string& currentFolder);

}  // namespace VyxShell
