// The client's first window on a large theme: how long a start of the client takes
// until its frame is first painted, and the process's memory then, beside the same
// for an empty Qt window (the floor every Qt program pays).
//
// Run by hand: build with -DKELMIR_BENCH=ON, then
//   KELMIR_ROOT=$(mktemp -d) build/bin/first_window_bench [articles] [runs] [folders]
// The first run on a root makes the theme (articles filed in turn into the folders;
// 50,000 in 50 folders by default); later runs on the same root use it again. Each
// start is a process of its own on the offscreen window platform; the time runs from
// the start of that process until the first paint of its window has ended (with the
// process's processor time until then, steadier on a busy machine), the memory is its
// resident set then (and its peak). The background manager runs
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
#include "bench/PlainListPeer.h"
#include "client/ClientProgram.h"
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

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The resident set and its peak, in MB, from /proc/self/status.
void Memory(double* rss, double* peak) {
  *rss = *peak = 0;
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    long kb = 0;
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) *rss = kb / 1024.0;
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) *peak = kb / 1024.0;
  }
  std::fclose(f);
}

// Calls the job once, after the first paint event of any widget has been handled.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::function<void()> job) : m_job(std::move(job)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!m_seen && event->type() == QEvent::Paint) {
      m_seen = true;
      // Queued: runs once the paint of the whole window (this event) is over.
      QTimer::singleShot(0, qApp, m_job);
    }
    return false;
  }

 private:
  std::function<void()> m_job;
  bool m_seen = false;
};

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

// The figures line a started process prints on its standard output (with what it
// showed, when it says).
void Report(std::chrono::steady_clock::time_point start, const std::string& shown = {}) {
  double rss = 0, peak = 0;
  Memory(&rss, &peak);
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  std::printf("painted %.4f cpu %.3f rss %.1f peak %.1f%s\n", Seconds(start), cpu.tv_sec + cpu.tv_nsec / 1e9, rss,
              peak, shown.c_str());
  std::fflush(stdout);
}

int RunEmpty(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  QApplication app(argc, argv);
  FirstPaint first([&] {
    Report(start);
    app.quit();
  });
  app.installEventFilter(&first);
  QWidget window;
  window.resize(720, 560);
  window.show();
  return app.exec();
}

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
  FirstPaint first([&] {
    Report(start, shown);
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

int RunClient(int argc, char** argv, long themeId) {
  const auto start = std::chrono::steady_clock::now();
  NoManager launcher;
  kel::shell::SetLauncher(&launcher);
  kel::qtui::InitApplication(argc, argv);
  kel::ui::SetMessageBoxService(nullptr);
  FirstPaint first([&] {
    Report(start, " rows " + std::to_string(MostListRows(nullptr)));
    ::PostQuitMessage(0);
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

// Runs this program with the arguments; the wall seconds until it printed its
// figures line, and that line.
bool Start(const std::vector<std::string>& args, double* seconds, std::string* line) {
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
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  *seconds = -1;
  while ((n = read(out[0], buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
    const size_t mark = text.find("painted ");
    if (*seconds < 0 && mark != std::string::npos && text.find('\n', mark) != std::string::npos) *seconds = Seconds(start);
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const size_t at = text.find("painted ");
  *line = at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
  return at != std::string::npos && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
  if (argc > 1 && std::strcmp(argv[1], "--empty") == 0) return RunEmpty(argc, argv);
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
  double seconds = 0;
  std::string line;
  std::printf("first window on a theme of %ld articles in %ld folders (wall s from process start; MB)\n", articles,
              folders);
  // The theme's database, for the peer.
  const std::string database = kel::ToPosixPath(MakeMyKelmirPath(u"Kelmir.mdb"));
  struct Kind {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Kind> kinds{{"empty Qt window", {"--empty"}},
                                {"peer: SQLite + Qt", {"--peer", database}},
                                {"client", {"--client", std::to_string(themeId)}}};
  double clientSum = 0, peerSum = 0;
  for (int run = 0; run < runs; ++run) {
    for (const Kind& kind : kinds) {
      std::vector<std::string> args{argv[0]};
      args.insert(args.end(), kind.args.begin(), kind.args.end());
      if (!Start(args, &seconds, &line)) {
        std::printf("%-18s failed: %s\n", kind.name, line.c_str());
        kill(launcher.pid, SIGTERM);
        return 1;
      }
      std::printf("%-18s %7.3f s  (%s)\n", kind.name, seconds, line.c_str());
      if (kind.args.front() == "--client") clientSum += seconds;
      if (kind.args.front() == "--peer") peerSum += seconds;
    }
  }
  if (peerSum > 0) std::printf("client / peer (wall, all runs): %.2fx\n", clientSum / peerSum);
  kill(launcher.pid, SIGTERM);
  waitpid(launcher.pid, nullptr, 0);
  return 0;
}
