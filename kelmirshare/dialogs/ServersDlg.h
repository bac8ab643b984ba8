// The theme servers of the database: a list with the default server marked
// (CServersList, for the options' connection page), a drop-down choice (CServersCbo)
// and the server dialog (form 344) that creates or edits one server and can make it
// the default. The password is never shown: "????" stands for a stored one.
#pragma once

#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "platform/atl/AtlWin.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"

namespace QelDataMan {
class MManagerEx;
class MServerEx;
}  // namespace QelDataMan

class CServersList : public ATL::CWindowImpl<CServersList, MListViewCtrl, ATL::CControlWinTraits> {
 public:
  explicit CServersList(const QelDataMan::MManagerEx& man) : m_man(man) {}
  ~CServersList() override;

  // Subclasses the list view and sets its columns (filled by FillItems).
  CServersList& operator=(HWND hwnd);
  void FillItems();
  // The single selected server after question 1508; the last server is never deleted.
  void DeleteSelected();
  void ModifySelected();

  BEGIN_MSG_MAP(CServersList)
    REFLECTED_NOTIFY_CODE_HANDLER(NM_DBLCLK, OnDblClk)
  END_MSG_MAP()

 protected:
  void Init();
  void Modify(int serverId);
  LRESULT OnDblClk(int, LPNMHDR hdr, BOOL&);

 private:
  const QelDataMan::MManagerEx& m_man;
  HIMAGELIST m_images = nullptr;
};

class CServersCbo {
 public:
  explicit CServersCbo(const QelDataMan::MManagerEx& man) : m_man(man) {}
  // Binds the combo box and fills it, the default server selected.
  CServersCbo& operator=(HWND hwnd);
  // The selected server, -1 for none.
  int GetCurServerID() const;

 private:
  const QelDataMan::MManagerEx& m_man;
  HWND m_hWnd = nullptr;
};

class CServerPropDlg : public MDialogImpl<CServerPropDlg> {
 public:
  enum { IDD = 344 };
  static constexpr int kName = 1031, kAddress = 1015, kDefault = 1215, kLogin = 1034, kPassword = 1035;

  CServerPropDlg(const QelDataMan::MManagerEx& man, QelDataMan::MServerEx& server) : m_man(man), m_server(server) {}

  BEGIN_MSG_MAP(CServerPropDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_HANDLER(kAddress, EN_KILLFOCUS, OnAddressLeft)
    COMMAND_HANDLER(kLogin, EN_CHANGE, OnLoginChange)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAddressLeft(WORD, WORD, HWND, BOOL&);
  LRESULT OnLoginChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&) {
    EndDialog(IDCANCEL);
    return 0;
  }
  bool Refuse(int control, int messageId);

  const QelDataMan::MManagerEx& m_man;
  QelDataMan::MServerEx& m_server;
  bool m_filling = false;
};

// The dialog for a stored server; true after OK. A server that cannot be read is
// reported and gives false without the dialog.
bool ShowServerDlg(const QelDataMan::MManagerEx& man, int serverId);
// The dialog for a new server; on OK its id goes to *newId and the answer is true.
bool ShowServerDlg(const QelDataMan::MManagerEx& man, int* newId);
