#include "Zendex/zddll/filters/OpenDocFilter.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "Zendex/zddll/filters/XmlPackage.h"

namespace {

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (name == n) return true;
  return false;
}

// Counts an element open or closed; a closing tag without its opening one (a broken
// part) does not hide the text that follows.
void Count(int& open, int change) { open = std::max(0, open + change); }

// The markup of the paragraphs of a body: inside paragraphs and headings only, and
// (with headersOnly) only inside page headers and footers.
std::string ParagraphMarkup(const std::string& xml, bool headersOnly) {
  xmlpackage::Markup out;
  int paragraphs = 0;  // paragraphs and headings open (a note or a text box nests them)
  int skipped = 0;     // elements open whose text is not the document's own
  int headers = 0;     // page headers and footers open
  xmlpackage::Walk(
      xml,
      [&](const xmlpackage::Tag& tag) {
        const std::string_view name = tag.name;
        const int open = tag.empty ? 0 : tag.closing ? -1 : 1;
        if (name == "p" || name == "h") {
          if (open > 0) out.Blank();
          Count(paragraphs, open);
          if (open <= 0) out.Paragraph();
        } else if (OneOf(name, {"tracked-changes", "note-citation"}) || OneOf(tag.prefix, {"dc", "meta"})) {
          // Deleted text kept for change tracking, a note's mark, and the author, date
          // and initials of a comment or change.
          Count(skipped, open);
        } else if (OneOf(name, {"header", "footer", "header-left", "footer-left", "header-first", "footer-first"})) {
          Count(headers, open);
        } else if (OneOf(name, {"s", "tab"})) {
          if (!tag.closing) out.Blank();
        } else if (name == "line-break") {
          if (!tag.closing) out.Break();
        } else if (OneOf(name, {"note", "annotation", "frame", "table-cell", "covered-table-cell"})) {
          out.Blank();
        }
      },
      [&](int ansi) {
        if (paragraphs > 0 && skipped == 0 && (!headersOnly || headers > 0)) out.Char(ansi);
      });
  return std::move(out.Text());
}

}  // namespace

OpenDocFilter::Part OpenDocFilter::PartOf(const std::string& name) {
  if (name == "mimetype") return Part::MimeType;
  if (name == "meta.xml") return Part::Meta;
  if (name == "content.xml") return Part::Content;
  if (name == "styles.xml") return Part::Styles;
  return Part::None;
}

std::string OpenDocFilter::MetaMarkup(const std::string& xml) {
  xmlpackage::Markup out;
  bool inText = false;
  xmlpackage::Walk(
      xml,
      [&](const xmlpackage::Tag& tag) {
        if (OneOf(tag.name, {"title", "subject", "description", "keyword", "creator", "initial-creator"})) {
          inText = !tag.closing && !tag.empty;
          if (!inText) out.Paragraph();
        } else {
          inText = false;
        }
      },
      [&](int ansi) {
        if (inText) out.Char(ansi);
      });
  return std::move(out.Text());
}

std::string OpenDocFilter::BodyMarkup(const std::string& xml) { return ParagraphMarkup(xml, false); }

std::string OpenDocFilter::HeaderMarkup(const std::string& xml) { return ParagraphMarkup(xml, true); }

bool OpenDocFilter::Open(const std::string& path) {
  std::string mimeType;
  return ReadPackage(
      path, [](const std::string& name) { return static_cast<long>(PartOf(name)); },
      [&](const std::string& name, const std::string& xml) {
        switch (PartOf(name)) {
          case Part::MimeType:
            mimeType = xml;
            return;
          case Part::Meta:
            m_text += MetaMarkup(xml);
            break;
          case Part::Content:
            m_text += BodyMarkup(xml);
            break;
          case Part::Styles:
            // The headers of spreadsheets and slides are the program's own page
            // furniture (sheet names, "Page 1"), not the user's text.
            if (mimeType.rfind("application/vnd.oasis.opendocument.text", 0) != 0) return;
            m_text += HeaderMarkup(xml);
            break;
          case Part::None:
            return;
        }
        m_text += "<par/>";
      });
}
