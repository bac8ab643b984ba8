#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/shell/ShellLinkFormat.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::shell::ParseShellLink;
using kel::shell::SerializeShellLink;
using kel::shell::ShellLinkData;

ShellLinkData Sample() {
  ShellLinkData d;
  d.targetPath = u"/home/user/Documents/R\u00E9sum\u00E9 \u65E5\u672C.txt";
  d.description = u"My r\u00E9sum\u00E9";
  d.workingDir = u"/home/user/Documents";
  d.arguments = u"--view";
  d.iconLocation = u"/usr/share/icons/x.png";
  d.iconIndex = -102;
  d.fileAttributes = 0x20;
  d.fileSize = 1234;
  d.writeTime = 0x01D9000000000000ull;
  return d;
}

TEST(ShellLinkFormat, WrittenLinksReadBack) {
  ShellLinkData in = Sample();
  std::string bytes = SerializeShellLink(in);
  ShellLinkData out;
  ASSERT_TRUE(ParseShellLink(bytes, &out));
  EXPECT_EQ(out.targetPath, in.targetPath);
  EXPECT_EQ(out.description, in.description);
  EXPECT_EQ(out.workingDir, in.workingDir);
  EXPECT_EQ(out.arguments, in.arguments);
  EXPECT_EQ(out.iconLocation, in.iconLocation);
  EXPECT_EQ(out.iconIndex, -102);
  EXPECT_EQ(out.fileSize, 1234u);
  EXPECT_EQ(out.writeTime, in.writeTime);
  EXPECT_TRUE(out.relativePath.empty());
}

// liblnk's lnkinfo reads what we write: the target, in ANSI and Unicode, and the
// description.
TEST(ShellLinkFormat, AnIndependentReaderReadsOurLinks) {
  if (kel::test::RunCommand("command -v lnkinfo >/dev/null") != 0) GTEST_SKIP() << "lnkinfo (liblnk-utils) missing";
  ShellLinkData in = Sample();
  in.targetPath = u"/srv/share/Report 2024.odt";
  std::string path = kel::test::NewTempDir("lnk") + "/Report.lnk";
  kel::test::WriteFile(path, SerializeShellLink(in));
  std::string out;
  ASSERT_EQ(kel::test::RunCommand("lnkinfo '" + path + "'", &out), 0) << out;
  EXPECT_NE(out.find("/srv/share/Report 2024.odt"), std::string::npos) << out;
  EXPECT_NE(out.find(kel::Utf16ToUtf8(in.description)), std::string::npos) << out;
  EXPECT_NE(out.find("--view"), std::string::npos) << out;
}

// A link as the platform writes it for a file on a network share: an item id list,
// a link info with only a network link and a suffix, ANSI strings.
TEST(ShellLinkFormat, ReadsNetworkTargetsAndSkipsItemIdLists) {
  std::string b;
  auto u16 = [&](uint16_t v) { b.push_back(char(v & 0xFF)); b.push_back(char(v >> 8)); };
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF)); };
  u32(0x4C);
  const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  b.append(reinterpret_cast<const char*>(clsid), 16);
  u32(0x1 | 0x2 | 0x4);  // id list, link info, name; ANSI strings
  b.append(76 - b.size(), '\0');
  u16(6);                // id list of one item of 4 bytes
  u16(4);
  u16(0xABCD);
  u16(0);
  // Link info: header 0x1C, network link at 0x1C, suffix after it.
  std::string net = "\\\\server\\share";
  uint32_t cnrlSize = 0x14 + static_cast<uint32_t>(net.size()) + 1;
  uint32_t suffixAt = 0x1C + cnrlSize;
  uint32_t infoSize = suffixAt + 6;  // "a.txt\0"
  u32(infoSize);
  u32(0x1C);
  u32(0x2);
  u32(0);
  u32(0);
  u32(0x1C);
  u32(suffixAt);
  u32(cnrlSize);
  u32(0x2);
  u32(0x14);
  u32(0);
  u32(0x00020000);
  b += net;
  b.push_back('\0');
  b += std::string("a.txt", 6);
  u16(3);
  b += "Doc";
  u32(0);
  ShellLinkData out;
  ASSERT_TRUE(ParseShellLink(b, &out));
  EXPECT_EQ(out.targetPath, u"\\\\server\\share\\a.txt");
  EXPECT_EQ(out.description, u"Doc");
}

TEST(ShellLinkFormat, RefusesOtherFilesAndTruncatedLinks) {
  ShellLinkData out;
  EXPECT_FALSE(ParseShellLink("", &out));
  EXPECT_FALSE(ParseShellLink("[InternetShortcut]\r\nURL=http://a/\r\n", &out));
  std::string bytes = SerializeShellLink(Sample());
  for (size_t cut : {size_t(10), size_t(80), size_t(100), bytes.size() - 20})
    EXPECT_FALSE(ParseShellLink(bytes.substr(0, cut), &out)) << cut;
}

}  // namespace
