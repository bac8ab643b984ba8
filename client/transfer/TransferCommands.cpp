/*
 * Maps three menu command ids to their dialogs and workers and hands the outcome back through two
 * optional pointers. Both results are cleared before the switch, so a cancelled dialog or an
 * unknown id leaves 0 and an empty text. Errors of the data layer end here in a message box.
 */
#include "client/transfer/TransferCommands.h"

#include <list>

#include "client/transfer/Export.h"
#include "client/transfer/ReIndex.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/ImportFiles.h"
#include "platform/wtl/AtlCommDlgs.h"

namespace {
constexpr UINT kImportFolder = 32843, kReIndex = 34031, kExportTheme = 34255;
constexpr UINT kReIndexDone = 5097;  // the theme's name and the articles indexed
}  // namespace

bool TransferCmd_IsCommand(UINT id) { return id == kImportFolder || id == kReIndex || id == kExportTheme; }

void TransferCmd_Run(UINT id, HWND owner, QelDataMan::MManagerEx& man, long* importedFolder, CString* done) {
  if (importedFolder) *importedFolder = 0;
  if (done) done->Empty();
  try {
    switch (id) {
      case kImportFolder: {
        WTL::CFolderDialog dialog(owner, CStringResource(CVyxManLightCopy::kCaption));
        if (dialog.DoModal(owner) != IDOK) return;
        std::list<CString> paths{CString(dialog.GetFolderPath())};
        long first = 0;
        bool added = false;
        // The folder id is handed out only when the import succeeded and also added something;
        // otherwise the caller keeps the 0 set above.
        if (CVyxManLightCopy(man).AddFiles(paths, &first, &added, false, -1) && added && importedFolder)
          *importedFolder = first;
        return;
      }
      case kReIndex: {
        QelDataMan::MThemeExPtr theme = man.GetCurrentTheme();
        const long indexed = ReIndexWithProgress(theme.get());
        // A count of 0 is still a finished pass and gets its message; -1 leaves the text empty.
        if (done && indexed >= 0 && theme.get())
          done->Format(CStringResource(kReIndexDone).GetString(), theme->GetName().GetString(), static_cast<int>(indexed));
        return;
      }
      case kExportTheme:
        ShowExportWizard(man, 0);
        return;
      default:
        return;
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}
