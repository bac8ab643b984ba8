// The child edit of drop-down and simple combo boxes: it holds the text the user
// types, the combo box reports its changes and focus as its own, and the flat combo
// box and the search box work through it.
#include <gtest/gtest.h>

#include "kelmirshare/controls/input/FlatCombo.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

// Reads at most 127 characters. The tests call it for the combo box and for its edit alike, to
// check that both hold the same text.
std::u16string TextOf(HWND hwnd) {
  char16_t buf[128] = {};
  GetWindowTextW(hwnd, buf, 128);
  return buf;
}

// How many notifications with this code reached the parent since the recorder was last cleared.
size_t CountOf(const Recorder& rec, UINT code) { return rec.Of(WM_COMMAND, code).size(); }

TEST(ComboEdit, DropDownAndSimpleComboBoxesHaveAnEditDropDownListsNone) {
  Recorder rec;
  struct Case {
    DWORD kind;
    bool hasEdit;
  } cases[] = {{CBS_DROPDOWN, true}, {CBS_SIMPLE, true}, {CBS_DROPDOWNLIST, false}};
  for (const Case& c : cases) {
    HWND combo = rec.Create(WC_COMBOBOXW, c.kind | CBS_HASSTRINGS, 50, 150, 24);
    // The first child window, or null when there is none; this is how the tests reach the edit.
    HWND edit = GetWindow(combo, GW_CHILD);
    EXPECT_EQ(edit != nullptr, c.hasEdit) << c.kind;
    if (edit) {
      EXPECT_EQ(GetDlgCtrlID(edit), 1001);
      char16_t cls[16] = {};
      GetClassNameW(edit, cls, 16);
      EXPECT_EQ(std::u16string(cls), u"Edit");
    }
    // Every kind keeps the text it is given, with or without an edit to show it in.
    EXPECT_TRUE(SetWindowTextW(combo, u"Given")) << c.kind;
    EXPECT_EQ(TextOf(combo), u"Given") << c.kind;
    DestroyWindow(combo);
  }
}

TEST(ComboEdit, TypedTextIsTheComboTextAndIsReportedProgramTextIsNot) {
  Recorder rec;
  HWND combo = rec.Create(WC_COMBOBOXW, CBS_DROPDOWN | CBS_HASSTRINGS, 50, 150, 24);
  HWND edit = GetWindow(combo, GW_CHILD);
  ASSERT_NE(edit, nullptr);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Alpha"));
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Beta"));
  rec.Clear();

  // The characters go straight to the edit, as typing does. Each one gives an update and a change
  // notice, so two characters make two of both, and the caret ends up behind "xy" at position 2.
  SendMessageW(edit, WM_CHAR, u'x', 0);
  SendMessageW(edit, WM_CHAR, u'y', 0);
  EXPECT_EQ(TextOf(combo), u"xy");
  EXPECT_EQ(CountOf(rec, CBN_EDITUPDATE), 2u);
  EXPECT_EQ(CountOf(rec, CBN_EDITCHANGE), 2u);
  DWORD start = 0, end = 0;
  SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 2u);
  EXPECT_EQ(end, 2u);

  // The typed characters' notices are dropped here, so the zero counts at the end cover just the
  // selection and the text set by the program.
  rec.Clear();
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(TextOf(edit), u"Beta");
  EXPECT_EQ(TextOf(combo), u"Beta");
  SetWindowTextW(combo, u"Gamma");
  EXPECT_EQ(TextOf(edit), u"Gamma");
  // The start is in the low word and the end in the high word: characters 1 to 3, which the edit
  // must report as its own selection.
  SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(1, 3));
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 3u);
  EXPECT_EQ(CountOf(rec, CBN_EDITCHANGE), 0u) << "text the program sets is not reported";
  EXPECT_EQ(CountOf(rec, CBN_EDITUPDATE), 0u);
  DestroyWindow(combo);
}

TEST(ComboEdit, FocusGoesToTheEditAndArrowKeysThereWorkTheList) {
  Recorder rec;
  HWND combo = rec.Create(WC_COMBOBOXW, CBS_DROPDOWN | CBS_HASSTRINGS, 50, 150, 24);
  HWND edit = GetWindow(combo, GW_CHILD);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Alpha"));
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Beta"));
  rec.Clear();
  // The combo box passes the focus on to its edit, yet the parent hears of it once, as the combo
  // box's own CBN_SETFOCUS.
  SetFocus(combo);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(CountOf(rec, CBN_SETFOCUS), 1u);
  // Nothing is selected yet, so the first Down goes to entry 0 and the second to entry 1. Unlike
  // CB_SETCURSEL, each step by key is reported as CBN_SELCHANGE.
  SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(TextOf(edit), u"Alpha");
  SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(TextOf(edit), u"Beta");
  EXPECT_EQ(CountOf(rec, CBN_SELCHANGE), 2u);
  SendMessageW(edit, WM_KEYDOWN, 0x73 /* VK_F4 */, 0);
  EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  // In a dialog, Enter and Esc would otherwise press its default and cancel buttons while the user
  // only means to close the list.
  EXPECT_TRUE(SendMessageW(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS) << "an open list keeps Enter and Esc";
  SendMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  HWND other = rec.Create(WC_EDITW, 0, 51);
  // Focus leaving for a window outside the combo box is reported once as lost.
  SetFocus(other);
  EXPECT_EQ(CountOf(rec, CBN_KILLFOCUS), 1u);
  DestroyWindow(combo);
}

TEST(ComboEdit, EnterInTheFlatComboChoosesTheEntryTyped) {
  Recorder rec;
  kFlatCombo combo;
  ASSERT_TRUE(combo.SubclassWindow(rec.Create(WC_COMBOBOXW, CBS_DROPDOWN | CBS_HASSTRINGS, 77, 150, 24)));
  combo.AddString(u"Abc", 1);
  combo.AddString(u"Xyz", 2);
  HWND edit = GetWindow(combo, GW_CHILD);
  ASSERT_NE(edit, nullptr);
  // Setting the text selects nothing by itself, so the selection checked below can come only from
  // Enter.
  SetWindowTextW(edit, u"Xyz");
  rec.Clear();
  SendMessageW(edit, WM_CHAR, VK_RETURN, 0);
  // Posted messages are dispatched before the result is read, so that a choice carried out through
  // the queue is counted too.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_EQ(CountOf(rec, CBN_SELCHANGE), 1u);
  // The first Enter's CBN_SELCHANGE must go, or the zero expected below could not hold.
  rec.Clear();
  SetWindowTextW(edit, u"nothing");
  SendMessageW(edit, WM_CHAR, VK_RETURN, 0);
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(CountOf(rec, CBN_SELCHANGE), 0u) << "a text of no entry chooses nothing";
  DestroyWindow(combo);
}

}  // namespace
}  // namespace kel::test
