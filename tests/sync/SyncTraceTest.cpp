// Trace files: which of the three names a new conversation takes, which is the latest,
// their order, and that secrets are replaced wherever the chunks of a message split.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelmirshare/foundation/File.h"
#include "kelmirshare/sync/SyncTrace.h"
#include "platform/paths/PathText.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Drives the trace files on disk and the filter that blanks secrets out of them. The fixture gives
// each of its tests an empty folder, and Make plants files with chosen times, since those times
// decide which name is reused and which file counts as latest. Tests of a live trace go through
// Open, the writes and Close, then judge the file from outside by its mode, text or size. The
// filter is tested apart from the folder, on strings handed over in pieces.
class TraceFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::path(kel::ToPosixPath(MakeMyKelmirPath())) / "traces";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    wide = CString::FromUtf8(folder.string()) + u"/";
  }
  // A trace file written at the given time (seconds since 1970).
  void Make(const char* name, long when) {
    const std::string path = (folder / name).string();
    // The unnamed stream closes at the end of this statement, so the byte is on disk before utime
    // runs; a later flush would put the current time back on the file.
    std::ofstream(path) << "x";
    struct utimbuf times {when, when};
    utime(path.c_str(), &times);
  }
  std::string Name(const CString& path) { return std::filesystem::path(kel::ToPosixPath(path)).filename().string(); }
  std::filesystem::path folder;
  CString wide;
};

// Names are filled in before any is reused: with SyncTracer and SyncTracer2 present, SyncTracer1
// is next although SyncTracer is older. Once the three exist, the times ending in 000, 100 and 200
// give the order SyncTracer, SyncTracer2, SyncTracer1, which differs from the order of the names.
TEST_F(TraceFolderTest, TheNextTraceTakesAMissingNameElseTheOldest) {
  EXPECT_EQ(Name(SyncTraceLog::GetNextSyncTraceLog(wide)), "SyncTracer.xml");
  EXPECT_TRUE(SyncTraceLog::FindLastSyncTraceLog(wide).IsEmpty());
  Make("SyncTracer.xml", 1700000000);
  Make("SyncTracer2.xml", 1700000100);
  EXPECT_EQ(Name(SyncTraceLog::GetNextSyncTraceLog(wide)), "SyncTracer1.xml");
  Make("SyncTracer1.xml", 1700000200);
  EXPECT_EQ(Name(SyncTraceLog::GetNextSyncTraceLog(wide)), "SyncTracer.xml") << "the least recently written";
  EXPECT_EQ(Name(SyncTraceLog::FindLastSyncTraceLog(wide)), "SyncTracer1.xml");
  std::vector<CString> all;
  SyncTraceLog::GetAllSyncTraceLogsSorted(wide, all);
  // Stops the test here on a wrong count, since the lines below index the vector unchecked.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(Name(all[0]), "SyncTracer.xml");
  EXPECT_EQ(Name(all[1]), "SyncTracer2.xml");
  EXPECT_EQ(Name(all[2]), "SyncTracer1.xml");
}

TEST_F(TraceFolderTest, ATraceIsPrivateAndHoldsBothDirectionsInOrder) {
  // Takes the first name, so that the trace opened below goes to SyncTracer1.xml.
  Make("SyncTracer.xml", 1700000000);
  chmod((folder / "SyncTracer.xml").c_str(), 0644);
  MSyncTraceFile trace;
  ASSERT_TRUE(trace.Open(wide, u"https://h/kelmir/sync"));
  trace.WriteRequest("<a>1</a>", 8);
  trace.WriteReply("<b>2</b>", 8);
  trace.WriteRequest("<c>3</c>", 8);
  // One reply in two pieces: the search for "<d>4</d>" below succeeds only if nothing is put
  // between them.
  trace.WriteReply("<d>", 3);
  trace.WriteReply("4</d>", 5);
  trace.Close();
  const std::string path = (folder / "SyncTracer1.xml").string();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t a = text.find("<a>1</a>"), b = text.find("<b>2</b>"), c = text.find("<c>3</c>"), d = text.find("<d>4</d>");
  // Checking d alone is enough: npos is the largest size_t, so a missing a, b or c fails one of
  // the comparisons that follow.
  ASSERT_NE(d, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  // rfind with position 0 can match only at the start, so this asks whether the file begins with
  // the header.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<SyncTracer>\r\n<server url=\"https://h/kelmir/sync\"/>\r\n", 0), 0u);
}

// The trace is written in few chunks, yet never far behind the exchange: a request
// is in the file once its reply begins, and a long reply while it arrives.
TEST_F(TraceFolderTest, ARequestIsWrittenWhenItsReplyBeginsAndALongReplyAsItArrives) {
  MSyncTraceFile trace;
  ASSERT_TRUE(trace.Open(wide, u"https://h/kelmir/sync"));
  const std::string path = (folder / "SyncTracer.xml").string();
  // Asks the file system, so bytes the trace still holds in memory do not count; a missing file
  // counts as 0.
  auto size = [&] {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0u;
  };
  // 50 requests of 18 bytes make 900; the checks use "at least" because the file header adds to
  // the size.
  for (int i = 0; i < 50; ++i) trace.WriteRequest("<Modify>x</Modify>", 18);
  trace.WriteReply("<a>", 3);
  EXPECT_GE(size(), 50u * 18) << "the request";
  const std::string chunk(1000, 'r');
  // 200 chunks of 1000 bytes: before Close at least 128000 of the 200000 must have arrived, so
  // some may still be held back; after Close the full amount must be there.
  for (int i = 0; i < 200; ++i) trace.WriteReply(chunk.data(), chunk.size());
  EXPECT_GE(size(), 50u * 18 + 128u * 1000) << "most of the reply so far";
  trace.Close();
  EXPECT_GE(size(), 50u * 18 + 200u * 1000);
}

// Besides the replacement itself, the message checks near misses: Authority merely begins like
// Auth and keeps its text, and the empty <Auth/> has nothing to replace.
TEST(TraceRedactorTest, SecretsAreReplacedWhereverThePiecesSplit) {
  const std::string message =
      "<SVMessage><SessionKey>k1</SessionKey>\r\n<Auth>c2VjcmV0ZGlnZXN0MTIzNA==</Auth>\r\n"
      "<Init><AuthInfo>QUJDREVGR0hJSktMTU5PUA==</AuthInfo><Authority>kept</Authority>"
      "<Chunk><ChunkData>ZG9jdW1lbnQgYnl0ZXM=\r\nbW9yZQ==</ChunkData></Chunk><Auth/></Init></SVMessage>";
  const std::string expected =
      "<SVMessage><SessionKey>k1</SessionKey>\r\n<Auth>[not traced]</Auth>\r\n"
      "<Init><AuthInfo>[not traced]</AuthInfo><Authority>kept</Authority>"
      "<Chunk><ChunkData>[not traced]</ChunkData></Chunk><Auth/></Init></SVMessage>";
  // A "<" that opens no tag is text, and so is a tag longer than 64 characters.
  const std::string longTag = "<Data" + std::string(70, 'a') + ">kept</Data>";
  // The longest tag looked into: 65 characters with its "<" and ">"; one more is text.
  const std::string longest = "<ChunkData" + std::string(54, ' ') + ">";
  // "<ChunkData" is 10 characters, so 55 spaces and the ">" make 66, one over the limit, and the x
  // behind it stays.
  const std::string tooLong = "<ChunkData" + std::string(55, ' ') + ">";
  const std::pair<std::string, std::string> cases[] = {
      {message, expected},
      {"a < b <<Auth>x</Auth>", "a < b <<Auth>[not traced]</Auth>"},
      {longTag + "<ChunkData>x</ChunkData>", longTag + "<ChunkData>[not traced]</ChunkData>"},
      {longest + "x</ChunkData>", longest + "[not traced]</ChunkData>"},
      {tooLong + "x</ChunkData>", tooLong + "x</ChunkData>"},
      {"<Auth x<Auth>y</Auth>z", "<Auth x<Auth>[not traced]</Auth>z"},
  };
  // Size 1 splits between all characters, while 2048 exceeds each input and passes it whole; the
  // result must not depend on the size.
  for (const auto& [in, want] : cases)
    for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(2048)}) {
      // A fresh redactor for each run, because it carries an unfinished tag or secret from one
      // Filter call to the next.
      MTraceRedactor redactor;
      std::string out;
      for (size_t at = 0; at < in.size(); at += chunk)
        out += redactor.Filter(in.data() + at, std::min(chunk, in.size() - at));
      // No closing call comes after the last piece, so Filter must have given out the whole text
      // by then.
      EXPECT_EQ(out, want) << chunk;
    }
}

}  // namespace
}  // namespace kel::test
