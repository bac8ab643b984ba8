// The anchored control layout on a plain top-level window (client 200 x 100) with
// static children: distances kept per anchor, re-measured by SavePositions, and the
// minimum tracking size.
#include <gtest/gtest.h>

#include "kelmirshare/foundation/UILayout.h"
#include "platform/win/controls/BasicControls.h"

namespace {

class UILayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    RECT client{};
    GetClientRect(parent_, &client);
    ASSERT_EQ(client.right, 200);
    ASSERT_EQ(client.bottom, 100);
  }
  void TearDown() override { DestroyWindow(parent_); }
  HWND Child(int id, int x, int y, int w, int h) {
    return CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, x, y, w, h, parent_,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  RECT Place(int id) {
    RECT rc{};
    GetWindowRect(GetDlgItem(parent_, id), &rc);
    MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
  }
  HWND parent_ = nullptr;
};

TEST_F(UILayoutTest, EachCornerKeepsItsDistanceToItsAnchorPoint) {
  struct Case {
    int topLeft, bottomRight;
    RECT start;     // in the 200 x 100 client
    int cx, cy;     // new client size
    RECT expected;
  } cases[] = {
      // Top-left and bottom-right: all four margins kept, the control grows.
      {CUILayout::TOP_LEFT, CUILayout::BOTTOM_RIGHT, {10, 10, 190, 90}, 300, 160, {10, 10, 290, 150}},
      // Both corners bottom-right: size and distance to that corner kept.
      {CUILayout::BOTTOM_RIGHT, CUILayout::BOTTOM_RIGHT, {120, 70, 190, 90}, 301, 151, {221, 121, 291, 141}},
      // Both corners on the centre: stays centred, odd sizes round the centre down.
      {CUILayout::CENTER, CUILayout::CENTER, {80, 40, 120, 60}, 301, 151, {130, 65, 170, 85}},
      // Top-centre and bottom-centre: moves with the middle, grows downwards.
      {CUILayout::TOP_CENTER, CUILayout::BOTTOM_CENTER, {90, 5, 110, 95}, 240, 130, {110, 5, 130, 125}},
      // Middle-left to middle-right: stretches across, stays at mid height.
      {CUILayout::MIDDLE_LEFT, CUILayout::MIDDLE_RIGHT, {5, 45, 195, 55}, 100, 60, {5, 25, 95, 35}},
  };
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(id);
    ++id;
    HWND control = Child(id, c.start.left, c.start.top, c.start.right - c.start.left, c.start.bottom - c.start.top);
    CUILayout layout;
    layout.Initialize(parent_, 50, 40);
    ASSERT_TRUE(layout.AnchorControl(c.topLeft, c.bottomRight, id));
    EXPECT_EQ(layout.AdjustControls(c.cx, c.cy), 0);
    RECT r = Place(id);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    DestroyWindow(control);
  }
}

TEST_F(UILayoutTest, AMissingControlIsRefusedAndEndsAListOfIds) {
  Child(1, 0, 0, 10, 10);
  Child(3, 0, 0, 10, 10);
  CUILayout layout;
  layout.Initialize(parent_, 10, 10);
  EXPECT_FALSE(layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_LEFT, 2));
  EXPECT_FALSE(layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_LEFT, static_cast<HWND>(nullptr)));
  EXPECT_TRUE(layout.Controls().empty());
  // 1 is recorded, 2 is missing: 3 is never reached.
  EXPECT_FALSE(layout.AnchorControls(CUILayout::TOP_LEFT, CUILayout::BOTTOM_RIGHT, false, 1, 2, 3, -1));
  ASSERT_EQ(layout.Controls().size(), 1u);
  EXPECT_EQ(layout.Controls()[0].hWnd, GetDlgItem(parent_, 1));
  EXPECT_TRUE(layout.AnchorControls(CUILayout::TOP_LEFT, CUILayout::BOTTOM_RIGHT, false, 3, -1, 2));
  EXPECT_EQ(layout.Controls().size(), 2u);
}

TEST_F(UILayoutTest, SavePositionsTakesTheControlsAsTheyNowLie) {
  Child(7, 150, 70, 40, 20);
  CUILayout layout;
  layout.Initialize(parent_, 10, 10);
  ASSERT_TRUE(layout.AnchorControl(CUILayout::BOTTOM_RIGHT, CUILayout::BOTTOM_RIGHT, 7));
  // The window moves the control itself; without SavePositions the old distances win.
  MoveWindow(GetDlgItem(parent_, 7), 20, 20, 40, 20, FALSE);
  layout.AdjustControls(200, 100);
  EXPECT_EQ(Place(7).left, 150);
  MoveWindow(GetDlgItem(parent_, 7), 20, 20, 40, 20, FALSE);
  layout.SavePositions();
  layout.AdjustControls(260, 130);
  RECT r = Place(7);
  EXPECT_EQ(r.left, 80);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right - r.left, 40);
}

TEST_F(UILayoutTest, TheMinimumTrackingSizeIsTheGivenOneOrTheWindowSizeAtInitialize) {
  struct Case {
    int minW, minH, expectW, expectH;
  } cases[] = {{120, 80, 120, 80}, {0, 0, 200, 100}, {0, 90, 200, 100}, {150, 0, 200, 100}};
  for (const Case& c : cases) {
    CUILayout layout;
    layout.Initialize(parent_, c.minW, c.minH);
    // Later size changes do not move the minimum.
    MoveWindow(parent_, 0, 0, 400, 300, FALSE);
    MINMAXINFO info{};
    info.ptMinTrackSize = {1, 1};
    layout.HandleMinMax(&info);
    EXPECT_EQ(info.ptMinTrackSize.x, c.expectW);
    EXPECT_EQ(info.ptMinTrackSize.y, c.expectH);
    MoveWindow(parent_, 0, 0, 200, 100, FALSE);
  }
}

}  // namespace
