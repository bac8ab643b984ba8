// Files and folder trees of the file system into the current theme, in one place for
// every front end: the client's import command, pasted and dropped files, and the
// file-manager integration. CVyxManLightCopy asks about folders (dialog 347), then
// runs CImportFilesThread behind the modal progress window: each file becomes a
// document (CVyxManLight::AddFileArticle), each folder a folder article that keeps
// the disk path it came from (0x1000C) and may be monitored. Symbolic links are not
// followed; files that cannot be read, anything that is no regular file of data (a
// pipe, a device, a file of /proc), and names a document cannot point through (no
// text, a backslash, a path longer than a link keeps) are left out and reported once
// the run has ended, while the run goes on; so is a file that fails with an error
// (the error reported as it comes). A folder all of whose contents were left out is
// not kept. Once the run has ended the background manager is
// asked to index each article the run added or found (the rest of the theme's index
// stays as it is).
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/ProgressThread.h"
#include "platform/text/CString.h"

namespace OleDropTarget {
class CDropFile;
}  // namespace OleDropTarget
namespace QelDataMan {
class CFolder;
}  // namespace QelDataMan
namespace SendToKelmirWiz {
class CNewArticleInit;
}  // namespace SendToKelmirWiz

class CImportFilesThread : public CProgressThread {
 public:
  enum FolderOptions : long { foSubfolders = 1, foMonitor = 2 };
  static constexpr int kSkippedItems = 2300;  // "These items were not imported:\n%s"
  static constexpr int kUnreadable = 2301;
  static constexpr int kNameNotText = 2302;
  static constexpr int kNotRegularFile = 2305;
  static constexpr int kPathTooLong = 2307;
  static constexpr int kNameWithBackslash = 2308;
  static constexpr int kNotStored = 2309;

  // Works on its own instance, logged into the current theme of that data manager.
  CImportFilesThread(QelDataMan::MManagerEx& man, long targetFolderId, long addFileFlags);
  ~CImportFilesThread() override;

  // Exactly one list is given; both stay the caller's.
  void SetPaths(std::list<CString>* paths) { m_paths = paths; }
  void SetDropFiles(std::list<OleDropTarget::CDropFile>* items) { m_drops = items; }
  void SetNewIds(std::vector<long>* ids) { m_newIds = ids; }
  // The new-item choices applied to each top-level document (categories, sharing,
  // title); the caller's. Bound to the thread's own instance when the work starts.
  void SetArticleInit(SendToKelmirWiz::CNewArticleInit* init) { m_init = init; }

  // The folder question: with a copy or move of dropped files subfolders are taken
  // without asking; otherwise the first entry that is an existing folder shows dialog
  // 347 (OK: subfolders, monitoring when checked, and several files may follow;
  // Cancel: nothing is imported). False when declined.
  bool AskFolderOptions();
  // Several entries, and paths in their network form; the thread is then ready.
  void Prepare();

  // The work (on the worker thread).
  void Process() override;
  // One folder with what it holds, below the parent (null: a top-level folder): its
  // id, 0 when everything it held was left out (no folder is kept then), or -1 when it
  // failed or the run was stopped.
  long ImportFolder(const CString& path, QelDataMan::MArticleEx* parent);

  bool IsOk() const { return m_ok; }
  long FolderOptions() const { return m_folderOptions; }
  long AddFileFlags() const { return m_addFlags; }
  long FirstFolderId() const { return m_firstFolderId; }
  // What was left out, one line each (a path, a colon, the reason).
  const std::vector<CString>& Skipped() const { return m_skipped; }
  // The files that failed with an error (reported as it came; the run went on).
  size_t Failures() const { return m_failures; }

 private:
  void ImportPaths();
  void ImportDropFiles();
  // A file or folder given at the top: true to go on with the list.
  bool ImportTopLevel(const CString& path, OleDropTarget::CDropFile* drop);
  void OnNewArticle(long id);
  // An article the run added or found: it is indexed once the run has ended.
  void ToIndex(long id);
  void RequestIndexing();
  void Skip(const CString& path, int reason);
  // After a file was added: true when it failed with an error, which then does not
  // stop the run (the flags are cleared; the file is counted and listed as not stored).
  bool Failed(const CString& path);
  // Whether a document's link to the file would be longer than the link column keeps.
  bool LinkTooLong(const CString& path) const;
  QelDataMan::MArticleExP TargetFolder() { return QelDataMan::MArticleExP(m_target.get()); }

  long m_folderOptions = 0;
  long m_addFlags = CVyxManLight::aftQuiet;
  long m_targetId = -1;
  long m_firstFolderId = 0;
  bool m_ok = true;
  std::vector<long>* m_newIds = nullptr;
  SendToKelmirWiz::CNewArticleInit* m_init = nullptr;
  std::list<CString>* m_paths = nullptr;
  std::list<OleDropTarget::CDropFile>* m_drops = nullptr;
  QelDataMan::MArticleExPtr m_target;
  std::vector<CString> m_skipped;
  size_t m_failures = 0;
  std::vector<long> m_toIndex;
};

// The import's entry points, on the caller's data manager (borrowed).
class CVyxManLightCopy : public CVyxManLight {
 public:
  static constexpr int kCaption = 2040;

  explicit CVyxManLightCopy(QelDataMan::MManagerEx& man) : CVyxManLight(man) {}
  ~CVyxManLightCopy() override;

  // Files and folders by path into the target folder (0 or less: folders at the top,
  // files unfiled). On true, the first top-level folder made (0 for files only) and
  // whether there is one. False when the folder question was declined or the run
  // failed.
  bool AddFiles(std::list<CString>& paths, long* firstFolderId, bool* added, bool markUsed, long targetFolderId);
  // Dropped items (files, folders, or contents without a file) into the target folder
  // with the drop's add flags (a copy or move of the files); the ids of the top-level
  // articles added or found, in list order.
  bool AddDropFiles(long addFileFlags, std::list<OleDropTarget::CDropFile>& items, std::vector<long>& newIds,
                    long targetFolderId);
  // Files and folders by path into the theme and folder of the new-item choices,
  // which are applied to each top-level document; the ids of the top-level articles
  // added or found, in list order. usedNow stamps each article as used now. False
  // when the folder question was declined or the run failed.
  bool ImportFiles(std::list<CString>& paths, std::vector<long>& newIds, SendToKelmirWiz::CNewArticleInit& init,
                   bool usedNow);
  // The items of the last run that were asked for and not stored: left out (with
  // their reason) or failed with an error; all were reported. The others were stored.
  size_t NotStored() const { return m_notStored; }

 private:
  // The progress window over the thread; after it the skipped items are reported and
  // the data manager reads the theme's row again. False when the thread failed.
  bool RunWithProgress(CImportFilesThread& thread);
  size_t m_notStored = 0;
};
