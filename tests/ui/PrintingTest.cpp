// Printer DCs printing to PDF: pages, drawing in device pixels, and the order rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gdi/Printing.h"
#include "platform/text/Codec.h"

namespace {

std::string PrintingRoot() { return std::getenv("KELMIR_ROOT"); }

// Tells whether the file can be opened for reading, which serves here as a test of existence.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// The text of a PDF file through pdftotext ("" when the tool is missing).
std::string PdfText(const std::string& path) {
  // The lone dash sends the text to standard output, where the pipe picks it up. If the tool is
  // missing, the shell's message goes to /dev/null and the loop below meets the end at once,
  // leaving the text empty.
  FILE* pipe = popen(("pdftotext -layout '" + path + "' - 2>/dev/null").c_str(), "r");
  if (!pipe) return "";
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  pclose(pipe);
  return text;
}

// Counts pages through pdfinfo. The result is -1 when the pipe cannot be opened or no "Pages:"
// line turns up, because sscanf leaves the variable alone on lines that do not match.
int PdfPages(const std::string& path) {
  FILE* pipe = popen(("pdfinfo '" + path + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return -1;
  char line[512];
  int pages = -1;
  while (fgets(line, sizeof line, pipe)) std::sscanf(line, "Pages: %d", &pages);
  pclose(pipe);
  return pages;
}

// Runs a complete two-page job in the required order: StartDocW, then StartPage and EndPage for
// each page, then EndDoc.
TEST(Printing, AJobWithAnOutputFileIsAPdfWithItsPagesAndText) {
  const std::string out = PrintingRoot() + "/printed.pdf";
  const std::u16string out16 = kel::Utf8ToUtf16(out);
  HDC dc = CreateDCW(u"WINSPOOL", u"Any Printer", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  // At 300 pixels per inch the rectangle drawn below, 800 by 300 pixels, comes out about 2.7
  // inches wide and 1 inch high.
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
  EXPECT_GT(GetDeviceCaps(dc, HORZRES), 1000);
  // The sheet is wider than its printable area and the area starts at a positive offset, so the
  // device reports unprintable edges.
  EXPECT_GT(GetDeviceCaps(dc, PHYSICALWIDTH), GetDeviceCaps(dc, HORZRES));
  EXPECT_GT(GetDeviceCaps(dc, PHYSICALOFFSETX), 0);
  DOCINFOW doc{sizeof(DOCINFOW), u"Mind map", out16.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &doc), 0);
  for (const char16_t* text : {u"First page", u"Second page"}) {
    ASSERT_GT(StartPage(dc), 0);
    Rectangle(dc, 100, 100, 900, 400);
    TextOutW(dc, 150, 200, text, static_cast<int>(std::char_traits<char16_t>::length(text)));
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  std::ifstream file(out, std::ios::binary);
  // Filled with four null characters first, so a missing or shorter file leaves a value that
  // cannot equal the signature.
  std::string head(4, '\0');
  file.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
  // Only the page count and text checks need the external tools. The checks above have already run
  // when the test is skipped here.
  if (std::system("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null") != 0)
    GTEST_SKIP() << "poppler-utils missing";
  EXPECT_EQ(PdfPages(out), 2);
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("First page"), std::string::npos) << text;
  EXPECT_NE(text.find("Second page"), std::string::npos) << text;
  EXPECT_LT(text.find("First page"), text.find("Second page"));
}

// Walks through the states of a printer DC: no job, job open, page open. Each refused call must
// also leave the state alone, which the next valid call proves by succeeding.
TEST(Printing, CallsOutOfOrderFailAndAnAbortedJobLeavesNoFile) {
  const std::string out = PrintingRoot() + "/aborted.pdf";
  const std::u16string out16 = kel::Utf8ToUtf16(out);
  HDC dc = CreateDCW(nullptr, u"Any Printer", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(StartPage(dc), SP_ERROR);  // no job
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  DOCINFOW doc{sizeof(DOCINFOW), u"Draft", out16.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &doc), 0);
  // The refused second start does not disturb the running job, since StartPage still succeeds
  // below.
  EXPECT_EQ(StartDocW(dc, &doc), SP_ERROR);  // one job at a time
  EXPECT_EQ(EndPage(dc), SP_ERROR);          // no page open
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  TextOutW(dc, 10, 10, u"x", 1);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);  // the page is still open
  // Aborting is allowed with a page open, unlike EndDoc just above, and it takes the output file
  // away with the job.
  ASSERT_GT(AbortDoc(dc), 0);
  EXPECT_FALSE(Exists(out));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(CreateDCW(nullptr, u"", nullptr, nullptr), nullptr);
}

TEST(Printing, ADcDeletedWhileItsJobRunsLeavesNoHalfFile) {
  const std::string out = PrintingRoot() + "/unfinished.pdf";
  const std::u16string out16 = kel::Utf8ToUtf16(out);
  HDC dc = CreateDCW(nullptr, u"Any Printer", nullptr, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Draft", out16.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &doc), 0);
  ASSERT_GT(StartPage(dc), 0);
  // Deleting the DC still succeeds in the middle of a page and discards the job, as there was
  // neither an EndDoc nor an AbortDoc.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(Exists(out));
}

TEST(Printing, AFilePrinterIsTheDefaultItsSettingsTurnThePageAndItsJobsGoToItsFile) {
  const std::string out = PrintingRoot() + "/file-printer.pdf";
  // Registers a printer whose jobs go to the given file. The registration reaches beyond this
  // test, so it is undone at the end.
  kel::gdi::AddFilePrinter(u"Desk PDF", kel::Utf8ToUtf16(out), true);
  DWORD size = 0;
  EXPECT_FALSE(GetDefaultPrinterW(nullptr, &size));  // asks for the size
  // The size counts characters with the terminator: "Desk PDF" has 8, plus 1. The same variable
  // then passes the buffer's capacity to the second call.
  ASSERT_EQ(size, 9u);
  char16_t name[9];
  ASSERT_TRUE(GetDefaultPrinterW(name, &size));
  EXPECT_EQ(std::u16string(name), u"Desk PDF");

  HANDLE printer = nullptr;
  EXPECT_EQ(kel::gdi::PrinterNameOf(nullptr), u"");
  std::u16string unknown = u"No Such Printer";
  EXPECT_FALSE(OpenPrinterW(unknown.data(), &printer, nullptr));
  EXPECT_EQ(printer, nullptr);
  ASSERT_TRUE(OpenPrinterW(name, &printer, nullptr));
  // Without an output buffer the call returns the number of bytes the settings need.
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, 0), static_cast<LONG>(sizeof(DEVMODEW)));
  DEVMODEW settings{};
  // With DM_OUT_BUFFER the printer's current settings are written to the structure, and the result
  // 1 is IDOK.
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, &settings, nullptr, DM_OUT_BUFFER), 1);
  EXPECT_EQ(std::u16string(settings.dmDeviceName), u"Desk PDF");
  EXPECT_EQ(kel::gdi::PrinterNameOf(printer), u"Desk PDF");
  EXPECT_EQ(settings.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_TRUE(settings.dmFields & DM_ORIENTATION);

  // The same structure serves both DCs, with only the orientation changed in between. Both are
  // measured after the change, so the portrait DC must have kept the settings it was created with.
  HDC portrait = CreateDCW(nullptr, name, nullptr, &settings);
  settings.dmOrientation = DMORIENT_LANDSCAPE;
  HDC landscape = CreateDCW(nullptr, name, nullptr, &settings);
  EXPECT_LT(GetDeviceCaps(portrait, HORZRES), GetDeviceCaps(portrait, VERTRES));
  EXPECT_GT(GetDeviceCaps(landscape, HORZRES), GetDeviceCaps(landscape, VERTRES));
  // No output file named: the job goes to the printer's file.
  DOCINFOW doc{sizeof(DOCINFOW), u"Sideways", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(landscape, &doc), 0);
  ASSERT_GT(StartPage(landscape), 0);
  TextOutW(landscape, 100, 100, u"Wide", 4);
  ASSERT_GT(EndPage(landscape), 0);
  ASSERT_GT(EndDoc(landscape), 0);
  EXPECT_TRUE(Exists(out));
  DeleteDC(portrait);
  DeleteDC(landscape);
  EXPECT_TRUE(ClosePrinter(printer));
  EXPECT_FALSE(ClosePrinter(printer));  // once only
  kel::gdi::RemoveFilePrinters();
  // The name opened before, so this failure shows that the removal took the printer out.
  EXPECT_FALSE(OpenPrinterW(name, &printer, nullptr));
}

}  // namespace
