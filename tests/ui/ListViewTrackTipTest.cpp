// The list view's hover tip through the real input route: it shows after the
// initial delay with the owner's text for the cell, follows the pointer within one
// cell without asking again, moves on with the cell, and hides when the pointer
// leaves the list or rests on no row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <string>

#include "kelmirshare/controls/lists/ListViewTrackTip.h"
#include "platform/qtui/Presenter.h"
#include "platform/win/controls/ControlStore.h"

namespace {

// Hovers over a real list view by sending Qt mouse events to its widget, then reads the tip's
// state back and compares it. The owner window's procedure links the two: it hands its messages to
// the tip in g_tip and, when the tip asks for text, counts the request in g_asked and writes the
// cell's numbers. The tip's timers and requests arrive as messages, so each step pumps before it
// checks. g_tip has to point at the tip for as long as the owner window lives.
CListViewTrackTip* g_tip = nullptr;
int g_asked = 0;

// The owner: chains its messages to the track tip and answers the text requests.
LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  if (g_tip && g_tip->ProcessWindowMessage(h, m, wp, lp, result, 0)) return result;
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == TTN_GETDISPINFOW) {
    ++g_asked;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(lp);
    // Each index becomes one character by adding it to '0', so this holds for 0 to 9 only; item 1,
    // subitem 1 gives "cell 1,1".
    std::u16string text = u"cell " + std::u16string(1, static_cast<char16_t>(u'0' + g_tip->GetCurItem())) + u"," +
                          std::u16string(1, static_cast<char16_t>(u'0' + g_tip->GetCurSubItem()));
    std::copy(text.begin(), text.end(), info->szText);
    info->szText[text.size()] = 0;
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

void TrackTipPump() {
  MSG msg;
  // The null window takes messages for any window of this thread, and the loop ends when none is
  // queued instead of waiting.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

kel::win::controls::TipView View(CListViewTrackTip& tip) {
  kel::win::controls::TipView v;
  kel::win::controls::GetTipView(tip.GetCtrlTip().m_hWnd, &v);
  return v;
}

// Pumps until the tip shows (the show timer runs on the owner), at most two seconds.
bool WaitShown(CListViewTrackTip& tip) {
  // 400 rounds of 5 ms make the two seconds; the result is read afresh after the loop, so a tip
  // that shows in the last round counts.
  for (int i = 0; i < 400 && !View(tip).visible; ++i) {
    QTest::qWait(5);
    TrackTipPump();
  }
  return View(tip).visible;
}

void MoveTo(QWidget* w, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  TrackTipPump();
}

QPoint CellCentre(HWND lv, int item, int sub) {
  // The rectangle is input as well as output: left carries the part wanted and top the subitem's
  // index, and the message overwrites both.
  RECT r{LVIR_LABEL, sub, 0, 0};
  SendMessageW(lv, LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r));
  return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST(ListViewTrackTip, ShowsForTheRestingCellFollowsThePointerAndHidesOnLeaving) {
  // The static runs the registration once per process, because registering the same class name
  // again would fail.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &OwnerProc;
    wc.lpszClassName = u"KelTrackTipOwner";
    return RegisterClassExW(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  CListViewTrackTip tip;
  g_tip = &tip;
  g_asked = 0;
  HWND owner = CreateWindowExW(0, u"KelTrackTipOwner", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 360, 260,
                               nullptr, nullptr, nullptr, nullptr);
  HWND lv = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 300, 200, owner,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(5)), nullptr, nullptr);
  for (int c = 0; c < 2; ++c) {
    LVCOLUMNW col{};
    col.mask = LVCF_WIDTH;
    col.cx = 100;
    SendMessageW(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
  }
  for (int i = 0; i < 3; ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    it.pszText = const_cast<LPWSTR>(u"row");
    SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  tip.Attach(owner, lv);
  // Short enough to keep the test quick, yet the check made straight after the move must still
  // find the tip hidden.
  tip.GetCtrlTip().SetDelayTime(TTDT_INITIAL, 20);
  QWidget* w = kel::qtui::WidgetOf(lv);
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  EXPECT_FALSE(View(tip).visible) << "the tip starts hidden";

  const QPoint first = CellCentre(lv, 1, 1);
  MoveTo(w, first);
  EXPECT_FALSE(View(tip).visible) << "not before the initial delay";
  ASSERT_TRUE(WaitShown(tip));
  EXPECT_EQ(View(tip).text, u"cell 1,1");
  EXPECT_EQ(g_asked, 1);
  const QPoint screen = w->mapToGlobal(first);
  EXPECT_EQ(View(tip).pos.x, screen.x() + 12);
  EXPECT_EQ(View(tip).pos.y, screen.y() + 16);

  MoveTo(w, first + QPoint(3, 1));
  EXPECT_TRUE(View(tip).visible) << "no flicker within one cell";
  // The pointer moved 3 to the right, so the offset from the first position grows from 12 to 12 +
  // 3 = 15.
  EXPECT_EQ(View(tip).pos.x, screen.x() + 15);
  EXPECT_EQ(g_asked, 1);

  MoveTo(w, CellCentre(lv, 2, 0));
  EXPECT_FALSE(View(tip).visible) << "another cell hides the tip until the delay passes again";
  ASSERT_TRUE(WaitShown(tip));
  EXPECT_EQ(View(tip).text, u"cell 2,0");

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w, &leave);
  TrackTipPump();
  EXPECT_FALSE(View(tip).visible) << "leaving the list hides the tip";

  MoveTo(w, CellCentre(lv, 0, 0));
  ASSERT_TRUE(WaitShown(tip));
  // Inside the first column but near the bottom of the 200 high list, below its three rows.
  MoveTo(w, QPoint(50, 190));
  EXPECT_FALSE(View(tip).visible) << "no row under the pointer";

  // The owner goes first, while g_tip is still set, so the tip sees the closing messages; clearing
  // it afterwards leaves no pointer to a local that is about to end.
  DestroyWindow(owner);
  g_tip = nullptr;
}

}  // namespace
