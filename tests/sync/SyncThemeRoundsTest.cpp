// Steps of a theme sync against the test theme server: ids the server knows
// entities by, the SyncSetup round with the theme's last sync and its rollback, the
// deletion rounds in requests of 64, QuickSetup with an entity order, and the theme
// settings a sync starts with.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/find/QueryCodes.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/sync/SyncError.h"
#include "kelmirshare/sync/SyncRows.h"
#include "kelmirshare/sync/SyncSession.h"
#include "kelmirshare/sync/SyncTransport.h"
#include "platform/paths/PathText.h"
#include "platform/time/Clock.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Every argument is cast to int because %d in a variadic call reads an int, while long is wider on
// some platforms. Ids, enum values and property numbers fit; dates and nulls do not, so those
// statements are built as BoundSql instead.
template <class... Ids>
CString RoundsFmt(const char16_t* format, Ids... ids) {
  CString text;
  text.Format(format, static_cast<int>(ids)...);
  return text;
}

// The delivery code of a sync error the call raises (0 when none).
template <class F>
long SyncErrorOf(F&& f) {
  // Exceptions of other types pass through and fail the test. 0 means that the call returned
  // normally, so a test that expects success can compare with 0 as well.
  try {
    f();
  } catch (const MSyncError& e) {
    return e.GetDeliveryCode();
  }
  return 0;
}

// Each test gets a theme and a server group of its own, but all of them work in the default
// database of the process, so rows of earlier tests are still there. Queries therefore filter by
// themeId or by ids the test made itself; a count over a whole table would depend on which tests
// ran before.
class ThemeRoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer.AddAccount("jane@example.com", "secret", "Jane");
    man.OpenDefaultIfNeeded();
    group = "rounds" + std::to_string(++s_round);
    MTheme theme(&man);
    theme.SetName(CString::FromUtf8(group));
    theme.SetTitle(u"Rounds");
    theme.SetServer(CString::FromUtf8(peer.HostPort()));
    theme.SetLoginPass(u"jane@example.com", u"secret");
    theme.SetDataDir(u".\\");
    theme.SetType(stGlobal);  // server ids are looked up
    // The theme id is read after this Update, once the row is stored. The folder, the login and
    // every statement of the tests use that id.
    theme.Update();
    themeId = theme.GetThemeID();
    std::filesystem::create_directories(kel::ToPosixPath(theme.GetThemeSysDir()));
    // Theme() hands out the manager's current theme without a null check, so this login has to
    // succeed before a test or a helper touches it.
    man.Login(themeId, false);
    // The group carries the same name as the theme because the sync sends the theme's name as its
    // group. A test that renames the theme makes the server refuse it.
    peer.AddGroup(group, "Rounds", {"jane@example.com"});
  }
  // Runs for every test, also those that provoke errors: a request the peer could not parse fails
  // the test even when the expected error code came back.
  void TearDown() override { EXPECT_EQ(peer.ParseFailures(), 0); }

  void Sql(const CString& sql) { MRecord(DatabaseOf(&man)).Execute(sql); }
  // -1 stands for a query without a row. Count(*) gives a row even when nothing matches, so 0 from
  // such a query is a real count.
  long Scalar(const CString& sql) {
    MRecord rec(DatabaseOf(&man));
    return rec.ExecQuery(sql) ? rec.GetLong(0) : -1;
  }
  // A change record of this theme.
  void AddRecord(long entType, long entId, long modType, long syncId, double deleted, long updator = 2) {
    // Values are bound because the deletion date is either a date or null: a deleted of 0 or less
    // leaves ModDelete null, which the deletion queries read as not deleted. ModDirty is -1, so
    // every change bit is set, and the creator is fixed to role 2. A syncId of 0 is stored as 0
    // and counts as no server id.
    BoundSql sql{CString(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator, ModUpdator, "
                         u"ModDirty, ModSyncID, ModDelete) VALUES (?, ?, ?, ?, 2, ?, -1, ?, ?)"),
                 {kel::dao::Value::Long(themeId), kel::dao::Value::Long(modType), kel::dao::Value::Long(entId),
                  kel::dao::Value::Long(entType), kel::dao::Value::Long(updator), kel::dao::Value::Long(syncId),
                  deleted > 0 ? kel::dao::Value::Date(deleted) : kel::dao::Value()}};
    MRecord(DatabaseOf(&man)).Execute(sql);
  }
  MTheme& Theme() { return *man.GetCurrentTheme(); }
  // An article of the theme with its change record (last changed by role updator at
  // the sync time given).
  long AddArticle(long kindBit, double synced = 0, long updator = 2) {
    // kindBit is a bit of the query masks (queryTasks, queryDocuments), not the number stored in
    // ArtType, so it is converted first. The row is made as a shared one: ArtShareState 1 and
    // ArtShareType 10, the values the share and download tests start from.
    Sql(RoundsFmt(u"INSERT INTO Article (ArtTheme, ArtType, ArtTitle, ArtHidden, ArtShareState, ArtShareType) "
            u"VALUES (%d, %d, 'item', 0, 1, 10)",
            themeId, static_cast<long>(QueryArtTypeToArtType(kindBit))));
    // The new row is found as the highest id of the theme, which holds as long as nothing else
    // adds articles to this theme in between.
    const long id = Scalar(RoundsFmt(u"SELECT Max(ArtID) FROM Article WHERE ArtTheme=%d", themeId));
    // Unlike AddRecord this leaves ModDirty at 0, so the article does not wait to be sent. With
    // synced 0 the record has no ModSync and a fixed ModUpdate of 45000; otherwise both dates are
    // the given one, and the tests place it just before or after the theme's last sync.
    BoundSql sql{CString(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator, ModUpdator, "
                         u"ModDirty, ModSync, ModUpdate) VALUES (?, 1, ?, 1, 2, ?, 0, ?, ?)"),
                 {kel::dao::Value::Long(themeId), kel::dao::Value::Long(id), kel::dao::Value::Long(updator),
                  synced > 0 ? kel::dao::Value::Date(synced) : kel::dao::Value(),
                  kel::dao::Value::Date(synced > 0 ? synced : 45000.0)}};
    MRecord(DatabaseOf(&man)).Execute(sql);
    return id;
  }

  // Runs rounds between a session start and its Terminate.
  template <class F>
  void InSession(MSyncSession& session, F&& rounds) {
    // The transport lives only in this function, so the session must let go of it before the
    // return. If rounds throws, neither the Terminate nor the detaching below runs; tests that
    // expect an error therefore write these steps out themselves and catch the error around the
    // failing call.
    MSyncTransport transport;
    session.BeginSession(transport);
    rounds();
    session.SendTerminate(0);
    session.SetTransport(nullptr);
  }

  // Counts over all tests of the process, not per fixture object, which keeps theme and group
  // names distinct in the shared database.
  static inline int s_round = 0;
  // Declared before the peer and the manager, so the setting is in force while they are built and
  // comes back only after both are destroyed.
  ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  ThemeServer peer;
  MManager man;
  std::string group;
  long themeId = 0;
};

// The pair of id and entity type is the key in both directions. Id 43 shows it: only a role record
// exists for it, so as a role it becomes 9043, while as an article it stays 43.
TEST_F(ThemeRoundsTest, ServerIdsComeFromTheChangeRecordElseTheLocalIdStands) {
  AddRecord(entArticle, 41, 1, 0, 0);
  AddRecord(entArticle, 42, 1, 9042, 0);
  AddRecord(entRole, 43, 1, 9043, 0);
  MSyncSession session(&man);
  // Local 40 has no record at all and 41 has one without a server id; both must come back
  // unchanged. 42 and 43 carry one. Local id 0 means no entity and maps to 0, so the way back is
  // not tried for it.
  struct Case {
    long local;
    VyxEntityType type;
    long server;
  } cases[] = {{0, entArticle, 0}, {40, entArticle, 40}, {41, entArticle, 41}, {42, entArticle, 9042},
               {43, entArticle, 43}, {43, entRole, 9043}};
  for (const Case& c : cases) {
    EXPECT_EQ(session.ServerId(c.local, c.type), c.server) << c.local;
    if (c.local) { EXPECT_EQ(session.LocalId(themeId, c.server, c.type), c.local) << c.local; }
  }
  EXPECT_EQ(session.LocalId(themeId, 777, entArticle), 777) << "a server id no record carries";
  // Theme id 0 names no theme, so the answer is 0 rather than the id itself, although a record
  // with 9042 exists in the fixture's theme.
  EXPECT_EQ(session.LocalId(0, 9042, entArticle), 0);
  // While the theme takes server ids as local ids, nothing is looked up.
  Theme().SetType(stGlobal | stNoSyncID);
  EXPECT_EQ(session.LocalId(themeId, 9042, entArticle), 9042);
}

TEST_F(ThemeRoundsTest, ARequestNamesTheServerIdsAsRecordedWhenItWasBegun) {
  // A request looks each id up once; a server id the records got since (from a
  // reply's Map) is the one the next request names.
  AddRecord(entRole, 43, 1, 9043, 0);
  AddRecord(entArticle, 44, 1, 0, 0);
  MSyncSession session(&man);
  InSession(session, [&] {
    session.NewRequest();
    // These two lookups leave both kinds of answer with the request: 9043 from a record, and 44
    // for a record without a server id. The second request must drop both, or it would go on
    // naming 9043 and 44 after the updates.
    EXPECT_EQ(session.ServerId(43, entRole), 9043);
    EXPECT_EQ(session.ServerId(44, entArticle), 44);
    Sql(RoundsFmt(u"UPDATE ModInfo SET ModSyncID=9100 WHERE ModEntID=43 AND ModEntType=%d", static_cast<long>(entRole)));
    Sql(RoundsFmt(u"UPDATE ModInfo SET ModSyncID=9044 WHERE ModEntID=44 AND ModEntType=%d", static_cast<long>(entArticle)));
    session.NewRequest();
    EXPECT_EQ(session.ServerId(43, entRole), 9100);
    EXPECT_EQ(session.ServerId(44, entArticle), 9044);
    EXPECT_EQ(session.ServerId(43, entArticle), 43) << "the same id of another type";
  });
}

TEST_F(ThemeRoundsTest, ADatabaseWithoutServerIdsAnswersEveryIdWithItselfUntilARecordGetsOne) {
  // No record holds a server id: the ids stand, in both directions. One recorded
  // since is found from the next request on.
  AddRecord(entArticle, 44, 1, 0, 0);
  AddRecord(entRole, 45, 1, 0, 0);
  MSyncSession session(&man);
  InSession(session, [&] {
    session.NewRequest();
    // Asking for a server id that no record carries yet matters here: the answer 9044 must not
    // outlive the request, since after the update the same question has to give the local id 44.
    EXPECT_EQ(session.LocalId(themeId, 9044, entArticle), 9044);
    EXPECT_EQ(session.ServerId(44, entArticle), 44);
    Sql(RoundsFmt(u"UPDATE ModInfo SET ModSyncID=9044 WHERE ModEntID=44 AND ModEntType=%d", static_cast<long>(entArticle)));
    session.NewRequest();
    EXPECT_EQ(session.LocalId(themeId, 9044, entArticle), 44);
    EXPECT_EQ(session.LocalId(themeId, 9045, entRole), 9045) << "a record without one";
    EXPECT_EQ(session.ServerId(44, entArticle), 9044);
    EXPECT_EQ(session.ServerId(45, entRole), 45);
  });
}

TEST_F(ThemeRoundsTest, TheSyncSetupAnnouncesTheThemeMovesItsLastSyncAndReadsTheOrderedDocuments) {
  ScopedAppString instance(u"Options", u"SyncDbInstance", u"desk-7");
  // The 0 among the ordered ids is there to be dropped. Each of the others becomes a pair of
  // entity type 1, an article, and its id, so the session's list ends as (1,7) and (1,9).
  peer.SetDocOrders(group, {7, 0, 9});
  MSyncSession session(&man);
  // Taken before the round, so that the moved last sync can be compared with a time known to be
  // earlier.
  const double before = kel::OleNowLocal();
  InSession(session, [&] { session.SendSyncSetup(); });
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init", "SyncSetup", "Terminate"}));
  ASSERT_EQ(peer.Setups().size(), 1u);
  ThemeServerSetup first = peer.Setups()[0];
  EXPECT_EQ(first.group, group);
  EXPECT_EQ(first.lastSync, "") << "a theme that never synced sends no LastSync";
  EXPECT_EQ(first.role, "Unknown");
  EXPECT_EQ(first.dbInstance, "desk-7");
  EXPECT_EQ(first.sendHistory, "1");
  EXPECT_EQ(first.fullSync, "");
  EXPECT_EQ(first.themeInstance, StringFromGuid(Theme().GetInstGUID()).ToUtf8());
  // 32 hexadecimal digits, 4 hyphens and 2 braces make the 38 characters.
  EXPECT_EQ(first.themeInstance.size(), 38u) << "brace form";
  EXPECT_EQ(session.GetRequestList(), (std::vector<std::pair<long, long>>{{1, 7}, {1, 9}}));
  const double moved = Theme().GetLastSyncDate();
  // Dates count in days, so 1.0 / 86400 is one second. It leaves room for a last sync that holds
  // whole seconds while the clock reading has a fraction.
  EXPECT_GE(moved, before - 1.0 / 86400);
  // The moment announced as the next sync is the very one the theme keeps as its last sync, so the
  // next setup sends back a date the server has already seen.
  EXPECT_EQ(first.nextSync, CDateTimeISO(moved).FormatISO().ToUtf8());
  // A second MTheme reads the row from the database; the current theme object would show the new
  // date even if it had not been stored.
  MTheme stored(&man);
  ASSERT_TRUE(stored.Read(themeId));
  EXPECT_DOUBLE_EQ(stored.GetLastSyncDate(), moved) << "stored at once";
  EXPECT_FALSE(session.IsFullResend());
  EXPECT_FALSE(session.IsInitialSync());

  // The next one sends the last sync as local ISO text, and asks for a full resend.
  man.PutThemeSetting(23, 1L);
  // Setting 72 above 0 makes this an initial sync of a joined theme, which is what IsJoining and
  // IsInitialSync answer below. FinishThemeSync later takes one off this number.
  man.PutThemeSetting(72, 2L);
  MSyncSession again(&man);
  InSession(again, [&] { again.SendSyncSetup(); });
  ThemeServerSetup second = peer.Setups().back();
  EXPECT_EQ(second.lastSync, CDateTimeISO(moved).FormatISO().ToUtf8());
  EXPECT_EQ(second.themeInstance, first.themeInstance) << "the instance stays";
  EXPECT_EQ(second.fullSync, "1");
  // Setting 23 holds the state of the resend: 1 asks for it, and the setup that sends FullSync
  // turns it into 2. The third session finds the 2 and still counts as a full resend, but does not
  // ask the server again.
  EXPECT_EQ(man.GetThemeSettingL(23, 0), 2) << "the full resend runs";
  // Setting 54 keeps the start of the resend as ISO text. The clean-up test at the end of the
  // tests writes the same setting by hand to tell confirmed records from unconfirmed ones.
  EXPECT_FALSE(man.GetThemeSetting(54).IsEmpty());
  EXPECT_TRUE(again.IsFullResend());
  EXPECT_TRUE(again.IsJoining());
  EXPECT_TRUE(again.IsInitialSync());

  // A full resend that runs already is not asked for again; history can be left out.
  ScopedAppLong history(u"Options", u"SyncHistoryNew", 0);
  MSyncSession third(&man);
  InSession(third, [&] { third.SendSyncSetup(); });
  EXPECT_EQ(peer.Setups().back().fullSync, "");
  EXPECT_EQ(peer.Setups().back().sendHistory, "");
  EXPECT_TRUE(third.IsFullResend());
}

TEST_F(ThemeRoundsTest, ALastSyncOutside1970To2038IsNotSent) {
  // The upper limit itself is already outside. Day 20000 lies in 1954, as 1 January 1970 is day
  // 25569. The date is set anew in each pass because the setup before has moved it to the present.
  for (double date : {static_cast<double>(CDateTimeISO(u"2038-01-01 00:00:00")), 20000.0}) {
    Theme().SetLastSyncDate(date);
    MSyncSession session(&man);
    InSession(session, [&] { session.SendSyncSetup(); });
    EXPECT_EQ(peer.Setups().back().lastSync, "") << date;
  }
}

// The server never confirmed the new LastSync: it goes back while it is less than 10
// minutes old; once the status was read it stays.
TEST_F(ThemeRoundsTest, ASyncSetupThatFailsBeforeItsStatusPutsTheLastSyncBack) {
  const double earlier = CDateTimeISO(u"2026-11-30 08:15:00");
  // A status the server sends comes out as 10000 plus its number, so 130 becomes 10130. A dropped
  // connection brings no status and gives the connection error 12504.
  struct Case {
    const char* name;
    ThemeServerFault fault;
    int value;
    long code;
  } cases[] = {
      {"fatal status", ThemeServerFault::StatusFatal, 130, 10130},
      {"connection dropped", ThemeServerFault::DropAfterRead, 0, 12504},
  };
  for (const Case& c : cases) {
    Theme().SetLastSyncDate(earlier);
    peer.AddFault(ThemeServerFaultRule{c.fault, 0, "SyncSetup", c.value});
    MSyncSession session(&man);
    // Written out without InSession because no Terminate may follow: the check below takes the
    // peer's last logged request to be the SyncSetup.
    MSyncTransport transport;
    session.BeginSession(transport);
    EXPECT_EQ(SyncErrorOf([&] { session.SendSyncSetup(); }), c.code) << c.name;
    session.SetTransport(nullptr);
    ASSERT_FALSE(peer.Requests().empty());
    // Shows that the setup went out with the earlier date. The stored value checked next was
    // therefore moved and put back, not simply left alone because nothing was sent.
    EXPECT_NE(peer.Requests().back().body.find("<LastSync>2026-11-30 08:15:00</LastSync>"), std::string::npos)
        << c.name;
    MTheme stored(&man);
    ASSERT_TRUE(stored.Read(themeId));
    EXPECT_DOUBLE_EQ(stored.GetLastSyncDate(), earlier) << c.name;
  }
  // A group the user is no member of: the server's refusal, and the last sync is back.
  Theme().SetName(u"someone-elses");
  MSyncSession session(&man);
  MSyncTransport transport;
  session.BeginSession(transport);
  EXPECT_EQ(SyncErrorOf([&] { session.SendSyncSetup(); }), 10141);
  session.SetTransport(nullptr);
  // This looks at the theme object in memory, where the cases above read the stored row, so both
  // places are covered.
  EXPECT_DOUBLE_EQ(Theme().GetLastSyncDate(), earlier);
}

// Order and block size are traced through 129 deletions: 128 relations go as 64 and 64, then the
// one record of another kind goes in a request of its own. The category assignment is held back
// for SendAssignmentDeletions.
TEST_F(ThemeRoundsTest, DeletionRoundsSendAtMost64RecordsARequestAndForgetWhatTheySent) {
  const double deleted = CDateTimeISO(u"2026-12-01 10:00:00");
  AddRecord(entRole, 150, 1, 0, 0);  // the updator's record: its server id travels
  Sql(RoundsFmt(u"UPDATE ModInfo SET ModSyncID=9150 WHERE ModThemeID=%d AND ModEntID=150 AND ModEntType=8", themeId));
  // The first relation has the server id 5000 and the others none, so 1000 must appear as 5000
  // while 1001 travels under its local id. All of them name role 150 as the one who changed them.
  for (long i = 0; i < 128; ++i) AddRecord(entRelation, 1000 + i, 1, i == 0 ? 5000 : 0, deleted, 150);
  AddRecord(entArticle, 2000, 4, 0, deleted);  // a record of another kind: entity type 10, its own id
  AddRecord(entCatAssignment, 3000, 1, 0, deleted);
  AddRecord(entCatAssignment, 3001, 1, 0, 0);  // no deletion
  RecordingSink sink;
  MSyncSession session(&man);
  session.SetNotify(&sink);
  InSession(session, [&] { session.SendDeletionsWithoutAssignments(); });
  std::vector<ThemeServerDeletion> got = peer.Deletions();
  ASSERT_EQ(got.size(), 129u);
  EXPECT_EQ(sink.Values(syncShowSentEnt), (std::vector<long>{64, 64, 1}));
  // The Init is the peer's request 1, so the three rounds are requests 2, 3 and 4. Indexes 0, 64
  // and 128 are the first deletion of each round.
  EXPECT_EQ(got[0].request, 2);
  EXPECT_EQ(got[64].request, 3);
  EXPECT_EQ(got[128].request, 4);
  EXPECT_EQ(got[128].entityType, 10) << "records of other kinds go last";
  auto byId = [&](long id) {
    for (const ThemeServerDeletion& d : got)
      if (d.id == id) return d;
    // An empty deletion stands for not found. The checks that expect 0 for the ids 1000 and 2000
    // say that nothing was sent under those numbers.
    return ThemeServerDeletion{};
  };
  EXPECT_EQ(byId(5000).entityType, 2) << "the recorded server id";
  EXPECT_EQ(byId(1000).id, 0) << "not the local id when a server id is recorded";
  EXPECT_EQ(byId(1001).entityType, 2);
  // The role that made the change is translated too: local 150 leaves as its server id 9150.
  EXPECT_EQ(byId(1001).modifier, 9150);
  EXPECT_FALSE(byId(1001).lastMod.empty());
  EXPECT_EQ(byId(2000).entityType, 0) << "a record of another kind goes by its own id";
  // A round removes the records it sent, which is also what moves the loop on: the next query for
  // deletions finds the following 64 and finally none.
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModDelete IS NOT NULL", themeId)), 1)
      << "only the assignment is left";

  session.SetNotify(nullptr);
  // A second session sends the assignments, now without a sink, which shows that the rounds do not
  // depend on one being set.
  InSession(session, [&] { session.SendAssignmentDeletions(); });
  ASSERT_EQ(peer.Deletions().size(), 130u);
  EXPECT_EQ(peer.Deletions().back().entityType, 5);
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModDelete IS NOT NULL", themeId)), 0);
  // Record 3001 has no deletion date, so neither round may send or remove it.
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModEntID=3001", themeId)), 1);

  // Exactly 64: one more query finds nothing, no empty request is sent.
  for (long i = 0; i < 64; ++i) AddRecord(entPermission, 4000 + i, 1, 0, deleted);
  // Counted before the session so that an extra empty Data request would show as a difference of 4
  // instead of 3.
  const size_t requests = peer.Requests().size();
  InSession(session, [&] { session.SendAllDeletions(); });
  EXPECT_EQ(peer.Requests().size(), requests + 3) << "Init, one Data, Terminate";
}

TEST_F(ThemeRoundsTest, ARefusedDeletionRoundStillForgetsItsRecords) {
  const double deleted = CDateTimeISO(u"2026-12-01 10:00:00");
  for (long i = 0; i < 3; ++i) AddRecord(entRelation, 1000 + i, 1, 0, deleted);
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "Data", 124});
  MSyncSession session(&man);
  MSyncTransport transport;
  session.BeginSession(transport);
  // The server's status 124 comes back as 10124, raised when the reply is read.
  EXPECT_EQ(SyncErrorOf([&] { session.SendDeletionsWithoutAssignments(); }), 10124);
  session.SetTransport(nullptr);
  // The records are gone although the server refused them, so calling the round again would send
  // nothing. What remains is the request for a full resend in setting 23.
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModDelete IS NOT NULL", themeId)), 0);
  EXPECT_EQ(man.GetThemeSettingL(23, 0), 1) << "error 124 asks for a full resend";
}

TEST_F(ThemeRoundsTest, AQuickSetupCarriesTheThemeAndTheArticlesServerId) {
  AddRecord(entArticle, 61, 1, 9061, 0);
  ScopedAppString instance(u"Options", u"SyncDbInstance", u"desk-7");
  MSyncSession session(&man);
  MSyncTransport transport;
  session.BeginSession(transport);
  session.NewRequest();
  // The argument splits the element in two: 1 writes the opening tag with group, role and
  // instances, 2 closes it. The entity order has to be written between the two calls to end up
  // inside QuickSetup.
  session.WriteQuickSetup(1);
  // Takes the local id 61; the text sent carries 9061 from the change record.
  session.WriteEntityOrder(61);
  session.WriteQuickSetup(2);
  // The peer does not serve entities yet: it refuses the request, after logging it.
  EXPECT_NE(SyncErrorOf([&] { session.Exchange(); session.ReadStatus(true); }), 0);
  session.SetTransport(nullptr);
  // Line breaks between elements are the writer's own; compared without them.
  std::string body;
  const std::string sent = peer.Requests().back().body;
  for (char ch : sent)
    if (ch != '\r' && ch != '\n') body += ch;
  // The comparison stops at the opening brace because the instance id after it differs for each
  // theme.
  EXPECT_NE(body.find("<QuickSetup><CmdID>1</CmdID><SVGroup>" + group + "</SVGroup><Role>Unknown</Role><ThemeInstance>{"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<DBInstance>desk-7</DBInstance><EntityOrder><EntityType>1</EntityType>9061</EntityOrder>"
                      "</QuickSetup>"),
            std::string::npos)
      << body;
}

TEST_F(ThemeRoundsTest, ASyncStartsWithItsCountersResetAndNoOldErrorTexts) {
  man.PutThemeSetting(68, 1L);
  man.PutThemeSetting(70, 12L);
  // Settings 68 and 70 must fall to 0, but 55 is a running number: it goes from 2 to 3.
  man.PutThemeSetting(55, 2L);
  Sql(RoundsFmt(u"INSERT INTO Article (ArtTheme, ArtTitle) VALUES (%d, 'a')", themeId));
  const long article = Scalar(RoundsFmt(u"SELECT Max(ArtID) FROM Article WHERE ArtTheme=%d", themeId));
  // Two properties on one article: 0x10019 holds the text of an old error and must go, 0x10012
  // must survive, so exactly one row is left.
  Sql(RoundsFmt(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueS) VALUES (%d, %d, 'old error')", article,
          0x10019));
  Sql(RoundsFmt(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueS) VALUES (%d, %d, 'kept')", article, 0x10012));
  MSyncSession session(&man);
  session.PrepareThemeSync();
  EXPECT_EQ(man.GetThemeSettingL(68, -1), 0);
  EXPECT_EQ(man.GetThemeSettingL(70, -1), 0);
  EXPECT_EQ(man.GetThemeSettingL(55, -1), 3);
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT Count(*) FROM ArtPropertyValue WHERE ArtID=%d", article)), 1);

  // The automatic sync is switched off by its sign; the interval stays.
  for (long interval : {15L, -15L, 0L}) {
    man.PutThemeSetting(19, interval);
    session.DisableAutoSync();
    // Switching off negates a positive interval, 15 to -15. Values of 0 or below stay as they are,
    // so a second call does not switch the sync on again.
    EXPECT_EQ(man.GetThemeSettingL(19, 99), interval > 0 ? -interval : interval);
  }
}

// The automatic interval grows by half while nothing comes in (truncated to whole
// minutes, at most a day) and falls to 30 minutes when changes of others arrive.
TEST_F(ThemeRoundsTest, TheAutomaticIntervalGrowsWhileNothingArrivesAndShrinksWhenChangesDo) {
  const double start = CDateTimeISO(u"2026-12-01 10:00:00");
  Theme().SetLastSyncDate(start);
  // Setting 32 switches the adapting on; setting 19 is the interval in minutes that it changes.
  man.PutThemeSetting(32, 1L);
  man.PutThemeSetting(19, 40L);
  MSyncSession session(&man);
  std::vector<long> seen;
  // The steps from 40 are 60, 90, 135, then 202 from 202.5, 303, 454, 681 and 1021. The next would
  // be 1531, so it stops at 1440, and the remaining rounds show that it stays there.
  for (int i = 0; i < 12; ++i) {
    session.AdaptAutoSyncInterval();
    seen.push_back(man.GetThemeSettingL(19, 0));
  }
  EXPECT_EQ(std::vector<long>(seen.begin(), seen.begin() + 5), (std::vector<long>{60, 90, 135, 202, 303}));
  EXPECT_EQ(seen.back(), 1440);
  AddArticle(queryTasks, start + 0.001, 100);  // role 100's own change does not count
  session.AdaptAutoSyncInterval();
  EXPECT_EQ(man.GetThemeSettingL(19, 0), 1440);
  // The same time as the article before, but role 7 made the change. It counts as coming from
  // somebody else, and the interval drops from 1440 to 30.
  AddArticle(queryTasks, start + 0.001, 7);
  session.AdaptAutoSyncInterval();
  EXPECT_EQ(man.GetThemeSettingL(19, 0), 30);
  // The article of role 7 is still newer than the last sync, so changes count as arriving. 30 is
  // an upper bound in that case: an interval of 20 is not raised to it.
  man.PutThemeSetting(19, 20L);
  session.AdaptAutoSyncInterval();
  EXPECT_EQ(man.GetThemeSettingL(19, 0), 20);
  struct Case {
    const char* name;
    long interval, adapt;
    double lastSync;
  } unchanged[] = {{"switched off", -15, 1, start}, {"not adapted", 40, 0, start}, {"never synced", 40, 1, 0}};
  // Each row differs from a working setup in one value: a negative interval, setting 32 at 0, or
  // no last sync to compare with.
  for (const Case& c : unchanged) {
    man.PutThemeSetting(19, c.interval);
    man.PutThemeSetting(32, c.adapt);
    Theme().SetLastSyncDate(c.lastSync);
    session.AdaptAutoSyncInterval();
    EXPECT_EQ(man.GetThemeSettingL(19, 0), c.interval) << c.name;
  }
}

TEST_F(ThemeRoundsTest, TheThemeStateFollowsItsMembersAndTheUsersRole) {
  // Starts from a local theme that wants to send, so the update has to make it global and drop the
  // sync mark. The admin bit and tdyOnHold belong to others and must come through unchanged.
  Theme().SetType(stLocal | stIsRoleAdmin);
  Theme().SetDirty(tdyOnHold | tdySyncNeed);
  MSyncSession session(&man);
  auto stateAfterSync = [&] {
    session.UpdateThemeState();
    MTheme stored(&man);
    EXPECT_TRUE(stored.Read(themeId));
    return std::make_pair(static_cast<long>(stored.GetType()), stored.GetDirty());
  };
  // No role of the user's own: read-only.
  auto [type, dirty] = stateAfterSync();
  EXPECT_EQ(type, stGlobal | stIsRoleAdmin | stReadOnly);
  EXPECT_EQ(dirty, tdyOnHold) << "nothing waits to be sent";
  AddArticle(queryMembers);
  Sql(RoundsFmt(u"INSERT INTO Role (RoleTheme, RoleName, IsYours, IsPersonal) VALUES (%d, 'me', 1, 1)", themeId));
  // The role was inserted by SQL, past the theme object. Without emptying its role cache the theme
  // would go on answering that the user has no role here.
  Theme().CleanCurrentRoles();
  // A mobility theme needs exactly one member article along with the personal role; none or a
  // second one takes the mark away again.
  EXPECT_EQ(stateAfterSync().first, stGlobal | stIsRoleAdmin | stMobility) << "one member, a personal role";
  AddArticle(queryMembers);
  EXPECT_EQ(stateAfterSync().first, stGlobal | stIsRoleAdmin) << "a second member";
}

TEST_F(ThemeRoundsTest, TheThemeWaitsToSendAsItsChangeRecordsSay) {
  MSyncSession session(&man);
  const long article = AddArticle(queryTasks);
  struct Case {
    const char* name;
    long modDirty;
    long expected;
  } cases[] = {
      {"nothing changed", mdEmpty, 0},
      {"mobility properties alone", mdMobilProps, tdySyncNeedMob},
      {"the article", mdArticle, tdySyncNeed | tdySyncNeedMob},
      {"the article and its mobility properties", mdArticle | mdMobilProps, tdySyncNeed | tdySyncNeedMob},
  };
  for (const Case& c : cases) {
    // AddArticle made the record with ModDirty 0, so the value set here is the article's only
    // change mark in each case.
    Sql(RoundsFmt(u"UPDATE ModInfo SET ModDirty=%d WHERE ModEntType=1 AND ModEntID=%d", c.modDirty, article));
    // Both marks are set beforehand, so the cases prove that the update clears them as well as
    // sets them: after mdMobilProps alone, tdySyncNeed must be gone.
    Theme().SetDirty(tdyOnHold | tdySyncNeed | tdySyncNeedMob);
    session.UpdateThemeState();
    MTheme stored(&man);
    ASSERT_TRUE(stored.Read(themeId));
    EXPECT_EQ(stored.GetDirty(), tdyOnHold | c.expected) << c.name;
  }
}

// Whatever makes the list of articles to synchronise hold one makes the theme wait to
// send, the rows the list itself takes or those found before it is walked alike.
TEST_F(ThemeRoundsTest, EveryKindOfWaitingRowMakesTheThemeWaitToSend) {
  MSyncSession session(&man);
  const long article = AddArticle(queryTasks);
  Sql(RoundsFmt(u"INSERT INTO Permission (ArtID, RoleID, PermRead) VALUES (%d, 2, 1)", article));
  const long permission = Scalar(u"SELECT Max(PermID) FROM Permission");
  Sql(RoundsFmt(u"INSERT INTO CatAssign (ArtID, CatID) VALUES (%d, 1)", article));
  const long assignment = Scalar(u"SELECT Max(CatAssID) FROM CatAssign");
  // A record of the theme: its type, entity, kind, change mark and synchronisation.
  const auto record = [&](long entType, long entId, long modType, long dirty, bool synced, bool deleted) {
    Sql(RoundsFmt(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator, ModUpdator, ModDirty) "
                  u"VALUES (%d, %d, %d, %d, 2, 2, %d)",
                  themeId, modType, entId, entType, dirty));
    // The row just inserted is addressed as the highest ModID. Sync and deletion dates are added
    // afterwards so that they stay null when not wanted.
    if (synced) Sql(u"UPDATE ModInfo SET ModSync=45000 WHERE ModID=(SELECT Max(ModID) FROM ModInfo)");
    if (deleted) Sql(u"UPDATE ModInfo SET ModDelete=45001 WHERE ModID=(SELECT Max(ModID) FROM ModInfo)");
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    bool waits;
  };
  // Read marks (ModType 4) wait by their dates, not by ModDirty, which is 0 in all three cases:
  // without a ModSync one waits, with one it does not, and a deletion makes it wait again.
  const std::vector<Case> cases = {
      {"nothing", [] {}, false},
      {"a changed permission", [&] { record(entPermission, permission, modifyCreated, mdArticle, true, false); }, true},
      {"a changed assignment", [&] { record(entCatAssignment, assignment, modifyCreated, mdArticle, true, false); },
       true},
      {"a read mark not synchronised", [&] { record(entArticle, article, 4, 0, false, false); }, true},
      {"a read mark synchronised", [&] { record(entArticle, article, 4, 0, true, false); }, false},
      {"a read mark synchronised and deleted", [&] { record(entArticle, article, 4, 0, true, true); }, true},
      {"a document ordered",
       [&] { Sql(RoundsFmt(u"INSERT INTO DocInfo (ArtID, DocOrdered) VALUES (%d, 1)", article)); }, true},
      {"a document not ordered",
       [&] { Sql(RoundsFmt(u"INSERT INTO DocInfo (ArtID, DocOrdered) VALUES (%d, 0)", article)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing else waits anywhere in the database.
    Sql(RoundsFmt(u"DELETE FROM ModInfo WHERE ModThemeID=%d AND NOT (ModType=1 AND ModEntType=1)", themeId));
    // AnyChangeWaiting is asked with the manager alone, not with a theme, so what other themes and
    // earlier tests left behind has to be cleared as well. The article of this test keeps its
    // record, with its mark at 0.
    Sql(u"DELETE FROM ModInfo WHERE ModType>3");
    Sql(u"UPDATE ModInfo SET ModDirty=0");
    Sql(u"DELETE FROM DocInfo");
    c.make();
    MRecord list(DatabaseOf(&man));
    // The list query, the quick question over the database and the theme's own mark have to agree
    // in every case; a new kind of waiting row has to be known to all three.
    EXPECT_EQ(list.ExecQuery(QueryCodeToSQL(&man, qcdSynchronizeWithMobility, 0, themeId)), c.waits);
    EXPECT_EQ(AnyChangeWaiting(&man), c.waits);
    // Takes the sync marks away first, so that the one read below can only come from this update.
    Theme().SetDirty(tdyOnHold);
    session.UpdateThemeState();
    MTheme stored(&man);
    ASSERT_TRUE(stored.Read(themeId));
    EXPECT_EQ((stored.GetDirty() & tdySyncNeedMob) != 0, c.waits);
  }
}

// Clearing the change marks of many received articles at once clears exactly the
// article records of the ids given, whatever their number (blocks of several sizes,
// a block's room filled with its last id) and however often an id is given.
TEST_F(ThemeRoundsTest, ChangeMarksOfManyArticlesAreClearedForTheIdsGivenOnly) {
  const long base = 100000;  // above the ids of the fixture's rows
  // The list passed on is one longer than count because the first id is repeated, so these sizes
  // give 2, 9, 10, 65 and 301 entries and fall on both sides of round block sizes.
  for (const size_t count : {size_t{1}, size_t{8}, size_t{9}, size_t{64}, size_t{300}}) {
    SCOPED_TRACE(count);
    // Each pass uses the same id range again, so the records of the pass before must go or the
    // counts below would add up.
    Sql(RoundsFmt(u"DELETE FROM ModInfo WHERE ModEntID>=%d", base));
    std::vector<long> ids;
    // Every other id is given (and the first one twice); the ids between keep their
    // marks, as do the records of another entity type or kind of the ids given.
    for (size_t i = 0; i < 2 * count; ++i) {
      // AddRecord sets ModDirty to -1, so every record starts as changed. For count 8 that is 16
      // article records, 8 of them given, and 8 permission and 8 read records that share the given
      // ids.
      const long id = base + static_cast<long>(i);
      AddRecord(entArticle, id, modifyCreated, 0, 0);
      if (i % 2) continue;
      ids.push_back(id);
      AddRecord(entPermission, id, modifyCreated, 0, 0);
      AddRecord(entArticle, id, modifyRead, 0, 0);
    }
    ids.push_back(base);
    ClearArticleChanges(&man, ids);
    for (size_t i = 0; i < 2 * count; ++i) {
      const long id = base + static_cast<long>(i);
      // Even positions were given and must read 0; the odd ones between them keep -1.
      EXPECT_EQ(Scalar(RoundsFmt(u"SELECT ModDirty FROM ModInfo WHERE ModEntID=%d AND ModType=%d AND ModEntType=%d", id,
                                 modifyCreated, entArticle)),
                i % 2 ? -1 : 0)
          << id;
    }
    // The two extra records of each given id keep their marks, which makes 2 * count, for example
    // 16 for count 8.
    EXPECT_EQ(Scalar(RoundsFmt(u"SELECT Count(*) FROM ModInfo WHERE ModEntID>=%d AND ModDirty<>0 AND (ModType<>%d OR "
                               u"ModEntType<>%d)",
                               base, modifyCreated, entArticle)),
              2 * static_cast<long>(count));
  }
}

// Articles read together by id: each one found with its own row, whatever the
// number of ids (blocks of several sizes) and however often one is given; an id
// without an article reads nothing.
TEST_F(ThemeRoundsTest, ArticlesReadTogetherByIdAreTheRowsOfTheIdsGiven) {
  std::vector<long> stored;
  for (int i = 0; i < 70; ++i) stored.push_back(AddArticle(queryTasks));
  for (const size_t count : {size_t{1}, size_t{9}, size_t{70}}) {
    SCOPED_TRACE(count);
    std::vector<long> ids(stored.begin(), stored.begin() + static_cast<long>(count));
    // A title made from the id lets the check below notice a row filed under the wrong id, which
    // equal titles would hide.
    for (long id : ids) Sql(RoundsFmt(u"UPDATE Article SET ArtTitle='item %d' WHERE ArtID=%d", id, id));
    ids.push_back(stored.front());
    // The id lies above the newest article, so no row can exist for it. With the repeated id
    // before it, the list has count + 2 entries, yet the map must hold exactly count.
    ids.push_back(stored.back() + 1000);  // no such article
    const std::map<long, MArticleBinder> rows = ReadArticleRows(&man, ids);
    ASSERT_EQ(rows.size(), count);
    for (size_t i = 0; i < count; ++i) {
      const auto row = rows.find(stored[i]);
      ASSERT_NE(row, rows.end()) << stored[i];
      EXPECT_EQ(row->second.ArtID, stored[i]);
      EXPECT_EQ(row->second.GetTitle(), RoundsFmt(u"item %d", stored[i]));
      EXPECT_EQ(row->second.ArtTheme, themeId);
    }
  }
}

TEST_F(ThemeRoundsTest, NewItemsAreCountedForAJoinedThemeOrWhenMarksArrived) {
  const double start = CDateTimeISO(u"2026-12-01 10:00:00");
  Theme().SetLastSyncDate(start);
  // 0.001 of a day is 86 seconds after the last sync, so this article counts as fetched by it. The
  // next one is dated a day before and must not be counted.
  const long fetched = AddArticle(queryTasks, start + 0.001, 7);
  AddArticle(queryTasks, start - 1, 7);  // before this sync
  man.PutThemeSetting(12, u"(9) ");
  MSyncSession session(&man);
  // With no change flags added and no joining, the call leaves early, and the old prefix in
  // setting 12 stays.
  session.CountNewItems();
  EXPECT_EQ(man.GetThemeSetting(12), CString(u"(9) ")) << "nothing arrived: nothing counted";

  session.AddChangeFlags(2);
  session.CountNewItems();
  // Setting 70 is the number of items that arrived. Setting 12 is the text shown before the
  // theme's caption, which stays empty until one of them is unread.
  EXPECT_EQ(man.GetThemeSettingL(70, 0), 1);
  EXPECT_EQ(man.GetThemeSetting(12), CString()) << "no unread items";
  // Property 0x20007 with the value 1 is the unread mark.
  Sql(RoundsFmt(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueL) VALUES (%d, %d, 1)", fetched, 0x20007));
  session.CountNewItems();
  EXPECT_EQ(man.GetThemeSetting(12), CString(u"(1) "));

  // A joined theme: its unread marks go (not on a mobility theme), one initial sync less.
  man.PutThemeSetting(72, 2L);
  MSyncSession joining(&man);
  joining.SetJoining(true);
  joining.FinishThemeSync();
  EXPECT_EQ(man.GetThemeSettingL(72, 0), 1);
  // The mark is set to 0 and its row stays; a deleted row would give -1 here.
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT PropValueL FROM ArtPropertyValue WHERE ArtID=%d AND PropID=%d", fetched, 0x20007)), 0);
  EXPECT_EQ(man.GetThemeSetting(12), CString()) << "counted again: no unread item now";

  // The count of what arrived stops at the list's 500 newest, as the list does.
  for (int i = 0; i < 505; ++i) AddArticle(queryTasks, start + 0.002 + i * 0.00001, 7);
  session.CountNewItems();
  EXPECT_EQ(man.GetThemeSettingL(70, 0), 500);
  EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM (" + QueryCodeToSQL(&man, qcdSyncLastDownload, 0, themeId) + u")"), 500);
}

// The unread items that make the theme's count of new items are those of the kinds
// its setting 25 names: an unread item of another kind does not count.
TEST_F(ThemeRoundsTest, TheUnreadItemsThatCountAreOfTheKindsTheThemeNames) {
  const double start = CDateTimeISO(u"2026-12-01 10:00:00");
  Theme().SetLastSyncDate(start);
  // Both articles arrived after the last sync, so the prefix reads (2) even when one of them is
  // unread. The unread item decides whether the prefix appears; the number is that of the
  // arrivals.
  const long task = AddArticle(queryTasks, start + 0.001, 7);
  const long contact = AddArticle(queryContacts, start + 0.002, 7);
  auto unread = [&](long id, bool on) {
    Sql(RoundsFmt(u"DELETE FROM ArtPropertyValue WHERE ArtID=%d AND PropID=%d", id, 0x20007));
    if (on) Sql(RoundsFmt(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueL) VALUES (%d, %d, 1)", id, 0x20007));
  };
  MSyncSession session(&man);
  // Without a change flag CountNewItems would leave setting 12 alone and each case would see the
  // result of the one before.
  session.AddChangeFlags(2);
  struct Case {
    const char* name;
    long kinds;
    bool taskUnread, contactUnread;
    const char16_t* prefix;
  } cases[] = {
      {"an unread task, tasks named", queryTasks, true, false, u"(2) "},
      {"an unread contact, tasks named", queryTasks, false, true, u""},
      {"an unread contact, contacts named", queryContacts, false, true, u"(2) "},
      {"an unread contact, tasks and contacts named", queryTasks | queryContacts, false, true, u"(2) "},
      {"nothing unread", queryTasks | queryContacts, false, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    man.PutThemeSetting(25, c.kinds);
    unread(task, c.taskUnread);
    unread(contact, c.contactUnread);
    session.CountNewItems();
    EXPECT_EQ(man.GetThemeSetting(12), CString(c.prefix));
  }
}

// Which documents newer on the server a sync marks for download, by the theme's
// settings and the sync type.
TEST_F(ThemeRoundsTest, DocumentsNewerOnTheServerAreMarkedForDownloadByTheThemesSettings) {
  const double local = CDateTimeISO(u"2026-11-01 10:00:00");
  Sql(RoundsFmt(u"INSERT INTO Role (RoleTheme, RoleName, IsYours, IsPersonal) VALUES (%d, 'me', 1, 1)", themeId));
  const long me = Scalar(RoundsFmt(u"SELECT Max(RoleID) FROM Role WHERE RoleTheme=%d", themeId));
  // Makes the theme look its role up again, so that the permission given to the new role below
  // counts as the user's own.
  Theme().CleanCurrentRoles();
  // Every document has the same local date; the server date decides whether it is newer.
  // DocOrdered 0 means not marked for download.
  auto document = [&](long size, double serverDate) {
    const long id = AddArticle(queryDocuments);
    BoundSql sql{CString(u"INSERT INTO DocInfo (ArtID, DocFileName, DocSize, DocDate, DocServerDate, DocOrdered) "
                         u"VALUES (?, 'f.txt', ?, ?, ?, 0)"),
                 {kel::dao::Value::Long(id), kel::dao::Value::Long(size), kel::dao::Value::Date(local),
                  kel::dao::Value::Date(serverDate)}};
    MRecord(DatabaseOf(&man)).Execute(sql);
    return id;
  };
  const long small = document(100 * 1024, local + 1);
  const long large = document(600 * 1024, local + 1);
  const long same = document(100 * 1024, local - 1);  // not newer on the server
  const long hidden = document(100 * 1024, local + 1);
  Sql(RoundsFmt(u"UPDATE Article SET ArtHidden=1 WHERE ArtID=%d", hidden));
  const long failing = document(100 * 1024, local + 1);
  // This document is newer on the server, but the value 2 in property 0x1001F keeps it out of
  // every case, even when everything is asked for.
  Sql(RoundsFmt(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueL) VALUES (%d, %d, 2)", failing, 0x1001F));
  const long permitted = document(700 * 1024, local + 1);
  Sql(RoundsFmt(u"INSERT INTO Permission (ArtID, RoleID, PermRead) VALUES (%d, %d, 1)", permitted, me));
  // At 700 KB this one is over the size limit, and it has no permission for the user, so the list
  // of roles alone can pick it: its record of entity type 14 was last changed by role 7.
  const long byRole7 = document(700 * 1024, local + 1);
  Sql(RoundsFmt(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModUpdator, ModDirty) "
          u"VALUES (%d, 1, %d, 14, 7, 0)",
          themeId, byRole7));
  // The marked documents are collected in this order, so the expected lists of the cases must keep
  // it too.
  const std::vector<long> all{small, large, same, hidden, failing, permitted, byRole7};

  // s8 to s11 go into the theme settings 8 to 11: all documents, those the user's role may read,
  // those up to a size in KB, and those changed by the listed roles. With 500, the 100 KB document
  // is taken and those of 600 and 700 KB are not.
  struct Case {
    const char* name;
    SyncType type;
    long s8, s9, s10;
    const char16_t* s11;
    std::vector<long> marked;
  } cases[] = {
      {"nothing asked", stStanard, 0, 0, 0, u"", {}},
      {"get all", stGetAll, 0, 0, 0, u"", {small, large, permitted, byRole7}},
      {"setting 8", stStanard, 1, 0, 0, u"", {small, large, permitted, byRole7}},
      {"up to 500 KB", stStanard, 0, 0, 500, u"", {small}},
      {"with a permission", stStanard, 0, 1, 0, u"", {permitted}},
      {"by listed roles", stStanard, 0, 0, 0, u"3, 7", {byRole7}},
      // Only the numbers of the list count; the rest never reaches the statement.
      {"a list with other text", stStanard, 0, 0, 0, u"x) OR (1=1; 7", {byRole7}},
  };
  for (const Case& c : cases) {
    // Takes back the marks of the case before; the call under test adds marks and the cases would
    // otherwise pile up.
    Sql(RoundsFmt(u"UPDATE DocInfo SET DocOrdered=0 WHERE ArtID IN (SELECT ArtID FROM Article WHERE ArtTheme=%d)", themeId));
    man.PutThemeSetting(8, c.s8);
    man.PutThemeSetting(9, c.s9);
    man.PutThemeSetting(10, c.s10);
    man.PutThemeSetting(11, CString(c.s11));
    MSyncSession session(&man);
    session.SetSyncType(c.type);
    session.MarkDocumentsForDownload();
    std::vector<long> marked;
    for (long id : all)
      if (Scalar(RoundsFmt(u"SELECT DocOrdered FROM DocInfo WHERE ArtID=%d", id)) == 1) marked.push_back(id);
    EXPECT_EQ(marked, c.marked) << c.name;
  }
}

TEST_F(ThemeRoundsTest, AFullResendForgetsServerIdsShowsHiddenVersionsAndGivesEditingRightsBack) {
  AddRecord(entArticle, 71, 1, 9071, 0);
  const long hidden = AddArticle(queryDocuments);
  const long shared = AddArticle(queryDocuments);
  const long personal = AddArticle(queryDocuments);
  Sql(RoundsFmt(u"UPDATE Article SET ArtHidden=3 WHERE ArtID=%d", hidden));
  // All three documents start with ArtMasterLocation 1, the editing right held here; 2 is the
  // value after it was given back.
  Sql(RoundsFmt(u"UPDATE Article SET ArtMasterLocation=1 WHERE ArtTheme=%d", themeId));
  Sql(RoundsFmt(u"UPDATE Article SET ArtShareType=12 WHERE ArtID=%d", personal));
  Theme().SetType(stGlobal);
  auto masterOf = [&](long id) { return Scalar(RoundsFmt(u"SELECT ArtMasterLocation FROM Article WHERE ArtID=%d", id)); };
  MSyncSession session(&man);
  session.PrepareFullResend();
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModSyncID>0", themeId)), 0);
  MTheme stored(&man);
  ASSERT_TRUE(stored.Read(themeId));
  // With stNoSyncID set, ids from the server are taken as local ones without a lookup, which fits
  // the records having just lost their server ids.
  EXPECT_EQ(static_cast<long>(stored.GetType()), stGlobal | stNoSyncID);
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", hidden)), 0);
  EXPECT_EQ(masterOf(shared), 2);
  EXPECT_EQ(masterOf(personal), 1) << "type 12 only on a mobility theme";
  // The second run differs only in the mobility mark, so the change of the type 12 document from 1
  // to 2 comes from that alone.
  session.SetMobility(true);
  session.PrepareFullResend();
  EXPECT_EQ(masterOf(personal), 2);
}

// A window procedure gets no pointer of the test's own, so the theme it reports is kept in a
// global, set before the window exists.
long g_shownTheme = 0;

// A client main window of this process that shows g_shownTheme.
LRESULT CALLBACK ShowingFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The answer to message 2361 is the id of the theme the window shows; everything else takes the
  // default handling.
  if (msg == 2361) return g_shownTheme;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(ThemeRoundsTest, WhileAClientWindowShowsTheThemeItsCaptionPrefixStays) {
  const double start = CDateTimeISO(u"2026-12-01 10:00:00");
  Theme().SetLastSyncDate(start);
  const long fetched = AddArticle(queryTasks, start + 0.001, 7);
  Sql(RoundsFmt(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueL) VALUES (%d, %d, 1)", fetched, 0x20007));
  man.PutThemeSetting(12, u"kept");
  g_shownTheme = themeId;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ShowingFrameProc;
  // The class name is what makes this a client main window to the code under test. The window is
  // created without a visible style, so nothing appears on the screen.
  wc.lpszClassName = KelmirWnds::kMainFrameClass;
  RegisterClassExW(&wc);
  HWND frame = CreateWindowExW(0, KelmirWnds::kMainFrameClass, u"Kelmir", 0, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  MSyncSession session(&man);
  session.AddChangeFlags(4);
  session.CountNewItems();
  // The arrivals are counted in any case; the open window only protects the prefix in setting 12.
  // Once the window is destroyed, the same call writes (1) over it.
  EXPECT_EQ(man.GetThemeSettingL(70, 0), 1);
  EXPECT_EQ(man.GetThemeSetting(12), CString(u"kept"));
  DestroyWindow(frame);
  session.CountNewItems();
  EXPECT_EQ(man.GetThemeSetting(12), CString(u"(1) "));
}

TEST_F(ThemeRoundsTest, ShareTypeMarksAreClearedOnSharedArticlesOnly) {
  const long shared = AddArticle(queryTasks);
  const long unshared = AddArticle(queryTasks);
  // 266 is 256 + 10. Clearing the mark takes the 256 away and must leave the share type 10 that
  // AddArticle stored.
  Sql(RoundsFmt(u"UPDATE Article SET ArtShareType=266 WHERE ArtID IN (%d, %d)", shared, unshared));
  Sql(RoundsFmt(u"UPDATE Article SET ArtShareState=0 WHERE ArtID=%d", unshared));
  MSyncSession session(&man);
  session.ClearShareTypeMarks();
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT ArtShareType FROM Article WHERE ArtID=%d", shared)), 10);
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT ArtShareType FROM Article WHERE ArtID=%d", unshared)), 266);
}

TEST_F(ThemeRoundsTest, CommentsOfAnUploadedNewVersionMoveToTheVersionBefore) {
  const long current = AddArticle(queryDocuments);
  const long previous = AddArticle(queryDocuments);
  const long comment = AddArticle(queryComments);
  const long other = AddArticle(queryDocuments);
  const long otherComment = AddArticle(queryComments);
  // RelType 4 leads from a version to the one before it, RelType 2 from an article to its comment.
  // The document other has a comment but no earlier version.
  Sql(RoundsFmt(u"INSERT INTO Relation (ArtID1, ArtID2, RelType) VALUES (%d, %d, 4)", current, previous));
  Sql(RoundsFmt(u"INSERT INTO Relation (ArtID1, ArtID2, RelType) VALUES (%d, %d, 2)", current, comment));
  Sql(RoundsFmt(u"INSERT INTO Relation (ArtID1, ArtID2, RelType) VALUES (%d, %d, 2)", other, otherComment));
  for (long id : {current, other})
    Sql(RoundsFmt(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueL) VALUES (%d, %d, 1)", id, 0x10022));
  auto parentsOf = [&](long id) {
    // The sum over all parents equals one id only if the comment has exactly that parent, so a
    // comment that was copied instead of moved would be noticed.
    return Scalar(RoundsFmt(u"SELECT Sum(ArtID1) FROM Relation WHERE ArtID2=%d AND RelType=2", id));
  };
  auto mark = [&](long id) {
    return Scalar(RoundsFmt(u"SELECT PropValueL FROM ArtPropertyValue WHERE ArtID=%d AND PropID=%d", id, 0x10022));
  };
  MSyncSession session(&man);
  // Property 0x10022 on the current version says that its comments are still to be moved. It falls
  // to 0 after the move, so a repeated call has nothing left to do.
  session.MoveCommentsToPreviousVersion(current);
  EXPECT_EQ(parentsOf(comment), previous);
  EXPECT_EQ(mark(current), 0);
  // Without a version before, the comments stay and so does the mark.
  session.MoveCommentsToPreviousVersion(other);
  EXPECT_EQ(parentsOf(otherComment), other);
  EXPECT_EQ(mark(other), 1);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// After a full resend what the server did not confirm goes: the theme's own
// categories (ids from 1000) with their assignments and records, and the further
// records (ModType above 3) of shared articles; confirmed ones and built-in
// categories stay.
TEST_F(ThemeRoundsTest, AFullResendsCleanUpDropsUnconfirmedOwnCategoriesAndLaterRecords) {
  const double start = CDateTimeISO(u"2026-12-01 10:00:00");
  man.PutThemeSetting(54, CDateTimeISO(start).FormatISO());
  const long article = AddArticle(queryTasks, start + 0.01);
  // 999 is below the limit of 1000 and stays without being confirmed. 1500 is never confirmed and
  // must go; 1501 is confirmed below and stays. Each gets a record and an assignment, so that
  // leftovers of 1500 can be looked for.
  for (long id : {999L, 1500L, 1501L}) {
    Sql(RoundsFmt(u"INSERT INTO Category (CatID, CatTheme, CatName, CatType) VALUES (%d, %d, 'c', 0)", id, themeId));
    AddRecord(entCategory, id, 1, 0, 0);
    Sql(RoundsFmt(u"INSERT INTO CatAssign (ArtID, CatID) VALUES (%d, %d)", article, id));
  }
  AddRecord(entArticle, article, 4, 0, 0);
  AddRecord(entArticle, article, 5, 0, 0);
  auto confirm = [&](const char16_t* where) {
    // A record counts as confirmed when its ModSync is later than the start in setting 54; 0.01 of
    // a day is about 14 minutes after it. The condition is appended as fixed text, while date and
    // theme are bound.
    BoundSql sql{CString(u"UPDATE ModInfo SET ModSync=? WHERE ModThemeID=?") + where,
                 {kel::dao::Value::Date(start + 0.01), kel::dao::Value::Long(themeId)}};
    MRecord(DatabaseOf(&man)).Execute(sql);
  };
  confirm(u" AND ModEntType=4 AND ModEntID=1501");
  confirm(u" AND ModEntType=1 AND ModType=5");
  MSyncSession session(&man);
  session.CleanUpAfterFullResend();
  auto categories = [&](const char16_t* sql) { return Scalar(RoundsFmt(sql, themeId)); };
  EXPECT_EQ(categories(u"SELECT Count(*) FROM Category WHERE CatTheme=%d AND CatID IN (999, 1501)"), 2);
  EXPECT_EQ(categories(u"SELECT Count(*) FROM Category WHERE CatTheme=%d AND CatID=1500"), 0);
  EXPECT_EQ(Scalar(u"SELECT Count(*) FROM CatAssign WHERE CatID=1500"), 0);
  EXPECT_EQ(Scalar(u"SELECT Count(*) FROM CatAssign WHERE CatID IN (999, 1501)"), 2);
  EXPECT_EQ(categories(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModEntType=4 AND ModEntID=1500"), 0);
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModEntType=1 AND ModEntID=%d AND "
                       u"ModType>3",
                       themeId, article)),
            1)
      << "the confirmed record stays, the other goes";
  // The article itself was synchronised after the start, so it stays shared; only its record of
  // ModType 4 is dropped.
  EXPECT_EQ(Scalar(RoundsFmt(u"SELECT ArtShareState FROM Article WHERE ArtID=%d", article)), 1) << "confirmed";
}

}  // namespace
}  // namespace kel::test
