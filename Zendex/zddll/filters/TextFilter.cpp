/*
 * Turns plain text into the intermediate markup, either byte by byte in NextChar or, for a text in
 * memory, with ReadChars copying whole runs and leaving the special bytes to NextChar.
 */
#include "Zendex/zddll/filters/TextFilter.h"

#include "Zendex/zddll/filters/Charsets.h"

#include <algorithm>
#include <cstring>

std::unique_ptr<InputStream> TextFilter::CreateStream() { return std::make_unique<DecodedTextStream>(false); }

unsigned char TextFilter::NextChar() {
  unsigned char c;
  for (;;) {
    if (TakePending(c)) return c;
    if (!RawByte(c)) return 0;
    if (c == '\t') {
      Queue("    ");
    } else if (c == '\n') {
      Queue("<break/>");
    } else if (c == '<' || c == '>' || c == '&') {
      QueueEscaped(c);
    } else if (c >= 32) {
      return c;
    }
  }
}

namespace {

// The bytes NextChar hands on unchanged: none below a blank, no markup.
struct UnchangedBytes {
  bool is[256] = {};
  constexpr UnchangedBytes() {
    for (int b = 32; b < 256; ++b) is[b] = b != '<' && b != '>' && b != '&';
  }
};
// This table must agree with the last branch of NextChar; a byte marked here by mistake would
// bypass its escaping or dropping.
constexpr UnchangedBytes kUnchanged;

}  // namespace

size_t TextStringFilter::ReadChars(char* buffer, size_t max) {
  const std::string& text = Text();
  size_t& pos = Position();
  size_t n = 0;
  while (n < max) {
    // Queued markup belongs before the text that follows it, so no run is copied while some is
    // pending. For "ab<c", "ab" is copied, the entity goes out through NextChar, then "c" is
    // copied.
    if (!HasPending()) {
      // a run of unchanged characters is found, then copied at once
      const auto* from = reinterpret_cast<const unsigned char*>(text.data() + pos);
      const size_t room = std::min(max - n, text.size() - pos);
      size_t run = 0;
      while (run < room && kUnchanged.is[from[run]]) ++run;
      std::memcpy(buffer + n, from, run);
      n += run;
      pos += run;
      // With the buffer full, NextChar would take a character that has no room.
      if (n == max) break;
    }
    const unsigned char c = NextChar();
    if (c == 0) break;
    buffer[n++] = static_cast<char>(c);
  }
  return n;
}
