// The icon control (1061) of the dialogs the message-box service shows from the
// templates of SarvineRes holds the system icon of the type asked: the warning the
// user may switch off (295, its information variant too; 328 of a document), the
// information with links (1072) and the modeless wait and download dialogs (285, 358).
#include <gtest/gtest.h>

#include "platform/atl/AtlDialog.h"
#include "platform/gdi/Gdi.h"
#include "platform/qtui/QtUi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Dialog.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/ui/UiTestSupport.h"

namespace box_icons_test {

HINSTANCE BoxIconsRes() {
  static HMODULE res = LoadLibraryW(u"SarvineRes.dll");
  return res;
}

HICON IconIn(HWND dialog) {
  return reinterpret_cast<HICON>(SendDlgItemMessageW(dialog, kel::ui::kIconControl, STM_GETICON, 0, 0));
}

class BoxIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(BoxIconsRes(), nullptr);
    ASSERT_NE(kel::qtui::ScreenMessageBoxService(), nullptr);
    previousSource_ = ATL::GetDialogInstanceSource();
    ATL::SetDialogInstanceSource(&BoxIconsRes);
    previousService_ = kel::ui::SetMessageBoxService(kel::qtui::ScreenMessageBoxService());
  }
  void TearDown() override {
    kel::ui::SetMessageBoxService(previousService_);
    ATL::SetDialogInstanceSource(previousSource_);
  }
  kel::ui::MessageBoxService& Service() { return *kel::qtui::ScreenMessageBoxService(); }

  // Reads the icon of the modal dialog once it is shown and closes it with button.
  void ReadIconThenClose(HICON* icon, int button) {
    kel::test::AnswerWhenShown([icon, button] {
      HWND dialog = kel::test::ShownDialog();
      if (!dialog) return false;
      *icon = IconIn(dialog);
      SendDlgItemMessageW(dialog, button, BM_CLICK, 0, 0);
      return true;
    });
  }

  ATL::DialogInstanceSource previousSource_ = nullptr;
  kel::ui::MessageBoxService* previousService_ = nullptr;
};

TEST_F(BoxIcons, WarningDialogsHoldTheIconOfTheirType) {
  struct Case {
    UINT templateId;
    UINT type;
    LPCWSTR expected;
  } cases[] = {
      {295, MB_ICONWARNING, IDI_WARNING},
      {295, MB_ICONINFORMATION, IDI_INFORMATION},
      {328, MB_ICONWARNING, IDI_WARNING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templateId);
    kel::ui::WarningDialog d;
    d.templateId = c.templateId;
    d.text = u"Text";
    d.icon = c.type;
    d.buttons = {{IDOK, 0}};
    HICON shown = nullptr;
    ReadIconThenClose(&shown, IDOK);
    EXPECT_EQ(Service().ShowWarning(d).button, IDOK);
    EXPECT_EQ(shown, LoadIconW(nullptr, c.expected));
  }
}

TEST_F(BoxIcons, TheLinkDialogHoldsTheInformationIcon) {
  kel::ui::LinkInfoDialog d;
  d.templateId = 1072;
  d.segments = {{u"See the site", u"", false}};
  HICON shown = nullptr;
  ReadIconThenClose(&shown, IDOK);
  EXPECT_EQ(Service().ShowLinkInfo(d), IDOK);
  EXPECT_EQ(shown, LoadIconW(nullptr, IDI_INFORMATION));
}

TEST_F(BoxIcons, ModelessDialogsHoldTheInformationIcon) {
  for (UINT templateId : {285u, 358u}) {
    SCOPED_TRACE(templateId);
    kel::ui::ModelessDialog d;
    d.templateId = templateId;
    d.text = u"Please wait";
    HWND dialog = Service().CreateModeless(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(IconIn(dialog), LoadIconW(nullptr, IDI_INFORMATION));
    Service().DestroyModeless(dialog);
  }
}

}  // namespace box_icons_test
