/*
 * Finds the data files of the source tree and turns them into what the database tests run on.
 * SourcePath settles where a file lies, DataLines cuts its text into pairs at the first tab, and
 * the two Read functions convert the number and decode the SQL to UTF-16. MakeEmptyDb creates the
 * database; MakeTemplateDb runs the template script on it and then the upgrade rows in file order.
 * Nothing is cached, so a repeated call reads its files again.
 */
#include "tests/dao/DaoTestUtil.h"

#include <cstdlib>
#include <filesystem>

#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace kel::test {

std::string SourcePath(const std::string& relative) {
  namespace fs = std::filesystem;
  const char* dir = std::getenv("KELMIR_SOURCE_DIR");
  if (dir && *dir) return (fs::path(dir) / relative).string();
  fs::path here(__FILE__);
  // Three steps up from tests/dao/DaoTestUtil.cpp, past the file name, dao and tests, is the root
  // of the tree. If the compiler leaves __FILE__ relative, the search below takes over.
  if (here.is_absolute()) return (here.parent_path().parent_path().parent_path() / relative).string();
  // The tree that holds the test program's build folder.
  for (fs::path p = fs::path(SelfPath()).parent_path(); !p.empty() && p != p.parent_path(); p = p.parent_path())
    if (fs::exists(p / relative)) return (p / relative).string();
  return relative;
}

namespace {

// The lines of a data file that are not comments, split at the first tab.
std::vector<std::pair<std::string, std::string>> DataLines(const std::string& relative) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string text = ReadFile(SourcePath(relative));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(pos, e - pos);
    pos = e + 1;
    if (line.empty() || line[0] == '#') continue;
    // Without a tab, find gives npos and npos + 1 wraps to 0, so both halves hold the whole line.
    size_t tab = line.find('\t');
    out.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return out;
}

}  // namespace

std::map<int, std::u16string> ReadStatements() {
  std::map<int, std::u16string> out;
  for (const auto& [number, body] : DataLines("kelmirshare/datamanager/template/statements.txt")) {
    std::string unescaped;
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\\' && i + 1 < body.size() && body[i + 1] == 't') {
        unescaped.push_back('\t');
        ++i;
      } else {
        unescaped.push_back(body[i]);
      }
    }
    // stoi throws if the first field does not begin with a number; a repeated number keeps its
    // last text.
    out[std::stoi(number)] = Utf8ToUtf16(unescaped);
  }
  return out;
}

std::vector<std::pair<int, std::u16string>> ReadUpgradeRows() {
  std::vector<std::pair<int, std::u16string>> out;
  for (const auto& [version, sql] : DataLines("kelmirshare/datamanager/template/upgrade.txt"))
    out.emplace_back(std::stoi(version), Utf8ToUtf16(sql));
  return out;
}

TemplateDb MakeEmptyDb() {
  TemplateDb t;
  t.path = NewTempDir("dao") + "/Kelmir.mdb";
  t.engine = std::make_shared<dao::DBEngine>();
  t.ws = t.engine->CreateWorkspace(u"", u"", u"");
  t.db = t.ws->CreateDatabase(CString::FromUtf8(t.path));
  return t;
}

TemplateDb MakeTemplateDb(bool upgrade) {
  TemplateDb t = MakeEmptyDb();
  t.db->ExecuteScript(CString::FromUtf8(ReadFile(SourcePath("kelmirshare/datamanager/template/KelmirTemplate.sql"))));
  if (upgrade)
    for (const auto& [version, sql] : ReadUpgradeRows())
      if (version >= 8) t.db->Execute(CString(sql));
  return t;
}

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

}  // namespace kel::test
