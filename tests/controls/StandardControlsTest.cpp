// The standard controls driven through messages, headless: the answers of their
// messages and the notifications (with their structures and order) a recording
// parent sees.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win/controls/ControlStore.h"
#include "platform/wtl/CtrlWrappers.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

using namespace kel::win::controls;
// The handle is a number that is just passed along and compared by nothing here, so a callback
// answering a draw message in these tests must not paint through it.
const HDC kDc = reinterpret_cast<HDC>(static_cast<intptr_t>(0x1234));

// Packs a point as mouse messages carry it in lParam, x in the low 16 bits and y in the high 16,
// so (5, 50) becomes 0x00320005. The coordinates are relative to the control's own client area,
// not to the parent or the screen.
LPARAM StdPt(int x, int y) { return MAKELPARAM(x, y); }

// The last two names differ from the registered ones in letter case alone, so the loop also pins
// down that class names compare without regard to case. Each window is destroyed before the next
// is created.
TEST(ControlClasses, AreFoundByNameAndCanBeSuperclassed) {
  Recorder rec;
  for (LPCWSTR cls : {WC_LISTBOXW, WC_COMBOBOXW, WC_COMBOBOXEXW, WC_HEADERW, WC_LISTVIEWW, WC_TREEVIEWW,
                      TOOLTIPS_CLASSW, u"listbox", u"SYSLISTVIEW32"}) {
    HWND h = rec.Create(cls, 0);
    // The failure message carries the length of the class name, for instance 7 for the listbox
    // entry.
    EXPECT_NE(h, nullptr) << std::string(cls, cls + std::char_traits<char16_t>::length(cls)).size();
    DestroyWindow(h);
  }
  // A program's own class over the list view's procedure behaves as a list view.
  WNDCLASSEXW wc{};
  // The call fills wc with the list view's own procedure and window settings. Just the name is
  // replaced before registering, so a window of the new class runs the same code and the wrapper's
  // list view messages work on it.
  ASSERT_TRUE(GetClassInfoExW(nullptr, WC_LISTVIEWW, &wc));
  wc.lpszClassName = u"KelSuperList";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  WTL::CListViewCtrl lv(rec.Create(u"KelSuperList", LVS_REPORT));
  ASSERT_TRUE(lv.IsWindow());
  EXPECT_EQ(lv.InsertItem(0, u"a"), 0);
  EXPECT_EQ(lv.GetItemCount(), 1);
  EXPECT_NE(lv.GetHeader(), nullptr);
  // The window goes first, because a class cannot be unregistered while a window of it still
  // exists.
  lv.DestroyWindow();
  UnregisterClassW(u"KelSuperList", nullptr);
}

// ---------------------------------------------------------------- list box

TEST(ListBox, OwnerDrawnVariableMeasuresEachItemAndDrawsWithSelectionAndFocus) {
  // The heights are put into the recorder before the list exists, because it answers each
  // WM_MEASUREITEM from that map by row index. The test then follows one list through measuring,
  // layout, drawing with and without focus, and deletion.
  Recorder rec;
  rec.heights = {{0, 30}, {1, 12}, {2, 44}};
  WTL::CListBox lb(rec.Create(WC_LISTBOXW, LBS_OWNERDRAWVARIABLE | LBS_NOTIFY));
  EXPECT_TRUE(rec.Codes(WM_MEASUREITEM).empty()) << "variable heights are measured per item, not at creation";
  // Without LBS_HASSTRINGS the string argument is not read as text but stored as the item's value,
  // so the numbers 100 to 102 can be cast to pointers. They come back below as the lParam of the
  // measure, draw and delete messages.
  for (int i = 0; i < 3; ++i) lb.AddString(reinterpret_cast<LPCWSTR>(static_cast<intptr_t>(100 + i)));
  auto measures = rec.Of(WM_MEASUREITEM, 0);
  ASSERT_EQ(measures.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(measures[static_cast<size_t>(i)].item, i);
    EXPECT_EQ(measures[static_cast<size_t>(i)].lParam, 100 + i) << "item data rides along";
  }
  EXPECT_EQ(lb.GetItemHeight(0), 30);
  EXPECT_EQ(lb.GetItemHeight(2), 44);
  RECT rc;
  // Row 2 begins where the two rows above it end, 30 + 12 = 42, and its own height of 44 takes it
  // to 86.
  lb.GetItemRect(2, &rc);
  EXPECT_EQ(rc.top, 42);
  EXPECT_EQ(rc.bottom, 86);
  EXPECT_EQ(lb.GetItemData(1), 101u) << "without LBS_HASSTRINGS the value is the item data";

  // Selection and focus are set first and the record cleared after, so the draws that follow are
  // the sole events looked at. Row 1 should then carry both state bits and row 0 none.
  lb.SetCurSel(1);
  SendMessageW(lb, WM_SETFOCUS, 0, 0);
  rec.Clear();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(DrawOwnerItem(lb, kDc, i, nullptr));
  auto draws = rec.Of(WM_DRAWITEM, ODT_LISTBOX);
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].newState, 0u);
  EXPECT_EQ(draws[1].newState, static_cast<UINT>(ODS_SELECTED | ODS_FOCUS));
  EXPECT_EQ(draws[1].sub, ODA_DRAWENTIRE);
  EXPECT_EQ(draws[1].lParam, 101);
  // Losing the focus takes away ODS_FOCUS alone; the row stays selected, so ODS_SELECTED must
  // remain in the next draw.
  SendMessageW(lb, WM_KILLFOCUS, 0, 0);
  rec.Clear();
  DrawOwnerItem(lb, kDc, 1, nullptr);
  EXPECT_EQ(rec.Of(WM_DRAWITEM, ODT_LISTBOX).at(0).newState, static_cast<UINT>(ODS_SELECTED));

  rec.Clear();
  // The owner is handed the value of the removed item, 100, so that it can release what it keeps
  // for it. The delete message must also be the first event recorded, as events[0] is read.
  lb.DeleteString(0);
  ASSERT_EQ(rec.Codes(WM_DELETEITEM).size(), 1u);
  EXPECT_EQ(rec.events[0].lParam, 100);
}

// A height set to 0 is asked again only when the list needs it: laying out the rows
// down to one asks for those rows alone, each once, with the height the owner gives
// then; the list's page and hits use the new heights.
TEST(ListBox, AHeightLeftToMeasureIsAskedWhenTheRowIsFirstNeeded) {
  Recorder rec;
  WTL::CListBox lb(rec.Create(WC_LISTBOXW, LBS_OWNERDRAWVARIABLE | LBS_NOTIFY, 100, 200, 100));
  for (int i = 0; i < 8; ++i) lb.AddString(reinterpret_cast<LPCWSTR>(static_cast<intptr_t>(100 + i)));
  // The answers change to 30 after the items went in, so a rectangle or height based on 30 proves
  // that the row was asked again and that no height from the insertion was kept.
  for (int i = 0; i < 8; ++i) rec.heights[static_cast<UINT>(i)] = 30;
  rec.Clear();
  // A height of 0 marks the row as not yet measured. The message answers 0 for success and must
  // not cause a question to the owner by itself.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(SendMessageW(lb, LB_SETITEMHEIGHT, i, MAKELPARAM(0, 0)), 0);
  EXPECT_TRUE(rec.Codes(WM_MEASUREITEM).empty()) << "nothing is measured when the height is left open";

  // The cases share one list and build on each other: each expects just the rows that no earlier
  // case has measured. Reordering, removing or adding a case changes what the later ones must
  // list.
  struct Case {
    const char* what;
    std::function<void()> ask;
    std::vector<int> measured;  // the items asked for, in order
  };
  RECT rc{};
  // Trace with rows of 30: rows 0 to 2 are measured first and end at 90, then row 6 by itself. The
  // point at y 95 lies below 90, so row 3 is asked and covers 90 to 120. The last case finds 3 and
  // 6 known and asks for 4, 5 and 7.
  const std::vector<Case> cases = {
      {"the rectangle of row 2 needs rows 0 to 2", [&] { lb.GetItemRect(2, &rc); }, {0, 1, 2}},
      {"the same again asks nothing", [&] { lb.GetItemRect(2, &rc); }, {}},
      {"the height of row 6 asks for row 6 alone", [&] { EXPECT_EQ(lb.GetItemHeight(6), 30); }, {6}},
      {"a hit below the measured rows asks for the row reached",
       [&] { EXPECT_EQ(LOWORD(SendMessageW(lb, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 95))), 3); }, {3}},
      {"scrolling to the last row measures the rows passed over",
       [&] {
         // Rows 5, 6 and 7 take 90 of the 100 pixels; starting at row 4 would need 120 and cut off
         // the selected row, so 5 is the first top index that shows it whole.
         lb.SetCurSel(7);
         EXPECT_EQ(lb.GetTopIndex(), 5) << "three rows of 30 end at 90 in a list 100 high";
       },
       {4, 5, 7}},
  };
  for (const Case& c : cases) {
    // Clearing before each case keeps the questions of the previous ones out of the comparison;
    // the order of the questions is compared too, not just the set of rows.
    rec.Clear();
    c.ask();
    std::vector<int> asked;
    for (const Event& e : rec.Of(WM_MEASUREITEM, 0)) asked.push_back(e.item);
    EXPECT_EQ(asked, c.measured) << c.what;
  }
  // Item rectangles are relative to the first row shown, so the list is scrolled back to the top
  // before row 2 is expected at 2 * 30 = 60.
  lb.SetTopIndex(0);
  lb.GetItemRect(2, &rc);
  EXPECT_EQ(rc.top, 60);
  EXPECT_EQ(rc.bottom, 90);

  // A height of 0 is refused where it has no meaning; a list of one height keeps it.
  WTL::CListBox fixed(rec.Create(WC_LISTBOXW, LBS_OWNERDRAWFIXED, 101));
  fixed.AddString(reinterpret_cast<LPCWSTR>(static_cast<intptr_t>(1)));
  const int before = fixed.GetItemHeight(0);
  EXPECT_EQ(SendMessageW(fixed, LB_SETITEMHEIGHT, 0, MAKELPARAM(0, 0)), LB_ERR);
  EXPECT_EQ(fixed.GetItemHeight(0), before);
  EXPECT_EQ(SendMessageW(lb, LB_SETITEMHEIGHT, 99, MAKELPARAM(0, 0)), LB_ERR) << "no such row";
}

// Many items go in at once where LB_INSERTSTRING would put each: the heights given
// are taken as measured, the others asked when the row is first needed; the selection
// moves with its row, and an observer sees one insertion of them all.
TEST(ListBox, ManyItemsGoInAtOnceWithTheirHeightsOrAskedWhenNeeded) {
  // Copies every change it is told of, so that both the number of notifications and the range each
  // one covers can be checked afterwards.
  struct Log : StoreObserver {
    std::vector<StoreChange> changes;
    void OnStoreChange(HWND, const StoreChange& c) override { changes.push_back(c); }
  } log;
  Recorder rec;
  WTL::CListBox lb(rec.Create(WC_LISTBOXW, LBS_OWNERDRAWVARIABLE | LBS_NOTIFY, 100, 200, 300));
  for (int i = 0; i < 2; ++i) lb.AddString(reinterpret_cast<LPCWSTR>(static_cast<intptr_t>(100 + i)));
  lb.SetCurSel(1);
  // The observer is attached after the two single insertions and the selection, so the log holds
  // nothing but what the bulk insertion reports.
  SetStoreObserver(lb, &log);
  rec.Clear();
  const ULONG_PTR data[] = {200, 201, 202};
  // Given heights follow the rule of LB_SETITEMHEIGHT: 30 and 12 count as measured, while 0 leaves
  // the row open. Inserted at index 1, these belong to rows 1, 2 and 3.
  const int heights[] = {30, 0, 12};
  ASSERT_EQ(InsertListBoxItems(lb, 1, data, heights, 3), 1);
  EXPECT_TRUE(rec.Codes(WM_MEASUREITEM).empty()) << "nothing is asked while the items go in";
  ASSERT_EQ(log.changes.size(), 1u);
  EXPECT_EQ(log.changes[0].kind, StoreEvent::Inserted);
  EXPECT_EQ(log.changes[0].index, 1);
  EXPECT_EQ(log.changes[0].count, 3);
  std::vector<DWORD_PTR> order;
  for (int i = 0; i < lb.GetCount(); ++i) order.push_back(lb.GetItemData(i));
  EXPECT_EQ(order, (std::vector<DWORD_PTR>{100, 200, 201, 202, 101}));
  // Row 1 was selected and three items went in at its place, so the selection index becomes 1 + 3
  // = 4 and still names the item with value 101.
  EXPECT_EQ(lb.GetCurSel(), 4) << "the selected item moved down";
  EXPECT_EQ(lb.GetItemHeight(1), 30);
  EXPECT_EQ(lb.GetItemHeight(3), 12);
  EXPECT_TRUE(rec.Codes(WM_MEASUREITEM).empty()) << "given heights are not asked";
  // The answer is keyed by the row index at the time of the question, 2, not by the item's value
  // 201. It has to be in place before the height is read, since the first reading asks and later
  // ones reuse the result.
  rec.heights[2] = 44;
  EXPECT_EQ(lb.GetItemHeight(2), 44);
  auto asked = rec.Of(WM_MEASUREITEM, 0);
  ASSERT_EQ(asked.size(), 1u) << "a height left open is asked when needed, once";
  EXPECT_EQ(asked[0].item, 2);
  EXPECT_EQ(asked[0].lParam, 201);
  EXPECT_EQ(lb.GetItemHeight(2), 44);
  EXPECT_EQ(rec.Of(WM_MEASUREITEM, 0).size(), 1u);

  // At the end without heights: every height is asked when needed.
  rec.Clear();
  const ULONG_PTR more[] = {300, 301};
  // An index of -1 appends, and the answer is the index of the first new item: 5 with five items
  // present. With a null heights array both new rows stay open, and reading row 6 asks for that
  // row alone, leaving row 5 unmeasured.
  EXPECT_EQ(InsertListBoxItems(lb, -1, more, nullptr, 2), 5);
  EXPECT_EQ(lb.GetCount(), 7);
  EXPECT_EQ(lb.GetItemData(6), 301u);
  EXPECT_TRUE(rec.Codes(WM_MEASUREITEM).empty());
  EXPECT_EQ(lb.GetItemHeight(6), 20);
  EXPECT_EQ(rec.Codes(WM_MEASUREITEM).size(), 1u);
  // The list was given the address of a local object, so the link is cut once the log is no longer
  // needed.
  SetStoreObserver(lb, nullptr);

  // A list of one height keeps it whatever is given.
  Recorder fixedParent;
  // A fixed height is asked while the control is being created, so the answer of 25 must be set
  // before Create. The heights 30, 0 and 12 passed below then have no effect.
  fixedParent.heights = {{0, 25}};
  WTL::CListBox fixed(fixedParent.Create(WC_LISTBOXW, LBS_OWNERDRAWFIXED, 101));
  EXPECT_EQ(InsertListBoxItems(fixed, 0, data, heights, 3), 0);
  EXPECT_EQ(fixed.GetItemHeight(2), 25);

  // Refused: a list of texts, an index past the end, another control; none is no change.
  WTL::CListBox texts(rec.Create(WC_LISTBOXW, LBS_HASSTRINGS, 102));
  HWND view = rec.Create(WC_LISTVIEWW, LVS_REPORT, 103);
  // The list lb holds seven items here, so 7 would still append and 8 is the first index refused.
  // A count of 0 is not an error: it answers the index it was given and inserts nothing.
  const struct {
    const char* what;
    HWND control;
    int index;
    int count;
    int answer;
  } cases[] = {{"a list of texts", texts, 0, 1, LB_ERR},
               {"an index past the end", lb, 8, 1, LB_ERR},
               {"a list view", view, 0, 1, LB_ERR},
               {"no items", lb, 2, 0, 2}};
  for (const auto& c : cases) {
    // The count is taken just before the call and compared after it, so a refusal that still
    // changed the control would show. For the list view this merely compares whatever it answers
    // to a list box message with itself.
    const int before = static_cast<int>(SendMessageW(c.control, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(InsertListBoxItems(c.control, c.index, data, heights, c.count), c.answer) << c.what;
    EXPECT_EQ(SendMessageW(c.control, LB_GETCOUNT, 0, 0), before) << c.what;
  }
}

// With one height for all rows a single question at creation is enough, and adding items must not
// repeat it. The recorder's entry for row 0 supplies that height, so it has to be set first.
TEST(ListBox, FixedOwnerDrawMeasuresOnceAtCreation) {
  Recorder rec;
  rec.heights = {{0, 25}};
  WTL::CListBox lb(rec.Create(WC_LISTBOXW, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS));
  EXPECT_EQ(rec.Codes(WM_MEASUREITEM).size(), 1u);
  lb.AddString(u"x");
  lb.AddString(u"y");
  EXPECT_EQ(rec.Codes(WM_MEASUREITEM).size(), 1u);
  EXPECT_EQ(lb.GetItemHeight(0), 25);
  CString t;
  lb.GetText(1, t);
  EXPECT_EQ(t, CString(u"y"));
}

// LB_SETCOUNT takes the place of adding items when the list stores nothing per row. It answers 0
// for success, and lowering the count to 0 must also drop the selection, since row 2 no longer
// exists.
TEST(ListBox, ANoDataListTakesACountOfItemsDrawnByIndex) {
  Recorder rec;
  WTL::CListBox lb(rec.Create(WC_LISTBOXW, LBS_OWNERDRAWFIXED | LBS_NODATA | LBS_NOTIFY));
  EXPECT_EQ(::SendMessageW(lb.m_hWnd, LB_SETCOUNT, 3, 0), 0);
  EXPECT_EQ(lb.GetCount(), 3);
  EXPECT_EQ(lb.SetCurSel(2), 2);
  EXPECT_EQ(::SendMessageW(lb.m_hWnd, LB_SETCOUNT, 0, 0), 0);
  EXPECT_EQ(lb.GetCount(), 0);
  EXPECT_EQ(lb.GetCurSel(), LB_ERR);
  // Only a list without data of its own takes a count.
  Recorder other;
  WTL::CListBox plain(other.Create(WC_LISTBOXW, LBS_HASSTRINGS));
  EXPECT_EQ(::SendMessageW(plain.m_hWnd, LB_SETCOUNT, 3, 0), LB_ERR);
  EXPECT_EQ(plain.GetCount(), 0);
}

// The first half covers order and searching, the second which actions tell the parent. Calls made
// by the program stay silent, while keys and mouse messages stand for the user and are reported.
TEST(ListBox, SortsFindsAndNotifiesOnlyForTheUser) {
  Recorder rec;
  WTL::CListBox lb(rec.Create(WC_LISTBOXW, LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS));
  for (LPCWSTR s : {u"delta", u"Alpha", u"charlie", u"bravo"}) lb.AddString(s);
  std::vector<CString> order;
  for (int i = 0; i < lb.GetCount(); ++i) {
    CString t;
    lb.GetText(i, t);
    order.push_back(t);
  }
  // Sorting ignores letter case, otherwise the capital would not matter here but a lower-case
  // bravo and an upper-case name could change places; the items went in as delta, Alpha, charlie,
  // bravo.
  EXPECT_EQ(order, (std::vector<CString>{u"Alpha", u"bravo", u"charlie", u"delta"}));
  // FindString matches a beginning without regard to case, so CH finds charlie at 2, while the
  // exact search needs the whole text and rejects char. A start index names the row before the
  // first one examined: from 2 it looks at delta, then wraps round to Alpha.
  EXPECT_EQ(lb.FindString(-1, u"CH"), 2);
  EXPECT_EQ(lb.FindStringExact(-1, u"char"), LB_ERR);
  EXPECT_EQ(lb.FindString(2, u"a"), 0) << "the search wraps past the end";
  EXPECT_EQ(lb.InsertString(9, u"x"), LB_ERR);

  rec.Clear();
  lb.SetCurSel(1);
  EXPECT_TRUE(rec.Codes(WM_COMMAND).empty()) << "LB_SETCURSEL sends no LBN_SELCHANGE";
  SendMessageW(lb, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(lb.GetCurSel(), 2);
  // Rows are 16 high here, so y = 50 falls in row 3, which covers 48 to 64. The later point at y =
  // 20 falls in row 1 for the same reason.
  SendMessageW(lb, WM_LBUTTONDOWN, 0, StdPt(5, 16 * 3 + 2));
  EXPECT_EQ(lb.GetCurSel(), 3);
  SendMessageW(lb, WM_LBUTTONDBLCLK, 0, StdPt(5, 16 * 3 + 2));
  SendMessageW(lb, WM_CHAR, u'b', 0);
  EXPECT_EQ(lb.GetCurSel(), 1) << "type-ahead";
  // The four codes come from the down key (1 to 2), the click (2 to 3), the double click, which
  // leaves the selection alone and so reports no change, and the typed b, which jumps to bravo at
  // 1.
  EXPECT_EQ(rec.Codes(WM_COMMAND), (std::vector<UINT>{LBN_SELCHANGE, LBN_SELCHANGE, LBN_DBLCLK, LBN_SELCHANGE}));
  BOOL outside;
  EXPECT_EQ(lb.ItemFromPoint(POINT{5, 20}, outside), 1u);
  EXPECT_FALSE(outside);
}

// Each case gets its own recorder and list, so no selection carries over. With rows 16 high the y
// values 2, 18, 34 and 50 hit rows 0, 1, 2 and 3.
TEST(ListBox, SelectionModes) {
  struct Case {
    DWORD style;
    std::vector<std::pair<LPARAM, WPARAM>> clicks;  // point, keys
    std::vector<int> selected;
  };
  // Single selection keeps the last click. Multiple selection toggles, so clicking row 0 twice
  // leaves just row 2. In the extended mode a plain click sets the anchor: Shift then takes the
  // range 1 to 3, and Ctrl adds row 3 to row 0.
  const std::vector<Case> cases = {
      {0, {{StdPt(5, 2), 0}, {StdPt(5, 34), 0}}, {2}},
      {LBS_MULTIPLESEL, {{StdPt(5, 2), 0}, {StdPt(5, 34), 0}, {StdPt(5, 2), 0}}, {2}},
      {LBS_EXTENDEDSEL, {{StdPt(5, 18), 0}, {StdPt(5, 50), MK_SHIFT}}, {1, 2, 3}},
      {LBS_EXTENDEDSEL, {{StdPt(5, 2), 0}, {StdPt(5, 50), MK_CONTROL}}, {0, 3}},
  };
  for (const Case& c : cases) {
    Recorder rec;
    WTL::CListBox lb(rec.Create(WC_LISTBOXW, c.style | LBS_HASSTRINGS));
    for (LPCWSTR s : {u"a", u"b", u"c", u"d", u"e"}) lb.AddString(s);
    for (auto& [pt, keys] : c.clicks) SendMessageW(lb, WM_LBUTTONDOWN, keys, pt);
    std::vector<int> sel;
    for (int i = 0; i < lb.GetCount(); ++i)
      if (lb.GetSel(i) > 0) sel.push_back(i);
    EXPECT_EQ(sel, c.selected) << "style " << c.style;
    if (c.style) {
      std::vector<int> items(8);
      // The call answers how many indexes it wrote, and the buffer is cut to that number before
      // comparing. Eight places are enough because the list has five rows. Single selection lists
      // have no such count and answer LB_ERR below.
      int n = lb.GetSelItems(8, items.data());
      items.resize(static_cast<size_t>(n));
      EXPECT_EQ(items, c.selected);
      EXPECT_EQ(lb.GetSelCount(), static_cast<int>(c.selected.size()));
      EXPECT_EQ(lb.SetCurSel(0), LB_ERR) << "LB_SETCURSEL is for single selection";
    } else {
      EXPECT_EQ(lb.GetSelCount(), LB_ERR);
    }
  }
}

// ---------------------------------------------------------------- combo boxes

TEST(ComboBox, SelectionTextAndDropDownNotifications) {
  // Everything up to the first check of WM_COMMAND is done by the program and must leave the
  // record empty. The steps after it act as the user and build up one sequence that is compared at
  // the end.
  Recorder rec;
  WTL::CComboBox cb(rec.Create(WC_COMBOBOXW, CBS_DROPDOWNLIST | CBS_HASSTRINGS));
  cb.AddString(u"one");
  cb.AddString(u"two");
  cb.SetItemData(1, 42);
  EXPECT_EQ(cb.SetCurSel(1), 1);
  WCHAR text[16] = {};
  GetWindowTextW(cb, text, 16);
  EXPECT_EQ(std::u16string(text), u"two");
  EXPECT_EQ(cb.GetItemData(1), 42u);
  EXPECT_TRUE(rec.Codes(WM_COMMAND).empty());

  SendMessageW(cb, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(cb.GetCurSel(), 0);
  cb.ShowDropDown(TRUE);
  EXPECT_TRUE(cb.GetDroppedState());
  // Picking an item from the open list accepts it, closes the list and then reports the new
  // selection, in that order. The first CBN_SELCHANGE in the expected sequence belongs to the up
  // key pressed while the list was still closed.
  ComboPickItem(cb, 1);
  EXPECT_FALSE(cb.GetDroppedState());
  EXPECT_EQ(rec.Codes(WM_COMMAND),
            (std::vector<UINT>{CBN_SELCHANGE, CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));
  // An index past the last entry is an error and also clears the selection, so the previously
  // chosen item 1 must not survive the call.
  EXPECT_EQ(cb.SetCurSel(7), CB_ERR);
  EXPECT_EQ(cb.GetCurSel(), CB_ERR);
}

TEST(ComboBoxEx, ItemsKeepImagesIndentsAndData) {
  Recorder rec;
  WTL::CComboBoxEx cb(rec.Create(WC_COMBOBOXEXW, CBS_DROPDOWNLIST));
  ASSERT_NE(cb.GetComboCtrl(), nullptr);
  for (int i = 0; i < 3; ++i) {
    // The text lives for one turn of the loop, yet it is read back after the loop, so the control
    // has to keep its own copy.
    std::u16string t = u"item" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    COMBOBOXEXITEMW it{};
    it.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM;
    // An index of -1 appends and 0 inserts at the front, so the final order is item2, item0,
    // item1. That is why index 0 reads back image 12, indent 2 and data 1002, and index 1 has data
    // 1000.
    it.iItem = i == 2 ? 0 : -1;
    it.pszText = t.data();
    it.iImage = 10 + i;
    it.iSelectedImage = 20 + i;
    it.iIndent = i;
    it.lParam = 1000 + i;
    cb.InsertItem(&it);
  }
  EXPECT_EQ(cb.GetCount(), 3);
  WCHAR buf[32];
  COMBOBOXEXITEMW got{};
  got.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_INDENT | CBEIF_LPARAM;
  got.iItem = 0;
  got.pszText = buf;
  // The caller provides the buffer and its size in characters; the text is copied into it.
  got.cchTextMax = 32;
  ASSERT_TRUE(cb.GetItem(&got));
  EXPECT_EQ(std::u16string(buf), u"item2");
  EXPECT_EQ(got.iImage, 12);
  EXPECT_EQ(got.iIndent, 2);
  EXPECT_EQ(got.lParam, 1002);
  EXPECT_EQ(cb.GetItemData(1), 1000u);
  cb.SetCurSel(2);
  // The key goes to the inner combo, but the owner knows only the outer control, so the
  // notification must name the outer window as its sender.
  SendMessageW(cb.GetComboCtrl(), WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(rec.Of(WM_COMMAND, CBN_SELCHANGE).size(), 1u) << "the inner combo's notifications reach the owner";
  EXPECT_EQ(rec.Of(WM_COMMAND, CBN_SELCHANGE)[0].from, cb.m_hWnd);
  // The answer is the number of items left, 2 of 3, not a success flag.
  EXPECT_EQ(cb.DeleteItem(0), 2);
  EXPECT_EQ(rec.Of(WM_NOTIFY, CBEN_DELETEITEM).size(), 1u);
}

// With the keyboard on the control itself (reached by Tab in a dialog), the arrows
// choose the entries as in its combo, and a dialog leaves the arrows to it.
TEST(ComboBoxEx, TheKeysOnTheControlChooseItsEntries) {
  Recorder rec;
  WTL::CComboBoxEx cb(rec.Create(WC_COMBOBOXEXW, CBS_DROPDOWNLIST | WS_TABSTOP));
  for (const char16_t* text : {u"None", u"Office", u"Home"}) {
    COMBOBOXEXITEMW it{};
    it.mask = CBEIF_TEXT;
    it.iItem = -1;
    it.pszText = const_cast<LPWSTR>(text);
    cb.InsertItem(&it);
  }
  cb.SetCurSel(0);
  // A dialog asks the focused control which keys it wants before using the arrows to move between
  // controls. Without this bit the key messages sent below would not reach the control in a real
  // dialog.
  EXPECT_NE(SendMessageW(cb.m_hWnd, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, 0) << "the dialog leaves it the arrows";
  SendMessageW(cb.m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(cb.GetCurSel(), 1);
  SendMessageW(cb.m_hWnd, WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(cb.GetCurSel(), 2);
  SendMessageW(cb.m_hWnd, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(cb.GetCurSel(), 1);
  ASSERT_EQ(rec.Of(WM_COMMAND, CBN_SELCHANGE).size(), 3u) << "each choice reaches the owner";
  EXPECT_EQ(rec.Of(WM_COMMAND, CBN_SELCHANGE)[0].from, cb.m_hWnd);
}

// ---------------------------------------------------------------- header

TEST(Header, ClickSortMarksLayoutAndTracking) {
  // Three columns of 50 put the dividers at 50, 100 and 150; the mouse positions below are chosen
  // against these. The first check of the notifications also shows that inserting columns reports
  // nothing, as the record was not cleared before it.
  Recorder rec;
  WTL::CHeaderCtrl hd(rec.Create(WC_HEADERW, HDS_BUTTONS, 7, 300, 20));
  for (int i = 0; i < 3; ++i) {
    HDITEMW it{};
    it.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
    it.cxy = 50;
    it.pszText = const_cast<LPWSTR>(u"col");
    it.fmt = HDF_STRING;
    hd.InsertItem(i, &it);
  }
  HDITEMW mark{};
  mark.mask = HDI_FORMAT | HDI_IMAGE;
  mark.fmt = HDF_STRING | HDF_SORTUP | HDF_IMAGE;
  mark.iImage = 1;
  EXPECT_TRUE(hd.SetItem(1, &mark));
  HDITEMW got{};
  got.mask = HDI_FORMAT | HDI_IMAGE | HDI_WIDTH;
  hd.GetItem(1, &got);
  EXPECT_EQ(got.fmt, HDF_STRING | HDF_SORTUP | HDF_IMAGE);
  EXPECT_EQ(got.iImage, 1);
  EXPECT_EQ(rec.Codes(WM_NOTIFY), (std::vector<UINT>{HDN_ITEMCHANGINGW, HDN_ITEMCHANGEDW}));

  rec.Clear();
  // Press and release at x = 70 both lie inside column 1, which spans 50 to 100, and away from its
  // dividers, so this is a click and not a resize.
  SendMessageW(hd, WM_LBUTTONDOWN, 0, StdPt(70, 5));
  SendMessageW(hd, WM_LBUTTONUP, 0, StdPt(70, 5));
  auto clicks = rec.Of(WM_NOTIFY, HDN_ITEMCLICKW);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].item, 1);

  rec.Clear();
  // One pixel left of the divider at 50 still grabs it. The width follows the pointer's position
  // rather than the distance moved: column 0 ends at 80, not at 50 + 31 = 81, and column 1 begins
  // there.
  SendMessageW(hd, WM_LBUTTONDOWN, 0, StdPt(49, 5));
  SendMessageW(hd, WM_MOUSEMOVE, MK_LBUTTON, StdPt(80, 5));
  SendMessageW(hd, WM_LBUTTONUP, 0, StdPt(80, 5));
  EXPECT_EQ(rec.Codes(WM_NOTIFY), (std::vector<UINT>{HDN_BEGINTRACKW, HDN_TRACKW, HDN_ITEMCHANGINGW,
                                                      HDN_ITEMCHANGEDW, HDN_ENDTRACKW}));
  RECT rc;
  hd.GetItemRect(1, &rc);
  EXPECT_EQ(rc.left, 80);

  // Layout reads the area through the pointers in lay and writes back into both structures: wp
  // receives the header's place, 300 wide and 20 high, and the top of area moves down by the same
  // 20 to leave the rest for the rows.
  RECT area{0, 0, 300, 200};
  WINDOWPOS wp{};
  HDLAYOUT lay{&area, &wp};
  EXPECT_TRUE(hd.Layout(&lay));
  EXPECT_EQ(area.top, 20);
  EXPECT_EQ(wp.cy, 20);
  EXPECT_EQ(wp.cx, 300);
}

// ---------------------------------------------------------------- list view

struct ListFixture : ::testing::Test {
  Recorder rec;
  WTL::CListViewCtrl lv;
  // Builds a list with two columns of 100 and rows named a, b, c and so on with the values 100,
  // 101, 102. The extended style is set before the rows go in, so check boxes apply to them from
  // the start. Tests rely on these texts, values and widths.
  void Make(DWORD style, DWORD ex, int rows) {
    lv = rec.Create(WC_LISTVIEWW, style, 5, 300, 200);
    lv.SetExtendedListViewStyle(ex);
    LVCOLUMNW col{};
    col.mask = LVCF_WIDTH | LVCF_TEXT;
    col.cx = 100;
    col.pszText = const_cast<LPWSTR>(u"Name");
    lv.InsertColumn(0, &col);
    lv.InsertColumn(1, &col);
    for (int i = 0; i < rows; ++i) {
      std::u16string t(1, static_cast<char16_t>(u'a' + i));
      LVITEMW it{};
      it.mask = LVIF_TEXT | LVIF_PARAM;
      it.iItem = i;
      it.pszText = t.data();
      it.lParam = 100 + i;
      lv.InsertItem(&it);
    }
    // Drops the notifications caused by the set-up, so each test starts with an empty record.
    rec.Clear();
  }
};

TEST_F(ListFixture, StateImageChecksToggleWithItemChanged) {
  Make(LVS_REPORT, LVS_EX_CHECKBOXES, 3);
  EXPECT_EQ(lv.GetItemState(1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1)) << "new rows start unchecked";
  // Space toggles the row that has the focus, so row 1 gets it first. The focus change sends
  // notifications of its own, which are cleared before the key.
  lv.SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED);
  rec.Clear();
  SendMessageW(lv, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(rec.Codes(WM_NOTIFY), (std::vector<UINT>{LVN_KEYDOWN, LVN_ITEMCHANGING, LVN_ITEMCHANGED}));
  auto changed = rec.Of(WM_NOTIFY, LVN_ITEMCHANGED);
  EXPECT_EQ(changed[0].item, 1);
  // The check box is kept as a state image number in the item's state: 1 is unchecked and 2 is
  // checked, shifted into bits 12 and up, so the change goes from 0x1000 to 0x2000.
  EXPECT_EQ(changed[0].newState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
  EXPECT_EQ(changed[0].oldState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(changed[0].lParam, 101);
  EXPECT_TRUE(lv.GetCheckState(1));

  // A click on the state image toggles back; the owner can refuse a change.
  rec.Clear();
  RECT icon;
  lv.GetItemRect(0, &icon, LVIR_ICON);
  // The state image is drawn to the left of the icon, so a point 8 pixels before the icon's edge
  // hits the check box. Just one changing and changed pair is expected: such a click does not
  // select or focus the row as well.
  SendMessageW(lv, WM_LBUTTONDOWN, 0, StdPt(icon.left - 8, icon.top + 4));
  SendMessageW(lv, WM_LBUTTONUP, 0, StdPt(icon.left - 8, icon.top + 4));
  EXPECT_TRUE(lv.GetCheckState(0));
  EXPECT_EQ(rec.Codes(WM_NOTIFY), (std::vector<UINT>{LVN_ITEMCHANGING, LVN_ITEMCHANGED, NM_CLICK}));
  // Row 0 is checked by now, so an accepted second click would uncheck it; the owner's TRUE must
  // stop that.
  rec.answers[LVN_ITEMCHANGING] = [](NMHDR*) -> LRESULT { return TRUE; };
  SendMessageW(lv, WM_LBUTTONDOWN, 0, StdPt(icon.left - 8, icon.top + 4));
  EXPECT_TRUE(lv.GetCheckState(0)) << "LVN_ITEMCHANGING answered TRUE keeps the state";
}

TEST_F(ListFixture, CustomDrawStagesComeInOrder) {
  Make(LVS_REPORT, 0, 2);
  lv.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  // Each answer decides which stages follow: the one at the start asks for items and a closing
  // stage, the one per item for its columns and its own closing stage. Dropping a flag removes the
  // matching entries from the sequence expected below.
  rec.answers[NM_CUSTOMDRAW] = [](NMHDR* h) -> LRESULT {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    switch (cd->nmcd.dwDrawStage) {
      case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
      case CDDS_ITEMPREPAINT:
        cd->clrText = RGB(255, 0, 0);
        return CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT | CDRF_NEWFONT;
      default: return CDRF_DODEFAULT;
    }
  };
  rec.Clear();
  {
    // The pass opens the drawing when it is built and closes it when it is destroyed. The block
    // therefore has to end before the stages are collected, or CDDS_POSTPAINT would be missing.
    CustomDrawPass pass(lv, kDc, RECT{0, 0, 300, 200});
    ASSERT_TRUE(pass.WantsItems());
    for (int i = 0; i < 2; ++i) {
      RECT rc;
      lv.GetItemRect(i, &rc, LVIR_BOUNDS);
      ItemColours colours;
      // The colour the owner writes into the notification comes back through colours, while the
      // return value carries its flags, among them the one for a changed font.
      DWORD a = pass.Item(i, rc, &colours);
      EXPECT_EQ(colours.text, RGB(255, 0, 0));
      EXPECT_TRUE(a & CDRF_NEWFONT);
      for (int sub = 0; sub < 2; ++sub) pass.SubItem(i, sub, rc, &colours);
      pass.ItemDone(i, rc);
    }
  }
  std::vector<int> stages;
  for (auto& e : rec.Of(WM_NOTIFY, NM_CUSTOMDRAW)) stages.push_back(e.sub);
  const int item = CDDS_ITEMPREPAINT, sub = CDDS_ITEMPREPAINT | CDDS_SUBITEM, post = CDDS_ITEMPOSTPAINT;
  EXPECT_EQ(stages, (std::vector<int>{CDDS_PREPAINT, item, sub, sub, post, item, sub, sub, post, CDDS_POSTPAINT}));
  auto all = rec.Of(WM_NOTIFY, NM_CUSTOMDRAW);
  // Entry 0 opens the pass and entries 1 to 4 belong to row 0, so entry 5 is the first stage of
  // row 1, the selected row with value 101.
  EXPECT_EQ(all[5].item, 1);
  EXPECT_EQ(all[5].newState & CDIS_SELECTED, static_cast<UINT>(CDIS_SELECTED));
  EXPECT_EQ(all[5].lParam, 101);
}

TEST_F(ListFixture, SelectionFocusAndClicksFollowThePlatform) {
  Make(LVS_REPORT, LVS_EX_FULLROWSELECT, 4);
  RECT r2;
  lv.GetItemRect(2, &r2, LVIR_BOUNDS);
  EXPECT_EQ(r2.top, 20 + 2 * 17) << "rows under the header";
  // x = 150 lies in the second column, where a click selects the row because of
  // LVS_EX_FULLROWSELECT. The points below use y = 20 for the header plus 17 for each row above,
  // with 3 more to be inside the row.
  SendMessageW(lv, WM_LBUTTONDOWN, 0, StdPt(150, r2.top + 3));
  SendMessageW(lv, WM_LBUTTONUP, 0, StdPt(150, r2.top + 3));
  EXPECT_EQ(lv.GetNextItem(-1, LVNI_SELECTED), 2);
  EXPECT_EQ(lv.GetNextItem(-1, LVNI_FOCUSED), 2);
  auto click = rec.Of(WM_NOTIFY, NM_CLICK);
  ASSERT_EQ(click.size(), 1u);
  // The click on row 2 set the anchor, so Shift on row 0 selects rows 0 to 2. Ctrl on row 1 then
  // takes that one out again and leaves 0 and 2.
  SendMessageW(lv, WM_LBUTTONDOWN, MK_SHIFT, StdPt(150, 20 + 3));
  EXPECT_EQ(lv.GetSelectedCount(), 3u);
  SendMessageW(lv, WM_LBUTTONDOWN, MK_CONTROL, StdPt(150, 20 + 17 + 3));
  EXPECT_EQ(lv.GetSelectedCount(), 2u);
  EXPECT_EQ(lv.GetNextItem(-1, LVNI_SELECTED), 0);
  EXPECT_EQ(lv.GetNextItem(0, LVNI_SELECTED), 2);

  // A drag from a selected row starts LVN_BEGINDRAG after the threshold, no click.
  rec.Clear();
  // Pressing on a row that is already selected must not reduce the selection at once, because a
  // drag of both rows may follow. The first move is 2 pixels each way and too short; the second is
  // 10 pixels across and starts the drag.
  SendMessageW(lv, WM_LBUTTONDOWN, 0, StdPt(150, r2.top + 3));
  SendMessageW(lv, WM_MOUSEMOVE, MK_LBUTTON, StdPt(152, r2.top + 5));
  EXPECT_TRUE(rec.Of(WM_NOTIFY, LVN_BEGINDRAG).empty());
  SendMessageW(lv, WM_MOUSEMOVE, MK_LBUTTON, StdPt(160, r2.top + 5));
  SendMessageW(lv, WM_LBUTTONUP, 0, StdPt(160, r2.top + 5));
  ASSERT_EQ(rec.Of(WM_NOTIFY, LVN_BEGINDRAG).size(), 1u);
  EXPECT_EQ(rec.Of(WM_NOTIFY, LVN_BEGINDRAG)[0].item, 2);
  EXPECT_TRUE(rec.Of(WM_NOTIFY, NM_CLICK).empty());
  EXPECT_EQ(lv.GetSelectedCount(), 2u) << "the dragged selection stays";

  rec.Clear();
  // y = 20 + 3 * 17 + 3 = 74 is in row 3, which was not selected. The right button selects it
  // before reporting the click.
  SendMessageW(lv, WM_RBUTTONDOWN, 0, StdPt(150, 20 + 3 * 17 + 3));
  SendMessageW(lv, WM_RBUTTONUP, 0, StdPt(150, 20 + 3 * 17 + 3));
  SendMessageW(lv, WM_LBUTTONDBLCLK, 0, StdPt(150, 20 + 3 * 17 + 3));
  EXPECT_EQ(lv.GetNextItem(-1, LVNI_SELECTED), 3);
  ASSERT_EQ(rec.Of(WM_NOTIFY, NM_RCLICK).size(), 1u);
  ASSERT_EQ(rec.Of(WM_NOTIFY, NM_DBLCLK).size(), 1u);

  rec.Clear();
  SendMessageW(lv, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(lv.GetNextItem(-1, LVNI_SELECTED), 0);
  SendMessageW(lv, WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(lv.GetNextItem(-1, LVNI_FOCUSED), 3);
  SendMessageW(lv, WM_CHAR, u'b', 0);
  EXPECT_EQ(lv.GetNextItem(-1, LVNI_SELECTED), 1);
}

TEST_F(ListFixture, ItemsColumnsFindSortAndDelete) {
  Make(LVS_REPORT, LVS_EX_SUBITEMIMAGES, 3);
  // Text and image are set on column 1 of the last row, and both are read back by naming the same
  // row and column; the image belongs to the subitem, not to the row.
  lv.SetItem(2, 1, LVIF_TEXT | LVIF_IMAGE, u"sub", 7, 0, 0, 0);
  CString t;
  lv.GetItemText(2, 1, t);
  EXPECT_EQ(t, CString(u"sub"));
  LVITEMW img{};
  img.mask = LVIF_IMAGE;
  img.iItem = 2;
  img.iSubItem = 1;
  lv.GetItem(&img);
  EXPECT_EQ(img.iImage, 7);

  LVFINDINFOW fi{};
  // Searching by value compares the item data, so 102 finds row 2. A start of -1 includes row 0,
  // and the text search ignores case, so B finds the row named b.
  fi.flags = LVFI_PARAM;
  fi.lParam = 102;
  EXPECT_EQ(lv.FindItem(&fi, -1), 2);
  fi.flags = LVFI_STRING;
  fi.psz = u"B";
  EXPECT_EQ(lv.FindItem(&fi, -1), 1);
  fi.lParam = 999;
  fi.flags = LVFI_PARAM;
  EXPECT_EQ(lv.FindItem(&fi, -1), -1);

  EXPECT_EQ(lv.GetColumnWidth(1), 100);
  lv.SetColumnWidth(1, 60);
  EXPECT_EQ(lv.GetColumnWidth(1), 60);
  LVCOLUMNW col{};
  col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_SUBITEM;
  ASSERT_TRUE(lv.GetColumn(1, &col));
  EXPECT_EQ(col.cx, 60);
  EXPECT_EQ(col.iSubItem, 1);
  WTL::CHeaderCtrl hd(lv.GetHeader());
  EXPECT_EQ(hd.GetItemCount(), 2);
  rec.Clear();
  // After the width change column 1 spans 100 to 160, so x = 120 hits it. The header's click goes
  // to the list view, which passes it on as its own notification with itself as the sender.
  SendMessageW(hd, WM_LBUTTONDOWN, 0, StdPt(120, 5));
  SendMessageW(hd, WM_LBUTTONUP, 0, StdPt(120, 5));
  auto cc = rec.Of(WM_NOTIFY, LVN_COLUMNCLICK);
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(cc[0].sub, 1);
  EXPECT_EQ(cc[0].from, lv.m_hWnd);

  // LVM_SORTITEMSEX hands the callback the indexes rows had when the sort began.
  static HWND s_lv;
  // A callback passed as a plain function pointer cannot capture anything, so the handle reaches
  // it through a static variable.
  s_lv = lv;
  // The callback looks up texts by the indexes it is given, so the rows must stay in their old
  // order until the sort is finished. The negated comparison sorts downwards and puts c first.
  lv.SortItemsEx(
      [](LPARAM a, LPARAM b, LPARAM) -> int {
        CString x, y;
        WTL::CListViewCtrl(s_lv).GetItemText(static_cast<int>(a), 0, x);
        WTL::CListViewCtrl(s_lv).GetItemText(static_cast<int>(b), 0, y);
        return -x.Compare(y);
      },
      0);
  lv.GetItemText(0, 0, t);
  EXPECT_EQ(t, CString(u"c"));
  // This form hands over the item data instead of indexes. Sorting by it restores the order 100,
  // 101, 102, which the deletion of row 1 below depends on.
  lv.SortItems([](LPARAM a, LPARAM b, LPARAM) -> int { return static_cast<int>(a - b); }, 0);
  EXPECT_EQ(lv.GetItemData(0), 100u);

  rec.Clear();
  EXPECT_TRUE(lv.DeleteItem(1));
  EXPECT_EQ(rec.Of(WM_NOTIFY, LVN_DELETEITEM).at(0).lParam, 101);
  rec.Clear();
  lv.DeleteAllItems();
  // The owner gets one notice for the whole operation and, as it answers nothing to that, one for
  // each of the two rows that are left.
  EXPECT_EQ(rec.Codes(WM_NOTIFY), (std::vector<UINT>{LVN_DELETEALLITEMS, LVN_DELETEITEM, LVN_DELETEITEM}));
  EXPECT_EQ(lv.GetItemCount(), 0);
}

TEST_F(ListFixture, SingleSelectionGroupsAndInfoTips) {
  Make(LVS_REPORT | LVS_SINGLESEL, 0, 3);
  lv.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  lv.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(lv.GetSelectedCount(), 1u);
  EXPECT_EQ(lv.GetNextItem(-1, LVNI_SELECTED), 2);

  // The answer tells whether the setting changed: 1 when grouping is turned on, 0 when it was on
  // already.
  EXPECT_EQ(lv.EnableGroupView(TRUE), 1);
  EXPECT_EQ(lv.EnableGroupView(TRUE), 0);
  LVGROUP g{};
  g.cbSize = sizeof(g);
  g.mask = LVGF_HEADER | LVGF_GROUPID | LVGF_ALIGN | LVGF_STATE;
  g.pszHeader = const_cast<LPWSTR>(u"Group");
  g.iGroupId = 4;
  g.uAlign = LVGA_HEADER_LEFT;
  // The first argument is a wish for a position, and the answer is the position taken: with no
  // groups yet, 4 becomes 0. The later question about the group uses its id 4, not that position.
  EXPECT_EQ(lv.InsertGroup(4, &g), 0);
  EXPECT_EQ(lv.InsertGroup(0, &g), -1) << "a group id is unique";
  EXPECT_TRUE(SendMessageW(lv, LVM_HASGROUP, 4, 0));

  // The handler writes into the buffer the notification provides and ends the text itself. The
  // digit comes from the item data, 101 - 100 = 1, so the test also proves that the row's value is
  // filled in.
  rec.answers[LVN_GETINFOTIPW] = [](NMHDR* h) -> LRESULT {
    auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(h);
    std::u16string t = u"tip for " + std::u16string(1, static_cast<char16_t>(u'0' + tip->lParam - 100));
    std::copy(t.begin(), t.end(), tip->pszText);
    tip->pszText[t.size()] = 0;
    return 0;
  };
  EXPECT_EQ(ListViewInfoTip(lv, 1, 0), u"tip for 1");
}

// ---------------------------------------------------------------- tree view

struct TreeFixture : ::testing::Test {
  Recorder rec;
  WTL::CTreeViewCtrl tv;
  void SetUp() override {
    tv = rec.Create(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS, 9, 200, 200);
  }
  // The marker -3 means that no child count was given, and the field is then left out of the mask.
  // It cannot be -1, because that is I_CHILDRENCALLBACK, which a test passes on purpose.
  HTREEITEM Add(LPCWSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST, int children = -3,
                LPARAM data = 0) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | (children != -3 ? TVIF_CHILDREN : 0);
    ins.item.pszText = const_cast<LPWSTR>(text);
    ins.item.cChildren = children;
    ins.item.lParam = data;
    return tv.InsertItem(&ins);
  }
};

// One node goes through its whole life: button without children, first expansion that loads,
// repeated expansion that does not, reset, and loading again. The counter loads tells whether the
// owner was asked.
TEST_F(TreeFixture, LazyNodeExpandsOnceAndReloadsAfterCollapseReset) {
  HTREEITEM folder = Add(u"Folder", TVI_ROOT, TVI_LAST, 1, 7);
  int loads = 0;
  // The child is added while the expansion is still being announced, so it exists when the tree
  // goes on to open the node. Collapsing sends the same code, hence the test of the action.
  rec.answers[TVN_ITEMEXPANDINGW] = [&](NMHDR* h) -> LRESULT {
    auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
    if (nm->action == TVE_EXPAND) {
      ++loads;
      Add(u"child", nm->itemNew.hItem);
    }
    return 0;
  };
  TreeNodeView view;
  ASSERT_TRUE(GetTreeNodeView(tv, folder, &view));
  EXPECT_TRUE(view.button) << "cChildren 1 shows a button before any child exists";
  TVHITTESTINFO ht{};
  // Fixes (5, 5) as a point on the button of the first node; the clicks at the end of the test
  // rely on it.
  ht.pt = POINT{5, 5};
  EXPECT_EQ(tv.HitTest(&ht), folder);
  EXPECT_EQ(ht.flags, static_cast<UINT>(TVHT_ONITEMBUTTON));

  EXPECT_TRUE(tv.Expand(folder, TVE_EXPAND));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(rec.Codes(WM_NOTIFY), (std::vector<UINT>{TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW}));
  EXPECT_EQ(tv.GetItemState(folder, TVIS_EXPANDED | TVIS_EXPANDEDONCE),
            static_cast<UINT>(TVIS_EXPANDED | TVIS_EXPANDEDONCE));
  EXPECT_EQ(rec.events[0].lParam, 7);

  rec.Clear();
  tv.Expand(folder, TVE_COLLAPSE);
  tv.Expand(folder, TVE_EXPAND);
  EXPECT_TRUE(rec.Codes(WM_NOTIFY).empty()) << "TVM_EXPAND notifies only until TVIS_EXPANDEDONCE";
  EXPECT_EQ(loads, 1);

  rec.Clear();
  // The reset removes the children, with one delete notice for the one child, and clears
  // TVIS_EXPANDEDONCE. The button stays because the count of 1 given at insertion still stands, so
  // the node can be opened and filled again.
  EXPECT_TRUE(tv.Expand(folder, TVE_COLLAPSE | TVE_COLLAPSERESET));
  EXPECT_EQ(tv.GetChildItem(folder), nullptr);
  EXPECT_EQ(tv.GetItemState(folder, TVIS_EXPANDEDONCE), 0u);
  EXPECT_EQ(rec.Of(WM_NOTIFY, TVN_DELETEITEMW).size(), 1u);
  ASSERT_TRUE(GetTreeNodeView(tv, folder, &view));
  EXPECT_TRUE(view.button);
  tv.Expand(folder, TVE_EXPAND);
  EXPECT_EQ(loads, 2) << "the node reloads after TVE_COLLAPSERESET";
  EXPECT_NE(tv.GetChildItem(folder), nullptr);

  // The user's expansions always notify.
  rec.Clear();
  // The node is open here, so the first click closes it and the second opens it. Both are
  // announced although TVIS_EXPANDEDONCE is set, unlike the calls made by the program above.
  SendMessageW(tv, WM_LBUTTONDOWN, 0, StdPt(5, 5));
  SendMessageW(tv, WM_LBUTTONDOWN, 0, StdPt(5, 5));
  EXPECT_EQ(rec.Of(WM_NOTIFY, TVN_ITEMEXPANDINGW).size(), 2u);
}

// The handler reads answer when it is called, so changing the variable between two views shows
// that the tree asks again and does not keep the first reply. With 0 there is neither a button nor
// anything to expand.
TEST_F(TreeFixture, ChildrenCallbackAsksTheOwner) {
  HTREEITEM n = Add(u"cb", TVI_ROOT, TVI_LAST, I_CHILDRENCALLBACK);
  int answer = 0;
  rec.answers[TVN_GETDISPINFOW] = [&](NMHDR* h) -> LRESULT {
    auto* di = reinterpret_cast<NMTVDISPINFOW*>(h);
    if (di->item.mask & TVIF_CHILDREN) di->item.cChildren = answer;
    return 0;
  };
  TreeNodeView v;
  GetTreeNodeView(tv, n, &v);
  EXPECT_FALSE(v.button);
  EXPECT_FALSE(tv.Expand(n, TVE_EXPAND)) << "nothing to expand";
  answer = 1;
  GetTreeNodeView(tv, n, &v);
  EXPECT_TRUE(v.button);
}

TEST_F(TreeFixture, NavigationSortingAndSelection) {
  // The sorted insertions give Alpha, beta, gamma without regard to case, and the last one goes in
  // front of them, so the roots read first, Alpha, beta, gamma with b1 below beta.
  HTREEITEM b = Add(u"beta", TVI_ROOT, TVI_SORT);
  HTREEITEM a = Add(u"Alpha", TVI_ROOT, TVI_SORT);
  HTREEITEM c = Add(u"gamma", TVI_ROOT, TVI_SORT);
  HTREEITEM b1 = Add(u"b1", b);
  HTREEITEM first = Add(u"first", TVI_ROOT, TVI_FIRST);
  struct Step {
    UINT code;
    HTREEITEM from;
    HTREEITEM want;
  };
  // The node beta is still closed, so the next visible node after it is gamma, and b1, being
  // hidden, has no visible successor. Selecting b1 later opens beta, so these steps must come
  // before that.
  const Step steps[] = {
      {TVGN_ROOT, nullptr, first}, {TVGN_NEXT, first, a},        {TVGN_NEXT, a, b},
      {TVGN_PREVIOUS, a, first},   {TVGN_CHILD, b, b1},          {TVGN_PARENT, b1, b},
      {TVGN_PARENT, b, nullptr},   {TVGN_NEXTVISIBLE, b, c},     {TVGN_NEXT, c, nullptr},
      {TVGN_LASTVISIBLE, nullptr, c}, {TVGN_NEXTVISIBLE, b1, nullptr},
  };
  for (const Step& s : steps) EXPECT_EQ(tv.GetNextItem(s.from, s.code), s.want) << "code " << s.code;
  EXPECT_EQ(tv.GetCount(), 5u);

  // The parent is opened between the two selection notices: the owner may refuse first, and by the
  // time the change is reported the node can be seen. The four codes also show that the insertions
  // notified nothing.
  EXPECT_TRUE(tv.SelectItem(b1));
  EXPECT_EQ(tv.GetItemState(b, TVIS_EXPANDED), static_cast<UINT>(TVIS_EXPANDED)) << "selection reveals the node";
  EXPECT_EQ(rec.Codes(WM_NOTIFY),
            (std::vector<UINT>{TVN_SELCHANGINGW, TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW, TVN_SELCHANGEDW}));
  rec.answers[TVN_SELCHANGINGW] = [](NMHDR*) -> LRESULT { return TRUE; };
  EXPECT_FALSE(tv.SelectItem(a));
  EXPECT_EQ(tv.GetSelectedItem(), b1);
  // The refusal has to be removed, or the selections made by keys and calls below would be turned
  // down too.
  rec.answers.erase(TVN_SELCHANGINGW);

  rec.Clear();
  // With beta open, b1 is the last of its children, so the next visible node is gamma.
  SendMessageW(tv, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(tv.GetSelectedItem(), c);
  EXPECT_EQ(rec.Of(WM_NOTIFY, TVN_SELCHANGEDW).at(0).sub, TVC_BYKEYBOARD);
  SendMessageW(tv, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(tv.GetSelectedItem(), first);
  SendMessageW(tv, WM_CHAR, u'g', 0);
  EXPECT_EQ(tv.GetSelectedItem(), c);

  // Deleting the selected node moves the selection to its next sibling, else the previous.
  tv.SelectItem(a);
  rec.Clear();
  tv.DeleteItem(a);
  EXPECT_EQ(tv.GetSelectedItem(), b);
  // The variable still holds the old handle value after the deletion, and the tree must recognise
  // that it no longer names a node.
  TVITEMW stale{};
  stale.mask = TVIF_TEXT;
  stale.hItem = a;
  EXPECT_FALSE(tv.GetItem(&stale)) << "a deleted node's handle is refused";

  tv.SortChildrenCB(nullptr);
  // All nodes compare as equal, so this checks that the call is accepted and says nothing about
  // the resulting order.
  TVSORTCB sort{TVI_ROOT, [](LPARAM, LPARAM, LPARAM) -> int { return 0; }, 0};
  EXPECT_TRUE(tv.SortChildrenCB(&sort));
}

TEST_F(TreeFixture, CheckBoxesDragAndLabelEdit) {
  // A second tree under the same recorder, without buttons or lines, so its state image begins at
  // the left edge and the point (3, 3) hits it. Space works on the selected node, which is why x
  // is selected before the key.
  WTL::CTreeViewCtrl checks(rec.Create(WC_TREEVIEWW, TVS_CHECKBOXES, 10));
  TVINSERTSTRUCTW ins{};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT;
  ins.item.pszText = const_cast<LPWSTR>(u"x");
  HTREEITEM x = checks.InsertItem(&ins);
  EXPECT_FALSE(checks.GetCheckState(x));
  SendMessageW(checks, WM_LBUTTONDOWN, 0, StdPt(3, 3));
  EXPECT_TRUE(checks.GetCheckState(x)) << "a click on the state image checks";
  checks.SelectItem(x);
  SendMessageW(checks, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_FALSE(checks.GetCheckState(x));

  HTREEITEM n = Add(u"label", TVI_ROOT, TVI_LAST, -3, 5);
  rec.Clear();
  RECT rc;
  // TRUE asks for the rectangle of the text alone, so the press lands on the label. Moving 10
  // pixels to the right starts a drag, and the release after it must not count as a click.
  ASSERT_TRUE(tv.GetItemRect(n, &rc, TRUE));
  SendMessageW(tv, WM_LBUTTONDOWN, 0, StdPt(rc.left + 2, rc.top + 2));
  SendMessageW(tv, WM_MOUSEMOVE, MK_LBUTTON, StdPt(rc.left + 12, rc.top + 2));
  SendMessageW(tv, WM_LBUTTONUP, 0, StdPt(rc.left + 12, rc.top + 2));
  auto drags = rec.Of(WM_NOTIFY, TVN_BEGINDRAGW);
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].node, n);
  EXPECT_EQ(drags[0].lParam, 5);
  EXPECT_TRUE(rec.Of(WM_NOTIFY, NM_CLICK).empty());

  std::u16string seen;
  // A cancelled edit arrives with a null text pointer, which must be tested before it is made into
  // a string. Returning TRUE accepts the new label, so the node's text changes after Enter.
  rec.answers[TVN_ENDLABELEDITW] = [&](NMHDR* h) -> LRESULT {
    auto* di = reinterpret_cast<NMTVDISPINFOW*>(h);
    seen = di->item.pszText ? di->item.pszText : u"<null>";
    return TRUE;
  };
  // The edit window exists just while the label is being edited: Enter hands over the text and
  // destroys it, so the handle must not be used afterwards.
  HWND edit = tv.EditLabel(n);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(tv.GetEditControl(), edit);
  SetWindowTextW(edit, u"renamed");
  SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(seen, u"renamed");
  CString t;
  tv.GetItemText(n, t);
  EXPECT_EQ(t, CString(u"renamed"));
  EXPECT_FALSE(IsWindow(edit));
  tv.EditLabel(n);
  tv.EndEditLabelNow(TRUE);
  EXPECT_EQ(seen, u"<null>") << "a cancelled edit hands over no text";
  // TRUE at the start refuses the edit, and no edit window is made.
  rec.answers[TVN_BEGINLABELEDITW] = [](NMHDR*) -> LRESULT { return TRUE; };
  EXPECT_EQ(tv.EditLabel(n), nullptr);
}

TEST_F(TreeFixture, CustomDrawCarriesNodeAndLevel) {
  HTREEITEM p = Add(u"p");
  HTREEITEM k = Add(u"k", p);
  tv.Expand(p);
  // Item stages are requested, closing stages are not, so a pass over two nodes gives three
  // notifications: the opening one, p and k.
  rec.answers[NM_CUSTOMDRAW] = [](NMHDR* h) -> LRESULT {
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(h);
    return cd->nmcd.dwDrawStage == CDDS_PREPAINT ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
  };
  rec.Clear();
  {
    CustomDrawPass pass(tv, kDc, RECT{0, 0, 200, 200});
    ItemColours c;
    pass.Item(p, RECT{0, 0, 200, 18}, &c);
    pass.Item(k, RECT{0, 18, 200, 36}, &c);
  }
  auto cds = rec.Of(WM_NOTIFY, NM_CUSTOMDRAW);
  ASSERT_EQ(cds.size(), 3u) << "no post-paint stage without CDRF_NOTIFYPOSTPAINT";
  // The record holds the node as an item number. Going through unsigned first widens its 32 bits
  // without extending the sign, so the comparison works for handles that fit into 32 bits.
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(static_cast<uintptr_t>(static_cast<unsigned>(cds[2].item))), k);
}

// ---------------------------------------------------------------- tooltip

TEST(ToolTip, AsksTheToolsOwnerForTextWithTheToolId) {
  Recorder rec;
  HWND owner = rec.hwnd();
  WTL::CToolTipCtrl tip;
  tip.Create(nullptr, TTS_ALWAYSTIP);
  ASSERT_TRUE(tip.IsWindow());
  TTTOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  // A tracking tool is shown and hidden by TrackActivate and not by the pointer, and the absolute
  // flag places it exactly at the tracked position. The id is returned to the owner as idFrom.
  ti.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_IDISHWND;
  ti.hwnd = owner;
  ti.uId = 4711;
  // This value is not a text but a request to ask the owner. The counter in the handler makes each
  // reply different, so a text kept from an earlier showing would be noticed.
  ti.lpszText = LPSTR_TEXTCALLBACKW;
  ASSERT_TRUE(tip.AddTool(&ti));
  int asked = 0;
  rec.answers[TTN_GETDISPINFOW] = [&](NMHDR* h) -> LRESULT {
    auto* di = reinterpret_cast<NMTTDISPINFOW*>(h);
    ++asked;
    std::u16string t = u"text " + std::u16string(1, static_cast<char16_t>(u'0' + asked));
    std::copy(t.begin(), t.end(), di->szText);
    di->szText[t.size()] = 0;
    return 0;
  };
  tip.TrackPosition(30, 40);
  tip.TrackActivate(&ti, TRUE);
  auto asks = rec.Of(WM_NOTIFY, TTN_GETDISPINFOW);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].idFrom, 4711u);
  EXPECT_EQ(asks[0].from, tip.m_hWnd);
  TipView view;
  ASSERT_TRUE(GetTipView(tip, &view));
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.text, u"text 1");
  EXPECT_EQ(view.pos.x, 30);
  tip.TrackActivate(&ti, FALSE);
  tip.TrackActivate(&ti, TRUE);
  GetTipView(tip, &view);
  EXPECT_EQ(view.text, u"text 2") << "the text is asked each time the tip shows";
  // The text is fetched before the tip is announced as shown, and hiding it in between gives the
  // TTN_POP.
  EXPECT_EQ(rec.Codes(WM_NOTIFY), (std::vector<UINT>{TTN_GETDISPINFOW, TTN_SHOW, TTN_POP, TTN_GETDISPINFOW,
                                                      TTN_SHOW}));
  // The call answers the previous width, and -1 means that no limit was set.
  EXPECT_EQ(tip.SetMaxTipWidth(300), -1);
  tip.Pop();
  GetTipView(tip, &view);
  EXPECT_FALSE(view.visible);
  tip.DestroyWindow();
}

TEST(ToolTip, RelayedPointerOverARectangleToolShowsAfterTheDelay) {
  Recorder rec;
  HWND owner = rec.hwnd();
  WTL::CToolTipCtrl tip;
  tip.Create(nullptr);
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = owner;
  ti.uId = 3;
  ti.rect = RECT{10, 10, 50, 50};
  ti.lpszText = const_cast<LPWSTR>(u"fixed");
  tip.AddTool(&ti);
  EXPECT_EQ(tip.GetDelayTime(TTDT_INITIAL), 500);
  // The message carries two positions: (20, 20) in the owner's client area, inside the tool's
  // rectangle, and (120, 120) on the screen, outside it. The tool is found by the client position.
  MSG m{owner, WM_MOUSEMOVE, 0, StdPt(20, 20), 0, POINT{120, 120}};
  tip.RelayEvent(&m);
  TipView view;
  GetTipView(tip, &view);
  EXPECT_FALSE(view.visible) << "nothing before the initial delay";
  // The timer message is sent by hand instead of waiting 500 milliseconds, which ties the test to
  // 1 as the id of the timer that shows the tip.
  SendMessageW(tip, WM_TIMER, 1, 0);
  GetTipView(tip, &view);
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.text, u"fixed");
  EXPECT_EQ(view.toolId, 3u);
  MSG out{owner, WM_MOUSEMOVE, 0, StdPt(80, 80), 0, POINT{180, 180}};
  tip.RelayEvent(&out);
  GetTipView(tip, &view);
  EXPECT_FALSE(view.visible);

  // A tool is found by its owner window and id together, so the other fields can stay empty. The
  // text is copied into the buffer given here, and the same structure then names the tool to
  // delete.
  TTTOOLINFOW q{};
  q.cbSize = sizeof(q);
  q.hwnd = owner;
  q.uId = 3;
  WCHAR buf[80] = {};
  q.lpszText = buf;
  ASSERT_TRUE(tip.GetToolInfo(&q));
  EXPECT_EQ(std::u16string(buf), u"fixed");
  EXPECT_EQ(q.rect.right, 50);
  tip.DelTool(&q);
  EXPECT_EQ(tip.GetToolCount(), 0);
  tip.DestroyWindow();
}

// ---------------------------------------------------------------- observer

TEST(StoreObserver, SeesInsertionsStateAndRemovals) {
  // Keeps just the kind of each change, as this test is about which operations are reported and in
  // what order.
  struct Log : StoreObserver {
    std::vector<StoreEvent> kinds;
    void OnStoreChange(HWND, const StoreChange& c) override { kinds.push_back(c.kind); }
  } log;
  Recorder rec;
  WTL::CListViewCtrl lv(rec.Create(WC_LISTVIEWW, LVS_REPORT));
  SetStoreObserver(lv, &log);
  lv.InsertItem(0, u"a");
  lv.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  // The request to scroll is reported even though the sole row needs no scrolling, so an observer
  // sees the wish and not a movement.
  lv.EnsureVisible(0, FALSE);
  lv.DeleteItem(0);
  EXPECT_EQ(log.kinds, (std::vector<StoreEvent>{StoreEvent::Inserted, StoreEvent::State, StoreEvent::ScrollInto,
                                                StoreEvent::Removed}));
  // The log is a local object, so the control must not keep its address beyond the test.
  SetStoreObserver(lv, nullptr);
}

}  // namespace
}  // namespace kel::test
