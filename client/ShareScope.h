// Which parts of a folder a change of its sharing reaches (dialog 275), and three
// switches of the program's options that the client's theme and connection dialogs
// read.
#pragma once

#include "kelmirshare/dialogs/DialogBase.h"
#include "platform/win/controls/BasicControls.h"

namespace QelDataMan {
class MArticleEx;
}

// The question itself: its in-value says what the folder holds (1 subfolders, 2 items
// filed in it); after OK its out-value holds the checked boxes (1 for 1001, 2 for 1002).
class CFolderShareScopeDlg : public MDialogImpl<CFolderShareScopeDlg> {
 public:
  static constexpr UINT IDD = 275;
  enum : int { kSubfolders = 1001, kContent = 1002, kIcon = 1061 };
  enum : long { kHasSubfolders = 1, kHasContent = 2 };

  explicit CFolderShareScopeDlg(long exists) : m_exists(exists) {}
  long GetChecked() const { return m_checked; }

  BEGIN_MSG_MAP(CFolderShareScopeDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_HANDLER(kSubfolders, BN_CLICKED, OnSubfolders)
    COMMAND_ID_HANDLER(IDOK, OnOk)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSubfolders(WORD, WORD, HWND, BOOL&);
  LRESULT OnOk(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  // The items box is offered when the folder holds items or the subfolders go along.
  void ApplyContentRule();

  long m_exists;
  long m_checked = 0;
};

// Asks which parts of the folder its new sharing reaches, when it holds anything:
// 1 to go on with the scope (fcpContent, fcpSubfolders bits) in flags, 2 when the user
// cancelled or the folder could not be read. A folder that holds nothing goes on with
// scope 0 without a question.
long AskFolderShareScope(QelDataMan::MArticleEx& folder, long& flags);

// Options "UseKeProxy" (default 0) and "ShowStartThemeWizard" (default 1).
bool IsUseKeProxyClient();
bool IsShowStartThemeWizard();
void SetShowStartThemeWizard(bool show);
