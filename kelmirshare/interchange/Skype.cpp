/*
 * Builds a call address from a messaging name and opens it through the shell, while a
 * mutex-guarded record keeps the handler lookup's answer for the process; ExecCall does not
 * consult that record.
 */
#include "kelmirshare/interchange/Skype.h"

#include <mutex>

#include "kelmirshare/interchange/mail/MailTo.h"
#include "kelmirshare/interchange/outlook/OfficePresent.h"
#include "platform/shell/ShellOpen.h"
#include "platform/win/Window.h"

namespace Skype {

namespace {

struct KeptPath {
  std::mutex lock;
  // Kept apart from the path because an empty path is a valid answer: no program is installed.
  bool known = false;
  CString path;
};

KeptPath& Kept() {
  static KeptPath kept;
  return kept;
}

}  // namespace

CString CSkype::GetSkypePath() {
  KeptPath& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  if (!kept.known) {
    kept.path = MOffice::DesktopHandlerProgram("x-scheme-handler/callto");
    kept.known = true;
  }
  return kept.path;
}

void CSkype::LookAgain() {
  KeptPath& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  kept.known = false;
  kept.path.Empty();
}

CString CSkype::GetExecURL(const char16_t* skypeName) {
  CString name;
  CMailTo::Escape(CString(skypeName ? skypeName : u""), name, "", 1 << 20);
  return CString(u"callto://") + name;
}

bool CSkype::ExecCall(const char16_t* skypeName) {
  const CString url = GetExecURL(skypeName);
  // ShellExecute reports success with a value above 32; 32 and below are errors.
  return reinterpret_cast<INT_PTR>(::ShellExecuteW(::GetActiveWindow(), u"open", url, nullptr, nullptr,
                                                   SW_SHOWNORMAL)) > 32;
}

}  // namespace Skype
