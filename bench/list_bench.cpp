// The client's article list on a theme of 10,000 articles made through the data
// manager: the folder list made and filled as the client shows a folder (every row at
// once, then every row completed by the pump message), the same list filled again
// (a refresh), and the search result list of 10,000 hits. Beside them the peer: the
// same folder's articles read through CFolder::GetArticles with no window.
//
// Run by hand: build with -DKELMIR_BENCH=ON, then
//   KELMIR_ROOT=$(mktemp -d) build/bin/list_bench [articles] [runs]
// Each line gives the processor and wall seconds of one run. A second run on the same
// root uses the theme the first one made.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "client/ArticleListWnd.h"
#include "client/ViewFactory.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "kelmirshare/datamanager/Theme.h"
#include "platform/qtui/QtUi.h"
#include "platform/ui/MessageBox.h"

namespace {

using namespace QelDataMan;
// Processor time of the process.
int64_t CpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t WallNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs the job once and prints its processor and wall time.
void Time(const char* what, long rows, const std::function<long()>& job) {
  const int64_t cpu = CpuNanos(), wall = WallNanos();
  const long shown = job();
  std::printf("%-34s %6ld rows  cpu %8.3f s  wall %8.3f s\n", what, shown, (CpuNanos() - cpu) / 1e9,
              (WallNanos() - wall) / 1e9);
  if (shown != rows) std::printf("  (expected %ld rows)\n", rows);
}

// Completes the fill as the pump thread does, one message per row.
void PumpToEnd(HWND list) {
  while (::SendMessageW(list, kMsgListPump, 0, 0) != 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long articles = argc > 1 ? std::atol(argv[1]) : 10000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
  const char* root = std::getenv("KELMIR_ROOT");
  if (!root || !*root) {
    std::fprintf(stderr, "set KELMIR_ROOT to a scratch folder\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string runtime = std::string(root) + "/xdg-runtime";
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  int qtArgc = 1;
  char name[] = "list_bench";
  char* qtArgv[] = {name, nullptr};
  kel::qtui::InitApplication(qtArgc, qtArgv);
  kel::ui::SetMessageBoxService(nullptr);

  long folderId = 0;
  auto man = std::make_unique<MManagerEx>();
  // A theme made by an earlier run on the same root is used again (its ids are kept
  // in list_bench.ids), so that a profile of the lists needs no new theme.
  const std::string idsFile = std::string(root) + "/list_bench.ids";
  long themeId = 0, made = 0;
  if (FILE* f = std::fopen(idsFile.c_str(), "r")) {
    if (std::fscanf(f, "%ld %ld %ld", &themeId, &folderId, &made) != 3 || made != articles) themeId = 0;
    std::fclose(f);
  }
  if (themeId > 0) {
    man->Login(themeId, false);
  } else {
    MThemeExPtr theme = man->GetThemes()->New();
    theme->SetName(u"Bench");
    theme->Update();
    man->Login(theme->GetThemeID(), false);
    MArticleEx folder(man.get());
    man->GetArticles(queryFolders)->New(folder);
    folder.SetTitleUser(u"Everything");
    folder.Update();
    man->GetArticles(queryFolders)->Add(folder);
    folderId = folder.GetID();
    NewItem::CNewItemInit inFolder(std::vector<long>{folderId});
    const int64_t wall = WallNanos();
    for (long i = 0; i < articles; ++i) {
      MArticleEx a(man.get());
      man->GetArticles(i % 3 == 0 ? queryTasks : queryComments)->New(a);
      a.SetTitleUser(CString::FromUtf8("Minutes of meeting " + std::to_string(articles - i)));
      // A third of the texts one short line, a third a long paragraph that wraps, a
      // third five lines.
      std::string text = "the zebra crossing near the office, note " + std::to_string(i);
      if (i % 3 == 1)
        for (int k = 0; k < 12; ++k) text += " and a longer account of what was said about it";
      if (i % 3 == 2) text += "\r\nsecond line\r\nthird line\r\nfourth line\r\nfifth line";
      a.SetTextUser(CString::FromUtf8(text));
      a.Update();
      inFolder.InitItem(a);
      a.BuildSearchIndex();
    }
    static_cast<const MManager&>(*man).GetCurrentTheme()->CloseZDIndexer();
    std::printf("theme of %ld articles made in %.1f s\n", articles, (WallNanos() - wall) / 1e9);
    if (FILE* f = std::fopen(idsFile.c_str(), "w")) {
      std::fprintf(f, "%ld %ld %ld\n", theme->GetThemeID(), folderId, articles);
      std::fclose(f);
    }
  }

  HWND parent = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 900, 700, nullptr, nullptr,
                                nullptr, nullptr);
  for (int run = 0; run < runs; ++run) {
    Time("peer: CFolder::GetArticles", articles, [&] {
      MArticleEx folder;
      man->GetArticles(queryFolders)->Read(folderId, folder);
      auto en = CFolder(&folder).GetArticles(queryAllTypes & ~queryFolders)->GetEnumerator();
      long n = 0;
      while (en->MoveNext()) ++n;
      return n;
    });

    std::unique_ptr<IViewContainerItem> view;
    MBaseListWnd* list = nullptr;
    Time("folder list: show and fill", articles, [&] {
      view = CreateViewItem(parent, 33210, WS_CHILD | WS_VISIBLE, 0, man.get());
      list = dynamic_cast<MBaseListWnd*>(view.get());
      ::SetWindowPos(list->m_hWnd, nullptr, 0, 0, 880, 680, SWP_NOZORDER);
      MPageParms page(33210);
      page[u"FldId"] = folderId;
      view->Open(page);
      PumpToEnd(list->m_hWnd);
      return static_cast<long>(list->GetItemCount());
    });
    Time("folder list: refresh", articles, [&] {
      view->Refresh(nullptr);
      PumpToEnd(list->m_hWnd);
      return static_cast<long>(list->GetItemCount());
    });
    Time("folder list: refresh, pump thread", articles, [&] {
      // As the client fills: the pump thread sends the message for every row while
      // this thread waits for messages and paints.
      view->Refresh(nullptr);
      while (list->IsFilling()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
      }
      return static_cast<long>(list->GetItemCount());
    });
    view.reset();

    Time("search result: show and fill", articles, [&] {
      view = CreateViewItem(parent, 32782, WS_CHILD | WS_VISIBLE, 0, man.get());
      list = dynamic_cast<MBaseListWnd*>(view.get());
      ::SetWindowPos(list->m_hWnd, nullptr, 0, 0, 880, 680, SWP_NOZORDER);
      MPageParms page(32782);
      page[u"text"] = CString(u"zebra");
      view->Open(page);
      PumpToEnd(list->m_hWnd);
      return static_cast<long>(list->GetItemCount());
    });
    view.reset();
  }
  DestroyWindow(parent);
  man->Logout(ltFullClose);
  man.reset();
  kel::qtui::ShutdownApplication();
  return 0;
}
