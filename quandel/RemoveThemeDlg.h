// The question before a theme is removed from this computer (dialog 1076): the theme's
// title in the question, a check box to delete the theme's folder with its documents
// too (1091) and, for a shared theme the user administers, one to open the theme
// server's page where the theme is deleted there (1090). No is the default button and
// Escape answers No: removing is never what Enter does by itself.
#pragma once

#include "kelmirshare/dialogs/DialogBase.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MThemeEx;
}

class CRemoveThemeDlg : public MDialogImpl<CRemoveThemeDlg> {
 public:
  static constexpr UINT IDD = 1076;
  static constexpr int kIcon = 1061;
  static constexpr int kQuestion = 1002;
  static constexpr int kDeleteOnServer = 1090;
  static constexpr int kDeleteFolder = 1091;

  CRemoveThemeDlg(const CString& title, bool serverAdmin) : m_title(title), m_serverAdmin(serverAdmin) {}
  // The theme's Title; the server's page is offered for a shared theme whose user is
  // its role administrator.
  explicit CRemoveThemeDlg(const QelDataMan::MThemeEx& theme);

  // The answers of Yes: both stay false after No. A box the dialog did not show never
  // counts.
  bool IsDeleteFolder() const { return m_deleteFolder; }
  bool IsDeleteOnServer() const { return m_deleteOnServer; }

  BEGIN_MSG_MAP(CRemoveThemeDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDYES, OnEnd)
    COMMAND_ID_HANDLER(IDNO, OnEnd)
    COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnd(WORD, WORD id, HWND, BOOL&);

  CString m_title;
  bool m_serverAdmin;
  bool m_deleteFolder = false;
  bool m_deleteOnServer = false;
};
