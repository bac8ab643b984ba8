// Documents of every size around the chunk travel whole from one member to another, and
// a file written to while it is being sent is sent again with its new bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/sync/SyncSession.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestClient.h"
#include "tests/sync/SyncTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

constexpr size_t kChunk = static_cast<size_t>(CMD5::kChunkSize);

// Bytes without a period, so that no two chunks of a file are alike.
std::string Unrepeated(size_t size, int seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 251 + static_cast<size_t>(seed)) & 0xFF);
  return out;
}

class DocumentSizesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer.AddAccount("jane@example.com", "secret", "Jane");
    peer.AddAccount("max@example.com", "other", "Max");
    group = "sizes" + std::to_string(++s_round);
    a = std::make_unique<SyncTestClient>(NewTempDir("a"), group, peer.HostPort(), u"jane@example.com", u"secret");
    b = std::make_unique<SyncTestClient>(NewTempDir("b"), group, peer.HostPort(), u"max@example.com", u"other");
    ASSERT_TRUE(a->Publish());
    peer.AddGroup(group, "Sizes", {"max@example.com"});
  }
  void TearDown() override { EXPECT_EQ(peer.ParseFailures(), 0); }
  // B joins and fetches every document.
  void JoinAndFetch() {
    ASSERT_TRUE(b->Join());
    b->man.PutThemeSetting(8, 1L);
    b->SyncUntilQuiet(peer);
  }
  std::string BytesAtB(const std::string& title) {
    const long id = b->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2 AND ArtTitle='", b->themeId) +
                              CString::FromUtf8(title) + u"'");
    if (id <= 0) return "(no article)";
    const std::string link = b->LinkOf(id);
    return link.empty() ? "(no file)" : FileBytes(link);
  }

  static inline int s_round = 0;
  ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  ThemeServer peer;
  std::string group;
  std::unique_ptr<SyncTestClient> a, b;
};

TEST_F(DocumentSizesTest, EverySizeAroundTheChunkArrivesWhole) {
  const size_t sizes[] = {0, 1, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk + 57};
  int chunks = 0;
  for (const size_t size : sizes) {
    a->AddDocument("size" + std::to_string(size) + ".bin", Unrepeated(size, static_cast<int>(size % 97)));
    chunks += static_cast<int>(CMD5::ChunkCount(static_cast<int64_t>(size)));
  }
  a->SyncUntilQuiet(peer);
  EXPECT_EQ(peer.ChunksReceived(), chunks) << "each chunk once";
  JoinAndFetch();
  for (const size_t size : sizes) {
    const std::string title = "size" + std::to_string(size) + ".bin";
    EXPECT_TRUE(BytesAtB(title) == Unrepeated(size, static_cast<int>(size % 97))) << title;
  }
}

// Rewrites the document's file when its upload announces it (its digests are made by
// then, its chunks not yet sent), once.
class RewritingSink : public RecordingSink {
 public:
  RewritingSink(std::string path, std::string bytes) : m_path(std::move(path)), m_bytes(std::move(bytes)) {}
  VyxSyncNotifyReply ShowSyncInfo(const CSyncInfo& info) override {
    if (!rewritten && info.GetCode() == syncShowProgText && info.GetText().ToUtf8() == m_path) {
      WriteBytes(m_path, m_bytes);
      rewritten = true;
    }
    return RecordingSink::ShowSyncInfo(info);
  }
  bool rewritten = false;

 private:
  std::string m_path, m_bytes;
};

std::string Changed(size_t size) {
  std::string out = Unrepeated(size, 1);
  out[std::min(size - 1, kChunk + 5)] ^= 0x33;  // the second chunk of a long file
  return out;
}

// The upload is not counted, the row stays to be sent, and the rows after the document
// (its permissions) still reach the server: the other member gets the new bytes.
TEST_F(DocumentSizesTest, AFileWrittenToWhileItIsSentGoesAgainWithItsNewBytes) {
  const size_t sizes[] = {5000, 3 * kChunk + 10};
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    const long id = a->AddDocument("moving" + std::to_string(size) + ".bin", Unrepeated(size, 1));
    RewritingSink sink(a->LinkOf(id), Changed(size));
    ASSERT_TRUE(a->Sync(&sink));
    ASSERT_TRUE(sink.rewritten);
    EXPECT_TRUE(sink.Of(syncShowSentDoc).empty()) << "not counted as sent";
    const CString dirty = Fmt(u"SELECT ModDirty FROM ModInfo WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d", id);
    EXPECT_NE(a->Scalar(dirty), 0) << "still to be sent";
    a->SyncUntilQuiet(peer);
    EXPECT_EQ(a->Scalar(dirty), 0);
  }
  JoinAndFetch();
  for (const size_t size : sizes) EXPECT_TRUE(BytesAtB("moving" + std::to_string(size) + ".bin") == Changed(size)) << size;
}

}  // namespace
}  // namespace kel::test
