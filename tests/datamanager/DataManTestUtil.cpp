/*
 * Makes the databases that the data store's tests run on, and small SQL helpers for them. One way
 * runs the embedded script through the database engine alone; the other lets the data manager
 * create and open a master file, then hands out copies of it. The functions that open a database
 * build on these two and return the path together with the open object.
 */
#include "tests/datamanager/DataManTestUtil.h"

#include <filesystem>
#include <mutex>

#include "kelmirshare/datamanager/EmbeddedTexts.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "platform/dao/JetEscape.h"
#include "tests/support/TestSupport.h"

namespace kel::test {

std::string NewTemplateFile(const std::string& hint) {
  std::string path = NewTempDir(hint) + "/Kelmir.mdb";
  dao::DBEngine engine;
  auto ws = engine.CreateWorkspace(u"", u"", u"");
  auto db = ws->CreateDatabase(CString::FromUtf8(path));
  db->ExecuteScript(CString::FromUtf8(QelDataMan::embedded::kTemplateSql));
  db->Close();
  return path;
}

OpenDb OpenTemplate() {
  OpenDb o;
  o.path = NewTemplateFile();
  o.db = std::make_unique<QelDataMan::MDatabase>();
  o.db->Login(CString::FromUtf8(o.path));
  return o;
}

std::string NewDatabaseFile(const std::string& hint) {
  static std::once_flag once;
  static std::string master;
  // Threads that arrive during the first call wait until the master is complete; if making it
  // throws, the next call tries again.
  std::call_once(once, [] {
    master = NewTempDir("master") + "/Kelmir.mdb";
    QelDataMan::MManager::CreateKelmirMdb(CString::FromUtf8(master));
    QelDataMan::MManager man;
    man.Open(CString::FromUtf8(master));
    // The master must be closed before it is copied: only the .mdb file is taken, so changes still
    // in a separate log file would be missing.
    man.Logout(true);
  });
  std::string path = NewTempDir(hint) + "/Kelmir.mdb";
  std::filesystem::copy_file(master, path);
  return path;
}

Manager OpenManager(bool facade) {
  Manager m;
  m.path = NewDatabaseFile();
  if (facade)
    m.man = std::make_unique<QelDataMan::MManagerEx>();
  else
    m.man = std::make_unique<QelDataMan::MManager>();
  m.man->Open(CString::FromUtf8(m.path));
  return m;
}

long AddThemeRow(dao::Database& db, const CString& name, const CString& dataDir) {
  CString sql;
  sql.Format(u"INSERT INTO Themes (Name, DataDir, Type) VALUES (%s, %s, 33)", dao::QuoteText(name).GetString(),
             dao::QuoteText(dataDir).GetString());
  db.Execute(sql);
  // The highest id is the new row's only while nobody else adds themes in between.
  return QueryValue(db, u"SELECT Max(ThemeID) FROM Themes").Long();
}

void RemoveThemeRows(dao::Database& db, const std::vector<long>& themes) {
  for (long theme : themes) {
    CString sql;
    sql.Format(u"DELETE FROM Article WHERE ArtTheme=%d", static_cast<int>(theme));
    db.Execute(sql);
    sql.Format(u"DELETE FROM Themes WHERE ThemeID=%d", static_cast<int>(theme));
    db.Execute(sql);
  }
}

dao::Value QueryValue(dao::Database& db, const CString& sql) {
  auto rs = db.OpenRecordset(sql);
  // No row gives an empty Value; otherwise only the first column of the first row counts.
  if (rs->IsEOF()) return dao::Value();
  return rs->GetValue(0);
}

}  // namespace kel::test
