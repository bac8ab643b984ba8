#include "Zendex/zddll/filters/TextFilter.h"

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
