// Office Open XML documents: the samples Word, Excel and PowerPoint lay out (made by
// tests/fixtures/zddll/officexml/make_fixtures.py) give their words by extension, and
// the markup of the XML parts keeps words that a writer split into runs whole.
#include <gtest/gtest.h>

#include "Zendex/zddll/filters/OfficeXmlFilter.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/FilterTestUtil.h"

namespace {

// Takes each sample through the whole chain: type from the extension, filter from the type, words
// from the filter. The words are compared as sets, so their order and repetition do not matter
// here.
TEST(OfficeXmlFilter, SamplesGiveTheWordsOfTheirTextPartsByExtension) {
  for (const char* sample : {"minutes.docx", "ledger.xlsx", "deck.pptx"}) {
    SCOPED_TRACE(sample);
    const std::string path = zdtest::FixturesDir() + "/officexml/" + sample;
    EXPECT_EQ(GetDocType(path, zdtest::ShippedTypeMap()), DOCTYPE_OFFICEXML);
    auto filter = OpenFilterForFile(path, zdtest::ShippedTypeMap());
    // Ends the test at once, because the filter is dereferenced below.
    ASSERT_TRUE(filter);
    EXPECT_STREQ(filter->GetName(), "OFFICEXML");
    // The filter's output is Windows-1252 markup and the word list is UTF-8. Both become sets of
    // lower-case UTF-16 words before they are compared.
    const auto ours = zdtest::MarkupWords(ReadAllChars(*filter));
    const auto theirs = zdtest::Utf8Words(kel::test::ReadFile(path + ".words"));
    EXPECT_EQ(ours, theirs) << zdtest::Difference(ours, theirs);
  }
}

TEST(OfficeXmlFilter, PartsAreReadInReadingOrder) {
  const auto path = zdtest::FixturesDir() + "/officexml/deck.pptx";
  auto filter = OpenFilterForFile(path, zdtest::ShippedTypeMap());
  ASSERT_TRUE(filter);
  const std::string text = ReadAllChars(*filter);
  EXPECT_LT(text.find("marzipan"), text.find("Second")) << "slide 1 before slide 2, whatever the archive's order";

  // Numbered parts get a base plus their number, such as 7000000 + 10 for slide 10, so slide 2
  // sorts before slide 10, which comparing names would not do. A missing number, a letter after it
  // or a _rels folder gives -1. Shared strings come before the worksheets.
  struct Case {
    const char* entry;
    long order;  // -1: no text part
  } cases[] = {
      {"word/document.xml", 1000},
      {"word/styles.xml", -1},
      {"word/header2.xml", 5000002},
      {"ppt/slides/slide10.xml", 7000010},
      {"ppt/slides/slide.xml", -1},
      {"ppt/slides/slide1a.xml", -1},
      {"ppt/slides/_rels/slide1.xml.rels", -1},
      {"xl/sharedStrings.xml", 9000000},
      {"xl/worksheets/sheet3.xml", 9100003},
      {"docProps/core.xml", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(OfficeXmlFilter::PartOrder(c.entry), c.order) << c.entry;
}

TEST(OfficeXmlFilter, MarkupOfAPart) {
  // A paragraph's end gives <par/>, a tab one blank and a break <break/>. Each line end character
  // becomes its own blank, so \r\n leaves two. An unknown entity stays as text with its & escaped.
  // Literals are split after a hex escape where the next letter, such as the e in "Stra\xC3\x9F"
  // "e", would be read as another hex digit.
  const zdtest::MarkupCase cases[] = {
      {"runs of one paragraph join", "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>", "Hello<par/>"},
      {"paragraphs separate", "<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>",
       "one<par/>two<par/>"},
      {"tab and break", "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>",
       "a b<break/>c<par/>"},
      {"text outside text elements is dropped",
       "<w:p><w:r><w:instrText>HYPERLINK x</w:instrText><w:delText>gone</w:delText><w:t>kept</w:t></w:r></w:p>",
       "kept<par/>"},
      {"entities and markup characters", "<a:t>a &lt;b&gt; &amp; &quot;c&quot; &#233;&#x20AC; &bogus; x</a:t>",
       "a &lt;b&gt; &amp; \"c\" \xE9\x80 &amp;bogus; x"},
      {"UTF-8 into Windows-1252", "<t>Stra\xC3\x9F" "e \xE2\x80\x94 \xE4\xB8\xAD</t>", "Stra\xDF" "e \x97 ?"},
      {"attributes may hold a closing bracket", "<w:t a=\"x>y\" b='>'>word</w:t>", "word"},
      {"comments and CDATA", "<t>a<!-- <t>no</t> --><![CDATA[<b>]]></t>", "a&lt;b&gt;"},
      {"shared strings and cells separate", "<si><t>one</t></si><si><t>two</t></si><c><is><t>x</t></is></c>",
       "one two x "},
      {"an empty text element", "<w:t/>after<w:t>in</w:t>", "in"},
      {"an unterminated tag ends the part", "<w:t>text</w:t><w:p", "text"},
      {"a line end inside a text element parts words", "<w:t>one\ntwo\r\nthree</w:t>", "one two  three"},
  };
  for (const auto& c : cases) EXPECT_EQ(OfficeXmlFilter::PartMarkup(c.input), c.output) << c.name;
}

}  // namespace
