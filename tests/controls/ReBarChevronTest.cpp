// The rebar's chevron: a band with RBBS_USECHEVRON narrower than its ideal width ends
// in a chevron, its toolbar keeps the buttons that fit whole left of it, and pressing
// the chevron (by mouse or RB_PUSHCHEVRON) tells the parent which band and where.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/controls/BarCtrls.h"
#include "platform/wtl/BarWrappers.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

using kel::win::controls::GetReBarView;
using kel::win::controls::ReBarBandView;

constexpr int kGrip = 10;     // the band's gripper
constexpr int kChevronW = 14;  // the chevron at the band's right end
constexpr int kButtonW = 30;   // five buttons: 150 wide in all
constexpr int kButtons = 5;
constexpr UINT kBandId = 61;
constexpr LPARAM kBandParam = 0x5150;

// A rebar of the given width whose only band holds a toolbar of five 30-pixel buttons
// (commands 101-105).
struct ChevronBar {
  Recorder rec;
  WTL::CReBarCtrl rebar;
  WTL::CToolBarCtrl toolbar;

  ChevronBar(int width, UINT style, UINT ideal) {
    rebar = rec.Create(REBARCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN, 59648, width, 40);
    toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN, 0, 0,
                              0, 0, rebar, nullptr, nullptr, nullptr);
    SendMessageW(toolbar, TB_SETBUTTONSIZE, 0, MAKELPARAM(kButtonW, 22));
    for (int i = 0; i < kButtons; ++i) {
      TBBUTTON b{};
      b.iBitmap = I_IMAGENONE;
      b.idCommand = 101 + i;
      b.fsState = TBSTATE_ENABLED;
      b.iString = -1;
      toolbar.AddButtons(1, &b);
    }
    REBARBANDINFOW band{};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_ID | RBBIM_CHILD | RBBIM_STYLE | RBBIM_CHILDSIZE | RBBIM_IDEALSIZE | RBBIM_LPARAM;
    band.fStyle = style;
    band.hwndChild = toolbar;
    band.cyMinChild = 22;
    band.cxIdeal = ideal;
    band.wID = kBandId;
    band.lParam = kBandParam;
    rebar.InsertBand(-1, &band);
  }
  RECT Chevron() const {
    std::vector<ReBarBandView> bands;
    EXPECT_TRUE(GetReBarView(rebar, &bands));
    return bands.empty() ? RECT{} : bands[0].chevron;
  }
  // The commands whose buttons lie whole inside the toolbar's width.
  std::vector<int> Shown() const {
    RECT client{};
    GetClientRect(toolbar, &client);
    std::vector<int> shown;
    for (int i = 0; i < kButtons; ++i) {
      RECT rc{};
      toolbar.GetItemRect(i, &rc);
      if (rc.right <= client.right) shown.push_back(101 + i);
    }
    return shown;
  }
};

std::vector<int> Commands(int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(101 + i);
  return out;
}

TEST(ReBarChevron, ShowsWhenTheBandIsNarrowerThanItsIdealWidthAndCutsTheToolbarToWholeButtons) {
  const int full = kButtons * kButtonW;
  struct Case {
    const char* what;
    int width;  // of the rebar (the band takes all of it)
    UINT style;
    UINT ideal;  // cxIdeal; 0: the toolbar's full width
    bool chevron;
    int childWidth;
    int shown;  // leading buttons left on view
  } cases[] = {
      {"wider than ideal", kGrip + full + 40, RBBS_USECHEVRON, 0, false, full + 40, 5},
      {"exactly ideal", kGrip + full, RBBS_USECHEVRON, 0, false, full, 5},
      // 149 pixels, less the chevron's 14: four buttons whole.
      {"one pixel short", kGrip + full - 1, RBBS_USECHEVRON, 0, true, 4 * kButtonW, 4},
      // 120 less 14 leaves 106: three buttons whole.
      {"one button short", kGrip + full - kButtonW, RBBS_USECHEVRON, 0, true, 3 * kButtonW, 3},
      {"half", kGrip + full / 2, RBBS_USECHEVRON, 0, true, 2 * kButtonW, 2},
      {"too narrow for any button", kGrip + kChevronW + kButtonW - 1, RBBS_USECHEVRON, 0, true, 0, 0},
      {"half, without the style: no chevron, the toolbar cut anywhere", kGrip + full / 2, 0, 0, false, full / 2, 2},
      {"an ideal width set by the band counts, not the toolbar's", kGrip + 100, RBBS_USECHEVRON, 101, true, 2 * kButtonW,
       2},
      {"a band within the ideal width it sets shows none", kGrip + 100, RBBS_USECHEVRON, 100, false, 100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChevronBar bar(c.width, c.style, c.ideal);
    const RECT chevron = bar.Chevron();
    EXPECT_EQ(chevron.right > chevron.left, c.chevron);
    if (c.chevron) {
      EXPECT_EQ(chevron.right, c.width) << "at the band's right end";
      EXPECT_EQ(chevron.right - chevron.left, kChevronW);
      EXPECT_GT(chevron.bottom, chevron.top);
    }
    RECT child{};
    GetClientRect(bar.toolbar, &child);
    EXPECT_EQ(child.right, c.childWidth);
    EXPECT_EQ(bar.Shown(), Commands(c.shown));
  }
}

TEST(ReBarChevron, PressingItTellsTheParentTheBandAndTheChevronsPlaceAndResizingMovesIt) {
  ChevronBar bar(kGrip + 75, RBBS_USECHEVRON, 0);
  std::vector<NMREBARCHEVRON> told;
  bool pushedWhileTold = false;
  bar.rec.answers[RBN_CHEVRONPUSHED] = [&](NMHDR* hdr) -> LRESULT {
    told.push_back(*reinterpret_cast<NMREBARCHEVRON*>(hdr));
    std::vector<ReBarBandView> bands;
    GetReBarView(bar.rebar, &bands);
    pushedWhileTold = !bands.empty() && bands[0].chevronPushed;
    return 0;
  };
  const RECT chevron = bar.Chevron();
  ASSERT_GT(chevron.right, chevron.left);
  const POINT mid{(chevron.left + chevron.right) / 2, (chevron.top + chevron.bottom) / 2};
  SendMessageW(bar.rebar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mid.x, mid.y));
  SendMessageW(bar.rebar, WM_LBUTTONUP, 0, MAKELPARAM(mid.x, mid.y));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].hdr.hwndFrom, static_cast<HWND>(bar.rebar));
  EXPECT_EQ(told[0].hdr.code, RBN_CHEVRONPUSHED);
  EXPECT_EQ(told[0].uBand, 0u);
  EXPECT_EQ(told[0].wID, kBandId);
  EXPECT_EQ(told[0].lParam, kBandParam);
  EXPECT_EQ(told[0].lParamNM, 0);
  EXPECT_TRUE(EqualRect(&told[0].rc, &chevron));
  EXPECT_TRUE(pushedWhileTold) << "the chevron shows pushed while the parent answers";
  std::vector<ReBarBandView> after;
  GetReBarView(bar.rebar, &after);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_FALSE(after[0].chevronPushed);

  // A click beside the chevron, on the band, is none.
  SendMessageW(bar.rebar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(chevron.left - 2, mid.y));
  SendMessageW(bar.rebar, WM_LBUTTONUP, 0, MAKELPARAM(chevron.left - 2, mid.y));
  EXPECT_EQ(told.size(), 1u);

  // The program's push carries its own value.
  SendMessageW(bar.rebar, RB_PUSHCHEVRON, 0, 77);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].lParamNM, 77);

  // Made wide enough, the band has no chevron to push; every button is back.
  MoveWindow(bar.rebar, 0, 0, kGrip + kButtons * kButtonW, 40, FALSE);
  RECT all{0, 0, kGrip + kButtons * kButtonW, 40};
  SendMessageW(bar.rebar, RB_SIZETORECT, 0, reinterpret_cast<LPARAM>(&all));
  const RECT none = bar.Chevron();
  EXPECT_EQ(none.right, none.left);
  EXPECT_EQ(bar.Shown(), Commands(kButtons));
  SendMessageW(bar.rebar, RB_PUSHCHEVRON, 0, 0);
  SendMessageW(bar.rebar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mid.x, mid.y));
  SendMessageW(bar.rebar, WM_LBUTTONUP, 0, MAKELPARAM(mid.x, mid.y));
  EXPECT_EQ(told.size(), 2u);
}

}  // namespace
}  // namespace kel::test
