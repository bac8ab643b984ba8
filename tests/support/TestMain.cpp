// Test entry point: gives the program a KELMIR_ROOT of its own, so that no test ever
// reads or writes the real user's home, settings or runtime folders. A child process
// started by a test inherits the parent's root (KELMIR_ROOT already set).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  bool ownRoot = false;
  std::string root;
  const char* given = std::getenv("KELMIR_ROOT");
  if (!given || !*given || std::getenv("KELMIR_TEST_PARENT") == nullptr) {
    // A fresh root per test program run; children get KELMIR_TEST_PARENT and keep it.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelmir-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 2;
    root = tmpl;
    setenv("KELMIR_ROOT", root.c_str(), 1);
    setenv("KELMIR_TEST_PARENT", "1", 1);
    ownRoot = true;
  }
  setenv("HOME", (std::string(std::getenv("KELMIR_ROOT")) + "/home").c_str(), 1);
  if (!std::getenv("TZ")) setenv("TZ", "UTC", 1);
  tzset();
  std::setlocale(LC_ALL, "C");
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (ownRoot && !std::getenv("KELMIR_KEEP_TEST_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return rc;
}
