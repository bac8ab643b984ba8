// Deleting a folder: the question how (CDelFldDlg, form 308: the folder and its
// subfolders alone, also the articles filed in them, or also their document files)
// and the deletion itself (KelmirSharedStaff::Folder_Delete). FolderTreeServices
// gives the folder trees these and the sharing items of their context menu.
#pragma once

#include "kelmirshare/controls/trees/TreeWndBase.h"
#include "kelmirshare/dialogs/DialogBase.h"

namespace QelDataMan {
class MManagerEx;
}  // namespace QelDataMan

class CDelFldDlg : public MDialogImpl<CDelFldDlg> {
 public:
  enum { IDD = 308 };
  static constexpr int kFolderOnly = 1090, kWithArticles = 1335, kWithFiles = 1091;
  enum Choice { chFolderOnly = 0, chWithArticles = 1, chWithFiles = 2 };

  CDelFldDlg(long folderId, QelDataMan::MManagerEx& man) : m_folderId(folderId), m_man(man) {}

  Choice GetChoice() const { return m_choice; }
  bool IsDelFiles() const { return m_choice == chWithFiles; }

  BEGIN_MSG_MAP(CDelFldDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDYES, OnClose)
    COMMAND_ID_HANDLER(IDCANCEL, OnClose)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(WORD, WORD id, HWND, BOOL&);

  long m_folderId;
  QelDataMan::MManagerEx& m_man;
  Choice m_choice = chFolderOnly;
};

namespace KelmirSharedStaff {

// 1 deleted, 2 the user cancelled, 3 not possible (an id below 1, no right to delete
// in the theme, or an error, which is shown).
long Folder_Delete(long folderId, QelDataMan::MManagerEx& man);
// Folder_Delete for a folder (after 1 the refresh hint "deleted"); 3 for any other
// article.
long Folder_DeleteWhenFolder(long articleId, QelDataMan::MManagerEx& man);

}  // namespace KelmirSharedStaff

// The front-end services of the folder trees: deletion and the sharing menu items.
class FolderTreeServices : public IFolderTreeServices {
 public:
  long Folder_Delete(long folderId, QelDataMan::MManagerEx& man) override;
  void ArtOnPopupMnuInit_Sharing(HMENU menu, long articleId, QelDataMan::MManagerEx& man) override;
  // The one the trees use unless a test sets another.
  static FolderTreeServices& Default();
};
