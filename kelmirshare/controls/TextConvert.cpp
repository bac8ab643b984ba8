/*
 * Converts between plain text, HTML and the RTF of a rich edit control. Each converter's Convert
 * fills m_result from m_source, and MakeConvert runs it at the first call and then hands back the
 * stored result. CRichEditToHTML first wraps web addresses in anchors, then walks the RTF lexeme
 * by lexeme through m_position. CHTMLToRichEdit works by replacements in a fixed order over the
 * same table of word pairs, and CHTMLToText drops the tags before it decodes character references.
 */
#include "kelmirshare/controls/TextConvert.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelmirshare/interchange/TextEscape.h"
#include "platform/text/Codec.h"

namespace {

// The RTF control words and the HTML each stands for. A word may have several HTML
// forms; RTF to HTML writes the first.
struct RtfHtmlPair {
  const char16_t* rtf;
  const char16_t* html;
};
constexpr RtfHtmlPair kRtfHtmlTable[] = {
    {u"b", u"<b>"},     {u"b0", u"</b>"},     {u"i", u"<i>"},        {u"i0", u"</i>"},  {u"ul", u"<u>"},
    {u"ulnone", u"</u>"}, {u"par", u"<br />"}, {u"par", u"<br>"}, {u"tab", u"&#09;"},
};

// The characters after which the RTF writer's text may start a web address, and at
// which the address ends.
constexpr std::u16string_view kHRefDelimiters = u" \n\r\\{}";
constexpr std::u16string_view kHRefPrefixes[] = {u"http://", u"https://", u"www.", u"ftp."};

// These are the parts GetHtmlHLinkTag writes. RemoveHtmlHLinkTag finds an anchor by them but
// replaces the string GetHtmlHLinkTag builds, so a change to one needs the same change in the
// other.
constexpr std::u16string_view kAnchorOpen = u"<a href=\"";
constexpr std::u16string_view kAnchorClose = u"</a>";
// Must equal the first HTML form of par in the table, or CRichEditToHTML::Convert no longer finds
// the closing break it cuts off.
constexpr std::u16string_view kHtmlBreak = u"<br />";

// The length of a short plain text (list previews): the walk stops once it is passed.
constexpr size_t kShortTextLength = 1024;

// "u" with a signed number: the RTF form of a character by its 16-bit code.
bool IsUnicodeWord(std::u16string_view word) {
  if (word.size() < 2 || word[0] != u'u') return false;
  size_t i = word[1] == u'-' ? 2 : 1;
  if (i == word.size()) return false;
  for (; i < word.size(); ++i)
    if (!kel::IsDigit(word[i])) return false;
  return true;
}

// The number of an "uN" or "ucN" word.
int WordNumber(std::u16string_view digits) {
  bool negative = !digits.empty() && digits[0] == u'-';
  if (negative) digits.remove_prefix(1);
  long value = 0;
  for (char16_t d : digits) {
    value = value * 10 + (d - u'0');
    if (value > 0xFFFF) value = 0xFFFF;  // a malformed number stays within one character code
  }
  // RTF writes codes above 32767 as negative numbers: -3913, masked with 0xFFFF by the caller,
  // gives 61623 or 0xF0B7.
  return static_cast<int>(negative ? -value : value);
}

bool IsUcWord(std::u16string_view word) {
  if (word.size() < 3 || word.substr(0, 2) != u"uc") return false;
  for (char16_t d : word.substr(2))
    if (!kel::IsDigit(d)) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// IConvert

IConvert::IConvert(const char16_t* source) : m_source(source ? CString(source) : CString()) {}

IConvert::IConvert(const CString& source) : m_source(source) {}

const CString& IConvert::MakeConvert() {
  if (!m_converted) {
    Convert();
    // The flag keeps Convert to one completed run. Some converters rewrite m_source on the way, so
    // it need not hold the original text afterwards.
    m_converted = true;
  }
  return m_result;
}

// ---------------------------------------------------------------------------
// CPlainTextToHtml

void CPlainTextToHtml::Convert() {
  m_result = m_source;
  m_result.Replace(u"\n", u"<br />");
  m_result.Remove(u'\r');
}

// ---------------------------------------------------------------------------
// CRichEditHTMLConvert

CString CRichEditHTMLConvert::GetHtmlHLinkTag(const CString& url) {
  CString tag;
  tag.Format(u"<a href=\"%s\">%s</a>", url.GetString(), url.GetString());
  return tag;
}

// Turns an anchor back into its bare address, but only when the shown text equals the target; a
// link with a caption of its own stays, since its target would be lost.
void CRichEditHTMLConvert::RemoveHtmlHLinkTag(CString& text) {
  int pos = text.Find(kAnchorOpen.data());
  while (pos >= 0) {
    const std::u16string_view view = text.View();
    const size_t targetStart = pos + kAnchorOpen.size();
    int next = static_cast<int>(targetStart);
    const size_t quote = view.find(u'"', targetStart);
    if (quote != std::u16string_view::npos && quote + 1 < view.size() && view[quote + 1] == u'>') {
      const size_t shownStart = quote + 2;
      const size_t close = view.find(kAnchorClose, shownStart);
      if (close != std::u16string_view::npos) {
        const std::u16string_view target = view.substr(targetStart, quote - targetStart);
        if (view.substr(shownStart, close - shownStart) == target) {
          // Copied before Replace, because target is a view into text, which Replace changes.
          // Replace also turns the other copies of this same anchor.
          const CString bare(target);
          text.Replace(GetHtmlHLinkTag(bare), bare);
          // The bare target now stands at pos; the search goes on behind it, so an
          // anchor right after a short target is not skipped.
          next = pos + bare.GetLength();
        }
      }
    }
    pos = text.Find(kAnchorOpen.data(), next);
  }
}

bool CRichEditHTMLConvert::ishexdigit(char16_t c) { return kel::HexDigitValue(c) >= 0; }

int CRichEditHTMLConvert::gethex(char16_t c) {
  const int value = kel::HexDigitValue(c);
  return value < 0 ? 0 : value;
}

char16_t CRichEditHTMLConvert::gethexchar(char16_t high, char16_t low) {
  return kel::AnsiCharToUtf16(static_cast<unsigned char>(gethex(high) * 16 + gethex(low)));
}

CString CRichEditHTMLConvert::hexfromchar(int value) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  // Only the low four bits count, so a caller can pass a whole byte for its low digit: 0xE9 gives
  // 9, and 0xE9 >> 4 gives e.
  return CString(kDigits[value & 0xF]);
}

CString CRichEditHTMLConvert::hexfromchar(char16_t c) {
  if (c < 0x80) return CString(c);
  const int ansi = kel::Utf16CharToAnsi(c);
  CString out;
  if (ansi >= 0) {
    out = u"\\'";
    out += hexfromchar(ansi >> 4);
    out += hexfromchar(ansi);
  } else {
    // The number is signed 16-bit, so 0xF0B7 is written as -3913. The question mark is the one
    // fallback character announced by uc1 in the header that CHTMLToRichEdit writes.
    out.Format(u"\\u%d?", static_cast<int>(static_cast<int16_t>(c)));
  }
  return out;
}

char16_t CRichEditHTMLConvert::GetNextChar() {
  if (m_position >= m_source.GetLength()) return 0;
  return m_source.GetAt(m_position++);
}

bool CRichEditHTMLConvert::RollChar() {
  if (m_position <= 0) return false;
  --m_position;
  return true;
}

// Reads one lexeme: a brace, a control word without its backslash, or a run of text. A brace or
// backslash that ends a word or text is rolled back, as it starts the next lexeme. For \b x} the
// calls give the word b, the text x and the closing brace.
CRichEditHTMLConvert::LexemKind CRichEditHTMLConvert::GetNextLexem(CString& lexem) {
  std::u16string collected;
  bool word = false;
  const auto done = [&](LexemKind kind) {
    lexem = CString(collected);
    return kind;
  };
  for (;;) {
    const char16_t c = GetNextChar();
    if (c == 0) {
      if (word) return done(lexWord);
      return collected.empty() ? done(lexEnd) : done(lexText);
    }
    switch (c) {
      case u'\r':
      case u'\n':
        if (word) return done(lexWord);
        if (!collected.empty()) collected += c;
        break;
      case u' ':
        if (word) return done(lexWord);
        collected += c;
        break;
      case u'\\': {
        if (word || !collected.empty()) {
          RollChar();
          return done(word ? lexWord : lexText);
        }
        const char16_t next = GetNextChar();
        if (next == u'\'' && m_position + 1 < m_source.GetLength() && ishexdigit(m_source[m_position]) &&
            ishexdigit(m_source[m_position + 1])) {
          collected += gethexchar(m_source[m_position], m_source[m_position + 1]);
          m_position += 2;
        } else if (next == u'\\' || next == u'{' || next == u'}') {
          collected += next;
        } else {
          word = true;
          // The character read ahead is the first of the word and is put back to be collected. At
          // the end nothing was read, and rolling back would return the backslash itself.
          if (next != 0) RollChar();
        }
        break;
      }
      case u'{':
      case u'}':
        if (word || !collected.empty()) {
          RollChar();
          return done(word ? lexWord : lexText);
        }
        return done(c == u'{' ? lexOpen : lexClose);
      default:
        // A character given by its code ends with its number: the fallback
        // character for readers without Unicode follows directly.
        if (word && !kel::IsDigit(c) && IsUnicodeWord(collected)) {
          RollChar();
          return done(lexWord);
        }
        collected += c;
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// CRichEditToHTML

void CRichEditToHTML::Convert() {
  ConvertHRef();
  Parse();
  // CHTMLToRichEdit closes its RTF with a par, which comes back as a trailing break; one is cut so
  // that a round trip adds none.
  if (m_result.View().ends_with(kHtmlBreak)) m_result.Truncate(m_result.GetLength() - static_cast<int>(kHtmlBreak.size()));
}

void CRichEditToHTML::ConvertHRef() {
  const std::u16string_view source = m_source.View();
  std::u16string out;
  out.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    out += source[i];
    if (kHRefDelimiters.find(source[i]) == std::u16string_view::npos) continue;
    const std::u16string_view rest = source.substr(i + 1);
    bool isAddress = false;
    for (std::u16string_view prefix : kHRefPrefixes) isAddress = isAddress || kel::StartsWithNoCase(rest, prefix);
    if (!isAddress) continue;
    const std::u16string_view url = rest.substr(0, rest.find_first_of(kHRefDelimiters));
    out += GetHtmlHLinkTag(CString(url)).View();
    // The loop goes on at the delimiter that ended the address, which can itself come before the
    // next one.
    i += url.size();
  }
  m_source = CString(out);
}

// Only depth 1 reaches the output: the font table sits in a group of its own at depth 2 and is
// dropped with its text.
void CRichEditToHTML::Parse() {
  m_position = 0;
  std::u16string out;
  int depth = 0;
  int fallbackLength = 1;  // characters that follow a character given by its code
  int toSkip = 0;
  CString lexem;
  for (LexemKind kind = GetNextLexem(lexem); kind != lexEnd; kind = GetNextLexem(lexem)) {
    if (kind == lexOpen) {
      ++depth;
      toSkip = 0;
      continue;
    }
    if (kind == lexClose) {
      --depth;
      toSkip = 0;
      continue;
    }
    if (kind == lexText) {
      std::u16string_view text = lexem.View();
      const size_t skipped = std::min<size_t>(toSkip, text.size());
      text.remove_prefix(skipped);
      toSkip -= static_cast<int>(skipped);
      if (depth == 1) out += text;
      continue;
    }
    // A control word.
    toSkip = 0;
    lexem.MakeLower();
    const std::u16string_view word = lexem.View();
    if (IsUcWord(word)) {
      fallbackLength = WordNumber(word.substr(2));
      continue;
    }
    if (IsUnicodeWord(word)) {
      if (depth == 1) out += static_cast<char16_t>(WordNumber(word.substr(1)) & 0xFFFF);
      toSkip = fallbackLength;
      continue;
    }
    if (depth != 1) continue;
    for (const RtfHtmlPair& pair : kRtfHtmlTable) {
      if (word == pair.rtf) {
        out += pair.html;
        break;
      }
    }
  }
  m_result = CString(out);
}

// ---------------------------------------------------------------------------
// CHTMLToRichEdit

void CHTMLToRichEdit::Convert() {
  CString escaped = m_source;
  // The backslash goes first: done after the braces, it would double the backslashes added for
  // them. The steps that add control words come later for the same reason.
  escaped.Replace(u"\\", u"\\\\");
  escaped.Replace(u"{", u"\\{");
  escaped.Replace(u"}", u"\\}");

  std::u16string encoded;
  encoded.reserve(escaped.GetLength());
  for (char16_t c : escaped.View()) {
    if (c < 0x80)
      encoded += c;
    else
      encoded += hexfromchar(c).View();
  }
  CString body(encoded);

  for (const RtfHtmlPair& pair : kRtfHtmlTable) {
    CString word(u"\\");
    word += pair.rtf;
    // The space ends the word, so a bold x becomes \b x and not the unknown word \bx.
    word += u' ';
    body.Replace(pair.html, word);
  }
  RemoveHtmlHLinkTag(body);

  m_result.Format(
      u"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset%d Arial;}}\r\n\\viewkind4\\uc1\\pard\\lang1033\\f0\\fs20 ",
      kRichEditDefCharset);
  m_result += body;
  m_result += u"\\par\r\n}";
}

// ---------------------------------------------------------------------------
// CHTMLToText

void CHTMLToText::Convert() {
  m_result.Empty();
  if (m_source.IsEmpty()) return;
  std::u16string_view source = m_source.View();
  size_t plain = 0;
  while (plain < source.size() && source[plain] != u'<' && source[plain] != u'&' && source[plain] != u'\0') ++plain;
  // A text given as a string is read up to its first null character, as one given by
  // pointer is.
  if (const size_t end = plain < source.size() && source[plain] == u'\0' ? plain : source.find(u'\0', plain);
      end != std::u16string_view::npos) {
    m_source = CString(source.substr(0, end));
    // The assignment replaced the string behind the view, so the view is taken again; plain stays
    // valid, as the cut is never before it.
    source = m_source.View();
  }
  // Text without a tag or a character reference is its own plain text: shared whole,
  // or its head for a short one.
  if (plain >= source.size()) {
    // The head of 1025 characters is one over the limit, in line with the walk below, which also
    // stops only after passing 1024.
    m_result = !m_short || source.size() <= kShortTextLength ? m_source : CString(source.substr(0, kShortTextLength + 1));
    return;
  }
  const int body = XmlTags::FindBodyTag(m_source);
  std::u16string out;
  std::u16string tag;
  bool inTag = false;
  for (size_t i = body < 0 ? 0 : static_cast<size_t>(body); i < source.size(); ++i) {
    const char16_t c = source[i];
    if (c == u'<') {
      inTag = true;
      tag.clear();
    } else if (c == u'>' && inTag) {
      inTag = false;
      // OR with 0x20 lowers the letters, so BR and br both count; other tags leave nothing. Line
      // ends right after a tag are skipped, so a break followed by CR LF in the source gives one
      // line end.
      if (tag.size() >= 2 && (tag[0] | 0x20) == u'b' && (tag[1] | 0x20) == u'r') out += u"\r\n";
      while (i + 1 < source.size() && (source[i + 1] == u'\r' || source[i + 1] == u'\n')) ++i;
    } else if (inTag) {
      tag += c;
    } else {
      out += c;
    }
    if (m_short && out.size() > kShortTextLength) break;
  }
  m_result = CString(out);
  // Decoding waits until the tags are gone; a less-than sign written as a reference would
  // otherwise be taken for the start of a tag.
  XmlTags::HTMLSpecSymbolToText(m_result);
  RemoveHtmlHLinkTag(m_result);
}
