// Opening and closing index and query objects: exclusive use of an index folder
// (also against another process), folders and configuration folders, errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>

#include "platform/paths/Folders.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;

namespace {

int CodeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ZDException& e) {
    return e.code();
  }
  return 0;
}

constexpr int kChildGotCode4 = 40;

}  // namespace

// Child: tries to use the index folder it was given.
TEST(ChildProcess, DISABLED_OpenIndex) {
  const std::string folder = ChildFolder();
  if (folder.empty()) GTEST_SKIP();
  int code = CodeOf([&] {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "child", "from the child");
  });
  std::exit(code == ZDException::CannotOpenFile ? kChildGotCode4 : code);
}

TEST(Lifecycle, SecondProcessIsRefusedWhileTheIndexIsOpen) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "1", "parent");
    EXPECT_EQ(RunChild("ChildProcess.DISABLED_OpenIndex", folder), kChildGotCode4);
  }
  EXPECT_EQ(RunChild("ChildProcess.DISABLED_OpenIndex", folder), 0);
  EXPECT_EQ(Search(folder, "child", SEARCHTYPE_EXACT), (std::vector<Hit>{{"child", 100}}));
  EXPECT_EQ(Search(folder, "parent", SEARCHTYPE_EXACT), (std::vector<Hit>{{"1", 100}}));
}

TEST(Lifecycle, OneObjectPerFolderAtATime) {
  const std::string folder = NewIndexFolder();
  auto first = std::make_unique<ZendexIndex>(W(folder).c_str(), W(folder).c_str());
  IndexText(*first, "1", "first");
  ZendexIndex second(W(folder).c_str(), W(folder).c_str());
  EXPECT_EQ(CodeOf([&] { IndexText(second, "2", "second"); }), ZDException::CannotOpenFile);
  ZendexQuery query(W(folder).c_str(), W(folder).c_str());
  EXPECT_EQ(CodeOf([&] { query.Find(u"first", SEARCHTYPE_BOTH); }), ZDException::CannotOpenFile);
  EXPECT_EQ(query.GetDocID(0), nullptr);  // stays closed
  first.reset();
  // both retry on their next call
  IndexText(second, "2", "second");
  EXPECT_EQ(CodeOf([&] { query.Find(u"first", SEARCHTYPE_BOTH); }), ZDException::CannotOpenFile);
}

TEST(Lifecycle, UnopenableIndexThrowsCode4AndDestroysQuietly) {
  const std::string folder = NewIndexFolder() + "missing/sub/";
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    EXPECT_EQ(CodeOf([&] { index.Clear(); }), ZDException::CannotOpenFile);
    EXPECT_EQ(CodeOf([&] { index.Remove(u"x"); }), ZDException::CannotOpenFile);
    EXPECT_EQ(index.GetWords(), 0u);
  }
  ZendexQuery query(W(folder).c_str(), nullptr);
  EXPECT_EQ(CodeOf([&] { query.PrepareContextExtract(u"x"); }), ZDException::CannotOpenFile);
}

TEST(Lifecycle, ConfigurationFolders) {
  const std::string folder = NewIndexFolder();
  const std::string config = NewIndexFolder("cfg");
  kel::test::WriteFile(folder + "zdd_stop.cfg", "inner");
  kel::test::WriteFile(config + "zdd_stop.cfg", "outer");
  const std::u16string f = W(folder), c = W(config);
  {
    // a count of 0 is the default: the configuration folder is the index folder
    ZendexIndex index(f.c_str(), nullptr, 0);
    IndexText(index, "1", "inner outer", SEARCHTYPE_EXACT);
    EXPECT_EQ(index.GetWords(), 1u);
  }
  {
    const char16_t* both[] = {c.c_str(), nullptr};
    ZendexIndex index(f.c_str(), both, 2);
    IndexText(index, "2", "inner outer", SEARCHTYPE_EXACT);
    EXPECT_EQ(index.GetWords(), 0u);
  }
  {
    ZendexIndex index(f.c_str(), c.c_str());
    IndexText(index, "3", "inner outer", SEARCHTYPE_EXACT);
    EXPECT_EQ(index.GetWords(), 1u);
  }
  EXPECT_EQ(Search(folder, "inner", SEARCHTYPE_EXACT), (std::vector<Hit>{{"3", 100}}));
  // a folder without a trailing separator gets one
  std::u16string bare = f.substr(0, f.size() - 1);
  ZendexQuery query(bare.c_str(), c.c_str());
  EXPECT_TRUE(query.Find(u"outer", SEARCHTYPE_EXACT));
  EXPECT_EQ(Hits(query), (std::vector<Hit>{{"1", 100}}));
}

TEST(Lifecycle, QueryWithoutAFolderUsesTheCurrentFolder) {
  const std::string here = NewIndexFolder("cwd");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(here.c_str()), 0);
  {
    ZendexQuery query(nullptr, W(here).c_str());
    query.PrepareContextExtract(u"solar");
    EXPECT_EQ(A(query.GetContextPlain(u"solar panel")), "#hit#solar#/hit# panel");
  }
  ZendexQuery defaults;
  EXPECT_FALSE(defaults.Find(u"solar", SEARCHTYPE_BOTH));
  ASSERT_EQ(chdir(old), 0);
  struct stat st {};
  EXPECT_EQ(stat((here + "zd_trie.dat32").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(stat((here + "zd_loc.dat32").c_str(), &st), 0);
}

// Child: writes one line to the debug log; exits with 3 when the line reached
// standard error.
TEST(ChildProcess, DISABLED_WriteLogLine) {
  if (ChildFolder().empty()) GTEST_SKIP();
  testing::internal::CaptureStderr();
  zendex::LogLine("line of the child");
  const std::string text = testing::internal::GetCapturedStderr();
  std::exit(text.empty() ? 0 : 3);
}

// The switch is read once per process, so each state is tried in a process of its own.
TEST(Lifecycle, DebugLogSwitchFromTheRegistry) {
  const std::string log = kel::TempFolder() + "/zendex.log";
  const DWORD on = 1, off = 0;
  struct Case {
    const char* name;
    DWORD type;  // REG_NONE: no key at all
    const void* data;
    DWORD size;
    bool toFile;
    const char* debugOutput;  // KELMIR_DEBUG_OUTPUT, or null for none
    bool toStandardError;
  } cases[] = {
      {"no key", REG_NONE, nullptr, 0, false, nullptr, false},
      {"no key, standard error asked", REG_NONE, nullptr, 0, false, "1", false},
      {"DWORD 1", REG_DWORD, &on, sizeof on, true, nullptr, false},
      {"DWORD 1, standard error asked", REG_DWORD, &on, sizeof on, true, "1", true},
      {"DWORD 1, standard error refused", REG_DWORD, &on, sizeof on, true, "0", false},
      {"DWORD 0", REG_DWORD, &off, sizeof off, false, "1", false},
      {"text 1", REG_SZ, u"1", 4, false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Kelmir Ltd\\Kelmir\\Debug");
    if (c.type != REG_NONE) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Kelmir Ltd\\Kelmir\\Debug", 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      ASSERT_EQ(RegSetValueExW(key, u"ZDLog", 0, c.type, static_cast<const BYTE*>(c.data), c.size), ERROR_SUCCESS);
      RegCloseKey(key);
    }
    std::remove(log.c_str());
    if (c.debugOutput)
      setenv("KELMIR_DEBUG_OUTPUT", c.debugOutput, 1);
    else
      unsetenv("KELMIR_DEBUG_OUTPUT");
    const int exitCode = RunChild("ChildProcess.DISABLED_WriteLogLine", "log");
    unsetenv("KELMIR_DEBUG_OUTPUT");
    ASSERT_EQ(exitCode, c.toStandardError ? 3 : 0);
    struct stat st {};
    if (!c.toFile) {
      EXPECT_NE(stat(log.c_str(), &st), 0);
      continue;
    }
    // "<thread id>, <tick> <message>", one line each
    const std::string text = kel::test::ReadFile(log);
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9]+, [0-9]+ line of the child\n"))) << text;
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Kelmir Ltd\\Kelmir\\Debug");
}

TEST(Lifecycle, WithTheSwitchOffIndexingAndFailuresWriteNothingToStandardError) {
  const std::string folder = NewIndexFolder();
  testing::internal::CaptureStderr();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "1", "quiet words");
    ZendexIndex second(W(folder).c_str(), W(folder).c_str());
    EXPECT_EQ(CodeOf([&] { IndexText(second, "2", "refused"); }), ZDException::CannotOpenFile);
  }
  const std::vector<Hit> hits = Search(folder, "quiet", SEARCHTYPE_BOTH);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(hits.size(), 1u);
  EXPECT_EQ(text, "");
}
