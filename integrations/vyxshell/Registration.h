// The file managers' entries of the integration, all starting this program with the
// selected paths as arguments of their own: a desktop entry with the two actions
// (file managers that follow the freedesktop rules), a Dolphin service menu, Nemo
// actions and a Nautilus Python extension; and the content type of the themes'
// mount's article entries ("TITLE.kelmir") with the desktop entry that opens them
// with the article's property sheet. They are written below a data home
// ($XDG_DATA_HOME for one user, /usr/share for the package), each carrying a mark of
// its own; unregistering removes exactly the files that carry it.
#pragma once

#include <string>
#include <vector>

namespace VyxShell {

// The mark every file of the integration carries.
inline constexpr const char* kMark = "X-Kelmir-Integration=VyxShell";

struct IntegrationFile {
  std::string relative;  // below the data home
  std::string contents;
  bool executable = false;  // Dolphin runs service menus of a user only when executable
};

struct MenuTexts {
  std::string store = "Store into theme";
  std::string show = "Show in theme";
  std::string properties = "Properties";
};

// The files for the program at that absolute path.
std::vector<IntegrationFile> IntegrationFiles(const std::string& program, const MenuTexts& texts);

// Writes the files below the data home (folders made as needed; a file of ours is
// replaced, any other file of that name is left alone and reported), then, for a
// user, makes the desktop's content-type database and openers cache of the data home
// again. False with the reason when one could not be written.
// The system's entries (system) carry no execute bit. A user's registration leaves out
// each file of ours a system data folder already holds (and removes the user's earlier
// copy of it), so that no entry shows twice.
bool Register(const std::string& dataHome, const std::string& program, const MenuTexts& texts,
              std::string* error, bool system = false);
// Removes the files of ours below the data home; files of the same names without the
// mark, and everything else, stay. False with the reason when one could not be removed.
bool Unregister(const std::string& dataHome, std::string* error);

// Quoting used in the files: an argument of a desktop entry's Exec key, and a Python
// string literal.
std::string DesktopExecQuote(const std::string& argument);
std::string PythonLiteral(const std::string& text);

}  // namespace VyxShell
