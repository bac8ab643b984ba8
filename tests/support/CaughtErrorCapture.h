// The caught-error log lines written while a capture lives, kept for the test.
#pragma once

#include <string>
#include <vector>

#include "kelmirshare/foundation/CaughtErrors.h"

namespace kel::test {

class CaughtErrorCapture {
 public:
  CaughtErrorCapture() : previous_(SetCaughtErrorSink(&Keep)) { Lines().clear(); }
  ~CaughtErrorCapture() { SetCaughtErrorSink(previous_); }
  CaughtErrorCapture(const CaughtErrorCapture&) = delete;
  CaughtErrorCapture& operator=(const CaughtErrorCapture&) = delete;
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }

 private:
  static void Keep(const char* line) { Lines().emplace_back(line); }
  CaughtErrorSink previous_;
};

}  // namespace kel::test
