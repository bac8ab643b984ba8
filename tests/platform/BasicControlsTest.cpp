// The simple system controls answer headless: state kept by the kernel, notifications
// to the parent, system classes that can be superclassed.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win/controls/BasicControls.h"

namespace {

// Filled by ParentProc in order of arrival. The tests compare the whole vector, so anything left
// from an earlier step would fail them.
std::vector<std::pair<int, int>> g_commands;  // (id, code)

// For a control's notification the low word of wParam is the control id and the high word the
// notification code. Recording does not consume the message: everything still goes on to
// DefWindowProcW.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) g_commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    // A function-local static runs the lambda at the first SetUp only. Registering the same class
    // name a second time in one process would fail, and the fixture is set up anew for each test.
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &ParentProc;
      wc.lpszClassName = u"KelControlsParent";
      return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    parent = CreateWindowExW(0, u"KelControlsParent", u"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
    // Cleared last, so that nothing sent while the parent was being created counts for the test.
    g_commands.clear();
  }
  // Destroying the parent destroys its children too, which is why the tests never destroy the
  // controls they make.
  void TearDown() override { DestroyWindow(parent); }
  // For a WS_CHILD window the menu argument carries the control id. The same number comes back in
  // WM_COMMAND, where ParentProc reads it. The fixed size of 100 by 20 decides which mouse
  // positions are inside the control.
  HWND Child(const char16_t* cls, DWORD style, int id, const char16_t* text = u"") {
    return CreateWindowExW(0, cls, text, WS_CHILD | style, 0, 0, 100, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  // Holds 63 characters and the terminator; a longer text would come back cut.
  std::u16string Text(HWND h) {
    char16_t buf[64] = {};
    GetWindowTextW(h, buf, 64);
    return buf;
  }
  HWND parent = nullptr;
};

// Clicks build on each other within a case. BS_AUTO3STATE goes 0, 1, 2 and back to 0, while an
// automatic radio button stays at 1 however often it is clicked. Even the kinds that keep their
// check at 0 send BN_CLICKED for each click.
TEST_F(Controls, ButtonsChangeTheirCheckByKindAndTellTheParent) {
  struct Case {
    DWORD kind;
    std::vector<LRESULT> checksAfterClicks;  // after one, two, three clicks
  };
  const std::vector<Case> cases{
      {BS_PUSHBUTTON, {0, 0, 0}},
      {BS_CHECKBOX, {0, 0, 0}},  // the parent decides
      {BS_AUTOCHECKBOX, {1, 0, 1}},
      {BS_AUTO3STATE, {1, 2, 0}},
      {BS_AUTORADIOBUTTON, {1, 1, 1}},
  };
  int id = 100;
  for (const Case& c : cases) {
    HWND b = Child(WC_BUTTONW, c.kind, ++id);
    // Removes the three entries of the case before, which carry another id.
    g_commands.clear();
    for (size_t i = 0; i < c.checksAfterClicks.size(); ++i) {
      SendMessageW(b, BM_CLICK, 0, 0);
      EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), c.checksAfterClicks[i]) << c.kind << " click " << i;
    }
    // The parentheses choose the count constructor: three equal pairs, one for each click.
    EXPECT_EQ(g_commands, (std::vector<std::pair<int, int>>(3, {id, BN_CLICKED}))) << c.kind;
  }
}

// WS_GROUP starts a group, so a and b form one and c begins the next. The last click is on b: it
// must clear a, which was checked first, and leave c alone although c was checked in between.
TEST_F(Controls, AnAutomaticRadioButtonClearsTheOthersOfItsGroup) {
  HWND a = Child(WC_BUTTONW, BS_AUTORADIOBUTTON | WS_GROUP, 1);
  HWND b = Child(WC_BUTTONW, BS_AUTORADIOBUTTON, 2);
  HWND c = Child(WC_BUTTONW, BS_AUTORADIOBUTTON | WS_GROUP, 3);  // the next group
  SendMessageW(a, BM_CLICK, 0, 0);
  SendMessageW(c, BM_CLICK, 0, 0);
  SendMessageW(b, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(Controls, AButtonClicksOnAReleaseInsideIt) {
  HWND b = Child(WC_BUTTONW, BS_AUTOCHECKBOX, 9);
  SendMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  // The button captures the mouse on the press. Without that, the release at x = 500, far outside
  // its width of 100, would not reach it and it would stay pushed.
  EXPECT_EQ(GetCapture(), b);
  EXPECT_TRUE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
  SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(500, 5));  // released outside: no click
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(GetCapture(), nullptr);
  SendMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Nothing was cleared since SetUp, so the single entry also proves that the release outside sent
  // no notification.
  EXPECT_EQ(g_commands, (std::vector<std::pair<int, int>>{{9, BN_CLICKED}}));
}

// The steps share one control and depend on their order; each starts from the text and selection
// the previous one left.
TEST_F(Controls, AnEditKeepsTextSelectionAndLimitAndTellsItsParent) {
  HWND e = Child(WC_EDITW, ES_AUTOHSCROLL, 7, u"hello");
  g_commands.clear();
  // The end of a selection is exclusive: 1 to 3 in "hello" covers "el", the two characters that
  // EM_REPLACESEL then exchanges. EM_GETSEL reports both ends through the pointers and also packed
  // in its result.
  SendMessageW(e, EM_SETSEL, 1, 3);
  DWORD a = 0, b = 0;
  EXPECT_EQ(SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b)), MAKELONG(1, 3));
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(1u, 3u));
  SendMessageW(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"EL"));
  EXPECT_EQ(Text(e), u"hELlo");
  // A replacement made by the program notifies the parent as well, EN_UPDATE before EN_CHANGE.
  EXPECT_EQ(g_commands, (std::vector<std::pair<int, int>>{{7, EN_UPDATE}, {7, EN_CHANGE}}));
  // An end of -1 means the end of the text, so this selects all five characters.
  SendMessageW(e, EM_SETSEL, 0, -1);
  SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(0u, 5u));
  // Puts the caret at the end. With everything still selected, the first typed character would
  // replace the whole text.
  SendMessageW(e, EM_SETSEL, 5, 5);
  // Five characters are there already, so a limit of 6 leaves room for just one more.
  SendMessageW(e, EM_LIMITTEXT, 6, 0);
  for (char16_t c : std::u16string(u"é€")) SendMessageW(e, WM_CHAR, c, 1);
  EXPECT_EQ(Text(e), u"hELloé");  // the limit cut the second character
  // 0x08 is the backspace character; it removes the é before the caret.
  SendMessageW(e, WM_CHAR, 0x08, 1);
  EXPECT_EQ(Text(e), u"hELlo");
  // Typing is now ignored, and the change shows in the window style too.
  SendMessageW(e, EM_SETREADONLY, TRUE, 0);
  SendMessageW(e, WM_CHAR, u'x', 1);
  EXPECT_EQ(Text(e), u"hELlo");
  EXPECT_TRUE(GetWindowLongW(e, GWL_STYLE) & ES_READONLY);
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 1);
  HWND m = Child(WC_EDITW, ES_MULTILINE, 8, u"one\r\ntwo\r\nthree");
  EXPECT_EQ(SendMessageW(m, EM_GETLINECOUNT, 0, 0), 3);
}

// Without a display the text is estimated at 7 pixels a character; lines are 16 high.
TEST_F(Controls, AnEditAnswersWhereACharacterIs) {
  HWND single = Child(WC_EDITW, ES_AUTOHSCROLL, 9, u"abc");
  HWND multi = Child(WC_EDITW, ES_MULTILINE, 10, u"ab\r\ncd");
  struct Case {
    HWND edit;
    WPARAM index;
    int x, y;
  };
  // A position is 1 + 7 * column across and 1 + 16 * line down. Index 2 of "abc" gives x = 15;
  // index 99 is taken as the end of the text, column 3, so x = 22. In "ab\r\ncd" the line break
  // counts as two characters, so index 4 is the "c" that starts the second line, at (1, 17).
  for (const Case& c : {Case{single, 0, 1, 1}, Case{single, 2, 15, 1}, Case{single, 99, 22, 1},
                        Case{multi, 1, 8, 1}, Case{multi, 4, 1, 17}, Case{multi, 5, 8, 17}}) {
    const LRESULT pos = SendMessageW(c.edit, EM_POSFROMCHAR, c.index, 0);
    // The two halves are signed 16-bit values, hence the cast to short before comparing.
    EXPECT_EQ(static_cast<short>(LOWORD(pos)), c.x) << c.index;
    EXPECT_EQ(static_cast<short>(HIWORD(pos)), c.y) << c.index;
  }
}

// One bar runs through all steps, so each row relies on the position, range and step size set by
// the rows above it.
TEST_F(Controls, AProgressBarKeepsItsPositionInsideItsRange) {
  HWND p = Child(PROGRESS_CLASSW, 0, 5);
  struct Step {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
    int posAfter;
  };
  // The setters answer with the former value: the first PBM_SETRANGE returns the initial range 0
  // to 100. Position 80 is cut to 50, the new upper limit, and -45 then gives 5. With step 20,
  // going on from 45 would reach 65, which is 15 past the limit, so the bar continues at 15.
  // PBM_GETRANGE with TRUE asks for the lower limit.
  const std::vector<Step> steps{
      {PBM_SETPOS, 30, 0, 0, 30},
      {PBM_SETRANGE, 0, MAKELPARAM(0, 50), MAKELRESULT(0, 100), 30},
      {PBM_SETPOS, 80, 0, 30, 50},
      {PBM_DELTAPOS, static_cast<WPARAM>(-45), 0, 50, 5},
      {PBM_SETSTEP, 20, 0, 10, 5},
      {PBM_STEPIT, 0, 0, 5, 25},
      {PBM_STEPIT, 0, 0, 25, 45},
      {PBM_STEPIT, 0, 0, 45, 15},  // past the end it starts again
      {PBM_SETRANGE32, 10, 20, MAKELRESULT(0, 50), 15},
      {PBM_GETRANGE, TRUE, 0, 10, 15},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(SendMessageW(p, s.msg, s.wParam, s.lParam), s.result) << s.msg;
    EXPECT_EQ(SendMessageW(p, PBM_GETPOS, 0, 0), s.posAfter) << s.msg;
  }
}

// Looks up the system edit procedure on each call and hands it all messages. Only a typed a to z
// is changed first: u'a' is 97, and 97 - 32 = 65 is u'A'.
LRESULT CALLBACK UpperEdit(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDCLASSEXW base{};
  base.cbSize = sizeof base;
  GetClassInfoExW(nullptr, WC_EDITW, &base);
  if (msg == WM_CHAR && wParam >= u'a' && wParam <= u'z') wParam -= 32;
  return CallWindowProcW(base.lpfnWndProc, hwnd, msg, wParam, lParam);
}

// Starts from the system class's own data, so settings such as its extra window bytes stay as the
// original procedure expects them. Only the procedure and the name are replaced.
TEST_F(Controls, TheSystemClassesCanBeSuperclassed) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExW(nullptr, WC_EDITW, &wc));
  wc.lpfnWndProc = &UpperEdit;
  wc.lpszClassName = u"KelUpperEdit";
  // The class outlives the test, so a repeated run in the same process finds it registered
  // already.
  ASSERT_TRUE(RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
  HWND e = Child(u"KelUpperEdit", 0, 4);
  SendMessageW(e, WM_CHAR, u'a', 1);
  // EM_REPLACESEL is not WM_CHAR, so UpperEdit passes the "b" on unchanged and only the typed "a"
  // becomes a capital.
  SendMessageW(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"b"));
  EXPECT_EQ(Text(e), u"Ab");
}

}  // namespace
