// The calendar window over a real database: the event query it builds, loading only
// once a month calendar is given, busy colours and participants, tips, settings
// kept on destruction, changed events re-read within the window's own scope, and
// pictures of the work week and the month.
#include <gtest/gtest.h>

#include <QImage>

#include "kelmirshare/controls/calendar/CalendarWnd.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/time/Clock.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using CalendarData::CLN_NEW_EVENT;
using CalendarData::DayOf;
using CalendarData::CLN_OPEN_EVENT;
using CalendarData::CLN_SEL_CHANGE;

// Gives whole days on the OLE scale, the same that OleToSeconds and CDateTime take in these tests.
// WndAt adds the time of day as a fraction.
LONG WndDay(int y, int m, int d) { return static_cast<LONG>(kel::DaysFromCivil(y, m, d) + 25569); }
double WndAt(LONG day, double hours) { return day + hours / 24.0; }

// Supplies the test's data manager and takes the three messages meant for the host. Their handlers
// stand before the chained map, so these messages end here, while requests for data and tips go on
// to the window under test.
class TestCalendar : public CCalendarSimpleWnd {
 public:
  // The manager is held by reference and must outlive the window. The reference is also bound only
  // after the base class has been constructed.
  TestCalendar(MManagerEx& man, ThemeType type) : CCalendarSimpleWnd(type), m_man(man) {}
  MManagerEx& GetDataManager() override { return m_man; }
  std::vector<std::pair<UINT, WPARAM>> host;
  BEGIN_MSG_MAP(TestCalendar)
    MESSAGE_HANDLER(CLN_OPEN_EVENT, OnHost)
    MESSAGE_HANDLER(CLN_NEW_EVENT, OnHost)
    MESSAGE_HANDLER(CLN_SEL_CHANGE, OnHost)
    CHAIN_MSG_MAP(CCalendarSimpleWnd)
  END_MSG_MAP()
  LRESULT OnHost(UINT m, WPARAM w, LPARAM, BOOL&) {
    host.emplace_back(m, w);
    return 0;
  }
  // The pointer refers to an element of the list's own data, so it is good only until the events
  // change. Tests look an event up again after each update.
  const CalendarData::CEvent* Find(LONG id) {
    for (const auto& e : GetDayList().GetData().m_events)
      if (e.GetID() == id) return &e;
    return nullptr;
  }

 private:
  MManagerEx& m_man;
};

// The month calendar's parent passes its notifications on, as the navigation bar's
// calendar page does.
class CalendarFrame : public ATL::CWindowImpl<CalendarFrame> {
 public:
  DECLARE_WND_CLASS_EX(u"KelCalendarTestFrame", 0, COLOR_WINDOW)
  HWND target = nullptr;
  BEGIN_MSG_MAP(CalendarFrame)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()
  LRESULT OnNotify(UINT m, WPARAM w, LPARAM l, BOOL& handled) {
    // The month control exists before there is a calendar window to forward to. Until then its
    // notifications get the default handling.
    if (!target) {
      handled = FALSE;
      return 0;
    }
    // The answer is handed back, so the month control sees the calendar window's result as if its
    // parent had given it.
    return ::SendMessageW(target, m, w, l);
  }
};

class CalendarWnd : public ::testing::Test {
 protected:
  std::string path = NewDatabaseFile("calendar");
  // Declared before the calendar, so it is destroyed after the window object that refers to it.
  MManagerEx man;
  CalendarFrame frame;
  HWND month = nullptr;
  std::unique_ptr<TestCalendar> calendar;
  long theme = 0;
  const LONG wednesday = WndDay(2026, 3, 11);

  void SetUp() override {
    // Noon of the Wednesday, in local time, is converted to UTC and then to microseconds, so that
    // "today" is 11 March 2026 in whatever time zone the test runs.
    int64_t local = 0;
    kel::OleToSeconds(WndAt(wednesday, 12), &local);
    kel::SetFixedClock(kel::LocalToUtcSeconds(local) * 1000000);
    // These statics outlast a window and would carry the period of one test into the next. With 0
    // in both, the first window opens on today.
    CCalendarSimpleWnd::m_LastShowedFrom = CCalendarSimpleWnd::m_LastShowedTo = 0;
    // The window stores both settings when it closes, so they are reset here as well, or the order
    // of the tests would matter.
    WriteAppLong(u"Views", u"CalendarType", -1);
    WriteAppLong(u"Views", u"CalendarEventsType", 1);
    man.Open(CString::FromUtf8(path));
    theme = AddThemeRow(Db(), u"Team");
    SetThemeType(theme, stLocal);
    // The user's own role in the theme.
    Db().Execute(Fmt(u"INSERT INTO Role (RoleTheme, RoleName, IsYours, IsPersonal) VALUES (%d, 'Me', 1, %d)",
                     static_cast<int>(theme), 1));
    // Comes after the theme, its type and the role have been written, so that all three are in the
    // database when the user logs in.
    man.Login(theme, false);
    RECT rc{0, 0, 900, 700};
    ASSERT_NE(frame.Create(nullptr, rc, u"calendar", WS_POPUP), nullptr);
    // Day states let the control ask which days are bold, and multiple selection is what makes a
    // range available to MCM_GETSELRANGE. As the frame's child it notifies the frame.
    month = CreateWindowExW(0, MONTHCAL_CLASSW, u"", WS_CHILD | MCS_DAYSTATE | MCS_MULTISELECT, 0, 0, 200, 160,
                            frame.m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_NE(month, nullptr);
  }
  // The window is destroyed while its object still exists, then the object, then the frame
  // together with the month control. The clock is released last, since it is shared by the whole
  // process.
  void TearDown() override {
    if (calendar && calendar->IsWindow()) calendar->DestroyWindow();
    calendar.reset();
    frame.DestroyWindow();
    kel::ResetClock();
  }
  kel::dao::Database& Db() { return *man.GetDatabase()->GetDatabase(); }
  // Writes straight to the table, past the data manager and any open window. Tests open a window
  // afterwards to see the effect.
  void SetThemeType(long id, int type) {
    Db().Execute(Fmt(u"UPDATE Themes SET Type=%d WHERE ThemeID=%d", type, static_cast<int>(id)));
  }
  static CString Fmt(const char16_t* format, int a, int b) {
    CString s;
    s.Format(format, a, b);
    return s;
  }
  // Assigning the new object deletes the previous one, so a test that opens a second window must
  // destroy the first window beforehand, and references to the earlier object end here.
  TestCalendar& Make(CCalendarSimpleWnd::ThemeType type = CCalendarSimpleWnd::thmCurrentTheme, bool init = true) {
    calendar = std::make_unique<TestCalendar>(man, type);
    RECT rc{0, 0, 900, 700};
    // A fatal assertion needs a function returning void, so a failed creation is only recorded.
    EXPECT_NE(calendar->Create(frame.m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE), nullptr);
    // Set before InitCalendar, so that notifications raised while the month control is being set
    // up already reach the window.
    frame.target = calendar->m_hWnd;
    if (init) calendar->InitCalendar(month);
    return *calendar;
  }
  // Creates the event in the theme logged in at the time. The busy status is set on the stored
  // article, so a second Update is needed to save it.
  long Event(const CString& title, double begin, double end, VyxEventBusyStatus status = ebsBusy) {
    MArticleExPtr a = man.GetArticles(queryEvents)->New();
    a->SetTitleUser(title);
    QelDataMan::CEvent e(a.get());
    e.SetStartTime(begin);
    e.SetEndTime(end);
    a->Update();
    e.SetBusyStatus(status);
    a->Update();
    return a->GetID();
  }
  // Type 14 makes a member, any other value a contact.
  long Person(long type, const CString& title) {
    MArticleExPtr a = man.GetArticles(type == 14 ? queryMembers : queryContacts)->New();
    a->SetTitleUser(title);
    a->Update();
    return a->GetID();
  }
  // The relation runs from the event to the person. The test that withdraws an invitation deletes
  // the row by the same order of ids.
  void Invite(long event, long person) {
    MArticleBase::CreateRelation(&man, event, person, relReferedBy, u"Participant");
  }
};

TEST_F(CalendarWnd, TheQueryAsksForEventsOfThePeriodAndTheUsersInvitations) {
  TestCalendar& c = Make();
  // The period's last day is included, so the query's upper bound is the midnight after it: asking
  // up to wednesday + 6 gives a Till of wednesday + 7. Both bounds are local midnights expressed
  // in UTC.
  const CString from = CDateTimeISO::ToUTC(static_cast<double>(wednesday));
  const CString till = CDateTimeISO::ToUTC(static_cast<double>(wednesday + 7));
  c.SetSelType(CCalendarSimpleWnd::selAll, false);
  const CString all = c.GetXMLQuery(wednesday, wednesday + 6, 0);
  EXPECT_NE(all.Find(u"<Type>Event</Type>"), -1) << all.ToUtf8();
  EXPECT_NE(all.Find(CString(u"<EventWithinPeriod><DateRange><From>") + from + u"</From><Till>" + till +
                     u"</Till></DateRange></EventWithinPeriod>"),
            -1)
      << all.ToUtf8();
  EXPECT_EQ(all.Find(u"EventInvited"), -1);
  EXPECT_EQ(all.Find(u"ArtID"), -1);

  c.SetSelType(CCalendarSimpleWnd::selInvited, false);
  // With an article id the period is left out, but the restriction to the user's invitations
  // stays. A changed event can therefore be checked against the current view wherever it lies in
  // time.
  const CString one = c.GetXMLQuery(0, 0, 42);
  EXPECT_NE(one.Find(u"<ArtID>42</ArtID>"), -1) << one.ToUtf8();
  EXPECT_NE(one.Find(u"<EventInvited>CurrentUser</EventInvited>"), -1);
  EXPECT_EQ(one.Find(u"EventWithinPeriod"), -1) << "no period for a single article";
}

TEST_F(CalendarWnd, NothingIsLoadedBeforeAMonthCalendarIsGiven) {
  // Stored before the window is made and on the very day shown, so an empty list can only mean
  // that loading has not begun.
  const long id = Event(u"Standup", WndAt(wednesday, 9), WndAt(wednesday, 10));
  TestCalendar& c = Make(CCalendarSimpleWnd::thmCurrentTheme, false);
  c.GetDayList().SetShowedPeriod(wednesday, wednesday);
  EXPECT_TRUE(c.GetDayList().GetData().m_events.empty());
  c.InitCalendar(month);
  EXPECT_EQ(c.GetDayList().GetShowedPeriodFrom(), wednesday) << "a first calendar opens on today";
  ASSERT_NE(c.Find(id), nullptr);
  EXPECT_EQ(c.Find(id)->GetTitle(), CString(u"Standup"));
  SYSTEMTIME range[2]{};
  ::SendMessageW(month, MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(range));
  // DayOf drops any time of day, so only the selected date is compared.
  EXPECT_EQ(DayOf(CDateTime(range[0])), wednesday);
}

TEST_F(CalendarWnd, ColoursFollowBusyStatusAndSharing) {
  const long free = Event(u"Free", WndAt(wednesday, 9), WndAt(wednesday, 10), ebsFree);
  const long tentative = Event(u"Maybe", WndAt(wednesday, 11), WndAt(wednesday, 12), ebsTentative);
  const long away = Event(u"Away", WndAt(wednesday, 13), WndAt(wednesday, 14), ebsOutOfOffice);
  const long busy = Event(u"Busy", WndAt(wednesday, 15), WndAt(wednesday, 16), ebsBusy);
  // Nothing marks this event as lasting all day. Running from midnight to midnight is what makes
  // it so, and its last day is Wednesday although it ends as Thursday begins.
  const long allDay = Event(u"Holiday", wednesday, wednesday + 1);
  TestCalendar& c = Make();
  EXPECT_EQ(c.Find(free)->GetBorderColor(), RGB(255, 255, 255));
  EXPECT_EQ(c.Find(tentative)->GetBorderColor(), RGB(0, 0, 164));
  EXPECT_EQ(c.Find(away)->GetBorderColor(), RGB(128, 0, 128));
  EXPECT_EQ(c.Find(busy)->GetBorderColor(), RGB(0, 0, 255));
  ASSERT_NE(c.Find(allDay), nullptr);
  EXPECT_TRUE(c.Find(allDay)->IsAllDay());
  EXPECT_EQ(c.Find(allDay)->GetLastDay(), wednesday);

  // In a shared theme an event without the user among its people is drawn white.
  SetThemeType(theme, 0);
  // The open window has to close before Make replaces its object. The new window finds the changed
  // theme type, and the tentative event, blue before, turns white because no one has been invited
  // to it.
  calendar->DestroyWindow();
  TestCalendar& shared = Make();
  EXPECT_EQ(shared.Find(tentative)->GetBorderColor(), RGB(255, 255, 255));
}

TEST_F(CalendarWnd, ParticipantsAreListedUnlessTheUserIsTheOnlyOne) {
  const long alone = Event(u"Focus", WndAt(wednesday, 9), WndAt(wednesday, 10));
  const long meeting = Event(u"Review", WndAt(wednesday, 11), WndAt(wednesday, 12));
  // The member has the same title as the user's own role from SetUp and stands for the user.
  const long me = Person(14, u"Me");
  Invite(alone, me);
  Invite(meeting, me);
  Invite(meeting, Person(0, u"Ann Lee"));
  TestCalendar& c = Make();
  // A list naming only the user is left empty. With a second person both appear, the user
  // included, in the order they were invited.
  EXPECT_EQ(c.Find(alone)->GetText(), CString());
  EXPECT_EQ(c.Find(meeting)->GetText(), CString(u"Me, Ann Lee"));

  // The label is read from the resources, so the check doesn't depend on the language of the
  // strings.
  const CString label = CStringResource(2194) + u": ";
  const CString aloneTip = c.GetToolTip(alone);
  EXPECT_EQ(aloneTip.Find(label), -1) << aloneTip.ToUtf8();
  EXPECT_NE(aloneTip.Find(u"Team"), -1) << "the theme's name";
  const CString meetingTip = c.GetToolTip(meeting);
  EXPECT_NE(meetingTip.Find(label + u"Me, Ann Lee"), -1) << meetingTip.ToUtf8();
  EXPECT_EQ(c.GetToolTip(0), CString());
  // TestCalendar's own map doesn't take this message, so it reaches the base window, which answers
  // with a pointer to the text. The test copies it into a CString for the comparison.
  const auto* viaMessage =
      reinterpret_cast<const char16_t*>(c.SendMessage(CalendarData::CLN_GET_TOOLTIP, static_cast<WPARAM>(meeting), 0));
  EXPECT_EQ(CString(viaMessage), meetingTip);
}

TEST_F(CalendarWnd, SettingsAndThePeriodAreKeptWhenTheWindowCloses) {
  TestCalendar& c = Make();
  // Only Wednesday was shown, and the change of view widens it to the surrounding Monday to
  // Friday.
  c.SetViewType(CalendarData::vtWorkWeek);
  c.SetSelType(CCalendarSimpleWnd::selInvited, false);
  EXPECT_EQ(c.GetDayList().GetShowedPeriodFrom(), wednesday - 2);
  SYSTEMTIME range[2]{};
  ::SendMessageW(month, MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(range));
  EXPECT_EQ(DayOf(CDateTime(range[1])), wednesday + 2) << "the calendar selects the work week";
  // Closing writes the view and the selection type to the settings and leaves the period in the
  // statics. The values checked below, 1 and 0, stand for vtWorkWeek and selInvited.
  c.DestroyWindow();
  EXPECT_EQ(ReadAppLong(u"Views", u"CalendarType", -1), 1);
  EXPECT_EQ(ReadAppLong(u"Views", u"CalendarEventsType", -1), 0);
  EXPECT_EQ(CCalendarSimpleWnd::m_LastShowedFrom, wednesday - 2);
  EXPECT_EQ(CCalendarSimpleWnd::m_LastShowedTo, wednesday + 2);

  // From here c refers to a deleted object. The new window takes its view from the settings and
  // its period from the statics, not from the clock.
  TestCalendar& next = Make();
  EXPECT_EQ(next.GetViewType(), CalendarData::vtWorkWeek);
  EXPECT_EQ(next.GetSelType(), CCalendarSimpleWnd::selInvited);
  EXPECT_EQ(next.GetDayList().GetShowedPeriodFrom(), wednesday - 2);
  // The day view starts from the first day shown, so the Monday remains rather than today's
  // Wednesday.
  next.SetViewType(CalendarData::vtDay);
  EXPECT_EQ(next.GetDayList().GetShowedPeriodTill(), wednesday - 2) << "the day view shows the Monday";
}

TEST_F(CalendarWnd, SelectionsInTheMonthCalendarDriveBothLists) {
  TestCalendar& c = Make();
  // Built by hand as the control would send it, with the month control as sender, and passed
  // through the frame so that the forwarding is tested too.
  NMSELCHANGE sel{};
  sel.nmhdr.hwndFrom = month;
  sel.nmhdr.code = MCN_SELCHANGE;
  sel.stSelStart = *static_cast<SYSTEMTIME*>(CDateTime(static_cast<double>(wednesday + 7)));
  sel.stSelEnd = *static_cast<SYSTEMTIME*>(CDateTime(static_cast<double>(wednesday + 9)));
  frame.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&sel));
  EXPECT_EQ(c.GetDayList().GetShowedPeriodFrom(), wednesday + 7);
  EXPECT_EQ(c.GetDayList().GetShowedPeriodTill(), wednesday + 9);
  // The shown days lie in March, so the month view covers the 1st to the 31st. Only one of the two
  // lists is visible at a time.
  c.SetViewType(CalendarData::vtMonth);
  EXPECT_EQ(c.GetWeekList().GetShowedFrom(), WndDay(2026, 3, 1));
  EXPECT_EQ(c.GetWeekList().GetShowedTo(), WndDay(2026, 3, 31));
  EXPECT_FALSE(c.GetDayList().GetStyle() & WS_VISIBLE);
  EXPECT_TRUE(c.GetWeekList().GetStyle() & WS_VISIBLE);
  SYSTEMTIME range[2]{};
  ::SendMessageW(month, MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(range));
  EXPECT_EQ(DayOf(CDateTime(range[0])), WndDay(2026, 3, 1));
  // A month control selects at most seven days unless told otherwise, so a range of 31 also shows
  // that the window raised this limit.
  EXPECT_EQ(DayOf(CDateTime(range[1])), WndDay(2026, 3, 31));
}

TEST_F(CalendarWnd, AChangedEventIsReadAgainWithinTheWindowsOwnScope) {
  const long mine = Event(u"Planning", WndAt(wednesday, 9), WndAt(wednesday, 10));
  TestCalendar& c = Make();
  ASSERT_NE(c.Find(mine), nullptr);

  // An event of another theme never enters a window of the current theme.
  const long other = AddThemeRow(Db(), u"Other");
  SetThemeType(other, stLocal);
  // A new article belongs to the current theme, so the user logs in to the other one to create the
  // event and returns before the window is told of it.
  man.Login(other, false);
  const long foreign = Event(u"Elsewhere", WndAt(wednesday, 11), WndAt(wednesday, 12));
  man.Login(theme, false);
  c.UpdateChangedItem(static_cast<LONG>(foreign));
  EXPECT_EQ(c.Find(foreign), nullptr);

  // A changed event is read again: its new title shows.
  MArticleExPtr a = man.GetArticles(queryEvents)->Read(mine);
  ASSERT_TRUE(a.get());
  a->SetTitleUser(u"Planning II");
  a->Update();
  c.UpdateChangedItem(static_cast<LONG>(mine));
  ASSERT_NE(c.Find(mine), nullptr);
  EXPECT_EQ(c.Find(mine)->GetTitle(), CString(u"Planning II"));
  // The event is still in the database. The call only takes it out of the window's lists.
  c.UpdateDeleteItem(static_cast<LONG>(mine));
  EXPECT_EQ(c.Find(mine), nullptr);
}

TEST_F(CalendarWnd, AnUninvitedEventLeavesTheInvitationsView) {
  SetThemeType(theme, 0);
  // The user's role has its creation record, as a synchronised role has.
  MModInfo roleInfo(&man);
  roleInfo.Read(man.GetCurrentTheme()->GetCurrentRoleID(), entRole, modifyCreated, true);
  roleInfo.Store();
  const long event = Event(u"Sync", WndAt(wednesday, 9), WndAt(wednesday, 10));
  const long me = Person(14, u"Me");
  Invite(event, me);
  // Written before the window opens, so its first load is already limited to invitations. The
  // assertion on the selection type makes sure the test starts from there.
  WriteAppLong(u"Views", u"CalendarEventsType", 0);
  TestCalendar& c = Make();
  ASSERT_EQ(c.GetSelType(), CCalendarSimpleWnd::selInvited);
  ASSERT_NE(c.Find(event), nullptr) << "invited";
  // The invitation is removed behind the window's back. Reading the event again then finds nothing
  // that fits the view, and the event must be dropped rather than left with its old contents.
  Db().Execute(Fmt(u"DELETE FROM Relation WHERE ArtID1=%d AND ArtID2=%d", static_cast<int>(event), static_cast<int>(me)));
  c.UpdateChangedItem(static_cast<LONG>(event));
  EXPECT_EQ(c.Find(event), nullptr);
  // Passing true loads the events anew for the wider selection, which brings the event back.
  c.SetSelType(CCalendarSimpleWnd::selAll, true);
  EXPECT_NE(c.Find(event), nullptr) << "all events show it again";
}

TEST_F(CalendarWnd, WorkWeekAndMonthPictures) {
  const LONG monday = wednesday - 2;
  // The events cover the layout's special cases: three that overlap within two slots, one that
  // starts and ends off the half hours, one ending at midnight, and one lasting all of Thursday
  // and Friday.
  Event(u"Standup", WndAt(monday, 9), WndAt(monday, 10));
  Event(u"Design review", WndAt(monday, 9.5), WndAt(monday, 11), ebsTentative);
  Event(u"Call", WndAt(monday, 10), WndAt(monday, 10.5), ebsOutOfOffice);
  Event(u"Short one", WndAt(wednesday, 14.25), WndAt(wednesday, 14.75));
  Event(u"Late shift", WndAt(wednesday + 1, 22), WndAt(wednesday + 2, 0));
  Event(u"Trade fair", wednesday + 1, wednesday + 3);
  TestCalendar& c = Make();
  c.SetViewType(CalendarData::vtWorkWeek);
  ::SetWindowPos(c.m_hWnd, nullptr, 0, 0, 760, 420, SWP_NOZORDER | SWP_NOACTIVATE);
  // Row 16 is 8:00. Bringing it fully into view fixes the scroll position, on which the picture
  // depends as much as on the window's size.
  c.GetDayList().EnsureVisible(16, FALSE);
  ExpectMatchesGolden(GrabWindow(c.GetDayList().m_hWnd), "calendar_workweek.png");
  // The week list draws both the month and the week, so the remaining two pictures are taken from
  // it.
  c.SetViewType(CalendarData::vtMonth);
  ExpectMatchesGolden(GrabWindow(c.GetWeekList().m_hWnd), "calendar_month.png");
  c.SetViewType(CalendarData::vtWeek);
  ExpectMatchesGolden(GrabWindow(c.GetWeekList().m_hWnd), "calendar_week.png");
}

// Narrow (the manager's calendar beside its panes), the week's day boxes and the
// month's cells and titles say their days in shorter forms, whole: a label aligned to
// the right and wider than its box lost its left end ("vember 30", "ednesday"); the
// work week's column titles end in an ellipsis, as the platform's headers do (centred,
// they lost both ends).
TEST_F(CalendarWnd, NarrowViewsLabelTheirDaysInShorterForms) {
  // A single event is enough here, since these pictures are about the day labels and column titles
  // at a width of 330.
  Event(u"Standup", WndAt(wednesday, 9), WndAt(wednesday, 10));
  TestCalendar& c = Make();
  ::SetWindowPos(c.m_hWnd, nullptr, 0, 0, 330, 420, SWP_NOZORDER | SWP_NOACTIVATE);
  c.SetViewType(CalendarData::vtWorkWeek);
  c.GetDayList().EnsureVisible(16, FALSE);
  ExpectMatchesGolden(GrabWindow(c.GetDayList().m_hWnd), "calendar_workweek_narrow.png");
  c.SetViewType(CalendarData::vtWeek);
  ExpectMatchesGolden(GrabWindow(c.GetWeekList().m_hWnd), "calendar_week_narrow.png");
  c.SetViewType(CalendarData::vtMonth);
  ExpectMatchesGolden(GrabWindow(c.GetWeekList().m_hWnd), "calendar_month_narrow.png");
}

}  // namespace
}  // namespace kel::test
