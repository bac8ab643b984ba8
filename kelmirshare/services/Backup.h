// Backup of one theme into a folder the user chooses: a database file holding only
// that theme (T + theme name + ".mdb", made read-only at the end) and a folder
// "Data <name>" with copies of the theme's documents (read-only, a name taken already
// goes to the first free "Slot<n>" subfolder), linked from the copied database. Every
// document article of the copy keeps its source path in property 0x1000F; those not
// copied end with an empty link.
//
// The work runs on a worker thread of its own (or synchronously, RunProcessFromOther-
// Thread) with two data manager instances of its own: the source, logged into the
// theme, and the copy, opened on the copied database. Each step is reported to the
// notify window with message 1125 (sent; a text in lParam lives for the send). A
// cancel is read between steps, per document and in the link passes.
//
// The wizard that drives it (two pages over these calls) belongs to the window layer.
#pragma once

#include <map>
#include <set>

#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/Thread.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace Backup {

// The backup's own failures.
struct CError {
  explicit CError(const CString& message) : text(message) {}
  CString text;
};

class CBackUpProcess : public MThreadBase {
 public:
  static constexpr UINT kNotifyMessage = 1125;
  enum Notify : long {
    ntfEnd = 0,
    ntfBeginStep = 1,
    ntfEndStep = 2,
    ntfError = 3,
    ntfCanceled = 4,
    ntfFetching = 5,
    ntfFetched = 6,
    ntfFetchFailed = 7,
    ntfDbCopying = 8,
    ntfDbCopied = 9,
  };

  explicit CBackUpProcess(long sourceTheme);
  // The front ends' own instances move to the new object; a process whose worker
  // runs is never moved. Never copied.
  CBackUpProcess(CBackUpProcess&& other) noexcept;
  CBackUpProcess& operator=(CBackUpProcess&& other) noexcept;
  CBackUpProcess(const CBackUpProcess&) = delete;
  CBackUpProcess& operator=(const CBackUpProcess&) = delete;
  ~CBackUpProcess() override;

  void SetNotifyWnd(HWND wnd) { m_notifyWnd = wnd; }
  // A progress control (msctls_progress32) or null.
  void SetProgBar(HWND progress) { m_progress = progress; }
  void SetSourceTheme(long themeId) { m_sourceTheme = themeId; }

  // The worker body: VyxManProcess, both front ends logged out, the end reported.
  DWORD Thread() override;

 protected:
  virtual void VyxManProcess();
  virtual void Process() = 0;

  void NotifyBeginStep(long bit) { NotifyWnd(ntfBeginStep, bit); }
  void NotifyStopStep(long bit) { NotifyWnd(ntfEndStep, bit); }
  void NotifyWnd(long code, long value);
  void NotifyWnd(long code, const CString& text);
  void BeginOperation(long count);
  void NextStep(int steps = 1);
  void EndOperation();
  static void DelVyxMan(CVyxManLight& light);
  // The report of an error in the worker's words: the data manager's (1012) or any other.
  void ReportError(const mySTL::Error& error);
  void ReportUnknownError();

  HWND m_notifyWnd = nullptr;
  HWND m_progress = nullptr;
  CVyxManLight m_source{-1L};
  CVyxManLight m_copy{-1L};
  long m_sourceTheme;
};

class CBackUp : public CBackUpProcess {
 public:
  enum Type : long {
    bkDataBase = 1,
    bkPrivateDocs = 2,
    bkDocsSharedWithYourself = 4,
    bkDocsSharedByMe = 8,
    bkDocsSharedWithMe = 16,
    bkDocsSharedWithMeFetch = 32,
    bkAllDocsMailsVersions = 64,
    bkAllDocs = 128,
  };
  // The sets the wizard offers: the database and all documents, and the same with
  // e-mails and versions.
  static constexpr long kSetDocuments = 129;
  static constexpr long kSetAll = 193;

  struct CQueryCode {
    CQueryCode() = default;
    CQueryCode(QelDataMan::VyxQueryCode queryCode, bool fetchMissing)
        : code(queryCode), kinds(QelDataMan::queryDocuments), fetch(fetchMissing) {}
    CQueryCode(long queryKinds, bool fetchMissing) : kinds(queryKinds), fetch(fetchMissing) {}
    QelDataMan::MArticleEnumPtr GetEnum(CVyxManLight& light) const;
    QelDataMan::VyxQueryCode code = QelDataMan::qcdUndefined;
    long kinds = QelDataMan::queryDocuments;
    bool fetch = false;
  };

  explicit CBackUp(long sourceTheme);
  CBackUp(long kinds, long sourceTheme);
  CBackUp(CBackUp&& other) noexcept = default;
  CBackUp& operator=(CBackUp&& other) noexcept = default;
  ~CBackUp() override;

  // Trimmed of white space at its end, with a backslash appended when missing.
  void SetTargetDir(const CString& folder);
  void SetKinds(long kinds) { m_kinds = kinds; }
  // T + theme name + the database extension; empty on a data manager error.
  CString GetDBLocation();
  // The estimated bytes of the backup (64-bit: theme folders pass 4 GiB easily).
  ULONGLONG GetReqSpace();
  // The whole backup on this thread, into the theme's backup folder.
  void RunProcessFromOtherThread(QelDataMan::MManagerEx& man);

 protected:
  void Process() override;
  void InitTypeQCodes();
  void CopyDataBase();
  void CopyDocs(long bit);
  void CopyDocs(const CQueryCode& query);
  void CopyDocs(QelDataMan::MArticleEnum& articles, long count, bool fetch);
  void CopyDoc(QelDataMan::MArticleEx& article);
  void StoreOrigDocLinks();
  void ClearDocLinks();
  // Asks the sync engine for a missing document; false (reported to the window) when
  // the fetch failed.
  bool GetDocument(long articleId, const CString& title);
  CString GetNewFilePos(const CString& link);
  const CString& GeteDataSubDir();
  ULONGLONG GetReqSpaceDocs(long bit);

 private:
  CString m_targetDir;
  CString m_docsDir;
  long m_kinds = 0;
  std::set<long> m_copied;
  std::map<long, CQueryCode> m_codes;
};

}  // namespace Backup
