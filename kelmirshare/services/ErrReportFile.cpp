/*
 * Builds a report file by storing items as streams while an XML description of them grows in
 * memory. Each Add method first checks the name, then fills and commits a stream, and only then
 * describes it, so the description names no item whose stream could not be created. Finish,
 * reached from the destructor or a move assignment, closes the XML and stores it as the last
 * stream. Everything hangs on one state object, and without an opened one the calls do nothing.
 */
#include "kelmirshare/services/ErrReportFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/text/Codec.h"

namespace QelCompoundFile {

namespace {

const char16_t kDescrStream[] = u"QelDescr";
constexpr size_t kMaxNameLength = 31;  // a compound-file element name without its terminator
constexpr size_t kCopyPiece = 256;

bool IsItemNameStart(char16_t c) { return c == u'_' || kel::IsAlpha(c); }
bool IsItemNameChar(char16_t c) { return IsItemNameStart(c) || kel::IsDigit(c) || c == u'-' || c == u'.'; }

}  // namespace

bool IsValidItemName(const char16_t* name) {
  // Null and empty names must go first, since the view cannot be built from null and text[0] needs
  // a character. "app.log" passes, "2nd.log" fails on its leading digit.
  if (!name || !*name) return false;
  const std::u16string_view text(name);
  if (text.size() > kMaxNameLength || !IsItemNameStart(text[0])) return false;
  for (char16_t c : text)
    if (!IsItemNameChar(c)) return false;
  // Finish creates the stream of this name itself, so no item may take it.
  return text != kDescrStream;
}

struct CQelCompoundFileCreate::State {
  explicit State(const CString& path) : storage(path) {}
  CompoundFile::CCompoundFileCreate storage;
  XMLWrite::CXMLWriteString xml;
  CString rootName;
  std::vector<CString> levels;  // open description levels, innermost last
  // Also marks the end: Finish clears it first, and from then on IsOpened is false.
  bool opened = false;
};

CQelCompoundFileCreate::CQelCompoundFileCreate(const char16_t* path, const CString& rootName)
{
  // Returning here leaves m_state null, while a storage that fails to open leaves a state with
  // opened false; IsOpened covers both.
  if (!path || !IsValidItemName(rootName)) return;  // no file at all rather than an unreadable description
  CFile::CreateDirForNewFile(path);
  m_state = std::make_unique<State>(CString(path));
  m_state->rootName = rootName;
  m_state->opened = m_state->storage.IsOpened();
  if (m_state->opened) m_state->xml.OpenTag(m_state->rootName);
}

CQelCompoundFileCreate::~CQelCompoundFileCreate() { Finish(); }

// Moving the pointer leaves the other object with a null state, so its destructor finishes
// nothing.
CQelCompoundFileCreate::CQelCompoundFileCreate(CQelCompoundFileCreate&& other) noexcept = default;

CQelCompoundFileCreate& CQelCompoundFileCreate::operator=(CQelCompoundFileCreate&& other) noexcept {
  if (this != &other) {
    // The file held so far must be finished before its state is replaced, or it would be left
    // without its description.
    Finish();
    m_state = std::move(other.m_state);
  }
  return *this;
}

bool CQelCompoundFileCreate::IsOpened() const { return m_state && m_state->opened; }

void CQelCompoundFileCreate::OpenDesrcLevel(const char16_t* name) {
  if (!IsOpened() || !IsValidItemName(name)) return;
  m_state->xml.OpenTag(name);
  m_state->levels.emplace_back(name);
}

void CQelCompoundFileCreate::CloseDesrcLevel(const char16_t* name) {
  // Keeps the XML properly nested: with "a" and then "b" open, closing "a" is ignored until "b" is
  // closed.
  if (!IsOpened() || !name || m_state->levels.empty() || m_state->levels.back() != CString(name)) return;
  m_state->xml.CloseTag(name);
  m_state->levels.pop_back();
}

// Has no checks of its own; callers must have made sure that the file is open and the name valid.
void CQelCompoundFileCreate::Describe(const char16_t* streamName, const char16_t* type) {
  m_state->xml.OpenTag(streamName);
  m_state->xml.WriteElement(u"Type", type);
  m_state->xml.CloseTag(streamName);
}

void CQelCompoundFileCreate::AddText(const char16_t* streamName, const CString& text) {
  if (!IsOpened() || !IsValidItemName(streamName)) return;
  IStreamPtr stream = m_state->storage.CreateStream(streamName);
  if (!stream) return;
  const std::string bytes = kel::Utf16ToLeBytes(text.View());
  ULONG written = 0;
  // An empty text skips the write but still gets its stream and description; a failed write
  // returns before Describe.
  if (!bytes.empty() && FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written))) return;
  stream->Commit(STGC_DEFAULT);
  Describe(streamName, u"UnicodeText");
}

void CQelCompoundFileCreate::AddFile(const char16_t* streamName, const char16_t* filePath) {
  AddFileImpl(streamName, filePath, u"File");
}
void CQelCompoundFileCreate::AddFileUni(const char16_t* streamName, const char16_t* filePath) {
  AddFileImpl(streamName, filePath, u"FileUni");
}
void CQelCompoundFileCreate::AddJpgFile(const char16_t* streamName, const char16_t* filePath) {
  AddFileImpl(streamName, filePath, u"BmpJpg");
}
void CQelCompoundFileCreate::AddBinaryFile(const char16_t* streamName, const char16_t* filePath) {
  AddFileImpl(streamName, filePath, u"Binary");
}

void CQelCompoundFileCreate::AddFileImpl(const char16_t* streamName, const char16_t* filePath,
                                         const char16_t* type) {
  if (!IsOpened() || !IsValidItemName(streamName) || !filePath) return;
  const std::string path = kel::ToPosixPath(filePath);
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Writers that honour locks wait while the file is copied; a failed lock does not stop the copy.
  const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  // Created only after the source file has opened, so an unreadable file leaves no empty stream
  // behind.
  IStreamPtr stream = m_state->storage.CreateStream(streamName);
  // Pieces until the end of the file, whatever size it had when the copy began; a read
  // error keeps what was read, as part of a log is still worth sending.
  char piece[kCopyPiece];
  // A file of 600 bytes goes over as 256, 256 and 88, and the next read returns 0. Without a
  // stream nothing is read, but the lock and descriptor below are still released.
  for (ssize_t got = 0; stream && (got = ::read(fd, piece, sizeof piece)) > 0;) {
    ULONG written = 0;
    if (FAILED(stream->Write(piece, static_cast<ULONG>(got), &written))) break;
  }
  if (locked) ::flock(fd, LOCK_UN);
  ::close(fd);
  if (!stream) return;
  stream->Commit(STGC_DEFAULT);
  Describe(streamName, type);
}

void CQelCompoundFileCreate::Finish() {
  if (!IsOpened()) return;
  State& s = *m_state;
  s.opened = false;
  // Innermost first, and all before the root: levels "a", "b" are closed as "b", "a".
  while (!s.levels.empty()) {
    s.xml.CloseTag(s.levels.back());
    s.levels.pop_back();
  }
  s.xml.CloseTag(s.rootName);
  IStreamPtr stream = s.storage.CreateStream(kDescrStream);
  if (stream) {
    const std::string ansi = kel::Utf16ToAnsi(s.xml.m_strXML);
    ULONG written = 0;
    stream->Write(ansi.data(), static_cast<ULONG>(ansi.size()), &written);
    stream->Commit(STGC_DEFAULT);
  }
  m_state.reset();  // the storage commits and releases the file
}

// m_fileName must stay declared before m_file in the class: members are built in that order, and
// m_file is opened with this path.
CQelErrorReportFileCreate::CQelErrorReportFileCreate(const CString& name)
    : m_fileName(MakeReportPath(name)), m_file(m_fileName, CString(u"QelErrReport")) {}

CString CQelErrorReportFileCreate::MakeReportPath(const CString& name) {
  // Only the name is corrected; the extension is added afterwards and stays as written.
  return MakeMyKelmirPath(CFile::CorrectFileName(name) + u".QelErrReport");
}

}  // namespace QelCompoundFile
