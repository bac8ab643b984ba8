#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

}  // namespace kel::test
