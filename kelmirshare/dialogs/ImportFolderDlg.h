// The question before a folder is imported (template 347): a folder comes in with its
// subfolders and files; the check box 1143 asks for the folder to be monitored.
#pragma once

#include "kelmirshare/dialogs/DialogBase.h"

class CImportFolderDlg : public KelmirHelp::MDialogQelHelpImpl<CImportFolderDlg> {
 public:
  static constexpr UINT IDD = 347;
  static constexpr int kMonitor = 1143, kIcon = 1061;

  bool Monitor() const { return m_monitor; }

  BEGIN_MSG_MAP(CImportFolderDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnEnd)
    COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
    CHAIN_MSG_MAP(KelmirHelp::MDialogQelHelpImpl<CImportFolderDlg>)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnd(WORD, WORD id, HWND, BOOL&);

  bool m_monitor = false;
};
