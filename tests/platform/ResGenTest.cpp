#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace {

// Runs the string table generator on one strings file; returns its exit code.
int Generate(const std::string& strings, std::string* output, std::string* messages) {
  std::string dir = kel::test::NewTempDir("resgen");
  kel::test::WriteFile(dir + "/in.txt", strings);
  std::string cmd = std::string("'") + KEL_RESGEN + "' '" + dir + "/out.cpp' '" + dir + "/in.txt' 2>&1";
  int rc = kel::test::RunCommand(cmd, messages);
  if (rc == 0) *output = kel::test::ReadFile(dir + "/out.cpp");
  return rc;
}

TEST(ResGen, WritesEscapedSortedEntries) {
  std::string out, messages;
  ASSERT_EQ(Generate("# comment\n\n20\tSay \"hi\"\\n\\\\path\\x\r\n10\tcaf\xc3\xa9 \xf0\x9f\x98\x80\n", &out, &messages), 0)
      << messages;
  EXPECT_NE(out.find("u\"Say \\\"hi\\\"\\012\\\\path\\\\x\""), std::string::npos) << out;
  EXPECT_NE(out.find("u\"caf\\u00E9 \\U0001F600\""), std::string::npos) << out;
  // Lengths count UTF-16 units: the emoji takes two.
  EXPECT_LT(out.find("{10u, 7u, s0}"), out.find("{20u, 16u, s1}")) << out;
}

TEST(ResGen, RefusesFaultyFiles) {
  struct Case {
    const char* strings;
    const char* message;
  } cases[] = {
      {"12000\ta\n12000\tb\n", "id 12000 is already defined at"},
      {"12000 no tab\n", "expected <id><TAB><text>"},
      {"12x\ttext\n", "bad id"},
      {"0\ttext\n", "id out of range"},
      {"5\tbad \xff byte\n", "not valid UTF-8"},
  };
  for (const Case& c : cases) {
    std::string out, messages;
    EXPECT_NE(Generate(c.strings, &out, &messages), 0) << c.strings;
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
  }
}

}  // namespace
