#include "Zendex/zddll/filters/TextFilter.h"

#include "Zendex/zddll/filters/Charsets.h"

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

size_t TextStringFilter::ReadChars(char* buffer, size_t max) {
  const std::string& text = Text();
  size_t& pos = Position();
  size_t n = 0;
  while (n < max) {
    if (!HasPending()) {
      // the characters NextChar hands on unchanged: none below a blank, no markup
      while (n < max && pos < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 32 || b == '<' || b == '>' || b == '&') break;
        buffer[n++] = static_cast<char>(b);
        ++pos;
      }
      if (n == max) break;
    }
    const unsigned char c = NextChar();
    if (c == 0) break;
    buffer[n++] = static_cast<char>(c);
  }
  return n;
}
