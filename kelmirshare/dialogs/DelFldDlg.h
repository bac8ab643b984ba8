// Deleting a folder: the question how (CDelFldDlg, ConfirmDlgs.h) and the deletion
// itself (KelmirSharedStaff::Folder_Delete). FolderTreeServices
// gives the folder trees these and the sharing items of their context menu.
#pragma once

#include "kelmirshare/controls/trees/TreeWndBase.h"
#include "kelmirshare/dialogs/ConfirmDlgs.h"

namespace QelDataMan {
class MManagerEx;
}  // namespace QelDataMan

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
