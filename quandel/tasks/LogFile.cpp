/*
 * Appends UTF-8 text to a log that starts afresh each local day. Write holds the lock while Open
 * either keeps the current handle or moves an older file aside and opens anew; WriteF only formats
 * and passes its text to Write.
 */
#include "quandel/tasks/LogFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <memory>
#include <mutex>

#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "platform/paths/PathText.h"
#include "platform/time/Clock.h"

namespace {

long Today() { return static_cast<long>(std::floor(kel::OleNowLocal())); }

// The local day of a file's last change; -1 when it does not exist.
long FileDay(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  int64_t local = kel::UtcToLocalSeconds(st.st_mtim.tv_sec);
  return static_cast<long>(std::floor(kel::SecondsToOle(local)));
}

}  // namespace

CLogFile::CLogFile(const CString& path) : m_path(path) {}

CLogFile::~CLogFile() {
  if (m_file) std::fclose(m_file);
}

bool CLogFile::Open() {
  const long today = Today();
  if (m_file && m_openDay == today) return true;
  if (m_file) {  // the day changed while the file was open
    std::fclose(m_file);
    m_file = nullptr;
  }
  const std::string path = kel::ToPosixPath(m_path);
  const long day = FileDay(path);
  bool fresh = day < 0;
  // Days are whole numbers: a file last changed on day 45000 is moved aside on day 45001, but
  // continued if it was changed today. Should the rename fail, fresh stays false and the old file
  // is continued without a new heading.
  if (day >= 0 && day < today) {
    const std::string bak = path + ".bak";
    ::unlink(bak.c_str());
    fresh = ::rename(path.c_str(), bak.c_str()) == 0;
  }
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) ::mkdir(path.substr(0, slash).c_str(), 0700);  // the data folder
  // Append mode keeps what earlier runs wrote today; "e" closes the descriptor on exec, so started
  // programs do not inherit it.
  m_file = std::fopen(path.c_str(), "ae");
  if (!m_file) return false;
  ::fchmod(fileno(m_file), 0600);
  m_openDay = today;
  if (fresh) {
    CString line = u"//" + m_path + u" created " + CDateTime().FormatWithoutSec() + u"\n";
    std::fputs(line.ToUtf8().c_str(), m_file);
  }
  return true;
}

void CLogFile::Write(const CString& text) {
  // The lock must cover Open too, which replaces m_file and m_openDay without locking anything
  // itself.
  CCritSectLocker lock(m_lock);
  if (!Open()) return;
  std::fputs(text.ToUtf8().c_str(), m_file);
  std::fflush(m_file);
}

void CLogFile::WriteF(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  CString text;
  text.FormatV(format, args);
  va_end(args);
  Write(text);
}

CLogFile& AutoGroomLog() {
  static std::once_flag once;
  static std::unique_ptr<CLogFile> log;
  std::call_once(once, [] { log = std::make_unique<CLogFile>(MakeMyKelmirPath(u"AutoGroom.log")); });
  return *log;
}
