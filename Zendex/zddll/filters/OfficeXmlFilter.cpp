/*
 * Extracts the text of word, slide and sheet packages as simple markup. Open gives ReadPackage two
 * things: PartOrder, which maps a part name to an order number or -1, and a callback that appends
 * the result of PartMarkup to m_text with a paragraph mark after each part.
 */
#include "Zendex/zddll/filters/OfficeXmlFilter.h"

#include <cstring>
#include <utility>

#include "Zendex/zddll/filters/XmlPackage.h"

namespace {

// The number between prefix and ".xml" in name ("ppt/slides/slide12.xml" -> 12);
// -1 when name has another form.
long NumberedPart(const std::string& name, const char* prefix) {
  const size_t n = std::strlen(prefix);
  // The length test demands at least one digit, so "ppt/slides/slide.xml" is refused.
  if (name.compare(0, n, prefix) != 0 || name.size() < n + 5 || name.compare(name.size() - 4, 4, ".xml") != 0)
    return -1;
  long number = 0;
  for (size_t i = n; i < name.size() - 4; ++i) {
    // Checked before a digit is added, so the result stays at or below 999999 and cannot reach the
    // next base in PartOrder.
    if (name[i] < '0' || name[i] > '9' || number > 99999) return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

}  // namespace

// Slide 12 gives 7000012, so numbered parts sort by value and slide 2 precedes slide 10.
long OfficeXmlFilter::PartOrder(const std::string& name) {
  if (name == "word/document.xml") return 1000;
  if (name == "word/footnotes.xml") return 2000;
  if (name == "word/endnotes.xml") return 3000;
  if (name == "word/comments.xml") return 4000;
  static const std::pair<const char*, long> kNumbered[] = {
      {"word/header", 5000000},          {"word/footer", 6000000},
      {"ppt/slides/slide", 7000000},     {"ppt/notesSlides/notesSlide", 8000000},
      {"xl/worksheets/sheet", 9100000}};
  if (name == "xl/sharedStrings.xml") return 9000000;
  for (const auto& [prefix, base] : kNumbered) {
    const long number = NumberedPart(name, prefix);
    if (number >= 0) return base + number;
  }
  return -1;
}

std::string OfficeXmlFilter::PartMarkup(const std::string& xml) {
  xmlpackage::Markup out;
  // Limits output to characters inside t elements, so white space between other elements is
  // ignored.
  bool inText = false;
  xmlpackage::Walk(
      xml,
      [&](const xmlpackage::Tag& tag) {
        const std::string_view name = tag.name;
        if (name == "t") {
          inText = !tag.closing && !tag.empty;
        } else if (name == "tab") {
          if (!tag.closing) out.Blank();
        } else if (name == "br" || name == "cr") {
          if (!tag.closing) out.Break();
        } else if (name == "p") {
          // Acts at the end of the element, after its text; an empty element counts as its own
          // end.
          if (tag.closing || tag.empty) out.Paragraph();
        } else if (name == "si" || name == "c" || name == "is" || name == "tc") {
          if (tag.closing || tag.empty) out.Blank();
        }
      },
      [&](int ansi) {
        if (inText) out.Char(ansi);
      });
  return std::move(out.Text());
}

bool OfficeXmlFilter::Open(const std::string& path) {
  return ReadPackage(path, PartOrder, [this](const std::string&, const std::string& xml) {
    m_text += PartMarkup(xml) + "<par/>";
  });
}
