// Support for network tests: a TCP server on 127.0.0.1 at a port the system chooses
// (plain or TLS), a small HTTP/1.1 server over it, a test certificate authority, the
// user's Internet Settings for the time of a test, and a latch between threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kel::test {

// Each accepted connection runs the handler on a thread of its own and is closed when
// the handler returns. With a certificate and a key (PEM files) connections speak TLS;
// a connection whose handshake fails (the client refused the certificate) never
// reaches the handler. Destroying the server stops it: the listening socket and every
// connection are shut down, so the handlers' waits and calls end, and all threads are
// joined.
class LoopbackServer {
 public:
  class Connection {
   public:
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends all bytes; false when the peer is gone or the server stops.
    bool Send(std::string_view bytes);
    // What arrives next (at most max bytes), waiting up to ms milliseconds; "" at the
    // end of the stream, on a time-out or when the server stops.
    std::string Receive(size_t max = 65536, int ms = 5000);
    // Reads until the delimiter (included) has arrived; false at the end, on a time-out
    // or when the server stops. *out gets everything read.
    bool ReceiveUntil(std::string_view delimiter, std::string* out, int ms = 5000);
    // Waits until the server stops (true) or ms milliseconds passed (false); ms < 0
    // waits for the stop only.
    bool WaitForStop(int ms = -1);
    // Closes the connection at once; the peer sees its end.
    void Close();

   private:
    friend class LoopbackServer;
    Connection(int fd, void* ssl, LoopbackServer* server) : m_fd(fd), m_ssl(ssl), m_server(server) {}
    // Waits until the socket is readable or the server stops; false on stop or time-out.
    bool WaitReadable(int ms);

    int m_fd;
    void* m_ssl;  // SSL*, or null for plain TCP
    LoopbackServer* m_server;
    std::string m_pending;  // read past a delimiter
  };
  using Handler = std::function<void(Connection&)>;

  explicit LoopbackServer(Handler handler, const std::string& certFile = "", const std::string& keyFile = "");
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return m_port; }
  // Connections whose handler ran so far.
  int Handled() const { return m_handled.load(); }

 private:
  void AcceptLoop();
  void Serve(int fd);

  Handler m_handler;
  void* m_ctx = nullptr;  // SSL_CTX*
  int m_listen = -1;
  int m_port = 0;
  int m_stopPipe[2] = {-1, -1};
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_handled{0};
  std::mutex m_mutex;
  std::vector<int> m_open;  // descriptors of live connections
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
};

// One HTTP request as the server read it (no body).
struct HttpRequest {
  std::string method;
  std::string target;  // as sent: a path, or an absolute URL through a proxy
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header of that name (without regard to case), "" when absent.
  std::string Header(std::string_view name) const;
};

// Answers one request per connection: reads the request head, records it, and runs the
// handler, which writes the whole response (Response() builds a simple one).
class LoopbackHttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, LoopbackServer::Connection&)>;
  explicit LoopbackHttpServer(Handler handler, const std::string& certFile = "", const std::string& keyFile = "");

  int Port() const { return m_server->Port(); }
  // "http://127.0.0.1:<port>" (https with TLS) followed by the path.
  std::string Url(const std::string& path = "/") const;
  std::vector<HttpRequest> Requests() const;

  // A response with its status line, "Connection: close", Content-Length (unless
  // withLength is false) and any further header lines (each ending in "\r\n"), then
  // the body.
  static std::string Response(int status, std::string_view body, std::string_view headers = "",
                              bool withLength = true);

 private:
  bool m_tls;
  mutable std::mutex m_mutex;
  std::vector<HttpRequest> m_requests;
  std::unique_ptr<LoopbackServer> m_server;  // last: stops before the rest goes
};

// Certificates for TLS tests, made once per test program with the openssl tool under
// the test root: a CA, a server certificate it signed for 127.0.0.1, one it signed for
// another name, and a self-signed one for 127.0.0.1 (elliptic-curve keys, valid two
// days).
struct TestCertificates {
  std::string caCert;
  std::string serverCert, serverKey;
  std::string otherNameCert, otherNameKey;
  std::string selfSignedCert, selfSignedKey;
};
const TestCertificates& MakeTestCertificates();

// A one-time signal that threads can wait for: hands a moment from one thread of a
// test to another.
class Latch {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    m_cv.notify_all();
  }
  // True when set within ms milliseconds.
  bool Wait(int ms = 10000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_set; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_set = false;
};

// Sets a value of the user's Internet Settings (the registry key the WinINet layer
// reads: proxy, offline mode) and deletes it again on destruction.
class ScopedInternetSetting {
 public:
  ScopedInternetSetting(const char16_t* name, unsigned number);
  ScopedInternetSetting(const char16_t* name, const std::u16string& text);
  ~ScopedInternetSetting();
  ScopedInternetSetting(const ScopedInternetSetting&) = delete;
  ScopedInternetSetting& operator=(const ScopedInternetSetting&) = delete;

 private:
  std::u16string m_name;
};

}  // namespace kel::test
