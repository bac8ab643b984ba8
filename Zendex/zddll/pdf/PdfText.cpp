/*
 * Turns the character codes of PDF content streams into Windows-1252 text and works out from glyph
 * positions where words end. ContentText::Run splits a decoded stream into operands and operators;
 * Operator keeps the text state up to date and passes strings to Show, which asks the current
 * PdfFont for each code's text and width and appends to the output. The font answers from tables
 * filled beforehand, partly by GlyphNameText, BaseEncodingText and ReadToUnicode here. Run clears
 * the operand stack after each operator, so operands have to be used while Operator runs.
 */
#include "Zendex/zddll/pdf/PdfText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "Zendex/zddll/pdf/PdfObjects.h"
#include "platform/text/Codec.h"

namespace zendex::pdf {
namespace {

// Glyph names of the Windows-1252 characters, from 0x20 on (empty: none).
const char* const kAsciiNames[95] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle", "parenleft",
    "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two", "three", "four",
    "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A",
    "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",
    "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d",
    "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "braceleft", "bar", "braceright", "asciitilde"};
// The position is the code minus 0x80, so florin at index 3 stands for 0x83. The empty names hold
// the places of codes without a character; dropping one would shift all names behind it.
const char* const kHighNames[128] = {
    "Euro", "", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl", "circumflex",
    "perthousand", "Scaron", "guilsinglleft", "OE", "", "Zcaron", "", "", "quoteleft", "quoteright", "quotedblleft",
    "quotedblright", "bullet", "endash", "emdash", "tilde", "trademark", "scaron", "guilsinglright", "oe", "", "zcaron",
    "Ydieresis", "nbspace", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section", "dieresis",
    "copyright", "ordfeminine", "guillemotleft", "logicalnot", "sfthyphen", "registered", "macron", "degree",
    "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered", "cedilla",
    "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown", "Agrave",
    "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla", "Egrave", "Eacute", "Ecircumflex",
    "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex",
    "Otilde", "Odieresis", "multiply", "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn",
    "germandbls", "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla", "egrave",
    "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis", "eth", "ntilde", "ograve",
    "oacute", "ocircumflex", "otilde", "odieresis", "divide", "oslash", "ugrave", "uacute", "ucircumflex", "udieresis",
    "yacute", "thorn", "ydieresis"};

const std::unordered_map<std::string, std::string>& GlyphNames() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid.
  static const auto* names = [] {
    auto* m = new std::unordered_map<std::string, std::string>;
    for (int c = 0x20; c < 0x7F; ++c) (*m)[kAsciiNames[c - 0x20]] = std::string(1, static_cast<char>(c));
    for (int c = 0x80; c < 0x100; ++c)
      if (*kHighNames[c - 0x80]) (*m)[kHighNames[c - 0x80]] = std::string(1, static_cast<char>(c));
    // Ligatures are spelled out in letters, and several characters that Windows-1252 lacks get a
    // plain substitute, such as L for Lslash.
    const std::pair<const char*, const char*> more[] = {
        {"fi", "fi"},      {"fl", "fl"},          {"ff", "ff"},     {"ffi", "ffi"},    {"ffl", "ffl"},
        {"dotlessi", "i"}, {"fraction", "/"},     {"minus", "-"},   {"Lslash", "L"},   {"lslash", "l"},
        {"middot", "\xB7"}, {"nonbreakingspace", " "}, {"hyphentwo", "-"}, {"softhyphen", "-"}, {"Omega", "?"},
        {"quoteleftreversed", "\x91"}, {"Dcroat", "D"}, {"dcroat", "d"}, {"napostrophe", "n"}};
    // These assignments come after the two tables because they replace entries: nbspace first got
    // 0xA0 and sfthyphen 0xAD, but the later code looks for a plain blank and a plain hyphen.
    for (const auto& [name, text] : more) (*m)[name] = text;
    (*m)["nbspace"] = " ";
    (*m)["sfthyphen"] = "-";
    return m;
  }();
  return *names;
}

// StandardEncoding above 0x7F (glyph names; empty: none).
const char* StandardHigh(int code) {
  static const std::unordered_map<int, const char*> high = {
      {0xA1, "exclamdown"}, {0xA2, "cent"}, {0xA3, "sterling"}, {0xA4, "fraction"}, {0xA5, "yen"},
      {0xA6, "florin"}, {0xA7, "section"}, {0xA8, "currency"}, {0xA9, "quotesingle"}, {0xAA, "quotedblleft"},
      {0xAB, "guillemotleft"}, {0xAC, "guilsinglleft"}, {0xAD, "guilsinglright"}, {0xAE, "fi"}, {0xAF, "fl"},
      {0xB1, "endash"}, {0xB2, "dagger"}, {0xB3, "daggerdbl"}, {0xB4, "periodcentered"}, {0xB6, "paragraph"},
      {0xB7, "bullet"}, {0xB8, "quotesinglbase"}, {0xB9, "quotedblbase"}, {0xBA, "quotedblright"},
      {0xBB, "guillemotright"}, {0xBC, "ellipsis"}, {0xBD, "perthousand"}, {0xBF, "questiondown"}, {0xC1, "grave"},
      {0xC2, "acute"}, {0xC3, "circumflex"}, {0xC4, "tilde"}, {0xC5, "macron"}, {0xC8, "dieresis"},
      {0xCB, "cedilla"}, {0xD0, "emdash"}, {0xE1, "AE"}, {0xE3, "ordfeminine"}, {0xE8, "Lslash"}, {0xE9, "Oslash"},
      {0xEA, "OE"}, {0xEB, "ordmasculine"}, {0xF1, "ae"}, {0xF5, "dotlessi"}, {0xF8, "lslash"}, {0xF9, "oslash"},
      {0xFA, "oe"}, {0xFB, "germandbls"}};
  auto it = high.find(code);
  // The answer for a code without a glyph is an empty string, not null, so the caller may look at
  // its first character.
  return it == high.end() ? "" : it->second;
}

// MacRomanEncoding above 0x7F as Windows-1252 ('?': none there; 0xDE, 0xDF the fi
// and fl ligatures).
const char kMacRomanHigh[] =
    "\xC4\xC5\xC7\xC9\xD1\xD6\xDC\xE1\xE0\xE2\xE4\xE3\xE5\xE7\xE9\xE8\xEA\xEB\xED\xEC\xEE\xEF\xF1\xF3\xF2\xF4\xF6"
    "\xF5\xFA\xF9\xFB\xFC\x86\xB0\xA2\xA3\xA7\x95\xB6\xDF\xAE\xA9\x99\xB4\xA8?\xC6\xD8?\xB1??\xA5\xB5?????\xAA\xBA?"
    "\xE6\xF8\xBF\xA1\xAC?\x83??\xAB\xBB\x85\xA0\xC0\xC3\xD5\x8C\x9C\x96\x97\x93\x94\x91\x92\xF7?\xFF\x9F?\x80\x8B"
    "\x9B??\x87\xB7\x82\x84\x89\xC2\xCA\xC1\xCB\xC8\xCD\xCE\xCF\xCC\xD3\xD4?\xD2\xDA\xDB\xD9?\x88\x98\xAF???\xB8???";
// 128 codes and the closing zero. A byte lost or added while editing the string would shift the
// codes behind it and is stopped here.
static_assert(sizeof kMacRomanHigh == 129);

char AnsiByte(uint32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  // The conversion takes a single UTF-16 unit, so code points beyond 0xFFFF cannot be passed to
  // it.
  if (cp > 0xFFFF) return '?';
  const int b = kel::Utf16CharToAnsi(static_cast<char16_t>(cp));
  return b > 0 ? static_cast<char>(b) : '?';
}

std::string AnsiOfCodePoint(uint32_t cp) {
  // Blanks and hyphens are brought to one form because Show compares a glyph's text with " " and
  // ContinuesBrokenWord looks for '-'. Ligatures become separate letters, so the result can be
  // longer than one byte.
  switch (cp) {
    case 0xFB00: return "ff";
    case 0xFB01: return "fi";
    case 0xFB02: return "fl";
    case 0xFB03: return "ffi";
    case 0xFB04: return "ffl";
    case 0xFB05:
    case 0xFB06: return "st";
    case 0x00A0: return " ";
    case 0x00AD: return "-";
    case 0x2010:
    case 0x2011:
    case 0x2212: return "-";
    default: return std::string(1, AnsiByte(cp));
  }
}

int Hex(int c) { return HexDigitValue(c); }

// The hexadecimal digits of a CMap "<...>" as a number; bytes counts the bytes.
uint32_t HexNumber(const std::string& digits, int* bytes) {
  uint32_t v = 0;
  int n = 0;
  for (char c : digits) {
    const int d = Hex(static_cast<unsigned char>(c));
    // Bytes that are no hexadecimal digits are skipped, so "00 41" reads as 0x41. With more than
    // eight digits the leading ones are shifted out and the last eight remain.
    if (d < 0) continue;
    v = (v << 4) | static_cast<uint32_t>(d);
    ++n;
  }
  if (bytes) *bytes = (n + 1) / 2;
  return v;
}

std::u16string HexUtf16(const std::string& digits) {
  std::u16string out;
  uint32_t unit = 0;
  int n = 0;
  for (char c : digits) {
    const int d = Hex(static_cast<unsigned char>(c));
    if (d < 0) continue;
    unit = (unit << 4) | static_cast<uint32_t>(d);
    if (++n == 4) {
      out.push_back(static_cast<char16_t>(unit));
      unit = 0;
      n = 0;
    }
  }
  // Four digits make a unit, so "00660069" gives the two letters of "fi". Fewer digits at the end
  // are filled up with zeros on the right: "004" gives 0x0040.
  if (n > 0) out.push_back(static_cast<char16_t>(unit << (4 * (4 - n))));
  return out;
}

// Limits the mappings taken from one map, since a few bytes can declare a range of billions of
// codes.
constexpr size_t kMaxMappedCodes = 1 << 16;

}  // namespace

std::string GlyphNameText(const std::string& name) {
  // The table has to be asked first. A name such as "uacute" would otherwise be taken for the
  // uXXXX form further down and fail on its letters. An unknown name gives an empty string.
  const auto& names = GlyphNames();
  auto it = names.find(name);
  if (it != names.end()) return it->second;
  // uniXXXX (one or more code units), uXXXX to uXXXXXX
  if (name.size() >= 7 && name.compare(0, 3, "uni") == 0 && (name.size() - 3) % 4 == 0) {
    std::string out;
    // Each group of four digits is one code, so "uni00410042" gives "AB". One digit that is not
    // hexadecimal voids the whole name.
    for (size_t i = 3; i < name.size(); i += 4) {
      int bytes = 0;
      const std::string part = name.substr(i, 4);
      for (char c : part)
        if (Hex(static_cast<unsigned char>(c)) < 0) return std::string();
      out += AnsiOfCodePoint(HexNumber(part, &bytes));
    }
    return out;
  }
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
    for (size_t i = 1; i < name.size(); ++i)
      if (Hex(static_cast<unsigned char>(name[i])) < 0) return std::string();
    return AnsiOfCodePoint(HexNumber(name.substr(1), nullptr));
  }
  // a suffixed variant ("a.sc", "fi.alt", "f_i" joins its parts)
  const size_t dot = name.find('.');
  // A dot at the very start does not count as a suffix, so ".notdef" is not cut to an empty name.
  // The suffix goes before the parts are joined: "f_i.alt" becomes "f_i" and then "fi".
  if (dot != std::string::npos && dot > 0) return GlyphNameText(name.substr(0, dot));
  if (name.find('_') != std::string::npos) {
    std::string out;
    size_t start = 0;
    // The bound is inclusive so that a trailing underscore yields one more, empty part. That part
    // has no text and voids the name, as an unknown part does.
    for (size_t us; start <= name.size(); start = us + 1) {
      us = name.find('_', start);
      if (us == std::string::npos) us = name.size();
      const std::string part = GlyphNameText(name.substr(start, us - start));
      if (part.empty()) return std::string();
      out += part;
    }
    return out;
  }
  return std::string();
}

std::string BaseEncodingText(const std::string& encoding, int code) {
  code &= 0xFF;
  if (encoding == "StandardEncoding") {
    // StandardEncoding has curly quotes at these two codes, where ASCII has the straight
    // apostrophe and the grave accent. The other codes below 0x80 fall through to the plain byte.
    if (code == 0x27) return "\x92";
    if (code == 0x60) return "\x91";
    if (code >= 0x80) {
      const char* name = StandardHigh(code);
      return *name ? GlyphNameText(name) : std::string();
    }
  } else if (encoding == "MacRomanEncoding") {
    // The ligatures are handled ahead of the table, which has room for one byte per code. Encoding
    // names not tested here are treated like WinAnsiEncoding.
    if (code == 0xDE) return "fi";
    if (code == 0xDF) return "fl";
    if (code >= 0x80) return std::string(1, kMacRomanHigh[code - 0x80]);
  }
  // WinAnsiEncoding is the index's own form
  return std::string(1, static_cast<char>(code));
}

std::string AnsiOfUtf16(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      // The real value is not computed: anything above 0xFFFF becomes '?', so a surrogate pair
      // gives one question mark instead of two.
      cp = 0x10000;
    }
    out += AnsiOfCodePoint(cp);
  }
  return out;
}

void ReadToUnicode(const std::string& cmap, PdfFont& font) {
  // tokens: <hex>, [ ... ], and words; only the sections that map codes are read
  std::vector<std::string> hexes;  // operands since the last keyword
  std::string section;
  size_t mapped = 0;
  bool inArray = false;
  std::vector<std::string> array;
  auto take = [&](uint32_t code, const std::u16string& text) {
    // Repeated codes count towards the limit as well; the later mapping replaces the earlier one.
    if (mapped >= kMaxMappedCodes) return;
    ++mapped;
    font.toUnicode[code] = AnsiOfUtf16(text);
  };
  for (size_t i = 0; i < cmap.size();) {
    const unsigned char c = static_cast<unsigned char>(cmap[i]);
    if (c == '%') {
      while (i < cmap.size() && cmap[i] != '\n' && cmap[i] != '\r') ++i;
    } else if (c == '<' && i + 1 < cmap.size() && cmap[i + 1] == '<') {
      // Without this step the second '<' would start a hexadecimal string that runs to the next
      // '>'.
      i += 2;
      continue;
    } else if (c == '<') {
      const size_t end = cmap.find('>', i + 1);
      // A string that is not closed ends the reading; the mappings taken so far remain.
      if (end == std::string::npos) break;
      (inArray ? array : hexes).push_back(cmap.substr(i + 1, end - i - 1));
      // entries are taken as soon as they are whole: <code> <text>, <lo> <hi> <text>
      if (!inArray && section == "bfchar" && hexes.size() == 2) {
        take(HexNumber(hexes[0], nullptr), HexUtf16(hexes[1]));
        hexes.clear();
      } else if (!inArray && section == "bfrange" && hexes.size() == 3) {
        const uint32_t lo = HexNumber(hexes[0], nullptr), hi = HexNumber(hexes[1], nullptr);
        std::u16string text = HexUtf16(hexes[2]);
        // For <0041> <0043> <0061> the codes 0x41, 0x42 and 0x43 get "a", "b" and "c". An empty
        // text stops the loop at once, because it has no last unit to count up. The check for the
        // highest code is needed since the counter would wrap to 0 and still be within the range.
        for (uint32_t code = lo; code <= hi && mapped < kMaxMappedCodes && !text.empty(); ++code) {
          take(code, text);
          ++text.back();  // the last unit counts up through the range
          if (code == UINT32_MAX) break;
        }
        hexes.clear();
      }
      i = end + 1;
      continue;
    } else if (c == '[') {
      // Until the closing bracket, strings go to array, so the two range limits stay alone in
      // hexes.
      inArray = true;
      array.clear();
    } else if (c == ']') {
      inArray = false;
      // an array ends a bfrange entry: <lo> <hi> [<d> <d> ...]
      if (section == "bfrange" && hexes.size() == 2) {
        const uint32_t lo = HexNumber(hexes[0], nullptr), hi = HexNumber(hexes[1], nullptr);
        // The shorter side decides: <01> <03> [<0041> <0042>] maps 1 to "A" and 2 to "B" and
        // leaves 3 unmapped.
        for (uint32_t code = lo, k = 0; code <= hi && k < array.size(); ++code, ++k) take(code, HexUtf16(array[k]));
        hexes.clear();
      }
    } else if (std::isalpha(c)) {
      size_t end = i;
      while (end < cmap.size() && std::isalnum(static_cast<unsigned char>(cmap[end]))) ++end;
      const std::string word = cmap.substr(i, end - i);
      i = end;
      if (word == "begincodespacerange" || word == "beginbfchar" || word == "beginbfrange") {
        // Cutting off "begin" leaves the names tested above. The code space section is entered
        // too, but its strings are not used and are dropped at its end.
        section = word.substr(5);
        hexes.clear();
      } else if (word.compare(0, 3, "end") == 0) {
        // (the code length is the font's: simple fonts have one-byte codes whatever
        // their map's code space says)
        section.clear();
        // Drops an incomplete entry, which would otherwise shift the operands of the next section.
        hexes.clear();
      }
      continue;
    }
    ++i;
  }
}

std::string PdfFont::Text(uint32_t code) const {
  // The document's own map goes first. A two-byte code that it lacks becomes '?', as the code by
  // itself does not tell the character; a one-byte code goes through the encoding table or,
  // without one, is kept as it is.
  if (!toUnicode.empty()) {
    auto it = toUnicode.find(code);
    if (it != toUnicode.end()) return it->second;
  }
  if (codeBytes == 2) return "?";
  if (encoded && code < simple.size()) return simple[code];
  return std::string(1, static_cast<char>(code & 0xFF));
}

double PdfFont::Width(uint32_t code) const {
  if (codeBytes == 2) {
    // the last range starting at or before the code (the ranges are sorted)
    auto it = std::upper_bound(cidWidths.begin(), cidWidths.end(), code,
                               [](uint32_t c, const auto& entry) { return c < entry.first.first; });
    // With ranges 10 to 10 and 20 to 25, code 22 finds the second range and lies in it. Code 15
    // finds the first, lies beyond its end and gets the missing width.
    if (it != cidWidths.begin() && code <= std::prev(it)->first.second) return std::prev(it)->second;
    return missingWidth;
  }
  // Computed in 64 bits so that a code below firstChar gives a negative index instead of wrapping.
  // With firstChar 32, code 65 reads entry 33.
  const int64_t i = static_cast<int64_t>(code) - firstChar;
  if (i >= 0 && i < static_cast<int64_t>(widths.size())) return widths[static_cast<size_t>(i)];
  return missingWidth;
}

// ---- content streams ----

namespace {

constexpr size_t kMaxOperands = 1 << 16;

// The end of the data is not regular either, so loops over names and words stop there.
bool Regular(int c) { return c >= 0 && !IsWhiteSpace(c) && !IsDelimiter(c); }

// Lets ReadLiteralString read from the same filter chain as Run, so that Run goes on right behind
// the closing parenthesis.
class ChainReader : public CharReader {
 public:
  explicit ChainReader(FilterInterface& in) : m_in(in) {}
  int Get() override { return m_in.GetChar(); }
  void Unget(int c) override { m_in.UnGetChar(c); }

 private:
  FilterInterface& m_in;
};

bool ParseNumber(const std::string& word, double& value) {
  // A sign is accepted at the front only and at least one digit is needed, so "-" is left to be an
  // operator. Letters are refused before strtod sees the word, which keeps out forms it would
  // accept, such as "1e5", "inf" and "nan".
  if (word.empty() || word.size() > 40) return false;
  bool digit = false;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if (IsDigit(c)) digit = true;
    else if (!(c == '.' || ((c == '-' || c == '+') && i == 0))) return false;
  }
  if (!digit) return false;
  value = std::strtod(word.c_str(), nullptr);
  return std::isfinite(value);
}

}  // namespace

double ContentText::Number(size_t fromEnd) const {
  // Counts from the top of the stack: for "10 20 Td", Number(0) is 20 and Number(1) is 10. A
  // missing operand or one of another kind counts as 0.
  if (fromEnd >= m_stack.size()) return 0;
  const Operand& o = m_stack[m_stack.size() - 1 - fromEnd];
  return o.kind == Operand::Number ? o.number : 0;
}

void ContentText::Run(FilterInterface& in) {
  ChainReader chars(in);
  bool imageDict = false;  // between BI and ID
  for (;;) {
    int c = in.GetChar();
    if (c < 0) return;
    if (IsWhiteSpace(c)) continue;
    // operands pile up only until an operator takes them: a stream without
    // operators (or with huge arrays) loses them instead of filling memory
    if (m_operands > kMaxOperands) {
      // The counter runs over operands pushed since the last operator and is not lowered when an
      // array gathers several into one, so operands inside arrays count as well.
      m_stack.clear();
      m_operands = 0;
    }
    Operand o;
    if (c == '%') {
      while (c >= 0 && c != '\n' && c != '\r') c = in.GetChar();
      continue;
    } else if (c == '(') {
      o.kind = Operand::String;
      ReadLiteralString(chars, o.bytes);
    } else if (c == '<') {
      const int next = in.GetChar();
      if (next == '<') continue;  // a dictionary's operands are skipped with it
      in.UnGetChar(next);
      o.kind = Operand::String;
      int high = -1;
      for (int h = in.GetChar(); h >= 0 && h != '>'; h = in.GetChar()) {
        const int d = HexDigitValue(h);
        if (d < 0) continue;
        if (high < 0) {
          high = d;
        } else {
          o.bytes.push_back(static_cast<char>(high * 16 + d));
          high = -1;
        }
      }
      // A last digit without a partner is completed with 0: <414> gives the bytes 0x41 and 0x40.
      if (high >= 0) o.bytes.push_back(static_cast<char>(high * 16));
    } else if (c == '>' || c == '{' || c == '}' || c == ')') {
      continue;
    } else if (c == '[') {
      o.kind = Operand::Mark;
    } else if (c == ']') {
      // the operands since the mark become an array
      size_t mark = m_stack.size();
      while (mark > 0 && m_stack[mark - 1].kind != Operand::Mark) --mark;
      // A closing bracket without an opening one is ignored and the operands stay.
      if (mark == 0) continue;
      Operand array;
      array.kind = Operand::Array;
      for (size_t k = mark; k < m_stack.size(); ++k)
        if (m_stack[k].kind != Operand::Array) array.items.push_back(std::move(m_stack[k]));  // no nesting
      // mark is the index just behind the opening mark, so this removes the mark together with the
      // operands moved out. For "[(A) 5]" three entries are replaced by one array of two items.
      m_stack.resize(mark - 1);
      m_stack.push_back(std::move(array));
      continue;
    } else if (c == '/') {
      o.kind = Operand::Name;
      int n = in.GetChar();
      // A long name is read to its end but stored only up to 127 bytes, so its rest is not taken
      // for another token.
      for (; Regular(n); n = in.GetChar())
        if (o.bytes.size() < 127) o.bytes.push_back(static_cast<char>(n));
      in.UnGetChar(n);
    } else {
      std::string word(1, static_cast<char>(c));
      int n = in.GetChar();
      // Words are cut at 64 bytes. That is more than ParseNumber accepts, so a cut word cannot
      // pass for a shortened number.
      for (; Regular(n); n = in.GetChar())
        if (word.size() < 64) word.push_back(static_cast<char>(n));
      in.UnGetChar(n);
      if (ParseNumber(word, o.number)) {
        o.kind = Operand::Number;
      } else {
        if (word == "BI") {
          imageDict = true;
        } else if (word == "ID" && imageDict) {
          imageDict = false;
          m_stack.clear();
          m_operands = 0;
          // The byte behind ID goes along as the first one to skip. The image data must not reach
          // the token loop, where its bytes would be read as strings and operators.
          SkipInlineImage(in, in.GetChar());
          continue;
        }
        // Words between BI and ID are values of the image's dictionary and are not carried out,
        // but they clear the stack like operators.
        if (!imageDict) Operator(word);
        m_stack.clear();
        m_operands = 0;
        continue;
      }
    }
    m_stack.push_back(std::move(o));
    ++m_operands;
  }
}

void ContentText::Separate() {
  // Asking for a separation twice gives one blank, and none is put at the start of the output.
  if (!m_out.empty() && m_out.back() != ' ') m_out.push_back(' ');
}

namespace {

// Letters of Windows-1252 (the text's form), and which of them are lower case.
bool IsLetter1252(unsigned char c) {
  // The range from 0xC0 holds letters except for the multiplication sign 0xD7 and the division
  // sign 0xF7; the remaining codes are the letters between 0x80 and 0x9F.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7) || c == 0x8A ||
         c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}
bool IsLower1252(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 0xDF && c != 0xF7) || c == 0x9A || c == 0x9C || c == 0x9E;
}

}  // namespace

bool ContentText::ContinuesBrokenWord(const std::string& next) {
  // A line that ends in a letter and a hyphen, and a next line that starts with a
  // letter: one word broken at the line end (also from the foot of one column to the
  // head of the next). A lower-case letter goes on a word the writer hyphenated: the
  // hyphen goes. An upper-case one goes on a word with a hyphen of its own
  // ("E-Mail-" and "Adresse"): the hyphen stays.
  const size_t n = m_out.size();
  if (n < 2 || m_out[n - 1] != '-' || !IsLetter1252(static_cast<unsigned char>(m_out[n - 2])) || next.empty() ||
      !IsLetter1252(static_cast<unsigned char>(next[0])))
    return false;
  // The test changes the output, so it must be asked only when a new line has really begun.
  // "exam-" followed by "p" becomes "exam", to which Show then adds the letter.
  if (IsLower1252(static_cast<unsigned char>(next[0]))) m_out.pop_back();
  return true;
}

void ContentText::Move(double tx) {
  // Moves along the text's own x axis, so the matrix scales and turns the step: with 12 0 0 12 100
  // 700, a step of 0.5 leads to x 106. The line matrix stays, since the next line starts from the
  // line's beginning.
  m_tm[4] += tx * m_tm[0];
  m_tm[5] += tx * m_tm[1];
}

void ContentText::LineMove(double tx, double ty) {
  // Counts from the start of the current line, not from where the last glyph ended: at line start
  // 72 700, "0 -14 Td" leads to 72 686.
  m_tlm[4] += tx * m_tlm[0] + ty * m_tlm[2];
  m_tlm[5] += tx * m_tlm[1] + ty * m_tlm[3];
  std::memcpy(m_tm, m_tlm, sizeof m_tm);
}

void ContentText::Show(const std::string& bytes) {
  // Each glyph starts where the one before it ended, or the text moved: along the
  // line by more than a word gap, back by more than half the size, or to another
  // line, which separates the words. Character and word spacing and TJ
  // adjustments count as moves, so letters a writer spaced apart stay apart.
  const double along = std::fabs(m_size) * std::hypot(m_tm[0], m_tm[1]);
  const double across = std::fabs(m_size) * std::hypot(m_tm[2], m_tm[3]);
  const PdfFont* font = m_font.get();
  // Two-byte codes are read high byte first; an odd byte at the end of the string is left out.
  const int step = font ? font->codeBytes : 1;
  for (size_t i = 0; i + static_cast<size_t>(step) <= bytes.size(); i += static_cast<size_t>(step)) {
    uint32_t code = static_cast<unsigned char>(bytes[i]);
    if (step == 2) code = (code << 8) | static_cast<unsigned char>(bytes[i + 1]);
    const std::string text = font ? font->Text(code) : std::string(1, static_cast<char>(code));
    // Widths are thousandths of the font size, so 500 at size 12 and full scale is 6. Without a
    // font each byte counts as half the size wide.
    const double width = (font ? font->Width(code) : 500) / 1000 * m_size * m_scale;
    const double spacing = (m_charSpacing + (step == 1 && code == 32 ? m_wordSpacing : 0)) * m_scale;
    // A blank leaves m_endX alone, so the next glyph is still measured from the last visible one.
    // At size 10 with character spacing -2, a blank of width 2.5 moves by 0.5, below the limit of
    // 1.5. With the spacing of the glyph before it the total is -1.5, so no blank is written there
    // either.
    if (text == " ") {
      // a blank that a writer narrows with spacing to place letters is no word gap
      if (width + spacing > 0.15 * std::fabs(m_size)) Separate();
      Move(width + spacing);
      continue;
    }
    if (m_shown) {
      const double dx = m_tm[4] - m_endX, dy = m_tm[5] - m_endY;
      // At size 12 with an unscaled matrix a shift of more than 6 is a new line, so a slightly
      // raised or lowered glyph stays in its word. On the same line a gap above 2.4 or a step back
      // of more than 6 separates.
      const bool newLine = std::fabs(dy) > 0.5 * across;
      if (newLine ? !ContinuesBrokenWord(text) : (dx > 0.2 * along || dx < -0.5 * along)) Separate();
    }
    m_out += text;
    Move(width);
    m_shown = true;
    // The end is noted before the spacing is added, so the spacing becomes part of the gap
    // measured at the next glyph.
    m_endX = m_tm[4];
    m_endY = m_tm[5];
    Move(spacing);
  }
}

void ContentText::Operator(const std::string& op) {
  // An operator with too few operands matches no branch and is skipped, as is an unknown one.
  const size_t n = m_stack.size();
  if (op == "BT") {
    // Only the matrices are reset. Font, size, spacing and the end of the last glyph carry over,
    // so the first glyph of a new text object is still compared with the last one of the previous.
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(m_tm, identity, sizeof m_tm);
    std::memcpy(m_tlm, identity, sizeof m_tlm);
  } else if (op == "Tf" && n >= 2) {
    m_size = Number(0);
    const Operand& name = m_stack[n - 2];
    // If no font is found, the pointer becomes null and Show writes the bytes as they are.
    m_font = name.kind == Operand::Name && m_fonts ? m_fonts(name.bytes) : nullptr;
  } else if (op == "Td" && n >= 2) {
    LineMove(Number(1), Number(0));
  } else if (op == "TD" && n >= 2) {
    // The leading is the distance downwards: "0 -14 TD" sets it to 14, and each T* after it moves
    // down by 14.
    m_leading = -Number(0);
    LineMove(Number(1), Number(0));
  } else if (op == "Tm" && n >= 6) {
    for (int k = 0; k < 6; ++k) m_tlm[k] = Number(static_cast<size_t>(5 - k));
    std::memcpy(m_tm, m_tlm, sizeof m_tm);
  } else if (op == "T*") {
    LineMove(0, -m_leading);
  } else if (op == "TL" && n >= 1) {
    m_leading = Number(0);
  } else if (op == "Tc" && n >= 1) {
    m_charSpacing = Number(0);
  } else if (op == "Tw" && n >= 1) {
    m_wordSpacing = Number(0);
  } else if (op == "Tz" && n >= 1) {
    m_scale = Number(0) / 100;
  } else if (op == "Tj" && n >= 1) {
    if (m_stack.back().kind == Operand::String) Show(m_stack.back().bytes);
  } else if (op == "'" && n >= 1) {
    LineMove(0, -m_leading);
    if (m_stack.back().kind == Operand::String) Show(m_stack.back().bytes);
  } else if (op == "\"" && n >= 3) {
    // The operands are word spacing, character spacing and string, in this order. Both spacings
    // are set before the string is shown and stay in force afterwards.
    m_wordSpacing = Number(2);
    m_charSpacing = Number(1);
    LineMove(0, -m_leading);
    if (m_stack.back().kind == Operand::String) Show(m_stack.back().bytes);
  } else if (op == "TJ" && n >= 1 && m_stack.back().kind == Operand::Array) {
    // In "[(A) -250 (B)] TJ" at size 12 and full scale the number moves 3 to the right. That is
    // more than the 2.4 Show allows within a word, so a blank goes between A and B.
    for (const Operand& item : m_stack.back().items) {
      if (item.kind == Operand::String) {
        Show(item.bytes);
      } else if (item.kind == Operand::Number) {
        // thousandths of text space, positive to the left
        Move(-item.number / 1000 * m_size * m_scale);
      }
    }
  }
}

void SkipInlineImage(FilterInterface& in, int first) {
  if (first < 0) return;
  // The byte behind ID counts as the one before the data, so an EI that follows at once is
  // recognised too.
  int previous = IsWhiteSpace(first) ? ' ' : first;
  int c = in.GetChar();
  while (c >= 0) {
    if (c == 'E' && IsWhiteSpace(previous)) {
      const int i = in.GetChar();
      if (i == 'I') {
        const int after = in.GetChar();
        if (after < 0 || IsWhiteSpace(after)) return;
        if (IsDelimiter(after)) {
          // A delimiter opens the next token and has to be given back, while white space can be
          // dropped.
          in.UnGetChar(after);
          return;
        }
        previous = 'I';
        // The byte that ruled out an end becomes the current one without reading another, so it
        // passes through the same tests.
        c = after;
        continue;
      }
      previous = 'E';
      c = i;
      continue;
    }
    previous = c;
    c = in.GetChar();
  }
}

}  // namespace zendex::pdf
