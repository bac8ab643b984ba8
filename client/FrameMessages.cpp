// The frame's private messages of pages, properties, new messages, sharing, ended
// background tasks, sync requests and the navigation bar (the numbers are the
// system's, see CMainFrame's message enumeration).
#include "client/ArticleCmd.h"
#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/ClientSharingDlg.h"
#include "client/MainFrame.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/calendar/CalendarWnd.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/services/QuandelClient.h"

namespace {

constexpr long kTopPageCategory = -10;
constexpr UINT kCategoryPage = 33228, kTopPage = 33000, kCalendarPage = 34240;
constexpr UINT kCalendarButtons[] = {34253, 34249, 34250, 34251, 34252};
// The background task that fetches the master copy of a document.
constexpr WPARAM kFetchMasterTask = 7;
constexpr UINT kMasterElsewhereInfo = 1056;
constexpr long kMasterHolderProperty = 65552;

}  // namespace

bool CMainFrame::OpenFramePage(const MPageParms& page) {
  CWaitCursorScope wait;
  const bool opened = m_view.OpenPage(page);
  UpdateCalendarButtons();
  return opened;
}

void CMainFrame::UpdateCalendarButtons() {
  if (!m_toolbar.m_hWnd) return;
  IViewContainerItem* view = m_view.GetCurrentViewPage();
  const bool calendar = view && view->GetViewID() == kCalendarPage;
  for (UINT id : kCalendarButtons) m_toolbar.HideButton(static_cast<int>(id), !calendar);
  if (auto* days = calendar ? dynamic_cast<CCalendarSimpleWnd*>(view) : nullptr) {
    const int type = static_cast<int>(days->GetViewType());
    for (int i = 0; i < 4; ++i) UISetCheck(static_cast<int>(kCalendarButtons[1]) + i, i == type ? 1 : 0);
  }
}

void CMainFrame::ShowCalendarType(UINT command) {
  auto* days = dynamic_cast<CCalendarSimpleWnd*>(m_view.GetCurrentViewPage());
  if (!days) return;
  days->SetViewType(static_cast<CalendarData::ViewType>(command - kCalendarButtons[1]));
  UpdateCalendarButtons();
}

LRESULT CMainFrame::OnShellMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
  // What works on the theme's data waits for a theme; 2375 and the navigation bar's
  // messages do not.
  const bool theme = HasTheme() && Kelmir::GetManager();
  switch (msg) {
    case kMsgActivateWnd:
      if (::IsWindow(reinterpret_cast<HWND>(wParam))) ::SetActiveWindow(reinterpret_cast<HWND>(wParam));
      return 0;
    case kMsgNavigation1:
    case kMsgNavigation2:
      return m_view.OnNavigationMessage(msg, wParam, lParam);
    case kMsgUpdateCaption:
      m_view.UpdateCaption();
      return 0;
    default:
      break;
  }
  if (!theme) return 0;
  switch (msg) {
    case kMsgLogout:
      // The theme is gone from under the frame: nothing works on it any more.
      m_view.CloseCurrentView();
      try {
        Kelmir::GetManager()->Logout(QelDataMan::ltNormal);
      } catch (const mySTL::Error& e) {
        ShowInfo(e);
      }
      m_themeId = -1;
      m_themeFile = false;
      m_inviteState = false;
      UpdateThemeModeCommands();
      return 0;
    case kMsgShowProperties:
      try {
        CArticleCmd(Kelmir::GetManager(), static_cast<long>(wParam)).ShowProperties(0, true);
      } catch (const mySTL::Error&) {
        // ShowProperties shows what goes wrong inside; an article that cannot be read
        // has no sheet and says why here.
        ShowCaughtError();
      }
      return 0;
    case kMsgNewSms:
      VoxDefEvent::SMSCreate(reinterpret_cast<const char16_t*>(lParam));
      return 0;
    case kMsgShowSharing:
      if (const auto* ids = reinterpret_cast<const std::vector<long>*>(wParam)) {
        try {
          ShowSharingDlg(*Kelmir::GetManager(), *ids);
        } catch (const mySTL::Error&) {
          // the dialog shows what goes wrong inside it; what fails before it opens, here
          ShowCaughtError();
        }
      }
      return 0;
    case kMsgShowCategory: {
      if (static_cast<long>(static_cast<LONG>(wParam)) == kTopPageCategory) {
        OpenFramePage(MPageParms(kTopPage));
        return 0;
      }
      MPageParms page(kCategoryPage);
      page[u"ArtId"] = static_cast<long>(wParam);
      page[u"CatTypeView"] = static_cast<long>(lParam);
      OpenFramePage(page);
      return 0;
    }
    case kMsgTaskEnded: {
      const long articleId = static_cast<long>(lParam);
      if (wParam == kFetchMasterTask && articleId > 0) {
        try {
          QelDataMan::MArticleEx article;
          if (Kelmir::GetManager()->GetArticles(-1)->Read(articleId, article)) {
            if (article.GetType() == QelDataMan::artDocument)
              OnArticleAction(articleId, 3);
            else if (article.GetMasterLoc() != QelDataMan::mlcLocalUser)
              ShowInfo(m_hWnd, kMasterElsewhereInfo, article.GetTitle().GetString(),
                       article.GetValue(kMasterHolderProperty).GetString());
          }
        } catch (const mySTL::Error&) {
          // The article went meanwhile: only the refresh below.
          LogCaughtError("fetching the master copy: reading the article");
        }
      }
      MRefreshHint hint(MRefreshHint::StateChanged);
      if (articleId > 0) {
        hint.SetEntType(QelDataMan::entArticle);
        hint.SetID(articleId);
      }
      UpdateProblemItems();
      Refresh(&hint, true);
      return 0;
    }
    case kMsgSyncArticle:
      if (!m_themeFile) Quandel::AGSyncArticle(m_themeId, static_cast<long>(wParam), lParam == 1);
      return 0;
    default:
      return 0;
  }
}
