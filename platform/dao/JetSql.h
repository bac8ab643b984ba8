// Jet SQL to SQLite SQL. One tokenizer and one rewriter turn the statements the
// system writes in Jet's dialect into statements SQLite runs with Jet's meaning:
// TOP n, double-quoted text literals, #date# literals, Jet's functions and
// operators (& \ MOD, text concatenation with +), True/False, joined UPDATE and
// DELETE, INSERT ... SELECT matched by column alias, parenthesised UNION operands,
// and the Jet DDL (CREATE TABLE with Jet types, ALTER TABLE, CREATE/DROP INDEX).
//
// Stored forms the translation relies on (and the engine keeps):
// - dates are OLE dates (REAL days since 1899-12-30, local time); #...# literals
//   become such numbers and Now() returns one;
// - text, memo and GUID columns carry the collation JETNOCASE (case-insensitive as
//   Jet compares); LIKE runs Jet's patterns (* ? # [..] [!..]) case-insensitively;
// - Jet's functions are SQLite functions named jet_<name> (JetFunctions.h);
// - Jet index names live per table: the SQLite index of index N on table T is
//   named "T.N" ("T.N.primary" for an index made primary by WITH PRIMARY).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kel::dao {

// What the rewriter may ask of the database it translates for.
class JetSchema {
 public:
  virtual ~JetSchema() = default;
  // The Jet type (FieldType) of table.column; 0 when there is no such column.
  virtual int ColumnType(std::u16string_view table, std::u16string_view column) const = 0;
  // Whether an SQLite index of this name exists.
  virtual bool HasIndex(std::u16string_view sqliteName) const = 0;
};

// Translates one Jet statement (a trailing ';' is allowed). The result may hold
// several SQLite statements separated by ';' (a table with a seeded counter).
// Raises DaoError: 3129 for a statement kind Jet does not know, 3075 for text the
// tokenizer cannot read (open literal, unbalanced parentheses, bad #date#), 3251
// for Jet constructs this layer does not carry (TOP n PERCENT, SELECT ... INTO).
// schema may be null: the rewrites that need column types are then left out.
std::u16string TranslateJetSql(std::u16string_view jet, const JetSchema* schema = nullptr);

// Splits a script of Jet statements at ';' outside literals; "--" starts a comment
// to the end of the line. Empty statements are dropped.
std::vector<std::u16string> SplitJetScript(std::u16string_view script);

// Column declarations shared by the DDL translation and TableDefs::Append.
struct JetColumnDef {
  std::u16string name;
  int type = 0;        // FieldType
  int size = 0;        // characters of a text, bytes of a binary
  bool counter = false;
  bool required = false;
  bool allowZeroLength = true;
  std::u16string primaryKeyName;  // column-level primary key constraint, if any
  std::u16string uniqueName;      // column-level unique constraint, if any
};
// The SQLite column definition: "\"Name\" LONG", "\"Name\" TEXT(255) COLLATE
// JETNOCASE", a counter "\"ID\" INTEGER CONSTRAINT \"pk\" PRIMARY KEY AUTOINCREMENT".
std::u16string SqliteColumnDef(const JetColumnDef& col);
// Maps a Jet DDL type name (COUNTER, LONG, TEXT, MEMO, DATETIME, YESNO, GUID, ...)
// to its FieldType; false for an unknown name. *counter tells COUNTER/AUTOINCREMENT.
bool JetTypeFromName(std::u16string_view name, int* type, bool* counter);
// The Jet type of an SQLite declared type of this layer ("LONG", "TEXT(50)", ...);
// *size gets the text size (255 when not given). A counter is declared "INTEGER".
int JetTypeFromDecl(std::u16string_view decl, int* size);
// A name in SQLite's double quotes.
std::u16string QuoteIdent(std::u16string_view name);

}  // namespace kel::dao

namespace kel::dao {

// The named PRIMARY KEY and UNIQUE constraints of an SQLite CREATE TABLE text as
// this layer writes it (column-level and table-level).
struct TableConstraint {
  std::u16string name;
  bool primary = false;
  std::vector<std::u16string> columns;
};
std::vector<TableConstraint> ParseTableConstraints(std::u16string_view createTableSql);

}  // namespace kel::dao
