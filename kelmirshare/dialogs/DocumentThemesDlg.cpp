/*
 * Lists the themes that hold a given file and, on a double click, asks the main window to open the
 * chosen one.
 */
#include "kelmirshare/dialogs/DocumentThemesDlg.h"

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/DocumentInKelmir.h"
#include "platform/win/controls/CommCtrl.h"

LRESULT CDocumentThemesDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  m_list = GetDlgItem(kList);
  try {
    for (long themeId : DocumentInKelmir::FindDocumentThemes(m_man, m_path)) {
      QelDataMan::MThemeEx theme(&m_man);
      // An id whose theme cannot be read gets no row.
      if (theme.Read(themeId)) m_list.AddItem(theme);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("document themes: listing the themes");
    // The list shows what was found before the error.
  }
  // Runs after the rows are in, and also when an error cut the listing short.
  m_list.FitColumns();
  return TRUE;
}

LRESULT CDocumentThemesDlg::OnDblClick(int, LPNMHDR hdr, BOOL&) {
  const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(hdr);
  // A double click beside the rows reports item -1.
  if (item->iItem < 0) return 0;
  // Posted, not sent, so this handler goes on to close the dialog without waiting for the theme to
  // open.
  KelmirShare::PostMessageQelShareMainWnd(kMsgOpenTheme, 0, static_cast<LPARAM>(m_list.GetItemData(item->iItem)));
  EndDialog(IDOK);
  return 0;
}

namespace DocumentInKelmir {

void ShowDocumentInKelmir(QelDataMan::MManagerEx& man, HWND owner, const CString& path) {
  CDocumentThemesDlg dialog(man, path);
  dialog.DoModal(owner);
}

}  // namespace DocumentInKelmir
