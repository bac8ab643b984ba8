// A combo box on screen: its child edit in the field, and its open list: dropping
// shows the items below the combo, a click picks one (with the platform's
// notifications) and closes the list, and Escape closes it without a choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/qtui/Presenter.h"
#include "platform/win/Window.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// Shared with ParentProc, a plain callback without a context of its own. Each step clears it
// first, so that the expected list holds just the codes of that step.
std::vector<WORD> g_codes;

// Records the notifications of control 31, the ID both tests give their combo box, in the order
// they arrive, and still passes each message on.
LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND && LOWORD(wp) == 31) g_codes.push_back(HIWORD(wp));
  return DefWindowProcW(h, m, wp, lp);
}

// The open list is a top-level widget, not a child of the combo, so it is looked up by object
// name. A hidden list counts as closed, and null is the answer then.
QWidget* DropListOf() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("KelComboDropList") && w->isVisible()) return w;
  return nullptr;
}

TEST(ComboDropList, ShowsTheItemsBelowTheComboAndPicksWithAClick) {
  HWND parent = CreateWindowExW(0, kel::test::WindowClass(u"KelComboDropParent", &ParentProc), u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 30, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
  HWND combo = CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 150, 22, parent,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(31)), nullptr, nullptr);
  for (const char16_t* t : {u"Red", u"Green", u"Blue"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  QWidget* field = kel::qtui::WidgetOf(combo);
  ASSERT_TRUE(field);
  // The positions compared below are screen positions, so the window has to be on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(field->window()));
  EXPECT_FALSE(DropListOf());

  g_codes.clear();
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  QWidget* list = DropListOf();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->pos(), field->mapToGlobal(QPoint(0, field->height())));
  EXPECT_EQ(list->width(), 150);
  const int row = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  // Three rows and a frame of one pixel above and below them.
  EXPECT_EQ(list->height(), 3 * row + 2);

  // Skips the top frame pixel and two whole rows, then goes half a row down into the third. With
  // rows of 16 pixels that is y = 1 + 32 + 8 = 41, inside "Blue", index 2.
  QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(20, 1 + 2 * row + row / 2));
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_FALSE(DropListOf());
  // The order matters to parents: the choice is confirmed, the list closes, and the change of
  // selection is reported last.
  EXPECT_EQ(g_codes, (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));

  g_codes.clear();
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  list = DropListOf();
  ASSERT_TRUE(list);
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(DropListOf());
  EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2) << "no choice";
  // Escape sends neither CBN_SELENDOK nor CBN_SELCHANGE, and the selection stays at 2 from the
  // earlier click.
  EXPECT_EQ(g_codes, (std::vector<WORD>{CBN_DROPDOWN, CBN_CLOSEUP}));
  DestroyWindow(parent);
}

}  // namespace

namespace {

TEST(ComboEditOnScreen, TheChildEditLiesInTheFieldAndWhatIsTypedThereIsTheComboText) {
  g_codes.clear();
  HWND parent = CreateWindowExW(0, kel::test::WindowClass(u"KelComboEditParent", ParentProc), u"", WS_OVERLAPPEDWINDOW,
                                0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND combo = CreateWindowExW(0, WC_COMBOBOXW, nullptr, WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | CBS_HASSTRINGS, 10, 10,
                               150, 24, parent, reinterpret_cast<HMENU>(31), nullptr, nullptr);
  ShowWindow(parent, SW_SHOW);
  HWND edit = GetWindow(combo, GW_CHILD);
  ASSERT_NE(edit, nullptr);
  QWidget* field = kel::qtui::WidgetOf(edit);
  ASSERT_NE(field, nullptr);
  // Being the combo's child widget, the edit has its geometry in the combo's coordinates, which
  // the next check relies on.
  EXPECT_EQ(field->parentWidget(), kel::qtui::WidgetOf(combo));
  // The combo box is one line tall (22 pixels, whatever height it was made with): the
  // edit fills its field inside the frame, left of the arrow.
  EXPECT_EQ(field->geometry(), QRect(1, 1, 150 - 2 - 16, 20));
  // Focus given to the combo must end up in its edit, or typed keys would have nowhere to go.
  SetFocus(combo);
  EXPECT_EQ(GetFocus(), edit);
  QTest::keyClicks(field, QStringLiteral("notes"));
  MSG msg;
  // The typed keys arrive as queued messages; TranslateMessage turns them into characters, so the
  // text is complete only after this loop.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  char16_t buf[32] = {};
  // Read from the combo, not from the edit that was typed into.
  GetWindowTextW(combo, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"notes");
  // Searched for rather than compared as a list, since other codes may be recorded around the
  // typing.
  EXPECT_NE(std::find(g_codes.begin(), g_codes.end(), CBN_EDITCHANGE), g_codes.end());
  DestroyWindow(parent);
}

}  // namespace
