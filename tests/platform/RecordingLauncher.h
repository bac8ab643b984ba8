// A launcher for tests: records what would be opened or started and answers as told.
#pragma once

#include <string>
#include <vector>

#include "platform/shell/ShellRun.h"

namespace kel::test {

class RecordingLauncher : public kel::shell::Launcher {
 public:
  struct Started {
    std::string program;
    std::vector<std::string> args;
    bool wait;
  };
  RecordingLauncher() : m_previous(kel::shell::SetLauncher(this)) {}
  ~RecordingLauncher() override { kel::shell::SetLauncher(m_previous); }
  RecordingLauncher(const RecordingLauncher&) = delete;
  RecordingLauncher& operator=(const RecordingLauncher&) = delete;

  bool CanOpen() override { return canOpen; }
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return answer;
  }
  bool Start(const std::string& program, const std::vector<std::string>& args, bool wait, int* exitCode) override {
    started.push_back({program, args, wait});
    if (exitCode) *exitCode = 0;
    return answer;
  }

  bool canOpen = true;
  bool answer = true;
  std::vector<std::string> opened;
  std::vector<Started> started;

 private:
  kel::shell::Launcher* m_previous;
};

}  // namespace kel::test
