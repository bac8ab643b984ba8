// Documents packed as ZIP archives of XML parts (Office Open XML, OpenDocument): the
// parts are read from the archive into memory, capped like the ZIP filter's entries,
// and the character data of their elements becomes the intermediate markup. Each
// format's filter decides which parts and which elements hold the document's text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Zendex/zddll/filters/Filters.h"
#include "Zendex/zddll/filters/ZipFilter.h"

namespace xmlpackage {

// Reads the archive's parts that order() gives a place (0 or more), lowest first, and
// hands each whole part to take(name, bytes). A part over the caps, an encrypted
// entry or one whose checksum fails is skipped; reading ends once the parts read
// exceed the total cap. False when the file is no ZIP archive.
bool ReadParts(const std::string& path, const ZipLimits& limits, const std::function<long(const std::string&)>& order,
               const std::function<void(const std::string&, const std::string&)>& take);

// One element tag met by Walk: the name without its namespace prefix, and the prefix.
struct Tag {
  std::string_view name;
  std::string_view prefix;  // empty when the name has none
  bool closing = false;  // </name>
  bool empty = false;    // <name/>
};

// Walks an XML text: onTag for every element tag, onChar for every character of the
// character data as its Windows-1252 byte ('?' for a character that has none):
// UTF-8 decoded (a broken sequence counts as one character without a form), entity
// and character references decoded (an unknown one is taken as written), CDATA taken
// as written. Comments, processing instructions and declarations give nothing;
// attribute values may hold '>'; an unterminated tag ends the walk.
void Walk(std::string_view xml, const std::function<void(const Tag&)>& onTag, const std::function<void(int)>& onChar);

// The intermediate markup a filter builds from the characters and separators of its
// parts.
class Markup {
 public:
  // A character as the markup delivers it: '<', '>' and '&' escaped, tab, line feed
  // and carriage return as a blank, other control characters dropped.
  void Char(int ansi);
  // A blank between words, unless the text is empty or already ends in a blank or a tag.
  void Blank();
  void Paragraph() { m_text += "<par/>"; }
  void Break() { m_text += "<break/>"; }
  std::string& Text() { return m_text; }

 private:
  std::string m_text;
};

// The filter of one such format: Open reads the parts into the markup, which the
// filter then delivers from memory.
class PackageFilter : public DocFilter {
 public:
  void Close() override;
  void SetLimits(const ZipLimits& limits) { m_limits = limits; }

 protected:
  // Clears the markup and reads the parts as ReadParts does.
  bool ReadPackage(const std::string& path, const std::function<long(const std::string&)>& order,
                   const std::function<void(const std::string&, const std::string&)>& take);
  unsigned char NextChar() override;
  bool ReadsFromMemory() const override { return true; }

  std::string m_text;  // the markup of the parts read

 private:
  size_t m_pos = 0;
  ZipLimits m_limits;
};

}  // namespace xmlpackage
