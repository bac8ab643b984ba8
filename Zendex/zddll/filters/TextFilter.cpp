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

bool TextStringFilter::Open(const std::string& text) {
  m_text = text;
  m_pos = 0;
  return true;
}

bool TextStringFilter::RawByte(unsigned char& b) {
  if (m_pos >= m_text.size()) return false;
  b = static_cast<unsigned char>(m_text[m_pos++]);
  return true;
}
