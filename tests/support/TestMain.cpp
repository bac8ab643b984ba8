// Test entry point: gives the program a KELMIR_ROOT of its own, so that no test ever
// reads or writes the real user's home, settings or runtime folders. A child process
// started by a test inherits the parent's root (KELMIR_ROOT already set).
//
// The shared libraries do work when they are loaded, before main (the shared library
// registers its clipboard formats in the runtime folder). So a program that has to
// make its root does so in the executable's pre-initialisation hook, before any
// library constructor runs, and starts itself again with the root in its environment
// (the C library resets the environment after that hook, so setenv there would not
// last). The hook uses only the C library.
//
// Starting again costs as much as the first start (loading and relocating the
// libraries), and ctest starts a program for every case. The C library keeps the very
// array of environment entries the program was started with, so an entry changed in
// that array lasts: when the environment already has a KELMIR_ROOT entry (ctest gives
// one, see kelmir_add_test_suite), the hook points it, and the HOME entry, at the new
// root and the program goes on without starting again.
//
// Every test leaves the program's settings as it found them (SettingsSnapshot), so
// that a program runs whole in one process as each of its tests runs alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "tests/support/SettingsSnapshot.h"

namespace {

const char* FindEnv(char** envp, const char* name) {
  const size_t n = std::strlen(name);
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
  return nullptr;
}

bool Named(const char* entry, const char* name) {
  const size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// The root the hook made in this process when it did not start the program again
// (empty otherwise): main takes it as its own.
char g_rootMadeInPlace[4096];

void StartWithOwnRoot(int, char** argv, char** envp) {
  const char* given = FindEnv(envp, "KELMIR_ROOT");
  if (given && *given && FindEnv(envp, "KELMIR_TEST_PARENT")) return;
  const char* tmp = FindEnv(envp, "TMPDIR");
  static char root[4096];
  std::snprintf(root, sizeof root, "%s/kelmir-test-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(root)) return;  // main tries again
  static char vRoot[4200], vOwn[4200], vHome[4200];
  static char vParent[] = "KELMIR_TEST_PARENT=1", vTz[] = "TZ=UTC";
  std::snprintf(vRoot, sizeof vRoot, "KELMIR_ROOT=%s", root);
  std::snprintf(vOwn, sizeof vOwn, "KELMIR_TEST_OWN_ROOT=%s", root);
  std::snprintf(vHome, sizeof vHome, "HOME=%s/home", root);
  if (given) {
    // The entries are changed where they stand; main sets the rest.
    for (char** e = envp; *e; ++e) {
      if (Named(*e, "KELMIR_ROOT")) *e = vRoot;
      else if (Named(*e, "HOME")) *e = vHome;
    }
    std::snprintf(g_rootMadeInPlace, sizeof g_rootMadeInPlace, "%s", root);
    return;
  }
  size_t count = 0;
  while (envp && envp[count]) ++count;
  char** env = static_cast<char**>(std::calloc(count + 6, sizeof(char*)));
  if (!env) return;
  size_t k = 0;
  for (size_t i = 0; i < count; ++i) {
    const char* e = envp[i];
    if (Named(e, "KELMIR_ROOT") || Named(e, "KELMIR_TEST_PARENT") || Named(e, "KELMIR_TEST_OWN_ROOT") ||
        Named(e, "HOME"))
      continue;
    env[k++] = envp[i];
  }
  env[k++] = vRoot;
  env[k++] = vParent;
  env[k++] = vOwn;
  env[k++] = vHome;
  if (!FindEnv(envp, "TZ")) env[k++] = vTz;
  env[k] = nullptr;
  execve("/proc/self/exe", argv, env);
  rmdir(root);  // could not start again: main makes a root, late
}

__attribute__((section(".preinit_array"), used)) void (*const g_startWithOwnRoot)(int, char**, char**) =
    StartWithOwnRoot;

}  // namespace

int main(int argc, char** argv) {
  bool ownRoot = false;
  std::string root;
  const char* given = std::getenv("KELMIR_ROOT");
  if (g_rootMadeInPlace[0]) {
    // Made by the hook in this process, before any library was set up.
    root = g_rootMadeInPlace;
    setenv("KELMIR_TEST_PARENT", "1", 1);
    ownRoot = true;
  } else if (!given || !*given || std::getenv("KELMIR_TEST_PARENT") == nullptr) {
    // A fresh root per test program run; children get KELMIR_TEST_PARENT and keep it.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelmir-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 2;
    root = tmpl;
    setenv("KELMIR_ROOT", root.c_str(), 1);
    setenv("KELMIR_TEST_PARENT", "1", 1);
    ownRoot = true;
  } else if (const char* own = std::getenv("KELMIR_TEST_OWN_ROOT"); own && std::strcmp(own, given) == 0) {
    // Started again by the hook above: this program made the root and removes it at
    // exit; the children it starts keep it.
    root = own;
    ownRoot = true;
    unsetenv("KELMIR_TEST_OWN_ROOT");
  }
  setenv("HOME", (std::string(std::getenv("KELMIR_ROOT")) + "/home").c_str(), 1);
  // No test reaches the user's session bus (the desktop's calendar and address book
  // live behind it): a test that needs one starts a private one for itself, and the
  // programs a test starts take that.
  if (ownRoot) setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
  if (!std::getenv("TZ")) setenv("TZ", "UTC", 1);
  setenv("LC_ALL", "C", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tzset();
  std::setlocale(LC_ALL, "C");
  ::testing::InitGoogleTest(&argc, argv);
  kel::test::RestoreSettingsAfterEachTest();
  int rc = RUN_ALL_TESTS();
  if (ownRoot && !std::getenv("KELMIR_KEEP_TEST_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return rc;
}
