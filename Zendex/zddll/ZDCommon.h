// Small helpers shared by the parts of the search library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zendex {

// Milliseconds of the steady clock (never goes back, independent of the wall clock).
int64_t SteadyMs();
// The same clock at the resolution of the scheduler tick (a few ms), cheaper to read:
// for limits checked at every word.
int64_t CoarseSteadyMs();

// Folder text and file name joined with a backslash when the folder is not empty and
// ends with no separator (the form the library keeps in its texts).
std::string JoinPath(const std::string& folder, const std::string& name);
// Paths inside the library are UTF-8 from the caller to the open call (only words and
// document ids are Windows-1252). The file system path of a library path text:
// backslashes become slashes.
std::string OsPath(const std::string& path);
// What tells one state of a file from another (device, inode, size, times of change
// of the data and of the file; all zero for a file that is not there): a writer that
// puts a new file in place or changes it in place changes it.
using FileState = std::vector<int64_t>;
FileState FileStateOf(const std::string& osPath);
bool PathExists(const std::string& path);
// Whether the path names a regular file this process can open for reading.
bool IsReadableFile(const std::string& path);
// Writes all bytes at the offset (retrying short writes); false on an error.
bool WriteAllAt(int fd, const void* data, size_t size, int64_t offset);

// True when the word is one of the six tags of the filters' intermediate markup
// ("<par/>", "<break/>", "<description>", "</description>", "<keywords>",
// "</keywords>"), compared without case.
bool IsMarkupTag(std::string_view word);

// UTF-16 <-> the library's 8-bit texts; a null text is the empty text.
std::string ToAnsi(const char16_t* text);
// UTF-16 -> UTF-8 (paths); a null text is the empty text.
std::string ToUtf8(const char16_t* text);
std::u16string FromAnsi(std::string_view text);
// The same into an existing string (keeping its storage).
void AssignFromAnsi(std::u16string& out, std::string_view text);
// The number a text starts with (its leading ASCII digits); 0 when it starts with no
// digit or the number is above the largest long.
long LeadingNumber(std::string_view text);

// Where pattern first occurs in text at or after from; npos when it does not (or
// when the pattern is empty). Sixteen places are tried at once by their first and
// last characters: several times faster than memmem on the long list of the index's
// words that a search inside words runs over.
size_t FindText(std::string_view text, size_t from, std::string_view pattern);

// The stop-word file and the document-type file in every configuration folder.
inline constexpr const char* kStopFileName = "zdd_stop.cfg";

}  // namespace zendex
