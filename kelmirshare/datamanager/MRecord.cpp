/*
 * Reads and writes database rows, either column by column or as whole structures described by a
 * VYXBIND map, whose first entry is the key. A query leaves the object with a recordset (m_rs) or,
 * for ExecQueryForward, with a running statement (m_forward), not with both. BindGet copies the
 * current row into a structure and leaves an image of it with the MDatabase. Update later compares
 * structure, image and table, so that it writes only changed columns and notices other writers.
 * Errors of the database layer are caught here and raised again as the data manager's errors or as
 * COM errors; the accessors of the object model return them as HRESULTs.
 */
#include "kelmirshare/datamanager/MRecord.h"

#include <cstring>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MDatabase.h"
#include "kelmirshare/datamanager/MaxLenString.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/com/ComBase.h"

namespace QelDataMan {

using kel::dao::DaoError;
using kel::dao::Value;

namespace {

// By this error Update recognises a refused duplicate key and tries the repair of the table's
// counter.
constexpr HRESULT kDuplicateKey = static_cast<HRESULT>(0x800A0BCE);

const char* FieldPtr(const void* row, const VYXBIND& e) { return static_cast<const char*>(row) + e.offset; }
char* FieldPtr(void* row, const VYXBIND& e) { return static_cast<char*>(row) + e.offset; }

// Entry 0 of the map must describe a LONG field, since its bytes are read as one whatever type the
// entry names.
LONG KeyOf(const void* row, const VYXBIND* map) {
  LONG key;
  std::memcpy(&key, FieldPtr(row, map[0]), sizeof key);
  return key;
}

bool IsZeroGuid(const GUID& g) {
  static const GUID zero{};
  return g == zero;
}

// Runs a step of the database layer; its failure becomes QelErrDataMan `code`.
template <class F>
auto Guarded(LONG code, F&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const DaoError& e) {
    ThrowDataMan(code, e);
  }
}

// A text too long for its column, as the data manager reports it.
[[noreturn]] void ThrowTooLong(const char16_t* column, long size) {
  // The size is the column's limit, not the length of the refused text.
  throw QelErrDataMan(msgTextTooLong, static_cast<const _com_error*>(nullptr), column, static_cast<int>(size));
}

}  // namespace

// Only the database link is copied; the target ends with no recordset, whatever the source has
// open. Closing works through m_db, so the old recordset still goes back to the database it came
// from although m_pDB has changed by then.
MRecord& MRecord::operator=(const MRecord& other) {
  if (this != &other) {
    m_pDB = other.m_pDB;
    CloseRecordset();
  }
  return *this;
}

MRecord::~MRecord() { LetGoOfRecordset(); }

// Has to run while m_db still names the database of m_rs, so callers change or reset m_db only
// afterwards.
void MRecord::LetGoOfRecordset() {
  // The database (kept alive by m_db) keeps a query's recordset held nowhere else for
  // the next query read into one.
  if (m_rs && m_db) m_db->KeepSpareRecordset(std::move(m_rs));
  m_rs.reset();
}

void MRecord::OpenInto(kel::dao::Statement& stmt, kel::dao::Database& db) {
  // The rows go into this record's recordset when it is this record's alone (of this
  // database, as the current one), else into the one the database keeps spare.
  std::shared_ptr<kel::dao::Recordset> rs;
  if (m_rs && m_db.get() == &db)
    rs = std::move(m_rs);
  else
    rs = db.TakeSpareRecordset();
  try {
    stmt.OpenRecordsetInto(rs);
  } catch (const DaoError&) {
    // m_rs may have been moved into the local pointer already. Closing brings the other members in
    // line with that, and the error goes on to the caller, which gives it its code.
    CloseRecordset();
    throw;
  }
  SetRecordset(std::move(rs));
}

kel::dao::Database& MRecord::Db() const {
  if (!m_pDB || !m_pDB->GetDatabase()) ThrowDataMan(12000);
  return *m_pDB->GetDatabase();
}

// During a forward read m_rs is empty, so each accessor that comes through here raises 12003 then.
// GetLong by position, GetPosition, MoveNext and the binding of whole rows look at m_forward
// first.
kel::dao::Recordset& MRecord::Rs() const {
  if (!m_rs) ThrowDataMan(12003);
  return *m_rs;
}

// ---------------------------------------------------------------------------
// Opening.

bool MRecord::ExecQuery(const CString& sql) { return ExecQuery(BoundSql{sql, {}}); }

// The result tells whether there is a first row, and the record already stands on it. A query
// without rows still leaves its recordset open, so AddNew can follow.
bool MRecord::ExecQuery(const BoundSql& sql) {
  kel::dao::Database& db = Db();
  try {
    if (sql.params.empty()) {
      SetRecordset(db.OpenRecordset(sql.sql));
    } else {
      auto stmt = db.Prepare(sql.sql);
      // Parameters count from 1 in the statement and from 0 in the vector: params[0] is bound as
      // number 1.
      for (size_t i = 0; i < sql.params.size(); ++i) stmt->Bind(static_cast<int>(i) + 1, sql.params[i]);
      OpenInto(*stmt, db);
    }
    return !m_rs->IsEOF();
  } catch (const DaoError& e) {
    ThrowDataMan(12000, e);
  }
}

bool MRecord::ExecQueryStat(QueryConst n) { return ExecQuery(GetStatement(n)); }

// Steps through the rows of the statement without building a recordset, so reading goes forward
// only. The first step is made here: true means that the first row is current, and MoveNext
// fetches the second.
bool MRecord::ExecQueryForward(const BoundSql& sql) {
  kel::dao::Database& db = Db();
  CloseRecordset();
  try {
    auto stmt = db.Prepare(sql.sql);
    for (size_t i = 0; i < sql.params.size(); ++i) stmt->Bind(static_cast<int>(i) + 1, sql.params[i]);
    // The statement is still local, so a query without rows leaves this record with nothing open.
    if (!stmt->Next()) return false;
    // Holds the database for as long as the statement runs on it.
    m_db = m_pDB->GetDatabase();
    m_columnsOf = stmt->ColumnsIdentity();
    m_forward = std::move(stmt);
    return true;
  } catch (const DaoError& e) {
    ThrowDataMan(12000, e);
  }
}

long MRecord::Execute(const CString& sql) { return Execute(BoundSql{sql, {}}); }

// Touches none of the record's members, so a recordset that is open stays open and in place. The
// counter repair depends on this when it runs in the middle of Update.
long MRecord::Execute(const BoundSql& sql) {
  kel::dao::Database& db = Db();
  try {
    if (sql.params.empty()) {
      db.Execute(sql.sql);
      return db.RecordsAffected();
    }
    auto stmt = db.Prepare(sql.sql);
    for (size_t i = 0; i < sql.params.size(); ++i) stmt->Bind(static_cast<int>(i) + 1, sql.params[i]);
    return stmt->Execute();
  } catch (const DaoError& e) {
    ThrowDataMan(12000, e);
  }
}

bool MRecord::Read(const void* row, const VYXBIND* map, const char16_t* table) {
  // The key is bound, so that reading row after row of a table prepares one statement
  // (its text made once per table and map).
  if (m_readMap != map || m_readTable.View() != std::u16string_view(table)) {
    // For the map of MPropertyBinder this gives "SELECT * FROM Properties WHERE PropID=?". Maps
    // are compared by address, so a map has to stay where it is and keep its content.
    m_readSql.Format(u"SELECT * FROM %s WHERE %s=?", table, map[0].column);
    m_readTable = table;
    m_readMap = map;
    // Passed to Prepare together with the SQL, so it must not outlast the SQL it was used with.
    m_readText = {};
  }
  kel::dao::Database& db = Db();
  try {
    auto stmt = db.Prepare(m_readSql, m_readText);
    stmt->Bind(1, kel::dao::Value::Long(static_cast<int32_t>(KeyOf(row, map))));
    // The recordset of the row read before takes this one.
    OpenInto(*stmt, db);
    return !m_rs->IsEOF();
  } catch (const DaoError& e) {
    ThrowDataMan(12005, e);
  }
}

// ---------------------------------------------------------------------------
// Moving and counting.

int MRecord::HasData() const { return m_rs && !m_rs->IsEOF() ? 1 : 0; }

void MRecord::MoveFirst() {
  kel::dao::Recordset& rs = Rs();
  Guarded(12005, [&] { rs.MoveFirst(); });
}

void MRecord::MoveLast() {
  kel::dao::Recordset& rs = Rs();
  Guarded(12005, [&] { rs.MoveLast(); });
}

// At the end of a forward read nothing is open any more, and one more call raises 12003. A
// recordset stays open at its end and can be moved back with MoveFirst.
bool MRecord::MoveNext() {
  if (m_forward)
    return Guarded(12005, [&] {
      if (m_forward->Next()) return true;
      CloseRecordset();  // read to the end: the statement goes back to the database
      return false;
    });
  kel::dao::Recordset& rs = Rs();
  return Guarded(12005, [&] {
    rs.MoveNext();
    return !rs.IsEOF();
  });
}

long MRecord::GetCount() const {
  kel::dao::Recordset& rs = Rs();
  return Guarded(12005, [&] { return rs.RecordCount(); });
}

// The recordset is let go before m_db, which is needed to hand it back. Clearing m_columnsMap is
// enough to invalidate the positions in m_columns.
void MRecord::CloseRecordset() {
  m_forward.reset();
  LetGoOfRecordset();
  m_db.reset();
  m_adding = false;
  m_columnsMap = nullptr;
  m_columnsOf.reset();
}

// The old recordset is handed back before m_db is set anew, as it may belong to another database.
void MRecord::SetRecordset(std::shared_ptr<kel::dao::Recordset> rs) {
  m_forward.reset();
  LetGoOfRecordset();
  m_rs = std::move(rs);
  m_db = m_pDB->GetDatabase();
  m_adding = false;
  std::shared_ptr<const void> columns = m_rs ? m_rs->ColumnsIdentity() : nullptr;
  // Positions found for the last recordset stay good if the new one has the same column identity,
  // as when Read fetches row after row of a table. A missing identity counts as different.
  if (!columns || columns != m_columnsOf) m_columnsMap = nullptr;
  m_columnsOf = std::move(columns);
}

// ---------------------------------------------------------------------------
// Typed reads.

CString MRecord::GetString(const char16_t* name) const {
  kel::dao::Recordset& rs = Rs();
  return Guarded(12000, [&] { return rs.GetValue(name).Text(); });
}

// Skips the 6 characters in front of the GUID and takes 38: 32 digits, 4 hyphens and 2 braces.
CString MRecord::GetGUIDString(const char16_t* name) const { return GetString(name).Mid(6, 38); }

long MRecord::GetLong(const char16_t* name) const {
  kel::dao::Recordset& rs = Rs();
  return Guarded(12000, [&] { return static_cast<long>(rs.GetValue(name).Long()); });
}

// Reads by position look at the value where the recordset holds it: a loop over many
// rows copies none.
long MRecord::GetLong(int position) const {
  if (m_forward) return Guarded(12000, [&] { return static_cast<long>(m_forward->ColumnValue(position).Long()); });
  kel::dao::Recordset& rs = Rs();
  return Guarded(12000, [&] { return static_cast<long>(rs.GetValueRef(position).Long()); });
}

// Looking the position up once before a loop and then calling GetLong with it avoids a search by
// name in each row. It works for a forward read as well.
int MRecord::GetPosition(const char16_t* name) const {
  return m_forward ? m_forward->ColumnIndex(CString(name)) : Rs().FieldIndex(CString(name));
}

double MRecord::GetDate(const char16_t* name) const {
  kel::dao::Recordset& rs = Rs();
  return Guarded(12000, [&] { return rs.GetValue(name).Double(); });
}

double MRecord::GetDate(int position) const {
  kel::dao::Recordset& rs = Rs();
  return Guarded(12000, [&] { return rs.GetValueRef(position).Double(); });
}

_variant_t MRecord::GetValue(const char16_t* name) const {
  kel::dao::Recordset& rs = Rs();
  return Guarded(12000, [&] { return VariantOf(rs.GetValue(name)); });
}

_variant_t MRecord::GetValue(int position) const {
  kel::dao::Recordset& rs = Rs();
  return Guarded(12000, [&] { return VariantOf(rs.GetValue(position)); });
}

bool MRecord::IsNull(int position) const {
  kel::dao::Recordset& rs = Rs();
  return Guarded(12000, [&] { return rs.GetValueRef(position).IsNull(); });
}

void MRecord::PutString(const char16_t* name, const CString& text) {
  kel::dao::Recordset& rs = Rs();
  try {
    rs.SetValue(name, Value::Text(text));
  } catch (const DaoError& e) {
    // A text that does not fit gets its own message with column and limit; other failures are
    // reported as 12000.
    if (e.Number() == kel::dao::jetFieldTooSmall) ThrowTooLong(name, rs.GetFieldInfo(rs.FieldIndex(name)).Size);
    ThrowDataMan(12000, e);
  }
}

// ---------------------------------------------------------------------------
// Column accessors of the object model.

namespace {

// SetError yields the HRESULT to return, so the accessors that use this report a failed column
// access without throwing.
HRESULT ErrorResult(LONG code, const DaoError& e, const char16_t* column) {
  _com_error com = ComErrorOf(e);
  return QelErrDataMan(code, &com, column).SetError();
}

HRESULT NoRecordset() { return QelErrDataMan(12003, static_cast<const _com_error*>(nullptr), u"").SetError(); }

}  // namespace

HRESULT MRecord::GetValue(const char16_t* name, LONG* value) const {
  if (!m_rs) return NoRecordset();
  try {
    Value v = m_rs->GetValue(name);
    // A Null has no number to return, so it is an error here. Raised inside the try block, it
    // takes the same way out as a failure of the layer.
    if (v.IsNull()) kel::dao::ThrowJet(kel::dao::jetTypeMismatch);
    *value = v.Long();
    return S_OK;
  } catch (const DaoError& e) {
    return ErrorResult(12002, e, name);
  }
}

HRESULT MRecord::GetValue(const char16_t* name, BSTR* value) const {
  *value = nullptr;
  // Called for its check alone: without a recordset it throws 12003 before m_rs is used.
  Rs();
  try {
    *value = SysAllocString(m_rs->GetValue(name).ToText().GetString());
    return S_OK;
  } catch (const DaoError& e) {
    return ErrorResult(12002, e, name);
  }
}

// Cuts the GUID out of the column's text as GetGUIDString does. The caller owns the returned
// string and frees it with SysFreeString.
HRESULT MRecord::GetValueGuid(const char16_t* name, BSTR* value) const {
  *value = nullptr;
  Rs();
  try {
    *value = SysAllocString(m_rs->GetValue(name).ToText().Mid(6, 38).GetString());
    return S_OK;
  } catch (const DaoError& e) {
    return ErrorResult(12002, e, name);
  }
}

namespace {

// Takes a pointer so that a missing recordset becomes an error result too, where a call of Rs()
// would throw.
HRESULT PutColumn(kel::dao::Recordset* rs, const char16_t* name, const Value& v) {
  if (!rs) return NoRecordset();
  try {
    rs->SetValue(name, v);
    return S_OK;
  } catch (const DaoError& e) {
    if (e.Number() == kel::dao::jetFieldTooSmall)
      return QelErrDataMan(msgTextTooLong, static_cast<const _com_error*>(nullptr), name,
                           static_cast<int>(rs->GetFieldInfo(rs->FieldIndex(name)).Size))
          .SetError();
    return ErrorResult(12002, e, name);
  }
}

}  // namespace

// A null pointer is written as an empty text, not as Null.
HRESULT MRecord::PutValue(const char16_t* name, const char16_t* text) {
  return PutColumn(m_rs.get(), name, Value::Text(text ? text : u""));
}

HRESULT MRecord::PutValue(const char16_t* name, LONG value) { return PutColumn(m_rs.get(), name, Value::Long(value)); }

HRESULT MRecord::PutValue(const char16_t* name, double value) {
  return PutColumn(m_rs.get(), name, Value::Double(value));
}

// ---------------------------------------------------------------------------
// Editing.

void MRecord::AddNew() {
  kel::dao::Recordset& rs = Rs();
  Guarded(12005, [&] { rs.AddNew(); });
  // Set only after the layer has accepted the new row. Update reads it to decide whether it has to
  // move to the row it stored.
  m_adding = true;
}

void MRecord::Edit() {
  kel::dao::Recordset& rs = Rs();
  Guarded(12005, [&] { rs.Edit(); });
  m_adding = false;
}

void MRecord::Update() {
  kel::dao::Recordset& rs = Rs();
  Guarded(12005, [&] {
    rs.Update(kel::dao::dbUpdateRegular, false);
    // Storing an added row does not make it the current one. Moving to it lets the reads that
    // follow, above all that of a key the database assigned, see the new row.
    if (m_adding) rs.SetBookmark(rs.LastModified());
  });
}

void MRecord::Delete() {
  kel::dao::Recordset& rs = Rs();
  Guarded(12005, [&] { rs.Delete(); });
}

// ---------------------------------------------------------------------------
// Rows by their maps.

const std::vector<int>& MRecord::ColumnsOf(const VYXBIND* map) const {
  // Finds the position of each map entry in three steps: the list this record used last, the list
  // the database keeps for the same columns and map, and only then a search by name. For a query
  // "SELECT PropValueS, PropID" the first two entries of the MPropertyBinder map get 1 and 0. The
  // returned reference is good until another map or recordset is used.
  const kel::dao::Recordset* rs = m_forward ? nullptr : &Rs();
  if (m_columnsMap != map) {
    if (const std::vector<int>* known = m_pDB->FindColumnList(m_columnsOf, map)) {
      m_columns = *known;
    } else {
      m_columns.clear();
      for (const VYXBIND* e = map; e->type != vbtEnd; ++e)
        m_columns.push_back(rs ? rs->FieldIndex(e->column) : m_forward->ColumnIndex(e->column));
      m_pDB->KeepColumnList(m_columnsOf, map, m_columns);
    }
    m_columnsMap = map;
  }
  return m_columns;
}

namespace {

// The column of map entry i: by its position when the recordset has it, else by
// name (which raises the layer's error for a missing column).
Value ColumnValue(const kel::dao::Recordset& rs, const std::vector<int>& columns, size_t i, const VYXBIND& e) {
  return columns[i] >= 0 ? rs.GetValue(columns[i]) : rs.GetValue(e.column);
}

void SetColumn(kel::dao::Recordset& rs, const std::vector<int>& columns, size_t i, const VYXBIND& e, const Value& v) {
  if (columns[i] >= 0)
    rs.SetValue(columns[i], v);
  else
    rs.SetValue(e.column, v);
}

}  // namespace

namespace {

// The field of entry e from a column value, as BindGet stores it.
void StoreField(char* field, const VYXBIND& e, const Value& v) {
  // The entry's type alone decides how the bytes at the field are treated, so it has to match the
  // member's real type. A vbtShort field keeps only the low 16 bits of a larger number.
  switch (e.type) {
    case vbtShort: *reinterpret_cast<SHORT*>(field) = static_cast<SHORT>(v.Long()); break;
    case vbtLong: *reinterpret_cast<LONG*>(field) = v.Long(); break;
    case vbtDate: *reinterpret_cast<double*>(field) = v.Double(); break;
    case vbtText:
    case vbtMemo: *reinterpret_cast<CString*>(field) = v.Text(); break;
    case vbtMaxLen: *reinterpret_cast<CMaxLenString*>(field) = v.Text(); break;
    case vbtGuid: {
      GUID g{};
      CString t = v.Text();
      // An empty or unreadable text leaves the zero GUID; the value is set anew after a failed
      // parse so that no part of it remains.
      if (!t.IsEmpty() && !kel::com::ParseGuid(t.Mid(6, 38).View(), &g)) g = GUID{};
      std::memcpy(field, &g, sizeof g);
      break;
    }
    default: break;
  }
}

// The column value BindPut writes for the field of entry e; false for an entry it
// leaves alone.
bool FieldValue(const char* field, const VYXBIND& e, Value* out) {
  // False means that the column is not touched, whereas true with an empty Value clears it.
  if (e.flags & vbfNoWrite) return false;
  // With this flag a LONG 0, an empty text or a zero GUID is written as no value; without it, 0 is
  // written as 0. A date of 0.0 is written as no value with or without the flag, and a SHORT is
  // written as it stands.
  const bool nullEmpty = (e.flags & vbfNullEmpty) != 0;
  switch (e.type) {
    case vbtShort: *out = Value::Short(*reinterpret_cast<const SHORT*>(field)); return true;
    case vbtLong: {
      LONG v = *reinterpret_cast<const LONG*>(field);
      *out = nullEmpty && v == 0 ? Value() : Value::Long(v);
      return true;
    }
    case vbtDate: {
      double v = *reinterpret_cast<const double*>(field);
      *out = v == 0.0 ? Value() : Value::Date(v);
      return true;
    }
    case vbtText:
    case vbtMemo:
    case vbtMaxLen: {
      const CString& v = e.type == vbtMaxLen ? reinterpret_cast<const CMaxLenString*>(field)->Get()
                                             : *reinterpret_cast<const CString*>(field);
      *out = nullEmpty && v.IsEmpty() ? Value() : Value::Text(v);
      return true;
    }
    case vbtGuid: {
      GUID g;
      std::memcpy(&g, field, sizeof g);
      *out = nullEmpty && IsZeroGuid(g) ? Value() : Value::Text(StringFromGuid(g));
      return true;
    }
    default: return false;
  }
}

// What BindPut would write for a column value that BindGet read (the value as the
// binder sees it); Empty for an entry BindPut leaves alone.
Value BinderFormOf(const VYXBIND& e, const Value& read) {
  // A trip through the structure can change a value: a date of 0.0 goes in and comes out as no
  // value. The image holds values after that trip, so a column read straight from the table has to
  // make it too, or an untouched column would look changed by someone else.
  struct {
    SHORT s = 0;
    LONG l = 0;
    double d = 0;
    CString t;
    // The largest limit an int can hold, since the real field's limit is not known here and must
    // not affect the comparison.
    CMaxLenString m{0x7FFFFFFF};
    GUID g{};
  } scratch;
  char* field = nullptr;
  switch (e.type) {
    case vbtShort: field = reinterpret_cast<char*>(&scratch.s); break;
    case vbtLong: field = reinterpret_cast<char*>(&scratch.l); break;
    case vbtDate: field = reinterpret_cast<char*>(&scratch.d); break;
    case vbtText:
    case vbtMemo: field = reinterpret_cast<char*>(&scratch.t); break;
    case vbtMaxLen: field = reinterpret_cast<char*>(&scratch.m); break;
    case vbtGuid: field = reinterpret_cast<char*>(&scratch.g); break;
    default: return Value();
  }
  StoreField(field, e, read);
  Value out;
  FieldValue(field, e, &out);
  return out;
}

// Whether two values BindPut wrote are the same: the same kind and content, with
// Null and Empty as one and numbers of different kinds apart. Texts that share a
// buffer (the row still holds what was read) are the same without a look at them.
bool SameValue(const Value& a, const Value& b) {
  using kel::dao::VarType;
  const VarType ta = a.IsNull() ? VarType::Null : a.Type(), tb = b.IsNull() ? VarType::Null : b.Type();
  if (ta != tb) return false;
  switch (ta) {
    case VarType::I2: case VarType::I4: case VarType::UI1: case VarType::Bool: return a.Long() == b.Long();
    case VarType::R4: case VarType::R8: case VarType::Currency: case VarType::Date: {
      const double x = a.Double(), y = b.Double();
      // Compares the bits, so 0.0 and -0.0 count as different and a NaN equals itself.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case VarType::Text: {
      const CString x = a.Text(), y = b.Text();
      return x.GetString() == y.GetString() || x.View() == y.View();
    }
    case VarType::Binary: return a.Bytes() == b.Bytes();
    default: return true;
  }
}


// The values BindPut writes for a row (Empty for entries it skips), into values.
void FillRowValues(const void* row, const VYXBIND* map, std::vector<Value>& values) {
  // The result has one value for each map entry, in map order, which lets callers use one index
  // for map, image and written flags. Skipped entries are cleared because the vector may still
  // hold the values of an earlier row.
  size_t n = 0;
  while (map[n].type != vbtEnd) ++n;
  values.resize(n);
  for (size_t i = 0; i < n; ++i)
    if (!FieldValue(FieldPtr(row, map[i]), map[i], &values[i])) values[i] = Value();
}

std::vector<Value> RowValues(const void* row, const VYXBIND* map) {
  std::vector<Value> values;
  FillRowValues(row, map, values);
  return values;
}

}  // namespace

// The fields are stored first because the image is filed under the key just read. It holds the
// values BindPut would write, not the raw columns.
void MRecord::BindGet(MBoundRow* row, const VYXBIND* map) const {
  StoreFields(row, map);
  if (m_pDB) FillRowValues(row, map, m_pDB->RowImageColumns(row, map, KeyOf(row, map)));
}

// Update finds no image for such a row and therefore writes all its writable columns, without
// looking for changes by others.
void MRecord::BindGetWithoutImage(MBoundRow* row, const VYXBIND* map) const {
  StoreFields(row, map);
  // An image this object kept of a row it read before no longer agrees with it.
  if (m_pDB) m_pDB->ForgetRowImage(row);
}

void MRecord::StoreFields(void* row, const VYXBIND* map) const {
  if (m_forward) {
    try {
      // Each column is read from the statement's row as it stands (a column the
      // query lacks raises the layer's error, as a recordset's does).
      const std::vector<int>& columns = ColumnsOf(map);
      for (size_t i = 0; map[i].type != vbtEnd; ++i)
        StoreField(FieldPtr(row, map[i]), map[i], m_forward->ColumnValue(columns[i]));
    } catch (const DaoError& e) {
      // Failures of the layer while a row is bound leave as plain COM errors, not as the
      // QelErrDataMan that the typed reads raise.
      throw ComErrorOf(e);
    }
    return;
  }
  kel::dao::Recordset& rs = Rs();
  try {
    const std::vector<int>& columns = ColumnsOf(map);
    // The row's values are looked up once; each field is read from its column without
    // copying the column's value (a column the recordset lacks raises its error).
    const std::vector<Value>& values = rs.GetValuesRef();
    for (size_t i = 0; map[i].type != vbtEnd; ++i) {
      if (columns[i] >= 0)
        StoreField(FieldPtr(row, map[i]), map[i], values[static_cast<size_t>(columns[i])]);
      else
        StoreField(FieldPtr(row, map[i]), map[i], rs.GetValue(map[i].column));
    }
  } catch (const DaoError& e) {
    throw ComErrorOf(e);
  }
}

// Without an image each writable column is set, whether it changed or not. Edit or AddNew has to
// come before, and Update() after.
void MRecord::BindPut(const void* row, const VYXBIND* map) { PutColumns(row, map, nullptr, nullptr); }

// With an image, three values are compared for each column: the field now, the image and the table
// now. Image 5, field 7 and table 5 writes 7. Image 5, field 7 and table 6 is a conflict. Image 5
// and field 5 skips the column, even if the table holds 6 by now, so another writer's value
// survives. The caller sizes the written flags to the image.
void MRecord::PutColumns(const void* row, const VYXBIND* map, const std::vector<Value>* image,
                         std::vector<bool>* written) {
  kel::dao::Recordset& rs = Rs();
  // Declared outside the try block so that the handler can name the column that failed.
  size_t i = 0;
  try {
    const std::vector<int>& columns = ColumnsOf(map);
    for (; map[i].type != vbtEnd; ++i) {
      const VYXBIND& e = map[i];
      Value v;
      if (!FieldValue(FieldPtr(row, e), e, &v)) continue;
      if (image) {
        const Value& read = (*image)[i];
        if (SameValue(v, read)) continue;  // not changed since the row was read
        // The column as the database holds it now (the row was read again for
        // the edit): changed by another writer meanwhile is a conflict.
        if (!SameValue(BinderFormOf(e, ColumnValue(rs, columns, i, e)), read))
          ThrowDataChanged();
        (*written)[i] = true;
      }
      SetColumn(rs, columns, i, e, v);
    }
  } catch (const DaoError& e) {
    if (e.Number() == kel::dao::jetFieldTooSmall)
      ThrowTooLong(map[i].column, rs.GetFieldInfo(rs.FieldIndex(map[i].column)).Size);
    throw ComErrorOf(e);
  }
}

// A key other than 0 edits the row with that key, and a key of 0 adds a new one. The loop runs a
// second time only after a successful repair of the counter, and then starts again from the key,
// because the edit or the new row has to be set up afresh.
long MRecord::Update(MBoundRow* row, const VYXBIND* map, const char16_t* table) {
  bool repaired = false;
  std::vector<Value> image;
  std::vector<bool> written;
  bool merge = false;
  for (;;) {
    LONG key = KeyOf(row, map);
    merge = false;
    if (key != 0) {
      if (!Read(row, map, table))
        throw QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), table, static_cast<int>(key));
      Edit();
      // A row read before writes back only what changed since (as Jet's edits do).
      if (const MDatabase::RowImage* known = m_pDB->FindRowImage(row, map, key)) {
        // Copied, since the database's own image of this row is overwritten further down while the
        // old values are still needed.
        image = known->columns;
        written.assign(image.size(), false);
        merge = true;
      }
    } else {
      // Adding many rows reuses one recordset, but only up to a limit; then it is dropped and a
      // new one is opened. The weak pointer tells that recordset from one the caller opened, whose
      // rows are not counted.
      if (m_rs && m_rs == m_addingRs.lock() && ++m_rowsAdded > kRowsAddedPerRecordset) m_rs.reset();
      if (!m_rs) {
        kel::dao::Database& db = Db();
        try {
          // Adding needs none of the table's rows.
          SetRecordset(db.OpenRecordset(table, kel::dao::dbOpenDynaset, kel::dao::dbAppendOnly));
        } catch (const DaoError& e) {
          ThrowDataMan(12000, e);
        }
        m_addingRs = m_rs;
        m_rowsAdded = 0;
      }
      AddNew();
    }
    PutColumns(row, map, merge ? &image : nullptr, &written);
    try {
      Update();
    } catch (const QelErrDataMan& e) {
      // The flag allows one repair for each call, so a key that is still refused afterwards ends
      // in the error and not in an endless loop.
      if (!repaired && e.GetComErr().Error() == kDuplicateKey) {
        repaired = true;
        if (RepairE_DAO_KeyDuplicate(table)) continue;
      }
      throw;
    }
    break;
  }
  LONG key = KeyOf(row, map);
  if (map[0].flags & (vbfKey | vbfNoWrite | vbfAuto)) {
    const int keyColumn = ColumnsOf(map)[0];
    // Update() left the record on the stored row, so for an added row this reads the key the
    // database gave it. Copying it into the structure makes the next Update edit that row and not
    // add another.
    key = static_cast<LONG>(keyColumn >= 0 ? GetLong(keyColumn) : GetLong(map[0].column));
    std::memcpy(FieldPtr(row, map[0]), &key, sizeof key);
  }
  // The row now agrees with the database in what it wrote; columns it left alone
  // keep the state it was read in. (The image is filled where it is kept.)
  std::vector<Value>& stored = m_pDB->RowImageColumns(row, map, key);
  FillRowValues(row, map, stored);
  if (merge)
    for (size_t i = 0; i < stored.size(); ++i)
      if (!written[i]) stored[i] = image[i];
  // The caller gets the key only if the map marks its first entry in one of these ways, and 0
  // otherwise.
  return (map[0].flags & (vbfKey | vbfNoWrite | vbfAuto)) ? key : 0;
}

// The row has to be read first, since Delete() removes the record's current row. A row that is
// gone raises 12010.
void MRecord::Delete(const MBoundRow* row, const VYXBIND* map, const char16_t* table) {
  if (!Read(row, map, table))
    throw QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), table, static_cast<int>(KeyOf(row, map)));
  Delete();
  // Images are found by the address of the structure, so one left behind could be taken for that
  // of a later row in the same place.
  m_pDB->ForgetRowImage(row);
}

// The helper inserts a row and deletes it again; the transaction makes sure that neither step
// stays without the other. False means that nothing was changed, and Update then raises the
// duplicate key error it had caught.
bool MRecord::RepairE_DAO_KeyDuplicate(const char16_t* table) {
  if (!m_pDB || !m_pDB->GetEngine() || !m_pDB->GetDatabase()) return false;
  kel::dao::DBEngine& engine = *m_pDB->GetEngine();
  try {
    engine.BeginTrans();
  } catch (const DaoError& e) {
    ThrowDataMan(12000, e);
  }
  bool ok = false;
  try {
    ok = _RepairE_DAO_KeyDuplicate(table);
  } catch (...) {
    try {
      engine.Rollback();
    } catch (const DaoError&) {
      // A rollback that fails is only logged, so that the error which stopped the repair is the
      // one that reaches the caller.
      LogCaughtError("record: rolling back a failed repair");
    }
    throw;
  }
  try {
    if (ok)
      engine.CommitTrans();
    else
      engine.Rollback();
  } catch (const DaoError& e) {
    ThrowDataMan(12000, e);
  }
  return ok;
}

// Builds a row with a value in each column and a counter far above the largest one in use, inserts
// it and deletes it again. Update then relies on the counter going on from there when it adds its
// row once more.
bool MRecord::_RepairE_DAO_KeyDuplicate(const char16_t* table) {
  std::shared_ptr<kel::dao::TableDef> def;
  try {
    def = Db().GetTableDefs().Item(table);
  } catch (const DaoError& e) {
    ThrowDataMan(12000, e);
  }
  CComaSepStr columns(u", ", true), values(u", ", true);
  CString autoName;
  long dummyKey = 0;
  for (const kel::dao::Field& f : def->Fields()) {
    CString value;
    if (f.Attributes & kel::dao::dbAutoIncrField) {
      if (f.Type != kel::dao::dbInteger && f.Type != kel::dao::dbLong) return false;
      // A record of its own, because this one still holds the recordset that Update uses for its
      // second attempt.
      MRecord max(m_pDB);
      CString sql;
      sql.Format(u"SELECT max([%s]) FROM [%s]", f.Name.GetString(), table);
      if (!max.ExecQuery(sql)) return false;
      // With 240 as the largest key the row gets 1240, clear of the keys in use.
      dummyKey = max.GetLong(0) + 1000;
      value.Format(u"%d", static_cast<int>(dummyKey));
      autoName = f.Name;
    } else {
      // Columns that are not the counter get a fixed literal that suits their type. One column of
      // another type, such as a GUID, makes the table impossible to repair this way, and no row is
      // inserted.
      switch (f.Type) {
        case kel::dao::dbInteger:
        case kel::dao::dbLong: value = u"1"; break;
        case kel::dao::dbDate: value = u"#01/01/2003#"; break;
        case kel::dao::dbText:
        case kel::dao::dbMemo: value = u"'a'"; break;
        default: return false;
      }
    }
    // The brackets let a name with spaces or a reserved word stand in the SQL.
    columns.Add(CString(u"[") + f.Name + u"]");
    values.Add(value);
  }
  // Without a counter column there is nothing to move on, and no key by which the row could be
  // deleted again.
  if (autoName.IsEmpty()) return false;
  CString insert, remove;
  insert.Format(u"INSERT INTO [%s] (%s) VALUES(%s)", table, static_cast<const CString&>(columns).GetString(),
                static_cast<const CString&>(values).GetString());
  remove.Format(u"DELETE FROM [%s] WHERE [%s]=%d", table, autoName.GetString(), static_cast<int>(dummyKey));
  Execute(insert);
  Execute(remove);
  return true;
}

// Builds the definition in memory from the map, one column for each entry in map order.
void MRecord::CreateTable(const char16_t* table, const VYXBIND* map) {
  if (!m_pDB || !m_pDB->GetDatabase()) ThrowDataMan(12009);
  kel::dao::Database& db = Db();
  try {
    auto def = db.CreateTableDef(table);
    for (const VYXBIND* e = map; e->type != vbtEnd; ++e) {
      short type;
      long size = 0;
      switch (e->type) {
        case vbtShort: type = kel::dao::dbInteger; break;
        case vbtLong: type = kel::dao::dbLong; break;
        case vbtDate: type = kel::dao::dbDate; break;
        case vbtText:
        case vbtMaxLen: type = kel::dao::dbText; break;
        case vbtGuid: type = kel::dao::dbGUID; size = 16; break;
        default:
          // Reached for a vbtMemo entry among others. The definition has not been appended yet, so
          // the database stays as it was.
          throw QelErrDataMan(12000, static_cast<const _com_error*>(nullptr), u"MRecord::CreateTable - unsupported type");
      }
      kel::dao::Field field = def->CreateField(e->column, type, size);
      // A counter column needs all three flags together, whereas Update reads the key back if any
      // one of them is set.
      if ((e->flags & (vbfKey | vbfNoWrite | vbfAuto)) == (vbfKey | vbfNoWrite | vbfAuto))
        field.Attributes |= kel::dao::dbAutoIncrField;
      if (type == kel::dao::dbGUID) field.Attributes |= 0x2000;
      if (type == kel::dao::dbText && !(e->flags & vbfNullEmpty)) field.AllowZeroLength = false;
      def->AppendField(field);
      if (e->flags & vbfKey) {
        // A key column PropID gets the primary index "pkPropID". Each entry marked as key adds
        // such an index, so a map should mark one.
        kel::dao::Index index = def->CreateIndex(CString(u"pk") + e->column);
        index.Primary = true;
        index.Unique = true;
        index.Fields.push_back(index.CreateField(e->column));
        def->AppendIndex(index);
      }
    }
    // Only this step creates the table; an error before it leaves no trace in the database.
    db.GetTableDefs().Append(def);
  } catch (const DaoError& e) {
    ThrowDataMan(12000, e);
  }
}

// An image belongs to the address of its row, so a copied structure has none of its own. With the
// image passed on, updating the copy writes only changed columns as well.
void MRecord::CopyRowImage(const MBoundRow* from, const MBoundRow* to) const {
  if (m_pDB) m_pDB->CopyRowImage(from, to);
}

// Restores into target the values the row had when it was last read or stored, ignoring later
// edits in memory. The target has to be of the structure type the map describes. Without an image
// the result is false and the target is left alone.
bool MRecord::RowAsRead(const MBoundRow* row, const VYXBIND* map, void* target) const {
  if (!m_pDB) return false;
  const MDatabase::RowImage* known = m_pDB->FindRowImage(row, map, KeyOf(row, map));
  if (!known) return false;
  for (size_t i = 0; map[i].type != vbtEnd && i < known->columns.size(); ++i) {
    Value unused;
    // Entries BindPut leaves alone have no value in the image.
    if (FieldValue(FieldPtr(row, map[i]), map[i], &unused)) StoreField(FieldPtr(target, map[i]), map[i], known->columns[i]);
  }
  return true;
}

// For a column that was stored by another way than Update. The image takes over the field's
// present value for that column, so the next Update does not see it as a change; the other columns
// keep the state they were read in, and edits to them are still written.
void MRecord::NoteColumnStored(const MBoundRow* row, const VYXBIND* map, const char16_t* column) const {
  if (!m_pDB) return;
  const MDatabase::RowImage* known = m_pDB->FindRowImage(row, map, KeyOf(row, map));
  if (!known) return;
  // Works on a copy, since the image found belongs to the database and is replaced as a whole at
  // the end.
  std::vector<Value> columns = known->columns;
  const std::vector<Value> now = RowValues(row, map);
  for (size_t i = 0; i < columns.size(); ++i)
    if (CString(map[i].column).CompareNoCase(column) == 0) columns[i] = now[i];
  m_pDB->SetRowImage(row, map, KeyOf(row, map), std::move(columns));
}

// Joins the column names in map order for use in SQL: the map of MPropertyBinder gives
// "PropID,PropValueS,PropValueL,PropValueD,PropFlag".
CString MRecord::GetFields(const VYXBIND* map) {
  CString fields;
  for (const VYXBIND* e = map; e->type != vbtEnd; ++e) {
    if (e != map) fields += u',';
    fields += e->column;
  }
  return fields;
}

}  // namespace QelDataMan
