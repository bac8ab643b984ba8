// The guard of the server's members: no exception crosses a COM call. What a member's
// body throws becomes a failure HRESULT with COM error information (source: the ProgID
// registered for the manager's class, none when the server is not registered):
//   QelErrDataMan        -> its own code, 0x80040000 | code, its text;
//   _com_error           -> code 12005 with the failed call's HRESULT and description;
//   anything else        -> code 12000 with "\r\nLine: <line> (<time stamp>)\r\n<file>".
#pragma once

#include <utility>

#include "platform/com/OleAuto.h"

namespace VyxMan {

// Where a member's handler lies, for the text of an unexpected exception.
struct GuardSite {
  const char* file;       // as the build names it: ".\Manager.cpp"
  int line;
  const char* timestamp;  // the source file's time stamp, "Www Mmm dd hh:mm:ss yyyy"
};

// The handlers: to be called inside a catch block only (they rethrow to learn what was
// thrown).
HRESULT ReportCurrentException(const GuardSite& site) noexcept;

template <class Body>
HRESULT Guard(const GuardSite& site, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return ReportCurrentException(site);
  }
}

}  // namespace VyxMan

// The site of the member the guard is written in. Member files are named as the build
// passes them: ".\" followed by the file name.
#define VYX_GUARD_SITE(fileName) (VyxMan::GuardSite{".\\" fileName, __LINE__, __TIMESTAMP__})
