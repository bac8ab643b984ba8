// The frame's commands of team work: the busy plan of the members, syncing the theme
// now (after the check for documents whose files are gone), publishing the theme and
// inviting people into it.
#include "client/ArticleCmd.h"
#include "client/BusyPlanDlg.h"
#include "client/ClientLog.h"
#include "client/DocFetch.h"
#include "client/PublishInviteDlgs.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/dialogs/FetchErrorDlg.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/QuandelClient.h"

using namespace QelDataMan;

namespace {

enum : UINT {
  kCmdPublish = 34098,
  kCmdInvite = 34105,
  kCmdSyncNow = 32773,
  kCmdSyncGetAll = 34286,
  kCmdBusyPlan = 34155,
  kViewBrokenLinks = 33600,
};
constexpr int kWarnOnHold = 5020;
constexpr int kWarnPublish = 5022;
constexpr int kStrNotWritable = 1548, kStrDocumentMissing = 2139;
// Documents open with the chooser after actions 8 and 9, until actions 1 or 2.
bool g_openWith = false;
// What starts a document fetch: DocFetch.h, or a test's probe.
void StartFetch(long articleId, long mode) {
  if (MManagerEx* man = Kelmir::GetManager()) FetchDocument(*man, articleId, mode);
}
void (*g_fetchStart)(long, long) = StartFetch;

// Documents waiting for sync whose file is gone are marked as broken links; true when
// any was marked.
bool MarkBrokenLinks(MManagerEx& man) {
  bool marked = false;
  try {
    for (MArticleEnumPtr docs = CVyxManLight::ExecQuery(man, qcdSynchronize, queryDocuments); docs->MoveNext();)
      marked = CDocument(docs->GetCurrent()).MarkBrokenLink() || marked;
  } catch (const mySTL::Error&) {
    // the pass ends silently
    LogCaughtError("marking broken links");
  }
  return marked;
}

}  // namespace

bool CMainFrame::RunTeamWorkCommand(UINT id) {
  MManagerEx* man = Kelmir::GetManager();
  if (!man) return false;
  switch (id) {
    case kCmdBusyPlan:
      ShowBusyPlanDlg(*man);
      return true;
    case kCmdSyncNow:
    case kCmdSyncGetAll: {
      try {
        if (MarkBrokenLinks(*man)) {
          RunCommand(kViewBrokenLinks);
          return true;
        }
        bool onHold = false;
        if (IsNeedShowWarning(kWarnOnHold))
          onHold = CVyxManLight::ExecQueryCount(*man, qcdOnHold, queryDocuments) > 0;
        if (KelmirGoOnline()) {
          if (id == kCmdSyncGetAll)
            Quandel::AGSyncThemeGetAll(man->GetCurrentThemeID());
          else
            Quandel::AGSyncTheme(man->GetCurrentThemeID(), true);
        }
        if (onHold) ShowWarning(kWarnOnHold, MB_OK, true, 0, IDOK);
      } catch (const mySTL::Error&) {
        ShowCaughtError();
      }
      return true;
    }
    case kCmdPublish: {
      try {
        ShowWarning(kWarnPublish, MB_OK, true, 0, IDOK);
        CPublishThemeDlg dialog(*man);
        if (dialog.DoModal(::GetActiveWindow()) == IDOK) {
          // The theme is shared now: what was kept of it as a private theme goes, its
          // tasks go to Outlook as the export command sends them, and it syncs.
          OpenedThemeGlobalCache::GetCache().Clean();
          // Its commands at once: no more publishing; syncing and inviting.
          ReadInviteState();
          UpdateThemeModeCommands();
          ExportAllToOutlook(queryTasks);
          if (KelmirGoOnline()) Quandel::AGSyncTheme(man->GetCurrentThemeID(), false);
        }
      } catch (const mySTL::Error& e) {
        ShowInfo(e);
      }
      return true;
    }
    case kCmdInvite: {
      CInviteDlg dialog(*man);
      dialog.DoModal(::GetActiveWindow());
      return true;
    }
    default:
      return false;
  }
}

void CMainFrame::SetFetchStart(void (*start)(long articleId, long mode)) {
  g_fetchStart = start ? start : StartFetch;
}

bool CMainFrame::RunFetchAction(long articleId, LPARAM action) {
  MManagerEx* man = Kelmir::GetManager();
  if (!man) return false;
  const long low = static_cast<long>(action & 0xFFFF);
  const long high = static_cast<long>((action >> 16) & 0xFFFF);
  switch (low) {
    case 1:
    case 8:
      g_openWith = low == 8;
      g_fetchStart(articleId, 0);
      return true;
    case 2:
    case 9:
      g_openWith = low == 9;
      g_fetchStart(articleId, action > 0xFFFF ? high : 1);
      return true;
    case 4:
      g_fetchStart(articleId, 2);
      return true;
    case 5:
      return false;
    case 7: {
      MArticleEx article(man);
      if (!man->GetArticles(queryAll)->Read(articleId, article)) return true;
      if (article.ArtMasterLocation == mlcLocalUser) {
        SendRefreshHint(MRefreshHint::Changed, articleId, entArticle, nullptr);
      } else {
        CFetchMLErrorDlg dialog(CFetchMLErrorDlg::fetInform, article);
        dialog.DoModal(m_hWnd);
      }
      return true;
    }
    default: {
      // A fetch ended: the document opens when it is there.
      CArticleCmd cmd(man, articleId);
      MArticleEx& article = cmd.Article();
      if (action == 3 && article.ArtMasterLocation != mlcLocalUser) {
        if (article.GetUserPermission(0) & prmWrite) {
          CFetchMLErrorDlg dialog(CFetchMLErrorDlg::fetAskEdit, article);
          if (dialog.DoModal(m_hWnd) != IDYES) {
            cmd.SetRecentlyUsed(true);
            return true;
          }
          CFile(CDocument(&article).GetLink()).SetNormalAtrib();
        } else {
          ShowInfo(m_hWnd, kStrNotWritable, article.GetTitle().GetString());
        }
      }
      if (CDocument(&article).GetState(dcsExists) & dcsExists) {
        if (g_openWith)
          cmd.OpenWith(m_hWnd);
        else
          cmd.Open(m_hWnd, false, false);
      } else
        ShowInfo(m_hWnd, kStrDocumentMissing, article.GetTitle().GetString());
      return true;
    }
  }
}
