// The full-text search library: what its one client sees. An index object keeps the
// full-text index of one folder (documents are added, replaced and removed by id); a
// query object runs word queries against it and extracts hit contexts. All texts
// cross this interface as UTF-16; inside, the library works on Windows-1252 text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DocType.h"
#include "ZDException.h"
#include "ZendexFilter.h"

// Index kinds, as a bit set: the sound-alike (broader) form and the plain form.
enum SEARCHTYPE : int {
  SEARCHTYPE_NONE = 0,
  SEARCHTYPE_BROADER = 1,
  SEARCHTYPE_EXACT = 2,
  SEARCHTYPE_BOTH = 3,
};

// Which generation of index files an object uses when it opens:
// INDEXPOLICY_NEW the "32" files; INDEXPOLICY_OLD the old files when the folder
// already has them, the "32" files for a new index (the default);
// INDEXPOLICY_EXISTING whichever exists, the "32" files when both or none do.
enum INDEXPOLICY : int {
  INDEXPOLICY_NEW = 0,
  INDEXPOLICY_OLD = 1,
  INDEXPOLICY_EXISTING = 2,
};

INDEXPOLICY GetIndexPolicy();
void SetIndexPolicy(INDEXPOLICY policy);

namespace zendex {
class IndexCore;
class QueryCore;

// The folder texts an index or query object was made with. A missing folder is the
// empty prefix; a missing configuration folder entry stands for the index folder.
struct FolderArgs {
  std::optional<std::u16string> folder;
  std::vector<std::optional<std::u16string>> configFolders;  // at least one entry

  FolderArgs();
  FolderArgs(const char16_t* folder, const char16_t* configFolder);
  FolderArgs(const char16_t* folder, const char16_t* const* configFolders, int count);
  // The folder and the configuration folders as Windows-1252 texts.
  // The folders as the library keeps them: UTF-8 (a null configuration folder
  // entry is the index folder).
  std::string Utf8Folder() const;
  std::vector<std::string> Utf8ConfigFolders() const;
};
}  // namespace zendex

class ZendexIndex {
 public:
  ZendexIndex();
  ZendexIndex(const char16_t* folder, const char16_t* configFolder);
  ZendexIndex(const char16_t* folder, const char16_t* const* configFolders, int count);
  virtual ~ZendexIndex();
  ZendexIndex(const ZendexIndex&) = delete;
  ZendexIndex& operator=(const ZendexIndex&) = delete;

  // Indexes a file under the document id; the filter is chosen by the file's
  // extension or contents.
  void Index(SEARCHTYPE kinds, const char16_t* docId, const char16_t* path);
  // Indexes the data (a text for DOCTYPE_TEXTSTRING and DOCTYPE_HTMLSTRING, a file
  // path for the others) through the filter of that type.
  void Index(DOCTYPE type, SEARCHTYPE kinds, const char16_t* docId, const char16_t* data);
  void IndexXML(SEARCHTYPE kinds, const char16_t* docId, const char16_t* xml);
  void Remove(const char16_t* docId);
  void Clear();

  // The word counters; these don't open the index.
  void ClearWordCount();
  unsigned GetWords() const;
  unsigned GetStopIgnoredWords() const;
  unsigned GetShortIgnoredWords() const;

  // True when opening found the index files left inconsistent (a process ended
  // while it had the index open for writing) and emptied them: the caller then
  // indexes its documents again. Doesn't open the index.
  bool WasRebuilt() const;
  // True while the index of the folder is marked as left unfinished by a process
  // that changed it and did not close it: a query finds nothing in it, and the next
  // index object to open it empties it (WasRebuilt). Opens nothing.
  static bool IsLeftUnfinished(const char16_t* folder);

 private:
  void EnsureOpen();

  zendex::FolderArgs m_args;
  std::unique_ptr<zendex::IndexCore> m_core;
};

class ZendexQuery {
 public:
  ZendexQuery();
  ZendexQuery(const char16_t* folder, const char16_t* configFolder);
  ZendexQuery(const char16_t* folder, const char16_t* const* configFolders, int count);
  virtual ~ZendexQuery();
  ZendexQuery(const ZendexQuery&) = delete;
  ZendexQuery& operator=(const ZendexQuery&) = delete;

  // Runs a query; true when at least one document was found.
  bool Find(const char16_t* query, SEARCHTYPE kinds);
  int GetHitCount() const;
  // The document id of a hit (0 is the best): empty out of range, null before the
  // object was opened. Valid until the next call on this object.
  const char16_t* GetDocID(int hit) const;
  int GetScore(int hit) const;
  // The number a hit's document id starts with, read from the id as the index keeps
  // it (the client names a document by its article's id, alone or followed by ",1" or
  // ",2"): 0 when the id starts with no digit or the number is above the largest
  // long, and out of range.
  long GetLeadingNumber(int hit) const;
  // The distinct leading numbers (as GetLeadingNumber) of all hits, ascending,
  // appended to numbers.
  void GetLeadingNumbers(std::vector<long>& numbers) const;
  bool IsBroaderSearch() const;
  // Cuts the term being searched short; may be called from another thread.
  void CancelFind();

  // Hit contexts: the words of the last query (or of a prepared query text) marked
  // in a few windows of a document. Null before the object was opened.
  void PrepareContextExtract(const char16_t* query);
  const char16_t* GetContext(const char16_t* path) const;
  const char16_t* GetContext(int hit) const;
  const char16_t* GetContextPlain(const char16_t* text) const;
  const char16_t* GetContextXML(const char16_t* xml) const;

 private:
  void EnsureOpen();

  zendex::FolderArgs m_args;
  std::unique_ptr<zendex::QueryCore> m_core;
};
