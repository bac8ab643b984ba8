/*
 * Moves length-prefixed messages over a pipe and hides short reads, short writes and interrupted
 * calls from the callers. Reading consumes the whole announced body, kept or not, because the next
 * call takes the bytes that follow for a length. After kBroken that position is lost. Writing
 * checks the limit before the first byte goes out, so a refused body leaves the pipe untouched.
 */
#include "integrations/VyxBandObj/NativeFrames.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace BandHost {

namespace {

// Reads up to n bytes; the number read (less than n only at the end of the pipe),
// or -1 on an error.
ssize_t ReadFull(int fd, char* data, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, data + got, n - got);
    if (r == 0) break;
    if (r < 0) {
      // A signal came before any byte was read; nothing is lost by asking again.
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

bool WriteFull(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

FrameRead ReadFrame(int fd, std::string& body, uint32_t limit) {
  body.clear();
  uint32_t length = 0;
  const ssize_t head = ReadFull(fd, reinterpret_cast<char*>(&length), sizeof length);
  if (head == 0) return FrameRead::kEnd;
  if (head != static_cast<ssize_t>(sizeof length)) return FrameRead::kBroken;
  bool tooLarge = length > limit;
  // With a limit of 1 MiB a frame of 2 MiB keeps 65536 bytes; with a limit of 1000 a frame of 5000
  // keeps 1000. A length of 0 skips the loop and gives kFrame with an empty body.
  size_t keep = tooLarge ? std::min(limit, kKeptBeginning) : length;
  char chunk[64 * 1024];
  for (uint32_t left = length; left > 0;) {
    const size_t n = std::min<size_t>(left, sizeof chunk);
    if (ReadFull(fd, chunk, n) != static_cast<ssize_t>(n)) {
      body.clear();
      return FrameRead::kBroken;
    }
    left -= static_cast<uint32_t>(n);
    if (body.size() >= keep) continue;
    try {
      body.append(chunk, std::min(n, keep - body.size()));
    } catch (const std::bad_alloc&) {
      // More than this process can hold: the rest is read past.
      tooLarge = true;
      // A failed append leaves the body as it was. Since keep is now no larger than the body, the
      // size test above skips further appends while the loop drains the rest.
      keep = std::min<size_t>(body.size(), kKeptBeginning);
      body.resize(keep);
      body.shrink_to_fit();
    }
  }
  return tooLarge ? FrameRead::kTooLarge : FrameRead::kFrame;
}

bool WriteFrame(int fd, const std::string& body, uint32_t limit) {
  if (body.size() > limit) return false;
  const uint32_t length = static_cast<uint32_t>(body.size());
  return WriteFull(fd, reinterpret_cast<const char*>(&length), sizeof length) &&
         WriteFull(fd, body.data(), body.size());
}

}  // namespace BandHost
