// The theme sync as a whole against the test theme server: the rounds in their order
// with the theme's settings and notifications, failures and cancel, and two clients
// (two databases, two logins) exchanging articles, edits and deletions through the
// peer's entity store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/MDatabase.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/SmartCopy.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/sync/SyncEx.h"
#include "kelmirshare/sync/SyncSession.h"
#include "kelmirshare/sync/SyncTransport.h"
#include "platform/paths/PathText.h"
#include "platform/time/Clock.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestClient.h"
#include "tests/sync/SyncTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

using Client = SyncTestClient;

class SyncDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer.AddAccount("jane@example.com", "secret", "Jane");
    peer.AddAccount("max@example.com", "other", "Max");
    group = "driver" + std::to_string(++s_round);
  }
  // A publishes the theme; the group then has Max as a member too.
  void PublishFrom(Client& a) {
    ASSERT_TRUE(a.Publish());
    peer.AddGroup(group, "Driver", {"max@example.com"});
  }
  void TearDown() override { EXPECT_EQ(peer.ParseFailures(), 0); }

  std::unique_ptr<Client> MakeClient(const char* name, const char16_t* login, const char16_t* password) {
    return std::make_unique<Client>(kel::test::NewTempDir(name), group, peer.HostPort(), login, password);
  }
  // The server's articles of the group by GUID text (braced form is the client's).
  std::map<std::string, ThemeServerEntity> ServerArticles() {
    std::map<std::string, ThemeServerEntity> out;
    for (const ThemeServerEntity& e : peer.Entities(group))
      if (e.type == entArticle && !e.deleted) out[Base64ToGuidText(e.guid)] = e;
    return out;
  }
  static std::string Base64ToGuidText(const std::string& base64);
  // Jane publishes the theme with a shared task of each title and syncs; Max joins it
  // and syncs.
  struct Members {
    std::unique_ptr<Client> jane, max;
  };
  Members TwoMembersWith(std::initializer_list<const char16_t*> titles) {
    Members m{MakeClient("a", u"jane@example.com", u"secret"), MakeClient("b", u"max@example.com", u"other")};
    PublishFrom(*m.jane);
    for (const char16_t* title : titles) m.jane->AddArticle(title, u"text");
    m.jane->SyncUntilQuiet(peer);
    EXPECT_TRUE(m.max->Join());
    m.max->SyncUntilQuiet(peer);
    return m;
  }
  // The id of the client's article of that title in its theme (0: none).
  static long IdOf(Client& c, const char16_t* title) {
    return c.Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtTitle='", c.themeId) + title + u"'");
  }

  static inline int s_round = 0;
  ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  ThemeServer peer;
  std::string group;
};

}  // namespace
}  // namespace kel::test

#include "kelmirshare/find/GuidBase64.h"

namespace kel::test {
namespace {

std::string SyncDriverTest::Base64ToGuidText(const std::string& base64) {
  return QelDataMan::Base64ToGuidString(CString::FromUtf8(base64)).ToUtf8();
}

TEST_F(SyncDriverTest, ASyncRunsItsRoundsInOrderAndLeavesTheThemesMarksClean) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  PublishFrom(*a);
  const long id = a->AddArticle(u"First", u"one");
  RecordingSink sink;
  const size_t published = peer.Commands().size();
  const bool synced = a->Sync(&sink);
  for (const Noted& n : sink.Of(syncShowError)) ADD_FAILURE() << CString(n.text.c_str()).ToUtf8() << " " << n.value;
  for (const Noted& n : sink.Of(syncShowWarning)) ADD_FAILURE() << CString(n.text.c_str()).ToUtf8() << " " << n.value;
  ASSERT_TRUE(synced);
  const std::vector<std::string> all = peer.Commands();
  const std::vector<std::string> commands(all.begin() + published, all.end());
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands[0], "Init");
  EXPECT_EQ(commands[1], "SyncSetup");
  EXPECT_EQ(commands.back(), "Terminate");
  EXPECT_NE(std::find(commands.begin(), commands.end(), "Data"), commands.end()) << "the changes went out";
  for (long key : {55L, 67L, 68L}) EXPECT_EQ(a->Setting(key), 0) << key;
  ASSERT_FALSE(sink.notes.empty());
  EXPECT_EQ(sink.notes.front().code, syncShowThemeStart);
  EXPECT_EQ(sink.notes.back().code, syncShowThemeEnd);
  EXPECT_TRUE(sink.Of(syncShowError).empty());
  EXPECT_GE(sink.Of(syncShowSentEnt).size(), 1u);
  // Nothing of the article stays dirty; it is on the server with its title and text.
  EXPECT_EQ(a->Scalar(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModType=1 AND ModDirty<>0 AND "
                          u"((ModEntType=1 AND ModEntID=%d) OR (ModEntType=7 AND ModEntID IN (SELECT PermID FROM "
                          u"Permission WHERE ArtID=%d)))",
                          a->themeId, id, id)),
            0);
  const auto articles = ServerArticles();
  ASSERT_EQ(articles.size(), 1u);
  EXPECT_EQ(articles.begin()->second.Column("ArtTitle"), "First");
  EXPECT_EQ(articles.begin()->second.Column("ArtText"), "b25l") << "base64 of the text";
  // A second sync finds nothing more to send.
  const size_t before = peer.ReceivedModifies().size();
  ASSERT_TRUE(a->Sync());
  EXPECT_EQ(peer.ReceivedModifies().size(), before);
}

// A reply answers only the request sent: replies of another conversation (each of the
// first ones after an Init), replayed to a request, are refused with an error and
// nothing of them is taken; the next sync goes on from where the theme was.
TEST_F(SyncDriverTest, AReplyOfAnotherConversationIsRefusedAndNothingOfItTaken) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  a->AddArticle(u"First", u"one");
  const size_t first = peer.Commands().size();
  a->SyncUntilQuiet(peer);
  const std::vector<std::string> earlier = peer.Commands();
  ASSERT_TRUE(b->Join());
  const CString articles = Fmt(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d AND ArtType=19", b->themeId);
  for (size_t step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    // A's replies to its requests after an Init, sent to B's request at the same step.
    const int replayed = static_cast<int>(first) + 1 + static_cast<int>(step);
    ASSERT_LT(static_cast<size_t>(replayed), earlier.size());
    ASSERT_NE(earlier[static_cast<size_t>(replayed) - 1], "Init");
    a->AddArticle(CString(u"More ") + Fmt(u"%d", static_cast<int>(step)), u"text");
    a->SyncUntilQuiet(peer);
    const long before = b->Scalar(articles);
    // B's first request after its Init gets it.
    const int at = static_cast<int>(peer.Commands().size()) + 2;
    peer.AddFault({ThemeServerFault::ReplayReply, at, "", replayed});
    RecordingSink sink;
    EXPECT_FALSE(b->Sync(&sink));
    bool said = false;
    for (const Noted& n : sink.Of(syncShowError))
      said = said || std::u16string(n.text).find(std::u16string(CStringResource(12530).View()).substr(0, 30)) !=
                         std::u16string::npos;
    EXPECT_TRUE(said) << "the refusal is reported";
    EXPECT_EQ(b->Scalar(articles), before) << "nothing of the reply was taken";
    b->SyncUntilQuiet(peer);
    EXPECT_EQ(b->Scalar(articles), before + 1) << "the next sync brings what was missed";
  }
}

// Settings 55 and 67 tell a sync that broke off; the sink gets one error, and no
// Terminate follows a failure of the rounds.
TEST_F(SyncDriverTest, AFailedSendRoundLeavesItsMarksAndReportsOneError) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  PublishFrom(*a);
  const long id = a->AddArticle(u"First", u"one");
  // The article's time of change, as the rounds read and mark it.
  auto changed = [&] {
    MRecord rec(DatabaseOf(&a->man));
    return rec.ExecQuery(Fmt(u"SELECT ModUpdate FROM ModInfo WHERE ModType=1 AND ModEntType=1 AND ModEntID=%d", id))
               ? rec.GetDate(0)
               : -1.0;
  };
  const double before = changed();
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "Data", 777});
  RecordingSink sink;
  EXPECT_FALSE(a->Sync(&sink));
  EXPECT_EQ(sink.Values(syncShowError), (std::vector<long>{10777}));
  EXPECT_EQ(a->Setting(55), 1);
  EXPECT_EQ(a->Setting(67), 1);
  EXPECT_EQ(peer.Commands().back(), "Data");
  // Without a sink the failure is QelErrDataMan 12505.
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "Data", 777});
  long code = 0;
  try {
    a->Sync();
  } catch (const KelmirShare::QelErrDataMan& e) {
    code = e.GetCode();
  }
  EXPECT_EQ(code, 12505);
  EXPECT_EQ(a->Setting(55), 2) << "one more start without a success";
  ASSERT_TRUE(a->Sync(&sink));
  EXPECT_EQ(a->Setting(55), 0);
  EXPECT_EQ(a->Setting(67), 0);
  // Neither failed round moved the time of change the article had.
  EXPECT_DOUBLE_EQ(changed(), before);
}

// The server has taken a request, and storing its rows as sent fails part way (the
// database refuses the second row's mark): no row of it is marked sent nor reported
// sent, so none is lost; the next sync sends them all again, which the server takes
// as the same articles once more.
TEST_F(SyncDriverTest, MarkingSentRowsThatFailsPartWayMarksNoneAndTheNextSyncSendsThemAgain) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  PublishFrom(*a);
  a->SyncUntilQuiet(peer);
  const long ids[] = {a->AddArticle(u"One", u"1"), a->AddArticle(u"Two", u"2"), a->AddArticle(u"Three", u"3")};
  auto dirtyRows = [&] {
    return a->Scalar(Fmt(u"SELECT COUNT(*) FROM ModInfo WHERE ModType=1 AND ModEntType=1 AND ModDirty<>0 AND "
                         u"ModEntID IN (%d, %d, %d)",
                         ids[0], ids[1], ids[2]));
  };
  ASSERT_EQ(dirtyRows(), 3);
  // The titles of these articles on the server, in order.
  auto onServer = [&] {
    std::vector<std::string> titles;
    for (const auto& [guid, e] : ServerArticles())
      if (e.Column("ArtTitle") == "One" || e.Column("ArtTitle") == "Two" || e.Column("ArtTitle") == "Three")
        titles.push_back(e.Column("ArtTitle"));
    std::sort(titles.begin(), titles.end());
    return titles;
  };
  const std::vector<std::string> all = {"One", "Three", "Two"};
  // The mark of the second article's change record is refused (a trigger of this
  // connection only: the file stays as it is).
  sqlite3* db = DatabaseOf(&a->man)->GetDatabase()->Handle();
  const std::string trigger = "CREATE TEMP TRIGGER refuseMark BEFORE UPDATE OF ModDirty ON ModInfo WHEN "
                              "NEW.ModDirty = 0 AND OLD.ModType = 1 AND OLD.ModEntType = 1 AND OLD.ModEntID = " +
                              std::to_string(ids[1]) + " BEGIN SELECT RAISE(ABORT, 'refused'); END";
  ASSERT_EQ(sqlite3_exec(db, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  RecordingSink failed;
  EXPECT_FALSE(a->Sync(&failed));
  EXPECT_EQ(failed.Values(syncShowError).size(), 1u);
  EXPECT_TRUE(failed.Values(syncShowSentEnt).empty()) << "nothing reported sent";
  EXPECT_EQ(dirtyRows(), 3) << "nothing marked sent";
  EXPECT_EQ(onServer(), all) << "the server took the request";
  ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuseMark", nullptr, nullptr, nullptr), SQLITE_OK);
  RecordingSink again;
  ASSERT_TRUE(a->Sync(&again));
  EXPECT_EQ(again.Values(syncShowSentEnt), std::vector<long>(6, 1)) << "the three articles and their permissions";
  EXPECT_EQ(dirtyRows(), 0);
  EXPECT_EQ(onServer(), all) << "each article once";
}

// A fetch round that fails, or a sync cancelled before it completes, still ends with
// Terminate and the end notification; the theme's LastSync goes back to its value
// before the sync, so a server that selects by it sends what was missed again.
TEST_F(SyncDriverTest, AnIncompleteFetchStillTerminatesAndPutsLastSyncBack) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  PublishFrom(*a);
  const double before = 46000.5;
  static_cast<const MManager&>(a->man).GetCurrentTheme()->SetLastSyncDate(before);
  struct Case {
    const char* name;
    bool fail;
    long abortOn;
  } cases[] = {{"fetch refused", true, -1}, {"cancelled", false, syncShowSessionKey}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fail) peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "GetData", 555});
    RecordingSink sink;
    sink.abortOn = c.abortOn;
    EXPECT_EQ(a->Sync(&sink), !c.fail) << "a failed fetch is no success";
    EXPECT_EQ(peer.Commands().back(), "Terminate");
    ASSERT_FALSE(sink.notes.empty());
    EXPECT_EQ(sink.notes.back().code, syncShowThemeEnd);
    if (c.fail) {
      EXPECT_EQ(sink.Values(syncShowError), (std::vector<long>{12506})) << "the client's own code";
    }
    MTheme stored(&a->man);
    ASSERT_TRUE(stored.Read(a->themeId));
    EXPECT_NEAR(stored.GetLastSyncDate(), before, 1e-6);
    EXPECT_EQ(a->Setting(67), 0);
  }
  // A complete sync moves it to its start.
  const double start = kel::OleNowLocal();
  ASSERT_TRUE(a->Sync());
  MTheme stored(&a->man);
  ASSERT_TRUE(stored.Read(a->themeId));
  EXPECT_GE(stored.GetLastSyncDate(), start - 1.0 / 86400);
}

// A sync whose GetData exchange fails, while sending its own changes (A) or while
// receiving another member's (B), ends with Terminate and is no success: false, and
// one error with the failure's code, whatever broke the exchange.
TEST_F(SyncDriverTest, AFailedGetDataExchangeIsNoSuccessAndIsReportedOnce) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  struct Case {
    const char* name;
    ThemeServerFault fault;
    int value;
    long code;
  } cases[] = {
      {"fatal status", ThemeServerFault::StatusFatal, 555, 12506},
      {"status 500", ThemeServerFault::HttpStatus500, 0, 12501},
      {"garbage", ThemeServerFault::Garbage, 0, 12502},
      {"empty body", ThemeServerFault::EmptyBody, 0, 12504},
      {"reply cut short", ThemeServerFault::TruncateReply, 40, 12504},
      {"dropped after reading", ThemeServerFault::DropAfterRead, 0, 12504},
  };
  int round = 0;
  for (const Case& c : cases) {
    for (const bool upload : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (upload ? ", sending" : ", receiving"));
      Client& syncing = upload ? *a : *b;
      // Something to send (A) or to receive (B).
      a->AddArticle(CString::FromUtf8("Item " + std::to_string(++round)), u"x");
      if (!upload) a->SyncUntilQuiet(peer);
      peer.AddFault(ThemeServerFaultRule{c.fault, 0, "GetData", c.value});
      RecordingSink sink;
      EXPECT_FALSE(syncing.Sync(&sink));
      EXPECT_EQ(sink.Values(syncShowError), (std::vector<long>{c.code}));
      EXPECT_EQ(sink.notes.back().code, syncShowThemeEnd);
      EXPECT_EQ(syncing.Setting(67), 0) << "the sync ran to its end";
      // Run again, the sync completes and nothing is missing.
      syncing.SyncUntilQuiet(peer);
    }
  }
  b->SyncUntilQuiet(peer);
  EXPECT_EQ(b->TitlesByGuid(), a->TitlesByGuid());
}

// Request and reply files of syncs killed midway are removed when the next sync starts:
// only files of the sync's own name pattern, written before this process started and
// held by no running sync.
TEST_F(SyncDriverTest, ASyncRemovesTheStaleTemporaryFilesOfKilledSyncs) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  PublishFrom(*a);
  const std::string temp = kel::TempFolder();
  const time_t old = std::time(nullptr) - 3 * 86400;
  struct Case {
    const char* name;
    bool old;
    bool removed;
  } cases[] = {
      {"Syn0123456789AB.tmp", true, true},
      {"SynFEDCBA987654.tmp", true, true},
      {"Syn0123456789AB.tmp.keep", true, false},  // not the pattern
      {"Syn01234.tmp", true, false},             // not the pattern
      {"Synabcdefabcdef.tmp", true, false},      // lower case: not ours
      {"Other0123456789.tmp", true, false},
      {"Syn00000000000A.tmp", false, false},  // written after the process started
  };
  for (const Case& c : cases) {
    const std::string path = temp + "/" + c.name;
    std::ofstream(path) << std::string(1000, 'x');
    if (c.old) {
      const timeval times[2] = {{old, 0}, {old, 0}};
      ASSERT_EQ(utimes(path.c_str(), times), 0);
    }
  }
  // A stale-looking file that a living sync holds (its shared lock) stays too.
  const std::string held = temp + "/Syn1111111111AA.tmp";
  std::ofstream(held) << "in use";
  const timeval times[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(utimes(held.c_str(), times), 0);
  const int heldFd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(heldFd, 0);
  ASSERT_EQ(::flock(heldFd, LOCK_SH), 0);
  RecordingSink sink;
  ASSERT_TRUE(a->Sync(&sink));
  for (const Case& c : cases) {
    const std::string path = temp + "/" + c.name;
    EXPECT_EQ(!std::filesystem::exists(path), c.removed) << c.name;
    std::filesystem::remove(path);
  }
  EXPECT_TRUE(std::filesystem::exists(held));
  ::close(heldFd);
  std::filesystem::remove(held);
  EXPECT_TRUE(SyncTempFiles().empty()) << "the sync's own files went at its end";
}

TEST_F(SyncDriverTest, TwoClientsExchangeArticlesEditsAndDeletions) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  const long first = a->AddArticle(u"First", u"one");
  a->AddArticle(u"Second", u"two");
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  EXPECT_EQ(b->TitlesByGuid(), a->TitlesByGuid());
  EXPECT_EQ(b->TitlesByGuid().size(), 2u);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d AND ArtHidden=0", b->themeId)), 2)
      << "visible: everyone may read them";
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModType=1 AND ModDirty<>0",
                          b->themeId)),
            0)
      << "what came from the server is nothing to send back";
  // B renames, A receives it.
  const long bFirst = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtTitle='First'", b->themeId));
  b->Rename(bFirst, u"First, renamed");
  b->SyncUntilQuiet(peer);
  a->SyncUntilQuiet(peer);
  EXPECT_EQ(a->Scalar(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d AND ArtTitle='First, renamed'", first)), 1);
  EXPECT_EQ(a->TitlesByGuid(), b->TitlesByGuid());
  // A deletes the shared article: it is withheld, and so it is at B.
  MArticleBase::DeleteArticle(first, &a->man, true, false);
  a->SyncUntilQuiet(peer);
  b->SyncUntilQuiet(peer);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", bFirst)), hdnDeleted);
  EXPECT_EQ(a->TitlesByGuid(), b->TitlesByGuid());
  // The server deletes the other one: B loses the row.
  for (const auto& [guid, e] : ServerArticles())
    if (e.Column("ArtTitle") == "Second") peer.DeleteEntity(group, entArticle, e.id);
  b->SyncUntilQuiet(peer);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d AND ArtTitle='Second'", b->themeId)), 0);
}

// The server deletes the permissions of one article: they go, and the article,
// without any left, is hidden for want of rights; the other article keeps its own.
TEST_F(SyncDriverTest, AServerDeletingAnArticlesLastPermissionHidesItForWantOfRights) {
  const Members m = TwoMembersWith({u"Kept", u"Withdrawn"});
  Client* b = m.max.get();
  const long kept = IdOf(*b, u"Kept"), withdrawn = IdOf(*b, u"Withdrawn");
  ASSERT_GT(kept, 0);
  ASSERT_GT(withdrawn, 0);
  ASSERT_EQ(b->Scalar(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", withdrawn)), 0);
  ASSERT_GT(b->Scalar(Fmt(u"SELECT Count(*) FROM Permission WHERE ArtID=%d", withdrawn)), 0);
  // The server withdraws every permission of the one article.
  long serverArticle = 0;
  for (const auto& [guid, e] : ServerArticles())
    if (e.Column("ArtTitle") == "Withdrawn") serverArticle = e.id;
  ASSERT_GT(serverArticle, 0);
  int withdrawnRows = 0;
  for (const ThemeServerEntity& e : peer.Entities(group))
    if (e.type == entPermission && !e.deleted && e.Column("ArtID") == std::to_string(serverArticle)) {
      peer.DeleteEntity(group, entPermission, e.id);
      ++withdrawnRows;
    }
  ASSERT_GT(withdrawnRows, 0);
  b->SyncUntilQuiet(peer);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM Permission WHERE ArtID=%d", withdrawn)), 0);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", withdrawn)), hdnDelNoPerm);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", kept)), 0) << "the other stays";
  EXPECT_GT(b->Scalar(Fmt(u"SELECT Count(*) FROM Permission WHERE ArtID=%d", kept)), 0);
}

// A relation new from the server that says what a local one says (the same articles,
// the same kind) takes the local one's place: one row stays, with one change record;
// the relation the other way round stays beside it.
TEST_F(SyncDriverTest, ARelationFromTheServerTakesThePlaceOfTheLocalOneThatSaysTheSame) {
  const Members m = TwoMembersWith({u"X", u"Y"});
  Client* a = m.jane.get();
  Client* b = m.max.get();
  const long x = IdOf(*a, u"X"), y = IdOf(*a, u"Y");
  const long bx = IdOf(*b, u"X"), by = IdOf(*b, u"Y");
  ASSERT_GT(bx, 0);
  ASSERT_GT(by, 0);
  ASSERT_GT(MArticleBase::CreateRelation(&a->man, x, y, relReferedBy, CString()), 0);
  a->SyncUntilQuiet(peer);
  // B relates them too before it hears of A's, and the other way round as well.
  const long own = MArticleBase::CreateRelation(&b->man, bx, by, relReferedBy, CString());
  const long reverse = MArticleBase::CreateRelation(&b->man, by, bx, relReferedBy, CString());
  ASSERT_GT(own, 0);
  ASSERT_GT(reverse, 0);
  b->SyncUntilQuiet(peer);
  const CString same = Fmt(u"FROM Relation WHERE ArtID1=%d AND ArtID2=%d AND RelType=%d", bx, by,
                           static_cast<long>(relReferedBy));
  EXPECT_EQ(b->Scalar(u"SELECT Count(*) " + same), 1);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModType=1 AND ModEntType=%d AND ModEntID IN "
                          u"(SELECT RelID ",
                          static_cast<long>(entRelation)) +
                      same + u")"),
            1);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM Relation WHERE RelID=%d", reverse)), 1) << "the other way stays";
}

// A received article's change record is the server's stamp, written once: its
// creator's and modifier's roles, dates and GUID as the sender's record holds them,
// nothing to send, one record per article (a new one and one edited later, which
// keeps its record).
TEST_F(SyncDriverTest, AReceivedArticlesChangeRecordCarriesTheSendersStamp) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  const long first = a->AddArticle(u"First", u"one");
  const long second = a->AddArticle(u"Second", u"two");
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  const long max = b->man.GetCurrentTheme()->GetCurrentRoleID();
  auto record = [](Client& c, long id) {
    MModInfo r(&c.man);
    EXPECT_TRUE(r.Read(id, c.themeId, entArticle, modifyCreated, false)) << id;
    return r;
  };
  auto localId = [&](const MModInfo& sent) {
    return b->Scalar(Fmt(u"SELECT ModEntID FROM ModInfo WHERE ModThemeID=%d AND ModType=1 AND ModEntType=1 AND "
                         u"GUID='", b->themeId) + sent.GetGUIDStr() + u"'");
  };
  constexpr double kSecond = 1.0 / 86400.0;
  long jane = 0;
  for (long id : {first, second}) {
    const MModInfo sent = record(*a, id);
    const long local = localId(sent);
    ASSERT_GT(local, 0) << "the sender's GUID: " << id;
    EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModType=1 AND ModEntType=1 AND "
                            u"ModEntID=%d", b->themeId, local)), 1);
    const MModInfo got = record(*b, local);
    EXPECT_NE(got.ModCreator, 0);
    EXPECT_NE(got.ModCreator, max) << "the sender's role, not the receiver's";
    if (jane == 0) jane = got.ModCreator;
    EXPECT_EQ(got.ModCreator, jane);
    EXPECT_NEAR(got.ModCreate, sent.ModCreate, 1.5 * kSecond);
    EXPECT_EQ(got.ModDirty, 0);
    EXPECT_EQ(got.ModDirection, 1);
    EXPECT_TRUE(got.IsSynced());
    EXPECT_FALSE(got.IsSyncDeleted());
  }
  // An edit of an article the receiver has: the record it had takes the new stamp.
  const long local = localId(record(*a, first));
  const MModInfo before = record(*b, local);
  a->Rename(first, u"First, renamed");
  a->SyncUntilQuiet(peer);
  b->SyncUntilQuiet(peer);
  const MModInfo sent = record(*a, first);
  const MModInfo got = record(*b, local);
  EXPECT_EQ(got.ModID, before.ModID);
  EXPECT_EQ(got.GetGUIDStr(), before.GetGUIDStr());
  EXPECT_EQ(got.ModCreator, jane);
  EXPECT_EQ(got.ModUpdator, jane);
  EXPECT_NEAR(got.ModUpdate, sent.ModUpdate, 1.5 * kSecond);
  EXPECT_EQ(got.ModDirty, 0);
  EXPECT_EQ(got.ModDirection, 1);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModType=1 AND ModEntType=1 AND "
                          u"ModEntID=%d", b->themeId, local)), 1);
  // The receiver's edit goes back to the sender: its record then names two roles,
  // the sender as the creator and the receiver as the modifier.
  b->Rename(local, u"First, renamed at B");
  b->SyncUntilQuiet(peer);
  a->SyncUntilQuiet(peer);
  const MModInfo back = record(*a, first);
  EXPECT_EQ(back.ModCreator, a->man.GetCurrentTheme()->GetCurrentRoleID());
  EXPECT_NE(back.ModUpdator, 0);
  EXPECT_NE(back.ModUpdator, back.ModCreator) << "the receiver's role";
  EXPECT_EQ(back.ModDirty, 0);
}

// A received article ends as the sender's row with this user's marks on it: shown
// (everyone may read it), its share type from its rights, unread, no read receipt
// though one is asked (the mark is the receiver's, not a reading), and the sender's
// change record with nothing to send; the rights arriving after it change none of that.
// Change records of a received article's id that another theme holds, or that stand
// twice, are left clean as well: whether the article comes marked unread (its marks
// cleared when it is stored, and again when its rights are fixed up) or not (cleared
// when its rights are fixed up).
TEST_F(SyncDriverTest, ReceivedArticlesLeaveNoChangeMarkOnOtherRecordsOfTheirId) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  for (const long unreadMarks : {0L, 1L}) {
    SCOPED_TRACE(unreadMarks ? "not marked unread" : "marked unread");
    b->man.PutThemeSetting(74, unreadMarks);
    const long next = b->Scalar(u"SELECT Max(ArtID) FROM Article") + 1;
    for (long id = next; id < next + 6; ++id)
      for (const long theme : {b->themeId + 1000, b->themeId, b->themeId})
        b->Sql(Fmt(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator, ModUpdator, ModDirty) "
                   u"VALUES (%d, 1, %d, 1, 2, 2, -1)",
                   theme, id));
    a->AddArticle(u"One", u"one");
    a->AddArticle(u"Two", u"two");
    a->SyncUntilQuiet(peer);
    b->SyncUntilQuiet(peer);
    const CString received = Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtID>=%d", b->themeId, next);
    ASSERT_EQ(b->Scalar(u"SELECT Count(*) FROM (" + received + u")"), 2);
    EXPECT_EQ(b->Scalar(u"SELECT Count(*) FROM ModInfo WHERE ModType=1 AND ModEntType=1 AND ModDirty<>0 AND ModEntID "
                        u"IN (" + received + u")"),
              0);
    EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM ArtPropertyValue WHERE PropID=%d AND PropValueL=1 AND ArtID IN (",
                            propUnread) +
                        received + u")"),
              unreadMarks ? 0 : 2);
    b->Sql(Fmt(u"DELETE FROM ModInfo WHERE ModType=1 AND ModEntType=1 AND ModEntID>=%d AND (ModThemeID<>%d OR ModEntID "
               u"NOT IN (",
               next, b->themeId) +
           received + u"))");
  }
}

TEST_F(SyncDriverTest, AReceivedArticleEndsShownUnreadWithTheSendersRecord) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  // Articles of a later sync (those of the joining one are taken as read).
  const long plain = a->AddArticle(u"Plain", u"one");
  const long asked = a->AddArticle(u"Asked", u"two");
  a->Sql(Fmt(u"UPDATE Permission SET PermReceipt=1 WHERE ArtID=%d", asked));
  a->SyncUntilQuiet(peer);
  b->SyncUntilQuiet(peer);
  constexpr double kSecond = 1.0 / 86400.0;
  for (const auto& [sent, title] : {std::pair{plain, u"Plain"}, std::pair{asked, u"Asked"}}) {
    SCOPED_TRACE(CString(title).ToUtf8());
    const long id = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtTitle='", b->themeId) + title +
                              u"'");
    ASSERT_GT(id, 0);
    EXPECT_EQ(b->Scalar(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", id)), hdnNon);
    EXPECT_EQ(b->Scalar(Fmt(u"SELECT ArtShareType FROM Article WHERE ArtID=%d", id)), shrGlobal);
    EXPECT_EQ(b->Scalar(Fmt(u"SELECT PropValueL FROM ArtPropertyValue WHERE ArtID=%d AND PropID=%d", id, propUnread)),
              1);
    EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModType=%d AND ModEntID=%d", modifyRead, id)), 0);
    MModInfo mine(&b->man), theirs(&a->man);
    ASSERT_TRUE(mine.Read(id, b->themeId, entArticle, modifyCreated, false));
    ASSERT_TRUE(theirs.Read(sent, a->themeId, entArticle, modifyCreated, false));
    EXPECT_EQ(mine.ModDirty, 0);
    EXPECT_EQ(mine.GetGUIDStr(), theirs.GetGUIDStr());
    EXPECT_NE(mine.ModUpdator, b->man.GetCurrentTheme()->GetCurrentRoleID()) << "the sender's role";
    EXPECT_NEAR(mine.ModUpdate, theirs.ModUpdate, 1.5 * kSecond) << "the sender's time";
    EXPECT_NEAR(mine.ModCreate, theirs.ModCreate, 1.5 * kSecond);
  }
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModDirty<>0", b->themeId)), 0);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Two Data in one reply: both are acknowledged, whole, in the next request, and the
// local ids given while applying both reach the server in its one Map.
TEST_F(SyncDriverTest, EveryDataOfAReplyIsAcknowledgedWithOneMapInTheNextRequest) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  for (const char16_t* title : {u"One", u"Two", u"Three"}) a->AddArticle(title, u"x");
  a->SyncUntilQuiet(peer);
  peer.SetBatch(1, 3);
  const size_t before = peer.Requests().size();
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  bool sawTwo = false;
  const std::vector<ThemeServerRequest> requests = peer.Requests();
  for (size_t i = before; i < requests.size(); ++i) {
    const std::string& body = requests[i].body;
    const size_t acks = Occurrences(body, "<Code>0</Code>");
    if (acks < 2) continue;
    sawTwo = true;
    EXPECT_EQ(Occurrences(body, "<Map>"), 1u) << body;
    EXPECT_NE(body.find("<CmdID>400"), std::string::npos) << "command ids whole, above 16 bits";
  }
  EXPECT_TRUE(sawTwo) << "a reply with several Data was answered in one request";
  EXPECT_EQ(b->TitlesByGuid(), a->TitlesByGuid());
  EXPECT_EQ(ServerArticles().size(), 3u) << "no article twice on the server";
  for (const auto& [guid, e] : ServerArticles())
    EXPECT_NE(peer.ClientId(group, "max@example.com", entArticle, e.id), 0) << e.Column("ArtTitle");
}

// What the server may not set: the key (which would rewrite another row), the
// owner theme and the editing right.
TEST_F(SyncDriverTest, ColumnsTheServerMayNotSetStayAsTheyAre) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  b->Sql(Fmt(u"INSERT INTO Article (ArtTheme, ArtType, ArtTitle, ArtHidden, ArtShareState, ArtShareType) VALUES "
             u"(%d, 19, 'Mine', 0, 0, 0)",
             b->themeId));
  const long mine = b->Scalar(u"SELECT Max(ArtID) FROM Article");
  ThemeServerEntity intruder;
  intruder.type = entArticle;
  intruder.guid = "AAECAwQFBgcICQoLDA0ODw==";
  intruder.columns = {{"ArtType", "19"},
                      {"ArtTitle", "Intruder"},
                      {"ArtID", std::to_string(mine)},
                      {"ArtTheme", "999"},
                      {"ArtMasterLocation", "7"}};
  peer.PutEntity(group, intruder);
  b->SyncUntilQuiet(peer);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d AND ArtTitle='Mine'", mine)), 1);
  const long received = b->Scalar(u"SELECT ArtID FROM Article WHERE ArtTitle='Intruder'");
  ASSERT_GT(received, 0);
  EXPECT_NE(received, mine);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT ArtTheme FROM Article WHERE ArtID=%d", received)), b->themeId);
  EXPECT_NE(b->Scalar(Fmt(u"SELECT ArtMasterLocation FROM Article WHERE ArtID=%d", received)), 7);
}

// A server's deletion deletes the article's file only when it lies inside the
// theme's data folder.
TEST_F(SyncDriverTest, AServerDeletionDeletesOnlyFilesInsideTheThemesFolder) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  a->AddArticle(u"Inside", u"x");
  a->AddArticle(u"Outside", u"x");
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  const std::string dataFolder = kel::ToPosixPath(static_cast<const MManager&>(b->man).GetCurrentTheme()->GetDataDir());
  const std::string inside = dataFolder + "/inside.txt";
  const std::string outside = kel::test::NewTempDir("elsewhere") + "/precious.txt";
  std::ofstream(inside) << "theme's";
  std::ofstream(outside) << "not the theme's";
  auto attach = [&](const char16_t* title, const std::string& path) {
    const long id = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtTitle='", b->themeId) + title +
                              u"'");
    ASSERT_GT(id, 0);
    b->Sql(Fmt(u"INSERT INTO DocInfo (ArtID, DocFileName) VALUES (%d, '", id) + CString::FromUtf8(path) + u"')");
  };
  attach(u"Inside", inside);
  attach(u"Outside", outside);
  for (const auto& [guid, e] : ServerArticles()) peer.DeleteEntity(group, entArticle, e.id);
  b->SyncUntilQuiet(peer);
  EXPECT_EQ(b->TitlesByGuid().size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(inside));
  EXPECT_TRUE(std::filesystem::exists(outside)) << "a file outside the theme's folder is not the server's to delete";
}

// An item the server refuses stays to be sent, with the server's reason on its
// article; a refused deletion keeps its record for the next sync.
TEST_F(SyncDriverTest, WhatTheServerRefusesStaysToBeSentAgain) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  PublishFrom(*a);
  const long refused = a->AddArticle(u"Refused", u"x");
  const long taken = a->AddArticle(u"Taken", u"x");
  a->Sql(Fmt(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator, ModUpdator, ModDirty, "
             u"ModDelete) VALUES (%d, 1, 4242, 2, 2, 2, -1, 46000)",
             a->themeId));
  peer.RefuseItems({refused, 4242});
  RecordingSink sink;
  ASSERT_TRUE(a->Sync(&sink));
  auto dirty = [&](long id) {
    return a->Scalar(Fmt(u"SELECT ModDirty FROM ModInfo WHERE ModType=1 AND ModEntType=1 AND ModEntID=%d", id));
  };
  EXPECT_NE(dirty(refused), 0);
  EXPECT_EQ(dirty(taken), 0);
  MArticleEx article(&a->man);
  ASSERT_TRUE(MArticleCol(&a->man).Read(refused, article));
  EXPECT_EQ(article.GetValue(0x10019), CString(u"Refused by the test server"));
  EXPECT_EQ(a->Scalar(u"SELECT Count(*) FROM ModInfo WHERE ModEntID=4242 AND ModEntType=2"), 1)
      << "the refused deletion is kept";
  EXPECT_FALSE(sink.Of(syncShowWarning).empty());
  peer.RefuseItems({});
  a->SyncUntilQuiet(peer);
  EXPECT_EQ(dirty(refused), 0);
  EXPECT_EQ(a->Scalar(u"SELECT Count(*) FROM ModInfo WHERE ModEntID=4242 AND ModEntType=2"), 0);
  bool deleted = false;
  for (const ThemeServerDeletion& d : peer.Deletions()) deleted = deleted || (d.id == 4242 && d.entityType == 2);
  EXPECT_TRUE(deleted);
  MArticleEx again(&a->man);
  ASSERT_TRUE(MArticleCol(&a->man).Read(refused, again));
  EXPECT_TRUE(again.GetValue(0x10019).IsEmpty()) << "the error text goes with the next sync";
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// Files whose name marks a download under way, below a folder.
std::vector<std::string> PartialFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.path().filename().string().rfind(".syn", 0) == 0) found.push_back(e.path().string());
  return found;
}

class DocumentSyncTest : public SyncDriverTest {
 protected:
  long AddDocument(Client& c, const std::string& name, const std::string& bytes) { return c.AddDocument(name, bytes); }
  std::string LinkOf(Client& c, long articleId) { return c.LinkOf(articleId); }
};

// What a theme holds when it is published goes up once: its articles, documents and
// permissions name the publisher's own role as creator before that role has come back
// from the server, and nothing is refused and sent again by the next sync.
TEST_F(DocumentSyncTest, WhatAThemeHoldsWhenPublishedGoesUpOnce) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  std::vector<long> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(a->AddArticle(CString::FromUtf8("Task " + std::to_string(i)), u"text"));
  ids.push_back(AddDocument(*a, "plan.bin", Content(70000, 3)));
  RecordingSink sink;
  {
    MSyncSession session(&a->man);
    session.SetNotify(&sink);
    session.BeginOperation();
    session.CreateServerGroup();
    session.SetInitialSync(true);
    ASSERT_TRUE(session.SyncThemeLoop(-1));
  }
  for (const Noted& n : sink.Of(syncShowError)) ADD_FAILURE() << CString(n.text.c_str()).ToUtf8() << " " << n.value;
  std::map<std::string, int> sent;
  for (const std::string& m : peer.ReceivedModifies()) ++sent[m];
  for (long id : ids) EXPECT_EQ(sent["1/" + std::to_string(id)], 1) << "article " << id;
  EXPECT_EQ(sent["14/" + std::to_string(ids.back())], 1) << "the document";
  for (const auto& [modify, times] : sent) EXPECT_EQ(times, 1) << modify;
  EXPECT_EQ(ServerArticles().size(), ids.size());
  const size_t before = peer.ReceivedModifies().size();
  ASSERT_TRUE(a->Sync());
  EXPECT_EQ(peer.ReceivedModifies().size(), before) << "nothing was left to send again";
}

TEST_F(DocumentSyncTest, ADocumentTravelsInChunksAndOnlyTheChangedChunkGoesAgain) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  const std::string first = Content(600 * 1024, 1);
  const long id = AddDocument(*a, "report.bin", first);
  // Written an hour ago: the version's date is the file's.
  std::filesystem::last_write_time(LinkOf(*a, id),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  a->SyncUntilQuiet(peer);
  EXPECT_EQ(peer.ChunksReceived(), 3) << "600 KB are three chunks";
  ASSERT_TRUE(b->Join());
  b->man.PutThemeSetting(8, 1L);  // every newer document is fetched
  b->SyncUntilQuiet(peer);
  const long bId = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2 AND ArtTitle='report.bin'",
                                 b->themeId));
  ASSERT_GT(bId, 0);
  ASSERT_FALSE(LinkOf(*b, bId).empty());
  EXPECT_TRUE(FileBytes(LinkOf(*b, bId)) == first) << "the same bytes reach the second client";
  const auto age = std::filesystem::last_write_time(LinkOf(*a, id)) - std::filesystem::last_write_time(LinkOf(*b, bId));
  EXPECT_LT(std::chrono::abs(age), std::chrono::seconds(1)) << "the file carries the version's date, not its arrival";
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT DocOrdered FROM DocInfo WHERE ArtID=%d", bId)), 0);
  // Only the end changes: the server holds the first two chunks already.
  std::string second = first;
  second[second.size() - 10] ^= 0x7F;
  WriteBytes(LinkOf(*a, id), second);
  a->Sql(Fmt(u"UPDATE ModInfo SET ModDirty=-1 WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d", id));
  a->SyncUntilQuiet(peer);
  EXPECT_EQ(peer.ChunksReceived(), 4) << "one chunk more";
  b->SyncUntilQuiet(peer);
  EXPECT_TRUE(FileBytes(LinkOf(*b, bId)) == second);
}

// Another member's document names may not fit this file system (too long, characters it
// cannot take): they are shortened or mapped, stay apart, the articles keep their titles
// and the join completes with every document readable.
TEST_F(DocumentSyncTest, NamesThisFileSystemCannotTakeAreShortenedAndTheJoinCompletes) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  struct NameCase {
    const char* title;
    std::u16string name;  // the document name as the other member sends it
  };
  const std::u16string e300(296, u'a'), e1000(994, u'\u00E9');
  const NameCase cases[] = {
      {"three hundred", e300 + u".txt"},
      {"the same start", e300 + u"b.txt"},
      {"a thousand", e1000 + u".notes"},
      {"odd characters", u"a:b*c?\u0001d|e.txt"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const long id = AddDocument(*a, "doc" + std::to_string(i) + ".txt", "content " + std::to_string(i));
    a->Sql(CString(u"UPDATE Article SET ArtTitle='") + CString(cases[i].title) + Fmt(u"' WHERE ArtID=%d", id));
  }
  a->SyncUntilQuiet(peer);
  // The other member's names, as the server holds them.
  for (ThemeServerEntity e : peer.Entities(group)) {
    const std::string path = e.Column("DocPath");
    if (e.type != entDocument || path.rfind("doc", 0) != 0) continue;
    e.columns["DocPath"] = CString(cases[std::stoul(path.substr(3))].name.c_str()).ToUtf8();
    peer.PutEntity(group, e);
  }
  ASSERT_TRUE(b->Join()) << "the join completes";
  b->man.PutThemeSetting(8, 1L);  // every newer document is fetched
  b->SyncUntilQuiet(peer);
  std::set<std::string> links;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].title);
    const long bId = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2 AND ArtTitle='",
                                   b->themeId) +
                               CString(cases[i].title) + u"'");
    ASSERT_GT(bId, 0) << "the article keeps its title";
    const std::string link = LinkOf(*b, bId);
    ASSERT_FALSE(link.empty());
    EXPECT_EQ(FileBytes(link), "content " + std::to_string(i));
    EXPECT_LE(std::filesystem::path(link).filename().string().size(), 255u);
    EXPECT_TRUE(links.insert(link).second) << "names stay apart: " << link;
  }
}

// A document that is a program at one member arrives at another as a plain file, also
// when the file it replaces had an execute bit.
TEST_F(DocumentSyncTest, ADownloadedDocumentNeverHasAnExecuteBit) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  const long id = AddDocument(*a, "tool.sh", "#!/bin/sh\necho one\n");
  ASSERT_EQ(chmod(LinkOf(*a, id).c_str(), 0755), 0);
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->man.PutThemeSetting(8, 1L);
  b->SyncUntilQuiet(peer);
  const long bId = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2 AND ArtTitle='tool.sh'",
                                 b->themeId));
  ASSERT_GT(bId, 0);
  const std::string got = LinkOf(*b, bId);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(FileBytes(got), "#!/bin/sh\necho one\n");
  struct stat st{};
  ASSERT_EQ(stat(got.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);

  ASSERT_EQ(chmod(got.c_str(), 0755), 0);  // someone made the local copy runnable
  WriteBytes(LinkOf(*a, id), "#!/bin/sh\necho two\n");
  a->Sql(Fmt(u"UPDATE ModInfo SET ModDirty=-1 WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d", id));
  a->SyncUntilQuiet(peer);
  b->SyncUntilQuiet(peer);
  const std::string again = LinkOf(*b, bId);
  EXPECT_EQ(FileBytes(again), "#!/bin/sh\necho two\n");
  ASSERT_EQ(stat(again.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

// A file name from the server that names no file ("." or nothing) still gives the
// document a file of its own in the theme's folder: its bytes arrive once, and later
// syncs fetch nothing more.
TEST_F(DocumentSyncTest, ADocumentWhoseNameFromTheServerIsNoFileNameGetsAFileOnce) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  const char* names[] = {".", ""};
  std::vector<long> ids;
  for (const char* name : names) {
    const std::string what = *name ? "dot" : "nothing";
    ids.push_back(AddDocument(*a, what + ".bin", "bytes of " + what));
    a->Sql(CString(u"UPDATE DocInfo SET DocPath='") + CString::FromUtf8(name) +
           Fmt(u"' WHERE ArtID=%d", static_cast<int>(ids.back())));
  }
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->man.PutThemeSetting(8, 1L);
  b->SyncUntilQuiet(peer);
  const std::string data = kel::ToPosixPath(static_cast<const MManager&>(b->man).GetCurrentTheme()->GetDataDir());
  std::set<std::string> contents;
  const CString docs = Fmt(u"FROM Article WHERE ArtTheme=%d AND ArtType=2", b->themeId);
  ASSERT_EQ(b->Scalar(u"SELECT Count(*) " + docs), 2);
  for (long bId : {b->Scalar(u"SELECT Min(ArtID) " + docs), b->Scalar(u"SELECT Max(ArtID) " + docs)}) {
    const std::string link = LinkOf(*b, bId);
    ASSERT_FALSE(link.empty()) << bId;
    EXPECT_EQ(link.rfind(data, 0), 0u) << link << " lies in the theme's folder";
    contents.insert(FileBytes(link));
    EXPECT_EQ(b->Scalar(Fmt(u"SELECT DocOrdered FROM DocInfo WHERE ArtID=%d", static_cast<int>(bId))), 0);
  }
  EXPECT_EQ(contents, (std::set<std::string>{"bytes of dot", "bytes of nothing"}));
  RecordingSink sink;
  ASSERT_TRUE(b->Sync(&sink));
  EXPECT_TRUE(sink.Of(syncShowProgText).empty()) << "nothing is received again";
}

// A chunk that does not match its digest is never written over the document: no
// partial file stays, the failure is counted and the document stays ordered.
TEST_F(DocumentSyncTest, ACorruptChunkLeavesNoFileAndCountsAFailure) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  const std::string bytes = Content(300 * 1024, 7);
  AddDocument(*a, "plan.bin", bytes);
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->man.PutThemeSetting(8, 1L);
  peer.SetCorruptChunks(true);
  RecordingSink sink;
  ASSERT_TRUE(b->Sync(&sink));
  ASSERT_TRUE(b->Sync(&sink));
  const long bId = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2", b->themeId));
  ASSERT_GT(bId, 0);
  const std::string data = kel::ToPosixPath(static_cast<const MManager&>(b->man).GetCurrentTheme()->GetDataDir());
  EXPECT_TRUE(PartialFiles(data).empty());
  EXPECT_TRUE(LinkOf(*b, bId).empty() || !std::filesystem::exists(LinkOf(*b, bId)));
  MArticleEx article(&b->man);
  ASSERT_TRUE(MArticleCol(&b->man).Read(bId, article));
  EXPECT_GE(article.GetValueL(0x1001F, 0), 1);
  EXPECT_FALSE(sink.Of(syncShowWarning).empty());
  peer.SetCorruptChunks(false);
  b->Sql(Fmt(u"UPDATE DocInfo SET DocOrdered=1 WHERE ArtID=%d", bId));
  b->SyncUntilQuiet(peer);
  ASSERT_FALSE(LinkOf(*b, bId).empty());
  EXPECT_TRUE(FileBytes(LinkOf(*b, bId)) == bytes);
}

// A download that keeps failing is given up at its fourth counted failure: the first
// three count and leave the document ordered, the fourth takes the order back.
TEST_F(DocumentSyncTest, ADownloadIsGivenUpAtItsFourthFailure) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  AddDocument(*a, "plan.bin", Content(100 * 1024, 3));
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->man.PutThemeSetting(8, 1L);
  peer.SetCorruptChunks(true);
  const long bId = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2", b->themeId));
  ASSERT_GT(bId, 0);
  // (failures counted, still ordered) after each sync.
  std::vector<std::pair<long, long>> after;
  for (int i = 0; i < 5; ++i) {
    b->Sync();
    MArticleEx article(&b->man);
    ASSERT_TRUE(MArticleCol(&b->man).Read(bId, article));
    after.emplace_back(article.GetValueL(0x1001F, 0),
                       b->Scalar(Fmt(u"SELECT DocOrdered FROM DocInfo WHERE ArtID=%d", bId)));
  }
  const std::vector<std::pair<long, long>> expected{{1, 1}, {2, 1}, {3, 1}, {3, 0}, {3, 0}};
  EXPECT_EQ(after, expected);
}

// A local edit that never reached the server survives a download as an obsolete
// version.
TEST_F(DocumentSyncTest, AnUnsentLocalEditSurvivesAsAnObsoleteVersion) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  const long id = AddDocument(*a, "notes.bin", Content(1000, 3));
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->man.PutThemeSetting(8, 1L);
  b->SyncUntilQuiet(peer);
  const long bId = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2", b->themeId));
  ASSERT_GT(bId, 0);
  const std::string mine = Content(1000, 9);
  WriteBytes(LinkOf(*b, bId), mine);  // B's edit, not synced
  const std::string theirs = Content(2000, 5);
  WriteBytes(LinkOf(*a, id), theirs);
  a->Sql(Fmt(u"UPDATE ModInfo SET ModDirty=-1 WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d", id));
  a->SyncUntilQuiet(peer);
  b->Sql(Fmt(u"UPDATE ModInfo SET ModDirty=0 WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d", bId));
  RecordingSink sink;
  ASSERT_TRUE(b->Sync(&sink));
  EXPECT_EQ(sink.Values(syncShowWarning), (std::vector<long>{-12515}));
  EXPECT_TRUE(FileBytes(LinkOf(*b, bId)) == theirs);
  // B's bytes live on in another file of the theme.
  bool kept = false;
  const std::string data = kel::ToPosixPath(static_cast<const MManager&>(b->man).GetCurrentTheme()->GetDataDir());
  for (const auto& e : std::filesystem::recursive_directory_iterator(data))
    if (e.is_regular_file() && FileBytes(e.path().string()) == mine) kept = true;
  EXPECT_TRUE(kept);
}

// Another member's version reaches the server between the upload's question for the
// newest state and the answer: the question sees it, and the upload gives way.
TEST_F(DocumentSyncTest, AVersionArrivingDuringTheUploadMakesItGiveWay) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  AddDocument(*a, "sheet.bin", Content(1000, 3));
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->man.PutThemeSetting(8, 1L);
  b->SyncUntilQuiet(peer);
  const long bId = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2", b->themeId));
  ASSERT_GT(bId, 0);
  long document = 0;
  for (const ThemeServerEntity& e : peer.Entities(group))
    if (e.type == 14) document = e.id;
  ASSERT_GT(document, 0);
  const std::string mine = Content(1000, 9);
  WriteBytes(LinkOf(*b, bId), mine);
  b->Sql(Fmt(u"UPDATE ModInfo SET ModDirty=-1 WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d", bId));
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::ConcurrentChange, 0, "QuickSetup", static_cast<int>(document)});
  const int chunks = peer.ChunksReceived();
  RecordingSink sink;
  ASSERT_TRUE(b->Sync(&sink));
  for (const Noted& n : sink.Of(syncShowError)) ADD_FAILURE() << CString(n.text.c_str()).ToUtf8() << " " << n.value;
  EXPECT_EQ(sink.Values(syncShowWarning), (std::vector<long>{-12518}));
  EXPECT_EQ(peer.ChunksReceived(), chunks);
  EXPECT_EQ(FileBytes(LinkOf(*b, bId)).rfind("Another member's version", 0), 0u) << "the server's version came down";
}

// A local edit waiting to be sent while another member's version reached the server:
// the upload is refused, the local file stays as an obsolete version (-12518) and the
// server's version comes down; the server never receives the refused bytes.
TEST_F(DocumentSyncTest, AnUploadOverAnotherMembersNewerVersionIsRefused) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  const long id = AddDocument(*a, "plan.bin", Content(1000, 3));
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->man.PutThemeSetting(8, 1L);
  b->SyncUntilQuiet(peer);
  const long bId = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2", b->themeId));
  ASSERT_GT(bId, 0);
  ASSERT_NE(b->Scalar(Fmt(u"SELECT ArtMasterLocation FROM Article WHERE ArtID=%d", bId)), 1);
  const std::string mine = Content(1000, 9);
  WriteBytes(LinkOf(*b, bId), mine);
  b->Sql(Fmt(u"UPDATE ModInfo SET ModDirty=-1 WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d", bId));
  const std::string theirs = Content(2000, 5);
  WriteBytes(LinkOf(*a, id), theirs);
  a->Sql(Fmt(u"UPDATE ModInfo SET ModDirty=-1 WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d", id));
  a->SyncUntilQuiet(peer);
  const int chunks = peer.ChunksReceived();
  RecordingSink sink;
  ASSERT_TRUE(b->Sync(&sink));
  for (const Noted& n : sink.Of(syncShowError)) ADD_FAILURE() << CString(n.text.c_str()).ToUtf8() << " " << n.value;
  EXPECT_EQ(sink.Values(syncShowWarning), (std::vector<long>{-12518}));
  EXPECT_EQ(peer.ChunksReceived(), chunks) << "nothing of B's version went up";
  EXPECT_EQ(peer.AuthFailures(), 0) << "the request given up for the question used no message id";
  EXPECT_TRUE(FileBytes(LinkOf(*b, bId)) == theirs);
  bool kept = false;
  const std::string data = kel::ToPosixPath(static_cast<const MManager&>(b->man).GetCurrentTheme()->GetDataDir());
  for (const auto& e : std::filesystem::recursive_directory_iterator(data))
    if (e.is_regular_file() && FileBytes(e.path().string()) == mine) kept = true;
  EXPECT_TRUE(kept) << "B's bytes stay as the obsolete version";
  // Next time nothing of the refused edit goes up either.
  b->SyncUntilQuiet(peer);
  a->SyncUntilQuiet(peer);
  EXPECT_TRUE(FileBytes(LinkOf(*a, id)) == theirs);
}

// B sends a version while A holds the document (its editing right, the document on
// hold): A notes B's role; once A's own version is uploaded, B gets the notice 12523,
// an internal message about the document, and fetches A's version.
TEST_F(DocumentSyncTest, TheMemberWhoseVersionWaitedIsToldWhenTheHolderUploads) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  const long id = AddDocument(*a, "plan.bin", Content(1000, 3));
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->man.PutThemeSetting(8, 1L);
  b->SyncUntilQuiet(peer);
  const long bId = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2", b->themeId));
  ASSERT_GT(bId, 0);
  // A takes the editing right and edits: the document goes on hold.
  a->InOperation([&](MSyncSession& s) { s.FetchMasterLocation(id, false); });
  ASSERT_EQ(a->Scalar(Fmt(u"SELECT ArtMasterLocation FROM Article WHERE ArtID=%d", id)), 1);
  const std::string hers = Content(3000, 6);
  WriteBytes(LinkOf(*a, id), hers);
  auto setState = [&](Client& c, long article, VyxSharedState state) {
    MArticleEx held(&c.man);
    ASSERT_TRUE(MArticleCol(&c.man).Read(article, held));
    held.SetSharedState(state);
    held.Update();
  };
  setState(*a, id, shrOnHold);
  // B's version reaches the server meanwhile.
  WriteBytes(LinkOf(*b, bId), Content(1500, 7));
  b->MarkDocumentChanged(bId);
  b->SyncUntilQuiet(peer);
  a->SyncUntilQuiet(peer);
  MArticleEx noted(&a->man);
  ASSERT_TRUE(MArticleCol(&a->man).Read(id, noted));
  const long bRole = noted.GetValueL(0x10023, 0);
  EXPECT_GT(bRole, 0) << "B's waiting version is noted";
  EXPECT_NE(bRole, static_cast<const MManager&>(a->man).GetCurrentTheme()->GetCurrentRoleID());
  EXPECT_TRUE(FileBytes(LinkOf(*a, id)) == hers) << "A's edit is untouched";
  // A releases the document: her version goes up and B is told.
  setState(*a, id, shrPublished);
  a->MarkDocumentChanged(id);
  a->SyncUntilQuiet(peer);
  MArticleEx told(&a->man);
  ASSERT_TRUE(MArticleCol(&a->man).Read(id, told));
  EXPECT_EQ(told.GetValueL(0x10023, -1), 0) << "told once";
  const CStringResArray texts(12523);
  const CString title = texts[0];
  ASSERT_FALSE(title.IsEmpty());
  const long notice = a->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=%d", a->themeId,
                                    static_cast<long>(artVOX)));
  ASSERT_GT(notice, 0);
  EXPECT_EQ(a->Scalar(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND ArtID2=%d AND RelType=2", notice, id)),
            1);
  b->SyncUntilQuiet(peer);
  const long bNotice = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=%d AND ArtHidden=0",
                                     b->themeId, static_cast<long>(artVOX)));
  ASSERT_GT(bNotice, 0) << "B may read the notice";
  MArticleEx bNote(&b->man);
  ASSERT_TRUE(MArticleCol(&b->man).Read(bNotice, bNote));
  EXPECT_EQ(bNote.GetTitle(), title);
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND ArtID2=%d AND RelType=2", bNotice, bId)),
            1);
  // A's version is older than B's file: B fetches it as the notice says.
  b->InOperation([&](MSyncSession& s) { s.DownloadDocument(bId, true); });
  EXPECT_TRUE(FileBytes(LinkOf(*b, bId)) == hers) << "B fetched A's version";
}

// The documents ordered for download are fetched for every kind and for versions, not
// for the articles in the other hidden states; a downloaded document's smart copies
// follow it.
TEST_F(DocumentSyncTest, OrderedDownloadsHonourTheHiddenStateAndSmartCopiesFollow) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  struct Case {
    const char* name;
    short hidden;
    bool fetched;
  } cases[] = {{"visible", hdnNon, true},   {"a version", hdnVersion, true}, {"hidden", hdnHidden, false},
               {"deleted", hdnDeleted, false},     {"expired", hdnExpired, false}};
  std::vector<long> ids;
  for (size_t i = 0; i < std::size(cases); ++i)
    ids.push_back(AddDocument(*a, "doc" + std::to_string(i) + ".bin", Content(500 + i, static_cast<char>(i))));
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  std::vector<long> bIds;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const long bId = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtTitle='", b->themeId) +
                               CString::FromUtf8("doc" + std::to_string(i) + ".bin'"));
    ASSERT_GT(bId, 0);
    bIds.push_back(bId);
    ASSERT_TRUE(LinkOf(*b, bId).empty() || !std::filesystem::exists(LinkOf(*b, bId))) << "not fetched yet";
    b->Sql(Fmt(u"UPDATE Article SET ArtHidden=%d WHERE ArtID=%d", static_cast<long>(cases[i].hidden), bId));
    b->Sql(Fmt(u"UPDATE DocInfo SET DocOrdered=1 WHERE ArtID=%d", bId));
  }
  // The next sync fetches what is ordered (the theme's automatic fetching is off).
  RecordingSink sink;
  ASSERT_TRUE(b->Sync(&sink));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string link = LinkOf(*b, bIds[i]);
    EXPECT_EQ(!link.empty() && std::filesystem::exists(link), cases[i].fetched);
  }
  // A smart copy of the visible document at B takes each version B downloads.
  b->Sql(Fmt(u"UPDATE Article SET ArtHidden=0 WHERE ArtID=%d", bIds[0]));
  MArticleEx source(&b->man);
  ASSERT_TRUE(MArticleCol(&b->man).Read(bIds[0], source));
  MArticleEx copy(&b->man);
  CSmartCopyCol(source).New(copy);
  const std::string copyFile = b->DataFolder() + "/copy.bin";
  WriteBytes(copyFile, "the copy's own");
  copy.SetLinkUser(CString::FromUtf8(copyFile));
  copy.Update();
  const std::string next = Content(4000, 42);
  WriteBytes(LinkOf(*a, ids[0]), next);
  a->MarkDocumentChanged(ids[0]);
  a->SyncUntilQuiet(peer);
  b->man.PutThemeSetting(8, 1L);
  b->SyncUntilQuiet(peer);
  EXPECT_TRUE(FileBytes(LinkOf(*b, bIds[0])) == next);
  EXPECT_TRUE(FileBytes(copyFile) == next) << "the copy follows the download";
}

}  // namespace
}  // namespace kel::test

#include <thread>

namespace kel::test {
namespace {

TEST_F(SyncDriverTest, OneArticleSyncsAndIsRestoredOnItsOwn) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  PublishFrom(*a);
  a->SyncUntilQuiet(peer);
  const long x = a->AddArticle(u"Alone", u"x");
  a->AddArticle(u"Left behind", u"y");
  {
    MSyncSession session(&a->man);
    session.BeginOperation();
    RecordingSink sink;
    session.SetNotify(&sink);
    ASSERT_TRUE(session.SyncOneArticle(a->themeId, x));
    EXPECT_EQ(sink.notes.back().code, syncShowThemeEnd);
    EXPECT_EQ(sink.notes.back().value, a->themeId);
  }
  std::vector<std::string> titles;
  for (const auto& [guid, e] : ServerArticles()) titles.push_back(e.Column("ArtTitle"));
  EXPECT_EQ(titles, (std::vector<std::string>{"Alone"}));
  // A local rename the user throws away: the server's article comes back.
  a->Rename(x, u"Local rename");
  a->man.Login(a->themeId, false);
  {
    MSyncSession session(&a->man);
    session.BeginOperation();
    MSyncTransport transport;
    session.BeginSession(transport);
    session.RestoreOneArticle(x);
    session.SendTerminate(0);
    session.SetTransport(nullptr);
  }
  EXPECT_EQ(a->Scalar(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d AND ArtTitle='Alone'", x)), 1);
}

// One sync of a theme at a time: a second holder of the theme's lock waits, another
// theme's lock is free.
TEST_F(SyncDriverTest, TheThemeSyncLockKeepsASecondSyncOfTheSameThemeWaiting) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  ThemeSyncLock held(&a->man, a->themeId);
  ASSERT_TRUE(held.Held());
  bool same = true, other = false;
  std::thread([&] {
    ThemeSyncLock second(&a->man, a->themeId, 200);
    same = second.Held();
    ThemeSyncLock third(&a->man, a->themeId + 1, 200);
    other = third.Held();
  }).join();
  EXPECT_FALSE(same);
  EXPECT_TRUE(other);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// One holder of an article's editing right: granted, refused with the server's reason
// while another member holds it, given back.
TEST_F(SyncDriverTest, TheMasterLocationIsGrantedToOneMemberAtATime) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  const long x = a->AddArticle(u"Shared", u"x");
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  const long bx = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtTitle='Shared'", b->themeId));
  ASSERT_GT(bx, 0);
  long serverId = 0;
  for (const auto& [guid, e] : ServerArticles()) serverId = e.id;
  const size_t before = peer.Requests().size();
  b->InOperation([&](MSyncSession& s) { s.FetchMasterLocation(bx, false); });
  EXPECT_EQ(peer.MasterOf(group, serverId), "max@example.com");
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT ArtMasterLocation FROM Article WHERE ArtID=%d", bx)), 1);
  // Nothing waited to be sent: one request asked for the article and its master.
  std::vector<ThemeServerRequest> requests = peer.Requests();
  int asking = 0;
  for (size_t i = before; i < requests.size(); ++i) {
    const std::string& body = requests[i].body;
    if (body.find("<GetMaster>") == std::string::npos) continue;
    ++asking;
    EXPECT_NE(body.find("<OnlyDocs>1</OnlyDocs>"), std::string::npos);
    EXPECT_NE(body.find("<EntityOrder>"), std::string::npos);
  }
  EXPECT_EQ(asking, 1);
  // A asks while B holds it: refused, the reason on the article.
  RecordingSink sink;
  a->InOperation([&](MSyncSession& s) { s.FetchMasterLocation(x, false); }, &sink);
  MArticleEx refused(&a->man);
  ASSERT_TRUE(MArticleCol(&a->man).Read(x, refused));
  EXPECT_EQ(refused.GetValue(0x10010), CString(u"Another member edits this article"));
  EXPECT_TRUE(sink.Of(syncShowWarning).empty()) << "a refusal is no error";
  // B gives it back; A gets it.
  b->InOperation([&](MSyncSession& s) { s.ReleaseMasterLocation(bx); });
  EXPECT_EQ(b->Scalar(Fmt(u"SELECT ArtMasterLocation FROM Article WHERE ArtID=%d", bx)), 2);
  EXPECT_EQ(peer.MasterOf(group, serverId), "");
  a->InOperation([&](MSyncSession& s) { s.FetchMasterLocation(x, false); });
  EXPECT_EQ(peer.MasterOf(group, serverId), "jane@example.com");
  MArticleEx granted(&a->man);
  ASSERT_TRUE(MArticleCol(&a->man).Read(x, granted));
  EXPECT_TRUE(granted.GetValue(0x10010).IsEmpty());
}

}  // namespace
}  // namespace kel::test

#include <chrono>
#include <set>

namespace kel::test {
namespace {

// Whether the reply a fault sent in place of the request's own is one the client can
// tell from it: a reply of nothing but the session's key answers any request that may
// have nothing to answer (a fetch with nothing to send, a Terminate), so one repeated
// in place of such a request's reply is no fault it can see (the next sync brings what
// it missed).
bool TellableReply(const ThemeServer& peer, int ordinal) {
  if (!peer.ReplyAltered(ordinal)) return false;
  const std::string sent = peer.SentReply(ordinal);
  const size_t key = sent.find("</SessionKey>");
  return key == std::string::npos || sent.find('<', key + 1) != sent.find("</SVMessage>", key);
}

// A sync broken at any of its requests, by a connection dropped before the request is
// read, after the server applied it, or in the middle of the reply, or answered with
// another request's reply (the one before it repeated, or one of another kind), and
// then run again: a reply that is not the request's own is reported as the sync's
// failure, nothing is lost or doubled on the server, nothing the server holds stays to
// be sent, no partial file stays, and a second client ends with the same items.
TEST_F(DocumentSyncTest, ASyncBrokenAtAnyRequestConvergesWhenRunAgain) {
  const auto empty = peer.Snapshot();
  constexpr int kArticles = 65;  // with their permissions, 130 rows
  const std::string document = Content(300 * 1024, 11);
  struct Kind {
    ThemeServerFault fault;
    int value;
    const char* name;
  } kinds[] = {{ThemeServerFault::DropBeforeRead, 0, "drop before read"},
               {ThemeServerFault::DropAfterApply, 0, "drop after apply"},
               {ThemeServerFault::TruncateReply, 40, "truncated reply"},
               {ThemeServerFault::RepeatLastReply, 0, "the reply before repeated"},
               {ThemeServerFault::WrongKindReply, 0, "a reply of another kind"}};
  size_t requestsOfACleanSync = 0;
  int run = 0;
  for (const Kind& kind : kinds) {
    for (size_t k = 1; k <= std::max<size_t>(requestsOfACleanSync, 1); ++k) {
      SCOPED_TRACE(std::string(kind.name) + " at request " + std::to_string(k));
      peer.Restore(empty);
      auto a = MakeClient(("a" + std::to_string(++run)).c_str(), u"jane@example.com", u"secret");
      PublishFrom(*a);
      a->man.PutThemeSetting(8, 1L);
      for (int i = 0; i < kArticles; ++i) a->AddArticle(CString::FromUtf8("Item " + std::to_string(i)), u"text");
      AddDocument(*a, "file.bin", document);
      const size_t base = peer.Requests().size();
      RecordingSink sink;
      if (requestsOfACleanSync == 0) {
        const bool clean = a->Sync(&sink);
        for (const Noted& n : sink.Of(syncShowError)) ADD_FAILURE() << CString(n.text.c_str()).ToUtf8();
        ASSERT_TRUE(clean);
        requestsOfACleanSync = peer.Requests().size() - base;
        ASSERT_GT(requestsOfACleanSync, 5u);
      } else {
        const int at = static_cast<int>(base + k);
        peer.AddFault(ThemeServerFaultRule{kind.fault, at, "", kind.value});
        const bool clean = a->Sync(&sink);
        if (TellableReply(peer, at)) {
          EXPECT_FALSE(clean) << "another request's reply is no success";
          EXPECT_FALSE(sink.Of(syncShowError).empty()) << "the sync says so";
        }
      }
      a->SyncUntilQuiet(peer);
      // The server: every item once.
      std::set<std::string> guids;
      size_t articles = 0;
      for (const ThemeServerEntity& e : peer.Entities(group)) {
        if (e.type != entArticle || e.deleted) continue;
        ++articles;
        guids.insert(e.guid);
      }
      EXPECT_EQ(articles, static_cast<size_t>(kArticles + 1));
      EXPECT_EQ(guids.size(), articles) << "no item twice on the server";
      // Nothing the server holds waits to be sent again.
      EXPECT_EQ(a->Scalar(Fmt(u"SELECT Count(*) FROM ModInfo INNER JOIN Article ON ModEntID=ArtID WHERE "
                              u"ModThemeID=%d AND ModType=1 AND ModEntType IN (1, 14) AND ModDirty<>0 AND "
                              u"ArtShareState>0",
                              a->themeId)),
                0);
      const std::string aData =
          kel::ToPosixPath(static_cast<const MManager&>(a->man).GetCurrentTheme()->GetDataDir());
      EXPECT_TRUE(PartialFiles(aData).empty());
    }
  }
  // One broken run seen from a second client: the same items and the same file.
  peer.Restore(empty);
  auto a = MakeClient("a-last", u"jane@example.com", u"secret");
  auto b = MakeClient("b-last", u"max@example.com", u"other");
  PublishFrom(*a);
  for (int i = 0; i < 20; ++i) a->AddArticle(CString::FromUtf8("Item " + std::to_string(i)), u"text");
  AddDocument(*a, "file.bin", document);
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->man.PutThemeSetting(8, 1L);
  const size_t base = peer.Requests().size();
  for (size_t k = 2; k < 12; k += 3)
    peer.AddFault(ThemeServerFaultRule{ThemeServerFault::TruncateReply, static_cast<int>(base + k), "", 40});
  for (int i = 0; i < 6; ++i) {
    RecordingSink sink;
    b->Sync(&sink);
  }
  b->SyncUntilQuiet(peer);
  EXPECT_EQ(b->TitlesByGuid(), a->TitlesByGuid());
  const long bId = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2", b->themeId));
  ASSERT_GT(bId, 0);
  EXPECT_TRUE(FileBytes(LinkOf(*b, bId)) == document);
  EXPECT_TRUE(
      PartialFiles(kel::ToPosixPath(static_cast<const MManager&>(b->man).GetCurrentTheme()->GetDataDir())).empty());
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// The receiving side: a member's sync given another request's reply at any of its
// requests (the reply before it repeated, say GetData's again for the request that
// brings the Map, or one of another kind, say a send round's for GetData) reports it
// and takes nothing of it; the next syncs bring what it missed, so that both members
// hold the same items, shown or hidden alike.
TEST_F(SyncDriverTest, AReceivingSyncGivenAnotherRequestsReplyReportsItAndConverges) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  peer.SetBatch(2, 1);  // several fetch requests in one sync
  int made = 0;
  auto more = [&] {
    for (int i = 0; i < 3; ++i) a->AddArticle(CString::FromUtf8("Item " + std::to_string(++made)), u"x");
    a->SyncUntilQuiet(peer);
  };
  more();
  size_t base = peer.Requests().size();
  ASSERT_TRUE(b->Sync());
  const size_t requests = peer.Requests().size() - base;
  ASSERT_GE(requests, 5u);
  b->SyncUntilQuiet(peer);
  const std::pair<ThemeServerFault, const char*> kinds[] = {
      {ThemeServerFault::RepeatLastReply, "the reply before repeated"},
      {ThemeServerFault::WrongKindReply, "a reply of another kind"}};
  for (const auto& [fault, name] : kinds) {
    for (size_t k = 1; k <= requests; ++k) {
      SCOPED_TRACE(std::string(name) + " at request " + std::to_string(k));
      more();
      base = peer.Requests().size();
      const int at = static_cast<int>(base + k);
      peer.AddFault(ThemeServerFaultRule{fault, at, "", 0});
      RecordingSink sink;
      const bool clean = b->Sync(&sink);
      if (TellableReply(peer, at)) {
        EXPECT_FALSE(clean) << "another request's reply is no success";
        EXPECT_FALSE(sink.Of(syncShowError).empty()) << "the sync says so";
      }
      b->SyncUntilQuiet(peer);
      EXPECT_EQ(b->TitlesByGuid(), a->TitlesByGuid());
      EXPECT_EQ(b->HiddenByGuid(), a->HiddenByGuid());
    }
  }
}

// Edits made at both clients before either syncs, and a deletion against an edit,
// agree after two rounds: the server's order decides.
TEST_F(SyncDriverTest, ConcurrentEditsAndADeletionAgainstAnEditConvergeAfterTwoRounds) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  const long x = a->AddArticle(u"Both edit", u"x");
  const long y = a->AddArticle(u"One deletes", u"y");
  a->SyncUntilQuiet(peer);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  auto idAtB = [&](const char16_t* title) {
    return b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtTitle='", b->themeId) + title + u"'");
  };
  const long bx = idAtB(u"Both edit");
  const long by = idAtB(u"One deletes");
  ASSERT_GT(bx, 0);
  ASSERT_GT(by, 0);
  a->Rename(x, u"A's title");
  b->Rename(bx, u"B's title");
  MArticleBase::DeleteArticle(y, &a->man, true, false);
  b->Rename(by, u"B edits what A deletes");
  for (int round = 0; round < 2; ++round) {
    a->SyncUntilQuiet(peer);
    b->SyncUntilQuiet(peer);
  }
  EXPECT_EQ(a->TitlesByGuid(), b->TitlesByGuid());
  EXPECT_EQ(a->Scalar(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", y)),
            b->Scalar(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", by)));
  std::map<std::string, std::string> server;
  for (const auto& [guid, e] : ServerArticles()) server[guid] = e.Column("ArtTitle");
  EXPECT_EQ(server, a->TitlesByGuid()) << "both clients hold what the server holds";
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// The busy periods of other members, by their role ids here, as the server's
// BusyPlan element.
TEST_F(SyncDriverTest, BusyPlansOfMembersComeAsTheServersBusyPlanElement) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  a->SyncUntilQuiet(peer);
  peer.AddBusy("max@example.com", "2026-12-15 09:00:00", "2026-12-15 10:00:00", "Dentist & more");
  // Max's role as A knows it.
  long maxRole = 0;
  for (const ThemeServerEntity& e : peer.Entities(group))
    if (e.type == entRole && e.Column("RoleName") == "Max") maxRole = peer.ClientId(group, "jane@example.com", 8, e.id);
  ASSERT_GT(maxRole, 0);
  CString plan;
  a->InOperation([&](MSyncSession& s) {
    plan = s.RequestBusyPlans(46000, 46010, CString::FromUtf8(std::to_string(maxRole) + ", x) OR (1=1"));
  });
  const std::string text = plan.ToUtf8();
  EXPECT_EQ(text.rfind("<BusyPlan>", 0), 0u) << text;
  EXPECT_NE(text.find("<ID>" + std::to_string(maxRole) + "</ID>"), std::string::npos) << text;
  EXPECT_NE(text.find("Dentist &amp; more"), std::string::npos) << "the element as it stands: " << text;
  EXPECT_EQ(text.substr(text.size() - 11), "</BusyPlan>");
}

}  // namespace
}  // namespace kel::test

#include <cmath>

#include "Zendex/zddll/zddll.h"
#include "kelmirshare/datamanager/BusyPlan.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/MD5.h"

namespace kel::test {
namespace {

std::vector<CString> Titles(MArticleEnum& hits) {
  std::vector<CString> out;
  for (const MArticleEx& a : hits.GetItems()) out.push_back(a.GetTitle());
  std::sort(out.begin(), out.end());
  return out;
}

// The current theme's server searches its copy; the hits are the local articles of
// the GUIDs it names, and an article only the server holds is left out.
TEST_F(SyncDriverTest, AServerSearchReturnsTheLocalArticlesOfTheGuidsTheServerNames) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  PublishFrom(*a);
  a->AddArticle(u"Apple pie", u"with cinnamon");
  a->AddArticle(u"Banana bread", u"no apple in it");
  a->AddArticle(u"Cherry cake", u"sweet");
  a->SyncUntilQuiet(peer);
  ThemeServerEntity other;
  other.type = entArticle;
  other.guid = GuidToBase64(GUID{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}}).ToUtf8();
  other.columns["ArtTitle"] = "Apple strudel";
  peer.PutEntity(group, other);
  const size_t before = peer.Requests().size();
  MArticleEnum hits(&a->man);
  SyncEx(&a->man).FindZD(u"apple", hits, fndZDServer);
  EXPECT_EQ(Titles(hits), (std::vector<CString>{u"Apple pie", u"Banana bread"}));
  const std::vector<ThemeServerRequest> requests = peer.Requests();
  ASSERT_EQ(requests.size(), before + 1) << "one request, no Init before it";
  EXPECT_EQ(requests.back().command, "Search");
  EXPECT_EQ(requests.back().body.find("<SessionKey>"), std::string::npos);
  EXPECT_NE(requests.back().body.find("<Query>apple</Query>"), std::string::npos);
  EXPECT_NE(requests.back().body.find("<SendGUIDs>1</SendGUIDs>"), std::string::npos);
  // With contexts: the text of a hit is its passage with the word marked.
  MArticleEnum withContext(&a->man);
  SyncEx(&a->man).FindZD(u"cinnamon", withContext, fndZDServerWithContext);
  ASSERT_EQ(withContext.GetCount(), 1);
  const CString context = withContext.GetItems()[0].ArtText;
  EXPECT_NE(context, CString(u"with cinnamon"));
  EXPECT_NE(context.Find(u"cinnamon"), -1) << context.ToUtf8();
}

// Without a current theme every shared theme is searched: one request per server
// address with one Search per theme; a server that cannot be reached gives no hits
// and the others still answer.
TEST_F(SyncDriverTest, ASearchOverAllThemesAsksEachServerOnceWithItsThemes) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  PublishFrom(*a);
  a->AddArticle(u"Apple pie", u"one");
  a->SyncUntilQuiet(peer);
  ThemeServer second;
  auto addTheme = [&](const char16_t* name, const std::string& server) {
    MThemeEx theme(&a->man);
    theme.SetName(name);
    theme.SetTitle(name);
    theme.SetServer(CString::FromUtf8(server));
    theme.SetLoginPass(u"jane@example.com", u"secret");
    theme.SetType(stGlobal);
    theme.Update();
  };
  addTheme(u"zeta", peer.HostPort());
  addTheme(u"eta", second.HostPort());
  addTheme(u"theta", "127.0.0.1:1");
  addTheme(u"local", peer.HostPort());
  {
    MRecord(DatabaseOf(&a->man)).Execute(CString(u"UPDATE Themes SET Type=1 WHERE Name='local'"));
  }
  a->man.Logout(false);
  const size_t before = peer.Requests().size();
  MArticleEnum hits(&a->man);
  SyncEx(&a->man).FindZD(u"apple", hits, fndZDServer);
  EXPECT_EQ(Titles(hits), (std::vector<CString>{u"Apple pie"}));
  const std::vector<ThemeServerRequest> requests = peer.Requests();
  ASSERT_EQ(requests.size(), before + 1);
  const std::string& body = requests.back().body;
  size_t searches = 0;
  for (size_t at = body.find("<Search>"); at != std::string::npos; at = body.find("<Search>", at + 1)) ++searches;
  EXPECT_EQ(searches, 2u) << "the published theme and zeta, not the local one: " << body;
  EXPECT_LT(body.find("<SVGroup>" + group + "</SVGroup>"), body.find("<SVGroup>zeta</SVGroup>")) << "by theme id";
  ASSERT_EQ(second.Requests().size(), 1u);
  EXPECT_EQ(second.Requests()[0].command, "Search");
  EXPECT_NE(second.Requests()[0].body.find("<SVGroup>eta</SVGroup>"), std::string::npos);
}

// A server that selects what a client gets by the client's LastSync: a fetch round that
// failed puts LastSync back, so the next sync still gets what came in between.
TEST_F(SyncDriverTest, AFailedFetchLosesNothingWithAServerThatSelectsByLastSync) {
  auto a = MakeClient("a", u"jane@example.com", u"secret");
  auto b = MakeClient("b", u"max@example.com", u"other");
  PublishFrom(*a);
  ASSERT_TRUE(b->Join());
  b->SyncUntilQuiet(peer);
  peer.SetLastSyncMode(true);
  // Times travel in whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  a->AddArticle(u"Late", u"between the syncs");
  ASSERT_TRUE(a->Sync());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "GetData", 555});
  RecordingSink failed;
  ASSERT_FALSE(b->Sync(&failed));
  ASSERT_EQ(failed.Values(syncShowError), (std::vector<long>{12506}));
  ASSERT_TRUE(b->Sync());
  bool late = false;
  for (const auto& [guid, title] : b->TitlesByGuid()) late = late || title == "Late";
  EXPECT_TRUE(late) << "the change made before the failed fetch still comes";
}

// The user's busy periods and working time reach the default server once per change:
// a period that ended over a week ago is not sent but counts as sent, a removed
// period is deleted there, and when every period is gone one DeleteAllBusy goes.
TEST_F(SyncDriverTest, TheOwnBusyPlanIsPublishedOncePerChange) {
  SetDefaultServer(peer.HostPort());
  SetStoredAccount(u"jane@example.com", PasswordToString(u"secret"));
  MManager man;
  man.OpenDefaultIfNeeded();
  MRecord(DatabaseOf(&man)).ExecuteStat(166);
  auto changed = [&] {
    MRecord rec(DatabaseOf(&man));
    return rec.ExecQuery(159) ? rec.GetLong(0) : -1;
  };
  const double today = std::floor(kel::OleNowLocal());
  auto add = [&](const char16_t* source, double from, double until) {
    MBusyPlanEx p(&man);
    p.SetGUID(source);
    p.SetFrom(from);
    p.SetUntill(until);
    p.Update();
  };
  const GUID event{0x0a0b0c0d, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  add(u"outlook-1", today + 1 + 0.375, today + 1 + 0.5);
  add(StringFromGuid(event).GetString(), today + 2 + 0.375, today + 2 + 0.5);
  add(u"outlook-old", today - 10, today - 10 + 0.1);
  SetWorkingTime(&man, 0.375, 0.75);
  SetWorkingDays(&man, static_cast<VyxWeekDays>(62));
  SyncEx().SyncOutlAppnts(false);
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init", "BusyPlan", "Terminate"}));
  auto busy = peer.BusyOf("jane@example.com");
  ASSERT_EQ(busy.size(), 2u) << "the old period stays at home";
  EXPECT_EQ(busy[0][3], "") << "an Outlook period names no item";
  EXPECT_EQ(busy[1][3], GuidToBase64(event).ToUtf8()) << "an own event names its article";
  auto work = peer.WorkTimeOf("jane@example.com");
  EXPECT_NE(work["WorkFrom"].find("1970-01-02"), std::string::npos) << work["WorkFrom"];
  EXPECT_NE(work["WorkFrom"].find("09:00:00"), std::string::npos) << work["WorkFrom"];
  EXPECT_EQ(work["WorkDays"], "62");
  EXPECT_EQ(changed(), 0);
  bool waiting = false;
  GetWorkingDays(&man, &waiting);
  EXPECT_FALSE(waiting);
  // Nothing changed: no connection.
  const int connections = peer.Connections();
  SyncEx().SyncOutlAppnts(false);
  EXPECT_EQ(peer.Connections(), connections);
  // A failed exchange keeps the change for next time.
  MBusyPlanEx first(&man);
  ASSERT_TRUE(first.Read(CString(u"outlook-1")));
  first.Delete();
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "BusyPlan", 777});
  long code = 0;
  try {
    SyncEx().SyncOutlAppnts(false);
  } catch (const KelmirShare::QelErrDataMan& e) {
    code = e.GetCode();
  }
  EXPECT_EQ(code, 10777);
  EXPECT_EQ(changed(), 1);
  SyncEx().SyncOutlAppnts(false);
  EXPECT_EQ(peer.BusyOf("jane@example.com").size(), 1u) << "DeleteBusy took it away";
  EXPECT_FALSE(MBusyPlanEx(&man).Read(CString(u"outlook-1"))) << "the emptied row is gone";
  // Every period removed: one DeleteAllBusy.
  for (const CString& source : {CString(u"outlook-old"), StringFromGuid(event)}) {
    MBusyPlanEx p(&man);
    ASSERT_TRUE(p.Read(source));
    p.Delete();
  }
  SyncEx().SyncOutlAppnts(false);
  const std::string last = peer.Requests()[peer.Requests().size() - 2].body;
  EXPECT_NE(last.find("<DeleteAllBusy"), std::string::npos) << last;
  EXPECT_EQ(last.find("<DeleteBusy>"), std::string::npos) << last;
  EXPECT_TRUE(peer.BusyOf("jane@example.com").empty());
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// An article the user changes while the request that sends it is on its way (built
// and sent, its reply not yet back) keeps its change to be sent: the sync that sent
// the older state leaves it dirty, and the next sync sends the change.
TEST_F(SyncDriverTest, AnArticleChangedWhileItsRequestIsOnItsWayIsSentByTheNextSync) {
  const std::string folder = kel::test::NewTempDir("a");
  Client a(folder, group, peer.HostPort(), u"jane@example.com", u"secret");
  PublishFrom(a);
  a.SyncUntilQuiet(peer);
  const long id = a.AddArticle(u"Draft", u"x");
  const std::string modify = std::to_string(entArticle) + "/" + std::to_string(id);
  auto sent = [&] {
    const std::vector<std::string> modifies = peer.ReceivedModifies();
    return std::count(modifies.begin(), modifies.end(), modify);
  };
  auto dirty = [&] {
    return a.Scalar(Fmt(u"SELECT ModDirty FROM ModInfo WHERE ModType=1 AND ModEntType=1 AND ModEntID=%d", id));
  };
  ASSERT_EQ(sent(), 0);
  // The send round's reply is held back; the server has taken the request by then.
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::Delay, 0, "Data", 1500});
  bool synced = false;
  std::thread sync([&] { synced = a.Sync(); });
  for (int waited = 0; sent() == 0 && waited < 10000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bool changed = false;
  if (sent() == 1) {
    // The user, in the client's own connection to the database, renames it meanwhile.
    MManagerEx user;
    user.Open(CString::FromUtf8(folder + "/Kelmir.mdb"));
    user.Login(a.themeId, false);
    MArticleEx article(&user);
    if (MArticleCol(&user).Read(id, article)) {
      article.SetTitleUser(u"Final");
      article.Update();
      changed = true;
    }
  }
  sync.join();
  ASSERT_TRUE(changed) << "the request reached the server and the article was changed meanwhile";
  ASSERT_TRUE(synced);
  EXPECT_NE(dirty(), 0) << "the change made meanwhile is still to be sent";
  ASSERT_TRUE(a.Sync());
  EXPECT_EQ(sent(), 2) << "the next sync sends it";
  EXPECT_EQ(dirty(), 0);
  std::vector<std::string> titles;
  for (const auto& [guid, e] : ServerArticles())
    if (e.Column("ArtTitle") == "Final" || e.Column("ArtTitle") == "Draft") titles.push_back(e.Column("ArtTitle"));
  EXPECT_EQ(titles, std::vector<std::string>{"Final"});
}

}  // namespace
}  // namespace kel::test

