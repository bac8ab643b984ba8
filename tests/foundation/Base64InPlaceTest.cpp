// Decoding long base64 texts: whole groups go at once, and whatever interrupts them (a
// line break, a blank, a fill, a character outside the alphabet, the end) gives what
// decoding one character at a time gives; a text decodes into its own buffer.
#include <gtest/gtest.h>

#include <string>

#include "kelmirshare/foundation/Base64.h"

namespace {

// Decoding one character at a time: what the format says.
std::string Reference(const std::string& text, int limit = -1) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int values[4], filled = 0;
  for (char c : text) {
    const size_t at = alphabet.find(c);
    if (c == '=')
      values[filled++] = 64;
    else if (at != std::string::npos && c != '\0')
      values[filled++] = static_cast<int>(at);
    else
      continue;
    if (filled < 4) continue;
    filled = 0;
    const int bytes = values[2] == 64 ? 1 : values[3] == 64 ? 2 : 3;
    for (int& v : values)
      if (v == 64) v = 0;
    if (limit >= 0 && static_cast<int>(out.size()) + bytes > limit) break;
    const char group[3] = {static_cast<char>((values[0] << 2) | (values[1] >> 4)),
                           static_cast<char>(((values[1] & 15) << 4) | (values[2] >> 2)),
                           static_cast<char>(((values[2] & 3) << 6) | values[3])};
    out.append(group, static_cast<size_t>(bytes));
  }
  return out;
}

std::string Decode(const std::string& text, int limit = -1) {
  std::string out(text.size(), '\0');
  const int n = Base64Decode(text.c_str(), reinterpret_cast<BYTE*>(out.data()), limit);
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(Base64Bulk, AnInterruptionAnywhereDecodesAsOneCharacterAtATime) {
  std::string bytes(60, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
  const std::string text = Base64Encode(bytes.data(), static_cast<int>(bytes.size()));  // 80 letters, one break
  ASSERT_EQ(Decode(text), bytes);
  for (const std::string insert : {"\r\n", " ", "=", "==", "*", "\t\t\t"}) {
    for (size_t at = 0; at <= text.size(); ++at) {
      const std::string broken = text.substr(0, at) + insert + text.substr(at);
      ASSERT_EQ(Decode(broken), Reference(broken)) << "\"" << insert << "\" at " << at;
    }
  }
}

TEST(Base64Bulk, TheLimitHoldsWhereverItFalls) {
  const std::string text = Base64Encode("A text long enough for several lines of base64, and then some more.", -1);
  for (int limit = 0; limit <= 70; ++limit) ASSERT_EQ(Decode(text, limit), Reference(text, limit)) << limit;
}

TEST(Base64Bulk, ATextDecodesIntoItsOwnBuffer) {
  for (const size_t size : {size_t{0}, size_t{1}, size_t{56}, size_t{57}, size_t{58}, size_t{4096}, size_t{262144}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 509) & 0xFF);
    std::string text = "\r\n" + Base64Encode(bytes.data(), static_cast<int>(size)) + "\r\n";
    const int n = Base64Decode(text.c_str(), reinterpret_cast<BYTE*>(text.data()));
    text.resize(static_cast<size_t>(n));
    EXPECT_EQ(text, bytes) << size;
  }
}

}  // namespace
