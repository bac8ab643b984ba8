// Builds the template database of the theme wizard (Templates.mdb in the program
// folder) from its text (Templates.txt): one theme whose top-level folders are the
// templates, each with its description as its text and its folder tree below it.
//
//   KelmirMakeTemplates <Templates.txt> <Templates.mdb>
//
// The file is written in the rollback-journal mode and without write permission: the
// wizard opens it read-only, also from a program folder nobody may write to.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"

using namespace QelDataMan;

namespace {

struct Line {
  int level;
  CString title, text;
};

bool ReadTemplates(const char* path, std::vector<Line>& lines) {
  std::ifstream in(path);
  if (!in) return false;
  std::string raw;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.empty() || raw[0] == '#') continue;
    size_t indent = raw.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    if (indent % 2 != 0) {
      std::fprintf(stderr, "templates: odd indentation: %s\n", raw.c_str());
      return false;
    }
    const int level = static_cast<int>(indent / 2);
    if (level > (lines.empty() ? 0 : lines.back().level + 1)) {
      std::fprintf(stderr, "templates: a folder without its parent: %s\n", raw.c_str());
      return false;
    }
    const std::string rest = raw.substr(indent);
    const size_t tab = rest.find('\t');
    lines.push_back(Line{level, CString::FromUtf8(rest.substr(0, tab)),
                         tab == std::string::npos ? CString() : CString::FromUtf8(rest.substr(tab + 1))});
  }
  return !lines.empty();
}

void AddFolders(MManagerEx& man, const std::vector<Line>& lines) {
  std::vector<MArticleExPtr> parents;  // the folder of each level above the line
  for (const Line& line : lines) {
    parents.resize(static_cast<size_t>(line.level));
    MArticleExPtr folder = man.GetArticles(queryFolders)->New();
    folder->SetTitleUser(line.title);
    if (!line.text.IsEmpty()) folder->SetTextUser(line.text);
    folder->Update();
    if (parents.empty())
      man.GetArticles(queryFolders)->Add(*folder);
    else
      CFolder(parents.back().get()).GetChildren()->Add(*folder);
    parents.push_back(folder);
  }
}

bool UseRollbackJournal(const std::string& path) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) std::fprintf(stderr, "templates: %s\n", db ? sqlite3_errmsg(db) : "no memory");
  sqlite3_close(db);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: KelmirMakeTemplates <Templates.txt> <Templates.mdb>\n");
    return 2;
  }
  std::vector<Line> lines;
  if (!ReadTemplates(argv[1], lines)) {
    std::fprintf(stderr, "templates: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string out = argv[2];
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string file = out + suffix;
    ::chmod(file.c_str(), 0644);
    ::unlink(file.c_str());
  }
  try {
    const CString path = CString::FromUtf8(out);
    MManager::CreateKelmirMdb(path);
    MManagerEx man;
    man.Open(path);
    MThemeExPtr theme = man.GetThemes()->New();
    theme->SetName(u"Templates");
    theme->Update();
    man.Login(theme->GetThemeID(), false);
    AddFolders(man, lines);
    man.Logout(4);  // closes the file
  } catch (const mySTL::Error& e) {
    std::fprintf(stderr, "templates: %s\n", e.GetText().ToUtf8().c_str());
    return 1;
  }
  if (!UseRollbackJournal(out) || ::chmod(out.c_str(), 0444) != 0) {
    std::fprintf(stderr, "templates: cannot finish %s\n", out.c_str());
    return 1;
  }
  return 0;
}
