// The bars, the splitter and the date controls on screen: their widgets paint what
// the controls hold at the rectangles the controls answer, and pointer input reaches
// the procedures through the kernel's input route.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/qtui/Presenter.h"
#include "platform/win/Module.h"
#include "platform/wtl/AtlSplit.h"
#include "platform/wtl/BarWrappers.h"
#include "tests/controls/Recorder.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

// Qt events go first, since handling them can post window messages, which the loop then dispatches
// until the queue is empty. Tests call this after pointer input and before looking at its effects.
void Pump() {
  QApplication::processEvents();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Returns null when the window has no widget, so callers assert on the result. A window that is
// not exposed in time is recorded as a failure, but the widget is still returned.
QWidget* Shown(HWND hwnd) {
  QWidget* w = kel::qtui::WidgetOf(hwnd);
  if (w) {
    w->window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  }
  return w;
}

// A COLORREF keeps red in its low byte, unlike QRgb, so the colour is rebuilt from its components.
QColor Sys(int index) {
  COLORREF c = GetSysColor(index);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QPoint Centre(const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// Whether some pixel of the area differs from the colour.
bool Inked(const QImage& shot, const QRect& area, const QColor& background) {
  // QRect's bottom and right are inclusive, so <= covers exactly the area: QRect(4, 4, 100, 14)
  // gives rows 4 to 17. The area must lie inside the image, as a pixel outside it yields an
  // invalid colour that counts as different.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (shot.pixelColor(x, y) != background) return true;
  return false;
}

TEST(ToolBarOnScreen, ShowsTheStripsImagesAndAClickSendsTheCommand) {
  Recorder rec;
  ShowWindow(rec.hwnd(), SW_SHOW);
  WTL::CToolBarCtrl tb(rec.Create(TOOLBARCLASSNAMEW, TBSTYLE_FLAT | CCS_NORESIZE | CCS_NOPARENTALIGN, 59392, 300, 30));
  // The strip is 32 by 15 pixels, two images 16 wide side by side. Each pixel is alpha, red,
  // green, blue from the high byte down, so 0xFFFF8000 is the (255, 128, 0) expected below.
  std::vector<DWORD> pixels(static_cast<size_t>(32 * 15), 0xFFFF8000u);  // two orange images
  for (int y = 0; y < 15; ++y)
    for (int x = 16; x < 32; ++x) pixels[static_cast<size_t>(y * 32 + x)] = 0xFF0000FFu;  // the second blue
  HBITMAP strip = CreateBitmap(32, 15, 1, 32, pixels.data());
  tb.AddBitmap(2, strip);
  // The first field picks the image of the strip and the second is the command, so button 1 shows
  // the blue image and sends 202.
  TBBUTTON b[] = {{0, 201, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1}, {1, 202, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1}};
  tb.AddButtons(2, b);
  QWidget* w = Shown(tb);
  ASSERT_TRUE(w);
  RECT second{};
  tb.GetItemRect(1, &second);
  QImage shot = w->grab().toImage();
  EXPECT_EQ(shot.pixelColor(Centre(second)), QColor(0, 0, 255)) << "the second image of the strip";
  RECT first{};
  tb.GetItemRect(0, &first);
  EXPECT_EQ(shot.pixelColor(Centre(first)), QColor(255, 128, 0));

  // Client coordinates of the control serve directly as widget coordinates, so the rectangle the
  // toolbar answered is also where the click goes.
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, Centre(second));
  Pump();
  auto commands = rec.Of(WM_COMMAND, 0);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].item, 202);
  // The toolbar is destroyed before the strip it was given is deleted.
  DestroyWindow(tb);
  DeleteObject(strip);
}

TEST(ToolBarOnScreen, TheInsertMarkIsDrawnBesideItsButtonAndGoesWhenCleared) {
  Recorder rec;
  ShowWindow(rec.hwnd(), SW_SHOW);
  WTL::CToolBarCtrl tb(rec.Create(TOOLBARCLASSNAMEW, TBSTYLE_FLAT | CCS_NORESIZE | CCS_NOPARENTALIGN, 59392, 300, 30));
  TBBUTTON b[] = {{-1, 201, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1}, {-1, 202, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1}};
  tb.AddButtons(2, b);
  QWidget* w = Shown(tb);
  ASSERT_TRUE(w);
  RECT first{};
  tb.GetItemRect(0, &first);
  // The right side of a RECT is exclusive, so this is the last pixel column inside the first
  // button.
  const QPoint edge(first.right - 1, (first.top + first.bottom) / 2);
  const QColor ink = Sys(COLOR_WINDOWTEXT);
  // Without this check the match after setting the mark could come from something already drawn
  // there.
  ASSERT_NE(w->grab().toImage().pixelColor(edge), ink);
  TBINSERTMARK mark{0, TBIMHT_AFTER};
  SendMessageW(tb, TB_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark));
  Pump();
  QImage shot = w->grab().toImage();
  EXPECT_EQ(shot.pixelColor(edge), ink);
  // The mark straddles the boundary, with ink on the button's last column and on the one after it,
  // but not four pixels further in.
  EXPECT_EQ(shot.pixelColor(edge + QPoint(1, 0)), ink);
  EXPECT_NE(shot.pixelColor(edge + QPoint(-4, 0)), ink);
  // A null mark clears the one that was set.
  SendMessageW(tb, TB_SETINSERTMARK, 0, 0);
  Pump();
  EXPECT_NE(w->grab().toImage().pixelColor(edge), ink);
  DestroyWindow(tb);
}

TEST(StatusBarOnScreen, PartsAreFramedWhereSbGetRectPutsThem) {
  Recorder rec;
  ShowWindow(rec.hwnd(), SW_SHOW);
  WTL::CStatusBarCtrl sb(rec.Create(STATUSCLASSNAMEW, CCS_NOPARENTALIGN | CCS_NORESIZE, 59393, 300, 22));
  // These are right edges, and -1 extends the last part to the end of the bar: part 0 ends at 100
  // and part 1 takes the rest.
  int rights[] = {100, -1};
  sb.SetParts(2, rights);
  sb.SetText(1, u"Online");
  QWidget* w = Shown(sb);
  ASSERT_TRUE(w);
  QImage shot = w->grab().toImage();
  RECT r1{};
  sb.GetRect(1, &r1);
  EXPECT_EQ(shot.pixelColor(r1.left, r1.top + 5), Sys(COLOR_BTNSHADOW)) << "the sunken frame's left edge";
  // The area is inset from the part's edges so that the frame is not taken for text. The same
  // inset on the empty part 0 below must find nothing, which shows that it really misses the
  // frame.
  EXPECT_TRUE(Inked(shot, QRect(r1.left + 3, r1.top + 2, 40, r1.bottom - r1.top - 4), Sys(COLOR_3DFACE)))
      << "the part's text";
  RECT r0{};
  sb.GetRect(0, &r0);
  EXPECT_FALSE(Inked(shot, QRect(r0.left + 3, r0.top + 2, 40, r0.bottom - r0.top - 4), Sys(COLOR_3DFACE)))
      << "an empty part";
}

TEST(DatePickerOnScreen, ShowsTheTextTheOwnerGivesForACallbackField) {
  Recorder rec;
  ShowWindow(rec.hwnd(), SW_SHOW);
  std::u16string answer;
  // The lambda holds answer by reference, so assigning to it later changes what the next
  // notification returns. The text and its terminator must fit the fixed szDisplay buffer.
  rec.answers[DTN_FORMATW] = [&](NMHDR* h) {
    auto* f = reinterpret_cast<NMDATETIMEFORMATW*>(h);
    std::copy(answer.begin(), answer.end(), f->szDisplay);
    f->szDisplay[answer.size()] = 0;
    return LRESULT{0};
  };
  WTL::CDateTimePickerCtrl dt(rec.Create(DATETIMEPICK_CLASSW, 0, 100, 160, 22));
  // A run of X is a callback field, whose text the picker asks its owner for through DTN_FORMATW.
  dt.SetFormat(u"XX");
  QWidget* w = Shown(dt);
  ASSERT_TRUE(w);
  // Inset from the border and ending at x 103 of 160, so that the button at the right end stays
  // outside the area.
  QRect text(4, 4, 100, 14);
  EXPECT_FALSE(Inked(w->grab().toImage(), text, Sys(COLOR_WINDOW))) << "an empty field";
  answer = u"Tomorrow";
  dt.SetFormat(u"XX");  // sent again, as the picker does after every change, to repaint
  Pump();
  EXPECT_TRUE(Inked(w->grab().toImage(), text, Sys(COLOR_WINDOW)));
}

TEST(MonthCalendarOnScreen, TheSelectedDayIsHighlightedAndAClickPicksADay) {
  Recorder rec;
  ShowWindow(rec.hwnd(), SW_SHOW);
  WTL::CMonthCalendarCtrl cal(rec.Create(MONTHCAL_CLASSW, 0, 100, 180, 160));
  SYSTEMTIME sel{};
  kel::win::controls::FromDayNumber(kel::win::controls::DayNumber(2026, 3, 10), &sel);
  cal.SetCurSel(&sel);
  QWidget* w = Shown(cal);
  ASSERT_TRUE(w);
  kel::win::controls::MonthCalView view;
  // The view gives the day rectangles, so the test needs no layout arithmetic of its own.
  ASSERT_TRUE(kel::win::controls::GetMonthCalView(cal, &view));
  RECT tenth{}, twelfth{};
  for (const auto& d : view.months[0].days) {
    // A month's grid can also hold days of its neighbours with the same day number; inMonth keeps
    // those out.
    if (d.inMonth && d.st.wDay == 10) tenth = d.rc;
    if (d.inMonth && d.st.wDay == 12) twelfth = d.rc;
  }
  QImage shot = w->grab().toImage();
  // A point near the cell's corner shows its background and not the digits.
  EXPECT_EQ(shot.pixelColor(tenth.left + 2, tenth.top + 1), Sys(COLOR_HIGHLIGHT));
  EXPECT_EQ(shot.pixelColor(twelfth.left + 2, twelfth.top + 1), Sys(COLOR_WINDOW));
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, Centre(twelfth));
  Pump();
  // The recorder has listened from the start, so a count of one also shows that SetCurSel sent no
  // notification.
  EXPECT_EQ(rec.Of(WM_NOTIFY, MCN_SELECT).size(), 1u);
  cal.GetCurSel(&sel);
  EXPECT_EQ(sel.wDay, 12);
}

// The true argument makes the bar vertical, with the panes to its left and right.
class ScreenSplitter : public WTL::CSplitterWindowImpl<ScreenSplitter, true> {
 public:
  DECLARE_WND_CLASS_EX(u"KelScreenSplitter", CS_DBLCLKS, COLOR_WINDOW)
};

TEST(SplitterOnScreen, DraggingTheBarWithThePointerMovesBothPanes) {
  Recorder rec;
  ShowWindow(rec.hwnd(), SW_SHOW);
  ScreenSplitter sp;
  RECT where{0, 0, 300, 200};
  ASSERT_NE(sp.Create(rec.hwnd(), where, nullptr, WS_CHILD | WS_VISIBLE), nullptr);
  // The panes start with no size, as the splitter lays them out.
  HWND left = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, sp, nullptr, nullptr, nullptr);
  HWND right = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, sp, nullptr, nullptr, nullptr);
  sp.SetSplitterPanes(left, right);
  // Without an argument this takes the client area, which the splitter needs before a position can
  // be applied.
  sp.SetSplitterRect();
  sp.SetSplitterPos(100);
  QWidget* w = Shown(sp);
  ASSERT_TRUE(w);
  QWidget* leftWidget = kel::qtui::WidgetOf(left);
  QWidget* rightWidget = kel::qtui::WidgetOf(right);
  ASSERT_TRUE(leftWidget && rightWidget);
  EXPECT_EQ(leftWidget->parentWidget(), w) << "the panes stay children of the splitter's widget";

  // The bar begins at 100, so the press takes hold of it one pixel in. That offset is kept through
  // the drag, which is why a pointer at 181 leaves the bar at 180.
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(101, 50));
  Pump();
  // The event carries the left button as held, which is what makes the move a drag.
  QMouseEvent move(QEvent::MouseMove, QPoint(181, 50), w->mapToGlobal(QPoint(181, 50)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  Pump();
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(181, 50));
  Pump();
  EXPECT_EQ(sp.GetSplitterPos(), 180);
  EXPECT_EQ(leftWidget->geometry().width(), 180);
  // The bar is four pixels wide: 180 + 4 = 184, and the right pane gets the remaining 300 - 184 =
  // 116.
  EXPECT_EQ(rightWidget->geometry().left(), 184);
  EXPECT_EQ(rightWidget->geometry().width(), 116);
  // The window must be gone before sp leaves scope, since its procedure works on that object.
  sp.DestroyWindow();
}

TEST(AnimationOnScreen, PlaysAGifFileInAMovie) {
  // The smallest GIF: one white pixel.
  static const unsigned char kGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                                       '!', 0xF9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  std::string path = std::string(std::getenv("KELMIR_ROOT") ? std::getenv("KELMIR_ROOT") : "/tmp") + "/one.gif";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(kGif, 1, sizeof kGif, f);
  // Closing flushes the bytes to disk before the control opens the file.
  std::fclose(f);

  Recorder rec;
  ShowWindow(rec.hwnd(), SW_SHOW);
  WTL::CAnimateCtrl an(rec.Create(ANIMATE_CLASSW, ACS_CENTER, 100, 40, 40));
  // Widening byte by byte is right only for an ASCII path.
  std::u16string wide(path.begin(), path.end());
  ASSERT_TRUE(an.Open(wide.c_str()));
  auto* label = dynamic_cast<QLabel*>(Shown(an));
  ASSERT_TRUE(label);
  ASSERT_TRUE(label->movie());
  EXPECT_TRUE(label->movie()->isValid());
  EXPECT_NE(label->movie()->state(), QMovie::Running) << "opened, not played";
  // As a UINT, -1 means the last frame for the end and endless repetition for the count.
  ASSERT_TRUE(an.Play(0, static_cast<UINT>(-1), static_cast<UINT>(-1)));
  EXPECT_EQ(label->movie()->state(), QMovie::Running);
  an.Stop();
  EXPECT_NE(label->movie()->state(), QMovie::Running);
}

// The animations of the resource library decode into as many frames as their users
// play, and the frames show movement: the progress dialog's animation (205) and the
// rebar logo's (131, whose users play frames 11 to 59).
TEST(AnimationOnScreen, TheLibrarysAnimationsHoldTheFramesTheirUsersPlay) {
  HMODULE res = LoadLibraryW(u"SarvineRes.dll");
  ASSERT_TRUE(res);
  struct Case {
    UINT id;
    const char* user;
    int frames;
  };
  for (const Case& c : {Case{205, "progress dialog", 8}, Case{131, "rebar logo", 60}}) {
    SCOPED_TRACE(c.user);
    Recorder rec;
    ShowWindow(rec.hwnd(), SW_SHOW);
    WTL::CAnimateCtrl an(rec.Create(ANIMATE_CLASSW, ACS_TRANSPARENT, 100, 40, 40));
    ASSERT_TRUE(an.Open(MAKEINTRESOURCEW(c.id), res));
    auto* label = dynamic_cast<QLabel*>(Shown(an));
    ASSERT_TRUE(label && label->movie());
    QMovie* movie = label->movie();
    ASSERT_TRUE(movie->isValid());
    // Frames count from zero, so playing up to frame 59 takes 60 of them.
    EXPECT_EQ(movie->frameCount(), c.frames);
    ASSERT_TRUE(movie->jumpToFrame(0));
    const QImage first = movie->currentImage();
    bool moves = false;
    // Stops at the first frame that differs from frame 0; one difference is enough to show
    // movement.
    for (int f = 1; f < c.frames && !moves; ++f) {
      ASSERT_TRUE(movie->jumpToFrame(f)) << f;
      moves = movie->currentImage() != first;
    }
    EXPECT_TRUE(moves);
    EXPECT_FALSE(first.isNull());
    // Only the logo is held to transparency; for 205 the second operand is already true.
    EXPECT_TRUE(first.hasAlphaChannel() || c.id != 131) << "the logo's ground is transparent";
    // Each round has its own control and recorder, and the control goes before its parent.
    an.DestroyWindow();
  }
}

}  // namespace
}  // namespace kel::test
