/*
 * Appends text to a log file under a mutex, opening the file anew for each write, so that pieces
 * from several threads do not mix.
 */
#include "quandel/ThreadLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "platform/paths/PathText.h"

CThreadLineLog::CThreadLineLog(const char16_t* fileName) : m_name(fileName) {}

std::string CThreadLineLog::Path() const { return kel::ToPosixPath(MakeMyKelmirPath(m_name.GetString())); }

void CThreadLineLog::Write(const CString& text, int flags) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string path = Path();
  if (!m_started) {
    // Set before the clean-up, whose results are ignored: an existing folder or an absent old file
    // does not matter.
    m_started = true;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::unlink(path.c_str());
  }
  std::string line;
  if (flags & kStamp) line += CDateTime().Format().ToUtf8() + "\t\t";
  line += text.ToUtf8() + "\t";
  if (flags & kEndLine) line += "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char* p = line.data();
  size_t left = line.size();
  // A write may take only part of the bytes, so the rest is offered again until none is left or a
  // call fails.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}
