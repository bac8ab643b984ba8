// Cuts the characters of a document filter into words and markup tags.
//
// This is the plain, single-threaded form of the word reader, enough for the
// exported filter class; the indexing side brings the reader that runs the filter
// on a worker thread with a time limit per word, with the same interface.
#pragma once

class DocFilter;

class WordReader {
 public:
  explicit WordReader(DocFilter* filter) : m_filter(filter) {}
  ~WordReader() { Stop(); }
  // The next word or tag into buffer (at most size - 1 characters); false at the end
  // of the document.
  bool NextWord(char* buffer, int size);
  void Stop() { m_stopped = true; }

 private:
  bool Extract(char* buffer, int size);

  DocFilter* m_filter;
  bool m_stopped = false;
};
