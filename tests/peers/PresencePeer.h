// A presence server for the tests, written from the wire format: on each connection
// it reads one request line up to its closing " X", records it, answers with the
// pieces set for it (a pause between pieces, so the client sees a split answer) and
// closes. It listens on 127.0.0.1 at a port the system chooses.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kel::test {

class LoopbackServer;

class PresencePeer {
 public:
  PresencePeer();
  ~PresencePeer();
  PresencePeer(const PresencePeer&) = delete;
  PresencePeer& operator=(const PresencePeer&) = delete;

  int Port() const;
  // The answer of the following connections, in pieces sent pauseMs apart; no
  // pieces: the connection closes without an answer.
  void SetReply(std::vector<std::string> pieces, int pauseMs = 0);
  std::vector<std::string> Requests() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_pieces;
  int m_pauseMs = 0;
  std::vector<std::string> m_requests;
  std::unique_ptr<LoopbackServer> m_server;  // last: stops first
};

}  // namespace kel::test
