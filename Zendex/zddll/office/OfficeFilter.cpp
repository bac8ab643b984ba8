/*
 * Turns an opened Office file into a pull stream of characters, leaving the format itself to the
 * derived readers. Opening builds a CompoundFile, parses its summary property set, lets
 * OpenDocument read the structures, and queues the summary text in m_pending. NextChar drains that
 * queue and calls Produce whenever it runs dry, so the summary comes out before the document text.
 * Exceptions stop here: a failed open gives false, a failed Produce ends the text.
 */
#include "Zendex/zddll/office/OfficeFilter.h"

#include <algorithm>

#include "Zendex/zddll/office/CompoundStream.h"
#include "platform/text/Codec.h"

namespace zendex::office {

// ---- summary information ----

namespace {

constexpr uint32_t kVtI2 = 2;
constexpr uint32_t kVtLpstr = 30;
constexpr uint32_t kPidCodePage = 1;
constexpr uint16_t kCodePageUtf16 = 1200;
constexpr uint16_t kCodePageUtf8 = 65001;

// Works per code unit, so a character stored as a surrogate pair comes out as two question marks.
std::string ToAnsi(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) out.push_back(static_cast<char>(AnsiByte(c)));
  return out;
}

// The string of a VT_LPSTR property whose length field is at `at`, up to its
// terminating zero, in the set's code page.
std::string PropertyString(const std::vector<uint8_t>& d, size_t at, uint16_t codePage) {
  const uint32_t declared = Le32(d, at);
  const size_t start = at + 4;
  if (start > d.size()) return {};
  // The declared length is in bytes and is cut to the data: 100 declared with 10 left gives 10.
  const size_t len = static_cast<size_t>(std::min<uint64_t>(declared, d.size() - start));
  if (codePage == kCodePageUtf16) {
    std::u16string wide;
    // An odd last byte is dropped: a length of 5 reads units at 0 and 2 only.
    for (size_t i = 0; i + 1 < len; i += 2) {
      const char16_t c = static_cast<char16_t>(d[start + i] | (d[start + i + 1] << 8));
      if (c == 0) break;
      wide.push_back(c);
    }
    return ToAnsi(wide);
  }
  std::string bytes;
  for (size_t i = 0; i < len && d[start + i] != 0; ++i) bytes.push_back(static_cast<char>(d[start + i]));
  if (codePage == kCodePageUtf8) return ToAnsi(kel::Utf8ToUtf16(bytes));
  // Bytes of any other code page, or of a set that names none (0), are returned unchanged.
  return bytes;
}

}  // namespace

std::string SummaryInfo::Get(uint32_t id) const {
  for (const Property& p : properties)
    if (p.id == id) return p.text;
  return {};
}

std::string SummaryInfo::Text() const {
  std::string out;
  if (properties.empty()) return out;
  for (const Property& p : properties) {
    out.push_back(' ');
    out += p.text;
  }
  out.push_back(' ');
  return out;
}

SummaryInfo ParseSummaryInfo(const std::vector<uint8_t>& d) {
  SummaryInfo info;
  // 48 bytes cover the 28-byte header and the first section's 16-byte id and 4-byte offset, which
  // is read at 44.
  if (d.size() < 48 || Le16(d, 0) != 0xFFFE || Le16(d, 2) != 0 || Le32(d, 24) == 0) return info;
  const size_t section = Le32(d, 44);
  if (section >= d.size()) return info;
  const uint32_t count = Le32(d, section + 4);
  // The pairs that lie inside the data; a count beyond them is cut there.
  const size_t pairsAt = section + 8;
  // Testing the size first keeps the unsigned subtraction from wrapping. With 100 bytes and
  // pairsAt 56, 44 / 8 lets 5 pairs through.
  const size_t fit = pairsAt <= d.size() ? (d.size() - pairsAt) / 8 : 0;
  const size_t pairs = std::min<size_t>(count, fit);

  // The code page of the set's strings, wherever its property stands.
  uint16_t codePage = 0;
  for (size_t i = 0; i < pairs; ++i) {
    const size_t at = section + Le32(d, pairsAt + 8 * i + 4);
    // Needs 4 bytes of type and 2 of value. The value is read unsigned, so that 65001 matches
    // kCodePageUtf8 instead of turning negative.
    if (Le32(d, pairsAt + 8 * i) == kPidCodePage && at + 6 <= d.size() && Le32(d, at) == kVtI2)
      codePage = Le16(d, at + 4);
  }
  for (size_t i = 0; i < pairs; ++i) {
    const uint32_t id = Le32(d, pairsAt + 8 * i);
    const uint64_t at = uint64_t{section} + Le32(d, pairsAt + 8 * i + 4);
    // An offset outside the data ends the list but keeps the properties already found; a property
    // of another type is only skipped.
    if (at + 4 > d.size()) break;
    if (Le32(d, static_cast<size_t>(at)) != kVtLpstr) continue;
    info.properties.push_back({id, PropertyString(d, static_cast<size_t>(at) + 4, codePage)});
  }
  return info;
}

SummaryInfo ReadSummaryInfo(const CompoundFile& file) {
  StorageInputStream s;
  std::vector<uint8_t> data;
  if (!s.Open(file, u"\x05SummaryInformation") || !s.ReadAll(data)) return {};
  return ParseSummaryInfo(data);
}

// ---- the reader base ----

OfficeFilter::OfficeFilter() = default;
// Defined here, where CompoundFile is complete, because the header only declares it and unique_ptr
// must delete it.
OfficeFilter::~OfficeFilter() = default;

bool OfficeFilter::Open(const std::string& path) {
  Close();
  try {
    auto file = std::make_unique<CompoundFile>();
    if (!file->OpenFile(path)) return false;
    return OpenFile(std::move(file));
  } catch (...) {
    Close();
    return false;
  }
}

bool OfficeFilter::OpenMemory(const void* data, size_t size) {
  Close();
  try {
    auto file = std::make_unique<CompoundFile>();
    if (!file->OpenMemory(data, size)) return false;
    return OpenFile(std::move(file));
  } catch (...) {
    Close();
    return false;
  }
}

bool OfficeFilter::OpenFile(std::unique_ptr<CompoundFile> file) {
  m_summary = ReadSummaryInfo(*file);
  if (!OpenDocument(*file)) {
    CloseDocument();
    m_summary = {};
    return false;
  }
  // Moving the pointer leaves the CompoundFile at the same address, so streams that OpenDocument
  // opened on it stay valid. IsOpen turns true only now.
  m_file = std::move(file);
  // The text properties come first, as words like any other text; control
  // characters in them only separate words.
  for (char c : m_summary.Text()) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20)
      Emit(' ');
    else
      EmitText(u);
  }
  return true;
}

void OfficeFilter::Close() {
  // Goes before m_file.reset(), since a derived reader's state may hold a stream that the file
  // must outlive.
  CloseDocument();
  m_file.reset();
  m_summary = {};
  m_pending.clear();
  m_pendingPos = 0;
  m_ended = false;
}

unsigned char OfficeFilter::NextChar() {
  // A loop, because Produce may return true without emitting, as PptFilter does after 64 records
  // without text. Characters emitted by a last call that returns false are still delivered before
  // the 0.
  while (m_pendingPos >= m_pending.size()) {
    m_pending.clear();
    m_pendingPos = 0;
    if (m_ended || !m_file) return 0;
    bool more = false;
    try {
      more = Produce();
    } catch (...) {
      more = false;
    }
    if (!more) m_ended = true;
  }
  return static_cast<unsigned char>(m_pending[m_pendingPos++]);
}

size_t OfficeFilter::Read(char* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    const unsigned char c = NextChar();
    // A result shorter than n therefore means the end; no terminating zero is written to the
    // buffer.
    if (c == 0) break;
    buffer[got++] = static_cast<char>(c);
  }
  return got;
}

void OfficeFilter::Emit(const char* chars) { m_pending += chars; }

void OfficeFilter::EmitText(unsigned char c) {
  switch (c) {
    case 0: break;
    case '<': Emit("&lt;"); break;
    case '>': Emit("&gt;"); break;
    case '&': Emit("&amp;"); break;
    default: m_pending.push_back(static_cast<char>(c));
  }
}

void OfficeFilter::EmitText(const std::string& text) {
  for (char c : text) EmitText(static_cast<unsigned char>(c));
}

// The reader comes back closed, and NextChar gives 0 until an open succeeds.
std::unique_ptr<OfficeFilter> CreateOfficeFilter(int docType) {
  switch (docType) {
    case 3: return std::make_unique<WordFilter>();
    case 4: return std::make_unique<ExcelFilter>();
    case 5: return std::make_unique<PptFilter>();
    default: return nullptr;
  }
}

}  // namespace zendex::office
