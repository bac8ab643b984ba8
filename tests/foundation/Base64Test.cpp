#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kelmirshare/foundation/Base64.h"

namespace {

std::string Decode(const char* text, int limit = -1) {
  std::vector<BYTE> out(std::strlen(text) + 3);
  int n = Base64Decode(text, out.data(), limit);
  return std::string(reinterpret_cast<const char*>(out.data()), n);
}

TEST(Base64, Rfc4648Vectors) {
  const struct {
    const char* plain;
    const char* encoded;
  } vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.plain);
    EXPECT_EQ(Base64Encode(v.plain), v.encoded);
    EXPECT_EQ(Base64Encode(reinterpret_cast<const BYTE*>(v.plain), static_cast<int>(std::strlen(v.plain))),
              v.encoded);
    // Decoding gives exactly the bytes, without the fill's zeros.
    EXPECT_EQ(Decode(v.encoded), v.plain);
  }
  EXPECT_EQ(Base64Encode("foobar", 3), "Zm9v");
  EXPECT_EQ(Base64Encode(static_cast<const char*>(nullptr)), "");
  const BYTE high[] = {0xFB, 0xFF, 0x00};
  EXPECT_EQ(Base64Encode(high, 3), "+/8A");
  EXPECT_EQ(Decode("+/8A"), std::string("\xFB\xFF\0", 3));
}

TEST(Base64, LinesOf57Bytes) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<char>(i * 7));
  auto encode = [&](int n) { return Base64Encode(bytes.data(), n); };
  EXPECT_EQ(encode(57).size(), 76u);
  EXPECT_EQ(encode(57).find('\r'), std::string::npos);
  // The remainder group goes on the last line without a check.
  EXPECT_EQ(encode(58).size(), 80u);
  EXPECT_EQ(encode(58).find('\r'), std::string::npos);
  std::string sixty = encode(60);
  ASSERT_EQ(sixty.size(), 76u + 2 + 4);
  EXPECT_EQ(sixty.substr(76, 2), "\r\n");
  std::string many = encode(200);
  EXPECT_EQ(many.substr(76, 2), "\r\n");
  EXPECT_EQ(many.substr(154, 2), "\r\n");
  EXPECT_EQ(many.substr(232, 2), "\r\n");
  EXPECT_EQ(many.size(), 3 * 78 + 4 * 10u);  // 171 bytes on three lines, 29 left: 9 groups and a tail
  EXPECT_EQ(Decode(many.c_str()), bytes);
  // Long texts: every line but the last holds 76 characters, and the text decodes back.
  for (const size_t size : {171u, 172u, 173u, 262144u}) {
    SCOPED_TRACE(size);
    std::string input(size, '\0');
    for (size_t i = 0; i < size; ++i) input[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    const std::string text = Base64Encode(input.data(), static_cast<int>(size));
    size_t lines = 0, at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines)
      EXPECT_EQ(end - at, 76u);
    EXPECT_EQ(lines, (size / 3 * 3 - 1) / 57);
    EXPECT_EQ(Decode(text.c_str()), input);
  }
}

TEST(Base64, DecodingSkipsForeignCharactersAndDropsAnIncompleteGroup) {
  EXPECT_EQ(Decode(" Zm9v\r\nYm\tFy \n"), "foobar");
  EXPECT_EQ(Decode("Zm9vYmE"), "foo");  // the last group lacks its fill
  // Fill ends a group; decoding goes on after it.
  EXPECT_EQ(Decode("Zg==Zm8="), "ffo");
  EXPECT_EQ(Base64Decode(nullptr, nullptr), 0);
}

TEST(Base64, LimitStopsAtTheFirstGroupThatDoesNotFit) {
  EXPECT_EQ(Decode("Zm9vYmFy", 6), "foobar");
  EXPECT_EQ(Decode("Zm9vYmFy", 5), "foo");
  EXPECT_EQ(Decode("Zm9vYmFyZg==", 7), "foobarf");
  EXPECT_EQ(Decode("Zm9vYmFyZg==Zm9v", 9), "foobarf");
  EXPECT_EQ(Decode("Zm9v", 0), "");
}

// A text decoded in pieces gives what it gives whole, wherever it is cut: groups
// that span pieces, fill and line breaks inside a group, a limit over all pieces.
TEST(Base64, StreamDecodesPiecesAsTheWhole) {
  const struct {
    const char* text;
    int limit;
  } cases[] = {
      {"Zm9vYmFy", -1},          {" Zm9v\r\nYm\tFy \n", -1}, {"Zg==Zm8=", -1},
      {"Zm9vYmE", -1},           {"Zm\r\n9vYmFyZg==Zm9v", 9}, {"Zm9vYmFy", 5},
      {"=Zm9v==Zm9", -1},        {"Zm9vYmFyZm9vYmFy", 12},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    const std::string whole = Decode(c.text, c.limit);
    for (size_t first = 0; first <= text.size(); ++first)
      for (size_t second = first; second <= text.size(); ++second) {
        SCOPED_TRACE(text + " cut at " + std::to_string(first) + ", " + std::to_string(second));
        MBase64Stream stream(c.limit);
        std::string out;
        size_t significant = 0;
        for (const auto& [from, to] : {std::pair{size_t{0}, first}, {first, second}, {second, text.size()}}) {
          std::vector<BYTE> room(stream.RoomFor(to - from) + 1, 0xEE);
          const size_t n = stream.Decode(text.data() + from, to - from, room.data());
          EXPECT_EQ(room.back(), 0xEE);  // never past the room it asked for
          out.append(reinterpret_cast<const char*>(room.data()), n);
        }
        EXPECT_EQ(out, whole);
        if (c.limit >= 0) continue;
        for (const char ch : text) significant += std::strchr("=+/", ch) || std::isalnum(static_cast<unsigned char>(ch));
        EXPECT_EQ(stream.Significant(), significant);
      }
  }
}

// Long texts, decoded many characters at a time where the processor allows: every
// byte value comes back, whole or in chunks, with the line breaks of the encoding or
// with a blank or a stray character anywhere in the text.
TEST(Base64, LongTextsComeBackWhateverStandsInThem) {
  std::string bytes;
  for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  const std::string encoded = Base64Encode(bytes.data(), static_cast<int>(bytes.size()));
  std::vector<std::string> texts = {encoded};
  for (size_t at : {size_t{0}, size_t{5}, size_t{15}, size_t{16}, size_t{33}, size_t{100}})
    for (const char* extra : {" ", "\x80", "-"}) texts.push_back(encoded.substr(0, at) + extra + encoded.substr(at));
  for (const std::string& text : texts)
    for (size_t chunk : {size_t{1}, size_t{17}, size_t{64}, text.size()}) {
      SCOPED_TRACE(std::to_string(chunk) + " " + text.substr(0, 40));
      MBase64Stream stream;
      std::string out;
      for (size_t at = 0; at < text.size(); at += chunk) {
        const size_t length = std::min(chunk, text.size() - at);
        std::vector<BYTE> room(stream.RoomFor(length) + 1, 0xEE);
        const size_t n = stream.Decode(text.data() + at, length, room.data());
        EXPECT_EQ(room.back(), 0xEE);
        out.append(reinterpret_cast<const char*>(room.data()), n);
      }
      EXPECT_EQ(out, bytes);
    }
}

TEST(Base64, GuidInMemoryOrder) {
  const GUID guid = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  CString text = GuidToBase64(guid);
  EXPECT_EQ(text, u"MyIRAFVEd2aImaq7zN3u/w==");
  BYTE bytes[18] = {};
  ASSERT_EQ(Base64Decode(text.ToAnsi().c_str(), bytes, 18), 16);
  GUID back = {};
  back.Data1 = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
  back.Data2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
  back.Data3 = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
  std::memcpy(back.Data4, bytes + 8, 8);
  EXPECT_EQ(back, guid);
  // Exactly 16 bytes fit a limit of 16 now.
  EXPECT_EQ(Base64Decode(text.ToAnsi().c_str(), bytes, 16), 16);
}

TEST(Base64, StringA2WUsesTheAnsiCodePage) {
  EXPECT_EQ(StringA2W(""), u"");
  EXPECT_EQ(StringA2W("a\xE4\x80"), u"a\u00E4\u20AC");
}

}  // namespace
