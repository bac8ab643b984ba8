#include "IndexCore.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "ChainCache.h"
#include "Normalize.h"
#include "WordReader.h"
#include "ZDCommon.h"
#include "ZDException.h"
#include "zddll.h"

namespace zendex {
namespace {

// Makes a new directory entry durable (the folder of the path).
void SyncFolderOf(const std::string& osPath) {
  std::string dir = osPath;
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : dir.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

bool UseGeneration32(const std::string& folder) {
  switch (GetIndexPolicy()) {
    case INDEXPOLICY_NEW:
      return true;
    case INDEXPOLICY_OLD:
      // old files are kept where they exist; a new index gets the "32" files, which
      // have no 24-bit limits
      return !PathExists(JoinPath(folder, FileNames(false).trie));
    case INDEXPOLICY_EXISTING:
      if (PathExists(JoinPath(folder, FileNames(true).trie))) return true;
      return !PathExists(JoinPath(folder, FileNames(false).trie));
    default:
      throw ZDException(ZDException::BadIndexPolicy);
  }
}

bool PutDirtyMarker(const std::string& folder) {
  const std::string path = OsPath(JoinPath(folder, kDirtyMarkerName));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fsync(fd);
  ::close(fd);
  SyncFolderOf(path);
  return true;
}

IndexCore::IndexCore(const std::string& folder, const std::vector<std::string>& configFolders)
    : m_folder(folder), m_configFolders(configFolders), m_filters(configFolders) {
  const bool gen32 = UseGeneration32(folder);
  m_soundStops.Load(configFolders, kStopFileName);
  m_plainStops.Load(configFolders, kStopFileName);
  m_store = std::make_unique<WordStore>(gen32);
  m_documents = std::make_unique<DocumentList>(folder, FileNames(gen32).documents, true);
}

IndexCore::~IndexCore() {
  try {
    Close();
  } catch (...) {
  }
}

void IndexCore::Open() {
  m_store->Open(m_folder);
  WatchWrites();
  // the document list is read while the word store's lock is held
  m_documents = std::make_unique<DocumentList>(m_folder, FileNames(m_store->Gen32()).documents);
  const bool damaged = m_documents->Damaged() || !m_store->CountsHold(m_documents->Size());
  if (damaged || PathExists(JoinPath(m_folder, kDirtyMarkerName))) {
    LogLine("Index " + m_folder + (damaged ? " is damaged" : " was left inconsistent") + ": rebuilding it");
    BeginDiskWrite();  // durable before anything changes
    EmptyIndex();
    // the empty index is on disk before the marker goes
    if (m_store->Sync() && m_documents->Save()) EndDiskWrite();
    m_rebuilt = true;
  }
}

bool IndexCore::Close() {
  if (!m_store->IsOpen()) return true;
  bool ok = true;
  if (m_changed || m_dirty) {
    try {
      BeginDiskWrite();
      ok = m_store->Sync();
      if (!m_documents->Save()) ok = false;
    } catch (const ZDException&) {
      ok = false;  // no marker: nothing is written
    }
  }
  // the marker goes while readers are still kept out
  if (m_dirty && ok) EndDiskWrite();
  if (!m_store->Close()) ok = false;
  m_changed = false;
  m_dirty = false;
  IndexFileNames names = FileNames(m_store->Gen32());
  ChainCache::Forget(OsPath(JoinPath(m_folder, names.trie)), OsPath(JoinPath(m_folder, names.locations)));
  if (!ok) LogLine("Index " + m_folder + " could not be written completely");
  return ok;
}

void IndexCore::WatchWrites() {
  m_store->SetBeforeWrite([this] {
    try {
      BeginDiskWrite();
      return true;
    } catch (const ZDException&) {
      return false;
    }
  });
}

void IndexCore::BeginDiskWrite() {
  if (m_dirty) return;
  m_store->LockForWriting();
  if (!PutDirtyMarker(m_folder)) {
    m_store->UnlockWriting();
    throw ZDException(ZDException::CannotOpenFile, JoinPath(m_folder, kDirtyMarkerName).c_str());
  }
  m_dirty = true;
}

void IndexCore::EndDiskWrite() {
  ::unlink(OsPath(JoinPath(m_folder, kDirtyMarkerName)).c_str());
  m_dirty = false;
  m_changed = false;
  m_store->UnlockWriting();
}

void IndexCore::RebuildDamaged(const std::string& why) {
  LogLine("Index " + m_folder + " is damaged (" + why + "): rebuilding it");
  BeginDiskWrite();
  EmptyIndex();
  m_changed = true;
  m_rebuilt = true;
}

bool IndexCore::MoveToGeneration32() {
  auto store = std::make_unique<WordStore>(true);
  try {
    store->Open(m_folder);
    // readers of the new files wait as for the old ones
    if (m_dirty) store->LockForWriting();
  } catch (const ZDException&) {
    return false;
  }
  store->Clear();
  IndexFileNames old = FileNames(false);
  // the old word tree file decides the generation of the folder: it goes first
  if (::unlink(OsPath(JoinPath(m_folder, old.trie)).c_str()) != 0) {
    store->Close();
    return false;
  }
  ::unlink(OsPath(JoinPath(m_folder, old.locations)).c_str());
  ::unlink(OsPath(JoinPath(m_folder, old.documents)).c_str());
  m_store->Close();
  m_store = std::move(store);
  WatchWrites();
  m_documents = std::make_unique<DocumentList>(m_folder, FileNames(true).documents, true);
  return true;
}

void IndexCore::EmptyIndex() {
  // an emptied index is a new one: it leaves the old generation behind
  if (m_store->Gen32() || GetIndexPolicy() == INDEXPOLICY_NEW || !MoveToGeneration32()) m_store->Clear();
  m_documents->Clear();
  m_headDoc = -1;
}

void IndexCore::Clear() {
  BeginDiskWrite();
  EmptyIndex();
  m_changed = true;
  m_words = m_stopIgnored = m_shortIgnored = 0;
}

void IndexCore::Remove(const std::string& docId) {
  if (docId.empty() || !m_documents->Contains(docId)) return;
  m_changed = true;
  m_documents->Remove(docId);
  if (m_headDoc >= 0 && m_documents->IsBlank(static_cast<uint32_t>(m_headDoc))) m_headDoc = -1;
}

void IndexCore::IndexFile(int kinds, const std::string& docId, const std::string& path) {
  LogLine("Indexing " + docId + " " + path);
  CheckReadable(path);
  IndexDocumentWords(kinds, docId, m_filters.OpenFile(path));
}

void IndexCore::IndexData(int docType, int kinds, const std::string& docId, const std::string& data) {
  LogLine("Indexing " + docId + " " + data.substr(0, 100));
  if (docType != DOCTYPE_TEXTSTRING && docType != DOCTYPE_HTMLSTRING) CheckReadable(data);
  IndexDocumentWords(kinds, docId, m_filters.OpenData(docType, data));
}

void IndexCore::CheckReadable(const std::string& path) {
  // A document that cannot be read is an error, not an empty document: the caller
  // must not take it as indexed. (A readable file that no filter understands is
  // not indexed and not reported.)
  if (path.empty()) return;  // no document named: nothing is indexed, as for a null path
  if (!IsReadableFile(path)) throw ZDException(ZDException::CannotOpenFile, ("document " + path).c_str());
}

uint32_t IndexCore::AddForm(std::string_view form, uint32_t hash, bool plain, uint32_t doc, bool atHead) {
  const uint8_t kind = plain ? SEARCHTYPE_EXACT : SEARCHTYPE_BROADER;
  // The store's word carries a mark for each form it was added as, so it is known
  // to be no stop word of that form's list (the same text may be one in the other).
  const uint8_t added = plain ? kAddedPlain : kAddedSound;
  const uint32_t known = m_store->KnownWord(form, hash);
  if (known != WordStore::kUnknownWord && (m_store->Marks(known) & added)) {
    m_store->AddKnownWord(known, doc, kind, atHead);
    ++m_words;
    return known;
  }
  const StopList& stops = plain ? m_plainStops : m_soundStops;
  if (form.size() < 2 || stops.Contains(form)) {
    ++m_shortIgnored;
    return kFormIgnored;
  }
  // a word the store refuses still counts as added
  m_store->AddWord(form, hash, doc, kind, atHead);
  ++m_words;
  const uint32_t number = m_store->LastWord();
  if (number != WordStore::kUnknownWord) m_store->AddMarks(number, added);
  return number;
}

namespace {

// A word read ahead of the one being added: as read, and its first form (the plain
// form, or the sound-alike form when that is the only one) with the form's hash.
struct AheadWord {
  std::string word;
  char form[kMaxNormalizedLength];
  int length = 0;
  uint32_t hash = 0;
  bool skipped = false;  // a markup tag that is left out
  std::string_view Form() const { return std::string_view(form, static_cast<size_t>(length)); }
};

// Words are read this many ahead of the one being added. The lookup of a word in the
// store's table of known words mostly waits for memory (the table is larger than the
// processor's nearer caches): each word read ahead has the table's slot for it
// fetched at once, the record that slot names some words later, and the record of
// its sound-alike form (the record's tag) later still, so that by the time the word
// is added its lookup finds everything at hand. The words are still added one by
// one in the order read: the files come out the same.
constexpr size_t kReadAhead = 32;
constexpr size_t kRecordLag = 6;   // words after the slot: the record
constexpr size_t kTaggedLag = 12;  // words after the slot: the tagged record
constexpr size_t kAddLag = 20;    // words after the slot: the word is added
static_assert(kRecordLag < kTaggedLag && kTaggedLag < kAddLag && kAddLag <= kReadAhead);

}  // namespace

void IndexCore::IndexDocumentWords(int kinds, const std::string& docId, CharSourcePtr filter) {
  if (!filter) return;
  const int64_t deadline = CoarseSteadyMs() + m_documentTimeLimitMs;
  m_changed = true;
  bool appended = false;
  uint32_t doc = m_documents->Add(docId, &appended);
  if (doc > kMaxDocument) throw ZDException(ZDException::LocationTooLarge, "document number beyond 24 bits");
  // A document new to the list has no records yet, so all that it gets now head
  // their chains until another document is indexed.
  if (appended)
    m_headDoc = doc;
  else if (m_headDoc != static_cast<int64_t>(doc))
    m_headDoc = -1;
  bool atHead = m_headDoc == static_cast<int64_t>(doc);
  const uint32_t before = m_words;
  uint32_t rebuilds = 0;
  // A damaged index met while adding is emptied; the document goes on into the
  // empty index as its first one (the caller indexes the others again).
  const auto recover = [&](const IndexDamaged& e) {
    RebuildDamaged(e.what());
    ++rebuilds;
    doc = m_documents->Add(docId);
    m_headDoc = doc;
    atHead = true;
  };
  const auto add = [&](std::string_view form, uint32_t hash, bool plain) {
    try {
      return AddForm(form, hash, plain, doc, atHead);
    } catch (const IndexDamaged& e) {
      recover(e);
      return AddForm(form, hash, plain, doc, atHead);
    }
  };

  WordReader reader(std::move(filter), kWordBufferSize, m_wordTimeoutMs);
  const bool exact = (kinds & SEARCHTYPE_EXACT) != 0;
  const bool broader = (kinds & SEARCHTYPE_BROADER) != 0;
  // Reads a word's first form and asks for its table slot.
  const auto prepare = [&](AheadWord& a) {
    a.skipped = a.word[0] == '<' && IsMarkupTag(a.word);
    if (a.skipped || !(exact || broader)) return;
    a.length = NormalizeInto(a.word.data(), static_cast<int>(a.word.size()), exact, a.form);
    a.hash = WordStore::WordHash(a.Form());
    m_store->PrefetchWordSlot(a.hash);
  };
  // Each word is normalised once for each form it gets. The sound-alike form of a
  // word indexed in both forms is made from its plain form, so the store keeps it
  // with the plain form's word: a plain form seen again needs neither the sound-alike
  // form made nor looked up again.
  char soundForm[kMaxNormalizedLength];
  const auto addWord = [&](const AheadWord& a) {
    if (a.skipped || !(exact || broader)) return;
    if (!exact) {
      add(a.Form(), a.hash, false);
      return;
    }
    const uint32_t rebuildsBefore = rebuilds;
    const uint32_t plainWord = add(a.Form(), a.hash, true);
    if (!broader) return;
    const bool keep = plainWord != kFormIgnored && plainWord != WordStore::kUnknownWord && rebuilds == rebuildsBefore;
    const uint32_t known = keep ? m_store->Tag(plainWord) : WordStore::kUnknownWord;
    if (known == kFormIgnored) {
      ++m_shortIgnored;
      return;
    }
    if (known != WordStore::kUnknownWord) {
      try {
        m_store->AddKnownWord(known, doc, SEARCHTYPE_BROADER, atHead);
        ++m_words;
        return;
      } catch (const IndexDamaged& e) {
        recover(e);  // the word goes into the emptied index as a new one
      }
    }
    const int soundLength = NormalizeInto(a.form, a.length, false, soundForm);
    const std::string_view sound(soundForm, static_cast<size_t>(soundLength));
    const uint32_t soundWord = add(sound, WordStore::WordHash(sound), false);
    // (an index emptied on the way keeps no word of before)
    if (keep && rebuilds == rebuildsBefore) m_store->SetTag(plainWord, soundWord);
  };

  std::array<AheadWord, kReadAhead> ahead;
  size_t read = 0, added = 0;
  bool more = true;
  while (true) {
    if (more && read - added < kReadAhead) {
      // a word that comes when the document has taken too long, and every word after
      // it, is left out; the words read before it are added
      if (reader.NextWord(ahead[read % kReadAhead].word) && CoarseSteadyMs() < deadline) {
        prepare(ahead[read % kReadAhead]);
        ++read;
        if (read > kRecordLag) m_store->PrefetchWordRecord(ahead[(read - 1 - kRecordLag) % kReadAhead].hash);
        if (read > kTaggedLag) m_store->PrefetchTaggedWord(ahead[(read - 1 - kTaggedLag) % kReadAhead].hash);
        if (read - added <= kAddLag) continue;
      } else {
        more = false;
      }
    }
    if (added == read) break;
    addWord(ahead[added % kReadAhead]);
    ++added;
  }
  LogLine("Indexing complete, indexed " + std::to_string(m_words - before));
  reader.Stop();
}

}  // namespace zendex
