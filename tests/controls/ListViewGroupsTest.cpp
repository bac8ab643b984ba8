// The list view's group view, headless: rows stand by group in the groups' order
// under a header band each, rows of no group are not shown, groups without rows take
// no room; hit tests, the arrow keys and scrolling a row into view follow the rows as
// shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wtl/CtrlWrappers.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

constexpr int kHeader = 20, kBand = 24, kRow = 17;
constexpr int kNone = I_GROUPIDNONE;

struct GroupedList : ::testing::Test {
  Recorder rec;
  WTL::CListViewCtrl lv;
  // Rows a..e in the groups given, in the groups 1 ("One"), 2 ("Two") and 3 ("Empty"),
  // inserted in that order.
  void Make(const std::vector<int>& groupOfRow, int height = 300) {
    lv = rec.Create(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL, 5, 200, height);
    LVCOLUMNW col{};
    col.mask = LVCF_WIDTH;
    col.cx = 150;
    lv.InsertColumn(0, &col);
    lv.EnableGroupView(TRUE);
    const std::pair<int, const char16_t*> groups[] = {{1, u"One"}, {2, u"Two"}, {3, u"Empty"}};
    for (const auto& [id, title] : groups) {
      LVGROUP g{};
      g.cbSize = sizeof g;
      g.mask = LVGF_HEADER | LVGF_GROUPID;
      g.pszHeader = const_cast<LPWSTR>(title);
      g.iGroupId = id;
      lv.InsertGroup(-1, &g);
    }
    for (size_t i = 0; i < groupOfRow.size(); ++i) {
      std::u16string t(1, static_cast<char16_t>(u'a' + i));
      LVITEMW it{};
      it.mask = LVIF_TEXT | LVIF_GROUPID;
      it.iItem = static_cast<int>(i);
      it.pszText = t.data();
      it.iGroupId = groupOfRow[i];
      lv.InsertItem(&it);
    }
  }
  int Top(int row) {
    RECT rc{LVIR_BOUNDS, 0, 0, 0};
    return SendMessageW(lv, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rc)) ? rc.top : -99;
  }
  int Height(int row) {
    RECT rc{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(lv, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rc));
    return rc.bottom - rc.top;
  }
  // The group's header (or whole band) as {top, bottom}; {0, 0} when it has none.
  std::pair<int, int> Group(int id, int type = LVGGR_HEADER) {
    RECT rc{0, type, 0, 0};
    if (!SendMessageW(lv, LVM_GETGROUPRECT, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&rc))) return {0, 0};
    return {rc.top, rc.bottom};
  }
  int HitAt(int y) {
    LVHITTESTINFO ht{};
    ht.pt = POINT{20, y};
    return static_cast<int>(SendMessageW(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht)));
  }
  int Focused() { return lv.GetNextItem(-1, LVNI_FOCUSED); }
};

TEST_F(GroupedList, RowsStandByGroupUnderTheirHeaders) {
  Make({2, 1, 2, kNone, 1});  // a b c d e
  const int one = kHeader, two = kHeader + kBand + 2 * kRow;
  EXPECT_EQ(Group(1), std::make_pair(one, one + kBand));
  EXPECT_EQ(Group(1, LVGGR_GROUP), std::make_pair(one, two));
  EXPECT_EQ(Group(2), std::make_pair(two, two + kBand));
  EXPECT_EQ(Group(3), std::make_pair(0, 0)) << "a group without rows takes no room";
  struct Row {
    int row;
    int top;  // -1: not shown
  } rows[] = {{1, one + kBand}, {4, one + kBand + kRow}, {0, two + kBand}, {2, two + kBand + kRow}, {3, -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    if (r.top < 0) {
      EXPECT_EQ(Height(r.row), 0) << "a row of no group is not shown";
      continue;
    }
    EXPECT_EQ(Top(r.row), r.top);
    EXPECT_EQ(Height(r.row), kRow);
    EXPECT_EQ(HitAt(r.top + 5), r.row);
  }
  EXPECT_EQ(HitAt(one + 5), -1) << "a header is no row";
  EXPECT_EQ(HitAt(two + 5), -1);

  // Group view off: the rows by index again.
  lv.EnableGroupView(FALSE);
  for (int row = 0; row < 5; ++row) EXPECT_EQ(Top(row), kHeader + row * kRow) << row;
  EXPECT_EQ(Group(1), std::make_pair(0, 0));
}

TEST_F(GroupedList, TheKeysGoAlongTheRowsAsShown) {
  Make({2, 1, 2, kNone, 1});  // shown: b e | a c
  lv.SetItemState(1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  struct Step {
    WPARAM key;
    int focused;
  } steps[] = {{VK_DOWN, 4}, {VK_DOWN, 0}, {VK_DOWN, 2}, {VK_DOWN, 2}, {VK_UP, 0},
               {VK_HOME, 1}, {VK_END, 2},  {VK_PRIOR, 1}, {VK_NEXT, 2}};
  for (const Step& s : steps) {
    SendMessageW(lv, WM_KEYDOWN, s.key, 0);
    EXPECT_EQ(Focused(), s.focused) << "key " << s.key;
    EXPECT_EQ(lv.GetNextItem(-1, LVNI_SELECTED), s.focused);
  }
}

TEST_F(GroupedList, ARowScrolledIntoViewComesWithItsGroupsHeaderAtTheTop) {
  // Room for the column header, one band and three rows.
  Make({1, 1, 1, 2, 2, 2}, kHeader + kBand + 3 * kRow);
  EXPECT_TRUE(lv.EnsureVisible(5, FALSE));
  const RECT client{0, 0, 200, kHeader + kBand + 3 * kRow};
  EXPECT_LE(Top(5) + kRow, client.bottom) << "the last row is inside";
  EXPECT_GE(Top(5), kHeader);
  EXPECT_LT(Top(0), kHeader) << "the first rows went up";

  EXPECT_TRUE(lv.EnsureVisible(0, FALSE));
  EXPECT_EQ(Group(1), std::make_pair(kHeader, kHeader + kBand)) << "the first row shows under its header";
  EXPECT_EQ(Top(0), kHeader + kBand);
}

}  // namespace
}  // namespace kel::test
