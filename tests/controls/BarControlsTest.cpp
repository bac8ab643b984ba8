// The frame's bars (status bar, toolbar, rebar, command bar), the splitter and
// CUpdateUI, driven headless through their messages with a recording parent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/win/Menu.h"
#include "platform/win/controls/ControlStore.h"
#include "platform/wtl/AtlCtrlw.h"
#include "platform/wtl/AtlFrame.h"
#include "platform/wtl/AtlSplit.h"
#include "platform/wtl/BarWrappers.h"
#include "tests/controls/Recorder.h"
#include "tests/support/RecordingMenuService.h"

namespace kel::test {
namespace {

LPARAM Pt(int x, int y) { return MAKELPARAM(x, y); }

// Both messages are sent, not posted, so whatever the control tells its parent during the click
// has already been recorded when this returns.
void Click(HWND h, int x, int y) {
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, Pt(x, y));
  SendMessageW(h, WM_LBUTTONUP, 0, Pt(x, y));
}

// ---------------------------------------------------------------- status bar

TEST(StatusBar, PartsSetBySetPartsReportTheirRectanglesAndTexts) {
  Recorder rec;
  // The two styles stop the bar from aligning itself to its parent, so it keeps the 400 by 22 size
  // on which the numbers below depend.
  WTL::CStatusBarCtrl sb(rec.Create(STATUSCLASSNAMEW, CCS_NOPARENTALIGN | CCS_NORESIZE, 59393, 400, 22));
  // These are right edges, not widths. -1 lets the last part run to the end of the bar and is
  // handed back unchanged by GetParts.
  int rights[] = {120, 250, -1};
  ASSERT_TRUE(sb.SetParts(3, rights));
  int back[3] = {};
  EXPECT_EQ(sb.GetParts(3, back), 3);
  EXPECT_EQ(back[2], -1);

  // A gap of 2 separates the parts, so the one after the edge 120 starts at 122. The top and
  // bottom borders of 2 turn the height of 22 into the range 2 to 20.
  struct Case {
    int part;
    RECT rc;
  } cases[] = {{0, {0, 2, 120, 20}}, {1, {122, 2, 250, 20}}, {2, {252, 2, 400, 20}}};
  for (const Case& c : cases) {
    RECT rc{};
    ASSERT_TRUE(sb.GetRect(c.part, &rc)) << c.part;
    EXPECT_EQ(rc.left, c.rc.left) << c.part;
    EXPECT_EQ(rc.top, c.rc.top) << c.part;
    EXPECT_EQ(rc.right, c.rc.right) << c.part;
    EXPECT_EQ(rc.bottom, c.rc.bottom) << c.part;
  }
  RECT none{};
  EXPECT_FALSE(sb.GetRect(3, &none)) << "no fourth part";
  // The last part follows the bar's width.
  SetWindowPos(sb, nullptr, 0, 0, 500, 22, SWP_NOZORDER | SWP_NOMOVE);
  RECT last{};
  sb.GetRect(2, &last);
  EXPECT_EQ(last.right, 500);

  ASSERT_TRUE(sb.SetText(1, u"Ready", SBT_NOBORDERS));
  int type = 0;
  EXPECT_EQ(sb.GetTextLength(1, &type), 5);
  EXPECT_EQ(type, SBT_NOBORDERS);
  CString text;
  sb.GetText(1, text);
  EXPECT_EQ(text, CString(u"Ready"));
  // The second value is the border above and below, the third the gap between parts; both explain
  // the rectangles checked earlier.
  int borders[3] = {};
  ASSERT_TRUE(sb.GetBorders(borders));
  EXPECT_EQ(borders[1], 2);
  EXPECT_EQ(borders[2], 2);

  // The simple mode shows its own text over the whole bar and keeps the parts' texts.
  sb.SetSimple(TRUE);
  // SB_SIMPLEID addresses the text of the simple mode, so part 1 isn't overwritten and "Ready" is
  // back when the mode ends.
  sb.SetText(SB_SIMPLEID, u"Working");
  RECT simple{};
  sb.GetRect(0, &simple);
  EXPECT_EQ(simple.right, 500);
  sb.GetText(SB_SIMPLEID, text);
  EXPECT_EQ(text, CString(u"Working"));
  sb.SetSimple(FALSE);
  sb.GetText(1, text);
  EXPECT_EQ(text, CString(u"Ready"));
}

TEST(StatusBar, RefusesAnImpossibleNumberOfParts) {
  Recorder rec;
  WTL::CStatusBarCtrl sb(rec.Create(STATUSCLASSNAMEW, CCS_NOPARENTALIGN | CCS_NORESIZE));
  // The array has a single entry, so a count of 300 must be refused by the number alone, before
  // the edges are read. After both refusals the bar still has its one initial part.
  int rights[1] = {10};
  EXPECT_FALSE(sb.SetParts(0, rights));
  EXPECT_FALSE(sb.SetParts(300, rights));
  EXPECT_EQ(sb.GetParts(0, nullptr), 1);
}

// ---------------------------------------------------------------- toolbar

// A strip of n 16x15 images, made in code.
HBITMAP Strip(int n) {
  // One DWORD for each pixel, to match the 32 bits per pixel below. CreateBitmap copies the
  // pixels, so the vector may go when the function returns; the bitmap is the caller's to delete.
  std::vector<DWORD> pixels(static_cast<size_t>(16 * n * 15), 0x00FF8000u);
  return CreateBitmap(16 * n, 15, 1, 32, pixels.data());
}

struct ToolBarFixture : ::testing::Test {
  Recorder rec;
  WTL::CToolBarCtrl tb;
  HBITMAP strip = nullptr;
  void SetUp() override {
    tb = rec.Create(TOOLBARCLASSNAMEW, TBSTYLE_FLAT | CCS_NORESIZE | CCS_NOPARENTALIGN, 59392, 400, 30);
    // The structure size is announced before any button is added, because the toolbar uses it to
    // tell which layout of TBBUTTON it is being given.
    tb.SetButtonStructSize();
    tb.SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
    strip = Strip(3);
    // AddBitmap returns the index of the first image added. With 0, the image numbers 0 to 2 in
    // the buttons below refer directly to this strip.
    ASSERT_EQ(tb.AddBitmap(3, strip), 0);
    // Commands 103 and 104 stand side by side with the check group style, which makes them exclude
    // each other. The last field, -1, means no label, so widths come from the images alone.
    TBBUTTON buttons[] = {
        {0, 101, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1},
        {0, 0, 0, BTNS_SEP, {}, 0, -1},
        {1, 102, TBSTATE_ENABLED, BTNS_DROPDOWN, {}, 0, -1},
        {2, 103, TBSTATE_ENABLED, BTNS_CHECKGROUP, {}, 0, -1},
        {2, 104, TBSTATE_ENABLED, BTNS_CHECKGROUP, {}, 0, -1},
    };
    ASSERT_TRUE(tb.AddButtons(5, buttons));
  }
  // The test made the strip and deletes it; handing it to the toolbar did not pass on ownership.
  void TearDown() override { DeleteObject(strip); }
  RECT Rect(int index) {
    RECT rc{};
    EXPECT_TRUE(tb.GetItemRect(index, &rc));
    return rc;
  }
};

TEST_F(ToolBarFixture, ButtonsFromABitmapStripAreLaidOutLeftToRight) {
  EXPECT_EQ(tb.GetButtonCount(), 5);
  // 16x15 images make 23x22 buttons; the separator is 8 wide; the drop-down button
  // has a 14-pixel arrow part.
  struct Case {
    int index, left, right;
  } cases[] = {{0, 0, 23}, {1, 23, 31}, {2, 31, 68}, {3, 68, 91}, {4, 91, 114}};
  // An image of 16 by 15 grows by 7 each way to 23 by 22. The drop-down button is 23 + 14 = 37
  // wide and so runs from 31 to 68; the next two end at 91 and 114.
  for (const Case& c : cases) {
    RECT rc = Rect(c.index);
    EXPECT_EQ(rc.left, c.left) << c.index;
    EXPECT_EQ(rc.right, c.right) << c.index;
    EXPECT_EQ(rc.bottom - rc.top, 22) << c.index;
  }
  EXPECT_EQ(tb.CommandToIndex(103), 3);
  EXPECT_EQ(tb.CommandToIndex(999), -1);
  kel::win::controls::ToolBarView view;
  ASSERT_TRUE(kel::win::controls::GetToolBarView(tb, &view));
  ASSERT_EQ(view.strips.size(), 1u);
  EXPECT_EQ(view.strips[0].first, strip) << "the strip is shown from the bitmap handed in";
  // The arrow part is the last 14 pixels of the button: 68 - 14 = 54. The click test relies on
  // this boundary.
  EXPECT_EQ(view.buttons[2].arrow.left, 54);
}

TEST_F(ToolBarFixture, AClickSendsWmCommandAndTheArrowPartSendsTbnDropDownInstead) {
  int dropped = 0;
  RECT droppedRect{};
  // The handler runs while the click is still being processed, so it copies what it needs out of
  // the notification, whose memory belongs to the sender.
  rec.answers[TBN_DROPDOWN] = [&](NMHDR* h) {
    auto* nm = reinterpret_cast<NMTOOLBARW*>(h);
    dropped = nm->iItem;
    droppedRect = nm->rcButton;
    return static_cast<LRESULT>(TBDDRET_DEFAULT);
  };
  Click(tb, 5, 5);
  auto commands = rec.Of(WM_COMMAND, 0);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].item, 101);
  EXPECT_EQ(commands[0].from, tb.m_hWnd);

  rec.Clear();
  // 60 lies between 54 and 68, inside the arrow part. The reported rectangle still starts at 31,
  // because it covers the whole button and not just the arrow.
  Click(tb, 60, 5);  // the arrow part of 102
  EXPECT_EQ(dropped, 102);
  EXPECT_EQ(droppedRect.left, 31);
  EXPECT_TRUE(rec.Of(WM_COMMAND, 0).empty()) << "the arrow part only drops down";
  EXPECT_FALSE(SendMessageW(tb, TB_ISBUTTONPRESSED, 102, 0)) << "pressed only while the owner handles it";

  rec.Clear();
  Click(tb, 35, 5);  // the button part of 102
  ASSERT_EQ(rec.Of(WM_COMMAND, 0).size(), 1u);
  EXPECT_EQ(rec.Of(WM_COMMAND, 0)[0].item, 102);

  // Released outside the button it was pressed on: no command.
  rec.Clear();
  SendMessageW(tb, WM_LBUTTONDOWN, MK_LBUTTON, Pt(5, 5));
  // Moving off the button takes away its pressed look while the mouse is still down, and the
  // release at 200 then finds no button to fire.
  SendMessageW(tb, WM_MOUSEMOVE, MK_LBUTTON, Pt(200, 5));
  EXPECT_FALSE(SendMessageW(tb, TB_ISBUTTONPRESSED, 101, 0));
  SendMessageW(tb, WM_LBUTTONUP, 0, Pt(200, 5));
  EXPECT_TRUE(rec.Of(WM_COMMAND, 0).empty());
}

TEST_F(ToolBarFixture, StatesDecideWhatAClickDoes) {
  tb.EnableButton(101, FALSE);
  EXPECT_FALSE(tb.IsButtonEnabled(101));
  Click(tb, 5, 5);
  EXPECT_TRUE(rec.Of(WM_COMMAND, 0).empty()) << "a disabled button sends nothing";

  // A check group keeps one button checked.
  Click(tb, 70, 5);
  EXPECT_TRUE(tb.IsButtonChecked(103));
  // 70 lies in 103 (68 to 91) and 95 in 104 (91 to 114). The second click must release the first
  // button without any help from the owner.
  Click(tb, 95, 5);
  EXPECT_TRUE(tb.IsButtonChecked(104));
  EXPECT_FALSE(tb.IsButtonChecked(103));
  // Checking by message follows the same rule as a click: the other member of the group is
  // released.
  tb.CheckButton(103, TRUE);
  EXPECT_FALSE(tb.IsButtonChecked(104));

  // A hidden button takes no place.
  tb.HideButton(101, TRUE);
  // With the first button hidden, the separator at index 1 moves to 0. Indexes don't shift, and
  // asking for the rectangle of the hidden button fails.
  EXPECT_EQ(Rect(1).left, 0);
  RECT hidden{};
  EXPECT_FALSE(tb.GetItemRect(0, &hidden));
  EXPECT_FALSE(SendMessageW(tb, TB_ENABLEBUTTON, 999, TRUE)) << "an unknown command";
}

TEST_F(ToolBarFixture, ButtonInfoTurnsAButtonIntoASeparatorOfAGivenWidth) {
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  // Only the members named in the mask are taken over, so the button keeps its command 101 and its
  // place at index 0.
  info.dwMask = TBIF_SIZE | TBIF_STYLE;
  info.fsStyle = BTNS_SEP;
  info.cx = 200;
  ASSERT_TRUE(tb.SetButtonInfo(101, &info));
  RECT rc = Rect(0);
  EXPECT_EQ(rc.right - rc.left, 200);
  POINT pt{50, 5};
  EXPECT_LT(tb.HitTest(&pt), 0) << "a separator is not a button to hit";
  // The new separator ends at 200 and the old one at 208, so button 2 now spans 208 to 245 and
  // contains 210.
  pt = {210, 5};
  EXPECT_EQ(tb.HitTest(&pt), 2) << "the buttons after it moved right";
}

// Buttons 0 [0,23), separator 1 [23,31), 2 [31,68), 3 [68,91), 4 [91,114), 22 high.
TEST_F(ToolBarFixture, TheInsertMarkHitTestNamesTheButtonAndTheSideOrTheNearestOnTheBackground) {
  // The middle of a button decides the side: button 0 has its middle at 11.5, so 5 is before and
  // 15 after it. For the separator the middle, 27, already counts as after. A y of 26 is below the
  // 22-pixel buttons and therefore background. With button 4 hidden, 100 lies past the last
  // visible button, 3.
  struct Case {
    POINT pt;
    bool hidden4;  // button 4 hidden first
    BOOL onButton;
    int button;
    DWORD flags;
  } cases[] = {
      {{5, 10}, false, TRUE, 0, 0},
      {{15, 10}, false, TRUE, 0, TBIMHT_AFTER},
      {{27, 10}, false, TRUE, 1, TBIMHT_AFTER},
      {{100, 10}, false, TRUE, 4, 0},
      {{113, 21}, false, TRUE, 4, TBIMHT_AFTER},
      {{200, 10}, false, FALSE, 4, TBIMHT_BACKGROUND | TBIMHT_AFTER},
      {{50, 26}, false, FALSE, 2, TBIMHT_BACKGROUND | TBIMHT_AFTER},
      {{40, 26}, false, FALSE, 2, TBIMHT_BACKGROUND},
      {{100, 10}, true, FALSE, 3, TBIMHT_BACKGROUND | TBIMHT_AFTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pt.x << "," << c.pt.y << (c.hidden4 ? " hidden" : ""));
    tb.HideButton(104, c.hidden4);
    // The start values match no expected answer, so the test notices if the message leaves a field
    // unwritten.
    TBINSERTMARK mark{-7, 99};
    EXPECT_EQ(SendMessageW(tb, TB_INSERTMARKHITTEST, reinterpret_cast<WPARAM>(&c.pt), reinterpret_cast<LPARAM>(&mark)),
              c.onButton);
    EXPECT_EQ(mark.iButton, c.button);
    EXPECT_EQ(mark.dwFlags, c.flags);
  }
  tb.HideButton(104, false);
}

// The mark shown is a two-pixel bar on the edge of its button; an unknown button or
// none clears it, and so does deleting a button.
TEST_F(ToolBarFixture, TheInsertMarkIsABarBesideItsButtonUntilCleared) {
  // The bar lies one pixel to each side of the edge: the edge 68 gives 67 to 69, whether named as
  // after button 2 or before button 3. At the left end it would start at -1 and is moved to 0 to
  // 2. The background flag makes no difference. Button 9 doesn't exist, which clears the mark just
  // as a null pointer does.
  struct Case {
    TBINSERTMARK mark;
    bool given;
    int button;
    RECT bar;
  } cases[] = {
      {{2, TBIMHT_AFTER}, true, 2, {67, 0, 69, 22}},
      {{3, 0}, true, 3, {67, 0, 69, 22}},
      {{0, 0}, true, 0, {0, 0, 2, 22}},
      {{4, TBIMHT_AFTER | TBIMHT_BACKGROUND}, true, 4, {113, 0, 115, 22}},
      {{9, 0}, true, -1, {0, 0, 0, 0}},
      {{2, 0}, false, -1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mark.iButton << " " << c.mark.dwFlags);
    SendMessageW(tb, TB_SETINSERTMARK, 0, c.given ? reinterpret_cast<LPARAM>(&c.mark) : 0);
    TBINSERTMARK now{-7, 99};
    SendMessageW(tb, TB_GETINSERTMARK, 0, reinterpret_cast<LPARAM>(&now));
    EXPECT_EQ(now.iButton, c.button);
    kel::win::controls::ToolBarView view;
    ASSERT_TRUE(kel::win::controls::GetToolBarView(tb, &view));
    EXPECT_EQ(view.insertMark.left, c.bar.left);
    EXPECT_EQ(view.insertMark.right, c.bar.right);
    EXPECT_EQ(view.insertMark.top, c.bar.top);
    EXPECT_EQ(view.insertMark.bottom, c.bar.bottom);
  }
  TBINSERTMARK mark{3, TBIMHT_AFTER};
  // The mark stands at button 3 and button 0 is deleted. The mark is dropped, not carried along to
  // the button's new index 2.
  SendMessageW(tb, TB_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark));
  ASSERT_TRUE(tb.DeleteButton(0));
  SendMessageW(tb, TB_GETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark));
  EXPECT_EQ(mark.iButton, -1);
}

TEST(ToolBar, LabelsComeFromTheStringListOrTheButtonsOwnText) {
  Recorder rec;
  WTL::CToolBarCtrl tb(rec.Create(TOOLBARCLASSNAMEW, TBSTYLE_LIST | CCS_NORESIZE | CCS_NOPARENTALIGN, 1, 400, 30));
  EXPECT_EQ(tb.AddStrings(u"\0"), 0) << "an empty text of its own";
  // Strings are numbered on across calls: the empty text took 0, so "Save" is 1 and "Open" is 2.
  // The list ends with an empty string, which is why the literal carries a zero of its own before
  // the terminator.
  EXPECT_EQ(tb.AddStrings(u"Save\0Open\0"), 1);
  // The last field holds either an index into the string list, as with 2 here, or a pointer to the
  // text itself, as with "Print".
  TBBUTTON b[] = {{0, 11, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, 2},
                  {1, 12, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, reinterpret_cast<INT_PTR>(u"Print")}};
  tb.AddButtons(2, b);
  char16_t buf[32] = {};
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONTEXTW, 11, reinterpret_cast<LPARAM>(buf)), 4);
  EXPECT_EQ(std::u16string(buf), u"Open");
  SendMessageW(tb, TB_GETBUTTONTEXTW, 12, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::u16string(buf), u"Print");
  RECT a{}, c{};
  tb.GetItemRect(0, &a);
  tb.GetItemRect(1, &c);
  EXPECT_GT(c.right - c.left, a.right - a.left) << "a longer label makes a wider button";
}

// A label is measured once however often the bar is laid out, and again after a font
// change; an estimate made while nothing measures text is not kept.
TEST(ToolBar, ALabelIsMeasuredOnceUntilTheFontsChange) {
  // The measurer is a plain function pointer, so its lambda can't capture anything and needs
  // statics. They are set again below because they outlive a single run of the test.
  static int asked = 0;
  static bool measures = true;
  asked = 0;
  measures = true;
  // Each character counts 10, and -1 reports that no measuring is possible. The previous measurer
  // is kept so that it can be put back at the end.
  const win::controls::TextMeasurer old = win::controls::SetTextMeasurer([](HWND, const char16_t*, int length) {
    ++asked;
    return measures ? length * 10 : -1;
  });
  Recorder rec;
  WTL::CToolBarCtrl tb(rec.Create(TOOLBARCLASSNAMEW, TBSTYLE_LIST | CCS_NORESIZE | CCS_NOPARENTALIGN, 1, 400, 30));
  TBBUTTON b[] = {{0, 11, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, reinterpret_cast<INT_PTR>(u"Save")},
                  {1, 12, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, reinterpret_cast<INT_PTR>(u"Print")}};
  // "Save" measures 40, plus 4 of padding and the 23 of a plain button. The estimate takes 7 a
  // character instead: 23 + 28 + 4 = 55. Unkept estimates cost two calls, one for each label, at
  // each of the six rectangle queries, hence 12; otherwise two calls are enough for all six.
  const struct {
    const char* what;
    std::function<void()> before;
    int asked;  // measurements during the before step and five layouts
    int width;  // of the first button
  } cases[] = {
      {"laid out again and again", [&] { tb.AddButtons(2, b); }, 2, 23 + 44},
      {"a new font", [&] { SendMessageW(tb, WM_SETFONT, 0, TRUE); }, 2, 23 + 44},
      {"nothing measures: the estimate", [&] {
         measures = false;
         SendMessageW(tb, WM_SETTINGCHANGE, 0, 0);
       }, 12, 23 + 4 * 7 + 4},
      {"measured again", [] { measures = true; }, 2, 23 + 44},
  };
  for (const auto& c : cases) {
    asked = 0;
    c.before();
    RECT rc{};
    for (int i = 0; i < 5; ++i) tb.GetItemRect(0, &rc);
    tb.GetItemRect(1, &rc);
    // The count is compared before the width is fetched, since in the estimating case that further
    // query would ask the measurer again.
    EXPECT_EQ(asked, c.asked) << c.what;
    tb.GetItemRect(0, &rc);
    EXPECT_EQ(rc.right - rc.left, c.width) << c.what;
  }
  // The bar is destroyed while the test's measurer is still in place; only then does the previous
  // one return.
  tb.DestroyWindow();
  win::controls::SetTextMeasurer(old);
}

// ---------------------------------------------------------------- rebar

REBARBANDINFOW BandOf(UINT id, HWND child, UINT cx, UINT style = 0) {
  REBARBANDINFOW b{};
  b.cbSize = sizeof b;
  // The mask names the members that count. The minimum child height of 22 matters to the tests
  // below: with the band's 4 extra pixels it makes a row 26 high.
  b.fMask = RBBIM_ID | RBBIM_CHILD | RBBIM_SIZE | RBBIM_STYLE | RBBIM_CHILDSIZE;
  b.wID = id;
  b.hwndChild = child;
  b.cx = cx;
  b.fStyle = style;
  b.cxMinChild = 20;
  b.cyMinChild = 22;
  return b;
}

TEST(ReBar, BandsLayInRowsMoveHideAndPlaceTheirChildren) {
  Recorder rec;
  WTL::CReBarCtrl rb(rec.Create(REBARCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN, 59648, 500, 60));
  HWND a = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, rb, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, rb, nullptr, nullptr, nullptr);
  REBARBANDINFOW ba = BandOf(1, a, 200), bb = BandOf(2, b, 150);
  // -1 appends the band at the end. The children were created without a size, as the rebar places
  // and sizes them.
  ASSERT_TRUE(rb.InsertBand(-1, &ba));
  ASSERT_TRUE(rb.InsertBand(-1, &bb));
  EXPECT_EQ(rb.GetBandCount(), 2u);
  EXPECT_EQ(rb.GetRowCount(), 1u);
  RECT r0{}, r1{};
  rb.GetRect(0, &r0);
  rb.GetRect(1, &r1);
  EXPECT_EQ(r0.right, 200);
  EXPECT_EQ(r1.left, 200);
  // The second band asked for 150 but gets 300, everything that is left of 500 after the first
  // band.
  EXPECT_EQ(r1.right, 500) << "the last band of a row takes the rest";
  RECT child{};
  GetWindowRect(a, &child);
  RECT bar{};
  GetWindowRect(rb, &bar);
  EXPECT_EQ(child.left - bar.left, 10) << "the child sits right of the gripper";

  EXPECT_EQ(rec.Codes(WM_NOTIFY).size(), 1u) << "one height change when the first band came";
  // With the mask cut down to the style, the band's size, child and id stay as they were at
  // insertion.
  bb.fMask = RBBIM_STYLE;
  bb.fStyle = RBBS_BREAK;
  rb.SetBandInfo(1, &bb);
  EXPECT_EQ(rb.GetRowCount(), 2u);
  // Two rows of 26 each. The break adds a row and so brings the second height notification; the
  // second band had brought none, as it fitted into the existing row.
  EXPECT_EQ(rb.GetBarHeight(), 52u);
  EXPECT_EQ(rec.Of(WM_NOTIFY, RBN_HEIGHTCHANGE).size(), 2u);

  EXPECT_EQ(rb.IdToIndex(2), 1);
  // After the move, index 0 means the band with id 2, so hiding it hides window b. The band that
  // remains fills one row of 26, and a target index past the end is refused.
  ASSERT_TRUE(rb.MoveBand(1, 0));
  EXPECT_EQ(rb.IdToIndex(2), 0);
  ASSERT_TRUE(rb.ShowBand(0, FALSE));
  EXPECT_FALSE(IsWindowVisible(b));
  EXPECT_EQ(rb.GetBarHeight(), 26u);
  EXPECT_FALSE(rb.MoveBand(0, 5));
}

// A band of fixed size keeps its width and has no gripper; the rest of its row goes to
// the last band that may grow, wherever it stands in the row.
TEST(ReBar, AFixedSizeBandKeepsItsWidthAndTheRowsOtherBandGrows) {
  // A fixed band is 40 wide. Standing last, it leaves 500 - 40 = 460 to the one before; standing
  // first, it ends at 40 and the other takes the rest. If both are fixed the row must still be
  // filled, so the last one is stretched to 500.
  struct Case {
    const char* what;
    UINT style0, style1;
    LONG right0, left1, right1;
  } cases[] = {
      {"two plain bands: the last grows", 0, 0, 200, 200, 500},
      {"a fixed band last: the one before grows", 0, RBBS_FIXEDSIZE, 460, 460, 500},
      {"a fixed band first: the last grows", RBBS_FIXEDSIZE, 0, 40, 40, 500},
      {"only fixed bands: the last grows still", RBBS_FIXEDSIZE, RBBS_FIXEDSIZE, 40, 40, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder rec;
    WTL::CReBarCtrl rb(rec.Create(REBARCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN, 59648, 500, 60));
    HWND a = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, rb, nullptr, nullptr, nullptr);
    HWND b = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, rb, nullptr, nullptr, nullptr);
    // Fixed bands are 40 wide (no gripper); the plain first band asks for 200.
    REBARBANDINFOW ba = BandOf(1, a, c.style0 ? 0 : 200, c.style0), bb = BandOf(2, b, 0, c.style1);
    ba.cxMinChild = c.style0 ? 40 : 20;
    bb.cxMinChild = 40;
    ASSERT_TRUE(rb.InsertBand(-1, &ba));
    ASSERT_TRUE(rb.InsertBand(-1, &bb));
    RECT r0{}, r1{};
    rb.GetRect(0, &r0);
    rb.GetRect(1, &r1);
    EXPECT_EQ(r0.right, c.right0);
    EXPECT_EQ(r1.left, c.left1);
    EXPECT_EQ(r1.right, c.right1);
    RECT child{}, bar{};
    GetWindowRect(b, &child);
    GetWindowRect(rb, &bar);
    // The second band's child starts at the band's left edge plus 10 for the gripper, so in the
    // second case it sits exactly at 460.
    EXPECT_EQ(child.left - bar.left, c.left1 + (c.style1 ? 0 : 10)) << "a fixed band has no gripper";
  }
}

TEST(ReBar, DraggingAGripperOntoAnotherBandTakesItsPlace) {
  Recorder rec;
  WTL::CReBarCtrl rb(rec.Create(REBARCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN, 59648, 600, 60));
  // The bands hold no child window; the order can be followed by their ids alone. At 150 each, the
  // second starts at 150, which puts its gripper under x = 155.
  for (UINT id : {1u, 2u, 3u}) {
    REBARBANDINFOW bi = BandOf(id, nullptr, 150);
    rb.InsertBand(-1, &bi);
  }
  // Inserting the bands has already sent notifications. They are cleared so that the codes checked
  // below can only come from the drag.
  rec.Clear();
  SendMessageW(rb, WM_LBUTTONDOWN, MK_LBUTTON, Pt(155, 5));  // the gripper of band 2
  SendMessageW(rb, WM_LBUTTONUP, 0, Pt(20, 5));              // dropped on band 1
  EXPECT_EQ(rb.IdToIndex(2), 0);
  EXPECT_EQ(rb.IdToIndex(1), 1);
  EXPECT_EQ(rb.IdToIndex(3), 2);
  auto codes = rec.Codes(WM_NOTIFY);
  // Only the presence of the two codes is checked; their order and any other notifications in
  // between are left open.
  EXPECT_NE(std::find(codes.begin(), codes.end(), RBN_BEGINDRAG), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), RBN_LAYOUTCHANGED), codes.end());
}

// ---------------------------------------------------------------- splitter

class TestSplitter : public WTL::CSplitterWindowImpl<TestSplitter, true> {
 public:
  DECLARE_WND_CLASS_EX(u"KelTestSplitter", CS_DBLCLKS, COLOR_WINDOW)
};

RECT ChildRect(HWND child) {
  RECT rc{};
  GetWindowRect(child, &rc);
  // A RECT is passed as two points, its corners, and turned from screen coordinates into those of
  // the parent's client area.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<LPPOINT>(&rc), 2);
  return rc;
}

TEST(Splitter, DraggingTheBarMovesBothPanesThatStayChildWindows) {
  Recorder rec;
  TestSplitter sp;
  RECT where{0, 0, 300, 200};
  ASSERT_NE(sp.Create(rec.hwnd(), where, nullptr, WS_CHILD | WS_VISIBLE), nullptr);
  HWND left = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, sp, nullptr, nullptr, nullptr);
  HWND right = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, sp, nullptr, nullptr, nullptr);
  sp.SetSplitterPanes(left, right);
  // The splitter takes over its client area here, before a position is set, since positions are
  // limited and panes placed within that rectangle. The bar is 4 wide, so a position of 100 starts
  // the right pane at 104.
  sp.SetSplitterRect();
  sp.SetSplitterPos(100);
  EXPECT_EQ(ChildRect(left).right, 100);
  EXPECT_EQ(ChildRect(right).left, 104);
  EXPECT_EQ(GetParent(left), sp.m_hWnd) << "panes are not re-parented";

  // The press lands one pixel inside the bar, and that offset is kept during the drag: 161 - 1 =
  // 160. Without it the bar would jump under the mouse at the first move.
  SendMessageW(sp, WM_LBUTTONDOWN, MK_LBUTTON, Pt(101, 50));
  SendMessageW(sp, WM_MOUSEMOVE, MK_LBUTTON, Pt(161, 50));
  SendMessageW(sp, WM_LBUTTONUP, 0, Pt(161, 50));
  EXPECT_EQ(sp.GetSplitterPos(), 160);
  EXPECT_EQ(ChildRect(left).right, 160);
  EXPECT_EQ(ChildRect(right).left, 164);
  EXPECT_EQ(ChildRect(right).right, 300);

  // A click outside the bar moves nothing; the minimum pane size holds.
  sp.m_cxyMin = 50;
  SendMessageW(sp, WM_LBUTTONDOWN, MK_LBUTTON, Pt(20, 50));
  SendMessageW(sp, WM_LBUTTONUP, 0, Pt(20, 50));
  EXPECT_EQ(sp.GetSplitterPos(), 160);
  sp.SetSplitterPos(290);
  // 290 would leave the right pane too small, so the position stops at 300 less the bar's 4 and
  // the minimum of 50, which is 246.
  EXPECT_EQ(sp.GetSplitterPos(), 300 - 4 - 50);

  // Proportional: sizing the window keeps the bar's share.
  sp.SetSplitterPos(148);  // half of 296
  SetWindowPos(sp, nullptr, 0, 0, 600, 200, SWP_NOZORDER | SWP_NOMOVE);
  // The bar's own 4 pixels don't take part in the share: half of 600 - 4 is 298, just as 148 was
  // half of 296.
  EXPECT_EQ(sp.GetSplitterPos(), 298);
  // In single pane mode the other pane is hidden and the bar takes no room, so the right pane
  // starts at 0.
  sp.SetSinglePaneMode(SPLIT_PANE_RIGHT);
  EXPECT_FALSE(IsWindowVisible(left));
  EXPECT_EQ(ChildRect(right).left, 0);
  // The window has to go before the C++ object does, because the window procedure still refers to
  // the object.
  sp.DestroyWindow();
}

// ---------------------------------------------------------------- command bar and CUpdateUI

constexpr UINT kCmdSave = 301, kCmdOpen = 302;

// The message map goes through CUpdateUI first, which sets the state of menu items as a popup
// opens; commands it leaves unhandled then reach OnCommand. The update map ties each command to
// both places, so one UIEnable covers the menu and the toolbar.
class Frame : public ATL::CWindowImpl<Frame>, public WTL::CUpdateUI<Frame> {
 public:
  DECLARE_WND_CLASS_EX(u"KelTestUpdateFrame", 0, COLOR_WINDOW)
  BEGIN_UPDATE_UI_MAP(Frame)
    UPDATE_ELEMENT(kCmdSave, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    UPDATE_ELEMENT(kCmdOpen, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
  END_UPDATE_UI_MAP()
  BEGIN_MSG_MAP(Frame)
    CHAIN_MSG_MAP(WTL::CUpdateUI<Frame>)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  END_MSG_MAP()
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
    // The low word holds the command id; the high word tells where the command came from and is
    // dropped, so menu and toolbar commands look the same here.
    commands.push_back(LOWORD(wParam));
    return 0;
  }
  std::vector<UINT> commands;
};

// Both frames keep their command bar in a band of a rebar: the popups still belong to
// the frame, which greys their items and receives the choice.
TEST(CommandBar, ShowsTheMenusTopLevelItemsAndOpensTheirPopupsForTheFrame) {
  for (const bool inReBar : {false, true}) {
    SCOPED_TRACE(inReBar ? "in a rebar band" : "a child of the frame");
    RecordingMenuService menus;
    Frame frame;
    RECT where{0, 0, 400, 300};
    ASSERT_NE(frame.Create(nullptr, where, u"frame", WS_OVERLAPPEDWINDOW), nullptr);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kCmdSave, u"&Save");
    AppendMenuW(file, MF_STRING, kCmdOpen, u"&Open");
    // With MF_POPUP the popup becomes part of the bar's menu, so destroying the bar at the end
    // also destroys both popups.
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), u"&View");

    HWND rebar = nullptr;
    if (inReBar) {
      rebar = CreateWindowExW(0, REBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN, 0, 0,
                              400, 30, frame, nullptr, nullptr, nullptr);
      ASSERT_NE(rebar, nullptr);
    }
    WTL::CCommandBarCtrl cb;
    ASSERT_NE(cb.Create(inReBar ? rebar : frame.m_hWnd), nullptr);
    ASSERT_TRUE(cb.AttachMenu(bar));
    if (inReBar) {
      // The band needs the finished window of the command bar, so it is inserted only after
      // Create.
      REBARBANDINFOW band = BandOf(1, cb, 200);
      ASSERT_TRUE(SendMessageW(rebar, RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band)));
    }
    // The command bar answers toolbar messages, so this second wrapper on the same window can
    // count its buttons and find their rectangles.
    WTL::CToolBarCtrl tb(cb);
    ASSERT_EQ(tb.GetButtonCount(), 2);
    char16_t text[32] = {};
    SendMessageW(cb, TB_GETBUTTONTEXTW, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"&File");

    // The toolbar showing the same commands, and a disabled command: the button and
    // the menu item grey together.
    HWND tools = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | CCS_NORESIZE, 0, 0, 200, 30, frame, nullptr,
                                 nullptr, nullptr);
    TBBUTTON b[] = {{0, kCmdSave, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1},
                    {1, kCmdOpen, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1}};
    SendMessageW(tools, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(b));
    // The toolbar has to be registered before the update. UIEnable only records the new state;
    // UIUpdateToolBar carries it to the registered toolbars, which is why both calls come before
    // the checks.
    frame.UIAddToolBar(tools);
    frame.UIEnable(kCmdSave, FALSE);
    frame.UIUpdateToolBar();
    EXPECT_FALSE(SendMessageW(tools, TB_ISBUTTONENABLED, kCmdSave, 0));
    EXPECT_TRUE(SendMessageW(tools, TB_ISBUTTONENABLED, kCmdOpen, 0));

    // The choice is laid down beforehand, as the click below opens the popup and doesn't return
    // until it has been answered.
    menus.Answer(kCmdOpen);
    RECT rc{};
    tb.GetItemRect(0, &rc);
    Click(cb, rc.left + 3, 5);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0].owner, frame.m_hWnd) << "the frame owns the popup";
    const auto* save = FindItem(menus.shown[0].items, kCmdSave);
    const auto* open = FindItem(menus.shown[0].items, kCmdOpen);
    // Both items must be found before their state is read; the ASSERT ends the test here if one is
    // a null pointer.
    ASSERT_TRUE(save && open);
    EXPECT_TRUE(save->grayed) << "greyed by CUpdateUI as the popup opened";
    EXPECT_FALSE(open->grayed);
    // The chosen command arrives through the message queue, so the queue must be emptied before
    // the frame's list is checked.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    ASSERT_EQ(frame.commands.size(), 1u);
    EXPECT_EQ(frame.commands[0], kCmdOpen) << "the chosen command reaches the frame";

    frame.UIEnable(kCmdSave, TRUE);
    frame.UIUpdateToolBar();
    EXPECT_TRUE(SendMessageW(tools, TB_ISBUTTONENABLED, kCmdSave, 0));
    // The popup's items are brought up to date each time it opens, so after UIEnable the second
    // showing has "Save" available again.
    Click(cb, rc.left + 3, 5);
    ASSERT_EQ(menus.shown.size(), 2u);
    EXPECT_FALSE(FindItem(menus.shown[1].items, kCmdSave)->grayed);

    // A modal dialog disables the frame: the bar then opens nothing.
    EnableWindow(frame, FALSE);
    // The popup is requested by message for button 0, without a click, so the refusal has to come
    // from the command bar itself.
    SendMessageW(cb, CBRM_OPENPOPUP, 0, TRUE);
    EXPECT_EQ(menus.shown.size(), 2u) << "no popup while the frame is disabled";
    EnableWindow(frame, TRUE);
    // The menu goes last, after the command bar that displays it and the frame that owns its
    // popups.
    cb.DestroyWindow();
    frame.DestroyWindow();
    DestroyMenu(bar);
  }
}

}  // namespace
}  // namespace kel::test
