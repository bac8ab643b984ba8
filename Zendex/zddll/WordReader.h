// Cuts a filter's character stream into words and markup tags, one at a time, on
// demand. The filter runs on a worker thread of the reader's own, which reads a few
// words ahead; the consumer waits at most the word time-out (30 s) for each word, so
// a filter that hangs on a damaged document cannot hold up the documents after it.
// No thread is ever killed: a reader that gives up asks its worker to stop, and the
// worker does so at its next character. A worker stuck inside the filter is left to
// finish on its own; it keeps the filter and its own state alive until then and
// never touches the consumer's memory. A filter that only computes over memory
// (MayStall false) is read on the consumer's thread instead, and the word time-out is
// checked between its characters.
//
// A '<' opens a tag that runs to the first '>'. A '<' that no '>' closes before the
// end of the text or of the word buffer is an ordinary character: it starts a word,
// and the characters after it are read as text.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "DocumentSource.h"

namespace zendex {

class WordReader {
 public:
  static constexpr int kDefaultWordSize = 128;
  static constexpr int kWordTimeoutMs = 30000;
  static constexpr int kStopWaitMs = 1000;

  // wordSize: the size of a word buffer in bytes (words hold at most wordSize - 1
  // characters; longer ones come in pieces).
  explicit WordReader(CharSourcePtr filter, int wordSize = kDefaultWordSize, int wordTimeoutMs = kWordTimeoutMs,
                      int stopWaitMs = kStopWaitMs);
  ~WordReader();
  WordReader(const WordReader&) = delete;
  WordReader& operator=(const WordReader&) = delete;

  // Delivers the next word or tag into the buffer (zero-terminated, cut to size - 1
  // characters); false at the end of the document, when the worker gave no word in
  // time or could not be started, or after Stop. A word made only of separators
  // comes back empty (and true).
  bool NextWord(char* buffer, int size);
  bool NextWord(std::string& word);
  // Stops the worker: waits for it up to the stop wait and then leaves it behind.
  void Stop();

 private:
  struct Shared;
  static void WorkerMain(std::shared_ptr<Shared> shared);
  bool Start();
  bool Take(std::string& word);

  std::shared_ptr<Shared> m_shared;
  std::thread m_thread;
  int m_wordTimeoutMs;
  int m_stopWaitMs;
  bool m_started = false;
  bool m_stopped = false;
  bool m_inline = false;
  std::string m_word;  // NextWord's word, its storage kept from word to word
};

// The characters that end a word, are taken along after it, and are trimmed from
// its end.
extern const bool kEndsWord[256];
inline bool EndsWord(int c) { return c >= 0 && c < 256 && kEndsWord[c]; }
inline bool IsSeparator(int c) { return c != '<' && EndsWord(c); }
inline bool IsTrimmed(int c) { return c == ';' || EndsWord(c); }

}  // namespace zendex
