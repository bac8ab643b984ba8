// In-place completion over a plain text window that answers the edit messages the
// control uses (the edit control itself belongs to another layer).
#include <gtest/gtest.h>

#include <map>

#include "kelmirshare/controls/input/AutoComplEdit.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

// Start and end of the selection for each window. A window not seen before gets {0, 0} on first
// access.
std::map<HWND, std::pair<DWORD, DWORD>> g_sel;

// EM_SETSEL stores what it is given without clamping it to the text. WM_SETTEXT puts the selection
// back to the start, so the control has to set the caret again after it writes a completion.
LRESULT CALLBACK TestEditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case EM_GETSEL:
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = g_sel[h].first;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = g_sel[h].second;
      return MAKELONG(g_sel[h].first, g_sel[h].second);
    case EM_SETSEL: g_sel[h] = {static_cast<DWORD>(wParam), static_cast<DWORD>(lParam)}; return 0;
    case WM_SETTEXT: g_sel[h] = {0, 0}; return DefWindowProcW(h, msg, wParam, lParam);
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

struct AutoCompl : ::testing::Test {
  Recorder rec;
  HWND edit = nullptr;
  CAutoComplEdit ac;
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = TestEditProc;
    wc.lpszClassName = u"KelTestEdit";
    RegisterClassExW(&wc);
    // The id 30 is the one Type puts into its EN_UPDATE message.
    edit = rec.Create(u"KelTestEdit", 0, 30);
    ASSERT_TRUE(ac.SubclassWindow(edit));
  }
  std::u16string Text() {
    WCHAR buf[256] = {};
    GetWindowTextW(edit, buf, 256);
    return buf;
  }
  // The user types: the selection is replaced, the caret ends behind the typed text
  // and the owner reflects EN_UPDATE.
  void Type(const std::u16string& typed) {
    std::u16string t = Text();
    // A copy of the selection, taken before it is overwritten below. With "Al" and {2, 2}, typing
    // "ic" gives "Alic" and the caret 4.
    auto [a, b] = g_sel[edit];
    t = t.substr(0, a) + typed + t.substr(std::min<size_t>(b, t.size()));
    // Calling the default procedure directly goes round both the control and TestEditProc, so the
    // control first learns of the new text from the EN_UPDATE below.
    DefWindowProcW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
    DWORD caret = static_cast<DWORD>(a + typed.size());
    g_sel[edit] = {caret, caret};
    SendMessageW(edit, OCM_COMMAND, MAKEWPARAM(30, EN_UPDATE), reinterpret_cast<LPARAM>(edit));
  }
  void Key(WPARAM vk) { SendMessageW(edit, WM_KEYDOWN, vk, 0); }
};

TEST_F(AutoCompl, CompletesOnlyAUniquePrefix) {
  ac.AddPattern(u"Alice", 1);
  ac.AddPattern(u"Alina", 2);
  Type(u"Al");
  EXPECT_EQ(Text(), u"Al");
  Type(u"ic");
  // "Al" fits both names and stays as typed; "Alic" fits only Alice. The result has 7 characters,
  // of which the 4 typed ones stay unselected.
  EXPECT_EQ(Text(), u"Alice; ");
  EXPECT_EQ(g_sel[edit], (std::pair<DWORD, DWORD>{4, 7})) << "the completed rest and the delimiter are selected";
}

TEST_F(AutoCompl, PutsABlankAfterTheDelimiterAndKeepsTheCaretBehindTheTypedText) {
  ac.AddPattern(u"Alice", 1);
  // The inserted blank moves the caret from 6 to 7, and the completed text is 12 characters long,
  // which gives the selection {7, 12}.
  Type(u"Bob;Al");
  EXPECT_EQ(Text(), u"Bob; Alice; ");
  EXPECT_EQ(g_sel[edit], (std::pair<DWORD, DWORD>{7, 12}));
}

TEST_F(AutoCompl, DeletingSuppressesCompletionUntilAnotherKey) {
  ac.AddPattern(u"Alice", 1);
  Key(VK_BACK);
  Type(u"Al");
  EXPECT_EQ(Text(), u"Al");
  // Any key other than a deleting one would do here; it ends the suppression that VK_BACK began.
  Key(u'I');
  Type(u"i");
  EXPECT_EQ(Text(), u"Alice; ");
}

TEST_F(AutoCompl, ItemsAndTextByIds) {
  ac.AddPattern(u"alice", 7);
  ac.AddPattern(u"Alice", 9);
  // The comma separates entries just as the semicolon does, and blanks around an entry are
  // dropped, so ", ;" leaves one empty entry.
  SetWindowTextW(edit, u"Alice;Free Name, ;x");
  std::vector<int> ids;
  std::list<CString> others;
  ac.GetItems(ids, others);
  EXPECT_EQ(ids, std::vector<int>{7}) << "the first pattern with the whole text, ignoring case";
  EXPECT_EQ(others, (std::list<CString>{u"Free Name", u"", u"x"}));
  EXPECT_TRUE(ac.IsSelect(7));
  EXPECT_FALSE(ac.IsSelect(9));

  // Id 99 belongs to no pattern and is left out without leaving a delimiter behind. Empty texts
  // are skipped in the same way.
  ac.SetText(std::vector<int>{7, 99}, CString(u"x"));
  EXPECT_EQ(Text(), u"alice; x");
  ac.SetText(std::vector<int>{99}, std::list<CString>{u"", u"y"});
  EXPECT_EQ(Text(), u"y");
  ac.SetText(9);
  EXPECT_EQ(Text(), u"Alice");
  EXPECT_EQ(CAutoComplEdit::GetText(std::list<CString>{u"a", u"", u"b"}), CString(u"a; b"));
}

}  // namespace
}  // namespace kel::test
