#include "kelmirshare/sync/SyncGzipWriter.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace QelDataMan {

namespace {

// The blocks compressed at the same time at most.
constexpr unsigned kMostThreads = 4;
// The first bytes of a block deflated to judge the rest, and the most they may keep
// (in hundredths) to be taken for compressible: base64 text of random bytes keeps 76,
// that of programs and texts 35 to 62.
constexpr size_t kProbeBytes = 8192;
constexpr size_t kMostPercentKeptCompressible = 70;
// The operating system byte of the header: Unix, as zlib writes it here.
constexpr unsigned char kOsUnix = 3;
// A last deflate block with fixed codes and nothing in it (BFINAL 1, BTYPE 01, the
// end-of-block code): the end of the data after blocks that ended on a sync flush.
constexpr unsigned char kEmptyLastBlock[2] = {0x03, 0x00};

void PutLittleEndian(unsigned char* out, unsigned long value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Blocks compressed at once: one per processor, up to kMostThreads. Asked once: the
// standard library reads it from a system file each time, and a writer is made for
// every request of a sync.
unsigned InFlightBlocks() {
  static const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
  return count;
}

}  // namespace

MGzipBlockWriter::MGzipBlockWriter(int level, std::function<bool(const char*, size_t)> sink)
    : m_level(level),
      m_sink(std::move(sink)),
      m_inFlight(InFlightBlocks()),
      m_crc(crc32(0L, Z_NULL, 0)) {}

MGzipBlockWriter::~MGzipBlockWriter() {
  // Blocks still being compressed are waited for (their results are dropped).
  for (auto& pending : m_pending)
    if (pending.valid()) pending.wait();
}

MGzipBlockWriter::Block MGzipBlockWriter::Compress(int level, const std::string& input) {
  Block block;
  block.length = input.size();
  block.crc = crc32(0L, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size()));
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return block;
  std::string out(deflateBound(&z, static_cast<uLong>(input.size())) + 16, '\0');
  // Deflates the input up to its byte end, flushed to a byte boundary.
  const auto deflateUpTo = [&](size_t end) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data())) + z.total_in;
    z.avail_in = static_cast<uInt>(end - z.total_in);
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
      z.avail_out = static_cast<uInt>(out.size() - z.total_out);
      const int rc = deflate(&z, Z_SYNC_FLUSH);
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      // Done when deflate had room left over: the flush is complete.
      if (z.avail_out != 0 && z.avail_in == 0) return true;
      out.resize(out.size() + 65536);
    }
  };
  // The block's first bytes tell what it holds. When they shrink no more than the
  // base64 text of bytes without a pattern does (a document already compressed:
  // pictures, archives, office files), there are no repeats to find, and the rest is
  // only Huffman-coded: as small, and two to three times faster than looking for them.
  const size_t probe = std::min(input.size(), kProbeBytes);
  bool good = deflateUpTo(probe);
  if (good && probe < input.size()) {
    if (level > 0 && z.total_out * 100 > probe * kMostPercentKeptCompressible)
      good = deflateParams(&z, level, Z_HUFFMAN_ONLY) == Z_OK;
    good = good && deflateUpTo(input.size());
  }
  deflateEnd(&z);
  if (!good) return block;
  out.resize(z.total_out);
  block.bytes = std::move(out);
  return block;
}

bool MGzipBlockWriter::Write(const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (m_good && length > 0) {
    const size_t take = std::min(length, kBlockBytes - m_input.size());
    m_input.append(bytes, take);
    bytes += take;
    length -= take;
    if (m_input.size() == kBlockBytes) {
      Submit();
      Drain(m_inFlight);
    }
  }
  return m_good;
}

void MGzipBlockWriter::Submit() {
  auto input = std::make_shared<std::string>();
  input->swap(m_input);
  m_input.reserve(kBlockBytes);
  const int level = m_level;
  try {
    m_pending.push_back(std::async(std::launch::async, [level, input] { return Compress(level, *input); }));
  } catch (const std::system_error&) {
    // No thread to be had: the block is compressed here.
    std::promise<Block> done;
    done.set_value(Compress(level, *input));
    m_pending.push_back(done.get_future());
  }
}

bool MGzipBlockWriter::Drain(size_t keep) {
  while (m_pending.size() > keep) {
    const Block block = m_pending.front().get();
    m_pending.pop_front();
    if (!Put(block)) return false;
  }
  return m_good;
}

bool MGzipBlockWriter::WriteHeader() {
  if (m_headerWritten) return m_good;
  m_headerWritten = true;
  // Magic, deflate, no flags, no time, the "fastest" mark of level 1, Unix.
  const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, static_cast<unsigned char>(m_level == 1 ? 4 : 0),
                                    kOsUnix};
  if (!m_sink(reinterpret_cast<const char*>(header), sizeof header)) m_good = false;
  return m_good;
}

bool MGzipBlockWriter::Put(const Block& block) {
  if (!m_good) return false;
  if (block.bytes.empty()) {
    m_good = false;
    return false;
  }
  if (!WriteHeader() || !m_sink(block.bytes.data(), block.bytes.size())) m_good = false;
  m_crc = crc32_combine(m_crc, block.crc, static_cast<z_off_t>(block.length));
  m_length += block.length;
  return m_good;
}

bool MGzipBlockWriter::Finish() {
  // The rest is compressed beside the blocks still pending, unless it is all there is.
  if (!m_input.empty()) {
    if (m_pending.empty()) {
      std::string rest;
      rest.swap(m_input);
      if (!Put(Compress(m_level, rest))) return false;
    } else {
      Submit();
    }
  }
  if (!Drain(0) || !WriteHeader()) return false;
  unsigned char end[10];
  std::copy(std::begin(kEmptyLastBlock), std::end(kEmptyLastBlock), end);
  PutLittleEndian(end + 2, m_crc);
  PutLittleEndian(end + 6, static_cast<unsigned long>(m_length & 0xFFFFFFFFu));
  if (!m_sink(reinterpret_cast<const char*>(end), sizeof end)) m_good = false;
  return m_good;
}

}  // namespace QelDataMan
