/*
 * Starts the update job when the dialog opens and turns each status the job sends into a text, an
 * icon and the buttons on offer. The job runs on its own thread and sends its statuses with
 * SendMessageW, so it waits while OnUpdateStatus handles one. The dialog ends with IDOK when the
 * job is done or OK is pressed, and with IDCANCEL after the job has been told to stop.
 */
#include "deploy/kelmirupdate/UpdateDlg.h"

#include <atomic>

#include "kelmirshare/foundation/ProgramIcon.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/richedit/RichEdit.h"
#include "platform/shell/ShellOpen.h"
#include "platform/shell/ShellRun.h"

namespace {
std::atomic<CUpdateDlg::StatusObserver> g_observer{nullptr};

// A text as a line of its own before another: nothing when it is empty.
CString WithLineFeed(const CString& text) { return text.IsEmpty() ? text : text + u"\n"; }
}  // namespace

// Only a version update shows the reason. With the reason "X" it gives utErrorUpdate, "X" and
// utErrorUpdate2 on lines of their own; with an empty one the middle line is left out.
CString UpdateErrorText(const UpdateTexts& texts, UpdateMode mode, WPARAM flags, const CString& reason) {
  if (mode == umHelpInstall) return texts.Item((flags & US_EXTRACT_FAILED) ? utErrorHelpUnpack : utErrorUpdate);
  if (mode == umDatabaseConversion) return texts.Item(utErrorConversion);
  return texts.Item(utErrorUpdate) + u"\n" + WithLineFeed(reason) + texts.Item(utErrorUpdate2);
}

void CUpdateDlg::SetStatusObserver(StatusObserver observer) { g_observer = observer; }

LRESULT CUpdateDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // Over the owner while it shows (not minimised), else in the screen's work area.
  CenterWindow();
  KelmirShare::ShowProgramIcon(m_hWnd, kProgramIcon, true);
  // EM_AUTOURLDETECT turns addresses in the text into links, and ENM_LINK makes the control report
  // the mouse on them; without both, OnLink would not be called for them.
  HWND status = GetDlgItem(kStatusControl);
  ::SendMessageW(status, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(::GetSysColor(COLOR_BTNFACE)));
  ::SendMessageW(status, EM_AUTOURLDETECT, TRUE, 0);
  ::SendMessageW(status, EM_SETEVENTMASK, 0, ENM_LINK);
  ShowIcon(IDI_INFORMATION);
  // Until the job says otherwise: Cancel only.
  ::ShowWindow(GetDlgItem(IDOK), SW_HIDE);
  // The window and the texts must be set before the thread starts: the job sends its first status
  // early in its run, and a status without a window is dropped.
  m_job.SetStatusWindow(m_hWnd);
  m_job.SetTexts(m_texts);
  if (!m_job.CreateThread()) ShowStatus(m_texts.Item(utErrorUpdate));
  return TRUE;
}

void CUpdateDlg::ShowIcon(LPCWSTR icon) {
  ::SendDlgItemMessageW(m_hWnd, kIconControl, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, icon)), 0);
}

CString CUpdateDlg::ProgressText(const UpdateProgress& progress) const {
  CString text;
  // An unknown length (negative) or an empty file (0) has no percentage and would spoil the
  // division, so the bytes received are shown instead.
  if (progress.length <= 0) {
    text.Format(m_texts.Item(utProgressNoLength).GetString(), static_cast<int>(progress.received));
    return text;
  }
  // The product is formed in double so that it cannot overflow an int; the cast then cuts the
  // fraction: 1500000 of 4000000 bytes is 37.5, shown as 37.
  const int percent = static_cast<int>(static_cast<double>(progress.received) * 100.0 / progress.length);
  text.Format(m_texts.Item(m_job.Mode() == umHelpInstall ? utProgressHelp : utProgress).GetString(),
              static_cast<int>(progress.length), percent);
  return text + u" %";
}

// The buttons follow the flags of this status alone, so US_INSTALL without US_CANCEL takes Cancel
// away. The texts are chosen by the first flag that matches, in the order below.
LRESULT CUpdateDlg::OnUpdateStatus(UINT, WPARAM flags, LPARAM lParam, BOOL&) {
  HWND cancel = GetDlgItem(IDCANCEL);
  ::EnableWindow(cancel, (flags & US_CANCEL) != 0);
  ::ShowWindow(cancel, (flags & US_CANCEL) ? SW_SHOW : SW_HIDE);
  ::ShowWindow(GetDlgItem(IDOK), (flags & US_OK) ? SW_SHOW : SW_HIDE);
  const UpdateMode mode = m_job.Mode();
  if (flags & US_START) {
    ShowStatus(m_texts.Item(mode == umHelpInstall          ? utStartHelp
                            : mode == umDatabaseConversion ? utStartConversion
                                                           : utStartUpdate));
  } else if (flags & US_ERROR) {
    ShowIcon(IDI_WARNING);
    // The job stores its reason and releases the reason's lock before it sends US_ERROR; were the
    // lock still held, FailureReason would block here while the job waits for this handler.
    ShowStatus(UpdateErrorText(m_texts, mode, flags, m_job.FailureReason()));
  } else if (flags & US_DONE) {
    EndDialog(IDOK);
  } else if (flags & US_PROGRESS) {
    // The progress lives on the job thread's stack and is valid only during this message, so it is
    // formatted at once and the pointer is not kept.
    if (lParam) ShowStatus(ProgressText(*reinterpret_cast<const UpdateProgress*>(lParam)));
  } else if (flags & US_INSTALL) {
    ShowStatus(m_texts.Item(utInstall));
  }
  // Loaded once, so that an observer cleared from another thread between the test and the call
  // does no harm.
  if (StatusObserver observer = g_observer.load()) observer(m_hWnd, flags);
  return 0;
}

LRESULT CUpdateDlg::OnLink(int, LPNMHDR header, BOOL&) {
  const ENLINK* link = reinterpret_cast<const ENLINK*>(header);
  // EN_LINK also reports mouse moves and button presses; only the release of the left button opens
  // the link.
  if (link->msg != WM_LBUTTONUP) return 0;
  // One element more than the link for the closing null: a link from 10 to 30 needs 21, and the
  // resize below drops the null again.
  std::u16string url(static_cast<size_t>(link->chrg.cpMax - link->chrg.cpMin) + 1, u'\0');
  TEXTRANGEW range{link->chrg, url.data()};
  url.resize(static_cast<size_t>(::SendMessageW(GetDlgItem(kStatusControl), EM_GETTEXTRANGE, 0,
                                                reinterpret_cast<LPARAM>(&range))));
  if (kel::IsWebLink(url)) kel::shell::GetLauncher().Open(CString(url.c_str()).ToUtf8());
  return 0;
}

LRESULT CUpdateDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDOK);
  return 0;
}

LRESULT CUpdateDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  // While the package installs, Cancel is hidden and disabled: Escape and the close
  // box do nothing then.
  if (!::IsWindowEnabled(GetDlgItem(IDCANCEL))) return 0;
  m_job.Cancel();
  EndDialog(IDCANCEL);
  return 0;
}

void CUpdateDlg::ShowStatus(const CString& text) { SetDlgItemTextW(m_hWnd, kStatusControl, text.GetString()); }
