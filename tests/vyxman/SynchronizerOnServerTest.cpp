// The synchronizer over the shared library's sync engine, against the test theme
// server: one article synced and restored, the editing right fetched and given back,
// a document the member does not have fetched, the server's version kept beside a
// local edit, and the failures of these operations as COM errors.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelmirshare/datamanager/MManager.h"
#include "platform/paths/PathText.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestClient.h"
#include "tests/vyxman/LateBound.h"
#include "vyxman/Synchronizer.h"

extern "C" HRESULT DllCanUnloadNow();

namespace kel::test {
namespace {

using namespace QelDataMan;

class SynchronizerOnServer : public SharedThemeTest {
 protected:
  void SetUp() override {
    VyxMan::SetSyncEngineFactory(nullptr);
    SharedThemeTest::SetUp();
    ASSERT_EQ(VyxMan::CreateSynchronizer(IID_IVyxSynchronizer, reinterpret_cast<void**>(&sync)), S_OK);
  }
  void TearDown() override {
    if (sync) sync->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
  }

  IVyxSynchronizer* sync = nullptr;
};

TEST_F(SynchronizerOnServer, OneArticleIsSyncedRestoredAndItsEditingRightFetchedAndGivenBack) {
  const long theme = jane->themeId;
  const long alone = jane->AddArticle(u"Alone", u"x");
  jane->AddArticle(u"Left behind", u"y");
  ASSERT_EQ(sync->SyncArticle(theme, alone), S_OK);
  EXPECT_GT(ServerIdOf("Alone"), 0);
  EXPECT_EQ(ServerIdOf("Left behind"), 0) << "only the one article went";
  // A local rename thrown away: the server's article comes back.
  jane->Rename(alone, u"Local rename");
  ASSERT_EQ(sync->RestoreArticle(theme, alone), S_OK);
  EXPECT_EQ(jane->Scalar(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d AND ArtTitle='Alone'", alone)), 1);
  // The editing right: to Jane, refused to Max while she holds it, back to the server.
  const long serverId = ServerIdOf("Alone");
  ASSERT_EQ(sync->FetchMLoc(theme, alone, 1), S_OK) << "any non-zero value asks for the token only";
  EXPECT_EQ(peer.MasterOf(group, serverId), "jane@example.com");
  EXPECT_EQ(jane->Scalar(Fmt(u"SELECT ArtMasterLocation FROM Article WHERE ArtID=%d", alone)), 1);
  max->SyncUntilQuiet(peer);
  const long maxAlone =
      max->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtTitle='Alone'", max->themeId));
  ASSERT_GT(maxAlone, 0);
  max->InOperation([&](MSyncSession& s) { s.FetchMasterLocation(maxAlone, false); });
  EXPECT_EQ(peer.MasterOf(group, serverId), "jane@example.com");
  ASSERT_EQ(sync->ReleaseMLoc(theme, alone), S_OK);
  EXPECT_EQ(peer.MasterOf(group, serverId), "");
  EXPECT_EQ(jane->Scalar(Fmt(u"SELECT ArtMasterLocation FROM Article WHERE ArtID=%d", alone)), 2);
}

TEST_F(SynchronizerOnServer, ADocumentIsFetchedAndTheServersVersionKeptBesideALocalEdit) {
  const long theme = jane->themeId;
  const std::string first = Content(300 * 1024, 4);
  const long maxDoc = max->AddDocument("plan.bin", first);
  max->SyncUntilQuiet(peer);
  jane->SyncUntilQuiet(peer);
  const long doc = jane->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2", theme));
  ASSERT_GT(doc, 0);
  EXPECT_TRUE(jane->LinkOf(doc).empty() || !std::filesystem::exists(jane->LinkOf(doc))) << "not fetched by a sync";
  ASSERT_EQ(sync->GetDocument(doc, theme), S_OK);
  ASSERT_FALSE(jane->LinkOf(doc).empty());
  EXPECT_TRUE(FileBytes(jane->LinkOf(doc)) == first);
  // Max's next version arrives while Jane edited her copy: the link form keeps her
  // file as the article's and puts the server's version into an obsolete version.
  const std::string second = Content(1000, 8);
  WriteBytes(max->LinkOf(maxDoc), second);
  max->MarkDocumentChanged(maxDoc);
  max->SyncUntilQuiet(peer);
  const std::string mine = Content(2000, 1);
  const std::string myLink = jane->LinkOf(doc);
  WriteBytes(myLink, mine);
  LONG obsolete = 0;
  ASSERT_EQ(sync->GetDocumentLinkPrav(doc, theme, &obsolete), S_OK);
  ASSERT_GT(obsolete, 0);
  EXPECT_NE(obsolete, doc);
  EXPECT_EQ(jane->LinkOf(doc), myLink);
  EXPECT_TRUE(FileBytes(myLink) == mine);
  EXPECT_TRUE(FileBytes(jane->LinkOf(obsolete)) == second) << "the server's version beside it";
  EXPECT_EQ(sync->GetDocumentLinkPrav(doc, theme, nullptr), E_POINTER);
}

TEST_F(SynchronizerOnServer, FailuresOfTheOperationsAreComErrorsWithTheirCode) {
  const long theme = jane->themeId;
  const long article = jane->AddArticle(u"Some", u"x");
  jane->SyncUntilQuiet(peer);
  struct Case {
    const char* name;
    ThemeServerFault fault;
    const char* command;
    int value;
    long code;
  } cases[] = {
      {"refused at the start", ThemeServerFault::StatusFatal, "Init", 777, 10777},
      {"connection dropped", ThemeServerFault::DropBeforeRead, "", 0, 12504},
  };
  using Op = HRESULT (*)(IVyxSynchronizer*, long, long);
  // Before any Advise a failed article sync is the failed-sync error 12505, as a theme
  // sync's is; the other operations give the failure's own code.
  const struct {
    const char* name;
    Op op;
    bool syncLike;
  } operations[] = {
      {"SyncArticle", [](IVyxSynchronizer* s, long t, long a) { return s->SyncArticle(t, a); }, true},
      {"RestoreArticle", [](IVyxSynchronizer* s, long t, long a) { return s->RestoreArticle(t, a); }, false},
      {"FetchMLoc", [](IVyxSynchronizer* s, long t, long a) { return s->FetchMLoc(t, a, VARIANT_FALSE); }, false},
      {"ReleaseMLoc", [](IVyxSynchronizer* s, long t, long a) { return s->ReleaseMLoc(t, a); }, false},
      {"GetDocument", [](IVyxSynchronizer* s, long t, long a) { return s->GetDocument(a, t); }, false},
  };
  for (const auto& operation : operations) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(operation.name) + ": " + c.name);
      peer.AddFault(ThemeServerFaultRule{c.fault, 0, c.command, c.value});
      EXPECT_EQ(operation.op(sync, theme, article), DataManHr(operation.syncLike ? 12505 : c.code));
    }
  }
  // A theme that forbids server access (theme setting 23) refuses before any contact.
  jane->man.Login(theme, false);
  jane->man.PutThemeSetting(23, 1L);
  const size_t before = peer.Requests().size();
  EXPECT_EQ(sync->FetchMLoc(theme, article, VARIANT_FALSE), DataManHr(12521));
  EXPECT_EQ(sync->GetDocument(article, theme), DataManHr(12521));
  EXPECT_EQ(peer.Requests().size(), before);
  jane->man.PutThemeSetting(23, 0L);
}

}  // namespace
}  // namespace kel::test
