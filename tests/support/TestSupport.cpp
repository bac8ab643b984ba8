/*
 * Gives tests files and folders under KELMIR_ROOT, child commands, environment values restored at
 * scope end, and pipes that reveal a blocking reader. The environment belongs to the whole
 * process, so overlapping scopes for one variable must end in reverse order, or a stale value
 * comes back. The file and pipe helpers throw std::runtime_error when they cannot open or create
 * their target, while RunCommand and SelfPath report failure in their result.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kel::test {

std::string Root() {
  const char* r = std::getenv("KELMIR_ROOT");
  return r ? r : "";
}

std::string NewTempDir(const std::string& hint) {
  static std::atomic<int> counter{0};
  // The pid separates a test from child processes sharing its root; the atomic counter separates
  // calls and threads within one process.
  std::string path = Root() + "/" + hint + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  if (mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + path);
  return path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string FixturesFolder(const std::string& area) {
  const char* env = std::getenv("KELMIR_FIXTURES");
  const std::string root = env && *env ? std::string(env) : std::string(KELMIR_FIXTURES_DIR);
  return area.empty() ? root : root + "/" + area;
}

std::string SelfPath() {
  char buf[4096];
  // readlink adds no terminating null, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int RunCommand(const std::string& cmd, std::string* out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  // An exit status of 3 returns 3; a shell ended by a signal returns -1, as a failed popen does,
  // though that one leaves *out untouched.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SystemPython() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  const char* old = std::getenv("TZ");
  if (old) {
    m_had = true;
    m_old = old;
  }
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (m_had)
    setenv("TZ", m_old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

ScopedEnvValue::ScopedEnvValue(const char* name, const std::string& value) : m_name(name) {
  // A null m_old means the variable was unset, which differs from set but empty. Only the name's
  // pointer is kept, so the name must outlive this object.
  if (const char* old = std::getenv(name)) m_old = std::make_unique<std::string>(old);
  setenv(name, value.c_str(), 1);
}

ScopedEnvValue::~ScopedEnvValue() {
  if (m_old)
    setenv(m_name, m_old->c_str(), 1);
  else
    unsetenv(m_name);
}

PrivateDesktop::PrivateDesktop()
    : root(NewTempDir("xdg")),
      m_config("XDG_CONFIG_HOME", root + "/config"),
      m_configDirs("XDG_CONFIG_DIRS", root + "/etc"),
      m_dataDirs("XDG_DATA_DIRS", root + "/share") {}

struct PipeWatch::State {
  std::string path;
  std::mutex lock;
  std::condition_variable ended;
  std::atomic<bool> done{false};
  std::atomic<bool> waited{false};
  std::thread watcher;
};

PipeWatch::PipeWatch(const std::string& path) : m_state(std::make_shared<State>()) {
  m_state->path = path;
  if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make the pipe " + path);
  m_state->watcher = std::thread([state = m_state] {
    std::unique_lock<std::mutex> hold(state->lock);
    // Far longer than any step takes that does not wait on the pipe.
    if (state->ended.wait_for(hold, std::chrono::seconds(20), [&] { return state->done.load(); })) return;
    state->waited = true;
    hold.unlock();
    // A reader stuck in opening or reading the pipe gets its end.
    for (int i = 0; i < 100 && !state->done; ++i) {
      // A non-blocking open for writing succeeds only while a reader has the pipe open or is
      // waiting to open it; closing then gives that reader end of file. Repeated for about 5
      // seconds (100 times 50 ms), as the code may open the pipe again.
      const int fd = ::open(state->path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

PipeWatch::~PipeWatch() { Waited(); }

// Ends the watch and joins the thread, so the answer is final and the destructor's second call
// does nothing more. Setting done under the lock keeps the watcher from missing the wake-up
// between its check and its sleep.
bool PipeWatch::Waited() {
  {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->done = true;
  }
  m_state->ended.notify_all();
  if (m_state->watcher.joinable()) m_state->watcher.join();
  return m_state->waited;
}

std::unique_ptr<PipeWatch> ReplaceWithPipe(const std::string& path) {
  ::unlink(path.c_str());
  // mkfifo fails on an existing path, hence the unlink first.
  return std::make_unique<PipeWatch>(path);
}

void ReplaceWithLinkToZero(const std::string& path) {
  ::unlink(path.c_str());
  if (::symlink("/dev/zero", path.c_str()) != 0) throw std::runtime_error("cannot link " + path + " to /dev/zero");
}

}  // namespace kel::test
