// The lines the client or the background manager logs for errors they caught while a
// capture lives, kept for the test.
#pragma once

#include <string>
#include <vector>

#include "client/ClientLog.h"

namespace kel::test {

class ClientLogCapture {
 public:
  ClientLogCapture() : previous_(SetClientLogSink(&Keep)) { Lines().clear(); }
  ~ClientLogCapture() { SetClientLogSink(previous_); }
  ClientLogCapture(const ClientLogCapture&) = delete;
  ClientLogCapture& operator=(const ClientLogCapture&) = delete;
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }

 private:
  static void Keep(const char* line) { Lines().emplace_back(line); }
  ClientLogSink previous_;
};

}  // namespace kel::test
