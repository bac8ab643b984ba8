// The seam between the search library's core and the document filters: a filter,
// seen from indexing, the word reader and hit contexts, is a stream of 8-bit
// characters in the filters' intermediate markup, with one character of push-back.
// FilterSet stands for the document-type table of an index or query object and opens
// the filter a document needs.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zendex {

class CharSource {
 public:
  virtual ~CharSource() = default;
  // The next character (1-255), 0 at the end of the text (and after it).
  virtual int GetChar() = 0;
  // Pushes one character back to be returned by the next GetChar; false (keeping
  // the first) when one is already pushed back.
  virtual bool UngetChar(int c) = 0;
  // False for a filter that only computes over memory and so can't hang on a read:
  // the word reader then reads it on the consumer's own thread.
  virtual bool MayStall() const { return true; }
  // Reads up to max characters into the buffer; fewer only at the end of the text
  // (0 there). The characters go as GetChar would give them one by one.
  virtual size_t Read(char* buffer, size_t max);
};

using CharSourcePtr = std::shared_ptr<CharSource>;

// Pushes back one character in front of a character stream: the part every filter
// shares.
class PushbackSource : public CharSource {
 public:
  int GetChar() final;
  bool UngetChar(int c) final;

 protected:
  // The next character of the filter's own text, 0 at the end.
  virtual int NextChar() = 0;
  bool HasPushedBack() const { return m_hasPushed; }

 private:
  int m_pushed = 0;
  bool m_hasPushed = false;
};

class FilterSet {
 public:
  // Reads the document-type table of every configuration folder, in order.
  explicit FilterSet(const std::vector<std::string>& configFolders);
  ~FilterSet();
  FilterSet(const FilterSet&) = delete;
  FilterSet& operator=(const FilterSet&) = delete;

  // The opened filter for a file, chosen by its extension, else by its contents;
  // null when no filter can open it.
  CharSourcePtr OpenFile(const std::string& path) const;
  // The opened filter of a document type over the data: the text itself for
  // DOCTYPE_TEXTSTRING and DOCTYPE_HTMLSTRING, a file path for the others. Null when
  // no filter can open it.
  CharSourcePtr OpenData(int docType, const std::string& data) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace zendex
