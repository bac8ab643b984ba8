// The exception of a conversation with a theme server. Its code is the string id of
// its message; the text is that message formatted with the raiser's arguments, a line
// feed and message 12033 with the code. It also says whether the failure ends the
// conversation (fatal), whether the server could not be reached at all (connection),
// and the error number the server itself reported (server code, 0 for none). It never
// leaves SyncEx: callers see a QelErrDataMan or a syncShowError notification with the
// delivery code.
#pragma once

#include "kelmirshare/foundation/Error.h"

namespace QelDataMan {

// Selects the fatal constructor of MSyncError.
class MFatalErr {
 public:
  MFatalErr(long code) : m_code(code) {}  // NOLINT(google-explicit-constructor)
  operator long() const { return m_code; }  // NOLINT(google-explicit-constructor)

 private:
  long m_code;
};

class MSyncError : public mySTL::Error {
 public:
  // The arguments are those of the message format of the code (wide texts as
  // const char16_t*).
  MSyncError(long code, ...);
  MSyncError(MFatalErr code, ...);
  MSyncError(const MSyncError&) = default;
  MSyncError& operator=(const MSyncError&) = default;
  ~MSyncError() = default;

  bool IsFatal() const { return m_fatal; }
  bool IsConnection() const { return m_connection; }
  void SetConnection() { m_connection = true; }
  long GetServerCode() const { return m_serverCode; }
  void SetServerCode(long code) { m_serverCode = code; }
  // The code callers receive: the server code plus 10000 when the server reported
  // one, else the error's own code.
  long GetDeliveryCode() const { return m_serverCode != 0 ? m_serverCode + 10000 : m_code; }

 protected:
  void BuildMsgV(long code, va_list args);

 private:
  bool m_fatal = false;
  bool m_connection = false;
  long m_serverCode = 0;
};

}  // namespace QelDataMan
