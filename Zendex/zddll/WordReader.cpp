#include "WordReader.h"

#include <cstring>

#include "Zendex/zddll/filters/Filters.h"

namespace {
const char kWordEnd[] = " !#()+,:<=?[]{}";
const char kSeparators[] = " !#()+,:=?[]{}";
const char kTrim[] = " !#()+,:<=?[]{};";

bool In(const char* set, unsigned char c) { return c != 0 && std::strchr(set, c) != nullptr; }

void ReplaceAll(char* s, const char* from, char to) {
  size_t n = std::strlen(from);
  char* w = s;
  for (char* r = s; *r;) {
    if (std::strncmp(r, from, n) == 0) {
      *w++ = to;
      r += n;
    } else {
      *w++ = *r++;
    }
  }
  *w = 0;
}
}  // namespace

bool WordReader::Extract(char* buffer, int size) {
  buffer[0] = 0;
  if (!m_filter || size < 2) return false;
  const int max = size - 1;
  unsigned char c = m_filter->GetChar();
  if (c == 0) return false;
  while (c == ' ') c = m_filter->GetChar();
  if (c == 0) return false;
  int n = 0;
  if (c == '<') {
    buffer[n++] = '<';
    while (n < max) {
      c = m_filter->GetChar();
      if (c == 0) break;
      buffer[n++] = static_cast<char>(c);
      if (c == '>') break;
    }
    // A '<' that no '>' closes in time is text, not the end of the document.
    buffer[n] = 0;
    return true;
  }
  buffer[n++] = static_cast<char>(c);
  for (;;) {
    if (n >= max) break;
    c = m_filter->GetChar();
    if (c == 0 || In(kWordEnd, c)) break;
    buffer[n++] = static_cast<char>(c);
  }
  while (n < max && In(kSeparators, c)) {
    buffer[n++] = static_cast<char>(c);
    c = m_filter->GetChar();
  }
  if (c != 0 && n < max) m_filter->UngetChar(c);
  buffer[n] = 0;
  ReplaceAll(buffer, "&lt;", '<');
  ReplaceAll(buffer, "&gt;", '>');
  ReplaceAll(buffer, "&amp;", '&');
  return true;
}

bool WordReader::NextWord(char* buffer, int size) {
  if (m_stopped || !buffer || size <= 0) return false;
  if (!Extract(buffer, size) || buffer[0] == 0) return false;
  size_t len = std::strlen(buffer);
  while (len > 0 && In(kTrim, static_cast<unsigned char>(buffer[len - 1]))) buffer[--len] = 0;
  return true;
}
