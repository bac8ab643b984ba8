// A launcher for tests: records what would be opened or started and answers as told
// (a refusal sets errno to error). Every program name is taken as found.
#pragma once

#include <cerrno>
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
    std::string folder;
  };
  RecordingLauncher() : m_previous(kel::shell::SetLauncher(this)) {}
  ~RecordingLauncher() override { kel::shell::SetLauncher(m_previous); }
  RecordingLauncher(const RecordingLauncher&) = delete;
  RecordingLauncher& operator=(const RecordingLauncher&) = delete;

  bool CanOpen() override { return canOpen; }
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return Answer();
  }
  bool Start(const std::string& program, const std::vector<std::string>& args, bool wait, int* exitCode = nullptr,
             const std::string& folder = std::string()) override {
    started.push_back({program, args, wait, folder});
    if (exitCode) *exitCode = 0;
    return Answer();
  }
  std::string FindProgram(const std::string& name) override { return name; }

  bool canOpen = true;
  bool answer = true;
  int error = ENOENT;
  std::vector<std::string> opened;
  std::vector<Started> started;

 private:
  bool Answer() const {
    if (!answer) errno = error;
    return answer;
  }
  kel::shell::Launcher* m_previous;
};

}  // namespace kel::test
