// Opening and closing index and query objects: one writer of an index folder at a
// time and queries beside it (also across processes), folders and configuration
// folders, errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <cstdlib>
#include <functional>
#include <regex>

#include "Zendex/zddll/QueryCore.h"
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

// Child: runs a query on the index folder it was given; exits with the number of
// hits for "parent" plus 10 times those for "cached" (100 when the query failed).
TEST(ChildProcess, DISABLED_QueryIndex) {
  const std::string folder = ChildFolder();
  if (folder.empty()) GTEST_SKIP();
  int hits = 0;
  const int code = CodeOf([&] {
    ZendexQuery query(W(folder).c_str(), W(folder).c_str());
    if (query.Find(u"parent", SEARCHTYPE_EXACT)) hits += query.GetHitCount();
    if (query.Find(u"cached", SEARCHTYPE_EXACT)) hits += 10 * query.GetHitCount();
  });
  std::exit(code ? 100 : hits);
}

TEST(Lifecycle, WritersExcludeEachOtherWhileReadersShareTheLastCompleteIndex) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "1", "first parent");
  }
  auto writer = std::make_unique<ZendexIndex>(W(folder).c_str(), W(folder).c_str());
  IndexText(*writer, "2", "first cached");  // kept in the writer until it closes
  ZendexIndex second(W(folder).c_str(), W(folder).c_str());
  EXPECT_EQ(CodeOf([&] { IndexText(second, "3", "second"); }), ZDException::CannotOpenFile);

  // Queries of this process, side by side, and of another process: the index as the
  // last writer left it complete, nothing of what the open writer holds.
  ZendexQuery a(W(folder).c_str(), W(folder).c_str());
  ZendexQuery b(W(folder).c_str(), W(folder).c_str());
  EXPECT_TRUE(a.Find(u"first", SEARCHTYPE_EXACT));
  EXPECT_TRUE(b.Find(u"first", SEARCHTYPE_EXACT));
  EXPECT_EQ(Hits(a), (std::vector<Hit>{{"1", 100}}));
  EXPECT_EQ(Hits(b), (std::vector<Hit>{{"1", 100}}));
  EXPECT_FALSE(a.Find(u"cached", SEARCHTYPE_EXACT));
  EXPECT_EQ(RunChild("ChildProcess.DISABLED_QueryIndex", folder), 1);
  EXPECT_FALSE(ZendexIndex::IsLeftUnfinished(W(folder).c_str()));

  // Closed, the writer's changes are the index every query reads, these two included.
  writer.reset();
  EXPECT_TRUE(a.Find(u"cached", SEARCHTYPE_EXACT));
  EXPECT_EQ(Hits(a), (std::vector<Hit>{{"2", 100}}));
  EXPECT_TRUE(b.Find(u"first", SEARCHTYPE_EXACT));
  EXPECT_EQ(Hits(b).size(), 2u);
  EXPECT_EQ(RunChild("ChildProcess.DISABLED_QueryIndex", folder), 11);
  // the refused writer tries again on its next call; queries kept open don't stop it
  IndexText(second, "3", "second");
}

TEST(Lifecycle, AWriterWritesOnlyWhileNoQueryReads) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "1", "apple");
  }
  const long before = static_cast<long>(std::filesystem::file_size(folder + "zd_loc.dat32"));
  zendex::QueryCore reader(folder, {folder});
  reader.Open();  // holds the files as a query does while it searches
  std::atomic<bool> closed{false};
  std::thread writer([&] {
    auto index = std::make_unique<ZendexIndex>(W(folder).c_str(), W(folder).c_str());
    IndexText(*index, "2", "banana cherry");
    index.reset();  // closing writes the changes
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(closed) << "the writer waits for the query";
  EXPECT_EQ(static_cast<long>(std::filesystem::file_size(folder + "zd_loc.dat32")), before);
  EXPECT_TRUE(reader.Find("apple", SEARCHTYPE_EXACT));  // the search ends and lets go
  writer.join();
  EXPECT_TRUE(closed);
  EXPECT_GT(static_cast<long>(std::filesystem::file_size(folder + "zd_loc.dat32")), before);
  EXPECT_TRUE(reader.Find("banana", SEARCHTYPE_EXACT));
}

TEST(Lifecycle, AQueryWhileTheIndexIsRewrittenFindsNothingAndTheFolderSaysSo) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "1", "melon");
  }
  {
    // emptied: written at once, and kept from readers until it closes
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    index.Clear();
    IndexText(index, "2", "grape");
    EXPECT_TRUE(ZendexIndex::IsLeftUnfinished(W(folder).c_str()));
    zendex::QueryCore query(folder, {folder});
    query.SetWriterWaitMs(50);
    EXPECT_FALSE(query.Find("melon", SEARCHTYPE_EXACT));
    EXPECT_FALSE(query.Find("grape", SEARCHTYPE_EXACT));
  }
  EXPECT_FALSE(ZendexIndex::IsLeftUnfinished(W(folder).c_str()));
  EXPECT_EQ(Search(folder, "melon", SEARCHTYPE_EXACT), std::vector<Hit>{});
  EXPECT_EQ(Search(folder, "grape", SEARCHTYPE_EXACT), (std::vector<Hit>{{"2", 100}}));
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
