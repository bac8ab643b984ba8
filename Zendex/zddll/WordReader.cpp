#include "WordReader.h"

#include "ZDCommon.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace zendex {

// blank ! # ( ) + , : < = ? [ ] { }
const bool kEndsWord[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0,
};

namespace {
constexpr size_t kReadAhead = 64;  // words the worker may hold ready

// Replaces "&lt;", "&gt;" and "&amp;" by their characters in a word holding an '&';
// any other '&' stays.
void DecodeEntitiesOf(std::string& w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size();) {
    if (w[i] == '&') {
      if (w.compare(i, 4, "&lt;") == 0) {
        out += '<';
        i += 4;
        continue;
      }
      if (w.compare(i, 4, "&gt;") == 0) {
        out += '>';
        i += 4;
        continue;
      }
      if (w.compare(i, 5, "&amp;") == 0) {
        out += '&';
        i += 5;
        continue;
      }
    }
    out += w[i++];
  }
  w.swap(out);
}

void DecodeEntities(std::string& w) {
  bool amp = false;  // (words are short: a plain loop, no call)
  for (const char c : w) amp |= c == '&';
  if (amp) DecodeEntitiesOf(w);
}
}  // namespace

struct WordReader::Shared {
  CharSourcePtr filter;
  size_t wordSize;
  std::atomic<bool> stopping{false};

  std::mutex mutex;
  std::condition_variable wordReady;   // the consumer waits here
  std::condition_variable spaceFree;   // the worker waits here
  std::condition_variable finishedCv;  // Stop waits here
  std::vector<std::string> ring;
  size_t head = 0;
  size_t count = 0;
  bool ended = false;  // no more words will come
  bool finished = false;
  bool consumerWaiting = false;
  bool workerWaiting = false;

  // Reading on the consumer's thread: the filter's characters come in chunks; the
  // word time-out is looked at when a chunk is read (a word's start time is taken at
  // its first look).
  bool readsInline = false;
  int64_t wordTimeoutMs = 0;
  int64_t inlineWordStart = 0;
  std::vector<char> chunk;
  size_t chunkPos = 0;
  size_t chunkLen = 0;
  bool chunkEnd = false;

  int GetInline() {
    if (chunkPos < chunkLen) return static_cast<unsigned char>(chunk[chunkPos++]);
    if (chunkEnd || stopping.load(std::memory_order_relaxed)) return 0;
    const int64_t now = SteadyMs();
    if (inlineWordStart == 0) {
      inlineWordStart = now;
    } else if (now - inlineWordStart > wordTimeoutMs) {
      stopping.store(true);
      return 0;
    }
    chunkLen = filter->Read(chunk.data(), chunk.size());
    chunkPos = 0;
    if (chunkLen == 0) {
      chunkEnd = true;
      return 0;
    }
    return static_cast<unsigned char>(chunk[chunkPos++]);
  }

  // Characters read after a '<' that no '>' closed in time: they are read again as
  // text before anything new from the filter.
  std::string replay;
  size_t replayPos = 0;

  // The characters as extraction sees them: from the filter one at a time (on the
  // worker), or from the chunk (inline), with one character of push-back; the replay
  // comes first.
  struct FilterChars {
    Shared& s;
    bool fromReplay = false;
    int Get() {
      if ((fromReplay = s.replayPos < s.replay.size())) return static_cast<unsigned char>(s.replay[s.replayPos++]);
      return s.stopping.load(std::memory_order_relaxed) ? 0 : s.filter->GetChar() & 0xFF;
    }
    void Unget(int c) {
      if (fromReplay)
        --s.replayPos;  // always the character just read
      else
        s.filter->UngetChar(c);
    }
  };
  struct ChunkChars {
    Shared& s;
    bool fromReplay = false;
    int Get() {
      if ((fromReplay = s.replayPos < s.replay.size())) return static_cast<unsigned char>(s.replay[s.replayPos++]);
      return s.GetInline();
    }
    void Unget(int) {
      if (fromReplay)
        --s.replayPos;
      else
        --s.chunkPos;  // always the character just read
    }
  };

  bool Extract(std::string& w) {
    if (readsInline) {
      if (CutFromChunk(w)) return true;
      ChunkChars chars{*this};
      return ExtractWord(chars, w);
    }
    FilterChars chars{*this};
    return ExtractWord(chars, w);
  }

  // Most words read on the consumer's thread start and end inside the chunk at hand
  // with nothing to read again: such a word is cut from the chunk at once, as
  // ExtractWord would read it character by character (the character after it read
  // and pushed back). False, with nothing read, for any other: a tag, a word that
  // runs to the chunk's end or fills the buffer, or characters to read again first.
  bool CutFromChunk(std::string& word) {
    if (replayPos != replay.size()) return false;
    const char* const chars = chunk.data();
    const size_t limit = wordSize - 1;
    size_t p = chunkPos;
    while (p < chunkLen && chars[p] == ' ') ++p;
    if (p == chunkLen || chars[p] == '<') return false;
    const size_t start = p;
    bool amp = chars[p++] == '&';  // the first character never ends a word
    for (; p < chunkLen && p - start < limit && !EndsWord(static_cast<unsigned char>(chars[p])); ++p)
      amp |= chars[p] == '&';
    // (no separator is an '&')
    while (p < chunkLen && p - start < limit && IsSeparator(static_cast<unsigned char>(chars[p]))) ++p;
    if (p == chunkLen || p - start == limit) return false;
    word.assign(chars + start, p - start);
    chunkPos = p;
    if (amp) DecodeEntitiesOf(word);
    return true;
  }

  // Extracts the next word or tag into w; false when none (end of text, or stopping).
  template <class Chars>
  bool ExtractWord(Chars& chars, std::string& word) {
    if (replayPos == replay.size()) {
      replay.clear();
      replayPos = 0;
    }
    const size_t limit = wordSize - 1;
    word.resize(limit);
    char* w = word.data();
    size_t n = 0;
    bool produced = false;
    int c = chars.Get();
    while (c == ' ') c = chars.Get();
    if (c == '<') {
      w[n++] = '<';
      while (n < limit) {
        c = chars.Get();
        if (c == 0) break;
        w[n++] = static_cast<char>(c);
        if (c == '>') {
          produced = true;
          break;
        }
      }
      if (!produced) {
        // No '>' before the end of the text or of the buffer: the '<' was the
        // document's own character. It starts an ordinary word, and what followed it
        // is read again as text.
        replay = std::string(w + 1, n - 1) + replay.substr(replayPos);
        replayPos = 0;
        n = 0;
        c = '<';
      }
    }
    if (!produced && c != 0) {
      w[n++] = static_cast<char>(c);
      while (n < limit) {
        c = chars.Get();
        if (c == 0 || EndsWord(c)) break;
        w[n++] = static_cast<char>(c);
      }
      while (n < limit && IsSeparator(c)) {
        w[n++] = static_cast<char>(c);
        c = chars.Get();
      }
      if (c != 0 && n < limit) chars.Unget(c);
      produced = true;
    }
    word.resize(n);
    if (produced) DecodeEntities(word);
    return produced;
  }
};

WordReader::WordReader(CharSourcePtr filter, int wordSize, int wordTimeoutMs, int stopWaitMs)
    : m_shared(std::make_shared<Shared>()), m_wordTimeoutMs(wordTimeoutMs), m_stopWaitMs(stopWaitMs) {
  m_inline = filter && !filter->MayStall();
  m_shared->readsInline = m_inline;
  if (m_inline) m_shared->chunk.resize(4096);
  m_shared->wordTimeoutMs = wordTimeoutMs;
  m_shared->filter = std::move(filter);
  m_shared->wordSize = static_cast<size_t>(wordSize > 1 ? wordSize : 2);
}

WordReader::~WordReader() { Stop(); }

void WordReader::WorkerMain(std::shared_ptr<Shared> s) {
  std::string word;
  word.reserve(s->wordSize);
  try {
    while (!s->stopping.load()) {
      bool produced = s->Extract(word);
      std::unique_lock<std::mutex> lock(s->mutex);
      if (!produced) break;
      while (s->count == s->ring.size() && !s->stopping.load()) {
        s->workerWaiting = true;
        s->spaceFree.wait(lock);
        s->workerWaiting = false;
      }
      if (s->stopping.load()) break;
      s->ring[(s->head + s->count) % s->ring.size()].swap(word);
      ++s->count;
      if (s->consumerWaiting) s->wordReady.notify_one();
    }
  } catch (...) {
    // a filter that fails ends its document here
  }
  CharSourcePtr last;  // let go of the filter outside the lock
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    last.swap(s->filter);
    s->ended = true;
    s->finished = true;
    s->wordReady.notify_all();
    s->finishedCv.notify_all();
  }
}

bool WordReader::Start() {
  if (m_stopped) return false;
  if (m_started) return true;
  if (!m_shared->filter) {
    m_stopped = true;
    return false;
  }
  m_shared->ring.assign(kReadAhead, std::string());
  try {
    m_thread = std::thread(&WordReader::WorkerMain, m_shared);
  } catch (const std::system_error&) {
    m_stopped = true;
    return false;
  }
  m_started = true;
  return true;
}

bool WordReader::Take(std::string& word) {
  if (m_inline) {
    if (m_stopped) return false;
    Shared& s = *m_shared;
    s.inlineWordStart = 0;
    if (s.Extract(word)) return true;
    m_stopped = true;
    s.filter.reset();
    return false;
  }
  if (!Start()) return false;
  Shared& s = *m_shared;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.count == 0 && !s.ended) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_wordTimeoutMs);
    s.consumerWaiting = true;
    while (s.count == 0 && !s.ended) {
      if (s.wordReady.wait_until(lock, deadline) == std::cv_status::timeout && s.count == 0 && !s.ended) {
        s.consumerWaiting = false;
        lock.unlock();
        Stop();  // the filter gave no word in time: this document ends here
        return false;
      }
    }
    s.consumerWaiting = false;
  }
  if (s.count == 0) return false;
  word.swap(s.ring[s.head]);
  s.head = (s.head + 1) % s.ring.size();
  --s.count;
  // wake the worker only once half the read-ahead is free, not for every word
  if (s.workerWaiting && s.count <= s.ring.size() / 2) s.spaceFree.notify_one();
  return true;
}

bool WordReader::NextWord(std::string& word) {
  if (!Take(word)) return false;
  if (word.empty()) return false;
  size_t n = word.size();
  while (n > 0 && IsTrimmed(static_cast<unsigned char>(word[n - 1]))) --n;
  word.resize(n);
  return true;
}

bool WordReader::NextWord(char* buffer, int size) {
  if (!buffer || size <= 0) return false;
  std::string& word = m_word;
  if (!NextWord(word)) {
    buffer[0] = '\0';
    return false;
  }
  size_t n = word.size() < static_cast<size_t>(size - 1) ? word.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, word.data(), n);
  buffer[n] = '\0';
  return true;
}

void WordReader::Stop() {
  if (m_inline) {
    m_stopped = true;
    m_shared->filter.reset();
    return;
  }
  if (m_stopped && !m_thread.joinable()) return;
  m_stopped = true;
  if (!m_thread.joinable()) return;
  Shared& s = *m_shared;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.stopping.store(true);
  s.spaceFree.notify_all();
  bool done = s.finishedCv.wait_for(lock, std::chrono::milliseconds(m_stopWaitMs), [&s] { return s.finished; });
  lock.unlock();
  if (done)
    m_thread.join();
  else
    m_thread.detach();  // stuck inside the filter: it finishes on its own later
}

}  // namespace zendex
