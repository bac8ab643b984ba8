// The dialog in which the user picks the folder to move articles into (319): the
// folder tree of the current theme (no query folders) in control 1101. OK needs a
// selected node whose folder (the theme's start folder for the theme root node) the
// user may file into: otherwise message 1518 names it and the dialog stays open. A
// read error is shown and the dialog stays open too, so the caller never gets a
// folder nobody checked; only a theme without a start folder lets the root pass.
#pragma once

#include "kelmirshare/controls/trees/TreeWndBase.h"
#include "platform/atl/AtlDialog.h"

namespace SendToKelmir {

// The folder tree of the dialog: a click on empty space removes the selection.
class CMoveToFldTree : public MTreeWndBase {
 public:
  explicit CMoveToFldTree(QelDataMan::MManagerEx* man) : MTreeWndBase(man, false) {}
  ~CMoveToFldTree() override = default;

  BEGIN_MSG_MAP(CMoveToFldTree)
    if (uMsg == OCM__BASE + WM_NOTIFY && lParam && reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(NM_CLICK)) {
      lResult = OnClick();
      return TRUE;
    }
    CHAIN_MSG_MAP(MTreeWndBase)
  END_MSG_MAP()

 private:
  LRESULT OnClick();
};

class CMoveToFldDlg : public ATL::CDialogImpl<CMoveToFldDlg> {
 public:
  enum { IDD = 319, IDC_TREE = 1101 };
  static constexpr int kMsgNoReference = 1518;  // "%s": the folder's title

  explicit CMoveToFldDlg(QelDataMan::MManagerEx* man) : m_tree(man), m_man(man) {}

  // The chosen folder after IDOK: a folder id, or -1 for the theme root node.
  long FolderID = 0;

  CMoveToFldTree& GetTree() { return m_tree; }

  BEGIN_MSG_MAP(CMoveToFldDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnCloseCmd)
    COMMAND_ID_HANDLER(IDCANCEL, OnCloseCmd)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 protected:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCloseCmd(WORD, WORD id, HWND, BOOL&);

  CMoveToFldTree m_tree;
  QelDataMan::MManagerEx* m_man;
};

}  // namespace SendToKelmir
