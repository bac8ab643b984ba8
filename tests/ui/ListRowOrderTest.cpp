// The row order of the multi-line list box in columns that mix rows with and without
// a number, a long value, images or a cell at all: the comparison must be a strict
// weak order (std::sort reads past the rows otherwise), and a long list of such rows
// sorts by every column in both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kelmirshare/controls/lists/MultiLinesListBox.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using Impl = CMultiLinesListBoxImpl;
using Item = Impl::CItem;

// What one cell of a random row holds.
struct CellSpec {
  bool present = true;
  std::vector<int> images;
  double number = 0;
  long value = 0;
  std::u16string text;
};

CellSpec RandomCell(std::mt19937& rng, bool mayBeAbsent) {
  static const double kNumbers[] = {0, 0, 0, 1e-9, -3, 0.5, 1, 1, 2, 45000.25};
  static const long kLongs[] = {0, 0, 0, 0, -2, 1, 1, 7};
  static const char16_t* kTexts[] = {u"", u"a", u"A", u"b", u"B", u"ab", u"Ab", u"aB", u"zeta", u"Zeta", u"10", u"9"};
  CellSpec c;
  std::uniform_int_distribution<int> pick(0, 99);
  c.present = !mayBeAbsent || pick(rng) >= 15;
  const int images = pick(rng) % 4 == 0 ? pick(rng) % 3 : 0;
  for (int i = 0; i < images; ++i) c.images.push_back(pick(rng) % 3);
  c.number = kNumbers[pick(rng) % std::size(kNumbers)];
  c.value = kLongs[pick(rng) % std::size(kLongs)];
  c.text = kTexts[pick(rng) % std::size(kTexts)];
  return c;
}

void Apply(Item& item, int column, const CellSpec& c) {
  if (!c.present) return;
  Impl::CColumn* cell = item.Cell(column);
  for (int image : c.images) cell->push_back(CMLImage(image, -1));
  cell->m_number = c.number;
  cell->m_long = c.value;
  cell->m_text.m_text = CString(c.text.c_str());
}

// The comparison the control sorts with (ascending, or its mirror for descending).
bool Before(const Item& a, const Item& b, bool descending) { return descending ? (b <= a) : (a <= b); }

TEST(ListRowOrder, MixedRowsCompareAsAStrictWeakOrder) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    std::vector<std::unique_ptr<Item>> rows;
    for (int i = 0; i < 22; ++i) {
      rows.push_back(std::make_unique<Item>(CString(), i, CString(), 0, RGB(255, 255, 255), false));
      // Column 1 is the sort column; a row without column 1 has no cell there.
      Apply(*rows.back(), 1, RandomCell(rng, true));
      rows.back()->m_sort.SetColumn(1);
    }
    for (bool descending : {false, true}) {
      const size_t n = rows.size();
      for (size_t i = 0; i < n; ++i) {
        const Item& a = *rows[i];
        ASSERT_FALSE(Before(a, a, descending)) << "irreflexive, seed " << seed << " row " << i;
        for (size_t j = 0; j < n; ++j) {
          const Item& b = *rows[j];
          const bool ab = Before(a, b, descending), ba = Before(b, a, descending);
          ASSERT_FALSE(ab && ba) << "asymmetric, seed " << seed << " rows " << i << ", " << j;
          for (size_t k = 0; k < n; ++k) {
            const Item& c = *rows[k];
            if (ab && Before(b, c, descending)) {
              ASSERT_TRUE(Before(a, c, descending)) << "transitive, seed " << seed << " rows " << i << j << k;
            }
            // Rows neither before nor after each other stay so with a third.
            if (!ab && !ba && !Before(b, c, descending) && !Before(c, b, descending)) {
              ASSERT_TRUE(!Before(a, c, descending) && !Before(c, a, descending))
                  << "equivalence transitive, seed " << seed;
            }
          }
        }
      }
    }
  }
}

TEST(ListRowOrder, TheOrderOfMixedNumberedRows) {
  // Rows compared in column 0: what decides each pair, in both argument orders.
  struct Case {
    const char* what;
    CellSpec a, b;
    bool aFirst;
  };
  const Case cases[] = {
      {"without a cell before any cell", {false, {}, 5, 0, u"a"}, {true, {}, 0, 0, u""}, true},
      {"images before texts", {true, {1}, 0, 0, u"z"}, {true, {2}, 0, 0, u"a"}, true},
      {"fewer images first", {true, {1}, 9, 0, u"a"}, {true, {1, 0}, 1, 0, u"a"}, true},
      {"a row without a number before a numbered one, whatever its text", {true, {}, 0, 0, u"zzz"}, {true, {}, 3, 0, u"a"}, true},
      {"a number below 1e-8 counts as none", {true, {}, 1e-9, 0, u"b"}, {true, {}, -4, 0, u"a"}, false},
      {"numbered rows by number", {true, {}, 2, 0, u"a"}, {true, {}, 1.5, 0, u"b"}, false},
      {"equal numbers fall to the text", {true, {}, 2, 0, u"a"}, {true, {}, 2, 0, u"b"}, true},
      {"long values before texts", {true, {}, 0, 3, u"a"}, {true, {}, 0, 1, u"b"}, false},
      {"a long value of 0 sorts as 0", {true, {}, 0, 0, u"z"}, {true, {}, 0, 1, u"a"}, true},
      {"texts without regard to case first", {true, {}, 0, 0, u"B"}, {true, {}, 0, 0, u"a"}, false},
      {"then lower case before upper case", {true, {}, 0, 0, u"a"}, {true, {}, 0, 0, u"A"}, true},
  };
  for (const Case& c : cases) {
    Item a(CString(), 1, CString(), 0, RGB(255, 255, 255), false);
    Item b(CString(), 2, CString(), 0, RGB(255, 255, 255), false);
    Apply(a, 0, c.a);
    Apply(b, 0, c.b);
    a.m_sort.SetColumn(0);
    b.m_sort.SetColumn(0);
    EXPECT_EQ(a <= b, c.aFirst) << c.what;
    EXPECT_EQ(b <= a, !c.aFirst) << c.what << " (reversed)";
  }
}

// A window for the control to live in.
LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

TEST(ListRowOrder, TenThousandMixedRowsSortByEveryColumnBothWays) {
  HWND parent = CreateWindowExW(0, kel::test::WindowClass(u"KelRowOrderParent", &PlainProc), u"rows",
                                WS_OVERLAPPEDWINDOW, 0, 0, 500, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent);
  {
    Impl list;
    RECT rc{0, 0, 480, 260};
    ASSERT_TRUE(list.Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, 1U));
    const int kColumns = 5;
    for (int c = 0; c < kColumns; ++c) list.AddColumn(CString(std::to_string(c).c_str()), Impl::CT_TEXT, 80);
    std::mt19937 rng(20261215);
    const int kRows = 10000;
    for (int r = 0; r < kRows; ++r) {
      const int row = list.AddItem(CString(), r);
      Item* item = list.GetItemP(row);
      // Only the last column is sometimes missing: a cell made later makes those
      // before it.
      for (int c = 0; c < kColumns; ++c) Apply(*item, c, RandomCell(rng, c == kColumns - 1));
    }
    list.SetSort(true);
    for (int c = 0; c < kColumns; ++c) {
      for (Impl::SortType type : {Impl::SortAsc, Impl::SortDesc}) {
        list.SetSort(c, type);
        ASSERT_EQ(list.GetItemCount(), kRows);
        std::vector<long> ids;
        list.GetAllItems(ids);
        std::sort(ids.begin(), ids.end());
        ASSERT_EQ(ids.front(), 0);
        ASSERT_EQ(ids.back(), kRows - 1);
        ASSERT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "every row once";
        const bool descending = type == Impl::SortDesc;
        for (int r = 1; r < kRows; ++r)
          ASSERT_FALSE(Before(*list.GetItemP(r), *list.GetItemP(r - 1), descending))
              << "column " << c << (descending ? " descending" : " ascending") << ", row " << r;
      }
    }
  }
  DestroyWindow(parent);
}

}  // namespace
