// Registering the LibreOffice extension runs LibreOffice's unopkg (a recording stand-in
// on PATH here) with the extension of the program folder, and is a no-op without it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "integrations/VyxComAddin/OfficeRegistration.h"
#include "tests/support/TestSupport.h"

namespace {

class PathOverride {
 public:
  explicit PathOverride(const std::string& path) : m_old(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathOverride() { ::setenv("PATH", m_old.c_str(), 1); }

 private:
  std::string m_old;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OfficeRegistration, UnopkgAddsAndRemovesTheExtensionOrIsNotThere) {
  const std::string bin = kel::test::NewTempDir("unopkg");
  const std::string log = bin + "/calls";
  struct Case {
    const char* what;
    int exitCode;  // -1: no unopkg at all
    bool ok;
  };
  const std::string shared = ::geteuid() == 0 ? "--shared " : "";
  for (const Case& c : {Case{"added", 0, true}, Case{"unopkg fails", 3, false}, Case{"no LibreOffice", -1, true}}) {
    SCOPED_TRACE(c.what);
    std::remove((bin + "/unopkg").c_str());
    std::remove(log.c_str());
    if (c.exitCode >= 0) {
      std::ofstream(bin + "/unopkg") << "#!/bin/sh\necho \"$*\" >> '" << log << "'\nexit " << c.exitCode << "\n";
      ::chmod((bin + "/unopkg").c_str(), 0755);
    }
    PathOverride path(bin);
    std::string error;
    EXPECT_EQ(OfficeAddin::RegisterOfficeExtension("/opt/kelmir", &error), c.ok) << error;
    EXPECT_EQ(OfficeAddin::UnregisterOfficeExtension(&error), c.ok) << error;
    if (c.exitCode >= 0)
      EXPECT_EQ(ReadAll(log), "add " + shared + "--force /opt/kelmir/kelmir.oxt\nremove " + shared + "org.kelmir.office\n");
    else
      EXPECT_EQ(ReadAll(log), "");
  }
}

}  // namespace
