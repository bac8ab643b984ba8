// The browser window in which the system shows HTML it produced: a page handed to
// the user's browser. There is no automation of the user's browser here: the page is
// written into a file of the user's temporary folder and opened with the user's
// program for it (ShellRun.h); showing it again opens it again. What can be read back
// is the page as it was handed over, parsed as a browser would parse it (libxml2's
// HTML parser); what the user or a script did to it in the browser is not seen.
//
// Pages never run script: the written file carries a content security policy that
// forbids scripts and plug-ins.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kel::shell {

class BrowserPage {
 public:
  // A page, or null when no browser can be started (no opener).
  static std::unique_ptr<BrowserPage> Create();
  virtual ~BrowserPage();

  // Whether the browser is still loading the page; false when that cannot be asked.
  // The page is written at once, so it never is.
  virtual bool GetBusy(bool* busy);
  // An empty document (nothing is shown).
  virtual bool NavigateBlank();
  // The document's new content (bytes in the encoding they declare: a UTF-16LE or
  // UTF-8 byte-order mark, else the page's meta charset, else UTF-8 or
  // Windows-1252), shown in the browser.
  virtual bool Load(std::string_view bytes);
  // Shows the current document again.
  virtual bool Refresh();
  // The inner HTML of the document's root element as the parser builds it; false when
  // there is no document.
  virtual bool GetRootInnerHtml(std::u16string* html);

  const std::string& Content() const { return m_content; }
  // The file the page is shown from ("" before the first show).
  const std::string& FilePath() const { return m_file; }

 protected:
  BrowserPage() = default;
  std::string m_content;
  bool m_hasDocument = false;

 private:
  bool Show();
  std::string m_file;
};

}  // namespace kel::shell
