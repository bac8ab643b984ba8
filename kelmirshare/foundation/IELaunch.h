// Shows HTML that the system produced in the user's browser, optionally converted
// into the character set the page declares, and reads the shown page back.
//
// The browser is the user's own, reached through the shell (BrowserPage.h): the page
// is handed to it as a file and cannot be steered afterwards. GetHTML gives the inner
// HTML of the root element of the page as it was handed over (parsed as an HTML
// parser builds it); what the user or a script changed in the browser is not seen.
// Shown pages never run script.
#pragma once

#include <memory>
#include <string>

#include "platform/shell/BrowserPage.h"
#include "platform/storage/Storage.h"
#include "platform/text/CString.h"
#include "platform/win/GlobalMemory.h"

class CIELaunch {
 public:
  // Starts the browser page; every operation answers false when there is no browser.
  CIELaunch();
  CIELaunch(const CIELaunch&) = delete;
  CIELaunch& operator=(const CIELaunch&) = delete;
  virtual ~CIELaunch();

  // A movable, zero-initialised, shareable block holding the text and its terminator
  // (a wide text after the byte-order mark 0xFEFF), handed back locked; null when it
  // cannot be allocated.
  static HGLOBAL CreateHGLOBAL(const CString& text);
  static HGLOBAL CreateHGLOBAL(LPCSTR text);

  // Shows the document read from the stream (from its position to its end); with
  // navigateFirst the browser first shows an empty page and waits for it.
  bool Show(IStream* stream, bool navigateFirst);
  // Shows a narrow HTML text.
  bool ShowHTML(LPCSTR html);
  // Shows a wide HTML text: with convert, in the character set the page declares (see
  // ApplyEnc2Unicode) when that conversion gives a result, else as UTF-16.
  bool ShowHTML(const CString& html, bool navigateFirst, bool convert);
  // Writes the text as the current document and shows it again.
  bool ShowHTMLLoadDirect(const CString& html);
  // The inner HTML of the current document's root element.
  bool GetHTML(CString& html);

  // The text in the character set its content type declares ("CHARSET=" in the
  // content type of its http-equiv meta tag): empty when none is declared, the charset
  // is unknown, its encoding is UTF-8 or UTF-16 (the wide text serves as it is) or the
  // conversion fails.
  static std::string ApplyEnc2Unicode(const CString& html);

 protected:
  // Yields once, then at most twice asks whether the browser is busy and waits 100 ms,
  // stopping as soon as it is not busy or cannot be asked.
  void BusyWait();

  std::unique_ptr<kel::shell::BrowserPage> m_browser;
};
