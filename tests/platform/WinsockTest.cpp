/*
 * Runs the socket calls end to end: starting and stopping the library, address and byte-order
 * conversion, name lookup, stream traffic and error reporting. Tests that open sockets or look up
 * names hold a Started object, while the startup test manages its own starts because it also
 * checks the calls with none in force. The stream tests talk to a LoopbackServer in the same
 * process, with a Latch to order the handler and the test. Error codes are read with
 * WSAGetLastError right after the failing call, before another socket call can replace them.
 */
#include "platform/winsock/Winsock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/NetTestSupport.h"

namespace {

using kel::test::Latch;
using kel::test::LoopbackServer;

// Keeps Windows Sockets started for a test.
struct Started {
  // EXPECT is used because a fatal ASSERT returns from its function, which a constructor does not
  // allow.
  Started() {
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  // Starts are counted, so each one needs its own cleanup; a start left over would break the
  // checks that expect none in force.
  ~Started() { WSACleanup(); }
};

// Only the port needs htons here, because inet_addr already returns network byte order. Port 80
// (0x0050) is stored as the bytes 00 50. The memset also clears the padding in sockaddr_in.
sockaddr_in Loopback(int port) {
  sockaddr_in to;
  std::memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<unsigned short>(port));
  to.sin_addr.s_addr = inet_addr("127.0.0.1");
  return to;
}

// Returns the plain result of connect, so a caller can read WSAGetLastError straight afterwards.
int Connect(SOCKET s, int port) {
  const sockaddr_in to = Loopback(port);
  return connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// A version above the highest one is not refused but lowered: 3.0 yields 2.2. Version 1.0 is below
// the lowest and fails, so its version column is not looked at.
TEST(WinsockTest, StartupVersionsAndCleanup) {
  struct Case {
    WORD requested;
    int result;
    WORD version;
  } cases[] = {
      {MAKEWORD(1, 0), WSAVERNOTSUPPORTED, 0},
      {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
      {MAKEWORD(2, 0), 0, MAKEWORD(2, 0)},
      {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
      {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    WSADATA data;
    ASSERT_EQ(WSAStartup(c.requested, &data), c.result);
    // Only a successful start is paired with a cleanup. This leaves the count at zero after the
    // loop, which the checks at the end of the test rely on.
    if (c.result == 0) {
      EXPECT_EQ(data.wVersion, c.version);
      EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
      EXPECT_EQ(WSACleanup(), 0);
    }
  }
  // WSAStartup returns its error directly instead of through WSAGetLastError. As this start fails,
  // there is still nothing to clean up.
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), nullptr), WSAEFAULT);
  // Without a start in force.
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(gethostbyname("localhost"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

// With fewer than four parts, the last part fills the remaining bytes: in 1.2.3 the 3 takes
// sixteen bits and gives 0x01020003, and in 0x7f.1 the 1 takes twenty-four.
TEST(WinsockTest, DottedAddressesAndByteOrder) {
  struct Case {
    const char* text;
    uint32_t address;  // host byte order
  } cases[] = {
      {"127.0.0.1", 0x7F000001u}, {"10.1.2.3", 0x0A010203u}, {"1.2.3", 0x01020003u},
      {"0x7f.1", 0x7F000001u},    {"", INADDR_NONE},          {"host.example", INADDR_NONE},
      {"256.1.1.1", INADDR_NONE}, {"1.2.3.4.5", INADDR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const uint32_t a = inet_addr(c.text);
    EXPECT_EQ(a == INADDR_NONE ? a : ntohl(a), c.address);
  }
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohs(htons(0xBEEF)), 0xBEEF);
  EXPECT_EQ(htonl(0x01020304u), 0x04030201u);
  const uint32_t loopback = inet_addr("127.0.0.1");
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&loopback)[0], 127);
}

TEST(WinsockTest, NameLookupGoesThroughTheResolver) {
  Started started;
  std::vector<std::string> asked;
  // The resolver that was in place is kept to be put back after the lookups. The lambda refers to
  // the local list, so it may not outlive this test.
  auto old = kel::SetHostResolver([&](const std::string& name, std::vector<uint32_t>* addresses) {
    asked.push_back(name);
    if (name != "peer.test") return false;
    addresses->push_back(inet_addr("127.0.0.2"));
    addresses->push_back(inet_addr("127.0.0.3"));
    return true;
  });
  const hostent* h = gethostbyname("peer.test");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(h->h_length, 4);
  EXPECT_STREQ(h->h_name, "peer.test");
  uint32_t first = 0, second = 0;
  // The entries are raw bytes in network order, so they compare directly with inet_addr results.
  // The library owns the hostent and may reuse it, so this answer is checked before the next
  // lookup.
  std::memcpy(&first, h->h_addr, 4);
  std::memcpy(&second, h->h_addr_list[1], 4);
  EXPECT_EQ(first, inet_addr("127.0.0.2"));
  EXPECT_EQ(second, inet_addr("127.0.0.3"));
  EXPECT_EQ(h->h_addr_list[2], nullptr);
  EXPECT_EQ(gethostbyname("nowhere.test"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
  EXPECT_EQ(asked, (std::vector<std::string>{"peer.test", "nowhere.test"}));
  kel::SetHostResolver(old);
  // The system's lookup answers numeric names without asking anyone.
  h = gethostbyname("127.0.0.1");
  ASSERT_NE(h, nullptr);
  std::memcpy(&first, h->h_addr, 4);
  EXPECT_EQ(first, inet_addr("127.0.0.1"));
}

TEST(WinsockTest, ConnectSendReceiveAndClose) {
  Started started;
  std::string received;
  Latch ended;
  LoopbackServer server([&](LoopbackServer::Connection& c) {
    c.Send("greeting");
    // An empty part means the end of the stream. The handler fills the string and then sets the
    // latch, so the test may read it only after the wait.
    for (std::string part; !(part = c.Receive()).empty();) received += part;
    ended.Set();
  });
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  ASSERT_EQ(Connect(s, server.Port()), 0) << WSAGetLastError();
  char buffer[8];
  int got = 0;
  // A stream keeps no message borders, so one recv may bring only part of the eight bytes.
  while (got < 8) {
    const int n = recv(s, buffer + got, 8 - got, 0);
    ASSERT_GT(n, 0);
    got += n;
  }
  EXPECT_EQ(std::string(buffer, 8), "greeting");
  const std::string big(200000, 'x');
  int sent = 0;
  // send may accept less than it is offered, so the loop moves on by the count it returned.
  while (sent < static_cast<int>(big.size())) {
    const int n = send(s, big.data() + sent, static_cast<int>(big.size()) - sent, 0);
    ASSERT_GT(n, 0);
    sent += n;
  }
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  // The peer reads to the end of the stream, which our close makes.
  ASSERT_TRUE(ended.Wait());
  EXPECT_EQ(received, big);
}

TEST(WinsockTest, TimeOutsAndErrors) {
  Started started;
  Latch done;
  // The handler sends nothing and holds the connection open until the latch is set, so the first
  // recv can end only by its timeout.
  LoopbackServer server([&done](LoopbackServer::Connection& c) { done.Wait(); });
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(Connect(s, server.Port()), 0);
  const DWORD timeout = 100;
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout), 0);
  char b[4];
  EXPECT_EQ(recv(s, b, sizeof b, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  // Two bytes are too few for the DWORD the option takes, and the call must fail instead of
  // reading a partial value.
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), 2), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(setsockopt(s, IPPROTO_TCP, 1, reinterpret_cast<const char*>(&timeout), sizeof timeout), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  done.Set();
  // The peer closed: the end of the stream.
  EXPECT_EQ(recv(s, b, sizeof b, 0), 0);
  closesocket(s);

  int port = 0;
  {
    // This server exists only to obtain a port number. Once the block ends nothing listens there,
    // so the connect is refused.
    LoopbackServer gone([](LoopbackServer::Connection&) {});
    port = gone.Port();
  }
  s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_EQ(Connect(s, port), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  closesocket(s);
  EXPECT_EQ(socket(AF_INET, 2 /* datagrams */, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEPROTONOSUPPORT);
}

}  // namespace
