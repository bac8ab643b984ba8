// The one link between a data manager and the database engine: loads the engine,
// opens the database file of all themes through a workspace of its own (five
// attempts), tells whether the file was opened read-only, compacts closed files and
// closes file and engine again. Every recordset is opened on the database an
// MDatabase holds. Failures leave as QelErrDataMan with the engine's COM error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kelmirshare/datamanager/DataManDefs.h"
#include "platform/dao/Dao.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MDatabase {
 public:
  MDatabase() = default;
  ~MDatabase();
  MDatabase(const MDatabase&) = delete;
  MDatabase& operator=(const MDatabase&) = delete;

  // Loads the engine once; 12001 on failure.
  void LoadDBEngine();
  // Opens the file (user "Admin" when none is given); 12004 (or 12001) after the
  // fifth failed attempt, with 500, 1000, 1500 and 2000 ms pauses between attempts.
  void Login(const char16_t* path, const char16_t* user = nullptr, const char16_t* password = nullptr);
  // Releases the database, then the workspace; the engine stays loaded.
  void Logout();
  // Releases the database, the workspace and the engine.
  void CloseEngine();

  bool IsOpened() const { return m_database != nullptr; }
  bool IsReadOnly() const { return m_readOnly; }
  // Every later opening is read-only, whatever the file allows: the engine refuses
  // each write.
  void KeepReadOnly() { m_keepReadOnly = true; }
  // The open database's full path; empty when none is open.
  CString GetName() const;
  // Compacts the closed file source into the new file destination. False without a
  // loaded engine; 12000 when the engine fails.
  bool CompactDatabase(const char16_t* source, const char16_t* destination);

  // The layer's objects, for recordsets and transactions. Holders of a recordset
  // keep the database alive with their own reference.
  const std::shared_ptr<kel::dao::Database>& GetDatabase() const { return m_database; }
  const std::shared_ptr<kel::dao::DBEngine>& GetEngine() const { return m_engine; }

  // How a binder row looked when it last agreed with the database (read, or
  // stored): per map entry the value BindPut writes for it (Empty for entries it
  // skips), kept by the row's address for the records of this database, and taken
  // only by the object it was made for (its life number). Texts are
  // shared with the row, so keeping them costs a reference, not a copy. A later
  // MRecord::Update of the row writes only the columns whose value changed. The
  // newest kMaxRowImages rows are kept.
  struct RowImage {
    uint64_t life = 0;
    const VYXBIND* map = nullptr;
    LONG key = 0;
    std::vector<kel::dao::Value> columns;
    uint64_t serial = 0;
  };
  static constexpr size_t kMaxRowImages = 4096;
  // The image of the row at that address when it is of that map and key; null otherwise.
  const RowImage* FindRowImage(const MBoundRow* row, const VYXBIND* map, LONG key) const;
  void SetRowImage(const MBoundRow* row, const VYXBIND* map, LONG key, std::vector<kel::dao::Value> columns) const;
  // The columns of the row's image, now of that map and key, to be filled in place
  // (their storage is reused from the row's last image).
  std::vector<kel::dao::Value>& RowImageColumns(const MBoundRow* row, const VYXBIND* map, LONG key) const;
  // A copy of a row takes the image of its source.
  void CopyRowImage(const MBoundRow* from, const MBoundRow* to) const;
  // A row moved to another address takes its image along: kept under the new
  // address (the entry itself, nothing copied), none left under the old one. A
  // row without an image leaves none at the new address either.
  void MoveRowImage(const MBoundRow* from, const MBoundRow* to) const noexcept;
  void ForgetRowImage(const MBoundRow* row) const;
  void ForgetRowImages() const { m_rowImages.clear(); }

  // Where each column of a map stands in recordsets of one shape (the recordsets'
  // ColumnsIdentity), found by name once for the records that open such recordsets
  // one after another (a record per row read or written). At most kMaxColumnLists
  // are kept; each keeps its shape, so that no other shape takes its address.
  const std::vector<int>* FindColumnList(const std::shared_ptr<const void>& shape, const VYXBIND* map) const;
  void KeepColumnList(const std::shared_ptr<const void>& shape, const VYXBIND* map, const std::vector<int>& columns) const;
  static constexpr size_t kMaxColumnLists = 512;

 private:
  void OpenOnce(const char16_t* path, const char16_t* user, const char16_t* password);

  std::shared_ptr<kel::dao::Workspace> m_workspace;
  std::shared_ptr<kel::dao::Database> m_database;
  std::shared_ptr<kel::dao::DBEngine> m_engine;
  bool m_readOnly = false;
  bool m_keepReadOnly = false;
  mutable std::unordered_map<const MBoundRow*, RowImage> m_rowImages;
  mutable uint64_t m_rowImageSerial = 0;
  struct ColumnList {
    std::shared_ptr<const void> shape;
    std::vector<int> columns;
  };
  mutable std::map<std::pair<const void*, const VYXBIND*>, ColumnList> m_columnLists;
};

}  // namespace QelDataMan
