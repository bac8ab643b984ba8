/*
 * Shows an HTML page by writing it to a temporary file and handing that file's URL to the
 * launcher. The page's bytes stay in memory as the one source for both uses: Show writes them out
 * with a policy tag in front, and GetRootInnerHtml parses them without that tag. Both need a
 * document set by Load or NavigateBlank first.
 */
#include "platform/shell/BrowserPage.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <unistd.h>

#include <atomic>

#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/shell/IniText.h"
#include "platform/shell/ShellFiles.h"
#include "platform/shell/ShellRun.h"
#include "platform/text/Codec.h"

namespace kel::shell {
namespace {

// Must stay plain ASCII, because WithPolicy widens it to UTF-16 by adding a zero byte to each
// character.
constexpr char kPolicy[] =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; object-src 'none'\">";

std::atomic<unsigned> g_pageSeq{0};

bool IsUtf16(std::string_view b) {
  return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE;
}
bool IsUtf8Bom(std::string_view b) { return b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF"; }

// The bytes as written into the file: the policy first, in the page's encoding.
std::string WithPolicy(std::string_view bytes) {
  // The byte order mark has to remain first in the file, so the policy goes right behind it; a
  // policy in a meta tag governs only what follows it.
  if (IsUtf16(bytes)) {
    std::string out(bytes.substr(0, 2));
    for (const char* p = kPolicy; *p; ++p) {
      out.push_back(*p);
      out.push_back('\0');
    }
    out.append(bytes.substr(2));
    return out;
  }
  size_t bom = IsUtf8Bom(bytes) ? 3 : 0;
  return std::string(bytes.substr(0, bom)) + kPolicy + std::string(bytes.substr(bom));
}

}  // namespace

std::unique_ptr<BrowserPage> BrowserPage::Create() {
  if (!GetLauncher().CanOpen()) return nullptr;
  return std::unique_ptr<BrowserPage>(new BrowserPage());
}

BrowserPage::~BrowserPage() = default;

bool BrowserPage::GetBusy(bool* busy) {
  if (!busy) return false;
  *busy = false;
  return true;
}

bool BrowserPage::NavigateBlank() {
  // An empty page still counts as a document: its inner HTML is an empty string, not a failure.
  // Nothing is opened until Refresh.
  m_content.clear();
  m_hasDocument = true;
  return true;
}

bool BrowserPage::Load(std::string_view bytes) {
  // A stream over a text block ends with the text's terminator: not part of the page.
  if (IsUtf16(bytes)) {
    // Only whole zero units are cut. FF FE 41 00 00 00 becomes FF FE 41 00; cutting single bytes
    // would also take the upper half of the "A".
    while (bytes.size() >= 4 && bytes.size() % 2 == 0 && bytes[bytes.size() - 1] == '\0' &&
           bytes[bytes.size() - 2] == '\0')
      bytes.remove_suffix(2);
  } else {
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  }
  // Kept before showing, so Refresh can try again if Show fails.
  m_content.assign(bytes);
  m_hasDocument = true;
  return Show();
}

bool BrowserPage::Refresh() { return m_hasDocument && Show(); }

bool BrowserPage::Show() {
  // The name is chosen once per page, so later loads and refreshes overwrite the same file. The
  // process id and the counter keep pages apart.
  if (m_file.empty()) {
    std::string folder = TempFolder();
    if (folder.empty()) return false;
    m_file = folder + "/KelmirView-" + std::to_string(getpid()) + "-" + std::to_string(++g_pageSeq) + ".html";
  }
  // The file is readable by its owner only, and the launcher is not called when writing fails.
  return WriteFileReplacing(m_file, WithPolicy(m_content), 0600) && GetLauncher().Open(FileUrl(m_file));
}

bool BrowserPage::GetRootInnerHtml(std::u16string* html) {
  if (!html || !m_hasDocument) return false;
  html->clear();
  std::string text;
  const char* encoding = nullptr;
  int options = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_RECOVER;
  if (IsUtf16(m_content)) {
    text = Utf16ToUtf8(LeBytesToUtf16(std::string_view(m_content).substr(2)));
    encoding = "UTF-8";
    // The text is UTF-8 by now, so a charset the page declares for itself must not be applied.
    options |= HTML_PARSE_IGNORE_ENC;
  } else if (IsUtf8Bom(m_content)) {
    text = m_content.substr(3);
    encoding = "UTF-8";
    options |= HTML_PARSE_IGNORE_ENC;
  } else {
    text = m_content;
  }
  if (text.empty()) return true;
  htmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, encoding, options);
  if (!doc) return false;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  bool ok = false;
  // Written without an encoder: the document's text is UTF-8 inside, and stays so.
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  if (root && out) {
    // Only the root's children are written: <html><body>x</body></html> gives <body>x</body>.
    for (xmlNodePtr child = root->children; child; child = child->next)
      htmlNodeDumpFormatOutput(out, doc, child, "UTF-8", 0);
    xmlOutputBufferFlush(out);
    // The content belongs to the output buffer, so it is converted into html before the buffer is
    // closed.
    const xmlChar* content = xmlOutputBufferGetContent(out);
    size_t size = xmlOutputBufferGetSize(out);
    *html = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(content), size));
    ok = true;
  }
  if (out) xmlOutputBufferClose(out);
  xmlFreeDoc(doc);
  return ok;
}

}  // namespace kel::shell
