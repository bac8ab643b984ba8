// The colour combo box, the keyed resource lists and the theme combo box over real
// combo boxes; themes come from a fresh database.
#include <gtest/gtest.h>

#include "kelmirshare/controls/input/ColorCombo.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/controls/Recorder.h"
#include "tests/controls/ScopedStrings.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// An owner-drawn list keeps its entry texts only with CBS_HASSTRINGS, which the tests need to read
// names back through GetLBText. Each test assigns the bare handle to its own CColorComboBox, and
// the counts checked straight afterwards show that this assignment also fills the list.
struct ColorComboFixture : ::testing::Test {
  Recorder rec;
  HWND combo = nullptr;
  void SetUp() override { combo = rec.Create(WC_COMBOBOXW, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS); }
  void TearDown() override { DestroyWindow(combo); }
};

TEST_F(ColorComboFixture, TheDefaultEntryHeadsTheColours) {
  CColorComboBox box(true);
  box = combo;
  ASSERT_EQ(box.GetCount(), 17);
  // The default entry stands for no colour and reads as all bits set. RGB() leaves the top byte
  // zero, so no real colour can be mistaken for it.
  EXPECT_EQ(box.GetCurColor(), static_cast<COLORREF>(-1));
  EXPECT_TRUE(box.IsCurDefault());
  CString first;
  box.GetLBText(0, first);
  EXPECT_EQ(first, CStringResource(2156));

  EXPECT_TRUE(box.SelectColor(RGB(255, 0, 0)));
  EXPECT_EQ(box.GetCurSel(), 10) << "Red is entry 9, after the default entry";
  EXPECT_EQ(box.GetCurColor(), RGB(255, 0, 0));
  EXPECT_FALSE(box.IsCurDefault());
}

// Without the constructor argument the list holds the 16 colours alone, so every index is one
// lower than with the default entry, and the box starts on black.
TEST_F(ColorComboFixture, SelectingAColourFollowsTheTable) {
  CColorComboBox box;
  box = combo;
  ASSERT_EQ(box.GetCount(), 16);
  EXPECT_EQ(box.GetCurColor(), RGB(0, 0, 0));
  EXPECT_FALSE(box.IsCurDefault());

  EXPECT_TRUE(box.SelectColor(RGB(0, 255, 0)));
  CString name;
  box.GetLBText(box.GetCurSel(), name);
  EXPECT_EQ(name, CString(u"Green")) << "pure green never selects Lime";

  EXPECT_TRUE(box.SelectColor(RGB(147, 112, 219)));
  box.GetLBText(box.GetCurSel(), name);
  EXPECT_EQ(name, CString(u"Purple"));

  // A colour missing from the table gives false and leaves the selection alone. Purple, chosen
  // just before, is what proves it, so the order of these steps matters.
  EXPECT_FALSE(box.SelectColor(RGB(1, 2, 3)));
  box.GetLBText(box.GetCurSel(), name);
  EXPECT_EQ(name, CString(u"Purple")) << "an unknown colour keeps the selection";
}

// String ids that the fixture below fills with its own texts, so the expected entries depend on
// nothing else.
constexpr int kList = 64001;
constexpr int kSelectB = 64002;
constexpr int kSelectNone = 64003;
constexpr int kSelectFirst = 64004;

struct KeyedListFixture : ColorComboFixture {
  // The list text alternates a shown text and its key, line by line: entry 0 is "A" with key 10,
  // entry 1 is "B" with key 20. A selection string names a key (20), nothing (-1), or, with 0,
  // which is no key here, the first entry.
  ScopedStrings strings{{{kList, CString(u"A\n10\nB\n20")},
                         {kSelectB, CString(u"20")},
                         {kSelectNone, CString(u"-1")},
                         {kSelectFirst, CString(u"0")}}};
  MComboBox box;
  // Replaces the base SetUp without calling it, so only one combo box is made, this time without
  // owner drawing. The inherited TearDown still destroys it.
  void SetUp() override {
    combo = rec.Create(WC_COMBOBOXW, CBS_DROPDOWNLIST);
    box = MComboBox(combo);
  }
};

TEST_F(KeyedListFixture, EntriesAreSelectedAndReadByKey) {
  // Four lines make two entries. With "-1" as selection string nothing is selected, and the key
  // then reads as an empty string, not as "-1" or "0".
  ComboBoxReg_Init(combo, kList, kSelectNone);
  ASSERT_EQ(box.GetCount(), 2);
  EXPECT_EQ(box.GetCurSel(), -1);
  EXPECT_EQ(ComboBoxReg_GetCurSel(combo, kList), CString());

  // The argument is a key, not an index: 20 finds "B" at index 1.
  ComboBoxReg_SetCurSel(combo, kList, 20);
  CString text;
  box.GetLBText(box.GetCurSel(), text);
  EXPECT_EQ(text, CString(u"B"));
  EXPECT_EQ(ComboBoxReg_GetCurSel(combo, kList), CString(u"20"));
  // The search answers with the entry's index, or -1 when no entry has the key.
  EXPECT_EQ(ComboBoxReg_FindByKey(combo, 10, kList), 0);
  EXPECT_EQ(ComboBoxReg_FindByKey(combo, 30, kList), -1);
  EXPECT_EQ(ComboBoxReg_FindByKey(combo, CString(u"A"), kList), -1) << "a text is no key";

  ComboBoxReg_SetCurSel(combo, kList, 30);
  EXPECT_EQ(ComboBoxReg_GetCurSel(combo, kList), CString(u"20")) << "an unknown key keeps the selection";
}

TEST_F(KeyedListFixture, TheSelectionStringPicksTheFirstEntry) {
  ComboBoxReg_Init(combo, kList, kSelectFirst);
  EXPECT_EQ(ComboBoxReg_GetCurSel(combo, kList), CString(u"10"));
  // The list is emptied by hand, so the second Init starts from nothing whether or not it clears
  // old entries itself.
  box.ResetContent();
  ComboBoxReg_Init(combo, kList, kSelectB);
  EXPECT_EQ(ComboBoxReg_GetCurSel(combo, kList), CString(u"20"));
}

TEST_F(KeyedListFixture, APlainListTakesEveryLine) {
  // The same string read without pairing: "A", "10", "B" and "20" each become an entry, none
  // carries data, and the first is selected without a selection string.
  ComboBoxStrs_Init(combo, kList);
  EXPECT_EQ(box.GetCount(), 4);
  EXPECT_EQ(box.GetCurSel(), 0);
  EXPECT_EQ(box.GetItemData(3), 0u);
}

// Three themes in a new database, with the user logged in to the second. Beta being current, a
// test can tell "the current theme" from "the first entry" and from "the last entry".
struct ThemeComboFixture : ::testing::Test {
  std::string path = NewDatabaseFile("themecbo");
  MManagerEx man;
  Recorder rec;
  long a = 0, b = 0, c = 0;
  HWND combo = nullptr;
  // The order is fixed: the rows need the open database, and Login needs the id that adding Beta
  // returned.
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    kel::dao::Database& db = *man.GetDatabase()->GetDatabase();
    a = AddThemeRow(db, u"Alpha");
    b = AddThemeRow(db, u"Beta");
    c = AddThemeRow(db, u"Gamma");
    man.Login(b, false);
    combo = rec.Create(WC_COMBOBOXW, CBS_DROPDOWNLIST);
  }
  // The text of the selected entry, or an empty string when nothing is selected; without the check
  // GetLBText would be asked for index -1.
  CString Selected() {
    MComboBox box(combo);
    CString text;
    if (box.GetCurSel() >= 0) box.GetLBText(box.GetCurSel(), text);
    return text;
  }
};

TEST_F(ThemeComboFixture, TheCurrentThemeIsSelectedUnlessAnotherIsAsked) {
  MGroupComboBase<kFlatCombo> box(man);
  box = combo;
  // -1 asks for the current theme, Beta; a theme id, as in the second call, takes precedence over
  // it.
  box.Fill(-1);
  EXPECT_EQ(Selected(), CString(u"Beta"));
  // Each entry carries its theme's id as item data. FindByData turns an id into an index, and
  // reading the data at that index must give the id back.
  EXPECT_EQ(MComboBox(combo).GetItemData(box.FindByData(c)), static_cast<DWORD_PTR>(c));
  box.Fill(c);
  EXPECT_EQ(Selected(), CString(u"Gamma"));
  EXPECT_GE(box.FindByData(a), 0);
}

TEST_F(ThemeComboFixture, ASkippedCurrentThemeLeavesNothingSelected) {
  MGroupComboBase<kFlatCombo> box(man);
  box = combo;
  // The theme has to be skipped before Fill, which builds the list. As the current theme is then
  // missing, Fill(-1) selects nothing and does not fall back on another entry.
  box.SkipTheme(b);
  box.Fill(-1);
  EXPECT_EQ(box.FindByData(b), -1);
  EXPECT_GE(box.FindByData(a), 0);
  EXPECT_EQ(MComboBox(combo).GetCurSel(), -1);
}

TEST_F(ThemeComboFixture, CreatedInAToolbarItCoversTheButtonsPlace) {
  HWND toolbar = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 400, 26, rec.hwnd(),
                                   nullptr, nullptr, nullptr);
  ::SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  TBBUTTON button{};
  button.idCommand = 700;
  button.fsState = TBSTATE_ENABLED;
  ::SendMessageW(toolbar, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
  // Create is given the button's command id, 700, and uses that button's place in the toolbar.
  MGroupCombo box(man);
  HWND made = box.Create(toolbar, 700, CBS_DROPDOWNLIST);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(::GetParent(made), toolbar);
  RECT item{};
  ::SendMessageW(toolbar, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_GE(item.right - item.left, 30 * 7 - 1) << "the button became a wide separator";
  // Create has also filled the list and selected the current theme; no call of Fill was needed.
  EXPECT_EQ(MComboBox(made).GetCount(), 3);
  EXPECT_EQ(MComboBox(made).GetItemData(MComboBox(made).GetCurSel()), static_cast<DWORD_PTR>(b));
}

}  // namespace
}  // namespace kel::test
