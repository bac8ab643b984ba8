/*
 * Turns RTF source into the intermediate markup byte by byte. NextChar drives the work: it hands
 * out queued output first, then reads a byte and sends braces to the group functions, a backslash
 * to Control and text to Deliver. Control and Deliver give nothing back directly; they queue their
 * output, which the next turn of the loop picks up. The group depth, the skip depth and the count
 * of fallback characters are shared by these functions and decide whether a character gets
 * through.
 */
#include "Zendex/zddll/filters/RtfFilter.h"

#include <cstring>

namespace {

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Groups whose text is not part of the document's body.
bool IsSkippedDestination(const char* word) {
  static const char* const kSkipped[] = {"fonttbl", "colortbl", "stylesheet", "info",    "pict",
                                         "listtable", "listoverridetable", "revtbl", "filetbl"};
  for (const char* s : kSkipped)
    if (std::strcmp(word, s) == 0) return true;
  return false;
}

// Control words that stand for one character (Windows-1252).
int SymbolChar(const char* word) {
  static const struct {
    const char* word;
    int c;
  } kSymbols[] = {{"tab", ' '},      {"cell", ' '},     {"emspace", ' '},   {"enspace", ' '},    {"qmspace", ' '},
                  {"emdash", 0x97},  {"endash", 0x96},  {"bullet", 0x95},   {"lquote", 0x91},    {"rquote", 0x92},
                  {"ldblquote", 0x93}, {"rdblquote", 0x94}};
  for (const auto& s : kSymbols)
    if (std::strcmp(word, s.word) == 0) return s.c;
  return -1;
}

}  // namespace

bool RtfFilter::Byte(unsigned char& b) {
  if (m_hasUnget) {
    m_hasUnget = false;
    b = m_unget;
    return true;
  }
  return RawByte(b);
}

void RtfFilter::OpenGroup() {
  ++m_depth;
  // Groups nested deeper than any real document keep their outer group's setting.
  if (m_ucStack.size() < kMaxSavedGroups) m_ucStack.push_back(m_uc);
  else ++m_unsavedGroups;
}

void RtfFilter::CloseGroup() {
  --m_depth;
  // The innermost open groups are the unsaved ones, so they close first. Popping while some are
  // still counted would restore the value of the wrong group.
  if (m_unsavedGroups > 0) {
    --m_unsavedGroups;
  } else if (!m_ucStack.empty()) {
    m_uc = m_ucStack.back();
    m_ucStack.pop_back();
  }
  // In "{\rtf1{\fonttbl{\f0 A;}}" SkipGroup stores depth 2. The brace after "A;" returns to depth
  // 2 and skipping goes on; the next one gives depth 1 and ends it.
  if (m_skipDepth >= 0 && m_depth < m_skipDepth) m_skipDepth = -1;
}

void RtfFilter::Deliver(int c) {
  if (m_skipDepth >= 0) return;
  // Each character uses up one fallback, whether it came as a plain byte or as a \'hh escape. This
  // stands before the tests below, so a character they would drop still counts.
  if (m_fallback > 0) {
    --m_fallback;
    return;
  }
  if (c < 32) return;
  if (c == ' ' && !m_delivered) return;
  m_delivered = true;
  QueueEscaped(static_cast<unsigned char>(c));
}

void RtfFilter::Control() {
  unsigned char b;
  if (!Byte(b)) return;
  if (!IsLetter(b)) {
    // A control symbol.
    switch (b) {
      case '\'': {
        unsigned char h = 0, l = 0;
        if (!Byte(h) || !Byte(l)) return;
        // "\'e4" gives 14 * 16 + 4 = 228; a character that is no hex digit counts as 0.
        Deliver(HexValue(h) * 16 + HexValue(l));
        return;
      }
      case '\\':
      case '{':
      case '}':
        Deliver(b);
        return;
      case '~':
        Deliver(' ');
        return;
      case '_':
        Deliver('-');
        return;
      case '*':
        SkipGroup();
        return;
      case '\n':
      case '\r':
        if (m_skipDepth < 0) Queue("<par/>");
        return;
      default:
        return;  // optional hyphen, index marks and the like
    }
  }
  char word[33];
  size_t len = 0;
  while (IsLetter(b)) {
    // Letters past the 32nd are read but not stored, so the position still ends up behind the
    // whole word.
    if (len < sizeof(word) - 1) word[len++] = static_cast<char>(b);
    if (!Byte(b)) {
      // Zero marks the end of the input, so that no stale byte is put back below.
      b = 0;
      break;
    }
  }
  word[len] = 0;
  bool hasParam = false, negative = false;
  long param = 0;
  if (b == '-') {
    negative = true;
    if (!Byte(b)) b = 0;
  }
  int digits = 0;
  while (IsDigit(b)) {
    hasParam = true;
    if (digits++ < 10) param = param * 10 + (b - '0');
    if (!Byte(b)) {
      b = 0;
      break;
    }
  }
  if (negative) param = -param;
  // A space after a control word belongs to it; any other delimiter is read again.
  if (b != ' ' && b != 0) Unget(b);

  // Binary data may contain braces and backslashes, so it is consumed here without being
  // interpreted. The test comes before the one for skipping because skipped groups, such as
  // pictures, can hold such data too.
  if (std::strcmp(word, "bin") == 0) {
    for (long k = 0; k < param; ++k)
      if (!Byte(b)) break;
    return;
  }
  if (IsSkippedDestination(word)) {
    SkipGroup();
    return;
  }
  if (m_skipDepth >= 0) return;
  if (std::strcmp(word, "par") == 0 || std::strcmp(word, "sect") == 0 || std::strcmp(word, "page") == 0) {
    m_fallback = 0;
    Queue("<par/>");
  } else if (std::strcmp(word, "line") == 0 || std::strcmp(word, "row") == 0) {
    m_fallback = 0;
    Queue("<break/>");
  } else if (std::strcmp(word, "uc") == 0) {
    // A missing value or one outside 0 to 15 falls back to 1.
    m_uc = hasParam && param >= 0 && param < 16 ? static_cast<int>(param) : 1;
  } else if (std::strcmp(word, "u") == 0 && hasParam) {
    // The parameter is a signed 16-bit number: -3913 stands for 65536 - 3913 = 61623.
    long code = param < 0 ? param + 65536 : param;
    m_fallback = 0;
    Deliver(code < 32 ? ' ' : AnsiFromCodePoint(static_cast<uint32_t>(code)));
    m_fallback = m_uc;
  } else {
    int c = SymbolChar(word);
    if (c >= 0) Deliver(c);
  }
}

unsigned char RtfFilter::NextChar() {
  unsigned char c;
  for (;;) {
    if (TakePending(c)) return c;
    if (!Byte(c)) return 0;
    switch (c) {
      case '\t':
      case '\n':
      case '\r':
        break;
      case '{':
        OpenGroup();
        break;
      case '}':
        CloseGroup();
        break;
      case '\\':
        Control();
        break;
      default:
        Deliver(c);
        break;
    }
  }
}
