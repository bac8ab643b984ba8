// libFuzzer target for the replies of theme servers and web servers as the HTTP layer
// reads them (platform/wininet over libcurl): the status line, the header lines and
// their queries, and the body in its transfer and content encodings (built and run by
// scripts/fuzz-inputs.sh; replayed in CI). A server on loopback, started by the
// target, answers every request with the input's bytes and closes the connection.
// The requests go to it as the program's proxy, so a redirect the reply asks for
// comes back to it too and nothing leaves the machine. The input's first byte picks
// the request: a sync exchange's POST with its body written in pieces, or a GET, in
// HTTP/1.0 or 1.1, following redirects or not, asking for compressed bodies or not.
// Crashes, hangs and sanitizer reports are the findings.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wininet/WinInet.h"

namespace {

std::mutex g_lock;
std::string g_reply;  // what the server answers, guarded by g_lock
int g_port = 0;

// Reads the request's head and the body its Content-Length announces, then answers.
void Serve(int fd) {
  timeval wait{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string request;
  char buffer[4096];
  size_t end = std::string::npos;
  while ((end = request.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  size_t body = 0;
  const size_t at = request.find("Content-Length: ");
  if (at != std::string::npos && at < end) body = std::strtoul(request.c_str() + at + 16, nullptr, 10);
  for (size_t have = request.size() - end - 4; have < body;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    have += static_cast<size_t>(n);
  }
  std::string reply;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    reply = g_reply;
  }
  for (size_t done = 0; done < reply.size();) {
    const ssize_t n = ::send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

void StartServer() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  g_port = ntohs(address.sin_port);
  std::thread([listener] {
    for (;;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Serve(fd);
      ::close(fd);
    }
  }).detach();
}

void QueryText(HINTERNET request, DWORD level) {
  DWORD size = 0;
  if (HttpQueryInfoW(request, level, nullptr, &size, nullptr) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;
  std::vector<char16_t> text(size / sizeof(char16_t) + 1);
  size = static_cast<DWORD>(text.size() * sizeof(char16_t));
  HttpQueryInfoW(request, level, text.data(), &size, nullptr);
}

void QueryAll(HINTERNET request) {
  for (DWORD header : {HTTP_QUERY_STATUS_CODE, HTTP_QUERY_CONTENT_TYPE, HTTP_QUERY_CONTENT_LENGTH,
                       HTTP_QUERY_LAST_MODIFIED}) {
    QueryText(request, header);
    DWORD number = 0, size = sizeof number;
    for (DWORD index = 0; index < 4 && HttpQueryInfoW(request, header | HTTP_QUERY_FLAG_NUMBER, &number, &size, &index);)
      size = sizeof number;
    SYSTEMTIME when{};
    size = sizeof when;
    HttpQueryInfoW(request, header | HTTP_QUERY_FLAG_SYSTEMTIME, &when, &size, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_reply.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  const std::string port = std::to_string(g_port);
  const std::u16string proxy = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
  HINTERNET session = InternetOpenW(u"Fuzz", INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), nullptr, 0);
  if (!session) std::abort();
  DWORD timeout = 3000;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionW(session, option, &timeout, sizeof timeout);
  HINTERNET connection =
      InternetConnectW(session, u"themes.example", INTERNET_DEFAULT_HTTP_PORT, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  const bool post = choice & 1;
  DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
  if (choice & 4) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  HINTERNET request = connection ? HttpOpenRequestW(connection, post ? u"POST" : u"GET", u"/sync/session",
                                                     (choice & 2) ? u"HTTP/1.0" : u"HTTP/1.1", nullptr, nullptr, flags, 0)
                                 : nullptr;
  bool sent = false;
  if (request && post) {
    const std::string body = "<request>the sync exchange's body</request>";
    const char16_t* headers = (choice & 8) ? u"Content-Type: text/xml\r\nAccept-Encoding: gzip, deflate\r\n"
                                           : u"Content-Type: text/xml\r\n";
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof buffers;
    buffers.lpcszHeader = headers;
    buffers.dwHeadersLength = static_cast<DWORD>(-1L);
    buffers.dwBufferTotal = static_cast<DWORD>(body.size());
    if (HttpSendRequestExW(request, &buffers, nullptr, 0, 0)) {
      DWORD written = 0;
      sent = InternetWriteFile(request, body.data(), 10, &written) &&
             InternetWriteFile(request, body.data() + 10, static_cast<DWORD>(body.size() - 10), &written) &&
             HttpEndRequestW(request, nullptr, 0, 0);
    }
  } else if (request) {
    sent = HttpSendRequestW(request, nullptr, 0, nullptr, 0);
  }
  if (sent) {
    QueryAll(request);
    char block[1024];
    for (int reads = 0; reads < 4096; ++reads) {
      DWORD got = 0;
      if (!InternetReadFile(request, block, sizeof block, &got) || got == 0) break;
    }
    QueryAll(request);
  }
  if (request) InternetCloseHandle(request);
  if (connection) InternetCloseHandle(connection);
  InternetCloseHandle(session);
  return 0;
}
