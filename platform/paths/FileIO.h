// Reading and writing files whole: whole reads and writes of a descriptor, copies
// between descriptors, new files under unique names, and replacing a file whole so that
// a crash leaves either the old or the new one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kel {

// Reads what is left to read from fd into bytes. False, errno set, when a read fails
// or there is more than maxBytes (EFBIG).
bool ReadAll(int fd, std::string* bytes, size_t maxBytes = static_cast<size_t>(-1));
// Reads a whole file the same way; false, errno set, when it cannot be opened or read.
bool ReadWholeFile(const std::string& posixPath, std::string* bytes, size_t maxBytes = static_cast<size_t>(-1));

// What ReadRegularFile found.
enum class FileRead { Read, Missing, NotRegular, TooLarge, Failed };
// Reads a regular file of data whole. A pipe, device or socket is opened without
// waiting on it and refused, as are folders and the files of the kernel's own file
// systems (/proc, /sys and the like), whose sizes say nothing of what they give:
// NotRegular. A file of more than maxBytes is TooLarge, with the part of its beginning
// that was read (at most maxBytes) in bytes. Links are followed. errno is set for
// Failed.
FileRead ReadRegularFile(const std::string& posixPath, std::string* bytes, size_t maxBytes);
// Opens (making it, mode 0600, when missing) a file that serves as a lock and takes its
// flock, exclusive or shared, waiting for it (interruptions go on waiting); closing the
// descriptor releases it. extraFlags are added to O_CREAT | O_CLOEXEC (O_RDWR when
// they name no access mode). -1, errno set, when it could not be opened or locked.
int OpenLocked(const std::string& posixPath, bool exclusive, int extraFlags = 0);
// Whether the path names a regular file of data, as ReadRegularFile takes them (it
// need not be readable); a link is followed.
bool IsRegularDataFile(const std::string& posixPath);

// Writes all size bytes of data to fd, going on after interruptions and short writes.
// False, errno set, when a write fails.
bool WriteAll(int fd, const void* data, size_t size);

// Copies what is left to read from in to out. False, errno set, when a read or a
// write fails.
bool CopyAll(int in, int out);

// Creates a new file folder/prefix<random>suffix exclusively (never through a symbolic
// link) with mode and answers its descriptor (close-on-exec, open for writing) and its
// path; -1, errno set, when none can be made.
int CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix, unsigned mode,
                     std::string* path);

// Whether any entry is at the path (a dangling link too).
bool EntryExists(const std::string& posixPath);
// The folder of a path: "." for a bare name, "/" for an entry of the root.
std::string ParentFolder(const std::string& posixPath);
// Makes a file's content, or a folder's entries, durable (fsync); false when it cannot.
bool SyncToDisk(const std::string& posixPath);

// Replaces the file whole: the bytes go to a new file beside it
// (".<name>.tmp<random>", created with mode), which is synced and renamed over it; the
// folder is then synced so that the rename itself survives a crash. False, with the
// file left as it was, when that cannot be done.
bool WriteFileReplacing(const std::string& posixPath, std::string_view bytes, unsigned mode);

}  // namespace kel
