// The Outlook tasks over a real database and the fake Outlook: the local sync (type
// 16) takes Outlook's tasks into a theme with a category mapping and tells the frame
// when it starts and ends; the appointment sync (type 10) keeps busy periods.
#include <gtest/gtest.h>

#ifdef KELMIR_TEST_DESKTOP_STORE
#include <libecal/libecal.h>
#endif

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "kelmirshare/datamanager/BusyPlan.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "platform/time/Clock.h"
#include "kelmirshare/interchange/outlook/DesktopStore.h"
#include "kelmirshare/interchange/outlook/OutlookWrap.h"
#include "quandel/tasks/LogFile.h"
#include "quandel/tasks/OutlookTasks.h"
#include "quandel/tasks/SyncTask.h"
#include "quandel/tasks/TasksManager.h"
#include "stilmon/StilmonSource.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/interchange/fakes/FakeOutlook.h"
#include "tests/quandel/TaskTestSupport.h"
#include "tests/support/DesktopStoreSession.h"
#ifdef KELMIR_TEST_DESKTOP_STORE
#include "tests/support/DesktopStoreReader.h"
#endif
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

class LocalSyncTaskTest : public ManLightTestBase {
 protected:
  void RunTask() {
    stilmon::SetSourceFactory(stilmon::MakeSilentSource);
    {
      CTasksManager manager(host);
      manager.ExecTask(theme, 16, 10, -1, 0);
      ASSERT_TRUE(RunDueTasks(manager));
      EXPECT_TRUE(manager.StopWithin(5000));
    }
    stilmon::SetSourceFactory(nullptr);
  }
  std::vector<std::pair<long, long>> StateMessages() {
    std::vector<std::pair<long, long>> out;
    for (const auto& m : host.MessagesTo("frame"))
      if (m.message == LocalSyncTask::kMsgLocalSyncState) out.emplace_back(m.wParam, m.lParam);
    return out;
  }
  RecordingTaskHost host;
  FakeMapiProvider mapi;
};

TEST_F(LocalSyncTaskTest, AThemeWithAMappingTakesOutlooksTasksIn) {
  man.GetCurrentTheme()->SetSetting(29, CString(u"<categories><category><type>4</type></category></categories>"));
  FakeOutlook outlook(mapi);
  auto item = outlook.AddItem(outlook.Folder(olFolderTasks), olTaskItem);
  item->Set(u"Subject", _variant_t(u"From the task"));
  RunTask();
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=19 AND ArtTitle='From the task'"), 1);
  EXPECT_EQ(StateMessages(), (std::vector<std::pair<long, long>>{{theme, 1}, {theme, 0}}));
}

// An article the sync could not write into its item is among the task's errors: the
// run is not passed off as a success.
TEST_F(LocalSyncTaskTest, AnArticleThatFailsIsAmongTheTasksErrors) {
  FakeOutlook outlook(mapi);
  auto item = outlook.AddItem(outlook.Folder(olFolderTasks), olTaskItem);
  item->Set(u"LastModificationTime", _variant_t(39000.0, VT_DATE));
  item->OnCall(u"Save", [](const auto&) -> _variant_t { _com_issue_error(E_FAIL); });
  QelDataMan::MArticleEx article(&man);
  article.ArtType = artTask;
  article.SetTitleUser(u"Stays unsent");
  article.PutValue(OutlookWrap::kPropOutlookLink, kel::automation::Text(item->Value(u"EntryID")));
  article.Update();
  RunTask();
  const std::string log = ReadFile(AutoGroomLog().GetPath().ToUtf8());
  EXPECT_NE(log.find("Stays unsent"), std::string::npos) << log;
}

TEST_F(LocalSyncTaskTest, WithoutOutlookOrWithoutLocalChangesNothingIsImported) {
  RunTask();
  EXPECT_TRUE(StateMessages().empty()) << "no mapping, no links: no local sync needed";
  man.GetCurrentTheme()->SetSetting(29, CString(u"<categories><category><type>4</type></category></categories>"));
  RunTask();
  EXPECT_EQ(StateMessages(), (std::vector<std::pair<long, long>>{{theme, 1}, {theme, 0}}));
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=19"), 0);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// The appointment sync (type 10) over the fake Outlook: which appointments become busy
// periods, and which earlier periods go; at the end the busy plan goes to the server
// (here a synchroniser that records the call).
class BusyPlanSyncer : public ITaskSyncer {
 public:
  void SetNotify(ISyncNotify*) override {}
  bool SyncTheme(long, bool) override { return false; }
  bool JoinTheme(long) override { return false; }
  bool ReleaseMLoc(long, long) override { return false; }
  bool FetchMLoc(long, long, bool) override { return false; }
  bool SyncArticle(long, long) override { return false; }
  bool RestoreArticle(long, long) override { return false; }
  bool SyncOutlAppnts(bool force) override {
    calls.push_back(force);
    return true;
  }
  static inline std::vector<bool> calls;
};

class AppointmentSyncTest : public ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    WriteAppLong(u"AutoGroom", u"Task10000", 1);
    today = std::floor(kel::OleNowLocal());
    BusyPlanSyncer::calls.clear();
    SetCreateSyncObject([](AutoGroomTask&) -> std::unique_ptr<ITaskSyncer> { return std::make_unique<BusyPlanSyncer>(); });
  }
  void TearDown() override {
    SetCreateSyncObject(nullptr);
    DeleteAppKey(u"AutoGroom", u"Task10000");
    ManLightTestBase::TearDown();
  }
  void RunTask() {
    stilmon::SetSourceFactory(stilmon::MakeSilentSource);
    {
      CTasksManager manager(host);
      manager.ExecTask(theme, 10, 10, -1, 0);
      ASSERT_TRUE(RunDueTasks(manager));
      EXPECT_TRUE(manager.StopWithin(5000));
    }
    stilmon::SetSourceFactory(nullptr);
  }
  FakePtr Appointment(FakeOutlook& outlook, const FakePtr& folder, double start, double end, long busy) {
    FakePtr a = outlook.AddItem(folder, olAppointmentItem);
    a->Set(u"Start", _variant_t(start, VT_DATE));
    a->Set(u"End", _variant_t(end, VT_DATE));
    a->Set(u"BusyStatus", _variant_t(static_cast<int>(busy)));
    a->Set(u"Subject", _variant_t(u"Meeting"));
    return a;
  }
  // Periods still standing (a deleted one is kept for the server with no start).
  long Periods() { return Count(u"SELECT Count(*) FROM BusyPlan WHERE BPlanFrom IS NOT NULL"); }
  long PeriodsOf(const CString& id) {
    return Count(Fmt(u"SELECT Count(*) FROM BusyPlan WHERE BPlanFrom IS NOT NULL AND BPlanOutlookID LIKE '%s*'",
                     id.GetString()));
  }
  CString Id(const FakePtr& item) { return kel::automation::Text(item->Value(u"EntryID")); }

  RecordingTaskHost host;
  FakeMapiProvider mapi;
  double today = 0;
};

TEST_F(AppointmentSyncTest, BusyAppointmentsBecomePeriodsAndRecurringOnesOnePerOccurrence) {
  FakeOutlook outlook(mapi);
  FakePtr cal = outlook.Folder(olFolderCalendar);
  FakePtr busy = Appointment(outlook, cal, today + 2.375, today + 2.5, 2);
  FakePtr free = Appointment(outlook, cal, today + 3.375, today + 3.5, 0);
  FakePtr old = Appointment(outlook, cal, today - 9, today - 8.9, 2);
  FakePtr far = Appointment(outlook, cal, today + 1200, today + 1200.1, 2);
  double broken[2];
  AppointmentSyncTask::BrokenDates(kel::OleNowLocal(), broken);
  FakePtr brokenOne = Appointment(outlook, cal, broken[0], broken[0], 2);
  // Weekly from today: an occurrence every seventh day.
  FakePtr weekly = Appointment(outlook, cal, today + 0.5, today + 0.55, 2);
  weekly->Set(u"IsRecurring", _variant_t(true));
  FakePtr pattern = NewFake();
  pattern->Set(u"StartTime", _variant_t(0.5, VT_DATE));
  std::vector<FakePtr> occurrences;
  pattern->OnCall(u"GetOccurrence", [&](const std::vector<_variant_t>& a) {
    const double at = static_cast<double>(a.at(0));
    const long day = static_cast<long>(std::floor(at) - today);
    if (day % 7 != 0) _com_issue_error(E_INVALIDARG);
    FakePtr o = NewFake();
    o->Set(u"Start", _variant_t(at, VT_DATE));
    o->Set(u"End", _variant_t(at + 0.05, VT_DATE));
    o->Set(u"BusyStatus", _variant_t(2));
    o->Set(u"Subject", _variant_t(u"Weekly"));
    occurrences.push_back(o);
    return _variant_t(static_cast<IDispatch*>(o.GetInterfacePtr()));
  });
  weekly->OnCall(u"GetRecurrencePattern", [&](const auto&) { return _variant_t(static_cast<IDispatch*>(pattern.GetInterfacePtr())); });

  // A period of an appointment that no longer exists.
  {
    QelDataMan::MBusyPlanEx gone(&man);
    gone.SetGUID(u"00000000GONE");
    gone.SetFrom(today + 1);
    gone.SetUntill(today + 1.1);
    gone.Update();
  }
  RunTask();
  EXPECT_EQ(PeriodsOf(Id(busy)), 1);
  EXPECT_EQ(PeriodsOf(Id(free)), 0) << "free";
  EXPECT_EQ(PeriodsOf(Id(old)), 0) << "ended more than 7 days ago";
  EXPECT_EQ(PeriodsOf(Id(far)), 0) << "more than 1095 days ahead";
  EXPECT_EQ(PeriodsOf(Id(brokenOne)), 0) << "a broken date";
  EXPECT_EQ(PeriodsOf(Id(weekly)), 13) << "days 0, 7, ... 84";
  EXPECT_EQ(PeriodsOf(u"00000000GONE"), 0) << "deleted";
  EXPECT_EQ(Periods(), 14);
  // The periods then go to the server, unforced, when a connection exists.
  EXPECT_EQ(BusyPlanSyncer::calls, CHttpRec::IsOnline() ? std::vector<bool>{false} : std::vector<bool>{});
}

TEST_F(AppointmentSyncTest, AFolderThatCannotBeReadDeletesNothing) {
  {
    QelDataMan::MBusyPlanEx kept(&man);
    kept.SetGUID(u"00000000KEPT");
    kept.SetFrom(today + 1);
    kept.SetUntill(today + 1.1);
    kept.Update();
  }
  FakeOutlook outlook(mapi);
  outlook.Folder(olFolderCalendar)->OnCall(u"Items", [](const auto&) -> _variant_t { _com_issue_error(E_FAIL); });
  RunTask();
  EXPECT_EQ(PeriodsOf(u"00000000KEPT"), 1) << "the walk was not complete";

  outlook.Folder(olFolderCalendar)->OnCall(u"Items", [&](const auto&) {
    return outlook.Folder(olFolderTasks)->Value(u"Items");  // readable (and empty of appointments)
  });
  RunTask();
  EXPECT_EQ(PeriodsOf(u"00000000KEPT"), 0) << "a complete walk that did not see it";
}

#ifdef KELMIR_TEST_DESKTOP_STORE
// The private desktop store's default calendar, written as another program of the
// desktop writes it; what a case adds goes again at its end.
class StoreCalendar {
 public:
  StoreCalendar() {
    GError* error = nullptr;
    m_registry = e_source_registry_new_sync(nullptr, &error);
    EXPECT_TRUE(m_registry) << (error ? error->message : "");
    if (error) g_clear_error(&error);
    if (!m_registry) return;
    m_source = e_source_registry_ref_default_calendar(m_registry);
    EClient* client =
        e_cal_client_connect_sync(m_source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), nullptr, &error);
    EXPECT_TRUE(client) << (error ? error->message : "");
    if (error) g_error_free(error);
    m_client = client ? E_CAL_CLIENT(client) : nullptr;
  }
  ~StoreCalendar() {
    for (const std::string& uid : m_added)
      e_cal_client_remove_object_sync(m_client, uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                      nullptr, nullptr);
    if (m_client) g_object_unref(m_client);
    if (m_source) g_object_unref(m_source);
    if (m_registry) g_object_unref(m_registry);
  }
  StoreCalendar(const StoreCalendar&) = delete;
  StoreCalendar& operator=(const StoreCalendar&) = delete;
  bool Ready() const { return m_client != nullptr; }

  // Adds an event (a VEVENT's lines between BEGIN and END, each ending in CRLF); the
  // entry id the store's items give it.
  CString Add(const std::string& uid, const std::string& lines) {
    ICalComponent* comp = Component(uid, lines);
    GError* error = nullptr;
    EXPECT_TRUE(e_cal_client_create_object_sync(m_client, comp, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, &error))
        << (error ? error->message : "");
    if (error) g_error_free(error);
    g_object_unref(comp);
    m_added.push_back(uid);
    return CString::FromUtf8(std::string(e_source_get_uid(m_source)) + "/" + uid);
  }
  // Replaces one occurrence of a series (lines with its RECURRENCE-ID), as a calendar
  // program does when the user changes only that occurrence.
  void ChangeOccurrence(const std::string& uid, const std::string& lines) {
    ICalComponent* comp = Component(uid, lines);
    GError* error = nullptr;
    EXPECT_TRUE(e_cal_client_modify_object_sync(m_client, comp, E_CAL_OBJ_MOD_THIS, E_CAL_OPERATION_FLAG_NONE, nullptr,
                                                &error))
        << (error ? error->message : "");
    if (error) g_error_free(error);
    g_object_unref(comp);
  }
  // Gives the calendar a zone of the system's zone database (as a program adds the
  // zone its events name).
  void AddZone(const char* location) {
    ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(location);
    ASSERT_TRUE(zone) << location;
    EXPECT_TRUE(e_cal_client_add_timezone_sync(m_client, zone, nullptr, nullptr));
  }

 private:
  static ICalComponent* Component(const std::string& uid, const std::string& lines) {
    const std::string text = "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:" + uid +
                             "\r\n" + lines + "END:VEVENT\r\n";
    return i_cal_component_new_from_string(text.c_str());
  }
  ESourceRegistry* m_registry = nullptr;
  ESource* m_source = nullptr;
  ECalClient* m_client = nullptr;
  std::vector<std::string> m_added;
};

// An iCalendar UTC time some days from now.
std::string UtcFromNow(double days) {
  char text[32];
  const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(days * 86400);
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", std::gmtime(&at));
  return text;
}

// The desktop's store in Outlook's place: its calendar's busy events become periods,
// a series one per occurrence.
TEST_F(AppointmentSyncTest, TheDesktopStoresBusyEventsBecomePeriods) {
  std::string why;
  DesktopStoreSession* session = DesktopStoreSession::Get(why);
  if (!session) GTEST_SKIP() << why;
  ScopedSessionBus bus(session->Address());
  DesktopStore::Forget();
  StoreCalendar calendar;
  ASSERT_TRUE(calendar.Ready());
  // Events from two days on, an hour long.
  const std::string times = "DTSTART:" + UtcFromNow(2) + "\r\nDTEND:" + UtcFromNow(2 + 1.0 / 24) + "\r\n";
  const CString busy = calendar.Add("scan-busy", times);
  const CString free = calendar.Add("scan-free", times + "TRANSP:TRANSPARENT\r\n");
  const CString weekly = calendar.Add("scan-weekly", times + "RRULE:FREQ=WEEKLY;COUNT=10\r\n");
  // Another calendar of the user's is a folder of the default one, walked with it.
  kel::test::DesktopStoreReader other;
  const std::string club = other.AddSource('E', "Club");
  ASSERT_FALSE(club.empty());
  other.UseSource('E', club);
  const std::string clubEvent = other.Add('E', "BEGIN:VEVENT\r\nUID:scan-club\r\nDTSTAMP:20261201T100000Z\r\n" +
                                                   times + "END:VEVENT\r\n");
  DesktopStore::Forget();
  RunTask();
  EXPECT_EQ(PeriodsOf(busy), 1);
  EXPECT_EQ(PeriodsOf(free), 0) << "free";
  EXPECT_EQ(PeriodsOf(weekly), 10) << "every occurrence of the series, all within 90 days";
  EXPECT_EQ(PeriodsOf(CString::FromUtf8(club + "/" + clubEvent)), 1) << "the other calendar's event";
  EXPECT_EQ(Periods(), 12);
  other.UseSource('E', "");
  other.RemoveSource(club);
  DesktopStore::Forget();
}

// A series of the desktop's store as the scan reads it: an occurrence moved and one
// deleted, a daily series of whole days, and a series kept in another zone's clock
// across both zones' daylight-saving changes. The clock and the zone are pinned.
TEST_F(AppointmentSyncTest, TheDesktopStoresSeriesGiveAPeriodForEachOccurrence) {
  std::string why;
  DesktopStoreSession* session = DesktopStoreSession::Get(why);
  if (!session) GTEST_SKIP() << why;
  ScopedSessionBus bus(session->Address());
  ScopedTimeZone zone("Europe/Berlin");
  // Monday 2027-03-01 12:00 UTC; the scan walks 90 days from that day.
  kel::ScopedFixedClock clock(1803902400LL * 1000000);
  DesktopStore::Forget();
  StoreCalendar calendar;
  ASSERT_TRUE(calendar.Ready());
  // Mondays at 8:00 UTC: the one of 15 March deleted, the one of 22 March moved to
  // Tuesday at 13:00 UTC, the one of 5 April marked free.
  const CString weekly = calendar.Add("series-weekly",
                                      "DTSTART:20270301T080000Z\r\nDTEND:20270301T090000Z\r\nRRULE:FREQ=WEEKLY\r\n"
                                      "EXDATE:20270315T080000Z\r\n");
  calendar.ChangeOccurrence("series-weekly",
                            "RECURRENCE-ID:20270322T080000Z\r\nDTSTART:20270323T130000Z\r\nDTEND:20270323T140000Z\r\n");
  calendar.ChangeOccurrence("series-weekly", "RECURRENCE-ID:20270405T080000Z\r\nDTSTART:20270405T080000Z\r\n"
                                             "DTEND:20270405T090000Z\r\nTRANSP:TRANSPARENT\r\n");
  // Five whole days from Friday 5 March.
  const CString daily =
      calendar.Add("series-days", "DTSTART;VALUE=DATE:20270305\r\nDTEND;VALUE=DATE:20270306\r\nRRULE:FREQ=DAILY;COUNT=5\r\n");
  // 9:00 in New York: the United States move their clocks on 14 March, Europe on 28
  // March, so in Berlin it is 15:00, then 14:00 for two weeks, then 15:00 again.
  calendar.AddZone("America/New_York");
  const CString abroad = calendar.Add("series-abroad",
                                      "DTSTART;TZID=America/New_York:20270301T090000\r\n"
                                      "DTEND;TZID=America/New_York:20270301T100000\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\n");
  DesktopStore::Forget();
  RunTask();

  // The periods of an item: local start day (days from 1 March) and hours.
  auto periods = [&](const CString& id) {
    const double first = std::floor(kel::OleNowLocal());
    std::vector<std::string> out;
    QelDataMan::MBusyPlanEnumPtr all = QelDataMan::MBusyPlanCol(&man).GetEnumerator();
    std::vector<std::pair<double, double>> times;
    while (all->MoveNext()) {
      const QelDataMan::MBusyPlanEx& p = *all->GetCurrent();
      if (p.GetGUID().Find(id) == 0 && p.GetFrom() != 0.0) times.emplace_back(p.GetFrom(), p.GetUntill());
    }
    std::sort(times.begin(), times.end());
    for (auto [from, until] : times) {
      auto hours = [](double d) { return std::to_string(std::lround((d - std::floor(d)) * 24)); };
      out.push_back(std::to_string(std::lround(std::floor(from) - first)) + " " + hours(from) + "-" + hours(until) +
                    (std::floor(until) > std::floor(from) ? "+" + std::to_string(std::lround(std::floor(until) - std::floor(from))) : ""));
    }
    return out;
  };
  std::vector<std::string> mondays;
  for (int day = 0; day < 90; day += 7) {
    if (day == 14 || day == 35) continue;  // deleted, free
    mondays.push_back(day == 21 ? "22 14-15" : std::to_string(day) + (day < 27 ? " 9-10" : " 10-11"));
  }
  EXPECT_EQ(periods(weekly), mondays) << "8:00 UTC is 9:00 in Berlin until 28 March, then 10:00";
  EXPECT_EQ(periods(daily), (std::vector<std::string>{"4 0-0+1", "5 0-0+1", "6 0-0+1", "7 0-0+1", "8 0-0+1"}));
  EXPECT_EQ(periods(abroad), (std::vector<std::string>{"0 15-16", "7 15-16", "14 14-15", "21 14-15", "28 15-16",
                                                       "35 15-16"}));
  // Each occurrence has a period of its own, named by the series and its start.
  EXPECT_EQ(Periods(), static_cast<long>(mondays.size()) + 5 + 6);
  DesktopStore::Forget();
}
#endif  // KELMIR_TEST_DESKTOP_STORE

}  // namespace
}  // namespace kel::test
