/*
 * Runs the backup of the current theme as a wizard of two pages. The folder page settles the
 * target folder and the kinds of data and stores them in the wizard when Next is accepted. The
 * progress page builds the backup job from them as it becomes active, starts its thread and turns
 * the job's notifications into log text. The wizard owns the job. While m_running is set, a cancel
 * only asks the worker to stop; Finished clears the flag and lets the user leave.
 */
#include "kelmirshare/dialogs/BackupWizard.h"

#include <algorithm>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "platform/paths/PathText.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/win/Keyboard.h"
#include "platform/win/controls/BasicControls.h"

namespace Backup {

namespace {

constexpr int kMsgNoFolder = 2131;
constexpr int kMsgReplace = 2137;
// One list of strings serves both the step names (see StepItem) and the log's phrases: items 7 and
// 8 close a canceled or a completed run, 9 introduces a fetch and 10 ends a step or a fetch.
constexpr int kStepTexts = 2133;

CString StepText(size_t item) { return CStringResArray(kStepTexts, true)[item]; }

// The item of a step's bit: bits 1 to 64 are items 0 to 6, bit 128 item 13.
size_t StepItem(long bit) {
  if (bit == CBackUp::bkAllDocs) return 13;
  size_t item = 0;
  // Counts the shifts down to 1: bit 8 becomes 4, 2, 1 and gives item 3. The cap would turn 128
  // into item 6, which is why that bit is answered beforehand.
  while (bit > 1 && item < 6) {
    bit >>= 1;
    ++item;
  }
  return item;
}

CString Trimmed(CString text) {
  text.Trim();
  return text;
}

int HelpKey(HWND page, UINT id, LPMSG msg) {
  // Shared by both pages. The handled result keeps the property sheet from processing F1 any
  // further; other messages take their normal way.
  if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
    KelmirHelp::ShowLocalKelmirHelpDlg(page, id);
    return PSNRET_MESSAGEHANDLED;
  }
  return PSNRET_NOERROR;
}

}  // namespace

// ---- the folder page

LRESULT CBackupFolderPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CheckDlgButton(kAllDocs, BST_CHECKED);
  try {
    ::SetDlgItemTextW(m_hWnd, kFolder, CThemeOptions(m_wizard.Manager()).GetBackUp());
  } catch (const mySTL::Error&) {
    // A folder that can't be read is no reason to fail: the field stays as it is and the user can
    // type or browse.
    LogCaughtError("backup wizard: reading the backup folder");
  }
  ::EnableWindow(GetDlgItem(kMailsVersions), !m_wizard.IsLocalTheme());
  return TRUE;
}

int CBackupFolderPage::OnSetActive() {
  GetPropertySheet().SetWizardButtons(PSWIZB_NEXT);
  return 0;
}

LRESULT CBackupFolderPage::OnBrowse(WORD, WORD, HWND, BOOL&) {
  kel::ui::FolderDialogRequest request;
  request.owner = m_hWnd;
  request.folder = kel::dialogs::ControlText(m_hWnd, kFolder).Str();
  const kel::ui::FolderDialogAnswer answer = kel::ui::GetCommonDialogService().ChooseFolder(request);
  if (!answer.ok) return 0;
  CString folder(answer.folder.c_str());
  const CString name = m_wizard.ThemeName();
  // The backup goes into a folder named after the theme. For a theme "News", D:\Backup becomes
  // D:\Backup\News, while picking D:\Backup\News again adds nothing.
  if (folder.Right(name.GetLength()) != name) {
    if (folder.IsEmpty() || !kel::IsPathSeparator(folder[folder.GetLength() - 1])) folder += u"\\";
    folder += name;
  }
  ::SetDlgItemTextW(m_hWnd, kFolder, folder);
  return 0;
}

LRESULT CBackupFolderPage::OnEstimate(WORD, WORD, HWND, BOOL&) {
  CWaitCursorScope wait;
  // This job is never started; it exists only to work out the space needed for the current
  // choices.
  CBackUp backup(IsDlgButtonChecked(kMailsVersions) == BST_CHECKED ? CBackUp::kSetAll : CBackUp::kSetDocuments,
                 m_wizard.ThemeId());
  backup.SetTargetDir(Trimmed(kel::dialogs::ControlText(m_hWnd, kFolder)));
  const CString text = u"~ " + CFile::GetFileSizeCaption(backup.GetReqSpace());
  ::SetDlgItemTextW(m_hWnd, kSpace, text);
  return 0;
}

int CBackupFolderPage::OnWizardNext() {
  const CString folder = Trimmed(kel::dialogs::ControlText(m_hWnd, kFolder));
  if (folder.IsEmpty()) {
    ShowInfo(kMsgNoFolder);
    ::SetFocus(GetDlgItem(kFolder));
    // -1 keeps the wizard on this page.
    return -1;
  }
  const long kinds = IsDlgButtonChecked(kMailsVersions) == BST_CHECKED ? CBackUp::kSetAll : CBackUp::kSetDocuments;
  // Another job that is not started, used to learn where the database file would go, so that the
  // user is asked before an existing one is replaced.
  CBackUp probe(kinds, m_wizard.ThemeId());
  probe.SetTargetDir(folder);
  const CString database = probe.GetDBLocation();
  if (!database.IsEmpty() && CFile(database).IsFileExists() && ShowQuestion(kMsgReplace, database.GetString()) != IDYES)
    return -1;
  try {
    CThemeOptions(m_wizard.Manager()).SetBackup(folder);
  } catch (const mySTL::Error&) {
    // Remembering the folder is a convenience, so a failure is logged and the backup goes on.
    LogCaughtError("backup wizard: keeping the backup folder");
  }
  CString parent = folder;
  const int cut = std::max(parent.ReverseFind(u'\\'), parent.ReverseFind(u'/'));
  // D:\Backup\News is remembered as D:\Backup. A text with no separator, or with its last one at
  // the very start, is kept whole.
  if (cut > 0) parent = parent.Left(cut);
  WriteAppString(u"Options", u"ExportThemeLastPath", parent);
  // Stored last, so a refused Next leaves the wizard's values untouched.
  m_wizard.m_folder = folder;
  m_wizard.m_kinds = kinds;
  return 0;
}

void CBackupFolderPage::OnHelp() { KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, IDD); }
int CBackupFolderPage::OnTranslateAccelerator(LPMSG msg) { return HelpKey(m_hWnd, IDD, msg); }

// ---- the progress page

int CBackupProgressPage::OnSetActive() {
  GetPropertySheet().SetWizardButtons(PSWIZB_DISABLEDFINISH);
  ::SetDlgItemTextW(m_hWnd, kLog, u"");
  auto backup = std::make_unique<CBackUp>(m_wizard.m_kinds, m_wizard.ThemeId());
  backup->SetTargetDir(m_wizard.m_folder);
  backup->SetNotifyWnd(m_hWnd);
  backup->SetProgBar(GetDlgItem(kProgress));
  m_wizard.m_backup = std::move(backup);
  // The target and the windows to report to are set before this call, since the worker may use
  // them as soon as it runs.
  m_running = m_wizard.m_backup->CreateThread();
  // Without a thread no closing notification would arrive, and the Finish button would stay
  // disabled.
  if (!m_running) Finished();
  return 0;
}

void CBackupProgressPage::Append(const CString& text) {
  HWND log = GetDlgItem(kLog);
  CString all = kel::dialogs::ControlText(m_hWnd, kLog) + text;
  // The log shows Windows line ends.
  all.Replace(u"\r\n", u"\n");
  // The step before reduced the line ends already in the log to \n; otherwise each append would
  // turn them into \r\r\n.
  all.Replace(u"\n", u"\r\n");
  ::SetWindowTextW(log, all);
}

void CBackupProgressPage::Finished() {
  m_running = false;
  // An error or a cancel can arrive while the database is being copied, before ntfDbCopied stops
  // the dots.
  KillTimer(kDotsTimer);
  HWND sheet = ::GetParent(m_hWnd);
  ::SetDlgItemTextW(sheet, IDCANCEL, CString(u"Close"));
  GetPropertySheet().SetWizardButtons(PSWIZB_FINISH);
}

LRESULT CBackupProgressPage::OnNotifyBackup(UINT, WPARAM code, LPARAM value, BOOL&) {
  // The value is a text pointer for some codes only, and a step bit for ntfBeginStep, so it is
  // read as text just where a case calls this.
  const auto text = [value] { return CString(reinterpret_cast<LPCWSTR>(value)); };
  switch (static_cast<long>(code)) {
    case CBackUpProcess::ntfBeginStep: Append(StepText(StepItem(static_cast<long>(value)))); break;
    case CBackUpProcess::ntfEndStep: Append(u" - " + StepText(10) + u".\n"); break;
    // Opens a parenthesis that ntfFetched or ntfFetchFailed closes.
    case CBackUpProcess::ntfFetching: Append(u"\n\t(" + StepText(9) + u": " + text() + u" "); break;
    case CBackUpProcess::ntfFetched: Append(u" " + StepText(10) + u".)"); break;
    case CBackUpProcess::ntfFetchFailed: Append(text() + u")\n"); break;
    case CBackUpProcess::ntfError:
      Append(u"\nError - " + text());
      Finished();
      break;
    case CBackUpProcess::ntfCanceled:
      Append(u"\n" + StepText(7) + u"\n");
      Finished();
      break;
    case CBackUpProcess::ntfEnd:
      Append(u"\n" + StepText(8));
      Finished();
      break;
    // A dot is added to the log each second until the copy ends, to show that work goes on.
    case CBackUpProcess::ntfDbCopying: SetTimer(kDotsTimer, 1000); break;
    case CBackUpProcess::ntfDbCopied: KillTimer(kDotsTimer); break;
    default: break;
  }
  return 0;
}

LRESULT CBackupProgressPage::OnTimer(UINT, WPARAM id, LPARAM, BOOL& bHandled) {
  if (id != kDotsTimer) {
    bHandled = FALSE;
    return 0;
  }
  Append(u".");
  return 0;
}

BOOL CBackupProgressPage::OnQueryCancel() {
  // FALSE lets the wizard close at once, as no worker is left to wait for.
  if (!m_running || !m_wizard.m_backup) return FALSE;
  // The worker stops between steps and reports it; the wizard stays until then.
  m_wizard.m_backup->Cancel();
  return TRUE;
}

void CBackupProgressPage::OnHelp() { KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, IDD); }
int CBackupProgressPage::OnTranslateAccelerator(LPMSG msg) { return HelpKey(m_hWnd, IDD, msg); }

// ---- the wizard

CBackupWizard::CBackupWizard(QelDataMan::MManagerEx& man) : m_folderPage(*this), m_progressPage(*this), m_man(man) {
  QelDataMan::MThemeEx theme;
  // With no current theme the members keep their initial values.
  if (man.GetCurrentTheme(theme)) {
    m_themeId = theme.ThemeID;
    m_themeName = theme.Name;
    m_local = (theme.Type & QelDataMan::stLocal) != 0;
  }
  SetWizardMode();
  m_psh.dwFlags |= PSH_WIZARD97 | PSH_HASHELP;
  for (auto* page : {static_cast<PROPSHEETPAGEW*>(m_folderPage), static_cast<PROPSHEETPAGEW*>(m_progressPage)}) {
    page->dwFlags |= PSP_HASHELP;
    AddPage(page);
  }
}

CBackupWizard::~CBackupWizard() {
  // A worker still running ends before the pages it reports to.
  if (m_backup) m_backup->Stop();
}

void ShowBackupDlg(QelDataMan::MManagerEx& man) {
  try {
    CBackupWizard wizard(man);
    // DoModal returns only when the wizard is closed, so the local object outlives its pages' use
    // of it.
    wizard.DoModal(::GetActiveWindow());
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

}  // namespace Backup
