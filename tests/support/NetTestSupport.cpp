/*
 * Runs small TCP, TLS and HTTP servers on the loopback address for tests, makes the certificates
 * they present, and sets Internet Settings registry values for a scope. One thread accepts
 * connections and gives each a thread of its own, which does any TLS handshake, runs the test's
 * handler on a Connection and then closes the socket. The HTTP server is a handler laid over that:
 * it reads the request head, records the request and passes both on. Stopping is shared through a
 * flag and a pipe that the waiting threads poll, and a mutex guards the list of open sockets and
 * threads.
 */
#include "tests/support/NetTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/registry/Registry.h"
#include "platform/wininet/WinInet.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

SSL* Ssl(void* p) { return static_cast<SSL*>(p); }

// Stops at 0 once the deadline has passed, because poll takes a negative timeout as a wait without
// end.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

// ---- Connection -----------------------------------------------------------------------

LoopbackServer::Connection::~Connection() {
  if (m_ssl) SSL_free(Ssl(m_ssl));
}

// The stop pipe is polled beside the socket, so a handler waiting for a silent client wakes when
// the server is destroyed. A stop wins over waiting data and gives false.
bool LoopbackServer::Connection::WaitReadable(int ms) {
  // Bytes OpenSSL has already decrypted no longer show on the socket, so poll alone could wait for
  // data that is already here.
  if (m_ssl && SSL_pending(Ssl(m_ssl)) > 0) return true;
  pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_server->m_stopPipe[0], POLLIN, 0}};
  int rc;
  do {
    rc = poll(fds, 2, ms);
  } while (rc < 0 && errno == EINTR);
  // Any event on the socket counts, a hang-up or error too: the read that follows then reports the
  // end.
  return rc > 0 && !(fds[1].revents & POLLIN) && fds[0].revents != 0;
}

// One call may take only part of the bytes, so the loop drops what was sent and goes on. False
// means a stop or a failed write, and some of the bytes may have gone out by then.
bool LoopbackServer::Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (m_server->m_stopping) return false;
    long n;
    if (m_ssl)
      n = SSL_write(Ssl(m_ssl), bytes.data(), static_cast<int>(bytes.size()));
    else
      n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (!m_ssl && n < 0 && errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Bytes left over from ReceiveUntil come first, without a wait. An empty result stands alike for a
// timeout, a stop, a closed connection and a read error.
std::string LoopbackServer::Connection::Receive(size_t max, int ms) {
  if (!m_pending.empty()) {
    std::string out = m_pending.substr(0, max);
    m_pending.erase(0, out.size());
    return out;
  }
  if (!WaitReadable(ms)) return {};
  std::string out(max, '\0');
  long n = m_ssl ? SSL_read(Ssl(m_ssl), out.data(), static_cast<int>(max)) : ::recv(m_fd, out.data(), max, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// The time limit covers the whole search, not each read. When it fails, out still gets what had
// arrived.
bool LoopbackServer::Connection::ReceiveUntil(std::string_view delimiter, std::string* out, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::string data;
  for (;;) {
    const size_t at = data.find(delimiter);
    if (at != std::string::npos) {
      // What was read past the delimiter goes back in front of the pending bytes, to keep the
      // stream's order. With "ab\r\n\r\nxy" and a blank-line delimiter, out gets "ab\r\n\r\n" and
      // the next Receive gives "xy".
      m_pending = data.substr(at + delimiter.size()) + m_pending;
      data.resize(at + delimiter.size());
      *out = data;
      return true;
    }
    std::string more = Receive(65536, RemainingMs(deadline));
    if (more.empty()) {
      *out = data;
      return false;
    }
    data += more;
  }
}

bool LoopbackServer::Connection::WaitForStop(int ms) {
  pollfd fd{m_server->m_stopPipe[0], POLLIN, 0};
  int rc;
  do {
    rc = poll(&fd, 1, ms);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// Only shuts the connection down; the descriptor stays open until Serve takes it off the list and
// closes it.
void LoopbackServer::Connection::Close() { ::shutdown(m_fd, SHUT_RDWR); }

// ---- Server ---------------------------------------------------------------------------

LoopbackServer::LoopbackServer(Handler handler, const std::string& certFile, const std::string& keyFile)
    : m_handler(std::move(handler)) {
  signal(SIGPIPE, SIG_IGN);  // a TLS write to a closed peer
  if (!certFile.empty()) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("test server: cannot load " + certFile);
    m_ctx = ctx;
  }
  if (pipe2(m_stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("test server: pipe");
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, so the system picks a free one; getsockname below reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    throw std::runtime_error("test server: cannot listen");
  m_port = ntohs(addr.sin_port);
  // Started last, since the accept loop uses the listening socket, the pipe and the TLS context at
  // once.
  m_acceptor = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  m_stopping = true;
  const char stop = 1;
  // The byte is never read out, so the pipe stays readable and this one write wakes every thread
  // that polls it, now or later.
  if (write(m_stopPipe[1], &stop, 1) < 0) std::perror("test server: stop");
  // With the acceptor gone no connection or thread can be added, so the lists taken below are
  // complete.
  if (m_acceptor.joinable()) m_acceptor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ends reads and writes that are blocked in the socket itself, where the stop pipe is not
    // looked at.
    for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
    threads = std::move(m_threads);
  }
  // Joined without the mutex, which each Serve needs at its end. The pipe and the TLS context are
  // released only afterwards, as handlers may use them until then.
  for (std::thread& t : threads) t.join();
  if (m_listen >= 0) close(m_listen);
  close(m_stopPipe[0]);
  close(m_stopPipe[1]);
  if (m_ctx) SSL_CTX_free(static_cast<SSL_CTX*>(m_ctx));
}

void LoopbackServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until the socket is listed and its thread stored, so a short-lived Serve cannot look
    // for its socket before it is there.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) {
      close(fd);
      return;
    }
    m_open.push_back(fd);
    m_threads.emplace_back([this, fd] { Serve(fd); });
  }
}

void LoopbackServer::Serve(int fd) {
  SSL* ssl = nullptr;
  bool ready = true;
  if (m_ctx) {
    // A client that connects and says nothing would otherwise hold SSL_accept, and with it the
    // thread. The zero timeout set afterwards means no limit again.
    timeval handshake{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &handshake, sizeof handshake);
    ssl = SSL_new(static_cast<SSL_CTX*>(m_ctx));
    ready = ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1;
    timeval none{0, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    // OpenSSL keeps its errors per thread; a leftover from the handshake could be taken for an
    // error of a later call.
    ERR_clear_error();
  }
  {
    // The inner scope frees the TLS object before the socket below is closed.
    Connection connection(fd, ssl, this);
    if (ready) {
      // Counts connections handed to the handler; a failed TLS handshake is not among them.
      ++m_handled;
      m_handler(connection);
      if (ssl) SSL_shutdown(ssl);
    }
  }
  // Taking the socket off the list and closing it happen under one lock. Otherwise the destructor
  // could shut down a number the system had already given to another file.
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < m_open.size(); ++i) {
    if (m_open[i] == fd) {
      m_open.erase(m_open.begin() + static_cast<long>(i));
      break;
    }
  }
  close(fd);
}

// ---- HTTP -----------------------------------------------------------------------------

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return value;
  }
  return {};
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, const std::string& certFile, const std::string& keyFile)
    : m_tls(!certFile.empty()) {
  m_server = std::make_unique<LoopbackServer>(
      [this, handler = std::move(handler)](LoopbackServer::Connection& connection) {
        std::string head;
        if (!connection.ReceiveUntil("\r\n\r\n", &head)) return;
        HttpRequest request;
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // The first and last spaces split the request line: in "GET /a HTTP/1.1" they are at 3 and
        // 6, so the target is "/a". A line with fewer than two spaces ends the connection
        // unanswered.
        const size_t s1 = first.find(' '), s2 = first.rfind(' ');
        if (s1 == std::string::npos || s2 == s1) return;
        request.method = first.substr(0, s1);
        request.target = first.substr(s1 + 1, s2 - s1 - 1);
        request.version = first.substr(s2 + 1);
        for (size_t at = lineEnd + 2; at < head.size();) {
          const size_t end = head.find("\r\n", at);
          const std::string line = head.substr(at, end - at);
          at = end + 2;
          const size_t colon = line.find(':');
          // Also passes over the blank line that closes the head.
          if (colon == std::string::npos) continue;
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          request.headers.emplace_back(line.substr(0, colon), value);
        }
        {
          // Recorded before the handler runs, so a test can see a request that is still being
          // answered. The handler itself runs without the lock and reads any body from the
          // connection.
          std::lock_guard<std::mutex> lock(m_mutex);
          m_requests.push_back(request);
        }
        handler(request, connection);
      },
      certFile, keyFile);
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) + path;
}

std::vector<HttpRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

// The extra headers are pasted in as they are, so each must end with its own "\r\n". Without the
// length, the client knows the body's end only by the connection closing.
std::string LoopbackHttpServer::Response(int status, std::string_view body, std::string_view headers,
                                         bool withLength) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Status") + "\r\n";
  out += "Connection: close\r\n";
  if (withLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += headers;
  out += "\r\n";
  out += body;
  return out;
}

// ---- Certificates ---------------------------------------------------------------------

const TestCertificates& MakeTestCertificates() {
  static std::mutex m;
  static std::unique_ptr<TestCertificates> made;
  // Held while openssl runs, so a second caller waits for the same set. The set is kept only on
  // success; after a failure the next call tries again.
  std::lock_guard<std::mutex> lock(m);
  if (made) return *made;
  const std::string dir = NewTempDir("pki");
  auto certs = std::make_unique<TestCertificates>();
  certs->caCert = dir + "/ca.pem";
  certs->serverCert = dir + "/server.pem";
  certs->serverKey = dir + "/server.key";
  certs->otherNameCert = dir + "/other.pem";
  certs->otherNameKey = dir + "/other.key";
  certs->selfSignedCert = dir + "/self.pem";
  certs->selfSignedKey = dir + "/self.key";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  WriteFile(dir + "/server.ext",
            "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n");
  WriteFile(dir + "/other.ext",
            "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:elsewhere.test\n");
  const std::string script =
      "cd '" + dir + "' && " +
      "openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Kelmir Test CA'" +
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && " +
      "openssl req" + ec + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1' && " +
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2" +
      " -extfile server.ext && " +
      "openssl req" + ec + " -keyout other.key -out other.csr -subj '/CN=elsewhere.test' && " +
      "openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out other.pem -days 2" +
      " -extfile other.ext && " +
      "openssl req -x509" + ec + " -keyout self.key -out self.pem -days 2 -subj '/CN=127.0.0.1'" +
      " -addext subjectAltName=IP:127.0.0.1";
  std::string output;
  if (RunCommand("(" + script + ") 2>&1", &output) != 0) throw std::runtime_error("openssl failed: " + output);
  made = std::move(certs);
  return *made;
}

// ---- Internet Settings ----------------------------------------------------------------

namespace {

void SetInternetValue(const std::u16string& name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, KELMIR_INTERNET_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot create the Internet Settings key");
  RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

}  // namespace

ScopedInternetSetting::ScopedInternetSetting(const char16_t* name, unsigned number) : m_name(name) {
  const DWORD value = number;
  SetInternetValue(m_name, REG_DWORD, &value, sizeof value);
}

ScopedInternetSetting::ScopedInternetSetting(const char16_t* name, const std::u16string& text) : m_name(name) {
  // The size is in bytes and includes the closing zero: two characters give (2 + 1) * 2 = 6.
  SetInternetValue(m_name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// Deletes the value; one that stood under the same name before the scope does not come back.
ScopedInternetSetting::~ScopedInternetSetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, KELMIR_INTERNET_SETTINGS_KEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, m_name.c_str());
  RegCloseKey(key);
}

}  // namespace kel::test
