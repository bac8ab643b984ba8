// The frame's work on the open theme that runs by itself: the sync when a theme is
// left, the start-up work a second after a theme opened (timer 1) and the automatic
// sync of items waiting for it (timer 4).
#include <cmath>

#include "client/ClientProgram.h"
#include "client/ClientLog.h"
#include "client/MainFrame.h"
#include "client/ThemeNotices.h"
#include "client/themewizard/ThemeWizard.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/NewVerCheck.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/QuandelClient.h"

namespace {

// Theme setting: 1 until the theme's settings were offered after its first opening.
constexpr long kFirstOpening = 39;
// Theme setting: how often the automatic sync has failed in a row (it stops at 3).
constexpr long kAutoSyncFailures = 55;
constexpr long kMaxAutoSyncFailures = 3;

// Whether the stored query yields any article of the open theme.
bool AnyOf(QelDataMan::VyxQueryCode code) { return CVyxManLight::ExecQueryCount(*Kelmir::GetManager(), code, 0) > 0; }

}  // namespace

UINT CMainFrame::AutoSyncInterval() {
  const LONG seconds = ReadAppLong(u"Crack", u"OnlAutoSyncTime", 30);
  return static_cast<UINT>(seconds <= 4 ? 5 : seconds) * 1000;
}

void CMainFrame::SyncIfPending(bool online) {
  if (!online || !HasTheme() || m_themeFile || !Kelmir::GetManager()) return;
  try {
    OpenedThemeGlobalCache::COpenedThemeGlobalCache& cache = OpenedThemeGlobalCache::GetCache();
    if (cache.IsReadOnlyThemeMode()) return;
    if (AnyOf(QelDataMan::qcdSynchronize) || (cache.IsMobilThemeMode() && AnyOf(QelDataMan::qcdSynchronizeWithMobility)))
      Quandel::AGSyncTheme(m_themeId, false);
  } catch (const mySTL::Error&) {
    // Leaving the theme goes on; the background manager syncs on its own schedule.
    LogCaughtError("the sync on leaving the theme");
  }
}

void CMainFrame::RunStartupWork() {
  KillTimer(kStartupTimer);
  Quandel::RegKelmirWnd(m_hWnd);
  if (!HasTheme() || m_themeFile || !Kelmir::GetManager()) return;
  try {
    QelDataMan::MThemeExPtr theme = Kelmir::GetManager()->GetCurrentTheme();
    if (theme.get()) {
      // The server's word on the theme, shown once: a refused theme, else a suspended one.
      try {
        ShowThemeNoticesOnce(m_hWnd, *theme, m_readOnly);
      } catch (const mySTL::Error&) {
        LogCaughtError("the theme's notices at its start-up");
      }
      // A theme opened for the first time shows its settings (once), any other the
      // tip of the day.
      if (theme->GetSettingL(kFirstOpening, 0) == 1) {
        ShowThemeSettings(*Kelmir::GetManager(), true);
        theme->SetSettingL(kFirstOpening, 0);
      } else {
        ShowStartupTip();
      }
      // A shared theme not synchronised today is synchronised now.
      const bool suspended = (theme->GetFlags() & QelDataMan::gfSuspend) != 0;
      const bool local = (theme->GetType() & QelDataMan::stLocal) != 0;
      const double lastDay = std::trunc(theme->GetLastSyncDate() + 1e-8);
      if (!suspended && !local && lastDay < std::trunc(static_cast<double>(CDateTime()) + 1e-8) && KelmirGoOnline())
        Quandel::AGSyncTheme(m_themeId, false);
    }
  } catch (const mySTL::Error&) {
    // The start-up work is a courtesy: the theme is open all the same.
    LogCaughtError("the theme's start-up work");
  }
  KelmirSharedStaff::CheckNewVerbyTimeOut(m_hWnd);
}

void CMainFrame::StartAutoSync() {
  if (m_autoSyncRunning) return;
  m_autoSyncRunning = SetTimer(kAutoSyncTimer, m_autoSyncInterval) != 0;
}

void CMainFrame::StopAutoSync() {
  KillTimer(kAutoSyncTimer);
  m_autoSyncRunning = false;
}

void CMainFrame::RunAutoSync() {
  StopAutoSync();
  if (!HasTheme() || m_themeFile || !Kelmir::GetManager()) return;
  try {
    const int state = m_status.GetSyncState();
    const bool waiting = state == CClientStatBar::stateSync || state == CClientStatBar::stateBoth;
    if (!waiting || !Quandel::StateIsWorkOnline()) return;
    QelDataMan::MThemeExPtr theme = Kelmir::GetManager()->GetCurrentTheme();
    if (theme.get() && theme->GetSettingL(kAutoSyncFailures, 0) < kMaxAutoSyncFailures)
      Quandel::AGSyncTheme(m_themeId, false);
  } catch (const mySTL::Error&) {
    // The next change that needs a sync starts the timer again.
    LogCaughtError("the automatic sync");
  }
}
