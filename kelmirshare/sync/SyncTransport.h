// The sync transport: carries one operation's messages to a theme server. A request
// is written into a local request file (gzip-compressed once the session announced
// compression), posted whole over HTTP or HTTPS through WinINet in blocks of 4096
// bytes, and the answer is written into a local response file that the message
// reader consumes 2048 bytes at a time through a gzip reader that passes plain data.
// Every message is copied, uncompressed and with its secrets replaced, into the
// operation's trace file.
//
// Both files are temporary files of the user ("Syn" prefix, mode 0600), deleted when
// the transport is closed, whatever happened. Certificates are always verified: no
// dialog accepts a bad one, and a proxy that asks for a password (407) is not
// answered; both fail the exchange as 12504, never reading an older response.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kelmirshare/sync/SyncGzipWriter.h"
#include "kelmirshare/sync/SyncNotify.h"
#include "kelmirshare/sync/SyncTrace.h"
#include "platform/text/CString.h"
#include "platform/wininet/WinInet.h"

namespace QelDataMan {

// What the transport reports while it sends and receives (the codec's notification).
class MSyncProgressSink {
 public:
  virtual void SyncProgress(VyxSyncNotifyCode code, long value, const CString& text) = 0;
  // True once the user asked to stop (an answer to a notification): a transfer under
  // way stops at its next block.
  virtual bool TransferAborted() const { return false; }

 protected:
  ~MSyncProgressSink() = default;
};

// One WinINet handle, closed by Close and the destructor.
class CInternetHandle {
 public:
  CInternetHandle() = default;
  virtual ~CInternetHandle() { Close(); }
  CInternetHandle(const CInternetHandle&) = delete;
  CInternetHandle& operator=(const CInternetHandle&) = delete;

  void Attach(HINTERNET handle) {
    Close();
    m_handle = handle;
  }
  void Close() {
    if (m_handle) InternetCloseHandle(m_handle);
    m_handle = nullptr;
  }
  HINTERNET Get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }

 private:
  HINTERNET m_handle = nullptr;
};

// A temporary file of the exchange, opened plain or as a gzip stream.
class MSyncFile {
 public:
  MSyncFile() = default;
  ~MSyncFile() { Delete(); }
  MSyncFile(const MSyncFile&) = delete;
  MSyncFile& operator=(const MSyncFile&) = delete;

  // The POSIX path; made (an empty 0600 file in the temporary folder) on first use.
  const std::string& GetPath();
  void OpenRead(bool compressed);
  void OpenWrite(bool compressed);
  void Write(const void* data, size_t length);
  // At least one byte; 12502 when the file has none left.
  size_t Read(void* buffer, size_t length);
  void CloseFile();
  // Closes a file open for writing; a file error (12510) when what was written could
  // not be made its whole content.
  void CloseWritten();
  // Closes and deletes the file.
  void Delete();
  bool Exists() const { return !m_path.empty(); }

  // Deletes the request and response files that a sync killed midway left in the
  // temporary folder: only names of this class's pattern, only files last written
  // before this process started, and never one that a living sync holds (each file
  // keeps a shared lock for its life).
  static void RemoveStale();

 private:
  std::string m_path;
  int m_lock = -1;  // the descriptor holding the file's shared lock
  FILE* m_file = nullptr;
  gzFile m_gz = nullptr;  // reading a compressed file
  std::unique_ptr<MGzipBlockWriter> m_deflate;  // writing one (into m_file)
  // While writing: the file's own descriptor, which shares its position with the
  // stream's. The file is written over, not emptied first (emptying a file of some
  // hundred kilobytes costs the file system more than writing it), and cut at the
  // end of what was written when it closes.
  int m_writeFd = -1;
  int m_cutError = 0;
};

class MSyncTransport {
 public:
  static constexpr int kReadBufferSize = 16384;
  // The bytes handed to the connection at a time while sending (the steps of the
  // progress shown), and taken from it at a time while receiving.
  static constexpr int kTransferBlock = 4096;
  static constexpr int kReceiveBlock = 65536;

  MSyncTransport() = default;
  ~MSyncTransport() { Close(); }
  MSyncTransport(const MSyncTransport&) = delete;
  MSyncTransport& operator=(const MSyncTransport&) = delete;

  // Opens the trace and the internet session for a complete server address (scheme,
  // host, optional port, path); timeout 0 takes Options\SyncTimeout. False when the
  // address cannot be split or no session opens.
  bool Open(const CString& address, long timeout, const CString& traceFolder);
  bool IsTraced() const { return m_trace.IsOpen(); }
  // Open succeeded at least as far as the internet session (the trace is open then).
  bool IsOpen() const { return static_cast<bool>(m_session); }
  void SetSessionKey(const CString& key) { m_sessionKey = key; }
  void SetTimeout(long timeout) { m_timeout = timeout; }

  void OpenRequest(bool compressed);
  size_t WriteRequest(const char* data, size_t length);
  // The next count bytes of an open file as base64 lines (57 bytes each); the letter
  // form of their MD5 into digest when given.
  void WriteFileBase64(int fd, long long count, CString* digest);
  // Sends the request and opens the answer for reading; sync error 12504 on failure.
  void Transmit(MSyncProgressSink& sink);
  // The HTTP exchange; 0 or the system error number.
  DWORD Send(MSyncProgressSink& sink);
  // Refills the read buffer from the answer; 12502 when nothing is left.
  int FillReadBuffer();
  // The unread bytes of the read buffer.
  int m_readCount = 0;
  const char* m_readPos = nullptr;

  // The request file (complete once Transmit began), and the answer read from the
  // response file as it stands (what Transmit does after a good exchange).
  const std::string& GetRequestFile() { return m_request.GetPath(); }
  const std::string& GetResponseFile() { return m_response.GetPath(); }
  void OpenResponse() {
    m_request.CloseFile();
    m_readCount = 0;
    m_response.OpenRead(true);
  }

  // Finishes the trace, deletes both files, closes the handles.
  void Close();

  const CString& GetHost() const { return m_host; }
  const CString& GetPath() const { return m_path; }
  INTERNET_PORT GetPort() const { return m_port; }
  bool IsSecure() const { return m_secure; }

 private:
  CString m_host;
  CString m_path;
  CString m_sessionKey;
  INTERNET_PORT m_port = 0;
  bool m_secure = false;
  int m_proxyType = 0;
  CInternetHandle m_session;
  CInternetHandle m_connection;
  char m_readBuffer[kReadBufferSize] = {};
  MSyncFile m_request;
  MSyncFile m_response;
  MSyncTraceFile m_trace;
  long m_timeout = 0;
};

}  // namespace QelDataMan
