// The backup wizard of the current theme: the first page (form 320) chooses the
// folder and the kinds and estimates the space; the second (form 321) runs the backup
// on its worker and logs each step it reports. Cancel while the worker runs asks it to
// stop and keeps the wizard open until it has.
#pragma once

#include <memory>

#include "kelmirshare/services/Backup.h"
#include "platform/wtl/AtlDlgs.h"

namespace QelDataMan {
class MManagerEx;
}  // namespace QelDataMan

namespace Backup {

class CBackupWizard;

class CBackupFolderPage : public WTL::CPropertyPageImpl<CBackupFolderPage> {
 public:
  enum { IDD = 320 };
  static constexpr int kAllDocs = 1376, kFolder = 1165, kMailsVersions = 1372, kBrowse = 1007, kEstimate = 1008,
                       kSpace = 1166;
  explicit CBackupFolderPage(CBackupWizard& wizard) : m_wizard(wizard) {}

  BEGIN_MSG_MAP(CBackupFolderPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(kBrowse, OnBrowse)
    COMMAND_ID_HANDLER(kEstimate, OnEstimate)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CBackupFolderPage>)
  END_MSG_MAP()

  int OnSetActive();
  int OnWizardNext();
  void OnHelp();
  int OnTranslateAccelerator(LPMSG msg);

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnEstimate(WORD, WORD, HWND, BOOL&);
  CBackupWizard& m_wizard;
};

class CBackupProgressPage : public WTL::CPropertyPageImpl<CBackupProgressPage> {
 public:
  enum { IDD = 321 };
  static constexpr int kLog = 1002, kProgress = 1020;
  static constexpr UINT_PTR kDotsTimer = 13;
  explicit CBackupProgressPage(CBackupWizard& wizard) : m_wizard(wizard) {}

  BEGIN_MSG_MAP(CBackupProgressPage)
    MESSAGE_HANDLER(CBackUpProcess::kNotifyMessage, OnNotifyBackup)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CBackupProgressPage>)
  END_MSG_MAP()

  int OnSetActive();
  BOOL OnQueryCancel();
  void OnHelp();
  int OnTranslateAccelerator(LPMSG msg);
  bool IsRunning() const { return m_running; }

 private:
  LRESULT OnNotifyBackup(UINT, WPARAM code, LPARAM value, BOOL&);
  LRESULT OnTimer(UINT, WPARAM id, LPARAM, BOOL& bHandled);
  void Append(const CString& text);
  void Finished();
  CBackupWizard& m_wizard;
  bool m_running = false;
};

class CBackupWizard : public WTL::CPropertySheetImpl<CBackupWizard> {
 public:
  explicit CBackupWizard(QelDataMan::MManagerEx& man);
  ~CBackupWizard() override;

  QelDataMan::MManagerEx& Manager() { return m_man; }
  long ThemeId() const { return m_themeId; }
  CString ThemeName() const { return m_themeName; }
  bool IsLocalTheme() const { return m_local; }
  // The choice of the first page.
  CString m_folder;
  long m_kinds = CBackUp::kSetDocuments;
  std::unique_ptr<CBackUp> m_backup;  // the run of the second page

  CBackupFolderPage m_folderPage;
  CBackupProgressPage m_progressPage;

  BEGIN_MSG_MAP(CBackupWizard)
  END_MSG_MAP()

 private:
  QelDataMan::MManagerEx& m_man;
  long m_themeId = 0;
  CString m_themeName;
  bool m_local = false;
};

// Runs the wizard for the manager's current theme, modal to the active window.
void ShowBackupDlg(QelDataMan::MManagerEx& man);

}  // namespace Backup
