// Text of PDF content streams as a reader sees it: the codes of shown strings mapped
// through their font (a ToUnicode map, else the font's encoding with its
// Differences and the standard glyph names) into the index's Windows-1252 form, and
// the gaps between strings turned into blanks where the text moves by more than a
// word gap (about 0.2 of the font size) or to another line, so that strings a
// writer kerned apart join again into their words.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Zendex/zddll/pdf/PdfDecoders.h"

namespace zendex::pdf {

// What a font makes of the codes of a shown string.
struct PdfFont {
  int codeBytes = 1;               // 2 for composite (Type0) fonts
  bool encoded = false;            // simple codes go through `simple`, else stay as they are
  std::vector<std::string> simple;  // 256 entries: the Windows-1252 text of each code
  std::map<uint32_t, std::string> toUnicode;  // from a ToUnicode map, any code length
  // Glyph widths in thousandths of text space.
  int firstChar = 0;
  std::vector<double> widths;
  // composite fonts: (first, last) code and width, sorted by first code
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, double>> cidWidths;
  double missingWidth = 500;

  // The Windows-1252 text of a code.
  std::string Text(uint32_t code) const;
  double Width(uint32_t code) const;
};

// The Windows-1252 text of a glyph name ("adieresis", "fi", "uni00E4", "Euro");
// empty when the name is not known.
std::string GlyphNameText(const std::string& name);
// The glyph text of a code in a base encoding ("WinAnsiEncoding",
// "MacRomanEncoding", "StandardEncoding"); an unknown name gives the code's own byte.
std::string BaseEncodingText(const std::string& encoding, int code);
// Windows-1252 text of UTF-16 code units; ligatures become their letters.
std::string AnsiOfUtf16(const std::u16string& text);
// Reads a ToUnicode CMap into font.toUnicode; caps the number of codes it maps.
void ReadToUnicode(const std::string& cmap, PdfFont& font);

// Interprets a decoded content stream and appends its text to out. fonts gives the
// font of a resource name (null when unknown: the codes then stay as they are).
class ContentText {
 public:
  using FontLookup = std::function<std::shared_ptr<const PdfFont>(const std::string&)>;
  ContentText(std::string& out, FontLookup fonts) : m_out(out), m_fonts(std::move(fonts)) {}
  void Run(FilterInterface& in);

 private:
  struct Operand {
    enum Kind { Number, String, Name, Array, Mark } kind = Number;
    double number = 0;
    std::string bytes;
    std::vector<Operand> items;
  };
  void Operator(const std::string& op);
  void Show(const std::string& bytes);
  void Move(double tx);  // along the baseline, in text space
  void LineMove(double tx, double ty);
  void Separate();
  // Whether the glyph text next shown on a new line goes on the word the line
  // before ended with a hyphen (then the hyphen may have been taken away).
  bool ContinuesBrokenWord(const std::string& next);
  double Number(size_t fromEnd) const;

  std::string& m_out;
  FontLookup m_fonts;
  std::vector<Operand> m_stack;
  size_t m_operands = 0;  // operands read since the last operator, inside arrays too
  std::shared_ptr<const PdfFont> m_font;
  double m_size = 0, m_charSpacing = 0, m_wordSpacing = 0, m_scale = 1, m_leading = 0;
  double m_tm[6] = {1, 0, 0, 1, 0, 0}, m_tlm[6] = {1, 0, 0, 1, 0, 0};
  bool m_shown = false;  // text was shown: m_endX/m_endY hold where it ended
  double m_endX = 0, m_endY = 0;
};

// Skips the data of an inline image up to its operator EI (white space, "EI", then
// white space, a delimiter or the end). first is the byte after ID.
void SkipInlineImage(FilterInterface& in, int first);

}  // namespace zendex::pdf
