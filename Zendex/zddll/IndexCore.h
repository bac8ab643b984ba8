// The working side of ZendexIndex: the word store and document list of one index
// folder, the stop lists, the filters and the word counters; indexing, removal and
// clearing.
//
// Changes stay in the index object's caches until it is closed, and reach the disk
// then, under the writers' lock that keeps readers out (WordStore): a query reads
// the files as the last complete close left them, never half written. So that a
// process that ends while it writes (a crash, a kill) cannot leave files that
// disagree with each other unnoticed, a writer puts a marker file beside them
// before it writes anything, and removes it once everything is written and made
// durable. An index opened with the marker present is inconsistent: it is emptied
// ("rebuilt") and WasRebuilt tells the caller to index its documents again.
// Emptying the index writes at once; the marker then stays, and readers stay out,
// until the object closes.
//
// Damaged files are treated the same way. Every walk over the files checks the
// records it reads (WordStore::ReadNodeChecked, ReadLocationChecked), the document
// list checks its lines as it loads, and opening checks that the counts agree. An
// index object that meets damage empties the index at once and reports it rebuilt;
// a query object that meets it finds nothing and puts the marker in place, so the
// next index object rebuilds. The checks are on what is read anyway: no extra pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DocumentList.h"
#include "DocumentSource.h"
#include "StopList.h"
#include "WordStore.h"

namespace zendex {

inline constexpr const char* kDirtyMarkerName = "zd_dirty.dat";

// Whether an object opening the folder now uses the "32" generation of files, by
// the index policy in force. Throws ZDException 1 for a policy outside 0-2.
bool UseGeneration32(const std::string& folder);

// Puts the marker of an inconsistent index into the folder, durably; false when it
// cannot be made.
bool PutDirtyMarker(const std::string& folder);

class IndexCore {
 public:
  static constexpr int kDocumentTimeLimitMs = 30000;
  static constexpr int kWordBufferSize = 128;

  IndexCore(const std::string& folder, const std::vector<std::string>& configFolders);
  ~IndexCore();
  IndexCore(const IndexCore&) = delete;
  IndexCore& operator=(const IndexCore&) = delete;

  // Opens the files (ZDException 4 when another writer has them or they cannot be
  // opened) and rebuilds an inconsistent index.
  void Open();
  // Writes everything back; the marker goes only when all of it reached the disk.
  // False when something could not be written.
  bool Close();

  // Paths are UTF-8; a file that cannot be opened for reading raises
  // ZDException 4 and leaves the index as it was.
  void IndexFile(int kinds, const std::string& docId, const std::string& path);
  void IndexData(int docType, int kinds, const std::string& docId, const std::string& data);
  // Reads the document's words from the filter and adds them under the id; no
  // filter, no document.
  void IndexDocumentWords(int kinds, const std::string& docId, CharSourcePtr filter);
  void Remove(const std::string& docId);
  void Clear();

  void ClearWordCount() { m_words = m_stopIgnored = m_shortIgnored = 0; }
  uint32_t Words() const { return m_words; }
  uint32_t StopIgnoredWords() const { return m_stopIgnored; }
  uint32_t ShortIgnoredWords() const { return m_shortIgnored; }
  bool WasRebuilt() const { return m_rebuilt; }

  // Limits, changeable for tests: the reading time of one document and the wait
  // for one word of a filter.
  void SetDocumentTimeLimitMs(int ms) { m_documentTimeLimitMs = ms; }
  void SetWordTimeoutMs(int ms) { m_wordTimeoutMs = ms; }

  WordStore& Store() { return *m_store; }
  DocumentList& Documents() { return *m_documents; }
  const std::string& Folder() const { return m_folder; }

 private:
  // Has the store call BeginDiskWrite before it writes anything.
  void WatchWrites();
  // Takes the readers' lock and puts the marker (once); ZDException 4 when the
  // marker can't be made.
  void BeginDiskWrite();
  // Removes the marker and gives the lock up: the files are complete.
  void EndDiskWrite();
  void EmptyIndex();
  // Empties a damaged index (the marker stays until a durable close) and reports it
  // rebuilt.
  void RebuildDamaged(const std::string& why);
  bool MoveToGeneration32();
  static void CheckReadable(const std::string& path);
  // Adds a normalised form with its hash (WordStore::WordHash; a stop word or one
  // shorter than two characters is only counted): the store's number of its word,
  // kFormIgnored, or WordStore::kUnknownWord when the store keeps no number for it.
  static constexpr uint32_t kFormIgnored = 0xFFFFFFFE;
  static constexpr uint8_t kAddedPlain = 1, kAddedSound = 2;  // the store's word marks
  uint32_t AddForm(std::string_view form, uint32_t hash, bool plain, uint32_t doc, bool atHead);

  std::string m_folder;
  std::vector<std::string> m_configFolders;
  std::unique_ptr<WordStore> m_store;
  std::unique_ptr<DocumentList> m_documents;
  StopList m_soundStops{false};
  StopList m_plainStops{true};
  FilterSet m_filters;
  uint32_t m_words = 0;
  uint32_t m_stopIgnored = 0;
  uint32_t m_shortIgnored = 0;
  bool m_changed = false;  // changes wait in the caches or the document list
  bool m_dirty = false;    // the marker is on disk and the readers' lock held
  bool m_rebuilt = false;
  int64_t m_headDoc = -1;  // the document whose records all head their chains
  int m_documentTimeLimitMs = kDocumentTimeLimitMs;
  int m_wordTimeoutMs = 30000;
};

}  // namespace zendex
