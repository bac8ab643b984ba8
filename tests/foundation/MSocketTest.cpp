/*
 * Runs MSocket against a peer on this computer. Each test gives a LoopbackServer a handler that
 * plays the other side, connects to its port and checks the results of the socket calls.
 * CountingResolver replaces the host resolver while it lives, so names resolve without a real
 * lookup and the lookups can be counted.
 */
#include "kelmirshare/foundation/MSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/winsock/Winsock.h"
#include "tests/support/NetTestSupport.h"

namespace {

using kel::test::Latch;
using kel::test::LoopbackServer;

// Counts the name lookups; "peer.test" is this computer, every other name unknown.
class CountingResolver {
 public:
  // The lambda keeps a pointer to this object, so the destructor must put the old resolver back
  // before the object is gone.
  CountingResolver() {
    m_old = kel::SetHostResolver([this](const std::string& name, std::vector<uint32_t>* addresses) {
      asked.push_back(name);
      if (name != "peer.test") return false;
      addresses->push_back(inet_addr("127.0.0.1"));
      return true;
    });
  }
  ~CountingResolver() { kel::SetHostResolver(m_old); }
  std::vector<std::string> asked;

 private:
  kel::HostResolver m_old;
};

// Receives exactly n bytes (or less when the connection ends).
std::string ReceiveAll(MSocket& socket, size_t n) {
  std::string data;
  char buffer[4096];
  while (data.size() < n) {
    // One Recv may bring less than asked for, hence the loop. The limit keeps bytes beyond n in
    // the socket for a later call.
    const int got = socket.Recv(buffer, static_cast<int>(std::min(sizeof buffer, n - data.size())));
    if (got <= 0) break;
    data.append(buffer, static_cast<size_t>(got));
  }
  return data;
}

TEST(MSocketTest, SendsWholeBuffersAndReceivesWhatArrives) {
  // The peer answers each block with its length and echoes the last one.
  LoopbackServer server([](LoopbackServer::Connection& c) {
    std::string all;
    std::string line;
    while (c.ReceiveUntil("\n", &line)) {
      all += line;
      if (line == "end\n") break;
    }
    // The count includes the line ends and the closing "end\n".
    c.Send(std::to_string(all.size()) + ":" + line);
  });
  CountingResolver resolver;
  MSocket socket;
  ASSERT_TRUE(socket.IsOpen());
  socket.SetTimeOut(5000);
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
  EXPECT_TRUE(resolver.asked.empty());  // a dotted address needs no lookup
  EXPECT_TRUE(socket.Send(nullptr, 0));
  // A block of 1 MiB may not fit the send buffers at once, so Send has to go on until everything
  // is handed over.
  const std::string big = std::string(1 << 20, 'x') + "\n";
  EXPECT_TRUE(socket.Send(big.data(), static_cast<int>(big.size())));
  EXPECT_TRUE(socket.Send("end\n", 4));
  // 1048577 bytes and the 4 of "end\n" give "1048581:end\n".
  const std::string expected = std::to_string(big.size() + 4) + ":end\n";
  EXPECT_EQ(ReceiveAll(socket, expected.size()), expected);
  // The peer has closed.
  char b[4];
  EXPECT_EQ(socket.Recv(b, sizeof b), 0);
}

TEST(MSocketTest, ConnectsByNameAndFailsForUnknownNames) {
  LoopbackServer server([](LoopbackServer::Connection& c) { c.Send("hi"); });
  CountingResolver resolver;
  {
    MSocket socket;
    ASSERT_TRUE(socket.Connect("peer.test", server.Port()));
    EXPECT_EQ(ReceiveAll(socket, 2), "hi");
  }
  {
    MSocket socket;
    EXPECT_FALSE(socket.Connect("nowhere.test", server.Port()));
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);  // given up before connecting
    // A null name fails before the resolver is asked, which is why the list below has two names.
    EXPECT_FALSE(socket.Connect(nullptr, server.Port()));
  }
  EXPECT_EQ(resolver.asked, (std::vector<std::string>{"peer.test", "nowhere.test"}));
  EXPECT_EQ(server.Handled(), 1);

  int port = 0;
  {
    // The server ends with this block, which leaves a port where nobody listens.
    LoopbackServer gone([](LoopbackServer::Connection&) {});
    port = gone.Port();
  }
  MSocket refused;
  EXPECT_FALSE(refused.Connect("127.0.0.1", port));
}

TEST(MSocketTest, ReceivingNothingWithinTheTimeOutAnswersMinusOne) {
  Latch done;
  // The handler holds the connection open and silent; if it returned, Recv could answer 0 for a
  // closed peer instead of timing out.
  LoopbackServer server([&done](LoopbackServer::Connection&) { done.Wait(); });
  MSocket socket;
  socket.SetTimeOut(100);
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
  char b[16];
  EXPECT_EQ(socket.Recv(b, sizeof b), -1);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  // Lets the handler return so that the server can finish.
  done.Set();
}

}  // namespace
