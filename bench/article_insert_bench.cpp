// The cost of creating one article (row, values, change record) as the table
// grows: creates articles in a theme from 1 to 50,000 and prints the mean time
// per article over the last 500 before each mark. The cost should stay flat: the
// last line gives the ratio of the last mark's time to the first's.
//
// Run by hand: build with -DKELMIR_BENCH=ON, then
//   KELMIR_ROOT=$(mktemp -d) build-bench/bin/article_insert_bench [count]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"

namespace {

namespace fs = std::filesystem;
using namespace QelDataMan;

long AddRole(MManager& man, long theme, const CString& name, bool mine, long parent) {
  MRoleBinder row;
  row.SetTheme(theme);
  row.SetName(name);
  row.SetYours(mine);
  row.SetPersonal(mine ? rlpPersonal : rlpEmpty);
  row.SetParent(parent);
  MRecordImpl<MRoleBinder, 0, 1> rec(&man);
  return rec.Update(0, &row);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 50000;
  const fs::path folder = fs::temp_directory_path() / ("kelmir-insert-bench-" + std::to_string(getpid()));
  fs::create_directories(folder / "theme" / "System");
  const std::string path = (folder / "Kelmir.mdb").string();
  MManager::CreateKelmirMdb(CString::FromUtf8(path));
  double firstMs = 0, lastMs = 0;  // the time of the first and of the last mark
  {
    MManager man;
    man.Open(CString::FromUtf8(path));
    MTheme theme(&man);
    theme.SetName(u"Work");
    theme.SetType(stGlobal);
    theme.SetDataDir(CString::FromUtf8((folder / "theme").string()));
    theme.Update();
    const long id = theme.GetThemeID();
    const long team = AddRole(man, id, u"Team", false, 0);
    AddRole(man, id, u"Me", true, team);
    man.Login(id, false);

    const long marks[] = {1000, 2000, 5000, 10000, 20000, 30000, 40000, 50000};
    constexpr long kWindow = 500;
    std::printf("%10s %16s\n", "articles", "ms per article");
    auto windowStart = std::chrono::steady_clock::now();
    size_t next = 0;
    for (long i = 1; i <= count; ++i) {
      if (next < std::size(marks) && i == marks[next] - kWindow + 1) windowStart = std::chrono::steady_clock::now();
      MArticleEx a(&man);
      a.ArtType = artTask;
      a.SetTitleUser(CString(u"Task ") + CString::FromUtf8(std::to_string(i)));
      a.SetTextUser(u"Some text of the task.");
      a.PutValue(propUnread, 1L);
      a.Update2(autNoAutoSharing);
      if (next < std::size(marks) && i == marks[next]) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - windowStart).count();
        std::printf("%10ld %16.3f\n", i, ms / kWindow);
        if (next == 0) firstMs = ms;
        lastMs = ms;
        std::fflush(stdout);
        ++next;
      }
    }
  }
  fs::remove_all(folder);
  // One last line with the ratio, for scripts.
  std::printf("ratio of the last mark to the first: %.2f\n", firstMs > 0 ? lastMs / firstMs : 0.0);
  return 0;
}
