/*
 * Serves fixed-size records of one file by three paths: a read-only mapping, blocks cached in
 * memory, or positioned reads and writes when a block can't be cached. Read tries them in that
 * order; Write changes a cached block and marks the record dirty, and Flush later writes the dirty
 * runs to the file. A failed allocation switches caching off until the next Open or Truncate,
 * while blocks already loaded go on serving. Write returns nothing, so a failed or refused direct
 * write is remembered in m_writeFailed and reported by Flush, Sync or Close.
 */
#include "RecordFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "ZDCommon.h"
#include "ZDException.h"

namespace zendex {

RecordFile::RecordFile(int recordSize) : m_recordSize(recordSize) {}

RecordFile::~RecordFile() {
  // The result of Close is lost here: a caller that must know whether its changes reached the file
  // calls Close itself.
  if (IsOpen()) Close();
}

void RecordFile::RequireOpen() const {
  if (m_fd < 0) throw ZDException(ZDException::CacheOpenState, "Cache Data not opened");
}

namespace {
constexpr size_t kChunkBytes = size_t{2} << 20;
}

void RecordFile::Unmap::operator()(uint8_t* chunk) const { ::munmap(chunk, kChunkBytes); }

// Hands out uninitialised storage that m_ownBlocks or m_chunks keeps owning, or null when memory
// runs out. LoadBlock fills every byte of it.
uint8_t* RecordFile::NewBlockStorage(size_t bytes) {
  // A small file is kept in blocks of its own (a chunk would mostly stay unused):
  // one that was small when opened, until its cache holds as much as a large one
  // (a new index's files grow in the cache).
  const uint64_t opened = static_cast<uint64_t>(m_recordCount) * static_cast<uint64_t>(m_recordSize);
  const uint64_t cached = static_cast<uint64_t>(m_ownBlocks.size()) * bytes;
  // With records of 100 bytes a block takes 1000000 bytes. A new file gets five blocks of its own,
  // since four hold 4000000, still below 4194304; the sixth comes from a chunk. Blocks above
  // 2097152 bytes, so records of 210 bytes or more, never fit a chunk.
  if ((opened < 2 * kChunkBytes && cached < 2 * kChunkBytes) || bytes > kChunkBytes) {
    uint8_t* block = new (std::nothrow) uint8_t[bytes];
    if (!block) return nullptr;
    try {
      m_ownBlocks.emplace_back(block);
    } catch (const std::bad_alloc&) {
      delete[] block;
      return nullptr;
    }
    return block;
  }
  // A block must be contiguous, so what is left at a chunk's end stays unused when the next block
  // doesn't fit: two blocks of 1000000 bytes leave 97152.
  if (m_chunks.empty() || kChunkBytes - m_chunkUsed < bytes) {
    // twice the size mapped, then cut to the aligned middle
    void* raw = ::mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to the next 2 MB boundary. A mapping from 5 MB to 9 MB gives the chunk 6 to 8, and
    // the pieces 5 to 6 and 8 to 9 are unmapped; one that starts on a boundary loses only its
    // tail.
    const uintptr_t aligned = (start + kChunkBytes - 1) & ~(kChunkBytes - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    if (aligned + kChunkBytes < start + 2 * kChunkBytes)
      ::munmap(reinterpret_cast<void*>(aligned + kChunkBytes), start + 2 * kChunkBytes - (aligned + kChunkBytes));
    uint8_t* chunk = reinterpret_cast<uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(chunk, kChunkBytes, MADV_HUGEPAGE);
#endif
    try {
      m_chunks.emplace_back(chunk);
    } catch (const std::bad_alloc&) {
      ::munmap(chunk, kChunkBytes);
      return nullptr;
    }
    m_chunkUsed = 0;
  }
  uint8_t* block = m_chunks.back().get() + m_chunkUsed;
  m_chunkUsed += bytes;
  return block;
}

// Block::data points into m_chunks or m_ownBlocks without owning, so all three are cleared
// together. Changes not yet flushed are lost, which is why Close flushes first.
void RecordFile::DropCache() {
  m_blocks.clear();
  m_chunks.clear();
  m_ownBlocks.clear();
  m_chunkUsed = 0;
  m_caching = true;
}

void RecordFile::Open(const std::string& folder, const std::string& name, bool create, bool lock) {
  if (m_fd >= 0) throw ZDException(ZDException::CacheOpenState, "Cache Data already opened");
  DropCache();
  m_writeFailed = false;
  m_path = JoinPath(folder, name);
  std::string os = OsPath(m_path);
  // The index holds the words of the user's documents: the user's alone, like every
  // data file (a file an older version made readable to others is narrowed).
  int fd = ::open(os.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw ZDException(ZDException::CannotOpenFile, m_path.c_str());
  ::fchmod(fd, 0600);
  if (lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    throw ZDException(ZDException::CannotOpenFile, m_path.c_str());
  }
  // The file is emptied only after the lock was obtained: O_TRUNC in the open call would wipe the
  // records of an opener that holds the lock before this one is refused.
  if (create && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    throw ZDException(ZDException::CannotOpenFile, m_path.c_str());
  }
  // Set last, so that a throw above leaves the object closed and Open can be tried again.
  m_fd = fd;
  RefreshCount();
}

bool RecordFile::LockShared(int waitMs) {
  RequireOpen();
  const int64_t until = CoarseSteadyMs() + waitMs;
  // flock has no time-out of its own, so the lock is polled every 10 ms. The first try comes
  // before the clock is checked: a waitMs of 0 still tries once.
  while (::flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (CoarseSteadyMs() >= until) return false;
    ::usleep(10000);
  }
  RefreshCount();
  return true;
}

void RecordFile::LockExclusive() {
  RequireOpen();
  while (::flock(m_fd, LOCK_EX) != 0)
    if (errno != EINTR) throw ZDException(ZDException::CannotOpenFile, m_path.c_str());
}

void RecordFile::Unlock() {
  if (m_fd >= 0) ::flock(m_fd, LOCK_UN);
}

bool RecordFile::MapForReading(bool populate) {
  RequireOpen();
  // A second call keeps the existing mapping, whatever populate says.
  if (m_map) return true;
  RefreshCount();
  const size_t bytes = static_cast<size_t>(m_recordCount) * static_cast<size_t>(m_recordSize);
  if (bytes == 0) return false;
  void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED | (populate ? MAP_POPULATE : 0), m_fd, 0);
  if (map == MAP_FAILED) return false;
  m_map = static_cast<uint8_t*>(map);
  m_mapBytes = bytes;
  // Records appended after this lie past m_mappedRecords and are read through blocks.
  m_mappedRecords = m_recordCount;
  return true;
}

void RecordFile::EndMapping() {
  if (m_map) ::munmap(m_map, m_mapBytes);
  m_map = nullptr;
  m_mapBytes = 0;
  m_mappedRecords = 0;
}

void RecordFile::RefuseWhenMapped() const {
  if (m_map) throw ZDException(ZDException::CacheOpenState, "Cache Data opened for reading");
}

// Only whole records count: 1050 bytes with records of 100 give 10. A closed file, or one that
// can't be measured, counts as empty.
void RecordFile::RefreshCount() {
  struct stat st {};
  if (m_fd >= 0 && ::fstat(m_fd, &st) == 0)
    m_recordCount = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) / static_cast<uint64_t>(m_recordSize));
  else
    m_recordCount = 0;
}

bool RecordFile::Close() {
  if (m_fd < 0) return true;
  // Needs the descriptor, so it runs first. The file is closed even when this fails, and changes
  // still cached are then dropped: the returned false is the only sign.
  bool ok = Flush();
  EndMapping();
  ::close(m_fd);  // releases the lock
  m_fd = -1;
  m_recordCount = 0;
  DropCache();
  return ok;
}

void RecordFile::Truncate() {
  RequireOpen();
  RefuseWhenMapped();
  DropCache();
  // A refusal by BeforeWrite skips ftruncate and counts as a failure. Success also clears an
  // earlier failure, as the records it concerned are gone.
  m_writeFailed = !BeforeWrite() || ::ftruncate(m_fd, 0) != 0;
  m_recordCount = 0;
}

bool RecordFile::Sync() {
  if (m_fd < 0) return true;
  bool ok = Flush();
  // Runs even after a failed Flush, so that what did get written becomes durable.
  if (::fdatasync(m_fd) != 0) ok = false;
  return ok;
}

RecordFile::Block* RecordFile::LoadBlock(uint32_t b) {
  if (b < m_blocks.size() && m_blocks[b].data) return &m_blocks[b];
  if (!m_caching) return nullptr;
  const size_t bytes = static_cast<size_t>(kBlockRecords) * static_cast<size_t>(m_recordSize);
  Block block;
  block.data = NewBlockStorage(bytes);
  if (!block.data) {
    m_caching = false;  // direct reads and writes until the next open
    return nullptr;
  }
  try {
    // 10000 / 64 + 1 makes 157 words; record 9999 of a block is bit 15 of word 156.
    block.dirty.assign(kBlockRecords / 64 + 1, 0);
    // Growing moves the Block entries but not the bytes they point to: pointers from Peek stay
    // valid, while a Block pointer must not be kept across another LoadBlock.
    if (m_blocks.size() <= b) m_blocks.resize(static_cast<size_t>(b) + 1);
  } catch (const std::bad_alloc&) {
    // The storage just taken stays with its owner list until DropCache.
    m_caching = false;
    return nullptr;
  }
  size_t got = 0;
  const off_t offset = static_cast<off_t>(b) * static_cast<off_t>(bytes);
  while (got < bytes) {
    ssize_t r = ::pread(m_fd, block.data + got, bytes - got, offset + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  std::memset(block.data + got, 0, bytes - got);  // past the end reads as zero
  m_blocks[b] = std::move(block);
  return &m_blocks[b];
}

void RecordFile::ReadDirect(uint32_t n, uint8_t* record) {
  // The count lags behind cached appends, so it is brought up to date before the record is taken
  // as past the end and returned as zeros.
  if (n >= m_recordCount) {
    Flush();
    RefreshCount();
  }
  std::memset(record, 0, static_cast<size_t>(m_recordSize));
  if (n >= m_recordCount) return;
  const off_t offset = static_cast<off_t>(n) * m_recordSize;
  size_t got = 0;
  while (got < static_cast<size_t>(m_recordSize)) {
    ssize_t r = ::pread(m_fd, record + got, static_cast<size_t>(m_recordSize) - got, offset + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
}

void RecordFile::WriteDirect(uint32_t n, const uint8_t* record) {
  const bool beyond = n >= m_recordCount;
  if (beyond) Flush();
  if (!BeforeWrite()) {
    m_writeFailed = true;
    return;
  }
  const off_t offset = static_cast<off_t>(n) * m_recordSize;
  if (!WriteAllAt(m_fd, record, static_cast<size_t>(m_recordSize), offset)) m_writeFailed = true;
  // A write inside the file leaves its size alone and needs no new measurement.
  if (beyond) RefreshCount();
}

const uint8_t* RecordFile::PeekSlow(uint32_t n) {
  RequireOpen();
  Block* block = LoadBlock(n / kBlockRecords);
  if (!block) return nullptr;
  return block->data + static_cast<size_t>(n % kBlockRecords) * static_cast<size_t>(m_recordSize);
}

uint8_t* RecordFile::PeekForWrite(uint32_t n) {
  RequireOpen();
  RefuseWhenMapped();
  Block* block = LoadBlock(n / kBlockRecords);
  if (!block) return nullptr;
  const uint32_t i = n % kBlockRecords;
  // Record 10130 is record 130 of block 1: word 2, bit 2. The mark is set when the pointer is
  // handed out and cleared by Flush, so a change made after a Flush needs a new PeekForWrite.
  block->dirty[i / 64] |= uint64_t{1} << (i % 64);
  block->anyDirty = true;
  return block->data + static_cast<size_t>(i) * static_cast<size_t>(m_recordSize);
}

void RecordFile::Read(uint32_t n, uint8_t* record) {
  RequireOpen();
  // m_mappedRecords is 0 without a mapping, so this test alone covers both cases.
  if (n < m_mappedRecords) {
    std::memcpy(record, m_map + static_cast<size_t>(n) * m_recordSize, static_cast<size_t>(m_recordSize));
    return;
  }
  const uint32_t b = n / kBlockRecords;
  if (Block* block = LoadBlock(b)) {
    std::memcpy(record, block->data + static_cast<size_t>(n % kBlockRecords) * m_recordSize,
                static_cast<size_t>(m_recordSize));
    return;
  }
  // a block that was loaded before caching was switched off stays usable
  ReadDirect(n, record);
}

void RecordFile::Write(uint32_t n, const uint8_t* record) {
  RequireOpen();
  RefuseWhenMapped();
  const uint32_t b = n / kBlockRecords;
  if (Block* block = LoadBlock(b)) {
    const uint32_t i = n % kBlockRecords;
    std::memcpy(block->data + static_cast<size_t>(i) * m_recordSize, record, static_cast<size_t>(m_recordSize));
    block->dirty[i / 64] |= uint64_t{1} << (i % 64);
    block->anyDirty = true;
    return;
  }
  WriteDirect(n, record);
}

bool RecordFile::WriteBack(Block& block, uint32_t b) {
  bool ok = true;
  const size_t rs = static_cast<size_t>(m_recordSize);
  uint32_t i = 0;
  while (i < kBlockRecords) {
    if (!(block.dirty[i / 64] >> (i % 64) & 1)) {
      // skip clean words quickly
      if (i % 64 == 0 && block.dirty[i / 64] == 0) {
        i += 64;
        continue;
      }
      ++i;
      continue;
    }
    // With records 3, 4, 5 and 9 changed, j stops at 6 and three records go out in one write; the
    // scan then goes on from 6 and writes 9 by itself.
    uint32_t j = i;
    while (j < kBlockRecords && (block.dirty[j / 64] >> (j % 64) & 1)) ++j;
    // one positioned write for each run of changed records
    const off_t offset = (static_cast<off_t>(b) * kBlockRecords + i) * static_cast<off_t>(rs);
    if (!WriteAllAt(m_fd, block.data + static_cast<size_t>(i) * rs, static_cast<size_t>(j - i) * rs, offset))
      ok = false;
    i = j;
  }
  std::fill(block.dirty.begin(), block.dirty.end(), 0);
  block.anyDirty = false;
  return ok;
}

bool RecordFile::Flush() {
  if (m_fd < 0) return true;
  // Starting from the remembered failure makes it stick: each later Flush reports false until Open
  // or Truncate resets it.
  bool ok = !m_writeFailed;
  bool allowed = false;
  for (uint32_t b = 0; b < m_blocks.size(); ++b) {
    Block& block = m_blocks[b];
    if (!block.data || !block.anyDirty) continue;
    // Asked once per Flush, and only when a changed block turns up, so a Flush with nothing to
    // write doesn't call the owner.
    if (!allowed && !BeforeWrite()) return false;  // refused: the changes stay cached
    allowed = true;
    if (!WriteBack(block, b)) ok = false;
  }
  m_writeFailed = !ok;
  return ok;
}

}  // namespace zendex
