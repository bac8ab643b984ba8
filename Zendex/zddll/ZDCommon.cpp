/*
 * Gives the library its clocks, path handling, file checks, text conversion and byte search as
 * free functions that keep no state between calls. Library paths may hold backslashes: PathExists
 * and IsReadableFile pass them through OsPath before the system call, while FileStateOf expects a
 * path that is already converted. The file helpers and the search report failure as a plain value
 * (false, zeros or npos).
 */
#include "ZDCommon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <chrono>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/text/Codec.h"

namespace zendex {

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t CoarseSteadyMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12345.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // Must come first, since back() needs a folder text that is not empty.
  if (folder.empty()) return name;
  char last = folder.back();
  if (last == '\\' || last == '/') return folder + name;
  return folder + "\\" + name;
}

std::string OsPath(const std::string& path) {
  std::string os = path;
  for (char& c : os)
    if (c == '\\') c = '/';
  return os;
}

FileState FileStateOf(const std::string& osPath) {
  struct stat st {};
  // Cleared on failure, so a missing file gives five zeros, equal from one call to the next.
  if (::stat(osPath.c_str(), &st) != 0) st = {};
  return {static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(OsPath(path).c_str(), &st) == 0;
}

bool IsReadableFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer. The type is then read
  // from the descriptor, so the check is about the very file that was opened.
  const int fd = ::open(OsPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok;
}

bool WriteAllAt(int fd, const void* data, size_t size, int64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t w = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    // An interrupted call wrote nothing, so the same bytes are tried again at the same offset.
    if (w < 0 && errno == EINTR) continue;
    // Zero counts as an error too; going on would loop forever. After a short write, say 4 of 10
    // bytes at offset 100, the next round writes 6 bytes at 104.
    if (w <= 0) return false;
    p += w;
    size -= static_cast<size_t>(w);
    offset += w;
  }
  return true;
}

bool IsMarkupTag(std::string_view word) {
  static constexpr std::string_view kTags[] = {"<par/>",     "<break/>",  "<description>",
                                               "</description>", "<keywords>", "</keywords>"};
  if (word.empty() || word[0] != '<') return false;
  for (std::string_view tag : kTags) {
    // Equal lengths keep tag[i] in range below. Only the word is lowered, so the entries of kTags
    // must stay in lower case.
    if (tag.size() != word.size()) continue;
    bool same = true;
    for (size_t i = 0; i < tag.size() && same; ++i) {
      char c = word[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == tag[i];
    }
    if (same) return true;
  }
  return false;
}

std::string ToAnsi(const char16_t* text) {
  if (!text) return std::string();
  std::u16string_view v(text);
  // two passes the compiler turns into vector code: is it all ASCII, then narrow it
  char16_t any = 0;
  // The OR stays below 0x80 exactly when every unit does: 0x41 | 0xE9 is 0xE9, which sends the
  // text to the code page conversion.
  for (const char16_t c : v) any |= c;
  if (any >= 0x80) return kel::Utf16ToAnsi(v);  // beyond ASCII: the code page decides
  std::string out(v.size(), '\0');
  for (size_t i = 0; i < v.size(); ++i) out[i] = static_cast<char>(v[i]);
  return out;
}

std::string ToUtf8(const char16_t* text) { return text ? kel::Utf16ToUtf8(text) : std::string(); }

std::u16string FromAnsi(std::string_view text) {
  std::u16string out;
  AssignFromAnsi(out, text);
  return out;
}

size_t FindText(std::string_view text, size_t from, std::string_view pattern) {
  const size_t m = pattern.size();
  // from is compared with the size before the subtraction, which would wrap around in unsigned
  // arithmetic.
  if (m == 0 || from > text.size() || text.size() - from < m) return std::string_view::npos;
  const char* const base = text.data();
  const char* p = base + from;
  const char* const last = base + text.size() - m;  // the last place the pattern may start
#ifdef __SSE2__
  // A pattern of one character goes to the plain loop, because m - 2 below would wrap around.
  if (m >= 2) {
    const __m128i first = _mm_set1_epi8(pattern[0]);
    const __m128i end = _mm_set1_epi8(pattern[m - 1]);
    // All 16 starts p to p + 15 must be possible ones. The second load then ends at p + 15 + m -
    // 1, at most the last byte of the text, so no read passes the end.
    for (; p + 15 <= last; p += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1));
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, end))));
      while (mask) {
        const int bit = __builtin_ctz(mask);
        if (std::memcmp(p + bit + 1, pattern.data() + 1, m - 2) == 0) return static_cast<size_t>(p + bit - base);
        // Drops the lowest set bit. Candidates are thus tried from left to right and the first hit
        // is the leftmost one.
        mask &= mask - 1;
      }
    }
  }
#endif
  // Tries the starts the blocks left over, fewer than 16 of them, or all of them when no block
  // ran.
  for (; p <= last; ++p)
    if (*p == pattern[0] && std::memcmp(p, pattern.data(), m) == 0) return static_cast<size_t>(p - base);
  return std::string_view::npos;
}

long LeadingNumber(std::string_view text) {
  long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    const long digit = c - '0';
    // Tested before the multiplication, as signed overflow is undefined. With a 64-bit long,
    // 922337203685477580 may still take a 7 but not an 8.
    if (n > (LONG_MAX - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

void AssignFromAnsi(std::u16string& out, std::string_view text) {
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out[i] = c < 0x80 ? static_cast<char16_t>(c) : kel::AnsiCharToUtf16(c);
  }
}

}  // namespace zendex
