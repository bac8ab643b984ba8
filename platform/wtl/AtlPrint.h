// The class framework's printing classes over the printer layer (platform/gdi/Printing.h):
// CPrinter (a printer handle and its name), CDevMode (a copy of printer settings),
// CPrinterDC (a DC for a printer with settings), IPrintJobInfo (what a printed
// document does per job and page) and CPrintJob (a job run in the calling thread:
// the pages from the first to the last asked, each framed by StartPage/EndPage; a
// page that fails to print ends the job and the job is aborted), and
// CPrintPreviewWindow (class "WTL_PrintPreview": one page of such a document drawn
// as a sheet scaled into the window).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/atl/AtlWin.h"
#include "platform/gdi/Printing.h"

namespace WTL {

// The name of the printer behind an OpenPrinterW handle.
inline std::u16string PrinterNameOf(HANDLE printer) { return kel::gdi::PrinterNameOf(printer); }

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
    if (!named.OpenPrinter(PrinterNameOf(printer).c_str())) return false;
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
};

// Shows one page of a document as the printer would print it: the sheet scaled to fit
// the window on a grey ground, the printable area at its place on it. The document
// draws the page in printer units; a mapping shrinks them onto the sheet.
class CPrintPreviewWindow : public ATL::CWindowImpl<CPrintPreviewWindow> {
 public:
  DECLARE_WND_CLASS_EX(u"WTL_PrintPreview", CS_HREDRAW | CS_VREDRAW, -1)

  void SetPrintPreviewInfo(HANDLE printer, const DEVMODEW* devMode, IPrintJobInfo* info, int minPage, int maxPage) {
    m_printer.OpenPrinter(PrinterNameOf(printer).c_str());
    m_devMode.CopyFromDEVMODE(devMode);
    m_info = info;
    m_minPage = minPage;
    m_maxPage = maxPage;
    if (m_page < minPage || m_page > maxPage) m_page = minPage;
  }
  bool SetPage(int page) {
    if (page < m_minPage || page > m_maxPage) return false;
    m_page = page;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return true;
  }
  bool NextPage() { return SetPage(m_page + 1); }
  bool PrevPage() { return SetPage(m_page - 1); }
  int GetCurrentPage() const { return m_page; }
  int GetMaxPage() const { return m_maxPage; }

  // The sheet's place in the window (empty without a printer).
  RECT SheetRect() const {
    RECT sheet{0, 0, 0, 0};
    CPrinterDC dc(m_printer, m_devMode);
    if (dc.IsNull() || !m_hWnd) return sheet;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const double pw = ::GetDeviceCaps(dc, PHYSICALWIDTH), ph = ::GetDeviceCaps(dc, PHYSICALHEIGHT);
    const int margin = 8;
    const double scale = std::min((client.right - 2 * margin) / pw, (client.bottom - 2 * margin) / ph);
    if (scale <= 0) return sheet;
    const int w = static_cast<int>(pw * scale), h = static_cast<int>(ph * scale);
    sheet.left = (client.right - w) / 2;
    sheet.top = (client.bottom - h) / 2;
    sheet.right = sheet.left + w;
    sheet.bottom = sheet.top + h;
    return sheet;
  }

  BEGIN_MSG_MAP(CPrintPreviewWindow)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
  END_MSG_MAP()

 private:
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNSHADOW));
    const RECT sheet = SheetRect();
    if (sheet.right > sheet.left && m_info) DrawSheet(dc, sheet);
    ::EndPaint(m_hWnd, &ps);
    return 0;
  }
  void DrawSheet(HDC dc, const RECT& sheet) {
    CPrinterDC printer(m_printer, m_devMode);
    const int w = sheet.right - sheet.left, h = sheet.bottom - sheet.top;
    HDC mem = ::CreateCompatibleDC(dc);
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    RECT all{0, 0, w, h};
    ::FillRect(mem, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    const int saved = ::SaveDC(mem);
    ::SetMapMode(mem, MM_ANISOTROPIC);
    ::SetWindowExtEx(mem, ::GetDeviceCaps(printer, PHYSICALWIDTH), ::GetDeviceCaps(printer, PHYSICALHEIGHT), nullptr);
    ::SetViewportExtEx(mem, w, h, nullptr);
    ::SetWindowOrgEx(mem, -::GetDeviceCaps(printer, PHYSICALOFFSETX), -::GetDeviceCaps(printer, PHYSICALOFFSETY), nullptr);
    m_info->PrePrintPage(static_cast<UINT>(m_page), mem);
    m_info->PrintPage(static_cast<UINT>(m_page), mem);
    m_info->PostPrintPage(static_cast<UINT>(m_page), mem);
    ::RestoreDC(mem, saved);
    ::BitBlt(dc, sheet.left, sheet.top, w, h, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
    RECT frame = sheet;
    ::FrameRect(dc, &frame, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  }

  CPrinter m_printer;
  CDevMode m_devMode;
  IPrintJobInfo* m_info = nullptr;
  int m_minPage = 1;
  int m_maxPage = 1;
  int m_page = 1;
};

}  // namespace WTL
