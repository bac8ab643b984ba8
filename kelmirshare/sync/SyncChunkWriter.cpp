/*
 * Passes chunks from the caller's thread to one worker through a mutex-guarded queue, with
 * m_changed waking either side. The worker digests and writes outside the lock, so m_busy marks a
 * chunk that has left the queue but is not finished. Finish may be called once, after the last
 * Add, because it joins the worker.
 */
#include "kelmirshare/sync/SyncChunkWriter.h"

#include <utility>

#include "platform/paths/FileIO.h"

namespace QelDataMan {

MChunkWriter::MChunkWriter(int fd) : m_fd(fd) {
  MD5Init(&m_whole);
  m_worker = std::thread([this] { Run(); });
}

MChunkWriter::~MChunkWriter() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_items.clear();
  }
  m_changed.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

void MChunkWriter::Add(std::string bytes, const CString& digest) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bad) return;  // nothing after a bad chunk counts
    m_items.push_back(Item{std::move(bytes), digest});
  }
  m_changed.notify_all();
}

bool MChunkWriter::Finish(unsigned char whole[16]) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return (m_items.empty() && !m_busy) || m_bad; });
  m_stop = true;
  m_items.clear();
  const bool good = !m_bad;
  lock.unlock();
  m_changed.notify_all();
  // The join has to come before MD5Final: the worker updates m_whole without holding the lock, so
  // only its end makes the digest free to read.
  m_worker.join();
  MD5Final(whole, &m_whole);
  return good;
}

void MChunkWriter::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stop || !m_items.empty(); });
    if (m_stop) return;
    Item item = std::move(m_items.front());
    m_items.pop_front();
    m_busy = true;
    lock.unlock();
    const bool good = CMD5::DigestChunkInto(item.bytes.data(), item.bytes.size(), &m_whole) == item.digest &&
                      kel::WriteAll(m_fd, item.bytes.data(), item.bytes.size());
    lock.lock();
    m_busy = false;
    if (!good) {
      m_bad = true;
      m_items.clear();
    }
    m_changed.notify_all();
  }
}

}  // namespace QelDataMan
