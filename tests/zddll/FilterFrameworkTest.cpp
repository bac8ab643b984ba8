// The filter framework: the type map, type detection, filter selection and the
// exported ZendexFilter.
#include <gtest/gtest.h>

#include "Zendex/zddll/ZendexFilter.h"
#include "Zendex/zddll/filters/Filters.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/FilterTestUtil.h"

namespace {

// A line's first word such as "WORD:" opens a section that runs on over later lines until the next
// known one. Words before any section are dropped, so "early" has no type. A ";" starts no
// comment: the word with the ";" is not stored, but "comment" and "DOC" after it still go to WORD.
// An unknown name like "bogus:" is an ordinary extension of the open TEXT section, and "RTF:rtf"
// without a blank is one word under SKIP.
TEST(DocTypeConfig, TokensSectionsAndComments) {
  std::string dir = kel::test::NewTempDir("cfg");
  kel::test::WriteFile(dir + "/zdd_type.cfg",
                       "early TEXT: txt\nWORD: doc dot ; comment\n;whole\tDOC\nHTML: htm\thtml\r\nTEXT: htm\nbogus: x\n"
                       "SKIP: exe\nRTF:rtf\n");
  DocTypeMap map;
  LoadDocTypeConfig(dir, map);
  const struct {
    const char* ext;
    DOCTYPE type;
  } cases[] = {{"early", DOCTYPE_NONE}, {"txt", DOCTYPE_TEXT},  {"doc", DOCTYPE_WORD},  {"dot", DOCTYPE_WORD},
               {"comment", DOCTYPE_WORD}, {";", DOCTYPE_NONE}, {"DOC", DOCTYPE_WORD},  {"html", DOCTYPE_HTML},
               {"htm", DOCTYPE_TEXT},     {"bogus:", DOCTYPE_TEXT}, {"x", DOCTYPE_TEXT}, {"exe", DOCTYPE_SKIP},
               {"RTF:rtf", DOCTYPE_SKIP}, {"rtf", DOCTYPE_NONE}, {"pdf", DOCTYPE_NONE}};
  // The later entry wins for "htm": first listed under HTML, then under TEXT, it ends as TEXT.
  for (const auto& c : cases) EXPECT_EQ(map.Lookup(c.ext), c.type) << c.ext;
  // Lookups by file name use the lower-cased extension: only lower-case keys are found.
  EXPECT_EQ(map.LookupFileName("REPORT.DOC"), DOCTYPE_WORD);
  EXPECT_EQ(map.LookupFileName("a.Dot"), DOCTYPE_WORD);
}

// Each load adds to the map instead of starting it anew: "txt" moves to HTML because the second
// folder names it, while "log" stays TEXT because only the first does.
TEST(DocTypeConfig, LaterFolderReplacesAndMissingFileIsEmpty) {
  std::string a = kel::test::NewTempDir("cfg"), b = kel::test::NewTempDir("cfg");
  kel::test::WriteFile(a + "/zdd_type.cfg", "TEXT: txt log");
  kel::test::WriteFile(b + "/zdd_type.cfg", "HTML: txt");
  DocTypeMap map;
  LoadDocTypeConfig(a, map);
  // The folder may end in a slash, a backslash or neither; repeating the load with the same file
  // must change nothing.
  LoadDocTypeConfig(b + "/", map);
  LoadDocTypeConfig(b + "\\", map);
  // A folder without the file leaves earlier entries as they are, and an empty map stays empty.
  LoadDocTypeConfig("/nonexistent", map);
  EXPECT_EQ(map.Lookup("txt"), DOCTYPE_HTML);
  EXPECT_EQ(map.Lookup("log"), DOCTYPE_TEXT);
  DocTypeMap empty;
  LoadDocTypeConfig("/nonexistent", empty);
  EXPECT_TRUE(empty.Empty());
}

// The extension is asked first and the contents only when the map does not know it: "a.TXT" holds
// RTF but is TEXT, while "b.dat" is recognised by its first bytes. Empty or plain contents give
// UNKNOWN.
TEST(DocType, ExtensionThenContents) {
  DocTypeMap map;
  map.Set("txt", DOCTYPE_TEXT);
  std::string dir = kel::test::NewTempDir("dt");
  const struct {
    const char* name;
    const char* bytes;
    DOCTYPE type;
  } cases[] = {{"a.TXT", "{\\rtf1}", DOCTYPE_TEXT},  {"b.dat", "{\\rtf1 x}", DOCTYPE_RTF},
               {"c", "%PDF-1.4", DOCTYPE_PDF},       {"d.x", "ID3\x03", DOCTYPE_MP3},
               {"e.x", "plain", DOCTYPE_UNKNOWN},     {"f.x", "", DOCTYPE_UNKNOWN},
               {"g.dir/readme", "x", DOCTYPE_UNKNOWN}};
  for (const auto& c : cases) {
    std::string path = dir + "/" + c.name;
    // The dot in "g.dir/readme" belongs to the folder, so the file has no extension; the folder
    // has to exist before the file is written.
    if (std::string(c.name).find('/') != std::string::npos) kel::MakeDirs(path.substr(0, path.rfind('/')));
    kel::test::WriteFile(path, c.bytes);
    EXPECT_EQ(GetDocType(path, map), c.type) << c.name;
  }
  EXPECT_EQ(Filters::GetTypeFromFileContents("/nonexistent"), DOCTYPE_UNKNOWN);
  EXPECT_EQ(FileExtension("/a.b/c"), "");
  // Only the part after the last dot counts, in lower case.
  EXPECT_EQ(FileExtension("x.TaR.Gz"), "gz");
}

// The factory gives a filter for numbers outside the known types too (99, -5), so a caller gets
// the dummy and not null. The string types share the filter names of their file types.
TEST(Filters, FactoryNames) {
  const struct {
    int type;
    const char* name;
  } cases[] = {{DOCTYPE_NONE, "DUMMY"}, {DOCTYPE_UNKNOWN, "DUMMY"}, {DOCTYPE_TEXT, "TEXT"},   {DOCTYPE_HTML, "HTML"},
               {DOCTYPE_RTF, "RTF"},    {DOCTYPE_MP3, "MP3"},       {DOCTYPE_TEXTSTRING, "TEXT"}, {DOCTYPE_HTMLSTRING, "HTML"},
               {DOCTYPE_MHT, "MHT"},    {DOCTYPE_ZIP, "ZIP"},       {DOCTYPE_SKIP, "DUMMY"},   {99, "DUMMY"},
               {-5, "DUMMY"},           {DOCTYPE_OFFICEXML, "OFFICEXML"},
               {DOCTYPE_OPENDOC, "OPENDOC"}};
  for (const auto& c : cases) {
    auto f = Filters::GetFilter(c.type);
    ASSERT_TRUE(f) << c.type;
    EXPECT_STREQ(f->GetName(), c.name) << c.type;
  }
}

// The three office types behave alike when the file is not what its name says: contents of a known
// kind choose another filter, and unknown contents still open but read as empty text.
TEST(Filters, OfficeFilesTheirReaderRefusesFallBackOnContents) {
  std::string plain = zdtest::WriteTemp("x.doc", "not a compound file");
  std::string rtf = zdtest::WriteTemp("y.doc", "{\\rtf1 Saved as rich text}");
  for (int type : {DOCTYPE_WORD, DOCTYPE_EXCEL, DOCTYPE_PPT}) {
    ASSERT_TRUE(Filters::GetFilter(type)) << type;
    auto f = OpenFilter(type, plain, nullptr);
    ASSERT_TRUE(f) << type;
    EXPECT_EQ(ReadAllChars(*f), "") << type;
    f = OpenFilter(type, rtf, nullptr);
    ASSERT_TRUE(f) << type;
    EXPECT_STREQ(f->GetName(), "RTF") << type;
    EXPECT_EQ(ReadAllChars(*f), "Saved as rich text") << type;
  }
  // A PDF without a readable document opens and gives no text.
  auto pdf = OpenFilter(DOCTYPE_PDF, zdtest::WriteTemp("z.pdf", "%PDF-1.4"), nullptr);
  ASSERT_TRUE(pdf);
  EXPECT_STREQ(pdf->GetName(), "PDF");
  EXPECT_EQ(ReadAllChars(*pdf), "");
}

// The ZIP filter refuses the file, then the "{\rtf1" at its start selects RTF.
TEST(Filters, OpenFilterFallsBackOnContents) {
  // An ".mp3" that cannot be opened as MP3 is not possible; a ZIP that is really RTF is.
  std::string path = zdtest::WriteTemp("a.zip", "{\\rtf1 Fallback words}");
  auto f = OpenFilter(DOCTYPE_ZIP, path, nullptr);
  ASSERT_TRUE(f);
  EXPECT_STREQ(f->GetName(), "RTF");
  EXPECT_EQ(ReadAllChars(*f), "Fallback words");
  // The fallback does not cover a missing file: the result is null, which callers have to check.
  EXPECT_FALSE(OpenFilter(DOCTYPE_TEXT, "/nonexistent/x.txt", nullptr));
}

// SKIP comes from the extension, so the readable words in the file are not looked at; the first
// GetChar already returns 0, the end of the text.
TEST(Filters, SkippedExtensionOpensAndYieldsNothing) {
  DocTypeMap map;
  map.Set("exe", DOCTYPE_SKIP);
  auto f = OpenFilterForFile(zdtest::WriteTemp("p.exe", "MZ text words"), map);
  ASSERT_TRUE(f);
  EXPECT_STREQ(f->GetName(), "DUMMY");
  EXPECT_EQ(f->GetChar(), 0);
  EXPECT_FALSE(OpenFilterForFile("/nonexistent/p.exe", map)) << "a skipped file must exist";
}

// The temporary file is written and finished before the text filter opens it by path. The path is
// copied first because the TempFile is moved away below.
TEST(TempFileFilter, ReleaseDeletesTheFile) {
  auto temp = std::make_unique<TempFile>();
  ASSERT_TRUE(temp->Create());
  temp->Write("abc", 3);
  ASSERT_TRUE(temp->Finish());
  std::string path = temp->Path();
  auto filter = OpenFilter(DOCTYPE_TEXT, path, nullptr);
  ASSERT_TRUE(filter);
  {
    // The wrapper takes over both objects and passes characters through from the inner filter.
    // Leaving this block ends its life, and with it the file's.
    TempFileFilter tff(std::move(temp), std::move(filter));
    EXPECT_EQ(tff.GetChar(), 'a');
  }
  // Opening must fail now; the close below only serves the case where the test has already failed.
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);
}

std::u16string U16(const std::string& s) { return kel::Utf8ToUtf16(s); }

// The end is known only after a GetNextWord call that finds no more, so EndOfDocument is asked
// after each call and not before. An empty word alone is no end, since a lone separator gives one
// in mid-text. The limit of 1000 keeps a filter that never ends from hanging the test.
std::vector<std::string> Words(ZendexFilter& f) {
  std::vector<std::string> words;
  for (int i = 0; i < 1000; ++i) {
    const char16_t* w = f.GetNextWord();
    if (f.EndOfDocument()) {
      EXPECT_EQ(std::u16string(w), u"");
      break;
    }
    words.push_back(kel::Utf16ToUtf8(w));
  }
  return words;
}

TEST(ZendexFilter, WordsOfAFile) {
  std::string cfg = kel::test::NewTempDir("cfg");
  kel::test::WriteFile(cfg + "/zdd_type.cfg", "HTML: htm\n");
  std::string dir = kel::test::NewTempDir("doc Ü");
  // The literal is split because a hex escape takes every hex digit that follows, and "e" is one.
  // Folder and file name both hold letters outside ASCII, so the path must survive the way from
  // UTF-16.
  std::string path = dir + "/Gr\xC3\xBC\xC3\x9F" "e.htm";
  kel::test::WriteFile(path, "<p>Hello <b>M&uuml;ller</b>, see: (page 3) a&lt;b x < y</p>");
  ZendexFilter f(U16(cfg).c_str(), U16(path).c_str());
  std::vector<std::string> expected = {"<par/>", "Hello", "M\xC3\xBCller", "see", "page", "3",
                                       "a<b",    "x",     "",              "y",   "<par/>"};
  // A lone '<' is a word of its own, which the trimming of separators empties.
  EXPECT_EQ(Words(f), expected);
  // The end is lasting: a further call gives the empty word again.
  EXPECT_TRUE(f.EndOfDocument());
  EXPECT_EQ(std::u16string(f.GetNextWord()), u"");
}

// A null path counts as an empty one. Before the first read even these filters report no end, so a
// loop must read first and ask afterwards.
TEST(ZendexFilter, EmptyPathAndMissingFileEndAtOnce) {
  for (const char16_t* path : {u"", static_cast<const char16_t*>(nullptr), u"/nonexistent/x.txt"}) {
    ZendexFilter f(u"/nonexistent", path);
    EXPECT_FALSE(f.EndOfDocument());
    EXPECT_EQ(std::u16string(f.GetNextWord()), u"");
    EXPECT_TRUE(f.EndOfDocument());
  }
}

// Neither a type file nor a known extension is there, so only the "{\rtf1" at the start can select
// the filter.
TEST(ZendexFilter, ContentsDecideWithoutConfiguration) {
  std::string path = zdtest::WriteTemp("letter.unknown", "{\\rtf1 Rich words}");
  ZendexFilter f(u"/nonexistent", U16(path).c_str());
  EXPECT_EQ(Words(f), (std::vector<std::string>{"Rich", "words"}));
}

// A copy does not get a reading position of its own: "one" read through a makes b continue with
// "two".
TEST(ZendexFilter, CopiesShareTheirState) {
  std::string path = zdtest::WriteTemp("a.unknown", "{\\rtf1 one two three}");
  ZendexFilter a(u"", U16(path).c_str());
  ZendexFilter b(a);
  EXPECT_EQ(kel::Utf16ToUtf8(a.GetNextWord()), "one");
  EXPECT_EQ(kel::Utf16ToUtf8(b.GetNextWord()), "two");
  ZendexFilter c(u"", u"");
  // Assignment drops the state c was built with and joins that of a; when c then reads past
  // "three", a is at the end as well.
  c = a;
  EXPECT_EQ(kel::Utf16ToUtf8(c.GetNextWord()), "three");
  c.GetNextWord();
  EXPECT_TRUE(a.EndOfDocument());
}

}  // namespace
