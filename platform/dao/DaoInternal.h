// Helpers shared by the files of the database layer (not part of its interface).
#pragma once

#include <string>
#include <vector>

#include "platform/dao/DaoValue.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace kel::dao {

// Whether the layer keeps what a use is done with for the next one (a query's
// recordset let go, the recordsets that added rows, the pages of packed rows). Not in
// an AddressSanitizer build: there each is made for one use and freed after it, so a
// stale pointer into one reads freed memory, which the sanitizer reports, rather
// than another query's rows.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kReusePools = false;
#else
inline constexpr bool kReusePools = true;
#endif

// Finalizes a prepared statement when it goes out of scope.
struct StmtHolder {
  sqlite3_stmt* stmt = nullptr;
  ~StmtHolder();
};

class Database;

// A row statement of the recordsets from the database's cache (prepared on first
// use), returned to it reset when it goes out of scope.
struct CachedStmt {
  // jet: the text the caller gave, for the error of a statement that does not prepare.
  CachedStmt(Database* db, std::u16string sql, const std::u16string& jet = {});
  ~CachedStmt();
  CachedStmt(const CachedStmt&) = delete;
  CachedStmt& operator=(const CachedStmt&) = delete;
  Database* db;
  std::u16string sql;
  sqlite3_stmt* stmt;
};

// A statement a recordset keeps prepared for its own life (its insert), taken from
// the database's statement cache and given back to it when the recordset lets it go,
// so that the many short-lived recordsets that add one row each prepare it once.
// Should the connection close or the schema change first, the database finalizes it
// and leaves stmt null, and the recordset prepares it again on its next use.
struct KeptStmt {
  Database* db = nullptr;
  std::u16string sql;
  sqlite3_stmt* stmt = nullptr;
  KeptStmt() = default;
  ~KeptStmt();
  KeptStmt(const KeptStmt&) = delete;
  KeptStmt& operator=(const KeptStmt&) = delete;
};

// A Jet text as translated for SQLite, kept by the database (Database::TranslateKept)
// with its prepared statement while that waits for its next use.
struct TranslatedText {
  std::u16string sql;
  bool askedSchema = false;
  int schemaVersion = -1;  // when askedSchema
  // Still kept by the database: a statement of a text it forgot is finalized when
  // given back.
  bool kept = true;
  sqlite3_stmt* idle = nullptr;
  unsigned long long lastUse = 0;
};

struct RecordsetField;
// The index of a field by name among cols (case ignored; "Table.Field" also found);
// -1 when none.
int FieldIndexIn(const std::vector<RecordsetField>& cols, const CString& name);

// Raises the DaoError for an SQLite result code of a connection.
[[noreturn]] void ThrowSqliteError(sqlite3* db, int rc, const std::u16string& sql);

// Binds a value to parameter n. jetType is the target column's type (0 unknown):
// a GUID column gets the braced form.
int BindValue(sqlite3_stmt* stmt, int n, const Value& value, int jetType);

// Reads column i of the current row as a value of the Jet type (0: by storage).
Value ReadColumn(sqlite3_stmt* stmt, int i, int jetType);
// The same from a column's value (sqlite3_column_value).
Value ReadColumnValue(sqlite3_value* column, int jetType);

// A column's UTF-16 text (sqlite3_column_text16), empty for NULL.
inline CString Col16(const void* p) { return p ? CString(static_cast<const char16_t*>(p)) : CString(); }

// The braced upper-case form of a GUID's text (see NormalizeGuidText) into out;
// false when the text is no GUID.
bool BracedGuid(std::u16string_view text, char16_t (&out)[38]);
// The text the values of a GUID column take, "{guid {XXXXXXXX-...}}", for a GUID's
// text in any form NormalizeGuidText takes, into value, made whole at once (a value
// that already holds it is kept as it is); false when the text is no GUID.
bool GuidValueText(std::u16string_view text, CString* value);

// Converts a value assigned to a field to the field's Jet type (errors 3163,
// 3349, 3421); Null for Empty/Null and for a date of 0.0.
Value CoerceToField(const Value& value, int jetType, long size);

}  // namespace kel::dao
