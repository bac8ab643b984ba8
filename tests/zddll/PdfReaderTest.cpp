// The PDF reader: text of real documents compared with pdftotext's words, and the
// text of small documents built here, page tree, content streams and failures.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "Zendex/zddll/pdf/PdfReader.h"
#include "Zendex/zddll/pdf/PdfText.h"
#include "platform/text/Codec.h"
#include "tests/zddll/PdfTestBuilder.h"

namespace zp = zendex::pdf;
using kel::test::pdf::PdfBuilder;
using kel::test::pdf::SimplePdf;

namespace {

struct Extracted {
  bool complete = false;
  std::string failure;
  std::string text;
};

Extracted Extract(const std::string& pdf, int64_t readLimit = -1) {
  Extracted e;
  zp::TextBuffer text;
  zp::MemoryByteSource in(pdf.data(), pdf.size());
  e.complete = zp::ExtractPdfText(text, in, &e.failure, readLimit);
  e.text = text.Bytes();
  return e;
}

std::string PdfWords(const std::string& text) {
  std::set<std::string> words;
  std::string w;
  for (char c : text + " ") {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      w.push_back(c);
    } else if (!w.empty()) {
      words.insert(w);
      w.clear();
    }
  }
  std::string out;
  for (const std::string& s : words) out += s + "\n";
  return out;
}

std::string PdfHex(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    h.push_back(digits[c >> 4]);
    h.push_back(digits[c & 15]);
    h.push_back(' ');
  }
  return h + ">";
}

// Pages 3, 5, 7, ... of SimplePdf with one page's dictionary or stream replaced.
std::string PdfWithPages(const std::vector<std::string>& pageObjects, const std::vector<std::string>& extraObjects = {}) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < pageObjects.size(); ++i) kids += std::to_string(10 + i) + " 0 R ";
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] >>");
  for (size_t i = 0; i < pageObjects.size(); ++i) b.Object(static_cast<int>(10 + i), pageObjects[i]);
  for (size_t i = 0; i < extraObjects.size(); ++i) b.Object(static_cast<int>(100 + i), extraObjects[i]);
  b.Section("/Size 200 /Root 1 0 R");
  return b.Bytes();
}

std::string StreamObject(const std::string& data, const std::string& extras = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + extras + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace

TEST(PdfReader, GivesTheWordsOfPdftotext) {
  const std::string dir = kel::test::pdf::FixtureDir();
  ASSERT_FALSE(dir.empty()) << "tests/fixtures/zddll/pdf not found";
  for (const char* name : {"groff", "groff-linearized", "ps2pdf", "ps2pdf-plain"}) {
    zp::TextBuffer text;
    std::string failure;
    EXPECT_TRUE(zp::ExtractPdfText(text, dir + "/" + name + ".pdf", &failure)) << name << ": " << failure;
    std::ifstream in(dir + "/" + name + ".words");
    std::stringstream expected;
    expected << in.rdbuf();
    ASSERT_FALSE(expected.str().empty()) << name;
    EXPECT_EQ(PdfWords(text.Bytes()), expected.str()) << name;
  }
}

// The words of Windows-1252 text as UTF-8 lines, sorted and unique: runs of letters
// and digits (underscores too, as pdftotext's word lists count them).
std::string WordsOf1252(const std::string& text) {
  std::set<std::string> words;
  std::u16string w;
  for (char16_t c : kel::AnsiToUtf16(text) + u" ") {
    if (kel::IsAlnum(c) || c == u'_') {
      w.push_back(c);
    } else if (!w.empty()) {
      words.insert(kel::Utf16ToUtf8(w));
      w.clear();
    }
  }
  std::string out;
  for (const std::string& s : words) out += s + "\n";
  return out;
}

TEST(PdfReader, KernedTextAndLigaturesGiveTheWordsOfPdftotext) {
  // groff and Ghostscript kern words into several strings and set fi, fl, ff, ffi
  // and ffl as ligatures; pdftotext's words (ligatures as letters) are beside them
  const std::string dir = kel::test::pdf::FixtureDir();
  ASSERT_FALSE(dir.empty());
  for (const char* name : {"kern-groff", "kern-ps2pdf"}) {
    SCOPED_TRACE(name);
    zp::TextBuffer text;
    std::string failure;
    EXPECT_TRUE(zp::ExtractPdfText(text, dir + "/" + name + ".pdf", &failure)) << failure;
    std::ifstream in(dir + "/" + name + ".words");
    std::stringstream expected;
    expected << in.rdbuf();
    ASSERT_FALSE(expected.str().empty());
    EXPECT_EQ(WordsOf1252(text.Bytes()), expected.str());
    EXPECT_NE(text.Bytes().find("\x80 5"), std::string::npos) << "the euro sign";
  }
}

// groff with German hyphenation breaks long words at line ends, and in two columns
// from the foot of one column to the head of the next: every word of the source is
// found whole (its words are the document's, no chunk of a broken word alone), and
// a word with a hyphen of its own keeps it.
TEST(PdfReader, WordsHyphenatedAtLineEndsAreFoundWhole) {
  const std::string dir = kel::test::pdf::FixtureDir();
  ASSERT_FALSE(dir.empty());
  std::ifstream in(dir + "/hyphen.words");
  std::stringstream expected;
  expected << in.rdbuf();
  ASSERT_FALSE(expected.str().empty());
  for (const char* name : {"hyphen", "hyphen-2col"}) {
    SCOPED_TRACE(name);
    zp::TextBuffer text;
    std::string failure;
    EXPECT_TRUE(zp::ExtractPdfText(text, dir + "/" + name + ".pdf", &failure)) << failure;
    EXPECT_EQ(WordsOf1252(text.Bytes()), expected.str());
    for (const char* kept : {"E-Mail-Adresse", "Hamburg-Altona"})
      EXPECT_NE(text.Bytes().find(kept), std::string::npos) << kept;
  }
}

// A one-page document whose content uses the font F1 (object 5) with the given
// dictionary entries; a ToUnicode map, when given, is object 6.
std::string PdfWithFont(const std::string& fontEntries, const std::string& content, const std::string& cmap = "") {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // the resources are inherited from the page tree node
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Resources << /Font 7 0 R >> >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  b.Stream(4, content);
  b.Object(5, "<< /Type /Font " + fontEntries + (cmap.empty() ? "" : " /ToUnicode 6 0 R") + " >>");
  if (!cmap.empty()) b.Stream(6, cmap);
  b.Object(7, "<< /F1 5 0 R >>");
  b.Section("/Size 8 /Root 1 0 R");
  return b.Bytes();
}

TEST(PdfReader, CodesGoThroughTheFontsEncodingOrToUnicodeMap) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0001> <0047> <0002> <00FC> endbfchar\n"
      "2 beginbfrange <0003> <0005> <0061> <0010> <0012> [<FB01> <FB02> <20AC>] endbfrange\n"
      "endcmap end end";
  const struct {
    const char* what;
    std::string font;
    std::string content;
    std::string cmap;
    std::string text;
  } cases[] = {
      {"Differences with ligatures and accents", "/Subtype /Type1 /Encoding << /Differences [1 /f_i /fl /ffi /adieresis /Euro /uni00DF /germandbls.sc /unknownglyph] >>",
       "BT /F1 10 Tf (\\001nd \\002ow o\\003ce B\\004r \\005 Stra\\006e \\007 \\010) Tj ET", "",
       "find flow office B\xE4r \x80 Stra\xDF" "e \xDF ? "},
      {"WinAnsiEncoding", "/Subtype /TrueType /Encoding /WinAnsiEncoding", "BT /F1 10 Tf (K\\366ln \\200) Tj ET", "",
       "K\xF6ln \x80 "},
      {"MacRomanEncoding", "/Subtype /Type1 /Encoding /MacRomanEncoding", "BT /F1 10 Tf (K\\232ln \\336nd) Tj ET", "",
       "K\xF6ln find "},
      {"StandardEncoding", "/Subtype /Type1 /Encoding << /BaseEncoding /StandardEncoding >>",
       "BT /F1 10 Tf (it\\047s \\256ne \\373) Tj ET", "", "it\x92s fine \xDF "},
      {"no encoding: the codes as they are", "/Subtype /Type1", "BT /F1 10 Tf (K\\366ln) Tj ET", "", "K\xF6ln "},
      {"a ToUnicode map before the encoding", "/Subtype /Type1 /Encoding /WinAnsiEncoding",
       "BT /F1 10 Tf <01 02 03 04 05 10 11 12 41> Tj ET", cmap, "G\xFC" "abcfifl\x80" "A "},
      {"two-byte codes of a composite font", "/Subtype /Type0 /Encoding /Identity-H",
       "BT /F1 10 Tf <0001 0002 0003 0099> Tj ET", cmap, "G\xFC" "a? "},
  };
  for (const auto& c : cases) {
    const Extracted e = Extract(PdfWithFont(c.font, c.content, c.cmap));
    EXPECT_TRUE(e.complete) << c.what << ": " << e.failure;
    EXPECT_EQ(e.text, c.text) << c.what;
  }
}

// Text shown line by line: how a hyphen at a line end joins the lines.
TEST(PdfReader, AHyphenAtALineEndJoinsALetterThatFollows) {
  struct Case {
    const char* first;
    const char* second;
    const char* text;
  };
  const Case cases[] = {
      {"Verkehrs-", "minister", "Verkehrsminister"},  // a word broken by hyphenation
      {"Hamburg-", "Altona", "Hamburg-Altona"},        // a hyphen of the word's own
      {"Seite 3 -", "weiter", "Seite 3 - weiter"},     // a dash after a blank
      {"Jahr 2024-", "25", "Jahr 2024- 25"},           // after a digit
      {"Mittwoch-", "(abends)", "Mittwoch- (abends)"},  // no letter follows
      {"gleich", "daneben", "gleich daneben"},         // no hyphen
  };
  for (const Case& c : cases) {
    const std::string content = std::string("BT /F1 12 Tf 72 700 Td (") + c.first + ") Tj 0 -14 Td (" + c.second +
                                ") Tj ET";
    const Extracted e = Extract(PdfWithFont("/Subtype /Type1 /Encoding /WinAnsiEncoding", content));
    EXPECT_TRUE(e.complete) << e.failure;
    EXPECT_EQ(e.text, std::string(c.text) + " ") << c.first << " / " << c.second;
  }
}

TEST(PdfReader, GlyphNames) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"a", "a"},         {"Adieresis", "\xC4"}, {"Euro", "\x80"},    {"fi", "fi"},       {"ffl", "ffl"},
      {"f_f_i", "ffi"},   {"uni00E9", "\xE9"},   {"uni0066006C", "fl"}, {"u1F600", "?"},  {"a.sc", "a"},
      {"quoteright", "\x92"}, {"space", " "},    {"g123", ""},        {"uniZZZZ", ""},    {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(zp::GlyphNameText(c.name), c.text) << c.name;
}

TEST(PdfReader, DocumentsItDoesNotRead) {
  const std::string dir = kel::test::pdf::FixtureDir();
  ASSERT_FALSE(dir.empty());
  const struct {
    const char* name;
    const char* failure;
  } cases[] = {
      {"groff-objstm.pdf", "corrupt pdf file"},  // a cross-reference stream
      {"ps2pdf-encrypted.pdf", "no encryption supported"},
      {"missing.pdf", "cannot open file"},
  };
  for (const auto& c : cases) {
    zp::TextBuffer text;
    std::string failure;
    EXPECT_FALSE(zp::ExtractPdfText(text, dir + "/" + c.name, &failure)) << c.name;
    EXPECT_EQ(failure, c.failure) << c.name;
    EXPECT_TRUE(text.Empty()) << c.name;
  }
}

TEST(PdfReader, LiteralStringsOfContentStreams) {
  const struct {
    std::string content;
    std::string text;
  } cases[] = {
      // strings shown one after the other without a move join; a TJ adjustment
      // beyond a word gap (0.2 of the size), a move along the line beyond it or to
      // another line gives a blank
      {"BT /F1 12 Tf (Hello) Tj [(Wor) -250 (ld)] TJ ET", "HelloWor ld "},
      {"BT /F1 10 Tf [(K) 30 (ennw) -15 (ort)] TJ ET", "Kennwort "},
      {"BT /F1 10 Tf (Hello) Tj 100 0 Td (World) Tj ET", "Hello World "},
      {"BT /F1 10 Tf (Hel) Tj 15 0 Td (lo) Tj ET", "Hello "},
      {"BT /F1 10 Tf 12 TL (one) Tj T* (two) Tj (three) ' ET", "one two three "},
      {"BT /F1 10 Tf 1 0 0 1 72 700 Tm (left) Tj 1 0 0 1 72 680 Tm (below) Tj ET", "left below "},
      {"(a(b)c) Tj", "a(b)c "},
      {"(\\051) Tj (\\101) Tj (\\0101) Tj", ")A\x08" "1 "},
      {"<48656C6C6F> Tj [<41> 5 (B)] TJ", "HelloAB "},  // hexadecimal strings are text too
      {"(x\\qy) Tj", "xqy "},  // the backslash of an unknown escape is dropped
      {"(line\r\nbreak\\\ncontinued) Tj", "line\nbreakcontinued "},
      {"(\xC4pfel) Tj", "\xC4pfel "},
      {"% (comment)\n(x) Tj", "x "},
      {"(no end", ""},  // a string that no operator shows
      {"(ends with a backslash\\", ""},
      {"/BI (x) Tj /ID (y) Tj", "xy "},  // names, not operators
      {"(a) Tj ID (b) Tj", "ab "},       // ID without BI
      {"()Tj", ""},
      // Inline images: their data is skipped up to white space, EI and white space
      // or a delimiter, whatever it holds.
      {"q BI /W 8 /H 1 /CS /G /BPC 8 ID \n(ab)EI\x80 (zz EIQ\n EI Q BT (after) Tj ET", "after "},
      {"BI /W 1 /H 1 ID \xFF(\xFE EI(after)Tj", "after "},
      {"BI /W 1 /H 1 /F /AHx ID 28>\nEI\n(after) Tj", "after "},
      {"BI /W 1 /H 1 ID (never closed", ""},
      {"(before) Tj BI ID", "before "},
  };
  for (const auto& c : cases) {
    const Extracted e = Extract(SimplePdf({c.content}));
    EXPECT_TRUE(e.complete) << c.content << ": " << e.failure;
    EXPECT_EQ(e.text, c.text) << c.content;
  }
}

TEST(PdfReader, PagesInPageTreeOrder) {
  // A tree of two levels, pages without contents, and an empty node.
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 9 0 R] >>");
  b.Object(3, "<< /Type /Pages /Kids [5 0 R 6 0 R] >>");
  b.Object(4, "<< /Type /Page >>");
  b.Object(5, "<< /Type /Page /Contents 7 0 R >>");
  b.Object(6, "<< /Type /Page /Contents [8 0 R 7 0 R] >>");
  b.Stream(7, "(one) Tj");
  b.Stream(8, "(two) Tj (open");
  b.Object(9, "<< /Type /Pages /Kids [10 0 R 11 0 R] >>");
  b.Object(10, "<< /Type /Pages /Kids [] >>");
  b.Object(11, "<< /Type /Page /Contents 12 0 R >>");
  b.Stream(12, "(three) Tj");
  b.Section("/Size 13 /Root 1 0 R");
  const Extracted e = Extract(b.Bytes());
  EXPECT_TRUE(e.complete) << e.failure;
  // A string cut by the end of a stream is not shown.
  EXPECT_EQ(e.text, "one two one three ");
}

TEST(PdfReader, StreamDictionaries) {
  const std::string hi = "(Hi) Tj";
  const struct {
    std::vector<std::string> pages;
    std::vector<std::string> extra;  // objects 100, 101, ...
    std::string text;
    std::string failure;
  } cases[] = {
      // Length given indirectly, before or after the stream; the reader comes back.
      {{"<< /Type /Page /Contents 100 0 R >>"},
       {"<< /Length 101 0 R >>\nstream\n" + hi + "\nendstream", std::to_string(hi.size())},
       "Hi ",
       ""},
      {{"<< /Type /Page /Contents 101 0 R >>"},
       {std::to_string(hi.size()), "<< /Length 100 0 R >>\nstream\n" + hi + "\nendstream"},
       "Hi ",
       ""},
      // Contents naming an array of streams.
      {{"<< /Type /Page /Contents 100 0 R >>"}, {"[101 0 R 101 0 R]", StreamObject(hi)}, "Hi Hi ", ""},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {StreamObject(hi, "/DecodeParms null /F null /Filter null")}, "Hi ", ""},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {StreamObject(PdfHex(hi), "/Filter /ASCIIHexDecode")}, "Hi ", ""},
      {{"<< /Type /Page /Contents 100 0 R >>"},
       {StreamObject(PdfHex(std::string(1, char(hi.size() - 1)) + hi + "\x80"), "/Filter [/ASCIIHexDecode /RunLengthDecode]")},
       "Hi ",
       ""},
      // Failures: the text of earlier pages stays.
      {{"<< /Type /Page /Contents 100 0 R >>", "<< /Type /Page /Contents 101 0 R >>"},
       {StreamObject(hi), StreamObject(hi, "/DecodeParms << /Predictor 12 >>")},
       "Hi ",
       "Page: ParseStreams2: decode params not supported"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {StreamObject(hi, "/DecodeParms [null]")}, "",
       "Page: ParseStreams2: decode params not supported"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {StreamObject(hi, "/F (file.dat)")}, "",
       "Page: ParseStream2: external stream file not supported"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {StreamObject(hi, "/Filter /DCTDecode")}, "",
       "Page: ChainFilter: unsupported filter type"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {StreamObject(hi, "/Filter 5")}, "",
       "Page: ParseStream2: filter entry not a name nor an array"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {StreamObject(hi, "/Filter [/ASCIIHexDecode (x)]")}, "",
       "Page: ParseStream2: corrupt filter array"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {"<< >>\nstream\n" + hi + "\nendstream"}, "",
       "Page: ParseStream2: no length entry in dictionary"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {"<< /Length (7) >>\nstream\n" + hi + "\nendstream"}, "",
       "Page: ParseStream2: length entry not of integer nor reference type"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {"<< /Length 101 0 R >>\nstream\n" + hi + "\nendstream", "(7)"}, "",
       "Page: ParseStream2: resolves length entry is not an integer"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {"<< /Length 101 0 R >>\nstream\n" + hi + "\nendstream"}, "",
       "unknown xref"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {"<< /Length 7 >>"}, "", "Page: ParseStream2: expected stream"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {"<< /Length 8 >>\nstream\n(Hi) Tj null\nendstream"}, "",
       "Page: ParseStream2: expected endstream"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {"<< /Length 99999 >>\nstream\n(Hi) Tj\nendstream"}, "",
       "GetChar: unexpected eof"},
      {{"<< /Type /Page /Contents [100 0 R 5] >>"}, {StreamObject(hi)}, "Hi ", "Page: Parse: direct stream not supported"},
      {{"<< /Type /Page /Contents 100 0 R >>"}, {"42"}, "", "Page: Parse: expected stream dictionary"},
      {{"<< /Type /Page /Contents [100 0 R] >>"}, {"[1 2]"}, "", "ParseObjects: GetDictionary: not a dictionary"},
  };
  for (const auto& c : cases) {
    const Extracted e = Extract(PdfWithPages(c.pages, c.extra));
    EXPECT_EQ(e.failure, c.failure) << c.extra[0];
    EXPECT_EQ(e.complete, c.failure.empty()) << c.extra[0];
    EXPECT_EQ(e.text, c.text) << c.extra[0];
  }
}

TEST(PdfReader, DamagedPageTrees) {
  const std::string stream = StreamObject("(Hi) Tj");
  const struct {
    std::string catalog;  // object 1
    std::string pages;    // object 2
    std::string failure;
  } cases[] = {
      {"<< /Type /Catalog >>", "", "Catalog: Parse: no pages entry in dictionary"},
      {"<< /Type /Catalog /Pages [2 0 R] >>", "", "Catalog: Parse: invalid pages entry (not a reference)"},
      {"[1]", "", "ParseObjects: GetDictionary: not a dictionary"},
      {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>", ""},
      {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R] >>", "PageNode: IsPage: no type entry in dictionary"},
      {"<< /Pages 2 0 R >>", "<< /Type (Pages) /Kids [3 0 R] >>", "PageNode: IsPage: type entry is not of type name"},
      {"<< /Pages 2 0 R >>", "<< /Type /Pages >>", "PageNode: Parse: no kids array entry in dictionary"},
      {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R >>", "PageNode: GetChildCount: kids entry is not an array"},
      {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3] >>", "PageNode: Parse: kids array entry is not a reference"},
      {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 8 0 R] >>", "unknown xref"},
      // A page tree that loops, and a page hung in twice.
      {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 2 0 R] >>", "PageNode: Parse: page tree node read twice"},
      {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] >>", "PageNode: Parse: page tree node read twice"},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    b.Object(1, c.catalog);
    if (!c.pages.empty()) b.Object(2, c.pages);
    b.Object(3, "<< /Type /Page /Contents 4 0 R >>");
    b.Object(4, stream);
    b.Section("/Size 5 /Root 1 0 R");
    const Extracted e = Extract(b.Bytes());
    EXPECT_EQ(e.failure, c.failure) << c.catalog << " " << c.pages;
    const bool pageRead = c.failure.empty() || c.failure.find("twice") != std::string::npos ||
                          c.failure == "unknown xref";
    EXPECT_EQ(e.text, pageRead ? "Hi " : "") << c.catalog << " " << c.pages;
  }
}

TEST(PdfReader, DeepPageTree) {
  // Nodes nested far deeper than any recursion could go.
  const int depth = 50000;
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 10 0 R >>");
  for (int i = 0; i < depth; ++i)
    b.Object(10 + i, "<< /Type /Pages /Kids [" + std::to_string(11 + i) + " 0 R] >>");
  b.Object(10 + depth, "<< /Type /Page /Contents 2 0 R >>");
  b.Object(2, StreamObject("(bottom) Tj"));
  b.Section("/Size " + std::to_string(11 + depth) + " /Root 1 0 R");
  const Extracted e = Extract(b.Bytes());
  EXPECT_TRUE(e.complete) << e.failure;
  EXPECT_EQ(e.text, "bottom ");
}

TEST(PdfReader, ReadingIsBounded) {
  // 300 pages that each name one array of 300 streams: a small file that asks for
  // 90,000 streams to be read.
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids, streams;
  for (int i = 0; i < 300; ++i) {
    kids += std::to_string(10 + i) + " 0 R ";
    streams += "6 0 R ";
  }
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] >>");
  b.Object(5, "[" + streams + "]");
  b.Object(6, StreamObject("(x) Tj"));
  for (int i = 0; i < 300; ++i) b.Object(10 + i, "<< /Type /Page /Contents 5 0 R >>");
  b.Section("/Size 310 /Root 1 0 R");
  const Extracted e = Extract(b.Bytes(), 1 << 20);
  EXPECT_EQ(e.failure, "reading limit of the document reached");
  EXPECT_GT(e.text.size(), 1000u);
  EXPECT_LT(e.text.size(), 300u * 300 * 2);
  EXPECT_EQ(e.text.find_first_not_of("x "), std::string::npos);
  // The same document within the limit.
  EXPECT_TRUE(Extract(b.Bytes(), 100 << 20).complete);
}

TEST(PdfReader, EncryptedDocumentsGiveNoText) {
  const Extracted e = Extract(SimplePdf({"(secret) Tj"}, "/Encrypt << /Filter /Standard >>"));
  EXPECT_EQ(e.failure, "no encryption supported");
  EXPECT_EQ(e.text, "");
}

TEST(PdfReader, IncrementalUpdateReplacesAPage) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] >>");
  b.Object(3, "<< /Type /Page /Contents 4 0 R >>");
  b.Object(4, StreamObject("(old) Tj"));
  b.Section("/Size 5 /Root 1 0 R");
  b.Object(4, StreamObject("(new) Tj"));
  b.Section("/Size 5 /Root 1 0 R");
  const Extracted e = Extract(b.Bytes());
  EXPECT_TRUE(e.complete) << e.failure;
  EXPECT_EQ(e.text, "new ");
}

TEST(PdfReader, FilterCharacters) {
  // Control bytes reach the word reader as '?', a zero byte as 0; after the text
  // comes 0 for good.
  const std::string pdf = SimplePdf({std::string("(a\nb\x01" "c\\000d\xE9) Tj")});
  zp::MemoryByteSource in(pdf.data(), pdf.size());
  zp::TextBuffer text;
  std::vector<int> got;
  for (int i = 0; i < 12; ++i) got.push_back(zp::NextPdfChar(text, in));
  EXPECT_EQ(got, (std::vector<int>{'a', '?', 'b', '?', 'c', 0, 'd', 0xE9, ' ', 0, 0, 0}));

  // A document without text is read again at every request, and gives 0.
  const std::string empty = SimplePdf({"0 0 m 10 10 l S"});
  zp::MemoryByteSource in2(empty.data(), empty.size());
  zp::TextBuffer none;
  EXPECT_EQ(zp::NextPdfChar(none, in2), 0);
  EXPECT_EQ(zp::NextPdfChar(none, in2), 0);
  EXPECT_TRUE(none.Empty());
}

TEST(PdfReader, ExtractionStartsWithAnEmptyBuffer) {
  zp::TextBuffer text;
  text.Append("left over");
  const std::string pdf = SimplePdf({"(fresh) Tj"});
  EXPECT_TRUE(zp::ExtractPdfText(text, pdf.data(), pdf.size()));
  EXPECT_EQ(text.Bytes(), "fresh ");
  const std::string broken = "%PDF-1.4\nnothing";
  EXPECT_FALSE(zp::ExtractPdfText(text, broken.data(), broken.size()));
  EXPECT_TRUE(text.Empty());
}

namespace {

// Counts the bytes a reader takes, over a document in memory.
class CountingSource : public zendex::pdf::MemoryByteSource {
 public:
  using MemoryByteSource::MemoryByteSource;
  bool GetByte(unsigned char& b) override {
    ++reads;
    return MemoryByteSource::GetByte(b);
  }
  long reads = 0;
};

TEST(PdfNextChar, ADocumentWithoutTextIsReadOnce) {
  const std::string notPdf = "%PDF-1.4\nnot a document that holds any text\n";
  CountingSource source(notPdf.data(), notPdf.size());
  zendex::pdf::TextBuffer text;
  EXPECT_EQ(zendex::pdf::NextPdfChar(text, source), 0);
  const long afterFirst = source.reads;
  EXPECT_GT(afterFirst, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(zendex::pdf::NextPdfChar(text, source), 0);
  EXPECT_EQ(source.reads, afterFirst);
}

}  // namespace
