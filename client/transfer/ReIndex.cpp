/*
 * Runs full-text re-index passes on a worker thread, one theme after another, and reports how the
 * last pass ended. Process takes the given theme or walks the theme list until it is cancelled;
 * ReIndexTheme logs in, clears the index and feeds the articles back one by one. The log handle
 * belongs to the pass that opened it. The completed count is set when the article list runs out,
 * and ReIndexWithProgress returns it once its window has closed.
 */
#include "client/transfer/ReIndex.h"

#include "kelmirshare/controls/progress/ProgressWnd.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"

using namespace QelDataMan;

namespace {
constexpr long kFileNotIndexed = 12025;
}  // namespace

CReIndexThread::~CReIndexThread() {
  Stop();
  if (m_log) std::fclose(m_log);
}

void CReIndexThread::Write(const CString& text) {
  if (!m_log) return;  // a log that cannot be written does not stop the work
  const std::string bytes = kel::Utf16ToAnsi(text.Str());
  std::fwrite(bytes.data(), 1, bytes.size(), m_log);
  std::fflush(m_log);
}

void CReIndexThread::Process() {
  try {
    if (m_theme) {
      ReIndexTheme(*m_theme);
      return;
    }
    MThemeEnumPtr themes = m_manLight->GetThemes()->GetEnumerator();
    while (!IsCanceled() && themes->MoveNext()) ReIndexTheme(*themes->GetCurrent());
  } catch (const mySTL::Error& e) {
    ::ShowInfo(e);
  }
}

void CReIndexThread::ReIndexTheme(MThemeEx& theme) {
  if (m_log) std::fclose(m_log);
  m_log = std::fopen(kel::ToPosixPath(MakeMyKelmirPath(u"ReIndex.log")).c_str(), "wb");
  // Closes the log whichever way the pass ends (finished, cancelled or left by an exception) and
  // clears m_log, so the destructor does not close it a second time.
  struct Closer {
    FILE*& log;
    ~Closer() {
      if (log) std::fclose(log);
      log = nullptr;
    }
  } closer{m_log};
  m_completed = -1;
  long indexed = 0;
  Line(u"Start re-index:");
  CString title;
  title.Format(CStringResource(kTitle).GetString(), theme.Name.GetString());
  SetTiltle(title);
  Line(title);
  if (IsCanceled()) return;
  Write(u"Login -> ");
  // The login has to come first: the clean, the article query and the refill mark below work on
  // the manager's current theme.
  m_manLight.Login(theme.GetThemeID());
  Line(u"done");
  if (IsCanceled()) return;
  Write(u"CleanSearchIndex -> ");
  MThemeExPtr current = m_manLight->GetCurrentTheme();
  current->Clean(tctZD);
  Line(u"done");
  if (IsCanceled()) return;
  Write(u"GetArtEnum -> ");
  MArticleEnumPtr articles = m_manLight->GetArticles(queryAll)->GetEnumerator();
  CProgressWnd* progress = ProgressWnd();
  if (progress) progress->BeginProgress(static_cast<int>(articles->GetCount()));
  Line(u"done");
  for (;;) {
    if (!articles->MoveNext()) {
      Line(u"Re-Indexing completed");
      // Everything is in the index again: a refill that was pending has been done.
      m_manLight->MManager::GetCurrentTheme()->EndZDRefill();
      m_completed = indexed;
      return;
    }
    if (IsCanceled()) return;
    MArticleEx& article = *articles->GetCurrent();
    Write(u"Indexing " + article.GetTitle() + u" ");
    ShowInfo(article.GetTitle());
    if (IsCanceled()) return;
    try {
      article.BuildSearchIndex();
      Line(u"done");
    } catch (const KelmirShare::QelErrDataMan& e) {
      // A document whose file cannot be read: its own texts went in, it stays
      // unstamped for the background refresh, and the others still get indexed.
      if (e.GetCode() != kFileNotIndexed) throw;
      Line(u"failed: " + e.GetText());
    }
    // An article whose file could not be read counts too: ten articles with one such failure still
    // end as 10.
    ++indexed;
    if (progress) progress->NextProgress();
  }
}

long ReIndexWithProgress(MThemeEx* theme) {
  CReIndexThread thread(theme);
  CProgressWnd window(thread, -1);
  window.DoModal(kel::ui::GetMessageBoxService().ActiveWindow());
  return thread.GetCompletedCount();
}
