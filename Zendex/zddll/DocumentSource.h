// The seam between the search library's core and the document filters: a filter,
// seen from indexing, the word reader and hit contexts, is a stream of 8-bit
// characters in the filters' intermediate markup, with one character of push-back.
// FilterSet stands for the document-type table of an index or query object and opens
// the filter a document needs.
#pragma once

#include <memory>
#include <string>
#include <vector>

class DocFilter;
class DocTypeMap;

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

// An opened document filter as a character source. The source owns the filter and
// holds a share of the type map the filter borrows (the MHT and ZIP filters choose
// the filters of their parts by it while they are read): a word reader that gave up
// on a stalled filter leaves its worker behind with its share of the source, so both
// stay alive until that worker lets go. mayStall false: the filter reads only memory.
CharSourcePtr MakeFilterSource(std::unique_ptr<DocFilter> filter, std::shared_ptr<const DocTypeMap> typeMap,
                               bool mayStall);
// The opened filter for a file (a file system path), chosen by its extension in the
// map, else by its contents; null when no filter can open it.
CharSourcePtr OpenFileSource(const std::string& osPath, std::shared_ptr<const DocTypeMap> typeMap);

class FilterSet {
 public:
  // Reads the document-type table ("zdd_type.cfg") of every configuration folder, in
  // order, into one map: a later folder's entry for an extension replaces an earlier
  // one.
  explicit FilterSet(const std::vector<std::string>& configFolders);
  ~FilterSet();
  FilterSet(const FilterSet&) = delete;
  FilterSet& operator=(const FilterSet&) = delete;

  // The opened filter for a file (a library path text), chosen by its extension,
  // else by its contents; null when no filter can open it.
  CharSourcePtr OpenFile(const std::string& path) const;
  // The opened filter of a document type over the data: the text itself for
  // DOCTYPE_TEXTSTRING and DOCTYPE_HTMLSTRING, a file path for the others (the
  // contents decide when that type's filter can't open it). Null when no filter can
  // open it.
  CharSourcePtr OpenData(int docType, const std::string& data) const;

 private:
  std::shared_ptr<const DocTypeMap> m_typeMap;
};

}  // namespace zendex
