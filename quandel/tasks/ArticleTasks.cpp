// The maintenance kinds that walk the articles of a theme: URL titles (1), documents
// put on hold (2), the full-text index (4, 26), browser favorites (11), problem marks
// (22-24) and smart copies (27).
#include <cmath>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/SmartCopy.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/IEUrlImport.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/time/Clock.h"
#include "quandel/tasks/MaintenanceTasks.h"

using namespace QelDataMan;

namespace {

constexpr long kSettingIndexRebuilt = 42;  // the date text of the last index clean-up
constexpr long kSettingProblemMarks = 64;  // problem marks wanted
constexpr long kSettingNoIndexing = 66;    // 1: the theme is not indexed in the background
constexpr long kPropOrphanedShare = 0x1001C;
constexpr long kPropHiddenFromRoles = 0x1001D;
constexpr double kDate19700102 = 25570.0;
constexpr long kMaxIndexAge = 14;  // whole days
constexpr long kIndexFailed = 12025;

// Runs process on every article of the enumeration until the task is cancelled,
// pausing after each that did something when asked to.
template <typename Process>
void ForEachArticle(AutoGroomTask& task, MArticleEnum& articles, bool pause, Process process) {
  while (!task.IsCanceled() && articles.MoveNext()) {
    MArticleEx article = *articles.GetCurrent();
    if (process(article) && pause) task.PauseBetweenItems();
  }
}

}  // namespace

// ---- URL titles ------------------------------------------------------------------------

void UrlTitleTask::ProcessTheme() {
  MArticleEnumPtr urls = Light().ExecQuery(qcdCreatedByMe, queryUrls);
  ForEachArticle(*this, *urls, false, [this](MArticleEx& a) { return ProcessArticle(a); });
}

bool UrlTitleTask::ProcessArticle(MArticleEx& article) {
  if (article.GetType() != artURL) return false;  // a request may name any article
  CURL url(&article);
  if (url.GetURL() != article.GetTitle()) return false;
  url.LoadTitle();
  return true;
}

// ---- Documents put on hold ---------------------------------------------------------------

void OnHoldTask::ProcessTheme() {
  MArticleEnumPtr docs = Light()->GetArticles(queryDocuments)->GetEnumerator();
  ForEachArticle(*this, *docs, true, [this](MArticleEx& a) { return ProcessArticle(a); });
}

// A published document changed here goes on hold; one kept here alone (a local
// theme's) takes its saved file as its release, so the index pass reads it again.
bool OnHoldTask::ProcessArticle(MArticleEx& article) { return ShareTool::TakeSavedDocument(article); }

// ---- The full-text index -----------------------------------------------------------------

bool ReindexTask::IsThemeEnabled(MThemeEx& theme) { return theme.GetSettingL(kSettingNoIndexing) != 1; }

bool ReindexTask::IsIndexCleanUpDue(const CString& rebuilt, double now) {
  const double date = rebuilt.IsEmpty() ? 0.0 : static_cast<double>(CDateTime(rebuilt.GetString()));
  if (!(date > kDate19700102)) return true;
  return std::floor(now - date) > kMaxIndexAge;
}

bool ReindexTask::IsOutOfDate(double indexed, double changed, double documentDate) {
  if (!IsValidDate(indexed) || indexed <= 0) return true;
  return indexed < changed || indexed < documentDate;
}

void ReindexTask::Reindex(MArticleEx& article) {
  article.BuildSearchIndex();
  if (article.GetType() != artEmail) return;
  // The documents attached to an e-mail are found through it.
  MArticleEnumPtr attachments = CEmail(&article).GetAttachments();
  while (!IsCanceled() && attachments->MoveNext()) attachments->GetCurrent()->BuildSearchIndex();
}

void ReindexTask::ProcessTheme() {
  if (Type() == 4) {
    MThemeExPtr theme = Light()->GetCurrentTheme();
    if (theme.get() && IsIndexCleanUpDue(theme->GetSetting(kSettingIndexRebuilt), kel::OleNowLocal()))
      theme->Clean(tctZD);
  }
  if (IsCanceled()) return;
  RefreshStale();
}

bool ReindexTask::TakeRebuild() {
  MTheme* theme = Light().GetVyxManager().MManager::GetCurrentTheme();
  if (!theme || !theme->TakeZDRebuiltNote()) return false;
  Log(u"\tThe full-text index was damaged or left unfinished and has been emptied: every article is indexed again.\n");
  return true;
}

void ReindexTask::RefreshStale() {
  constexpr int kMaxPasses = 3;  // a rebuild, the refill, and one more should it recur
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    MArticleEnumPtr stale = Light().ExecQuery(qcdNeedZDRebuild, queryDefault);
    ForEachArticle(*this, *stale, false, [this](MArticleEx& a) {
      // An article whose file cannot be read stays unstamped and is tried again next
      // time; it must not keep the articles after it out of the index.
      try {
        Reindex(a);
      } catch (const KelmirShare::QelErrDataMan& e) {
        if (e.GetCode() != kIndexFailed) throw;
        ReportError(a.GetTitle() + u": " + e.GetText());
      }
      return true;
    });
    if (IsCanceled()) return;
    if (!TakeRebuild()) {
      // A whole pass without a rebuild: whatever was emptied is in the index again.
      if (MTheme* theme = Light().GetVyxManager().MManager::GetCurrentTheme()) theme->EndZDRefill();
      return;
    }
  }
}

bool ReindexTask::ProcessArticle(MArticleEx& article) {
  double changed = 0;
  MModInfoEx info(&Light().GetVyxManager());
  if (article.GetModifyInfo(info)) changed = info.GetDateUpdate();
  const double documentDate = article.GetType() == artDocument ? CDocument(&article).GetDate() : 0.0;
  if (!IsOutOfDate(article.GetValueD(propLastIndexed), changed, documentDate) || IsCanceled()) return false;
  Reindex(article);
  // The index this article went into had been emptied: the whole theme is refilled.
  if (TakeRebuild() && !IsCanceled()) RefreshStale();
  return true;
}

// ---- Browser favorites -------------------------------------------------------------------

void FavoritesImportTask::ProcessTheme() {
  MThemeExPtr theme = Light()->GetCurrentTheme();
  if (!theme.get()) return;
  MArticleExPtr target = theme->GetSpecialArt(CIEUrlImport::kFavoritesSpecialArt);
  if (!target.get()) return;
  try {
    CIEFavorites favorites;
    IShellFolder* folder = favorites.Init();
    ImportFavoritesInto(favorites, Light(), folder, MArticleExP(target.get()), [this] { return IsCanceled(); });
  } catch (const _com_error& e) {
    ReportError(e.ErrorMessage());
  }
}

// ---- Problem marks -----------------------------------------------------------------------

bool ProblemItemTask::IsThemeEnabled(MThemeEx& theme) {
  return IsOneShot() || theme.GetSettingL(kSettingProblemMarks) != 0;
}

bool ProblemItemTask::IsOrphanedShare(MArticleEx& article) {
  if (!PermTool::CheckPerm(article, prmDelete, 0)) return false;
  // The holders in the waste basket are what this looks for: the read takes them in.
  MArticleEnumPtr holders = ArticleRellation::GetRelation(article, qcdParents, queryAll | queryDeleted)->GetEnumerator();
  bool any = false;
  while (holders->MoveNext()) {
    if (holders->GetCurrent()->ArtHidden != hdnDeleted) return false;
    any = true;
  }
  return any;
}

bool ProblemItemTask::IsHiddenFromItsRoles(MArticleEx& article) {
  std::vector<long> roles;
  MPermissionEnumPtr permissions = article.GetPermissions()->GetEnumerator();
  while (permissions->MoveNext()) {
    const long role = permissions->GetCurrent()->GetRoleID();
    if (role == ROLE_EVERYONE || role >= 100) roles.push_back(role);
  }
  MArticleEnumPtr holders =
      ArticleRellation::GetRelation(article, qcdParents, queryComments | queryFolders)->GetEnumerator();
  bool any = false;
  while (holders->MoveNext()) {
    const MArticleEx& holder = *holders->GetCurrent();
    bool lacks = false;
    for (long role : roles)
      if (!PermTool::CheckPerm(holder, prmRead, role)) {
        lacks = true;
        break;
      }
    if (!lacks) return false;
    any = true;
  }
  return any;
}

void ProblemItemTask::StoreMark(MArticleEx& article, long propId, bool verdict) {
  const long wanted = verdict ? 1L : 0L;
  if (article.GetValueL(propId, 0) == wanted) return;
  article.PutValue(propId, wanted);
  article.UpdateProps();
}

void ProblemItemTask::ProcessTheme() {
  if (Type() == 23) return;
  const VyxQueryCode code = Type() == 22 ? qcdShByMe : qcdCreatedByMe;
  MArticleEnumPtr articles = Light().ExecQuery(code, queryAll);
  ForEachArticle(*this, *articles, true, [this](MArticleEx& a) { return ProcessArticle(a); });
}

bool ProblemItemTask::ProcessArticle(MArticleEx& article) {
  if (Type() == 23) return true;
  const bool first = Type() == 22;
  const bool verdict = first ? IsOrphanedShare(article) : IsHiddenFromItsRoles(article);
  StoreMark(article, first ? kPropOrphanedShare : kPropHiddenFromRoles, verdict);
  return verdict;
}

// ---- Smart copies ------------------------------------------------------------------------

bool SmartCopyTask::RefreshCopy(MArticleEx& copy) {
  CSmartCopyEx facade(&copy);
  MArticleExPtr original = facade.GetOriginal();
  if (!original.get() || original->GetSharedType() != 0) return false;
  facade.Update();
  return true;
}

void SmartCopyTask::ProcessTheme() {
  CXMLQueryBuild query(u"Articles");
  query.WriteElement(u"Type", u"SmartCopies");
  query.WriteElement(u"Type", u"Document");
  query.WriteElement(u"SharedType", u"Private");
  MArticleEnumPtr copies = Light()->FindXMLArtRes(query);
  ForEachArticle(*this, *copies, false, [](MArticleEx& a) { return RefreshCopy(a); });
}

bool SmartCopyTask::ProcessArticle(MArticleEx& article) {
  if (!KelmirSharedStaff::Article_IsShortcut(article)) return false;
  RefreshCopy(article);
  return true;
}
