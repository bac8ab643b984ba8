// Office Open XML documents (Word .docx, Excel .xlsx, PowerPoint .pptx): ZIP archives
// of XML parts. The filter reads the parts that hold the document's text, in reading
// order, straight from the archive into memory (capped like the ZIP filter's entries)
// and keeps only the character data of the text elements ("t" in any namespace:
// w:t, a:t, t). Runs of one paragraph join without a blank, so a word that the
// writer split into several runs stays one word; paragraphs, line breaks, tabs,
// shared strings and cells separate words.
#pragma once

#include <string>

#include "Zendex/zddll/filters/XmlPackage.h"

class OfficeXmlFilter : public xmlpackage::PackageFilter {
 public:
  const char* GetName() const override { return "OFFICEXML"; }
  bool Open(const std::string& path) override;

  // The markup of one XML part's text (UTF-8 in, the intermediate markup out).
  static std::string PartMarkup(const std::string& xml);
  // Whether an archive entry holds document text, and its place in reading order
  // (lower first; slides and sheets by their number); -1 when it holds none.
  static long PartOrder(const std::string& entryName);
};
