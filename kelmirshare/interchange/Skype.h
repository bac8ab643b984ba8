// Calls to a member's instant-messaging name through the desktop's "callto:" handler.
//
// The calling program is the desktop's default application for the scheme
// (x-scheme-handler/callto in the freedesktop "mimeapps.list" files), looked up once
// per process and kept, also when there is none. A call opens "callto://<name>" with
// the shell's "open" verb; the name is percent-encoded (RFC 3986, UTF-8), so it
// stays one name whatever it holds.
#pragma once

#include "platform/text/CString.h"

namespace Skype {

class CSkype {
 public:
  // The calling program's path; empty when none is installed.
  static CString GetSkypePath();
  static bool IsSkypeInstalled() { return !GetSkypePath().IsEmpty(); }
  // Forgets the kept answer: the next question looks again (the desktop's choice of
  // program changed).
  static void LookAgain();
  // "callto://" and the encoded name.
  static CString GetExecURL(const char16_t* skypeName);
  // Opens the call's address over the active window; false when the shell refused.
  static bool ExecCall(const char16_t* skypeName);
};

}  // namespace Skype
