// The exported index object, the folder arguments both exported classes keep, and
// the process-wide index policy.
#include <atomic>

#include "IndexCore.h"
#include "ZDCommon.h"
#include "zddll.h"

namespace {
// Atomic, so threads may read and set the policy without a lock.
std::atomic<int> g_indexPolicy{INDEXPOLICY_OLD};
}

INDEXPOLICY GetIndexPolicy() { return static_cast<INDEXPOLICY>(g_indexPolicy.load()); }
void SetIndexPolicy(INDEXPOLICY policy) { g_indexPolicy.store(policy); }

namespace zendex {

// One entry without a value, which Utf8ConfigFolders turns into the index folder itself.
FolderArgs::FolderArgs() : configFolders(1) {}

FolderArgs::FolderArgs(const char16_t* f, const char16_t* configFolder) {
  if (f) folder = std::u16string(f);
  configFolders.emplace_back(configFolder ? std::optional<std::u16string>(configFolder) : std::nullopt);
}

FolderArgs::FolderArgs(const char16_t* f, const char16_t* const* folders, int count) {
  if (f) folder = std::u16string(f);
  // A null array skips the loop, as does a count of zero or less; a null element is kept as an
  // entry without a value, so positions match those of the caller's array.
  for (int i = 0; folders && i < count; ++i)
    configFolders.emplace_back(folders[i] ? std::optional<std::u16string>(folders[i]) : std::nullopt);
  // Keeps the rule of all three constructors that there is at least one configuration folder
  // entry.
  if (configFolders.empty()) configFolders.emplace_back();
}

std::string FolderArgs::Utf8Folder() const { return folder ? ToUtf8(folder->c_str()) : std::string(); }

std::vector<std::string> FolderArgs::Utf8ConfigFolders() const {
  const std::string own = Utf8Folder();
  std::vector<std::string> out;
  // An entry without a value stands for the index folder: folder "idx" with the entries null and
  // "cfg" gives "idx" and "cfg".
  for (const auto& f : configFolders) out.push_back(f ? ToUtf8(f->c_str()) : own);
  return out;
}

}  // namespace zendex

using zendex::Guard;
using zendex::ToAnsi;
using zendex::ToUtf8;

ZendexIndex::ZendexIndex() = default;
ZendexIndex::ZendexIndex(const char16_t* folder, const char16_t* configFolder) : m_args(folder, configFolder) {}
ZendexIndex::ZendexIndex(const char16_t* folder, const char16_t* const* configFolders, int count)
    : m_args(folder, configFolders, count) {}

ZendexIndex::~ZendexIndex() {
  // An exception leaving a destructor would end the process, so a failed Close is only logged.
  // Callers get no other sign of it here.
  try {
    if (m_core && !m_core->Close()) zendex::LogLine("ZendexIndex::~ZendexIndex: the index was not written completely");
  } catch (...) {
    zendex::LogLine("ZendexIndex::~ZendexIndex");
  }
  // A block of its own, so that the core is released even when Close threw.
  try {
    m_core.reset();
  } catch (...) {
  }
}

void ZendexIndex::EnsureOpen() {
  Guard("ZendexIndex::EnsureOpen", [this] {
    if (m_core) return;
    // The core is kept in a local until Open has returned. If Open throws, m_core stays null and
    // the next operation tries again from the start; a non-null m_core thus means an opened index.
    auto core = std::make_unique<zendex::IndexCore>(m_args.Utf8Folder(), m_args.Utf8ConfigFolders());
    core->Open();
    m_core = std::move(core);
  });
}

void ZendexIndex::Index(SEARCHTYPE kinds, const char16_t* docId, const char16_t* path) {
  // The guards nest: a failure in EnsureOpen is logged there and again here, and the code set by
  // the inner guard is kept.
  Guard("ZendexIndex::Index-1", [&] {
    EnsureOpen();
    m_core->IndexFile(kinds, ToAnsi(docId), ToUtf8(path));
  });
}

void ZendexIndex::Index(DOCTYPE type, SEARCHTYPE kinds, const char16_t* docId, const char16_t* data) {
  Guard("ZendexIndex::Index-2", [&] {
    EnsureOpen();
    // the string types carry the text itself (words: Windows-1252), the others a path
    const bool text = type == DOCTYPE_TEXTSTRING || type == DOCTYPE_HTMLSTRING;
    m_core->IndexData(type, kinds, ToAnsi(docId), text ? ToAnsi(data) : ToUtf8(data));
  });
}

void ZendexIndex::IndexXML(SEARCHTYPE kinds, const char16_t* docId, const char16_t* xml) {
  // Goes through the guard of the other operation, so failures appear in the log as
  // "ZendexIndex::Index-2".
  Index(DOCTYPE_HTMLSTRING, kinds, docId, xml);
}

void ZendexIndex::Remove(const char16_t* docId) {
  Guard("ZendexIndex::Remove", [&] {
    EnsureOpen();
    m_core->Remove(ToAnsi(docId));
  });
}

void ZendexIndex::Clear() {
  Guard("ZendexIndex::Clear", [&] {
    EnsureOpen();
    m_core->Clear();
  });
}

void ZendexIndex::ClearWordCount() {
  // This and the getters below do not open the index. Before the first operation that does, there
  // is nothing to reset and they report 0 or false.
  if (m_core) m_core->ClearWordCount();
}
unsigned ZendexIndex::GetWords() const { return m_core ? m_core->Words() : 0; }
unsigned ZendexIndex::GetStopIgnoredWords() const { return m_core ? m_core->StopIgnoredWords() : 0; }
unsigned ZendexIndex::GetShortIgnoredWords() const { return m_core ? m_core->ShortIgnoredWords() : 0; }
bool ZendexIndex::WasRebuilt() const { return m_core && m_core->WasRebuilt(); }
bool ZendexIndex::IsLeftUnfinished(const char16_t* folder) {
  zendex::FolderArgs args(folder, nullptr);
  // Only looks for the marker file, without opening the index. JoinPath adds a backslash where
  // needed and PathExists turns it into a slash; a null folder leaves the bare name, looked up in
  // the current directory.
  return zendex::PathExists(zendex::JoinPath(args.Utf8Folder(), zendex::kDirtyMarkerName));
}
