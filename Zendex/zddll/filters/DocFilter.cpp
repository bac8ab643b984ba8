// Byte sources, the filter base class and temporary files of the filters.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "Zendex/zddll/ZDException.h"
#include "Zendex/zddll/filters/Filters.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"

// ---- DocTypeMap ----

DOCTYPE DocTypeMap::Lookup(const std::string& extension) const {
  // Keys are compared exactly. FileExtension gives lower case, so LookupFileName can find only
  // keys stored that way.
  auto it = m_map.find(extension);
  return it == m_map.end() ? DOCTYPE_NONE : it->second;
}

DOCTYPE DocTypeMap::LookupFileName(std::string_view fileName) const { return Lookup(FileExtension(fileName)); }

std::string FileExtension(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::string();
  size_t sep = path.find_last_of("/\\");
  // The last dot is in a folder name: "/a.b/readme" has its dot at 2 and its last separator at 4,
  // so there is no extension.
  if (sep != std::string_view::npos && sep > dot) return std::string();
  std::string ext(path.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// ---- FileInputStream ----

FileInputStream::~FileInputStream() { Close(); }

bool FileInputStream::Open(const std::string& path) {
  Close();
  m_file = std::fopen(path.c_str(), "rb");
  return m_file != nullptr;
}

void FileInputStream::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

bool FileInputStream::GetByte(unsigned char& b) {
  if (!m_file) return false;
  int c = std::getc(m_file);
  if (c == EOF) return false;
  b = static_cast<unsigned char>(c);
  return true;
}

void FileInputStream::UngetByte(unsigned char b) {
  if (m_file) std::ungetc(b, m_file);
}

bool FileInputStream::SeekSet(int64_t offset) {
  if (!m_file) return false;
  // A seek clears the end-of-file mark but not an earlier read error, so both are cleared here.
  std::clearerr(m_file);
  return fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool FileInputStream::SeekFromEnd(int64_t n) {
  if (!m_file) return false;
  std::clearerr(m_file);
  // n counts backwards: 10 goes to ten bytes before the end.
  return fseeko(m_file, -static_cast<off_t>(n), SEEK_END) == 0;
}

bool FileInputStream::SeekCur(int64_t distance) {
  if (!m_file) return false;
  return fseeko(m_file, static_cast<off_t>(distance), SEEK_CUR) == 0;
}

int64_t FileInputStream::Tell() { return m_file ? static_cast<int64_t>(ftello(m_file)) : -1; }

size_t FileInputStream::Read(void* buffer, size_t n) { return m_file ? std::fread(buffer, 1, n, m_file) : 0; }

int64_t FileInputStream::Size() {
  if (!m_file) return -1;
  off_t here = ftello(m_file);
  if (fseeko(m_file, 0, SEEK_END) != 0) return -1;
  off_t size = ftello(m_file);
  // Returns to the old position, so asking for the size doesn't disturb reading.
  fseeko(m_file, here, SEEK_SET);
  return static_cast<int64_t>(size);
}

// ---- DocFilter ----

DocFilter::~DocFilter() { DestroyStream(); }

// A throw while creating or opening the stream counts as a failed open. No stream remains after a
// failure, so GetChar then gives 0 unless the filter reads its input itself.
bool DocFilter::Open(const std::string& pathOrText) {
  try {
    DestroyStream();
    m_stream = CreateStream();
    if (m_stream && m_stream->Open(pathOrText)) return true;
  } catch (...) {
  }
  DestroyStream();
  return false;
}

void DocFilter::Close() {
  if (m_stream) m_stream->Close();
}

// A pushed-back character comes first. 0 means the end of the text; filters that read their own
// input go on to NextChar without a stream.
unsigned char DocFilter::GetChar() {
  if (m_hasPushedBack) {
    m_hasPushedBack = false;
    return m_pushedBack;
  }
  if (!m_stream && !ReadsFromMemory()) return 0;
  return NextChar();
}

bool DocFilter::UngetChar(unsigned char c) {
  // There is room for one character; a second is refused and the first kept.
  if (m_hasPushedBack) return false;
  m_pushedBack = c;
  m_hasPushedBack = true;
  return true;
}

size_t DocFilter::Read(char* buffer, size_t max) {
  size_t n = 0;
  if (n < max && m_hasPushedBack) {
    m_hasPushedBack = false;
    // A pushed-back 0 is the end mark, so it ends the read and isn't stored.
    if (m_pushedBack == 0) return n;
    buffer[n++] = static_cast<char>(m_pushedBack);
  }
  if (!m_stream && !ReadsFromMemory()) return n;
  return n + ReadChars(buffer + n, max - n);
}

size_t DocFilter::ReadChars(char* buffer, size_t max) {
  size_t n = 0;
  while (n < max) {
    const unsigned char c = NextChar();
    // Fewer than max characters therefore means that the end was met.
    if (c == 0) break;
    buffer[n++] = static_cast<char>(c);
  }
  return n;
}

std::unique_ptr<InputStream> DocFilter::CreateStream() { return std::make_unique<FileInputStream>(); }

void DocFilter::DestroyStream() {
  if (m_stream) m_stream->Close();
  m_stream.reset();
}

bool DocFilter::RawByte(unsigned char& b) { return m_stream && m_stream->GetByte(b); }

// Text characters that would look like markup are queued as entities, so they can't be taken for
// tags.
void DocFilter::QueueEscaped(unsigned char c) {
  switch (c) {
    case '<': Queue("&lt;"); break;
    case '>': Queue("&gt;"); break;
    case '&': Queue("&amp;"); break;
    default: m_pending.push_back(static_cast<char>(c)); break;
  }
}

// At least one character must be queued, since the index isn't checked. Taking the last one
// empties the buffer and restarts it at 0.
bool DocFilter::TakeQueued(unsigned char& c) {
  c = static_cast<unsigned char>(m_pending[m_pendingPos++]);
  if (m_pendingPos == m_pending.size()) {
    m_pending.clear();
    m_pendingPos = 0;
  }
  return true;
}

// ---- TempFile ----

namespace {
constexpr const char* kTempPrefix = "zdf";
}

bool TempFile::Create() {
  Remove();
  std::string folder = kel::TempFolder();
  kel::MakeDirs(folder, 0700);
  std::string tmpl = folder + "/" + kTempPrefix + "XXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The duplicate shares the lock with the first descriptor. Finish closes m_file, but the lock
  // lasts until Remove closes m_lockFd, which keeps RemoveStaleTempFiles in other processes off a
  // finished file still in use.
  m_lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  m_file = m_lockFd >= 0 && flock(m_lockFd, LOCK_EX | LOCK_NB) == 0 ? fdopen(fd, "wb") : nullptr;
  if (!m_file) {
    close(fd);
    unlink(tmpl.c_str());
    if (m_lockFd >= 0) close(m_lockFd);
    m_lockFd = -1;
    return false;
  }
  m_path = tmpl;
  m_failed = false;
  return true;
}

bool TempFile::Write(const void* data, size_t n) {
  if (!m_file) return false;
  // The failure sticks: later writes return false and so does Finish, even if they succeed
  // themselves.
  if (n && std::fwrite(data, 1, n, m_file) != n) m_failed = true;
  return !m_failed;
}

bool TempFile::Finish() {
  // Closing writes out what is still buffered, so a full disk may show only here.
  if (m_file && std::fclose(m_file) != 0) m_failed = true;
  m_file = nullptr;
  return !m_failed && !m_path.empty();
}

void TempFile::Remove() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  if (!m_path.empty()) unlink(m_path.c_str());
  m_path.clear();
  if (m_lockFd >= 0) close(m_lockFd);  // the lock goes after the file
  m_lockFd = -1;
}

void RemoveStaleTempFiles() {
  const std::string folder = kel::TempFolder();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const time_t now = time(nullptr);
  const size_t prefix = std::strlen(kTempPrefix);
  while (dirent* e = readdir(dir)) {
    // Matches the names Create makes: the prefix and the six characters filled in by mkostemp.
    if (std::strncmp(e->d_name, kTempPrefix, prefix) != 0 || std::strlen(e->d_name) != prefix + 6) continue;
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a pipe of that name from blocking
    // the open.
    const int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    // The minute's wait covers the moment in Create between making the file and locking it. After
    // that the lock protects it, however old it is.
    struct stat st {};
    // a regular file of ours, quiet for a minute, that no process holds
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && now - st.st_mtime >= 60 &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      zendex::LogLine(std::string("Removing the stale temporary file ") + e->d_name);
      unlinkat(dirfd(dir), e->d_name, 0);
    }
    close(fd);
  }
  closedir(dir);
}

// ---- helpers ----

int AnsiFromCodePoint(uint32_t code) {
  // A 0 would be read as the end of the text.
  if (code == 0) return '?';
  // Codes 128 to 159 pass as they are, so 146 is taken as the Windows-1252 byte, not as a control
  // character.
  if (code <= 255) return static_cast<int>(code);
  if (code > 0xFFFF || (code >= 0xD800 && code <= 0xDFFF)) return '?';
  int b = kel::Utf16CharToAnsi(static_cast<char16_t>(code));
  return b > 0 ? b : '?';
}

std::string ReadAllChars(DocFilter& filter, size_t limit) {
  std::string out;
  // Reaching the limit leaves the rest unread in the filter, so a later call goes on from there.
  while (out.size() < limit) {
    unsigned char c = filter.GetChar();
    if (c == 0) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}
