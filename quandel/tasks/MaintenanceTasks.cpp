/*
 * Carries out upkeep on a theme's articles and on disk files, from discussion marks and broken
 * links to folder imports and the removal of old files. Some tasks hand the whole job to the data
 * manager in one call; others walk a list and test for cancellation between items. The folder
 * import and the local copy clean-up pause after an article that gave them work. In the local copy
 * clean-up, ProcessTheme has to set the cut-off before ProcessArticle can judge anything.
 */
#include "quandel/tasks/MaintenanceTasks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/text/TextEncoding.h"
#include "platform/time/Clock.h"
#include "kelmirshare/services/LinkedFilesCheck.h"
#include "kelmirshare/foundation/FolderList.h"

namespace {
constexpr long kKindDocuments = 0x20;
constexpr long kKindVersions = 0x400000;
constexpr long kPropLocalCopyDate = 0x20010;
}  // namespace

// ---- Discussion marks and the theme clean-up ----------------------------------------------

void DiscussionMarkTask::ProcessTheme() {
  QelDataMan::MThemeExPtr theme = Light()->GetCurrentTheme();
  if (theme.get()) theme->MarkDiscTopic();
}

bool DiscussionMarkTask::ProcessArticle(QelDataMan::MArticleEx&) {
  Log(u"\tMarking Diskussion Topics doesn't work with article parameter\t");
  return false;
}

void ThemeCleanTask::ProcessTheme() {
  QelDataMan::MThemeExPtr theme = Light()->GetCurrentTheme();
  if (theme.get()) theme->Clean(QelDataMan::tctHideExpiredItems);
}

// ---- Broken links ------------------------------------------------------------------------

bool BrokenLinkTask::ProcessArticle(QelDataMan::MArticleEx& article) {
  return QelDataMan::CDocument(&article).MarkBrokenLink();
}

void BrokenLinkTask::ProcessTheme() {
  QelDataMan::MArticleColPtr docs = Light()->GetArticles(kKindDocuments);
  QelDataMan::MArticleEnumPtr all = docs->GetEnumerator();
  while (!IsCanceled() && all->MoveNext()) {
    QelDataMan::MArticleEx a = *all->GetCurrent();
    ProcessArticle(a);
  }
  if (IsCanceled()) return;
  // The marking pass has to be complete before the scanner is made: a cancelled pass returns
  // above, and cancelling during Collect likewise keeps Scan from starting.
  BrokenLinkScanner scanner(Light(), [this] { return IsCanceled(); });
  scanner.Collect(Light());
  if (!IsCanceled()) scanner.Scan();
}

// ---- Monitored disk folders ---------------------------------------------------------------

namespace {

constexpr long kKindFolders = 0x10;
constexpr int kNameNotText = 2302;  // the name cannot be read as text
// Take an existing document as it is, and report nothing.
constexpr long kImportAddType = CVyxManLight::aftAllExisting | CVyxManLight::aftQuiet;

// Returns whether the folder held at least one entry that was not skipped, which is not the same
// as having added something: a name that is not text counts too. FolderImportTask::ProcessTheme
// uses the answer to decide whether to pause.
bool WalkImport(CVyxManLight& light, const std::string& dir, QelDataMan::MArticleEx* parent, int depth,
                const std::function<bool()>& cancelled) {
  std::vector<kel::FolderEntry> entries;
  // The top folder has depth 0, so a folder at exactly kMaxWalkDepth is still listed and only
  // those below it are left out. A folder that cannot be listed gives false.
  if (depth > kel::kMaxWalkDepth || !kel::ListFolder(dir, entries)) return false;
  bool met = false;
  for (const kel::FolderEntry& e : entries) {
    if (cancelled()) break;
    if (FolderImportTask::IsSkippedName(e.name)) continue;
    met = true;
    // A name that is not UTF-8 has no text form the document could point through.
    if (!kel::IsValidUtf8(e.name)) {
      light.CommErrorLog((kel::FromPosixPath(dir) + u": " + CStringResource(kNameNotText)).GetString());
      continue;
    }
    const CString name = CString::FromUtf8(e.name);
    if (e.isDirectory) {
      // The folder article must exist before the walk goes down, because it becomes the parent of
      // what lies inside; without one the whole branch is left out. The inner result can be
      // dropped, as this entry has already set met.
      QelDataMan::MArticleExPtr sub = light.AddFolder(name.GetString(), QelDataMan::MArticleExP(parent));
      if (sub.get()) WalkImport(light, e.path, sub.get(), depth + 1, cancelled);
    } else {
      long type = kImportAddType;
      light.AddFileArticle(kel::FromPosixPath(e.path).GetString(), QelDataMan::MArticleExP(parent), type);
    }
  }
  return met;
}

}  // namespace

bool FolderImportTask::IsSkippedName(const std::string& name) {
  if (name.empty() || name[0] == '~' || name[0] == '.') return true;  // "." and ".." too; dot files are hidden
  // Without this test, size() - 4 would wrap round for a shorter name and substr would throw. The
  // ending is compared in lower case, so "Report.TMP" is skipped as well.
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".tmp";
}

bool FolderImportTask::ImportFolder(CVyxManLight& light, QelDataMan::MArticleEx& folder,
                                    const std::function<bool()>& cancelled) {
  const std::string dir = kel::ToPosixPath(folder.GetValue(QelDataMan::propFolderDiskPath));
  struct stat st {};
  // lstat looks at the path itself, so a symbolic link is refused here even when it leads to a
  // directory.
  if (dir.empty() || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (!QelDataMan::CFolder(&folder).IsMonitoring() || cancelled()) return false;
  return WalkImport(light, dir, &folder, 0, cancelled);
}

bool FolderImportTask::ProcessArticle(QelDataMan::MArticleEx& article) {
  return ImportFolder(Light(), article, [this] { return IsCanceled(); });
}

void FolderImportTask::ProcessTheme() {
  QelDataMan::MArticleColPtr folders = Light()->GetArticles(kKindFolders);
  QelDataMan::MArticleEnumPtr all = folders->GetEnumerator();
  while (!IsCanceled() && all->MoveNext()) {
    QelDataMan::MArticleEx a = *all->GetCurrent();
    if (ProcessArticle(a)) PauseBetweenItems();
  }
}

// ---- Temporary files ---------------------------------------------------------------------

int TempCleanupTask::CleanFolder(const std::string& folder, int64_t now, const std::function<bool()>& cancelled) {
  std::vector<kel::FolderEntry> entries;
  if (!kel::ListFolder(folder, entries)) return 0;
  int deleted = 0;
  for (const kel::FolderEntry& e : entries) {
    if (cancelled()) break;
    // Only files directly in this folder whose names begin with exactly "Qel" qualify: "Qel1.dat"
    // does, "qel1.dat" does not. A name shorter than three characters compares as unequal.
    if (e.isDirectory || e.name.compare(0, 3, "Qel") != 0) continue;
    // The last change is what Linux keeps reliably: a file changed within the day
    // may still be in use.
    if (now - e.modified < 86400) continue;
    if (::unlink(e.path.c_str()) == 0) ++deleted;
  }
  return deleted;
}

void TempCleanupTask::ProcessTheme() {
  // The clock's microseconds are reduced to whole seconds, the unit in which CleanFolder measures
  // a day (86400).
  CleanFolder(kel::TempFolder(), kel::UtcNowMicros() / 1000000, [this] { return IsCanceled(); });
}

// ---- Local copies ------------------------------------------------------------------------

bool LocalCopyCleanupTask::IsOldLocalCopy(const LocalCopyFacts& f, double cutOff) {
  if (f.sharedState != 1 || f.changedByMe) return false;
  // Bit 0x1 must be set and bit 0x8 clear: a state of 1 passes, while 0, 8 and 9 are refused.
  if ((f.docState & 0x1) == 0 || (f.docState & 0x8) != 0) return false;
  // The comparison is strict and by whole days: with a cut-off of 45000, a copy dated 44999.9 is
  // old and one dated 45000.2 is kept. An invalid date never counts as old.
  return IsValidDate(f.date) && std::floor(f.date) < cutOff;
}

bool LocalCopyCleanupTask::DeleteLocalCopy(const CString& dataFolder, const CString& file) {
  // The path comes from the article's link, which may point anywhere on the disk; only a file
  // inside the theme's data folder may be deleted.
  if (file.IsEmpty() || dataFolder.IsEmpty() || !kel::IsPathInside(dataFolder, file)) return false;
  const std::string path = kel::ToPosixPath(file);
  struct stat st;
  // A symbolic link or a directory is left alone, and a file that is already gone also gives
  // false.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

void LocalCopyCleanupTask::ProcessTheme() {
  long days = Light()->GetThemeSettingL(56, 0);
  // The setting is a number of days and defaults to 0, which turns the clean-up off.
  if (days < 1) return;
  // On day 45030 with a setting of 30 the cut-off is 45000, whatever the hour.
  m_cutOff = std::floor(kel::OleNowLocal()) - static_cast<double>(days);
  // Documents and versions shared with the user (stored query 22).
  QelDataMan::CQuery query(&Light().GetVyxManager(), QelDataMan::qcdShWithMe, kKindDocuments | kKindVersions);
  QelDataMan::MArticleCol docs(&Light().GetVyxManager(), &query);
  QelDataMan::MArticleEnumPtr all = docs.GetEnumerator();
  while (!IsCanceled() && all->MoveNext()) {
    QelDataMan::MArticleEx a = *all->GetCurrent();
    if (ProcessArticle(a)) PauseBetweenItems();
  }
}

bool LocalCopyCleanupTask::ProcessArticle(QelDataMan::MArticleEx& article) {
  // The cut-off comes from ProcessTheme; without a positive one there is nothing to measure age
  // against, so the article is left as it is.
  if (m_cutOff <= 0) return false;
  QelDataMan::CDocument doc(&article);
  QelDataMan::MThemeExPtr theme = Light()->GetCurrentTheme();
  if (!theme.get()) return false;
  LocalCopyFacts facts;
  facts.sharedState = article.GetSharedState();
  QelDataMan::MModInfoEx info(&Light().GetVyxManager());
  // GetModifyInfo fills info, so it has to stand to the left of the modifier test.
  facts.changedByMe = doc.GetModifyInfo(info) && info.GetModifier() == theme->GetCurrentRoleID();
  facts.docState = doc.GetState(9);
  facts.date = article.GetValueD(kPropLocalCopyDate);
  if (!IsOldLocalCopy(facts, m_cutOff)) return false;
  const CString file = doc.GetLink();
  // The file goes first and the link is cleared only after that succeeded, so a failed deletion
  // leaves the article still pointing at its file. The path was read beforehand because the log
  // line needs it after the link is emptied.
  if (!DeleteLocalCopy(theme->GetDataDir(), file)) return false;
  article.SetDocLink(CString());
  article.Update();
  Log(u"\n\tDelete File: " + file + u"\n");
  return true;
}
