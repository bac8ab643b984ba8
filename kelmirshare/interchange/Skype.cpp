#include "kelmirshare/interchange/Skype.h"

#include "kelmirshare/interchange/mail/MailTo.h"
#include "kelmirshare/interchange/outlook/OfficePresent.h"
#include "platform/shell/ShellOpen.h"
#include "platform/win/Window.h"

namespace Skype {

CString CSkype::GetSkypePath() {
  static const CString path = MOffice::DesktopHandlerProgram("x-scheme-handler/callto");
  return path;
}

CString CSkype::GetExecURL(const char16_t* skypeName) {
  CString name;
  CMailTo::Escape(CString(skypeName ? skypeName : u""), name, "", 1 << 20);
  return CString(u"callto://") + name;
}

bool CSkype::ExecCall(const char16_t* skypeName) {
  const CString url = GetExecURL(skypeName);
  return reinterpret_cast<INT_PTR>(::ShellExecuteW(::GetActiveWindow(), u"open", url, nullptr, nullptr,
                                                   SW_SHOWNORMAL)) > 32;
}

}  // namespace Skype
