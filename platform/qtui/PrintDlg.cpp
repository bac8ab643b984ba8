// The print and page-setup dialogs' Win32 functions over the common-dialog service
// (see platform/win/CommDlg.h): DEVMODEW and DEVNAMES blocks in, a request to the
// service, new blocks and the chosen pages, copies and margins out. Beside the
// printer DCs, which PD_RETURNDC makes.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gdi/Printing.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/win/CommDlg.h"
#include "platform/win/GlobalMemory.h"

namespace kel::win {
// The failure of the last common dialog of this thread (CommDlg.cpp).
void SetCommDlgError(DWORD error);
}  // namespace kel::win

namespace {

using kel::ui::PrintSettings;

// Runs the print and page-setup dialogs by translating between the Win32 structures and the
// common-dialog service. Each call clears the thread's dialog error, checks the structure, reads
// the caller's global memory blocks into PrintSettings, asks the service, and writes the answer
// back. New blocks are built completely before the old ones are freed, and the other results are
// stored only after that, so a refused or cancelled call leaves the caller's structure as it was.
// Measures travel in hundredths of a millimetre and are converted at the edges.
constexpr const char16_t* kDriver = u"winspool";

void Fail(DWORD error) { kel::win::SetCommDlgError(error); }

// The settings of the caller's blocks (either may be null). False when a block is
// too small or a name in DEVNAMES lies outside its block.
bool ReadBlocks(HGLOBAL devMode, HGLOBAL devNames, PrintSettings* settings, std::u16string* output) {
  // Apart from the printer name, a value is taken only when its dmFields bit is set; otherwise the
  // settings keep what the caller of ReadBlocks put there.
  if (devMode) {
    if (GlobalSize(devMode) < sizeof(DEVMODEW)) return false;
    const auto* dm = static_cast<const DEVMODEW*>(GlobalLock(devMode));
    if (!dm) return false;
    // The search is bounded by CCHDEVICENAME because a name that fills the array has no
    // terminator.
    settings->printer.assign(dm->dmDeviceName, std::find(dm->dmDeviceName, dm->dmDeviceName + CCHDEVICENAME, u'\0'));
    if (dm->dmFields & DM_ORIENTATION) settings->landscape = dm->dmOrientation == DMORIENT_LANDSCAPE;
    if ((dm->dmFields & DM_PAPERSIZE) && dm->dmPaperSize > 0) settings->paperSize = dm->dmPaperSize;
    if ((dm->dmFields & DM_COPIES) && dm->dmCopies > 0) settings->copies = dm->dmCopies;
    if (dm->dmFields & DM_COLLATE) settings->collate = dm->dmCollate == DMCOLLATE_TRUE;
    GlobalUnlock(devMode);
  }
  if (devNames) {
    const SIZE_T bytes = GlobalSize(devNames);
    if (bytes < sizeof(DEVNAMES)) return false;
    const auto* dn = static_cast<const DEVNAMES*>(GlobalLock(devNames));
    if (!dn) return false;
    const auto* chars = reinterpret_cast<const char16_t*>(dn);
    // DEVNAMES offsets count characters from the start of the block, not bytes, so the limit is in
    // characters as well.
    const size_t count = bytes / sizeof(char16_t);
    // Accepts a name only if it starts inside the block and its terminator lies there too; an
    // unterminated name would otherwise be read past the end.
    auto name = [&](WORD offset, std::u16string* out) {
      if (offset >= count) return false;
      const char16_t* end = std::find(chars + offset, chars + count, u'\0');
      if (end == chars + count) return false;
      out->assign(chars + offset, end);
      return true;
    };
    std::u16string device, port;
    // The result is held until the block is unlocked, so that the failing path does not leave it
    // locked.
    const bool ok = name(dn->wDeviceOffset, &device) && name(dn->wOutputOffset, &port);
    GlobalUnlock(devNames);
    if (!ok) return false;
    // The names block holds the whole printer name; the settings block only its
    // first 31 characters.
    if (!devMode || !device.empty()) settings->printer = device;
    if (output) *output = port;
  }
  return true;
}

HGLOBAL MakeDevMode(const PrintSettings& s) {
  // GHND gives zero-filled memory: the fields not set below read as 0, and a name cut to 31
  // characters still has its terminator.
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DEVMODEW));
  auto* dm = block ? static_cast<DEVMODEW*>(GlobalLock(block)) : nullptr;
  if (!dm) {
    if (block) GlobalFree(block);
    return nullptr;
  }
  const size_t n = std::min<size_t>(s.printer.size(), CCHDEVICENAME - 1);
  std::copy_n(s.printer.begin(), n, dm->dmDeviceName);
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmSpecVersion = 0x0401;
  dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_COLLATE;
  dm->dmOrientation = s.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm->dmPaperSize = s.paperSize;
  // A count of zero or less is written as one copy.
  dm->dmCopies = std::max<short>(s.copies, 1);
  dm->dmCollate = s.collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  GlobalUnlock(block);
  return block;
}

// Lays the header and three terminated names in one block, with offsets in characters. The header
// takes 4, so "winspool" starts at 4 and the device at 4 + 9 = 13; for the device "PDF" the output
// name starts at 13 + 4 = 17.
HGLOBAL MakeDevNames(const std::u16string& device, const std::u16string& output, bool isDefault) {
  std::u16string names;
  const WORD header = sizeof(DEVNAMES) / sizeof(char16_t);
  const WORD driverAt = header;
  names += kDriver;
  names += u'\0';
  const auto deviceAt = static_cast<WORD>(header + names.size());
  names += device;
  names += u'\0';
  const auto outputAt = static_cast<WORD>(header + names.size());
  names += output;
  names += u'\0';
  // Offsets are WORDs, so a block longer than they can address is refused before any memory is
  // allocated. The offsets cast above are used only once this has passed.
  if (header + names.size() > 0xFFFF) return nullptr;
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DEVNAMES) + names.size() * sizeof(char16_t));
  auto* dn = block ? static_cast<DEVNAMES*>(GlobalLock(block)) : nullptr;
  if (!dn) {
    if (block) GlobalFree(block);
    return nullptr;
  }
  dn->wDriverOffset = driverAt;
  dn->wDeviceOffset = deviceAt;
  dn->wOutputOffset = outputAt;
  dn->wDefault = isDefault ? DN_DEFAULTPRN : 0;
  std::memcpy(reinterpret_cast<char16_t*>(dn) + header, names.data(), names.size() * sizeof(char16_t));
  GlobalUnlock(block);
  return block;
}

// The device a DC is made for: the printer, else the default printer, else the PDF
// writer (which prints only to a file).
std::u16string DeviceOf(const PrintSettings& s) {
  if (!s.printer.empty()) return s.printer;
  const std::u16string def = kel::ui::GetCommonDialogService().DefaultPrinter().printer;
  return def.empty() ? std::u16string(u"PDF") : def;
}

// Replaces the caller's blocks by new ones of the settings; false (the caller's kept)
// when the new ones cannot be made.
bool GiveBlocks(HGLOBAL* devMode, HGLOBAL* devNames, const PrintSettings& s, const std::u16string& output,
                bool isDefault) {
  HGLOBAL mode = MakeDevMode(s);
  HGLOBAL names = MakeDevNames(DeviceOf(s), output, isDefault);
  // Either block may have failed alone; the other is freed, as the caller gets both or neither.
  if (!mode || !names) {
    if (mode) GlobalFree(mode);
    if (names) GlobalFree(names);
    Fail(CDERR_MEMALLOCFAILURE);
    return false;
  }
  // From here the caller's old handles are invalid, and any copies of them with it.
  if (*devMode) GlobalFree(*devMode);
  if (*devNames) GlobalFree(*devNames);
  *devMode = mode;
  *devNames = names;
  return true;
}

HDC MakeDc(const PrintSettings& s, HGLOBAL devMode, const std::u16string& output) {
  const std::u16string device = DeviceOf(s);
  // The block stays locked while CreateDCW reads the settings through the pointer.
  const void* dm = GlobalLock(devMode);
  HDC dc = CreateDCW(kDriver, device.c_str(), output.c_str(), dm);
  GlobalUnlock(devMode);
  if (!dc) Fail(PDERR_CREATEICFAILURE);
  return dc;
}

// Hundredths of a millimetre <-> the structure's unit.
LONG ToUnit(LONG hundredthsMm, bool inches) {
  // An inch is 2540 hundredths of a millimetre or 1000 thousandths; half the divisor is added to
  // round, and the products are 64-bit so that they cannot overflow. 2500 becomes 2501270 / 2540 =
  // 984, which FromUnit turns into 2499860 / 1000 = 2499, so a round trip can lose a unit.
  return inches ? static_cast<LONG>((hundredthsMm * 1000LL + 1270) / 2540) : hundredthsMm;
}
LONG FromUnit(LONG value, bool inches) { return inches ? static_cast<LONG>((value * 2540LL + 500) / 1000) : value; }
RECT RectToUnit(const RECT& r, bool inches) {
  return {ToUnit(r.left, inches), ToUnit(r.top, inches), ToUnit(r.right, inches), ToUnit(r.bottom, inches)};
}
RECT RectFromUnit(const RECT& r, bool inches) {
  return {FromUnit(r.left, inches), FromUnit(r.top, inches), FromUnit(r.right, inches), FromUnit(r.bottom, inches)};
}

}  // namespace

BOOL PrintDlgW(LPPRINTDLGW pd) {
  // Clears the error of an earlier dialog, so that a FALSE from a cancelled dialog is not taken
  // for an old failure.
  Fail(0);
  if (!pd || pd->lStructSize < sizeof(PRINTDLGW)) {
    Fail(CDERR_STRUCTSIZE);
    return FALSE;
  }
  // Answers the default printer without showing a dialog. The caller must pass null blocks, so
  // GiveBlocks has nothing to free here.
  if (pd->Flags & PD_RETURNDEFAULT) {
    if (pd->hDevMode || pd->hDevNames) {
      Fail(CDERR_INITIALIZATION);
      return FALSE;
    }
    const PrintSettings def = kel::ui::GetCommonDialogService().DefaultPrinter();
    if (!GiveBlocks(&pd->hDevMode, &pd->hDevNames, def, std::u16string(), true)) return FALSE;
    if (pd->Flags & PD_RETURNDC) pd->hDC = MakeDc(def, pd->hDevMode, std::u16string());
    return TRUE;
  }
  kel::ui::PrintDialogRequest request;
  request.owner = pd->hwndOwner;
  // These are starting values; ReadBlocks runs next and replaces them when the DEVMODEW carries
  // copies or collation.
  request.settings.copies = static_cast<short>(std::max<WORD>(pd->nCopies, 1));
  request.settings.collate = (pd->Flags & PD_COLLATE) != 0;
  // The page limits are checked here because std::clamp below needs its lower bound not to exceed
  // the upper one.
  if (!ReadBlocks(pd->hDevMode, pd->hDevNames, &request.settings, nullptr) || pd->nMinPage > pd->nMaxPage) {
    Fail(CDERR_INITIALIZATION);
    return FALSE;
  }
  request.pageRange = !(pd->Flags & PD_NOPAGENUMS);
  request.selection = !(pd->Flags & PD_NOSELECTION);
  request.printToFile = !(pd->Flags & (PD_DISABLEPRINTTOFILE | PD_HIDEPRINTTOFILE));
  // A preselected range counts only if its choice is enabled; PD_PAGENUMS together with
  // PD_NOPAGENUMS falls through to the selection or to all pages.
  request.range = (pd->Flags & PD_PAGENUMS) && request.pageRange ? kel::ui::PrintDialogRequest::kPages
                  : (pd->Flags & PD_SELECTION) && request.selection ? kel::ui::PrintDialogRequest::kSelection
                                                                    : kel::ui::PrintDialogRequest::kAll;
  request.minPage = pd->nMinPage;
  request.maxPage = pd->nMaxPage;
  request.fromPage = std::clamp<int>(pd->nFromPage, pd->nMinPage, pd->nMaxPage);
  // The last page is clamped from the first page up: with limits 1 to 10, a request for 5 to 3
  // becomes 5 to 5, and 0 to 20 becomes 1 to 10.
  request.toPage = std::clamp<int>(pd->nToPage, request.fromPage, pd->nMaxPage);
  kel::ui::PrintDialogAnswer answer = kel::ui::GetCommonDialogService().ChoosePrint(request);
  if (!answer.ok) return FALSE;
  // With printing to a file disabled, a file name in the answer must reach neither the names block
  // nor PD_PRINTTOFILE.
  if (!request.printToFile) answer.outputFile.clear();
  if (!GiveBlocks(&pd->hDevMode, &pd->hDevNames, answer.settings, answer.outputFile, false)) return FALSE;
  // These bits carried the request and now carry the answer, so the old ones are cleared before
  // the chosen ones are set.
  pd->Flags &= ~static_cast<DWORD>(PD_PAGENUMS | PD_SELECTION | PD_PRINTTOFILE | PD_COLLATE);
  if (answer.range == kel::ui::PrintDialogRequest::kPages) {
    pd->Flags |= PD_PAGENUMS;
    // The service's pages are held to the caller's limits again, which also makes them fit a WORD.
    const int from = std::clamp(answer.fromPage, request.minPage, request.maxPage);
    pd->nFromPage = static_cast<WORD>(from);
    pd->nToPage = static_cast<WORD>(std::clamp(answer.toPage, from, request.maxPage));
  } else if (answer.range == kel::ui::PrintDialogRequest::kSelection) {
    pd->Flags |= PD_SELECTION;
  }
  if (!answer.outputFile.empty()) pd->Flags |= PD_PRINTTOFILE;
  // With the copies kept in the settings the structure asks for one.
  if (pd->Flags & PD_USEDEVMODECOPIESANDCOLLATE) {
    pd->nCopies = 1;
  } else {
    pd->nCopies = static_cast<WORD>(std::max<short>(answer.settings.copies, 1));
    if (answer.settings.collate) pd->Flags |= PD_COLLATE;
  }
  // Comes after GiveBlocks because the DC is made from the new hDevMode.
  if (pd->Flags & PD_RETURNDC) pd->hDC = MakeDc(answer.settings, pd->hDevMode, answer.outputFile);
  return TRUE;
}

BOOL PageSetupDlgW(LPPAGESETUPDLGW psd) {
  Fail(0);
  if (!psd || psd->lStructSize < sizeof(PAGESETUPDLGW)) {
    Fail(CDERR_STRUCTSIZE);
    return FALSE;
  }
  const bool inches = (psd->Flags & PSD_INTHOUSANDTHSOFINCHES) != 0;
  if (psd->Flags & PSD_RETURNDEFAULT) {
    if (psd->hDevMode || psd->hDevNames) {
      Fail(CDERR_INITIALIZATION);
      return FALSE;
    }
    return GiveBlocks(&psd->hDevMode, &psd->hDevNames, kel::ui::GetCommonDialogService().DefaultPrinter(),
                      std::u16string(), true);
  }
  kel::ui::PageSetupRequest request;
  request.owner = psd->hwndOwner;
  // Page setup does not change the output name: it is read from the caller's block and goes
  // unchanged into the new one.
  std::u16string output;
  if (!ReadBlocks(psd->hDevMode, psd->hDevNames, &request.settings, &output)) {
    Fail(CDERR_INITIALIZATION);
    return FALSE;
  }
  request.setMargins = (psd->Flags & PSD_MARGINS) != 0;
  // The caller's margins are in the unit its flags name, while the service works in hundredths of
  // a millimetre.
  if (request.setMargins) request.margins = RectFromUnit(psd->rtMargin, inches);
  const kel::ui::PageSetupAnswer answer = kel::ui::GetCommonDialogService().ChoosePageSetup(request);
  if (!answer.ok) return FALSE;
  if (!GiveBlocks(&psd->hDevMode, &psd->hDevNames, answer.settings, output, false)) return FALSE;
  psd->rtMargin = RectToUnit(answer.margins, inches);
  psd->ptPaperSize = {ToUnit(answer.paper.x, inches), ToUnit(answer.paper.y, inches)};
  // Exactly one unit flag is left set. A caller that named neither unit gets hundredths of a
  // millimetre and learns so from the flag.
  psd->Flags = (psd->Flags & ~static_cast<DWORD>(PSD_INTHOUSANDTHSOFINCHES | PSD_INHUNDREDTHSOFMILLIMETERS)) |
               (inches ? PSD_INTHOUSANDTHSOFINCHES : PSD_INHUNDREDTHSOFMILLIMETERS);
  return TRUE;
}
