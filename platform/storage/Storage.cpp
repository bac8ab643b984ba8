/*
 * Offers compound files as COM storage and stream objects, with one family of classes for writing
 * and another for reading. StgCreateDocfile builds a CreatedDoc whose Node tree the MemStorage and
 * MemStream objects edit in memory, and Flush serializes that tree over the file. StgOpenStorage
 * locks a file and hands it to a Reader, which ReaderStorage and ReaderStream query by entry id.
 * The objects of one file share its document through shared_ptr, so the descriptor and its lock
 * last until the final release. The document's open set keeps an element from having two live
 * objects at once.
 */
#include "platform/storage/Storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/paths/PathText.h"
#include "platform/storage/CompoundReader.h"
#include "platform/storage/CompoundWriter.h"
#include "platform/text/CString.h"
#include "platform/text/Codec.h"

const IID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

using kel::cfb::CompareNames;
using kel::cfb::EntryType;
using kel::cfb::Node;
using kel::cfb::Reader;

constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;
constexpr uint64_t kMaxStreamSize = 0x80000000ULL;  // what a 512-byte-sector file can hold

DWORD Access(DWORD mode) { return mode & kAccessMask; }
bool CanWrite(DWORD mode) { return Access(mode) == STGM_WRITE || Access(mode) == STGM_READWRITE; }
bool CanRead(DWORD mode) { return Access(mode) != STGM_WRITE; }
// The access bits can also hold 3, which names no access mode and is refused by the range test. A
// share field of zero is accepted here, so a root may be opened without a share mode; combinations
// such as 0x50 are refused.
bool ValidMode(DWORD mode) {
  const DWORD share = mode & kShareMask;
  return Access(mode) <= STGM_READWRITE && (share == 0 || share == STGM_SHARE_EXCLUSIVE ||
                                            share == STGM_SHARE_DENY_READ || share == STGM_SHARE_DENY_WRITE ||
                                            share == STGM_SHARE_DENY_NONE);
}
// Elements inside a storage are opened exclusively, as the platform demands.
HRESULT CheckElementMode(DWORD mode) {
  // A zero share field passes ValidMode but fails here, so callers must spell out
  // STGM_SHARE_EXCLUSIVE for each stream or storage they create or open inside a file.
  if (!ValidMode(mode) || (mode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  if (mode & (STGM_TRANSACTED | STGM_CONVERT | STGM_DELETEONRELEASE)) return STG_E_INVALIDFLAG;
  return S_OK;
}

// Shared by the four Stat methods. Clearing the structure first leaves the three times and the
// lock field zero, and pwcsName null when STATFLAG_NONAME is set. A failed name allocation returns
// before the other fields are filled.
HRESULT FillStat(STATSTG* st, DWORD flag, std::u16string_view name, DWORD type, uint64_t size, DWORD mode,
                 const GUID& clsid, DWORD stateBits) {
  if (!st) return STG_E_INVALIDPOINTER;
  std::memset(st, 0, sizeof *st);
  if (!(flag & STATFLAG_NONAME)) {
    st->pwcsName = kel::com::TaskString(name);
    if (!st->pwcsName) return STG_E_INSUFFICIENTMEMORY;
  }
  st->type = type;
  st->cbSize.QuadPart = size;
  st->grfMode = mode;
  st->clsid = clsid;
  st->grfStateBits = stateBits;
  return S_OK;
}

// Turns a seek request into an absolute position and writes out only on success, so a failed seek
// leaves the stream where it was. With size 100, STREAM_SEEK_END and a move of -10 give 90. A
// target below zero is an error, but one beyond the end is allowed: reads there return nothing and
// a write fills the gap.
HRESULT NewPosition(uint64_t pos, uint64_t size, LARGE_INTEGER move, DWORD origin, uint64_t& out) {
  int64_t base;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<int64_t>(pos); break;
    case STREAM_SEEK_END: base = static_cast<int64_t>(size); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  const int64_t target = base + move.QuadPart;
  if (target < 0 || (move.QuadPart > 0 && target < base)) return STG_E_INVALIDFUNCTION;
  out = static_cast<uint64_t>(target);
  return S_OK;
}

// Copies cb bytes from the current position of one stream to another.
HRESULT CopyStream(IStream* from, IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) {
  if (!to) return STG_E_INVALIDPOINTER;
  uint64_t left = cb.QuadPart, read = 0, written = 0;
  HRESULT hr = S_OK;
  uint8_t buf[16384];
  // Works in pieces of at most 16384 bytes, so cb = 40000 takes reads of 16384, 16384 and 7232.
  // Both streams advance through their own positions, as with ordinary Read and Write calls.
  while (left > 0) {
    ULONG got = 0, put = 0;
    hr = from->Read(buf, static_cast<ULONG>(std::min<uint64_t>(left, sizeof buf)), &got);
    // A read of zero bytes is the end of the source and still counts as success, so callers may
    // pass a cb larger than what is left and look at the counts afterwards.
    if (FAILED(hr) || got == 0) break;
    read += got;
    hr = to->Write(buf, got, &put);
    written += put;
    if (FAILED(hr)) break;
    left -= got;
  }
  // The counts are reported on failure too, so the caller can tell how far the copy came.
  if (pcbRead) pcbRead->QuadPart = read;
  if (pcbWritten) pcbWritten->QuadPart = written;
  return FAILED(hr) ? hr : S_OK;
}

using kel::com::ComObject;

// What both kinds of stream share: the position, seeking, copying, and the
// operations compound-file streams do not offer.
class StreamBase : public ComObject<IStream> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Query(riid, ppv, IID_ISequentialStream, IID_IStream);
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    uint64_t pos;
    // Size is asked for on each seek, so STREAM_SEEK_END follows a stream that has grown or shrunk
    // since it was opened.
    HRESULT hr = NewPosition(m_pos, Size(), move, origin, pos);
    if (FAILED(hr)) return hr;
    m_pos = pos;
    if (newPos) newPos->QuadPart = m_pos;
    return S_OK;
  }
  HRESULT CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return CopyStream(this, to, cb, r, w);
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT Clone(IStream** pp) override {
    // The out pointer is cleared even though the call fails, so a caller that releases it
    // regardless does not touch a stale value.
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }

 protected:
  virtual uint64_t Size() const = 0;
  // May lie beyond Size, after a seek past the end or a SetSize that shrinks the stream. Readers
  // must therefore compare it with the size before subtracting.
  uint64_t m_pos = 0;
};

// ---------------------------------------------------------------------------------
// A file being created: its tree lives in memory and is written out as a whole.

struct CreatedDoc {
  int fd = -1;
  std::u16string path;
  std::shared_ptr<Node> root = std::make_shared<Node>();
  // Starts true because a fresh document has never been written. Each change to the tree sets it,
  // and a successful Flush clears it.
  bool dirty = true;
  // Raw pointers serve only as identities. The object that inserts a pointer also holds a
  // shared_ptr to the node and erases the entry in its destructor, so an address cannot be reused
  // while it is listed.
  std::set<const Node*> open;  // elements with a live stream or storage object

  // Serializes the whole tree before touching the file, so a tree that cannot be serialized leaves
  // the old contents in place. The image then overwrites the file from offset 0.
  HRESULT Flush() {
    std::vector<uint8_t> bytes;
    HRESULT hr = kel::cfb::Serialize(*root, 3, bytes);
    if (FAILED(hr)) return hr;
    size_t done = 0;
    // pwrite may store less than asked, so the loop goes on from done. An interrupted call is
    // repeated, and a return of zero is treated as a full disk, since retrying it could loop
    // forever.
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return kel::cfb::ErrorFromErrno(n < 0 ? errno : ENOSPC, true);
      done += static_cast<size_t>(n);
    }
    // Cuts off the tail of a longer earlier image: if the file held 10240 bytes and the new image
    // has 6144, the last 4096 would otherwise remain behind it.
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return kel::cfb::ErrorFromErrno(errno, true);
    // Cleared only after both the write and the truncation succeed, so a failed Commit leaves the
    // document dirty and the destructor tries once more.
    dirty = false;
    return S_OK;
  }
  // Writes what changed since the last Flush. A destructor has no way to return the HRESULT, so a
  // caller that must know whether the data reached the file has to call Commit on the root. A
  // document whose fd is -1 is neither written nor closed.
  ~CreatedDoc() {
    if (fd >= 0) {
      if (dirty) Flush();
      ::close(fd);  // also drops the share lock
    }
  }
};

// Edits the data of one node in place. Nothing is buffered in the stream itself, so a Commit of
// the root includes writes made through streams that are still open.
class MemStream final : public StreamBase {
 public:
  MemStream(std::shared_ptr<CreatedDoc> doc, std::shared_ptr<Node> node, DWORD mode)
      : m_doc(std::move(doc)), m_node(std::move(node)), m_mode(mode) {
    m_doc->open.insert(m_node.get());
  }
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!CanRead(m_mode)) return STG_E_ACCESSDENIED;
    const auto& data = m_node->data;
    // The position is tested against the size first because the subtraction is unsigned and would
    // wrap for a position past the end. With 100 bytes of data, position 90 and cb 20, n is 10; at
    // the end it is 0 and the call still returns S_OK.
    const size_t n = m_pos >= data.size() ? 0 : static_cast<size_t>(std::min<uint64_t>(cb, data.size() - m_pos));
    if (n) std::memcpy(pv, data.data() + m_pos, n);
    m_pos += n;
    if (pcbRead) *pcbRead = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!CanWrite(m_mode)) return STG_E_ACCESSDENIED;
    // Leaves before the resize, so an empty write past the end neither lengthens the stream nor
    // marks the document dirty.
    if (cb == 0) return S_OK;
    if (m_pos + cb > kMaxStreamSize) return STG_E_MEDIUMFULL;
    auto& data = m_node->data;
    // Grows the data to hold the write, with zeros in any gap. With 100 bytes, position 150 and cb
    // 10, the size becomes 160 and bytes 100 to 149 read as zero.
    if (data.size() < m_pos + cb) data.resize(static_cast<size_t>(m_pos + cb));
    std::memcpy(data.data() + m_pos, pv, cb);
    m_pos += cb;
    m_doc->dirty = true;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  // Shrinking drops the tail and growing appends zeros. The position stays put in both cases.
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (!CanWrite(m_mode)) return STG_E_ACCESSDENIED;
    if (size.QuadPart > kMaxStreamSize) return STG_E_MEDIUMFULL;
    m_node->data.resize(static_cast<size_t>(size.QuadPart));
    m_doc->dirty = true;
    return S_OK;
  }
  HRESULT Stat(STATSTG* st, DWORD flag) override {
    return FillStat(st, flag, m_node->name, STGTY_STREAM, m_node->data.size(), m_mode, GUID_NULL, 0);
  }

 private:
  // Private, so outside code cannot delete the stream directly or put it on the stack. Erasing the
  // node here is what allows the element to be opened again.
  ~MemStream() override { m_doc->open.erase(m_node.get()); }
  uint64_t Size() const override { return m_node->data.size(); }
  std::shared_ptr<CreatedDoc> m_doc;
  std::shared_ptr<Node> m_node;
  DWORD m_mode;
};

// Wraps one storage node. The root differs in three ways: it is not entered in the open set, its
// Commit writes the file, and its Stat reports the path in place of the node name.
class MemStorage final : public ComObject<IStorage> {
 public:
  MemStorage(std::shared_ptr<CreatedDoc> doc, std::shared_ptr<Node> node, DWORD mode, bool isRoot)
      : m_doc(std::move(doc)), m_node(std::move(node)), m_mode(mode), m_root(isRoot) {
    if (!m_root) m_doc->open.insert(m_node.get());
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Query(riid, ppv, IID_IStorage);
  }
  HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** pp) override {
    std::shared_ptr<Node> node;
    // CreateElement does the checks and clears the out pointer; the object is made only when it
    // succeeds. The MemStream constructor then registers the node as open, which the element
    // methods leave to it.
    HRESULT hr = CreateElement(name, mode, false, reinterpret_cast<void**>(pp), node);
    if (SUCCEEDED(hr)) *pp = new MemStream(m_doc, node, mode);
    return hr;
  }
  HRESULT OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** pp) override {
    std::shared_ptr<Node> node;
    HRESULT hr = OpenElement(name, mode, false, reinterpret_cast<void**>(pp), node);
    if (SUCCEEDED(hr)) *pp = new MemStream(m_doc, node, mode);
    return hr;
  }
  HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** pp) override {
    std::shared_ptr<Node> node;
    HRESULT hr = CreateElement(name, mode, true, reinterpret_cast<void**>(pp), node);
    if (SUCCEEDED(hr)) *pp = new MemStorage(m_doc, node, mode, false);
    return hr;
  }
  HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD,
                                        IStorage** pp) override {
    if (priority || exclude) {
      if (pp) *pp = nullptr;
      return STG_E_INVALIDPARAMETER;
    }
    std::shared_ptr<Node> node;
    HRESULT hr = OpenElement(name, mode, true, reinterpret_cast<void**>(pp), node);
    if (SUCCEEDED(hr)) *pp = new MemStorage(m_doc, node, mode, false);
    return hr;
  }
  HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
  HRESULT MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
    return E_NOTIMPL;
  }
  // Direct mode: the root writes the whole file; other storages have nothing to do.
  HRESULT Commit(DWORD) override { return m_root ? m_doc->Flush() : S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DestroyElement(const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT RenameElement(const OLECHAR*, const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*,
                                            const FILETIME*) override {
    return E_NOTIMPL;
  }
  HRESULT SetClass(REFCLSID clsid) override {
    if (!CanWrite(m_mode)) return STG_E_ACCESSDENIED;
    m_node->clsid = clsid;
    m_doc->dirty = true;
    return S_OK;
  }
  HRESULT SetStateBits(DWORD bits, DWORD mask) override {
    if (!CanWrite(m_mode)) return STG_E_ACCESSDENIED;
    // Replaces just the bits selected by mask. With state 0xA, bits 0x5 and mask 0x3, the kept
    // part is 0x8 and the new part 0x1, giving 0x9.
    m_node->stateBits = (m_node->stateBits & ~mask) | (bits & mask);
    m_doc->dirty = true;
    return S_OK;
  }
  HRESULT Stat(STATSTG* st, DWORD flag) override {
    return FillStat(st, flag, m_root ? std::u16string_view(m_doc->path) : std::u16string_view(m_node->name),
                    STGTY_STORAGE, 0, m_mode, m_node->clsid, m_node->stateBits);
  }

 private:
  ~MemStorage() override {
    if (!m_root) m_doc->open.erase(m_node.get());
  }

  // A linear search that leaves equality to CompareNames, so creating and opening agree on which
  // names are the same. The iterator is good only until children changes.
  std::vector<std::shared_ptr<Node>>::iterator FindChild(std::u16string_view name) {
    return std::find_if(m_node->children.begin(), m_node->children.end(),
                        [&](const auto& c) { return CompareNames(c->name, name) == 0; });
  }

  // Shared by CreateStream and CreateStorage. The new node joins the tree at once, so an element
  // that is created and released without a write still ends up in the file. Both this storage and
  // the requested mode must allow writing.
  HRESULT CreateElement(const OLECHAR* name, DWORD mode, bool storage, void** pp, std::shared_ptr<Node>& node) {
    if (!pp) return STG_E_INVALIDPOINTER;
    *pp = nullptr;
    if (!name) return STG_E_INVALIDNAME;
    HRESULT hr = CheckElementMode(mode);
    if (FAILED(hr)) return hr;
    if (!CanWrite(m_mode) || !CanWrite(mode)) return STG_E_ACCESSDENIED;
    const std::u16string_view n(name);
    if (!kel::cfb::IsValidName(n)) return STG_E_INVALIDNAME;
    auto it = FindChild(n);
    if (it != m_node->children.end()) {
      if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      // Replacing an element that has a live object would leave that object editing a node no
      // longer reachable from the root, so its writes would be lost. STGM_CREATE may replace a
      // stream by a storage or the reverse, since only the name is compared.
      if (m_doc->open.count(it->get())) return STG_E_ACCESSDENIED;
      m_node->children.erase(it);
    }
    node = std::make_shared<Node>();
    node->name = std::u16string(n);
    node->storage = storage;
    m_node->children.push_back(node);
    m_doc->dirty = true;
    return S_OK;
  }

  HRESULT OpenElement(const OLECHAR* name, DWORD mode, bool storage, void** pp, std::shared_ptr<Node>& node) {
    if (!pp) return STG_E_INVALIDPOINTER;
    *pp = nullptr;
    if (!name) return STG_E_INVALIDNAME;
    HRESULT hr = CheckElementMode(mode);
    if (FAILED(hr)) return hr;
    if (mode & STGM_CREATE) return STG_E_INVALIDFLAG;
    // A child may not be given more write access than its parent has; opening a child for reading
    // is not limited by the parent's mode.
    if (CanWrite(mode) && !CanWrite(m_mode)) return STG_E_ACCESSDENIED;
    auto it = FindChild(name);
    // An element of the other kind is reported as not found, so OpenStream on a storage name fails
    // the same way as a missing name.
    if (it == m_node->children.end() || (*it)->storage != storage) return STG_E_FILENOTFOUND;
    if (m_doc->open.count(it->get())) return STG_E_ACCESSDENIED;
    node = *it;
    return S_OK;
  }

  std::shared_ptr<CreatedDoc> m_doc;
  std::shared_ptr<Node> m_node;
  DWORD m_mode;
  bool m_root;
};

// ---------------------------------------------------------------------------------
// A file opened for reading.

struct OpenedDoc {
  int lockFd = -1;
  std::u16string path;
  Reader reader;
  // Entry ids that have a live stream or storage object. Ids can serve as keys because a file
  // opened for reading does not change its entries through these classes.
  std::set<uint32_t> open;
  ~OpenedDoc() {
    if (lockFd >= 0) ::close(lockFd);
  }
};

class ReaderStream final : public StreamBase {
 public:
  ReaderStream(std::shared_ptr<OpenedDoc> doc, uint32_t id, DWORD mode) : m_doc(std::move(doc)), m_id(id), m_mode(mode) {
    m_doc->open.insert(m_id);
  }
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    size_t done = 0;
    HRESULT hr = m_doc->reader.ReadAt(m_id, m_pos, pv, cb, &done);
    // Advances by what was actually delivered, even when ReadAt reports an error, so the position
    // stays in step with the count given to the caller.
    m_pos += done;
    if (pcbRead) *pcbRead = static_cast<ULONG>(done);
    return hr;
  }
  HRESULT Write(const void*, ULONG, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT Stat(STATSTG* st, DWORD flag) override {
    const auto& e = m_doc->reader.GetEntry(m_id);
    return FillStat(st, flag, e.name, STGTY_STREAM, e.size, m_mode, GUID_NULL, 0);
  }

 private:
  ~ReaderStream() override { m_doc->open.erase(m_id); }
  uint64_t Size() const override { return m_doc->reader.GetEntry(m_id).size; }
  std::shared_ptr<OpenedDoc> m_doc;
  uint32_t m_id;
  DWORD m_mode;
};

// Stands for one storage entry of the parsed file. Operations that would change the file answer
// STG_E_ACCESSDENIED, while copying and enumeration are simply not implemented.
class ReaderStorage final : public ComObject<IStorage> {
 public:
  ReaderStorage(std::shared_ptr<OpenedDoc> doc, uint32_t id, DWORD mode) : m_doc(std::move(doc)), m_id(id), m_mode(mode) {
    if (m_id != Reader::RootId()) m_doc->open.insert(m_id);
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Query(riid, ppv, IID_IStorage);
  }
  HRESULT CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream** pp) override {
    if (pp) *pp = nullptr;
    return STG_E_ACCESSDENIED;
  }
  HRESULT OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** pp) override {
    uint32_t id;
    HRESULT hr = OpenElement(name, mode, EntryType::Stream, reinterpret_cast<void**>(pp), id);
    if (SUCCEEDED(hr)) *pp = new ReaderStream(m_doc, id, mode);
    return hr;
  }
  HRESULT CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage** pp) override {
    if (pp) *pp = nullptr;
    return STG_E_ACCESSDENIED;
  }
  HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD,
                                        IStorage** pp) override {
    if (priority || exclude) {
      if (pp) *pp = nullptr;
      return STG_E_INVALIDPARAMETER;
    }
    uint32_t id;
    HRESULT hr = OpenElement(name, mode, EntryType::Storage, reinterpret_cast<void**>(pp), id);
    if (SUCCEEDED(hr)) *pp = new ReaderStorage(m_doc, id, mode);
    return hr;
  }
  HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
  HRESULT MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DestroyElement(const OLECHAR*) override { return STG_E_ACCESSDENIED; }
  HRESULT RenameElement(const OLECHAR*, const OLECHAR*) override { return STG_E_ACCESSDENIED; }
  HRESULT SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*,
                                            const FILETIME*) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT SetClass(REFCLSID) override { return STG_E_ACCESSDENIED; }
  HRESULT SetStateBits(DWORD, DWORD) override { return STG_E_ACCESSDENIED; }
  HRESULT Stat(STATSTG* st, DWORD flag) override {
    const auto& e = m_doc->reader.GetEntry(m_id);
    return FillStat(st, flag, m_id == Reader::RootId() ? std::u16string_view(m_doc->path) : std::u16string_view(e.name),
                    STGTY_STORAGE, 0, m_mode, e.clsid, e.stateBits);
  }

 private:
  ~ReaderStorage() override {
    if (m_id != Reader::RootId()) m_doc->open.erase(m_id);
  }

  // The reading counterpart of MemStorage::OpenElement. It yields an id rather than a node, and id
  // has a meaning for the caller only when the result is S_OK.
  HRESULT OpenElement(const OLECHAR* name, DWORD mode, EntryType type, void** pp, uint32_t& id) {
    if (!pp) return STG_E_INVALIDPOINTER;
    *pp = nullptr;
    if (!name) return STG_E_INVALIDNAME;
    HRESULT hr = CheckElementMode(mode);
    if (FAILED(hr)) return hr;
    if (Access(mode) != STGM_READ || (mode & STGM_CREATE)) return STG_E_ACCESSDENIED;
    id = m_doc->reader.Find(m_id, name);
    // kNone must be tested first, because GetEntry may be given only an id that Find really
    // returned.
    if (id == Reader::kNone || m_doc->reader.GetEntry(id).type != type) return STG_E_FILENOTFOUND;
    if (m_doc->open.count(id)) return STG_E_ACCESSDENIED;
    return S_OK;
  }

  std::shared_ptr<OpenedDoc> m_doc;
  uint32_t m_id;
  DWORD m_mode;
};

}  // namespace

HRESULT StgCreateDocfile(const OLECHAR* pwcsName, DWORD grfMode, DWORD, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (!pwcsName || !*pwcsName) return STG_E_INVALIDNAME;
  // The share bits need only be well formed here; they do not weaken the lock, which is exclusive
  // whatever they say.
  if (!ValidMode(grfMode) || (grfMode & (STGM_TRANSACTED | STGM_CONVERT | STGM_DELETEONRELEASE)) ||
      !CanWrite(grfMode))
    return STG_E_INVALIDFLAG;
  const std::string path = kel::ToPosixPath(pwcsName);
  // O_RDWR is used even for STGM_WRITE, as the mode is enforced by the objects. Without
  // STGM_CREATE, O_EXCL makes the existence test and the creation one atomic step, so two
  // processes cannot both create the file.
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | ((grfMode & STGM_CREATE) ? 0 : O_EXCL);
  auto doc = std::make_shared<CreatedDoc>();
  doc->path = pwcsName;
  doc->fd = ::open(path.c_str(), flags, 0644);
  if (doc->fd < 0) return kel::cfb::ErrorFromErrno(errno, true);
  // The creator holds the file alone until it is released: readers would only see a
  // half-written file. Take the lock before truncating someone else's file.
  if (::flock(doc->fd, LOCK_EX | LOCK_NB) != 0) {
    // The error is taken before close, which may change errno. Setting fd to -1 matters as much:
    // the document is still dirty, and its destructor would otherwise flush an empty image over a
    // file somebody else has locked.
    HRESULT hr = kel::cfb::ErrorFromErrno(errno, true);
    ::close(std::exchange(doc->fd, -1));
    return hr;
  }
  HRESULT hr = doc->Flush();  // an empty compound file from the start
  // Again fd is reset, so the destructor does not repeat the write that has just failed.
  if (FAILED(hr)) {
    ::close(std::exchange(doc->fd, -1));
    return hr;
  }
  doc->root->storage = true;
  *ppstgOpen = new MemStorage(doc, doc->root, grfMode, true);
  return S_OK;
}

HRESULT StgOpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude, DWORD,
                       IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (!pwcsName || !*pwcsName) return STG_E_INVALIDNAME;
  if (pstgPriority || snbExclude) return STG_E_INVALIDPARAMETER;
  // STGM_TRANSACTED is let through for a root opened for reading, although CheckElementMode
  // refuses it for the elements inside.
  if (!ValidMode(grfMode) || Access(grfMode) != STGM_READ ||
      (grfMode & (STGM_CREATE | STGM_CONVERT | STGM_DELETEONRELEASE)))
    return STG_E_INVALIDFLAG;
  const std::string path = kel::ToPosixPath(pwcsName);
  auto doc = std::make_shared<OpenedDoc>();
  doc->path = pwcsName;
  doc->lockFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (doc->lockFd < 0) return kel::cfb::ErrorFromErrno(errno, false);
  const DWORD share = grfMode & kShareMask;
  // Two opens with STGM_SHARE_DENY_WRITE both take LOCK_SH and coexist, while an exclusive open
  // conflicts with either. flock locks belong to the open file description, so a second open in
  // the same process conflicts just as one from another process does.
  const int lock = (share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ) ? LOCK_EX : LOCK_SH;
  // LOCK_NB makes a conflict an immediate error instead of a wait.
  if (::flock(doc->lockFd, lock | LOCK_NB) != 0) return kel::cfb::ErrorFromErrno(errno, false);
  // The lock is taken before parsing, so a file still held by its creator is refused rather than
  // read half-written.
  HRESULT hr = doc->reader.OpenFile(path);
  if (FAILED(hr)) return hr;
  *ppstgOpen = new ReaderStorage(doc, Reader::RootId(), grfMode);
  return S_OK;
}
