// Creation of the database file from the built-in template and the schema and
// language upgrades of an opened file, each under its named mutex.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/EmbeddedTexts.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/SchemaCheck.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/dao/Dao.h"
#include "platform/dao/JetEscape.h"
#include "platform/dao/JetSql.h"
#include "platform/kernel/Kernel.h"
#include "platform/paths/Folders.h"

namespace QelDataMan {

namespace {

const char16_t kUpgradeMutex[] = u"KelmirDatabaseVerUpdate";
constexpr DWORD kCreateWaitMs = 10000;
constexpr DWORD kUpgradeWaitMs = 5000;

// A named mutex held for the life of the object, when the wait obtained it. A
// mutex abandoned by a process that died counts as obtained: the work it guarded
// is redone from the start (a half-made database file never has the final name).
class NamedLock {
 public:
  NamedLock(const char16_t* name, DWORD waitMs) {
    m_handle = CreateMutexW(nullptr, FALSE, name);
    if (!m_handle) return;
    DWORD r = WaitForSingleObject(m_handle, waitMs);
    m_owned = r == WAIT_OBJECT_0 || r == static_cast<DWORD>(WAIT_ABANDONED_0);
  }
  ~NamedLock() {
    if (m_owned) ReleaseMutex(m_handle);
    if (m_handle) CloseHandle(m_handle);
  }
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  bool Owned() const { return m_owned; }

 private:
  HANDLE m_handle = nullptr;
  bool m_owned = false;
};

CString DefaultPath() { return MakeMyKelmirPath(u"Kelmir.mdb"); }

std::mutex g_defPathLock;
CString& DefPathValue() {
  static CString path;
  return path;
}

bool Exists(const CString& path) { return CFile(path).IsFileExists(); }

// Writes the folder's Desktop.ini: string 20001 with the path of the client, as
// UTF-16 text. A file that cannot be written is left out.
void WriteDesktopIni(const CString& folder) {
  CString text;
  text.Format(20001u, MakeAppPath(u"Kelmir.exe").GetString());
  std::string path = kel::ToPosixPath(kel::AppendPath(folder, u"Desktop.ini"));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string bytes;
  for (char16_t c : text.View()) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void RemoveFileSet(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

// Removes what creators that died left behind ("<name>.creating-<pid>" files); run
// only while the creation mutex is held.
void RemoveLeftovers(const std::string& target) {
  std::filesystem::path t(target);
  const std::string prefix = t.filename().string() + ".creating-";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(t.parent_path(), ec))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), ec);
}

// Builds the template database in a file of its own next to the target, then gives
// it the target's name: the database file appears whole or not at all.
void WriteTemplate(const CString& path) {
  const std::string target = kel::ToPosixPath(path);
  const std::string temp = target + ".creating-" + std::to_string(GetCurrentProcessId());
  RemoveLeftovers(target);
  try {
    kel::dao::DBEngine engine;
    auto ws = engine.CreateWorkspace(CString(), CString(u"Admin"), CString());
    auto db = ws->CreateDatabase(CString::FromUtf8(temp));
    db->ExecuteScript(CString::FromUtf8(embedded::kTemplateSql));
    db->Close();
  } catch (const kel::dao::DaoError& e) {
    RemoveFileSet(temp);
    ThrowDataMan(12024, e);
  }
  // link() fails when the name is taken: an existing database is never replaced.
  int rc = ::link(temp.c_str(), target.c_str());
  RemoveFileSet(temp);
  if (rc != 0 && !Exists(path)) ThrowDataMan(12024);
}

// The upgrade rows by stored version.
const std::map<long, std::vector<CString>>& UpgradeRows() {
  static const std::map<long, std::vector<CString>> rows = [] {
    std::map<long, std::vector<CString>> r;
    embedded::ForEachDataLine(embedded::kUpgradeRows, [&](std::string_view version, std::string_view sql) {
      r[std::stol(std::string(version))].push_back(CString::FromUtf8(sql));
    });
    return r;
  }();
  return rows;
}

// The statements that rename the built-in categories for the German interface.
const char16_t* const kLanguageRowDE[] = {
    u"UPDATE Category Set CatName='Niedrig' WHERe CatID=1",
    u"UPDATE Category Set CatName='Hoch' WHERe CatID=3",
    u"UPDATE Category Set CatName='Entwurf' WHERe CatID=4",
    u"UPDATE Category Set CatName='bewilligt' WHERe CatID=7",
    u"UPDATE Category Set CatName='veraltet' WHERe CatID=8",
    u"UPDATE Category Set CatName='vertraulich' WHERe CatID=9",
    u"INSERT INTO Properties(PropID, PropValueL) VALUES(14, 1)",
};

// ---------------------------------------------------------------------------
// The columns a file must hold, from the template and the upgrade rows.

// The words of a Jet DDL statement: names (brackets taken off), parentheses and
// commas.
std::vector<CString> DdlTokens(std::u16string_view sql) {
  std::vector<CString> tokens;
  for (size_t i = 0; i < sql.size();) {
    const char16_t c = sql[i];
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
      ++i;
    } else if (c == u'(' || c == u')' || c == u',') {
      tokens.emplace_back(std::u16string(1, c));
      ++i;
    } else if (c == u'[') {
      const size_t end = std::min(sql.find(u']', i), sql.size());
      tokens.emplace_back(std::u16string(sql.substr(i + 1, end - i - 1)));
      i = end + 1;
    } else {
      size_t end = i;
      while (end < sql.size() && std::u16string_view(u" \t\n\r(),[").find(sql[end]) == std::u16string_view::npos) ++end;
      tokens.emplace_back(std::u16string(sql.substr(i, end - i)));
      i = end;
    }
  }
  return tokens;
}

bool IsWord(const std::vector<CString>& tokens, size_t n, const char16_t* word) {
  return n < tokens.size() && tokens[n].CompareNoCase(word) == 0;
}

// The table a statement makes ("CREATE TABLE t (c TYPE, ..., CONSTRAINT ...)") and
// its columns; an empty table for any other statement.
std::pair<CString, std::vector<CString>> CreatedTable(std::u16string_view sql) {
  const std::vector<CString> t = DdlTokens(sql);
  if (!IsWord(t, 0, u"CREATE") || !IsWord(t, 1, u"TABLE") || !IsWord(t, 3, u"(")) return {};
  std::vector<CString> columns;
  int depth = 1;
  bool itemStart = true;
  for (size_t n = 4; n < t.size() && depth > 0; ++n) {
    if (t[n] == u"(") {
      ++depth;
    } else if (t[n] == u")") {
      --depth;
    } else if (depth == 1 && t[n] == u",") {
      itemStart = true;
      continue;
    } else if (itemStart && t[n].CompareNoCase(u"CONSTRAINT") != 0) {
      columns.push_back(t[n]);
    }
    itemStart = false;
  }
  return {t[2], columns};
}

// The column a statement adds ("ALTER TABLE t ADD [COLUMN] c TYPE").
std::pair<CString, CString> AddedColumn(std::u16string_view sql) {
  const std::vector<CString> t = DdlTokens(sql);
  if (!IsWord(t, 0, u"ALTER") || !IsWord(t, 1, u"TABLE") || !IsWord(t, 3, u"ADD")) return {};
  const size_t name = IsWord(t, 4, u"COLUMN") ? 5 : 4;
  return name < t.size() ? std::pair{t[2], t[name]} : std::pair<CString, CString>{};
}

// Tables the template carries for other programs: nothing here reads or writes
// them, so a file may lack them.
const char16_t* const kTablesOfOthers[] = {u"Account", u"BusCaseStep", u"BusSubstitute", u"BusTaskTemplate"};

struct SchemaColumn {
  CString table;
  CString column;
  long addedBy = -1;  // the stored version whose upgrade row adds it; -1 none
};

// The columns of the template's tables that the data store works with. A table an
// upgrade row creates holds, in a file upgraded from before it existed, only the
// columns of that row; a column an upgrade row adds is missing from files older
// than that row until their upgrade ran.
const std::vector<SchemaColumn>& RequiredColumns() {
  static const std::vector<SchemaColumn> columns = [] {
    std::vector<SchemaColumn> r;
    for (const std::u16string& sql : kel::dao::SplitJetScript(CString::FromUtf8(embedded::kTemplateSql).View())) {
      auto [table, names] = CreatedTable(sql);
      if (table.IsEmpty() || std::any_of(std::begin(kTablesOfOthers), std::end(kTablesOfOthers),
                                         [&](const char16_t* t) { return table.CompareNoCase(t) == 0; }))
        continue;
      for (const CString& name : names) r.push_back({table, name});
    }
    auto find = [&](const CString& table, const CString& column) {
      return std::find_if(r.begin(), r.end(), [&](const SchemaColumn& c) {
        return c.table.CompareNoCase(table) == 0 && c.column.CompareNoCase(column) == 0;
      });
    };
    for (const auto& [version, statements] : UpgradeRows()) {
      for (const CString& sql : statements) {
        if (auto [table, names] = CreatedTable(sql.View()); !table.IsEmpty()) {
          std::erase_if(r, [&](const SchemaColumn& c) {
            return c.table.CompareNoCase(table) == 0 &&
                   std::none_of(names.begin(), names.end(), [&](const CString& n) { return n.CompareNoCase(c.column) == 0; });
          });
          for (const CString& name : names)
            if (auto it = find(table, name); it != r.end()) it->addedBy = version;
        } else if (auto [altered, name] = AddedColumn(sql.View()); !altered.IsEmpty()) {
          if (auto it = find(altered, name); it != r.end()) it->addedBy = version;
        }
      }
    }
    return r;
  }();
  return columns;
}

}  // namespace

CString MManager::GetDefKelmirMdb() {
  std::lock_guard<std::mutex> lock(g_defPathLock);
  CString& path = DefPathValue();
  if (path.IsEmpty()) path = DefaultPath();
  return path;
}

void MManager::ReInitDefKelmirMdb() {
  std::lock_guard<std::mutex> lock(g_defPathLock);
  DefPathValue() = DefaultPath();
}

void MManager::CreateKelmirMdb(const CString& path) {
  if (Exists(path)) return;
  NamedLock lock(kThemesCreatingMutex, kCreateWaitMs);
  if (!lock.Owned()) ThrowDataMan(12024);
  if (Exists(path)) return;
  if (Exists(MakeMyKelmirPath(u"Themes.mdb"))) ThrowDataMan(12047);
  CFile folder(CFile(path).GetFullPath());
  // A new data folder is the user's alone (it holds the database and the data of
  // themes that keep theirs beside it).
  if (!folder.IsDirectory() && !kel::MakeDirs(kel::ToPosixPath(folder.GetPath()), 0700)) ThrowDataMan(12037);
  WriteDesktopIni(folder.GetPath());
  if (!*embedded::kTemplateSql) ThrowDataMan(12024);
  WriteTemplate(path);
}

// ---------------------------------------------------------------------------
// Upgrades. Each runs under the named mutex and reads the version again once it
// holds it: a process that found the file old while another upgraded it waits for
// that upgrade (and only then), and then finds the file current. Every statement is
// committed when it returns, so nothing is left for a later reader to wait for.

void MManager::CheckAndUpdateDB() {
  long version = GetPropL(propSchemaVersion, 0);
  if (version == -1 || version >= kSchemaVersion) return;
  NamedLock lock(kUpgradeMutex, kUpgradeWaitMs);
  if (!lock.Owned()) ThrowDataMan(12041);
  version = GetPropL(propSchemaVersion, 0);
  MRecord rec(GetDatabase());
  while (version != -1 && version < kSchemaVersion) {
    if (version == 4) CheckAndUpdateDBNoSyncID();
    auto row = UpgradeRows().find(version);
    if (row != UpgradeRows().end())
      for (const CString& sql : row->second) rec.Execute(sql);
    long next = GetPropL(propSchemaVersion, 0);
    // A version without a row that raises it (0, below -1, or a failing row) would
    // repeat for ever: the file is left as it is.
    if (next == version) throw QelErrDataMan(msgUnknownVersion, static_cast<const _com_error*>(nullptr), static_cast<int>(version));
    version = next;
  }
}

// A file whose tables lack a column the data store reads (a damaged or foreign
// database) would fail at the first row that reads it, deep inside whatever the
// user does: it is refused at opening, as a damaged file is, before anything is
// written into it. What the upgrade of a writable file adds need not be there yet.
void CheckColumns(const MManager& man, const char16_t* path) {
  const kel::dao::TableDefs tables = man.GetDatabase()->GetDatabase()->GetTableDefs();
  std::vector<const SchemaColumn*> missing;
  for (const SchemaColumn& column : RequiredColumns()) {
    bool found = false;
    for (int n = 0; n < tables.Count() && !found; ++n) {
      const auto def = tables.Item(n);
      if (def->Name().CompareNoCase(column.table) != 0) continue;
      for (const kel::dao::Field& field : def->Fields()) found = found || field.Name.CompareNoCase(column.column) == 0;
    }
    if (!found) missing.push_back(&column);
  }
  auto upgraded = [&] {
    if (man.IsReadOnly()) return false;
    if (std::any_of(missing.begin(), missing.end(), [](const SchemaColumn* c) { return c->addedBy < 0; })) return false;
    // Only columns of upgrade rows are missing, so the properties are whole.
    const long version = man.GetPropL(propSchemaVersion, 0);
    if (version == -1 || version >= kSchemaVersion) return false;
    return std::all_of(missing.begin(), missing.end(), [&](const SchemaColumn* c) { return c->addedBy >= version; });
  };
  if (!missing.empty() && !upgraded()) kel::dao::ThrowJet(kel::dao::jetUnrecognizedFormat, CString(path));
}

void MManager::CheckAndUpdateDBNoSyncID() {
  MRecord themes(GetDatabase());
  if (!themes.ExecQueryStat(149)) return;
  do {
    long id = themes.GetLong(u"ThemeID");
    long type = themes.GetLong(u"Type");
    MRecord probe(GetDatabase());
    CString sql;
    sql.Format(u"SELECT TOP 1 * FROM ModInfo WHERE ModThemeID=%d AND ModSyncID IS NOT NULL", static_cast<int>(id));
    if (!probe.ExecQuery(sql)) {
      sql.Format(u"UPDATE Themes SET Type=%d WHERE ThemeID=%d", static_cast<int>(type | 32), static_cast<int>(id));
      probe.Execute(sql);
    }
  } while (themes.MoveNext());
}

void MManager::CheckAndUpdateDBLang() {
  if (CStringResource(2058) == u"de") CheckAndUpdateDBLangDE();
}

void MManager::CheckAndUpdateDBLangDE() {
  long state = GetPropL(propLanguageState, 0);
  if (state == -1 || state > 0) return;
  NamedLock lock(kUpgradeMutex, kUpgradeWaitMs);
  if (!lock.Owned()) ThrowDataMan(12041);
  state = GetPropL(propLanguageState, 0);
  MRecord rec(GetDatabase());
  while (state != -1 && state < 1) {
    if (state == 0) {
      for (const char16_t* sql : kLanguageRowDE) rec.Execute(CString(sql));
      CStringResArray names(2212);
      CString sql;
      sql.Format(u"UPDATE Category Set CatName='%s' WHERe CatID=5",
                 kel::dao::EscapeSingleQuoted(names[1]).GetString());
      rec.Execute(sql);
      sql.Format(u"UPDATE Category Set CatName='%s' WHERe CatID=6",
                 kel::dao::EscapeSingleQuoted(names[2]).GetString());
      rec.Execute(sql);
    }
    long next = GetPropL(propLanguageState, 0);
    if (next == state) break;  // a state no row raises: leave the names as they are
    state = next;
  }
}

}  // namespace QelDataMan
