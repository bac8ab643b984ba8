/*
 * Checks MD5 digests of memory and of files, and the letter form in which digests are kept as
 * text. Hex and Md5Hex write a digest in hexadecimal, and Letters turns such hexadecimal into the
 * letter form, so that known digests can be compared with what CMD5 and PasswordToString return.
 * The MD5File tests write their data into a temporary folder and pass a path or an open descriptor
 * to CMD5. Expected file digests are fixed values or come from Md5Hex over the same bytes, so a
 * fault in the memory digest would show in the first test as well.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelmirshare/foundation/MD5.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

// Reads 16 bytes from d, which must hold that many. The high half of a byte comes first, so 0x9A
// gives "9a".
std::string Hex(const unsigned char* d) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) s += {digits[d[i] >> 4], digits[d[i] & 15]};
  return s;
}

std::string Md5Hex(const std::string& data) {
  unsigned char d[16];
  md5(data.data(), data.size(), d);
  return Hex(d);
}

// The letter form of a digest given in hexadecimal.
CString Letters(const std::string& hex) {
  BYTE bytes[16];
  // Two digits make one byte, so hex needs 32 digits; std::stoi throws on a pair that does not
  // start with a hexadecimal digit.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<BYTE>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return BinaryToString(bytes, 16);
}

TEST(MD5, Rfc1321TestSuite) {
  const struct {
    std::string data;
    const char* digest;
  } suite[] = {
      {"", "d47674ac2c7e54972b55dccb0338e717"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : suite) {
    SCOPED_TRACE(v.data);
    EXPECT_EQ(Md5Hex(v.data), v.digest);
    // The same through CMD5 in uneven pieces.
    CMD5 digest;
    // The 80-digit text goes in as eleven pieces of 7 and one of 3. The tenth piece covers bytes
    // 63 to 69 and so crosses the 64-byte block, which checks that Update carries a partly filled
    // block over. The empty text makes no call to Update at all.
    for (size_t i = 0; i < v.data.size(); i += 7) digest.Update(v.data.data() + i, std::min<size_t>(7, v.data.size() - i));
    const unsigned char* bytes = digest;
    EXPECT_EQ(Hex(bytes), v.digest);
    // The conversion has to leave 17 readable bytes: the digest and a zero behind it.
    EXPECT_EQ(bytes[16], 0);
  }
  // Lengths around the padding boundary and across many blocks.
  EXPECT_EQ(Md5Hex(std::string(55, 'x')), "04364420e25c512fd958a70738aa8f72");
  // Padding takes one byte and the length eight. With 55 bytes that fills a block exactly (55 + 1
  // + 8 = 64), while 56 bytes need a second block.
  EXPECT_EQ(Md5Hex(std::string(56, 'x')), "668a72d5ba17f08e62dabcafad6db14b");
  // A full block of data is followed by a block of nothing but padding and length.
  EXPECT_EQ(Md5Hex(std::string(64, 'x')), "c1bb4f81d892b2d57947682aeb252456");
  EXPECT_EQ(Md5Hex(std::string(100000, 'x')), "d5816f35916d1d9482fb0f1ec201101d");
}

TEST(MD5, FinalClearsTheContext) {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const unsigned char*>("abc"), 3);
  unsigned char digest[16];
  MD5Final(digest, &context);
  EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
  MD5_CTX zero;
  std::memset(&zero, 0, sizeof zero);
  // The whole structure is compared, so no part of the message or the running state may remain
  // after MD5Final.
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof zero), 0);
}

TEST(MD5, LetterForm) {
  EXPECT_EQ(Letters("900150983cd24fb0d6963f7d28e17f72"), u"jaabfajidmnceplangjgdphnciobhphc");
  const BYTE bytes[] = {0x00, 0xFF, 0x3C};
  // Each half byte becomes a letter from a (0) to p (15), the high half first: 0x3C is 3 and 12,
  // hence "dm".
  EXPECT_EQ(BinaryToString(bytes, 3), u"aappdm");
  EXPECT_EQ(BinaryToString(bytes, 0), u"");

  BYTE back[16];
  StringToBinary("jaabfajidmnceplangjgdphnciobhphc", back, 16);
  EXPECT_EQ(Hex(back), "900150983cd24fb0d6963f7d28e17f72");
  // A text of 10 letters fills only the first five bytes.
  BYTE partial[8];
  // The filler shows which bytes StringToBinary leaves untouched.
  std::memset(partial, 0xEE, sizeof partial);
  StringToBinary("aappdmaaab", partial, 8);
  const BYTE expected[8] = {0x00, 0xFF, 0x3C, 0x00, 0x01, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(partial, expected, 8), 0);
}

TEST(MD5, PasswordToString) {
  EXPECT_EQ(PasswordToString(u"abc"), u"jaabfajidmnceplangjgdphnciobhphc");
  EXPECT_EQ(PasswordToString(u""), Letters("d47674ac2c7e54972b55dccb0338e717"));
  // Digested as Windows-1252: one byte per character, the replacement '?' for
  // characters the code page lacks.
  EXPECT_EQ(PasswordToString(u"\u00E4\u20AC"), Letters(Md5Hex("\xE4\x80")));
  CString unrepresentable = PasswordToString(u"a\u4E2Db");
  EXPECT_EQ(unrepresentable, Letters("0166d849f21a9d699d896ea2a79a375f"));  // md5("a?b")
  // The length does not depend on the password: 16 digest bytes give two letters each.
  EXPECT_EQ(unrepresentable.GetLength(), 32);
}

// The framework builds a new fixture for each test, so m_dir is requested anew and no test relies
// on files of another.
class MD5File : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = m_dir + "/" + name;
    kel::test::WriteFile(path, bytes);
    return path;
  }
  static CString Identity(const std::string& path) { return CMD5::CalcMD5Identity(kel::Utf8ToUtf16(path).c_str()); }
  std::string m_dir = kel::test::NewTempDir("md5");
};

TEST_F(MD5File, IdentityOfFiles) {
  std::string content;
  // A pattern of 251 bytes does not line up with the 64-byte blocks, so a block skipped or taken
  // twice changes the digest.
  for (int i = 0; i < 5000; ++i) content.push_back(static_cast<char>(i % 251));
  EXPECT_EQ(Identity(Write("a.bin", content)), Letters(Md5Hex(content)));
  EXPECT_EQ(Identity(Write("empty.bin", "")), Letters("d47674ac2c7e54972b55dccb0338e717"));
  // A missing file gives an empty text, which keeps it apart from an empty file with its regular
  // digest.
  EXPECT_EQ(Identity(m_dir + "/missing.bin"), u"");
  EXPECT_EQ(CMD5::CalcMD5Identity(static_cast<const char16_t*>(nullptr)), u"");

  // An open file, read from its start whatever its position.
  int fd = open((m_dir + "/a.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 100, SEEK_SET), 100);
  EXPECT_EQ(CMD5::CalcMD5Identity(fd), Letters(Md5Hex(content)));
  // The arguments after the descriptor are the offset and the length in bytes.
  EXPECT_EQ(CMD5::CalcMD5Identity(fd, 10, 20), Letters(Md5Hex(content.substr(10, 20))));
  // Bytes 4990 to 5009 are asked for, but the file has 5000. A range that cannot be read in full
  // gives no digest of the part that was there.
  EXPECT_EQ(CMD5::CalcMD5Identity(fd, 4990, 20), u"");  // the file ends early
  close(fd);
  // A read that fails gives an empty text.
  int dir = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(CMD5::CalcMD5Identity(dir, 0, 10), u"");
  close(dir);
  EXPECT_EQ(CMD5::CalcMD5Identity(-1), u"");
}

TEST_F(MD5File, ChunksOf256KiB) {
  EXPECT_EQ(CMD5::ChunkCount(0), 0);
  EXPECT_EQ(CMD5::ChunkCount(1), 1);
  EXPECT_EQ(CMD5::ChunkCount(262144), 1);
  EXPECT_EQ(CMD5::ChunkCount(262145), 2);
  // Sizes beyond 4 GiB count in full.
  EXPECT_EQ(CMD5::ChunkCount((int64_t(4) << 30) + 1), 16385);
  // 5 GiB divided by 256 KiB is 20480. A size cut to 32 bits would be 1 GiB and count 4096.
  EXPECT_EQ(CMD5::ChunkCount(int64_t(5) << 30), 20480);

  std::string content(262145, 'k');
  // The single byte of the second chunk differs from the rest, so its digest cannot be mistaken
  // for one of the first chunk's bytes.
  content[262144] = 'z';
  int fd = open(Write("chunks.bin", content).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto chunks = CMD5::CalcChunkIdentities(fd);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], Letters(Md5Hex(std::string(262144, 'k'))));
  EXPECT_EQ(chunks[1], Letters(Md5Hex("z")));
  close(fd);
  fd = open(Write("none.bin", "").c_str(), O_RDONLY);
  EXPECT_TRUE(CMD5::CalcChunkIdentities(fd).empty());
  close(fd);
}

// The identities of a file and of its chunks from one reading agree with those made
// apart, for sizes around the chunk and read-block boundaries.
TEST_F(MD5File, IdentitiesInOneReading) {
  const int64_t chunk = CMD5::kChunkSize;
  const int64_t sizes[] = {0, 1, 65535, 65536, 65537, chunk - 1, chunk, chunk + 1, 3 * chunk + 12345};
  for (const int64_t size : sizes) {
    SCOPED_TRACE(size);
    std::string content(static_cast<size_t>(size), '\0');
    // The pattern repeats after 1792 bytes, which does not divide the chunk size, so neighbouring
    // chunks hold different bytes and swapped chunks would be noticed.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    const int fd = open(Write("one.bin", content).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The old entry must go: the results replace the content of the vector, even for an empty
    // file.
    std::vector<CString> chunks{u"left over"};
    EXPECT_EQ(CMD5::CalcIdentities(fd, &chunks), Letters(Md5Hex(content)));
    // The descriptor is not rewound in between, so both calls must read from the start of the file
    // by themselves.
    EXPECT_EQ(chunks, CMD5::CalcChunkIdentities(fd));
    EXPECT_EQ(static_cast<int64_t>(chunks.size()), CMD5::ChunkCount(size));
    close(fd);
  }
  // A descriptor open for writing only cannot be read: no identity, every chunk empty.
  const int writeOnly = open(Write("w.bin", std::string(static_cast<size_t>(chunk) + 1, 'w')).c_str(), O_WRONLY);
  ASSERT_GE(writeOnly, 0);
  std::vector<CString> chunks;
  EXPECT_EQ(CMD5::CalcIdentities(writeOnly, &chunks), u"");
  // The file is one byte longer than a chunk, so two entries are expected although nothing could
  // be read.
  EXPECT_EQ(chunks, std::vector<CString>(2));
  close(writeOnly);
  EXPECT_EQ(CMD5::CalcIdentities(-1, &chunks), u"");
  // Without a usable descriptor there is no chunk count either, and the two entries of the call
  // before are cleared.
  EXPECT_TRUE(chunks.empty());
}

TEST_F(MD5File, OffsetsBeyond4GiB) {
  // A sparse file of 4 GiB + 16 bytes: "hello" at 4 GiB + 4.
  std::string path = m_dir + "/sparse.bin";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // The cast comes before the shift, which would overflow a 32-bit int.
  const int64_t four = int64_t(4) << 30;
  if (ftruncate(fd, four + 16) != 0 || pwrite(fd, "hello", 5, four + 4) != 5) {
    // GTEST_SKIP returns from the test, so the descriptor is closed first.
    close(fd);
    GTEST_SKIP() << "no sparse file of 4 GiB here";
  }
  // An offset cut to 32 bits would be 4 and read zero bytes from the hole instead of "hello".
  EXPECT_EQ(CMD5::CalcMD5Identity(fd, four + 4, 5), Letters("5d41402abc4b2a76b9719d911017c592"));
  // Across the 4 GiB boundary: seven zero bytes, then "hello".
  EXPECT_EQ(CMD5::CalcMD5Identity(fd, four - 3, 12), Letters("a32dba976e5bb9a324985122590bf256"));
  EXPECT_EQ(CMD5::CalcMD5Identity(fd, four + 10, 7), u"");  // one byte past the end
  close(fd);
  unlink(path.c_str());
}

}  // namespace
