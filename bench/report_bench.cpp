// The shipped articles report over 5,000 articles (template script in the report
// engine, every article reached through the object model's server by IDispatch, XML
// turned into HTML by the template's XSL) against the same HTML table written directly
// in C++ from the data manager: the limit.
//
// Run by hand: build with -DKELMIR_BENCH=ON, then
//   KELMIR_ROOT=$(mktemp -d) build/bin/report_bench
// The last line prints the ratio of processor time against the direct writer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/interchange/Report.h"
#include "kelmirshare/interchange/TextEscape.h"
#include "platform/dao/Dao.h"
#include "platform/time/Locale.h"
#include "bench/BenchTiming.h"

namespace {

using namespace QelDataMan;

constexpr int kArticles = 5000;

struct Corpus {
  MManagerEx man;
  long theme = 0;
  std::vector<long> ids;
  Corpus() {
    man.OpenDefaultIfNeeded();
    kel::dao::Database& db = *man.GetDatabase()->GetDatabase();
    db.Execute(u"INSERT INTO Themes (Name, Title, DataDir, Type) VALUES ('Bench', 'Report bench', '.\\', 33)");
    auto rs = db.OpenRecordset(u"SELECT Max(ThemeID) FROM Themes");
    theme = rs->GetValue(0).Long();
    man.Login(theme, false);
    const long kinds[] = {queryTasks, queryEvents, queryContacts, queryComments};
    for (int i = 0; i < kArticles; ++i) {
      MArticleExPtr a = man.GetArticles(kinds[i % 4])->New();
      CString title;
      title.Format(u"Article %d <%s> & more", i, i % 2 ? u"odd" : u"even");
      a->SetTitleUser(title);
      a->Update();
      ids.push_back(a->GetID());
    }
  }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

using kel::bench::CpuNanos;
using kel::bench::Nanos;
using kel::bench::Record;

const char16_t* TypeText(long type) {
  switch (type) {
    case 7: return u"Comment";
    case 12: return u"Event";
    case 13: return u"Contact";
    case 19: return u"Task";
    default: return u"Item";
  }
}

CString DateText(double d) { return d <= 0 ? CString() : CString(kel::FormatOleDate(d, LOCALE_USER_DEFAULT, 0)); }

void BM_ArticlesReport(benchmark::State& state) {
  Corpus& c = TheCorpus();
  VyxReport::CVyxReport report(u"articles.xml");
  if (!report.IsReportOpened()) {
    state.SkipWithError("articles.xml not found in Data/Reports");
    return;
  }
  size_t size = 0;
  const int64_t start = CpuNanos();
  for (auto _ : state) {
    std::vector<long> ids = c.ids;
    report.SetArticleEnum(ids);
    size = report.GenerateReport(c.man, false).GetLength();
    benchmark::DoNotOptimize(size);
  }
  Record(state, "report", CpuNanos() - start);
  state.counters["chars"] = static_cast<double>(size);
}

// The same table from the data manager: each article read by id, its change record's
// dates, the texts escaped, the rows appended.
void BM_DirectHtml(benchmark::State& state) {
  Corpus& c = TheCorpus();
  size_t size = 0;
  const int64_t start = CpuNanos();
  for (auto _ : state) {
    MArticleColPtr all = c.man.GetArticles(queryAll);
    std::u16string html = u"<html><head><meta charset=\"utf-8\"><title>Report bench (Bench)</title></head><body>"
                          u"<h1>Report bench (Bench)</h1><table class=\"list\"><tr><th>Title</th><th>Kind</th>"
                          u"<th>Created</th><th>Changed</th></tr>";
    for (long id : c.ids) {
      MArticleEx a(&c.man);
      if (!all->Read(id, a)) continue;
      MModInfoEx info(&c.man);
      a.GetModifyInfo(info);
      html += u"<tr><td>";
      html += XmlTags::TextToXml(a.GetTitleUser()).View();
      html += u"</td><td>";
      html += TypeText(a.ArtType);
      html += u"</td><td>";
      html += DateText(info.GetDateCreate()).View();
      html += u"</td><td>";
      html += DateText(info.GetDateUpdate()).View();
      html += u"</td></tr>";
    }
    html += u"</table></body></html>";
    size = html.size();
    benchmark::DoNotOptimize(size);
  }
  Record(state, "direct", CpuNanos() - start);
  state.counters["chars"] = static_cast<double>(size);
}

BENCHMARK(BM_DirectHtml)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ArticlesReport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheCorpus();  // built before the first timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double direct = Nanos()["direct"];
  if (direct > 0) std::printf("ratio against the direct writer: articles report %.2f\n", Nanos()["report"] / direct);
  return 0;
}
