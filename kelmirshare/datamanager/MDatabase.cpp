/*
 * Opens and closes the engine, workspace and database file, and keeps two caches for the records
 * working on it. Login loads the engine on demand and retries the opening; Logout closes in the
 * reverse order and drops the row images. A row image is found by the row's address but accepted
 * only if life number, map and key agree too, so a new object at an old address never inherits
 * one. Column lists are keyed by recordset shape and map.
 */
#include "kelmirshare/datamanager/MDatabase.h"

#include <atomic>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/foundation/File.h"
#include "platform/kernel/Kernel.h"

namespace QelDataMan {

using kel::dao::DaoError;

MDatabase::~MDatabase() { CloseEngine(); }

// Numbers start at 1, so the 0 of a fresh RowImage belongs to no row. Relaxed order is enough,
// since the numbers only have to differ.
uint64_t MRowLife::NewLife() noexcept {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void MDatabase::LoadDBEngine() {
  if (m_engine) return;
  try {
    auto engine = std::make_shared<kel::dao::DBEngine>();
    engine->SetOption(kel::dao::dbFlushTransactionTimeout, kel::dao::Value::Long(0));
    engine->SetOption(kel::dao::dbPageTimeout, kel::dao::Value::Long(0));
    // Kept only once both options are set: after a failure m_engine stays null and the next call
    // starts afresh.
    m_engine = std::move(engine);
  } catch (const DaoError& e) {
    ThrowDataMan(12001, e);
  } catch (const std::bad_alloc&) {
    ThrowDataMan(12001);
  }
}

void MDatabase::OpenOnce(const char16_t* path, const char16_t* user, const char16_t* password) {
  LoadDBEngine();
  try {
    CString name = user && *user ? CString(user) : CString(u"Admin");
    m_workspace = m_engine->CreateWorkspace(CString(), name, CString(password ? password : u""));
    const bool fileReadOnly = CFile(path).IsReadOnly();
    m_readOnly = fileReadOnly || m_keepReadOnly;
    // A file marked read-only is opened exclusively; KeepReadOnly alone still opens it shared,
    // though without writing.
    m_database = m_workspace->OpenDatabase(path, fileReadOnly ? kel::dao::dbExclusive : kel::dao::dbShared, m_readOnly);
    // The engine also opens read-only a file whose header forbids writing.
    m_readOnly = m_database->ReadOnly();
  } catch (const DaoError& e) {
    ThrowDataMan(12004, e, path);
  }
}

void MDatabase::Login(const char16_t* path, const char16_t* user, const char16_t* password) {
  const int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    try {
      OpenOnce(path, user, password);
      return;
    } catch (const QelErrDataMan&) {
      // Only QelErrDataMan leads to another attempt, which includes a failed engine load; other
      // exceptions leave at once. The pauses add up to 5 seconds, during which the calling thread
      // sleeps.
      if (attempt >= kAttempts) throw;
      Sleep(static_cast<DWORD>(500 * attempt));
    }
  }
}

const MDatabase::RowImage* MDatabase::FindRowImage(const MBoundRow* row, const VYXBIND* map, LONG key) const {
  auto it = m_rowImages.find(row);
  if (it == m_rowImages.end() || it->second.life != row->Life() || it->second.map != map || it->second.key != key)
    return nullptr;
  return &it->second;
}

void MDatabase::SetRowImage(const MBoundRow* row, const VYXBIND* map, LONG key, std::vector<kel::dao::Value> columns) const {
  RowImageColumns(row, map, key) = std::move(columns);
}

std::vector<kel::dao::Value>& MDatabase::RowImageColumns(const MBoundRow* row, const VYXBIND* map, LONG key) const {
  // Only a row without an entry can make the map grow, so replacing an existing image drops
  // nothing.
  if (m_rowImages.size() >= kMaxRowImages && m_rowImages.find(row) == m_rowImages.end()) {
    // Drop the older half.
    const uint64_t keepFrom = m_rowImageSerial - kMaxRowImages / 2;
    // With the serial at 10000, keepFrom is 7952 and at most 2049 images stay. Each write of an
    // image renews its serial, so rows rewritten recently survive.
    for (auto it = m_rowImages.begin(); it != m_rowImages.end();)
      it = it->second.serial < keepFrom ? m_rowImages.erase(it) : std::next(it);
  }
  RowImage& image = m_rowImages[row];
  image.life = row->Life();
  image.map = map;
  image.key = key;
  image.serial = ++m_rowImageSerial;
  // The vector still holds the row's previous columns, if there were any; the caller has to
  // replace them.
  return image.columns;
}

const std::vector<int>* MDatabase::FindColumnList(const std::shared_ptr<const void>& shape,
                                                   const VYXBIND* map) const {
  if (!shape) return nullptr;
  const auto found = m_columnLists.find({shape.get(), map});
  return found == m_columnLists.end() ? nullptr : &found->second.columns;
}

void MDatabase::KeepColumnList(const std::shared_ptr<const void>& shape, const VYXBIND* map,
                               const std::vector<int>& columns) const {
  if (!shape) return;
  // The whole cache is emptied when full, so a pointer from FindColumnList must not be used after
  // a later call of this method.
  if (m_columnLists.size() >= kMaxColumnLists) m_columnLists.clear();
  m_columnLists[{shape.get(), map}] = ColumnList{shape, columns};
}

void MDatabase::CopyRowImage(const MBoundRow* from, const MBoundRow* to) const {
  if (from == to) return;
  auto it = m_rowImages.find(from);
  // Without a valid source image the target's own must go as well, or it would describe values the
  // copy has overwritten.
  if (it == m_rowImages.end() || it->second.life != from->Life()) {
    ForgetRowImage(to);
    return;
  }
  if (m_rowImages.size() < kMaxRowImages || m_rowImages.count(to)) {
    // Nothing is dropped on the way, so the source stays where it is (an insertion
    // moves no element) and its columns are copied into the target's own storage.
    const RowImage& source = it->second;
    RowImageColumns(to, source.map, source.key) = source.columns;
    return;
  }
  // Copied out first, because making room for the target may erase the source's entry.
  RowImage image = it->second;
  SetRowImage(to, image.map, image.key, std::move(image.columns));
}

void MDatabase::MoveRowImage(const MBoundRow* from, const MBoundRow* to) const noexcept {
  if (from == to) return;
  // Taken out before the target's entry is erased, so the key is free when the node is inserted
  // again. Erasing comes before the test for an empty node, so the target loses its old image in
  // either case.
  auto image = m_rowImages.extract(from);
  m_rowImages.erase(to);
  if (image.empty() || image.mapped().life != from->Life()) return;
  // The map holds one entry fewer than before the move: putting the entry back
  // allocates nothing.
  image.key() = to;
  // The entry takes the target's life number, otherwise FindRowImage would refuse it at the new
  // address.
  image.mapped().life = to->Life();
  m_rowImages.insert(std::move(image));
}

void MDatabase::ForgetRowImage(const MBoundRow* row) const { m_rowImages.erase(row); }

void MDatabase::Logout() {
  // Closed now, even while records still refer to it: the file is free afterwards
  // (for compaction or a move), and what still refers to it fails as DAO's objects
  // of a closed database do.
  if (m_database) m_database->Close();
  m_database.reset();
  // Images describe rows as this database held them; kept past a new login, they could make an
  // update skip columns that differ there.
  m_rowImages.clear();
  m_workspace.reset();
}

void MDatabase::CloseEngine() {
  Logout();
  m_engine.reset();
}

CString MDatabase::GetName() const {
  if (!m_database) return CString();
  try {
    return m_database->Name();
  } catch (const DaoError& e) {
    ThrowDataMan(12000, e);
  }
}

bool MDatabase::CompactDatabase(const char16_t* source, const char16_t* destination) {
  // Needs LoadDBEngine or Login beforehand; the engine is not loaded here.
  if (!m_engine) return false;
  try {
    m_engine->CompactDatabase(source, destination);
  } catch (const DaoError& e) {
    ThrowDataMan(12000, e);
  }
  return true;
}

}  // namespace QelDataMan
