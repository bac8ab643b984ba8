/*
 * Turns the bytes of a shell link into a ShellLinkData and back. Reading moves one position
 * forward through header, optional item id list, link info, strings and extra blocks, because each
 * section's start is known only from the sizes before it. Reader does the little-endian reads, but
 * its number readers check no bounds, so the parser asks Has first. Writing appends sections to a
 * string in the same order, with the link info's offsets computed before that block is written.
 */
#include "platform/shell/ShellLinkFormat.h"

#include <cstring>

#include "platform/text/Codec.h"

namespace kel::shell {
namespace {

// The header: 76 bytes, little-endian.
constexpr uint32_t kHeaderSize = 0x4C;
// CLSID 00021401-0000-0000-C000-000000000046 in its byte order.
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// LinkFlags.
constexpr uint32_t kHasLinkTargetIDList = 0x1;
constexpr uint32_t kHasLinkInfo = 0x2;
constexpr uint32_t kHasName = 0x4;
constexpr uint32_t kHasRelativePath = 0x8;
constexpr uint32_t kHasWorkingDir = 0x10;
constexpr uint32_t kHasArguments = 0x20;
constexpr uint32_t kHasIconLocation = 0x40;
constexpr uint32_t kIsUnicode = 0x80;
constexpr uint32_t kHasExpString = 0x200;

// LinkInfoFlags.
constexpr uint32_t kVolumeIDAndLocalBasePath = 0x1;
constexpr uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;

constexpr uint32_t kEnvironmentBlockSignature = 0xA0000001;
// 788 bytes: 8 of size and signature, 260 of ANSI text and 520 of UTF-16 text, which is how
// ParseShellLink splits the block.
constexpr uint32_t kEnvironmentBlockSize = 0x314;

constexpr uint32_t kDriveFixed = 3;

class Reader {
 public:
  explicit Reader(std::string_view b) : m_b(b) {}
  // Subtracts instead of adding pos and n, so a huge length cannot wrap round and pass; the first
  // test keeps the subtraction from going below zero.
  bool Has(size_t pos, size_t n) const { return pos <= m_b.size() && n <= m_b.size() - pos; }
  uint16_t U16(size_t pos) const {
    return static_cast<uint16_t>(Byte(pos) | (Byte(pos + 1) << 8));
  }
  uint32_t U32(size_t pos) const {
    return static_cast<uint32_t>(Byte(pos)) | (static_cast<uint32_t>(Byte(pos + 1)) << 8) |
           (static_cast<uint32_t>(Byte(pos + 2)) << 16) | (static_cast<uint32_t>(Byte(pos + 3)) << 24);
  }
  uint64_t U64(size_t pos) const { return U32(pos) | (static_cast<uint64_t>(U32(pos + 4)) << 32); }
  // A zero-terminated ANSI string within [pos, end).
  bool Ansi(size_t pos, size_t end, std::u16string* out) const {
    if (pos >= end || end > m_b.size()) return false;
    size_t zero = m_b.find('\0', pos);
    if (zero == std::string_view::npos || zero >= end) return false;
    *out = AnsiToUtf16(m_b.substr(pos, zero - pos));
    return true;
  }
  // A zero-terminated UTF-16 string within [pos, end).
  bool Wide(size_t pos, size_t end, std::u16string* out) const {
    out->clear();
    for (size_t p = pos; p + 1 < end && p + 1 < m_b.size(); p += 2) {
      char16_t c = U16(p);
      if (c == 0) return true;
      out->push_back(c);
    }
    return false;
  }
  std::string_view Bytes() const { return m_b; }

 private:
  // Goes through unsigned char because plain char may be signed: 0x80 would widen to 0xFFFFFF80
  // and spoil the upper bytes of U16 and U32.
  unsigned Byte(size_t pos) const { return static_cast<unsigned char>(m_b[pos]); }
  std::string_view m_b;
};

// Needs at least 0x1C bytes at that position, already checked by the caller. Offsets in the block
// count from its start. When it names neither a local nor a network path, target stays as it was
// and the result is still true.
bool ParseLinkInfo(const Reader& r, size_t at, size_t size, std::u16string* target) {
  size_t end = at + size;
  uint32_t headerSize = r.U32(at + 4);
  uint32_t flags = r.U32(at + 8);
  if (headerSize < 0x1C || headerSize > size) return false;
  uint32_t localBase = r.U32(at + 16);
  uint32_t network = r.U32(at + 20);
  uint32_t suffix = r.U32(at + 24);
  // A header of 0x24 bytes or more carries two Unicode offsets; headerSize is at most size, so the
  // reads at 28 and 32 stay inside the block.
  bool unicode = headerSize >= 0x24;
  uint32_t localBaseW = unicode ? r.U32(at + 28) : 0;
  uint32_t suffixW = unicode ? r.U32(at + 32) : 0;
  std::u16string base, tail;
  if (suffixW) r.Wide(at + suffixW, end, &tail);
  else if (suffix) r.Ansi(at + suffix, end, &tail);
  if (flags & kVolumeIDAndLocalBasePath) {
    bool ok = localBaseW ? r.Wide(at + localBaseW, end, &base) : r.Ansi(at + localBase, end, &base);
    if (!ok) return false;
    *target = base + tail;
    return true;
  }
  // A local base path is joined to the suffix as it stands, but a share name gets a backslash in
  // between: \\srv\pub and a.txt give \\srv\pub\a.txt.
  if ((flags & kCommonNetworkRelativeLinkAndPathSuffix) && network) {
    size_t n = at + network;
    if (!r.Has(n, 20)) return false;
    uint32_t cnrlSize = r.U32(n);
    size_t cnrlEnd = n + cnrlSize;
    if (cnrlEnd > end) return false;
    uint32_t netName = r.U32(n + 8);
    bool ok = false;
    // A name that starts past 0x14 leaves room for the Unicode offset fields. If that text has no
    // terminator, the ANSI name is read instead.
    if (netName > 0x14 && r.Has(n, 0x1C)) ok = r.Wide(n + r.U32(n + 20), cnrlEnd, &base);
    if (!ok) ok = r.Ansi(n + netName, cnrlEnd, &base);
    if (!ok) return false;
    *target = tail.empty() ? base : base + u"\\" + tail;
    return true;
  }
  return true;
}

void PutU16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& s, uint64_t v) {
  PutU32(s, static_cast<uint32_t>(v));
  PutU32(s, static_cast<uint32_t>(v >> 32));
}
void PutWide(std::string& s, std::u16string_view text) { s += kel::Utf16ToLeBytes(text); }

}  // namespace

// Fills a local record and moves it to link at the very end, so link is unchanged on every false
// return.
bool ParseShellLink(std::string_view bytes, ShellLinkData* link) {
  Reader r(bytes);
  if (!r.Has(0, kHeaderSize) || r.U32(0) != kHeaderSize || std::memcmp(bytes.data() + 4, kLinkClsid, 16) != 0)
    return false;
  ShellLinkData d;
  uint32_t flags = r.U32(20);
  d.fileAttributes = r.U32(24);
  d.creationTime = r.U64(28);
  d.accessTime = r.U64(36);
  d.writeTime = r.U64(44);
  d.fileSize = r.U32(52);
  d.iconIndex = static_cast<int32_t>(r.U32(56));
  d.showCommand = r.U32(60);
  size_t pos = kHeaderSize;
  if (flags & kHasLinkTargetIDList) {
    if (!r.Has(pos, 2)) return false;
    // The id list's length excludes its own two bytes. pos may now lie past the end; Has then
    // answers false for later reads.
    pos += 2 + r.U16(pos);
  }
  if (flags & kHasLinkInfo) {
    if (!r.Has(pos, 0x1C)) return false;
    uint32_t size = r.U32(pos);
    if (size < 0x1C || !r.Has(pos, size)) return false;
    if (!ParseLinkInfo(r, pos, size, &d.targetPath)) return false;
    pos += size;
  }
  // Both arrays follow the order of the strings in the file, and index i must mean the same string
  // in each.
  std::u16string* strings[] = {&d.description, &d.relativePath, &d.workingDir, &d.arguments, &d.iconLocation};
  const uint32_t stringFlags[] = {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation};
  const size_t unit = (flags & kIsUnicode) ? 2 : 1;
  for (int i = 0; i < 5; ++i) {
    if (!(flags & stringFlags[i])) continue;
    if (!r.Has(pos, 2)) return false;
    // Counts characters, not bytes, and no terminator follows: a count of 5 takes 10 bytes in
    // Unicode and 5 in ANSI.
    size_t count = r.U16(pos);
    pos += 2;
    if (!r.Has(pos, count * unit)) return false;
    if (unit == 2) {
      for (size_t k = 0; k < count; ++k) strings[i]->push_back(r.U16(pos + 2 * k));
    } else {
      *strings[i] = AnsiToUtf16(bytes.substr(pos, count));
    }
    pos += count * unit;
  }
  // Extra data: the environment-variables block names the target when the link info
  // did not.
  while (r.Has(pos, 4)) {
    uint32_t size = r.U32(pos);
    // A size below 8 includes the zero that closes the list; stopping there also keeps the loop
    // moving forward. A cut-off block ends the walk without failing the parse.
    if (size < 8 || !r.Has(pos, size)) break;
    if (r.U32(pos + 4) == kEnvironmentBlockSignature && size == kEnvironmentBlockSize &&
        (flags & kHasExpString) && d.targetPath.empty()) {
      std::u16string wide;
      // The UTF-16 text comes first; the ANSI text is the fallback when that is empty or
      // unterminated.
      if (!r.Wide(pos + 8 + 260, pos + size, &wide) || wide.empty()) r.Ansi(pos + 8, pos + 8 + 260, &wide);
      d.targetPath = wide;
    }
    pos += size;
  }
  *link = std::move(d);
  return true;
}

std::string SerializeShellLink(const ShellLinkData& d) {
  uint32_t flags = kIsUnicode | kHasLinkInfo;
  const std::u16string* strings[] = {&d.description, &d.relativePath, &d.workingDir, &d.arguments,
                                     &d.iconLocation};
  const uint32_t stringFlags[] = {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation};
  // An empty string gets no flag here and is skipped by the later loop. The two tests must agree,
  // or a reader would take the wrong bytes for a string.
  for (int i = 0; i < 5; ++i)
    if (!strings[i]->empty()) flags |= stringFlags[i];

  std::string s;
  PutU32(s, kHeaderSize);
  s.append(reinterpret_cast<const char*>(kLinkClsid), 16);
  PutU32(s, flags);
  PutU32(s, d.fileAttributes);
  PutU64(s, d.creationTime);
  PutU64(s, d.accessTime);
  PutU64(s, d.writeTime);
  PutU32(s, d.fileSize);
  PutU32(s, static_cast<uint32_t>(d.iconIndex));
  PutU32(s, d.showCommand);
  PutU16(s, 0);  // hot key
  PutU16(s, 0);
  PutU32(s, 0);
  PutU32(s, 0);
  static_assert(kHeaderSize == 4 + 16 + 4 + 4 + 3 * 8 + 4 + 4 + 4 + 2 + 2 + 4 + 4, "header layout");

  // Link info: header of 0x24 bytes, a volume id of a fixed drive without label, the
  // local base path in ANSI, an empty common path suffix, then both in Unicode.
  constexpr uint32_t kInfoHeader = 0x24;
  constexpr uint32_t kVolumeIdSize = 0x11;
  std::string ansi = Utf16ToAnsi(d.targetPath);
  // Offsets count from the start of the link info and must match the order of the appends below.
  // For C:\a with four ANSI bytes: volume id at 36, ANSI path at 53, suffix at 58, Unicode path at
  // 59, its suffix at 69, total 71.
  uint32_t volumeAt = kInfoHeader;
  uint32_t baseAt = volumeAt + kVolumeIdSize;
  uint32_t suffixAt = baseAt + static_cast<uint32_t>(ansi.size()) + 1;
  uint32_t baseWAt = suffixAt + 1;
  uint32_t suffixWAt = baseWAt + static_cast<uint32_t>(d.targetPath.size() + 1) * 2;
  uint32_t infoSize = suffixWAt + 2;
  PutU32(s, infoSize);
  PutU32(s, kInfoHeader);
  PutU32(s, kVolumeIDAndLocalBasePath);
  PutU32(s, volumeAt);
  PutU32(s, baseAt);
  PutU32(s, 0);  // no network link
  PutU32(s, suffixAt);
  PutU32(s, baseWAt);
  PutU32(s, suffixWAt);
  PutU32(s, kVolumeIdSize);
  PutU32(s, kDriveFixed);
  PutU32(s, 0);     // serial number
  // Points at the single zero byte that follows, an empty label, which brings the volume id to
  // 0x11 bytes.
  PutU32(s, 0x10);  // label offset
  s.push_back('\0');
  s += ansi;
  s.push_back('\0');
  s.push_back('\0');  // common path suffix
  PutWide(s, d.targetPath);
  PutU16(s, 0);
  PutU16(s, 0);

  for (int i = 0; i < 5; ++i) {
    if (strings[i]->empty()) continue;
    std::u16string_view text = *strings[i];
    // The count field has 16 bits, so longer text is cut to keep the count equal to what follows.
    if (text.size() > 0xFFFF) text = text.substr(0, 0xFFFF);
    PutU16(s, static_cast<uint16_t>(text.size()));
    PutWide(s, text);
  }
  PutU32(s, 0);  // end of the extra data
  return s;
}

}  // namespace kel::shell
