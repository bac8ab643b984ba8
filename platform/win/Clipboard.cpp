#include "platform/win/Clipboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"

// The table file holds one line per registered name: the number in four hex digits,
// a tab, and the name in UTF-8 with '\\', line feed and carriage return escaped.
// Lines are only ever appended, under an exclusive flock; a line cut short by a crash
// (no line feed) is dropped by the next writer.

namespace {

constexpr UINT kFirstFormat = 0xC000;
constexpr UINT kLastFormat = 0xFFFF;
constexpr size_t kMaxNameLength = 255;

std::mutex g_mutex;
std::unordered_map<std::u16string, UINT> g_byName;  // upper-cased name -> number
std::unordered_map<UINT, std::u16string> g_byNumber;  // number -> name as first registered

std::u16string Key(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key) c = kel::ToUpper(c);
  return key;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Opens the table and takes its lock; -1 on failure (last error set).
int OpenTable(int lockKind) {
  const std::string folder = kel::RuntimeFolder();
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return -1;
  }
  int fd = ::open((folder + "/clipformats").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  while (::flock(fd, lockKind) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return fd;
}

// Reads every complete line into the maps; returns the length of the complete part
// and the highest number seen.
bool LoadTable(int fd, off_t& completeLength, UINT& highest) {
  std::string text;
  char buf[8192];
  for (off_t off = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    off += n;
  }
  completeLength = 0;
  highest = 0;
  size_t pos = 0;
  for (size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    completeLength = static_cast<off_t>(end + 1);
    const std::string line = text.substr(pos, end - pos);
    const size_t tab = line.find('\t');
    if (tab != 4) continue;
    const std::string digits = line.substr(0, 4);  // kept alive while stop points into it
    char* stop = nullptr;
    const unsigned long number = std::strtoul(digits.c_str(), &stop, 16);
    if (!stop || *stop || number < kFirstFormat || number > kLastFormat) continue;
    const std::u16string name = kel::Utf8ToUtf16(Unescape(line.substr(tab + 1)));
    if (name.empty()) continue;
    const UINT format = static_cast<UINT>(number);
    if (format > highest) highest = format;
    g_byName.emplace(Key(name), format);
    g_byNumber.emplace(format, name);
  }
  return true;
}

}  // namespace

UINT RegisterClipboardFormatW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string_view view(name);
  if (view.size() > kMaxNameLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string key = Key(view);
  std::lock_guard<std::mutex> guard(g_mutex);
  if (auto it = g_byName.find(key); it != g_byName.end()) return it->second;

  const int fd = OpenTable(LOCK_EX);
  if (fd < 0) return 0;
  off_t length = 0;
  UINT highest = 0;
  UINT result = 0;
  if (!LoadTable(fd, length, highest)) {
    SetLastError(ERROR_INVALID_DATA);
  } else if (auto it = g_byName.find(key); it != g_byName.end()) {
    result = it->second;
  } else if (highest >= kLastFormat) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // the platform's answer when the atom table is full
  } else {
    const UINT format = highest < kFirstFormat ? kFirstFormat : highest + 1;
    char number[8];
    std::snprintf(number, sizeof number, "%04X", format);
    const std::string line = std::string(number) + "\t" + Escape(kel::Utf16ToUtf8(view)) + "\n";
    // Drop a tail cut short by a crash, then append.
    bool ok = ::ftruncate(fd, length) == 0;
    for (size_t done = 0; ok && done < line.size();) {
      ssize_t n = ::pwrite(fd, line.data() + done, line.size() - done, length + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
    if (ok) {
      g_byName.emplace(key, format);
      g_byNumber.emplace(format, std::u16string(view));
      result = format;
    } else {
      SetLastError(ERROR_ACCESS_DENIED);
    }
  }
  ::close(fd);
  return result;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string wide = kel::AnsiToUtf16(name);
  return RegisterClipboardFormatW(wide.c_str());
}

int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int cchMax) {
  if (!buffer || cchMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = 0;
  std::lock_guard<std::mutex> guard(g_mutex);
  auto it = g_byNumber.find(format);
  if (it == g_byNumber.end() && format >= kFirstFormat && format <= kLastFormat) {
    // Registered by another process since we last looked.
    const int fd = OpenTable(LOCK_SH);
    if (fd >= 0) {
      off_t length = 0;
      UINT highest = 0;
      LoadTable(fd, length, highest);
      ::close(fd);
    }
    it = g_byNumber.find(format);
  }
  if (it == g_byNumber.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t n = std::min<size_t>(it->second.size(), static_cast<size_t>(cchMax - 1));
  std::copy(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}
