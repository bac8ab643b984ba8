// The themes as a file system, for every file manager, file dialog and shell: the
// root lists the user's themes, a theme its top-level folders and articles, a folder
// its subfolders and the articles filed in it (the same walks as the tree and view of
// ShellFolder.h, named as MountTree.h names them). A document is its stored file, read
// only; any other article is a small entry the desktop opens with its property sheet.
// The mount never waits on itself: several threads answer it, and no stored link is
// followed into a mount of the themes. A file copied into a theme or
// folder is staged aside while it is written and stored as a document there when it
// is closed whole (as a drop stores it); a copy that failed stores nothing. Nothing
// stored can be changed, removed or renamed through the mount (EACCES).
#pragma once

#include <string>

namespace VyxShell {

// Mounts the themes on the folder (created when missing; an empty folder, or a stale
// mount of an ended process, which is cleared first) and serves them until the mount
// is unmounted or the process is asked to end (SIGINT, SIGTERM, SIGHUP); then it is
// unmounted. 0 then; 1 when it could not be mounted (the reason on standard error).
int MountThemes(const std::string& folder);

}  // namespace VyxShell
