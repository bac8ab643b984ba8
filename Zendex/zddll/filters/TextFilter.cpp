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
