// The extension in the real Firefox ESR: started headless on a profile of its own with the
// extension as the build ships it (tests/browser/firefox_check.py), the background must
// start without an error and make both context-menu entries. Skipped where Firefox ESR
// is not installed; CI installs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/paths/Folders.h"
#include "tests/support/TestSupport.h"

namespace {

using nlohmann::json;

TEST(Firefox, TheExtensionStartsWithoutAnErrorAndMakesItsMenuEntries) {
  if (std::system("command -v firefox-esr >/dev/null") != 0)
    GTEST_SKIP() << "firefox-esr is not installed here: bash scripts/deps.sh installs it";
  const std::string work = kel::test::NewTempDir("firefox");
  const std::string command = "/usr/bin/python3 '" KEL_SOURCE_DIR "/tests/browser/firefox_check.py' '" +
                              kel::ProgramFolder() + "/browser-extension' '" + work + "' '" + work + "/result.json'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(work + "/result.json");
  const json result = json::parse(in, nullptr, false);
  ASSERT_TRUE(result.is_object());
  EXPECT_TRUE(result["running"].get<bool>());
  EXPECT_EQ(result["errors"], json::array()) << "the background script raised errors";
  EXPECT_EQ(result["menus"], json::array({"kelmir-link", "kelmir-page"}));
}

}  // namespace
