// The column customisation dialog of the article lists (342): the columns of the
// view's default layout, the shown ones first in their order and checked, moved up
// and down, shown and hidden (never the title column), with the auto preview. OK
// stores the new layout through the list window when it differs from the current one.
#pragma once

#include "kelmirshare/controls/lists/ListColumns.h"
#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "platform/atl/AtlDialog.h"

class MBaseListWnd;

class CListColumnsCustomizeDlg : public ATL::CDialogImpl<CListColumnsCustomizeDlg> {
 public:
  enum {
    IDD = 342, IDC_LIST = 1049, IDC_UP = 1211, IDC_DOWN = 1212, IDC_SHOW = 1213, IDC_HIDE = 1214,
    IDC_AUTOPREVIEW = 1225,
  };
  static constexpr int kMsgNoColumn = 1532;

  explicit CListColumnsCustomizeDlg(MBaseListWnd& window);

  BEGIN_MSG_MAP(CListColumnsCustomizeDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_ID_HANDLER(IDC_UP, OnMove)
    COMMAND_ID_HANDLER(IDC_DOWN, OnMove)
    COMMAND_ID_HANDLER(IDC_SHOW, OnShowHide)
    COMMAND_ID_HANDLER(IDC_HIDE, OnShowHide)
    NOTIFY_HANDLER(IDC_LIST, NM_CLICK, OnListClick)
    NOTIFY_HANDLER(IDC_LIST, LVN_ITEMCHANGING, OnItemChanging)
    NOTIFY_HANDLER(IDC_LIST, LVN_ITEMCHANGED, OnItemChanged)
  END_MSG_MAP()

  const CListColumns& GetDefault() const { return m_default; }
  const CListColumns& GetCurrent() const { return m_current; }

 protected:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnMove(WORD, WORD id, HWND, BOOL&);
  LRESULT OnShowHide(WORD, WORD id, HWND, BOOL&);
  LRESULT OnListClick(int, LPNMHDR, BOOL&);
  LRESULT OnItemChanging(int, LPNMHDR, BOOL&);
  LRESULT OnItemChanged(int, LPNMHDR, BOOL&);
  void UpdateButtons();
  bool IsTitle(int row) const;

  MBaseListWnd& m_window;
  CListColumns m_default;
  CListColumns m_current;
  MListViewCtrl m_list;
  long m_titleIndex = -1;
};

// Shows the dialog over the active window; true when a changed layout was stored.
bool ShowColumnsCustomize(MBaseListWnd& window);
