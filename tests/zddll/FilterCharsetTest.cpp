// Character sets of text and HTML files: a byte-order mark, a declared charset or
// valid UTF-8 decide how a file is read; the words come out as the same text
// written in Windows-1252 gives them.
#include <gtest/gtest.h>

#include "Zendex/zddll/filters/Charsets.h"
#include "platform/text/Codec.h"
#include "platform/text/TextEncoding.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/FilterTestUtil.h"
#include "tests/zddll/ZdTestSupport.h"

namespace {

// German, French and Spanish letters, the euro sign and a dash (all in Windows-1252)
// and a letter the code page lacks.
const std::string kText = "Gr\u00FC\u00DFe aus K\u00F6ln, Stra\u00DFe \u2013 5 \u20AC; l'h\u00F4tel, a\u00F1o \u03A9";

std::string Ansi(const std::string& utf8) { return kel::Utf16ToAnsi(kel::Utf8ToUtf16(utf8)); }

std::string Utf16(const std::string& utf8, bool le) {
  std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t u : kel::Utf8ToUtf16(utf8)) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += le ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

std::string Page(const std::string& head, const std::string& body) {
  return "<html><head>" + head + "<title>Greetings</title></head><body><p>" + body + "</p></body></html>";
}

struct CharsetCase {
  const char* name;
  int type;
  std::string bytes;     // the file
  std::string expected;  // the same document in Windows-1252, read as it is
};

}  // namespace

TEST(FilterCharsets, FilesInAnyCharsetGiveTheWordsOfTheirWindows1252Text) {
  const std::string ansiPage = Ansi(Page("", kText));
  const std::string longPrefix(65535, 'x');  // a sequence split between two reads
  const CharsetCase cases[] = {
      {"text, UTF-8", DOCTYPE_TEXT, kText, Ansi(kText)},
      {"text, UTF-8 with a mark", DOCTYPE_TEXT, "\xEF\xBB\xBF" + kText, Ansi(kText)},
      {"text, UTF-16LE with a mark", DOCTYPE_TEXT, Utf16(kText, true), Ansi(kText)},
      {"text, UTF-16BE with a mark", DOCTYPE_TEXT, Utf16(kText, false), Ansi(kText)},
      {"text, Windows-1252", DOCTYPE_TEXT, Ansi(kText), Ansi(kText)},
      {"text, UTF-8 after 64 KiB of ASCII", DOCTYPE_TEXT, longPrefix + kText, longPrefix + Ansi(kText)},
      // one byte that is not UTF-8 makes the whole file Windows-1252: read as before
      {"text, UTF-8 and a stray byte", DOCTYPE_TEXT, kText + " \xE9t\xE9", kText + " \xE9t\xE9"},
      {"text, ASCII", DOCTYPE_TEXT, "plain words", "plain words"},
      {"HTML, UTF-8 undeclared", DOCTYPE_HTML, Page("", kText), ansiPage},
      {"HTML, UTF-8 with a mark", DOCTYPE_HTML, "\xEF\xBB\xBF" + Page("", kText), ansiPage},
      {"HTML, UTF-16LE with a mark", DOCTYPE_HTML, Utf16(Page("", kText), true), ansiPage},
      {"HTML, meta charset", DOCTYPE_HTML, Page("<meta charset=\"utf-8\">", kText), ansiPage},
      {"HTML, http-equiv", DOCTYPE_HTML,
       Page("<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=UTF-8'>", kText), ansiPage},
      {"XML declaration", DOCTYPE_HTML, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Page("", kText),
       "<?xml version=\"1.0\"?>" + ansiPage},
      {"HTML, declared Windows-1252", DOCTYPE_HTML, Page("<meta charset=windows-1252>", Ansi(kText)), ansiPage},
      // declared Latin-9: the euro sign is A4 there
      {"HTML, declared ISO-8859-15", DOCTYPE_HTML,
       Page("<meta charset=\"iso-8859-15\">", "Gr\xFC\xDF" "e \xA4"), Ansi(Page("", "Gr\u00FC\u00DFe \u20AC"))},
      // an unknown name is no declaration
      {"HTML, unknown charset", DOCTYPE_HTML, Page("<meta charset=\"x-nonsense\">", kText), ansiPage},
  };
  for (const CharsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = zdtest::FilterText(c.type, c.bytes);
    const std::string want = zdtest::FilterText(c.type == DOCTYPE_HTML ? DOCTYPE_HTMLSTRING : DOCTYPE_TEXTSTRING, c.expected);
    EXPECT_EQ(zdtest::Describe(zdtest::MarkupWords(got)), zdtest::Describe(zdtest::MarkupWords(want)));
    if (c.type == DOCTYPE_TEXT) { EXPECT_EQ(got, want); }
  }
}

TEST(FilterCharsets, DeclaredCharsetsOfMarkup) {
  const struct {
    const char* head;
    const char* charset;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a/>", "iso-8859-2"},
      {"<?xml version='1.0' encoding='utf-8' ?>", "utf-8"},
      {"<html><meta charset=UTF-8>", "utf-8"},
      {"<meta name=x><meta charset = \"koi8-r\" />", "koi8-r"},
      {"<meta http-equiv=\"content-type\" content=\"text/html;charset=windows-1251\">", "windows-1251"},
      {"<p>charset=utf-8 in the text</p>", ""},
      {"<meta name=\"description\" content=\"about\">", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DeclaredMarkupCharset(c.head), c.charset) << c.head;
}

TEST(FilterCharsets, Utf8IsCheckedByTheRulesOfTheDecoder) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"\xC3\xBC", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x93\x9D", true},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xC3", false},              // cut off
      {"\xFC", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kel::IsValidUtf8(c.bytes), c.valid) << zdtest::Hex(c.bytes);
    // the same split into single bytes
    kel::Utf8Check check;
    for (char b : c.bytes) check.Feed(std::string(1, b));
    EXPECT_EQ(check.Valid(), c.valid) << zdtest::Hex(c.bytes);
  }
}

TEST(FilterCharsets, UnicodeWordsInTextFilesAreFound) {
  using namespace zdtest;
  const std::string folder = NewIndexFolder();
  kel::test::WriteFile(folder + "gruss.txt", "\xEF\xBB\xBF" + kText);
  kel::test::WriteFile(folder + "page.html", Page("<meta charset=utf-8>", "Se\u00F1or Mu\u00F1oz"));
  kel::test::WriteFile(folder + "zdd_type.cfg", "TEXT: txt\r\nHTML: html");
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    index.Index(SEARCHTYPE_BOTH, u"txt", W(folder + "gruss.txt").c_str());
    index.Index(SEARCHTYPE_BOTH, u"html", W(folder + "page.html").c_str());
  }
  EXPECT_EQ(Search(folder, "gr\xFC\xDF" "e", SEARCHTYPE_EXACT), (std::vector<Hit>{{"txt", 100}}));
  EXPECT_EQ(Search(folder, "K\xF6ln", SEARCHTYPE_EXACT), (std::vector<Hit>{{"txt", 100}}));
  EXPECT_EQ(Search(folder, "mu\xF1oz", SEARCHTYPE_EXACT), (std::vector<Hit>{{"html", 100}}));
}
