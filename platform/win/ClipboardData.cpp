// The clipboard's contents and the per-user store behind them (Clipboard.h).
//
// Store file "clipboard" in the runtime folder: "KCLP", a 32-bit count, then per
// format a 32-bit number, a 64-bit size and the bytes, all little-endian. A reader
// trusts no size: an entry that runs past the file ends the reading (the formats
// before it stay). Writers write a new file and rename it over the old one under the
// exclusive flock of "clipboard.lock", which OpenClipboard holds until CloseClipboard.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/kernel/Kernel.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/win/Clipboard.h"
#include "platform/win/GlobalMemory.h"

namespace {

// 256 MiB, the size limit passed to ReadWholeFile when the store is loaded.
constexpr size_t kMaxStoreBytes = size_t{256} << 20;

// Appends the low bytes of v, lowest first: 0x0102 in 4 bytes becomes 02 01 00 00.
void PutLe(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The caller must have checked that at + bytes lies within the string. The cast to unsigned char
// keeps bytes from 0x80 up from being sign-extended.
uint64_t GetLe(const std::string& in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<unsigned char>(in[at + static_cast<size_t>(i)])} << (8 * i);
  return v;
}

// The default backend. It takes no lock itself: writers run between OpenClipboard and
// CloseClipboard, which hold the flock, while readers may come without it and rely on the rename
// to see either the old file or the new one whole.
class StoreBackend final : public kel::win::ClipboardBackend {
 public:
  bool Read(kel::win::ClipboardContents* contents) override {
    contents->formats.clear();
    std::string bytes;
    // A store that does not exist yet is an empty clipboard, not an error, so only other failures
    // return false.
    if (!kel::ReadWholeFile(Path(), &bytes, kMaxStoreBytes)) return errno == ENOENT;
    if (bytes.size() < 8 || bytes.compare(0, 4, "KCLP") != 0) return true;
    const uint64_t count = GetLe(bytes, 4, 4);
    size_t at = 8;
    for (uint64_t i = 0; i < count; ++i) {
      // at never passes the end of bytes, so this subtraction cannot wrap. Twelve bytes are the
      // 4-byte number and 8-byte size; one format with 6 bytes of data makes a file of 8 + 12 + 6
      // = 26 bytes.
      if (bytes.size() - at < 12) break;
      const UINT format = static_cast<UINT>(GetLe(bytes, at, 4));
      const uint64_t size = GetLe(bytes, at + 4, 8);
      at += 12;
      // Compared with what remains instead of adding size to at, because a huge size could
      // overflow the sum.
      if (size > bytes.size() - at) break;
      contents->formats.emplace_back(format, bytes.substr(at, static_cast<size_t>(size)));
      at += static_cast<size_t>(size);
    }
    return true;
  }
  bool Write(const kel::win::ClipboardContents& contents) override {
    std::string out("KCLP");
    PutLe(out, contents.formats.size(), 4);
    for (const auto& [format, data] : contents.formats) {
      PutLe(out, format, 4);
      PutLe(out, data.size(), 8);
      out += data;
    }
    const std::string folder = kel::RuntimeFolder();
    if (folder.empty()) return false;
    std::string temp;
    // The temporary file sits in the same folder as the store, since rename replaces atomically
    // only within one file system.
    const int fd = kel::CreateUniqueFile(folder, ".clipboard-", ".tmp", 0600, &temp);
    if (fd < 0) return false;
    // The data is flushed before the rename, so that the store's name is not given to a file whose
    // bytes have not reached the disk.
    const bool ok = kel::WriteAll(fd, out.data(), out.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), Path().c_str()) != 0) {
      ::unlink(temp.c_str());
      return false;
    }
    return true;
  }

 private:
  static std::string Path() { return kel::RuntimeFolder() + "/clipboard"; }
};

// One per process, guarded by lock. While open is true, thread names the holder, lockFd carries
// the flock and contents is the working copy of the store. The mutex is not recursive, so helpers
// called with it held must not take it again.
struct ClipboardState {
  std::mutex lock;
  kel::win::ClipboardBackend* backend = nullptr;
  bool open = false;
  DWORD thread = 0;
  int lockFd = -1;
  kel::win::ClipboardContents contents;
  // At most one block per format. Entries outlive CloseClipboard and are freed when replaced or
  // when the clipboard is emptied.
  std::map<UINT, HGLOBAL> handed;  // blocks GetClipboardData handed out, still the clipboard's

  kel::win::ClipboardBackend& Backend() {
    static StoreBackend store;
    // A null backend selects the built-in store, which is created on first use.
    return backend ? *backend : store;
  }
  // Frees the block, so handles given out earlier for this format become invalid.
  void DropHanded(UINT format) {
    auto it = handed.find(format);
    if (it == handed.end()) return;
    GlobalFree(it->second);
    handed.erase(it);
  }
  void DropAllHanded() {
    for (auto& h : handed) GlobalFree(h.second);
    handed.clear();
  }
};

ClipboardState& State() {
  static ClipboardState state;
  return state;
}

// The caller's thread holds the clipboard open (state locked).
bool HeldByCaller(ClipboardState& s) {
  if (s.open && s.thread == GetCurrentThreadId()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

int TakeStoreLock() {
  const std::string folder = kel::RuntimeFolder();
  if (folder.empty()) return -1;
  // The lock has a file of its own because Write replaces the store file by rename, and a flock on
  // that would stay with the old file.
  const int fd = ::open((folder + "/clipboard.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Another process holds it open: wait a little, as a user's paste would, then fail.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Tried without blocking, up to 20 times with 10 ms between, so a busy clipboard fails after
    // about 200 ms.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  return -1;
}

}  // namespace

// The window is ignored; the calling thread becomes the holder. Opening again on the same thread
// succeeds without counting, so a single CloseClipboard ends it.
BOOL OpenClipboard(HWND) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.open) {
    if (s.thread == GetCurrentThreadId()) return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const int fd = TakeStoreLock();
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  kel::win::ClipboardContents contents;
  // An unreadable store opens as an empty clipboard instead of making the call fail.
  if (!s.Backend().Read(&contents)) contents.formats.clear();
  // A snapshot that later calls work from; the flock keeps other processes using these functions
  // from writing until the close.
  s.contents = std::move(contents);
  s.open = true;
  s.thread = GetCurrentThreadId();
  s.lockFd = fd;
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!HeldByCaller(s)) return FALSE;
  s.open = false;
  s.thread = 0;
  ::close(s.lockFd);
  s.lockFd = -1;
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!HeldByCaller(s)) return FALSE;
  s.contents.formats.clear();
  // Every handle obtained from GetClipboardData becomes invalid here.
  s.DropAllHanded();
  if (!s.Backend().Write(s.contents)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE block) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!HeldByCaller(s) || format == 0) return nullptr;
  if (!block) {  // delayed rendering does not exist here
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const void* data = GlobalLock(block);
  if (!data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::string bytes(static_cast<const char*>(data), GlobalSize(block));
  GlobalUnlock(block);
  // The change is made on a copy and kept only once the backend has stored it; after a failed
  // write contents is unchanged and the block still belongs to the caller.
  kel::win::ClipboardContents next = s.contents;
  bool replaced = false;
  for (auto& f : next.formats)
    if (f.first == format) {
      // A replaced format keeps its place in the enumeration order; a new one goes to the end.
      f.second = bytes;
      replaced = true;
    }
  if (!replaced) next.formats.emplace_back(format, bytes);
  if (!s.Backend().Write(next)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  s.contents = std::move(next);
  s.DropHanded(format);
  // The clipboard owns the block now: it is the one handed back for this format.
  s.handed[format] = block;
  return block;
}

HANDLE GetClipboardData(UINT format) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!HeldByCaller(s)) return nullptr;
  for (const auto& [number, bytes] : s.contents.formats) {
    if (number != format) continue;
    auto it = s.handed.find(format);
    // The earlier block is reused only if it still holds the stored bytes, as another process may
    // have changed the clipboard since. Repeated calls on unchanged data thus give the same
    // handle.
    if (it != s.handed.end() && GlobalSize(it->second) == bytes.size()) {
      void* p = GlobalLock(it->second);
      const bool same = p && (bytes.empty() || std::memcmp(p, bytes.data(), bytes.size()) == 0);
      GlobalUnlock(it->second);
      if (same) return it->second;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, bytes.size());
    if (!block) return nullptr;
    void* p = GlobalLock(block);
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(block);
    s.DropHanded(format);
    s.handed[format] = block;
    return block;
  }
  // An absent format gives null with ERROR_SUCCESS, which tells it apart from a clipboard that is
  // not open.
  SetLastError(ERROR_SUCCESS);
  return nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  kel::win::ClipboardContents contents;
  const kel::win::ClipboardContents* c = &s.contents;
  // Needs no open clipboard: if nobody in this process holds it, the backend is read afresh,
  // otherwise the snapshot is used, whichever thread opened it.
  if (!s.open) {
    if (!s.Backend().Read(&contents)) return FALSE;
    c = &contents;
  }
  for (const auto& f : c->formats)
    if (f.first == format) return TRUE;
  return FALSE;
}

UINT EnumClipboardFormats(UINT format) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!HeldByCaller(s)) return 0;
  SetLastError(ERROR_SUCCESS);
  // next means the following entry is the answer. With 13 and 1 placed in that order, 0 gives 13,
  // 13 gives 1, and 1 gives 0. An unknown format also gives 0.
  bool next = format == 0;
  for (const auto& f : s.contents.formats) {
    if (next) return f.first;
    if (f.first == format) next = true;
  }
  return 0;
}

int CountClipboardFormats() {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  kel::win::ClipboardContents contents;
  if (s.open) return static_cast<int>(s.contents.formats.size());
  if (!s.Backend().Read(&contents)) return 0;
  return static_cast<int>(contents.formats.size());
}

namespace kel::win {

ClipboardBackend* SetClipboardBackend(ClipboardBackend* backend) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Only the pointer is stored, so the backend must outlive its installation. Passing the returned
  // value back restores the previous one, null included.
  return std::exchange(s.backend, backend);
}

}  // namespace kel::win
