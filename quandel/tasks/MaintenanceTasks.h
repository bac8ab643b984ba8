// Maintenance task kinds: imports of monitored disk folders (type 3), discussion topic
// marks (12), broken document links (13, with the search for their files), old
// temporary files (14), the theme clean-up (18) and old local copies of shared
// documents (21).
#pragma once

#include <functional>
#include <string>

#include "quandel/tasks/AutoGroomTask.h"

// Imports the files of the disk folders that folder articles monitor.
class FolderImportTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  // Every folder of the theme, with a pause after each that imported something.
  void ProcessTheme() override;
  bool ProcessArticle(QelDataMan::MArticleEx& article) override;
  // The import of one folder article's monitored disk folder: its subfolders become
  // folder articles, its files document articles (existing documents taken as they
  // are, no messages); names beginning with "~" or ".", and ".tmp" files, are left
  // out. Links are never followed and the walk stops at the depth bound. False when
  // the folder monitors nothing (no path, not a directory, monitoring off) or the walk
  // met no entry it took.
  static bool ImportFolder(CVyxManLight& light, QelDataMan::MArticleEx& folder, const std::function<bool()>& cancelled);
  static bool IsSkippedName(const std::string& name);
};

class DiscussionMarkTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  void ProcessTheme() override;
  bool ProcessArticle(QelDataMan::MArticleEx& article) override;
};

// Hides the user's expired articles (clean-up mode 3).
class ThemeCleanTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  void ProcessTheme() override;
};

class BrokenLinkTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  // Marks every document, then searches the files of the broken ones.
  void ProcessTheme() override;
  bool ProcessArticle(QelDataMan::MArticleEx& article) override;
};

// Deletes the system's temporary files ("Qel" + anything) of this user that were last
// changed a day or more ago; only regular files, never through a link.
class TempCleanupTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  void ProcessTheme() override;
  // The clean-up itself over a folder (now: seconds since 1970); the number deleted.
  static int CleanFolder(const std::string& folder, int64_t now, const std::function<bool()>& cancelled);
};

// What decides whether a document's local copy may go.
struct LocalCopyFacts {
  short sharedState = 0;   // 1: shared
  bool changedByMe = false;  // the last modifier is the user's own role in the theme
  long docState = 0;       // CDocument::GetState(9)
  double date = 0;         // property 0x20010
};

class LocalCopyCleanupTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  void ProcessTheme() override;
  bool ProcessArticle(QelDataMan::MArticleEx& article) override;
  // A shared document last changed by someone else, whose copy exists here (state bit
  // 0x1) and is not being edited (0x8), dated on a day before the cut-off.
  static bool IsOldLocalCopy(const LocalCopyFacts& facts, double cutOff);
  // Deletes the file only when it lies inside the theme's data folder: links come
  // from sync and may name any file. True when it was deleted.
  static bool DeleteLocalCopy(const CString& dataFolder, const CString& file);

 private:
  double m_cutOff = 0;
};
