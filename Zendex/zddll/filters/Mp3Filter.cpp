/*
 * Finds an ID3 tag in an MP3 file and reduces its text fields to words joined by single spaces.
 * Open runs ReadTags, which tries a version 2 tag at the start, then a version 1 tag in the last
 * 128 bytes, then searches for a version 2 header elsewhere. Version 2 data goes from ReadV2At
 * through ParseV2 and AddFrame to AddWords, where the version 1 fields arrive directly. AddWords
 * builds m_text completely during Open; NextChar later walks it with m_pos and queues markup where
 * needed.
 */
#include "Zendex/zddll/filters/Mp3Filter.h"

#include <cstring>

#include "platform/text/Codec.h"

namespace {

// The position is the genre number stored in tags, so the order must not change, and the size must
// agree with the bound in Id3GenreName.
const char* const kGenres[80] = {
    "Blues",         "Classic Rock",      "Country",      "Dance",           "Disco",          "Funk",
    "Grunge",        "Hip-Hop",           "Jazz",         "Metal",           "New Age",        "Oldies",
    "Other",         "Pop",               "R&B",          "Rap",             "Reggae",         "Rock",
    "Techno",        "Industrial",        "Alternative",  "Ska",             "Death Metal",    "Pranks",
    "Soundtrack",    "Euro-Techno",       "Ambient",      "Trip-Hop",        "Vocal",          "Jazz+Funk",
    "Fusion",        "Trance",            "Classical",    "Instrumental",    "Acid",           "House",
    "Game",          "Sound Clip",        "Gospel",       "Noise",           "AlternRock",     "Bass",
    "Soul",          "Punk",              "Space",        "Meditative",      "Instrumental Pop", "Instrumental Rock",
    "Ethnic",        "Gothic",            "Darkwave",     "Techno-Industrial", "Electronic",   "Pop-Folk",
    "Eurodance",     "Dream",             "Southern Rock", "Comedy",         "Cult",           "Gangsta",
    "Top 40",        "Christian Rap",     "Pop/Funk",     "Jungle",          "Native American", "Cabaret",
    "New Wave",      "Psychadelic",       "Rave",         "Showtunes",       "Trailer",        "Lo-Fi",
    "Tribal",        "Acid Punk",         "Acid Jazz",    "Polka",           "Retro",          "Musical",
    "Rock & Roll",   "Hard Rock"};

// A tag larger than this is read only up to it (pictures make tags large; text
// frames come first in practice).
constexpr uint32_t kMaxTagBytes = 32u << 20;

// Joins four groups of seven bits: 00 00 02 01 gives 2 * 128 + 1 = 257. A set top bit would spill
// into the neighbouring group, which SyncSafeValid tests for.
uint32_t SyncSafe(const unsigned char* p) {
  return (uint32_t(p[0]) << 21) | (uint32_t(p[1]) << 14) | (uint32_t(p[2]) << 7) | uint32_t(p[3]);
}
uint32_t Be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
bool SyncSafeValid(const unsigned char* p) { return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0; }
bool IsIdChar(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Undoes the unsynchronisation scheme: every 0xFF 0x00 becomes 0xFF.
void Resync(std::string& data) {
  // Works in place, as the write index never passes the read index. One zero is dropped per 0xFF,
  // so FF 00 00 becomes FF 00.
  size_t w = 0;
  for (size_t r = 0; r < data.size(); ++r) {
    data[w++] = data[r];
    if (static_cast<unsigned char>(data[r]) == 0xFF && r + 1 < data.size() && data[r + 1] == 0) ++r;
  }
  data.resize(w);
}

// The text of a frame in its encoding (0 Latin-1, 1 UTF-16 with byte-order mark,
// 2 UTF-16 big-endian, 3 UTF-8) as Windows-1252; the terminators between strings
// become NUL characters.
std::string DecodeText(unsigned encoding, const unsigned char* p, size_t n) {
  if (encoding == 0) return std::string(reinterpret_cast<const char*>(p), n);
  std::u16string wide;
  if (encoding == 3) {
    wide = kel::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(p), n));
  } else if (encoding == 1 || encoding == 2) {
    bool bigEndian = encoding == 2;
    // Takes two bytes at a time and ignores an odd last byte. Encoding 1 is read as little-endian
    // until a mark says otherwise.
    for (size_t i = 0; i + 1 < n; i += 2) {
      char16_t u = bigEndian ? char16_t((p[i] << 8) | p[i + 1]) : char16_t((p[i + 1] << 8) | p[i]);
      // The mark is judged in the current byte order: the bytes FE FF read as little-endian give
      // 0xFFFE, so the order flips to big-endian. It holds for later strings until another mark
      // flips it.
      if (encoding == 1 && (u == 0xFEFF || u == 0xFFFE)) {
        // A byte-order mark starts each string; 0xFFFE means the other order.
        if (u == 0xFFFE) bigEndian = !bigEndian;
        continue;
      }
      wide.push_back(u);
    }
  } else {
    return std::string();
  }
  std::string out = kel::Utf16ToAnsi(wide);
  return out;
}

// A genre value of a TCON frame: "(17)", "(17)Rock" or "17" give the genre's name.
std::string GenreText(const std::string& value) {
  std::string out;
  size_t i = 0;
  // A doubled opening parenthesis stands for a literal one, so it ends the references; one of the
  // two is removed further down.
  while (i < value.size() && value[i] == '(' && i + 1 < value.size() && value[i + 1] != '(') {
    size_t close = value.find(')', i);
    if (close == std::string::npos) break;
    std::string ref = value.substr(i + 1, close - i - 1);
    // At most three digits are accepted, so stoi cannot overflow.
    bool digits = !ref.empty() && ref.size() <= 3 && ref.find_first_not_of("0123456789") == std::string::npos;
    const char* name = digits ? Id3GenreName(std::stoi(ref)) : nullptr;
    if (name) {
      out += name;
      out += ' ';
    } else if (ref == "RX") {
      out += "Remix ";
    } else if (ref == "CR") {
      out += "Cover ";
    } else {
      // An unknown reference is kept without its parentheses: "(99)" gives "99".
      out += ref + ' ';
    }
    i = close + 1;
  }
  std::string rest = value.substr(i);
  if (!rest.empty() && rest.size() <= 3 && rest.find_first_not_of("0123456789") == std::string::npos) {
    if (const char* name = Id3GenreName(std::stoi(rest))) return out + name;
  }
  if (rest.size() >= 2 && rest[0] == '(' && rest[1] == '(') rest.erase(0, 1);
  // A name repeated after its reference ("(17)Rock") is said once.
  if (!out.empty() && out.substr(0, out.size() - 1) == rest) return rest;
  return out + rest;
}

}  // namespace

const char* Id3GenreName(int genre) { return genre >= 0 && genre < 80 ? kGenres[genre] : nullptr; }

// Succeeds whenever the base class opens the file, even if no tag is found; the text is then
// empty. Text and position are reset so that the object can be opened again.
bool Mp3Filter::Open(const std::string& path) {
  if (!DocFilter::Open(path)) return false;
  m_text.clear();
  m_pos = 0;
  try {
    ReadTags();
  } catch (...) {
    // A damaged tag gives the words read so far.
  }
  return true;
}

// NUL counts as a separator, so the padding of fixed-size fields and the terminators between
// strings disappear. A space is added only before a word that has text ahead of it.
void Mp3Filter::AddWords(std::string_view field) {
  auto isSeparator = [](char c) { return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t i = 0;
  while (i < field.size()) {
    while (i < field.size() && isSeparator(field[i])) ++i;
    size_t start = i;
    while (i < field.size() && !isSeparator(field[i])) ++i;
    if (i > start) {
      if (!m_text.empty()) m_text.push_back(' ');
      m_text.append(field.substr(start, i - start));
    }
  }
}

void Mp3Filter::ReadTags() {
  unsigned char head[3] = {};
  m_stream->SeekSet(0);
  for (unsigned char& b : head)
    if (!m_stream->GetByte(b)) return;
  // A file that starts with these letters is settled here; the other places are not tried even if
  // the header proves invalid.
  if (std::memcmp(head, "ID3", 3) == 0) {
    ReadV2At(0);
    return;
  }
  // The cast is valid only while m_stream holds a FileInputStream; seeking from the end and block
  // reads need that type.
  auto* file = static_cast<FileInputStream*>(m_stream.get());
  int64_t size = file->Size();
  if (size < 128) return;
  unsigned char v1[128];
  if (!file->SeekFromEnd(128) || file->Read(v1, 128) != 128) return;
  if (std::memcmp(v1, "TAG", 3) == 0) {
    ReadV1(v1);
    return;
  }
  // The last 2048 bytes are tried before the whole file, so a tag near the end is found without a
  // full scan. For a size of 5000000 the first search starts at 4997952.
  int64_t at = FindV2Header(size > 2048 ? size - 2048 : 0, size);
  if (at < 0) at = FindV2Header(0, size);
  if (at >= 0) ReadV2At(at);
}

void Mp3Filter::ReadV1(const unsigned char* tag) {
  // Both offsets are inclusive, hence the + 1 in the length.
  auto field = [&](int from, int to) {
    std::string_view f(reinterpret_cast<const char*>(tag) + from, to - from + 1);
    AddWords(f);
  };
  field(3, 32);
  field(33, 62);
  field(63, 92);
  field(93, 96);
  // A zero at 125 followed by a non-zero byte means that byte 126 is a track number, which must
  // not be read as comment text.
  if (tag[125] == 0 && tag[126] != 0)
    field(97, 124);
  else
    field(97, 126);
  if (const char* genre = Id3GenreName(tag[127])) AddWords(genre);
}

int64_t Mp3Filter::FindV2Header(int64_t from, int64_t fileSize) {
  auto* file = static_cast<FileInputStream*>(m_stream.get());
  // Ten bytes more than 64 KB, the length of a tag header.
  std::string buf(65536 + 10, '\0');
  for (int64_t pos = from; pos + 10 <= fileSize;) {
    if (!file->SeekSet(pos)) return -1;
    size_t got = file->Read(buf.data(), buf.size());
    if (got < 10) return -1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(buf.data());
    for (size_t i = 0; i + 10 <= got; ++i) {
      if (p[i] != 'I' || p[i + 1] != 'D' || p[i + 2] != '3') continue;
      // Rejects the letters "ID3" met by chance in other data: version bytes of 255 and size bytes
      // with the top bit set cannot belong to a header.
      if (p[i + 3] == 255 || p[i + 4] == 255 || !SyncSafeValid(p + i + 6)) continue;
      return pos + static_cast<int64_t>(i);
    }
    // Steps back nine bytes, so a header split between two blocks is seen whole in the next one.
    // As got is at least 10, the position still advances.
    pos += static_cast<int64_t>(got) - 9;
  }
  return -1;
}

bool Mp3Filter::ReadV2At(int64_t offset) {
  auto* file = static_cast<FileInputStream*>(m_stream.get());
  unsigned char h[10];
  if (!file->SeekSet(offset) || file->Read(h, 10) != 10) return false;
  if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 255 || h[4] == 255 || !SyncSafeValid(h + 6)) return false;
  uint32_t size = SyncSafe(h + 6);
  if (size > kMaxTagBytes) size = kMaxTagBytes;
  std::string tag(size, '\0');
  // Cut to the bytes really read, so a truncated file is parsed as far as it goes.
  tag.resize(file->Read(tag.data(), size));
  ParseV2(h[3], h[5], tag);
  return true;
}

void Mp3Filter::ParseV2(int version, unsigned flags, std::string& tag) {
  // Unsynchronisation of the whole tag (versions 2.2 and 2.3); version 2.4 marks it
  // per frame.
  if ((flags & 0x80) && version < 4) Resync(tag);
  // Pointer and length are taken after Resync, which shortens the tag.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(tag.data());
  const size_t n = tag.size();
  size_t pos = 0;
  if (version <= 2) {
    while (pos + 6 <= n) {
      // Bytes that cannot form a frame name, such as zero padding, end the tag.
      if (!IsIdChar(p[pos]) || !IsIdChar(p[pos + 1]) || !IsIdChar(p[pos + 2])) return;
      size_t frameSize = (size_t(p[pos + 3]) << 16) | (size_t(p[pos + 4]) << 8) | p[pos + 5];
      size_t body = pos + 6;
      if (frameSize > n - body) frameSize = n - body;
      // Empty frames are left out because AddFrame reads the first byte unconditionally.
      if (p[pos] == 'T' && !(p[pos + 1] == 'X' && p[pos + 2] == 'X') && frameSize > 0) {
        char id[5] = {static_cast<char>(p[pos]), static_cast<char>(p[pos + 1]), static_cast<char>(p[pos + 2]), 0, 0};
        AddFrame(id, version, p + body, frameSize);
      }
      pos = body + frameSize;
    }
    return;
  }
  if (flags & 0x40) {
    // The extended header: its size excludes the size field in version 2.3 and
    // includes it (as a sync-safe number) in version 2.4.
    if (n < 4) return;
    // A stored 6 in version 2.3 means 10 bytes to skip; in version 2.4 the stored number would
    // itself be 10.
    uint32_t ext = version == 3 ? Be32(p) + 4 : SyncSafe(p);
    if (ext < 4 || ext > n) return;
    pos = ext;
  }
  while (pos + 10 <= n) {
    const unsigned char* f = p + pos;
    for (int k = 0; k < 4; ++k)
      if (!IsIdChar(f[k])) return;
    // The same four bytes differ by version: 00 00 02 01 is 513 in version 2.3 and 257 in version
    // 2.4.
    uint32_t frameSize;
    if (version == 3) {
      frameSize = Be32(f + 4);
    } else {
      if (!SyncSafeValid(f + 4)) return;
      frameSize = SyncSafe(f + 4);
    }
    size_t body = pos + 10;
    // A frame that claims too much is cut at the end of the tag. The loop condition guarantees
    // body <= n, so the subtraction cannot wrap.
    if (frameSize > n - body) frameSize = static_cast<uint32_t>(n - body);
    const unsigned formatFlags = f[9];
    char id[5] = {static_cast<char>(f[0]), static_cast<char>(f[1]), static_cast<char>(f[2]), static_cast<char>(f[3]),
                  0};
    if (id[0] == 'T' || std::strcmp(id, "COMM") == 0) {
      const unsigned char* data = p + body;
      size_t dataSize = frameSize;
      // Declared outside the version branches because data may point into it until AddFrame
      // returns.
      std::string resynced;
      bool readable = true;
      if (version == 3) {
        if (formatFlags & 0xC0) readable = false;  // compressed or encrypted
        if (formatFlags & 0x20) {                  // group id byte
          if (dataSize < 1) readable = false;
          else ++data, --dataSize;
        }
      } else {
        if (formatFlags & 0x0C) readable = false;  // compressed or encrypted
        if (formatFlags & 0x40) {                  // group id byte
          if (dataSize < 1) readable = false;
          else ++data, --dataSize;
        }
        if (readable && (formatFlags & 0x01)) {  // data length indicator
          if (dataSize < 4) readable = false;
          else data += 4, dataSize -= 4;
        }
        // Done after the prefix bytes are removed, and on a copy, since shortening the tag itself
        // would shift the frames that follow.
        if (readable && ((formatFlags & 0x02) || (flags & 0x80))) {
          resynced.assign(reinterpret_cast<const char*>(data), dataSize);
          Resync(resynced);
          data = reinterpret_cast<const unsigned char*>(resynced.data());
          dataSize = resynced.size();
        }
      }
      if (readable && dataSize > 0) AddFrame(id, version, data, dataSize);
    }
    // Uses the stored frame size, not dataSize, which may have been reduced above.
    pos = body + frameSize;
  }
}

// The first byte of body selects the encoding, so size must be at least 1.
void Mp3Filter::AddFrame(const char* id, int version, const unsigned char* body, size_t size) {
  unsigned encoding = body[0];
  if (encoding > 3) return;
  const unsigned char* text = body + 1;
  size_t textSize = size - 1;
  if (std::strcmp(id, "COMM") == 0) {
    // After the language come a description and the comment, separated by a terminator; both end
    // up among the words.
    if (textSize < 3) return;
    text += 3;  // language
    textSize -= 3;
  }
  std::string value = DecodeText(encoding, text, textSize);
  if (std::strcmp(id, "TCON") == 0 || std::strcmp(id, "TCO") == 0) {
    std::string all;
    size_t start = 0;
    // Handles a list of genres separated by NUL: "17", NUL, "(4)" gives Rock and Disco. Surplus
    // spaces are removed by AddWords.
    while (start <= value.size()) {
      size_t end = value.find('\0', start);
      if (end == std::string::npos) end = value.size();
      if (end > start) all += GenreText(value.substr(start, end - start)) + ' ';
      start = end + 1;
    }
    value = all;
  }
  AddWords(value);
}

// Queued text is handed out before the next byte is taken, which is why the loop returns to
// TakePending after queuing. 0 means that the text is used up; other control characters are
// skipped.
unsigned char Mp3Filter::NextChar() {
  unsigned char c;
  for (;;) {
    if (TakePending(c)) return c;
    if (m_pos >= m_text.size()) return 0;
    c = static_cast<unsigned char>(m_text[m_pos++]);
    if (c == '\n') Queue("<break/>");
    else if (c == '\t') Queue("    ");
    else if (c == '<' || c == '>' || c == '&') QueueEscaped(c);
    else if (c >= 32) return c;
  }
}
