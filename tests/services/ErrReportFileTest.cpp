// The error-report file, read back with an independent reader (python3-olefile).
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "kelmirshare/foundation/File.h"
#include "kelmirshare/services/ErrReportFile.h"
#include "platform/text/Codec.h"
#include "tests/services/ServicesTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::HexOfBytes;

using QelCompoundFile::CQelCompoundFileCreate;
using QelCompoundFile::CQelErrorReportFileCreate;

// The streams of the file as olefile reads them (name -> hex of the bytes); false
// when olefile cannot run here.
bool ReadStreams(const std::string& path, std::map<std::string, std::string>& streams, std::string& why) {
  // Without the interpreter the callers skip their test and show this reason, so a machine lacking
  // the tool does not count as a failure.
  if (access("/usr/bin/python3", X_OK) != 0) {
    why = "no /usr/bin/python3";
    return false;
  }
  std::string out;
  const int rc = kel::test::RunCommand(
      kel::test::SystemPython() + " '" + kel::test::FixturesFolder("services") + "/olestreams.py' '" + path + "' 2>&1", &out);
  // Exit code 3 is the helper script's sign that the module is missing. Any other nonzero code
  // fails the test at the check below, with the script's output, which includes its error stream.
  if (rc == 3) {
    why = "python3-olefile is not installed";
    return false;
  }
  EXPECT_EQ(rc, 0) << out;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // A line holds the name, a tab and the hex text. An empty stream ends at the tab and is stored
    // with an empty value; a line without a tab is passed over.
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) streams[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return true;
}

// Gives the expected hex of a text with the low byte of each unit first: "1" becomes 3100.
std::string Utf16Hex(const char16_t* text) { return HexOfBytes(kel::Utf16ToLeBytes(text)); }

TEST(ErrReportFile, StreamsAndDescriptionReadBackWithAnIndependentReader) {
  const std::string dir = kel::test::NewTempDir("report");
  std::string file257;
  // The product wraps to one byte, so 37 * 7 = 259 is stored as 3. As 7 is odd, the first 256
  // bytes take every value once, zero included, which would show up any handling of the content as
  // text.
  for (int i = 0; i < 257; ++i) file257 += static_cast<char>(i * 7);
  kel::test::WriteFile(dir + "/app.log", file257);
  kel::test::WriteFile(dir + "/shot.jpg", std::string("\xff\xd8\xff\xe0", 4));
  const std::string path = dir + "/r.QelErrReport";
  {
    // The block ends the report's life before the file is read, as the destructor finishes it.
    // Reading inside the block would meet an unfinished file.
    CQelCompoundFileCreate report(CString::FromUtf8(path), CString(u"QelErrReport"));
    ASSERT_TRUE(report.IsOpened());
    // Levels nest only in the description. The streams themselves lie flat, so AppLog is found
    // below without "Logs" in its name.
    report.OpenDesrcLevel(u"Logs");
    report.AddFile(u"AppLog", CString::FromUtf8(dir + "/app.log"));
    report.AddText(u"Note", CString(u"Fehler \u00e4 & <x> \u20ac \u4e2d"));
    // The source file does not exist, so neither a stream nor an entry in the description may
    // appear.
    report.AddFile(u"Missing", CString::FromUtf8(dir + "/none.log"));
    report.CloseDesrcLevel(u"Logs");
    // An empty text still makes a stream, of zero bytes, and is listed in the description.
    report.AddText(u"Empty", CString());
    report.AddJpgFile(u"Screen", CString::FromUtf8(dir + "/shot.jpg"));
    report.AddFileUni(u"Uni", CString::FromUtf8(dir + "/app.log"));
    report.AddBinaryFile(u"Bin", CString::FromUtf8(dir + "/shot.jpg"));
  }
  std::map<std::string, std::string> streams;
  std::string why;
  if (!ReadStreams(path, streams, why)) GTEST_SKIP() << why;
  EXPECT_EQ(streams["AppLog"], HexOfBytes(file257));  // 257 bytes: a full piece and one byte
  EXPECT_EQ(streams["Note"], Utf16Hex(u"Fehler \u00e4 & <x> \u20ac \u4e2d"));  // UTF-16LE, no mark, no terminator
  // The presence is counted before the value is read, since the index operator of a map adds a
  // missing name and would hide its absence.
  EXPECT_EQ(streams.count("Empty"), 1u);
  EXPECT_EQ(streams["Empty"], "");
  // Uses count for the same reason: an index here would add "Missing" and upset the total at the
  // end.
  EXPECT_EQ(streams.count("Missing"), 0u);
  EXPECT_EQ(streams["Screen"], "ffd8ffe0");
  EXPECT_EQ(streams["Bin"], "ffd8ffe0");
  EXPECT_EQ(streams["Uni"], HexOfBytes(file257));
  EXPECT_EQ(streams["QelDescr"],
            HexOfBytes("<QelErrReport><Logs><AppLog><Type>File</Type></AppLog><Note><Type>UnicodeText</Type></Note></Logs>"
                "<Empty><Type>UnicodeText</Type></Empty><Screen><Type>BmpJpg</Type></Screen>"
                "<Uni><Type>FileUni</Type></Uni><Bin><Type>Binary</Type></Bin></QelErrReport>"));
  // Six items were stored and QelDescr, the description, is the seventh.
  EXPECT_EQ(streams.size(), 7u);
}

// Caller names become element names of both the compound file and the description:
// names neither can hold are refused, and the description stays well formed.
TEST(ErrReportFile, NamesThatCannotBeStreamOrElementNamesAreRefused) {
  struct Case {
    const char16_t* name;
    bool valid;
  } cases[] = {
      {u"Log1", true},       {u"_a.b-c", true},      {u"\u00c4rger", true}, {u"", false},
      {u"1st", false},       {u"a b", false},        {u"a/b", false},       {u"a:b", false},
      {u"<x>", false},       {u"a&b", false},        {u"a!b", false},       {u"QelDescr", false},
      {u"abcdefghijklmnopqrstuvwxyz01234", true},   {u"abcdefghijklmnopqrstuvwxyz012345", false},
  };
  // A name starts with a letter or underscore, has at most 31 characters and may not be QelDescr,
  // the stream the file writes itself. The two long names have 26 + 5 = 31 and 26 + 6 = 32
  // characters.
  for (const Case& c : cases) EXPECT_EQ(QelCompoundFile::IsValidItemName(c.name), c.valid) << CString(c.name).ToUtf8();

  const std::string dir = kel::test::NewTempDir("report");
  const std::string path = dir + "/names.QelErrReport";
  {
    CQelCompoundFileCreate report(CString::FromUtf8(path), CString(u"Root"));
    report.OpenDesrcLevel(u"Outer");
    // This level is refused, so closing it later must not close "Outer" in its place. That is why
    // Ok ends up directly inside Outer.
    report.OpenDesrcLevel(u"bad level");
    report.AddText(u"a<b", CString(u"x"));
    report.AddText(u"QelDescr", CString(u"x"));
    report.AddText(u"Ok", CString(u"y"));
    report.CloseDesrcLevel(u"bad level");
    report.CloseDesrcLevel(u"Other");  // not the innermost level: ignored
    // "Outer" is left open: the file closes it.
  }
  std::map<std::string, std::string> streams;
  std::string why;
  if (!ReadStreams(path, streams, why)) GTEST_SKIP() << why;
  // Only Ok and the description remain; the refused names left no stream.
  EXPECT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams["QelDescr"], HexOfBytes("<Root><Outer><Ok><Type>UnicodeText</Type></Ok></Outer></Root>"));
}

TEST(ErrReportFile, MovedFileIsFinishedOnceByItsLastOwner) {
  const std::string dir = kel::test::NewTempDir("report");
  const std::string path = dir + "/moved.QelErrReport";
  {
    CQelCompoundFileCreate first(CString::FromUtf8(path), CString(u"R"));
    first.AddText(u"A", CString(u"1"));
    // The move hands over the open file with what was already added, so A and B end up in one
    // report. Only the new owner may finish it, or the description would be written twice.
    CQelCompoundFileCreate second(std::move(first));
    EXPECT_FALSE(first.IsOpened());  // NOLINT(bugprone-use-after-move): a moved-from report does nothing
    first.AddText(u"Lost", CString(u"2"));
    second.AddText(u"B", CString(u"3"));
  }
  std::map<std::string, std::string> streams;
  std::string why;
  if (!ReadStreams(path, streams, why)) GTEST_SKIP() << why;
  // The streams are A, B and QelDescr. "Lost" was added through the moved-from object and must not
  // appear.
  EXPECT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams["QelDescr"], HexOfBytes("<R><A><Type>UnicodeText</Type></A><B><Type>UnicodeText</Type></B></R>"));
}

TEST(ErrReportFile, ReportNameIsCorrectedAndPlacedInTheUsersFolder) {
  CQelErrorReportFileCreate report(CString(u"Crash: 12/14 \"x\""));
  EXPECT_TRUE(report.IsOpened());
  // Characters a file name cannot hold are dropped and not replaced: the colon, the slash and both
  // quotes vanish, so "12/14" becomes "1214". The extension is added to the result.
  EXPECT_EQ(report.GetFileName(), MakeMyKelmirPath(u"Crash 1214 x.QelErrReport"));
  report.AddText(u"T", CString(u"t"));
}

TEST(ErrReportFile, AFileThatCannotBeCreatedMakesEveryOperationDoNothing) {
  const std::string dir = kel::test::NewTempDir("report");
  kel::test::WriteFile(dir + "/plain", "x");
  // "plain" is a file, so no folder can exist below it and creating the report has to fail.
  CQelCompoundFileCreate report(CString::FromUtf8(dir + "/plain/sub/r.QelErrReport"), CString(u"R"));
  EXPECT_FALSE(report.IsOpened());
  // These calls check nothing themselves; they must simply return when there is no open file
  // behind the report.
  report.OpenDesrcLevel(u"L");
  report.AddText(u"T", CString(u"t"));
  report.CloseDesrcLevel(u"L");
}

}  // namespace
