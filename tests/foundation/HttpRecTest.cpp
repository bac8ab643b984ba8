/*
 * Checks URL escaping, the tag search, the online state, HTTP requests and the opening of links
 * against loopback servers and replaced hooks. The request tests share a pattern: a handler
 * scripts the reply, a CHttpRec opens the server's URL, and the test compares what the client read
 * with what the server recorded. The asynchronous ones derive from the client to learn when it is
 * about to wait, so that a second thread can cancel at a known stage. The connection probe and the
 * dialer are process-wide, so the tests that replace them put the old ones back.
 */
#include "kelmirshare/foundation/HttpRec.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/shell/ShellOpen.h"
#include "platform/text/Codec.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/NetTestSupport.h"

namespace {

using kel::test::HttpRequest;
using kel::test::Latch;
using kel::test::LoopbackHttpServer;
using kel::test::LoopbackServer;
using kel::test::ScopedInternetSetting;

std::u16string HttpU(const std::string& s) { return kel::Utf8ToUtf16(s); }

// Serves a fixed response to every request.
LoopbackHttpServer::Handler Answer(std::string response) {
  // The response is captured by value because the handler runs later, after the parameter of
  // Answer is gone.
  return [response](const HttpRequest&, LoopbackServer::Connection& c) { c.Send(response); };
}

// An asynchronous CHttpRec that reports when it starts waiting in a given stage.
class WatchedHttpRec : public CHttpRec {
 public:
  WatchedHttpRec(int stage, Latch* waiting) : CHttpRec(nullptr, true), m_stage(stage), m_waiting(waiting) {}
  int Stage() const { return m_nStage; }

 protected:
  bool WaitEvent() override {
    // The latch is set before the base class starts to wait, so a thread released by it may act
    // slightly before the wait begins. A cancel must therefore also work when it comes first.
    if (m_nStage == m_stage) m_waiting->Set();
    return CHttpRec::WaitEvent();
  }

 private:
  int m_stage;
  Latch* m_waiting;
};

// ---- URLEscape, FindTagValue ------------------------------------------------------------------

TEST(URLEscapeTest, EscapesEveryByteOutsideTheSafeSet) {
  // Escapes are the UTF-8 bytes in lower-case hex: U+00E4 is the bytes C3 A4 and becomes %c3%a4. A
  // percent sign passes unchanged, so text that is already escaped is not escaped twice.
  struct Case {
    const char16_t* text;
    const char16_t* escaped;
  } cases[] = {
      {u"a b&c%d\u00e4", u"a%20b%26c%d%c3%a4"},
      {u"AZaz09!'()*-./:_~%", u"AZaz09!'()*-./:_~%"},
      {u"?=#+,;@$[]\"<>", u"%3f%3d%23%2b%2c%3b%40%24%5b%5d%22%3c%3e"},
      {u"\t\n\u20ac", u"%09%0a%e2%82%ac"},
      {u"Zm9v+YmFy/==", u"Zm9v%2bYmFy/%3d%3d"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kel::Utf16ToUtf8(c.text));
    EXPECT_EQ(URLEscape(c.text).Str(), c.escaped);
  }
  EXPECT_TRUE(URLEscape(nullptr).IsEmpty());
  // At most 2047 characters, and never half an escape.
  EXPECT_EQ(URLEscape(std::u16string(3000, u'a').c_str()).GetLength(), 2047);
  // Each umlaut becomes six characters, so 700 of them would need 4200. The limit of 2047 holds
  // 341 whole ones, 341 * 6 = 2046, and the one place left over stays empty because an escape does
  // not fit into it.
  const CString umlauts = URLEscape(std::u16string(700, u'\u00e4').c_str());
  EXPECT_EQ(umlauts.GetLength(), 2046);
  EXPECT_EQ(umlauts.Right(6), CString(u"%c3%a4"));
}

TEST(FindTagValueTest, FindsTheValueAfterTheTagsInOrder) {
  struct Case {
    const char16_t* html;
    const char16_t* title;
  } cases[] = {
      {u"<html><head><title>My Page</title></head><body>x</body>", u"My Page"},
      {u"<HTML><HEAD>< TITLE lang=en >Upper</TITLE>", u"Upper"},
      {u"<head>\t<\ttitle>Tabbed</title>", u"Tabbed"},
      {u"<head><titlebar>Prefix</titlebar>", u"Prefix"},
      {u"<title>Early</title><head></head>", u""},
      {u"<head><title></title><title>Second</title>", u""},
      {u"<head><title>No end", u""},
      {u"<head><title", u""},
      {u"<head></head><body><title>Late</title>", u"Late"},
      {u"plain text", u""},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kel::Utf16ToUtf8(c.html));
    // Starts with old text so that the rows without a match also prove that the output is cleared.
    CString value(u"old");
    // The result is true even when nothing is found, so a caller has to look at the value. The
    // number is the count of tag names that follow. They must occur in that order: a title before
    // the head is not taken, while one in the body after it is. An empty first title ends the
    // search and the second is not tried.
    EXPECT_TRUE(CHTMLTagFind::FindTagValue(c.html, value, 2, u"HEAD", u"TITLE"));
    EXPECT_EQ(value.Str(), c.title);
  }
  CString value;
  EXPECT_TRUE(CHTMLTagFind::FindTagValue(u"<p>a</p><b>bold</b>", value, 1, u"b"));
  EXPECT_EQ(value.Str(), u"bold");
  EXPECT_TRUE(CHTMLTagFind::FindTagValue(nullptr, value, 1, u"b"));
  EXPECT_TRUE(value.IsEmpty());
}

// ---- Online state -----------------------------------------------------------------------------

TEST(HttpRecOnlineTest, IsOnlineIsFalseOnlyWithoutConnectionInOfflineMode) {
  struct Case {
    bool connected;
    unsigned offline;
    bool online;
  } cases[] = {{true, 0, true}, {true, 1, true}, {false, 0, true}, {false, 1, false}};
  // Of the four combinations one is offline: no connection while the offline setting is 1. A
  // missing connection alone still counts as online.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.connected << c.offline);
    auto old = kel::SetInternetConnectionProbe([&] { return c.connected; });
    ScopedInternetSetting offline(u"GlobalUserOffline", c.offline);
    EXPECT_EQ(CHttpRec::IsOnline(), c.online);
    // Put back within each round, since the probe refers to the loop variable and must not outlive
    // it.
    kel::SetInternetConnectionProbe(old);
  }
}

TEST(HttpRecOnlineTest, GoOnlineTriesToConnectOnlyWhenDisconnected) {
  struct Case {
    bool connected;
    bool dials;
    bool online;
    int attempts;
  } cases[] = {{true, false, true, 0}, {false, true, true, 1}, {false, false, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.connected << c.dials);
    // Counts the calls of the dialer: none while connected, and a single one otherwise, even when
    // dialing fails.
    int attempts = 0;
    auto oldProbe = kel::SetInternetConnectionProbe([&] { return c.connected; });
    auto oldDialer = kel::SetInternetDialer([&] {
      ++attempts;
      return c.dials;
    });
    EXPECT_EQ(KelmirGoOnline(), c.online);
    EXPECT_EQ(attempts, c.attempts);
    // Both hooks refer to locals of this round, so they are replaced before those go out of scope.
    kel::SetInternetConnectionProbe(oldProbe);
    kel::SetInternetDialer(oldDialer);
  }
}

// ---- Synchronous requests ---------------------------------------------------------------------

TEST(HttpRecTest, FetchesStatusHeadersAndBodyWithTheProductAgent) {
  LoopbackHttpServer server(Answer(LoopbackHttpServer::Response(
      200, "0123456789abcdef", "Content-Type: text/html\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n")));
  CHttpRec rec(HttpU(server.Url("/page?id=%2b1&x=y")).c_str());
  EXPECT_EQ(rec.GetHttpStatus(), 200);
  EXPECT_EQ(rec.GetConentLength(), 16);
  EXPECT_EQ(rec.GetContentType().Str(), u"text/html");
  SYSTEMTIME modified{};
  ASSERT_TRUE(rec.GetLastModif(modified));
  EXPECT_EQ(modified.wYear, 1994);
  EXPECT_EQ(modified.wMonth, 11);
  EXPECT_EQ(modified.wDay, 6);
  // The hour is the 08 of the header, so the time is handed on in GMT and not shifted to the local
  // zone.
  EXPECT_EQ(modified.wHour, 8);
  char buffer[7];
  // Reads share one position in the body: seven of the sixteen bytes go here, RecvAll takes the
  // other nine, and the next Recv gives 0 for the end.
  EXPECT_EQ(rec.Recv(buffer, 7), 7);
  EXPECT_EQ(std::string(buffer, 7), "0123456");
  EXPECT_EQ(rec.RecvAll(), "789abcdef");
  EXPECT_EQ(rec.Recv(buffer, 7), 0);

  ASSERT_EQ(server.Requests().size(), 1u);
  const HttpRequest request = server.Requests()[0];
  // The query goes out as written: %2b is neither decoded to a plus sign nor escaped again.
  EXPECT_EQ(request.method + " " + request.target + " " + request.version, "GET /page?id=%2b1&x=y HTTP/1.1");
  // The agent is the product and its version, never the program's path.
  const std::string agent = request.Header("User-Agent");
  EXPECT_EQ(HttpU(agent), CHttpRec::AgentName());
  EXPECT_TRUE(std::regex_match(agent, std::regex("Kelmir/[0-9]+(\\.[0-9]+)*"))) << agent;

  rec.Close();
  EXPECT_EQ(rec.GetHttpStatus(), -1);
  // After Close a read gives -1, unlike the 0 at the end of a body, so the two cases can be told
  // apart.
  EXPECT_EQ(rec.Recv(buffer, 7), -1);
}

TEST(HttpRecTest, LengthIsMinusOneWithoutContentLength) {
  LoopbackHttpServer server([](const HttpRequest&, LoopbackServer::Connection& c) {
    c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n");
    // The pause separates the headers from the body, so the answers about the headers cannot
    // depend on the body being there. The chunk size 4 covers "body", and the chunk of size 0 ends
    // it.
    c.WaitForStop(20);
    c.Send("4\r\nbody\r\n0\r\n\r\n");
  });
  CHttpRec rec(HttpU(server.Url()).c_str());
  EXPECT_EQ(rec.GetHttpStatus(), 200);
  EXPECT_EQ(rec.GetConentLength(), -1);
  EXPECT_TRUE(rec.GetContentType().IsEmpty());
  SYSTEMTIME st;
  EXPECT_FALSE(rec.GetLastModif(st));
  EXPECT_EQ(rec.RecvAll(), "body");
}

TEST(HttpRecTest, RecvAllKeepsEachBlockUpToItsFirstZeroByte) {
  // The explicit length 5 keeps the zero byte inside the string; without it the text would end
  // after "ab".
  std::string body("ab\0cd", 5);
  body += std::string(1019, 'x');  // the first block of 1024 bytes
  body += "tail";
  LoopbackHttpServer server(Answer(LoopbackHttpServer::Response(200, body)));
  CHttpRec rec(HttpU(server.Url()).c_str());
  // The first block is 5 + 1019 = 1024 bytes and is cut at its third byte, leaving "ab". The
  // second block has no zero byte and adds "tail". RecvAll thus suits text, while binary data
  // needs Recv.
  EXPECT_EQ(rec.RecvAll(), "abtail");
}

TEST(HttpRecTest, BeforeAnyOpenTheAnswersAreEmpty) {
  CHttpRec rec;
  EXPECT_EQ(rec.GetHttpStatus(), -1);
  EXPECT_EQ(rec.GetConentLength(), -1);
  EXPECT_TRUE(rec.GetContentType().IsEmpty());
  SYSTEMTIME st;
  EXPECT_FALSE(rec.GetLastModif(st));
  char b[4];
  EXPECT_EQ(rec.Recv(b, 4), -1);
  EXPECT_EQ(rec.RecvAll(), "");
}

TEST(HttpRecTest, OnlyHttpAndHttpsUrlsAreOpened) {
  LoopbackHttpServer server(Answer(LoopbackHttpServer::Response(200, "x")));
  // Most refused URLs carry the real port, so a request sent by mistake would reach this server
  // and show in its count.
  const std::string port = std::to_string(server.Port());
  const std::vector<std::string> refused = {"ftp://127.0.0.1:" + port + "/",
                                           "/relative/path",
                                           "127.0.0.1:" + port + "/x",
                                           "mailto:ann@example.com",
                                           "http:///nohost",
                                           "http://127.0.0.1:" + port + "/" + std::string(300, 'p')};
  // Refused are other schemes, URLs without a scheme or a host, and one that is well formed but
  // has a path of 300 characters.
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    CHttpRec rec;
    EXPECT_FALSE(rec.Open(HttpU(url).c_str()));
    EXPECT_EQ(rec.GetHttpStatus(), -1);
  }
  CHttpRec rec;
  EXPECT_FALSE(rec.Open(nullptr));
  EXPECT_EQ(server.Requests().size(), 0u);
  // Each Open replaces the request before it.
  EXPECT_TRUE(rec.Open(HttpU(server.Url("/one")).c_str()));
  EXPECT_TRUE(rec.Open(HttpU(server.Url("/two")).c_str()));
  EXPECT_EQ(rec.RecvAll(), "x");
  // Both requests reached the server, although the body read was that of the second.
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(HttpRecTest, SchemesSelectPortsAndQueriesTravel) {
  // The user's proxy sees what is asked of it: the absolute URL of a plain request,
  // the host and port of a secure one.
  LoopbackHttpServer proxy([](const HttpRequest& request, LoopbackServer::Connection& c) {
    // Tunnels are denied, so the secure cases fail to open, yet the CONNECT line has been recorded
    // by then and shows the host and port chosen.
    if (request.method == "CONNECT")
      c.Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    else
      c.Send(LoopbackHttpServer::Response(200, "proxied"));
  });
  ScopedInternetSetting enable(u"ProxyEnable", 1);
  // With a proxy the client does not look up the host itself, so the names in the cases need not
  // exist.
  ScopedInternetSetting server(u"ProxyServer", HttpU("127.0.0.1:" + std::to_string(proxy.Port())));
  struct Case {
    const char* url;
    bool opens;
    const char* requestLine;
  } cases[] = {
      {"http://kelmir.test/a/b?x=1&y=%20#frag", true, "GET http://kelmir.test/a/b?x=1&y=%20"},
      {"http://kelmir.test:8123/p", true, "GET http://kelmir.test:8123/p"},
      {"https://kelmir.test/secure?q=1", false, "CONNECT kelmir.test:443"},
      {"https://kelmir.test:8443/", false, "CONNECT kelmir.test:8443"},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CHttpRec rec(HttpU(c.url).c_str(), 5000);
    EXPECT_EQ(rec.GetHttpStatus(), c.opens ? 200 : -1);
    const std::vector<HttpRequest> requests = proxy.Requests();
    // The list of the proxy grows over the cases. Exactly one more per case means that a refused
    // tunnel is not tried again.
    ASSERT_EQ(requests.size(), ++seen);
    // The fragment "#frag" is missing from the expected line because it is not sent, and an
    // explicit port such as 8443 takes the place of the default 443.
    EXPECT_EQ(requests.back().method + " " + requests.back().target, c.requestLine);
  }
}

TEST(HttpRecTest, TimeOutsEndTheRequestAndTheReading) {
  LoopbackHttpServer server([](const HttpRequest& request, LoopbackServer::Connection& c) {
    // The header promises 100 bytes but only the five of "start" follow. Any other target gets no
    // answer at all, so that request runs into its limit of 200 while waiting for the status.
    if (request.target == "/slow-body") c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart");
    c.WaitForStop();
  });
  {
    CHttpRec rec(HttpU(server.Url("/no-answer")).c_str(), 200);
    EXPECT_EQ(rec.GetHttpStatus(), -1);
  }
  CHttpRec rec(HttpU(server.Url("/slow-body")).c_str(), 200);
  EXPECT_EQ(rec.GetHttpStatus(), 200);
  char buffer[100];
  // Recv hands over the five bytes it has instead of waiting for the full hundred. The next call
  // finds nothing, runs into the time-out and gives -1 rather than the 0 of a finished body.
  EXPECT_EQ(rec.Recv(buffer, 100), 5);
  EXPECT_EQ(rec.Recv(buffer, 100), -1);
}

TEST(HttpRecTest, HttpsNeedsACertificateItTrusts) {
  const kel::test::TestCertificates& pki = kel::test::MakeTestCertificates();
  LoopbackHttpServer trusted(Answer(LoopbackHttpServer::Response(200, "trusted")), pki.serverCert, pki.serverKey);
  LoopbackHttpServer selfSigned(Answer(LoopbackHttpServer::Response(200, "no")), pki.selfSignedCert,
                                pki.selfSignedKey);
  // Has to be set before the first Open, since the certificate is checked while the connection is
  // made.
  kel::SetInternetTestCaFile(pki.caCert);
  {
    CHttpRec rec(HttpU(trusted.Url("/")).c_str());
    EXPECT_EQ(rec.GetHttpStatus(), 200);
    EXPECT_EQ(rec.RecvAll(), "trusted");
  }
  CHttpRec rec;
  EXPECT_FALSE(rec.Open(HttpU(selfSigned.Url("/")).c_str()));
  EXPECT_EQ(rec.GetHttpStatus(), -1);
  kel::SetInternetTestCaFile("");
  // The handshake fails before any HTTP is sent, so the server with the untrusted certificate
  // never sees a request.
  EXPECT_EQ(selfSigned.Requests().size(), 0u);
}

// ---- Asynchronous requests --------------------------------------------------------------------

TEST(HttpRecAsyncTest, FetchesThroughTheCallbackStages) {
  LoopbackHttpServer server([](const HttpRequest&, LoopbackServer::Connection& c) {
    // "first " and "second" are six bytes each and make up the announced 12. The pause between
    // them forces the reading to go on after a block that is not the last.
    c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 12\r\n\r\nfirst ");
    c.WaitForStop(20);
    c.Send("second");
  });
  Latch unused;
  // No stage seen here is -1, so the latch stays unset and the class just gives access to the
  // stage.
  WatchedHttpRec rec(-1, &unused);
  EXPECT_EQ(rec.Stage(), 0);
  ASSERT_TRUE(rec.Open(HttpU(server.Url("/file.zip")).c_str()));
  // Open returns when the request has reached stage 4, and reading the body leaves the stage
  // there.
  EXPECT_EQ(rec.Stage(), 4);
  EXPECT_EQ(rec.GetHttpStatus(), 200);
  EXPECT_EQ(rec.GetConentLength(), 12);
  EXPECT_EQ(rec.RecvAll(), "first second");
  EXPECT_EQ(rec.Stage(), 4);
  // The same object serves the next request.
  ASSERT_TRUE(rec.Open(HttpU(server.Url("/again")).c_str()));
  EXPECT_EQ(rec.RecvAll(), "first second");
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(HttpRecAsyncTest, ACancelFromAnotherThreadEndsAWaitingRead) {
  LoopbackHttpServer server([](const HttpRequest& request, LoopbackServer::Connection& c) {
    if (request.target == "/stall") {
      // Headers without a body let Open succeed and leave the later Recv with nothing to read, so
      // that it has to wait until it is cancelled.
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
      c.WaitForStop();
    } else {
      c.Send(LoopbackHttpServer::Response(200, "after"));
    }
  });
  Latch waiting;
  WatchedHttpRec rec(4, &waiting);
  ASSERT_TRUE(rec.Open(HttpU(server.Url("/stall")).c_str()));
  std::thread canceller([&] {
    ASSERT_TRUE(waiting.Wait());
    rec.NotifyCancel();
  });
  char buffer[10];
  EXPECT_EQ(rec.Recv(buffer, sizeof buffer), -1);
  canceller.join();
  // The cancelled request is closed before the object is opened again.
  rec.Close();
  // After the cancel and the close the object serves a new request.
  ASSERT_TRUE(rec.Open(HttpU(server.Url("/next")).c_str()));
  EXPECT_EQ(rec.GetHttpStatus(), 200);
  EXPECT_EQ(rec.RecvAll(), "after");
}

TEST(HttpRecAsyncTest, ACancelWhileSendingLeavesOpenTrueWithoutStatus) {
  LoopbackHttpServer server([](const HttpRequest&, LoopbackServer::Connection& c) { c.WaitForStop(); });
  Latch waiting;
  WatchedHttpRec rec(3, &waiting);
  // Started before Open, because Open blocks this thread in stage 3: the server sends nothing, and
  // the cancel is what lets it return.
  std::thread canceller([&] {
    ASSERT_TRUE(waiting.Wait());
    rec.NotifyCancel();
  });
  // True does not mean that an answer came. After a cancel at this stage the status is -1, so
  // callers have to check GetHttpStatus as well.
  EXPECT_TRUE(rec.Open(HttpU(server.Url("/")).c_str()));
  canceller.join();
  EXPECT_EQ(rec.GetHttpStatus(), -1);
  rec.Close();
}

TEST(HttpRecAsyncTest, FailuresAnswerWithoutWaiting) {
  // A URL without a host fails at the connection step: nothing is waited for.
  Latch unused;
  WatchedHttpRec rec(-1, &unused);
  EXPECT_FALSE(rec.Open(u"http:///path"));
  // A failed read is a failure, not the end of the body.
  Latch reading;
  WatchedHttpRec reader(4, &reading);
  // The handler returns once the client waits for the body, with none of the ten announced bytes
  // sent, so the read must give -1 and not 0.
  LoopbackHttpServer server([&reading](const HttpRequest&, LoopbackServer::Connection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    reading.Wait();
  });
  ASSERT_TRUE(reader.Open(HttpU(server.Url("/")).c_str()));
  char buffer[10];
  EXPECT_EQ(reader.Recv(buffer, sizeof buffer), -1);
}

// ---- Browser --------------------------------------------------------------------------------

TEST(UrlNewWndLaunchTest, OpensWebLinksInTheBrowser) {
  // Created before the first ShowURL so that launches are recorded instead of carried out:
  // "opened" holds what went to the shell, "started" the programs with their arguments.
  kel::test::RecordingLauncher launcher;
  // Other schemes never reach the shell.
  for (const char16_t* url : {u"file:///etc/passwd", u"javascript:alert(1)", u"/usr/bin/xterm", u"ftp://a.example/",
                              u"", static_cast<const char16_t*>(nullptr)})
    EXPECT_FALSE(UrlNewWndLaunch::ShowURL(url));
  EXPECT_TRUE(launcher.opened.empty());
  EXPECT_TRUE(launcher.started.empty());

  // No browser registered: the shell opens the URL itself.
  EXPECT_TRUE(UrlNewWndLaunch::ShowURL(u"https://a.example/x?y=1"));
  EXPECT_TRUE(UrlNewWndLaunch::ShowURL(u"MAILTO:ann@example.com"));
  // Makes the shell refuse. The URL is still recorded, which is why it stands third in the
  // expected list although ShowURL gave false.
  launcher.answer = false;
  launcher.error = ENOENT;
  EXPECT_FALSE(UrlNewWndLaunch::ShowURL(u"http://a.example/"));
  launcher.answer = true;

  // A registered browser gets the URL as its one argument, quotes and blanks included.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // Leading blanks, quotes, a blank in the name, capitals and a further option test the parsing.
  // The program becomes "web browse.exe" in lower case, and neither -new nor the placeholder is
  // passed on.
  const std::u16string command = u"  \"Web Browse.EXE\" -new \"%1\"";
  // The size is counted in bytes and includes the terminator, hence (size + 1) * 2.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * 2));
  // The quote and the blanks must not split the URL, or "--flag" would reach the browser as an
  // option of its own.
  EXPECT_TRUE(UrlNewWndLaunch::ShowURL(u"http://a.example/?q=\" --flag x"));
  // Once known, the program is kept.
  const std::u16string other = u"other.exe";
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(other.c_str()),
                 static_cast<DWORD>((other.size() + 1) * 2));
  RegCloseKey(key);
  // The command now names other.exe, but the program found by the call before is used again, as
  // the second entry in "started" shows.
  EXPECT_TRUE(UrlNewWndLaunch::ShowURL(u"https://b.example/"));
  // Removes the registration so that it does not reach tests that run later.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"http");

  EXPECT_EQ(launcher.opened,
            (std::vector<std::string>{"https://a.example/x?y=1", "MAILTO:ann@example.com", "http://a.example/"}));
  ASSERT_EQ(launcher.started.size(), 2u);
  EXPECT_EQ(launcher.started[0].program, "web browse.exe");
  EXPECT_EQ(launcher.started[0].args, std::vector<std::string>{"http://a.example/?q=\" --flag x"});
  EXPECT_EQ(launcher.started[1].program, "web browse.exe");
  EXPECT_EQ(launcher.started[1].args, std::vector<std::string>{"https://b.example/"});
}

}  // namespace
