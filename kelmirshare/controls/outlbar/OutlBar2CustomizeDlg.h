// The navigation bar's customise dialog (413): the bar's items in order with a check
// for the visible ones, moved up and down, or reset to the host's items. OK applies
// the order and the visibility to the bar; the active item stays active.
#pragma once

#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/controls/outlbar/OutlBar2.h"
#include "kelmirshare/dialogs/DialogBase.h"

namespace OutlBar2 {

class COutlBar2CustomizeDlg : public MDialogImpl<COutlBar2CustomizeDlg> {
 public:
  enum { IDD = 413, IDC_LIST = 1049, IDC_UP = 1392, IDC_DOWN = 1393, IDC_RESET = 1394 };

  explicit COutlBar2CustomizeDlg(COutlBar2& bar) : m_bar(bar) {}

  BEGIN_MSG_MAP(COutlBar2CustomizeDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_ID_HANDLER(IDC_UP, OnMove)
    COMMAND_ID_HANDLER(IDC_DOWN, OnMove)
    COMMAND_ID_HANDLER(IDC_RESET, OnReset)
    NOTIFY_HANDLER(IDC_LIST, LVN_ITEMCHANGED, OnItemChanged)
  END_MSG_MAP()

 protected:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnMove(WORD, WORD id, HWND, BOOL&);
  LRESULT OnReset(WORD, WORD, HWND, BOOL&);
  LRESULT OnItemChanged(int, LPNMHDR, BOOL&);
  void Fill();
  void UpdateButtons();

  COutlBar2& m_bar;
  MListViewCtrl m_list;
};

}  // namespace OutlBar2
