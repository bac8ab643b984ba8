// Drop-down buttons on screen: real clicks on the button's widget reach the subclassed
// button through the window layer's input route; the menu comes from the recording
// menu service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "kelmirshare/controls/input/DropDownBtn.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "platform/gdi/Gdi.h"
#include "platform/qtui/Presenter.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/controls/Recorder.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

constexpr UINT kMenu = 319;  // a menu of the resource library with commands
// The id the button sends for an ordinary click, which lets the tests tell it from a command
// chosen in the menu.
constexpr int kButtonId = 77;

// A 120 x 24 button in a recording parent window. The parent notes the WM_COMMAND messages it
// gets, and the menu service notes each menu and gives the prepared answer instead of waiting for
// a user.
struct DropDownFixture : ::testing::Test {
  Recorder rec;
  RecordingMenuService menus;
  CDropDownBtn button{kMenu};
  HWND hwnd = nullptr;
  QWidget* widget = nullptr;
  UINT command = 0;

  void SetUp() override {
    ShowWindow(rec.hwnd(), SW_SHOW);
    hwnd = rec.Create(WC_BUTTONW, BS_PUSHBUTTON | WS_VISIBLE, kButtonId, 120, 24);
    ::SetWindowTextW(hwnd, u"Home");
    ASSERT_TRUE(button.SubclassWindow(hwnd));
    widget = kel::qtui::WidgetOf(hwnd);
    ASSERT_TRUE(widget);
    widget->window()->show();
    // Mouse events are sent to the widget, so its window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
    // Loads the same menu only to learn the id of its first item, so the tests need not name a
    // command. An id of 0 would be a separator, which cannot be chosen.
    CPopupMenu probe(kMenu);
    ASSERT_TRUE(probe.GetPopup());
    command = ::GetMenuItemID(probe.GetPopup(), 0);
    ASSERT_NE(command, 0u);
    // Drops what creating and subclassing the button sent to the parent.
    rec.Clear();
  }
  void TearDown() override { DestroyWindow(hwnd); }
  // The distance is counted from the right edge, where the arrow part lies: with a client width of
  // 120, 10 gives x = 110 and 20 gives x = 100. The pump afterwards delivers commands that were
  // posted rather than sent.
  void ClickAtFromRight(int fromRight) {
    RECT rc{};
    ::GetClientRect(hwnd, &rc);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(rc.right - fromRight, rc.bottom / 2));
    PumpUi();
  }
  std::vector<int> Commands() {
    std::vector<int> ids;
    for (const Event& e : rec.Of(WM_COMMAND, 0)) ids.push_back(e.item);
    return ids;
  }
};

TEST_F(DropDownFixture, AClickOnTheArrowPartPostsTheChosenCommand) {
  // Queued before the click, because the menu is shown and answered while the click is being
  // handled.
  menus.Answer(command);
  ClickAtFromRight(10);
  ASSERT_EQ(menus.shown.size(), 1u);
  RECT window{};
  ::GetWindowRect(hwnd, &window);
  EXPECT_EQ(menus.shown[0].pt.y, window.bottom + 1) << "below the button";
  EXPECT_EQ(Commands(), std::vector<int>{static_cast<int>(command)}) << "no button click";
}

TEST_F(DropDownFixture, ClosingTheMenuWithoutAChoicePostsNothing) {
  // No answer was queued, which the recording service treats as a menu closed without a choice.
  ClickAtFromRight(10);
  EXPECT_EQ(menus.shown.size(), 1u);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(DropDownFixture, AClickOnTheRestIsAnOrdinaryClick) {
  // x = 100 is just left of the separator at 102, so this also pins the border between the two
  // parts.
  ClickAtFromRight(20);
  EXPECT_TRUE(menus.shown.empty());
  EXPECT_EQ(Commands(), std::vector<int>{kButtonId});
}

TEST_F(DropDownFixture, TheButtonBecameOwnerDrawn) {
  // The button was created with BS_PUSHBUTTON; subclassing it in SetUp changed the type.
  EXPECT_EQ(::GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
}

// A memory bitmap to draw on and read back. The members are initialised in the order they are
// declared, each from those above it. The bitmap is made from the screen DC, since one made from a
// new memory DC would be monochrome; it is selected out again before it is deleted.
struct DrawnButton {
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 120, 24);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  ~DrawnButton() {
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
  }
};

TEST_F(DropDownFixture, TheClassicDrawingShowsTheArrowInTheStatesColour) {
  DrawnButton pic;
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = kButtonId;
  item.hwndItem = hwnd;
  item.hDC = pic.dc;
  item.rcItem = RECT{0, 0, 120, 24};
  ASSERT_TRUE(button.DrawItem(&item));
  // The tip: separator at 118 - 16 = 102, x 110, y the middle of 2..22.
  EXPECT_EQ(::GetPixel(pic.dc, 110, 12), RGB(0, 0, 0));
  // The arrow narrows by one pixel on each side per row down to its tip: three rows above the tip
  // at (110, 12) it reaches three pixels to the left, to (107, 9).
  EXPECT_EQ(::GetPixel(pic.dc, 107, 9), static_cast<COLORREF>(::GetSysColor(COLOR_WINDOWTEXT))) << "the widest row";
  EXPECT_EQ(::GetPixel(pic.dc, 102, 10), static_cast<COLORREF>(::GetSysColor(COLOR_BTNSHADOW))) << "the separator";

  // Drawn over the first picture on the same bitmap, so the pixel has to be painted again in the
  // new colour.
  item.itemState = ODS_DISABLED;
  ASSERT_TRUE(button.DrawItem(&item));
  EXPECT_EQ(::GetPixel(pic.dc, 107, 9), static_cast<COLORREF>(::GetSysColor(COLOR_GRAYTEXT)));

  // Differs from the accepted item in hwndItem alone, so that is what the refusal rests on.
  DRAWITEMSTRUCT other = item;
  other.hwndItem = rec.hwnd();
  EXPECT_FALSE(button.DrawItem(&other)) << "another control is not drawn";
}

}  // namespace
}  // namespace kel::test
