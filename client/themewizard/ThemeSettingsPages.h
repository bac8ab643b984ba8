// Pages of the theme wizard that keep the theme's settings: the notification and
// automatic-sync choices (355) and the connection of the theme's sync (353). Each
// page reads the current theme's values when it opens and stores them only when the
// wizard applies and the page was shown.
#pragma once

#include <memory>

#include "kelmirshare/controls/lists/RolesListView.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/wtl/AtlDlgs.h"

namespace QelDataMan {
class MManagerEx;
}  // namespace QelDataMan

// The wizard around the pages: the buttons of the page that became active, and Finish
// (after the page's own check) applying every page; false keeps the wizard open.
class IThemeWizardHost {
 public:
  virtual ~IThemeWizardHost() = default;
  virtual void PageActive(HWND page, int pageId) = 0;
  virtual bool Finish() = 0;
};

class CNotifyPage : public WTL::CPropertyPageImpl<CNotifyPage> {
 public:
  enum { IDD = 355 };
  static constexpr int kAllOff = 1001, kNotify = 1102, kClearUnread = 1003, kNotifyInterval = 1002,
                       kAutoSync = 1212, kSyncAtOnce = 1004, kIntervalDays = 1107, kSyncMinutes = 1108,
                       kIntervalSpin = 1114, kMinutesSpin = 1115, kRoles = 1049;
  explicit CNotifyPage(QelDataMan::MManagerEx& man);

  BEGIN_MSG_MAP(CNotifyPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(kAllOff, OnCheck)
    COMMAND_ID_HANDLER(kNotifyInterval, OnCheck)
    COMMAND_ID_HANDLER(kAutoSync, OnCheck)
    COMMAND_HANDLER(kSyncMinutes, EN_CHANGE, OnMinutesChanged)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CNotifyPage>)
  END_MSG_MAP()

  // Stores the settings and reschedules the automatic sync; false (shown) on an error.
  bool Store();
  void EnableControls();
  void SetHost(IThemeWizardHost* host) { m_host = host; }
  int OnSetActive();
  INT_PTR OnWizardFinish();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCheck(WORD, WORD, HWND, BOOL&);
  LRESULT OnMinutesChanged(WORD, WORD, HWND, BOOL&);
  bool Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }

  QelDataMan::MManagerEx& m_man;
  std::unique_ptr<CRolesListView> m_roles;
  IThemeWizardHost* m_host = nullptr;
};

class CSyncPage : public WTL::CPropertyPageImpl<CSyncPage> {
 public:
  enum { IDD = 353 };
  static constexpr int kDoSync = 1251, kMobility = 1036, kNoProxy = 1248, kOwnProxy = 1249, kProgramProxy = 1250,
                       kProxy = 1167, kIcon = 1061;
  static constexpr int kProxyMissing = 1527;
  explicit CSyncPage(QelDataMan::MManagerEx& man) : m_man(man) {}

  BEGIN_MSG_MAP(CSyncPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_RANGE_HANDLER(kNoProxy, kProgramProxy, OnRadio)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CSyncPage>)
  END_MSG_MAP()

  // The proxy check: an own proxy needs an address (information 1527, the focus on it).
  bool Check();
  // Stores the choices; never fails.
  void Store();
  void SetHost(IThemeWizardHost* host) { m_host = host; }
  int OnSetActive();
  INT_PTR OnWizardFinish();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRadio(WORD, WORD, HWND, BOOL&);
  void EnableProxy() { ::EnableWindow(GetDlgItem(kProxy), ::IsDlgButtonChecked(m_hWnd, kOwnProxy) == BST_CHECKED); }

  QelDataMan::MManagerEx& m_man;
  IThemeWizardHost* m_host = nullptr;
};
