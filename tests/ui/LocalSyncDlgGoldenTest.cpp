// Pictures of the dialogs of a theme's Outlook category mapping as the window layer
// shows them, against golden PNGs: the settings list (327) with a folder entry and a
// category entry, and the entry dialog (1067) for a kind entry (its category edit
// disabled) and for a category entry. KELMIR_UPDATE_GOLDENS=1 writes the pictures.
#include <gtest/gtest.h>

#include <QImage>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/interchange/outlook/LocalSyncDlg.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

struct LocalSyncGoldens : ::testing::Test {
  std::string path = NewDatabaseFile("localsyncgolden");
  MManagerEx man;
  long projects = 0;

  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
    projects = AddFolder(man, u"Projects");
    AddFolder(man, u"Archive");
  }
  // The dialog's picture taken inside its own loop, then cancelled.
  template <class Dialog>
  QImage Picture(Dialog& dialog) {
    QImage picture;
    ModalSteps steps([&](HWND d) {
      PumpUi();
      picture = GrabWindow(d);
      ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    dialog.DoModal(nullptr);
    return picture;
  }
};

TEST_F(LocalSyncGoldens, TheSettingsListWithAFolderAndACategoryEntry) {
  CString setting;
  setting.Format(u"<categories><category><folder>%d</folder><type>5</type></category>"
                 u"<category><category>Work;Home</category></category></categories>",
                 static_cast<int>(projects));
  man.GetCurrentTheme()->SetSetting(29, setting);
  CLocalSyncSettingsDlg dialog(man);
  ExpectMatchesGolden(Picture(dialog), "goldens/localsync327.png");
}

TEST_F(LocalSyncGoldens, TheEntryDialogForKindsAndForCategories) {
  COutlookCategoryMap kinds;
  kinds.folder = projects;
  kinds.type = 2;
  CLocalSyncCategoryDlg kindDialog(man, kinds);
  ExpectMatchesGolden(Picture(kindDialog), "goldens/localsync1067_kinds.png");

  COutlookCategoryMap categories;
  categories.categories = {u"Work", u"Home"};
  CLocalSyncCategoryDlg categoryDialog(man, categories);
  ExpectMatchesGolden(Picture(categoryDialog), "goldens/localsync1067_categories.png");
}

}  // namespace
}  // namespace kel::test
