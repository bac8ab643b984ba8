/*
 * Deletes a folder after asking how, and reports the outcome as 1, 2 or 3. Folder_DeleteWhenFolder
 * wraps Folder_Delete with a type check before it and a refresh hint after it, while
 * FolderTreeServices passes the plain deletion on to the folder trees.
 */
#include "kelmirshare/dialogs/DelFldDlg.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/win/controls/BasicControls.h"

namespace KelmirSharedStaff {

long Folder_Delete(long folderId, QelDataMan::MManagerEx& man) {
  try {
    // Checked before the dialog is built, so a user without the right is not asked at all.
    if (folderId < 1 || !PermTool::CanUsereDeleteInTheme(man, true)) return 3;
    CDelFldDlg dialog(folderId, man);
    if (dialog.DoModal(::GetActiveWindow()) != IDYES) return 2;  // Yes is 6
    // Starts only after the question has been answered, so the wait cursor covers just the
    // deletion.
    CWaitCursorScope wait;
    QelDataMan::MArticleEx folder(&man, folderId);
    QelDataMan::CFolder(&folder).Delete(dialog.IsDelContent(), dialog.IsDelFiles());
    return 1;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return 3;
  }
}

long Folder_DeleteWhenFolder(long articleId, QelDataMan::MManagerEx& man) {
  try {
    // Constructed before the deletion because the hint below needs the article afterwards.
    QelDataMan::MArticleEx article(&man, articleId);
    if (article.ArtType != QelDataMan::artFolder) return 3;
    const long result = Folder_Delete(articleId, man);
    if (result == 1) SendRefreshHint(MRefreshHint::Deleted, article, nullptr);
    return result;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return 3;
  }
}

}  // namespace KelmirSharedStaff

long FolderTreeServices::Folder_Delete(long folderId, QelDataMan::MManagerEx& man) {
  return KelmirSharedStaff::Folder_Delete(folderId, man);
}

void FolderTreeServices::ArtOnPopupMnuInit_Sharing(HMENU menu, long articleId, QelDataMan::MManagerEx& man) {
  std::vector<long> ids;
  // An id below 1 gives an empty selection.
  if (articleId > 0) ids.push_back(articleId);
  ShareTool::ArtOnPopupMnuInit_Sharing(menu, ids, man);
}

FolderTreeServices& FolderTreeServices::Default() {
  static FolderTreeServices services;
  return services;
}
