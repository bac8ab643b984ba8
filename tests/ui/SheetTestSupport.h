// What the property sheet tests share: a data manager logged into a theme (the
// light front end's test base), recorded message boxes and hints, and opening a
// sheet modeless to work on its pages.
#pragma once

#include "kelmirshare/dialogs/Property.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/ManLightTestUtil.h"

namespace kel::test {

class SheetTestBase : public ManLightTestBase {
 protected:
  // The sheet made modeless, on the page of the template startId (0: the first).
  HWND Open(MProperty& sheet, unsigned startId = 0) {
    sheet.Init(startId, true);
    HWND h = sheet.Create(nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  static HWND PageWindow(HWND sheet, int i) {
    return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, i, 0));
  }
  static void Press(HWND window, int id) {
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
  }
  static CString ItemText(HWND page, int id) {
    char16_t buffer[512] = {};
    GetDlgItemTextW(page, id, buffer, 512);
    return CString(buffer);
  }

  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  HintRecorder host;
};

}  // namespace kel::test
