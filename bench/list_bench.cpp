// The client's article list on a theme of 10,000 articles made through the data
// manager: the folder list made and filled as the client shows a folder (every row at
// once, then every row completed by the pump message), the same list filled again
// (a refresh), and the search list of the 2,000 articles (a fifth) that hold a word.
// Beside them the peers: the same folder's articles read through CFolder::GetArticles
// with no window, a program written directly on SQLite and Qt that shows them in a
// QTreeWidget, and the same program finding the word's articles with SQL LIKE.
//
// The line to compare is "folder list: show, pump thread" against "peer: SQLite +
// QTreeWidget", and "search list: show, pump thread" against "peer: SQL LIKE +
// QTreeWidget": each from nothing to a window whose every row is complete and painted.
// The peer reads what the list shows of a row (type, title, text, sharing state,
// unread mark) in one query, sorted by title as the list is, and puts the text's
// first line in a column of its own; the list wraps the text under the title.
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

#include <sqlite3.h>

#include <QApplication>
#include <QTreeWidget>

#include "bench/BenchTheme.h"
#include "bench/PlainListPeer.h"
#include "client/ArticleListWnd.h"
#include "client/ViewFactory.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/File.h"
#include "platform/paths/PathText.h"
#include "platform/qtui/Presenter.h"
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

// Runs the job once and prints its processor and wall time; answers the wall time.
double Time(const char* what, long rows, const std::function<long()>& job) {
  const int64_t cpu = CpuNanos(), wall = WallNanos();
  const long shown = job();
  const double seconds = (WallNanos() - wall) / 1e9;
  std::printf("%-34s %6ld rows  cpu %8.3f s  wall %8.3f s\n", what, shown, (CpuNanos() - cpu) / 1e9, seconds);
  if (shown != rows) std::printf("  (expected %ld rows)\n", rows);
  return seconds;
}

// A peer: the database opened, the query of the text prepared and its parameters
// bound, and the rows it answers shown in a QTreeWidget; the number of rows shown, -1
// when the query fails.
long ShowWithSQLiteAndQTreeWidget(const std::string& database, const std::string& sql,
                                  const std::function<void(sqlite3_stmt*)>& bind) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
  sqlite3_stmt* st = kel::bench::PeerStatement(db, std::string("SELECT ") + kel::bench::kPeerColumns + sql);
  if (!st) {
    sqlite3_close(db);
    return -1;
  }
  bind(st);
  std::unique_ptr<QTreeWidget> tree(kel::bench::PeerTreeOf(db, st));
  sqlite3_close(db);
  if (!tree) return -1;
  tree->resize(880, 680);
  tree->show();
  tree->repaint();
  QApplication::processEvents();
  return tree->topLevelItemCount();
}

// The folder's peer: the folder's articles, sorted by title as the list is.
long ShowFolderWithSQLiteAndQTreeWidget(const std::string& database, long folderId) {
  return ShowWithSQLiteAndQTreeWidget(
      database,
      std::string(" FROM Relation r JOIN Article a ON a.ArtID = r.ArtID2 ") + kel::bench::kPeerUnreadJoin +
          " WHERE r.ArtID1 = ? AND r.RelType IN (1, 2) ORDER BY a.ArtTitle COLLATE NOCASE",
      [folderId](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, folderId); });
}

// The search's peer: the articles whose title or text holds the word, found with SQL
// LIKE.
long ShowLikeWithSQLiteAndQTreeWidget(const std::string& database, const char* word) {
  const std::string pattern = std::string("%") + word + "%";
  return ShowWithSQLiteAndQTreeWidget(
      database,
      std::string(" FROM Article a ") + kel::bench::kPeerUnreadJoin +
          " WHERE a.ArtHidden = 0 AND (a.ArtTitle LIKE ?1 OR a.ArtText LIKE ?1)",
      [&pattern](sqlite3_stmt* st) { sqlite3_bind_text(st, 1, pattern.c_str(), -1, SQLITE_TRANSIENT); });
}

// Completes the fill as the pump thread does, one message per row.
void PumpToEnd(HWND list) {
  while (::SendMessageW(list, kMsgListPump, 0, 0) != 0) {
  }
}

// Dispatches messages, as the client's loop does, until the pump thread has
// completed the list.
void WaitForThePump(const MBaseListWnd& list) {
  while (list.IsFilling()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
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

  auto man = std::make_unique<MManagerEx>();
  const long folderId =
      kel::bench::OpenOrMakeBenchTheme(*man, std::string(root) + "/list_bench.ids", articles, 1).folders.front();
  const std::string database = kel::ToPosixPath(MakeMyKelmirPath(u"Kelmir.mdb"));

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

    const double peer =
        Time("peer: SQLite + QTreeWidget", articles,
             [&] { return ShowFolderWithSQLiteAndQTreeWidget(database, folderId); });
    std::unique_ptr<IViewContainerItem> view;
    MBaseListWnd* list = nullptr;
    // The folder's list made and opened as the client shows a folder: every row at once.
    auto showFolder = [&] {
      view = CreateViewItem(parent, 33210, WS_CHILD | WS_VISIBLE, 0, man.get());
      list = dynamic_cast<MBaseListWnd*>(view.get());
      ::SetWindowPos(list->m_hWnd, nullptr, 0, 0, 880, 680, SWP_NOZORDER);
      MPageParms page(33210);
      page[u"FldId"] = folderId;
      view->Open(page);
    };
    double atOnce = 0, pumped = 0;
    const double shown = Time("folder list: show, pump thread", articles, [&] {
      // Then the pump thread sends the message for the rest while this thread waits
      // for messages and paints.
      const int64_t start = WallNanos();
      showFolder();
      const int64_t opened = WallNanos();
      WaitForThePump(*list);
      const int64_t completed = WallNanos();
      if (QWidget* widget = kel::qtui::WidgetOf(parent)) widget->repaint();
      atOnce = (opened - start) / 1e9;
      pumped = (completed - opened) / 1e9;
      return static_cast<long>(list->GetItemCount());
    });
    std::printf("  folder shown: %.2fx the SQLite + QTreeWidget peer (rows at once %.3f s, completed by the pump %.3f s)\n",
                shown / peer, atOnce, pumped);
    view.reset();

    Time("folder list: show and fill", articles, [&] {
      showFolder();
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
      WaitForThePump(*list);
      return static_cast<long>(list->GetItemCount());
    });
    view.reset();

    // The search: the hits of a word a fifth of the articles hold, shown as the
    // client shows a search (every row at once, then completed by the pump thread),
    // beside the SQL LIKE peer.
    const long hits = articles / 5;
    const double likePeer = Time("peer: SQL LIKE + QTreeWidget", hits, [&] {
      return ShowLikeWithSQLiteAndQTreeWidget(database, kel::bench::kSearchWord);
    });
    const double searched = Time("search list: show, pump thread", hits, [&] {
      view = CreateViewItem(parent, 32782, WS_CHILD | WS_VISIBLE, 0, man.get());
      list = dynamic_cast<MBaseListWnd*>(view.get());
      ::SetWindowPos(list->m_hWnd, nullptr, 0, 0, 880, 680, SWP_NOZORDER);
      MPageParms page(32782);
      page[u"text"] = CString::FromUtf8(kel::bench::kSearchWord);
      view->Open(page);
      WaitForThePump(*list);
      if (QWidget* widget = kel::qtui::WidgetOf(parent)) widget->repaint();
      return static_cast<long>(list->GetItemCount());
    });
    std::printf("  search shown: %.2fx the SQL LIKE + QTreeWidget peer\n", searched / likePeer);
    view.reset();
  }
  DestroyWindow(parent);
  man->Logout(ltFullClose);
  man.reset();
  kel::qtui::ShutdownApplication();
  return 0;
}
