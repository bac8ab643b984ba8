// Several writers of one row: a record writes back only the columns it changed
// since it was read, and a column another writer changed meanwhile is refused with
// the engine's error 3197 (inside QelErrDataMan 12005) instead of being lost.
// Two data managers in this process, and two real processes for a few seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Theme.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

using ThemeRow = MRecordImpl<MThemeBinder, 0, 1>;

constexpr HRESULT kRecordDataChanged = static_cast<HRESULT>(0x800A0C7D);  // 3197

// The HRESULT of the engine's error inside the QelErrDataMan that f raised (0 for none).
template <typename F>
HRESULT EngineErrorOf(F&& f, long* code = nullptr) {
  try {
    f();
  } catch (const KelmirShare::QelErrDataMan& e) {
    if (code) *code = e.GetCode();
    return e.GetComErr().Error();
  }
  return 0;
}

std::unique_ptr<MManager> OpenOn(const std::string& path) {
  auto man = std::make_unique<MManager>();
  man->Open(CString::FromUtf8(path));
  return man;
}

TEST(RecordConflict, EachWriterKeepsItsOwnColumnsAndASharedColumnIsRefusedNotLost) {
  Manager a = OpenManager();
  const long theme = AddThemeRow(a.Dao(), u"Team");
  auto b = OpenOn(a.path);
  ThemeRow mine(a.get()), theirs(b.get());
  ASSERT_TRUE(mine.Read(theme));
  ASSERT_TRUE(theirs.Read(theme));

  // Different columns: both changes stay.
  theirs.Title = u"their title";
  theirs.Update(0);
  mine.Icon = u"my icon";
  mine.Update(0);
  ThemeRow check(a.get(), theme);
  EXPECT_EQ(check.Title, CString(u"their title"));
  EXPECT_EQ(check.Icon, CString(u"my icon"));

  // The same column: the later writer is refused and the earlier value stays.
  mine.Title = u"my title";
  long code = 0;
  EXPECT_EQ(EngineErrorOf([&] { mine.Update(0); }, &code), kRecordDataChanged);
  EXPECT_EQ(code, 12005);
  ASSERT_TRUE(check.Read(theme));
  EXPECT_EQ(check.Title, CString(u"their title"));
  EXPECT_EQ(check.Icon, CString(u"my icon"));

  // Read again, the change goes through.
  ASSERT_TRUE(mine.Read(theme));
  mine.Title = u"my title";
  mine.Flags = 5;
  mine.Update(0);
  ASSERT_TRUE(check.Read(theme));
  EXPECT_EQ(check.Title, CString(u"my title"));
  EXPECT_EQ(check.Flags, 5);

  // A copy of a row writes back as its source would.
  ThemeRow copy(mine);
  copy.DataDir = u".\\copy";
  copy.Update(0);
  ASSERT_TRUE(check.Read(theme));
  EXPECT_EQ(check.Flags, 5);
  EXPECT_EQ(check.DataDir, CString(u".\\copy"));
}

// Started as a child process by TwoProcessesLoseNoCommittedValue: increments one
// Long column of a theme row, read again before each change, for a while.
TEST(RecordConflict, ChildWriter) {
  const char* path = std::getenv("KEL_DM_CHILD_DB");
  const char* column = std::getenv("KEL_DM_CHILD_COLUMN");
  const char* out = std::getenv("KEL_DM_CHILD_OUT");
  if (!path || !column || !out) GTEST_SKIP() << "runs as a child of TwoProcessesLoseNoCommittedValue";
  const bool flags = std::string(column) == "Flags";
  auto man = OpenOn(path);
  ThemeRow row(man.get());
  // Both writers start writing together (a slow start, as under a sanitizer, must not
  // let one finish before the other begins): each says it is ready and waits for the
  // other, at most 60 s.
  std::ofstream(std::string(out) + ".ready") << 1;
  std::string peer = out;  // the outputs are named 0 and 1
  peer.back() = peer.back() == '0' ? '1' : '0';
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(peer + ".ready") && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  long done = 0, conflicts = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(row.Read(1));
    LONG& value = flags ? row.Flags : row.Dirty;
    ++value;
    // The time a user takes to change the record.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    long code = 0;
    const HRESULT hr = EngineErrorOf([&] { row.Update(0); }, &code);
    if (hr == 0) {
      ++done;
    } else {
      ASSERT_EQ(hr, kRecordDataChanged);
      ASSERT_EQ(code, 12005);
      ++conflicts;
    }
  }
  std::ofstream(out) << done << ' ' << conflicts << '\n';
}

struct ChildCounts {
  long done = 0, conflicts = 0;
};

// Runs two child writers at once on the file, on those columns.
std::vector<ChildCounts> RunTwoWriters(const std::string& path, const char* column1, const char* column2) {
  const std::string folder = NewTempDir("writers");
  std::string cmd;
  const char* columns[] = {column1, column2};
  for (int i = 0; i < 2; ++i)
    cmd += "KEL_DM_CHILD_DB='" + path + "' KEL_DM_CHILD_COLUMN=" + columns[i] + " KEL_DM_CHILD_OUT='" + folder +
           "/" + std::to_string(i) + "' '" + SelfPath() +
           "' --gtest_filter=RecordConflict.ChildWriter > /dev/null 2>&1 & pid" + std::to_string(i) + "=$!; ";
  cmd += "wait $pid0; a=$?; wait $pid1; b=$?; exit $((a + b))";
  EXPECT_EQ(RunCommand(cmd), 0);
  std::vector<ChildCounts> counts(2);
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(folder + "/" + std::to_string(i));
    in >> counts[i].done >> counts[i].conflicts;
  }
  return counts;
}

TEST(RecordConflict, TwoProcessesLoseNoCommittedValue) {
  Manager m = OpenManager();
  ASSERT_EQ(AddThemeRow(m.Dao(), u"Team"), 1);
  auto value = [&](const char* column) {
    return QueryValue(m.Dao(), CString(u"SELECT ") + CString(column) + u" FROM Themes WHERE ThemeID=1").Long();
  };

  // Different columns: every increment of each stays, none is refused.
  auto apart = RunTwoWriters(m.path, "Flags", "Dirty");
  EXPECT_GT(apart[0].done, 0);
  EXPECT_GT(apart[1].done, 0);
  EXPECT_EQ(value("Flags"), apart[0].done);
  EXPECT_EQ(value("Dirty"), apart[1].done);
  EXPECT_EQ(apart[0].conflicts + apart[1].conflicts, 0);

  // The same column: every committed increment counts, the others were refused.
  m.Dao().Execute(u"UPDATE Themes SET Flags = 0 WHERE ThemeID = 1");
  auto shared = RunTwoWriters(m.path, "Flags", "Flags");
  EXPECT_EQ(value("Flags"), shared[0].done + shared[1].done);
  EXPECT_GT(shared[0].conflicts + shared[1].conflicts, 0);
}

}  // namespace
}  // namespace kel::test
