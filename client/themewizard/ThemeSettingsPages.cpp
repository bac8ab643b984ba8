/*
 * Moves theme settings between the data store and the controls of two wizard pages, one for
 * notification and automatic sync, the other for sync and its proxy. OnInitDialog fills the
 * controls and then sets which are enabled, and Store reads the controls back into the current
 * theme. The current theme is fetched anew each time, not kept by the page. Some settings carry
 * two facts in one value, so loading and storing must be changed together. Storing the
 * notification page also adds or removes the theme's background sync task.
 */
#include "client/themewizard/ThemeSettingsPages.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/MoreCtrls.h"
#include "platform/wtl/CtrlWrappers.h"

using namespace QelDataMan;

namespace {

// Theme settings of the two pages.
constexpr long kSetAllOff = 8, kSetNotify = 9, kSetNotifyInterval = 10, kSetNotifyRoles = 11, kSetSyncMinutes = 19,
               kSetSyncAtOnce = 32, kSetMobility = 34, kSetProxyKind = 37, kSetProxy = 38, kSetClearUnread = 74;
// Lower bound for the task's interval only; the setting keeps the number as typed.
constexpr long kSyncEveryMinutesAtLeast = 5;
// Turns minutes into the fraction of a day that the task takes as its interval: 60 minutes give 60
// / 1440, about 0.042.
constexpr double kMinutesPerDay = 1440.0;
constexpr Quandel::TaskPriority kAutoSyncPriority = static_cast<Quandel::TaskPriority>(5);

// Lenient reading: text without a leading number gives 0, and "12abc" gives 12.
long ReadNumber(const CString& text) {
  const std::string utf8 = text.ToUtf8();
  return std::strtol(utf8.c_str(), nullptr, 10);
}

// Strict reading: after trimming, the whole text must be a number, so " 15 " passes with 15 while
// "12abc" and blank text fail. On blank text the value is left untouched, so callers set it
// beforehand.
bool ReadsAsNumber(const CString& text, long* value) {
  CString trimmed = text;
  trimmed.Trim();
  if (trimmed.IsEmpty()) return false;
  const std::string utf8 = trimmed.ToUtf8();
  char* end = nullptr;
  *value = std::strtol(utf8.c_str(), &end, 10);
  return end && *end == '\0';
}

void SetCheck(HWND page, int id, bool on) { ::CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }

}  // namespace

// ---------------------------------------------------------------- notification page

CNotifyPage::CNotifyPage(MManagerEx& man) : m_man(man) {}

// The spin ranges limit what the arrows can reach, not what can be typed, so Store still has to
// cope with other numbers.
LRESULT CNotifyPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  ::SendDlgItemMessageW(m_hWnd, kIntervalSpin, UDM_SETRANGE32, 1, 1024);
  ::SendDlgItemMessageW(m_hWnd, kMinutesSpin, UDM_SETRANGE32, 5, 1440);
  try {
    MThemeExPtr theme = m_man.GetCurrentTheme();
    SetCheck(m_hWnd, kAllOff, theme->GetSettingL(kSetAllOff) == 1);
    SetCheck(m_hWnd, kNotify, theme->GetSettingL(kSetNotify) == 1);
    SetCheck(m_hWnd, kClearUnread, theme->GetSettingL(kSetClearUnread) == 1);
    const CString interval = theme->GetSetting(kSetNotifyInterval);
    // An empty or zero interval means the option is off. The box is then clear, and the field
    // offers 10 as a starting value.
    SetCheck(m_hWnd, kNotifyInterval, !interval.IsEmpty() && ReadNumber(interval) != 0);
    ::SetDlgItemTextW(m_hWnd, kIntervalDays, interval.IsEmpty() || ReadNumber(interval) == 0 ? CString(u"10") : interval);
    // The sign holds the on/off state and the size holds the minutes: -15 shows a clear box with
    // 15 in the field, so the number survives switching the sync off.
    const long minutes = theme->GetSettingL(kSetSyncMinutes);
    SetCheck(m_hWnd, kAutoSync, minutes > 0);
    CString text;
    text.Format(u"%d", static_cast<int>(minutes < 0 ? -minutes : minutes));
    ::SetDlgItemTextW(m_hWnd, kSyncMinutes, text);
    SetCheck(m_hWnd, kSyncAtOnce, theme->GetSettingL(kSetSyncAtOnce) == 1);
    m_roles = std::make_unique<CRolesListView>(m_man, CRolesListView::typePersonal);
    m_roles->SubclassWindow(GetDlgItem(kRoles));
    m_roles->SetExtendedListViewStyle(LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    // The setting is a comma-separated list of ids, matched against each row's item data; ids
    // without a row are passed over.
    std::vector<long> checked;
    CComaSepStr::ComaSepToCIDs(theme->GetSetting(kSetNotifyRoles), checked);
    for (int row = 0; row < m_roles->GetItemCount(); ++row)
      if (std::find(checked.begin(), checked.end(), static_cast<long>(m_roles->GetItemData(row))) != checked.end())
        m_roles->SetCheckState(row, TRUE);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  // Runs after an error as well, so the enabled state fits whatever the boxes show by then.
  EnableControls();
  return TRUE;
}

// The all-off box overrides the notification controls, and the days field also needs its own box.
// The sync controls depend on the automatic sync box alone.
void CNotifyPage::EnableControls() {
  const bool allOff = Checked(kAllOff);
  for (int id : {kNotify, kNotifyInterval, kRoles}) ::EnableWindow(GetDlgItem(id), !allOff);
  ::EnableWindow(GetDlgItem(kIntervalDays), !allOff && Checked(kNotifyInterval));
  const bool autoSync = Checked(kAutoSync);
  for (int id : {kSyncMinutes, kSyncAtOnce, kMinutesSpin}) ::EnableWindow(GetDlgItem(id), autoSync);
}

LRESULT CNotifyPage::OnCheck(WORD, WORD, HWND, BOOL&) {
  EnableControls();
  return 0;
}

// Syncing at once can be chosen only while the field holds a whole number other than 0; blank
// text, "abc" and "0" grey it out.
LRESULT CNotifyPage::OnMinutesChanged(WORD, WORD, HWND, BOOL&) {
  long minutes = 0;
  ::EnableWindow(GetDlgItem(kSyncAtOnce), ReadsAsNumber(kel::dialogs::ControlText(m_hWnd, kSyncMinutes), &minutes) &&
                                              minutes != 0);
  return 0;
}

bool CNotifyPage::Store() {
  try {
    MThemeExPtr theme = m_man.GetCurrentTheme();
    theme->SetSettingL(kSetAllOff, Checked(kAllOff) ? 1 : 0);
    theme->SetSettingL(kSetNotify, Checked(kNotify) ? 1 : 0);
    theme->SetSettingL(kSetClearUnread, Checked(kClearUnread) ? 1 : 0);
    // Stays 0 when the box is clear, which loading reads as off. With the box checked, anything
    // below 2, including unreadable text, becomes 1, so a checked box is not stored as off.
    long days = 0;
    if (Checked(kNotifyInterval)) {
      days = ReadNumber(kel::dialogs::ControlText(m_hWnd, kIntervalDays));
      if (days < 2) days = 1;
    }
    CString interval;
    interval.Format(u"%d", static_cast<int>(days));
    theme->SetSetting(kSetNotifyInterval, interval);
    long minutes = ReadNumber(kel::dialogs::ControlText(m_hWnd, kSyncMinutes));
    // Writes the sign that OnInitDialog reads: 15 with the box clear is stored as -15.
    if (!Checked(kAutoSync)) minutes = -minutes;
    theme->SetSettingL(kSetSyncMinutes, minutes);
    theme->SetSettingL(kSetSyncAtOnce, Checked(kSyncAtOnce) ? 1 : 0);
    std::vector<long> roles;
    if (m_roles)
      for (int row = 0; row < m_roles->GetItemCount(); ++row)
        if (m_roles->GetCheckState(row)) roles.push_back(static_cast<long>(m_roles->GetItemData(row)));
    theme->SetSetting(kSetNotifyRoles, CComaSepStr::CIDsToComaSep(roles, u", "));
    // The automatic sync follows the interval.
    if (minutes <= 0) {
      // Reached with the box clear, and also with it checked when the field reads as 0.
      Quandel::AGRemoveTask(Quandel::ttSync, theme->GetThemeID(), -1);
    } else {
      // With 3 typed, the setting holds 3 but the task gets 5 / 1440 of a day; with 30 it gets 30
      // / 1440.
      const double days = static_cast<double>(std::max(minutes, kSyncEveryMinutesAtLeast)) / kMinutesPerDay;
      Quandel::AGAddTask(Quandel::ttSync, theme->GetThemeID(), days, kAutoSyncPriority);
    }
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

int CNotifyPage::OnSetActive() {
  if (m_host) m_host->PageActive(m_hWnd, IDD);
  return 0;
}

// TRUE holds the wizard open when the host refuses; without a host the finish goes through.
INT_PTR CNotifyPage::OnWizardFinish() { return m_host && !m_host->Finish() ? TRUE : FALSE; }

// ---------------------------------------------------------------- sync page

int CSyncPage::OnSetActive() {
  if (m_host) m_host->PageActive(m_hWnd, IDD);
  return 0;
}

// The proxy check comes first, so the host is not asked to finish while a required address is
// missing.
INT_PTR CSyncPage::OnWizardFinish() {
  if (!Check()) return TRUE;
  return m_host && !m_host->Finish() ? TRUE : FALSE;
}

LRESULT CSyncPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
  try {
    MThemeExPtr theme = m_man.GetCurrentTheme();
    SetCheck(m_hWnd, kDoSync, theme->IsDoSync());
    SetCheck(m_hWnd, kMobility, theme->GetSettingL(kSetMobility) == 1);
    // When the program has its own proxy in use, its address is added to the radio's caption in
    // brackets, so the user sees what that choice stands for.
    if (ReadAppLong(u"Options", u"UseKeProxy", 0) != 0) {
      const CString caption = kel::dialogs::ControlText(m_hWnd, kProgramProxy);
      ::SetDlgItemTextW(m_hWnd, kProgramProxy, caption + u" (" + ReadAppString(u"Options", u"KeProxy") + u")");
    }
    ::SetDlgItemTextW(m_hWnd, kProxy, theme->GetSetting(kSetProxy));
    // 0 is the program's proxy, 1 the theme's own and 2 none; another value leaves the radios as
    // they are.
    switch (theme->GetSettingL(kSetProxyKind)) {
      case 0: SetCheck(m_hWnd, kProgramProxy, true); break;
      case 1: SetCheck(m_hWnd, kOwnProxy, true); break;
      case 2: SetCheck(m_hWnd, kNoProxy, true); break;
      default: break;
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  EnableProxy();
  return TRUE;
}

LRESULT CSyncPage::OnRadio(WORD, WORD, HWND, BOOL&) {
  EnableProxy();
  return 0;
}

// The address is required only while the own-proxy radio is chosen. It is trimmed first, so blanks
// alone count as missing, and the focus goes to the field to be filled.
bool CSyncPage::Check() {
  CString proxy = kel::dialogs::ControlText(m_hWnd, kProxy);
  proxy.Trim();
  if (::IsDlgButtonChecked(m_hWnd, kOwnProxy) == BST_CHECKED && proxy.IsEmpty()) {
    ShowInfo(kProxyMissing);
    ::SetFocus(GetDlgItem(kProxy));
    return false;
  }
  return true;
}

void CSyncPage::Store() {
  try {
    MThemeExPtr theme = m_man.GetCurrentTheme();
    theme->SetDoSync(::IsDlgButtonChecked(m_hWnd, kDoSync) == BST_CHECKED);
    theme->Update();
    theme->SetSettingL(kSetMobility, ::IsDlgButtonChecked(m_hWnd, kMobility) == BST_CHECKED ? 1 : 0);
    // Stored whichever radio is chosen, so the address is still there when the user returns to the
    // own proxy.
    theme->SetSetting(kSetProxy, kel::dialogs::ControlText(m_hWnd, kProxy));
    // Same numbers as in OnInitDialog; with neither of the first two radios checked, the kind is
    // 2.
    const long kind = ::IsDlgButtonChecked(m_hWnd, kProgramProxy) == BST_CHECKED ? 0
                      : ::IsDlgButtonChecked(m_hWnd, kOwnProxy) == BST_CHECKED  ? 1
                                                                                 : 2;
    theme->SetSettingL(kSetProxyKind, kind);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}
