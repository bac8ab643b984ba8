// One open file of fixed-size records with a block cache. Records are read and
// written one at a time; the cache holds blocks of 10000 records, loaded on first
// touch, and writes them back at Flush. Records beyond the end of the file read as
// zero bytes.
//
// Each opener has its own lock on the file (flock, which is kept per open file, so
// two objects of one process exclude each other as two processes do). By default
// Open takes it exclusive without waiting: a second such opener is refused. An
// opener that asks for no lock at open takes it later as it needs: shared
// (LockShared) to read a file that no writer changes meanwhile, exclusive
// (LockExclusive) to change it while no reader reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zendex {

class RecordFile {
 public:
  static constexpr uint32_t kBlockRecords = 10000;

  explicit RecordFile(int recordSize);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens (creating when missing) the file folder + name; create empties it.
  // Throws ZDException 3 when already open, 4 with the path when it cannot be
  // opened or (lock set) another opener holds its lock.
  void Open(const std::string& folder, const std::string& name, bool create, bool lock = true);
  // Takes the lock shared, trying for up to waitMs: false when an opener kept it
  // exclusive that long. Then the record count is measured again.
  bool LockShared(int waitMs);
  // Takes the lock exclusive, waiting while others hold it shared; ZDException 4
  // when the lock can't be had.
  void LockExclusive();
  // Gives the lock up (closing the file does too).
  void Unlock();
  // Called before anything is written to the file (changed records written back,
  // a direct write, emptying it): false refuses the write, which then counts as
  // failed. Lets an owner take its lock and mark the files as being written.
  void SetBeforeWrite(std::function<bool()> beforeWrite) { m_beforeWrite = std::move(beforeWrite); }
  // Maps the records the open file holds into memory for reading, so that Peek
  // hands out the system's own cached pages of the file: nothing is read into
  // fresh memory (which the system first clears) and copied. For an object that
  // only reads while it holds the file's lock (a query). False when the file is
  // empty or can't be mapped: Peek then goes on loading blocks. Writing, Truncate
  // and PeekForWrite refuse a mapped file (ZDException 3); Close ends the mapping.
  // With populate, the system's cached pages of the file are entered in the
  // mapping at once (one call, where a fault on each page first read costs far more
  // for a file that is read all over, such as the word tree).
  bool MapForReading(bool populate = false);
  bool IsMapped() const { return m_map != nullptr; }
  // The mapped records' bytes and their number (null and 0 when not mapped).
  const uint8_t* Mapped(uint32_t* records) const {
    *records = m_map ? m_mappedRecords : 0;
    return m_map;
  }
  // Flushes and closes; false when writing back failed.
  bool Close();
  bool IsOpen() const { return m_fd >= 0; }
  // Writes every changed record back; false when a write failed.
  bool Flush();
  // Empties the file (keeps it open and locked) and drops the cache.
  void Truncate();
  // Flushes and makes the file's data durable.
  bool Sync();

  void Read(uint32_t n, uint8_t* record);
  void Write(uint32_t n, const uint8_t* record);
  // The cached bytes of record n (its block loaded when needed), or null when the
  // record can't be cached; the pointer stays valid until the next open, truncate
  // or close. Throws ZDException 3 when the file is not open.
  const uint8_t* Peek(uint32_t n) {
    if (n < m_mappedRecords) return m_map + static_cast<size_t>(n) * static_cast<size_t>(m_recordSize);
    const uint32_t b = n / kBlockRecords;
    if (b < m_blocks.size() && m_blocks[b].data)
      return m_blocks[b].data + static_cast<size_t>(n % kBlockRecords) * static_cast<size_t>(m_recordSize);
    return PeekSlow(n);
  }
  // The same for changing the record in place: it is marked as changed. Null when
  // the record can't be cached (then Read and Write it).
  uint8_t* PeekForWrite(uint32_t n);
  // Whole records in the file as last measured (lags behind cached appends).
  uint32_t RecordCount() const { return m_recordCount; }
  int RecordSize() const { return m_recordSize; }
  const std::string& Path() const { return m_path; }

 private:
  struct Block {
    uint8_t* data = nullptr;  // in m_chunks
    std::vector<uint64_t> dirty;  // one bit per record
    bool anyDirty = false;
  };
  Block* LoadBlock(uint32_t b);
  const uint8_t* PeekSlow(uint32_t n);
  void RequireOpen() const;
  void RefreshCount();
  void ReadDirect(uint32_t n, uint8_t* record);
  void WriteDirect(uint32_t n, const uint8_t* record);
  bool WriteBack(Block& block, uint32_t b);
  void DropCache();
  void EndMapping();
  void RefuseWhenMapped() const;
  bool BeforeWrite() { return !m_beforeWrite || m_beforeWrite(); }

  int m_recordSize;
  std::function<bool()> m_beforeWrite;
  int m_fd = -1;
  uint32_t m_recordCount = 0;
  bool m_caching = true;
  bool m_writeFailed = false;
  std::vector<Block> m_blocks;
  // The blocks' storage, freed with the cache: for a file of 4 MB or more (when opened,
  // or once its cache holds that much), chunks of 2 MB on 2 MB boundaries that the
  // system may back with huge pages, so that walks over records scattered across
  // many blocks take few address translations and a new index's growing files take
  // one page fault per 2 MB; for a smaller one, an allocation a block.
  struct Unmap {
    void operator()(uint8_t* chunk) const;
  };
  uint8_t* NewBlockStorage(size_t bytes);
  std::vector<std::unique_ptr<uint8_t, Unmap>> m_chunks;
  std::vector<std::unique_ptr<uint8_t[]>> m_ownBlocks;
  size_t m_chunkUsed = 0;
  std::string m_path;
  // The whole file mapped for reading (MapForReading): its records at the time.
  uint8_t* m_map = nullptr;
  size_t m_mapBytes = 0;
  uint32_t m_mappedRecords = 0;
};

}  // namespace zendex
