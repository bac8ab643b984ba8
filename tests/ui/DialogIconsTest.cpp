// The icon control 1061 of the shared library's and the manager's dialogs holds the
// system icon each is made with: the delete and import questions the warning icon,
// the drop question the question icon, the manager's wait for its tasks the
// information icon. Each dialog is made modeless from its template and read after its
// WM_INITDIALOG.
#include <gtest/gtest.h>

#include <functional>

#include "kelmirshare/dialogs/ConfirmDlgs.h"
#include "kelmirshare/dialogs/ImportFolderDlg.h"
#include "quandel/ManagerWaitDlgs.h"
#include "tests/ui/DialogIconCheck.h"

namespace dialog_icons_test {

using kel::test::IconOfDialog;

TEST(DialogIcons, EachDialogHoldsTheSystemIconItIsMadeWith) {
  struct Case {
    const char* what;
    std::function<HICON()> icon;
    LPCWSTR expected;
  } cases[] = {
      {"delete articles (260)",
       [] {
         CRemoveDlg dialog;
         return IconOfDialog(dialog);
       },
       IDI_WARNING},
      {"dropped files (412)",
       [] {
         CDropDocDlg dialog;
         return IconOfDialog(dialog);
       },
       IDI_QUESTION},
      {"import a folder (347)",
       [] {
         CImportFolderDlg dialog;
         return IconOfDialog(dialog);
       },
       IDI_WARNING},
      {"wait for the manager's tasks (285)",
       [] {
         CWaitTasksDlg dialog(-1, CWaitTasksDlg::Probes{nullptr, [] { return true; }});
         return IconOfDialog(dialog);
       },
       IDI_INFORMATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HICON icon = c.icon();
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(icon, LoadIconW(nullptr, c.expected));
  }
}

}  // namespace dialog_icons_test
