// Request files compressed in blocks on worker threads: one gzip member that zlib reads
// to its end with nothing left over, the same bytes back for every size around the
// block, the fastest level's mark, and a write that fails is reported, not dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/sync/SyncError.h"
#include "kelmirshare/sync/SyncGzipWriter.h"
#include "kelmirshare/sync/SyncTransport.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using QelDataMan::MGzipBlockWriter;

// Text much like a request: tags and base64 lines (compressible), or bytes of no pattern.
std::string Input(size_t size, bool random) {
  std::string out;
  out.reserve(size);
  unsigned state = 12345;
  while (out.size() < size) {
    if (random) {
      state = state * 1103515245u + 12345u;
      out += static_cast<char>(state >> 16);
    } else {
      out += "<Chunk><ChunkNum>" + std::to_string(out.size() % 977) + "</ChunkNum>QUJDREVGR0hJSktMTU5PUFFSU1RV\r\n";
    }
  }
  out.resize(size);
  return out;
}

std::string Compress(const std::string& input, size_t piece) {
  std::string out;
  MGzipBlockWriter writer(1, [&](const char* data, size_t length) {
    out.append(data, length);
    return true;
  });
  for (size_t at = 0; at < input.size(); at += piece)
    EXPECT_TRUE(writer.Write(input.data() + at, std::min(piece, input.size() - at)));
  EXPECT_TRUE(writer.Finish());
  return out;
}

TEST(SyncGzipWriter, EverySizeAroundTheBlockComesBackAsOneMember) {
  const size_t block = MGzipBlockWriter::kBlockBytes;
  const struct {
    size_t size;
    size_t piece;  // the bytes handed over at a time
  } cases[] = {{0, 1},          {1, 1},           {1000, 7},     {block - 1, block}, {block, block},
               {block + 1, 4096}, {2 * block, 100000}, {5 * block + 17, 3 * block}, {9 * block + 5, 65536}};
  for (const auto& c : cases) {
    for (const bool random : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.size << " bytes in pieces of " << c.piece << (random ? ", random" : ""));
      const std::string input = Input(c.size, random);
      const std::string gz = Compress(input, c.piece);
      ASSERT_GE(gz.size(), 20u);
      EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
      EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
      EXPECT_EQ(gz[8], 4) << "the mark of the fastest level";
      std::string back;
      EXPECT_TRUE(GunzipWhole(gz, &back));
      EXPECT_TRUE(back == input);
      if (!random && c.size > 10000) {
        EXPECT_LT(gz.size(), input.size() / 4) << "compressed";
      }
    }
  }
}

// Documents go up as base64 lines. Those of compressed files (the random bytes here)
// have no repeats to find; blocks of them stand beside blocks of tags, and blocks that
// turn from one to the other. Each comes back, and the blocks of tags stay as small as
// before: judging the base64 blocks leaves the others alone.
TEST(SyncGzipWriter, BlocksOfBase64DocumentsBesideTextComeBackAndTheTextStaysCompressed) {
  const size_t block = MGzipBlockWriter::kBlockBytes;
  const std::string random = Input(3 * block, true);
  std::string base64;
  for (size_t at = 0; at < random.size(); at += 57) {
    const std::string line = random.substr(at, 57);
    base64 += Base64Encode(line.data(), static_cast<int>(line.size())) + "\r\n";
  }
  const std::string text = Input(4 * block, false);
  const auto t = [&](size_t from, size_t n) { return text.substr(from, n); };
  const auto b = [&](size_t from, size_t n) { return base64.substr(from, n); };
  // Blocks: text; base64; text; base64; base64 turning into text; text turning into
  // base64; base64.
  const std::string input = t(0, block) + b(0, block) + t(block, block) + b(block, block) + b(2 * block, block / 2) +
                            t(2 * block, block) + b(0, block);
  const std::string gz = Compress(input, 65536);
  std::string back;
  ASSERT_TRUE(GunzipWhole(gz, &back));
  EXPECT_TRUE(back == input);
  // Alone, base64 keeps under 78 in a hundred bytes, text under a quarter.
  EXPECT_LT(Compress(base64.substr(0, 2 * block), 65536).size(), 2 * block * 78 / 100);
  EXPECT_LT(Compress(text.substr(0, 2 * block), 65536).size(), 2 * block / 4);
  // Mixed, a block that starts as base64 may keep 78 in a hundred of all its bytes;
  // one that starts as text keeps its text small: 3.745 blocks at most, where text
  // taken for base64 would need 4.5.
  EXPECT_LT(gz.size(), block * 3745 / 1000);
}

TEST(SyncGzipWriter, AFailingSinkFailsTheStream) {
  // At the first block, and at the end of a stream of one block.
  for (const size_t size : {3 * MGzipBlockWriter::kBlockBytes, size_t{100}}) {
    MGzipBlockWriter writer(1, [](const char*, size_t) { return false; });
    const std::string input = Input(size, false);
    bool written = true;
    for (size_t at = 0; at < input.size(); at += 65536)
      written = writer.Write(input.data() + at, std::min<size_t>(65536, input.size() - at)) && written;
    EXPECT_FALSE(written && writer.Finish()) << size;
  }
}

// The request file the transport writes compressed reads back through its own reader.
TEST(SyncGzipWriter, ARequestFileReadsBackThroughTheTransportsReader) {
  const std::string input = Input(3 * MGzipBlockWriter::kBlockBytes + 999, false);
  QelDataMan::MSyncFile file;
  file.OpenWrite(true);
  for (size_t at = 0; at < input.size(); at += 5000) file.Write(input.data() + at, std::min<size_t>(5000, input.size() - at));
  file.CloseWritten();
  file.OpenRead(true);
  std::string back;
  char buffer[16384];
  try {
    for (;;) back.append(buffer, file.Read(buffer, sizeof buffer));
  } catch (const QelDataMan::MSyncError&) {
    // The end of the file.
  }
  EXPECT_TRUE(back == input);
  // Written again, shorter: the file ends where the new stream ends.
  file.OpenWrite(true);
  file.Write("<short/>", 8);
  file.CloseWritten();
  std::string raw;
  {
    FILE* f = std::fopen(file.GetPath().c_str(), "rb");
    ASSERT_TRUE(f);
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) raw.append(buffer, n);
    std::fclose(f);
  }
  std::string shortBack;
  EXPECT_TRUE(GunzipWhole(raw, &shortBack));
  EXPECT_EQ(shortBack, "<short/>");
}

}  // namespace
}  // namespace kel::test
