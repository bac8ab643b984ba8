// DBEngine, Workspace, Database, TableDefs and Statement over an SQLite connection.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>

#include "platform/dao/Dao.h"
#include "platform/dao/DaoInternal.h"
#include "platform/dao/JetFunctions.h"
#include "platform/text/Codec.h"

namespace kel::dao {

namespace {

// Waits for another connection's lock in short, slightly varied steps, up to the
// time-out given as the handler's argument. SQLite's own busy time-out sleeps longer
// and longer, up to 100 ms a step: a writer waiting while two others write in quick
// turns then seldom finds the lock free when it looks, and could wait the whole
// time-out while they go on.
int WaitInShortSteps(void* timeoutMs, int count) {
  using Clock = std::chrono::steady_clock;
  thread_local Clock::time_point since;
  thread_local std::minstd_rand jitter{std::random_device{}()};
  const Clock::time_point now = Clock::now();
  if (count == 0) since = now;
  const auto limit = std::chrono::milliseconds(reinterpret_cast<intptr_t>(timeoutMs));
  if (now - since >= limit) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(200 + jitter() % 1800));
  return 1;
}

void WaitForLocks(sqlite3* db, int timeoutMs) {
  sqlite3_busy_handler(db, WaitInShortSteps, reinterpret_cast<void*>(static_cast<intptr_t>(timeoutMs)));
}

// SQLite counts the memory it holds, under a process-wide lock taken for every
// allocation and every free: a step that reads a row allocates a few times (this
// library has no per-connection lookaside to take them), and nothing here reads
// the count or sets a heap limit by it. The count is turned off as the library is
// loaded, before any file is opened; should SQLite have started already (another
// part of the process opened a file first), it is refused and stays on.
[[maybe_unused]] const bool kMemoryCountOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A new empty file only its owner may read and write; false when it exists or
// cannot be made. SQLite gives the file's WAL and shared-memory files the same mode.
bool CreatePrivateFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool StartsWith(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// The name an SQLite message gives after a prefix ("no such table: X").
CString After(const std::string& msg, const char* prefix) {
  size_t p = msg.find(prefix);
  if (p == std::string::npos) return CString();
  std::string rest = msg.substr(p + std::strlen(prefix));
  return CString::FromUtf8(rest);
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors.

[[noreturn]] void ThrowSqliteError(sqlite3* db, int rc, const std::u16string& sql) {
  int ext = db ? sqlite3_extended_errcode(db) : rc;
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  switch (ext) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
      ThrowJet(jetDuplicateKey);
    case SQLITE_CONSTRAINT_NOTNULL: {
      CString field = After(msg, "NOT NULL constraint failed: ");
      int dot = field.Find(u'.');
      ThrowJet(jetRequiredNull, dot >= 0 ? field.Mid(dot + 1) : field);
    }
    case SQLITE_CONSTRAINT_CHECK: {
      CString field;
      size_t q1 = msg.find('"'), q2 = q1 == std::string::npos ? q1 : msg.find('"', q1 + 1);
      if (q2 != std::string::npos) field = CString::FromUtf8(msg.substr(q1 + 1, q2 - q1 - 1));
      ThrowJet(jetZeroLength, field);
    }
    default: break;
  }
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: ThrowJet(jetLocked);
    case SQLITE_READONLY: ThrowJet(jetReadOnly);
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: ThrowJet(jetUnrecognizedFormat);
    case SQLITE_CONSTRAINT: ThrowJet(jetDuplicateKey);
    default: break;
  }
  if (StartsWith(msg, "no such table: ")) ThrowJet(jetTableNotFound, After(msg, "no such table: "));
  if (StartsWith(msg, "no such column: ")) ThrowJet(jetTooFewParameters);
  if (StartsWith(msg, "no such function: ")) ThrowJet(jetUndefinedFunction, After(msg, "no such function: "));
  if (StartsWith(msg, "wrong number of arguments to function "))
    ThrowJet(jetUndefinedFunction, After(msg, "wrong number of arguments to function "));
  if (StartsWith(msg, "no such index: ")) ThrowJet(jetConstraintNotFound);
  if (StartsWith(msg, "table ") && msg.find("already exists") != std::string::npos) {
    std::string name = msg.substr(6, msg.find(' ', 6) - 6);
    if (name.size() > 1 && name.front() == '"') name = name.substr(1, name.size() - 2);
    ThrowJet(jetTableExists, CString::FromUtf8(name));
  }
  if (StartsWith(msg, "index ") && msg.find("already exists") != std::string::npos) ThrowJet(jetIndexExists);
  if (msg == "Data type conversion error.") ThrowJet(jetConversionError);
  if (msg == "Data type mismatch in criteria expression.") ThrowJet(jetCriteriaMismatch);
  if (msg.find("syntax error") != std::string::npos || StartsWith(msg, "near "))
    ThrowJet(jetSyntaxInExpression, CString(sql));
  throw DaoError(jetReservedError, CString::FromUtf8(msg));
}

void Database::ThrowError(int rc, const std::u16string& sql) const { ThrowSqliteError(m_db, rc, sql); }

// ---------------------------------------------------------------------------
// Statements.

StmtHolder::~StmtHolder() {
  if (stmt) sqlite3_finalize(stmt);
}

void Database::MaybeOptimize() {
  // Counted in rows changed, not in commits: a transaction of a thousand rows
  // grows the tables as much as a thousand single-row commits.
  if (m_readOnly || !sqlite3_get_autocommit(m_db)) return;
  const long long changes = sqlite3_total_changes64(m_db);
  if (changes < m_nextOptimize) return;
  m_nextOptimize = changes * 2;
  RefreshStatistics();
}

namespace {

// A single integer a query answers (fallback when it fails or answers none).
long long QueryInteger(sqlite3* db, const std::string& sql, long long fallback) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return fallback;
  StmtHolder h{raw};
  if (sqlite3_step(raw) != SQLITE_ROW || sqlite3_column_type(raw, 0) == SQLITE_NULL) return fallback;
  return sqlite3_column_int64(raw, 0);
}

}  // namespace

void Database::RefreshStatistics() {
  if (m_readOnly || !m_db || !sqlite3_get_autocommit(m_db)) return;
  // Every table with an index, and the row count its statistics were taken at
  // (-1: none taken).
  const bool haveStat =
      QueryInteger(m_db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='sqlite_stat1'", 0) > 0;
  std::string list =
      "SELECT m.name, " +
      std::string(haveStat ? "(SELECT max(CAST(s.stat AS INTEGER)) FROM sqlite_stat1 s WHERE s.tbl = m.name)"
                           : "NULL") +
      " FROM sqlite_master m WHERE m.type='table' AND substr(m.name, 1, 7) <> 'sqlite_'"
      " AND EXISTS (SELECT 1 FROM sqlite_master i WHERE i.type='index' AND i.tbl_name = m.name)";
  std::vector<std::pair<std::string, long long>> tables;
  {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db, list.c_str(), -1, &raw, nullptr) != SQLITE_OK) return;
    StmtHolder h{raw};
    while (sqlite3_step(raw) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
      if (!name) continue;
      tables.emplace_back(name, sqlite3_column_type(raw, 1) == SQLITE_NULL ? -1 : sqlite3_column_int64(raw, 1));
    }
  }
  // A table is analysed when it has reached kStatisticsMinRows rows without
  // statistics, or grew to kStatisticsGrowth times the rows they were taken at.
  // The largest row id bounds the rows (found in one descent), so a table that
  // cannot have grown is not counted.
  std::vector<std::string> stale;
  for (const auto& [name, recorded] : tables) {
    const long long due = recorded < 0 ? kStatisticsMinRows : std::max(recorded * kStatisticsGrowth, kStatisticsMinRows);
    const std::string quoted = Utf16ToUtf8(QuoteIdent(Utf8ToUtf16(name)));
    if (QueryInteger(m_db, "SELECT max(rowid) FROM " + quoted, due) < due) continue;
    if (QueryInteger(m_db, "SELECT count(*) FROM " + quoted, 0) >= due) stale.push_back(quoted);
  }
  if (stale.empty()) return;
  // The whole of each index is read: statistics from a sample of its first
  // entries make a column of few values (a theme, a kind) look as selective as a
  // key. Statistics only help: another writer holding the file, or a failed
  // analysis, leaves them as they were, and nobody waits for them.
  sqlite3_busy_handler(m_db, nullptr, nullptr);
  if (sqlite3_exec(m_db, "PRAGMA analysis_limit=0; BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    bool ok = true;
    for (const std::string& quoted : stale)
      ok = ok && sqlite3_exec(m_db, ("ANALYZE " + quoted).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_exec(m_db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  WaitForLocks(m_db, kBusyTimeoutMs);
}

sqlite3_stmt* Database::PrepareSqlite(const std::u16string& sql, const std::u16string& jet) {
  if (!m_db) ThrowJet(jetObjectInvalid);
  MaybeOptimize();
  sqlite3_stmt* stmt = nullptr;
  const void* tail = nullptr;
  int rc = sqlite3_prepare16_v2(m_db, sql.data(), static_cast<int>(sql.size() * 2), &stmt, &tail);
  if (rc != SQLITE_OK) ThrowError(rc, jet.empty() ? sql : jet);
  if (!stmt) ThrowJet(jetInvalidSql);
  return stmt;
}

sqlite3_stmt* Database::FindCached(const std::u16string& sql) {
  auto at = m_cachedAt.find(sql);
  if (at == m_cachedAt.end()) return nullptr;
  sqlite3_stmt* stmt = at->second->second;
  const auto entry = at->second;
  m_cachedAt.erase(at);
  m_cached.erase(entry);
  MaybeOptimize();
  return stmt;
}

sqlite3_stmt* Database::TakeCached(const std::u16string& sql, const std::u16string& jet) {
  if (!m_db) ThrowJet(jetObjectInvalid);
  if (sqlite3_stmt* stmt = FindCached(sql)) return stmt;
  return PrepareSqlite(sql, jet);
}

void Database::Finalize(sqlite3_stmt* stmt) {
  ++m_finalized;
  m_statementShapes.erase(stmt);
  sqlite3_finalize(stmt);
}

void Database::ReturnCached(const std::u16string& sql, sqlite3_stmt* stmt) {
  if (!stmt) return;
  if (!m_db || sqlite3_db_handle(stmt) != m_db) {  // closed (or opened again) meanwhile
    Finalize(stmt);
    return;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (m_cachedAt.count(sql)) {  // a second copy was in use at the same time
    Finalize(stmt);
    return;
  }
  if (m_cached.size() >= kMaxCachedStatements) {
    Finalize(m_cached.front().second);
    m_cachedAt.erase(m_cached.front().first);
    m_cached.pop_front();
  }
  m_cached.emplace_back(sql, stmt);
  // The key is the text held in the list, which stays where it is while listed.
  m_cachedAt.emplace(m_cached.back().first, std::prev(m_cached.end()));
}

void Database::FinalizeCached() {
  for (auto& entry : m_cached) Finalize(entry.second);
  m_cachedAt.clear();
  m_cached.clear();
  FinalizeKept();
}

KeptStmt::~KeptStmt() {
  // Still set: the database is open (closing it would have finalized the statement).
  if (stmt) db->ReturnCached(sql, stmt);
}

std::shared_ptr<KeptStmt> Database::Keep(const std::u16string& sql) {
  auto kept = std::make_shared<KeptStmt>();
  kept->stmt = TakeCached(sql);
  kept->db = this;
  kept->sql = sql;
  if (m_kept.size() >= m_keptPruneAt) {
    std::erase_if(m_kept, [](const std::weak_ptr<KeptStmt>& k) { return k.expired(); });
    m_keptPruneAt = std::max<size_t>(16, m_kept.size() * 2);
  }
  m_kept.push_back(kept);
  return kept;
}

void Database::FinalizeKept() {
  for (const auto& k : m_kept)
    if (auto kept = k.lock()) {
      Finalize(kept->stmt);
      kept->stmt = nullptr;
    }
  m_kept.clear();
  m_keptPruneAt = 16;
}

CachedStmt::CachedStmt(Database* database, std::u16string text, const std::u16string& jet)
    : db(database), sql(std::move(text)), stmt(database->TakeCached(sql, jet)) {}

CachedStmt::~CachedStmt() { db->ReturnCached(sql, stmt); }

void Database::RunSqlite(const std::u16string& sql, const std::u16string& jet) {
  if (!m_db) ThrowJet(jetObjectInvalid);
  MaybeOptimize();
  const char16_t* p = sql.data();
  const char16_t* end = p + sql.size();
  m_affected = 0;
  while (p < end) {
    sqlite3_stmt* raw = nullptr;
    const void* tail = nullptr;
    int rc = sqlite3_prepare16_v2(m_db, p, static_cast<int>((end - p) * 2), &raw, &tail);
    if (rc != SQLITE_OK) ThrowError(rc, jet);
    StmtHolder h{raw};
    p = tail ? static_cast<const char16_t*>(tail) : end;
    if (!raw) continue;
    if (sqlite3_column_count(raw) > 0 && sqlite3_stmt_readonly(raw)) ThrowJet(jetCannotExecuteSelect);
    rc = sqlite3_step(raw);
    while (rc == SQLITE_ROW) rc = sqlite3_step(raw);
    if (rc != SQLITE_DONE) ThrowError(rc, jet);
    m_affected += sqlite3_changes(m_db);
  }
}

std::u16string Database::Translate(const CString& jetSql) { return TranslateJetSql(jetSql.View(), this); }

void Database::Execute(const CString& jetSql, long options) {
  (void)options;  // every statement is atomic here, as with dbFailOnError
  // Held: running the statement may change the schema, and with it the kept texts.
  const std::shared_ptr<TranslatedText> text = TranslateKept(jetSql);
  RunSqlite(text->sql, jetSql.Str());
}

void Database::ExecuteScript(const CString& script) {
  BeginTrans();
  try {
    for (const std::u16string& s : SplitJetScript(script.View())) Execute(CString(s));
  } catch (...) {
    Rollback();
    throw;
  }
  CommitTrans();
}

int Database::SchemaVersion() {
  if (!m_db) return -1;
  if (!m_schemaVersionStmt &&
      sqlite3_prepare_v2(m_db, "PRAGMA schema_version", -1, &m_schemaVersionStmt, nullptr) != SQLITE_OK)
    return -1;
  const int version =
      sqlite3_step(m_schemaVersionStmt) == SQLITE_ROW ? sqlite3_column_int(m_schemaVersionStmt, 0) : -1;
  sqlite3_reset(m_schemaVersionStmt);
  return version;
}

void Database::DropTranslations() {
  for (auto& [jet, text] : m_translated) {
    text->kept = false;
    if (text->idle) Finalize(text->idle);
    text->idle = nullptr;
  }
  m_translated.clear();
  m_translatedChars = 0;
  m_idlePrepared = 0;
}

const std::shared_ptr<TranslatedText>& Database::TranslateKept(const CString& jetSql) {
  const std::u16string_view key = jetSql.View();
  auto found = m_translated.find(key);
  if (found != m_translated.end()) {
    if (!found->second->askedSchema) return found->second;
    const int version = SchemaVersion();
    if (version >= 0 && version == found->second->schemaVersion) return found->second;
    // The schema moved: what was translated and prepared for it goes.
    FinalizeCached();
    DropTranslations();
  }
  m_schemaAsked = false;
  auto entry = std::make_shared<TranslatedText>();
  entry->sql = Translate(jetSql);
  entry->askedSchema = m_schemaAsked;
  if (entry->askedSchema) {
    entry->schemaVersion = SchemaVersion();
    if (entry->schemaVersion != m_keptVersion) {
      // Statements prepared from translations of another version go with them.
      FinalizeCached();
      DropTranslations();
      m_keptVersion = entry->schemaVersion;
    }
  }
  const size_t chars = key.size() + entry->sql.size();
  if (m_translated.size() >= kMaxTranslated || m_translatedChars + chars > kMaxTranslatedChars) DropTranslations();
  m_translatedChars += chars;
  return m_translated.emplace(std::u16string(key), std::move(entry)).first->second;
}

std::unique_ptr<Statement> Database::Prepare(const CString& jetSql) {
  if (!m_db) ThrowJet(jetObjectInvalid);
  return PrepareTranslated(TranslateKept(jetSql), jetSql);
}

std::unique_ptr<Statement> Database::Prepare(const CString& jetSql, PreparedText& known) {
  if (!m_db) ThrowJet(jetObjectInvalid);
  // The translation found last time, while this database keeps it (and the schema it
  // asked about is as it was): the one TranslateKept would find.
  const TranslatedText* text = known.db == this ? known.text.get() : nullptr;
  if (!text || !text->kept || (text->askedSchema && (text->schemaVersion < 0 || SchemaVersion() != text->schemaVersion))) {
    known.text = TranslateKept(jetSql);
    known.db = this;
  }
  return PrepareTranslated(known.text, jetSql);
}

std::unique_ptr<Statement> Database::PrepareTranslated(std::shared_ptr<TranslatedText> text, const CString& jetSql) {
  // A statement with parameters keeps its text from one use to the next (a row read
  // by its key, an article's properties): prepared once, then taken from its text.
  if (sqlite3_stmt* idle = text->idle) {
    text->idle = nullptr;
    --m_idlePrepared;
    MaybeOptimize();
    return std::unique_ptr<Statement>(new Statement(this, idle, std::move(text)));
  }
  const std::u16string& sql = text->sql;
  sqlite3_stmt* stmt = nullptr;
  const void* tail = nullptr;
  int rc = sqlite3_prepare16_v2(m_db, sql.data(), static_cast<int>(sql.size() * 2), &stmt, &tail);
  if (rc != SQLITE_OK) ThrowError(rc, jetSql.Str());
  if (!stmt) ThrowJet(jetInvalidSql);
  const char16_t* t = static_cast<const char16_t*>(tail);
  while (t && t < sql.data() + sql.size() && (IsSpace(*t) || *t == ';')) ++t;
  if (t && t < sql.data() + sql.size()) {
    Finalize(stmt);
    ThrowJet(jetOperationNotSupported);
  }
  return std::unique_ptr<Statement>(new Statement(this, stmt, std::move(text)));
}

void Database::ReturnPrepared(TranslatedText& text, sqlite3_stmt* stmt) {
  // Finalized when the database closed (or opened again) meanwhile, when the text
  // was forgotten, and when a second copy was in use at the same time.
  if (!m_db || sqlite3_db_handle(stmt) != m_db || !text.kept || text.idle) {
    Finalize(stmt);
    return;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (m_idlePrepared >= kMaxCachedStatements) {
    // The less recently used half goes.
    std::vector<TranslatedText*> idle;
    for (auto& [jet, t] : m_translated)
      if (t->idle) idle.push_back(t.get());
    const size_t drop = idle.size() - idle.size() / 2;
    std::nth_element(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(drop - 1), idle.end(),
                     [](const TranslatedText* a, const TranslatedText* b) { return a->lastUse < b->lastUse; });
    for (size_t i = 0; i < drop; ++i) {
      Finalize(idle[i]->idle);
      idle[i]->idle = nullptr;
    }
    m_idlePrepared -= drop;
  }
  text.idle = stmt;
  text.lastUse = ++m_preparedUses;
  ++m_idlePrepared;
}

Statement::~Statement() {
  if (m_stmt) m_db->ReturnPrepared(*m_text, m_stmt);
}

const std::u16string& Statement::SqliteText() const { return m_text->sql; }

int Statement::ParameterCount() const { return sqlite3_bind_parameter_count(m_stmt); }

void Statement::Bind(int n, const Value& value) {
  int rc = BindValue(m_stmt, n, value, 0);
  if (rc == SQLITE_RANGE) ThrowJet(jetItemNotFound);
  if (rc != SQLITE_OK) m_db->ThrowError(rc, m_text->sql);
}

void Statement::ClearBindings() { sqlite3_clear_bindings(m_stmt); }

long Statement::Execute() {
  int rc = sqlite3_step(m_stmt);
  while (rc == SQLITE_ROW) rc = sqlite3_step(m_stmt);
  sqlite3_reset(m_stmt);
  if (rc != SQLITE_DONE) m_db->ThrowError(rc, m_text->sql);
  m_db->m_affected = sqlite3_changes(m_db->m_db);
  return m_db->m_affected;
}

std::shared_ptr<Recordset> Statement::OpenRecordset() {
  std::shared_ptr<Recordset> rs(new Recordset(m_db));
  rs->m_sql.clear();
  rs->LoadFromStatement(m_stmt, true);
  return rs;
}

void Statement::OpenRecordsetInto(std::shared_ptr<Recordset>& rs) {
  if (!kReusePools || !rs || rs.use_count() != 1 || !rs->Reusable(m_db)) {
    rs.reset();
    rs = OpenRecordset();
    return;
  }
  // As a new dynaset of this statement: no edit under way, nothing changed yet.
  Recordset& r = *rs;
  r.m_type = dbOpenDynaset;
  r.m_mode = dbEditNone;
  r.m_lastModified = -1;
  r.m_appendOnly = false;
  r.m_sql.clear();
  r.m_buffer.clear();
  r.m_dirty.clear();
  r.m_storedAsBound.clear();
  r.m_insertSql.clear();
  r.m_insertStmt.reset();
  r.m_insertReturningStmt.reset();
  try {
    r.LoadFromStatement(m_stmt, true);
  } catch (...) {
    rs.reset();
    throw;
  }
}

bool Database::ReusesRecordsets() { return kReusePools; }

void Database::KeepSpareRecordset(std::shared_ptr<Recordset> rs) {
  if (!kReusePools || !rs || rs.use_count() != 1 || !m_db || !rs->Reusable(this)) return;
  rs->DropRows();
  m_spareRecordset = std::move(rs);
}

// ---------------------------------------------------------------------------
// Schema questions of the translator.

int Database::ColumnType(std::u16string_view table, std::u16string_view column) const {
  m_schemaAsked = true;
  if (!m_db) return 0;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(m_db, "SELECT type FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE", -1, &raw,
                         nullptr) != SQLITE_OK)
    return 0;
  StmtHolder h{raw};
  sqlite3_bind_text16(raw, 1, table.data(), static_cast<int>(table.size() * 2), SQLITE_TRANSIENT);
  sqlite3_bind_text16(raw, 2, column.data(), static_cast<int>(column.size() * 2), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_ROW) return 0;
  const void* t = sqlite3_column_text16(raw, 0);
  int bytes = sqlite3_column_bytes16(raw, 0);
  std::u16string_view decl(t ? static_cast<const char16_t*>(t) : u"", static_cast<size_t>(bytes) / 2);
  return JetTypeFromDecl(decl, nullptr);
}

bool Database::HasIndex(std::u16string_view name) const {
  m_schemaAsked = true;
  if (!m_db) return false;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1 COLLATE NOCASE", -1,
                         &raw, nullptr) != SQLITE_OK)
    return false;
  StmtHolder h{raw};
  sqlite3_bind_text16(raw, 1, name.data(), static_cast<int>(name.size() * 2), SQLITE_TRANSIENT);
  return sqlite3_step(raw) == SQLITE_ROW;
}

bool Database::IsTableName(const CString& source, std::string* table, int* schemaVersion) {
  *schemaVersion = -2;
  CString s(source);
  s.Trim();
  if (s.GetLength() > 2 && s[0] == u'[' && s[s.GetLength() - 1] == u']') s = s.Mid(1, s.GetLength() - 2);
  if (s.IsEmpty() || s.FindOneOf(u" \t\r\n(") >= 0) return false;
  const int version = SchemaVersion();
  *schemaVersion = version;
  if (version < 0 || version != m_tableNamesVersion || m_tableNames.size() >= 256) {
    m_tableNames.clear();
    m_tableNamesVersion = version;
  }
  if (version >= 0) {
    const auto known = m_tableNames.find(s.Str());
    if (known != m_tableNames.end()) {
      if (known->second.empty()) return false;
      *table = known->second;
      return true;
    }
  }
  std::string found;
  {
    CachedStmt h(this, u"SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE "
                       u"AND substr(name, 1, 7) <> 'sqlite_'");
    std::string u = s.ToUtf8();
    sqlite3_bind_text(h.stmt, 1, u.c_str(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(h.stmt) == SQLITE_ROW) found = reinterpret_cast<const char*>(sqlite3_column_text(h.stmt, 0));
  }
  if (version >= 0) m_tableNames.emplace(s.Str(), found);
  if (found.empty()) return false;
  *table = found;
  return true;
}

// ---------------------------------------------------------------------------
// Recordsets.

std::shared_ptr<Recordset> Database::OpenRecordset(const CString& source, int type, long options) {
  if (!m_db) ThrowJet(jetObjectInvalid);
  bool readOnly = (options & dbReadOnly) || type == dbOpenSnapshot || type == dbOpenForwardOnly || m_readOnly;
  std::string table;
  int version;
  if (IsTableName(source, &table, &version)) {
    const short tableType = static_cast<short>(type == dbOpenDefault ? int(dbOpenTable) : type);
    const bool appendOnly = (options & dbAppendOnly) != 0;
    std::shared_ptr<Recordset>* kept = nullptr;
    if (appendOnly && kReusePools) {
      if (m_adding.size() >= kMaxAddingKept && !m_adding.contains(table)) m_adding.clear();
      kept = &m_adding[table];
      // Held by nobody else, and the table's columns as they were when it was made
      // (its shape as of the version just read).
      Recordset* free = *kept && kept->use_count() == 1 ? kept->get() : nullptr;
      if (free && free->m_open && free->m_type == tableType && free->m_updatable == !readOnly &&
          free->m_tableShape.get() == ShapeOf(table, version).get()) {
        free->StartAddingAgain();
        return *kept;
      }
    }
    std::shared_ptr<Recordset> rs(new Recordset(this));
    rs->m_type = tableType;
    // The table's columns by the version just read (nothing ran since).
    rs->LoadTable(table, appendOnly, version);
    rs->m_tableType = true;
    rs->m_updatable = !readOnly;
    // It waits for the next opening in place of the one before (which, still in use,
    // stays with its holder alone).
    if (kept) *kept = rs;
    return rs;
  }
  std::shared_ptr<Recordset> rs(new Recordset(this));
  if (type == dbOpenTable) ThrowJet(jetInvalidArgument);
  rs->m_type = static_cast<short>(type == dbOpenDefault ? int(dbOpenDynaset) : type);
  // A query asked again (a list shown again, a search run again) is translated once.
  rs->m_sql = TranslateKept(source)->sql;
  CachedStmt h(this, rs->m_sql, source.Str());
  rs->LoadFromStatement(h.stmt, !readOnly);
  return rs;
}

// ---------------------------------------------------------------------------
// Transactions.

void Database::BeginTrans() {
  if (!m_db) ThrowJet(jetObjectInvalid);
  std::u16string sql = m_transDepth == 0 ? (m_readOnly ? u"BEGIN" : u"BEGIN IMMEDIATE")
                                         : u"SAVEPOINT kel_trans_" + Utf8ToUtf16(std::to_string(m_transDepth));
  RunSqlite(sql, {});
  ++m_transDepth;
}

void Database::CommitTrans() {
  if (m_transDepth == 0) ThrowJet(jetTransactionError);
  std::u16string sql = m_transDepth == 1 ? u"COMMIT" : u"RELEASE kel_trans_" + Utf8ToUtf16(std::to_string(m_transDepth - 1));
  RunSqlite(sql, {});
  --m_transDepth;
  if (m_transDepth == 0) MaybeOptimize();
}

void Database::Rollback() {
  if (m_transDepth == 0) ThrowJet(jetTransactionError);
  // The recordsets that added rows are made afresh after a rollback.
  m_adding.clear();
  const int versionBefore = SchemaVersion();
  // SQLite may have ended the transaction itself (a commit it turned into a rollback,
  // a disk that filled): then there is nothing left to roll back, at any depth.
  if (m_db && !sqlite3_get_autocommit(m_db)) {
    if (m_transDepth == 1) {
      RunSqlite(u"ROLLBACK", {});
    } else {
      std::u16string sp = u"kel_trans_" + Utf8ToUtf16(std::to_string(m_transDepth - 1));
      RunSqlite(u"ROLLBACK TO " + sp, {});
      RunSqlite(u"RELEASE " + sp, {});
    }
  }
  --m_transDepth;
  // A schema change rolled back gives its version number back, and the next change
  // takes the same number again: what was read of the schema by that number (the
  // tables' columns, the table names, translations that asked for column types or
  // indexes) would pass for the next schema's.
  if (versionBefore < 0 || SchemaVersion() != versionBefore) ForgetSchema();
}

void Database::ForgetSchema() {
  m_shapes.clear();
  m_tableNames.clear();
  m_tableNamesVersion = -1;
  FinalizeCached();
  DropTranslations();
  m_keptVersion = -1;
}

// ---------------------------------------------------------------------------
// Opening and closing.

namespace {

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

[[noreturn]] void ThrowOpen(sqlite3* db, int rc, const CString& path) {
  int code = rc & 0xFF;
  if (db) sqlite3_close_v2(db);
  if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) ThrowJet(jetUnrecognizedFormat, path);
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) ThrowJet(jetFileInUse, path);
  ThrowJet(jetCannotOpenFile, path);
}

// The settings every connection gets: Jet's functions and collation, names in
// double quotes, deleted content overwritten (old password digests included), and
// statement and savepoint journals kept in memory. (SQLite writes such a journal to
// a temporary file once it passes 64 KiB, and then, until the transaction ends,
// every page each later statement changes: storing one article with its values and
// change record, in its own savepoint, touches about that many pages of the tables
// and their indexes, so a batch of them wrote each page twice, once to that file.)
bool ConfigureConnection(sqlite3* db) {
  sqlite3_extended_result_codes(db, 1);
  // A name in double quotes is a name, never a text literal.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  return RegisterJetFunctions(db) && Exec(db, "PRAGMA secure_delete=ON") == SQLITE_OK &&
         Exec(db, "PRAGMA temp_store=MEMORY") == SQLITE_OK;
}

}  // namespace

std::shared_ptr<Database> Database::Open(const CString& path, bool exclusive, bool readOnly, bool create) {
  std::string p = path.ToUtf8();
  struct stat st {};
  bool exists = ::stat(p.c_str(), &st) == 0;
  if (create && exists) ThrowJet(jetDatabaseExists);
  if (!create && !exists) ThrowJet(jetFileNotFound, path);
  // An empty file is no database; SQLite would make it one by writing a header.
  if (!create && S_ISREG(st.st_mode) && st.st_size == 0) ThrowJet(jetUnrecognizedFormat, path);
  if (create && !CreatePrivateFile(p)) ThrowJet(jetCannotOpenFile, path);
  int flags = create ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                     : (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  // A connection belongs to one thread at a time, as every object of this layer does
  // (the database's own statement and shape caches are unguarded): SQLite's lock of
  // the connection, taken and released again for every step and every column read,
  // would guard nothing, so the connection is opened without it.
  flags |= SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(p.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (create) ::unlink(p.c_str());
    ThrowOpen(db, rc, path);
  }
  if (!ConfigureConnection(db)) {
    if (create) ::unlink(p.c_str());
    ThrowOpen(db, SQLITE_ERROR, path);
  }
  // Opening waits only briefly: a file held exclusively stays held.
  WaitForLocks(db, 500);
  // Exclusive keeps writers of other processes out; a read-only open takes no
  // lock of its own (nobody writes a read-only file).
  if (exclusive && !readOnly) Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
  rc = Exec(db, "SELECT count(*) FROM sqlite_master");
  if (rc != SQLITE_OK) ThrowOpen(db, rc, path);
  // A file this process may not write, or whose header forbids writing (a newer
  // format's write version), is open read-only: said now, not at the first write.
  if (!readOnly && sqlite3_db_readonly(db, "main") == 1) {
    readOnly = true;
    if (exclusive) Exec(db, "PRAGMA locking_mode=NORMAL");
  }
  if (!readOnly) {
    rc = Exec(db, "PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA synchronous=NORMAL");
    if (rc == SQLITE_OK && exclusive) rc = Exec(db, "BEGIN IMMEDIATE; COMMIT");
    if (rc != SQLITE_OK) ThrowOpen(db, rc, path);
  }
  WaitForLocks(db, kBusyTimeoutMs);
  std::shared_ptr<Database> d(new Database());
  d->m_db = db;
  char* full = realpath(p.c_str(), nullptr);
  d->m_name = full ? CString::FromUtf8(full) : path;
  free(full);
  d->m_readOnly = readOnly;
  // A file grown by another program (or by an older one that kept no statistics)
  // gets them now, before its first query is planned.
  d->RefreshStatistics();
  return d;
}

void Database::Close() {
  if (!m_db) return;
  m_adding.clear();
  m_spareRecordset.reset();
  FinalizeCached();
  DropTranslations();
  sqlite3_finalize(m_schemaVersionStmt);
  m_schemaVersionStmt = nullptr;
  m_shapes.clear();
  m_statementShapes.clear();
  ++m_finalized;
  if (m_transDepth) {
    Exec(m_db, "ROLLBACK");
    m_transDepth = 0;
  }
  sqlite3_close_v2(m_db);
  m_db = nullptr;
}

Database::~Database() { Close(); }

// ---------------------------------------------------------------------------
// Workspace and engine.

std::shared_ptr<Database> Workspace::OpenDatabase(const CString& path, int options, bool readOnly,
                                                  const CString& connect) {
  (void)connect;
  auto db = Database::Open(path, options != 0, readOnly, false);
  m_databases.push_back(db);
  return db;
}

std::shared_ptr<Database> Workspace::CreateDatabase(const CString& path) {
  auto db = Database::Open(path, false, false, true);
  m_databases.push_back(db);
  return db;
}

void Workspace::BeginTrans() {
  for (auto& w : m_databases)
    if (auto d = w.lock(); d && d->IsOpen()) d->BeginTrans();
}

void Workspace::CommitTrans() {
  bool any = false;
  for (auto& w : m_databases)
    if (auto d = w.lock(); d && d->IsOpen() && d->InTransaction()) {
      d->CommitTrans();
      any = true;
    }
  if (!any) ThrowJet(jetTransactionError);
}

void Workspace::Rollback() {
  bool any = false;
  for (auto& w : m_databases)
    if (auto d = w.lock(); d && d->IsOpen() && d->InTransaction()) {
      d->Rollback();
      any = true;
    }
  if (!any) ThrowJet(jetTransactionError);
}

void Workspace::Close() {
  for (auto& w : m_databases)
    if (auto d = w.lock()) d->Close();
  m_databases.clear();
}

DBEngine::DBEngine() {
  if (sqlite3_threadsafe() == 0) ThrowJet(jetReservedError, u"the SQLite library is not thread-safe");
}

void DBEngine::SetOption(long option, const Value& value) {
  for (auto& o : m_options)
    if (o.first == option) {
      o.second = value;
      return;
    }
  m_options.emplace_back(option, value);
}

std::shared_ptr<Workspace> DBEngine::CreateWorkspace(const CString& name, const CString& user,
                                                     const CString& password, int useType) {
  (void)password;
  (void)useType;
  auto ws = std::make_shared<Workspace>();
  ws->m_name = name;
  ws->m_user = user.IsEmpty() ? CString(u"Admin") : user;
  m_workspaces.push_back(ws);
  return ws;
}

std::shared_ptr<Workspace> DBEngine::FirstWorkspace() {
  for (auto& w : m_workspaces)
    if (auto ws = w.lock()) return ws;
  ThrowJet(jetTransactionError);
}

void DBEngine::BeginTrans() { FirstWorkspace()->BeginTrans(); }
void DBEngine::CommitTrans() { FirstWorkspace()->CommitTrans(); }
void DBEngine::Rollback() { FirstWorkspace()->Rollback(); }

void DBEngine::CompactDatabase(const CString& source, const CString& destination, const CString& locale,
                               long options, const CString& password) {
  (void)locale;
  (void)options;
  (void)password;
  std::string src = source.ToUtf8(), dst = destination.ToUtf8();
  if (!FileExists(src)) ThrowJet(jetFileNotFound, source);
  if (FileExists(dst)) ThrowJet(jetDatabaseExists);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(src.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) ThrowOpen(db, rc, source);
  ConfigureConnection(db);
  WaitForLocks(db, kBusyTimeoutMs);
  // The copy is written into an empty file of the owner's alone.
  if (!CreatePrivateFile(dst)) {
    sqlite3_close_v2(db);
    ThrowJet(jetCannotOpenFile, destination);
  }
  sqlite3_stmt* raw = nullptr;
  rc = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &raw, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(raw, 1, dst.c_str(), static_cast<int>(dst.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) {
    CString msg = CString::FromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(raw);
    sqlite3_close_v2(db);
    ::unlink(dst.c_str());
    if ((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT) ThrowJet(jetUnrecognizedFormat, source);
    throw DaoError(jetReservedError, msg);
  }
  sqlite3_finalize(raw);
  sqlite3_close_v2(db);
  // The copy keeps the journal mode of a new file; make it WAL like the original.
  sqlite3* out = nullptr;
  if (sqlite3_open_v2(dst.c_str(), &out, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK && ConfigureConnection(out))
    Exec(out, "PRAGMA journal_mode=WAL");
  sqlite3_close_v2(out);
}

}  // namespace kel::dao
