// Reports: XML templates in the program's "Data/Reports" folder whose VBScript walks the
// object model and hands back XML or HTML, and the report object that loads a template,
// holds the report's subject, runs the script and stores or opens the result.
//
// A template: the document element "report" with "title" children (attribute "lang",
// matched exactly against string 2058), one "script" (only its last CDATA section counts)
// and one "style" (its inner markup kept unparsed: the XSL stylesheet of an XML result).
//
// Rules kept here beyond the template format:
// - a template is loaded whole or not at all: a failing load keeps the previous
//   template (name, script, style and title together) and remembers the error text;
// - a name is a path taken as it is when absolute, else a name inside the reports folder
//   (never outside it); the remembered default of a kind ("Reports\Default") is used
//   only when it names a file inside the reports folder;
// - the script's results are cleared before each generation; a failing XSL
//   transformation is a failure (nothing stored), not an empty page;
// - a report runs under one budget (ReportBudget) for the script and the XSL stage;
// - stored HTML carries a content security policy (no script, no object, no remote
//   loads) and is written to a new 0600 file of the user's private temporary folder.
#pragma once

#include <vector>

#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {
class MArticleEx;
class MArticleEnum;
class MThemeEnum;
class MManagerEx;
}  // namespace QelDataMan

namespace VyxReport {

class CVyxRepContext;

// The budget of one report: the script's statements and loop passes, its time and the
// memory of all its values together, and the style sheet's stage, which runs in what
// is left of the same time with a memory cap of its own. A report over budget ends
// with an error in place of its output.
struct ReportBudget {
  unsigned long long steps = 200000000;
  unsigned milliseconds = 30000;
  unsigned long long scriptBytes = 512ull << 20;
  unsigned long long styleBytes = 256ull << 20;
};

// The reports folder: the program folder's "Data/Reports/", with its separator.
CString GetReportsDir();
// The template file of a name: an absolute path as it is, else the name inside the
// reports folder (empty when the name would lead out of it).
CString GetReportsFName(const CString& name);
// The default template file name of an article type.
CString GetDefReport(VyxArticleType type);
// The template to use for a kind: a path of an existing file as it is; else, unless
// Ctrl is held, the remembered default when that file exists in the reports folder;
// else the chooser's answer (empty: none).
CString GetReport(const CString& kind);
// Whether GetReport has a template to offer for the kind (asks nobody): a path of an
// existing file, the remembered default, or a template of the kind in the folder.
bool HasReport(const CString& kind);
// The path of the object model's server used by reports ("VyxMan.dll" beside the
// shared library by default).
void SetVyxManDllPath(const CString& path);

// The three texts of a template.
struct CReportTemplate {
  CString script;
  CString style;
  CString description;
  // Reads a template file; false with *error set when it is no template.
  bool Load(const CString& path, CString* error);
  // The title for the user interface's language, or empty (missing file, bad XML, no
  // matching title, or titles only after "script").
  static CString ReadTitle(const CString& path);
};

class CVyxReport {
 public:
  CVyxReport();
  explicit CVyxReport(const CString& name);
  virtual ~CVyxReport();
  CVyxReport(const CVyxReport&) = delete;
  CVyxReport& operator=(const CVyxReport&) = delete;

  // Loads the template unless it is the one loaded now.
  void OpenReport(const CString& name);
  bool IsReportOpened() const { return !m_name.IsEmpty(); }
  const CString& GetReportName() const { return m_name; }
  const CReportTemplate& GetTemplate() const { return m_template; }
  // The text of the last failed load or the last script error (empty: none).
  const CString& GetLastError() const { return m_lastError; }

  void SetArtID(long id);
  void SetArticle(const QelDataMan::MArticleEx& article);
  void SetType(VyxRepContextType type);
  void SetTitle(const CString& title);
  void SetFolderID(long id) { m_folderId = id; }
  // An article list (the caller's vector receives the previous list).
  void SetArticleEnum(std::vector<long>& ids);
  // A theme list (the caller's vector receives the previous list).
  void SetThemeEnum(std::vector<long>& ids);
  // Appends what the enumerator's MoveNext reaches from its current position.
  CVyxReport& operator=(QelDataMan::MArticleEnum& articles);
  CVyxReport& operator=(QelDataMan::MThemeEnum& themes);

  // Runs the script. With store false the report text; with store true the path of the
  // file it was stored in. Empty when the script gave nothing, could not run, or storing
  // failed.
  CString GenerateReport(const QelDataMan::MManagerEx& man, bool store);
  // Generates, stores and opens the report; true when the file was opened.
  bool Show(const QelDataMan::MManagerEx& man);
  // A new file of the user's temporary folder ending in the extension, holding the text
  // as UTF-8; empty (and information 1541) on failure.
  static CString StoreReportToFile(const CString& extension, const CString& text);
  // Opens the file through the launcher.
  static bool ShowReport(const CString& path);

  CVyxRepContext* GetContext() const { return m_context; }
  void SetBudget(const ReportBudget& budget) { m_budget = budget; }

 private:
  CReportTemplate m_template;
  CString m_name;
  CString m_lastError;
  CVyxRepContext* m_context = nullptr;
  long m_folderId = 0;
  ReportBudget m_budget;
};

// The HTML text with a content security policy that forbids script, objects and
// remote loads, placed at the start of its head (or of the text).
CString WithContentPolicy(const CString& html);

}  // namespace VyxReport
