// Shared chunks of the database layer's tests: the template files of the data
// store and a fresh database built from them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dao/Dao.h"

namespace kel::test {

// A file of the source tree (KELMIR_SOURCE_DIR, else the tree above the test program).
std::string SourcePath(const std::string& relative);
// The 192 statements, by number (\t in the file becomes a tab).
std::map<int, std::u16string> ReadStatements();
// The upgrade rows: (version, statement) in order.
std::vector<std::pair<int, std::u16string>> ReadUpgradeRows();

// A new database file in a fresh folder, created from the template script and,
// with upgrade, brought to the current schema version by the upgrade rows of
// version 8 on.
struct TemplateDb {
  std::string path;
  std::shared_ptr<dao::DBEngine> engine;
  std::shared_ptr<dao::Workspace> ws;
  std::shared_ptr<dao::Database> db;
};
TemplateDb MakeTemplateDb(bool upgrade = true);

// A new empty database file.
TemplateDb MakeEmptyDb();

// Runs f and returns the Jet error number it raised (0 for none).
template <typename F>
long JetErrorOf(F&& f) {
  try {
    f();
  } catch (const dao::DaoError& e) {
    return e.Number();
  }
  return 0;
}

// Text of a value for comparisons in tests.
std::string U8(const std::u16string& s);

}  // namespace kel::test
