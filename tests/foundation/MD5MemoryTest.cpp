// The identities of bytes in memory (whole digest and chunk digests, made on more than
// one thread) agree with those of the same bytes in a file and with plain digests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "kelmirshare/foundation/MD5.h"
#include "tests/support/TestSupport.h"

namespace {

CString Identity(const std::string& bytes) {
  unsigned char digest[16];
  md5(bytes.data(), bytes.size(), digest);
  return BinaryToString(digest, 16);
}

std::string Bytes(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 167 + i / 4099) & 0xFF);
  return out;
}

TEST(MD5Memory, IdentitiesOfBytesInMemoryAreThoseOfTheFile) {
  const size_t chunk = static_cast<size_t>(CMD5::kChunkSize);
  const std::string folder = kel::test::NewTempDir("md5mem");
  // Sizes around the chunk and below the size where a second thread starts.
  const size_t sizes[] = {0, 1, 65535, 65536, chunk - 1, chunk, chunk + 1, 2 * chunk, 3 * chunk + 12345};
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = Bytes(size);
    const std::string path = folder + "/f.bin";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<CString> fromFile, fromMemory{u"left over"};
    const CString whole = CMD5::CalcIdentities(fd, &fromFile);
    close(fd);
    EXPECT_EQ(CMD5::CalcIdentities(bytes.data(), bytes.size(), &fromMemory), whole);
    EXPECT_EQ(whole, Identity(bytes));
    EXPECT_EQ(fromMemory, fromFile);
    ASSERT_EQ(static_cast<int64_t>(fromMemory.size()), CMD5::ChunkCount(static_cast<int64_t>(size)));
    for (size_t i = 0; i < fromMemory.size(); ++i)
      EXPECT_EQ(fromMemory[i], Identity(bytes.substr(i * chunk, chunk))) << "chunk " << i;
  }
}

// Chunk by chunk: each chunk's own identity, and the running digest of the whole.
TEST(MD5Memory, AChunkDigestedIntoTheWholeGivesBothDigests) {
  const size_t chunk = static_cast<size_t>(CMD5::kChunkSize);
  const std::string bytes = Bytes(2 * chunk + 777);
  for (const size_t piece : {size_t{100}, size_t{65536}, chunk}) {
    SCOPED_TRACE(piece);
    MD5_CTX whole;
    MD5Init(&whole);
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const std::string part = bytes.substr(at, piece);
      EXPECT_EQ(CMD5::DigestChunkInto(part.data(), part.size(), &whole), Identity(part));
    }
    unsigned char digest[16];
    MD5Final(digest, &whole);
    EXPECT_EQ(BinaryToString(digest, 16), Identity(bytes));
  }
}

}  // namespace
