// The flat combo box's completion and states, the dim edit and the toolbar's search
// box, over real combo box, edit and toolbar controls; notifications are reflected to
// the combo box as its owner would.
#include <gtest/gtest.h>

#include "kelmirshare/controls/input/FlatCombo.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

// Holds a subclassed drop-down combo box with three entries. Two of them begin with "Ab", so a
// test can tell that the first match is taken, and the data values 1 to 3 identify the chosen
// entry.
struct FlatFixture : ::testing::Test {
  Recorder rec;
  kFlatCombo combo;
  void SetUp() override {
    // The control id 77 is the one the tests put into the reflected notifications.
    ASSERT_TRUE(combo.SubclassWindow(rec.Create(WC_COMBOBOXW, CBS_DROPDOWN, 77, 150, 200)));
    combo.AddString(u"Abc", 1);
    combo.AddString(u"Abd", 2);
    combo.AddString(u"Xyz", 3);
  }
  void TearDown() override { DestroyWindow(combo); }
  // Plays one keystroke as the control would report it. The text and the selection are set first,
  // because the completion triggered by CBN_EDITUPDATE works from both.
  void Typed(const char16_t* text, int selStart, int selEnd) {
    SetWindowTextW(combo, text);
    combo.SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(selStart, selEnd));
    combo.SendMessage(OCM_COMMAND, MAKEWPARAM(77, CBN_EDITUPDATE), reinterpret_cast<LPARAM>(combo.m_hWnd));
  }
  CString Text() {
    char16_t buf[64] = {};
    GetWindowTextW(combo, buf, 64);
    return CString(buf);
  }
  std::pair<int, int> Sel() {
    DWORD a = 0, b = 0;
    combo.SendMessage(CB_GETEDITSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {static_cast<int>(a), static_cast<int>(b)};
  }
};

// Matching ignores case: "ab" with the caret at 2 becomes "Abc" with positions 2 to 3 selected, so
// the next key typed replaces the completed part.
TEST_F(FlatFixture, TypingCompletesTheFirstEntryThatBeginsWithTheText) {
  Typed(u"ab", 2, 2);
  EXPECT_EQ(Text(), CString(u"Abc"));
  EXPECT_EQ(Sel(), std::make_pair(2, 3)) << "the completed part is selected";
  EXPECT_EQ(combo.GetCurSelData(), 1);

  Typed(u"Ab", 1, 1);  // a character typed at the start of a longer text
  EXPECT_EQ(Text(), CString(u"Abc"));
  EXPECT_EQ(Sel(), std::make_pair(1, 1)) << "the selection stays where it was";

  Typed(u"zz", 2, 2);
  EXPECT_EQ(Text(), CString(u"zz")) << "no entry begins with it";
  EXPECT_EQ(Sel(), std::make_pair(2, 2));

  combo.EnableAutoCompletion(false);
  // The earlier steps left an entry selected. Clearing it makes the final -1 show that typing
  // chose nothing.
  combo.SetCurSel(-1);
  Typed(u"ab", 2, 2);
  EXPECT_EQ(Text(), CString(u"ab"));
  EXPECT_EQ(combo.GetCurSel(), -1);
}

TEST_F(FlatFixture, FocusRaisesTheFrameAndLosingItFlattensIt) {
  combo.SendMessage(OCM_COMMAND, MAKEWPARAM(77, CBN_SETFOCUS), reinterpret_cast<LPARAM>(combo.m_hWnd));
  EXPECT_EQ(combo.LastDrawn(), kFlatCombo::FC_RAISED);
  combo.SendMessage(OCM_COMMAND, MAKEWPARAM(77, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(combo.m_hWnd));
  EXPECT_EQ(combo.LastDrawn(), kFlatCombo::FC_NORMAL);
  // True means that the message is consumed and goes no further, which holds for WM_SYSCHAR but
  // not for an ordinary character.
  MSG sys{};
  sys.message = WM_SYSCHAR;
  EXPECT_TRUE(combo.PreTranslateMessage(&sys));
  sys.message = WM_CHAR;
  EXPECT_FALSE(combo.PreTranslateMessage(&sys));
}

// Moves the focus between two edits. Text keeps the hint away even after the focus has left, and
// only emptying the edit brings it back.
TEST(DimEdit, ShowsItsHintOnlyWhileEmptyAndUnfocused) {
  Recorder rec;
  HWND other = rec.Create(u"Edit", 0, 2);
  CDimEdit dim;
  ASSERT_TRUE(dim.SubclassWindow(rec.Create(u"Edit", 0, 1)));
  dim.SetDimText(CString(u"Search"));
  EXPECT_TRUE(dim.IsDimmed());
  SetFocus(dim);
  EXPECT_FALSE(dim.IsDimmed());
  SetWindowTextW(dim, u"kelmir");
  SetFocus(other);
  EXPECT_FALSE(dim.IsDimmed());
  SetFocus(dim);
  SetWindowTextW(dim, u"");
  SetFocus(other);
  EXPECT_TRUE(dim.IsDimmed());
}

TEST(FindBox, KeepsAHistoryOfSearchedTextsAndCoversItsButton) {
  Recorder rec;
  HWND toolbar = rec.Create(TOOLBARCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN, 3, 600, 30);
  // The second button carries command 900, the id given to the search box, and has index 1 in the
  // TB_GETITEMRECT call below.
  TBBUTTON b[] = {{0, 10, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1}, {0, 900, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1}};
  SendMessageW(toolbar, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(b));
  CQelFindCboToolbar find(900);
  ASSERT_NE(find.Create(toolbar), nullptr);
  EXPECT_EQ(GetDlgCtrlID(find), 900);
  find.PutToToolbar(toolbar, 900);
  RECT button{};
  SendMessageW(toolbar, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&button));
  EXPECT_EQ(button.right - button.left, 40 * 7) << "a separator 40 average characters wide";
  RECT box{}, bar{};
  GetWindowRect(find, &box);
  GetWindowRect(toolbar, &bar);
  // Both windows are measured in screen coordinates, so the bar's left edge is subtracted before
  // comparing with the button's rectangle.
  EXPECT_EQ(box.left - bar.left, button.left);
  EXPECT_EQ(box.right - box.left, button.right - button.left);

  SetWindowTextW(find, u"  report  ");
  // The text is trimmed before it is stored, which is why the same word without blanks adds no
  // second entry.
  EXPECT_EQ(find.GetToolSearchStr(true), CString(u"report"));
  SetWindowTextW(find, u"report");
  find.GetToolSearchStr(true);
  ASSERT_EQ(find.GetCount(), 1) << "added once";
  SetWindowTextW(find, u"notes");
  find.GetToolSearchStr(true);
  CString top;
  find.GetLBText(0, top);
  EXPECT_EQ(top, CString(u"notes")) << "new texts go to the top";
  // Entry 1 is the older "report", as "notes" was put in front of it.
  find.SetCurSel(1);
  EXPECT_EQ(find.GetToolSearchStr(false), CString(u"report")) << "a selected entry wins";
  DestroyWindow(find);
}

}  // namespace
}  // namespace kel::test
