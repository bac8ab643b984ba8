// Recordset access: one open recordset on the database of an MDatabase, with typed
// reads of the current row, single-column writes, and the copying of whole rows
// between the database and binder structures by their column maps (VYXBIND).
//
// Errors are QelErrDataMan: 12003 without a recordset, 12005 for a failed move,
// count or change, 12000 for a failed query or read, 12010 for a row that is not
// there; a text longer than its column is refused with 12051 naming the column.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Statements.h"
#include "platform/com/ComUtil.h"
#include "platform/dao/Dao.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MDatabase;

class MRecord {
 public:
  MRecord() = default;
  explicit MRecord(const MDatabase* db) : m_pDB(db) {}
  // A copy has the same database and no recordset.
  MRecord(const MRecord& other) : m_pDB(other.m_pDB) {}
  MRecord& operator=(const MRecord& other);
  virtual ~MRecord();

  void Initialize(const MDatabase* db) { m_pDB = db; }
  const MDatabase* GetDatabase() const { return m_pDB; }

  // Opening. Each replaces the current recordset; true when it holds a row.
  bool ExecQuery(const CString& sql);
  bool ExecQuery(const BoundSql& sql);
  template <class... A>
  bool ExecQuery(QueryConst n, const A&... args) {
    return ExecQuery(BindStatement(n, {SqlArg(args)...}));
  }
  bool ExecQueryStat(QueryConst n);
  // Opens the rows of a query to be read forward, each once, as they come: MoveNext
  // moves on, BindGet and BindGetWithoutImage fill a row from the current one as
  // from a recordset of the query, GetPosition and GetLong(position) read a column of
  // it, and CloseRecordset ends the reading early; none of the other reads serves
  // (12003). No recordset of the rows is made, so rows
  // read only to be copied cost no copy of them all. True when a row is there.
  bool ExecQueryForward(const BoundSql& sql);
  // Runs an action statement; the current recordset is untouched. Returns the
  // number of rows it changed.
  long Execute(const CString& sql);
  long Execute(const BoundSql& sql);
  template <class... A>
  long ExecuteStat(QueryConst n, const A&... args) {
    return Execute(BindStatement(n, {SqlArg(args)...}));
  }
  // Opens the row whose key (map entry 0) is the key held in row; true when found.
  // The row itself is not filled (BindGet does that).
  bool Read(const void* row, const VYXBIND* map, const char16_t* table);

  // Moving and counting.
  int HasData() const;
  void MoveFirst();
  // To the last row: GetCount then counts every row.
  void MoveLast();
  bool MoveNext();
  long GetCount() const;
  void CloseRecordset();
  bool IsOpen() const { return m_rs != nullptr; }

  // Typed reads of the current row.
  CString GetString(const char16_t* name) const;
  CString GetGUIDString(const char16_t* name) const;
  long GetLong(const char16_t* name) const;
  long GetLong(int position) const;
  // Where the column of that name stands in the rows (-1: none); a loop over many
  // rows reads by position.
  int GetPosition(const char16_t* name) const;
  short GetShort(const char16_t* name) const { return static_cast<short>(GetLong(name)); }
  short GetShort(int position) const { return static_cast<short>(GetLong(position)); }
  double GetDate(const char16_t* name) const;
  double GetDate(int position) const;
  _variant_t GetValue(const char16_t* name) const;
  _variant_t GetValue(int position) const;
  bool IsNull(int position) const;

  // Writes one column of the row being added or edited.
  void PutString(const char16_t* name, const CString& text);

  // The column accessors of the COM object model: a result code instead of an
  // exception (0 on success; 12002 or 12003 as a COM error otherwise).
  HRESULT GetValue(const char16_t* name, LONG* value) const;
  HRESULT GetValue(const char16_t* name, BSTR* value) const;
  HRESULT GetValueGuid(const char16_t* name, BSTR* value) const;
  HRESULT PutValue(const char16_t* name, const char16_t* text);
  HRESULT PutValue(const char16_t* name, LONG value);
  HRESULT PutValue(const char16_t* name, double value);

  // Editing.
  void AddNew();
  void Edit();
  // Stores the row; after AddNew the added row becomes the current row.
  void Update();
  void Delete();

  // Whole rows by their maps.
  void BindGet(MBoundRow* row, const VYXBIND* map) const;
  // The same, keeping no image of the row: an Update of it writes every column. For
  // rows read only to be shown, many at a time (whose images would push out those of
  // rows being edited), or by a map their Update never uses.
  void BindGetWithoutImage(MBoundRow* row, const VYXBIND* map) const;
  void BindPut(const void* row, const VYXBIND* map);
  // Saves the row (key 0: a new row, which gets its key); returns the key when
  // map entry 0 is a key read back, else 0. A row this database's records read
  // (BindGet) or stored before writes back only the columns changed since; when
  // another writer changed one of those meanwhile, 12005 with the engine's error
  // 3197 and nothing is written.
  long Update(MBoundRow* row, const VYXBIND* map, const char16_t* table);
  void Delete(const MBoundRow* row, const VYXBIND* map, const char16_t* table);
  // Creates the table from the map (types 2, 3, 6, 0x81, 0x82, 0x85).
  void CreateTable(const char16_t* table, const VYXBIND* map);

  // A copy of a binder row takes over what is known of how its source was read
  // (see Update).
  void CopyRowImage(const MBoundRow* from, const MBoundRow* to) const;
  // The row as this database's records last read or stored it, into target (a row
  // of the same map; columns the map never writes are left as they are); false when
  // that is not known. What a caller changed is judged against it: a column another
  // writer changed since is a conflict for Update, not a change already made.
  bool RowAsRead(const MBoundRow* row, const VYXBIND* map, void* target) const;
  // The column of the row was just written from the row by other means (a
  // statement): it agrees with the database again.
  void NoteColumnStored(const MBoundRow* row, const VYXBIND* map, const char16_t* column) const;

  // The column names of a map joined with ",".
  static CString GetFields(const VYXBIND* map);

 protected:
  // Moves the table's automatic key counter past the highest key in use, inside a
  // transaction; false when the table cannot be repaired that way.
  bool RepairE_DAO_KeyDuplicate(const char16_t* table);
  bool _RepairE_DAO_KeyDuplicate(const char16_t* table);

  kel::dao::Recordset& Rs() const;
  kel::dao::Database& Db() const;
  // Makes rs the current recordset.
  void SetRecordset(std::shared_ptr<kel::dao::Recordset> rs);
  // The current recordset goes (to the database as its spare when it can serve again).
  void LetGoOfRecordset();
  // Reads the rows of stmt, a query of db, into the current recordset or the
  // database's spare one, and makes that the current recordset.
  void OpenInto(kel::dao::Statement& stmt, kel::dao::Database& db);
  // The position of each map entry's column in the current recordset (-1 when it has
  // no such column), looked up once per map and recordset, or per map and columns
  // while the recordsets read one after another keep the same columns.
  const std::vector<int>& ColumnsOf(const VYXBIND* map) const;
  // The fields of the row from the current recordset row (BindGet without the image).
  void StoreFields(void* row, const VYXBIND* map) const;
  // BindPut; with an image of the row as read, only the columns changed since,
  // marked in written, after checking that no other writer changed them.
  void PutColumns(const void* row, const VYXBIND* map, const std::vector<kel::dao::Value>* image,
                  std::vector<bool>* written);

  const MDatabase* m_pDB = nullptr;
  std::shared_ptr<kel::dao::Database> m_db;  // keeps the database of m_rs alive
  std::shared_ptr<kel::dao::Recordset> m_rs;
  // The query ExecQueryForward reads (then m_rs is null).
  std::unique_ptr<kel::dao::Statement> m_forward;
  // The recordset Update opened to add rows to a table. It keeps every row it added
  // (by key); after kRowsAddedPerRecordset Update opens it afresh, so that a record
  // adding row after row (an import, a sync) does not make it grow without end.
  std::weak_ptr<kel::dao::Recordset> m_addingRs;
  long m_rowsAdded = 0;  // through m_addingRs
  static constexpr long kRowsAddedPerRecordset = 1024;
  bool m_adding = false;
  mutable const VYXBIND* m_columnsMap = nullptr;
  mutable std::vector<int> m_columns;
  std::shared_ptr<const void> m_columnsOf;  // the recordset columns m_columns holds for
  // The statement Read runs, made for this table and map.
  CString m_readTable;
  const VYXBIND* m_readMap = nullptr;
  CString m_readSql;
  kel::dao::PreparedText m_readText;  // where the database keeps m_readSql translated
};

}  // namespace QelDataMan
