/*
 * Puts a drop through an optional question, a test of the target and the import, gathering new ids
 * in one list for the views and the caller.
 */
#include "client/DropFilesCmd.h"

#include "client/ArticleCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/dialogs/ConfirmDlgs.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/services/ImportFiles.h"

using namespace QelDataMan;

std::vector<long> ArticleCmd_DropFiles(std::list<OleDropTarget::CDropFile>& files, DWORD keyState, long targetId,
                                       MManagerEx& man) {
  std::vector<long> made;
  if (files.empty()) return made;
  long choice = 0;
  if (keyState & MK_RBUTTON) {
    CDropDocDlg dialog;
    if (dialog.DoModal(::GetActiveWindow()) != IDOK) return made;
    choice = dialog.GetType();
  }
  try {
    // A target id of 0 or less names no folder, so no filing right is tested.
    if (targetId > 0 && !CArticleCmd(&man, targetId).IsPossibleChgRel(true)) return made;
    // The import of files and folders: documents, and folders for dropped folders.
    CVyxManLightCopy(man).AddDropFiles(choice, files, made, targetId);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  // Sent after the catch too, so ids listed before an error are still announced.
  SendRefreshHint(MRefreshHint::Created, made, entArticle, nullptr);
  return made;
}
