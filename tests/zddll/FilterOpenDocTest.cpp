// OpenDocument files: the text, spreadsheet, presentation and template that LibreOffice
// saved (made by tests/fixtures/zddll/opendoc/make_fixtures.sh) give their words by
// extension, and the markup of each XML part keeps the words a writer split into
// runs whole and leaves out what is not the document's text.
#include <gtest/gtest.h>

#include "Zendex/zddll/filters/OpenDocFilter.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/FilterTestUtil.h"

namespace {

std::string OpenDocSample(const char* name) { return zdtest::FixturesDir() + "/opendoc/" + name; }

// Each sample must be recognised, opened and read to the same set of words as the list stored
// beside it under the added ending .words.
TEST(OpenDocFilter, LibreOfficeFilesGiveTheirWordsByExtension) {
  for (const char* sample : {"brief.odt", "brief.ott", "stock.ods", "slides.odp"}) {
    // A template (.ott) goes through the same filter as the document, spreadsheet and
    // presentation.
    SCOPED_TRACE(sample);
    const std::string path = OpenDocSample(sample);
    EXPECT_EQ(GetDocType(path, zdtest::ShippedTypeMap()), DOCTYPE_OPENDOC);
    auto filter = OpenFilterForFile(path, zdtest::ShippedTypeMap());
    // The checks below dereference the filter, so a null one has to end the test here.
    ASSERT_TRUE(filter);
    EXPECT_STREQ(filter->GetName(), "OPENDOC");
    const auto ours = zdtest::MarkupWords(ReadAllChars(*filter));
    const auto theirs = zdtest::Utf8Words(kel::test::ReadFile(path + ".words"));
    EXPECT_EQ(ours, theirs) << zdtest::Difference(ours, theirs);
  }
  // These paths are only names and the test creates no such files. The type has to come from the
  // extension, and the upper-case ODT shows that its case does not matter.
  for (const char* extension : {"ods", "ots", "odp", "otp", "ott", "odt", "ODT"})
    EXPECT_EQ(GetDocType(std::string("/a/b.") + extension, zdtest::ShippedTypeMap()), DOCTYPE_OPENDOC) << extension;
}

// One word from each part stands for that part: the title from the properties, a word of the body
// and a word of the page header. Their positions in the text show the order in which the parts
// were read.
TEST(OpenDocFilter, PartsAreReadPropertiesBodyThenHeaders) {
  auto filter = OpenFilterForFile(OpenDocSample("brief.odt"), zdtest::ShippedTypeMap());
  ASSERT_TRUE(filter);
  const std::string text = ReadAllChars(*filter);
  const size_t title = text.find("Tidewater"), body = text.find("Mooring"), header = text.find("masthead");
  EXPECT_LT(title, body);
  EXPECT_LT(body, header);
  // A word that is not found has the position npos, the largest size_t. With title < body < header
  // already checked, a header other than npos means that all three were found.
  EXPECT_NE(header, std::string::npos);

  // A spreadsheet's page headers are the program's ("Page 1", the sheet's name).
  filter = OpenFilterForFile(OpenDocSample("stock.ods"), zdtest::ShippedTypeMap());
  ASSERT_TRUE(filter);
  EXPECT_EQ(ReadAllChars(*filter).find("Page"), std::string::npos);

  // Only the names at the top of the archive count. The content.xml under "Object 1/" belongs to
  // an embedded object and maps to None, as do the settings and the manifest.
  struct Case {
    const char* entry;
    OpenDocFilter::Part part;
  } cases[] = {
      {"mimetype", OpenDocFilter::Part::MimeType}, {"meta.xml", OpenDocFilter::Part::Meta},
      {"content.xml", OpenDocFilter::Part::Content}, {"styles.xml", OpenDocFilter::Part::Styles},
      {"settings.xml", OpenDocFilter::Part::None},  {"Object 1/content.xml", OpenDocFilter::Part::None},
      {"META-INF/manifest.xml", OpenDocFilter::Part::None},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenDocFilter::PartOf(c.entry), c.part) << c.entry;
  // These lines pin the order of the enumerators to the reading order checked above, so a new part
  // has to be put at its place in that order rather than at the end.
  EXPECT_LT(OpenDocFilter::Part::MimeType, OpenDocFilter::Part::Meta);
  EXPECT_LT(OpenDocFilter::Part::Meta, OpenDocFilter::Part::Content);
  EXPECT_LT(OpenDocFilter::Part::Content, OpenDocFilter::Part::Styles);
}

TEST(OpenDocFilter, MarkupOfTheBody) {
  // Each paragraph or heading end gives <par/>, even where the text was left out: the deleted
  // paragraph leaves a bare <par/> before "here". Blanks collapse, so text:s with a count of 3
  // gives one. A paragraph nested in another, as in a note or a frame, is set off by a blank
  // before it and its own <par/> after it, and the outer text then goes on: "word
  // noted<par/>rest<par/>". Closing tags without an opening one must not upset the tracking of
  // skipped elements, or "still" would be lost.
  const zdtest::MarkupCase cases[] = {
      {"spans of one paragraph join", "<text:p>Ply<text:span t:s=\"B\">mouth</text:span>s</text:p>", "Plymouths<par/>"},
      {"paragraphs and headings separate", "<text:h>one</text:h><text:p>two</text:p>", "one<par/>two<par/>"},
      {"spaces, tabs and breaks",
       "<text:p>a<text:s/>b<text:s text:c=\"3\"/>c<text:tab/>d<text:line-break/>e</text:p>", "a b c d<break/>e<par/>"},
      {"text outside paragraphs is not read",
       "<office:text><text:sequence-decls>seq</text:sequence-decls><table:table-source>x</table:table-source>"
       "<text:p>kept</text:p></office:text>",
       "kept<par/>"},
      {"deleted text kept for change tracking is not read",
       "<text:tracked-changes><text:changed-region><text:deletion><dc:creator>Ann</dc:creator>"
       "<text:p>gone</text:p></text:deletion></text:changed-region></text:tracked-changes><text:p>here</text:p>",
       "<par/>here<par/>"},
      {"a note's citation mark is not read, its body separates",
       "<text:p>word<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>noted</text:p>"
       "</text:note-body></text:note>rest</text:p>",
       "word noted<par/>rest<par/>"},
      {"a comment's text but not its author or date",
       "<text:p><office:annotation><dc:creator>Ann</dc:creator><dc:date>2024</dc:date><text:p>remark</text:p>"
       "</office:annotation>body</text:p>",
       "remark<par/>body<par/>"},
      {"cells separate", "<table:table-cell><text:p>a</text:p></table:table-cell><table:table-cell/>"
                         "<table:covered-table-cell/><table:table-cell><text:p>b</text:p></table:table-cell>",
       "a<par/>b<par/>"},
      {"a frame inside a paragraph separates",
       "<text:p>before<draw:frame><draw:text-box><text:p>inside</text:p></draw:text-box></draw:frame>after</text:p>",
       "before inside<par/>after<par/>"},
      {"line ends in a paragraph are blanks", "<text:p>one\ntwo</text:p>", "one two<par/>"},
      {"entities and markup characters", "<text:p>a &lt;b&gt; &amp; caf&#233; &#x20AC; &bogus; x</text:p>",
       "a &lt;b&gt; &amp; caf\xE9 \x80 &amp;bogus; x<par/>"},
      {"UTF-8 into Windows-1252", "<text:p>Stra\xC3\x9F" "e \xE4\xB8\xAD</text:p>", "Stra\xDF" "e ?<par/>"},
      {"a stray closing tag hides nothing after it",
       "</text:p></dc:creator></text:tracked-changes><text:p>still</text:p>", "<par/>still<par/>"},
      {"an unterminated tag ends the part", "<text:p>text</text:p><text:p", "text<par/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenDocFilter::BodyMarkup(c.input), c.output) << c.name;
}

TEST(OpenDocFilter, MarkupOfThePropertiesAndHeaders) {
  // Each property that is kept ends with <par/>, so neighbouring values do not run together. Those
  // that are left out give nothing at all, not even a separator, hence the empty output of the
  // second case.
  const zdtest::MarkupCase meta[] = {
      {"the user's properties",
       "<office:meta><dc:title>Title</dc:title><dc:subject>Subject</dc:subject><meta:keyword>key</meta:keyword>"
       "<dc:description>About</dc:description><meta:initial-creator>Ann</meta:initial-creator>"
       "<dc:creator>Bo</dc:creator></office:meta>",
       "Title<par/>Subject<par/>key<par/>About<par/>Ann<par/>Bo<par/>"},
      {"not the program's",
       "<meta:generator>LibreOffice/7.4</meta:generator><meta:creation-date>2024-01-01</meta:creation-date>"
       "<dc:date>2024</dc:date><dc:language>en</dc:language><meta:document-statistic meta:word-count=\"5\"/>"
       "<meta:user-defined meta:name=\"x\">custom</meta:user-defined><meta:editing-cycles>3</meta:editing-cycles>",
       ""},
  };
  for (const auto& c : meta) EXPECT_EQ(OpenDocFilter::MetaMarkup(c.input), c.output) << c.name;

  // The left-page footer counts like the plain one, and an empty header element adds nothing. In
  // the second case the two paragraphs lie outside any header or footer: their text is dropped,
  // but each end still gives its <par/>, hence two in a row.
  const zdtest::MarkupCase styles[] = {
      {"headers and footers of every kind",
       "<style:master-page><style:header><text:p>top</text:p></style:header><style:footer-left><text:p>foot</text:p>"
       "</style:footer-left><style:header-first style:display=\"false\"/></style:master-page>",
       "top<par/>foot<par/>"},
      {"nothing else of the styles",
       "<office:styles><style:style><text:p>sample</text:p></style:style></office:styles>"
       "<style:master-page><draw:frame><draw:text-box><text:p>placeholder</text:p></draw:text-box></draw:frame>"
       "</style:master-page>",
       "<par/><par/>"},
  };
  for (const auto& c : styles) EXPECT_EQ(OpenDocFilter::HeaderMarkup(c.input), c.output) << c.name;
}

// The presentation is itself a zip archive and is packed unchanged into an outer one. Its word can
// only come out if the entry is handed on to the filter for its own type.
TEST(OpenDocFilter, ADocumentInsideAZipArchiveIsReadByItsOwnFilter) {
  const std::string inner = kel::test::ReadFile(OpenDocSample("slides.odp"));
  // Both names matter: .zip selects the filter for the outer file and .odp the one for the entry.
  const std::string outer = zdtest::WriteTemp("talks.zip", zdtest::MakeStoredZip({{"talk/slides.odp", inner}}));
  auto f = OpenFilterForFile(outer, zdtest::ShippedTypeMap());
  ASSERT_TRUE(f);
  EXPECT_NE(ReadAllChars(*f).find("Marmoset"), std::string::npos);
}

}  // namespace
