// The shell's file services the system uses: deleting into the recycle bin (the
// freedesktop trash), the type name and MIME type of a file kind (the shared MIME
// database) and the file URL of a path.
#pragma once

#include <string>
#include <string_view>

namespace kel {

// The user's trash folder: DataHomeFolder()/Trash, with files/ and info/ inside.
std::string HomeTrashFolder();

// Moves a file or folder (a symbolic link itself, not its target) into the trash, as
// freedesktop desktops expect of a trash: the entry goes to files/ under a free
// name and info/<name>.trashinfo records its original path and the deletion date.
// A file on another file system than the home trash goes to that file system's
// $topdir/.Trash-<uid>. False on failure, with errno set; nothing is moved then.
bool MoveToTrash(const std::string& path);

// The type name of a file by its name's extension, from the shared MIME database
// (e.g. "plain text document"); for a kind the database does not know, the extension in
// capitals followed by " File", or "File" for a name without extension.
std::u16string FileTypeName(std::u16string_view fileName);

// The MIME type of a file by its name's extension ("text/plain"), from the same
// database; "" for a name it does not know.
std::string MimeTypeOfName(std::u16string_view fileName);

// The file URL of an absolute path: "file://" and the path, percent-encoded.
std::string FileUrl(const std::string& absolutePath);

// The bytes as a URL part: every byte but the unreserved characters (letters, digits,
// "-", ".", "_", "~") and those of alsoKept written as "%XX" (upper-case hex).
std::string PercentEncode(std::string_view bytes, std::string_view alsoKept = {});

}  // namespace kel
