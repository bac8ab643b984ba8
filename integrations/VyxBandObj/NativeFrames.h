// The browser's native-messaging frames on a pipe: a 32-bit length in the machine's
// byte order, then that many bytes of UTF-8 JSON. A frame longer than the limit is
// passed over without being kept (its bytes are read and dropped, so the next frame
// starts where it should) and reported as such.
#pragma once

#include <cstdint>
#include <string>

namespace BandHost {

// The largest frame either side takes (the browsers' own limit for a host's answer).
constexpr uint32_t kMaxFrame = 1024 * 1024;

enum class FrameRead { kFrame, kEnd, kTooLarge, kBroken };

// Reads one frame into body. kEnd: the pipe closed before a frame began; kBroken: it
// closed inside one; kTooLarge: the frame was longer than the limit (body is empty).
FrameRead ReadFrame(int fd, std::string& body, uint32_t limit = kMaxFrame);
// Writes one frame; false when the body is over the limit or the pipe failed.
bool WriteFrame(int fd, const std::string& body, uint32_t limit = kMaxFrame);

}  // namespace BandHost
