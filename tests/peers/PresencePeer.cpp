/*
 * Answers loopback connections from a reply script, which the handler and the callers' methods
 * share with the request list under one mutex.
 */
#include "tests/peers/PresencePeer.h"

#include <chrono>
#include <thread>

#include "tests/support/NetTestSupport.h"

namespace kel::test {

PresencePeer::PresencePeer() {
  m_server = std::make_unique<LoopbackServer>([this](LoopbackServer::Connection& c) {
    std::string request;
    // A request that fails to arrive whole is neither recorded nor answered.
    if (!c.ReceiveUntil(" X", &request)) return;
    std::vector<std::string> pieces;
    int pause = 0;
    {
      // Copying the script frees the lock before the sends and sleeps, so SetReply and Requests
      // need not wait for them.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(request);
      pieces = m_pieces;
      pause = m_pauseMs;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
      // Three pieces at 50 ms pause twice.
      if (i > 0 && pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      if (!c.Send(pieces[i])) return;
    }
  });
}

// Defined here because unique_ptr needs the complete LoopbackServer to delete it.
PresencePeer::~PresencePeer() = default;

int PresencePeer::Port() const { return m_server->Port(); }

void PresencePeer::SetReply(std::vector<std::string> pieces, int pauseMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pieces = std::move(pieces);
  m_pauseMs = pauseMs;
}

std::vector<std::string> PresencePeer::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

}  // namespace kel::test
