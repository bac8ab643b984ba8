// The icon control 1061 of the client's dialogs holds the system icon each is made
// with: the wait box the information icon, the sharing scope the warning icon, the
// recipient kinds and the version choice the question icon. Each dialog is made
// modeless from its template and read after its WM_INITDIALOG.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "client/ShareScope.h"
#include "client/VoxRecipients.h"
#include "client/WaitDlg.h"
#include "client/views/VersionsPane.h"
#include "tests/ui/DialogIconCheck.h"

namespace client_dialog_icons_test {

using kel::test::IconOfDialog;

TEST(ClientDialogIcons, EachDialogHoldsTheSystemIconItIsMadeWith) {
  struct Case {
    const char* what;
    std::function<HICON()> icon;
    LPCWSTR expected;
  } cases[] = {
      {"wait box (285)",
       [] {
         auto wait = std::make_unique<CWaitDlg>();
         wait->Show(CString(), CString(u"One moment"), nullptr);
         return wait->m_hWnd ? kel::test::IconOfControl1061(wait->m_hWnd) : nullptr;
       },
       IDI_INFORMATION},
      {"sharing scope (275)",
       [] {
         CFolderShareScopeDlg dialog(3);
         return IconOfDialog(dialog);
       },
       IDI_WARNING},
      {"recipient kinds (386)",
       [] {
         CVoxRecipientKindDlg dialog(7);
         return IconOfDialog(dialog);
       },
       IDI_QUESTION},
      {"version choice (1069)",
       [] {
         CVersionChoiceDlg dialog;
         return IconOfDialog(dialog);
       },
       IDI_QUESTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HICON icon = c.icon();
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(icon, LoadIconW(nullptr, c.expected));
  }
}

}  // namespace client_dialog_icons_test
