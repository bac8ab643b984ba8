#include "kelmirshare/foundation/MD5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "platform/text/Codec.h"

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|).
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One step of a round: the round's function f of b, c, d, the word, the constant and
// the rotation. The 64 steps are written out, so that the compiler keeps the state in
// registers (a loop with a switch per step ran at a third of the speed).
#define MD5_STEP(f, a, b, c, d, word, constant, shift) a = b + RotateLeft(a + f(b, c, d) + (word) + (constant), shift)
#define MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define MD5_G(b, c, d) ((c) ^ ((d) & ((b) ^ (c))))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

// The 64 steps, each given to STEP.
#define MD5_STEPS(STEP) \
  STEP(MD5_F, a, b, c, d, x[0], kSine[0], 7); \
  STEP(MD5_F, d, a, b, c, x[1], kSine[1], 12); \
  STEP(MD5_F, c, d, a, b, x[2], kSine[2], 17); \
  STEP(MD5_F, b, c, d, a, x[3], kSine[3], 22); \
  STEP(MD5_F, a, b, c, d, x[4], kSine[4], 7); \
  STEP(MD5_F, d, a, b, c, x[5], kSine[5], 12); \
  STEP(MD5_F, c, d, a, b, x[6], kSine[6], 17); \
  STEP(MD5_F, b, c, d, a, x[7], kSine[7], 22); \
  STEP(MD5_F, a, b, c, d, x[8], kSine[8], 7); \
  STEP(MD5_F, d, a, b, c, x[9], kSine[9], 12); \
  STEP(MD5_F, c, d, a, b, x[10], kSine[10], 17); \
  STEP(MD5_F, b, c, d, a, x[11], kSine[11], 22); \
  STEP(MD5_F, a, b, c, d, x[12], kSine[12], 7); \
  STEP(MD5_F, d, a, b, c, x[13], kSine[13], 12); \
  STEP(MD5_F, c, d, a, b, x[14], kSine[14], 17); \
  STEP(MD5_F, b, c, d, a, x[15], kSine[15], 22); \
  STEP(MD5_G, a, b, c, d, x[1], kSine[16], 5); \
  STEP(MD5_G, d, a, b, c, x[6], kSine[17], 9); \
  STEP(MD5_G, c, d, a, b, x[11], kSine[18], 14); \
  STEP(MD5_G, b, c, d, a, x[0], kSine[19], 20); \
  STEP(MD5_G, a, b, c, d, x[5], kSine[20], 5); \
  STEP(MD5_G, d, a, b, c, x[10], kSine[21], 9); \
  STEP(MD5_G, c, d, a, b, x[15], kSine[22], 14); \
  STEP(MD5_G, b, c, d, a, x[4], kSine[23], 20); \
  STEP(MD5_G, a, b, c, d, x[9], kSine[24], 5); \
  STEP(MD5_G, d, a, b, c, x[14], kSine[25], 9); \
  STEP(MD5_G, c, d, a, b, x[3], kSine[26], 14); \
  STEP(MD5_G, b, c, d, a, x[8], kSine[27], 20); \
  STEP(MD5_G, a, b, c, d, x[13], kSine[28], 5); \
  STEP(MD5_G, d, a, b, c, x[2], kSine[29], 9); \
  STEP(MD5_G, c, d, a, b, x[7], kSine[30], 14); \
  STEP(MD5_G, b, c, d, a, x[12], kSine[31], 20); \
  STEP(MD5_H, a, b, c, d, x[5], kSine[32], 4); \
  STEP(MD5_H, d, a, b, c, x[8], kSine[33], 11); \
  STEP(MD5_H, c, d, a, b, x[11], kSine[34], 16); \
  STEP(MD5_H, b, c, d, a, x[14], kSine[35], 23); \
  STEP(MD5_H, a, b, c, d, x[1], kSine[36], 4); \
  STEP(MD5_H, d, a, b, c, x[4], kSine[37], 11); \
  STEP(MD5_H, c, d, a, b, x[7], kSine[38], 16); \
  STEP(MD5_H, b, c, d, a, x[10], kSine[39], 23); \
  STEP(MD5_H, a, b, c, d, x[13], kSine[40], 4); \
  STEP(MD5_H, d, a, b, c, x[0], kSine[41], 11); \
  STEP(MD5_H, c, d, a, b, x[3], kSine[42], 16); \
  STEP(MD5_H, b, c, d, a, x[6], kSine[43], 23); \
  STEP(MD5_H, a, b, c, d, x[9], kSine[44], 4); \
  STEP(MD5_H, d, a, b, c, x[12], kSine[45], 11); \
  STEP(MD5_H, c, d, a, b, x[15], kSine[46], 16); \
  STEP(MD5_H, b, c, d, a, x[2], kSine[47], 23); \
  STEP(MD5_I, a, b, c, d, x[0], kSine[48], 6); \
  STEP(MD5_I, d, a, b, c, x[7], kSine[49], 10); \
  STEP(MD5_I, c, d, a, b, x[14], kSine[50], 15); \
  STEP(MD5_I, b, c, d, a, x[5], kSine[51], 21); \
  STEP(MD5_I, a, b, c, d, x[12], kSine[52], 6); \
  STEP(MD5_I, d, a, b, c, x[3], kSine[53], 10); \
  STEP(MD5_I, c, d, a, b, x[10], kSine[54], 15); \
  STEP(MD5_I, b, c, d, a, x[1], kSine[55], 21); \
  STEP(MD5_I, a, b, c, d, x[8], kSine[56], 6); \
  STEP(MD5_I, d, a, b, c, x[15], kSine[57], 10); \
  STEP(MD5_I, c, d, a, b, x[6], kSine[58], 15); \
  STEP(MD5_I, b, c, d, a, x[13], kSine[59], 21); \
  STEP(MD5_I, a, b, c, d, x[4], kSine[60], 6); \
  STEP(MD5_I, d, a, b, c, x[11], kSine[61], 10); \
  STEP(MD5_I, c, d, a, b, x[2], kSine[62], 15); \
  STEP(MD5_I, b, c, d, a, x[9], kSine[63], 21);

// The block's 16 little-endian words.
void Words(const unsigned char block[64], uint32_t x[16]) {
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
}

// A block's result added to the state it started from.
inline void AddInto(uint32_t state[4], uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void Transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t x[16];
  Words(block, x);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  MD5_STEPS(MD5_STEP)
  AddInto(state, a, b, c, d);
}

// The same block into two states at once. Each step depends on the one before it,
// so one digest leaves most of the processor's units idle: the steps of the second
// go between them and cost little more than one digest alone.
#define MD5_STEP_BOTH(f, a, b, c, d, word, constant, shift) \
  MD5_STEP(f, a, b, c, d, word, constant, shift);           \
  MD5_STEP(f, a##2, b##2, c##2, d##2, word, constant, shift)

void TransformBoth(uint32_t state[4], uint32_t state2[4], const unsigned char block[64]) {
  uint32_t x[16];
  Words(block, x);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t a2 = state2[0], b2 = state2[1], c2 = state2[2], d2 = state2[3];
  MD5_STEPS(MD5_STEP_BOTH)
  AddInto(state, a, b, c, d);
  AddInto(state2, a2, b2, c2, d2);
}

#undef MD5_STEP_BOTH
#undef MD5_STEPS
#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

CString LetterForm(const unsigned char digest[16]) { return BinaryToString(digest, 16); }

// The bytes read from a file at a time while digests are made.
constexpr size_t kReadBlock = 65536;

// Reads exactly length bytes from offset; false on an error or an early end.
bool ReadAt(int fd, unsigned char* buffer, size_t length, int64_t offset) {
  while (length > 0) {
    ssize_t got = pread(fd, buffer, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    length -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

// Adds length bytes to the context's count; returns the bytes its buffer held.
size_t Count(MD5_CTX* context, size_t length) {
  uint64_t bits = (uint64_t(context->count[1]) << 32) | context->count[0];
  const size_t used = static_cast<size_t>((bits >> 3) & 0x3F);
  bits += uint64_t(length) << 3;
  context->count[0] = static_cast<uint32_t>(bits);
  context->count[1] = static_cast<uint32_t>(bits >> 32);
  return used;
}

}  // namespace

void MD5Init(MD5_CTX* context) {
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  std::memset(context->buffer, 0, sizeof context->buffer);
}

void MD5Update(MD5_CTX* context, const unsigned char* input, size_t length) {
  size_t used = Count(context, length);
  size_t free = 64 - used;
  size_t i = 0;
  if (length >= free) {
    std::memcpy(context->buffer + used, input, free);
    Transform(context->state, context->buffer);
    for (i = free; i + 64 <= length; i += 64) Transform(context->state, input + i);
    used = 0;
  }
  std::memcpy(context->buffer + used, input + i, length - i);
}

void MD5Final(unsigned char digest[16], MD5_CTX* context) {
  unsigned char length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<unsigned char>(context->count[0] >> (8 * i));
    length[i + 4] = static_cast<unsigned char>(context->count[1] >> (8 * i));
  }
  // Pad to 56 bytes mod 64: a one bit, then zeros; then the bit count.
  static const unsigned char kPadding[64] = {0x80};
  size_t used = (context->count[0] >> 3) & 0x3F;
  MD5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
  MD5Update(context, length, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(context->state[i] >> (8 * j));
  std::memset(context, 0, sizeof *context);
}

void md5(const void* data, size_t length, unsigned char digest[16]) {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, static_cast<const unsigned char*>(data), length);
  MD5Final(digest, &context);
}

// ---------------------------------------------------------------------------

CMD5::CMD5() {
  MD5Init(&m_context);
  std::memset(m_digest, 0, sizeof m_digest);
}

void CMD5::Update(const void* data, size_t length) {
  MD5Update(&m_context, static_cast<const unsigned char*>(data), length);
}

CMD5::operator const unsigned char*() {
  MD5Final(m_digest, &m_context);
  return m_digest;
}

CString CMD5::CalcMD5Identity(int fd, int64_t offset, int64_t length) {
  if (fd < 0 || offset < 0 || length < 0) return CString();
  CMD5 digest;
  unsigned char block[kReadBlock];
  while (length > 0) {
    size_t n = length < int64_t(sizeof block) ? static_cast<size_t>(length) : sizeof block;
    if (!ReadAt(fd, block, n, offset)) return CString();
    digest.Update(block, n);
    offset += static_cast<int64_t>(n);
    length -= static_cast<int64_t>(n);
  }
  return LetterForm(digest);
}

CString CMD5::CalcMD5Identity(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return CString();
  return CalcMD5Identity(fd, 0, static_cast<int64_t>(st.st_size));
}

CString CMD5::CalcMD5Identity(const char16_t* path) {
  if (!path) return CString();
  int fd = open(kel::Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CString();
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // A shared lock over the whole file keeps writers that lock out while we read.
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  bool locked = fcntl(fd, F_OFD_SETLK, &lock) == 0;
  CString identity = CalcMD5Identity(fd);
  if (locked) {
    lock.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &lock);
  }
  close(fd);
  return identity;
}

int64_t CMD5::ChunkCount(int64_t fileSize) { return fileSize <= 0 ? 0 : (fileSize + kChunkSize - 1) / kChunkSize; }

CString CMD5::CalcIdentities(int fd, std::vector<CString>* chunks) {
  chunks->clear();
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return CString();
  const int64_t size = st.st_size;
  chunks->reserve(static_cast<size_t>(ChunkCount(size)));
  // One reading feeds both the whole file's digest and the digest of its chunk.
  std::vector<unsigned char> block(kReadBlock);
  CMD5 whole, chunk;
  int64_t offset = 0, chunkEnd = std::min(size, kChunkSize);
  while (offset < size) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), chunkEnd - offset));
    if (!ReadAt(fd, block.data(), n, offset)) {
      // This chunk and those after it cannot be read: each gets an empty text.
      chunks->resize(static_cast<size_t>(ChunkCount(size)));
      return CString();
    }
    whole.Update(block.data(), n);
    chunk.Update(block.data(), n);
    offset += static_cast<int64_t>(n);
    if (offset == chunkEnd) {
      chunks->push_back(LetterForm(chunk));
      chunk = CMD5();
      chunkEnd = std::min(size, offset + kChunkSize);
    }
  }
  return LetterForm(whole);
}

namespace {

// Below this many bytes a second thread costs more than it saves.
constexpr size_t kParallelBytes = 65536;

// Runs first on a second thread and second on this one, and waits for both; both on
// this thread when no thread can be started.
template <typename First, typename Second>
void BothAtOnce(size_t size, First first, Second second) {
  std::thread worker;
  if (size >= kParallelBytes) {
    try {
      worker = std::thread(first);
    } catch (const std::system_error&) {
      // No thread to be had: the same work, one after the other.
    }
  }
  if (!worker.joinable()) first();
  second();
  if (worker.joinable()) worker.join();
}

}  // namespace

CString CMD5::CalcIdentities(const void* data, size_t size, std::vector<CString>* chunks) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const size_t chunk = static_cast<size_t>(kChunkSize);
  const size_t count = (size + chunk - 1) / chunk;
  std::vector<std::array<unsigned char, 16>> digests(count);
  // The chunks from first to last, each on its own.
  const auto digestChunks = [&](size_t first, size_t last) {
    for (size_t i = first; i < last; ++i)
      md5(bytes + i * chunk, std::min(chunk, size - i * chunk), digests[i].data());
  };
  CMD5 whole;
  // The whole on a second thread; the chunks shared between a third and this one.
  BothAtOnce(
      size, [&] { whole.Update(bytes, size); },
      [&] {
        const size_t half = count / 2;
        BothAtOnce(half * chunk, [&] { digestChunks(0, half); }, [&] { digestChunks(half, count); });
      });
  chunks->clear();
  chunks->reserve(count);
  for (const auto& digest : digests) chunks->push_back(LetterForm(digest.data()));
  return LetterForm(whole);
}

CString CMD5::DigestChunkInto(const void* data, size_t size, MD5_CTX* whole) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  MD5_CTX chunk;
  MD5Init(&chunk);
  // A chunk that starts on a block boundary of the whole (every chunk of a file is a
  // multiple of 64 bytes but its last) gives its whole blocks to both digests in one
  // pass; the rest goes to each on its own.
  size_t both = 0;
  if (((whole->count[0] >> 3) & 0x3F) == 0) {
    both = size / 64 * 64;
    Count(whole, both);
    Count(&chunk, both);
    for (size_t at = 0; at < both; at += 64) TransformBoth(chunk.state, whole->state, bytes + at);
  }
  MD5Update(whole, bytes + both, size - both);
  MD5Update(&chunk, bytes + both, size - both);
  unsigned char digest[16];
  MD5Final(digest, &chunk);
  return LetterForm(digest);
}

std::vector<CString> CMD5::CalcChunkIdentities(int fd) {
  std::vector<CString> chunks;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return chunks;
  int64_t size = st.st_size;
  int64_t count = ChunkCount(size);
  chunks.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    int64_t offset = i * kChunkSize;
    chunks.push_back(CalcMD5Identity(fd, offset, size - offset < kChunkSize ? size - offset : kChunkSize));
  }
  return chunks;
}

// ---------------------------------------------------------------------------

CString BinaryToString(const BYTE* data, int count) {
  std::u16string letters;
  if (data && count > 0) {
    letters.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
      letters.push_back(static_cast<char16_t>(u'a' + (data[i] >> 4)));
      letters.push_back(static_cast<char16_t>(u'a' + (data[i] & 0x0F)));
    }
  }
  return CString(letters);
}

void StringToBinary(const char* text, BYTE* out, int count) {
  if (!text || !out) return;
  for (int i = 0; i < count; ++i) {
    char high = text[2 * i];
    if (!high) return;
    char low = text[2 * i + 1];
    if (!low) return;
    out[i] = static_cast<BYTE>(16 * (high - 'a') + (low - 'a'));
  }
}

CString PasswordToString(const char16_t* password) {
  // One ANSI byte per UTF-16 unit (unrepresentable ones become '?').
  std::string ansi = kel::Utf16ToAnsi(password ? std::u16string_view(password) : std::u16string_view());
  unsigned char digest[16];
  md5(ansi.data(), ansi.size(), digest);
  return LetterForm(digest);
}
