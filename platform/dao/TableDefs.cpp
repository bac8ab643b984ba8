// Table definitions read from and written to the SQLite schema. Jet index names
// are kept per table: index N of table T is the SQLite index "T.N"; a primary
// key or unique constraint keeps its name as the constraint's name.
#include <sqlite3.h>

#include "platform/dao/Dao.h"
#include "platform/dao/DaoInternal.h"
#include "platform/text/Codec.h"

namespace kel::dao {

namespace {

// The counter test comes first, so an auto-increment field is reported as fixed without
// dbUpdatableField, whatever its type. The other fields all get dbUpdatableField, plus variable or
// fixed according to type.
long FieldAttributes(short type, bool counter) {
  if (counter) return dbFixedField | dbAutoIncrField;
  bool variable = type == dbText || type == dbMemo || type == dbBinary || type == dbLongBinary;
  return (variable ? dbVariableField : dbFixedField) | dbUpdatableField;
}

// Returns the column names in key order and, if asked, appends one descending flag per column to
// desc, so both vectors share an index when desc starts empty. The filter key = 1 drops the
// auxiliary columns, such as the rowid, that SQLite lists after the real key columns. If the
// statement can't be prepared, the result is empty.
std::vector<std::u16string> IndexColumns(sqlite3* db, const std::string& index, std::vector<bool>* desc) {
  std::vector<std::u16string> cols;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno", -1,
                         &raw, nullptr) != SQLITE_OK)
    return cols;
  StmtHolder h{raw};
  sqlite3_bind_text(raw, 1, index.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    cols.push_back(Col16(sqlite3_column_text16(raw, 0)).Str());
    if (desc) desc->push_back(sqlite3_column_int(raw, 1) != 0);
  }
  return cols;
}

JetColumnDef ColumnOf(const Field& f) {
  JetColumnDef c;
  c.name = f.Name.Str();
  c.type = f.Type;
  c.size = static_cast<int>(f.Size);
  c.required = f.Required;
  c.allowZeroLength = f.AllowZeroLength;
  c.counter = (f.Attributes & dbAutoIncrField) != 0;
  return c;
}

// Order matters and case doesn't: (A, B) equals (a, b) but not (B, A), because column order is
// part of what an index or constraint is.
bool SameColumns(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (CompareNoCase(a[i], b[i]) != 0) return false;
  return true;
}

}  // namespace

Field Index::CreateField(const CString& name) const {
  Field f;
  f.Name = name;
  return f;
}

// The result refers to an element of m_fields, so a later AppendField may invalidate it. ThrowJet
// must not return, since nothing follows it here.
const Field& TableDef::GetField(const CString& name) const {
  for (const Field& f : m_fields)
    if (f.Name.CompareNoCase(name) == 0) return f;
  ThrowJet(jetItemNotFound);
}

const Index& TableDef::GetIndex(const CString& name) const {
  for (const Index& i : m_indexes)
    if (i.Name.CompareNoCase(name) == 0) return i;
  ThrowJet(jetItemNotFound);
}

Field TableDef::CreateField(const CString& name, short type, long size) const {
  Field f;
  f.Name = name;
  f.Type = type;
  // Size 0 means "use the default": a text field becomes 255 wide, while other types keep 0.
  f.Size = size ? size : (type == dbText ? 255 : 0);
  return f;
}

Index TableDef::CreateIndex(const CString& name) const {
  Index i;
  i.Name = name;
  return i;
}

void TableDef::AppendField(const Field& field) {
  for (const Field& f : m_fields)
    if (f.Name.CompareNoCase(field.Name) == 0) ThrowJet(jetTableExists, field.Name);
  // Without a database the definition is just collected in memory and CreateTable writes it out
  // later. With one, the table already exists and must be altered first.
  if (m_db) {
    // SQLite can't add a primary key column with ALTER TABLE, and a counter has to be the primary
    // key.
    if (field.Attributes & dbAutoIncrField) ThrowJet(jetOperationNotSupported);
    JetColumnDef c = ColumnOf(field);
    m_db->RunSqlite(u"ALTER TABLE " + QuoteIdent(m_name.View()) + u" ADD COLUMN " + SqliteColumnDef(c), {});
  }
  // Comes after the ALTER TABLE so that an exception there leaves the field list as it was.
  m_fields.push_back(field);
}

void TableDef::AppendIndex(const Index& index) {
  if (index.Fields.empty()) ThrowJet(jetInvalidArgument);
  for (const Index& i : m_indexes)
    if (i.Name.CompareNoCase(index.Name) == 0) ThrowJet(jetIndexExists, index.Name);
  if (m_db) m_db->AddIndex(m_name, index);
  m_indexes.push_back(index);
}

void Database::AddIndex(const CString& table, const Index& index) {
  // SQLite index names share one namespace per database, so the table prefix lets two tables both
  // have an index called ByDate.
  std::u16string name = table.Str() + u"." + index.Name.Str();
  bool unique = index.Unique || index.Primary;
  // SQLite can't add a primary key to an existing table, so a unique index stands in for it. The
  // suffix records the role: PK on Orders is stored as "Orders.PK.primary", and ReadTableDef turns
  // it back into a primary index named PK.
  if (index.Primary) name += u".primary";
  std::u16string cols;
  for (const Field& f : index.Fields) {
    if (!cols.empty()) cols += u", ";
    cols += QuoteIdent(f.Name.View());
    if (f.Attributes & dbDescending) cols += u" DESC";
  }
  RunSqlite(std::u16string(u"CREATE ") + (unique ? u"UNIQUE " : u"") + u"INDEX " + QuoteIdent(name) + u" ON " +
                QuoteIdent(table.View()) + u" (" + cols + u")",
            {});
}

void Database::CreateTable(TableDef& def) {
  if (def.m_fields.empty()) ThrowJet(jetInvalidArgument);
  const Index* primary = nullptr;
  for (const Index& i : def.m_indexes)
    if (i.Primary) primary = &i;
  std::u16string sql = u"CREATE TABLE " + QuoteIdent(def.m_name.View()) + u" (";
  bool keyOnCounter = false;
  for (size_t k = 0; k < def.m_fields.size(); ++k) {
    const Field& f = def.m_fields[k];
    JetColumnDef c = ColumnOf(f);
    if (c.counter) {
      if (f.Type != dbLong) ThrowJet(jetInvalidArgument);
      // A counter must be the whole primary key by itself. With counter Id, a key on (Id) passes,
      // while (Id, Line) or a key on another column throws.
      if (primary && !(primary->Fields.size() == 1 && primary->Fields[0].Name.CompareNoCase(f.Name) == 0))
        ThrowJet(jetOperationNotSupported);
      c.primaryKeyName = primary ? primary->Name.Str() : u"PrimaryKey";
      // Suppresses the table-level PRIMARY KEY clause below, because SQLite accepts just one per
      // table and the counter column already carries it.
      keyOnCounter = primary != nullptr;
    }
    if (k) sql += u", ";
    sql += SqliteColumnDef(c);
  }
  if (primary && !keyOnCounter) {
    sql += u", CONSTRAINT " + QuoteIdent(primary->Name.View()) + u" PRIMARY KEY (";
    for (size_t k = 0; k < primary->Fields.size(); ++k) {
      if (k) sql += u", ";
      sql += QuoteIdent(primary->Fields[k].Name.View());
    }
    sql += u")";
  }
  sql += u")";
  // Table and secondary indexes are created as one unit, so a failing index doesn't leave a table
  // behind without it.
  BeginTrans();
  try {
    RunSqlite(sql, {});
    for (const Index& i : def.m_indexes)
      if (!i.Primary) AddIndex(def.m_name, i);
  } catch (...) {
    Rollback();
    throw;
  }
  CommitTrans();
  // Set after the commit: from here on AppendField and AppendIndex on this definition change the
  // real table.
  def.m_db = this;
}

std::shared_ptr<TableDef> Database::ReadTableDef(const std::string& table) {
  auto def = std::make_shared<TableDef>(CString::FromUtf8(table));
  def->m_db = this;
  std::u16string createSql;
  {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(m_db, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?1", -1, &s, nullptr);
    StmtHolder h{s};
    sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) == SQLITE_ROW) createSql = Col16(sqlite3_column_text16(s, 0)).Str();
  }
  std::vector<TableConstraint> constraints = ParseTableConstraints(createSql);
  CString counterColumn;
  {
    sqlite3_stmt* s = nullptr;
    // The subquery repeats the number of key columns on every row, which lets the loop recognise a
    // single-column key without a second pass.
    sqlite3_prepare_v2(m_db, "SELECT name, type, \"notnull\", pk, (SELECT count(*) FROM pragma_table_info(?1) WHERE pk > 0) "
                             "FROM pragma_table_info(?1)", -1, &s, nullptr);
    StmtHolder h{s};
    sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
      Field f;
      f.Name = Col16(sqlite3_column_text16(s, 0));
      CString decl = Col16(sqlite3_column_text16(s, 1));
      int size = 0;
      f.Type = static_cast<short>(JetTypeFromDecl(decl.View(), &size));
      f.Size = f.Type == dbText ? size : 0;
      f.Required = sqlite3_column_int(s, 2) != 0;
      // SQLite assigns values by itself only to a sole key column declared exactly INTEGER. In a
      // key of two columns the count is 2, so neither is a counter.
      bool counter = decl.CompareNoCase(u"INTEGER") == 0 && sqlite3_column_int(s, 3) && sqlite3_column_int(s, 4) == 1;
      if (counter) counterColumn = f.Name;
      f.Attributes = FieldAttributes(f.Type, counter);
      // The search is literal: a CHECK with other spacing or quoting isn't found, and the field
      // then reads as allowing empty strings.
      f.AllowZeroLength = (f.Type == dbText || f.Type == dbMemo) &&
                          createSql.find(u"CHECK (" + QuoteIdent(f.Name.View()) + u" <> '')") == std::u16string::npos;
      def->m_fields.push_back(f);
    }
  }
  if (!counterColumn.IsEmpty()) {
    Index i;
    i.Name = u"PrimaryKey";
    for (const auto& c : constraints)
      if (c.primary && c.columns.size() == 1 && CompareNoCase(c.columns[0], counterColumn.View()) == 0)
        i.Name = CString(c.name);
    i.Primary = i.Unique = true;
    i.Fields.push_back(i.CreateField(counterColumn));
    def->m_indexes.push_back(i);
  }
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(m_db, "SELECT name, \"unique\", origin FROM pragma_index_list(?1) ORDER BY name", -1, &s, nullptr);
  StmtHolder h{s};
  sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::string sqliteName = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    std::string origin = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
    Index i;
    i.Unique = sqlite3_column_int(s, 1) != 0;
    std::vector<bool> desc;
    std::vector<std::u16string> cols = IndexColumns(m_db, sqliteName, &desc);
    // Origin "c" marks an index made by CREATE INDEX; the others, "u" and "pk", back a UNIQUE or
    // PRIMARY KEY constraint.
    if (origin == "c") {
      std::u16string n = Utf8ToUtf16(sqliteName);
      std::u16string prefix = Utf8ToUtf16(table) + u".";
      // Undoes the naming in AddIndex: "Orders.PK.primary" loses its prefix here and becomes
      // "PK.primary", then loses the 8-character suffix below and becomes "PK". The size checks
      // keep a name from being cut to nothing.
      if (n.size() > prefix.size() && StartsWithNoCase(n, prefix)) n = n.substr(prefix.size());
      if (n.size() > 8 && n.substr(n.size() - 8) == u".primary") {
        n = n.substr(0, n.size() - 8);
        i.Primary = true;
      }
      i.Name = CString(n);
    } else {
      i.Primary = origin == "pk";
      i.Name = i.Primary ? u"PrimaryKey" : CString::FromUtf8(sqliteName);
      // SQLite names these indexes automatically, so the constraint's own name is found by
      // matching kind and column list.
      for (const auto& c : constraints)
        if (c.primary == i.Primary && SameColumns(c.columns, cols)) i.Name = CString(c.name);
    }
    for (size_t k = 0; k < cols.size(); ++k) {
      Field f = i.CreateField(CString(cols[k]));
      if (desc[k]) f.Attributes = dbDescending;
      i.Fields.push_back(f);
    }
    def->m_indexes.push_back(i);
  }
  return def;
}

// The result is a snapshot: tables created or dropped by other means afterwards don't show up in
// it. SQLite's internal tables, such as sqlite_sequence, are left out.
TableDefs Database::GetTableDefs() {
  if (!m_db) ThrowJet(jetObjectInvalid);
  TableDefs defs;
  defs.m_db = this;
  std::vector<std::string> names;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(m_db,
                     "SELECT name FROM sqlite_master WHERE type='table' AND substr(name, 1, 7) <> 'sqlite_' "
                     "ORDER BY name",
                     -1, &s, nullptr);
  StmtHolder h{s};
  while (sqlite3_step(s) == SQLITE_ROW) names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  for (const auto& n : names) defs.m_defs.push_back(ReadTableDef(n));
  return defs;
}

// Runs no SQL; the table comes into being when the definition is passed to TableDefs::Append.
std::shared_ptr<TableDef> Database::CreateTableDef(const CString& name) const {
  return std::make_shared<TableDef>(name);
}

std::shared_ptr<TableDef> TableDefs::Item(int index) const {
  if (index < 0 || index >= Count()) ThrowJet(jetItemNotFound);
  return m_defs[static_cast<size_t>(index)];
}

std::shared_ptr<TableDef> TableDefs::Item(const CString& name) const {
  for (const auto& d : m_defs)
    if (d->Name().CompareNoCase(name) == 0) return d;
  ThrowJet(jetItemNotFound);
}

void TableDefs::Append(const std::shared_ptr<TableDef>& def) {
  if (!m_db) ThrowJet(jetObjectInvalid);
  for (const auto& d : m_defs)
    if (d->Name().CompareNoCase(def->Name()) == 0) ThrowJet(jetTableExists, def->Name());
  // Runs before the list is extended, so a failed creation leaves the collection unchanged. The
  // caller's own object is stored and becomes attached to the database.
  m_db->CreateTable(*def);
  m_defs.push_back(def);
}

void TableDefs::Delete(const CString& name) {
  // Throws if the name is unknown, before any SQL runs. The local pointer also keeps the
  // definition alive while its list entry is erased.
  auto def = Item(name);
  m_db->RunSqlite(u"DROP TABLE " + QuoteIdent(def->Name().View()), {});
  for (auto it = m_defs.begin(); it != m_defs.end(); ++it)
    if (*it == def) {
      m_defs.erase(it);
      break;
    }
}

}  // namespace kel::dao
