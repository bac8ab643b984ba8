// The transport against the test theme server: progress of a request, answers that
// fail (empty, HTTP 500, cut short, stalled, garbage, refused certificates, a proxy
// asking for a password), compressed and plain answers, reuse of the connection, and
// no temporary file left behind on any path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/sync/SyncEx.h"
#include "kelmirshare/sync/SyncError.h"
#include "kelmirshare/sync/SyncTransport.h"
#include "platform/text/Codec.h"
#include "platform/wininet/WinInet.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using KelmirShare::QelErrDataMan;

struct ProgressLog : MSyncProgressSink {
  void SyncProgress(VyxSyncNotifyCode code, long value, const CString& text) override {
    notes.push_back(Noted{code, value, std::u16string(text.GetString())});
  }
  std::vector<long> Values(long code) const {
    std::vector<long> out;
    for (const Noted& n : notes)
      if (n.code == code) out.push_back(n.value);
    return out;
  }
  std::vector<Noted> notes;
};

// The code CheckUserPW delivers (0 when it succeeds).
long CheckCode(RecordingSink* sink = nullptr) {
  SyncEx sync;
  if (sink) sync.SetNotify(sink);
  try {
    sync.CheckUserPW(u"jane@example.com", u"secret", false);
  } catch (const QelErrDataMan& e) {
    return e.GetCode();
  }
  if (sink && !sink->Of(syncShowError).empty()) return sink->Of(syncShowError).back().value;
  return 0;
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer.AddAccount("jane@example.com", "secret");
    SetDefaultServer(peer.HostPort());
  }
  ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  ThemeServer peer;
};

TEST_F(TransportTest, ARequestReportsItsBlocksAndPercentsThenTheEnd) {
  MSyncTransport transport;
  ASSERT_TRUE(transport.Open(CString::FromUtf8(peer.Url() + "/kelmir/sync"), 0, CString()));
  transport.OpenRequest(false);
  const std::string body(10000, 'x');
  transport.WriteRequest(body.data(), body.size());
  ProgressLog log;
  transport.Transmit(log);
  EXPECT_EQ(log.Values(syncShowSentBytes), (std::vector<long>{4096, 4096, 1808}));
  EXPECT_EQ(log.Values(syncShowSentPercent), (std::vector<long>{0, 40, 81, 100, -1}));
  ASSERT_FALSE(log.Values(syncShowRecdBytes).empty());
  EXPECT_EQ(log.Values(syncShowRecdBytes).back(), 0) << "the last read reports 0";
  EXPECT_EQ(peer.Requests().at(0).body, body);
  EXPECT_EQ(peer.Requests().at(0).Header("Accept-Encoding"), "gzip, deflate");
  EXPECT_EQ(peer.Requests().at(0).Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
  EXPECT_EQ(peer.Requests().at(0).version, "HTTP/1.0");
}

TEST_F(TransportTest, FailedAnswersGiveTheirCodeAndLeaveNoTemporaryFile) {
  ScopedAppLong timeout(u"Options", u"SyncTimeout", 1500);
  struct Case {
    const char* name;
    ThemeServerFault fault;
    const char* command;
    int value;
    long code;
  } cases[] = {
      {"empty body", ThemeServerFault::EmptyBody, "Nop", 0, 12504},
      // The page is handed to the reader, which finds no SVMessage.
      {"HTTP 500 with a page", ThemeServerFault::HttpStatus500, "Nop", 0, 12501},
      // Shorter than its Content-Length: the transfer itself fails.
      {"reply cut short", ThemeServerFault::TruncateReply, "Nop", 40, 12504},
      {"stalled past the time-out", ThemeServerFault::Delay, "Nop", 4000, 12504},
      {"garbage", ThemeServerFault::Garbage, "Nop", 0, 12502},
      {"reply without SessionKey", ThemeServerFault::MissingSessionKey, "Nop", 0, 12501},
      {"dropped after reading", ThemeServerFault::DropAfterRead, "Nop", 0, 12504},
      // Acts on the next request whatever it is (here the Init): the body is never read.
      {"dropped before reading", ThemeServerFault::DropBeforeRead, "", 0, 12504},
      {"proxy wants a password", ThemeServerFault::Proxy407, "Nop", 0, 12504},
      {"fatal status 124", ThemeServerFault::StatusFatal, "Nop", 124, 10124},
      {"fatal status 12345", ThemeServerFault::StatusFatal, "Init", 12345, 22345},
  };
  for (const Case& c : cases) {
    peer.AddFault(ThemeServerFaultRule{c.fault, 0, c.command, c.value});
    RecordingSink sink;
    EXPECT_EQ(CheckCode(&sink), c.code) << c.name;
    EXPECT_EQ(sink.Of(syncShowError).size(), 1u) << c.name;
    EXPECT_TRUE(SyncTempFiles().empty()) << c.name;
    if (c.code == 12504) {
      const auto warnings = sink.Of(syncShowWarning);
      ASSERT_EQ(warnings.size(), 1u) << c.name;
      EXPECT_EQ(warnings[0].value, 333);
      EXPECT_EQ(warnings[0].text.rfind(u"Transmit failed: Error = ", 0), 0u);
    }
  }
  // An empty body is error number 240.
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::EmptyBody, 0, "Nop", 0});
  RecordingSink sink;
  CheckCode(&sink);
  EXPECT_EQ(sink.Of(syncShowWarning).at(0).text, u"Transmit failed: Error = 240");
  // And after all that, a good conversation leaves nothing either.
  EXPECT_EQ(CheckCode(), 0);
  EXPECT_TRUE(SyncTempFiles().empty());
}

TEST_F(TransportTest, CompressedAndPlainAnswersAreReadAlike) {
  for (bool gzip : {false, true}) {
    peer.SetGzipReplies(gzip);
    EXPECT_EQ(CheckCode(), 0) << gzip;
  }
  EXPECT_EQ(peer.AuthFailures(), 0);
}

TEST_F(TransportTest, TheConnectionIsKeptOrRenewedAsConfigured) {
  struct Case {
    long newConnection;
    long proxyType;
    int connections;  // for the three requests of a login check
  } cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 0, 3}, {2, 2, 1}};
  for (const Case& c : cases) {
    ThemeServer own;
    own.AddAccount("jane@example.com", "secret");
    SetDefaultServer(own.HostPort());
    ScopedAppLong renew(u"Initial", u"HTTPNewConnection", c.newConnection);
    ScopedAppLong proxy(u"Initial", u"HTTPProxyType", c.proxyType);
    EXPECT_EQ(CheckCode(), 0);
    EXPECT_EQ(own.Connections(), c.connections) << c.newConnection << "/" << c.proxyType;
  }
}

// The peer stands as the proxy too: it answers the absolute targets a proxy gets.
TEST_F(TransportTest, ANamedProxyCarriesEveryRequest) {
  SetDefaultServer("127.0.0.1:1");  // nothing listens there: only the proxy can answer
  ScopedAppLong type(u"Initial", u"HTTPProxyType", 1);
  ScopedAppString proxy(u"Initial", u"HTTPProxy", CString::FromUtf8(peer.HostPort()).GetString());
  EXPECT_EQ(CheckCode(), 0);
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) EXPECT_EQ(r.proxiedTarget.rfind("http://127.0.0.1:1/kelmir/sync", 0), 0u);
}

TEST_F(TransportTest, WithTheSystemProxyOnEachRequestOpensANewConnectionUnlessKept) {
  SetDefaultServer("127.0.0.1:1");
  ScopedInternetSetting enable(u"ProxyEnable", 1u);
  ScopedInternetSetting server(u"ProxyServer", kel::Utf8ToUtf16(peer.HostPort()));
  EXPECT_EQ(CheckCode(), 0);
  EXPECT_EQ(peer.Connections(), 3);
  {
    ScopedAppLong keep(u"Initial", u"HTTPNewConnection", 1);
    EXPECT_EQ(CheckCode(), 0);
    EXPECT_EQ(peer.Connections(), 4);
  }
  // Direct access ignores the system proxy: the server itself must answer.
  ScopedAppLong direct(u"Initial", u"HTTPProxyType", 2);
  EXPECT_EQ(CheckCode(), 12504);
}

TEST_F(TransportTest, HttpsVerifiesTheCertificateAndNeverAcceptsABadOne) {
  const TestCertificates& pki = MakeTestCertificates();
  SetInternetTestCaFile(pki.caCert);
  ScopedAppLong ssl(u"Options", u"UseSSL", 1);
  struct Case {
    const char* name;
    std::string cert, key;
    long code;
  } cases[] = {
      {"good", pki.serverCert, pki.serverKey, 0},
      {"other name", pki.otherNameCert, pki.otherNameKey, 12504},
      {"self-signed", pki.selfSignedCert, pki.selfSignedKey, 12504},
  };
  for (const Case& c : cases) {
    ThemeServer tls(true, c.cert, c.key);
    tls.AddAccount("jane@example.com", "secret");
    SetDefaultServer(tls.HostPort());
    EXPECT_EQ(CheckCode(), c.code) << c.name;
    EXPECT_EQ(tls.Requests().empty(), c.code != 0) << c.name;
    EXPECT_TRUE(SyncTempFiles().empty()) << c.name;
  }
  SetInternetTestCaFile("");
}

}  // namespace
}  // namespace kel::test
