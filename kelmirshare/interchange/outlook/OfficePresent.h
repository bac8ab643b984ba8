// Is an Office program, or a mail program for ".eml" files, installed; and new Word,
// Excel and Project files through the program's own new-file dialog.
//
// On this system Office's automation interfaces are looked for in our HKCR (they are
// absent unless something registered them), and the new-file functions reach the
// programs only through a class registered for their ProgID: without one they
// answer false. The ".eml" program is the desktop's default application for
// message/rfc822, read from the freedesktop "mimeapps.list" files and the desktop
// entry's Exec line (its %f, %F, %u and %U become "%1"; other field codes go).
#pragma once

#include <vector>

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace MOffice {

struct IAppPresent {
  IAppPresent() = default;
  IAppPresent(const IAppPresent&) = default;
  IAppPresent& operator=(const IAppPresent&) = default;
  virtual ~IAppPresent() = default;
  // Check once, then the kept answer.
  bool IsPresent() {
    if (m_state < 0) m_state = Check() ? 1 : 0;
    return m_state == 1;
  }

 protected:
  virtual bool Check() = 0;
  int m_state = -1;
};

struct IAppPresentImplGuid : public IAppPresent {
  explicit IAppPresentImplGuid(const IID& iid) : m_iid(iid) {}

 protected:
  bool Check() override;
  IID m_iid;
};

struct CWordPresent : public IAppPresentImplGuid {
  CWordPresent();
};
struct CExcelPresent : public IAppPresentImplGuid {
  CExcelPresent();
};
struct CPowerPointPresent : public IAppPresentImplGuid {
  CPowerPointPresent();
};
struct CProjectPresent : public IAppPresentImplGuid {
  CProjectPresent();
};

struct COutlookPresent : public IAppPresent {
 protected:
  bool Check() override;
};

// The program of the desktop's default application for the MIME type (its desktop
// entry's Exec line, first word), found as the ".eml" program is; empty when none.
CString DesktopHandlerProgram(const char* mimeType);

struct COutlExprPresent : public IAppPresent {
  const CString& GetExec() const { return m_exec; }
  // The program's arguments, one entry each, with every "%1" replaced by the file: the
  // file stays inside its argument whatever it holds, and nothing passes through a
  // shell, so it can never add arguments or commands.
  std::vector<CString> GetExecParams(const CString& file) const;

 protected:
  bool Check() override;
  CString m_exec;
  std::vector<CString> m_params;
};

bool WordNewFile(const CString& path);
bool ExcelNewFile(const CString& path);
bool ProjectNewFile(const CString& path);

}  // namespace MOffice
