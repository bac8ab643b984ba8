// The search library's exception: it carries only a code. The text given to a
// constructor goes to the library's debug log and is not kept.
#pragma once

#include <exception>
#include <string>

class ZDException {
 public:
  enum Code : int {
    OK = 0,
    BadIndexPolicy = 1,
    OutOfMemory = 2,
    CacheOpenState = 3,
    CannotOpenFile = 4,
    LocationTooLarge = 5,
    NodeTooLarge = 6,
    PdfError = 7,
    StdException = 9998,
    Unknown = 9999,
  };

  explicit ZDException(Code code = OK, const char* text = "");
  ZDException(Code code, const char16_t* text);
  ZDException(const std::exception& e, const char* operation);
  explicit ZDException(const char* operation, int /*unknown-tag*/ = 0);
  // Passes an exception on from an operation: keeps its code and logs the operation.
  ZDException(const ZDException& other, const char* operation);
  ZDException(const ZDException& other) = default;
  ZDException& operator=(const ZDException& other) = default;

  Code code() const { return m_code; }

 private:
  Code m_code;
};

namespace zendex {

// Writes one line of the library's debug log, "<thread id>, <tick ms> <message>", when
// the DWORD "ZDLog" of the key "Software\Kelmir Ltd\Kelmir\Debug" (current user) is
// set: to the log file "zendex.log" in the user's temp folder, and to standard error
// too when the environment variable KELMIR_DEBUG_OUTPUT is set (and not "0"). With the
// switch off nothing is written. The switch is read once, on the first line of the
// process.
void LogLine(const std::string& message);

// Runs body and rethrows every exception as a ZDException, as every exported
// operation of the library does. operation names the operation in the log.
template <class F>
auto Guard(const char* operation, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const ZDException& e) {
    throw ZDException(e, operation);
  } catch (const std::exception& e) {
    throw ZDException(e, operation);
  } catch (...) {
    throw ZDException(operation, 0);
  }
}

}  // namespace zendex
