/*
 * Turns an error code and the raiser's arguments into the exception text; both constructors hand
 * their va_list to BuildMsgV, which loads the format by code.
 */
#include "kelmirshare/sync/SyncError.h"

#include <cstdarg>

namespace QelDataMan {

namespace {
constexpr int kMaxMessage = 5120;
}

MSyncError::MSyncError(long code, ...) {
  va_list args;
  va_start(args, code);
  BuildMsgV(code, args);
  va_end(args);
}

MSyncError::MSyncError(MFatalErr code, ...) : m_fatal(true) {
  va_list args;
  va_start(args, code);
  BuildMsgV(code, args);
  va_end(args);
}

void MSyncError::BuildMsgV(long code, va_list args) {
  m_code = code;
  CString format;
  // For a code of zero or below no string is loaded, so the text is just the line feed and the
  // suffix.
  if (code > 0) format.LoadString(static_cast<UINT>(code));
  CString message;
  message.FormatV(format.GetString(), args);
  // Cut before the suffix is added, so the code stays readable after a long message.
  if (message.GetLength() > kMaxMessage) message.Truncate(kMaxMessage);
  static const CString suffixFormat = [] {
    CString f;
    f.LoadString(12033);
    return f;
  }();
  CString suffix;
  suffix.Format(suffixFormat.GetString(), static_cast<int>(code));
  m_text = message + u"\n" + suffix;
}

}  // namespace QelDataMan
