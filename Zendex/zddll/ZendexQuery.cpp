// The exported query object.
#include "QueryCore.h"
#include "ZDCommon.h"
#include "zddll.h"

using zendex::Guard;
using zendex::ToAnsi;

ZendexQuery::ZendexQuery() = default;
ZendexQuery::ZendexQuery(const char16_t* folder, const char16_t* configFolder) : m_args(folder, configFolder) {}
ZendexQuery::ZendexQuery(const char16_t* folder, const char16_t* const* configFolders, int count)
    : m_args(folder, configFolders, count) {}

// An exception leaving a destructor would end the process, so a throw while the core is torn down
// is swallowed.
ZendexQuery::~ZendexQuery() {
  try {
    m_core.reset();
  } catch (...) {
  }
}

// The first call builds the core and later calls return at once. The new core stays local until
// both Open and PauseFiles have returned, so a throw in either leaves m_core empty and the next
// call starts afresh.
void ZendexQuery::EnsureOpen() {
  Guard("ZendexQuery::EnsureOpen", [this] {
    if (m_core) return;
    auto core = std::make_unique<zendex::QueryCore>(m_args.Utf8Folder(), m_args.Utf8ConfigFolders());
    core->Open();
    // between queries no writer is kept out: the files stay open without the lock
    core->PauseFiles();
    m_core = std::move(core);
  });
}

bool ZendexQuery::Find(const char16_t* query, SEARCHTYPE kinds) {
  return Guard("ZendexQuery::Find", [&] {
    EnsureOpen();
    return m_core->Find(ToAnsi(query), kinds);
  });
}

int ZendexQuery::GetHitCount() const { return m_core ? m_core->HitCount() : 0; }

// The pointer leads into the core's docIdBuffer, so it holds only until the next GetDocID call or
// the end of this object. It is null before the first open.
const char16_t* ZendexQuery::GetDocID(int hit) const {
  return Guard("ZendexQuery::GetDocID", [&]() -> const char16_t* {
    if (!m_core) return nullptr;
    zendex::AssignFromAnsi(m_core->docIdBuffer, m_core->DocId(hit));
    return m_core->docIdBuffer.c_str();
  });
}

// Before the first open the score is -1, while the hit count is 0.
int ZendexQuery::GetScore(int hit) const { return m_core ? m_core->Score(hit) : -1; }

long ZendexQuery::GetLeadingNumber(int hit) const {
  return m_core ? zendex::LeadingNumber(m_core->DocId(hit)) : 0;
}

// Without a core the caller's vector stays as it was; it is not emptied.
void ZendexQuery::GetLeadingNumbers(std::vector<long>& numbers) const {
  Guard("ZendexQuery::GetLeadingNumbers", [&] {
    if (m_core) m_core->LeadingNumbers(numbers);
  });
}
bool ZendexQuery::IsBroaderSearch() const { return m_core && m_core->IsBroaderSearch(); }

// Before the core exists a cancel has no effect and is not remembered for a later Find.
void ZendexQuery::CancelFind() {
  if (m_core) m_core->Cancel();
}

// Opens the core itself if need be. The context getters don't, so they return null until this or
// Find has opened it.
void ZendexQuery::PrepareContextExtract(const char16_t* query) {
  Guard("ZendexQuery::PrepareContextExtract", [&] {
    EnsureOpen();
    m_core->PrepareContextExtract(ToAnsi(query));
  });
}

namespace {
// Keeps a context in the query's buffer and hands it out.
template <class F>
const char16_t* Context(zendex::QueryCore* core, const char* operation, F&& extract) {
  // The four context getters share contextBuffer, so each successful call overwrites the text an
  // earlier one returned.
  return Guard(operation, [&]() -> const char16_t* {
    if (!core) return nullptr;
    zendex::AssignFromAnsi(core->contextBuffer, extract(*core));
    return core->contextBuffer.c_str();
  });
}
}  // namespace

// The path goes to the core as UTF-8, unlike queries and texts, which go as ANSI.
const char16_t* ZendexQuery::GetContext(const char16_t* path) const {
  return Context(m_core.get(), "ZendexQuery::GetContext-2",
                 [&](zendex::QueryCore& c) { return c.ContextOfFile(zendex::ToUtf8(path)); });
}

const char16_t* ZendexQuery::GetContext(int hit) const {
  return Context(m_core.get(), "ZendexQuery::GetContext-1", [&](zendex::QueryCore& c) { return c.ContextOfHit(hit); });
}

const char16_t* ZendexQuery::GetContextPlain(const char16_t* text) const {
  return Context(m_core.get(), "ZendexQuery::GetContextPlain",
                 [&](zendex::QueryCore& c) { return c.ContextOfText(ToAnsi(text)); });
}

const char16_t* ZendexQuery::GetContextXML(const char16_t* xml) const {
  return Context(m_core.get(), "ZendexQuery::GetContextXML",
                 [&](zendex::QueryCore& c) { return c.ContextOfMarkup(ToAnsi(xml)); });
}
