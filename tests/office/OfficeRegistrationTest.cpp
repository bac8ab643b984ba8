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

// A recording unopkg: every call logged; "list" exits with its own code, the rest with
// the other.
void WriteUnopkg(const std::string& bin, const std::string& log, int exitCode, int listExitCode) {
  std::ofstream(bin + "/unopkg") << "#!/bin/sh\necho \"$*\" >> '" << log << "'\n[ \"$1\" = list ] && exit "
                                 << listExitCode << "\nexit " << exitCode << "\n";
  ::chmod((bin + "/unopkg").c_str(), 0755);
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
      WriteUnopkg(bin, log, c.exitCode, 1);
    }
    PathOverride path(bin);
    std::string error;
    EXPECT_EQ(OfficeAddin::RegisterOfficeExtension("/opt/kelmir", &error), c.ok) << error;
    EXPECT_EQ(OfficeAddin::UnregisterOfficeExtension(&error), c.ok) << error;
    // A user's registration first asks whether LibreOffice has it for all users.
    const std::string asked = shared.empty() ? "list --shared org.kelmir.office\n" : "";
    if (c.exitCode >= 0)
      EXPECT_EQ(ReadAll(log),
                asked + "add " + shared + "--force /opt/kelmir/kelmir.oxt\nremove " + shared + "org.kelmir.office\n");
    else
      EXPECT_EQ(ReadAll(log), "");
  }
}

// Root's registration (as the package's) adds the extension for all users; a user's then
// leaves it out and removes his earlier copy, so that LibreOffice shows its entries once.
TEST(OfficeRegistration, AUserRegistrationLeavesOutWhatLibreOfficeHasForAllUsers) {
  const std::string bin = kel::test::NewTempDir("unopkg");
  const std::string log = bin + "/calls";
  struct Case {
    const char* what;
    bool forAllUsers;
    int listExitCode;  // 0: LibreOffice has the extension for all users
    std::string calls;
  };
  for (const Case& c :
       {Case{"for all users", true, 0, "add --shared --force /opt/kelmir/kelmir.oxt\n"},
        Case{"a user, none for all users", false, 1,
             "list --shared org.kelmir.office\nadd --force /opt/kelmir/kelmir.oxt\n"},
        Case{"a user, one for all users", false, 0, "list --shared org.kelmir.office\nremove org.kelmir.office\n"}}) {
    SCOPED_TRACE(c.what);
    std::remove(log.c_str());
    WriteUnopkg(bin, log, 0, c.listExitCode);
    PathOverride path(bin);
    std::string error;
    EXPECT_TRUE(OfficeAddin::RegisterOfficeExtension("/opt/kelmir", c.forAllUsers, &error)) << error;
    EXPECT_EQ(ReadAll(log), c.calls);
  }
}

}  // namespace
