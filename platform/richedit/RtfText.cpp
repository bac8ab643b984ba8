// RTF reader and writer of the rich-edit control: see RtfText.h and RichEdit.h.
#include "platform/richedit/RtfText.h"

#include <cstdio>
#include <cctype>
#include <cstdlib>

#include "platform/text/Codec.h"

namespace kel::richedit {
namespace {

// Counts the bottom entry that Run pushes as well, so 63 nested groups keep a state of their own.
// Deeper groups are counted but their content is dropped.
constexpr int kMaxDepth = 64;

enum class Dest { Text, Skip, FontTable, ColorTable, FieldInstruction, FieldResult };

struct GroupState {
  CharFormat format;
  Dest dest = Dest::Text;
  int unicodeSkip = 1;
};

// Run walks the bytes, gives control words to ControlWord and characters to Emit, and Emit sends
// each one where the top group's dest says. Top needs a non-empty stack, so nothing may call it
// before Run has pushed the bottom entry. Fonts and colours are looked up as the words come, so a
// table has to stand before the text that uses it.
struct Reader {
  std::string_view in;
  size_t pos = 0;
  RichText out;
  std::vector<GroupState> stack;
  std::vector<COLORREF> colors;  // index 0: the automatic colour
  COLORREF pendingColor = 0;
  int red = 0, green = 0, blue = 0;
  // Tells an entry with colour words from a bare ";". The empty first entry of a table therefore
  // adds nothing, as Run has already put index 0 in place.
  bool colorSet = false;
  // Kept in the reader and not in the group, because \fldinst and \fldrslt stand in sibling groups
  // and the second has to see what the first collected.
  std::u16string fieldInstruction;
  std::vector<std::u16string> fonts;
  int fontNumber = 0;
  std::u16string fontName;
  size_t skipChars = 0;  // characters still to drop after \uN

  GroupState& Top() { return stack.back(); }

  void Emit(char16_t c) {
    if (skipChars > 0) {
      --skipChars;
      return;
    }
    GroupState& g = Top();
    switch (g.dest) {
      case Dest::Text:
        out.Append(c, g.format);
        break;
      case Dest::FieldResult: {
        CharFormat f = g.format;
        f.link = true;
        out.Append(c, f);
        break;
      }
      case Dest::FieldInstruction:
        fieldInstruction += c;
        break;
      case Dest::FontTable:
        // The name is stored under the number of the last \f: "{\f1 Arial;}" sets fonts[1] to
        // "Arial".
        if (c == u';') {
          while (!fontName.empty() && fontName.back() == u' ') fontName.pop_back();
          // The number comes from the input and sizes the vector, so the limit keeps one entry
          // from demanding a huge table. Gaps stay as empty names, which \f passes over.
          if (fontNumber >= 0 && fontNumber < 1024) {
            if (fonts.size() <= static_cast<size_t>(fontNumber)) fonts.resize(static_cast<size_t>(fontNumber) + 1);
            fonts[static_cast<size_t>(fontNumber)] = fontName;
          }
          fontName.clear();
        } else {
          fontName += c;
        }
        break;
      case Dest::ColorTable:
      case Dest::Skip:
        break;
    }
  }

  void ControlWord(const std::string& word, bool hasParam, long param) {
    GroupState& g = Top();
    // Inside the colour table words are taken as parts of a colour and never reach the chain
    // below.
    if (g.dest == Dest::ColorTable) {
      if (word == "red") red = static_cast<int>(param);
      if (word == "green") green = static_cast<int>(param);
      if (word == "blue") blue = static_cast<int>(param);
      colorSet = true;
      return;
    }
    if (word == "fonttbl") g.dest = Dest::FontTable;
    else if (word == "colortbl") g.dest = Dest::ColorTable;
    else if (word == "stylesheet" || word == "info" || word == "pict" || word == "object" || word == "header" ||
             word == "footer" || word == "generator" || word == "listtable" || word == "listoverridetable")
      g.dest = Dest::Skip;
    else if (word == "fldinst") {
      // Cleared for each field, or the HYPERLINK of an earlier one would turn a later result into
      // a link.
      g.dest = Dest::FieldInstruction;
      fieldInstruction.clear();
    } else if (word == "fldrslt") {
      g.dest = fieldInstruction.find(u"HYPERLINK") != std::u16string::npos ? Dest::FieldResult : Dest::Text;
    } else if (word == "f") {
      if (g.dest == Dest::FontTable) fontNumber = static_cast<int>(param);
      else if (param >= 0 && static_cast<size_t>(param) < fonts.size() && !fonts[static_cast<size_t>(param)].empty())
        g.format.face = fonts[static_cast<size_t>(param)];
    } else if (word == "b") g.format.bold = !hasParam || param != 0;
    else if (word == "i") g.format.italic = !hasParam || param != 0;
    else if (word == "ul") g.format.underline = !hasParam || param != 0;
    else if (word == "ulnone") g.format.underline = false;
    else if (word == "plain") {
      g.format.bold = g.format.italic = g.format.underline = false;
      g.format.autoColor = true;
    } else if (word == "fs" && hasParam && param > 0 && param < 32768) g.format.height = param * 10;
    else if (word == "cf") {
      if (param > 0 && static_cast<size_t>(param) < colors.size()) {
        g.format.autoColor = false;
        g.format.color = colors[static_cast<size_t>(param)];
      } else {
        g.format.autoColor = true;
      }
    } else if (word == "uc" && hasParam && param >= 0 && param < 16) g.unicodeSkip = static_cast<int>(param);
    else if (word == "u" && hasParam) {
      // RTF writes the code as a signed 16-bit number: -3913 becomes 61623, which is U+F0B7.
      Emit(static_cast<char16_t>(param < 0 ? param + 65536 : param));
      // Set after Emit, which would otherwise count the character itself as the first one to drop.
      skipChars = static_cast<size_t>(g.unicodeSkip);
    } else if (word == "par" || word == "line") Emit(u'\r');
    else if (word == "tab") Emit(u'\t');
    else if (word == "lquote") Emit(u'\u2018');
    else if (word == "rquote") Emit(u'\u2019');
    else if (word == "ldblquote") Emit(u'\u201C');
    else if (word == "rdblquote") Emit(u'\u201D');
    else if (word == "bullet") Emit(u'\u2022');
    else if (word == "endash") Emit(u'\u2013');
    else if (word == "emdash") Emit(u'\u2014');
  }

  void Run(const CharFormat& base) {
    GroupState top;
    top.format = base;
    stack.push_back(top);
    // Holds the place of the automatic colour, so that \cf numbers index the vector directly.
    colors.push_back(0);
    int skippedDepth = 0;  // groups opened beyond the depth limit
    bool starred = false;
    while (pos < in.size()) {
      const char c = in[pos++];
      if (c == '{') {
        // Groups past the limit are counted so that their closing braces are matched and do not
        // pop a group that was really opened.
        if (static_cast<int>(stack.size()) >= kMaxDepth || skippedDepth) {
          ++skippedDepth;
          continue;
        }
        stack.push_back(Top());
        continue;
      }
      if (c == '}') {
        if (skippedDepth) {
          --skippedDepth;
          continue;
        }
        // Stores a last colour that has no ";" after it. This has to come before the pop, while
        // the colour table is still on top.
        if (Top().dest == Dest::ColorTable) FlushColor();
        // The bottom entry stays, so a surplus "}" cannot leave Top without a state.
        if (stack.size() > 1) stack.pop_back();
        skipChars = 0;
        continue;
      }
      if (skippedDepth) continue;
      if (c == '\\') {
        if (pos >= in.size()) break;
        const char n = in[pos];
        if (n == '\'' ) {
          ++pos;
          if (pos + 2 <= in.size()) {
            // Both digits are consumed even when one is not hexadecimal, and then nothing is
            // emitted. "\'e9" gives 14 * 16 + 9 = 233.
            const int hi = kel::HexDigitValue(static_cast<char16_t>(in[pos]));
            const int lo = kel::HexDigitValue(static_cast<char16_t>(in[pos + 1]));
            pos += 2;
            if (hi >= 0 && lo >= 0) Emit(kel::AnsiCharToUtf16(static_cast<unsigned char>(hi * 16 + lo)));
          }
          continue;
        }
        if (n == '*') {
          ++pos;
          starred = true;
          continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(n))) {
          ++pos;
          if (n == '~') Emit(u'\u00A0');
          else if (n == '_') Emit(u'\u2011');
          else if (n == '-') {}
          else if (n == '\n' || n == '\r') Emit(u'\r');
          else Emit(static_cast<char16_t>(static_cast<unsigned char>(n)));
          continue;
        }
        std::string word;
        while (pos < in.size() && std::isalpha(static_cast<unsigned char>(in[pos])) && word.size() < 32) word += in[pos++];
        bool hasParam = false;
        long param = 0;
        bool negative = false;
        if (pos < in.size() && in[pos] == '-') {
          negative = true;
          ++pos;
        }
        int digits = 0;
        while (pos < in.size() && std::isdigit(static_cast<unsigned char>(in[pos]))) {
          // Nine digits at most enter the value, which keeps it within a 32-bit long. Further
          // digits are consumed without effect, so they do not show up as text.
          if (digits++ < 9) param = param * 10 + (in[pos] - '0');
          hasParam = true;
          ++pos;
        }
        if (negative) param = -param;
        // One space after a control word belongs to the word; a second one is text.
        if (pos < in.size() && in[pos] == ' ') ++pos;
        if (starred) {
          starred = false;
          // A group marked "\*" is dropped up to its closing brace. The field instruction is the
          // exception, as \fldrslt needs its text.
          if (word != "fldinst") {
            Top().dest = Dest::Skip;
            continue;
          }
        }
        ControlWord(word, hasParam, param);
        continue;
      }
      if (c == '\r' || c == '\n') continue;
      if (Top().dest == Dest::ColorTable) {
        if (c == ';') FlushColor();
        continue;
      }
      Emit(kel::AnsiCharToUtf16(static_cast<unsigned char>(c)));
    }
  }

  // Ends one colour entry, at ";" or at the table's closing brace. After a final ";" the call at
  // the brace adds nothing, because colorSet is false again.
  void FlushColor() {
    if (colorSet) colors.push_back(RGB(red, green, blue));
    red = green = blue = 0;
    colorSet = false;
  }
};

std::string Hex2(unsigned v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02x", v & 0xFF);
  return buf;
}

// One character of text as RTF writes it: the three special characters escaped,
// others beyond ASCII as their Windows-1252 byte or as Unicode.
void AppendEscaped(std::string& out, char16_t c) {
  if (c == u'\\' || c == u'{' || c == u'}') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c < 0x20) {
    // A control character as it stands would be a line break the reader skips.
    out += "\\u" + std::to_string(static_cast<int>(c)) + "?";
  } else if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    const int ansi = kel::Utf16CharToAnsi(c);
    if (ansi >= 0) out += "\\'" + Hex2(static_cast<unsigned>(ansi));
    else out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
  }
}

}  // namespace

RichText ReadRtf(std::string_view rtf, const CharFormat& base) {
  Reader r;
  r.in = rtf;
  if (rtf.substr(0, 5) != "{\\rtf") {
    for (char16_t c : kel::AnsiToUtf16(rtf)) {
      // The line feed of a CR LF pair is dropped, so "a\r\nb" has one break; a line feed after
      // other text becomes the break itself.
      if (c == u'\n') {
        if (!r.out.text.empty() && r.out.text.back() == u'\r') continue;
        c = u'\r';
      }
      r.out.Append(c, base);
    }
    return r.out;
  }
  r.Run(base);
  // The closing paragraph mark every RTF text ends with is the control's own.
  if (!r.out.text.empty() && r.out.text.back() == u'\r') {
    // Text and formats shrink together, because WriteRtf reads the format of character i at
    // formats[i].
    r.out.text.pop_back();
    r.out.formats.pop_back();
  }
  return r.out;
}

// Runs over the formats twice: first to number faces and colours by first use, since the tables
// precede the body, then to write the characters with just the words that change the format. The
// text must not be longer than its formats. The link flag is not written.
std::string WriteRtf(const RichText& text) {
  std::vector<std::u16string> faces;
  std::vector<COLORREF> colors;
  for (const CharFormat& f : text.formats) {
    bool known = false;
    for (const auto& face : faces) known = known || face == f.face;
    if (!known) faces.push_back(f.face);
    if (!f.autoColor) {
      bool have = false;
      for (COLORREF c : colors) have = have || c == f.color;
      if (!have) colors.push_back(f.color);
    }
  }
  // \deff0 refers to font 0, so the table needs an entry even when the text is empty.
  if (faces.empty()) faces.push_back(u"Arial");
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
  for (size_t i = 0; i < faces.size(); ++i) {
    // A face name is text of the table: its special characters escaped, and no ";",
    // which would end its entry.
    out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
    for (char16_t c : faces[i])
      if (c != u';' && c >= 0x20) AppendEscaped(out, c);
    out += ";}";
  }
  out += "}\r\n";
  if (!colors.empty()) {
    // The bare ";" is the automatic colour with number 0. The colours collected above therefore
    // count from 1, which is why index goes up by one below.
    out += "{\\colortbl ;";
    for (COLORREF c : colors)
      out += "\\red" + std::to_string(GetRValue(c)) + "\\green" + std::to_string(GetGValue(c)) + "\\blue" +
             std::to_string(GetBValue(c)) + ";";
    out += "}\r\n";
  }
  out += "\\viewkind4\\uc1\\pard";
  CharFormat cur;
  cur.face.clear();
  cur.height = 0;
  bool first = true;
  for (size_t i = 0; i < text.text.size(); ++i) {
    const CharFormat& f = text.formats[i];
    std::string words;
    if (first || f.face != cur.face) {
      size_t index = 0;
      while (index < faces.size() && faces[index] != f.face) ++index;
      words += "\\f" + std::to_string(index);
    }
    // Height is in twips and \fs in half points, ten twips each: 200 becomes \fs20, and the reader
    // multiplies by ten again.
    if (first || f.height != cur.height) words += "\\fs" + std::to_string(f.height / 10);
    if (first || f.autoColor != cur.autoColor || f.color != cur.color) {
      size_t index = 0;
      if (!f.autoColor) {
        while (index < colors.size() && colors[index] != f.color) ++index;
        ++index;
      }
      // Automatic colour is the state at the start of the body, so the first character needs no
      // \cf0.
      if (!first || index) words += "\\cf" + std::to_string(index);
    }
    if (f.bold != cur.bold) words += f.bold ? "\\b" : "\\b0";
    if (f.italic != cur.italic) words += f.italic ? "\\i" : "\\i0";
    if (f.underline != cur.underline) words += f.underline ? "\\ul" : "\\ulnone";
    // The space ends the last control word. Without it, text "1" after "\b" would be read as the
    // word's parameter.
    if (!words.empty()) out += words + " ";
    cur = f;
    first = false;
    const char16_t c = text.text[i];
    if (c == u'\r') out += "\\par\r\n";
    else if (c == u'\t') out += "\\tab ";
    else AppendEscaped(out, c);
  }
  // Adds the closing paragraph mark that ReadRtf takes off again.
  out += "\\par\r\n}\r\n";
  return out;
}

}  // namespace kel::richedit
