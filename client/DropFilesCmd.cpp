#include "client/DropFilesCmd.h"

#include "client/ArticleCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/ConfirmDlgs.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/QuandelClient.h"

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
    MArticleEx folder;
    if (targetId > 0) {
      CArticleCmd target(&man, targetId);
      if (!target.IsPossibleChgRel(true)) return made;
      folder = target.Article();
    }
    CWaitCursorScope wait;
    CVyxManLight light(man);
    const long themeId = man.GetCurrentTheme()->GetThemeID();
    long type = choice | (files.size() > 1 ? CVyxManLight::aftMultiple : 0);
    for (OleDropTarget::CDropFile& file : files) {
      MArticleExP into(targetId > 0 ? &folder : nullptr);
      MArticleExPtr document = file.IsEmptyStream() ? light.AddFileArticle(file.GetName().GetString(), into, type)
                                                    : light.AddFileArticleDrop(file, into, type);
      if (type & CVyxManLight::aftCanceled) break;
      if (!document.get()) continue;
      made.push_back(document->GetID());
      Quandel::AGRebuildZD(themeId, document->GetID());
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  SendRefreshHint(MRefreshHint::Created, made, entArticle, nullptr);
  return made;
}
