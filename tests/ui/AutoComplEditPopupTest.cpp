// The edit with a variants list: which variants show for the entry at the caret,
// taking one, the keys the list answers, and the owner-drawn list on screen.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include "kelmirshare/controls/input/AutoComplEditPopup.h"
#include "platform/gdi/Gdi.h"
#include "platform/qtui/Presenter.h"
#include "platform/win/controls/BasicControls.h"

namespace {

// A dialog-like parent that reflects commands and owner drawing to its controls.
LRESULT CALLBACK ReflectingProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // lp is the sending control's handle for control notifications and zero for menu commands, so
  // only the former go back to the control. This is how the subclassed edit gets to see its own
  // change notifications.
  if (m == WM_COMMAND && lp) return SendMessageW(reinterpret_cast<HWND>(lp), OCM_COMMAND, wp, lp);
  if (m == WM_DRAWITEM && lp)
    return SendMessageW(reinterpret_cast<DRAWITEMSTRUCT*>(lp)->hwndItem, OCM_DRAWITEM, wp, lp);
  return DefWindowProcW(h, m, wp, lp);
}

// The popup takes over a plain edit by subclassing it, so the tests drive the edit with ordinary
// messages and ask the popup for its state.
struct PopupEdit : ::testing::Test {
  HWND parent = nullptr;
  HWND edit = nullptr;
  CAutoComplEditPopup popup;

  void SetUp() override {
    // The static makes registration happen once per process; registering the same class name again
    // for the next test would fail.
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &ReflectingProc;
      wc.lpszClassName = u"KelReflectingParent";
      return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    parent = CreateWindowExW(0, u"KelReflectingParent", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 400, 300,
                             nullptr, nullptr, nullptr, nullptr);
    edit = CreateWindowExW(0, WC_EDITW, u"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 22, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
    ASSERT_TRUE(popup.SubclassWindow(edit));
  }
  // This destroys the child edit too, and it runs before the popup member is destructed, so the
  // subclass object outlives the window it is attached to.
  void TearDown() override { DestroyWindow(parent); }

  // Types at the end of the text.
  void Type(const char16_t* text) {
    int len = GetWindowTextLengthW(edit);
    // Equal start and end collapse the selection to a caret behind the last character, so the
    // replacement below inserts and overwrites nothing.
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(len), len);
    SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
  }
  void Clear() { SetWindowTextW(edit, u""); }
  std::u16string Text() {
    char16_t buf[256] = {};
    GetWindowTextW(edit, buf, 256);
    return std::u16string(buf);
  }
  // The list is searched among the parent's children, as a sibling of the edit, and by class name.
  // The result is null when no such child exists.
  HWND List() {
    for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
      char16_t cls[64] = {};
      GetClassNameW(h, cls, 64);
      if (std::u16string(cls) == u"KelmirAutoComplVariants") return h;
    }
    return nullptr;
  }
  // Reads the rows whether or not the list is visible, so callers assert IsVariantsVisible first.
  std::vector<std::u16string> Shown() {
    std::vector<std::u16string> rows;
    WTL::CListBox list(List());
    for (int i = 0; i < list.GetCount(); ++i) {
      CString t;
      list.GetText(i, t);
      rows.emplace_back(t.View());
    }
    return rows;
  }
  // Hands the key to the popup's pre-translate step without dispatching it; true means that the
  // popup consumed the key.
  bool Key(UINT vk) {
    MSG msg{edit, WM_KEYDOWN, vk, 0, 0, {}};
    return popup.PreTranslateMessageImpl(&msg) != FALSE;
  }
};

TEST_F(PopupEdit, OneToFiveMatchesShowSortedMoreShowNothing) {
  // Six of the seven begin with "a" when case is ignored, one more than the list will show; bob@x
  // does not match.
  for (const char16_t* v : {u"amy@x", u"ann@x", u"Abe@x", u"al@x", u"ada@x", u"avi@x", u"bob@x"}) popup.AddVariant(v);
  Type(u"a");
  EXPECT_FALSE(popup.IsVariantsVisible()) << "six variants match";
  Type(u"n");
  ASSERT_TRUE(popup.IsVariantsVisible());
  EXPECT_EQ(Shown(), std::vector<std::u16string>{u"ann@x"});

  Clear();
  popup.ClearVariants();
  for (const char16_t* v : {u"amy@x", u"ann@x", u"Abe@x", u"al@x", u"ada@x", u"bob@x"}) popup.AddVariant(v);
  // Only the entry after the delimiter counts, with its leading blank skipped, so "A" is matched
  // and finds five variants, which is still shown.
  Type(u"bob@x; A");
  ASSERT_TRUE(popup.IsVariantsVisible());
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"Abe@x", u"ada@x", u"al@x", u"amy@x", u"ann@x"}));
  EXPECT_TRUE(Key(VK_ESCAPE));
  EXPECT_FALSE(popup.IsVariantsVisible());
  EXPECT_FALSE(Key(VK_ESCAPE)) << "keys pass while the list is hidden";

  popup.Enable(false);
  // The entry becomes "An", which would match ann@x, so only the disabled state keeps the list
  // hidden.
  Type(u"n");
  EXPECT_FALSE(popup.IsVariantsVisible()) << "disabled";
}

TEST_F(PopupEdit, TheDisplayTextMatchesTooAndTakingInsertsTheValue) {
  // The first argument is the value put into the edit, the second the text shown in the list.
  popup.AddVariant(u"joe@x.org", u"Joe Black <joe@x.org>");
  popup.AddVariant(u"");  // ignored
  Type(u"Bob;black");
  EXPECT_FALSE(popup.IsVariantsVisible()) << "entries match at their start only";
  Clear();
  Type(u"Bob;joe B");
  ASSERT_TRUE(popup.IsVariantsVisible());
  EXPECT_EQ(Shown(), std::vector<std::u16string>{u"Joe Black <joe@x.org>"});
  EXPECT_TRUE(Key(VK_RETURN));
  EXPECT_EQ(Text(), u"Bob; joe@x.org; ") << "a blank after the delimiter, the value and the default delimiter";
  EXPECT_FALSE(popup.IsVariantsVisible());
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // The caret has to end behind the added delimiter, where the next entry begins.
  EXPECT_EQ(start, Text().size());

  // Here it is the other way round: the display text has a blank where "@" was typed, so only the
  // value can match.
  Type(u"JOE@");
  ASSERT_TRUE(popup.IsVariantsVisible()) << "the value matches, case ignored";
  EXPECT_TRUE(Key(VK_TAB));
  EXPECT_EQ(Text(), u"Bob; joe@x.org; joe@x.org; ");
}

TEST_F(PopupEdit, ArrowsAndPagesMoveTheSelectionRoundTheList) {
  for (const char16_t* v : {u"cat@x", u"cow@x", u"cub@x"}) popup.AddVariant(v);
  Type(u"c");
  ASSERT_TRUE(popup.IsVariantsVisible());
  WTL::CListBox list(List());
  EXPECT_EQ(list.GetCurSel(), 0);
  struct Step {
    UINT key;
    int sel;
  };
  // Each step starts from the selection the one before left. With three rows, Up from 0 wraps to 2
  // and Down from 2 wraps to 0, while the page keys go to the last and first row without wrapping.
  for (Step s : {Step{VK_UP, 2}, Step{VK_DOWN, 0}, Step{VK_NEXT, 2}, Step{VK_DOWN, 0}, Step{VK_PRIOR, 0}}) {
    // The key goes to the edit's window procedure here, not through PreTranslateMessageImpl as in
    // Key.
    SendMessageW(edit, WM_KEYDOWN, s.key, 0);
    EXPECT_EQ(list.GetCurSel(), s.sel) << "key " << s.key;
  }
  // The steps above end on row 0, so one Down selects row 1, cow@x, and Return takes it.
  SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(Text(), u"cow@x; ");

  // The list lies under the edit, inside its width.
  Type(u"c");
  RECT lr, er;
  GetWindowRect(List(), &lr);
  GetWindowRect(edit, &er);
  EXPECT_EQ(lr.top, er.bottom);
  EXPECT_LE(lr.right, er.right);
}

TEST_F(PopupEdit, TheListIsOwnerDrawnOnScreenWithTheSelectionHighlighted) {
  for (const char16_t* v : {u"dan@x", u"dot@x"}) popup.AddVariant(v);
  Type(u"d");
  ASSERT_TRUE(popup.IsVariantsVisible());
  QWidget* w = kel::qtui::WidgetOf(List());
  ASSERT_TRUE(w) << "the superclassed list box keeps the list box's widget";
  // The grab below is taken only once the window is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  QImage shot = w->grab().toImage();
  RECT first{}, second{};
  SendMessageW(List(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  SendMessageW(List(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
  COLORREF hl = GetSysColor(COLOR_HIGHLIGHT), bg = GetSysColor(COLOR_WINDOW);
  // A point two pixels in from the right edge and one below the top lies clear of these short
  // texts, so it shows the row's background. Row 0 is the selected one.
  EXPECT_EQ(shot.pixelColor(first.right - 2, first.top + 1).rgb(), QColor(GetRValue(hl), GetGValue(hl), GetBValue(hl)).rgb());
  EXPECT_EQ(shot.pixelColor(second.right - 2, second.top + 1).rgb(), QColor(GetRValue(bg), GetGValue(bg), GetBValue(bg)).rgb());
}

}  // namespace
