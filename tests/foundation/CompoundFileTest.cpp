// Compound files through the foundation's wrappers: create with streams, read back,
// whole-stream text reading, and the behaviour without a storage.
#include <gtest/gtest.h>

#include <string>

#include "kelmirshare/foundation/CompoundFile.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

using CompoundFile::CCompoundFileCreate;
using CompoundFile::CCompoundFileRead;

// A failed ASSERT leaves only this helper, not the calling test, which goes on with its next line.
void Put(IStreamPtr stream, const std::string& bytes) {
  ASSERT_TRUE(stream);
  ULONG written = 0;
  ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  ASSERT_EQ(written, bytes.size());
}

// Makes a single read of at most 100000 bytes, so a longer stream would be cut. Fewer bytes than
// asked for is still S_OK; the text is then trimmed to the count read.
std::string ReadAll(IStreamPtr stream) {
  std::string out(100000, '\0');
  ULONG read = 0;
  EXPECT_EQ(stream->Read(out.data(), static_cast<ULONG>(out.size()), &read), S_OK);
  out.resize(read);
  return out;
}

CString PathIn(const std::string& dir, const char* name) { return CString::FromUtf8(dir + "/" + name); }

// Writes the low byte first whatever the machine's own order: U+20AC becomes AC 20. No terminator
// is added.
std::string Utf16Bytes(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST(CompoundFile, TwoStreamsReadBackByteForByte) {
  const CString path = PathIn(kel::test::NewTempDir("cf"), "report.QelErrReport");
  // Compound files normally keep streams below 4096 bytes in a shared mini stream. These 9000
  // bytes lie above that bound and the 26-byte description below it, so both kinds of storage are
  // read back.
  std::string binary(9000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  {
    // The inner block ends the writer's life before the reader opens the same path.
    CCompoundFileCreate file(path);
    Put(file.CreateStream(u"QelDescr"), Utf16Bytes(u"Description \u20ac"));
    Put(file.CreateStream(u"Item1"), binary);
  }
  CCompoundFileRead file(path);
  EXPECT_EQ(ReadAll(file.OpenStream(u"Item1")), binary);
  EXPECT_EQ(CCompoundFileRead::ReadUniTextStream(file.OpenStream(u"QelDescr")), CString(u"Description \u20ac"));
}

TEST(CompoundFile, MissingStreamGivesEmptyPointerAndEmptyText) {
  const CString path = PathIn(kel::test::NewTempDir("cf"), "a.cfb");
  { CCompoundFileCreate file(path); }
  CCompoundFileRead file(path);
  // A missing stream in an open storage is no error: the result is an empty pointer.
  IStreamPtr missing = file.OpenStream(u"Nope");
  EXPECT_FALSE(missing);
  EXPECT_EQ(CCompoundFileRead::ReadTextFileStream(missing), CString());
  // The two text readers differ on an empty pointer: the ANSI one above returns empty text, this
  // one throws. Callers of this one must test the pointer first.
  EXPECT_THROW(CCompoundFileRead::ReadUniTextStream(missing), _com_error);
}

TEST(CompoundFile, CreatingOverAnExistingFileReplacesIt) {
  const std::string dir = kel::test::NewTempDir("cf");
  const CString path = PathIn(dir, "a.cfb");
  {
    CCompoundFileCreate file(path);
    Put(file.CreateStream(u"Old"), "old");
  }
  {
    CCompoundFileCreate file(path);
    Put(file.CreateStream(u"New"), "new");
  }
  CCompoundFileRead file(path);
  // Creating starts from an empty storage and does not add to the old one, so the earlier stream
  // is gone.
  EXPECT_FALSE(file.OpenStream(u"Old"));
  EXPECT_EQ(CCompoundFileRead::ReadTextFileStream(file.OpenStream(u"New")), CString(u"new"));

  // A plain file in the way is replaced too.
  kel::test::WriteFile(dir + "/plain.cfb", "plain text");
  { CCompoundFileCreate plain(PathIn(dir, "plain.cfb")); }
  CCompoundFileRead reread(PathIn(dir, "plain.cfb"));
  EXPECT_FALSE(reread.OpenStream(u"Anything"));  // opened (no exception), and empty
}

TEST(CompoundFile, WithoutAStorageStreamOperationsRaiseEPointer) {
  const std::string dir = kel::test::NewTempDir("cf");
  // The folder does not exist, yet the constructor does not throw; the failure first shows when a
  // stream is asked for.
  CCompoundFileCreate create(PathIn(dir, "no/such/folder/x.cfb"));
  // Caught by hand because EXPECT_THROW would check only the exception's type and not its error
  // code.
  try {
    create.CreateStream(u"S");
    FAIL() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
  CCompoundFileRead read(PathIn(dir, "missing.cfb"));
  EXPECT_THROW(read.OpenStream(u"S"), _com_error);
  // Long enough to hold a compound file's 512-byte header, but without its signature, so the
  // content and not the length rules it out.
  kel::test::WriteFile(dir + "/text.cfb", std::string(1024, 't'));
  CCompoundFileRead notCompound(PathIn(dir, "text.cfb"));
  EXPECT_THROW(notCompound.OpenStream(u"S"), _com_error);
}

// One byte sequence with the text expected from each reader, so a row shows how both treat the
// same stream.
struct TextCase {
  const char* what;
  std::string bytes;
  CString ansi;     // ReadTextFileStream
  CString unicode;  // ReadUniTextStream
};

TEST(CompoundFile, WholeStreamAsText) {
  // The ANSI reader takes one byte per character and ends at the first zero byte. The Unicode
  // reader pairs bytes, low one first, and ends at a zero character: 61 62 00 63 64 gives U+6261,
  // U+6300 and then the odd 64 alone as "d".
  const TextCase cases[] = {
      {"empty", "", CString(), CString()},
      {"Windows-1252", "caf\xe9 \x80", CString(u"caf\u00e9 \u20ac"), CString(u"\u6163\ue966\u8020")},
      {"stops at the first zero byte", std::string("ab\0cd", 5), CString(u"ab"), CString(u"\u6261\u6300d")},
      {"UTF-16 without a terminator", Utf16Bytes(u"\u00c4\u4e2d"), CString(u"\u00c4"), CString(u"\u00c4\u4e2d")},
      {"UTF-16 stops at a zero character", Utf16Bytes(std::u16string(u"ab\0c", 4)), CString(u"a"), CString(u"ab")},
      {"odd length: last byte is a low half", std::string("a\0b", 3), CString(u"a"), CString(u"ab")},
  };
  const CString path = PathIn(kel::test::NewTempDir("cf"), "t.cfb");
  {
    CCompoundFileCreate file(path);
    int i = 0;
    for (const auto& c : cases) Put(file.CreateStream(CString::FromUtf8("S" + std::to_string(i++))), c.bytes);
  }
  CCompoundFileRead file(path);
  int i = 0;
  for (const auto& c : cases) {
    // The counter starts again at 0, so S0 to S5 match the rows in the order they were written.
    const CString name = CString::FromUtf8("S" + std::to_string(i++));
    EXPECT_EQ(CCompoundFileRead::ReadTextFileStream(file.OpenStream(name)), c.ansi) << c.what;
    // The stream was released: it opens again.
    EXPECT_EQ(CCompoundFileRead::ReadUniTextStream(file.OpenStream(name)), c.unicode) << c.what;
  }
}

}  // namespace
