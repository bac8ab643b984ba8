// Pictures of the item dialogs as the window layer shows them, against golden PNGs:
// the find dialog with its document page filled for a theme with two members, and the
// folder delete question. KELMIR_UPDATE_GOLDENS=1 writes the pictures instead.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/ConfirmDlgs.h"
#include "kelmirshare/dialogs/find/FindDlg.h"
#include "platform/html/HtmlView.h"
#include "platform/qtui/Presenter.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

TEST(ItemDialogGoldens, TheFindDialogsDocumentPage) {
  const std::string path = NewDatabaseFile("findgolden");
  MManagerEx man;
  man.Open(CString::FromUtf8(path));
  const long theme = AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team");
  man.Login(theme, false);
  for (const char16_t* name : {u"Ann Lee", u"Bob <Sales>"}) {
    MRoleBinder row;
    row.SetTheme(theme);
    row.SetName(name);
    row.SetPersonal(1);
    MRecordImpl<MRoleBinder, 0, 1>(&man).Update(0, &row);
  }
  HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 420, 560, nullptr, nullptr, nullptr,
                             nullptr);
  FindDlg::CFindDlg dlg(&man);
  RECT rc{0, 0, 420, 560};
  ASSERT_TRUE(dlg.Create(top, rc, nullptr, WS_CHILD | WS_VISIBLE));
  dlg.SetZDSearch(u"quarterly \"plan\"");
  dlg.Navigate2(FindDlg::CFindDlg::GetHtmlResUrl(u"find_doc.htm"));
  PumpUi();
  QWidget* view = kel::qtui::WidgetOf(kel::html::DocumentWindow(dlg.m_hWnd));
  ASSERT_NE(view, nullptr);
  view->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  PumpUi();
  ExpectMatchesGolden(view->grab().toImage(), "goldens/find_doc_page.png");
  DestroyWindow(top);
}

TEST(ItemDialogGoldens, TheFolderDeleteQuestion) {
  CDelFldDlg dlg(u"Projects", CDelFldDlg::dftContent);
  QImage picture;
  ModalSteps steps([&](HWND d) {
    PumpUi();
    picture = GrabWindow(d);
    ::SendMessageW(d, WM_COMMAND, 7, 0);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), 7);
  ExpectMatchesGolden(picture, "goldens/delete_folder308.png");
}

}  // namespace
}  // namespace kel::test
