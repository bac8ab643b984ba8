// Is an Office program, or a mail program for ".eml" files, installed; and new Word,
// Excel and Project files through the program's own new-file dialog, and new
// LibreOffice documents.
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

// The office program of this system is LibreOffice ("soffice" on the PATH): it makes
// new text documents, spreadsheets and presentations in its own formats.
enum OfficeDocKind { odkNone = 0, odkText, odkSpreadsheet, odkPresentation };
// The kind of document a new-file template of this extension makes (".doc", ".docx",
// ".odt", ".rtf": text; ".xls", ".xlsx", ".ods": spreadsheet; ".ppt", ".pptx", ".odp":
// presentation; without case); odkNone for any other.
OfficeDocKind OfficeKindOfExtension(const CString& extension);
// LibreOffice's own extension for the kind (".odt", ".ods", ".odp"); empty for none.
CString OfficeOwnExtension(OfficeDocKind kind);

// Whether LibreOffice can make documents of the kind here: "soffice" is on the PATH
// and the part of LibreOffice for the kind (Writer, Calc or Impress) is installed
// beside the program it names.
struct CLibreOfficePresent : public IAppPresent {
  explicit CLibreOfficePresent(OfficeDocKind kind) : m_kind(kind) {}

 protected:
  bool Check() override;
  OfficeDocKind m_kind;
};

// An empty document of the kind made by LibreOffice in its own format (run without a
// window, on a profile of this program's own in the cache folder, so that it never
// disturbs the user's LibreOffice). The path's extension becomes the format's; an
// existing file there is never replaced. False when LibreOffice is not there or made
// nothing.
bool LibreOfficeNewFile(OfficeDocKind kind, CString& path);

}  // namespace MOffice
