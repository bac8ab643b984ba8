// The class framework's printing classes over the printer layer (platform/gdi/Printing.h):
// CPrinter (a printer handle and its name), CDevMode (a copy of printer settings),
// CPrinterDC (a DC for a printer with settings), IPrintJobInfo (what a printed
// document does per job and page) and CPrintJob (a job run in the calling thread:
// the pages from the first to the last asked, each framed by StartPage/EndPage; a
// page that fails to print ends the job and the job is aborted).
#pragma once

#include <cstring>
#include <string>

#include "platform/gdi/Printing.h"

namespace WTL {

class CPrinter {
 public:
  HANDLE m_hPrinter = nullptr;

  CPrinter() = default;
  CPrinter(const CPrinter&) = delete;
  CPrinter& operator=(const CPrinter&) = delete;
  ~CPrinter() { ClosePrinter(); }

  bool OpenPrinter(const char16_t* name) {
    ClosePrinter();
    std::u16string copy(name ? name : u"");
    if (!::OpenPrinterW(copy.data(), &m_hPrinter, nullptr)) {
      m_hPrinter = nullptr;
      return false;
    }
    m_name = copy;
    return true;
  }
  // Opens the printer a DEVNAMES block names.
  bool OpenPrinter(const DEVNAMES* names) {
    return names && OpenPrinter(reinterpret_cast<const char16_t*>(names) + names->wDeviceOffset);
  }
  bool OpenDefaultPrinter() {
    DWORD size = 0;
    ::GetDefaultPrinterW(nullptr, &size);
    if (size == 0) return false;
    std::u16string name(size, u'\0');
    if (!::GetDefaultPrinterW(name.data(), &size)) return false;
    name.resize(size - 1);
    return OpenPrinter(name.c_str());
  }
  void ClosePrinter() {
    if (m_hPrinter) ::ClosePrinter(m_hPrinter);
    m_hPrinter = nullptr;
    m_name.clear();
  }
  bool IsNull() const { return m_hPrinter == nullptr; }
  operator HANDLE() const { return m_hPrinter; }  // NOLINT(google-explicit-constructor)
  const std::u16string& GetName() const { return m_name; }

  // A DEVNAMES block naming this printer: driver "WINSPOOL", the device, no port.
  std::u16string CopyToDevNames() const {
    const std::u16string driver = u"WINSPOOL";
    const size_t head = (sizeof(DEVNAMES) + 1) / 2;
    std::u16string block(head, u'\0');
    DEVNAMES names{};
    names.wDriverOffset = static_cast<WORD>(head);
    names.wDeviceOffset = static_cast<WORD>(head + driver.size() + 1);
    names.wOutputOffset = static_cast<WORD>(names.wDeviceOffset + m_name.size() + 1);
    block += driver + u'\0' + m_name + u'\0' + u'\0';
    std::memcpy(block.data(), &names, sizeof names);
    return block;
  }

  // A DC for this printer with the settings (its defaults without).
  HDC CreatePrinterDC(const DEVMODEW* devMode = nullptr) const {
    if (!m_hPrinter) return nullptr;
    return ::CreateDCW(nullptr, m_name.c_str(), nullptr, devMode);
  }

 private:
  std::u16string m_name;
};

class CDevMode {
 public:
  DEVMODEW* m_pDevMode = nullptr;

  CDevMode() = default;
  CDevMode(const CDevMode&) = delete;
  CDevMode& operator=(const CDevMode&) = delete;
  ~CDevMode() { Cleanup(); }

  // The printer's default settings.
  bool CopyFromPrinter(HANDLE printer) {
    DEVMODEW dm{};
    if (::DocumentPropertiesW(nullptr, printer, nullptr, &dm, nullptr, DM_OUT_BUFFER) != 1) return false;
    return CopyFromDEVMODE(&dm);
  }
  bool CopyFromDEVMODE(const DEVMODEW* source) {
    if (!source) return false;
    Cleanup();
    m_pDevMode = new DEVMODEW(*source);
    return true;
  }
  void Cleanup() {
    delete m_pDevMode;
    m_pDevMode = nullptr;
  }
  bool IsNull() const { return m_pDevMode == nullptr; }
  operator DEVMODEW*() const { return m_pDevMode; }  // NOLINT(google-explicit-constructor)
  DEVMODEW* operator->() const { return m_pDevMode; }
};

class CPrinterDC {
 public:
  HDC m_hDC = nullptr;

  CPrinterDC(const CPrinter& printer, const DEVMODEW* devMode) : m_hDC(printer.CreatePrinterDC(devMode)) {}
  CPrinterDC(const CPrinterDC&) = delete;
  CPrinterDC& operator=(const CPrinterDC&) = delete;
  ~CPrinterDC() {
    if (m_hDC) ::DeleteDC(m_hDC);
  }
  operator HDC() const { return m_hDC; }  // NOLINT(google-explicit-constructor)
  bool IsNull() const { return m_hDC == nullptr; }
};

// What a printed document does; pages are numbered as the job asks for them.
class IPrintJobInfo {
 public:
  virtual ~IPrintJobInfo() = default;
  virtual void BeginPrintJob(HDC dc) = 0;
  virtual void EndPrintJob(HDC dc, bool aborted) = 0;
  virtual void PrePrintPage(UINT page, HDC dc) = 0;
  virtual bool PrintPage(UINT page, HDC dc) = 0;
  virtual void PostPrintPage(UINT page, HDC dc) = 0;
  virtual DEVMODEW* GetNewDevModeForPage(UINT lastPage, UINT page) = 0;
  virtual bool IsValidPage(UINT page) = 0;
};

class CPrintJob {
 public:
  // Prints pages first to last of the document on the printer with the settings, in
  // the calling thread (background jobs are not offered); output names a file to
  // print to instead of the printer's own output. False when the job could not start
  // or a page failed (the job is then aborted).
  bool StartPrintJob(bool background, HANDLE printer, const DEVMODEW* devMode, IPrintJobInfo* info,
                     const char16_t* docName, unsigned long first, unsigned long last, bool printToFile = false,
                     const char16_t* output = nullptr) {
    if (background || !printer || !info) return false;
    CPrinter named;
    if (!named.OpenPrinter(PrinterName(printer).c_str())) return false;
    CPrinterDC dc(named, devMode);
    if (dc.IsNull()) return false;
    DOCINFOW doc{sizeof(DOCINFOW), docName, printToFile ? output : nullptr, nullptr, 0};
    if (::StartDocW(dc, &doc) <= 0) return false;
    info->BeginPrintJob(dc);
    bool ok = true;
    for (unsigned long page = first; ok && page <= last; ++page) {
      if (!info->IsValidPage(static_cast<UINT>(page))) continue;
      if (::StartPage(dc) <= 0) {
        ok = false;
        break;
      }
      info->PrePrintPage(static_cast<UINT>(page), dc);
      ok = info->PrintPage(static_cast<UINT>(page), dc);
      info->PostPrintPage(static_cast<UINT>(page), dc);
      if (::EndPage(dc) <= 0) ok = false;
    }
    if (ok) ok = ::EndDoc(dc) > 0;
    else ::AbortDoc(dc);
    info->EndPrintJob(dc, !ok);
    return ok;
  }

 private:
  // The name behind an OpenPrinterW handle (its settings hold it too).
  static std::u16string PrinterName(HANDLE printer) {
    DEVMODEW dm{};
    if (::DocumentPropertiesW(nullptr, printer, nullptr, &dm, nullptr, DM_OUT_BUFFER) != 1) return {};
    return std::u16string(dm.dmDeviceName);
  }
};

}  // namespace WTL
