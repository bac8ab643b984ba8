// Export of a theme, or of one folder with its subfolders, to a directory tree that
// can be read without the program: folders become directories, documents and e-mails
// copies of their files, web links ".url" files, other articles HTML pages of their
// report. A two-page wizard (1090: the target, 1091: the log) runs the worker.
//
// Every name taken from an article goes through the one containment helper
// (kel::MakePathInside), so nothing is written outside the chosen folder; a name that
// would lead out of it, or is no name at all, is replaced by the article's number. A
// target that is not empty is written to only after question 2226, and within a run a
// file never replaces one the run wrote before: it gets a free numbered name.
#pragma once

#include <map>
#include <set>
#include <string>

#include "kelmirshare/controls/progress/ProgressBar.h"
#include "kelmirshare/foundation/Thread.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/wtl/AtlDlgs.h"

namespace QelDataMan {
class MArticleEx;
class MArticleEnum;
class MManagerEx;
}  // namespace QelDataMan

class CExportThread : public MThreadBase {
 public:
  static constexpr UINT kLogMessage = WM_USER + 101;  // wParam a LogKind, lParam the text
  enum LogKind : WPARAM { lkFinished = 0, lkCancelled = 1, lkError = 2, lkFolder = 3 };

  struct Options {
    long themeId = 0;
    CString target;            // as typed
    bool documentsOnly = true;
    long folderId = 0;         // 0 or less: the whole theme
  };
  // The log lines go to logWindow (sent), the steps to the progress bar (may be null).
  CExportThread(const Options& options, HWND logWindow, HWND progressBar);
  ~CExportThread() override;

  DWORD Thread() override;
  // Source path -> the copy this run made of it.
  const std::map<CString, CString>& ExportedFiles() const { return m_exported; }

 private:
  void Run();
  void ExportFolder(QelDataMan::MArticleEx& folder, const CString& parentDir);
  // The folder's directory below the parent, made with its parents; empty (logged)
  // when it cannot be made.
  CString MakeFolderDir(const CString& parentDir, const CString& title, long id);
  void ExportArticles(QelDataMan::MArticleEnum& articles, const CString& dir);
  void ExportDocument(QelDataMan::MArticleEx& article, const CString& dir);
  void WriteInternetShortcut(QelDataMan::MArticleEx& article, const CString& dir);
  void WritePage(QelDataMan::MArticleEx& article, const CString& dir);
  // The program's report files the page links to (its style sheet) are copied beside
  // it, once a directory, and the page links to the copies: the exported pages read
  // without the program.
  void CopyLinkedReportFiles(const CString& page, const CString& dir);
  // A path for the name inside dir that this run has not written yet (the article's
  // number when the name leads nowhere inside dir).
  CString TargetFor(const CString& dir, const CString& name, long id);
  void Log(LogKind kind, const CString& text = CString());
  void LogError(int item, const CString& first, const CString& second = CString());

  Options m_options;
  HWND m_logWindow;
  CProgressBar m_progress{CProgressBar::pbPlain};
  CVyxManLight m_light{-1L};
  std::map<CString, CString> m_exported;
  std::set<std::string> m_written;  // the files this run wrote (POSIX paths)
  // (directory, report file) -> the name of its copy there (POSIX paths and names).
  std::map<std::pair<std::string, std::string>, std::string> m_reportCopies;
};

class CExportWizard;

class CExportOptionsPage : public WTL::CPropertyPageImpl<CExportOptionsPage> {
 public:
  enum { IDD = 1090 };
  static constexpr int kTarget = 1165, kBrowse = 1007, kDocumentsOnly = 1312, kEstimate = 1008, kSize = 1166;
  explicit CExportOptionsPage(CExportWizard& wizard) : m_wizard(wizard) {}

  BEGIN_MSG_MAP(CExportOptionsPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(kBrowse, OnBrowse)
    COMMAND_ID_HANDLER(kEstimate, OnEstimate)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CExportOptionsPage>)
  END_MSG_MAP()

  int OnSetActive();
  int OnWizardNext();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnEstimate(WORD, WORD, HWND, BOOL&);
  CExportWizard& m_wizard;
};

class CExportProgressPage : public WTL::CPropertyPageImpl<CExportProgressPage> {
 public:
  enum { IDD = 1091 };
  static constexpr int kLog = 1002, kProgress = 1089;
  explicit CExportProgressPage(CExportWizard& wizard) : m_wizard(wizard) {}

  BEGIN_MSG_MAP(CExportProgressPage)
    MESSAGE_HANDLER(CExportThread::kLogMessage, OnLog)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CExportProgressPage>)
  END_MSG_MAP()

  int OnSetActive();
  BOOL OnQueryCancel();
  bool IsRunning() const { return m_running; }

 private:
  LRESULT OnLog(UINT, WPARAM kind, LPARAM text, BOOL&);
  void Append(const CString& text);
  CExportWizard& m_wizard;
  bool m_running = false;
};

class CExportWizard : public WTL::CPropertySheetImpl<CExportWizard> {
 public:
  CExportWizard(QelDataMan::MManagerEx& man, long folderId);
  ~CExportWizard() override;

  QelDataMan::MManagerEx& Manager() { return m_man; }
  long FolderId() const { return m_folderId; }
  // The choices of the first page.
  CExportThread::Options m_options;
  std::unique_ptr<CExportThread> m_thread;  // the run of the second page

  CExportOptionsPage m_optionsPage;
  CExportProgressPage m_progressPage;

  BEGIN_MSG_MAP(CExportWizard)
  END_MSG_MAP()

 private:
  QelDataMan::MManagerEx& m_man;
  long m_folderId;
};

// The wizard for the theme (folder id 0) or one folder, modal to the active window.
void ShowExportWizard(QelDataMan::MManagerEx& man, long folderId);
