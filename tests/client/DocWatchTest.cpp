// The watch over documents opened in outside programs, on a real folder watch: a write
// to a published document the user may write puts it on hold once, asks for its
// indexing and tells the views; documents of one kind share a group that ends with its
// program or when nothing is left in it, and the poll thread ends with the last group.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/ArticleCmd.h"
#include "client/DocWatch.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/foundation/File.h"
#include "platform/win/Message.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

using kel::test::Fmt;
using namespace QelDataMan;

class DocWatchTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    kel::test::ManLightTestBase::SetUp();
    launcher.answer = false;
  }
  // A document of the theme in the given share state, with its file.
  long Document(const char* name, short shareState) {
    const long id = LinkDocument(CString::FromUtf8(MakeFile(name, "first")));
    Sql(Fmt(u"UPDATE Article SET ArtShareState=%d WHERE ArtID=%d", static_cast<int>(shareState), static_cast<int>(id)));
    return id;
  }
  std::unique_ptr<MArticleEx> Read(long id) {
    auto article = std::make_unique<MArticleEx>(&man);
    EXPECT_TRUE(man.GetArticles(queryAll)->Read(id, *article));
    return article;
  }
  // The file written by another program: its content and a later modification time
  // (the document's state compares whole seconds first).
  void Write(const char* name, const std::string& text) {
    const std::string path = MakeFile(name, "");
    std::ofstream(path) << text;
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  }
  // Answers this thread's messages (the hints the poll thread sends) for a while, or
  // until the condition holds.
  bool PumpUntil(const std::function<bool()>& done, int ms = 4000) {
    for (int waited = 0; waited < ms; waited += 10) {
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  std::vector<long> ChangedHints() const {
    std::vector<long> ids;
    for (const auto& h : hints.hints)
      if (h && h->action == MRefreshHint::Changed) ids.push_back(h->GetID());
    return ids;
  }
  short ShareState(long id) { return Read(id)->GetSharedState(); }

  kel::test::HintRecorder hints;
  kel::test::RecordingLauncher launcher;
  kel::test::CaptureServer manager;
};

TEST_F(DocWatchTest, AWriteToAPublishedWritableDocumentPutsItOnHoldOnce) {
  hints.hints.clear();
  const long id = Document("watched-a.txt", shrPublished);
  CDocWatch watch;
  ASSERT_TRUE(watch.Watch(Read(id).get(), nullptr));
  EXPECT_TRUE(watch.IsWatching(id));
  const size_t calls = manager.Blocks().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Write("watched-a.txt", "changed outside");
  EXPECT_TRUE(PumpUntil([&] { return !ChangedHints().empty(); }));
  EXPECT_EQ(ShareState(id), shrOnHold);
  EXPECT_GT(manager.Blocks().size(), calls) << "the manager is asked to index it";
  EXPECT_EQ(ChangedHints(), (std::vector<long>{id}));
  // A later write finds it on hold: nothing more.
  Write("watched-a.txt", "changed again");
  PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(ChangedHints().size(), 1u);
  watch.StopWatching(id);
}

// A document kept here alone (every document of a local theme) saved in its program:
// each save becomes its release (the file's date and size, the date the index compares
// with its last indexing), the manager is asked to index it again and the views hear of
// it; it stays unpublished. A write to another file of the folder changes nothing.
TEST_F(DocWatchTest, EachSaveOfADocumentKeptHereIsIndexedAgain) {
  hints.hints.clear();
  const long id = Document("watched-b.txt", shrNotPublished);
  const double released = CDocument(Read(id).get()).GetDate();
  CDocWatch watch;
  ASSERT_TRUE(watch.Watch(Read(id).get(), nullptr));
  const size_t calls = manager.Blocks().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Write("watched-b.txt", "new words outside");
  ASSERT_TRUE(PumpUntil([&] { return !ChangedHints().empty(); }));
  EXPECT_EQ(ChangedHints(), (std::vector<long>{id}));
  EXPECT_EQ(ShareState(id), shrNotPublished);
  EXPECT_GT(manager.Blocks().size(), calls) << "the manager is asked to index it";
  const CString path = Read(id)->GetDocLink();
  EXPECT_GT(CDocument(Read(id).get()).GetDate(), released);
  EXPECT_DOUBLE_EQ(CDocument(Read(id).get()).GetDate(), static_cast<double>(CFile(path).GetModifyTime()));
  EXPECT_EQ(CDocument(Read(id).get()).GetSize(), static_cast<long>(std::string("new words outside").size()));

  // Another file of the folder written: the document is as its release.
  Write("unrelated-b.log", "x");
  PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(ChangedHints().size(), 1u);
  // Saved again: again.
  Write("watched-b.txt", "new words outside, and more");
  EXPECT_TRUE(PumpUntil([&] { return ChangedHints().size() == 2; }));
  watch.StopWatching(id);
}

// Any write in the folder counts: a document changed before the watch began is found
// when another file there is written.
TEST_F(DocWatchTest, AWriteToAnotherFileOfTheFolderChecksTheWatchedDocuments) {
  const long id = Document("earlier.txt", shrPublished);
  Write("earlier.txt", "changed while nobody watched");
  CDocWatch watch;
  ASSERT_TRUE(watch.Watch(Read(id).get(), nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Write("unrelated.log", "x");
  EXPECT_TRUE(PumpUntil([&] { return !ChangedHints().empty(); }));
  EXPECT_EQ(ShareState(id), shrOnHold);
}

TEST_F(DocWatchTest, GroupsFollowTheirProgramAndThePollThreadEndsWithTheLastGroup) {
  const long a = Document("one.txt", shrPublished);
  const long b = Document("two.txt", shrPublished);
  const long c = Document("three.odt", shrPublished);
  CDocWatch watch;
  // Refused: no article, and an article that is no document (the handle is closed).
  EXPECT_FALSE(watch.Watch(nullptr, nullptr));
  const long comment = MakeArticle(artComment, u"Note").GetID();
  EXPECT_FALSE(watch.Watch(Read(comment).get(), nullptr));
  EXPECT_FALSE(watch.IsRunning());
  // The same extension shares a group; a document watched twice is there once.
  ASSERT_TRUE(watch.Watch(Read(a).get(), nullptr));
  ASSERT_TRUE(watch.Watch(Read(b).get(), nullptr));
  ASSERT_TRUE(watch.Watch(Read(b).get(), nullptr));
  ASSERT_TRUE(watch.Watch(Read(c).get(), nullptr));
  EXPECT_EQ(watch.GroupCount(), 2u);
  watch.StopWatching(999999);  // not watched: nothing changes
  EXPECT_EQ(watch.GroupCount(), 2u);
  watch.StopWatching(a);
  watch.StopWatching(b);
  watch.StopWatching(c);
  EXPECT_TRUE(PumpUntil([&] { return !watch.IsRunning(); }));
  EXPECT_EQ(watch.GroupCount(), 0u);
  // A program's group ends with the program; a later watch starts the thread again.
  pid_t pid = 0;
  char sleepPath[] = "/bin/sleep";
  char half[] = "0.5";
  char* argv[] = {sleepPath, half, nullptr};
  ASSERT_EQ(posix_spawn(&pid, sleepPath, nullptr, nullptr, argv, environ), 0);
  HANDLE program = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
  ASSERT_NE(program, nullptr);
  ASSERT_TRUE(watch.Watch(Read(a).get(), program));
  ASSERT_TRUE(watch.Watch(Read(b).get(), nullptr)) << "opened in the program that already runs";
  EXPECT_EQ(watch.GroupCount(), 1u);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(PumpUntil([&] { return !watch.IsRunning(); }));
  EXPECT_FALSE(watch.IsWatching(a));
  EXPECT_FALSE(watch.IsWatching(b)) << "both stop being watched with the program";
}

// Opening a document from the client hands it to the watch.
TEST_F(DocWatchTest, ADocumentOpenedFromTheClientIsWatched) {
  const long id = Document("opened.txt", shrPublished);
  launcher.answer = true;
  EXPECT_TRUE(CArticleCmd(&man, id).Open(nullptr, true, false));
  EXPECT_TRUE(CDocWatch::Instance().IsWatching(id));
  CDocWatch::Instance().StopWatching(id);
  EXPECT_FALSE(CDocWatch::Instance().IsWatching(id));
  EXPECT_TRUE(PumpUntil([] { return !CDocWatch::Instance().IsRunning(); })) << "nothing left to watch";
  // A document that did not open is not watched.
  const long unopened = Document("unopened.txt", shrPublished);
  launcher.answer = false;
  CArticleCmd(&man, unopened).Open(nullptr, true, false);
  EXPECT_FALSE(CDocWatch::Instance().IsWatching(unopened));
  CDocWatch::Instance().Shutdown();
}

}  // namespace
