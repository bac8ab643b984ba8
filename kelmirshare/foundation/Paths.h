// Paths of the system on Linux. Paths inside data keep their Windows form (".\Slot1\a.txt");
// every path helper accepts both separators and maps a path to the POSIX path it names
// at the file-system boundary. The separator mapping itself (IsPathSeparator,
// ToPosixPath, FromPosixPath) lives in platform/paths/PathText.h, which this header
// brings in, so that the platform layers use the same one.
//
// The one containment test of the system lives here: every path built from outside text
// (a server, sync, a drop, an archive, a typed name) goes through IsPathInside or
// MakePathInside before it is used.
#pragma once

#include <string>

#include "platform/paths/PathText.h"
#include "platform/text/CString.h"

namespace kel {

// folder + name with exactly one separator between them, of the folder's own kind:
// a backslash when the folder is written with backslashes only, else a slash.
CString AppendPath(const CString& folder, const CString& name);

// An absolute POSIX path (made absolute against the current folder) with ".", ".." and
// repeated slashes removed, without looking at the file system.
std::string NormalizePath(const std::string& posixPath);

// The path as the file system resolves it: absolute, with every symbolic link of its
// existing part followed and "." and ".." removed; the part that does not exist yet is
// taken as written. False when a link cannot be read, links loop, or the path has no
// POSIX form.
bool CanonicalPath(const std::string& posixPath, std::string* out);

// True when path lies strictly inside folder (below it, not the folder itself), after
// both are made canonical: either separator, "." and "..", symbolic links of the part
// that exists. A path with a drive letter or a network path is never inside.
bool IsPathInside(const CString& folder, const CString& path);

// The path of relative (text from outside: a name or a relative path with either
// separator) inside folder, lexically normalised; empty when relative is empty, absolute,
// has a drive letter, or would lead out of the folder (".." or a symbolic link).
CString MakePathInside(const CString& folder, const CString& relative);

}  // namespace kel
