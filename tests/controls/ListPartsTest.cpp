// The list-view helpers and the themes check list over real list views (and a real
// database for the themes).
#include <gtest/gtest.h>

#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/controls/lists/ThemesListView.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "tests/controls/Recorder.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Runs the list-view helpers and the themes check list against real list views created through a
// Recorder. A ListPart test calls Make before anything else, then adds columns or rows and
// compares what the helpers report. Item data ties a row to what it stands for, such as a theme id
// or an article kind, and the queries answer either row indexes or that data. ThemesList adds a
// database, because its choice is saved as the themes' GUIDs and not as row numbers.
struct ListPart : ::testing::Test {
  Recorder rec;
  MListViewCtrl list;
  void Make(DWORD style = LVS_REPORT, int cx = 600) { list = rec.Create(WC_LISTVIEWW, style, 11, cx, 300); }
  void Rows(int n) {
    for (int i = 0; i < n; ++i) {
      // The qualified call reaches WTL's own InsertItem.
      int r = list.WTL::CListViewCtrl::InsertItem(i, u"row");
      // Data starts at 10, so an answer made of indexes cannot pass for one made of item data.
      list.SetItemData(r, static_cast<DWORD_PTR>(10 + i));
    }
  }
  std::vector<int> Widths() {
    std::vector<int> w;
    for (int i = 0; i < WTL::CHeaderCtrl(list.GetHeader()).GetItemCount(); ++i) w.push_back(list.GetColumnWidth(i));
    return w;
  }
};

TEST_F(ListPart, FitColumnsSharesTheClientWidthByTheRememberedWidths) {
  Make();
  const int widths[] = {3, 2, 1};
  const int titles[] = {0, 0, 0};
  // The widths serve as proportions: 3, 2 and 1 out of 6 share 600 pixels as 300, 200 and 100.
  EXPECT_TRUE(list.BuildColumns(3, widths, titles));
  EXPECT_TRUE(list.FitColumns());
  EXPECT_EQ(Widths(), (std::vector<int>{300, 200, 100}));
  list.SetColumnWidth(0, 50);  // the user resizes
  EXPECT_TRUE(list.FitColumns());
  EXPECT_EQ(Widths(), (std::vector<int>{300, 200, 100})) << "the first remembered widths are scaled again";
  list.SetColumnWidth(0, 100);
  // Forgets the first widths, so the present 100, 200 and 100 become the new proportions; over
  // 1200 pixels each is tripled.
  list.ClearOrigColWidth();
  EXPECT_TRUE(list.FitColumns(1200));
  EXPECT_EQ(Widths(), (std::vector<int>{300, 600, 300}));

  MListViewCtrl other(rec.Create(WC_LISTVIEWW, LVS_REPORT, 12, 600, 300));
  const int w2[] = {100, 1, 1};
  other.BuildColumns(3, w2, titles);
  // Column 0 keeps its 100 pixels and takes no part in the sharing; the other two split the
  // remaining 500 evenly.
  other.SetNotFitColumn(0);
  EXPECT_TRUE(other.FitColumns());
  EXPECT_EQ(other.GetColumnWidth(0), 100);
  EXPECT_EQ(other.GetColumnWidth(1), 250) << "500 pixels left for the others";
}

TEST_F(ListPart, FitColumnsRefusesWithoutWidthOrColumns) {
  Make(LVS_REPORT, 0);
  EXPECT_FALSE(list.FitColumns()) << "client width 0";
  MListViewCtrl wide(rec.Create(WC_LISTVIEWW, LVS_REPORT, 13, 400, 100));
  EXPECT_FALSE(wide.FitColumns()) << "no columns";
  const int zero[] = {0};
  const int titles[] = {0};
  wide.BuildColumns(1, zero, titles);
  // A total of 0 gives no proportion to scale by, so the call has to refuse instead of dividing by
  // it.
  EXPECT_FALSE(wide.FitColumns()) << "remembered widths summing to 0 share nothing";
}

TEST_F(ListPart, BuildColumnsWithNegativeWidthIsRightAligned) {
  Make();
  // The sign carries the alignment and the absolute value the width, so -80 means 80 pixels,
  // right-aligned.
  const int widths[] = {-80, 40};
  const int titles[] = {0, 0};
  list.BuildColumns(2, widths, titles);
  LVCOLUMNW col{};
  col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_SUBITEM;
  ASSERT_TRUE(list.GetColumn(0, &col));
  // The format can hold other bits too, so only the alignment part is compared.
  EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_RIGHT);
  EXPECT_EQ(col.cx, 80);
  list.GetColumn(1, &col);
  EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
  EXPECT_EQ(col.iSubItem, 1);
}

TEST_F(ListPart, ChecksAndSelectionQueries) {
  Make();
  // The 42 tells a vector that was cleared from one that was not touched: GetChecks empties it,
  // while a GetSelection that fails leaves it as it was.
  std::vector<long> out{42};
  EXPECT_FALSE(list.IsChecked());
  EXPECT_EQ(list.FindUnchecked(), -1);
  list.GetChecks(out);
  EXPECT_TRUE(out.empty());
  out = {42};
  EXPECT_FALSE(list.GetSelection(out));
  EXPECT_EQ(out, std::vector<long>{42}) << "left untouched without a selection";

  Rows(3);
  list.GetChecks(out);
  EXPECT_EQ(out, (std::vector<long>{10, 11, 12})) << "rows without state images count as checked";
  // Switching check boxes on gives the existing rows an unchecked state image, so the answer turns
  // from all checked to none.
  list.SetExtendedListViewStyle(LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  EXPECT_FALSE(list.IsChecked());
  EXPECT_EQ(list.FindUnchecked(), 0);
  list.SetCheckState(2, TRUE);
  list.GetChecks(out);
  EXPECT_EQ(out, std::vector<long>{12});
  // The same checked row as index 2, where GetChecks gave its data, 12.
  list.GetCheckItems(out);
  EXPECT_EQ(out, std::vector<long>{2});
  list.SelAllChecks();
  EXPECT_EQ(list.FindUnchecked(), -1);
  list.ClearAllChecks();
  EXPECT_FALSE(list.IsChecked());

  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetSingleSel(), 0);
  EXPECT_EQ(list.GetSingleSelData(), 10);
  // The list allows multiple selection, so this adds a second row, and both single-selection
  // queries answer -1.
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetSingleSel(), -1);
  EXPECT_EQ(list.GetSingleSelData(), -1);
  ASSERT_TRUE(list.GetSelection(out));
  EXPECT_EQ(out, (std::vector<long>{0, 2}));
  ASSERT_TRUE(list.GetSelectionData(out));
  EXPECT_EQ(out, (std::vector<long>{10, 12}));

  EXPECT_EQ(list.FindItemByData(11), 1);
  // The ids are item data: 11 removes the middle row, and 99 matches no row and is passed over.
  list.DeleteItemsByID({11, 99});
  EXPECT_EQ(list.GetItemCount(), 2);
  EXPECT_EQ(list.FindItemByData(11), -1);
}

TEST_F(ListPart, GroupsAndCellImages) {
  Make();
  const int widths[] = {100, 100};
  const int titles[] = {0, 0};
  list.BuildColumns(2, widths, titles);
  list.EnableGroupView(TRUE);
  list.InsertGroup(CString(u"First"), 1);
  // Takes the group, the item data and the text, and answers the new row's index.
  EXPECT_EQ(list.InsertItemGroup(1, 77, CString(u"x")), 0);
  LVITEMW it{};
  it.mask = LVIF_GROUPID | LVIF_PARAM;
  it.iItem = 0;
  list.GetItem(&it);
  EXPECT_EQ(it.iGroupId, 1);
  EXPECT_EQ(it.lParam, 77);
  list.SetItemImage(0, 1, 5);
  EXPECT_EQ(list.GetSubItemImage(0, 1), 5);
  // Only row 0 exists, so asking for row 3 answers -1 instead of an image.
  EXPECT_EQ(list.GetSubItemImage(3, 1), -1);
  EXPECT_EQ(list.GetItemText(0, 0), CString(u"x"));
}

TEST_F(ListPart, KeyboardContextMenuPoint) {
  Make(LVS_REPORT, 300);
  const int widths[] = {200};
  const int titles[] = {0};
  list.BuildColumns(1, widths, titles);
  Rows(3);
  POINT pt;
  // A mouse menu brings its position packed in the parameter, and it comes back unchanged; -1
  // below stands for the keyboard.
  list.GetContextMenuPoint(MAKELONG(40, 50), pt);
  EXPECT_EQ(pt.x, 40);
  EXPECT_EQ(pt.y, 50);
  // Keyboard menus answer screen coordinates.
  POINT origin{0, 0};
  ::ClientToScreen(list, &origin);
  ::SetCursorPos(origin.x - 50, origin.y - 50);
  list.GetContextMenuPoint(-1, pt);
  EXPECT_EQ(pt.x, origin.x) << "no selection, cursor outside: the list's top-left corner";
  EXPECT_EQ(pt.y, origin.y);
  ::SetCursorPos(origin.x + 30, origin.y + 40);
  list.GetContextMenuPoint(-1, pt);
  EXPECT_EQ(pt.x, origin.x + 30) << "no selection: the cursor inside the list";
  EXPECT_EQ(pt.y, origin.y + 40);
  // The cursor is still inside the list, so this shows that a selected row takes precedence: the
  // point lies 5 pixels in from the row's left edge and 1 below its bottom.
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  list.GetContextMenuPoint(-1, pt);
  RECT b;
  list.GetItemRect(1, &b, LVIR_BOUNDS);
  EXPECT_EQ(pt.x, origin.x + b.left + 5);
  EXPECT_EQ(pt.y, origin.y + b.bottom + 1);
}

TEST_F(ListPart, ArticleKindsMakeAMask) {
  Make(LVS_REPORT, 300);
  list.SetExtendedListViewStyle(LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  WTL::CImageList icons;
  MArtTypesLvwCtrl kinds(icons, list);
  EXPECT_EQ(list.GetItemCount(), 13);
  EXPECT_EQ(list.GetColumnWidth(0), 300) << "the one column stretches over the width";
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
  EXPECT_EQ(list.GetItemData(0), static_cast<DWORD_PTR>(queryDocuments));
  // The mask read back is built from the checked rows, so queryAll returns as queryAllTypes.
  kinds.SetArtTypes(queryAll);
  EXPECT_EQ(kinds.GetArtTypes(), queryAllTypes);
  kinds.SetArtTypes(static_cast<VyxQueryArtType>(queryDocuments | queryTasks));
  EXPECT_EQ(kinds.GetArtTypes(), 0x60);

  MListViewCtrl plain(rec.Create(WC_LISTVIEWW, LVS_REPORT, 14, 300, 300));
  MArtTypesLvwCtrl few(icons, nullptr);
  EXPECT_EQ(few.List().m_hWnd, nullptr) << "a null list view stays unbound";
  // The filter is set before a list view is bound; the assignment below then fills the list with
  // just these two kinds.
  few.SetFilter(static_cast<VyxQueryArtType>(queryTasks | queryEvents));
  few = plain.m_hWnd;
  EXPECT_EQ(plain.GetItemCount(), 2);
  EXPECT_EQ(few.GetArtTypes(), queryTasks | queryEvents) << "without check boxes every row counts as checked";
}

// ---------------------------------------------------------------- themes

struct ThemesList : ::testing::Test {
  std::string path = NewDatabaseFile("themes");
  MManagerEx man;
  Recorder rec;
  CThemesListViewBase list;
  // Adds a theme, sets its type and ties a GUID to it through a ModInfo row whose entity id is the
  // theme id. Without that row the theme would lack the GUID the choice text is made of.
  long Theme(const CString& name, int type, const CString& guid) {
    long id = AddThemeRow(*man.GetDatabase()->GetDatabase(), name);
    CString sql;
    sql.Format(u"UPDATE Themes SET Type=%d WHERE ThemeID=%d", type, static_cast<int>(id));
    man.GetDatabase()->GetDatabase()->Execute(sql);
    sql.Format(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, GUID) VALUES (%d, 1, %d, 9, '%s')",
               static_cast<int>(id), static_cast<int>(id), guid.GetString());
    man.GetDatabase()->GetDatabase()->Execute(sql);
    return id;
  }
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
  }
};

TEST_F(ThemesList, ChoiceTextRoundTripsThroughTheGuids) {
  const CString g1 = u"{11111111-1111-1111-1111-111111111111}";
  const CString g2 = u"{22222222-2222-2222-2222-222222222222}";
  long a = Theme(u"A local", 1 | 16, g1);
  long b = Theme(u"B shared", 0, g2);
  long c = Theme(u"C mobile", 4, u"{33333333-3333-3333-3333-333333333333}");
  list = rec.Create(WC_LISTVIEWW, LVS_REPORT, 20, 300, 200);
  list.SetExtendedListViewStyle(LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  list.AddAllThemes(man);
  ASSERT_GE(list.GetItemCount(), 3);
  // Rows are found by theme id, as their order need not be the order of adding and the database
  // may hold other themes.
  long rowA = list.FindItemByData(a), rowB = list.FindItemByData(b), rowC = list.FindItemByData(c);
  ASSERT_GE(rowA, 0);
  EXPECT_EQ(list.GetSubItemImage(rowA, 0), 34) << "a local theme shows 34 even when read-only";
  EXPECT_EQ(list.GetSubItemImage(rowB, 0), 35);
  EXPECT_EQ(list.GetSubItemImage(rowC, 0), 36);

  EXPECT_EQ(list.GetCheckGUIDs(man), CString()) << "nothing checked";
  list.SetCheckState(static_cast<int>(rowA), TRUE);
  list.SetCheckState(static_cast<int>(rowB), TRUE);
  CString text = list.GetCheckGUIDs(man);
  // The text follows the row order, so the expected order of the GUIDs depends on which theme
  // stands higher.
  EXPECT_EQ(text, rowA < rowB ? g1 + u", " + g2 : g2 + u", " + g1);
  list.ClearAllChecks();
  list.SetCheckGUIDs(man, text + u", {99999999-9999-9999-9999-999999999999}");
  std::vector<long> checked;
  list.GetChecks(checked);
  // GetChecks answers in row order, so the ids are sorted before comparing; a, added first, is
  // expected to be the smaller.
  std::sort(checked.begin(), checked.end());
  EXPECT_EQ(checked, (std::vector<long>{a, b})) << "an unknown GUID checks nothing";
}

}  // namespace
}  // namespace kel::test
