// Custom draw on screen in the list and tree views: a font the owner selects into the
// item's device context with CDRF_NEWFONT draws that item's label, in the owner's
// clrText; the next item is back in the control's own font.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <functional>

#include "platform/gdi/Gdi.h"
#include "platform/qtui/Presenter.h"
#include "platform/win/Window.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/ui/UiTestSupport.h"

namespace {

std::function<LRESULT(NMHDR*)> g_customDraw;

LRESULT CALLBACK FontParentProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == NM_CUSTOMDRAW && g_customDraw)
    return g_customDraw(reinterpret_cast<NMHDR*>(lp));
  return DefWindowProcW(h, m, wp, lp);
}

HWND MakeParent() {
  return CreateWindowExW(0, kel::test::WindowClass(u"KelCustomDrawFontParent", &FontParentProc), u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 320, 200,
                         nullptr, nullptr, nullptr, nullptr);
}

// The leftmost and rightmost columns with ink of the colour within the band of rows.
struct Ink {
  int left = -1, right = -1;
  int Width() const { return left < 0 ? 0 : right - left + 1; }
};
Ink InkIn(const QImage& img, int top, int bottom, const std::function<bool(QColor)>& is) {
  Ink ink;
  for (int y = std::max(0, top); y < std::min(bottom, img.height()); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (is(img.pixelColor(x, y))) {
        if (ink.left < 0 || x < ink.left) ink.left = x;
        ink.right = std::max(ink.right, x);
      }
  return ink;
}
bool Reddish(QColor c) { return c.red() > 150 && c.green() < 100 && c.blue() < 100; }
bool Dark(QColor c) { return qGray(c.rgb()) < 100; }

// Selects a big bold font for the first item and colours it red.
struct BigFirstItem {
  HFONT big;
  BigFirstItem() {
    LOGFONTW lf{};
    lf.lfHeight = -18;
    lf.lfWeight = 700;
    big = CreateFontIndirectW(&lf);
  }
  ~BigFirstItem() {
    g_customDraw = nullptr;
    DeleteObject(big);
  }
  LRESULT Answer(NMCUSTOMDRAW* cd, COLORREF* clrText, bool first) {
    if (cd->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->dwDrawStage == CDDS_ITEMPREPAINT && first) {
      SelectObject(cd->hdc, big);
      *clrText = RGB(220, 0, 0);
      return CDRF_NEWFONT;
    }
    return CDRF_DODEFAULT;
  }
};

TEST(CustomDrawFont, ListViewItemDrawsInTheOwnersFontAndColour) {
  BigFirstItem owner;
  g_customDraw = [&](NMHDR* hdr) -> LRESULT {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
    return owner.Answer(&cd->nmcd, &cd->clrText, cd->nmcd.dwItemSpec == 0);
  };
  HWND parent = MakeParent();
  HWND lv = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, 0, 0, 300,
                            150, parent, nullptr, nullptr, nullptr);
  LVCOLUMNW col{};
  col.mask = LVCF_WIDTH;
  col.cx = 280;
  SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  for (int i = 0; i < 2; ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    it.pszText = const_cast<LPWSTR>(u"Wide label");
    SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  QWidget* w = kel::qtui::WidgetOf(lv);
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  const QImage shot = w->grab().toImage();
  RECT r0{LVIR_BOUNDS, 0, 0, 0}, r1{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(lv, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r0));
  SendMessageW(lv, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r1));
  const Ink red = InkIn(shot, r0.top, r0.bottom, Reddish);
  const Ink plain = InkIn(shot, r1.top, r1.bottom, Dark);
  ASSERT_GT(plain.Width(), 0);
  EXPECT_GT(red.Width(), plain.Width() * 13 / 10) << "the first label in the big bold font, in red";
  EXPECT_EQ(InkIn(shot, r1.top, r1.bottom, Reddish).Width(), 0) << "the second is back to normal";
  DestroyWindow(parent);
}

// Two nodes labelled alike in a tree on screen, grabbed after the owner's custom draw
// (which learns the first node through *first): the red ink of each row and the dark
// ink of the second.
struct TwoNodesShot {
  Ink firstRed, secondRed, secondDark;
};
TwoNodesShot ShootTwoNodes(HTREEITEM* first) {
  TwoNodesShot out;
  HWND parent = MakeParent();
  HWND tv = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 150, parent, nullptr, nullptr,
                            nullptr);
  HTREEITEM nodes[2];
  for (HTREEITEM& n : nodes) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = const_cast<LPWSTR>(u"Wide label");
    n = reinterpret_cast<HTREEITEM>(SendMessageW(tv, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  }
  *first = nodes[0];
  QWidget* w = kel::qtui::WidgetOf(tv);
  EXPECT_TRUE(w && QTest::qWaitForWindowExposed(w->window()));
  if (w) {
    const QImage shot = w->grab().toImage();
    auto rowOf = [&](HTREEITEM n) {
      RECT r{};
      std::memcpy(&r, &n, sizeof n);
      SendMessageW(tv, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&r));
      return r;
    };
    const RECT r0 = rowOf(nodes[0]), r1 = rowOf(nodes[1]);
    out = {InkIn(shot, r0.top, r0.bottom, Reddish), InkIn(shot, r1.top, r1.bottom, Reddish),
           InkIn(shot, r1.top, r1.bottom, Dark)};
  }
  g_customDraw = nullptr;
  DestroyWindow(parent);
  return out;
}

TEST(CustomDrawFont, TreeViewNodeDrawsInTheOwnersFontAndColour) {
  BigFirstItem owner;
  HTREEITEM first = nullptr;
  g_customDraw = [&](NMHDR* hdr) -> LRESULT {
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(hdr);
    return owner.Answer(&cd->nmcd, &cd->clrText, reinterpret_cast<HTREEITEM>(cd->nmcd.dwItemSpec) == first);
  };
  const TwoNodesShot shot = ShootTwoNodes(&first);
  ASSERT_GT(shot.secondDark.Width(), 0);
  EXPECT_GT(shot.firstRed.Width(), shot.secondDark.Width() * 13 / 10);
  EXPECT_EQ(shot.secondRed.Width(), 0);
}

// An owner that answers CDRF_NEWFONT only to colour a node selects no font: the node
// keeps the control's font (the device context starts with it), as wide as the other.
TEST(CustomDrawFont, ANodeColouredWithoutAFontKeepsTheControlsFont) {
  HTREEITEM first = nullptr;
  g_customDraw = [&](NMHDR* hdr) -> LRESULT {
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(hdr);
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage != CDDS_ITEMPREPAINT || reinterpret_cast<HTREEITEM>(cd->nmcd.dwItemSpec) != first)
      return CDRF_DODEFAULT;
    cd->clrText = RGB(220, 0, 0);
    return CDRF_NEWFONT;
  };
  const TwoNodesShot shot = ShootTwoNodes(&first);
  ASSERT_GT(shot.secondDark.Width(), 0);
  EXPECT_NEAR(shot.firstRed.Width(), shot.secondDark.Width(), shot.secondDark.Width() / 10)
      << "the coloured label in the control's font";
}

}  // namespace
