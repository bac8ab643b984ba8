// The background manager's calendar page on a real X server, as a user meets it after a
// restart on that page: the calendar view shows this month with today marked and the
// day's event, the month navigator beside it moves it, and the toolbar's view buttons
// clicked by mouse switch its view. (Restarted on the page, the view showed December
// 1899 and ignored the navigator; the buttons' clicks were reflected back to the
// toolbar by the view and never reached the page.)
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kelmirshare/controls/calendar/CalendarWnd.h"
#include "kelmirshare/controls/outlbar/OutlBarPages.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/win/controls/DateCtrls.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerPanes.h"
#include "quandel/ManagerProgram.h"
#include "quandel/QuandelBar.h"
#include "tests/xclient/ManagerFrameOnScreen.h"
#include "tests/xserver/XServer.h"

namespace {

using namespace kel::xtest;
using QelDataMan::MArticleEx;

constexpr UINT kCalendarView = 33904;

class ManagerCalendarOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    WriteAppLong(u"Initial", u"CheckNewVer", 0);
    FreeManagerFrameClass();
    ASSERT_TRUE(CreateManager());
  }
  void TearDown() override {
    CloseFrame();
    ReleaseManager();
    PumpOnce();
    ScreenTest::TearDown();
  }
  // The manager's frame as its start makes it (the placement aside): the shared
  // library's main window is the frame from its first message on.
  bool OpenFrame() {
    m_frame = std::make_unique<CManagerFrame>();
    KelmirShare::InitKelmirShareMainWnd(&m_frame->m_hWnd);
    if (!m_frame->CreateFrame()) return false;
    ::MoveWindow(m_frame->m_hWnd, 20, 20, 980, 700, TRUE);
    ::ShowWindow(m_frame->m_hWnd, SW_SHOWNORMAL);
    SetMessageFilter([this](MSG* msg) { return m_frame && m_frame->m_hWnd && m_frame->PreTranslateMessage(msg); });
    return Settled(m_frame->m_hWnd);
  }
  void CloseFrame() {
    if (m_frame) CloseManagerFrame(m_frame->m_hWnd);
    m_frame.reset();
    PumpOnce();
    FreeManagerFrameClass();
  }
  CManagerCalendarView* Calendar() {
    return dynamic_cast<CManagerCalendarView*>(m_frame->GetViewContainer().CurrentView());
  }
  // The month calendar the page shows.
  HWND PageMonth() {
    CQuandelBar* bar = m_frame->GetViewContainer().GetBar();
    auto* page = bar ? dynamic_cast<OutlBar2::CBarDlgBase*>(bar->Page()) : nullptr;
    return page ? ::GetDlgItem(page->m_hWnd, OutlBar2::CBarCalendarDlg::IDC_MONTH) : nullptr;
  }
  static long DayOf(const SYSTEMTIME& st) {
    SYSTEMTIME midnight = st;
    midnight.wHour = midnight.wMinute = midnight.wSecond = midnight.wMilliseconds = 0;
    return static_cast<long>(std::floor(static_cast<double>(CDateTime(midnight)) + 1e-8));
  }
  // A toolbar button of the frame clicked by mouse.
  void ClickToolbarButton(UINT command) {
    RECT r{};
    ::SendMessageW(m_frame->GetToolBar(), TB_GETRECT, command, reinterpret_cast<LPARAM>(&r));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(m_frame->GetToolBar(), &p);
    ClickAt(p);
  }
  static void ClickAt(POINT p) {
    Tool({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)});
    Pump(200);
    Tool({"xdotool", "click", "1"});
    Pump(300);
  }

  std::unique_ptr<CManagerFrame> m_frame;
};

TEST_F(ManagerCalendarOnScreen, RestartedOnItsCalendarPageItShowsThisMonthAndItsNavigatorAndButtonsWork) {
  const long today = static_cast<long>(std::floor(static_cast<double>(CDateTime()) + 1e-8));
  {
    QelDataMan::MManagerEx& man = *GetManager();
    QelDataMan::MThemeExPtr theme = man.GetThemes()->New();
    theme->SetName(u"Desk");
    theme->Update();
    man.Login(theme->GetThemeID(), false);
    MArticleEx event(&man);
    event.ArtType = QelDataMan::artEvent;
    event.SetTitleUser(u"Standup");
    QelDataMan::CEvent facade(&event);
    facade.SetStartTime(today + 10.0 / 24);
    facade.SetEndTime(today + 11.0 / 24);
    facade.Update();
    man.Logout();
  }
  OutlBar2::CBarCalendarDlg::m_Type = OutlBar2::CBarCalendarDlg::IDC_ALL;  // every event, not the invitations only
  ASSERT_TRUE(OpenFrame());
  m_frame->GetViewContainer().GetBar()->SetActiveItem(CQuandelBar::kCalendarItem);
  ASSERT_TRUE(PumpUntil([&] { return Calendar() != nullptr; })) << "the calendar page opened no calendar";
  CloseFrame();

  // The next start.
  ASSERT_TRUE(OpenFrame());
  CManagerCalendarView* calendar = Calendar();
  ASSERT_NE(calendar, nullptr) << "restarted on the calendar page, the calendar view shows";
  ASSERT_NE(PageMonth(), nullptr);
  EXPECT_EQ(calendar->GetMonthCalendar(), PageMonth()) << "the page's month drives the calendar";
  // This month, today marked, today's event in bold, and the view on today.
  kel::win::controls::MonthCalView month;
  ASSERT_TRUE(kel::win::controls::GetMonthCalView(PageMonth(), &month));
  ASSERT_FALSE(month.months.empty());
  bool todayMarked = false, eventShown = false;
  for (const auto& day : month.months.front().days) {
    if (!day.today) continue;
    todayMarked = DayOf(day.st) == today;
    eventShown = day.bold;
  }
  EXPECT_TRUE(todayMarked) << "no day marked as today";
  EXPECT_TRUE(eventShown) << "today's event does not show in the month";
  CCalendarList& days = calendar->GetDayList();
  EXPECT_LE(days.GetShowedPeriodFrom(), today);
  EXPECT_GE(days.GetShowedPeriodTill(), today) << "the view shows from " << days.GetShowedPeriodFrom();

  // The navigator: a click on a day of the month shows that day.
  const auto& cells = month.months.front().days;
  const kel::win::controls::CalendarDayView* other = nullptr;
  for (const auto& day : cells)
    if (day.inMonth && DayOf(day.st) != today && std::labs(DayOf(day.st) - today) >= 7) other = &day;
  ASSERT_NE(other, nullptr);
  const long otherDay = DayOf(other->st);
  POINT at{(other->rc.left + other->rc.right) / 2, (other->rc.top + other->rc.bottom) / 2};
  ::ClientToScreen(PageMonth(), &at);
  ClickAt(at);
  EXPECT_TRUE(PumpUntil([&] { return days.GetShowedPeriodFrom() <= otherDay && days.GetShowedPeriodTill() >= otherDay; },
                        5000))
      << "the view did not follow the navigator: from " << days.GetShowedPeriodFrom();

  // The toolbar's view buttons, clicked.
  struct Case {
    UINT button;
    CalendarData::ViewType view;
  };
  for (const Case& c : {Case{OutlBar2::CBarCalendarDlg::ID_VIEW_WEEK, CalendarData::vtWeek},
                        Case{OutlBar2::CBarCalendarDlg::ID_VIEW_MONTH, CalendarData::vtMonth},
                        Case{OutlBar2::CBarCalendarDlg::ID_VIEW_WORKWEEK, CalendarData::vtWorkWeek},
                        Case{OutlBar2::CBarCalendarDlg::ID_VIEW_DAY, CalendarData::vtDay}}) {
    SCOPED_TRACE(c.button);
    ClickToolbarButton(c.button);
    EXPECT_TRUE(PumpUntil([&] { return calendar->GetViewType() == c.view; }, 5000))
        << "the view is " << calendar->GetViewType();
  }
}

}  // namespace
