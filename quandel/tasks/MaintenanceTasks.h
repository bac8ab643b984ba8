// Maintenance task kinds: URL titles (type 1), documents put on hold (2), imports of
// monitored disk folders (3), the full-text index (4 and 26), browser favorites (11),
// discussion topic marks (12), broken document links (13, with the search for their
// files), old temporary files (14), the theme clean-up (18), old local copies of
// shared documents (21), problem-item marks (22-24) and smart copies (27).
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

// Gives the user's URL articles whose title is still their address the page's title.
class UrlTitleTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  void ProcessTheme() override;
  bool ProcessArticle(QelDataMan::MArticleEx& article) override;
};

// Puts published documents whose local file holds changes on hold.
class OnHoldTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  void ProcessTheme() override;
  bool ProcessArticle(QelDataMan::MArticleEx& article) override;
};

// Keeps the full-text index current: type 4 first empties an index that was last
// rebuilt more than 14 days ago (theme setting 42), then both types index again the
// articles changed since they were indexed. Off for a theme whose setting 66 is 1.
class ReindexTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  bool IsThemeEnabled(QelDataMan::MThemeEx& theme) override;
  void ProcessTheme() override;
  bool ProcessArticle(QelDataMan::MArticleEx& article) override;
  // Whether an index rebuilt at the date text (setting 42) is due for a clean-up now:
  // no date after 1970-01-02, or more than 14 whole days before now.
  static bool IsIndexCleanUpDue(const CString& rebuilt, double now);
  // Whether an article indexed at that date (0 or no date: never) needs indexing
  // again, given its change record's and its document's dates (0: none).
  static bool IsOutOfDate(double indexed, double changed, double documentDate);

 private:
  // Indexes the article again, an e-mail's attached documents too.
  void Reindex(QelDataMan::MArticleEx& article);
  // Indexes the articles whose entry is missing or out of date. An index found
  // damaged or left unfinished was emptied on the way, and every article lost its
  // stamp: the rebuild is reported once and the theme is refilled by further passes;
  // the refill ends once a whole pass ran without a rebuild.
  void RefreshStale();
  // The rebuild this task's indexing met, reported once in the task log.
  bool TakeRebuild();
};

// Copies the browser favorites into the theme's favorites folder, when it has one.
class FavoritesImportTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  void ProcessTheme() override;
};

// Problem marks of the articles the user shared: type 22 marks (0x1001C) an article
// the user may delete whose every holder is deleted; type 24 marks (0x1001D) one whose
// every holder (folder or comment) some role it is shared with (everyone or a role of
// the theme) cannot read. Type 23 does nothing. They run as one-shots, or for themes
// whose setting 64 is set.
class ProblemItemTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  bool IsThemeEnabled(QelDataMan::MThemeEx& theme) override;
  void ProcessTheme() override;
  bool ProcessArticle(QelDataMan::MArticleEx& article) override;
  // The verdicts; the stored marks follow them (StoreMark).
  static bool IsOrphanedShare(QelDataMan::MArticleEx& article);
  static bool IsHiddenFromItsRoles(QelDataMan::MArticleEx& article);
  // Sets the mark for a true verdict, resets a mark that is set for a false one; the
  // article's properties are stored only when the mark changes.
  static void StoreMark(QelDataMan::MArticleEx& article, long propId, bool verdict);
};

// Refreshes the private smart copies of documents from their originals.
class SmartCopyTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  void ProcessTheme() override;
  bool ProcessArticle(QelDataMan::MArticleEx& article) override;
  // Updates the copy from its original when that exists and is private; true when it
  // did.
  static bool RefreshCopy(QelDataMan::MArticleEx& copy);
};
