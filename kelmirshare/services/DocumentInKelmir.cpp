/*
 * Finds which articles already hold a given file, and removes local copies of shared documents
 * when the client ends. Both searches use one walk over the matching documents, which a visitor
 * can stop early. The removal works from a list of theme ids kept under a lock: AddTheme fills it,
 * Execute hands a copy to a worker, and the worker runs CleanTheme on one theme after another. The
 * lines it collects are joined and shown by Execute.
 */
#include "kelmirshare/services/DocumentInKelmir.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/ShareTool.h"

using namespace QelDataMan;

namespace DocumentInKelmir {

namespace {

// Whether the document passes every bit of the mode.
bool Passes(MManagerEx& man, MArticleEx& doc, Quandel::IsDocumentInKelmirType mode) {
  // The bits are tested one by one, so mode 3 (idkWritable and idkPublished) skips the private
  // test and idkAny passes every document. The writable test, which reads a theme, runs only when
  // the others have passed.
  if ((mode & Quandel::idkPublished) && doc.GetSharedState() != shrPublished && doc.GetSharedState() != shrOnHold)
    return false;
  if ((mode & Quandel::idkPrivateType) && doc.GetSharedType() != shrPrivate) return false;
  return (mode & Quandel::idkWritable) == 0 || IsWritableForUser(man, doc);
}

// The visitor returns true to go on and false to end the walk.
template <typename Visit>
void ForEachDocument(MManagerEx& man, const CString& path, Visit visit) {
  for (MArticleEnumPtr found = man.GetArticles(queryDocuments)->Find(path, fndDocumPath); found->MoveNext();)
    if (!visit(*found->GetCurrent())) return;
}

}  // namespace

bool IsWritableForUser(MManagerEx& man, const MArticleEx& doc) {
  MThemeEx theme(&man);
  // The role must come from the document's own theme, not the manager's current one; when that
  // theme cannot be read, the document counts as not writable.
  if (!theme.Read(doc.ArtTheme)) return false;
  return (doc.GetUserPermission(theme.GetCurrentRoleID()) & prmWrite) != 0;
}

long IsDocumentInKelmir(MManagerEx& man, const CString& path, Quandel::IsDocumentInKelmirType mode) {
  long theme = 0;
  try {
    ForEachDocument(man, path, [&](MArticleEx& doc) {
      if (!Passes(man, doc, mode)) return true;
      theme = doc.ArtTheme;
      return false;
    });
  } catch (const mySTL::Error&) {
    return 0;
  }
  return theme;
}

std::vector<long> FindDocumentThemes(MManagerEx& man, const CString& path) {
  std::vector<long> themes;
  try {
    ForEachDocument(man, path, [&](MArticleEx& doc) {
      themes.push_back(doc.ArtTheme);
      return true;
    });
  } catch (const mySTL::Error&) {
    LogCaughtError("documents: finding the themes that hold a file");
  }
  // After an error this still returns the themes found so far, whereas IsDocumentInKelmir answers
  // 0.
  return themes;
}

}  // namespace DocumentInKelmir

namespace DeleteDocAtShutDown {

namespace {

constexpr long kSettingDeleteDocs = 75;
constexpr int kStrDeleteFailed = 1547;
constexpr int kStrTitle = 2297;
constexpr int kStrKept = 2298;

// Guards g_themes. GetThemes returns a copy, so the lock is not held while themes are cleaned.
std::mutex g_lock;
std::vector<long> g_themes;

// The arguments must match the order in the string: title and link for kStrKept, link and error
// text for kStrDeleteFailed.
CString Formatted(int id, const CString& a, const CString& b) {
  CString text;
  text.Format(CStringResource(id), a.GetString(), b.GetString());
  return text;
}

class CCleanUpThread : public CProgressThread {
 public:
  explicit CCleanUpThread(std::vector<long> themes) : m_themes(std::move(themes)) {}
  // Stop belongs here: when the base destructor runs, messages and m_themes, which Process uses,
  // are already destroyed.
  ~CCleanUpThread() override { Stop(); }
  void Process() override {
    for (long themeId : m_themes) {
      if (IsCanceled()) break;
      CleanTheme(m_manLight, themeId, messages, this);
    }
  }
  std::vector<CString> messages;

 private:
  std::vector<long> m_themes;
};

}  // namespace

void AddTheme(MManagerEx& man, long themeId) {
  try {
    MThemeExPtr theme = man.GetCurrentTheme();
    if (theme->Type & stLocal) return;
    // One setting is enough: 0 for the application and 1 for the theme still adds it; only two
    // zeros leave it out.
    if (ReadAppLong(u"Initial", u"DeleteDocsAtShutDown", 0) == 0 && theme->GetSettingL(kSettingDeleteDocs, 0) == 0)
      return;
    std::lock_guard<std::mutex> guard(g_lock);
    if (std::find(g_themes.begin(), g_themes.end(), themeId) == g_themes.end()) g_themes.push_back(themeId);
  } catch (const mySTL::Error&) {
    LogCaughtError("documents: noting a theme whose documents go at shut-down");
  }
}

std::vector<long> GetThemes() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_themes;
}

void ClearThemes() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_themes.clear();
}

void CleanTheme(CVyxManLight& light, long themeId, std::vector<CString>& messages, CProgressThread* progress) {
  try {
    light.Login(themeId);
    MThemeExPtr theme = light->GetCurrentTheme();
    // Unless the login ended in the wanted theme, nothing is touched, as the query below would go
    // through another theme's documents.
    if (!theme.get() || theme->ThemeID != themeId) return;
    const CString dataDir = theme->GetDataDir();
    if (progress) {
      CString title;
      title.Format(CStringResource(kStrTitle), theme->Name.GetString());
      progress->SetTiltle(title);
    }
    for (MArticleEnumPtr docs = light.ExecQuery(qcdNotEmptyDocFileName, queryDocuments | queryVersions);
         docs->MoveNext();) {
      if (progress && progress->IsCanceled()) return;
      MArticleEx& doc = *docs->GetCurrent();
      if (progress) progress->ShowInfo(doc.GetTitle());
      ShareTool::SwitchDocToOnHold(doc);
      // Read after the switch above, so that a state changed there already counts.
      if (doc.GetSharedState() == shrNotPublished || doc.GetSharedState() == shrOrphan) continue;
      CDocument document(&doc);
      const long state = document.GetState(dcsExists | dcsDownloadChanged);
      if (!(state & dcsExists)) continue;
      const CString link = document.GetLink();
      if (doc.GetSharedState() == shrOnHold || (state & dcsDownloadChanged)) {
        messages.push_back(Formatted(kStrKept, doc.GetTitle(), link));
        continue;
      }
      // Only the theme's own copies are removed; a file elsewhere belongs to the user.
      if (!kel::IsPathInside(dataDir, link)) continue;
      if (::unlink(kel::ToPosixPath(link).c_str()) != 0) {
        messages.push_back(Formatted(kStrDeleteFailed, link, CString::FromUtf8(std::strerror(errno))));
        continue;
      }
      // The link is cleared only once the file is gone; after a failed unlink the article still
      // points to its file.
      doc.SetLinkUser(CString());
      doc.Update();
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("documents: looking through a theme");
    // this theme ends here; the next one follows
  }
}

CString Execute() {
  // The list is not emptied here, so a second call goes through the same themes unless ClearThemes
  // came between.
  std::vector<long> themes = GetThemes();
  if (themes.empty()) return CString();
  CCleanUpThread worker(themes);
  worker.Run();
  CString text;
  for (const CString& line : worker.messages) {
    if (!text.IsEmpty()) text += u"\n";
    text += line;
  }
  if (!text.IsEmpty()) ShowInfo(text);
  return text;
}

}  // namespace DeleteDocAtShutDown
