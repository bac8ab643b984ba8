// Whether an Office application or the mail program is installed, found once from
// the registry and then cached; no application is started. The GUID checks look for
// the application's automation interface under HKCR "Interface\{...}".
//
// The mail program's command is kept as an argument vector: GetExecParams puts the
// text into the arguments that hold "%1", each stays one argument, and nothing passes
// through a shell, so the text can never add arguments or commands.
#pragma once

#include <vector>

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace MOffice {

class IAppPresent {
 public:
  IAppPresent() = default;
  IAppPresent(const IAppPresent&) = default;
  IAppPresent& operator=(const IAppPresent&) = default;
  virtual ~IAppPresent() = default;
  bool IsPresent() {
    if (m_present == -1) Check();
    return m_present == 1;
  }

 protected:
  virtual void Check() = 0;
  long m_present = -1;
};

class IAppPresentImplGuid : public IAppPresent {
 public:
  explicit IAppPresentImplGuid(const GUID& iface) : m_iface(&iface) {}

 protected:
  void Check() override;

 private:
  const GUID* m_iface;
};

extern const GUID kWordInterface;
extern const GUID kExcelInterface;
extern const GUID kPowerPointInterface;
extern const GUID kProjectInterface;

class CWordPresent : public IAppPresentImplGuid {
 public:
  CWordPresent() : IAppPresentImplGuid(kWordInterface) {}
};
class CExcelPresent : public IAppPresentImplGuid {
 public:
  CExcelPresent() : IAppPresentImplGuid(kExcelInterface) {}
};
class CPowerPointPresent : public IAppPresentImplGuid {
 public:
  CPowerPointPresent() : IAppPresentImplGuid(kPowerPointInterface) {}
};
class CProjectPresent : public IAppPresentImplGuid {
 public:
  CProjectPresent() : IAppPresentImplGuid(kProjectInterface) {}
};

// Outlook: HKCR "msgfile\shell\Open\command" names OUTLOOK.EXE.
class COutlookPresent : public IAppPresent {
 protected:
  void Check() override;
};

// The program that opens ".eml" files.
class COutlExprPresent : public IAppPresent {
 public:
  const CString& GetExec() const { return m_exec; }
  // The program's arguments with "%1" replaced by the text, one argument each.
  std::vector<CString> GetExecParams(const CString& text) const;

 protected:
  void Check() override;

 private:
  CString m_exec;
  std::vector<CString> m_params;
};

}  // namespace MOffice
