// Publishing the current theme on a theme server (dialog 294) and inviting people into
// it by e-mail (dialog 297). Both keep their dialog open on every error.
#pragma once

#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/dialogs/ServersDlg.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
}

// The fields of the publish dialog checked as the user typed them (leading white space
// removed): the string id of the first rule broken and the control it concerns, or 0.
struct PublishFieldsError {
  int message = 0;
  int control = 0;
};
PublishFieldsError ValidatePublishFields(const CString& name, const CString& title);

class CPublishThemeDlg : public MDialogImpl<CPublishThemeDlg> {
 public:
  static constexpr UINT IDD = 294;
  enum : int { kName = 1031, kTitle = 1032, kServer = 1015, kTeam = 1320, kMobility = 1321, kHelp = 9 };
  static constexpr int kWaitText = 2068;
  static constexpr long kNameTaken = 10228;

  explicit CPublishThemeDlg(QelDataMan::MManagerEx& man) : m_man(man), m_servers(man) {}

  BEGIN_MSG_MAP(CPublishThemeDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_HELP, OnHelp)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_ID_HANDLER(kHelp, OnHelpCmd)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnHelp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnHelpCmd(WORD, WORD, HWND, BOOL&);

  QelDataMan::MManagerEx& m_man;
  CServersCbo m_servers;
};

class CInviteDlg : public MDialogImpl<CInviteDlg> {
 public:
  static constexpr UINT IDD = 297;
  enum : int { kTheme = 1031, kAddresses = 1006, kRecipients = 1152, kText = 1002, kLanguage = 1139, kHelp = 9 };
  static constexpr int kWaitText = 2059, kBadAddresses = 1034, kLanguages = 2121, kInterfaceLanguage = 2058;

  explicit CInviteDlg(QelDataMan::MManagerEx& man) : m_man(man) {}

  BEGIN_MSG_MAP(CInviteDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_HELP, OnHelp)
    COMMAND_ID_HANDLER(kRecipients, OnRecipients)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_ID_HANDLER(kHelp, OnHelpCmd)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRecipients(WORD, WORD, HWND, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnHelp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnHelpCmd(WORD, WORD, HWND, BOOL&);

  QelDataMan::MManagerEx& m_man;
};
