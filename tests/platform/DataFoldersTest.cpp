// The system's data folders as $XDG_DATA_DIRS names them: absolute entries only, in
// order, without trailing slashes; the standard pair when the variable is unset or empty.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/paths/Folders.h"

namespace {

TEST(DataFolders, TheSystemsDataFoldersFollowXdgDataDirs) {
  struct Case {
    const char* value;  // nullptr: unset
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {nullptr, {"/usr/local/share", "/usr/share"}},
      {"", {"/usr/local/share", "/usr/share"}},
      {"/a:/b/", {"/a", "/b"}},
      {"relative:/a::/", {"/a", "/"}},
      {"/only//", {"/only"}},
  };
  const char* saved = std::getenv("XDG_DATA_DIRS");
  const std::string before = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      ::setenv("XDG_DATA_DIRS", c.value, 1);
    } else {
      ::unsetenv("XDG_DATA_DIRS");
    }
    EXPECT_EQ(kel::SystemDataFolders(), c.folders);
  }
  if (saved) {
    ::setenv("XDG_DATA_DIRS", before.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_DIRS");
  }
}

}  // namespace
