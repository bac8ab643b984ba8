// Functions that treat groups of dialog controls at once: enabling, showing,
// checking, making read-only (and editable again), focusing the first empty edit and
// reading texts, over real controls of a window.
#include <gtest/gtest.h>

#include "kelmirshare/controls/Validators.h"
#include "platform/win/Dialog.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

bool ReadOnly(HWND edit) { return (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) != 0; }

TEST(DlgControls, GroupsOfControlsAreEnabledShownAndChecked) {
  Recorder rec;
  HWND a = rec.Create(WC_BUTTONW, BS_AUTOCHECKBOX, 11);
  HWND b = rec.Create(WC_BUTTONW, BS_AUTOCHECKBOX, 12);
  HWND c = rec.Create(WC_BUTTONW, BS_AUTOCHECKBOX, 13);
  EnableWindows(false, a, b, static_cast<HWND>(nullptr), c);
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_FALSE(IsWindowEnabled(b));
  EXPECT_TRUE(IsWindowEnabled(c)) << "the list ends at the null handle";
  ShowWindows(false, a, c, static_cast<HWND>(nullptr));
  // The style bit is read instead of calling IsWindowVisible, which also asks whether the parents
  // are visible and would mix their state into the answer.
  EXPECT_FALSE(GetWindowLongW(a, GWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(GetWindowLongW(b, GWL_STYLE) & WS_VISIBLE);
  ShowWindows(true, a, static_cast<HWND>(nullptr));
  EXPECT_TRUE(GetWindowLongW(a, GWL_STYLE) & WS_VISIBLE);
  // The id list ends at 0 as the handle lists end at null, so 12 behind it is not reached and
  // stays unchecked.
  CheckDlgButtons(rec.hwnd(), BST_CHECKED, 11, 13, 0, 12);
  EXPECT_EQ(IsDlgButtonChecked(rec.hwnd(), 11), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(rec.hwnd(), 12), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(IsDlgButtonChecked(rec.hwnd(), 13), static_cast<UINT>(BST_CHECKED));
}

TEST(DlgControls, NotEditableMakesEditsReadOnlyAndDisablesTheRestAndEditableUndoesIt) {
  Recorder rec;
  HWND edit = rec.Create(WC_EDITW, WS_TABSTOP, 21);
  HWND button = rec.Create(WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON, 22);
  HWND combo = rec.Create(WC_COMBOBOXW, WS_TABSTOP | CBS_DROPDOWNLIST, 23);
  // Made without WS_TABSTOP, which the other three have; that style decides what
  // SetDlgItemEditable touches.
  HWND label = rec.Create(WC_STATICW, 0, 24);
  SetDlgItemEditable(rec.hwnd(), false);
  EXPECT_TRUE(ReadOnly(edit));
  EXPECT_TRUE(IsWindowEnabled(edit)) << "an edit stays enabled, only read-only";
  EXPECT_FALSE(IsWindowEnabled(button));
  EXPECT_FALSE(IsWindowEnabled(combo));
  EXPECT_TRUE(IsWindowEnabled(label)) << "a control outside the tab order is left alone";
  // GetNextDlgTabItem passes over disabled controls, so a walk that relied on it alone would not
  // reach the button and the combo again. This call has to find them in spite of the state the
  // first one left.
  SetDlgItemEditable(rec.hwnd(), true);
  EXPECT_FALSE(ReadOnly(edit));
  EXPECT_TRUE(IsWindowEnabled(button)) << "disabled tab stops are found again";
  EXPECT_TRUE(IsWindowEnabled(combo));
}

TEST(DlgControls, TheFirstEmptyEditOfTheTabOrderGetsTheFocus) {
  Recorder rec;
  HWND filled = rec.Create(WC_EDITW, WS_TABSTOP, 31);
  // A button without text sits between the edits and must not be taken for an empty one; only
  // edits count.
  rec.Create(WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON, 32);
  HWND blank = rec.Create(WC_EDITW, WS_TABSTOP, 33);
  HWND empty = rec.Create(WC_EDITW, WS_TABSTOP, 34);
  SetWindowTextW(filled, u"Name");
  // Two blanks and an x are not empty, so the search goes on to the next edit. Once this one holds
  // nothing but blanks it wins, being ahead in the tab order.
  SetWindowTextW(blank, u"  x");
  EXPECT_EQ(SetFocusToFirstEmpty(rec.hwnd()), empty);
  EXPECT_EQ(GetFocus(), empty);
  SetWindowTextW(blank, u"   ");
  EXPECT_EQ(SetFocusToFirstEmpty(rec.hwnd()), blank) << "blanks only count as empty";
  SetWindowTextW(blank, u"x");
  SetWindowTextW(empty, u"y");
  EXPECT_EQ(SetFocusToFirstEmpty(rec.hwnd()), nullptr);
  EXPECT_EQ(GetDlgItemTextCStr(rec.hwnd(), 31), CString(u"Name"));
  EXPECT_EQ(GetWindowTextW(blank), CString(u"x"));
  // No control has the id 99; the result is an empty string, not an error.
  EXPECT_EQ(GetDlgItemTextCStr(rec.hwnd(), 99), CString());
}

}  // namespace
}  // namespace kel::test
