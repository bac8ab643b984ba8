#include "platform/wininet/WinInet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/text/Codec.h"
#include "platform/wininet/WinInetInternal.h"
#include "tests/support/NetTestSupport.h"

namespace {

using kel::test::HttpRequest;
using kel::test::Latch;
using kel::test::LoopbackHttpServer;
using kel::test::LoopbackServer;

std::u16string InetU(const std::string& s) { return kel::Utf8ToUtf16(s); }

using ScopedSetting = kel::test::ScopedInternetSetting;

// Closes a handle at the end of a scope.
struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) InternetCloseHandle(h);
  }
  operator HINTERNET() const { return h; }  // NOLINT(google-explicit-constructor)
};

// A session, a connection to 127.0.0.1:port and a GET request for path.
struct Request {
  Handle session, connection, request;
  Request(int port, const char16_t* path, DWORD timeoutMs = 0, DWORD requestFlags = 0,
          DWORD access = INTERNET_OPEN_TYPE_PRECONFIG, const char16_t* host = u"127.0.0.1") {
    session.h = InternetOpenW(u"WinInetTest/1.0", access, nullptr, nullptr, 0);
    if (timeoutMs) {
      InternetSetOptionW(session, INTERNET_OPTION_SEND_TIMEOUT, &timeoutMs, sizeof timeoutMs);
      InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeoutMs, sizeof timeoutMs);
    }
    connection.h = InternetConnectW(session, host, static_cast<INTERNET_PORT>(port), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
    request.h = HttpOpenRequestW(connection, nullptr, path, u"HTTP/1.1", nullptr, nullptr, requestFlags, 0);
  }
  bool Send() { return HttpSendRequestW(request, nullptr, 0, nullptr, 0) != FALSE; }
  // The whole body, read in blocks of the given size; the sizes of the reads in *sizes.
  std::string ReadAll(DWORD block, std::vector<DWORD>* sizes = nullptr) {
    std::string all;
    std::vector<char> buffer(block);
    for (int i = 0; i < 100000; ++i) {
      DWORD read = 0;
      if (!InternetReadFile(request, buffer.data(), block, &read) || read == 0) break;
      if (sizes) sizes->push_back(read);
      all.append(buffer.data(), read);
    }
    return all;
  }
  std::u16string Text(DWORD level) {
    char16_t text[256] = {};
    DWORD size = sizeof text;
    if (!HttpQueryInfoW(request, level, text, &size, nullptr)) return u"<" + InetU(std::to_string(GetLastError())) + u">";
    return text;
  }
  // One read gives part, the next fails with error.
  void ExpectPartThenFailure(const std::string& part, DWORD error) {
    char b[64];
    DWORD read = 0;
    EXPECT_TRUE(InternetReadFile(request, b, sizeof b, &read));
    EXPECT_EQ(std::string(b, read), part);
    EXPECT_FALSE(InternetReadFile(request, b, sizeof b, &read));
    EXPECT_EQ(GetLastError(), error);
  }
  long Number(DWORD level) {
    DWORD value = 0, size = sizeof value;
    if (!HttpQueryInfoW(request, level | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr))
      return -static_cast<long>(GetLastError());
    return static_cast<long>(value);
  }
};

// A port where nothing listens any more.
int ClosedPort() {
  int port = 0;
  {
    LoopbackServer server([](LoopbackServer::Connection&) {});
    port = server.Port();
  }
  return port;
}

// ---- URL cracking ---------------------------------------------------------------------------

struct CrackCase {
  const char* url;
  DWORD error;  // 0: cracks
  INTERNET_SCHEME scheme;
  const char* host;
  int port;
  const char* path;  // with the extra information
  const char* user;
  const char* password;
};

TEST(WinInetUrlTest, CrackSplitsUrlsIntoTheirParts) {
  const CrackCase cases[] = {
      {"http://example.com/a/b?x=1#top", 0, INTERNET_SCHEME_HTTP, "example.com", 80, "/a/b?x=1#top", "", ""},
      {"https://example.com", 0, INTERNET_SCHEME_HTTPS, "example.com", 443, "", "", ""},
      {"http://example.com:8080/p", 0, INTERNET_SCHEME_HTTP, "example.com", 8080, "/p", "", ""},
      {"HTTPS://Ann:S3cret@Host.Example:444/p?q", 0, INTERNET_SCHEME_HTTPS, "Host.Example", 444, "/p?q", "Ann",
       "S3cret"},
      {"http://[::1]:81/x", 0, INTERNET_SCHEME_HTTP, "::1", 81, "/x", "", ""},
      {"http://example.com?only=query", 0, INTERNET_SCHEME_HTTP, "example.com", 80, "?only=query", "", ""},
      {"ftp://files.example/pub", 0, INTERNET_SCHEME_FTP, "files.example", 21, "/pub", "", ""},
      {"mailto:ann@example.com", 0, INTERNET_SCHEME_MAILTO, "", 0, "ann@example.com", "", ""},
      {"news:comp.lang", 0, INTERNET_SCHEME_NEWS, "", 0, "comp.lang", "", ""},
      {"/relative/path", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"example.com/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"http://example.com:99999/", ERROR_INTERNET_INVALID_URL},
      {"http://example.com:8a/", ERROR_INTERNET_INVALID_URL},
      {"http:example.com", ERROR_INTERNET_INVALID_URL},
  };
  for (const CrackCase& c : cases) {
    SCOPED_TRACE(c.url);
    const std::u16string url = InetU(c.url);
    char16_t scheme[32], host[64], user[32], password[32], path[128];
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = 32;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 64;
    parts.lpszUserName = user;
    parts.dwUserNameLength = 32;
    parts.lpszPassword = password;
    parts.dwPasswordLength = 32;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 128;
    const BOOL ok = InternetCrackUrlW(url.c_str(), 0, 0, &parts);
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_TRUE(ok) << GetLastError();
    EXPECT_EQ(parts.nScheme, c.scheme);
    EXPECT_EQ(std::u16string(host), InetU(c.host));
    EXPECT_EQ(parts.dwHostNameLength, std::strlen(c.host));
    EXPECT_EQ(parts.nPort, c.port);
    EXPECT_EQ(std::u16string(path), InetU(c.path));
    EXPECT_EQ(std::u16string(user), InetU(c.user));
    EXPECT_EQ(std::u16string(password), InetU(c.password));
  }
}

TEST(WinInetUrlTest, CrackGivesPointersExtraInformationAndDecodedCopies) {
  const std::u16string url = u"http://host.example/a%20b/c?x=%C3%A4#frag";
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = 1;  // pointer form
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  ASSERT_TRUE(InternetCrackUrlW(url.c_str(), 0, 0, &parts));
  EXPECT_EQ(parts.lpszHostName, url.c_str() + 7);
  EXPECT_EQ(std::u16string(parts.lpszHostName, parts.dwHostNameLength), u"host.example");
  EXPECT_EQ(std::u16string(parts.lpszUrlPath, parts.dwUrlPathLength), u"/a%20b/c");
  EXPECT_EQ(std::u16string(parts.lpszExtraInfo, parts.dwExtraInfoLength), u"?x=%C3%A4#frag");

  char16_t path[64], extra[64];
  URL_COMPONENTSW decoded{};
  decoded.dwStructSize = sizeof decoded;
  decoded.lpszUrlPath = path;
  decoded.dwUrlPathLength = 64;
  decoded.lpszExtraInfo = extra;
  decoded.dwExtraInfoLength = 64;
  ASSERT_TRUE(InternetCrackUrlW(url.c_str(), 0, ICU_DECODE, &decoded));
  EXPECT_EQ(std::u16string(path), u"/a b/c");
  EXPECT_EQ(std::u16string(extra), u"?x=\u00e4#frag");

  // Only part of the text counts when a length is given.
  URL_COMPONENTSW shortParts{};
  shortParts.dwStructSize = sizeof shortParts;
  shortParts.lpszUrlPath = path;
  shortParts.dwUrlPathLength = 64;
  ASSERT_TRUE(InternetCrackUrlW(url.c_str(), 21, 0, &shortParts));
  EXPECT_EQ(std::u16string(path), u"/a");
}

TEST(WinInetUrlTest, CrackReportsBuffersTooSmall) {
  char16_t host[5];
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 5;
  EXPECT_FALSE(InternetCrackUrlW(u"http://longhost/", 0, 0, &parts));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(parts.dwHostNameLength, 9u);  // with the terminating zero

  URL_COMPONENTSW wrongSize{};
  wrongSize.dwStructSize = sizeof wrongSize - 1;
  EXPECT_FALSE(InternetCrackUrlW(u"http://host/", 0, 0, &wrongSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ---- URL canonicalisation -------------------------------------------------------------------

TEST(WinInetUrlTest, CanonicalizeTable) {
  struct Case {
    const char16_t* url;
    DWORD flags;
    const char16_t* expected;  // null: fails with ERROR_INTERNET_INVALID_URL
  } cases[] = {
      {u"http://Example.COM", 0, u"http://example.com/"},
      {u"HTTP://example.com/A/./b/../C", 0, u"http://example.com/A/C"},
      {u"http://example.com/a/../../b", 0, u"http://example.com/b"},
      {u"http://example.com/a b/\u00e4?q=x y#f g", 0, u"http://example.com/a%20b/%C3%A4?q=x%20y#f%20g"},
      {u"  http://example.com/x  ", 0, u"http://example.com/x"},
      {u"http://example.com/<\"{|}>^`\\", 0, u"http://example.com/%3C%22%7B%7C%7D%3E%5E%60%5C"},
      {u"http://example.com/100%", 0, u"http://example.com/100%"},
      {u"http://example.com/100%", ICU_ENCODE_PERCENT, u"http://example.com/100%25"},
      {u"http://example.com/a b/./c", ICU_NO_ENCODE, u"http://example.com/a b/c"},
      {u"http://example.com/a b/./c", ICU_NO_META, u"http://example.com/a%20b/./c"},
      {u"http://example.com/a b\u00e4?q=a b", ICU_ENCODE_SPACES_ONLY, u"http://example.com/a%20b\u00e4?q=a%20b"},
      {u"http://example.com/a b?q=a b", ICU_BROWSER_MODE, u"http://example.com/a%20b?q=a b"},
      {u"http://example.com/a%20b", ICU_DECODE | ICU_NO_ENCODE, u"http://example.com/a b"},
      {u"http://User:Pw@Example.com:8080", 0, u"http://User:Pw@example.com:8080/"},
      {u"mailto:Ann Smith@example.com", 0, u"mailto:Ann%20Smith@example.com"},
      {u"www.example.com/page", 0, nullptr},
      {u"", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kel::Utf16ToUtf8(c.url));
    char16_t buffer[256];
    DWORD length = 256;
    const BOOL ok = InternetCanonicalizeUrlW(c.url, buffer, &length, c.flags);
    if (!c.expected) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::u16string(buffer), c.expected);
    EXPECT_EQ(length, std::char_traits<char16_t>::length(c.expected));
  }
}

TEST(WinInetUrlTest, CanonicalizeReportsTheSizeNeeded) {
  char16_t buffer[8];
  DWORD length = 8;
  EXPECT_FALSE(InternetCanonicalizeUrlW(u"http://example.com", buffer, &length, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, 20u);
  std::vector<char16_t> enough(length);
  EXPECT_TRUE(InternetCanonicalizeUrlW(u"http://example.com", enough.data(), &length, 0));
  EXPECT_EQ(length, 19u);
  EXPECT_EQ(std::u16string(enough.data()), u"http://example.com/");
}

// ---- Requests -------------------------------------------------------------------------------

TEST(WinInetHttpTest, SendsTheGetRequestAndAnswersStatusAndHeaders) {
  LoopbackHttpServer server([](const HttpRequest&, LoopbackServer::Connection& c) {
    c.Send(LoopbackHttpServer::Response(200, "hello",
                                        "Content-Type: text/html; charset=utf-8\r\n"
                                        "Last-Modified: Tue, 15 Nov 1994 08:12:31 GMT\r\n"));
  });
  Request r(server.Port(), u"/dir/page.html?a=1&b=%20");
  ASSERT_NE(r.request.h, nullptr);
  EXPECT_EQ(r.Number(HTTP_QUERY_STATUS_CODE), -ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  ASSERT_TRUE(r.Send()) << GetLastError();

  const std::vector<HttpRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/dir/page.html?a=1&b=%20");
  EXPECT_EQ(seen[0].version, "HTTP/1.1");
  EXPECT_EQ(seen[0].Header("User-Agent"), "WinInetTest/1.0");
  EXPECT_EQ(seen[0].Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(seen[0].Header("Accept"), "");

  EXPECT_EQ(r.Number(HTTP_QUERY_STATUS_CODE), 200);
  EXPECT_EQ(r.Number(HTTP_QUERY_CONTENT_LENGTH), 5);
  EXPECT_EQ(r.Text(HTTP_QUERY_CONTENT_TYPE), u"text/html; charset=utf-8");
  EXPECT_EQ(r.Text(HTTP_QUERY_STATUS_CODE), u"200");
  SYSTEMTIME st{};
  DWORD size = sizeof st;
  ASSERT_TRUE(HttpQueryInfoW(r.request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, &size, nullptr));
  EXPECT_EQ(st.wYear, 1994);
  EXPECT_EQ(st.wMonth, 11);
  EXPECT_EQ(st.wDay, 15);
  EXPECT_EQ(st.wDayOfWeek, 2);
  EXPECT_EQ(st.wHour, 8);
  EXPECT_EQ(st.wMinute, 12);
  EXPECT_EQ(st.wSecond, 31);
  // A number asked of a text that is none.
  EXPECT_EQ(r.Number(HTTP_QUERY_CONTENT_TYPE), -ERROR_HTTP_INVALID_HEADER);
  // A text buffer too small gets the size needed, with the terminating zero.
  char16_t small[4];
  DWORD smallSize = sizeof small;
  EXPECT_FALSE(HttpQueryInfoW(r.request, HTTP_QUERY_CONTENT_TYPE, small, &smallSize, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(smallSize, (24u + 1) * 2);
  EXPECT_EQ(r.ReadAll(64), "hello");
}

TEST(WinInetHttpTest, MissingHeadersAndIndexedQueries) {
  LoopbackHttpServer server([](const HttpRequest&, LoopbackServer::Connection& c) {
    c.Send("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Type: a\r\nContent-Type: b\r\n\r\nmissing");
  });
  Request r(server.Port(), u"/nothing");
  ASSERT_TRUE(r.Send());
  EXPECT_EQ(r.Number(HTTP_QUERY_STATUS_CODE), 404);
  EXPECT_EQ(r.Number(HTTP_QUERY_CONTENT_LENGTH), -ERROR_HTTP_HEADER_NOT_FOUND);
  SYSTEMTIME st;
  DWORD size = sizeof st;
  EXPECT_FALSE(HttpQueryInfoW(r.request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, &size, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
  DWORD index = 0;
  char16_t text[16];
  for (const char16_t* expected : {u"a", u"b"}) {
    size = sizeof text;
    ASSERT_TRUE(HttpQueryInfoW(r.request, HTTP_QUERY_CONTENT_TYPE, text, &size, &index));
    EXPECT_EQ(std::u16string(text), expected);
  }
  EXPECT_EQ(index, 2u);
  size = sizeof text;
  EXPECT_FALSE(HttpQueryInfoW(r.request, HTTP_QUERY_CONTENT_TYPE, text, &size, &index));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
  // The body ends where the connection ends.
  EXPECT_EQ(r.ReadAll(3), "missing");
}

TEST(WinInetHttpTest, ReadsFillTheBufferUntilTheBodyEnds) {
  // A chunked body in three pieces with pauses between them, without Content-Length.
  LoopbackHttpServer server([](const HttpRequest&, LoopbackServer::Connection& c) {
    c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (const char* piece : {"7\r\nabcdefg\r\n", "3\r\nhij\r\n", "5\r\nklmno\r\n0\r\n\r\n"}) {
      c.WaitForStop(20);
      c.Send(piece);
    }
  });
  Request r(server.Port(), u"/pieces");
  ASSERT_TRUE(r.Send());
  EXPECT_EQ(r.Number(HTTP_QUERY_CONTENT_LENGTH), -ERROR_HTTP_HEADER_NOT_FOUND);
  std::vector<DWORD> sizes;
  EXPECT_EQ(r.ReadAll(4, &sizes), "abcdefghijklmno");
  EXPECT_EQ(sizes, (std::vector<DWORD>{4, 4, 4, 3}));
  // At the end every read answers TRUE with nothing.
  char b[4];
  DWORD read = 99;
  EXPECT_TRUE(InternetReadFile(r.request, b, sizeof b, &read));
  EXPECT_EQ(read, 0u);
}

TEST(WinInetHttpTest, LargeBodiesArriveWhole) {
  std::string body;
  for (int i = 0; i < 300000; ++i) body.push_back(static_cast<char>('a' + (i * 7) % 26));
  LoopbackHttpServer server(
      [&body](const HttpRequest&, LoopbackServer::Connection& c) { c.Send(LoopbackHttpServer::Response(200, body)); });
  Request r(server.Port(), u"/large");
  ASSERT_TRUE(r.Send());
  EXPECT_EQ(r.Number(HTTP_QUERY_CONTENT_LENGTH), 300000);
  EXPECT_EQ(r.ReadAll(100000), body);
}

TEST(WinInetHttpTest, FollowsRedirectsUnlessTold) {
  LoopbackHttpServer server([](const HttpRequest& request, LoopbackServer::Connection& c) {
    if (request.target == "/old")
      c.Send(LoopbackHttpServer::Response(302, "", "Location: /new\r\n"));
    else
      c.Send(LoopbackHttpServer::Response(200, "new place"));
  });
  {
    Request r(server.Port(), u"/old");
    ASSERT_TRUE(r.Send());
    EXPECT_EQ(r.Number(HTTP_QUERY_STATUS_CODE), 200);
    EXPECT_EQ(r.ReadAll(64), "new place");
  }
  Request r(server.Port(), u"/old", 0, INTERNET_FLAG_NO_AUTO_REDIRECT);
  ASSERT_TRUE(r.Send());
  EXPECT_EQ(r.Number(HTTP_QUERY_STATUS_CODE), 302);
  EXPECT_EQ(r.ReadAll(64), "");
}

TEST(WinInetHttpTest, FailuresAreAnswers) {
  // Nothing listens.
  {
    Request r(ClosedPort(), u"/");
    EXPECT_FALSE(r.Send());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
    char b[4];
    DWORD read = 0;
    EXPECT_FALSE(InternetReadFile(r.request, b, 4, &read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
    // A request goes out once.
    EXPECT_FALSE(r.Send());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
  }
  // The server closes without answering.
  {
    LoopbackHttpServer server([](const HttpRequest&, LoopbackServer::Connection&) {});
    Request r(server.Port(), u"/");
    EXPECT_FALSE(r.Send());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
  }
  // The body ends before its length: the part read comes first, then the failure.
  {
    LoopbackHttpServer server([](const HttpRequest&, LoopbackServer::Connection& c) {
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
    });
    Request r(server.Port(), u"/");
    ASSERT_TRUE(r.Send());
    r.ExpectPartThenFailure("only this", ERROR_INTERNET_CONNECTION_ABORTED);
  }
}

TEST(WinInetHttpTest, TimeOutsEndWaitsForTheResponseAndTheBody) {
  LoopbackHttpServer server([](const HttpRequest& request, LoopbackServer::Connection& c) {
    if (request.target == "/stalled-body") c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    c.WaitForStop();
  });
  {
    Request r(server.Port(), u"/no-answer", 200);
    EXPECT_FALSE(r.Send());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  }
  Request r(server.Port(), u"/stalled-body", 200);
  ASSERT_TRUE(r.Send());
  r.ExpectPartThenFailure("abc", ERROR_INTERNET_TIMEOUT);
}

TEST(WinInetHttpTest, ClosingTheRequestFromAnotherThreadEndsAWaitingSend) {
  Latch requested;
  LoopbackHttpServer server([&requested](const HttpRequest& request, LoopbackServer::Connection& c) {
    if (request.target != "/") {
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(request.target.size()) + "\r\n\r\n" + request.target);
      return;
    }
    requested.Set();
    c.WaitForStop();
  });
  Request r(server.Port(), u"/");
  std::thread closer([&] {
    requested.Wait();
    InternetCloseHandle(r.request.h);
  });
  EXPECT_FALSE(r.Send());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
  closer.join();
  r.request.h = nullptr;
  // The connection serves the requests after it, one after another (each taking up
  // what an ended one leaves), none disturbed by the cancelled one's wake-up.
  for (const char16_t* path : {u"/next", u"/and-the-next"}) {
    r.request.h = HttpOpenRequestW(r.connection, nullptr, path, u"HTTP/1.1", nullptr, nullptr, 0, 0);
    ASSERT_TRUE(r.Send()) << GetLastError();
    EXPECT_EQ(r.Number(HTTP_QUERY_STATUS_CODE), 200);
    EXPECT_EQ(r.ReadAll(64), kel::Utf16ToUtf8(path));
    InternetCloseHandle(r.request.h);
    r.request.h = nullptr;
  }
}

TEST(WinInetHttpTest, HandlesAreCheckedAndClosedWithTheirParents) {
  EXPECT_FALSE(InternetCloseHandle(reinterpret_cast<HINTERNET>(0x7777777)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HINTERNET session = InternetOpenW(u"x", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(HttpOpenRequestW(session, nullptr, u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
  HINTERNET connection = InternetConnectW(session, u"127.0.0.1", 1, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestW(connection, nullptr, u"/", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(request, nullptr);
  // Only GET and POST requests, to a server without credentials.
  EXPECT_EQ(HttpOpenRequestW(connection, u"PUT", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(InternetConnectW(session, u"127.0.0.1", 1, u"ann", u"pw", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(InternetConnectW(session, u"", 1, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(InternetConnectW(session, u"a/b@c", 1, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  EXPECT_FALSE(HttpSendRequestW(request, u"X-Extra: 1\r\n", static_cast<DWORD>(-1), nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // Options.
  DWORD timeout = 1000;
  EXPECT_FALSE(InternetSetOptionW(session, 9999, &timeout, sizeof timeout));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPTION));
  EXPECT_FALSE(InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_BAD_OPTION_LENGTH));
  // Closing the session closes what was opened below it.
  EXPECT_TRUE(InternetCloseHandle(session));
  EXPECT_FALSE(InternetCloseHandle(request));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(InternetCloseHandle(connection));
}

// ---- Proxy ----------------------------------------------------------------------------------

TEST(WinInetProxyTest, ProxyChoiceTable) {
  struct Case {
    const char16_t* servers;
    const char16_t* bypass;
    bool secure;
    const char* host;
    const char* expected;
  } cases[] = {
      {u"proxy:8080", u"", false, "a.example", "http://proxy:8080"},
      {u"proxy:8080", u"", true, "a.example", "http://proxy:8080"},
      {u"http=hp:1;https=sp:2", u"", false, "a.example", "http://hp:1"},
      {u"http=hp:1;https=sp:2", u"", true, "a.example", "http://sp:2"},
      {u"https=sp:2", u"", false, "a.example", ""},
      {u" HTTP = http://hp:1/ ; other:3", u"", false, "a.example", "http://hp:1"},
      {u"proxy:8080", u"<local>", false, "intranet", ""},
      {u"proxy:8080", u"<local>", false, "a.example", "http://proxy:8080"},
      {u"proxy:8080", u"*.Example.org; 10.1.*", false, "www.example.ORG", ""},
      {u"proxy:8080", u"*.example.org;10.1.*", false, "10.1.2.3", ""},
      {u"proxy:8080", u"*.example.org;10.1.*", false, "10.2.1.1", "http://proxy:8080"},
      {u"proxy:8080", u"h?st", false, "host", ""},
      {u"", u"", false, "a.example", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kel::Utf16ToUtf8(c.servers) + " / " + kel::Utf16ToUtf8(c.bypass) + " / " + c.host);
    kel::inet::ProxySettings settings{true, c.servers, c.bypass};
    EXPECT_EQ(kel::inet::ProxyFor(settings, c.secure, c.host), c.expected);
    settings.useProxy = false;
    EXPECT_EQ(kel::inet::ProxyFor(settings, c.secure, c.host), "");
  }
}

TEST(WinInetProxyTest, RequestsGoThroughTheUsersProxyInAbsoluteForm) {
  LoopbackHttpServer proxy([](const HttpRequest& request, LoopbackServer::Connection& c) {
    c.Send(LoopbackHttpServer::Response(200, "via proxy: " + request.target));
  });
  LoopbackHttpServer origin(
      [](const HttpRequest&, LoopbackServer::Connection& c) { c.Send(LoopbackHttpServer::Response(200, "direct")); });
  ScopedSetting enable(u"ProxyEnable", 1);
  ScopedSetting server(u"ProxyServer", InetU("127.0.0.1:" + std::to_string(proxy.Port())));
  ScopedSetting bypass(u"ProxyOverride", u"<local>;127.0.0.*");
  // A proxy from the environment is never used.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  {
    Request r(8123, u"/page?x=1", 0, 0, INTERNET_OPEN_TYPE_PRECONFIG, u"kelmir.test");
    ASSERT_TRUE(r.Send()) << GetLastError();
    EXPECT_EQ(r.ReadAll(256), "via proxy: http://kelmir.test:8123/page?x=1");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].Header("Host"), "kelmir.test:8123");
  }
  {
    // The bypass list sends this one straight to the server.
    Request r(origin.Port(), u"/");
    ASSERT_TRUE(r.Send()) << GetLastError();
    EXPECT_EQ(r.ReadAll(256), "direct");
  }
  {
    // A session opened for direct access ignores the settings.
    Request r(8123, u"/", 0, 0, INTERNET_OPEN_TYPE_DIRECT, u"kelmir.test");
    r.Send();
    EXPECT_EQ(proxy.Requests().size(), 1u);
  }
  unsetenv("http_proxy");
}

// ---- Asynchronous requests ------------------------------------------------------------------

// Records the status callbacks of asynchronous handles and signals completions.
struct Recorder {
  std::mutex m;
  std::vector<std::pair<DWORD, INTERNET_ASYNC_RESULT>> calls;
  HINTERNET created = nullptr;
  bool createdBeforeReturn = false;
  kel::test::Latch* completed = nullptr;
  std::atomic<int> completions{0};

  static void CALLBACK Callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* self = reinterpret_cast<Recorder*>(context);
    EXPECT_EQ(length, sizeof(INTERNET_ASYNC_RESULT));
    const INTERNET_ASYNC_RESULT result = *static_cast<INTERNET_ASYNC_RESULT*>(info);
    std::lock_guard<std::mutex> lock(self->m);
    self->calls.emplace_back(status, result);
    if (status == INTERNET_STATUS_HANDLE_CREATED) self->created = reinterpret_cast<HINTERNET>(result.dwResult);
    if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
      ++self->completions;
      if (self->completed) self->completed->Set();
    }
  }
};

TEST(WinInetAsyncTest, HandlesArriveThroughTheCallbackAndRequestsCompleteLater) {
  Latch release;
  LoopbackHttpServer server([&release](const HttpRequest&, LoopbackServer::Connection& c) {
    c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 11\r\n\r\nhello ");
    release.Wait();
    c.Send("world");
  });
  Recorder recorder;
  const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&recorder);
  Handle session;
  session.h = InternetOpenW(u"async", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  EXPECT_EQ(InternetSetStatusCallbackW(session, &Recorder::Callback), nullptr);
  Handle connection;
  connection.h = InternetConnectW(session, u"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), nullptr, nullptr,
                                  INTERNET_SERVICE_HTTP, 0, context);
  EXPECT_EQ(recorder.created, connection.h);
  Handle request;
  request.h = HttpOpenRequestW(connection, nullptr, u"/", nullptr, nullptr, nullptr, 0, context);
  EXPECT_EQ(recorder.created, request.h);

  Latch sent;
  recorder.completed = &sent;
  EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(sent.Wait());
  {
    std::lock_guard<std::mutex> lock(recorder.m);
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[2].first, static_cast<DWORD>(INTERNET_STATUS_REQUEST_COMPLETE));
    EXPECT_EQ(recorder.calls[2].second.dwResult, static_cast<DWORD_PTR>(TRUE));
  }
  DWORD status = 0, size = sizeof status;
  ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
  EXPECT_EQ(status, 200u);

  // Data already there (it came with the headers) is read at once, without a callback.
  char buffer[11] = {};
  INTERNET_BUFFERSA b{};
  b.dwStructSize = sizeof b;
  b.lpvBuffer = buffer;
  b.dwBufferLength = 6;
  const int before = recorder.completions;
  ASSERT_TRUE(InternetReadFileExA(request, &b, IRF_ASYNC, context));
  EXPECT_EQ(std::string(buffer, b.dwBufferLength), "hello ");
  EXPECT_EQ(recorder.completions, before);

  // The rest is pending until the server sends it.
  Latch read;
  recorder.completed = &read;
  b.lpvBuffer = buffer + 6;
  b.dwBufferLength = 5;
  EXPECT_FALSE(InternetReadFileExA(request, &b, IRF_ASYNC, context));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  release.Set();
  ASSERT_TRUE(read.Wait());
  EXPECT_EQ(b.dwBufferLength, 5u);
  EXPECT_EQ(std::string(buffer, 11), "hello world");
}

TEST(WinInetAsyncTest, AfterClosingNoCallbackRunsAndNoPendingReadWritesItsBuffer) {
  Latch closed, sentAfterClose;
  LoopbackHttpServer server([&](const HttpRequest&, LoopbackServer::Connection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
    closed.Wait();
    c.Send("late");
    sentAfterClose.Set();
  });
  Recorder recorder;
  const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&recorder);
  Handle session;
  session.h = InternetOpenW(u"async", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  InternetSetStatusCallbackW(session, &Recorder::Callback);
  Handle connection;
  connection.h = InternetConnectW(session, u"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), nullptr, nullptr,
                                  INTERNET_SERVICE_HTTP, 0, context);
  HINTERNET request = HttpOpenRequestW(connection, nullptr, u"/", nullptr, nullptr, nullptr, 0, context);
  Latch sent;
  recorder.completed = &sent;
  HttpSendRequestW(request, nullptr, 0, nullptr, 0);
  ASSERT_TRUE(sent.Wait());
  char buffer[4] = {'-', '-', '-', '-'};
  INTERNET_BUFFERSA b{};
  b.dwStructSize = sizeof b;
  b.lpvBuffer = buffer;
  b.dwBufferLength = 4;
  EXPECT_FALSE(InternetReadFileExA(request, &b, IRF_ASYNC, context));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  const int completions = recorder.completions;
  EXPECT_TRUE(InternetCloseHandle(request));
  closed.Set();
  ASSERT_TRUE(sentAfterClose.Wait());
  EXPECT_EQ(std::string(buffer, 4), "----");
  EXPECT_EQ(b.dwBufferLength, 4u);
  EXPECT_EQ(recorder.completions, completions);
}

TEST(WinInetAsyncTest, AFailedRequestCompletesWithItsError) {
  Recorder recorder;
  const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&recorder);
  Handle session;
  session.h = InternetOpenW(u"async", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  InternetSetStatusCallbackW(session, &Recorder::Callback);
  Handle connection;
  connection.h = InternetConnectW(session, u"127.0.0.1", static_cast<INTERNET_PORT>(ClosedPort()), nullptr, nullptr,
                                  INTERNET_SERVICE_HTTP, 0, context);
  Handle request;
  request.h = HttpOpenRequestW(connection, nullptr, u"/", nullptr, nullptr, nullptr, 0, context);
  Latch done;
  recorder.completed = &done;
  EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
  ASSERT_TRUE(done.Wait());
  std::lock_guard<std::mutex> lock(recorder.m);
  EXPECT_EQ(recorder.calls.back().second.dwResult, static_cast<DWORD_PTR>(FALSE));
  EXPECT_EQ(recorder.calls.back().second.dwError, static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
}

// ---- HTTPS ----------------------------------------------------------------------------------

TEST(WinInetHttpsTest, CertificatesAreVerified) {
  const kel::test::TestCertificates& pki = kel::test::MakeTestCertificates();
  struct Case {
    const char* name;
    std::string cert, key;
    bool trustTestCa;
    DWORD error;  // 0: accepted
  } cases[] = {
      {"signed by the test CA, CA trusted", pki.serverCert, pki.serverKey, true, 0},
      {"signed by the test CA, system store only", pki.serverCert, pki.serverKey, false, ERROR_INTERNET_INVALID_CA},
      {"self-signed", pki.selfSignedCert, pki.selfSignedKey, true, ERROR_INTERNET_INVALID_CA},
      {"made out for another name", pki.otherNameCert, pki.otherNameKey, true, ERROR_INTERNET_SEC_CERT_CN_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server(
        [](const HttpRequest&, LoopbackServer::Connection& conn) {
          conn.Send(LoopbackHttpServer::Response(200, "secret"));
        },
        c.cert, c.key);
    kel::SetInternetTestCaFile(c.trustTestCa ? pki.caCert : "");
    Request r(server.Port(), u"/", 0, INTERNET_FLAG_SECURE);
    const bool sent = r.Send();
    const DWORD error = GetLastError();
    kel::SetInternetTestCaFile("");
    if (c.error) {
      EXPECT_FALSE(sent);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(server.Requests().size(), 0u);
    } else {
      ASSERT_TRUE(sent) << error;
      EXPECT_EQ(r.Number(HTTP_QUERY_STATUS_CODE), 200);
      EXPECT_EQ(r.ReadAll(64), "secret");
    }
  }
}

// ---- Online state ---------------------------------------------------------------------------

TEST(WinInetStateTest, ConnectedStateOfflineModeAndAttempts) {
  struct Case {
    bool connected;
    bool dials;
    DWORD offline;  // GlobalUserOffline
    DWORD proxy;    // ProxyEnable
  } cases[] = {{true, false, 0, 0}, {false, false, 0, 1}, {false, true, 1, 0}, {true, true, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.connected << c.dials << c.offline << c.proxy);
    auto oldProbe = kel::SetInternetConnectionProbe([&] { return c.connected; });
    auto oldDialer = kel::SetInternetDialer([&] { return c.dials; });
    ScopedSetting offline(u"GlobalUserOffline", c.offline);
    ScopedSetting proxy(u"ProxyEnable", c.proxy);
    DWORD flags = 0;
    EXPECT_EQ(InternetGetConnectedState(&flags, 0), c.connected ? TRUE : FALSE);
    EXPECT_EQ((flags & INTERNET_CONNECTION_LAN) != 0, c.connected);
    EXPECT_EQ((flags & INTERNET_CONNECTION_OFFLINE) != 0, c.offline != 0);
    EXPECT_EQ((flags & INTERNET_CONNECTION_PROXY) != 0, c.proxy != 0);
    EXPECT_EQ(InetIsOffline(0), c.offline ? TRUE : FALSE);
    EXPECT_EQ(InternetAttemptConnect(0), c.dials ? static_cast<DWORD>(ERROR_SUCCESS)
                                                 : static_cast<DWORD>(ERROR_INTERNET_DISCONNECTED));
    kel::SetInternetConnectionProbe(oldProbe);
    kel::SetInternetDialer(oldDialer);
  }
  // Without the settings: not offline. A text where a number belongs does not count.
  EXPECT_FALSE(InetIsOffline(0));
  ScopedSetting text(u"GlobalUserOffline", std::u16string(u"1"));
  EXPECT_FALSE(InetIsOffline(0));
}

}  // namespace

namespace {

// A POST request for path on 127.0.0.1:port.
struct PostRequest {
  Handle session, connection, request;
  PostRequest(int port, const char16_t* path, const char16_t* version = u"HTTP/1.1", DWORD flags = 0) {
    session.h = InternetOpenW(u"WinInetTest/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    connection.h = InternetConnectW(session, u"127.0.0.1", static_cast<INTERNET_PORT>(port), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
    request.h = HttpOpenRequestW(connection, u"POST", path, version, nullptr, nullptr, flags, 0);
  }
  bool Start(DWORD total, const char16_t* headers = nullptr) {
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof buffers;
    buffers.lpcszHeader = headers;
    buffers.dwHeadersLength = static_cast<DWORD>(-1L);
    buffers.dwBufferTotal = total;
    return HttpSendRequestExW(request, &buffers, nullptr, 0, 0) != FALSE;
  }
  bool Write(const std::string& piece) {
    DWORD written = 0;
    return InternetWriteFile(request, piece.data(), static_cast<DWORD>(piece.size()), &written) != FALSE &&
           written == piece.size();
  }
};

// Answers one POST: records its head and body, replies with the given response.
struct PostPeer {
  explicit PostPeer(std::string response)
      : server([this, response](const HttpRequest& r, LoopbackServer::Connection& c) {
          const size_t length = std::strtoul(r.Header("Content-Length").c_str(), nullptr, 10);
          std::string got;
          while (got.size() < length) {
            std::string more = c.Receive(length - got.size());
            if (more.empty()) break;
            got += more;
          }
          {
            std::lock_guard<std::mutex> lock(m);
            body = got;
          }
          c.Send(response);
        }) {}
  std::string Body() {
    std::lock_guard<std::mutex> lock(m);
    return body;
  }
  std::mutex m;
  std::string body;
  LoopbackHttpServer server;
};

}  // namespace

TEST(WinInetPostTest, ABodyWrittenInPiecesArrivesWholeWithTheHeadersGiven) {
  const std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\xce\xcf\x2d\x28\x4a"
                       "\x2d\x2e\x4e\x4d\x01\x00\x12\x7e\x19\x78\x11\x00\x00\x00",
                       37);
  PostPeer peer(LoopbackHttpServer::Response(201, gz, "Content-Encoding: gzip\r\n"));
  PostRequest r(peer.server.Port(), u"/kelmir/sync/key1", u"HTTP/1.0", INTERNET_FLAG_KEEP_CONNECTION);
  std::string body;
  for (int i = 0; i < 30000; ++i) body += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(r.Start(static_cast<DWORD>(body.size()),
                      u"Accept: text/xml\r\nAccept-Encoding: gzip, deflate\r\nUser-Agent: Test agent"))
      << GetLastError();
  for (size_t at = 0; at < body.size(); at += 4096) ASSERT_TRUE(r.Write(body.substr(at, 4096))) << GetLastError();
  ASSERT_TRUE(HttpEndRequestW(r.request, nullptr, 0, 0)) << GetLastError();
  DWORD status = 0, size = sizeof status;
  ASSERT_TRUE(HttpQueryInfoW(r.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
  EXPECT_EQ(status, 201u);
  char buffer[256];
  DWORD read = 0;
  ASSERT_TRUE(InternetReadFile(r.request, buffer, sizeof buffer, &read));
  EXPECT_EQ(std::string(buffer, read), "hello, compressed") << "what the request advertised is decoded";

  EXPECT_EQ(peer.Body(), body);
  const HttpRequest seen = peer.server.Requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/kelmir/sync/key1");
  EXPECT_EQ(seen.version, "HTTP/1.0");
  EXPECT_EQ(seen.Header("Connection"), "keep-alive");
  EXPECT_EQ(seen.Header("Accept"), "text/xml");
  EXPECT_EQ(seen.Header("User-Agent"), "Test agent");
  EXPECT_EQ(seen.Header("Content-Type"), "") << "the body goes as it is";
  EXPECT_EQ(seen.Header("Content-Length"), std::to_string(body.size()));
}

TEST(WinInetPostTest, TheBodyMustMatchItsAnnouncedSizeAndNoDialogAcceptsAnything) {
  PostPeer peer(LoopbackHttpServer::Response(200, "ok"));
  PostRequest r(peer.server.Port(), u"/p");
  DWORD written = 0;
  EXPECT_FALSE(InternetWriteFile(r.request, "x", 1, &written)) << "before the request started";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
  ASSERT_TRUE(r.Start(4));
  EXPECT_FALSE(r.Write("12345"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(r.Write("12"));
  EXPECT_FALSE(HttpEndRequestW(r.request, nullptr, 0, 0)) << "two bytes are still missing";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
  ASSERT_TRUE(r.Write("34"));
  ASSERT_TRUE(HttpEndRequestW(r.request, nullptr, 0, 0)) << GetLastError();
  EXPECT_EQ(peer.Body(), "1234");
  for (DWORD error : {ERROR_INTERNET_SEC_CERT_CN_INVALID, ERROR_INTERNET_INVALID_CA, ERROR_INTERNET_INCORRECT_PASSWORD})
    EXPECT_EQ(InternetErrorDlg(nullptr, r.request, error, FLAGS_ERROR_UI_FILTER_FOR_ERRORS, nullptr),
              static_cast<DWORD>(ERROR_CANCELLED));
}
