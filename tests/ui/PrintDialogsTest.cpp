// The print and page-setup dialogs: PrintDlgW and PageSetupDlgW turning the caller's
// blocks into a request and the answer into new blocks, pages, copies and margins
// (through the recording service), a job printed through the returned DC to the
// chosen PDF file, the refusals, and Qt's own dialogs on the screen service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "platform/gdi/Printing.h"
#include "platform/qtui/QtUi.h"
#include "platform/text/Codec.h"
#include "platform/ui/CommonDialogs.h"
#include "tests/ui/UiTestSupport.h"
#include "platform/win/CommDlg.h"
#include "platform/win/GlobalMemory.h"

namespace {

std::string Root() { return std::getenv("KELMIR_ROOT"); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds the DEVMODEW block a caller would pass in and hands its ownership to the test, which
// frees it with GlobalFree. The name must be shorter than dmDeviceName: it is copied without its
// terminator, and the zero fill of GHND supplies the ending.
HGLOBAL DevMode(const char16_t* printer, bool landscape, short paper) {
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DEVMODEW));
  auto* dm = static_cast<DEVMODEW*>(GlobalLock(block));
  std::u16string name(printer);
  std::copy(name.begin(), name.end(), dm->dmDeviceName);
  dm->dmSize = sizeof(DEVMODEW);
  // dmFields names the members that count. Copies and collation are left out, so only orientation
  // and paper are claimed as set.
  dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE;
  dm->dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm->dmPaperSize = paper;
  GlobalUnlock(block);
  return block;
}

// Copies the whole structure while the block is locked, so the result stays usable after the block
// is unlocked or freed. The block must hold at least a full DEVMODEW.
DEVMODEW ReadDevMode(HGLOBAL block) {
  DEVMODEW dm = *static_cast<DEVMODEW*>(GlobalLock(block));
  GlobalUnlock(block);
  return dm;
}

// The strings of a DEVNAMES block as owned copies, independent of the block's lifetime.
struct Names {
  std::u16string driver, device, output;
  WORD isDefault;
};
Names ReadDevNames(HGLOBAL block) {
  const auto* dn = static_cast<const DEVNAMES*>(GlobalLock(block));
  // DEVNAMES offsets count characters from the start of the block, not bytes, so they are added to
  // a char16_t pointer. Each string is then read up to its terminator.
  const auto* chars = reinterpret_cast<const char16_t*>(dn);
  Names n{chars + dn->wDriverOffset, chars + dn->wDeviceOffset, chars + dn->wOutputOffset, dn->wDefault};
  GlobalUnlock(block);
  return n;
}

// Routes the common dialogs to the recording service, so no window opens and each test can queue
// answers and inspect requests. The member order matters: scoped takes the address of service, and
// as members are destroyed in reverse order, service outlives it.
class PrintDialogs : public ::testing::Test {
 protected:
  kel::ui::RecordingCommonDialogService service;
  kel::ui::ScopedCommonDialogService scoped{&service};
};

// Follows one accepted dialog from end to end: the queued answer, the request the service
// received, the fields and blocks written back, then a real job on the returned DC.
TEST_F(PrintDialogs, TheAnswerBecomesNewBlocksPagesAndADcThatPrintsToTheChosenFile) {
  const std::string pdf = Root() + "/printed.pdf";
  kel::ui::PrintDialogAnswer queued;
  queued.ok = true;
  // The answer differs from the caller's settings on purpose: landscape A5 with two collated
  // copies against portrait A4. A value merely left over from the input would fail the checks
  // below.
  queued.settings = {u"", true, DMPAPER_A5, 2, true};
  queued.range = kel::ui::PrintDialogRequest::kPages;
  queued.fromPage = 2;
  queued.toPage = 9;  // past the last page: the last page
  queued.outputFile = kel::Utf8ToUtf16(pdf);
  service.QueuePrint(queued);

  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.hDevMode = DevMode(u"Office", false, DMPAPER_A4);
  // PD_USEDEVMODECOPIESANDCOLLATE sends the copy count through the DEVMODEW, and PD_NOSELECTION
  // withdraws the selection choice. Since neither PD_PAGENUMS nor PD_SELECTION is set, the request
  // starts with all pages.
  pd.Flags = PD_RETURNDC | PD_USEDEVMODECOPIESANDCOLLATE | PD_NOSELECTION;
  pd.nMinPage = pd.nFromPage = 1;
  pd.nMaxPage = pd.nToPage = 5;
  ASSERT_TRUE(PrintDlgW(&pd));

  ASSERT_EQ(service.PrintRequests().size(), 1u);
  const kel::ui::PrintDialogRequest request = service.PrintRequests()[0];
  EXPECT_EQ(request.settings.printer, u"Office");
  EXPECT_FALSE(request.settings.landscape);
  EXPECT_TRUE(request.pageRange);
  EXPECT_FALSE(request.selection);
  EXPECT_EQ(request.range, kel::ui::PrintDialogRequest::kAll);
  EXPECT_EQ(request.maxPage, 5);

  // The answer shows up as flags: the kPages range sets PD_PAGENUMS and the chosen output file
  // sets PD_PRINTTOFILE, while PD_SELECTION stays clear.
  EXPECT_EQ(pd.Flags & (PD_PAGENUMS | PD_SELECTION | PD_PRINTTOFILE), static_cast<DWORD>(PD_PAGENUMS | PD_PRINTTOFILE));
  EXPECT_EQ(pd.nFromPage, 2);
  // The queued 9 is cut to nMaxPage, 5, while the start page 2 already lies within 1 to 5 and is
  // kept.
  EXPECT_EQ(pd.nToPage, 5);
  EXPECT_EQ(pd.nCopies, 1);  // the copies are in the settings
  const DEVMODEW dm = ReadDevMode(pd.hDevMode);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_A5);
  EXPECT_EQ(dm.dmCopies, 2);
  EXPECT_EQ(dm.dmCollate, DMCOLLATE_TRUE);
  // hDevNames was null on entry, so this block was made by the call. Its output string carries the
  // chosen path, and the job below takes its file from there rather than from the test's own
  // variable.
  const Names names = ReadDevNames(pd.hDevNames);
  EXPECT_EQ(names.output, kel::Utf8ToUtf16(pdf));
  EXPECT_EQ(names.device, u"PDF");

  ASSERT_NE(pd.hDC, nullptr);
  // lpszOutput points into names, which must stay alive until StartDocW has used it.
  DOCINFOW doc{sizeof(DOCINFOW), u"Map", names.output.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(pd.hDC, &doc), 0);
  ASSERT_GT(StartPage(pd.hDC), 0);
  EXPECT_GT(GetDeviceCaps(pd.hDC, HORZRES), GetDeviceCaps(pd.hDC, VERTRES));  // landscape
  TextOutW(pd.hDC, 100, 100, u"Printed", 7);
  ASSERT_GT(EndPage(pd.hDC), 0);
  ASSERT_GT(EndDoc(pd.hDC), 0);
  DeleteDC(pd.hDC);
  // rfind with position 0 can match only at the very start, so 0 means the file begins with the
  // PDF signature. A missing file reads as empty text and yields npos, which fails here.
  EXPECT_EQ(ReadAll(pdf).rfind("%PDF", 0), 0u);
  // The blocks belong to the caller once the call returns. They are freed through pd because the
  // call may have replaced the handle that was passed in.
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);
}

// No answer is queued, so the service reports a cancel. The call must then behave as if it had
// never touched the structure.
TEST_F(PrintDialogs, ACancelLeavesTheCallersBlocksAndPages) {
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  HGLOBAL mode = DevMode(u"Office", false, DMPAPER_A4);
  pd.hDevMode = mode;
  pd.Flags = PD_PAGENUMS;
  pd.nMinPage = 1;
  pd.nMaxPage = 3;
  pd.nFromPage = 2;
  pd.nToPage = 3;
  EXPECT_FALSE(PrintDlgW(&pd));
  // PrintDlgW returns FALSE for a cancel and for an error alike. An extended error of zero is what
  // tells the cancel apart.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(pd.hDevMode, mode);
  EXPECT_EQ(pd.hDevNames, nullptr);
  EXPECT_EQ(pd.Flags, static_cast<DWORD>(PD_PAGENUMS));
  EXPECT_EQ(pd.nFromPage, 2);
  // PD_PAGENUMS on entry reaches the service as the kPages range, so the dialog was really asked
  // before it was cancelled.
  EXPECT_EQ(service.PrintRequests().at(0).range, kel::ui::PrintDialogRequest::kPages);
  GlobalFree(mode);
}

TEST_F(PrintDialogs, MalformedRequestsAreRefusedWithoutADialog) {
  // A DEVNAMES block whose device name lies outside it.
  HGLOBAL badNames = GlobalAlloc(GHND, sizeof(DEVNAMES) + 4);
  // The block is only 12 bytes long, 8 for the four WORDs of DEVNAMES and 4 more, so offset 500
  // points far beyond its end.
  static_cast<DEVNAMES*>(GlobalLock(badNames))->wDeviceOffset = 500;
  GlobalUnlock(badNames);
  // 16 bytes cannot hold a DEVMODEW, so the size of the block itself gives it away.
  HGLOBAL shortMode = GlobalAlloc(GHND, 16);
  // A well-formed block, so that the row using it is refused for combining PD_RETURNDEFAULT with a
  // block and not for the block's contents.
  HGLOBAL someMode = DevMode(u"Office", false, DMPAPER_A4);
  // Each row carries a single defect and the error expected for it. Only the wrong structure size
  // gives CDERR_STRUCTSIZE; the others give CDERR_INITIALIZATION, as with a minimum page of 4
  // above a maximum of 2.
  struct Case {
    const char* name;
    DWORD size;
    DWORD flags;
    HGLOBAL mode, names;
    WORD minPage, maxPage;
    DWORD error;
  } cases[] = {
      {"short structure", sizeof(PRINTDLGW) - 8, 0, nullptr, nullptr, 1, 1, CDERR_STRUCTSIZE},
      {"default with blocks", sizeof(PRINTDLGW), PD_RETURNDEFAULT, someMode, nullptr, 1, 1, CDERR_INITIALIZATION},
      {"names outside the block", sizeof(PRINTDLGW), 0, nullptr, badNames, 1, 1, CDERR_INITIALIZATION},
      {"short settings", sizeof(PRINTDLGW), 0, shortMode, nullptr, 1, 1, CDERR_INITIALIZATION},
      {"pages upside down", sizeof(PRINTDLGW), 0, nullptr, nullptr, 4, 2, CDERR_INITIALIZATION},
  };
  for (const Case& c : cases) {
    PRINTDLGW pd{};
    pd.lStructSize = c.size;
    pd.Flags = c.flags;
    pd.hDevMode = c.mode;
    pd.hDevNames = c.names;
    pd.nMinPage = c.minPage;
    pd.nMaxPage = c.maxPage;
    EXPECT_FALSE(PrintDlgW(&pd)) << c.name;
    EXPECT_EQ(CommDlgExtendedError(), c.error) << c.name;
    // A refusal must leave the handle as it was. The blocks still belong to the test, which frees
    // them once after the loop.
    EXPECT_EQ(pd.hDevMode, c.mode) << c.name;
  }
  // Checked once for all rows: every refusal came before the service was asked.
  EXPECT_TRUE(service.PrintRequests().empty());
  GlobalFree(badNames);
  GlobalFree(shortMode);
  GlobalFree(someMode);
}

TEST_F(PrintDialogs, TheDefaultPrinterComesWithoutADialog) {
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  // PD_RETURNDEFAULT needs both handles null on entry, which the zeroed structure provides. The
  // call allocates the two blocks and the test frees them.
  pd.Flags = PD_RETURNDEFAULT;
  ASSERT_TRUE(PrintDlgW(&pd));
  ASSERT_NE(pd.hDevMode, nullptr);
  ASSERT_NE(pd.hDevNames, nullptr);
  EXPECT_EQ(ReadDevNames(pd.hDevNames).isDefault, DN_DEFAULTPRN);
  EXPECT_EQ(ReadDevMode(pd.hDevMode).dmPaperSize, DMPAPER_A4);
  EXPECT_TRUE(service.PrintRequests().empty());
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);
}

TEST_F(PrintDialogs, PageSetupMarginsAndPaperComeInTheStructuresUnits) {
  // The service works in hundredths of a millimetre whatever unit the caller picks. For inches,
  // 1000 thousandths are 25.4 mm, so 2540 is asked. On the way back 1000 becomes 393.7 and rounds
  // to 394, 2000 becomes 787.4 and rounds to 787, and the A4 width 21000 becomes 8268. The
  // millimetre row passes through unchanged.
  struct Case {
    const char* name;
    DWORD unit;
    RECT in;           // in the unit
    RECT asked;        // hundredths of a millimetre
    RECT out;          // the answer's {1000, 2000, 1000, 2000} in the unit
    POINT paper;       // A4 portrait in the unit
  } cases[] = {
      {"inches", PSD_INTHOUSANDTHSOFINCHES, {1000, 500, 1000, 500}, {2540, 1270, 2540, 1270}, {394, 787, 394, 787},
       {8268, 11693}},
      {"millimetres", PSD_INHUNDREDTHSOFMILLIMETERS, {1500, 1500, 1500, 1500}, {1500, 1500, 1500, 1500},
       {1000, 2000, 1000, 2000}, {21000, 29700}},
  };
  for (const Case& c : cases) {
    kel::ui::PageSetupAnswer answer;
    answer.ok = true;
    answer.settings = {u"Office", false, DMPAPER_A4, 1, false};
    answer.margins = {1000, 2000, 1000, 2000};
    answer.paper = {21000, 29700};
    service.QueuePageSetup(answer);
    PAGESETUPDLGW psd{};
    psd.lStructSize = sizeof psd;
    // PSD_MARGINS declares rtMargin to be input, which is what turns setMargins on in the request.
    psd.Flags = PSD_MARGINS | c.unit;
    psd.rtMargin = c.in;
    ASSERT_TRUE(PageSetupDlgW(&psd)) << c.name;
    // The service keeps its requests across the loop, so the last one belongs to this case.
    const kel::ui::PageSetupRequest request = service.PageSetupRequests().back();
    EXPECT_TRUE(request.setMargins) << c.name;
    EXPECT_EQ(request.margins.left, c.asked.left) << c.name;
    EXPECT_EQ(request.margins.top, c.asked.top) << c.name;
    EXPECT_EQ(psd.rtMargin.left, c.out.left) << c.name;
    EXPECT_EQ(psd.rtMargin.top, c.out.top) << c.name;
    EXPECT_EQ(psd.rtMargin.bottom, c.out.bottom) << c.name;
    EXPECT_EQ(psd.ptPaperSize.x, c.paper.x) << c.name;
    EXPECT_EQ(psd.ptPaperSize.y, c.paper.y) << c.name;
    // The caller's unit flag must survive alone, because it tells how to read the margins and
    // paper size that came back.
    EXPECT_EQ(psd.Flags & (PSD_INTHOUSANDTHSOFINCHES | PSD_INHUNDREDTHSOFMILLIMETERS), c.unit) << c.name;
    EXPECT_EQ(ReadDevNames(psd.hDevNames).device, u"Office") << c.name;
    GlobalFree(psd.hDevMode);
    GlobalFree(psd.hDevNames);
  }
}

// ---- Qt's dialogs

TEST(ScreenPrintDialogs, ThePrintDialogShowsTheRequestedPagesAndACancelAnswersNothing) {
  kel::ui::CommonDialogService* screen = kel::qtui::ScreenCommonDialogService();
  ASSERT_NE(screen, nullptr);
  kel::ui::PrintDialogRequest r;
  r.settings.landscape = true;
  r.range = kel::ui::PrintDialogRequest::kPages;
  r.minPage = 1;
  r.maxPage = 4;
  r.fromPage = 2;
  r.toPage = 3;
  int minPage = 0, maxPage = 0;
  bool pageRangeOffered = false;
  // Has to be set up before ChoosePrint, which returns only once the dialog is closed. The
  // callback answers false while no QPrintDialog is showing and true once it has dealt with one.
  kel::test::AnswerWhenShown([&] {
    QPrintDialog* d = qobject_cast<QPrintDialog*>(kel::test::ShownTopLevel("QPrintDialog"));
    if (!d) return false;
    // The values are copied out while the dialog is still up, and the checks run after it has
    // closed. The starting zeros and false make the checks fail if the callback never reached the
    // dialog.
    minPage = d->minPage();
    maxPage = d->maxPage();
    pageRangeOffered = d->testOption(QAbstractPrintDialog::PrintPageRange);
    d->reject();
    return true;
  });
  EXPECT_FALSE(screen->ChoosePrint(r).ok);
  EXPECT_EQ(minPage, 1);
  EXPECT_EQ(maxPage, 4);
  EXPECT_TRUE(pageRangeOffered);
}

TEST(ScreenPrintDialogs, ThePageSetupDialogAnswersTheMarginsAndTheSheet) {
  kel::ui::CommonDialogService* screen = kel::qtui::ScreenCommonDialogService();
  ASSERT_NE(screen, nullptr);
  kel::ui::PageSetupRequest r;
  r.settings.paperSize = DMPAPER_A4;
  r.setMargins = true;
  r.margins = {1500, 2000, 1500, 2000};
  kel::test::AnswerWhenShown([&] {
    QPageSetupDialog* d = qobject_cast<QPageSetupDialog*>(kel::test::ShownTopLevel("QPageSetupDialog"));
    if (!d) return false;
    // Accepts without editing anything, so the answer has to give back the requested margins, with
    // the sheet as 21000 by 29700 hundredths of a millimetre for A4.
    d->accept();
    return true;
  });
  const kel::ui::PageSetupAnswer answer = screen->ChoosePageSetup(r);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.margins.left, 1500);
  EXPECT_EQ(answer.margins.top, 2000);
  EXPECT_EQ(answer.paper.x, 21000);
  EXPECT_EQ(answer.paper.y, 29700);
  EXPECT_EQ(answer.settings.paperSize, DMPAPER_A4);
  EXPECT_FALSE(answer.settings.landscape);
}

}  // namespace
