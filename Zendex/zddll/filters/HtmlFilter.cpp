/*
 * Turns HTML or XML text into the intermediate markup, one input line at a time. NextChar hands
 * out m_out and, once that is used up, has ReadRawLine fetch a line and ConvertLine rebuild m_out
 * from it. ConvertLine runs a state machine: plain text goes through TextStep, which leaves tags
 * to TagStart and character references to Entity, while script, style and comment contents are
 * dropped. m_out starts empty for each line, but the state, the column and the flags persist, so a
 * tag, comment or meta value may run over several lines. Lines must therefore be converted in
 * document order.
 */
#include "Zendex/zddll/filters/HtmlFilter.h"

#include <algorithm>
#include <cstring>

#include "Zendex/zddll/filters/Charsets.h"

namespace {

// A line longer than this is converted in pieces, so memory stays bounded.
constexpr size_t kMaxLine = 1 << 20;

// These three helpers know ASCII only and ignore the locale. A Windows-1252 letter above 127 is
// neither alpha nor alnum here, so it ends a tag name or an entity name.
bool IsAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(unsigned char c) { return IsAsciiAlpha(c) || (c >= '0' && c <= '9'); }
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

// Whether the line holds prefix (compared without case) at position i.
bool At(const std::string& line, size_t i, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (i + n > line.size()) return false;
  for (size_t k = 0; k < n; ++k)
    if (Lower(static_cast<unsigned char>(line[i + k])) != Lower(static_cast<unsigned char>(prefix[k]))) return false;
  return true;
}

// The position of prefix (compared without case) at or after i, or npos.
size_t FindNoCase(const std::string& line, size_t i, const char* prefix) {
  for (; i < line.size(); ++i) {
    // A NUL ends the search because ConvertLine also ignores what follows a NUL in a line.
    if (line[i] == 0) return std::string::npos;
    if (At(line, i, prefix)) return i;
  }
  return std::string::npos;
}

// Tags that end a line of their own.
const char* const kBreakTags[] = {"<BR",  "</TABL", "</UL", "</OL", "<CENT", "</CEN", "<H1", "<H2",
                                  "<CR",  "<DT",    "<H3",  "<H4",  "<BODY", "<H5",   "<TR", "<DIV"};

// Elements that sit inside words: their tags separate nothing ("<b>H</b>ello").
bool IsInlineTag(const std::string& line, size_t i) {
  static const char* const kInline[] = {"a",   "abbr", "acronym", "b",    "bdi",   "bdo",    "big",  "cite",
                                        "code", "dfn", "em",      "font", "i",     "kbd",    "mark", "q",
                                        "s",   "samp", "small",   "span", "strike", "strong", "sub",  "sup",
                                        "tt",  "u",    "var",     "wbr"};
  // Expects i at the '<'. The whole name is compared, not a prefix as in TagStart, so "body" is
  // not taken for "b"; a closing tag gives the same answer as its opening tag.
  size_t p = i + 1;
  if (p < line.size() && line[p] == '/') ++p;
  size_t start = p;
  while (p < line.size() && IsAsciiAlnum(static_cast<unsigned char>(line[p]))) ++p;
  std::string name;
  for (size_t k = start; k < p; ++k) name.push_back(static_cast<char>(Lower(static_cast<unsigned char>(line[k]))));
  for (const char* t : kInline)
    if (name == t) return true;
  return false;
}

// Whether the '<' at i starts a tag: a letter, '/', '!' or '?' follows, and a '>'
// closes it on the same line, or the line ends soon after it (the tag goes on in the
// next line). Any other '<' is text.
bool StartsTag(const std::string& line, size_t i, unsigned char next) {
  if (!(IsAsciiAlpha(next) || next == '/' || next == '!' || next == '?')) return false;
  // A comment may close many lines later, so it needs no '>' on this line.
  if (line.compare(i, 4, "<!--") == 0) return true;
  size_t close = line.find('>', i);
  size_t nul = line.find('\0', i);
  // Without a NUL, nul is npos, the largest value, and any '>' found passes the comparison.
  if (close != std::string::npos && close < nul) return true;
  size_t end = std::min(nul, line.size());
  return end - i < 128;
}

}  // namespace

// HtmlStringFilter replaces Open and RawByte, so a text in memory is read as it stands, without
// this decoding.
std::unique_ptr<InputStream> HtmlFilter::CreateStream() { return std::make_unique<DecodedTextStream>(true); }

bool HtmlFilter::ReadRawLine(std::string& line) {
  line.clear();
  unsigned char b;
  // The size is tested before RawByte is called; the other way round, the byte read at the limit
  // would be lost. Runs of blanks, tabs and line ends shrink to one space here, so the later steps
  // look for ' ' alone.
  while (line.size() < kMaxLine && RawByte(b)) {
    if (b == '\n') {
      if (line.empty() || line.back() != ' ') line.push_back(' ');
      return true;
    }
    if (b == '\r' || b == '\t' || b == ' ') {
      if (line.empty() || line.back() != ' ') line.push_back(' ');
    } else {
      line.push_back(static_cast<char>(b));
    }
  }
  // Each byte read leaves at least a space in the line, so an empty line means that the input has
  // ended. A blank line comes back as " " and true.
  return !line.empty();
}

unsigned char HtmlFilter::NextChar() {
  for (;;) {
    if (m_outPos < m_out.size()) return static_cast<unsigned char>(m_out[m_outPos++]);
    // Keeps returning 0 after the end without reading the source again. A line may convert to
    // nothing, which is why the loop goes on to the next one.
    if (m_done) return 0;
    std::string raw;
    if (!ReadRawLine(raw)) {
      m_done = true;
      m_out.clear();
      m_outPos = 0;
      return 0;
    }
    ConvertLine(raw);
  }
}

void HtmlFilter::AddChar(unsigned char c) {
  // Document characters must pass through here and the filter's own tags through AddTag; otherwise
  // a '<' of the text could be read as the start of a tag in the stream.
  switch (c) {
    case '<': m_out += "&lt;"; break;
    case '>': m_out += "&gt;"; break;
    case '&': m_out += "&amp;"; break;
    default: m_out.push_back(static_cast<char>(c)); break;
  }
}

void HtmlFilter::ConvertLine(const std::string& line) {
  m_out.clear();
  m_outPos = 0;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    if (line[i] == 0) {
      // A NUL ends the line's conversion; the line still ends the word before it.
      if (!m_out.empty() && !EndsWithSpace()) AddChar(' ');
      break;
    }
    const unsigned char c = static_cast<unsigned char>(line[i]);
    switch (m_state) {
      case Text:
        i = TextStep(line, i);
        break;
      case Tag:
        ++i;
        if (c == '>') {
          m_state = Text;
          // The end of an element inside a word keeps the word and the space after it.
          if (m_inlineTag) break;
          // This space is not counted in m_column. After a break tag the column thus stays 0, and
          // a second break tag right behind it adds no empty line: "one", two BR tags and "two"
          // give one break between the words.
          if (!m_out.empty() && !EndsWithSpace()) AddChar(' ');
        }
        while (i < n && line[i] == ' ') ++i;
        break;
      case Comment: {
        // The comment's text is dropped; when no end is found, the state stays and the next line
        // goes on with the search.
        size_t p = line.find("-->", i);
        i = p == std::string::npos ? n : p + 3;
        if (p != std::string::npos) m_state = Text;
        break;
      }
      case Script:
      case Style: {
        const char* end = m_state == Script ? "</script" : "</style";
        size_t p = FindNoCase(line, i, end);
        if (p == std::string::npos) {
          i = n;
        } else {
          i = p + std::strlen(end);
          // Only the name of the closing tag has been passed; the Tag state skips the rest up to
          // its '>'.
          m_state = Tag;
          m_inlineTag = false;
        }
        break;
      }
      case Meta:
      case MetaName:
      case MetaKeywords:
      case MetaDescription:
      case MetaKeywordsContent:
      case MetaDescriptionContent:
        // The states advance in a fixed order: name, its value, content, opening quote. With
        // name="keywords" content="a, b", the quote after keywords is skipped because content has
        // not been seen yet, and the quote after content starts the value. A '>' at any of these
        // points drops the tag without output.
        if (c == '>') {
          m_state = Text;
          ++i;
        } else if (m_state == Meta && At(line, i, "name")) {
          m_state = MetaName;
          i += 4;
        } else if (m_state == MetaName && At(line, i, "keywords")) {
          m_state = MetaKeywords;
          i += 8;
        } else if (m_state == MetaName && At(line, i, "description")) {
          m_state = MetaDescription;
          i += 11;
        } else if ((m_state == MetaKeywords || m_state == MetaDescription) && At(line, i, "content")) {
          m_state = m_state == MetaKeywords ? MetaKeywordsContent : MetaDescriptionContent;
          i += 7;
        } else if (c == '"' && m_state == MetaKeywordsContent) {
          AddTag("<keywords>");
          m_state = MetaKeywordsValue;
          ++i;
        } else if (c == '"' && m_state == MetaDescriptionContent) {
          AddTag("<description>");
          m_state = MetaDescriptionValue;
          ++i;
        } else {
          ++i;
        }
        break;
      case MetaKeywordsValue:
      case MetaDescriptionValue:
        // Only the closing quote ends the value, so a '>' inside it is text. The Tag state then
        // skips the remaining attributes.
        if (c == '"') {
          AddTag(m_state == MetaKeywordsValue ? "</keywords><break/>" : "</description><break/>");
          m_state = Tag;
          m_inlineTag = false;
          ++i;
        } else if (c == '&') {
          i = Entity(line, i, false);
        } else {
          AddChar(c);
          ++i;
        }
        break;
    }
  }
  // A line that added no text after a line that ended with a space adds no spaces.
  if (m_spaceEnded)
    while (EndsWithSpace()) m_out.pop_back();
  // An empty result leaves the flag alone, so any number of blank lines after "word " add nothing.
  if (!m_out.empty()) m_spaceEnded = EndsWithSpace();
}

size_t HtmlFilter::Entity(const std::string& line, size_t i, bool countColumn) {
  // The name runs over letters and digits (and a leading '#'); a ';' after it is
  // part of the reference.
  size_t p = i + 1;
  if (p < line.size() && line[p] == '#') ++p;
  while (p < line.size() && p - i <= 10 && IsAsciiAlnum(static_cast<unsigned char>(line[p]))) ++p;
  // At most 10 characters, a '#' included, form the name. For "&#228;" at i = 0, p stops at 5, the
  // name is "#228", and the ';' is skipped below, giving 6 as the next position.
  int ch = HtmlEntityChar(std::string_view(line).substr(i + 1, p - i - 1));
  if (countColumn) ++m_column;
  // An unknown name delivers just the '&'; the letters after it are then read as ordinary text, so
  // "AT&T" keeps its T.
  if (ch < 0) {
    AddChar('&');
    return i + 1;
  }
  AddChar(static_cast<unsigned char>(ch));
  if (p < line.size() && line[p] == ';') ++p;
  return p;
}

size_t HtmlFilter::TextStep(const std::string& line, size_t i) {
  const unsigned char c = static_cast<unsigned char>(line[i]);
  unsigned char next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
  if (c == '<' && StartsTag(line, i, next)) {
    i = TagStart(line, i);
  } else if (c == '&') {
    i = Entity(line, i, true);
    m_spaceEnded = false;
  } else if (m_pre) {
    AddChar(c);
    ++m_column;
    ++i;
  } else {
    ++i;
    if (c == '\r' || c == '\t') return i;
    if (c == '\n') {
      AddChar(' ');
    } else {
      AddChar(c);
      if (c != ' ') m_spaceEnded = false;
    }
    ++m_column;
  }
  if (!m_pre) {
    // Wraps long text: the first space beyond column 70 becomes a break, so no word is cut. The
    // column counts document characters, an escaped one as 1.
    if (EndsWithSpace() && m_column > 70) {
      m_out.pop_back();
      AddTag("<break/>");
      m_column = 0;
    }
    // Double spaces can still arise around inline tags: in "a", space, a B tag, space, "b", both
    // spaces reach m_out and one is removed here, taking the column from 3 back to 2.
    while (m_out.size() >= 2 && m_out[m_out.size() - 1] == ' ' && m_out[m_out.size() - 2] == ' ' && m_column >= 2) {
      m_out.pop_back();
      --m_column;
    }
  }
  return i;
}

size_t HtmlFilter::TagStart(const std::string& line, size_t i) {
  m_inlineTag = false;
  // At compares prefixes, so the order of the tests below matters. A break is added only when the
  // current output line holds something.
  for (const char* t : kBreakTags) {
    if (At(line, i, t)) {
      if (m_column != 0) {
        AddTag("<break/>");
        m_column = 0;
      }
      m_state = Tag;
      return i + 1;
    }
  }
  // Must come before the test for "<P", which also matches PRE and would give a paragraph without
  // setting m_pre.
  if (At(line, i, "<PRE")) {
    m_pre = true;
  } else if (At(line, i, "<?XML")) {
    m_xml = true;
  } else if (At(line, i, "</PRE")) {
    m_pre = false;
  } else if (At(line, i, "<P") || At(line, i, "</P")) {
    AddTag("<par/>");
    m_column = 0;
  } else if ((At(line, i, "<LI") && !At(line, i, "<LINK")) || At(line, i, "<DD")) {
    AddTag("<break/>- ");
    m_column = 0;
  } else if (At(line, i, "<HR")) {
    AddTag("<break/><break/>----<break/><break/>");
    m_column = 0;
  } else if (At(line, i, "<TD") || At(line, i, "<TH")) {
    // Keeps the texts of neighbouring cells apart; the first cell of a line needs no space.
    if (m_column != 0 && !EndsWithSpace()) {
      AddChar(' ');
      ++m_column;
    }
  } else if (At(line, i, "<script")) {
    m_state = Script;
    // The attributes of the opening tag are skipped as part of the script, up to the closing tag.
    return i + 7;
  } else if (At(line, i, "<style")) {
    m_state = Style;
    return i + 6;
  } else if (At(line, i, "<meta")) {
    m_state = Meta;
    return i + 5;
  } else if (At(line, i, "<!--")) {
    m_state = Comment;
    return i + 4;
  } else if (m_xml) {
    // StartsTag has accepted a character after the '<', so line[i + 1] exists. In XML, the closing
    // tag of an element not matched above ends the line.
    if (line[i + 1] == '/') {
      AddTag("<break/>");
      m_column = 0;
    }
  } else {
    m_inlineTag = IsInlineTag(line, i);
  }
  // ConvertLine skips the rest of the tag, up to its '>', in the Tag state.
  m_state = Tag;
  return i + 1;
}
