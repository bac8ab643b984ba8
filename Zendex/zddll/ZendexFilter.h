// ZendexFilter: hands the words of one document to a caller, read through the
// search library's document filters (the filter is chosen by the file's extension
// in the configuration folder's "zdd_type.cfg", else by the file's contents).
//
//   ZendexFilter f(configFolder, path);
//   for (;;) { const char16_t* w = f.GetNextWord(); if (f.EndOfDocument()) break; ... }
//
// A word may be empty in the middle of a document; EndOfDocument tells the two cases
// apart. Operations that fail throw ZDException.
#pragma once

#include <memory>

class ZendexFilter {
 public:
  // configFolder: the folder of "zdd_type.cfg"; filePath: the document. An empty
  // path, or a document that cannot be opened, gives the end of the document at once.
  ZendexFilter(const char16_t* configFolder, const char16_t* filePath);
  // Copies share one state with the original.
  ZendexFilter(const ZendexFilter& other);
  ZendexFilter& operator=(const ZendexFilter& other);
  virtual ~ZendexFilter();

  // The next word, valid until the next call or the object's destruction; the empty
  // text at the end of the document.
  const char16_t* GetNextWord();
  bool EndOfDocument() const;

 private:
  void InitFilter();

  struct State;
  std::shared_ptr<State> m_state;
};
