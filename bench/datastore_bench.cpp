// Inserting and reading 100,000 article-sized rows through the data store's record
// layer (record template, column map, DAO stand-in) against the same work done with
// plain SQLite, on a database file in WAL mode with synchronous=NORMAL, as the
// stand-in opens it, with plain SQLite's statements prepared once and reused:
// - inserts of one row per transaction, and of 1,000 rows per transaction;
// - a read of all rows by one query, and reads of each row by its key in a random
//   order (the same order on both sides).
//
// Run by hand: build with -DKELMIR_BENCH=ON, then
//   KELMIR_ROOT=$(mktemp -d) build/bin/datastore_bench --benchmark_filter=none
// (KELMIR_ROOT keeps the run away from the user's own folders; the filter leaves out
// the runs of one side at a time). The last lines are the figures to go by: the
// medians of rounds that alternate the two sides, and their ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/Binders.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Transaction.h"
#include "bench/BenchTiming.h"

namespace {

namespace fs = std::filesystem;
using namespace QelDataMan;

// Seconds of the timed work of every run of each benchmark, on the clock and of
// processor time; the summary lines take their medians, which one disturbed run on
// a shared machine does not move. (Both sides make the same system calls, so the
// processor time compares the work of each while the clock also counts the disk
// and the machine's other load.)
std::map<std::string, std::vector<double>> g_seconds;
std::map<std::string, std::vector<double>> g_cpuSeconds;

// What each side's read pass added up (keys and title lengths): both read the same
// rows, so the totals must agree.
std::map<std::string, long> g_totals;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Timed {
  explicit Timed(const char* name)
      : name(name), start(std::chrono::steady_clock::now()), cpuStart(kel::bench::CpuNanos()) {}
  ~Timed() {
    g_seconds[name].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    g_cpuSeconds[name].push_back(static_cast<double>(kel::bench::CpuNanos() - cpuStart) / 1e9);
  }
  const char* name;
  std::chrono::steady_clock::time_point start;
  int64_t cpuStart;
};

constexpr int kRows = 100000;
constexpr int kRowsPerTransaction = 1000;  // of the batched inserts

// The keys 1..kRows in a random order, the same every run.
const std::vector<long>& KeysInRandomOrder() {
  static const std::vector<long> keys = [] {
    std::vector<long> k(kRows);
    std::iota(k.begin(), k.end(), 1L);
    std::shuffle(k.begin(), k.end(), std::mt19937(20261216));
    return k;
  }();
  return keys;
}

// A scratch folder for the runs (removed at exit).
std::string Scratch() {
  static std::string folder = [] {
    std::string f = (fs::temp_directory_path() / ("kelmir-ds-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(f);
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("kelmir-ds-bench-" + std::to_string(getpid()))); });
    return f;
  }();
  return folder;
}

// The texts of row i: a title, a reference and a body of some 500 characters.
struct RowText {
  std::u16string title, reference, text;
  explicit RowText(int i) {
    std::string number = std::to_string(i);
    title = u"Minutes of the project meeting number " + std::u16string(number.begin(), number.end());
    reference = u"https://intranet.example/minutes/" + title.substr(38);
    text.assign(500, u'x');
  }
};

// A fresh database file at schema version 9.
std::string NewDatabase(const char* name) {
  static int n = 0;
  std::string path = Scratch() + "/" + name + std::to_string(++n) + ".mdb";
  MManager::CreateKelmirMdb(CString::FromUtf8(path));
  MManager man;
  man.Open(CString::FromUtf8(path));
  return path;
}

// --- The record layer -------------------------------------------------------

void InsertRow(MRecordImpl<MArticleBinderData, 0, 1>& rec, int i) {
  RowText t(i);
  rec.ArtID = 0;
  rec.ArtTheme = 1;
  rec.ArtType = 7;
  rec.ArtTitle = CString(t.title);
  rec.ArtReference = CString(t.reference);
  rec.ArtText = CString(t.text);
  rec.ArtExpires = 45000.5;
  rec.Update(0);
}

void InsertThroughRecords(MManager& man) {
  MRecordImpl<MArticleBinderData, 0, 1> rec(&man);
  for (int i = 0; i < kRows; ++i) InsertRow(rec, i);
}

void InsertBatchedThroughRecords(MManager& man) {
  MRecordImpl<MArticleBinderData, 0, 1> rec(&man);
  for (int first = 0; first < kRows; first += kRowsPerTransaction) {
    MTransaction transaction(&man);
    for (int i = first; i < std::min(kRows, first + kRowsPerTransaction); ++i) InsertRow(rec, i);
    transaction.Commit();
  }
}

// Each row read by its key, as an article is opened: keys and title lengths added up.
long ReadByKeyThroughRecords(MManager& man) {
  MRecordImpl<MArticleBinderData, 0, 1> rec(&man);
  long total = 0;
  for (long key : KeysInRandomOrder()) {
    if (!rec.Read(key)) return 0;
    total += rec.ArtID + rec.ArtTitle.Get().GetLength();
  }
  return total;
}

long ReadThroughRecords(MManager& man) {
  MRecord rec(man.GetDatabase());
  long total = 0;
  MArticleBinderData row;
  if (!rec.ExecQuery(CString(u"SELECT * FROM Article WHERE ArtTheme=1"))) return 0;
  do {
    rec.BindGet(row.GetBindData(), MArticleBinderData::GetBindMap());
    total += row.ArtID + row.ArtTitle.Get().GetLength();
  } while (rec.MoveNext());
  return total;
}

void BM_RecordLayerInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = NewDatabase("records");
    MManager man;
    man.Open(CString::FromUtf8(path));
    state.ResumeTiming();
    Timed t("records insert");
    InsertThroughRecords(man);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RecordLayerRead(benchmark::State& state) {
  std::string path = NewDatabase("records-read");
  MManager man;
  man.Open(CString::FromUtf8(path));
  InsertThroughRecords(man);
  for (auto _ : state) {
    Timed t("records read");
    long total = ReadThroughRecords(man);
    benchmark::DoNotOptimize(total);
    g_totals["records"] = total;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// --- Plain SQLite -----------------------------------------------------------

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// A new file with the Article table as the template declares it, with SQLite's own
// case-insensitive collation in place of the stand-in's Jet collation; or, with fresh
// false, the last such file opened again.
sqlite3* OpenPlain(bool fresh = true) {
  static int n = 0;
  if (fresh) ++n;
  std::string path = Scratch() + "/plain" + std::to_string(n) + ".db";
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db);
  Check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr), db);
  if (!fresh) return db;
  Check(sqlite3_exec(db,
                     "CREATE TABLE Article (ArtID INTEGER PRIMARY KEY AUTOINCREMENT, ArtTheme LONG, ArtType LONG,"
                     " ArtTitle TEXT(255) COLLATE NOCASE, ArtText MEMO COLLATE NOCASE,"
                     " ArtReference TEXT(255) COLLATE NOCASE, ArtMasterLocation LONG, ArtExpires DATETIME,"
                     " ArtHidden LONG, ArtShareState SHORT, ArtShareType SHORT);"
                     "CREATE INDEX ThemeID ON Article (ArtTheme); CREATE INDEX idxArtHidden ON Article (ArtHidden);"
                     "CREATE INDEX idxArtTitle ON Article (ArtTitle); CREATE INDEX idxArtType ON Article (ArtType);",
                     nullptr, nullptr, nullptr),
        db);
  return db;
}

// A single integer a query answers.
long long PlainInteger(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db);
  const long long n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  return n;
}

// The planner's statistics kept as a writing connection of the record layer keeps
// them: checked after 100 rows changed, then after twice as many each time; the table
// is analysed over whole indexes when it has 100 rows and no statistics, or four times
// the rows its statistics were taken at.
struct PlainStatistics {
  long long nextCheck = 100;
  long long analysedAt = -1;
  void AfterCommit(sqlite3* db) {
    const long long changes = sqlite3_total_changes64(db);
    if (changes < nextCheck) return;
    nextCheck = changes * 2;
    const long long due = analysedAt < 0 ? 100 : std::max(analysedAt * 4, 100LL);
    if (PlainInteger(db, "SELECT max(rowid) FROM Article") < due) return;
    const long long rows = PlainInteger(db, "SELECT count(*) FROM Article");
    if (rows < due) return;
    Check(sqlite3_exec(db, "PRAGMA analysis_limit=0; BEGIN IMMEDIATE; ANALYZE Article; COMMIT", nullptr, nullptr,
                       nullptr),
          db);
    analysedAt = rows;
  }
};

// Rows added with one statement prepared once; rowsPerTransaction 1 commits each row
// on its own. With statistics, they are kept after each commit as the record layer
// keeps them.
void InsertPlain(sqlite3* db, int rowsPerTransaction = 1, PlainStatistics* statistics = nullptr) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  Check(sqlite3_prepare_v2(db,
                     "INSERT INTO Article (ArtTheme, ArtType, ArtTitle, ArtText, ArtReference, ArtMasterLocation, "
                     "ArtExpires, ArtHidden, ArtShareState, ArtShareType) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &stmt, nullptr), db);
  Check(sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr), db);
  Check(sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr), db);
  const bool batched = rowsPerTransaction > 1;
  for (int i = 0; i < kRows; ++i) {
    if (batched && i % rowsPerTransaction == 0) {
      Check(sqlite3_step(begin), db);
      sqlite3_reset(begin);
    }
    RowText t(i);
    sqlite3_bind_int(stmt, 1, 1);
    sqlite3_bind_int(stmt, 2, 7);
    sqlite3_bind_text16(stmt, 3, t.title.data(), static_cast<int>(t.title.size() * 2), SQLITE_TRANSIENT);
    sqlite3_bind_text16(stmt, 4, t.text.data(), static_cast<int>(t.text.size() * 2), SQLITE_TRANSIENT);
    sqlite3_bind_text16(stmt, 5, t.reference.data(), static_cast<int>(t.reference.size() * 2), SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 6, 2);
    sqlite3_bind_double(stmt, 7, 45000.5);
    sqlite3_bind_int(stmt, 8, 0);
    sqlite3_bind_int(stmt, 9, 0);
    sqlite3_bind_int(stmt, 10, 0);
    Check(sqlite3_step(stmt), db);
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(sqlite3_last_insert_rowid(db));  // the key read back
    if (batched && (i + 1 == kRows || (i + 1) % rowsPerTransaction == 0)) {
      Check(sqlite3_step(commit), db);
      sqlite3_reset(commit);
      if (statistics) statistics->AfterCommit(db);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_finalize(begin);
  sqlite3_finalize(commit);
}

// The current row copied into a row in memory as the record layer does: numbers,
// texts as UTF-16, a date; the key and the title's length.
long CopyPlainRow(sqlite3_stmt* stmt) {
  long id = sqlite3_column_int(stmt, 0);
  std::u16string title(static_cast<const char16_t*>(sqlite3_column_text16(stmt, 3)),
                       static_cast<size_t>(sqlite3_column_bytes16(stmt, 3)) / 2);
  std::u16string text(static_cast<const char16_t*>(sqlite3_column_text16(stmt, 4)),
                      static_cast<size_t>(sqlite3_column_bytes16(stmt, 4)) / 2);
  std::u16string reference(static_cast<const char16_t*>(sqlite3_column_text16(stmt, 5)),
                           static_cast<size_t>(sqlite3_column_bytes16(stmt, 5)) / 2);
  double expires = sqlite3_column_double(stmt, 7);
  benchmark::DoNotOptimize(expires);
  benchmark::DoNotOptimize(text.size() + reference.size());
  return id + static_cast<long>(title.size());
}

long ReadPlain(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT * FROM Article WHERE ArtTheme=1", -1, &stmt, nullptr), db);
  long total = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) total += CopyPlainRow(stmt);
  sqlite3_finalize(stmt);
  return total;
}

// Each row by its key, with one statement prepared once.
long ReadByKeyPlain(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT * FROM Article WHERE ArtID=?", -1, &stmt, nullptr), db);
  long total = 0;
  for (long key : KeysInRandomOrder()) {
    sqlite3_bind_int64(stmt, 1, key);
    if (sqlite3_step(stmt) != SQLITE_ROW) {
      total = 0;
      break;
    }
    total += CopyPlainRow(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  return total;
}

void BM_PlainSqliteInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenPlain();
    state.ResumeTiming();
    {
      Timed t("plain insert");
      InsertPlain(db);
    }
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_PlainSqliteRead(benchmark::State& state) {
  sqlite3* db = OpenPlain();
  InsertPlain(db);
  for (auto _ : state) {
    Timed t("plain read");
    long total = ReadPlain(db);
    benchmark::DoNotOptimize(total);
    g_totals["plain"] = total;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  sqlite3_close(db);
}

// Processor time of this thread.
int64_t ThreadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The part of it spent in the system (reading and writing the files).
double ThreadSystemSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6;
}

// The two sides in alternating rounds (which side goes first alternates too), so that
// a busy machine slows both alike: the medians of their times by the clock and of
// processor time. Inserts fill a fresh file each round; reads read the files of the
// last insert round. Batched inserts have a third side, plain SQLite that also keeps
// the planner's statistics as the record layer does (the three take turns going
// first).
struct Rounds {
  std::vector<double> wall[3], cpu[3], system[3];  // records, plain, plain keeping statistics
  void Add(int side, double wallSeconds, double cpuSeconds, double systemSeconds) {
    wall[side].push_back(wallSeconds);
    cpu[side].push_back(cpuSeconds);
    system[side].push_back(systemSeconds);
  }
};

template <class F>
void TimeInto(Rounds& r, int side, F&& work) {
  const auto start = std::chrono::steady_clock::now();
  const int64_t cpuStart = ThreadCpuNanos();
  const double systemStart = ThreadSystemSeconds();
  work();
  r.Add(side, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        static_cast<double>(ThreadCpuNanos() - cpuStart) / 1e9, ThreadSystemSeconds() - systemStart);
}

void PrintRounds(const char* what, const Rounds& r) {
  const double wallOurs = Median(r.wall[0]), wallPlain = Median(r.wall[1]);
  const double cpuOurs = Median(r.cpu[0]), cpuPlain = Median(r.cpu[1]);
  std::printf("%s, %zu alternating rounds, medians: records %.4f s (processor %.4f s, of it system %.4f s), plain %.4f s"
              " (processor %.4f s, of it system %.4f s); ratio %.2f, of processor time %.2f\n",
              what, r.wall[0].size(), wallOurs, cpuOurs, Median(r.system[0]), wallPlain, cpuPlain, Median(r.system[1]),
              wallPlain > 0 ? wallOurs / wallPlain : 0, cpuPlain > 0 ? cpuOurs / cpuPlain : 0);
  if (r.wall[2].empty()) return;
  const double wallKept = Median(r.wall[2]), cpuKept = Median(r.cpu[2]);
  std::printf("%s, against plain SQLite keeping the planner's statistics as the record layer does: plain %.4f s"
              " (processor %.4f s); ratio %.2f, of processor time %.2f\n",
              what, wallKept, cpuKept, wallKept > 0 ? wallOurs / wallKept : 0, cpuKept > 0 ? cpuOurs / cpuKept : 0);
}

// The figures to go by; false when the two sides read different rows. Rounds of
// batched inserts and of reads by key number batchRounds and keyRounds.
bool InterleavedRounds(int insertRounds, int readRounds, int batchRounds, int keyRounds) {
  Rounds inserts, batched, reads, byKey;
  std::string recordsPath;
  sqlite3* plain = nullptr;
  // With no insert rounds asked, one untimed round fills the files to read (1,000
  // rows a transaction, which is quicker).
  for (int round = 0; round < std::max(insertRounds, 1); ++round) {
    recordsPath = NewDatabase("records-rounds");
    if (plain) sqlite3_close(plain);
    plain = OpenPlain();
    MManager man;
    man.Open(CString::FromUtf8(recordsPath));
    if (insertRounds < 1) {
      InsertBatchedThroughRecords(man);
      InsertPlain(plain, kRowsPerTransaction);
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if ((k + round) % 2 == 0)
        TimeInto(inserts, 0, [&] { InsertThroughRecords(man); });
      else
        TimeInto(inserts, 1, [&] { InsertPlain(plain); });
    }
  }
  for (int round = 0; round < batchRounds; ++round) {
    const std::string path = NewDatabase("records-batched");
    sqlite3* plainBatched = OpenPlain();
    sqlite3* plainKeeping = OpenPlain();
    PlainStatistics statistics;
    MManager man;
    man.Open(CString::FromUtf8(path));
    for (int k = 0; k < 3; ++k) {
      switch ((k + round) % 3) {
        case 0: TimeInto(batched, 0, [&] { InsertBatchedThroughRecords(man); }); break;
        case 1: TimeInto(batched, 1, [&] { InsertPlain(plainBatched, kRowsPerTransaction); }); break;
        default: TimeInto(batched, 2, [&] { InsertPlain(plainKeeping, kRowsPerTransaction, &statistics); });
      }
    }
    sqlite3_close(plainBatched);
    sqlite3_close(plainKeeping);
  }
  // Both sides read from files opened afresh: closing the last connection checkpoints
  // the log into the database, so both read the same layout (an empty log makes SQLite
  // look at the file's size at every read transaction, on either side).
  sqlite3_close(plain);
  plain = OpenPlain(false);
  MManager man;
  man.Open(CString::FromUtf8(recordsPath));
  long totals[2] = {0, 0}, keyTotals[2] = {0, 0};
  for (int round = 0; round < readRounds; ++round)
    for (int k = 0; k < 2; ++k) {
      if ((k + round) % 2 == 0)
        TimeInto(reads, 0, [&] { totals[0] = ReadThroughRecords(man); });
      else
        TimeInto(reads, 1, [&] { totals[1] = ReadPlain(plain); });
    }
  for (int round = 0; round < keyRounds; ++round)
    for (int k = 0; k < 2; ++k) {
      if ((k + round) % 2 == 0)
        TimeInto(byKey, 0, [&] { keyTotals[0] = ReadByKeyThroughRecords(man); });
      else
        TimeInto(byKey, 1, [&] { keyTotals[1] = ReadByKeyPlain(plain); });
    }
  sqlite3_close(plain);
  if (!inserts.wall[0].empty()) PrintRounds("insert", inserts);
  if (!batched.wall[0].empty()) PrintRounds("insert 1,000 a transaction", batched);
  if (!reads.wall[0].empty()) PrintRounds("read", reads);
  if (!byKey.wall[0].empty()) PrintRounds("read by key", byKey);
  bool same = true;
  for (const long* t : {totals, keyTotals})
    if (t[0] != t[1]) {
      std::fprintf(stderr, "the record layer read other rows than plain SQLite (%ld against %ld)\n", t[0], t[1]);
      same = false;
    }
  return same;
}

}  // namespace

BENCHMARK(BM_RecordLayerInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecordLayerRead)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_PlainSqliteRead)->Unit(benchmark::kMillisecond)->Iterations(15);

// KELMIR_BENCH_ROUNDS=insert,read,batched insert,read by key sets the alternating
// rounds (5,41,5,9 by default; 0,N,0,M times reads only).
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int insertRounds = 5, readRounds = 41, batchRounds = 5, keyRounds = 9;
  if (const char* r = std::getenv("KELMIR_BENCH_ROUNDS"))
    std::sscanf(r, "%d,%d,%d,%d", &insertRounds, &readRounds, &batchRounds, &keyRounds);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Lines with the medians of the runs above and the ratios against plain SQLite: by
  // the clock, then of processor time.
  auto report = [](std::map<std::string, std::vector<double>>& seconds, const char* prefix) {
    if (seconds.empty()) return;
    auto ratio = [&](const char* ours, const char* plain) {
      const double a = Median(seconds[ours]), b = Median(seconds[plain]);
      return b > 0 ? a / b : 0.0;
    };
    std::printf("%smedians (s): records insert %.3f, plain insert %.3f, records read %.4f, plain read %.4f\n", prefix,
                Median(seconds["records insert"]), Median(seconds["plain insert"]), Median(seconds["records read"]),
                Median(seconds["plain read"]));
    std::printf("%sratios against plain SQLite: insert %.2f, read %.2f\n", prefix, ratio("records insert", "plain insert"),
                ratio("records read", "plain read"));
  };
  report(g_seconds, "");
  report(g_cpuSeconds, "processor ");
  if (g_totals.count("records") && g_totals.count("plain") && g_totals["records"] != g_totals["plain"]) {
    std::fprintf(stderr, "the record layer read other rows than plain SQLite (%ld against %ld)\n",
                 g_totals["records"], g_totals["plain"]);
    return 1;
  }
  // The figures to go by: medians of alternating rounds.
  return InterleavedRounds(insertRounds, readRounds, batchRounds, keyRounds) ? 0 : 1;
}
