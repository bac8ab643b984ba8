/*
 * Carries the messages of a sync conversation over HTTP, with each body kept in a temporary file
 * rather than in memory. A request is gathered in one file, optionally gzip-compressed, then
 * closed, measured and posted; the answer goes into a second file, from which the reader is fed
 * one buffer at a time. The order is Open, then for an exchange OpenRequest, the writes, Transmit
 * and the buffer reads, and at the end Close. The session and connection handles outlive one
 * exchange, so later ones can use them again. Failures below the transport come back as Win32
 * codes or errno values and leave as MSyncError; the trace gets the plain bytes of both
 * directions.
 */
#include "kelmirshare/sync/SyncTransport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/services/HttpProxy.h"
#include "kelmirshare/sync/SyncError.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/registry/Registry.h"

namespace QelDataMan {

namespace {

// The fixed headers of every request, as CR LF lines.
constexpr char16_t kRequestHeaders[] =
    u"Accept: text/html, text/xml, */*\r\n"
    u"Accept-Language: en\r\n"
    u"Accept-Encoding: gzip, deflate\r\n"
    u"User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

// In milliseconds, the unit of the WinINet time-out options: 180000 is three minutes.
constexpr long kDefaultTimeout = 180000;
// Win32 numbers for failures of the local files, so that Send can return them through the same
// DWORD as the codes of GetLastError.
constexpr DWORD kErrorWriteFault = 29;
constexpr DWORD kErrorReadFault = 30;
// The user stopped the transfer (ERROR_OPERATION_ABORTED).
constexpr DWORD kErrorAborted = 995;
constexpr DWORD kErrorHandleEof = 38;

// A missing key, a missing value or one that is not a DWORD counts as no proxy.
bool SystemProxyOn() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, KELMIR_INTERNET_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, value = 0, size = sizeof value;
  const LONG rc = RegQueryValueExW(key, u"ProxyEnable", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && value != 0;
}

// The second number is an errno, except where Write passes the flags of a plain stream.
[[noreturn]] void ThrowFileError(int number) { throw MSyncError(12510L, number); }

}  // namespace

// ---- MSyncFile --------------------------------------------------------------------------

namespace {

constexpr char kFilePrefix[] = "Syn";
constexpr char kFileSuffix[] = ".tmp";
// CreateUniqueFile must make a unique part of just this length and alphabet, or RemoveStale passes
// over the files left behind.
constexpr size_t kRandomLength = 12;  // the unique part: upper-case hexadecimal digits

// A name the files of this class are given ("Syn" + 12 hex digits + ".tmp").
bool IsSyncFileName(const char* name) {
  // sizeof counts the closing NUL, hence the -1: 3 + 12 + 4 makes 19 characters, as in
  // "Syn0A1B2C3D4E5F.tmp".
  const size_t prefix = sizeof kFilePrefix - 1, suffix = sizeof kFileSuffix - 1;
  if (std::strlen(name) != prefix + kRandomLength + suffix) return false;
  // The length was tested first, so the suffix compare at offset 15 stays within the name.
  if (std::strncmp(name, kFilePrefix, prefix) != 0 || std::strcmp(name + prefix + kRandomLength, kFileSuffix) != 0)
    return false;
  for (size_t i = prefix; i < prefix + kRandomLength; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i])) && !(name[i] >= 'A' && name[i] <= 'F')) return false;
  return true;
}

// When this process started (seconds since the epoch), from its start in clock ticks
// after boot; the time the library was loaded when that cannot be read.
const time_t g_loaded = std::time(nullptr);
time_t ProcessStart() {
  // Worked out at the first call and kept, so later calls compare with the same moment.
  static const time_t start = [] {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) return g_loaded;
    // The command name may hold blanks: the fields count from after its ")".
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return g_loaded;
    // Skipping ") " makes the first field read number 3 of the line, which is why the count starts
    // at 3; field 22 is the start time in ticks after boot.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
      if (i == 22) ticks = std::strtoull(field.c_str(), nullptr, 10);
    const long hz = sysconf(_SC_CLK_TCK);
    timespec boot{};
    if (ticks == 0 || hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return g_loaded;
    // With 1000 s since boot and 95000 ticks at 100 per second, the process began 950 s after
    // boot, so 50 s are taken off the present time. A negative result from rounding counts as 0.
    const double sinceStart = static_cast<double>(boot.tv_sec) - static_cast<double>(ticks) / static_cast<double>(hz);
    return std::time(nullptr) - static_cast<time_t>(sinceStart < 0 ? 0 : sinceStart);
  }();
  return start;
}

}  // namespace

// Makes the file at the first call and gives the same path until Delete, after which the next call
// makes a new file. m_path is set last, so a failed creation leaves it empty and the next call
// tries again.
const std::string& MSyncFile::GetPath() {
  if (m_path.empty()) {
    std::string path;
    const int fd = kel::CreateUniqueFile(kel::TempFolder(), kFilePrefix, kFileSuffix, 0600, &path);
    if (fd < 0) ThrowFileError(errno);
    // The descriptor stays open with a shared lock, so a sync starting elsewhere sees
    // the file in use.
    ::flock(fd, LOCK_SH | LOCK_NB);
    m_lock = fd;
    m_path = path;
  }
  return m_path;
}

// Removes files that ended processes left in the temporary folder. What cannot be opened, tested
// or locked is passed over without an error, as the cleaning must not stop a sync.
void MSyncFile::RemoveStale() {
  const std::string folder = kel::TempFolder();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const time_t start = ProcessStart();
  while (dirent* entry = readdir(dir)) {
    if (!IsSyncFileName(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    // O_NOFOLLOW refuses a symbolic link under a matching name, and O_NONBLOCK keeps the open from
    // waiting on a pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // The exclusive lock fails while a running process holds the shared lock from GetPath. The
    // time test also covers the moment between making and locking a file, for files made after
    // this process began.
    struct stat st{};
    // A regular file of this user, written before the process started, held by no one.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_mtime < start &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(path.c_str());
    ::close(fd);
  }
  closedir(dir);
}

// The stream takes over the descriptor, so CloseFile closes both together; it is closed by hand
// only when no stream came about.
void MSyncFile::OpenRead(bool compressed) {
  CloseFile();
  const int fd = ::open(GetPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowFileError(errno);
  if (compressed) {
    m_gz = gzdopen(fd, "rb");
    if (!m_gz) {
      ::close(fd);
      ThrowFileError(errno ? errno : ENOMEM);
    }
  } else {
    m_file = fdopen(fd, "rb");
    if (!m_file) {
      ::close(fd);
      ThrowFileError(errno);
    }
  }
}

// The old content is not truncated here but written over; CloseFile cuts what is left of it.
void MSyncFile::OpenWrite(bool compressed) {
  CloseFile();
  m_cutError = 0;
  const int fd = ::open(GetPath().c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) ThrowFileError(errno);
  // The duplicate shares its file offset with fd. The stream owns and closes the duplicate, and
  // m_writeFd can still tell afterwards how far the stream wrote.
  const int stream = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (stream < 0) {
    const int number = errno;
    ::close(fd);
    ThrowFileError(number);
  }
  m_writeFd = fd;
  m_file = fdopen(stream, "wb");
  if (!m_file) {
    // Kept before the closing calls, which may change errno.
    const int number = errno;
    ::close(stream);
    CloseFile();
    ThrowFileError(number);
  }
  // Compressed at level 1 (the fastest), in blocks on worker threads.
  if (compressed)
    m_deflate = std::make_unique<MGzipBlockWriter>(1, [file = m_file](const char* data, size_t length) {
      // A short write makes the block writer fail, and Write or CloseFile turns that into an
      // error.
      return std::fwrite(data, 1, length, file) == length;
    });
}

void MSyncFile::Write(const void* data, size_t length) {
  if (length == 0) return;
  if (m_deflate) {
    // Without an error on the stream itself, the failure is put down to memory.
    if (!m_deflate->Write(data, length)) ThrowFileError(std::ferror(m_file) ? EIO : ENOMEM);
  } else if (!m_file || std::fwrite(data, 1, length, m_file) != length) {
    // For a plain stream the number is made of its flags, 1 for an error and 2 for end of file;
    // EBADF means no file is open.
    ThrowFileError(m_file ? (std::ferror(m_file) ? 1 : 0) | (std::feof(m_file) ? 2 : 0) : EBADF);
  }
}

// Returns at least one byte or throws 12502: the end of the file, a read error and a file that is
// not open all end the same way, so a caller needs no test for 0.
size_t MSyncFile::Read(void* buffer, size_t length) {
  size_t got = 0;
  if (m_gz) {
    const int n = gzread(m_gz, buffer, static_cast<unsigned>(length));
    got = n > 0 ? static_cast<size_t>(n) : 0;
  } else if (m_file) {
    got = std::fread(buffer, 1, length, m_file);
  }
  if (got == 0) throw MSyncError(12502L);
  return got;
}

// Does not throw, so it can also clean up on error paths: a failed finish or cut is kept in
// m_cutError for CloseWritten.
void MSyncFile::CloseFile() {
  // The block writer goes first, since its last blocks pass through m_file, which must still be
  // open.
  if (m_deflate) {
    if (!m_deflate->Finish()) m_cutError = EIO;
    m_deflate.reset();
  }
  if (m_gz) gzclose(m_gz);
  if (m_file) std::fclose(m_file);
  m_gz = nullptr;
  m_file = nullptr;
  if (m_writeFd >= 0) {
    // The stream's last bytes are out: the file ends where they end.
    const off_t end = ::lseek(m_writeFd, 0, SEEK_CUR);
    // If 5000 bytes stood in the file and 3000 were written now, the offset is 3000 and the old
    // 2000 go. Left in place, they would be sent as part of the request.
    if (end < 0 || ::ftruncate(m_writeFd, end) != 0) m_cutError = errno ? errno : EIO;
    ::close(m_writeFd);
    m_writeFd = -1;
  }
}

// The close to use after writing, as it reports what CloseFile kept. The error is cleared before
// the throw, so it is reported once.
void MSyncFile::CloseWritten() {
  CloseFile();
  const int error = m_cutError;
  m_cutError = 0;
  if (error) ThrowFileError(error);
}

// The lock is let go after the name is gone, so RemoveStale in another process does not find the
// file unlocked.
void MSyncFile::Delete() {
  CloseFile();
  if (!m_path.empty()) ::unlink(m_path.c_str());
  m_path.clear();
  if (m_lock >= 0) ::close(m_lock);
  m_lock = -1;
}

// ---- MSyncTransport ---------------------------------------------------------------------

bool MSyncTransport::Open(const CString& address, long timeout, const CString& traceFolder) {
  // The result is not needed: without a trace file the trace's write calls return at once and the
  // transfer goes on.
  m_trace.Open(traceFolder, address);
  // One character more than the lengths given below, which leaves room for the closing NUL.
  char16_t host[1025] = {};
  char16_t path[1025] = {};
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 1024;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 1024;
  if (!InternetCrackUrlW(address.GetString(), 0, ICU_DECODE, &parts)) return false;
  m_host = host;
  m_path = path;
  m_port = parts.nPort;
  m_secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  // 0 takes the system's settings, 1 the proxy from GetHTTPProxy, 2 a direct connection; another
  // value leaves no session, and Open returns false.
  m_proxyType = ReadAppLong(u"Initial", u"HTTPProxyType", 0);
  // The connection was made from the session, so it is closed first.
  m_connection.Close();
  m_session.Close();
  HINTERNET session = nullptr;
  if (m_proxyType == 0) {
    session = InternetOpenW(u"Kelmir", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  } else if (m_proxyType == 1) {
    const CString proxy = GetHTTPProxy();
    session = InternetOpenW(u"Kelmir", INTERNET_OPEN_TYPE_PROXY, proxy.GetString(), nullptr, 0);
  } else if (m_proxyType == 2) {
    session = InternetOpenW(u"Kelmir", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  }
  if (!session) return false;
  m_session.Attach(session);
  // A timeout other than 0 from the caller wins over the setting. A negative setting counts by its
  // size: -60000 gives 60000.
  m_timeout = timeout ? timeout : std::labs(ReadAppLong(u"Options", u"SyncTimeout", kDefaultTimeout));
  return true;
}

// The body goes to a file first because Send must announce its full size before the first byte.
void MSyncTransport::OpenRequest(bool compressed) { m_request.OpenWrite(compressed); }

// The trace gets the bytes before compression, so it stays readable. A short write throws, so the
// returned length is the full one.
size_t MSyncTransport::WriteRequest(const char* data, size_t length) {
  m_trace.WriteRequest(data, length);
  m_request.Write(data, length);
  return length;
}

// Sends exactly count bytes from the descriptor's present position, or throws; a file that ends
// early gives EIO. The digest is taken over the raw bytes, not over their base64 text.
void MSyncTransport::WriteFileBase64(int fd, long long count, CString* digest) {
  CMD5 md5;
  unsigned char block[57];
  while (count > 0) {
    const size_t want = static_cast<size_t>(std::min<long long>(57, count));
    size_t got = 0;
    // A block is filled before it is encoded, as a short one in the middle would put padding
    // inside the data. 57 bytes make 76 characters, so a count of 120 gives blocks of 57, 57 and 6
    // and lines of 76, 76 and 8.
    while (got < want) {
      const ssize_t n = ::read(fd, block + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw MSyncError(12510L, n < 0 ? errno : EIO);
      got += static_cast<size_t>(n);
    }
    if (digest) md5.Update(block, want);
    std::string line = Base64Encode(block, static_cast<int>(want));
    line += "\r\n";
    WriteRequest(line.data(), line.size());
    count -= static_cast<long long>(want);
  }
  if (digest) *digest = BinaryToString(static_cast<const unsigned char*>(md5), 16);
}

// One exchange: posts the request file and stores the answer in the response file. Returns 0 when
// at least one byte of answer is stored, otherwise an error number that Transmit turns into an
// exception.
DWORD MSyncTransport::Send(MSyncProgressSink& sink) {
  // A stop asked for before this exchange leaves it alone: what a stopped session still
  // sends (its Terminate) goes whole.
  const bool stoppedBefore = sink.TransferAborted();
  const auto stopAsked = [&] { return !stoppedBefore && sink.TransferAborted(); };
  if (m_connection && m_proxyType != 2) {
    // 2 makes a new connection for this exchange, 0 does so only while the system proxy is on, and
    // other values keep the old one.
    const long newConnection = ReadAppLong(u"Initial", u"HTTPNewConnection", 0);
    if (newConnection == 2 || (newConnection == 0 && SystemProxyOn())) m_connection.Close();
  }
  if (!m_connection) {
    HINTERNET connection = InternetConnectW(m_session.Get(), m_host.GetString(), m_port, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, INTERNET_FLAG_KEEP_CONNECTION, 0);
    if (!connection) return GetLastError();
    m_connection.Attach(connection);
  }
  // The time-outs go to the connection too: it took the session's when it was made.
  DWORD timeout = static_cast<DWORD>(m_timeout);
  for (HINTERNET h : {m_session.Get(), m_connection.Get()}) {
    InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
  }
  // Bytes of the previous answer still in the read buffer no longer count.
  m_readCount = 0;
  CString path = m_path;
  // With the path "/sync" and the key "12" the request goes to "/sync/12".
  if (!m_sessionKey.IsEmpty()) path += u"/" + m_sessionKey;
  const CString version = ReadAppString(u"Initial", u"HTTPVer", u"HTTP/1.0");
  DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
  if (m_secure) flags |= INTERNET_FLAG_SECURE;
  CInternetHandle request;
  request.Attach(HttpOpenRequestW(m_connection.Get(), u"POST", path.GetString(), version.GetString(), nullptr,
                                  nullptr, flags, 0));
  if (!request) return GetLastError();

  // Another round comes only after a 407 whose dialog asks for a retry. The file is opened anew in
  // it, so the body is sent again from its first byte.
  for (;;) {
    const int fd = ::open(m_request.GetPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ERROR_FILE_NOT_FOUND;
    struct stat st {};
    ::fstat(fd, &st);
    const long long size = st.st_size;
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof buffers;
    buffers.lpcszHeader = kRequestHeaders;
    // The length -1 says that the header text ends at its NUL.
    buffers.dwHeadersLength = static_cast<DWORD>(-1L);
    buffers.dwBufferTotal = static_cast<DWORD>(size);
    if (!HttpSendRequestExW(request.Get(), &buffers, nullptr, 0, 0)) {
      const DWORD error = GetLastError();
      ::close(fd);
      // A certificate that does not verify is never accepted, whatever a dialog
      // answers: the request is not repeated without the check.
      return error;
    }
    sink.SyncProgress(syncShowSentPercent, 0, CString());
    long long sent = 0;
    long lastPercent = 0;
    char block[kTransferBlock];
    while (sent < size) {
      const ssize_t n = ::read(fd, block, static_cast<size_t>(std::min<long long>(sizeof block, size - sent)));
      // The total was announced from the file's size, so a file that ends before it is an error
      // too.
      if (n <= 0) {
        ::close(fd);
        return n < 0 ? kErrorReadFault : kErrorHandleEof;
      }
      DWORD written = 0;
      if (!InternetWriteFile(request.Get(), block, static_cast<DWORD>(n), &written)) {
        const DWORD error = GetLastError();
        ::close(fd);
        return error;
      }
      sink.SyncProgress(syncShowSentBytes, static_cast<long>(n), CString());
      if (stopAsked()) {
        ::close(fd);
        request.Close();
        m_connection.Close();
        return kErrorAborted;
      }
      sent += n;
      // Size is above 0 here, as an empty file skips the loop. With 65536 of 200000 bytes sent
      // this gives 32, and the sink hears of it only when the whole number changes.
      const long percent = static_cast<long>(sent * 100 / size);
      if (percent != lastPercent) {
        sink.SyncProgress(syncShowSentPercent, percent, CString());
        lastPercent = percent;
      }
    }
    ::close(fd);
    DWORD status = 0, length = sizeof status;
    if (!HttpEndRequestW(request.Get(), nullptr, 0, 0) ||
        !HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr))
      return GetLastError();
    if (status == 407) {
      // No proxy password is asked for here: the exchange fails, and no earlier
      // answer is ever read in its place.
      if (InternetErrorDlg(nullptr, request.Get(), ERROR_INTERNET_INCORRECT_PASSWORD,
                           FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                               FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                           nullptr) == ERROR_INTERNET_FORCE_RETRY)
        continue;
      return ERROR_INTERNET_INCORRECT_PASSWORD;
    }
    break;
  }

  // Written over and cut at the end of the answer (see MSyncFile).
  const int out = ::open(m_response.GetPath().c_str(), O_WRONLY | O_CLOEXEC);
  if (out < 0) return kErrorWriteFault;
  long long received = 0;
  // (Not cleared first: only what each read gives is written.)
  const std::unique_ptr<char[]> block(new char[kReceiveBlock]);
  for (;;) {
    DWORD got = 0;
    if (!InternetReadFile(request.Get(), block.get(), static_cast<DWORD>(kReceiveBlock), &got)) {
      const DWORD error = GetLastError();
      ::close(out);
      return error;
    }
    if (got && !kel::WriteAll(out, block.get(), got)) {
      ::close(out);
      return kErrorWriteFault;
    }
    sink.SyncProgress(syncShowRecdBytes, static_cast<long>(got), CString());
    received += got;
    // A successful read of 0 bytes is the end of the answer; the sink has been told of this 0 as
    // well.
    if (got == 0) break;
    if (stopAsked()) {
      // The rest of the answer is not waited for: the connection goes with it.
      ::close(out);
      request.Close();
      m_connection.Close();
      return kErrorAborted;
    }
  }
  // A longer earlier answer would otherwise leave its tail behind: after 9000 bytes then, 4000
  // now, the last 5000 are cut.
  if (::ftruncate(out, static_cast<off_t>(received)) != 0) {
    ::close(out);
    return kErrorWriteFault;
  }
  ::close(out);
  // An empty answer counts as a failure, so Transmit throws instead of opening a file with nothing
  // to read.
  return received > 0 ? 0 : 240;
}

void MSyncTransport::Transmit(MSyncProgressSink& sink) {
  // Finishes the compression and cuts the file before Send measures it; a failure here throws
  // before anything is sent.
  m_request.CloseWritten();
  // A reader still open on the previous answer must go before Send writes over that file.
  m_response.CloseFile();
  const DWORD result = Send(sink);
  sink.SyncProgress(syncShowSentPercent, -1, CString());
  if (result == kErrorAborted) {
    // Asked for: no warning, and no connection fault that another way would mend.
    m_connection.Close();
    throw MSyncError(MFatalErr(12504), static_cast<int>(result), u"The transfer was stopped.");
  }
  if (result != 0) {
    CString warning;
    warning.Format(u"Transmit failed: Error = %d", static_cast<int>(result));
    sink.SyncProgress(syncShowWarning, 333, warning);
    // The connection may be left in the middle of an exchange, so the next Send makes a new one.
    m_connection.Close();
    CString text = MLastSysError::GetErrText(result);
    text.TrimRight(u" \n\r\t");
    MSyncError error(MFatalErr(12504), static_cast<int>(result), text.GetString());
    error.SetConnection();
    throw error;
  }
  OpenResponse();
}

// Starts the buffer over, so it is to be called when the earlier bytes are used up. The count
// returned is at least 1, as Read throws at the end. Reply bytes reach the trace here, as they are
// read, not when they arrive from the server.
int MSyncTransport::FillReadBuffer() {
  const size_t got = m_response.Read(m_readBuffer, sizeof m_readBuffer);
  m_readPos = m_readBuffer;
  m_readCount = static_cast<int>(got);
  m_trace.WriteReply(m_readBuffer, got);
  return m_readCount;
}

// Ends the trace with its closing tag, deletes both temporary files and then closes the connection
// before its session.
void MSyncTransport::Close() {
  m_trace.Close();
  m_response.Delete();
  m_request.Delete();
  m_connection.Close();
  m_session.Close();
}

}  // namespace QelDataMan
