#include "ZDException.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>

#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"

namespace zendex {
namespace {
std::atomic<int> g_switch{0};

unsigned long TickMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<unsigned long>(ts.tv_sec * 1000UL + ts.tv_nsec / 1000000UL);
}
}  // namespace

void SetDebugLogSwitch(bool on) { g_switch.store(on ? 1 : 0); }

void LogLine(const std::string& message) {
  std::string line = std::to_string(static_cast<long>(syscall(SYS_gettid))) + ", " + std::to_string(TickMs()) + " " +
                     message;
  std::cerr << line << std::endl;
  if (g_switch.load()) {
    std::string path = kel::TempFolder() + "/zendex.log";
    if (FILE* f = std::fopen(path.c_str(), "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
}

}  // namespace zendex

ZDException::ZDException(Code code, const char* text) : m_code(code) {
  zendex::LogLine("Throwing exception " + std::to_string(static_cast<int>(code)) + " " + (text ? text : ""));
}

ZDException::ZDException(Code code, const char16_t* text) : m_code(code) {
  std::string t = text ? kel::Utf16ToAnsi(text) : std::string();
  zendex::LogLine("Throwing exception " + std::to_string(static_cast<int>(code)) + " " + t);
}

ZDException::ZDException(const std::exception& e, const char* operation) : m_code(StdException) {
  zendex::LogLine("Throwing exception 9998 " + std::string(operation ? operation : "") + " " + e.what());
}

ZDException::ZDException(const char* operation, int) : m_code(Unknown) {
  zendex::LogLine("Throwing exception 9999 " + std::string(operation ? operation : ""));
}

ZDException::ZDException(const ZDException& other, const char* operation) : m_code(other.m_code) {
  zendex::LogLine(std::string(" ... Passing through ") + (operation ? operation : ""));
}
