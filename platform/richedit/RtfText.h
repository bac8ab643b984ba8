// The rich-edit control's text model and its RTF reader and writer (RichEdit.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

namespace kel::richedit {

struct CharFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool link = false;
  bool autoColor = true;
  COLORREF color = 0;
  LONG height = 200;  // twips
  std::u16string face = u"Arial";
  bool operator==(const CharFormat&) const = default;
};

// Text with one format per character; a paragraph break is '\r'.
struct RichText {
  std::u16string text;
  std::vector<CharFormat> formats;
  void Append(char16_t c, const CharFormat& f) {
    text += c;
    formats.push_back(f);
  }
};

// Reads RTF (bytes as the control receives them); plain text when it is not RTF.
RichText ReadRtf(std::string_view rtf, const CharFormat& base);
// Writes the text as RTF the reader and the system's converters read back.
std::string WriteRtf(const RichText& text);

}  // namespace kel::richedit
