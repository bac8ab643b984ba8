// Two members of one theme through the test theme server: Jane in this process (the
// client's document watch and the sync engine on her database), Max in a process of
// his own. Jane holds the editing right and edits the document in an outside program;
// the watch notices the edit. Max's version reaches the server meanwhile; when Jane's
// version is uploaded, Max gets the notice that his version waited and fetches hers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/DocWatch.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/win/Message.h"
#include "tests/controls/HintRecorder.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncClientProcess.h"
#include "tests/sync/SyncTestClient.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The dump line of the article with the title ("" when none).
std::string DumpLine(const std::string& dump, const std::string& title) {
  const size_t at = dump.find("\t" + title + "\t");
  if (at == std::string::npos) return {};
  const size_t begin = dump.rfind('\n', at) == std::string::npos ? 0 : dump.rfind('\n', at) + 1;
  return dump.substr(begin, dump.find('\n', at) - begin);
}

TEST(TeamWorkTwoMembers, AnOutsideEditIsNoticedUploadedAndTheWaitingMemberToldAndFetchesIt) {
  ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  ThemeServer peer;
  peer.AddAccount("jane@example.com", "secret", "Jane");
  peer.AddAccount("max@example.com", "other", "Max");
  const std::string group = "teamwork";
  SyncTestClient jane("", group, peer.HostPort(), u"jane@example.com", u"secret");
  ASSERT_TRUE(jane.Publish());
  peer.AddGroup(group, "Shared", {"max@example.com"});
  const long doc = jane.AddDocument("plan.txt", Content(4000, 1));
  jane.SyncUntilQuiet(peer);
  long serverId = 0;
  for (const ThemeServerEntity& e : peer.Entities(group))
    if (e.type == entArticle && e.Column("ArtTitle") == "plan.txt") serverId = e.id;
  ASSERT_GT(serverId, 0);

  const std::string max = NewTempDir("member-max");
  ASSERT_EQ(RunSyncClient(max, {"setup", peer.HostPort(), group, "max@example.com", "other"}).status, 0);
  ASSERT_EQ(RunSyncClient(max, {"join"}).status, 0);
  ASSERT_EQ(RunSyncClient(max, {"fetchall"}).status, 0);
  ASSERT_TRUE(SyncClientUntilQuiet(max));

  // Jane takes the editing right and edits the file in another program.
  SyncEx().FetchMLoc(jane.themeId, doc, false);
  ASSERT_EQ(peer.MasterOf(group, serverId), "jane@example.com");
  HintRecorder main;
  RecordingLauncher launcher;
  launcher.answer = false;
  CaptureServer manager;
  CDocWatch watch;
  jane.man.Login(jane.themeId, false);
  MArticleEx opened(&jane.man);
  ASSERT_TRUE(MArticleCol(&jane.man).Read(doc, opened));
  ASSERT_TRUE(watch.Watch(&opened, nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string hers = Content(6000, 5);
  WriteBytes(jane.LinkOf(doc), hers);
  auto shareState = [&] { return jane.Scalar(Fmt(u"SELECT ArtShareState FROM Article WHERE ArtID=%d", doc)); };
  ASSERT_TRUE(PumpUntil([&] { return shareState() == shrOnHold; })) << "the watch noticed the edit";
  watch.StopWatching(doc);

  // Max's version reaches the server meanwhile; Jane's next sync notes it.
  ASSERT_EQ(RunSyncClient(max, {"edit", "plan.txt", "3000", "9"}).status, 0);
  ASSERT_TRUE(SyncClientUntilQuiet(max));
  jane.SyncUntilQuiet(peer);
  MArticleEx noted(&jane.man);
  ASSERT_TRUE(MArticleCol(&jane.man).Read(doc, noted));
  ASSERT_GT(noted.GetValueL(0x10023, 0), 0) << "Max's version waits";
  EXPECT_TRUE(FileBytes(jane.LinkOf(doc)) == hers);

  // The server asks the holder for her version (by the id she knows it by): it goes up
  // and Max is told.
  peer.SetDocOrders(group, {peer.ClientId(group, "jane@example.com", entArticle, serverId)});
  const int chunks = peer.ChunksReceived();
  ASSERT_TRUE(jane.Sync());
  EXPECT_GT(peer.ChunksReceived(), chunks) << "her version went up";
  peer.SetDocOrders(group, {});
  jane.SyncUntilQuiet(peer);
  ASSERT_TRUE(SyncClientUntilQuiet(max));
  const std::string notice = CStringResArray(12523)[0].ToUtf8();
  ASSERT_FALSE(notice.empty());
  std::string dump = RunSyncClient(max, {"dump"}).out;
  const std::string noticeLine = DumpLine(dump, notice);
  ASSERT_FALSE(noticeLine.empty()) << dump;
  EXPECT_EQ(noticeLine.substr(noticeLine.find('\t') + 1, 3), std::to_string(artVOX) + "\t") << noticeLine;
  // Max fetches the new version.
  ASSERT_EQ(RunSyncClient(max, {"fetch", "plan.txt"}).status, 0);
  dump = RunSyncClient(max, {"dump"}).out;
  const std::string docLine = DumpLine(dump, "plan.txt");
  EXPECT_EQ(docLine.substr(docLine.rfind('\t') + 1), CMD5::CalcMD5Identity(CString::FromUtf8(jane.LinkOf(doc)).GetString()).ToUtf8())
      << docLine;
}

}  // namespace
}  // namespace kel::test
