// HTML and XML: a file (HtmlFilter) or a text in memory (HtmlStringFilter). The
// document is read one line at a time; each line is converted to the markup with a
// small state machine (text, tag, comment, script, style, meta keywords/description).
#pragma once

#include "Zendex/zddll/filters/Filters.h"

class HtmlFilter : public DocFilter {
 public:
  const char* GetName() const override { return "HTML"; }

 protected:
  unsigned char NextChar() override;
  // A file is read in its character set, a declared one included (see
  // DecodedTextStream).
  std::unique_ptr<InputStream> CreateStream() override;

 private:
  enum State {
    Text = 0,
    Tag = 1,
    Comment = 2,
    Script = 3,
    Style = 4,
    Meta = 5,
    MetaName = 6,
    MetaKeywords = 7,
    MetaKeywordsContent = 8,
    MetaKeywordsValue = 9,
    MetaDescription = 10,
    MetaDescriptionContent = 11,
    MetaDescriptionValue = 12,
  };

  bool ReadRawLine(std::string& line);
  void ConvertLine(const std::string& line);
  // One step in the text state; returns the position after it.
  size_t TextStep(const std::string& line, size_t i);
  size_t TagStart(const std::string& line, size_t i);
  size_t Entity(const std::string& line, size_t i, bool countColumn);
  void AddChar(unsigned char c);
  void AddTag(const char* tag) { m_out += tag; }
  bool EndsWithSpace() const { return !m_out.empty() && m_out.back() == ' '; }

  std::string m_out;  // the converted current line
  size_t m_outPos = 0;
  bool m_done = false;
  State m_state = Text;
  int m_column = 0;
  bool m_pre = false;
  bool m_xml = false;
  bool m_spaceEnded = false;  // the output ended with a space and no text came since
  bool m_inlineTag = false;   // the tag being read separates no words (b, i, span...)
};

class HtmlStringFilter : public StringFilter<HtmlFilter> {};

// The character (Windows-1252) of an HTML character reference: name is the text
// between '&' and ';' ("auml", "#228", "#xE4"). Returns -1 for an unknown name.
// Characters without a Windows-1252 form give '?'; the space entities a blank.
int HtmlEntityChar(std::string_view name);
