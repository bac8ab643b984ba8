// A gzip stream (one member, as any gzip reader reads it) written in blocks that are
// compressed apart on worker threads: each block of input is deflated on its own and
// ends on a byte boundary (a sync flush), the blocks follow one another in order, an
// empty last block ends the data, and the trailer carries the CRC-32 of the whole
// input (combined from the blocks') and its length. A request of one block is
// compressed on the calling thread.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <string>

namespace QelDataMan {

class MGzipBlockWriter {
 public:
  // The input bytes compressed apart at a time.
  static constexpr size_t kBlockBytes = 131072;

  // The compressed bytes go to sink in order; a sink that returns false stops the
  // stream (every later call fails).
  MGzipBlockWriter(int level, std::function<bool(const char*, size_t)> sink);
  ~MGzipBlockWriter();
  MGzipBlockWriter(const MGzipBlockWriter&) = delete;
  MGzipBlockWriter& operator=(const MGzipBlockWriter&) = delete;

  bool Write(const void* data, size_t length);
  // Compresses what waits, writes the end of the stream; false when anything failed.
  bool Finish();

 private:
  struct Block {
    std::string bytes;  // deflated, ending on a byte boundary; empty when it failed
    uLong crc = 0;
    size_t length = 0;
  };
  static Block Compress(int level, const std::string& input);
  void Submit();
  // Writes the finished blocks in order until at most keep are still pending.
  bool Drain(size_t keep);
  bool WriteHeader();
  bool Put(const Block& block);

  int m_level;
  std::function<bool(const char*, size_t)> m_sink;
  std::string m_input;
  std::deque<std::future<Block>> m_pending;
  size_t m_inFlight;
  uLong m_crc;
  unsigned long long m_length = 0;
  bool m_headerWritten = false;
  bool m_good = true;
};

}  // namespace QelDataMan
