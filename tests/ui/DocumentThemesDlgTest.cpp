// The themes holding a file as a document (form 1086): one row per document found,
// and a double click that asks the host's main window to open the row's theme.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kelmirshare/dialogs/DocumentThemesDlg.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/ui/SteppedDialog.h"

namespace {

using SteppedThemes = kel::test::SteppedDialog<CDocumentThemesDlg>;

// The host's main window: keeps the themes asked to open.
LRESULT CALLBACK MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == CDocumentThemesDlg::kMsgOpenTheme) {
    reinterpret_cast<std::vector<long>*>(GetWindowLongPtrW(h, GWLP_USERDATA))->push_back(static_cast<long>(l));
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class DocumentThemesDlgTest : public kel::test::ManLightTestBase {};

TEST_F(DocumentThemesDlgTest, ARowPerDocumentAndADoubleClickOpensItsTheme) {
  const CString path = CString::FromUtf8(MakeFile("plan.txt", "text"));
  LinkDocument(path);
  LinkDocument(path);
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = u"KelDocThemesMain";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, u"KelDocThemesMain", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  std::vector<long> opened;
  SetWindowLongPtrW(main, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&opened));
  KelmirShare::InitKelmirShareMainWnd(&main);

  SteppedThemes dialog(man, path);
  int rows = -1;
  dialog.steps = {[&](SteppedThemes& d) {
    rows = d.List().GetItemCount();
    NMITEMACTIVATE n{};
    n.hdr.hwndFrom = d.GetDlgItem(CDocumentThemesDlg::kList);
    n.hdr.idFrom = CDocumentThemesDlg::kList;
    n.hdr.code = NM_DBLCLK;
    n.iItem = 1;
    d.SendMessage(WM_NOTIFY, CDocumentThemesDlg::kList, reinterpret_cast<LPARAM>(&n));
  }};
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(rows, 2);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(opened, std::vector<long>{theme});

  // A file that is no document: an empty list, closed with Close.
  SteppedThemes none(man, CString::FromUtf8(MakeFile("other.txt", "x")));
  none.steps = {[&](SteppedThemes& d) {
    rows = d.List().GetItemCount();
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }};
  EXPECT_EQ(none.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(rows, 0);
  KelmirShare::InitKelmirShareMainWnd(nullptr);
  DestroyWindow(main);
}

}  // namespace
