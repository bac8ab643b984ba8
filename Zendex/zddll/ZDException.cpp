#include "ZDException.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/paths/Folders.h"
#include "platform/registry/Registry.h"
#include "platform/text/Codec.h"

namespace zendex {
namespace {
unsigned long TickMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<unsigned long>(ts.tv_sec * 1000UL + ts.tv_nsec / 1000000UL);
}

// The DWORD "ZDLog" of the program's "Debug" settings key; a missing key or value,
// another value type or 0 mean off.
bool ReadLogSwitch() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelmir Ltd\\Kelmir\\Debug", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return false;
  DWORD type = REG_NONE;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LONG rc = RegQueryValueExW(key, u"ZDLog", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value != 0;
}

// Read on the first log line; the answer holds for the life of the process.
bool LogSwitch() {
  static const bool on = ReadLogSwitch();
  return on;
}
}  // namespace

// Standard error gets the debug lines only when KELMIR_DEBUG_OUTPUT asks for them (set
// and not "0"): the channel the lines stood for costs nothing unless someone listens.
bool DebugOutputAsked() {
  const char* v = std::getenv("KELMIR_DEBUG_OUTPUT");
  return v && *v && std::strcmp(v, "0") != 0;
}

void LogLine(const std::string& message) {
  if (!LogSwitch()) return;
  std::string line = std::to_string(static_cast<long>(syscall(SYS_gettid))) + ", " + std::to_string(TickMs()) + " " +
                     message;
  std::string path = kel::TempFolder() + "/zendex.log";
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
  if (DebugOutputAsked()) std::cerr << line << std::endl;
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
