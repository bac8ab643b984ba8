// The browser's native-messaging frames on a pipe: a 32-bit length in the machine's
// byte order, then that many bytes of UTF-8 JSON. The browsers send a host frames of
// up to 4 GiB (all the length can say) but take answers of at most 1 MiB.
#pragma once

#include <cstdint>
#include <string>

namespace BandHost {

// The largest answer the browsers take from a host.
constexpr uint32_t kMaxAnswer = 1024 * 1024;
// The largest request a browser sends: everything the frame's length can say.
constexpr uint32_t kMaxRequest = UINT32_MAX;
// What is kept of a frame that cannot be kept whole: enough for the request's id.
constexpr uint32_t kKeptBeginning = 64 * 1024;

enum class FrameRead { kFrame, kEnd, kTooLarge, kBroken };

// Reads one frame into body. kEnd: the pipe closed before a frame began; kBroken: it
// closed inside one; kTooLarge: the frame was longer than the limit or than memory
// could hold. Such a frame is read past without being kept (the next frame starts
// where it should) and body holds its first bytes (at most kKeptBeginning). The body
// grows as its bytes arrive, so a length that promises more than comes costs nothing.
FrameRead ReadFrame(int fd, std::string& body, uint32_t limit = kMaxRequest);
// Writes one frame; false when the body is over the limit or the pipe failed.
bool WriteFrame(int fd, const std::string& body, uint32_t limit = kMaxAnswer);

}  // namespace BandHost
