// The frame's commands of team work: the busy plan of the members, syncing the theme
// now (after the check for documents whose files are gone), publishing the theme and
// inviting people into it.
#include "client/BusyPlanDlg.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/QuandelClient.h"

using namespace QelDataMan;

namespace {

enum : UINT {
  kCmdSyncNow = 32773,
  kCmdSyncGetAll = 34286,
  kCmdBusyPlan = 34155,
  kViewBrokenLinks = 33600,
};
constexpr int kWarnOnHold = 5020;

// Documents waiting for sync whose file is gone are marked as broken links; true when
// any was marked.
bool MarkBrokenLinks(MManagerEx& man) {
  bool marked = false;
  try {
    for (MArticleEnumPtr docs = CVyxManLight::ExecQuery(man, qcdSynchronize, queryDocuments); docs->MoveNext();)
      marked = CDocument(docs->GetCurrent()).MarkBrokenLink() || marked;
  } catch (const mySTL::Error&) {
    // the pass ends silently
  }
  return marked;
}

}  // namespace

bool CMainFrame::RunTeamWorkCommand(UINT id) {
  MManagerEx* man = Kelmir::GetManager();
  if (!man) return false;
  switch (id) {
    case kCmdBusyPlan:
      ShowBusyPlanDlg(*man);
      return true;
    case kCmdSyncNow:
    case kCmdSyncGetAll: {
      try {
        if (MarkBrokenLinks(*man)) {
          RunCommand(kViewBrokenLinks);
          return true;
        }
        bool onHold = false;
        if (IsNeedShowWarning(kWarnOnHold))
          onHold = CVyxManLight::ExecQueryCount(*man, qcdOnHold, queryDocuments) > 0;
        if (KelmirGoOnline()) {
          if (id == kCmdSyncGetAll)
            Quandel::AGSyncThemeGetAll(man->GetCurrentThemeID());
          else
            Quandel::AGSyncTheme(man->GetCurrentThemeID(), true);
        }
        if (onHold) ShowWarning(kWarnOnHold, MB_OK, true, 0, IDOK);
      } catch (const mySTL::Error&) {
        // a sync that could not be asked for is the manager's to report
      }
      return true;
    }
    default:
      return false;
  }
}
