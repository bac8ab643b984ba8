// The chunks of a download checked and written on a worker thread: good chunks land in
// order with the digest of the whole; a chunk whose bytes do not have its identity
// stops the writing (nothing after it is written) and fails the download.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kelmirshare/sync/SyncChunkWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestClient.h"

namespace kel::test {
namespace {

using QelDataMan::MChunkWriter;

CString IdentityOf(const std::string& bytes) {
  unsigned char digest[16];
  md5(bytes.data(), bytes.size(), digest);
  return BinaryToString(digest, 16);
}

std::string Piece(size_t size, int seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 300 + static_cast<size_t>(seed)) & 0xFF);
  return out;
}

TEST(SyncChunkWriter, ChunksLandInOrderUnlessOneIsNotWhatItClaims) {
  const std::string folder = NewTempDir("chunks");
  const size_t sizes[] = {262144, 262144, 100000, 1};
  // -1: every chunk good; else the chunk whose bytes differ from its identity.
  for (const int bad : {-1, 0, 2, 3}) {
    SCOPED_TRACE(bad);
    const std::string path = folder + "/out" + std::to_string(bad);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string all, written;
    {
      MChunkWriter writer(fd);
      for (size_t i = 0; i < std::size(sizes); ++i) {
        std::string bytes = Piece(sizes[i], static_cast<int>(i));
        const CString identity = IdentityOf(bytes);
        if (static_cast<int>(i) == bad) bytes[bytes.size() / 2] ^= 1;
        if (bad < 0 || static_cast<int>(i) < bad) written += bytes;
        all += bytes;
        writer.Add(std::move(bytes), identity);
      }
      unsigned char whole[16];
      EXPECT_EQ(writer.Finish(whole), bad < 0);
      if (bad < 0) {
        EXPECT_EQ(BinaryToString(whole, 16), IdentityOf(all));
      }
    }
    close(fd);
    EXPECT_TRUE(FileBytes(path) == written) << "the chunks before the bad one, no more";
  }
}

TEST(SyncChunkWriter, AWriterLeftUnfinishedStopsCleanly) {
  const std::string path = NewTempDir("chunks") + "/left";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    MChunkWriter writer(fd);
    for (int i = 0; i < 8; ++i) {
      std::string bytes = Piece(262144, i);
      const CString identity = IdentityOf(bytes);
      writer.Add(std::move(bytes), identity);
    }
  }  // gone before its chunks were all written: it waits for the one in hand
  close(fd);
  EXPECT_EQ(FileBytes(path).size() % 262144, 0u);
}

}  // namespace
}  // namespace kel::test
