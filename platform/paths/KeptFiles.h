// Settings files found damaged are not thrown away: each is kept beside the file that
// replaces it, and listed so that the user is told of it once. The list lives in the
// settings folder, so a process without windows that found one leaves the telling to
// the next program that shows them.
#pragma once

#include <string>
#include <vector>

namespace kel {

struct KeptFile {
  std::string original;  // the path the damaged file had
  std::string kept;      // where it is kept
};

// Gives the damaged entry at the path a second name beside it,
// "<name>.damaged-<YYYYMMDD-HHMMSS>" (a number added when that is taken), or moves it
// there when it cannot have two, and lists it. The caller then replaces the file
// whole. The kept path; empty (nothing listed) when it could not be kept.
std::string KeepDamagedFile(const std::string& posixPath);

// The files kept and not yet told, oldest first; the list is emptied.
std::vector<KeptFile> TakeKeptFiles();

}  // namespace kel
