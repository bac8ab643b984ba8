// The themes that hold a file on disk as a document (form 1086): one row per document
// found, in the order found; a double click asks the host's main window to open that
// theme (message 2352) and closes the list.
#pragma once

#include "kelmirshare/controls/lists/ThemesListView.h"
#include "kelmirshare/dialogs/DialogBase.h"

namespace QelDataMan {
class MManagerEx;
}  // namespace QelDataMan

class CDocumentThemesDlg : public MDialogImpl<CDocumentThemesDlg> {
 public:
  enum { IDD = 1086 };
  static constexpr int kList = 1049;
  static constexpr UINT kMsgOpenTheme = 2352;

  CDocumentThemesDlg(QelDataMan::MManagerEx& man, const CString& path) : m_man(man), m_path(path) {}

  CThemesListViewBase& List() { return m_list; }

  BEGIN_MSG_MAP(CDocumentThemesDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    NOTIFY_HANDLER(kList, NM_DBLCLK, OnDblClick)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&) {
    EndDialog(IDCANCEL);
    return 0;
  }
  LRESULT OnDblClick(int, LPNMHDR hdr, BOOL&);

  QelDataMan::MManagerEx& m_man;
  CString m_path;
  CThemesListViewBase m_list;
};

namespace DocumentInKelmir {

// Shows the themes of every document whose file is the path (modal, over owner).
void ShowDocumentInKelmir(QelDataMan::MManagerEx& man, HWND owner, const CString& path);

}  // namespace DocumentInKelmir
