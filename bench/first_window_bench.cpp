// The client's first window on a large theme: how long a start of the client takes
// until its frame is first painted and until its list is complete (every row completed
// by the pump), and the process's memory at both, beside the same for a plain SQLite +
// Qt program showing the same rows, and for an empty window of a plain Qt program (the
// floor every Qt program pays; empty_window_peer, beside this program).
//
// Run by hand: build with -DKELMIR_BENCH=ON, then
//   KELMIR_ROOT=$(mktemp -d) build/bin/first_window_bench [articles] [runs] [folders]
// The first run on a root makes the theme (articles filed in turn into the folders;
// 50,000 in 50 folders by default); later runs on the same root use it again. Each
// start is a process of its own on the offscreen window platform; the time runs from
// the start of that process until the first paint of its window has ended, and for the
// client also until its list is complete (with the process's processor time until
// then), the memory is its resident set then (and its peak). The peers show every row
// complete at their first paint. The background manager runs
// meanwhile, as in a user's session (the client asks it and waits for its answers):
// started first, hidden, and ended after the runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sqlite3.h>

#include <QApplication>
#include <QEvent>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchTheme.h"
#include "bench/FirstPaint.h"
#include "bench/PlainListPeer.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/MainView.h"
#include "client/ThemeTopView.h"
#include "kelmirshare/controls/lists/BaseListWnd.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/paths/PathText.h"
#include "platform/qtui/QtUi.h"
#include "platform/shell/ShellRun.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/CommCtrl.h"
#include "platform/win/Message.h"

namespace {

void Environment(const char* root) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string runtime = std::string(root) + "/xdg-runtime";
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// Starts of the background manager fail at once: the one the benchmark started runs.
class NoManager : public kel::shell::Launcher {
 public:
  bool StartProcess(const std::string&, const std::vector<std::string>&, const kel::shell::StartOptions&,
                    kel::shell::StartedProcess*) override {
    return false;
  }
};

// Starts programs as the default launcher does and remembers the last one's id.
class RememberingLauncher : public kel::shell::Launcher {
 public:
  bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                    const kel::shell::StartOptions& options, kel::shell::StartedProcess* started) override {
    const bool ok = Launcher::StartProcess(program, args, options, started);
    if (ok && started) pid = static_cast<pid_t>(started->pid);
    return ok;
  }
  pid_t pid = 0;
};

// The first day of the last `days` days (today the last of them) at 00:00 local time,
// as the database keeps dates: days since 1899-12-30.
double FirstDayOfLast(int days) {
  const time_t now = time(nullptr);
  tm day{};
  localtime_r(&now, &day);
  day.tm_mday -= days - 1;
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  const time_t midnight = mktime(&day);
  tm local{};
  localtime_r(&midnight, &local);
  // The local calendar date's own day number, whatever the zone's offset.
  const time_t asUtc = timegm(&local);
  return static_cast<double>(asUtc / 86400) + 25569.0;
}

int RunPeer(int argc, char** argv, const char* database) {
  const auto start = std::chrono::steady_clock::now();
  QApplication app(argc, argv);
  std::string shown;
  kel::bench::FirstPaint first([&] {
    kel::bench::Report("painted", start, shown);
    app.quit();
  });
  app.installEventFilter(&first);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::printf("peer: cannot open %s\n", database);
    return 1;
  }
  QSplitter window;
  auto* folders = new QTreeWidget(&window);
  folders->setHeaderHidden(true);
  folders->setUniformRowHeights(true);
  sqlite3_stmt* st =
      kel::bench::PeerStatement(db, "SELECT ArtID, ArtTitle FROM Article WHERE ArtType = 11 ORDER BY ArtTitle COLLATE NOCASE");
  if (!st) return 1;
  QList<QTreeWidgetItem*> items;
  while (sqlite3_step(st) == SQLITE_ROW) {
    auto* item = new QTreeWidgetItem;
    item->setData(0, Qt::UserRole, static_cast<qlonglong>(sqlite3_column_int64(st, 0)));
    item->setText(0, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
    items.append(item);
  }
  sqlite3_finalize(st);
  folders->addTopLevelItems(items);
  // The articles (and documents, by their file's date too) changed since the first
  // day of the last week, as the client's list of changes asks, newest first.
  st = kel::bench::PeerStatement(
      db, std::string("SELECT ") + kel::bench::kPeerColumns + " FROM Article a JOIN ModInfo m ON a.ArtID = m.ModEntID " +
              kel::bench::kPeerUnreadJoin +
              " WHERE m.ModType = 1 AND ((a.ArtType = 2 AND m.ModEntType = 14) OR (a.ArtType <> 2 AND m.ModEntType = 1))"
              " AND (m.ModUpdate >= ?1 OR (a.ArtType = 2 AND (SELECT DocDate FROM DocInfo d WHERE d.ArtID = a.ArtID) >= ?1))"
              " AND a.ArtHidden NOT IN (1, 2, 3, 4, 5, 7) ORDER BY m.ModUpdate DESC");
  if (!st) return 1;
  sqlite3_bind_double(st, 1, FirstDayOfLast(8));
  QTreeWidget* list = kel::bench::PeerTreeOf(db, st, &window);
  sqlite3_close(db);
  if (!list) return 1;
  shown = " folders " + std::to_string(folders->topLevelItemCount()) + " rows " +
          std::to_string(list->topLevelItemCount());
  window.setStretchFactor(1, 3);
  window.resize(1000, 700);
  window.show();
  return app.exec();
}

// The most rows a list (list box or list view) below the window holds (any top-level
// window's, with nullptr): what the client's first window shows in its list.
long MostListRows(HWND parent) {
  long most = 0;
  for (HWND w = ::GetTopWindow(parent); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
    WCHAR name[64] = {};
    ::GetClassNameW(w, name, 64);
    const std::u16string_view kind(name);
    // List boxes come superclassed and under classes of their own ("ATL:ListBox").
    const bool listBox = kind.size() >= 7 && kind.substr(kind.size() - 7) == u"ListBox";
    if (listBox || kind == WC_LISTVIEWW)
      most = std::max(most, static_cast<long>(::SendMessageW(w, listBox ? LB_GETCOUNT : LVM_GETITEMCOUNT, 0, 0)));
    most = std::max(most, MostListRows(w));
  }
  return most;
}

// Whether a list the client's main view shows is still being completed by its pump:
// the page's own list, or those of the theme top page's windows.
bool AnyListFilling() {
  CMainFrame* frame = Kelmir::GetMainFrame();
  IViewContainerItem* page = frame ? frame->GetMainView().GetCurrentViewPage() : nullptr;
  if (const auto* list = dynamic_cast<const MBaseListWnd*>(page)) return list->IsFilling();
  if (auto* top = dynamic_cast<CThemeTopView*>(page))
    for (const auto& window : top->GetCanvas().Windows())
      if (const auto* list = dynamic_cast<const MBaseListWnd*>(window->GetInnerView()); list && list->IsFilling())
        return true;
  return false;
}

int RunClient(int argc, char** argv, long themeId) {
  const auto start = std::chrono::steady_clock::now();
  NoManager launcher;
  kel::shell::SetLauncher(&launcher);
  kel::qtui::InitApplication(argc, argv);
  kel::ui::SetMessageBoxService(nullptr);
  // Once painted, the figures again when the list's pump has completed every row (at
  // once without a list or a fill).
  QTimer completed;
  completed.setInterval(2);
  QObject::connect(&completed, &QTimer::timeout, [&] {
    if (AnyListFilling()) return;
    completed.stop();
    kel::bench::Report("completed", start, " rows " + std::to_string(MostListRows(nullptr)));
    ::PostQuitMessage(0);
  });
  kel::bench::FirstPaint first([&] {
    kel::bench::Report("painted", start, " rows " + std::to_string(MostListRows(nullptr)));
    completed.start();
  });
  qApp->installEventFilter(&first);
  const int code = Kelmir::KelmirWinMain(CString::FromUtf8(std::to_string(themeId)), SW_SHOWNORMAL);
  kel::qtui::ShutdownApplication();
  kel::shell::SetLauncher(nullptr);
  return code;
}

int MakeTheme(int argc, char** argv, const std::string& idsFile, long articles, long folders) {
  kel::qtui::InitApplication(argc, argv);
  kel::ui::SetMessageBoxService(nullptr);
  long themeId = 0;
  {
    QelDataMan::MManagerEx man;
    themeId = kel::bench::OpenOrMakeBenchTheme(man, idsFile, articles, folders).themeId;
    man.Logout(QelDataMan::ltFullClose);
  }
  // The client starts on the theme, past the first start's wizard.
  WriteAppLong(u"Initial", u"FirstStart", 0);
  WriteAppLong(u"Themes", u"LastUsed", themeId);
  kel::qtui::ShutdownApplication();
  std::printf("theme %ld\n", themeId);
  return 0;
}

// What a started program printed: the wall seconds from its start until its figures
// lines came, and the lines ("painted ...", and "completed ..." when it prints one).
struct Started {
  double painted = -1, completed = -1;
  std::string paintedLine, completedLine;
};

// The line of the output that begins with the mark ("" when none has ended yet).
std::string LineOf(const std::string& text, const char* mark) {
  const size_t at = text.find(mark);
  if (at == std::string::npos) return {};
  const size_t end = text.find('\n', at);
  return end == std::string::npos ? std::string() : text.substr(at, end - at);
}

// Runs the program with the arguments (args[0] its name) until it ends.
bool Start(const std::string& program, const std::vector<std::string>& args, Started* run) {
  int out[2];
  if (pipe(out) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  *run = Started();
  while ((n = read(out[0], buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
    if (run->painted < 0 && !LineOf(text, "painted ").empty()) run->painted = kel::bench::Seconds(start);
    if (run->completed < 0 && !LineOf(text, "completed ").empty()) run->completed = kel::bench::Seconds(start);
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run->paintedLine = LineOf(text, "painted ");
  run->completedLine = LineOf(text, "completed ");
  if (run->paintedLine.empty()) run->paintedLine = text;
  return run->painted >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The resident set in a figures line ("... rss <MB> ..."); -1 without.
double RssOf(const std::string& line) {
  const size_t at = line.find(" rss ");
  return at == std::string::npos ? -1 : std::atof(line.c_str() + at + 5);
}

}  // namespace

int main(int argc, char** argv) {
  const char* root = std::getenv("KELMIR_ROOT");
  if (!root || !*root) {
    std::fprintf(stderr, "set KELMIR_ROOT to a scratch folder\n");
    return 2;
  }
  Environment(root);
  const std::string idsFile = std::string(root) + "/first_window_bench.ids";
  if (argc > 2 && std::strcmp(argv[1], "--peer") == 0) return RunPeer(argc, argv, argv[2]);
  if (argc > 2 && std::strcmp(argv[1], "--client") == 0) return RunClient(argc, argv, std::atol(argv[2]));
  if (argc > 3 && std::strcmp(argv[1], "--make") == 0)
    return MakeTheme(argc, argv, idsFile, std::atol(argv[2]), std::atol(argv[3]));

  const long articles = argc > 1 ? std::atol(argv[1]) : 50000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const long folders = argc > 3 ? std::atol(argv[3]) : 50;
  // The theme is made (or found) by a process of its own, so that the client's
  // starts find nothing of it in memory.
  const pid_t maker = fork();
  if (maker == 0) {
    const std::string n = std::to_string(articles), k = std::to_string(folders);
    execl("/proc/self/exe", argv[0], "--make", n.c_str(), k.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(maker, &status, 0);
  long themeId = 0;
  if (FILE* f = std::fopen(idsFile.c_str(), "r")) {
    if (std::fscanf(f, "%ld", &themeId) != 1) themeId = 0;
    std::fclose(f);
  }
  if (themeId <= 0) {
    std::fprintf(stderr, "the theme could not be made\n");
    return 1;
  }
  RememberingLauncher launcher;
  kel::shell::SetLauncher(&launcher);
  if (!Quandel::StartQuandel(true) || launcher.pid <= 0) {
    std::fprintf(stderr, "the background manager did not start (build the Quandel target)\n");
    return 1;
  }
  kel::shell::SetLauncher(nullptr);
  // The manager's own start-up work is over before the first run.
  sleep(5);
  std::printf("first window on a theme of %ld articles in %ld folders (wall s from process start; MB)\n", articles,
              folders);
  // The theme's database, for the peer.
  const std::string database = kel::ToPosixPath(MakeMyKelmirPath(u"Kelmir.mdb"));
  // The plain Qt program lies beside this one.
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  self.resize(length > 0 ? static_cast<size_t>(length) : 0);
  const std::string emptyPeer = self.substr(0, self.rfind('/') + 1) + "empty_window_peer";
  enum Who { kEmpty, kPeer, kClient };
  struct Kind {
    const char* name;
    Who who;
    std::string program;
    std::vector<std::string> args;
  };
  const std::vector<Kind> kinds{{"empty Qt window", kEmpty, emptyPeer, {"empty_window_peer"}},
                                {"peer: SQLite + Qt", kPeer, self, {argv[0], "--peer", database}},
                                {"client", kClient, self, {argv[0], "--client", std::to_string(themeId)}}};
  double clientSum = 0, peerSum = 0, clientDoneSum = 0;
  for (int run = 0; run < runs; ++run) {
    for (const Kind& kind : kinds) {
      Started started;
      if (!Start(kind.program, kind.args, &started)) {
        std::printf("%-18s failed: %s\n", kind.name, started.paintedLine.c_str());
        kill(launcher.pid, SIGTERM);
        return 1;
      }
      std::printf("%-18s %7.3f s  (%s)\n", kind.name, started.painted, started.paintedLine.c_str());
      // The peers show every row at their first paint: complete then.
      const bool ownLine = started.completed >= 0;
      const double done = ownLine ? started.completed : started.painted;
      const std::string& doneLine = ownLine ? started.completedLine : started.paintedLine;
      std::printf("%-18s %7.3f s  list complete, rss %.1f MB%s\n", "", done, RssOf(doneLine),
                  ownLine ? ("  (" + doneLine + ")").c_str() : "");
      if (kind.who == kClient) {
        clientSum += started.painted;
        clientDoneSum += done;
      }
      if (kind.who == kPeer) peerSum += started.painted;
    }
  }
  if (peerSum > 0)
    std::printf("client / peer (wall, all runs): first paint %.2fx, list complete %.2fx\n", clientSum / peerSum,
                clientDoneSum / peerSum);
  kill(launcher.pid, SIGTERM);
  waitpid(launcher.pid, nullptr, 0);
  return 0;
}
