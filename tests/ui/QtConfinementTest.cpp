// Qt stays inside the window layer: the system's code sees only the platform's
// Win32-shaped headers, so no source outside platform/qtui (and the UI tests) may
// include a Qt header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/qtui/QtUi.h"

namespace fs = std::filesystem;

TEST(QtConfinement, NoSourceOutsideTheWindowLayerIncludesQt) {
  const std::regex qtInclude(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/[^>"]*)[>"])");
  std::vector<std::string> offenders;
  const fs::path root(KEL_SOURCE_DIR);
  for (const char* area : {"kelmirshare", "platform", "Zendex", "res", "client", "quandel", "vyxman"}) {
    const fs::path dir = root / area;
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const auto ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".c") continue;
      const auto rel = fs::relative(e.path(), root).generic_string();
      // The window layer's own sources are the only place Qt may appear, and only in
      // its .cpp files (its headers are included by the rest of the system).
      if (rel.rfind("platform/qtui/", 0) == 0 && ext == ".cpp") continue;
      std::ifstream in(e.path());
      std::string line;
      while (std::getline(in, line))
        if (std::regex_search(line, qtInclude)) {
          offenders.push_back(rel + ": " + line);
          break;
        }
    }
  }
  EXPECT_TRUE(offenders.empty()) << [&] {
    std::string s;
    for (auto& o : offenders) s += o + "\n";
    return s;
  }();
}

TEST(QtConfinement, TheTestProgramRunsAnApplication) { EXPECT_TRUE(kel::qtui::HasApplication()); }
