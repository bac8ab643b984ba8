// The first-start wizard: a welcome page (255) and the account page (281) with the
// e-mail address and password of the user's account on a theme server, the default
// server's address, HTTPS and the data folder. "Initial"/"FirstStart" records the
// progress (1 on the welcome page, 2 on the account page, 0 when finished), so an
// interrupted first start resumes on the account page. The account's password digest
// goes to the credential store with the login, never to the registry.
#pragma once

#include "platform/wtl/AtlDlgs.h"

namespace QelDataMan {
class MManagerEx;
}

class CFirstStartWizard;

class CWelcomePage : public WTL::CPropertyPageImpl<CWelcomePage> {
 public:
  enum { IDD = 255 };
  static constexpr int kTitle = 1002;

  CWelcomePage();
  ~CWelcomePage() override;

  BEGIN_MSG_MAP(CWelcomePage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CWelcomePage>)
  END_MSG_MAP()

  int OnSetActive();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  HFONT m_font = nullptr;
};

class CAccountPage : public WTL::CPropertyPageImpl<CAccountPage> {
 public:
  enum { IDD = 281 };
  static constexpr int kNewAccount = 1091, kMail = 1034, kPassword = 1035, kServer = 1015, kUseSsl = 1148;
  static constexpr int kFolder = 1016, kBrowse = 1330;

  explicit CAccountPage(QelDataMan::MManagerEx& man);

  BEGIN_MSG_MAP(CAccountPage)
    COMMAND_ID_HANDLER(kBrowse, OnBrowse)
    COMMAND_ID_HANDLER(kNewAccount, OnNewAccount)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CAccountPage>)
  END_MSG_MAP()

  int OnSetActive();
  INT_PTR OnWizardFinish();

  // "Options"/"UseSSL" from the check box; the default server's address and name
  // from the server field when the address differs. Errors are ignored.
  void StoreServerChoice();

 private:
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnNewAccount(WORD, WORD, HWND, BOOL&);
  void FocusField(int id);

  QelDataMan::MManagerEx& m_man;
  CString m_headerTitle, m_headerSubTitle;
  CString m_shownFolder;  // the data folder as the page showed it
};

class CFirstStartWizard : public WTL::CPropertySheetImpl<CFirstStartWizard> {
 public:
  // Starts on the account page unless "FirstStart" (default 1) is 1.
  explicit CFirstStartWizard(QelDataMan::MManagerEx& man);

  BEGIN_MSG_MAP(CFirstStartWizard)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
  END_MSG_MAP()

  // Set when the wizard is built; the start-up opens the join dialog after a
  // finished wizard when it is 1.
  long GetJoinFlag() const { return m_join; }
  CAccountPage& AccountPage() { return m_account; }

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);

  CWelcomePage m_welcome;
  CAccountPage m_account;
  bool m_centred = false;
  long m_join = 1;
};
