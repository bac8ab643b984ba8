// The chunks of one document download, checked and written on a worker thread while
// the next chunk is read from the answer: each chunk's digest against the one the
// document's list orders, the running digest of the whole file, the bytes appended to
// the (temporary) file. A bad chunk stops the writing; the caller learns it at Finish.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "kelmirshare/foundation/MD5.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MChunkWriter {
 public:
  // Writes into the open file (borrowed; it must stay open until Finish or the end).
  explicit MChunkWriter(int fd);
  // Waits for the worker (what it did not write yet is dropped).
  ~MChunkWriter();
  MChunkWriter(const MChunkWriter&) = delete;
  MChunkWriter& operator=(const MChunkWriter&) = delete;

  // The next chunk and the identity it must have.
  void Add(std::string bytes, const CString& digest);
  // Waits until every chunk is handled: true when each had its identity and was
  // written, with the digest of all of them in whole.
  bool Finish(unsigned char whole[16]);

 private:
  struct Item {
    std::string bytes;
    CString digest;
  };
  void Run();

  int m_fd;
  MD5_CTX m_whole;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Item> m_items;
  bool m_busy = false;
  bool m_stop = false;
  bool m_bad = false;
  std::thread m_worker;  // last: started when everything else is ready
};

}  // namespace QelDataMan
