// The update program's dialog (template 358 of the resource library): the status text
// (1002, a read-only rich edit whose web links open on a click), the icon (1061) and
// the OK and Cancel buttons. It owns nothing of the job: it shows the job's
// UM_UPDATE_STATUS messages, and Cancel asks the job to stop and closes the dialog.
#pragma once

#include "deploy/kelmirupdate/UpdateJob.h"
#include "platform/atl/AtlDialog.h"
#include "platform/richedit/RichEdit.h"

// The error text the dialog shows for a failure of the job (flags of US_ERROR), with
// the reason the job gave (may be empty).
CString UpdateErrorText(const UpdateTexts& texts, UpdateMode mode, WPARAM flags, const CString& reason);

class CUpdateDlg : public ATL::CDialogImpl<CUpdateDlg> {
 public:
  enum { IDD = 358 };
  static constexpr int kStatusControl = 1002, kIconControl = 1061;
  // The program's icon in the desktop's icon theme: the dialog's small icon.
  static constexpr const char* kProgramIcon = "kelmir";

  // The job runs once the dialog has opened; the texts are the resource library's.
  CUpdateDlg(CUpdateThread& job, const UpdateTexts& texts) : m_job(job), m_texts(texts) {}

  // Called after each status the dialog has shown (tests answer the dialog from it).
  using StatusObserver = void (*)(HWND dialog, WPARAM flags);
  static void SetStatusObserver(StatusObserver observer);

  BEGIN_MSG_MAP(CUpdateDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(UM_UPDATE_STATUS, OnUpdateStatus)
    NOTIFY_HANDLER(kStatusControl, EN_LINK, OnLink)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnUpdateStatus(UINT, WPARAM flags, LPARAM progress, BOOL&);
  LRESULT OnLink(int, LPNMHDR header, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  void ShowStatus(const CString& text);
  void ShowIcon(LPCWSTR icon);
  CString ProgressText(const UpdateProgress& progress) const;

  CUpdateThread& m_job;
  UpdateTexts m_texts;
};
