// Registered clipboard formats: one number per name (case ignored) for every process
// of the user, from 0xC000 up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "platform/win/Clipboard.h"
#include "tests/support/TestSupport.h"

namespace {

// Gives an empty string when the format has no name, since the count is then 0. The buffer has
// room for the longest accepted name, 255 characters.
std::u16string NameOf(UINT format) {
  char16_t buf[300];
  const int n = GetClipboardFormatNameW(format, buf, 300);
  return std::u16string(buf, static_cast<size_t>(n));
}

// Upper and lower case lead to the same number, but the name keeps the spelling of the first
// registration.
TEST(ClipboardFormats, OneNumberPerNameIgnoringCase) {
  const UINT a = RegisterClipboardFormatW(u"TestFormatOne");
  const UINT b = RegisterClipboardFormatW(u"TestFormatTwo");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterClipboardFormatW(u"TESTFORMATONE"), a);
  EXPECT_EQ(RegisterClipboardFormat(u"testformatone"), a);
  EXPECT_EQ(NameOf(a), u"TestFormatOne") << "the name as first registered";
  // The narrow form is converted first: E9 becomes é, so both calls mean the same name.
  EXPECT_EQ(RegisterClipboardFormatA("Caf\xe9 Format"), RegisterClipboardFormatW(u"Caf\u00e9 Format"));

  char16_t small[5];
  // Five units hold four characters and the terminator, and the terminator is not counted in the
  // result.
  EXPECT_EQ(GetClipboardFormatNameW(a, small, 5), 4);
  EXPECT_EQ(std::u16string(small), u"Test");
  // 0xBFFF lies just below the range of registered formats, so there is no name to return.
  EXPECT_EQ(GetClipboardFormatNameW(0xBFFF, small, 5), 0);
}

TEST(ClipboardFormats, RefusesEmptyAndOverlongNames) {
  SetLastError(0);
  EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegisterClipboardFormatW(nullptr), 0u);
  // The limit is 255 characters: 256 are refused and 255 accepted.
  EXPECT_EQ(RegisterClipboardFormatW(std::u16string(256, u'n').c_str()), 0u);
  EXPECT_NE(RegisterClipboardFormatW(std::u16string(255, u'n').c_str()), 0u);
}

TEST(ClipboardFormats, NamesWithSeparatorsAndACutShortTableSurvive) {
  // The table keeps one entry to a line with a tab after the number, so a line break or tab within
  // a name must not be taken for its structure.
  const std::u16string odd = u"Line\nbreak\tand\\slash";
  const UINT oddFormat = RegisterClipboardFormatW(odd.c_str());
  ASSERT_NE(oddFormat, 0u);
  // A line cut short by a crash is dropped by the next writer.
  const std::string table = kel::RuntimeFolder() + "/clipformats";
  const std::string before = kel::test::ReadFile(table);
  // The missing line break at the end is what marks this entry as cut short.
  kel::test::WriteFile(table, before + "FFF0\tHalf");
  const UINT next = RegisterClipboardFormatW(u"AfterTheCut");
  EXPECT_NE(next, 0u);
  // The number on the cut line must not be given to the new name.
  EXPECT_NE(next, 0xFFF0u);
  const std::string after = kel::test::ReadFile(table);
  EXPECT_EQ(after.find("Half"), std::string::npos);
  EXPECT_EQ(after.back(), '\n');
  // The entries that were there before must stay byte for byte, because other processes rely on
  // their numbers.
  EXPECT_EQ(after.substr(0, before.size()), before);

  // Another process reads the odd name back exactly.
  std::string out;
  // Runs this same test program again, limited to one test, with the number passed in the
  // environment. Joining the error output to the rest makes a failure of the child visible in the
  // message.
  const std::string cmd = "KEL_CLIP_NAMES='" + std::to_string(oddFormat) + "' '" + kel::test::SelfPath() +
                          "' --gtest_filter=ClipboardChild.PrintsNamesOfNumbers 2>&1";
  ASSERT_EQ(kel::test::RunCommand(cmd, &out), 0) << out;
  // The bar printed after the name shows where it ends, so a name with extra characters at its end
  // would not match.
  EXPECT_NE(out.find("name=" + kel::Utf16ToUtf8(odd) + "|"), std::string::npos) << out;
}

// Several processes registering the same names at once, each in its own order, all
// get the same number for each name.
TEST(ClipboardFormats, ProcessesAgreeOnNumbers) {
  const std::string dir = kel::test::NewTempDir("clip");
  const std::vector<std::string> names = {"SharedA", "SharedB", "SharedC", "SharedD", "SharedE", "SharedF"};
  std::string script;
  for (int child = 0; child < 4; ++child) {
    std::string list;
    // Rotates the list by two names for each child: child 1 starts with SharedC, child 2 with
    // SharedE, and child 3 comes round to SharedA again.
    for (size_t i = 0; i < names.size(); ++i) list += (i ? "," : "") + names[(i + child * 2) % names.size()];
    // The trailing "&" starts the child in the background so that all four overlap, and a file for
    // each keeps their lines from mixing.
    script += "KEL_CLIP_NAMES='" + list + "' '" + kel::test::SelfPath() +
              "' --gtest_filter=ClipboardChild.RegistersNames > '" + dir + "/out" + std::to_string(child) +
              "' 2>&1 & ";
  }
  // A plain wait ends with 0 whatever the children returned. A child that failed shows up below
  // instead, by its number of lines.
  script += "wait";
  ASSERT_EQ(kel::test::RunCommand(script), 0);

  std::map<std::string, std::set<UINT>> seen;
  for (int child = 0; child < 4; ++child) {
    std::istringstream in(kel::test::ReadFile(dir + "/out" + std::to_string(child)));
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
      // Skips what the test framework itself prints.
      if (line.rfind("format ", 0) != 0) continue;
      const size_t eq = line.find('=');
      // In "format SharedA=49152" the name runs from index 7 to the equals sign. Different answers
      // for one name would give its set more than one member.
      seen[line.substr(7, eq - 7)].insert(static_cast<UINT>(std::stoul(line.substr(eq + 1))));
      ++lines;
    }
    EXPECT_EQ(lines, static_cast<int>(names.size())) << "child " << child;
  }
  std::set<UINT> numbers;
  for (const auto& name : names) {
    ASSERT_EQ(seen[name].size(), 1u) << name << " got different numbers";
    const UINT n = *seen[name].begin();
    EXPECT_GE(n, 0xC000u);
    numbers.insert(n);
    // And this process, which never registered it, gets the same one.
    EXPECT_EQ(RegisterClipboardFormatW(kel::Utf8ToUtf16(name).c_str()), n) << name;
  }
  // Fewer numbers than names would mean that two names share one.
  EXPECT_EQ(numbers.size(), names.size());
}

// Child process bodies (run only when the parent asks for them).
std::vector<std::string> ChildArgs() {
  // Splits the variable at commas, so a name passed this way cannot contain one. The list is empty
  // when the variable is not set, and in an ordinary run that makes the child tests skip
  // themselves.
  std::vector<std::string> out;
  const char* list = std::getenv("KEL_CLIP_NAMES");
  if (!list) return out;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

// The printed form is what ProcessesAgreeOnNumbers searches for; change both together.
TEST(ClipboardChild, RegistersNames) {
  const auto names = ChildArgs();
  if (names.empty()) GTEST_SKIP() << "runs as a child of ClipboardFormats.ProcessesAgreeOnNumbers";
  for (const auto& name : names)
    std::printf("format %s=%u\n", name.c_str(), RegisterClipboardFormatW(kel::Utf8ToUtf16(name).c_str()));
}

// Takes numbers, not names, and has to ask for their names without registering anything in this
// process.
TEST(ClipboardChild, PrintsNamesOfNumbers) {
  const auto numbers = ChildArgs();
  if (numbers.empty()) GTEST_SKIP() << "runs as a child of ClipboardFormats tests";
  for (const auto& n : numbers)
    std::printf("name=%s|\n", kel::Utf16ToUtf8(NameOf(static_cast<UINT>(std::stoul(n)))).c_str());
}

}  // namespace
