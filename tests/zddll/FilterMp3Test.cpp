// MP3 filter: ID3 version 1 and version 2.2 to 2.4 tags built byte by byte.
#include <gtest/gtest.h>

#include "Zendex/zddll/filters/Mp3Filter.h"
#include "tests/zddll/FilterTestUtil.h"

namespace {

// The four bytes of v, most significant first, so 300 becomes 00 00 01 2C. The braces build the
// string from a list of characters, so zero bytes count and the length is four for any value.
std::string Be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}
// Seven bits go into each byte and the top bit stays clear, so 200 (1 * 128 + 72) becomes 00 00 01
// 48. Only the low 28 bits of v survive.
std::string SyncSafe(uint32_t v) {
  return std::string{static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
                     static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}
// A frame of version 2.3 (plain size) or 2.4 (sync-safe size).
std::string Frame(int version, const std::string& id, const std::string& body, uint16_t flags = 0) {
  // The size counts the body alone, not the ten header bytes. Below 128 both encodings give the
  // same bytes, so only larger bodies tell the versions apart: 200 is 00 00 00 C8 plain and 00 00
  // 01 48 sync-safe. Version 2.2 frames have shorter headers and are written out by hand in the
  // table.
  return id + (version == 3 ? Be32(static_cast<uint32_t>(body.size())) : SyncSafe(static_cast<uint32_t>(body.size()))) +
         std::string{static_cast<char>(flags >> 8), static_cast<char>(flags & 0xFF)} + body;
}
// The size in the tag header is sync-safe in every version and covers the frames and the padding,
// but not the ten-byte header itself. The default 16 zero bytes of padding make the reader meet an
// empty frame id after the last frame.
std::string Tag(int version, const std::string& frames, unsigned flags = 0, size_t padding = 16) {
  std::string body = frames + std::string(padding, '\0');
  return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
         SyncSafe(static_cast<uint32_t>(body.size())) + body;
}
// The length is given because the literal holds a zero byte, at which a plain C string would stop.
std::string Audio() { return std::string("\xFF\xFB\x90\x00", 4) + std::string(400, '\0'); }
// The leading zero byte is the encoding mark for Latin-1 text at the start of a frame body.
std::string Latin(const std::string& s) { return std::string(1, '\0') + s; }
// Encoding mark 1, then the byte order mark FF FE, then each unit with its low byte first, so
// U+00FC becomes FC 00.
std::string Utf16Le(const std::u16string& s) {
  std::string out("\x01\xFF\xFE", 3);
  for (char16_t c : s) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

// The result is 128 bytes: 3 + 30 + 30 + 30 + 4 + 30 + 1. A version 1 tag is found by its distance
// from the end of the file, so the cases append it last.
std::string V1(const std::string& title, const std::string& artist, const std::string& album, const std::string& year,
               const std::string& comment, int genre, int track = 0) {
  // Cuts a long value and fills a short one with zeros, so that each field keeps its fixed offset.
  auto field = [](std::string s, size_t n) {
    s.resize(n, '\0');
    return s;
  };
  std::string c = field(comment, 30);
  // Version 1.1 marks a track number by a zero at index 28 of the comment with the number after
  // it, which leaves 28 characters of comment. Track 0 leaves the field in its version 1 form.
  if (track) {
    c[28] = 0;
    c[29] = static_cast<char>(track);
  }
  return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + c +
         static_cast<char>(genre);
}

struct Mp3Case {
  const char* name;
  std::string file;
  std::string text;
};

// Expected texts join the fields with one blank and are in Windows-1252, with ? for a character it
// lacks. Some sizes need care. The 200-byte COMM body is the encoding byte, "eng", a zero and 195
// letters. The extended header's size of 6 leaves out its own four bytes. In the unsynchronised
// tag the frame size 4 counts the bytes left after the zero behind FF is dropped: 00 41 FF 42. The
// frame that claims 1000 bytes has no padding behind it, so the cut falls right after its text.
const Mp3Case kMp3Cases[] = {
    {"version 1 with genre", Audio() + V1("Song Title", "The Artist", "Album", "2001", "Nice one", 17),
     "Song Title The Artist Album 2001 Nice one Rock"},
    {"version 1.1 track byte not in comment", Audio() + V1("T", "A", "B", "1999", "Comment", 67, 5),
     "T A B 1999 Comment Psychadelic"},
    {"version 1 genre beyond the list", Audio() + V1("T", "", "", "", "", 200), "T"},
    {"version 2.3 small frames", Tag(3, Frame(3, "TIT2", Latin("Hello World")) + Frame(3, "TPE1", Latin("Someone"))) + Audio(),
     "Hello World Someone"},
    {"version 2.3 frame of 200 bytes has a plain size",
     Tag(3, Frame(3, "COMM", Latin("eng") + std::string(1, '\0') + std::string(195, 'x')) + Frame(3, "TIT2", Latin("After"))) +
         Audio(),
     std::string(195, 'x') + " After"},
    {"version 2.3 frame of 300 bytes",
     Tag(3, Frame(3, "TXXX", Latin(std::string(299, 'y'))) + Frame(3, "TALB", Latin("Next"))) + Audio(),
     std::string(299, 'y') + " Next"},
    {"version 2.4 sync-safe frame sizes",
     Tag(4, Frame(4, "TIT2", Latin(std::string(200, 'z'))) + Frame(4, "TPE1", Latin("Last"))) + Audio(),
     std::string(200, 'z') + " Last"},
    {"version 2.3 UTF-16 text", Tag(3, Frame(3, "TIT2", Utf16Le(u"Gr\u00FC\u00DFe Welt"))) + Audio(),
     "Gr\xFC\xDF" "e Welt"},
    {"version 2.4 UTF-8 text", Tag(4, Frame(4, "TPE1", std::string("\x03") + "Caf\xC3\xA9 \xE2\x82\xAC \xD0\x96")) + Audio(),
     "Caf\xE9 \x80 ?"},
    {"version 2.4 UTF-16 big-endian", Tag(4, Frame(4, "TIT2", std::string("\x02\x00H\x00i", 5))) + Audio(), "Hi"},
    {"comment description and text", Tag(3, Frame(3, "COMM", Latin("engShort") + std::string(1, '\0') + "Long text")) + Audio(),
     "Short Long text"},
    {"non-text frames skipped", Tag(3, Frame(3, "APIC", std::string(50, 'p')) + Frame(3, "TIT2", Latin("Kept"))) + Audio(),
     "Kept"},
    {"genre reference", Tag(3, Frame(3, "TCON", Latin("(17)"))) + Audio(), "Rock"},
    {"genre reference with name", Tag(3, Frame(3, "TCON", Latin("(8)Jazz"))) + Audio(), "Jazz"},
    {"genre number in version 2.4", Tag(4, Frame(4, "TCON", Latin("13"))) + Audio(), "Pop"},
    {"compressed frame skipped", Tag(3, Frame(3, "TIT2", Latin("Packed"), 0x0080) + Frame(3, "TPE1", Latin("Plain"))) + Audio(),
     "Plain"},
    {"extended header skipped",
     Tag(3, Be32(6) + std::string(6, '\0') + Frame(3, "TIT2", Latin("AfterExt")), 0x40) + Audio(), "AfterExt"},
    {"unsynchronised tag", Tag(3, "TIT2" + Be32(4) + std::string("\0\0\0A\xFF\0B", 7), 0x80) + Audio(), "A\xFF" "B"},
    {"version 2.2 frames", Tag(2, std::string("TT2\0\0\x06", 6) + Latin("Title") + std::string("TXX\0\0\x04", 6) + Latin("Skp")) +
     Audio(), "Title"},
    {"bad frame id ends the tag", Tag(3, Frame(3, "TIT2", Latin("One")) + Frame(3, "ti t", Latin("Two"))) + Audio(), "One"},
    {"frame size beyond the tag is cut", Tag(3, "TIT2" + Be32(1000) + std::string(2, '\0') + Latin("Cut"), 0, 0) + Audio(),
     "Cut"},
    {"tag at the end of the file", Audio() + Tag(3, Frame(3, "TIT2", Latin("Appended"))), "Appended"},
    {"no tag", Audio(), ""},
    {"markup characters escaped", Tag(3, Frame(3, "TIT2", Latin("R<&>B"))) + Audio(), "R&lt;&amp;&gt;B"},
};

// GoogleTest finds this overload by the argument's type and shows the name for a parameter instead
// of a dump of the struct's bytes.
void PrintTo(const Mp3Case& c, std::ostream* os) { *os << c.name; }

class Mp3FilterCases : public ::testing::TestWithParam<Mp3Case> {};

// FilterText returns a marker in angle brackets when no filter exists or Open fails, so the case
// that expects an empty text also shows that the file was opened.
TEST_P(Mp3FilterCases, TagText) {
  const Mp3Case& c = GetParam();
  std::string expected = c.text;
  // The tag text is delivered with the markup characters escaped.
  EXPECT_EQ(zdtest::FilterText(DOCTYPE_MP3, c.file), expected);
}

// CaseName turns characters that test names may not hold into underscores, so two case names must
// differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Table, Mp3FilterCases, ::testing::ValuesIn(kMp3Cases), [](const auto& info) { return zdtest::CaseName(info.param.name); });

// Three bytes are fewer than either tag's fixed part, ten bytes at the start or 128 at the end.
// Both files must still open and give an empty text.
TEST(Mp3Filter, ShortFileHasNoText) {
  EXPECT_EQ(zdtest::FilterText(DOCTYPE_MP3, "ID3"), "");
  EXPECT_EQ(zdtest::FilterText(DOCTYPE_MP3, ""), "");
}

}  // namespace
