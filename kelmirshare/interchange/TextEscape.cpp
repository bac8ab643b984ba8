/*
 * Converts text on its way into and out of XML, HTML and UTF-8 with plain functions that keep
 * nothing between calls. Escaping to HTML runs through one template shared by the wide and the
 * byte form, while escaping to XML collects the output of XMLWrite in a string. Reading references
 * back goes through DecodeReferences, whose flag adds the XML entities to the HTML names. The page
 * functions search the markup as plain text without parsing it, so they depend on the exact
 * spellings they look for.
 */
#include "kelmirshare/interchange/TextEscape.h"

#include <cstring>
#include <string_view>

#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "platform/text/Codec.h"

namespace {

// Replaces & < > " (not the apostrophe) by their entities in one pass.
template <class Char>
std::basic_string<Char> EscapeHtml(std::basic_string_view<Char> text) {
  std::basic_string<Char> out;
  out.reserve(text.size() + text.size() / 2);
  for (Char c : text) {
    const char* entity = nullptr;
    switch (c) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      // The continue belongs to the loop over the text, not to the switch, so an ordinary
      // character skips the copying of an entity below.
      default: out.push_back(c); continue;
    }
    // The entities are plain ASCII, so widening them one char at a time gives the right text for
    // char and char16_t alike.
    for (const char* p = entity; *p; ++p) out.push_back(static_cast<Char>(*p));
  }
  return out;
}

// Lets XMLWrite append to a string the caller owns; it holds a reference, so the string must
// outlive it.
class StringOutput : public XMLWrite::IXMLOutput {
 public:
  explicit StringOutput(std::u16string& out) : m_out(out) {}
  XMLWrite::IXMLOutput& Write(std::u16string_view text) override {
    m_out.append(text);
    return *this;
  }

 private:
  std::u16string& m_out;
};

// HTML 4's names of the Latin-1 letters, U+00C0 to U+00FF without U+00D7 and U+00F7.
const char* const kLatin1Letters[] = {
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute",
    "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute",
    "Ocirc",  "Otilde", "Ouml",   "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave",
    "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve",
    "oacute", "ocirc",  "otilde", "ouml",   "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute",
    "thorn",  "yuml"};
// NamedCodePoint works out a letter's code from its position here, so a lost or added entry would
// shift the ones after it: 64 codes from C0 to FF less the two left out make 62.
static_assert(sizeof(kLatin1Letters) / sizeof(kLatin1Letters[0]) == 62);

const struct {
  const char* name;
  char16_t ch;
} kOtherNames[] = {{"nbsp", 160}, {"copy", 169}, {"reg", 174}, {"euro", 8364}},
  kXmlNames[] = {{"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''}};

bool SameName(std::u16string_view ref, const char* name) {
  size_t n = std::strlen(name);
  if (ref.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (ref[i] != static_cast<char16_t>(name[i])) return false;
  return true;
}

// The code point of a named reference; 0 when the name is unknown.
char32_t NamedCodePoint(std::u16string_view name, bool xmlNames) {
  if (xmlNames)
    for (const auto& e : kXmlNames)
      if (SameName(name, e.name)) return e.ch;
  for (const auto& e : kOtherNames)
    if (SameName(name, e.name)) return e.ch;
  // Counts the code along with the table: Ouml is 0xD6, the next count of 0xD7 has no entry and is
  // stepped over, so Oslash gets 0xD8.
  char32_t cp = 0xC0;
  for (const char* letter : kLatin1Letters) {
    if (cp == 0xD7 || cp == 0xF7) ++cp;
    if (SameName(name, letter)) return cp;
    ++cp;
  }
  return 0;
}

// The code point of a numeric reference's digits ("65" or "x41"); false when there are
// no digits or a character that is none.
bool NumericCodePoint(std::u16string_view digits, char32_t* cp) {
  int base = 10;
  if (!digits.empty() && (digits[0] == u'x' || digits[0] == u'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  uint64_t value = 0;
  for (char16_t c : digits) {
    int d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return false;
    value = value * base + d;  // at most 9 digits: no overflow
  }
  // A number that is no character still counts as a reference and is replaced: "&#55296;" is
  // 0xD800, a surrogate, and gives U+FFFD instead of half a pair.
  bool isChar = value != 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
  *cp = isChar ? static_cast<char32_t>(value) : 0xFFFD;
  return true;
}

void AppendCodePoint(std::u16string& out, char32_t cp) {
  // Above U+FFFF the code becomes a surrogate pair: for U+1F600 the rest is 0xF600, its upper bits
  // 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// The farthest a reference's ";" may stand from its "&".
const size_t kMaxReferenceLength = 10;

// Character references to characters in one pass from left to right.
void DecodeReferences(CString& text, bool xmlNames) {
  std::u16string_view s = text.View();
  if (s.find(u'&') == std::u16string_view::npos) return;
  // The view s points into text, so the result grows in a string of its own and replaces text
  // after the last read.
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == u'&') {
      size_t semi = s.find(u';', i + 1);
      // The limit keeps a stray "&" from pairing with a ";" far along, and it also bounds the
      // digits NumericCodePoint adds up. In "&#x41;" the distance is 5 and ref is "#x41".
      if (semi != std::u16string_view::npos && semi - i <= kMaxReferenceLength) {
        std::u16string_view ref = s.substr(i + 1, semi - i - 1);
        char32_t cp = 0;
        bool known = !ref.empty() && ref[0] == u'#' ? NumericCodePoint(ref.substr(1), &cp)
                                                    : (cp = NamedCodePoint(ref, xmlNames)) != 0;
        if (known) {
          AppendCodePoint(out, cp);
          i = semi + 1;
          continue;
        }
      }
    }
    // An "&" that opens no known reference is copied alone and the scan goes on right behind it,
    // so in "&&amp;" the second one is still decoded.
    out.push_back(s[i++]);
  }
  text = CString(out);
}

}  // namespace

namespace XmlTags {

CString TextToXml(const CString& text) {
  std::u16string out;
  out.reserve(text.GetLength() + text.GetLength() / 2);
  StringOutput output(out);
  XMLWrite::WriteEscaped(output, text.View());
  return CString(out);
}

CString TextToHtml(const CString& text) { return CString(EscapeHtml(text.View())); }

std::string TextToHtml(const char* text) {
  if (!text) return std::string();
  return EscapeHtml(std::string_view(text));
}

CString PlainTextToHtml(const CString& text) {
  return CString(u"<HTML><BODY><PRE>") + TextToHtml(text) + u"</PRE></BODY></HTML>";
}

CString NewLinesToHTMLTag(const char16_t* text) {
  CString out(text);
  // CR LF has to go first; replacing LF first would leave a stray CR in front of the tag.
  out.Replace(u"\r\n", u"<br/>");
  out.Replace(u"\n", u"<br/>");
  return out;
}

void XMLSpecSymbolToText(CString& text) {
  if (text.Find(u'&') >= 0) text = CString(XMLParse::ReplaceEntities(text.View()));
}

void HTMLExtCharactersNormalize(CString& text) { DecodeReferences(text, false); }

void HTMLSpecSymbolToText(CString& text) { DecodeReferences(text, true); }

CString HTMLSpecSymbolToText(const char16_t* text) {
  CString out(text);
  HTMLSpecSymbolToText(out);
  return out;
}

int FindBodyTag(const char* text) {
  if (!text) return -1;
  for (const char* tag : {"<body", "<Body", "<BODY"})
    if (const char* found = std::strstr(text, tag)) return static_cast<int>(found - text);
  return -1;
}

int FindBodyTag(const CString& text) {
  // One walk over the tags' starts: the first "<body" wins, else the first "<Body",
  // else the first "<BODY".
  const std::u16string_view view = text.View();
  int title = -1, upper = -1;
  for (size_t at = view.find(u'<'); at != std::u16string_view::npos; at = view.find(u'<', at + 1)) {
    // Near the end of the text substr gives fewer than four characters, which match none of the
    // names.
    const std::u16string_view name = view.substr(at + 1, 4);
    if (name == u"body") return static_cast<int>(at);
    if (title < 0 && name == u"Body") title = static_cast<int>(at);
    if (upper < 0 && name == u"BODY") upper = static_cast<int>(at);
  }
  return title >= 0 ? title : upper;
}

CString GetContentType(const CString& html) {
  CString upper(html);
  upper.MakeUpper();
  for (int start = upper.Find(u"<META "); start >= 0; start = upper.Find(u"<META ", start + 1)) {
    int end = upper.Find(u'>', start);
    CString tag = end < 0 ? upper.Mid(start + 1) : upper.Mid(start + 1, end - start - 1);
    if (tag.Find(u"HTTP-EQUIV=CONTENT-TYPE") < 0 && tag.Find(u"HTTP-EQUIV=\"CONTENT-TYPE\"") < 0) continue;
    int content = tag.Find(u"CONTENT=");
    if (content < 0) continue;
    // 8 is the length of "CONTENT=". A quoted value runs to the closing quote, an unquoted one to
    // the next blank, and either runs to the tag's end if that is missing.
    int valueStart = content + 8;
    CString value;
    if (valueStart < tag.GetLength() && tag[valueStart] == u'"') {
      int close = tag.Find(u'"', valueStart + 1);
      value = close < 0 ? tag.Mid(valueStart + 1) : tag.Mid(valueStart + 1, close - valueStart - 1);
    } else {
      int blank = tag.Find(u' ', valueStart);
      value = blank < 0 ? tag.Mid(valueStart) : tag.Mid(valueStart, blank - valueStart);
    }
    return value;
  }
  return CString();
}

CString GetBodyTagContent(const CString& html, CString& contentType) {
  contentType = GetContentType(html);
  int start = -1;
  for (const char16_t* tag : {u"<BODY", u"<body", u"<Body"})
    if ((start = html.Find(tag)) >= 0) break;
  if (start < 0) return html;
  int contentStart = html.Find(u'>', start);
  int end = -1;
  for (const char16_t* tag : {u"</BODY>", u"</body>", u"</Body>"})
    if ((end = html.Find(tag, contentStart < 0 ? start : contentStart)) >= 0) break;
  // Without the opening tag's ">" or a closing tag the page is returned whole. In
  // "<BODY>Hi</BODY>" contentStart is 5 and end is 8, so two characters from 6 on are taken.
  if (contentStart < 0 || end < 0) return html;
  return html.Mid(contentStart + 1, end - contentStart - 1);
}

}  // namespace XmlTags

std::string UnicodeToUTF8(const char16_t* text) {
  if (!text) return std::string();
  return kel::Utf16ToUtf8(std::u16string_view(text, WcsLen(text)));
}

CString UTF8ToUnicode(const char* text) {
  if (!text) return CString();
  return CString(kel::Utf8ToUtf16(text));
}
