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
    bool process = false;  // started by StartProcess
    int showCommand = -1;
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
  // Hands back processToReturn and pidToReturn (none unless a test sets them).
  bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                    const kel::shell::StartOptions& options, kel::shell::StartedProcess* out) override {
    started.push_back({program, args, false, options.folder, true, options.showCommand});
    *out = kel::shell::StartedProcess{};
    if (!Answer()) return false;
    out->process = processToReturn;
    out->pid = pidToReturn;
    return true;
  }
  std::string FindProgram(const std::string& name) override { return findAnswer ? name : std::string(); }
  // Records the start and hands back captureOutput.
  bool Capture(const std::string& program, const std::vector<std::string>& args, std::string* output,
               int* exitCode = nullptr) override {
    started.push_back({program, args, true, std::string()});
    if (!Answer()) return false;
    if (output) *output = captureOutput;
    if (exitCode) *exitCode = 0;
    return true;
  }

  bool canOpen = true;
  bool answer = true;
  bool findAnswer = true;  // FindProgram finds every name
  std::string captureOutput;
  int error = ENOENT;
  std::vector<std::string> opened;
  std::vector<Started> started;
  HANDLE processToReturn = nullptr;
  DWORD pidToReturn = 0;

 private:
  bool Answer() const {
    if (!answer) errno = error;
    return answer;
  }
  kel::shell::Launcher* m_previous;
};

}  // namespace kel::test
