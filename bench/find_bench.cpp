// A query document with a text term, a folder scope and a date filter over 10,000
// articles, run through the query engine (document to Jet statement, translation,
// record layer, article objects, full-text narrowing) against the same statement run
// directly on SQLite through the same connection (prepare, step, read every column).
//
// Run by hand: build with -DKELMIR_BENCH=ON, then
//   KELMIR_ROOT=$(mktemp -d) build/bin/find_bench
// The last line prints the ratios of processor time against the direct run of the
// same statement (with the text condition for the engine's run with text), as the
// medians of rounds that run the two in turn.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ArticleZD.h"
#include "kelmirshare/datamanager/Binders.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/FindXML.h"
#include "platform/dao/Dao.h"
#include "platform/time/Clock.h"
#include "bench/BenchTiming.h"

namespace {

namespace fs = std::filesystem;
using namespace QelDataMan;

constexpr int kArticles = 10000;
constexpr int64_t kDay = 86400LL * 1000000;
constexpr int64_t kNow = 1204711200LL * 1000000;  // 2008-03-05 10:00 UTC

std::string Scratch() {
  static std::string folder = [] {
    std::string f = (fs::temp_directory_path() / ("kelmir-find-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(f);
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("kelmir-find-bench-" + std::to_string(getpid()))); });
    return f;
  }();
  return folder;
}

long AddRole(MManager* man, long theme, const CString& name, bool mine, long parent) {
  MRoleBinder row;
  row.SetTheme(theme);
  row.SetName(name);
  row.SetYours(mine);
  row.SetPersonal(mine ? rlpPersonal : rlpEmpty);
  row.SetParent(parent);
  MRecordImpl<MRoleBinder, 0, 1> rec(man);
  return rec.Update(0, &row);
}

// One theme of 10,000 articles made through the data manager: four folders, one of
// them holding every fourth article; creation dates spread over 100 days; every
// fifth article's text holds "zebra" (indexed by the search library).
struct Corpus {
  MManager man;
  long theme = 0;
  long folder = 0;

  Corpus() {
    const std::string path = Scratch() + "/find.mdb";
    MManager::CreateKelmirMdb(CString::FromUtf8(path));
    man.Open(CString::FromUtf8(path).GetString());
    const std::string data = Scratch() + "/theme";
    fs::create_directories(data + "/System");
    MTheme row(&man);
    row.SetName(u"Bench");
    row.SetType(stGlobal);
    row.SetDataDir(CString::FromUtf8(data));
    row.Update();
    theme = row.GetThemeID();
    const long team = AddRole(&man, theme, u"Team", false, 0);
    const long me = AddRole(&man, theme, u"Me", true, team);
    MGroupRoleBinder member;
    member.Group = static_cast<LONG>(team);
    member.Member = static_cast<LONG>(me);
    MRecordImpl<MGroupRoleBinder, 0, 1> rec(&man);
    rec.Update(0, &member);
    man.Login(theme, false);

    long folders[4];
    for (long& f : folders) {
      MArticleEx a(&man);
      a.ArtType = artFolder;
      a.SetTitleUser(u"Folder");
      a.Update2(autNoAutoSharing);
      f = a.ArtID;
    }
    folder = folders[0];
    for (int i = 0; i < kArticles; ++i) {
      kel::ScopedFixedClock clock(kNow - (i % 100) * kDay);
      MArticleEx a(&man);
      a.ArtType = i % 3 == 0 ? artTask : artComment;
      a.SetTitleUser(CString::FromUtf8("Minutes of meeting " + std::to_string(i)));
      a.SetTextUser(i % 5 == 0 ? CString(u"the zebra crossing near the office") : CString(u"plain words of a note"));
      a.Update2(autNoAutoSharing);
      MArticleBase::CreateRelation(&man, folders[i % 4], a.ArtID, 1, CString());
      a.BuildSearchIndex();
    }
    man.GetCurrentTheme()->CloseZDIndexer();
  }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

CString Document(bool withText) {
  CString doc(u"<KelmirFind><Articles>");
  if (withText) doc += u"<Text>zebra</Text>";
  doc += CString(u"<LinkFolderID>") + CString::FromUtf8(std::to_string(TheCorpus().folder)) + u"</LinkFolderID>";
  doc += u"<Created><AdaptDateRange><From>-30</From><Till>0</Till></AdaptDateRange></Created>";
  doc += u"</Articles></KelmirFind>";
  return doc;
}

using kel::bench::CpuNanos;
using kel::bench::Nanos;
using kel::bench::Record;

// One run of the engine on the document; the number of articles it found.
size_t EngineOnce(const CString& doc) {
  Corpus& c = TheCorpus();
  MArticleEnum found(&c.man);
  CFindXML(&c.man, &found, c.theme).Find(doc);
  return found.GetItems().size();
}

void RunEngine(benchmark::State& state, bool withText, const char* name) {
  kel::ScopedFixedClock clock(kNow);
  const CString doc = Document(withText);
  size_t rows = 0;
  const int64_t start = CpuNanos();
  for (auto _ : state) {
    rows = EngineOnce(doc);
    benchmark::DoNotOptimize(rows);
  }
  Record(state, name, CpuNanos() - start);
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_EngineTextFolderDate(benchmark::State& state) { RunEngine(state, true, "engine+text"); }
void BM_EngineFolderDate(benchmark::State& state) { RunEngine(state, false, "engine"); }

// The engine's statement for the document (with the text condition: the articles
// the search library found, as the engine puts them into it), translated once.
std::u16string DirectStatement(bool withText) {
  Corpus& c = TheCorpus();
  kel::ScopedFixedClock clock(kNow);
  CFindXML statement(&c.man, c.theme);
  statement.NotExecQuery();
  statement.Find(Document(withText));
  CString jet = statement.GetResultSQL();
  if (withText) {
    // The condition the engine adds from the search library's hits.
    std::vector<long> hits;
    MArticleEnumZD(c.man.GetCurrentTheme(), u"zebra", static_cast<VyxFindType>(0)).GetHitIDs(hits);
    std::sort(hits.begin(), hits.end());
    CString ids;
    for (long id : hits) ids += (ids.IsEmpty() ? CString() : CString(u", ")) + CString::FromUtf8(std::to_string(id));
    jet += CString(u" AND Article.ArtHidden=0 AND Article.ArtID IN (") + ids + u")";
  }
  return c.man.GetDatabase()->GetDatabase()->Translate(jet);
}

// The statement run directly on the same connection, every column of every row
// read; the number of rows, or -1 when it cannot be prepared.
long DirectOnce(const std::u16string& sql) {
  sqlite3* handle = TheCorpus().man.GetDatabase()->GetDatabase()->Handle();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare16_v2(handle, sql.data(), static_cast<int>(sql.size() * 2), &st, nullptr) != SQLITE_OK) return -1;
  long rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st, i)); break;
        case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, i)); break;
        case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text16(st, i)); break;
        case SQLITE_BLOB: benchmark::DoNotOptimize(sqlite3_column_blob(st, i)); break;
        default: break;
      }
    }
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

void RunDirect(benchmark::State& state, bool withText, const char* name) {
  const std::u16string sql = DirectStatement(withText);
  long rows = 0;
  const int64_t start = CpuNanos();
  for (auto _ : state) {
    rows = DirectOnce(sql);
    if (rows < 0) {
      state.SkipWithError(sqlite3_errmsg(TheCorpus().man.GetDatabase()->GetDatabase()->Handle()));
      return;
    }
  }
  Record(state, name, CpuNanos() - start);
  state.counters["rows"] = static_cast<double>(rows);
}

// Processor time of this thread.
int64_t ThreadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The engine against the direct statement in alternating rounds (one run of each
// per round), so that a busy machine slows both alike: the ratio of the medians of
// their processor times. Zero when the two found different numbers of rows.
double InterleavedRatio(bool withText, int rounds) {
  const std::u16string sql = DirectStatement(withText);
  kel::ScopedFixedClock clock(kNow);
  const CString doc = Document(withText);
  std::vector<double> engine, direct;
  for (int round = 0; round < rounds; ++round) {
    int64_t start = ThreadCpuNanos();
    const long directRows = DirectOnce(sql);
    direct.push_back(static_cast<double>(ThreadCpuNanos() - start));
    start = ThreadCpuNanos();
    const size_t engineRows = EngineOnce(doc);
    engine.push_back(static_cast<double>(ThreadCpuNanos() - start));
    if (directRows < 0 || static_cast<size_t>(directRows) != engineRows) return 0;
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return median(engine) / median(direct);
}

void BM_DirectSqlite(benchmark::State& state) { RunDirect(state, false, "direct"); }
void BM_DirectSqliteText(benchmark::State& state) { RunDirect(state, true, "direct+text"); }

BENCHMARK(BM_DirectSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSqliteText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFolderDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineTextFolderDate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheCorpus();  // built before the first timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double direct = Nanos()["direct"], directText = Nanos()["direct+text"];
  if (direct > 0 && directText > 0)
    std::printf("means of the runs above against direct SQLite: engine %.2f, engine with text %.2f\n",
                Nanos()["engine"] / direct, Nanos()["engine+text"] / directText);
  // The figures to go by: medians of alternating rounds.
  const double engine = InterleavedRatio(false, 101), engineText = InterleavedRatio(true, 101);
  if (engine == 0 || engineText == 0) {
    std::fprintf(stderr, "the engine found other rows than the direct statement\n");
    return 1;
  }
  std::printf("ratios against direct SQLite: engine %.2f, engine with text %.2f\n", engine, engineText);
  return 0;
}
