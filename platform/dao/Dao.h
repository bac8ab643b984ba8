// The DAO 3.6 / Jet 4 object model the data store is written against, over SQLite:
// DBEngine -> Workspace -> Database -> Recordset, TableDefs with Fields and
// Indexes. Statements are written in Jet SQL and translated (JetSql.h); values
// follow the fields' Jet types (DaoValue.h); every failure raises DaoError with a
// Jet error number (DaoTypes.h).
//
// The database file is an SQLite file in WAL mode: several processes open it at
// once; a writer waits up to kBusyTimeoutMs for another writer, looking again every
// millisecond or so, so that writers taking turns quickly do not starve it. Recordsets read
// their rows when opened (a query's rows at once, a table's row keys at once and
// each row when first reached), so no read transaction stays open between calls
// and other processes' commits are seen by the next query. A query's rows are kept
// packed and decoded into values one row at a time.
//
// Objects belong to one thread at a time: a Database, with its recordsets and
// statements, is never used by two threads at once (its SQLite connection is opened
// without a lock of its own); a thread of its own opens a Database of its own. A
// Recordset and a TableDef refer to their Database, which must outlive them.
#pragma once

#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dao/DaoError.h"
#include "platform/dao/DaoTypes.h"
#include "platform/dao/DaoValue.h"
#include "platform/dao/JetSql.h"
#include "platform/text/CString.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kel::dao {

class Database;
class Recordset;
struct CachedStmt;
struct KeptStmt;
struct StatementShape;
struct TranslatedText;
struct WriteTexts;
class Workspace;

// How long a statement waits for another process's write lock.
constexpr int kBusyTimeoutMs = 10000;

// ---------------------------------------------------------------------------
// Table definitions.

// A field of a table or an index definition.
struct Field {
  CString Name;
  short Type = dbText;
  long Size = 0;          // text length in characters; 0 takes the type's size
  long Attributes = 0;    // dbAutoIncrField, dbSystemField, ...; dbDescending in an index
  bool AllowZeroLength = false;  // as DAO's CreateField sets it
  bool Required = false;
};

struct Index {
  CString Name;
  bool Primary = false;
  bool Unique = false;
  std::vector<Field> Fields;  // Name and Attributes (dbDescending) count
  Field CreateField(const CString& name) const;
};

class TableDef {
 public:
  explicit TableDef(const CString& name) : m_name(name) {}
  const CString& Name() const { return m_name; }
  const std::vector<Field>& Fields() const { return m_fields; }
  const std::vector<Index>& Indexes() const { return m_indexes; }
  // The field or index of that name (case ignored); raises 3265 when absent.
  const Field& GetField(const CString& name) const;
  const Index& GetIndex(const CString& name) const;

  Field CreateField(const CString& name, short type, long size = 0) const;
  Index CreateIndex(const CString& name) const;
  // Before the definition is appended to TableDefs these only collect; on a table
  // of the database they add the column (ALTER TABLE) or the index at once.
  void AppendField(const Field& field);
  void AppendIndex(const Index& index);

 private:
  friend class Database;
  CString m_name;
  std::vector<Field> m_fields;
  std::vector<Index> m_indexes;
  Database* m_db = nullptr;  // set once the table exists in the database
};

// ---------------------------------------------------------------------------
// Prepared statements with bound values (for callers that can use them).

// Where Database::Prepare found the translation of a text (see there).
struct PreparedText {
  const Database* db = nullptr;
  std::shared_ptr<TranslatedText> text;
};

class Statement {
 public:
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int ParameterCount() const;
  // Binds parameter n (counted from 1, the ? markers in order): numbers, dates as
  // their day count, Yes/No as -1/0, text, bytes, Null.
  void Bind(int n, const Value& value);
  void ClearBindings();
  // Runs an action statement; returns the number of rows it changed.
  long Execute();
  // Runs a query into a new dynaset.
  std::shared_ptr<Recordset> OpenRecordset();
  // Runs a query into rs, as OpenRecordset would open it: the dynaset rs holds
  // (of this database, open, held nowhere else) takes the new rows in place of its
  // own, keeping its storage, so that reading row after row by one statement makes
  // no new recordset each time; any other rs is replaced by a new dynaset. Should
  // the query fail, rs is left empty.
  void OpenRecordsetInto(std::shared_ptr<Recordset>& rs);
  const std::u16string& SqliteText() const;

  // Reading a query row by row, for a caller that takes each row once, in order, into
  // structures of its own: no recordset is made and nothing of the rows is kept.
  // Next runs the query at its first call, then moves to each row in turn; false
  // after the last one (the statement is reset then, and a later Next runs it
  // again). Until then the statement holds its read of the database.
  bool Next();
  // The current row's column i, the value a recordset of the query gives for it;
  // 3265 for a column that is not there or without a current row.
  Value ColumnValue(int i) const;
  // The index of a column by name, as Recordset::FieldIndex finds it; -1 when none.
  int ColumnIndex(const CString& name) const;
  // What the columns are: the same as Recordset::ColumnsIdentity of a recordset of
  // this statement (null before the first row).
  std::shared_ptr<const void> ColumnsIdentity() const;

 private:
  friend class Database;
  Statement(Database* db, sqlite3_stmt* stmt, std::shared_ptr<TranslatedText> text)
      : m_db(db), m_stmt(stmt), m_text(std::move(text)) {}
  Database* m_db;
  sqlite3_stmt* m_stmt;
  // The text it was prepared from, where the statement waits between uses.
  std::shared_ptr<TranslatedText> m_text;
  std::shared_ptr<StatementShape> m_shape;  // the columns, while Next reads rows
};

// ---------------------------------------------------------------------------
// Recordsets.

using Bookmark = long;

struct RecordsetField {
  CString Name;
  short Type = 0;         // FieldType
  long Size = 0;
  long Attributes = 0;    // dbAutoIncrField for a counter
  bool AllowZeroLength = true;
  bool Required = false;
  CString SourceTable;    // the table the column comes from ("" for an expression)
  CString SourceField;
};

// Gives back a block of a recordset's packed rows: pages of its own (mappedBytes of
// them) or an array from the heap.
struct PackedBlockRelease {
  size_t mappedBytes = 0;
  void operator()(unsigned char* block) const;
};

// Room for a recordset's row entries. A large result's array takes pages of its own,
// as its packed rows do (see Recordset.cpp): heap memory of that size goes back to
// the system when it is freed, and its pages come back one by one, each cleared,
// when the next large result is read.
void* AllocateRowEntries(size_t bytes);
void ReleaseRowEntries(void* entries, size_t bytes);
template <class T>
struct RowEntryAllocator {
  using value_type = T;
  RowEntryAllocator() = default;
  template <class U>
  RowEntryAllocator(const RowEntryAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateRowEntries(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { ReleaseRowEntries(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const RowEntryAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const RowEntryAllocator<U>&) const { return false; }
};

// Per column of a recordset that adds rows to a table: what an insert stores there
// unasked, and whether the value bound comes back as it was bound.
struct StoredAsBound {
  bool defaulted = false;  // a default or a key of its own when left alone
  bool counter = false;    // the automatic Long key (the row's key)
  bool textAffinity = false;  // SQLite keeps texts as they are, and numbers as text
  bool guid = false;
  // A column of another table of the query, or an expression: Null in a row just
  // added, and never written by it.
  bool elsewhere = false;
};

class Recordset {
 public:
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  short Type() const { return m_type; }
  bool Updatable() const { return m_updatable; }
  bool IsEOF() const;
  bool IsBOF() const;
  // Moves raise 3021 when there is no row to move from (MoveNext at EOF, MoveFirst
  // on an empty set). Deleted rows are skipped.
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  void Move(long rows);
  // A table recordset knows its count; a dynaset counts the rows reached so far
  // (all of them after MoveLast), as DAO reports it.
  long RecordCount() const;

  int FieldCount() const { return static_cast<int>(m_cols.size()); }
  const RecordsetField& GetFieldInfo(int index) const;
  // The index of a field by name (case ignored; "Table.Field" also found); -1 when none.
  int FieldIndex(const CString& name) const;

  // The current row's values (during AddNew/Edit, the values being edited); 3021
  // without a current row, 3167 on a deleted row, 3265 for an unknown field.
  Value GetValue(int index) const;
  // The same value without a copy; valid until the recordset moves or changes.
  const Value& GetValueRef(int index) const;
  // All values of the current row (during AddNew/Edit, the values being edited),
  // one per field, without a copy; valid until the recordset moves or changes.
  // 3021 without a current row, 3167 on a deleted row.
  const std::vector<Value>& GetValuesRef() const;
  Value GetValue(const CString& name) const;
  // Assigns a field between AddNew/Edit and Update (3020 otherwise). The value is
  // checked against the field's Jet type: text too long 3163, a number out of
  // range 3349, no conversion 3421. An Empty or Null value stores Null; a date of
  // 0.0 is stored as Null.
  void SetValue(int index, const Value& value);
  void SetValue(const CString& name, const Value& value);

  void AddNew();
  void Edit();
  // Stores the row; 3022 when a unique index or the key refuses it, 3314 for a
  // required field left Null, 3315 for an empty text a field refuses. After AddNew
  // the current row stays where it was; LastModified marks the new row.
  // After Edit only the fields assigned are written, with optimistic locking:
  // when another writer changed one of them since the row was read, nothing is
  // written and 3197 is raised.
  void Update(long type = dbUpdateRegular, bool force = false);
  void CancelUpdate();
  void Delete();
  short EditMode() const { return m_mode; }

  Bookmark GetBookmark() const;
  void SetBookmark(Bookmark bookmark);  // 3159 for a bookmark that is no row
  Bookmark LastModified() const;        // 3021 before any change
  void Requery();
  void Close();
  // What the recordset's columns are. Recordsets of one statement share it while the
  // statement keeps its shape, and recordsets of one table while its columns stay as
  // they are, so a caller that looked its columns up by name may keep what it found
  // while this stays the same.
  std::shared_ptr<const void> ColumnsIdentity() const;

 private:
  friend class Database;
  friend class Statement;
  struct Row {
    long long rowid = 0;
    std::vector<Value> values;   // empty while the row is packed
    const unsigned char* packed = nullptr;  // the row as read at open, in m_packed
    bool loaded = true;
    bool deleted = false;
    bool visited = false;
  };

  explicit Recordset(Database* db) : m_db(db) {}
  // Runs stmt, one of the database's cached statements, and reads its rows; with
  // resolve, then finds the table they update (ResolveUpdateTarget).
  void LoadFromStatement(sqlite3_stmt* stmt, bool resolve);
  // Forgets the rows read or added, keeping the room they took (their first block,
  // and the entries of at most kRowsKeptRoom rows): no current row, no edit under way.
  void DropRows();
  static constexpr size_t kRowsKeptRoom = 4096;
  // A table's recordset that added rows, serving again for the next opening of its
  // table to add rows (Database::OpenRecordset): as it was when opened, with none of
  // the rows it added, keeping its columns and its prepared inserts.
  void StartAddingAgain();
  // Whether the recordset may take the rows of another statement (OpenRecordsetInto).
  bool Reusable(const Database* db) const { return m_db == db && m_open && !m_tableType; }
  // The table's columns and, unless appendOnly, its row keys.
  // schemaVersion: the schema's version as the caller has just read it (-2: read it).
  void LoadTable(const std::string& table, bool appendOnly = false, int schemaVersion = -2);
  // 3197 when another writer changed a column being written since the row was
  // read (checkSql reads the columns being written); 3167 when the row is gone.
  void CheckUnchangedSinceRead(const std::u16string& checkSql, const std::vector<Value>& read, long long rowid);
  // Where the texts of the recordset's writes are kept: the shape of its statement or
  // table (null for none).
  std::deque<WriteTexts>* KeptWriteTexts() const;
  void ResolveUpdateTarget();
  Row& CurrentRow();
  const Row& CurrentRowConst() const;
  void EnsureLoaded(size_t index) const;
  // The values of row index: its own, or for a packed row the one decoded copy,
  // valid until another packed row is decoded or the row changes.
  const std::vector<Value>& ValuesOf(size_t index) const;
  // The current row's values (3021 without one, 3167 on a deleted row).
  const std::vector<Value>& CurrentValues() const;
  // Forgets the rows; keepBlock keeps the first block of packed rows for the next ones.
  void ClearRows(bool keepBlock = false);
  void Visit(long pos);
  long FirstLive(long from, int step) const;
  void Refetch(Row& row, long long rowid);
  // The columns of the table as stored (read by ReadTableRow into stored) into the row.
  void TakeStoredRow(Row& row, long long rowid, Row& stored);
  // The fields of the update table from a row of all its columns (SELECT *).
  void ReadTableRow(Row& row, sqlite3_stmt* stmt);
  void CheckOpen() const;
  int FieldIndexOrThrow(const CString& name) const;
  // Whether the row being added is stored exactly as its values are bound, so that
  // the insert need not read it back: a recordset on a table, every column left
  // alone without a default (or the automatic key), every value one SQLite keeps as
  // it is bound.
  bool InsertStoresAsBound() const;

  Database* m_db;
  short m_type = dbOpenDynaset;
  bool m_updatable = false;
  bool m_tableType = false;     // rows keyed by rowid, loaded on demand
  bool m_appendOnly = false;    // dbAppendOnly: only the rows added through it
  bool m_open = true;
  std::string m_table;          // the table updates go to (UTF-8)
  CString m_table16;            // the same name
  // Per column, what an insert stores there unasked and how it keeps what is
  // bound (see StoredAsBound); empty when an added row must be read back.
  std::vector<StoredAsBound> m_storedAsBound;
  // The insert statement of the columns last set (plain, and reading the row back).
  std::vector<bool> m_insertDirty;
  std::u16string m_insertSql, m_insertReturningSql;
  // Their statements, prepared on first use and kept until the columns set change.
  std::shared_ptr<KeptStmt> m_insertStmt, m_insertReturningStmt;
  sqlite3_stmt* KeptInsert(std::shared_ptr<KeptStmt>& kept, const std::u16string& sql);
  std::vector<int> m_keyCols;   // the table's key columns among m_cols (dynaset)
  std::vector<RecordsetField> m_cols;
  // m_cols are m_shape's columns with the rules ResolveUpdateTarget found for them.
  bool m_colsResolved = false;
  // The statement m_shape was found for, and Database::m_finalized then.
  sqlite3_stmt* m_shapeStmt = nullptr;
  unsigned long long m_shapeFinalized = 0;
  mutable std::vector<Row, RowEntryAllocator<Row>> m_rows;
  // Room kept from one load to the next: the first row's values, and the kind of
  // each column's first value that is not Null.
  std::vector<Value> m_spareValues;
  std::vector<VarType> m_firstKind;
  // The rows a query read at open after the first (which is read into values), each
  // packed into one run of bytes (numbers as they are, texts as ASCII bytes or
  // UTF-16), in blocks that go with the recordset.
  std::vector<std::unique_ptr<unsigned char[], PackedBlockRelease>> m_packed;
  unsigned char* m_packedNext = nullptr;
  size_t m_packedLeft = 0;
  size_t m_packedFirstBytes = 0;  // the size of m_packed[0]
  mutable std::vector<Value> m_unpacked;  // the values of row m_unpackedRow
  mutable long m_unpackedRow = -1;
  long m_pos = -1;
  long m_visitedLive = 0;
  long m_live = 0;
  short m_mode = dbEditNone;
  std::vector<Value> m_buffer;
  std::vector<bool> m_dirty;
  long m_lastModified = -1;
  std::u16string m_sql;         // for Requery
  std::vector<int> m_tableColumns;  // per field, its column in SELECT * of m_table (-1 none)
  int m_tableColumnsOf = -1;        // the column count m_tableColumns was made for
  // The columns of the statement the rows came from, as the database keeps them.
  std::shared_ptr<StatementShape> m_shape;
  std::shared_ptr<const void> m_tableShape;  // a table's recordset: its columns as read
};

// ---------------------------------------------------------------------------
// Databases, workspaces, the engine.

class TableDefs {
 public:
  int Count() const { return static_cast<int>(m_defs.size()); }
  std::shared_ptr<TableDef> Item(int index) const;        // 3265 out of range
  std::shared_ptr<TableDef> Item(const CString& name) const;  // 3265 when absent
  // Creates the table with its fields and indexes in the database.
  void Append(const std::shared_ptr<TableDef>& def);
  void Delete(const CString& name);

 private:
  friend class Database;
  Database* m_db = nullptr;
  std::vector<std::shared_ptr<TableDef>> m_defs;
};

class Database : private JetSchema {
 public:
  ~Database() override;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The full path of the file.
  const CString& Name() const { return m_name; }
  bool ReadOnly() const { return m_readOnly; }
  bool IsOpen() const { return m_db != nullptr; }

  // Runs a Jet action statement (or DDL).
  void Execute(const CString& jetSql, long options = 0);
  long RecordsAffected() const { return m_affected; }
  // Runs a script of Jet statements (SplitJetScript) as one transaction.
  void ExecuteScript(const CString& script);
  // A table name opens the table (dbOpenTable unless another type is asked);
  // anything else is a Jet query, opened as a dynaset. dbOpenSnapshot and the
  // dbReadOnly option give a recordset that cannot be changed. A table opened with
  // dbAppendOnly reads none of its rows: it holds only the rows added through it.
  std::shared_ptr<Recordset> OpenRecordset(const CString& source, int type = dbOpenDefault, long options = 0);
  // A Jet statement with ? markers, prepared for bound values.
  std::unique_ptr<Statement> Prepare(const CString& jetSql);
  // The same, for a caller that prepares one text time after time (known is its own,
  // for that text alone): where the text's translation stands is kept in known, so
  // that it is not looked up by the text again.
  std::unique_ptr<Statement> Prepare(const CString& jetSql, PreparedText& known);
  // The SQLite text a Jet statement runs as.
  std::u16string Translate(const CString& jetSql);

  // A recordset of a query that its holder lets go of, held nowhere else, waits
  // here with its rows dropped (one at a time; Close drops it), for the next query
  // read into a recordset (Statement::OpenRecordsetInto): callers that run one query
  // per short-lived object then make no recordset, fields and row storage for each.
  // Any other recordset is simply let go.
  // (Not in an AddressSanitizer build: see ReusesRecordsets.)
  void KeepSpareRecordset(std::shared_ptr<Recordset> rs);
  // Whether this build keeps recordsets for the next use (the spare one, the ones that
  // added rows, Statement::OpenRecordsetInto's): not under AddressSanitizer, where each
  // use makes its own, so that a stale pointer into one is reported.
  static bool ReusesRecordsets();
  std::shared_ptr<Recordset> TakeSpareRecordset() { return std::move(m_spareRecordset); }

  TableDefs GetTableDefs();
  std::shared_ptr<TableDef> CreateTableDef(const CString& name) const;

  // Transactions; they nest (an inner one is a savepoint). The outermost one takes
  // the write lock at once, so it never fails half-way for a lock. CommitTrans or
  // Rollback without BeginTrans raises 3034.
  void BeginTrans();
  void CommitTrans();
  void Rollback();
  bool InTransaction() const { return m_transDepth > 0; }

  void Close();
  // Internal: the connection (for tests and the layer's own classes).
  sqlite3* Handle() const { return m_db; }
  [[noreturn]] void ThrowError(int rc, const std::u16string& sql = {}) const;

 private:
  friend class Workspace;
  friend class DBEngine;
  friend class Recordset;
  friend class TableDefs;
  friend class TableDef;
  friend class Statement;
  friend struct CachedStmt;
  friend struct KeptStmt;
  Database() = default;
  static std::shared_ptr<Database> Open(const CString& path, bool exclusive, bool readOnly, bool create);

  sqlite3_stmt* PrepareSqlite(const std::u16string& sql, const std::u16string& jet);
  std::unique_ptr<Statement> PrepareTranslated(std::shared_ptr<TranslatedText> text, const CString& jetSql);
  // The recordsets' own row statements (refetch, update, delete) and the
  // statements of Prepare, kept prepared between uses: taken out of the cache while
  // in use, reset and put back by CachedStmt and ~Statement. At most
  // kMaxCachedStatements wait; Close finalizes them.
  sqlite3_stmt* TakeCached(const std::u16string& sql, const std::u16string& jet = {});
  sqlite3_stmt* FindCached(const std::u16string& sql);  // nullptr when none waits
  void ReturnCached(const std::u16string& sql, sqlite3_stmt* stmt);
  void FinalizeCached();
  // Finalizes a statement of the cache and forgets its shape.
  void Finalize(sqlite3_stmt* stmt);
  static constexpr size_t kMaxCachedStatements = 64;
  // The columns of a cached statement that has just taken its first step (SQLite
  // prepares a statement again at its first step after the schema changed, here or
  // in another connection; its shape is then made again), with what
  // ResolveUpdateTarget found for them: read once, not at every run.
  const std::shared_ptr<StatementShape>& ShapeOfStatement(sqlite3_stmt* stmt);
  std::unordered_map<sqlite3_stmt*, std::shared_ptr<StatementShape>> m_statementShapes;
  // How many statements were finalized (or forgotten at Close): a statement made
  // since may have the address of one of them.
  unsigned long long m_finalized = 0;
  // A statement prepared for a recordset to keep (see KeptStmt): Close and a change
  // of the schema's version finalize every one still kept, with the cache.
  std::shared_ptr<KeptStmt> Keep(const std::u16string& sql);
  void FinalizeKept();
  std::vector<std::weak_ptr<KeptStmt>> m_kept;
  size_t m_keptPruneAt = 16;  // m_kept drops the recordsets gone when it grows this long
  void RunSqlite(const std::u16string& sql, const std::u16string& jet);
  // *schemaVersion: the schema's version it went by, for what the caller does next.
  bool IsTableName(const CString& source, std::string* table, int* schemaVersion);
  // IsTableName's answers by the name as given (empty: not a table), while the
  // schema's version holds: a recordset opened on a table asks at every opening.
  std::unordered_map<std::u16string, std::string> m_tableNames;
  int m_tableNamesVersion = -1;
  // The recordset last opened on each table to add rows (dbAppendOnly), by the
  // table's name as stored. Once nobody else holds it, it serves the next such
  // opening of the table while the table's columns are the ones it was made with:
  // a record that adds one row at a time (a change record, a value) then makes no
  // recordset, no fields and no insert statement for each row. A rollback and
  // closing drop them.
  std::unordered_map<std::string, std::shared_ptr<Recordset>> m_adding;
  static constexpr size_t kMaxAddingKept = 64;
  std::shared_ptr<Recordset> m_spareRecordset;  // see KeepSpareRecordset
  std::shared_ptr<TableDef> ReadTableDef(const std::string& table);
  void CreateTable(TableDef& def);
  void AddIndex(const CString& table, const Index& index);

  // JetSchema
  int ColumnType(std::u16string_view table, std::u16string_view column) const override;
  bool HasIndex(std::u16string_view sqliteName) const override;

  // Keeps SQLite's statistics of the tables in step with their growth, so that its
  // planner picks a selective index as Jet's does (without them one index on an
  // equality looks as good as another, and a join is led by the table with an
  // index on the equality, however many rows share its value): RefreshStatistics
  // after 100 rows changed by this connection, then after twice as many each time.
  void MaybeOptimize();
  // Analyses, in full, each table with an index that has kStatisticsMinRows rows
  // and no statistics, or kStatisticsGrowth times the rows its statistics were
  // taken at; run when a writable file is opened and by MaybeOptimize.
  void RefreshStatistics();
  static constexpr long long kStatisticsMinRows = 100;
  static constexpr long long kStatisticsGrowth = 4;

  // The columns of a table (and the SQL that created it) as the recordsets resolve
  // them, read once per table and connection and read again when the schema's
  // version moved (a change by this connection or another).
  struct TableShape;
  // schemaVersion: the schema's version as the caller has just read it (-2: read it).
  const std::shared_ptr<TableShape>& ShapeOf(const std::string& table, int schemaVersion = -2);
  std::map<std::string, std::shared_ptr<TableShape>> m_shapes;  // by lower-case name
  // The statements of Execute and Prepare and the queries of OpenRecordset as
  // translated. A translation that asked the schema for column types or indexes is
  // kept while the schema's version holds (when it moved, every translation and
  // cached statement goes); one that asked nothing depends on its text alone. At
  // most kMaxTranslated texts of kMaxTranslatedChars characters in all are kept.
  // A text of Prepare keeps its prepared statement while it waits for its next use
  // (at most kMaxCachedStatements of them wait, the least recently used go first):
  // a statement used again costs one lookup of its Jet text.
  const std::shared_ptr<TranslatedText>& TranslateKept(const CString& jetSql);
  // Forgets every translation, finalizing the statements waiting in them.
  void DropTranslations();
  // Gives a statement of Prepare back to its text (reset), or finalizes it.
  void ReturnPrepared(TranslatedText& text, sqlite3_stmt* stmt);
  // The schema's version as the file has it now (-1 when it cannot be read), from a
  // statement the connection keeps for it.
  int SchemaVersion();
  sqlite3_stmt* m_schemaVersionStmt = nullptr;
  // Forgets what was read of the schema (shapes, table names, translations with the
  // statements prepared from them), after a rollback that took a change back.
  void ForgetSchema();
  // Looked up by the text as asked (a view of it): one hash of the text per use.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
  };
  // Texts compared as runs of bytes (the standard comparison of UTF-16 texts goes a
  // unit at a time, and a statement's text is long).
  struct TextEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const {
      return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
    }
  };
  std::unordered_map<std::u16string, std::shared_ptr<TranslatedText>, TextHash, TextEqual> m_translated;
  mutable bool m_schemaAsked = false;  // set by ColumnType and HasIndex
  size_t m_translatedChars = 0;
  int m_keptVersion = -1;
  size_t m_idlePrepared = 0;           // statements waiting in m_translated
  unsigned long long m_preparedUses = 0;  // the clock of their last uses
  static constexpr size_t kMaxTranslated = 512;
  static constexpr size_t kMaxTranslatedChars = 1 << 20;

  sqlite3* m_db = nullptr;
  // The idle statements, newest last, and where each text's one stands.
  std::list<std::pair<std::u16string, sqlite3_stmt*>> m_cached;
  std::unordered_map<std::u16string_view, std::list<std::pair<std::u16string, sqlite3_stmt*>>::iterator, TextHash,
                     TextEqual>
      m_cachedAt;
  CString m_name;
  bool m_readOnly = false;
  int m_transDepth = 0;
  long m_affected = 0;
  long long m_nextOptimize = 100;  // rows changed by this connection
};

class Workspace {
 public:
  const CString& Name() const { return m_name; }
  const CString& UserName() const { return m_user; }
  // options 0 opens shared, dbExclusive (-1, or any nonzero) exclusive. Raises
  // 3024 for a missing file, 3343 for a file that is no database, 3045 when
  // another process holds the file exclusively, 3051 when it cannot be opened.
  std::shared_ptr<Database> OpenDatabase(const CString& path, int options = dbShared, bool readOnly = false,
                                         const CString& connect = CString());
  // A new empty database file (3204 when the file exists).
  std::shared_ptr<Database> CreateDatabase(const CString& path);
  // A transaction over every database this workspace has open.
  void BeginTrans();
  void CommitTrans();
  void Rollback();
  void Close();

 private:
  friend class DBEngine;
  CString m_name, m_user;
  std::vector<std::weak_ptr<Database>> m_databases;
};

class DBEngine {
 public:
  DBEngine();
  // Engine options (dbPageTimeout, dbFlushTransactionTimeout, ...) are kept; the
  // file layer always sees other processes' commits at the next statement.
  void SetOption(long option, const Value& value);
  // Any user name logs in (there is no workgroup file); "Admin" when empty.
  std::shared_ptr<Workspace> CreateWorkspace(const CString& name, const CString& user, const CString& password,
                                             int useType = -1);
  // Writes a compacted copy of the closed database file source into the new file
  // destination (3024 without the source, 3204 when the destination exists).
  void CompactDatabase(const CString& source, const CString& destination, const CString& locale = CString(),
                       long options = 0, const CString& password = CString());
  // Transactions of the engine's first workspace, as DAO's DBEngine has them.
  void BeginTrans();
  void CommitTrans();
  void Rollback();

 private:
  std::vector<std::weak_ptr<Workspace>> m_workspaces;
  std::vector<std::pair<long, Value>> m_options;
  std::shared_ptr<Workspace> FirstWorkspace();
};

}  // namespace kel::dao
