// The Outlook tasks over a real database and the fake Outlook: the local sync (type
// 16) takes Outlook's tasks into a theme with a category mapping and tells the frame
// when it starts and ends; the appointment sync (type 10) keeps busy periods.
#include <gtest/gtest.h>

#ifdef KELMIR_TEST_DESKTOP_STORE
#include <libecal/libecal.h>
#endif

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
// The desktop's store in Outlook's place: its calendar's busy events become periods;
// a series, whose pattern the store does not hand out, stands as its first occurrence.
TEST_F(AppointmentSyncTest, TheDesktopStoresBusyEventsBecomePeriods) {
  std::string why;
  DesktopStoreSession* session = DesktopStoreSession::Get(why);
  if (!session) GTEST_SKIP() << why;
  ScopedSessionBus bus(session->Address());
  DesktopStore::Forget();
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
  ASSERT_TRUE(registry) << (error ? error->message : "");
  ESource* source = e_source_registry_ref_default_calendar(registry);
  EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                                              nullptr, &error);
  ASSERT_TRUE(client) << (error ? error->message : "");
  const std::string sourceUid = e_source_get_uid(source);
  // Days from now, as an iCalendar UTC time.
  auto Utc = [](double days) {
    char text[32];
    const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(days * 86400);
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", std::gmtime(&at));
    return std::string(text);
  };
  // An event from two days on, an hour long, as another program writes it.
  auto vevent = [&](const std::string& uid, const std::string& extra) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:" + uid + "\r\nDTSTART:" + Utc(2) +
           "\r\nDTEND:" + Utc(2 + 1.0 / 24) + "\r\n" + extra + "END:VEVENT\r\n";
  };
  auto add = [&](const std::string& uid, const std::string& extra) {
    ICalComponent* comp = i_cal_component_new_from_string(vevent(uid, extra).c_str());
    EXPECT_TRUE(e_cal_client_create_object_sync(E_CAL_CLIENT(client), comp, E_CAL_OPERATION_FLAG_NONE, nullptr,
                                                nullptr, nullptr));
    g_object_unref(comp);
    return CString::FromUtf8(sourceUid + "/" + uid);
  };
  const CString busy = add("scan-busy", "");
  const CString free = add("scan-free", "TRANSP:TRANSPARENT\r\n");
  const CString weekly = add("scan-weekly", "RRULE:FREQ=WEEKLY;COUNT=10\r\n");
  // Another calendar of the user's is a folder of the default one, walked with it.
  kel::test::DesktopStoreReader other;
  const std::string club = other.AddSource('E', "Club");
  ASSERT_FALSE(club.empty());
  other.UseSource('E', club);
  const std::string clubEvent = other.Add('E', vevent("scan-club", ""));
  DesktopStore::Forget();
  RunTask();
  EXPECT_EQ(PeriodsOf(busy), 1);
  EXPECT_EQ(PeriodsOf(free), 0) << "free";
  EXPECT_EQ(PeriodsOf(weekly), 1) << "the series as its first occurrence";
  EXPECT_EQ(PeriodsOf(CString::FromUtf8(club + "/" + clubEvent)), 1) << "the other calendar's event";
  EXPECT_EQ(Periods(), 3);
  other.UseSource('E', "");
  other.RemoveSource(club);
  for (const char* uid : {"scan-busy", "scan-free", "scan-weekly"})
    e_cal_client_remove_object_sync(E_CAL_CLIENT(client), uid, nullptr, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                    nullptr, nullptr);
  g_object_unref(client);
  g_object_unref(source);
  g_object_unref(registry);
  if (error) g_error_free(error);
  DesktopStore::Forget();
}
#endif  // KELMIR_TEST_DESKTOP_STORE

}  // namespace
}  // namespace kel::test
