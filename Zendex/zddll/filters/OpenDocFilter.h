// OpenDocument files (text .odt, spreadsheet .ods, presentation .odp and their
// templates .ott, .ots, .otp), as LibreOffice writes them: ZIP archives of XML parts.
// The filter reads, in this order, the document's own properties of "meta.xml"
// (title, subject, description, keywords, authors; not the generator, dates or
// counts), the body of "content.xml" and, for text documents, the page headers and
// footers of "styles.xml". Only the character data of paragraphs and headings counts:
// spans and links inside a paragraph join without a blank, so a word the writer split
// into differently formatted runs stays one word; paragraphs, line breaks, tabs,
// spaces, cells, notes, comments and frames separate words. Text kept only for change
// tracking (deleted text), a note's citation mark and the author and date of a comment
// are not read.
#pragma once

#include <string>

#include "Zendex/zddll/filters/XmlPackage.h"

class OpenDocFilter : public xmlpackage::PackageFilter {
 public:
  const char* GetName() const override { return "OPENDOC"; }
  bool Open(const std::string& path) override;

  // Which part of the archive: its text is read in this order.
  enum class Part { None = -1, MimeType, Meta, Content, Styles };
  static Part PartOf(const std::string& entryName);
  // The markup of one XML part's text (UTF-8 in, the intermediate markup out).
  static std::string MetaMarkup(const std::string& xml);
  static std::string BodyMarkup(const std::string& xml);
  // Of "styles.xml": the text of the page headers and footers only.
  static std::string HeaderMarkup(const std::string& xml);
};
