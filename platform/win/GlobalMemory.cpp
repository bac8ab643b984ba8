/*
 * Keeps global memory blocks in a process-wide table keyed by handle and offers COM streams that
 * read and write such a block. The Global functions look the handle up under one mutex, so an
 * unknown handle ends in ERROR_INVALID_HANDLE. The streams hold no pointer into the block: they go
 * through GlobalSize, GlobalReAlloc, GlobalLock and GlobalUnlock for each transfer, and so follow
 * a block that has moved or changed size. Clones share the block but keep separate positions.
 */
#include "platform/win/GlobalMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/com/ComObject.h"

namespace {

struct Block {
  bool fixed = false;
  // The memory is held apart from this record, so a movable block can get a new address while its
  // handle, the record's address, stays the same.
  unsigned char* data = nullptr;
  SIZE_T size = 0;
  // Counts locks of movable blocks; it stays 0 for a fixed block.
  int locks = 0;
};

// Every live block by its handle (the memory of a fixed block, the record of a
// movable one), so that a stale or foreign handle is recognised, not followed.
std::mutex g_lock;
// The map is allocated once and never destroyed, so a block can still be freed while other statics
// are being torn down. Callers hold g_lock.
std::unordered_map<HGLOBAL, Block*>& Blocks() {
  static auto* blocks = new std::unordered_map<HGLOBAL, Block*>();
  return *blocks;
}

// The caller must hold g_lock for as long as it uses the result, since GlobalFree may delete the
// record once the lock is free.
Block* Find(HGLOBAL h) {
  auto it = Blocks().find(h);
  return it == Blocks().end() ? nullptr : it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  auto block = std::make_unique<Block>();
  block->fixed = (flags & GMEM_MOVEABLE) == 0;
  // One byte at least, so that every block has an address of its own.
  block->data = static_cast<unsigned char*>((flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                                                   : std::malloc(bytes ? bytes : 1));
  if (!block->data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Records the size asked for, so a block of 0 bytes reports 0 although one byte was allocated.
  block->size = bytes;
  HGLOBAL h = block->fixed ? static_cast<HGLOBAL>(block->data) : static_cast<HGLOBAL>(block.get());
  std::lock_guard<std::mutex> guard(g_lock);
  Blocks()[h] = block.release();
  return h;
}

LPVOID GlobalLock(HGLOBAL h) {
  std::lock_guard<std::mutex> guard(g_lock);
  Block* b = Find(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!b->fixed) ++b->locks;
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL h) {
  std::lock_guard<std::mutex> guard(g_lock);
  Block* b = Find(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (b->fixed) {
    SetLastError(ERROR_SUCCESS);
    return FALSE;
  }
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // With two locks held, the first unlock returns TRUE and the second FALSE; ERROR_SUCCESS then
  // tells that FALSE from a failure.
  if (--b->locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  Block* b = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    b = Find(h);
    if (!b) {
      SetLastError(ERROR_INVALID_HANDLE);
      return h;
    }
    // Once the entry is gone under the lock, a second GlobalFree of the handle finds nothing, so
    // the memory can be released outside the lock.
    Blocks().erase(h);
  }
  std::free(b->data);
  delete b;
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL h) {
  std::lock_guard<std::mutex> guard(g_lock);
  Block* b = Find(h);
  if (!b) SetLastError(ERROR_INVALID_HANDLE);
  return b ? b->size : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
  std::lock_guard<std::mutex> guard(g_lock);
  Block* b = Find(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Growing a fixed block could move it and so change its handle, and moving a locked block would
  // break the pointers GlobalLock gave out. Both are refused, even where the new size would have
  // fitted in place.
  if (b->fixed ? bytes > b->size : b->locks > 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!b->fixed) {
    auto* data = static_cast<unsigned char*>(std::realloc(b->data, bytes ? bytes : 1));
    if (!data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // Stored only after realloc succeeds; on failure the old memory is still valid and still
    // belongs to the block.
    b->data = data;
  }
  // Must run before the size is updated, as the old size marks where the new bytes begin: growing
  // from 100 to 130 clears bytes 100 to 129.
  if (bytes > b->size && (flags & GMEM_ZEROINIT)) std::memset(b->data + b->size, 0, bytes - b->size);
  b->size = bytes;
  return h;
}

// ---- Streams over blocks ------------------------------------------------------------

namespace {

// The block under one or more streams (clones share it).
struct SharedBlock {
  // Freed by the last stream to let go of the shared_ptr, and only with deleteOnRelease; otherwise
  // the handle outlives the streams.
  HGLOBAL block;
  bool deleteOnRelease;
  ~SharedBlock() {
    if (deleteOnRelease) GlobalFree(block);
  }
};

// Private to this implementation: a stream that answers to it is taken to be an HGlobalStream.
const IID kIID_HGlobalStream = {0x4B2E5A1D, 0x6C0F, 0x4E3B, {0x9A, 0x51, 0x20, 0x7D, 0x1C, 0x33, 0x8E, 0x02}};

class HGlobalStream final : public kel::com::ComObject<IStream> {
 public:
  HGlobalStream(std::shared_ptr<SharedBlock> block, ULONGLONG position)
      : m_block(std::move(block)), m_pos(position) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Query(riid, ppv, IID_ISequentialStream, IID_IStream, kIID_HGlobalStream);
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    SIZE_T size = GlobalSize(m_block->block);
    // A read across the end is cut short and still succeeds: at position 90 of 100 bytes, a
    // request for 32 gives 10. At or past the end it gives 0.
    ULONG n = m_pos >= size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(cb, size - m_pos));
    if (n) {
      auto* data = static_cast<unsigned char*>(GlobalLock(m_block->block));
      if (!data) return E_HANDLE;
      std::memcpy(pv, data + m_pos, n);
      GlobalUnlock(m_block->block);
    }
    m_pos += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    SIZE_T size = GlobalSize(m_block->block);
    // Growth has to come before GlobalLock, because a locked block cannot be resized. Writing 10
    // bytes at position 120 of a 100-byte block grows it to 130 and leaves zeros in the gap from
    // 100 to 119. A fixed block, or one locked elsewhere, cannot grow and gives STG_E_MEDIUMFULL.
    if (m_pos + cb > size && !GlobalReAlloc(m_block->block, static_cast<SIZE_T>(m_pos + cb), GMEM_ZEROINIT))
      return STG_E_MEDIUMFULL;
    auto* data = static_cast<unsigned char*>(GlobalLock(m_block->block));
    if (!data) return E_HANDLE;
    std::memcpy(data + m_pos, pv, cb);
    GlobalUnlock(m_block->block);
    m_pos += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(m_pos); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(GlobalSize(m_block->block)); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    // The position may lie past the end; the block does not grow until something is written there.
    m_pos = static_cast<ULONGLONG>(target);
    if (newPos) newPos->QuadPart = m_pos;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    // The position is left alone, so after shrinking it may lie past the end, where reads give 0
    // bytes.
    return GlobalReAlloc(m_block->block, static_cast<SIZE_T>(size.QuadPart), GMEM_ZEROINIT) ? S_OK
                                                                                            : STG_E_MEDIUMFULL;
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override {
    if (!target) return STG_E_INVALIDPOINTER;
    ULONGLONG read = 0, written = 0;
    unsigned char buf[8192];
    HRESULT hr = S_OK;
    // Copies in pieces of up to 8192 bytes, so 20000 bytes go as 8192, 8192 and 3616. Read has
    // unlocked the block before the target writes, so the target may be a stream over the same
    // block and still grow it.
    while (read < cb.QuadPart) {
      ULONG got = 0;
      hr = Read(buf, static_cast<ULONG>(std::min<ULONGLONG>(sizeof buf, cb.QuadPart - read)), &got);
      if (FAILED(hr) || got == 0) break;
      read += got;
      ULONG put = 0;
      hr = target->Write(buf, got, &put);
      written += put;
      if (FAILED(hr)) break;
    }
    if (pcbRead) pcbRead->QuadPart = read;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return FAILED(hr) ? hr : S_OK;
  }

  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = GlobalSize(m_block->block);
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }

  HRESULT Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    *clone = new HGlobalStream(m_block, m_pos);
    return S_OK;
  }

  HGLOBAL Block() const { return m_block->block; }

 private:
  ~HGlobalStream() override = default;
  std::shared_ptr<SharedBlock> m_block;
  ULONGLONG m_pos;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  if (!block) {
    block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!block) return E_OUTOFMEMORY;
  } else if (GlobalLock(block) == nullptr) {
    // The lock serves to test the handle; the unlock below takes the count back to what it was.
    return E_INVALIDARG;
  } else {
    GlobalUnlock(block);
  }
  std::shared_ptr<SharedBlock> shared(new SharedBlock{block, deleteOnRelease != FALSE});
  *stream = new HGlobalStream(std::move(shared), 0);
  return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block) {
  if (!stream || !block) return E_INVALIDARG;
  *block = nullptr;
  void* p = nullptr;
  if (FAILED(stream->QueryInterface(kIID_HGlobalStream, &p)) || !p) return E_INVALIDARG;
  // Goes back through IStream, the pointer type the query is expected to give for this IID, before
  // casting down to the class.
  auto* s = static_cast<HGlobalStream*>(static_cast<IStream*>(p));
  *block = s->Block();
  // Gives back the reference QueryInterface added. The caller gets the bare handle, which the last
  // stream still frees if it was made with deleteOnRelease.
  s->Release();
  return S_OK;
}
