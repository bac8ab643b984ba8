/*
 * Creates a uniquely named temporary folder and deletes whole trees. m_path is set only once
 * mkdtemp succeeds and is cleared by Remove, so the destructor does nothing after an explicit
 * Remove.
 */
#include "deploy/common/PrivateFolder.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/paths/Folders.h"

namespace Deploy {

namespace {

// A nonzero result stops the nftw walk at the first entry that cannot be removed.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path) == 0 ? 0 : -1; }

}  // namespace

bool RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return true;
  ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return ::lstat(path.c_str(), &st) != 0;
}

CPrivateFolder::CPrivateFolder(const char* prefix) {
  const std::string base = kel::TempFolder();
  if (base.empty() || !kel::MakeDirs(base, 0700)) return;
  std::string pattern = base + "/" + prefix + "-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return;
  m_path = name.data();
  ::chmod(m_path.c_str(), 0700);
}

CPrivateFolder::~CPrivateFolder() { Remove(); }

void CPrivateFolder::Remove() {
  if (!m_path.empty()) RemoveTree(m_path);
  m_path.clear();
}

}  // namespace Deploy
