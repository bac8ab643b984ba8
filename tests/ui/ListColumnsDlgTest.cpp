// The column customisation dialog over an article list of view 33202 (default layout
// "Img=20,fixed;Title=300,asc;Sharing=20,fixed"): what it lists, moving and hiding
// columns, the title column that always stays, and what OK stores.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kelmirshare/controls/lists/BaseListWnd.h"
#include "kelmirshare/controls/lists/ListColumnsDlg.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"

#include "tests/ui/ScriptedDialog.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// The dialog needs a list with columns but no rows, so InsertItem answers -1 and FillItem does
// nothing.
class ColumnsList : public MBaseListWndXMLQuery {
 public:
  ColumnsList() : MBaseListWndXMLQuery(queryAll, 0, nullptr) {}
  int InsertItem(const MListRecord&) override { return -1; }
  void FillItem(long, const MListRecord&) override {}
};

// Opens the dialog's list and buttons to the scripted steps. Command sends what a button click
// sends and returns once it is handled, so a step can read the result on its next line. Rows gives
// each column title with + when checked and - when not.
class ScriptedColumnsDlg : public ScriptedDialog<CListColumnsCustomizeDlg> {
 public:
  using ScriptedDialog::ScriptedDialog;
  MListViewCtrl& List() { return m_list; }
  void Command(UINT id) { SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  bool Enabled(int id) { return ::IsWindowEnabled(GetDlgItem(id)); }
  std::vector<CString> Rows() {
    std::vector<CString> rows;
    for (int i = 0; i < m_list.GetItemCount(); ++i)
      rows.push_back(m_list.GetItemText(i, 0) + (m_list.GetCheckState(i) ? u"+" : u"-"));
    return rows;
  }
};

class ColumnsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    // Written before Open, so that the list starts from this layout. The title's width of 250
    // differs from the default 300, so a test can tell whether OK stored the layout anew.
    WriteAppString(u"Views", u"33202", u"Title=250,asc;Img=20,fixed");
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr, nullptr, nullptr);
    list = std::make_unique<ColumnsList>();
    RECT rc{0, 0, 460, 360};
    ASSERT_TRUE(list->Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, 77U));
    MPageParms parms(33202);
    list->Open(parms);
  }
  // The list goes before its parent window. Emptying the stored layout keeps it from reaching
  // later tests.
  void TearDown() override {
    list.reset();
    DestroyWindow(parent);
    WriteAppString(u"Views", u"33202", u"");
    kel::ui::SetMessageBoxService(oldBoxes);
  }
  CString Stored() { return ReadAppString(u"Views", u"33202", u""); }
  HWND parent = nullptr;
  std::unique_ptr<ColumnsList> list;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

TEST_F(ColumnsDialog, ListsTheShownColumnsFirstAndStoresTheNewOrderWithDefaultWidths) {
  const CString title = list->GetColumnTitle(u"Title"), img = list->GetColumnTitle(u"Img"),
                url = list->GetColumnTitle(u"URL"), sharing = list->GetColumnTitle(u"Sharing");
  std::vector<CString> rows;
  // Both start as true, the opposite of what is expected, so the checks fail if the step never
  // runs.
  bool titleHideable = true, upAtFirst = true;
  ScriptedColumnsDlg dialog(*list);
  dialog.steps = {
      [&](auto&) {
        ScriptedColumnsDlg& d = dialog;
        rows = d.Rows();
        upAtFirst = d.Enabled(CListColumnsCustomizeDlg::IDC_UP);
        titleHideable = d.Enabled(CListColumnsCustomizeDlg::IDC_HIDE);
        d.List().SetCheckState(0, FALSE);  // the title column: refused
        // Show and two Ups take Sharing from row 3 to row 1, which pushes Img down to row 2, where
        // the next selection finds it. Hiding Img then leaves Title and Sharing to be stored.
        d.List().SelectItem(3);            // Sharing
        d.Command(CListColumnsCustomizeDlg::IDC_SHOW);
        d.Command(CListColumnsCustomizeDlg::IDC_UP);
        d.Command(CListColumnsCustomizeDlg::IDC_UP);
        d.List().SelectItem(2);  // Img
        d.Command(CListColumnsCustomizeDlg::IDC_HIDE);
      },
      [&](auto&) {
        ScriptedColumnsDlg& d = dialog; d.Command(IDOK); },
  };
  EXPECT_EQ(dialog.DoModal(parent), IDOK);
  EXPECT_EQ(rows, (std::vector<CString>{title + u"+", img + u"+", url + u"-", sharing + u"-"}));
  EXPECT_FALSE(upAtFirst);
  EXPECT_FALSE(titleHideable);
  EXPECT_EQ(Stored(), CString(u"Title=300,asc;Sharing=20,fixed")) << "default widths, the title column kept";
}

TEST_F(ColumnsDialog, AnUnchangedLayoutIsNotStoredAgain) {
  ScriptedColumnsDlg dialog(*list);
  dialog.steps = {[&](auto&) {
        ScriptedColumnsDlg& d = dialog; d.Command(IDOK); }};
  // Here IDCANCEL comes from the dialog's own OK handling, as it had already closed by the end of
  // the steps. Had it stored the layout, the title's width would read 300.
  EXPECT_EQ(dialog.DoModal(parent), IDCANCEL);
  EXPECT_FALSE(dialog.openAfterSteps);
  EXPECT_EQ(Stored(), CString(u"Title=250,asc;Img=20,fixed"));
}

TEST_F(ColumnsDialog, NoColumnAtAllIsRefused) {
  // A layout without the title column: every column can be hidden.
  WriteAppString(u"Views", u"33202", u"Img=20,fixed;Sharing=20,fixed");
  // The list was opened with SetUp's layout, so this test relies on the stored string being read
  // again for the dialog.
  ScriptedColumnsDlg dialog(*list);
  dialog.steps = {[&](auto&) {
        ScriptedColumnsDlg& d = dialog;
    for (int i = 0; i < d.List().GetItemCount(); ++i) d.List().SetCheckState(i, FALSE);
    d.Command(IDOK);
  }};
  // The result is the same as for an unchanged layout, and openAfterSteps tells the two apart:
  // here OK did not close the dialog.
  EXPECT_EQ(dialog.DoModal(parent), IDCANCEL);
  EXPECT_TRUE(dialog.openAfterSteps) << "the dialog stayed";
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"at least one column"), std::u16string::npos);
}

}  // namespace
}  // namespace kel::test
