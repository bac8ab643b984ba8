// The per-user folders of the system, as POSIX paths in UTF-8.
// KELMIR_ROOT, when set, places every per-user folder under it, so tests and demo
// runs never touch the real user's files:
//   user data  $KELMIR_ROOT/home            else $HOME
//   settings   $KELMIR_ROOT/config/Kelmir Ltd/Kelmir   else $XDG_CONFIG_HOME (~/.config)/Kelmir Ltd/Kelmir
//   runtime    $KELMIR_ROOT/run             else $XDG_RUNTIME_DIR/kelmir, else /tmp/kelmir-<uid>
//   temp       $KELMIR_ROOT/tmp             else $TMPDIR (/tmp)/kelmir-tmp-<uid>
//   data home  $KELMIR_ROOT/home/.local/share  else $XDG_DATA_HOME (~/.local/share)
//   cache      $KELMIR_ROOT/home/.cache     else $XDG_CACHE_HOME (~/.cache)
// The runtime and temp folders are created with mode 0700 and must be owned by us.
#pragma once

#include <string>
#include <vector>

namespace kel {

std::string UserDataFolder();
std::string SettingsFolder();
std::string RuntimeFolder();
std::string TempFolder();
// Freedesktop folders of the user: data home ($XDG_DATA_HOME, ~/.local/share; the trash
// lies in it), cache ($XDG_CACHE_HOME, ~/.cache) and the system's temporary folder
// ($TMPDIR, /tmp). Under KELMIR_ROOT: user data/.local/share, user data/.cache and
// $KELMIR_ROOT/tmp. Not created here.
std::string DataHomeFolder();
// The system's data folders after the data home, in order: the absolute entries of
// $XDG_DATA_DIRS, else /usr/local/share and /usr/share. Read only; KELMIR_ROOT does not
// move them.
std::vector<std::string> SystemDataFolders();
std::string CacheFolder();
std::string SystemTempFolder();
// The folder of the running program's binary (all files of the system live there).
std::string ProgramFolder();
// The folder of the shared object that contains addr (dladdr), or "" when unknown.
std::string ModuleFolderOf(const void* addr);
std::string ModulePathOf(const void* addr);

// mkdir -p with the given mode for created folders; true when the folder exists after.
bool MakeDirs(const std::string& path, unsigned mode = 0755);

}  // namespace kel
