// Failures of the PDF reader: a ZDException with the PDF code that also keeps its
// message, so that the reader can say where an extraction stopped.
#pragma once

#include <string>

#include "Zendex/zddll/ZDException.h"

namespace zendex::pdf {

class PdfError : public ZDException {
 public:
  explicit PdfError(const char* message) : ZDException(ZDException::PdfError, message), m_message(message) {}
  const std::string& message() const { return m_message; }

 private:
  std::string m_message;
};

// Raises the reader's failure with the given message.
[[noreturn]] inline void Fail(const char* message) { throw PdfError(message); }

}  // namespace zendex::pdf
